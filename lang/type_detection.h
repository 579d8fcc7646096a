// The pre-pass that reads a script's tokens once, without running it, to
// choose between an affine and a Moebius digraph, and to learn whether the
// script saves frames and at what frame rate.
#pragma once

#include <memory>

class Digraph;
struct ScriptRun;

// What the pre-pass found; the values are those the run has always used.
enum SceneType : int {
    kDetectionFailed = -2,  // its message has been printed on standard error
    kAffineScene = 0,       // an affine digraph, or nothing decided
    kMoebiusScene = 1,      // the script needs a Moebius digraph
};

struct DetectedType {
    SceneType sceneType = kDetectionFailed;
    bool animation = false;  // the script contains "save_frame"
    float fps = 0.0f;        // the last "fps(n)" in the text, 0 when there is none
};

// The scene type the text of run needs, read within its budgets.
DetectedType detectFractalType(const ScriptRun& run);

// The job's scene for a detected type: a Moebius digraph for kMoebiusScene,
// else an affine one. Its hooks are the caller's to set.
std::unique_ptr<Digraph> makeScene(SceneType sceneType);
