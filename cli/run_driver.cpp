#include "cli/run_driver.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_names.h"
#include "engine/affine.h"
#include "engine/frame_limits.h"
#include "engine/moebius.h"
#include "io/avi_writer.h"
#include "io/bmp_writer.h"
#include "io/frame_files.h"
#include "io/frame_hooks.h"
#include "io/output_file.h"
#include "io/png_writer.h"
#include "io/samples.h"
#include "io/workspace.h"
#include "lang/run_script.h"
#include "lang/check_run.h"
#include "lang/type_detection.h"

namespace {

const uint64_t kMiB = uint64_t{1} << 20;

// The job's scene: the Affine or Moebius digraph that the type detection
// chose, given the workspace.
std::unique_ptr<Digraph> createScene(SceneType type, Workspace& ws) {
    std::unique_ptr<Digraph> graph;
    if (type == kMoebiusScene)
        graph = std::make_unique<Moebius>();
    else
        graph = std::make_unique<Affine>();
    graph->hooks = frameHooksFor(ws);
    return graph;
}


// One render thread per processor this process may run on: the affinity
// mask that taskset, a batch system or a container gives it, as nproc
// counts it; the online processors where the mask cannot be read.
unsigned defaultThreadCount() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        const int count = CPU_COUNT(&mask);
        if (count > 0) return std::min(static_cast<unsigned>(count), kMaxThreads);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? std::min(static_cast<unsigned>(online), kMaxThreads) : 1;
}

uint64_t systemBytes(int pagesName) {
    long pages = sysconf(pagesName);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

// The position of the sample "-s" picked in the loaded table. A number too
// large for the options record names no sample of any library.
int pickedSampleIndex(const RunOptions& options) {
    if (options.sampleNumber == kNoSampleNumber) return kNoSampleIndex;
    return sampleIndex(static_cast<unsigned>(options.sampleNumber));
}

// Fills the workspace text from the script file or from the sample; false
// after the error message when it cannot.
bool loadJobText(const RunOptions& options, Workspace& ws) {
    if (!samplePicked(options)) {
        std::string fileName = options.scriptFile.value_or("");
        errno = 0;
        if (!ws.loadScript(fileName)) {
            if (errno == EFBIG)
                printError(messages::kScriptTooLarge);
            else
                printError(errno == EISDIR ? messages::kScriptIsFolder : messages::kCantOpenFile,
                           fileName.c_str());
            return false;
        }
        std::printf(messages::kBuilding, fileName.c_str());
        return true;
    }
    if (!loadSamples()) {
        printError(messages::kSamplesFileMissing);
        return false;
    }
    const int index = pickedSampleIndex(options);
    const char* name = index == kNoSampleIndex ? nullptr : sampleName(index);
    if (name == nullptr) {
        printError(messages::kCantLoadSample);
        return false;
    }
    std::printf(messages::kBuildingSample, name);
    if (!loadSampleText(index, ws.text)) {
        printError(messages::kCantLoadSample);
        return false;
    }
    return true;
}

// The script's name for the text chunk of a PNG picture: the script file's
// name without its folder, so that a picture's bytes do not depend on how the
// path was written (a farm's tasks get absolute ones), or the sample's number
// and name.
std::string jobName(const RunOptions& options) {
    if (!samplePicked(options)) {
        const std::string path = options.scriptFile.value_or("");
        const size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    const int index = pickedSampleIndex(options);
    const char* name = index == kNoSampleIndex ? nullptr : sampleName(index);
    return "sample " + std::to_string(static_cast<uint32_t>(options.sampleNumber)) +
           (name ? std::string(": ") + name : std::string());
}

// A seed from the clock: the nanoseconds of the time of day and the process
// number folded into 32 bits, so two runs started in the same second differ.
unsigned clockSeed() {
    const uint64_t ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count());
    const uint64_t mixed = (ns ^ (ns >> 32)) ^ (static_cast<uint64_t>(getpid()) * 0x9e3779b9u);
    return static_cast<unsigned>(mixed);
}

// Ends an animation whose run failed: its frames stay where they are, and an
// earlier file of the output's name stays as it was, which the error says.
void endFailedAnimation(Workspace& ws, const std::string& output) {
    const std::string keptBeside = animationKeptBeside(ws);
    closeAnimation(ws, false);
    if (!keptBeside.empty()) printError(messages::kEarlierAnimationKept, output.c_str(), keptBeside.c_str());
}

// Removes the hidden files that runs ended outright (SIGKILL, a crash) left
// in the output's folder; "-v" names them.
void reportLeftovers(const std::string& output, bool verbose) {
    if (isStandardOutputName(output)) return;
    std::string target;
    if (!resolveOutputName(output, target)) return;
    // A device is written in place and has no hidden files beside it.
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return;
    for (const std::string& removed : removeLeftoverTemporaries(folderOf(target)))
        if (verbose) std::printf(messages::kLeftoverRemoved, removed.c_str());
}

}  // namespace

std::string outputName(const std::optional<std::string>& saveTo,
                       const std::optional<std::string>& scriptFile, bool animation) {
    if (saveTo) return *saveTo;
    const char* extension = animation ? ".avi" : ".bmp";
    if (!scriptFile) return std::string("out") + extension;
    std::string name = *scriptFile;
    const std::string scriptExtension = ".ifs";
    if (name.size() >= scriptExtension.size() &&
        name.compare(name.size() - scriptExtension.size(), scriptExtension.size(),
                     scriptExtension) == 0)
        name.erase(name.size() - scriptExtension.size());
    return name + extension;
}

std::string elapsedUnits(unsigned seconds, unsigned milliseconds) {
    const unsigned values[] = {seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60,
                               seconds % 60, milliseconds};
    const char* const names[] = {"day", "h", "min", "sec", "ms"};
    const int millisecondsUnit = 4;

    int first = 0;
    while (first < millisecondsUnit && values[first] == 0) ++first;
    int last = std::min(first + 1, millisecondsUnit);
    std::string units;
    for (int i = first; i <= last; ++i) {
        units += " " + std::to_string(values[i]) + " " + names[i];
        if (i == 0 && values[i] >= 2) units += "s";
    }
    return units;
}

uint32_t countAnimationFrames(SceneType sceneType, Workspace& ws, unsigned seed) {
    // The check run's echo lines, warnings and errors would only repeat
    // those of the render that follows.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    const int sink = open("/dev/null", O_WRONLY);
    if (savedOut < 0 || savedErr < 0 || sink < 0) {
        for (int fd : {savedOut, savedErr, sink})
            if (fd >= 0) close(fd);
        return 0;
    }
    dup2(sink, STDOUT_FILENO);
    dup2(sink, STDERR_FILENO);
    close(sink);

    std::unique_ptr<Digraph> scene = createScene(sceneType, ws);
    scene->checkOnly = true;
    const bool ok = runScript(*scene, ws) && !scene->stop && scene->errorMessage.empty();
    const uint32_t frames = ok ? std::max<uint32_t>(ws.frameCount, 1) : 0;

    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    ws.randomizeRun(seed);
    ws.frameCount = 0;
    ws.framesStored = 0;
    return frames;
}

uint32_t framesToRender(uint32_t animationFrames, uint32_t first, uint32_t last) {
    if (animationFrames != 0) {
        if (first >= animationFrames) return 0;
        return std::min(last, animationFrames - 1) - first + 1;
    }
    if (last == UINT32_MAX) return 0;
    return last - first + 1;
}

void reportElapsed(unsigned seconds, unsigned milliseconds) {
    std::printf("%s\n", elapsedUnits(seconds, milliseconds).c_str());
}

MemoryBudget chooseMemoryBudget(uint32_t memoryMb, bool verbose, uint64_t physical,
                                uint64_t available, uint32_t fallback) {
    const uint64_t largest = kLargestMemoryBudgetMb * kMiB;
    MemoryBudget budget;
    budget.bytes = fallback;
    char line[128];
    if (memoryMb != 0) {
        uint32_t usedMb = std::min(memoryMb, kLargestMemoryBudgetMb);
        budget.bytes = static_cast<uint32_t>(usedMb * kMiB);
        std::snprintf(line, sizeof line, messages::kMemoryUsed, usedMb);
        budget.report += line;
        if (physical != 0 && physical < budget.bytes) {
            std::snprintf(line, sizeof line, messages::kLittlePhysicalMemory,
                          static_cast<unsigned long long>(physical / kMiB));
            budget.report += line;
        }
    } else if (available != 0) {
        budget.bytes = static_cast<uint32_t>(std::min(available, largest));
        if (verbose) {
            std::snprintf(line, sizeof line, messages::kAvailableMemory,
                          static_cast<unsigned long long>(available / kMiB));
            budget.report += line;
        }
    }
    return budget;
}

int savePicture(const Workspace& ws, const std::string& fileName, const std::string& scriptName) {
    std::printf(isPngName(fileName) ? messages::kSavingPicture : messages::kSavingBitmap,
                fileName.c_str(), ws.frameWidth, ws.frameHeight, ws.bitsPerPixel);
    errno = 0;
    if (!savePictureFile(ws.picture(), fileName, scriptName)) {
        int failure = errno != 0 ? errno : EIO;
        printError(messages::kCantWriteFile, fileName.c_str(), std::strerror(failure));
        return 1;
    }
    return 0;
}

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

void printError(const char* format, const char* argument, const char* reason) {
    std::fflush(stdout);
    std::fprintf(stderr, format, argument, reason);
}

int runJob() {
    Workspace& ws = workspace();
    RunOptions& options = runOptions();

    // A file size limit makes a write fail with its reason instead of ending
    // the process half way through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    // The job's result is its file: a reader of standard output that goes
    // away (| grep -m1, | head) ends the printing, not the job.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C or a kill leaves no hidden temporary file behind.
    removeTemporariesOnSignals();
    // A picture on standard output has it to itself: the lines go to
    // standard error.
    if (options.saveTo && isStandardOutputName(*options.saveTo) &&
        !takeStandardOutputForPicture()) {
        printError(messages::kCantWriteFile, options.saveTo->c_str(), std::strerror(errno));
        return 1;
    }
    // The clock gives each run new random numbers unless a seed is named;
    // "-v" tells the seed, so any run can be repeated.
    const unsigned seed = options.seed ? *options.seed : clockSeed();
    ws.randomizeRun(seed);
    if (!loadJobText(options, ws)) return 1;
    // Never written over, whatever name or link leads to them.
    if (!samplePicked(options) && options.scriptFile) protectInput(*options.scriptFile, messages::kTheScript);
    if (!samplesPath.empty()) protectInput(samplesPath, messages::kTheSamplesFile);
    if (options.width != 0 && options.height != 0) {
        // Refused before any work: a size the frame buffer or the output
        // files cannot hold.
        if (!frameWithinLimits(options.width, options.height, 1, ws.memoryBudget)) {
            printError(messages::kPictureTooLarge);
            return 1;
        }
        ws.width = static_cast<int32_t>(options.width);
        ws.height = static_cast<int32_t>(options.height);
    }

    const SceneType sceneType = detectFractalType(ws);
    if (sceneType == kDetectionFailed) return 1;
    std::unique_ptr<Digraph> scene = createScene(sceneType, ws);
    // A check run prepares every frame but draws none; with "-v" it reports
    // each frame's scene.
    scene->checkOnly = options.check;
    scene->normalReachGiven = options.normalReach;
    interpreterSettings().sceneReport = options.check && options.verbose ? &std::cout : nullptr;

    // Physical memory first, then the available memory, as the system counts them.
    uint64_t physical = systemBytes(_SC_PHYS_PAGES);
    uint64_t available = systemBytes(_SC_AVPHYS_PAGES);
    MemoryBudget budget =
        chooseMemoryBudget(options.memoryMb, options.verbose, physical, available, ws.memoryBudget);
    ws.memoryBudget = budget.bytes;
    std::fputs(budget.report.c_str(), stdout);
    ws.threads = options.threads != 0 ? options.threads : defaultThreadCount();
    if (options.verbose) {
        std::printf(messages::kSeedUsed, seed);
        std::printf(messages::kThreadsUsed, ws.threads);
    }

    // Wall-clock time: with several render threads, processor time summed
    // over them would overstate what the user waited.
    const auto wallStart = std::chrono::steady_clock::now();

    // A "-t" name holding a frame number gives one picture per frame.
    const bool numbered = options.saveTo && looksLikeFramePattern(*options.saveTo);
    FrameFiles frameFiles;
    frameFiles.scriptName = jobName(options);
    if (numbered && !parseFramePattern(*options.saveTo, frameFiles.pattern)) {
        printError(messages::kWrongFramePattern, options.saveTo->c_str());
        return 1;
    }
    ws.firstFrame = options.firstFrame;
    ws.lastFrame = options.lastFrame;
    // A picture is the one frame 0 of its run.
    if (!ws.animation && ws.firstFrame > 0) {
        printError(messages::kNoFrameInRange);
        return 1;
    }

    std::string output = outputName(options.saveTo, options.scriptFile, ws.animation);
    options.saveTo = output;
    // A name that asks for what the job cannot give is refused now; one that
    // names no format is warned about once the output is known to be writable.
    const OutputNameVerdict verdict =
        judgeOutputName(output, numbered ? &frameFiles.pattern : nullptr, ws.animation);
    if (verdict.refused) {
        printError("%s", verdict.message.c_str());
        return 1;
    }
    // The output is checked before anything is rendered.
    const std::string firstOutput = numbered ? frameFileName(frameFiles.pattern, ws.firstFrame) : output;
    if (const char* input = protectedInputAt(firstOutput)) {
        printError(messages::kCantWriteFile, firstOutput.c_str(), (std::string("it is ") + input).c_str());
        return 1;
    }
    if (!options.check) reportLeftovers(firstOutput, options.verbose);
    if (options.check) {
        // A check run writes nothing.
    } else if (numbered) {
        if (ws.animation) std::printf(messages::kSavingAnimation, output.c_str(), ws.width, ws.height);
        // The folder is checked with the first frame's name, before rendering.
        if (!canWriteOutput(firstOutput)) {
            printError(messages::kCantWriteFile, firstOutput.c_str(), std::strerror(errno));
            return 1;
        }
        installFrameFiles(ws, frameFiles);
    } else if (ws.animation) {
        // The final rename over an earlier file is checked too (a folder with
        // the sticky bit may allow the new file but not the rename).
        errno = 0;
        const bool writable = canWriteOutput(output, true);
        if (!writable && errno == ESPIPE) {
            const std::string quoted = "'" + output + "'";
            printError(messages::kAnimationNeedsSeeking,
                       isStandardOutputName(output) ? "standard output" : quoted.c_str());
            return 1;
        }
        std::printf(messages::kSavingAnimation, output.c_str(), ws.width, ws.height);
        if (!writable || !openAnimation(ws, output)) {
            int failure = errno != 0 ? errno : EIO;
            printError(messages::kCantInitializeAvi, output.c_str(), std::strerror(failure));
            return 1;
        }
    } else if (!canWriteOutput(output)) {
        // Found before the rendering rather than after it.
        printError(messages::kCantWriteFile, output.c_str(), std::strerror(errno));
        return 1;
    }
    if (!verdict.message.empty()) printError("%s", verdict.message.c_str());

    // A person watching the progress line is told the time left and, in an
    // animation, the frame's place among those the run renders.
    ws.progressDetail = isatty(STDOUT_FILENO) != 0;
    if (ws.progressDetail && ws.animation && !options.check) {
        const uint32_t counted = options.countFrames ? countAnimationFrames(sceneType, ws, seed) : 0;
        ws.framesTotal = framesToRender(counted, ws.firstFrame, ws.lastFrame);
    }

    bool ok = runScript(*scene, ws);
    if (ok && !options.check && !scene->stop && scene->errorMessage.empty() && ws.animation &&
        ws.frameCount == 0) {
        // save_frame was never reached: the script's one picture becomes
        // the animation's one frame.
        if (ws.frameWanted()) {
            // The hook says why it could not store the frame.
            if (ws.frameCallback == nullptr) printError(messages::kCantSaveFrame);
            if (ws.frameCallback == nullptr || !ws.frameCallback(ws.frameCallbackArg)) {
                if (!numbered) endFailedAnimation(ws, output);
                return 1;
            }
            ++ws.framesStored;
        }
        ++ws.frameCount;
    }
    // A check run has opened no animation file.
    const bool animationFile = ws.animation && !numbered && !options.check;
    if (refusedForSize(*scene)) {
        // The same words as a size refused before the run.
        printError(messages::kPictureTooLarge);
        if (animationFile) endFailedAnimation(ws, output);
        return 1;
    }
    if (!scene->errorMessage.empty()) {
        printError(messages::kFailed, scene->errorMessage.c_str());
        if (animationFile) endFailedAnimation(ws, output);
        return 1;
    }
    if (!ok || scene->stop) {
        if (animationFile) endFailedAnimation(ws, output);
        return 1;
    }
    if (ws.animation && !options.check && ws.framesStored == 0) {
        // The range asked for lies past the animation's last frame.
        printError(messages::kNoFrameInRange);
        if (animationFile) endFailedAnimation(ws, output);
        return 1;
    }
    if (options.check) {
        std::fflush(stdout);
        if (ws.animation)
            std::printf(messages::kCheckedAnimation, output.c_str(), ws.width, ws.height, ws.frameCount,
                        static_cast<double>(animationFps(ws)));
        else
            std::printf(messages::kCheckedBitmap, output.c_str(), ws.width, ws.height);
        return 0;
    }

    ws.showProgress(true);
    std::putchar('\n');
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - wallStart)
                             .count();
    std::fputs(messages::kFinished, stdout);
    reportElapsed(static_cast<unsigned>(elapsed / 1000), static_cast<unsigned>(elapsed % 1000));

    if (animationFile) {
        // The last writes and the rename over an earlier file may still fail.
        const std::string keptBeside = animationKeptBeside(ws);
        errno = 0;
        if (!closeAnimation(ws, true)) {
            printError(messages::kCantWriteFile, output.c_str(), std::strerror(errno != 0 ? errno : EIO));
            if (!keptBeside.empty())
                printError(messages::kEarlierAnimationKept, output.c_str(), keptBeside.c_str());
            return 1;
        }
        return 0;
    }
    if (ws.animation) return 0;  // every frame has its own picture already
    return savePicture(ws, numbered ? frameFileName(frameFiles.pattern, 0) : output,
                       frameFiles.scriptName);
}
