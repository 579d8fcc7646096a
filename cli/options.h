// Command-line options.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "io/picture.h"

class Diagnostics;
class Digraph;

// More render workers than this are refused: they would only wait for tiles.
constexpr uint32_t kMaxThreads = 1024;
// The "-s" number that names no sample: all bits set.
constexpr int32_t kNoSampleNumber = -1;
// The port of "--serve" without a number.
constexpr uint16_t kDefaultServePort = 8321;

// What a program that runs jobs of its own (the fuzz harness, the
// benchmarks) adds to a job; no option sets any of it.
struct JobExtras {
    // The script's text, given instead of reading scriptFile (which then
    // only names the job and its output).
    std::optional<std::string> scriptText;
    // The frame build's memory budget in bytes, instead of "-m" or the free
    // memory; 0 = not given.
    uint32_t memoryBudget = 0;
    // The interpreter's budgets (0 = no limit), and where a check run's
    // scene report goes (without "-v" too); null = standard output with "-v".
    uint64_t stepBudget = 0;
    uint64_t substitutionBudget = 0;
    std::ostream* sceneReport = nullptr;
    // Called with the job's scene just before the script runs, and just after
    // it ran (ran: the run succeeded), before the scene goes.
    std::function<void(Digraph& scene)> beforeRun;
    std::function<void(Digraph& scene, bool ran)> afterRun;
    // The picture to write in place of the frame just rendered, filled by
    // the hook (a draft scaled up); none: the frame as it is.
    std::function<void(const Picture& frame, std::vector<uint8_t>& pixels, Picture& written)> replacePicture;
    // Called with the picture once its file is written.
    std::function<void(const Picture& written)> pictureWritten;
    // The files the job read its script from are added here (the script, or
    // the samples file), so a watch can follow them; null: not collected.
    std::vector<std::string>* filesRead = nullptr;
    // A job whose script makes an animation is passed over (the watch's
    // drafts are pictures only): runJob then gives kAnimationNotDrafted.
    bool picturesOnly = false;
    // Where the job's messages go (the script's, the driver's lines and
    // errors); null: standard output and standard error.
    Diagnostics* sink = nullptr;
};

// "--region": a rectangle of the picture in pixels, columns x0 <= x < x1 and
// rows y0 <= y < y1, row 0 the top row.
struct PictureRegion {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The settings read from the command line; one record per process.
struct RunOptions {
    std::optional<std::string> programPath;  // argv[0]
    std::optional<std::string> scriptFile;   // the first argument that is not an option
    int32_t sampleNumber = kNoSampleNumber;  // "-s"; all bits set names no sample
    bool sampleGiven = false;                // "-s" had a number, 4294967295 and beyond included
    std::optional<std::string> saveTo;       // "-t", or the output name the run derives
    uint32_t memoryMb = 0;                   // "-m", MiB; 0 = not given
    uint32_t width = 0;                      // "-r"; 0 = not given
    uint32_t height = 0;
    uint32_t threads = 0;  // "-j": render workers; 0 = one per online processor
    bool verbose = false;  // "-v": report the available memory (and the scene, with "-c")
    bool check = false;    // "-c": run the script and prepare its frames, draw and write nothing
    bool countFrames = false;  // "--count-frames": a check run first counts an animation's frames
    bool debug = false;    // "-d" and "-q" are accepted and change nothing
    bool quiet = false;
    int outputMode = 0;  // "-o" gives 6 and "-a" 7, each with outputFile; both unused
    std::optional<std::string> outputFile;
    std::optional<uint32_t> seed;  // "--seed": the run's random seed; absent = from the clock
    // "--frames": the animation frames to render, counted from 0; lastFrame
    // is UINT32_MAX for a range open at its end.
    bool framesGiven = false;
    uint32_t firstFrame = 0;
    uint32_t lastFrame = UINT32_MAX;
    // "--normals=fast": normals summed from coarser pieces, for drafts.
    bool draftNormals = false;
    // "--normal-reach": the normals pass's reach in piece radii, for every
    // frame; 0 = the view's own. Not in the help: for tests and benchmarks.
    double normalReach = 0.0;
    // "--watch": render again whenever the script is saved, until Ctrl-C.
    bool watch = false;
    // "--serve": the port of the page that shows the watched rounds, on
    // 127.0.0.1 only; 0 = no page.
    uint16_t servePort = 0;
    // "--region": render only that part of the picture.
    std::optional<PictureRegion> region;
    // "--resume": a still picture goes on from the tiles its journal kept.
    bool resume = false;
    // "--bits": bits a channel of a PNG picture, 8 or 16; "--alpha": RGBA,
    // the share of each pixel's subpixels whose ray met the shape as alpha.
    unsigned bits = 8;
    bool alpha = false;
    // "--passes": the PicturePass bits of the layers (EXR) or files beside
    // the picture (PNG) asked for.
    unsigned passes = 0;
    JobExtras extras;
};

// Reads a region "X0,Y0,X1,Y1" (four decimal numbers); false for anything
// else. Whether it lies within the picture is for the run to tell.
bool parseRegion(const std::string& text, PictureRegion& region);

// Reads a frame range "A-B", "A-" or "N" (decimal numbers, A <= B); false
// when the text is anything else.
bool parseFrameRange(const std::string& text, uint32_t& first, uint32_t& last);

// The process's record.
RunOptions& runOptions();

// The job is a sample: "-s" named a number (even one no library can hold).
inline bool samplePicked(const RunOptions& options) {
    return options.sampleNumber != kNoSampleNumber || options.sampleGiven;
}

// Reads argv[1] .. argv[argc-1] into options from left to right and acts on
// the informational options and the argument errors at once. The result is
// the exit status to end with now, or kArgumentsRead when the arguments were
// all read.
constexpr int kArgumentsRead = -1;
int processArguments(int argc, char** argv, RunOptions& options);

// Tries HOME + "/.vorn/", "/etc/", the program's directory and the installed
// share folder beside it ("../share/vorn/" from the program's directory) in
// turn and leaves samplesPath at the first readable "vorn.samples" (or at the
// last candidate formed when none is readable).
void findSamplesFile();

// Forms the candidate text + "vorn.samples" in samplesPath (text cut after
// its last '/' when one follows the first character) and tells whether that
// file is readable. An empty text forms nothing and gives false.
bool trySamplesDirectory(const std::string& text);

void printHelp();
