// The run driver: carries out the one job the command line names and
// reports on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/options.h"
#include "engine/diagnostics.h"
#include "engine/random_state.h"
#include "io/job_settings.h"
#include "io/picture.h"
#include "lang/type_detection.h"

class FrameBuffer;
class ProgressLine;
class ScriptSource;

// Carries out the job that options name: seeds the run, loads the script or
// the sample, runs it and writes the picture or closes the animation. The
// frame build draws into frame and shows its progress on progressLine; both
// outlast the job, so that the rounds of a watch or the inputs of a fuzzer
// draw into one buffer and go on one line. The program, the fuzz harness and
// the benchmarks all run their jobs through it. The result is the exit
// status, 0 or 1.
int runJob(const RunOptions& options, FrameBuffer& frame, ProgressLine& progressLine);
// What runJob gives for an animation that extras.picturesOnly passes over.
constexpr int kAnimationNotDrafted = 2;

// ---- Pieces of the job, kept apart so they can be checked one by one ----

// What a job writes: nothing in a check run; else the numbered pictures a
// frame pattern names; else for an animation a video when the output's name
// asks for one, or an animation file; else one picture.
JobOutput jobOutputFor(bool check, bool animation, bool numbered, const std::string& output);

// The output file: the "-t" name exactly as written; otherwise the script's
// name with a final ".ifs" replaced by ".bmp" (".avi" for an animation), or
// the extension appended when it has no ".ifs"; otherwise "out.bmp" or
// "out.avi".
std::string outputName(const std::optional<std::string>& saveTo,
                       const std::optional<std::string>& scriptFile, bool animation);

// The units of the "finished:" line, each as " <value> <name>": the first
// non-zero of days, hours, minutes and seconds and the unit after it, or the
// milliseconds alone. "day" takes an "s" from two days on.
std::string elapsedUnits(unsigned seconds, unsigned milliseconds);
// Writes elapsedUnits and a newline to the sink's output.
void reportElapsed(unsigned seconds, unsigned milliseconds, Diagnostics& sink = Diagnostics::standard());

// The budget is a 32-bit byte count: requests and free memory beyond this
// many MiB are cut down to it, so the count never wraps around.
constexpr uint32_t kLargestMemoryBudgetMb = 4095;

struct MemoryBudget {
    uint32_t bytes = 0;
    std::string report;  // the lines for standard output, each ending in a newline
};

// The memory the frame build may spend: "-m" MiB when given (0 = not given),
// else the available memory, else the fallback. physical and available are
// in bytes, 0 when the system does not tell.
MemoryBudget chooseMemoryBudget(uint32_t memoryMb, bool verbose, uint64_t physical,
                                uint64_t available, uint32_t fallback);

// Prints the "saving bitmap" line (for a PNG "saving picture") and writes the
// picture, as a PNG when the name ends in ".png" (with scriptName in its text
// chunk), else as a BMP; 0,
// or 1 after an error line when the file could not be written.
int savePicture(const Picture& picture, const std::string& fileName, const std::string& scriptName = "",
                const PictureFormat& format = {}, Diagnostics& sink = Diagnostics::standard());

// The generator a run seeded with seed starts from: the same seed gives the
// same random numbers on every run.
RandomState seededRandom(unsigned seed);

// The frames the script saves, counted by a check run of script whose output
// is dropped; 0 when the check run fails (the render then reports why). The
// check run draws into frame for settings, and leaves random for the render
// as it was: its numbers start again from the settings' seed.
uint32_t countAnimationFrames(SceneType sceneType, const ScriptSource& script, const JobSettings& settings,
                              FrameBuffer& frame, ProgressLine& progressLine, RandomState& random);

// How many frames a run of the range first..last renders, for the progress
// line: those of an animation of animationFrames frames within the range, or
// when that is not known (0) those of a closed range; 0 when not known.
uint32_t framesToRender(uint32_t animationFrames, uint32_t first, uint32_t last);
