// The pre-pass that reads a script's tokens once, without running it, to
// choose between an affine and a Moebius digraph, and to learn whether the
// script saves frames and at what frame rate.
#pragma once

class Workspace;

// What the pre-pass found; the values are those the run has always used.
enum SceneType : int {
    kDetectionFailed = -2,  // its message has been printed on standard error
    kAffineScene = 0,       // an affine digraph, or nothing decided
    kMoebiusScene = 1,      // the script needs a Moebius digraph
};

// The scene type the script needs. On success sets ws.animation (the script
// contains "save_frame") and ws.fps (the last "fps(n)" in the text, 0 when
// there is none).
SceneType detectFractalType(Workspace& ws);
