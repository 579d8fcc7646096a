#include "cli/run_driver.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <vector>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_names.h"
#include "engine/digraph.h"
#include "engine/frame_limits.h"
#include "io/avi_writer.h"
#include "io/bmp_writer.h"
#include "io/frame_buffer.h"
#include "io/frame_files.h"
#include "io/frame_hooks.h"
#include "io/job_settings.h"
#include "io/output_file.h"
#include "io/exr_file.h"
#include "io/pass_files.h"
#include "io/png_writer.h"
#include "io/progress_line.h"
#include "io/samples.h"
#include "io/script_source.h"
#include "io/tile_journal.h"
#include "io/sha256.h"
#include "io/version.h"
#include "io/video_writer.h"
#include "lang/run_script.h"
#include "lang/camera_text.h"
#include "lang/check_run.h"
#include "lang/type_detection.h"

namespace {

const uint64_t kMiB = uint64_t{1} << 20;

// The job's scene: the Affine or Moebius digraph that the type detection
// chose, drawing into frame for the job's settings. The progress line shows
// the number of the frame that run is building, and the camera report of
// the script goes through the run's sink.
std::unique_ptr<Digraph> createScene(SceneType type, const ScriptSource& script, const JobSettings& settings,
                                     FrameBuffer& frame, ProgressLine& progressLine, const ScriptRun& run) {
    std::unique_ptr<Digraph> scene = makeScene(type);
    scene->hooks = frameHooksFor(frame, progressLine, settings, script.text, readCameraArguments, &run.frameCount,
                                 run.diagnostics());
    scene->frameSettings = settings.frameSettings();
    return scene;
}

// A pass over the script with the run's generator.
ScriptRun scriptRunFor(const ScriptSource& script, RandomState& random) {
    ScriptRun run;
    run.text = std::string_view(script.text.c_str(), script.text.length());
    run.scriptPath = script.path;
    run.includeSizeLimit = ScriptSource::kLargestScriptBytes;
    // A person reading errors at a terminal sees where they are.
    run.showSource = isatty(STDERR_FILENO) != 0;
    run.random = &random;
    return run;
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

// Where the job's messages go: the standard streams unless the options
// name a sink.
Diagnostics& sinkOf(const RunOptions& options) {
    return options.extras.sink ? *options.extras.sink : Diagnostics::standard();
}

// Fills the script from the script file or from the sample; false after the
// error message when it cannot.
bool loadJobText(const RunOptions& options, ScriptSource& script) {
    Diagnostics& sink = sinkOf(options);
    if (options.extras.scriptText) {
        script.text.clear();
        script.text.appendBytes(options.extras.scriptText->data(), options.extras.scriptText->size());
        printMessage(sink, messages::kBuilding, options.scriptFile.value_or("").c_str());
        return true;
    }
    if (!samplePicked(options)) {
        std::string fileName = options.scriptFile.value_or("");
        errno = 0;
        if (!script.load(fileName)) {
            if (errno == EFBIG)
                printError(sink, messages::kScriptTooLarge);
            else
                printError(sink, errno == EISDIR ? messages::kScriptIsFolder : messages::kCantOpenFile,
                           fileName.c_str());
            return false;
        }
        printMessage(sink, messages::kBuilding, fileName.c_str());
        return true;
    }
    if (!loadSamples(sink)) {
        printError(sink, messages::kSamplesFileMissing);
        return false;
    }
    const int index = pickedSampleIndex(options);
    const char* name = index == kNoSampleIndex ? nullptr : sampleName(index);
    if (name == nullptr) {
        printError(sink, messages::kCantLoadSample);
        return false;
    }
    printMessage(sink, messages::kBuildingSample, name);
    if (!loadSampleText(index, script.text)) {
        printError(sink, messages::kCantLoadSample);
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

// Stores the picture as the animation's next frame; prints "can't write
// file" with the output name and the system's reason when it cannot.
bool storeAnimationFrame(AnimationWriter& animation, const Picture& picture, Diagnostics& sink) {
    errno = 0;
    if (animation.addFrame(picture)) return true;
    const int failure = errno != 0 ? errno : EIO;
    printError(sink, messages::kCantWriteFile, animation.name().c_str(), std::strerror(failure));
    return false;
}

// Ends an animation whose run failed: its frames stay where they are, and an
// earlier file of the output's name stays as it was, which the error says.
void endFailedAnimation(std::unique_ptr<AnimationWriter>& animation, const std::string& output, Diagnostics& sink) {
    if (!animation) return;
    const std::string keptBeside = animation->keptBeside();
    animation->close(false);
    animation.reset();
    if (!keptBeside.empty()) printError(sink, messages::kEarlierAnimationKept, output.c_str(), keptBeside.c_str());
}

// A run that a signal ends says what the failure of any other kind would
// say: that the earlier animation is kept, and where this run's frames are.
void noteKeptForSignals(const AnimationWriter& animation, const std::string& output) {
    const std::string keptBeside = animation.keptBeside();
    if (keptBeside.empty()) return;
    char line[8192];
    const int length =
        std::snprintf(line, sizeof line, messages::kEarlierAnimationKept, output.c_str(), keptBeside.c_str());
    if (length > 0 && size_t(length) < sizeof line) setSignalNote(line);
}

// Removes the hidden files that runs ended outright (SIGKILL, a crash) left
// in the output's folder; "-v" names them.
void reportLeftovers(const std::string& output, bool verbose, Diagnostics& sink) {
    if (isStandardOutputName(output)) return;
    std::string target;
    if (!resolveOutputName(output, target)) return;
    // A device is written in place and has no hidden files beside it.
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return;
    for (const std::string& removed : removeLeftoverTemporaries(folderOf(target)))
        if (verbose) printMessage(sink, messages::kLeftoverRemoved, removed.c_str());
}

}  // namespace

JobOutput jobOutputFor(bool check, bool animation, bool numbered, const std::string& output) {
    if (check) return JobOutput::kCheck;
    if (numbered) return JobOutput::kNumberedPictures;
    if (!animation) return JobOutput::kStill;
    return isVideoName(output) ? JobOutput::kVideo : JobOutput::kAnimationFile;
}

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

RandomState seededRandom(unsigned seed) {
    std::srand(seed);
    // Stir the generator: when the first value's low 15 bits are not all
    // zero, draw until a value is no greater than the number of draws.
    if (std::rand() & 0x7fff) {
        for (int draws = 1; std::rand() > draws; ++draws) {
        }
    }
    int a = std::rand();
    int b = std::rand();
    int c = std::rand();
    RandomState random;
    random.r0 = static_cast<uint32_t>(c) & 0x3fff;
    random.r1 = static_cast<uint32_t>(b) & 0x3fff;
    random.r2 = static_cast<uint32_t>(a) & 0xfff;
    return random;
}

uint32_t countAnimationFrames(SceneType sceneType, const ScriptSource& script, const JobSettings& settings,
                              FrameBuffer& frame, ProgressLine& progressLine, RandomState& random) {
    // The check run's echo lines, warnings, errors and camera report would
    // only repeat those of the render that follows.
    ScriptRun run = scriptRunFor(script, random);
    run.sink = &Diagnostics::none();
    std::unique_ptr<Digraph> scene = createScene(sceneType, script, settings, frame, progressLine, run);
    scene->checkOnly = true;
    const bool ok = runScript(*scene, run) && !scene->stop && scene->errorMessage.empty();
    const uint32_t frames = ok ? std::max<uint32_t>(run.frameCount, 1) : 0;
    random = seededRandom(settings.seed);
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

void reportElapsed(unsigned seconds, unsigned milliseconds, Diagnostics& sink) {
    sink.out() << elapsedUnits(seconds, milliseconds) << '\n';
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

int savePicture(const Picture& picture, const std::string& fileName, const std::string& scriptName,
                const PictureFormat& format, Diagnostics& sink) {
    PictureFormat recorded = format;
    addPictureRecord(recorded, picture, 0);
    // An EXR picture holds 4 half floats a pixel.
    const unsigned bitsPerPixel = isExrName(fileName)     ? 64u
                                  : usesFullPixels(format) ? format.bits * (format.alpha ? 4 : 3)
                                                           : 24u;
    printMessage(sink, isPngName(fileName) || isExrName(fileName) ? messages::kSavingPicture : messages::kSavingBitmap,
                 fileName.c_str(), picture.width, picture.height, bitsPerPixel);
    errno = 0;
    std::string failed;
    if (!savePictureFile(picture, fileName, scriptName, recorded, &failed)) {
        int failure = errno != 0 ? errno : EIO;
        printError(sink, messages::kCantWriteFile, failed.c_str(), std::strerror(failure));
        return 1;
    }
    return 0;
}

namespace {

// One job as its steps carry it out: what they share.
struct Job {
    Job(const RunOptions& jobOptions, FrameBuffer& jobFrame, ProgressLine& jobProgressLine)
        : options(jobOptions), frame(jobFrame), progressLine(jobProgressLine), sink(sinkOf(jobOptions)) {}

    const RunOptions& options;
    // What the job made of the options, the script and the machine.
    JobSettings settings;
    // The frame build draws into the frame buffer and shows its progress on
    // the line; both are the caller's.
    FrameBuffer& frame;
    ProgressLine& progressLine;
    ScriptSource script;
    // The generator of the script's random numbers, seeded for the run.
    RandomState random;
    Diagnostics& sink;  // where the job's messages go
    SceneType sceneType = kAffineScene;
    ScriptRun run;
    std::unique_ptr<Digraph> scene;
    FrameFiles frameFiles;
    std::string output;       // the output's name
    std::string firstOutput;  // the first file written: output, or the first frame's picture
    OutputNameVerdict verdict;
    // A frame was prepared with neither a light nor an ambient light.
    bool darkFrame = false;
    std::unique_ptr<AnimationWriter> animation;  // the animation file while it is open
    // What the outputs record of how they were made, as keys and values.
    std::vector<std::pair<std::string, std::string>> record;
    std::chrono::steady_clock::time_point wallStart;
    // A still's finished tiles, kept beside the output while it renders.
    std::unique_ptr<TileJournal> journal;
    // With a shutter, the sum of the exposures of the output frame being
    // made, byte by byte of the frame buffer, and how many there are.
    std::vector<uint32_t> exposureSum;
    uint32_t exposureCount = 0;
    // The same for the full-precision pixels, when the run keeps them.
    std::vector<double> exposureFullSum;
};

// Adds the frame buffer to the job's exposures.
bool addExposure(Job& job, uint32_t exposure) {
    const Picture picture = job.frame.picture();
    const size_t bytes = size_t(picture.rowStride) * picture.height;
    const size_t floats = picture.full ? size_t(picture.width) * picture.height * kFullPixelChannels : 0;
    if (exposure == 0 || job.exposureSum.size() != bytes || job.exposureFullSum.size() != floats) {
        job.exposureSum.assign(bytes, 0);
        job.exposureFullSum.assign(floats, 0.0);
        job.exposureCount = 0;
    }
    for (size_t i = 0; i < bytes; ++i) job.exposureSum[i] += picture.pixels[i];
    for (size_t i = 0; i < floats; ++i) job.exposureFullSum[i] += picture.full[i];
    ++job.exposureCount;
    return true;
}

// Writes the average of the job's exposures, rounded to the nearest level,
// into the frame buffer, for the frame's writer to store.
void averageExposures(Job& job) {
    const Picture picture = job.frame.picture();
    const size_t bytes = size_t(picture.rowStride) * picture.height;
    const uint32_t count = job.exposureCount;
    if (count == 0 || job.exposureSum.size() != bytes) return;
    for (size_t i = 0; i < bytes; ++i) job.frame.pixels[i] = uint8_t((job.exposureSum[i] + count / 2) / count);
    // 16-bit and alpha pictures average the exposures at full precision.
    if (picture.full && job.exposureFullSum.size() == job.frame.fullPixels.size())
        for (size_t i = 0; i < job.exposureFullSum.size(); ++i)
            job.frame.fullPixels[i] = static_cast<float>(job.exposureFullSum[i] / count);
    job.exposureCount = 0;
}

// The size of each frame written: the picture's, or with "--region" the
// rectangle's.
void writtenFrameSize(const JobSettings& settings, int& columns, int& rows) {
    columns = settings.region.whole() ? settings.width : settings.region.columns();
    rows = settings.region.whole() ? settings.height : settings.region.rows();
}

// Each output frame (with a shutter, the average of its exposures) goes
// into the job's open animation.
void storeFramesInAnimation(Job& job) {
    const std::string output = job.output;
    job.run.storeFrame = [&job, output](uint32_t) {
        if (job.run.shutter > 1) averageExposures(job);
        const bool stored = storeAnimationFrame(*job.animation, job.frame.picture(), job.sink);
        noteKeptForSignals(*job.animation, output);
        return stored;
    };
    job.run.exposeFrame = [&job](uint32_t exposure) { return addExposure(job, exposure); };
}

// The process's side of a job: signals, and standard output when the
// picture goes there. False after the error message.
bool prepareProcess(const RunOptions& options) {
    // A file size limit makes a write fail with its reason instead of ending
    // the process half way through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    // The job's result is its file: a reader of standard output that goes
    // away (| grep -m1, | head) ends the printing, not the job.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C or a kill leaves no hidden temporary file behind (the watch
    // mode has set its own Ctrl-C, which ends the watch with success).
    if (!options.watch) removeTemporariesOnSignals();
    // A picture on standard output has it to itself: the lines go to
    // standard error.
    if (options.saveTo && isStandardOutputName(*options.saveTo) && !takeStandardOutputForPicture()) {
        printError(sinkOf(options), messages::kCantWriteFile, options.saveTo->c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Seeds the run, loads its text, notes the inputs that must not be written
// over and applies the picture size. False after the error message.
bool loadJob(Job& job) {
    const RunOptions& options = job.options;
    // The clock gives each run new random numbers unless a seed is named;
    // "-v" tells the seed, so any run can be repeated.
    job.settings.seed = options.seed ? *options.seed : clockSeed();
    job.random = seededRandom(job.settings.seed);
    job.settings.normals = options.draftNormals ? NormalsMode::kFast : NormalsMode::kFull;
    job.settings.normalReach = options.normalReach;
    if (!loadJobText(options, job.script)) return false;
    if (options.extras.filesRead) {
        if (samplePicked(options)) options.extras.filesRead->push_back(samplesPath);
        else if (!options.extras.scriptText && options.scriptFile) options.extras.filesRead->push_back(*options.scriptFile);
    }
    // What every output records of how it was made; the frame and the size
    // are added where each file is written.
    std::string pixelOptions;
    auto addOption = [&pixelOptions](const std::string& option) {
        pixelOptions += (pixelOptions.empty() ? "" : " ") + option;
    };
    if (job.settings.normals == NormalsMode::kFast) addOption("--normals=fast");
    if (job.settings.normalReach > 0.0) {
        char reach[40];
        std::snprintf(reach, sizeof reach, "--normal-reach=%g", job.settings.normalReach);
        addOption(reach);
    }
    if (options.bits != 8) addOption("--bits=" + std::to_string(options.bits));
    if (options.alpha) addOption("--alpha");
    if (options.passes) {
        std::string passes;
        for (unsigned pass = 0; pass < kPassCount; ++pass)
            if (options.passes & (1u << pass)) passes += (passes.empty() ? "" : ",") + std::string(kPassNames[pass]);
        addOption("--passes=" + passes);
    }
    job.record = {{kRecordVersion, kVersionText},
                  {kRecordScript, jobName(options)},
                  {kRecordScriptSha256, sha256Hex(job.script.text.c_str(), job.script.text.length())},
                  {kRecordSeed, std::to_string(job.settings.seed)},
                  {kRecordOptions, pixelOptions}};
    // Never written over, whatever name or link leads to them.
    forgetProtectedInputs();
    if (!options.extras.scriptText && !samplePicked(options) && options.scriptFile)
        protectInput(*options.scriptFile, messages::kTheScript);
    if (!samplesPath.empty()) protectInput(samplesPath, messages::kTheSamplesFile);
    if (options.width != 0 && options.height != 0) {
        // Refused before any work: a size the frame buffer or the output
        // files cannot hold.
        const int64_t regionColumns = options.region ? int64_t(options.region->x1) - options.region->x0 : 0;
        const int64_t regionRows = options.region ? int64_t(options.region->y1) - options.region->y0 : 0;
        if (!frameWithinLimits(options.width, options.height, 1, job.settings.memoryBudget,
                               std::max<int64_t>(regionColumns, 0), std::max<int64_t>(regionRows, 0))) {
            printError(job.sink, messages::kPictureTooLarge);
            return false;
        }
        job.settings.width = static_cast<int32_t>(options.width);
        job.settings.height = static_cast<int32_t>(options.height);
    }
    return true;
}

// "--region": the rectangle, given from the top row, must lie within the
// picture; the frame build counts rows from the bottom. False after the
// error message.
bool applyRegion(Job& job) {
    const std::optional<PictureRegion>& given = job.options.region;
    job.settings.region = PixelRect{};
    if (!given) return true;
    const PictureRegion& r = *given;
    if (!regionWithinFrame(r.x0, r.y0, r.x1, r.y1, job.settings.width, job.settings.height)) {
        const std::string region = std::to_string(r.x0) + "," + std::to_string(r.y0) + "," +
                                   std::to_string(r.x1) + "," + std::to_string(r.y1);
        const std::string size = std::to_string(job.settings.width) + "x" + std::to_string(job.settings.height);
        printError(job.sink, messages::kRegionOutside, region.c_str(), size.c_str());
        return false;
    }
    const int height = job.settings.height;
    job.settings.region = PixelRect{int(r.x0), height - int(r.y1), int(r.x1), height - int(r.y0)};
    return true;
}

// The type detection, and the scene it chooses with what a check run asks
// of it. False after the detection's message.
bool makeJobScene(Job& job) {
    const RunOptions& options = job.options;
    ScriptRun& run = job.run;
    run = scriptRunFor(job.script, job.random);
    run.sink = &job.sink;
    run.stepBudget = options.extras.stepBudget;
    run.substitutionBudget = options.extras.substitutionBudget;
    // A check run prepares every frame but draws none; with "-v" it reports
    // each frame's scene.
    if (options.check)
        run.sceneReport = options.extras.sceneReport ? options.extras.sceneReport
                                                     : (options.verbose ? &job.sink.out() : nullptr);

    const DetectedType detected = detectFractalType(run);
    if (detected.sceneType == kDetectionFailed) return false;
    job.settings.animation = detected.animation;
    job.settings.fps = detected.fps;
    job.sceneType = detected.sceneType;
    job.scene = createScene(job.sceneType, job.script, job.settings, job.frame, job.progressLine, run);
    // Every frame starts once the script has set its lights (check runs
    // too, which draw nothing): a scene lit by nothing is noted.
    Digraph& scene = *job.scene;
    scene.hooks.frameStarts = [&job, &scene] {
        const Colour& ambient = scene.ambient;
        if (scene.lights.empty() && ambient.red <= 0.0 && ambient.green <= 0.0 && ambient.blue <= 0.0)
            job.darkFrame = true;
    };
    job.scene->checkOnly = options.check;
    job.scene->draftNormals = job.settings.normals == NormalsMode::kFast;
    job.scene->normalReachGiven = job.settings.normalReach;
    return true;
}

// The memory the frame build may spend and the render workers, told with "-v".
void chooseResources(Job& job) {
    const RunOptions& options = job.options;
    if (options.extras.memoryBudget != 0) {
        job.settings.memoryBudget = options.extras.memoryBudget;
    } else {
        // Physical memory first, then the available memory, as the system counts them.
        uint64_t physical = systemBytes(_SC_PHYS_PAGES);
        uint64_t available = systemBytes(_SC_AVPHYS_PAGES);
        MemoryBudget budget =
            chooseMemoryBudget(options.memoryMb, options.verbose, physical, available, job.settings.memoryBudget);
        job.settings.memoryBudget = budget.bytes;
        job.sink.out() << budget.report;
    }
    job.settings.threads = options.threads != 0 ? options.threads : defaultThreadCount();
    if (options.verbose) {
        printMessage(job.sink, messages::kSeedUsed, job.settings.seed);
        printMessage(job.sink, messages::kThreadsUsed, job.settings.threads);
    }
}

// The frames wanted and the output's name, refused when it asks for what
// the job cannot give or names an input. False after the error message.
bool nameOutput(Job& job) {
    const RunOptions& options = job.options;
    // A "-t" name holding a frame number gives one picture per frame.
    const bool numbered = options.saveTo && looksLikeFramePattern(*options.saveTo);
    job.frameFiles.scriptName = jobName(options);
    job.frameFiles.format.record = job.record;
    if (numbered && !parseFramePattern(*options.saveTo, job.frameFiles.pattern)) {
        printError(job.sink, messages::kWrongFramePattern, options.saveTo->c_str());
        return false;
    }
    job.run.firstFrame = options.firstFrame;
    job.run.lastFrame = options.lastFrame;
    job.settings.firstFrame = options.firstFrame;
    // A picture is the one frame 0 of its run.
    if (!job.settings.animation && options.firstFrame > 0) {
        printError(job.sink, messages::kNoFrameInRange);
        return false;
    }

    job.output = outputName(options.saveTo, options.scriptFile, job.settings.animation);
    job.settings.output = jobOutputFor(options.check, job.settings.animation, numbered, job.output);
    // A name that asks for what the job cannot give is refused now; one that
    // names no format is warned about once the output is known to be writable.
    job.verdict = judgeOutputName(job.output, numbered ? &job.frameFiles.pattern : nullptr, job.settings.animation);
    if (job.verdict.refused) {
        printError(job.sink, "%s", job.verdict.message.c_str());
        return false;
    }
    // 16 bits are PNG's alone, alpha and passes PNG's and EXR's; the engine
    // then keeps every pixel at full precision for them, and the first hits
    // for passes. An EXR picture always takes the full pixels.
    const std::string& written = numbered ? job.frameFiles.pattern.suffix : job.output;
    const bool picture = !job.settings.animation || numbered;
    const bool exr = picture && isExrName(written);
    if (options.bits != 8 && (!isPngName(written) || !picture)) {
        printError(job.sink, exr ? messages::kExrBits : messages::kNeedsPng, "--bits=16", job.output.c_str());
        return false;
    }
    if ((options.alpha || options.passes) && ((!isPngName(written) && !exr) || !picture)) {
        printError(job.sink, messages::kNeedsPngOrExr, options.alpha ? "--alpha" : "--passes", job.output.c_str());
        return false;
    }
    if (options.passes && isStandardOutputName(job.output)) {
        printError(job.sink, messages::kPassesNeedFiles);
        return false;
    }
    if (exr && !exrSupport().empty()) {
        printError(job.sink, messages::kCantWriteExr, job.output.c_str(), exrSupport().c_str());
        return false;
    }
    job.frameFiles.format.bits = options.bits;
    job.frameFiles.format.alpha = options.alpha;
    job.frameFiles.format.passes = options.passes;
    if (options.bits != 8 || options.alpha || exr) job.frame.keepsFullPixels = true;
    if (options.passes) job.frame.keepsPasses = true;
    // The output is checked before anything is rendered.
    job.firstOutput = numbered ? frameFileName(job.frameFiles.pattern, options.firstFrame) : job.output;
    if (const char* input = protectedInputAt(job.firstOutput)) {
        printError(job.sink, messages::kCantWriteFile, job.firstOutput.c_str(), (std::string("it is ") + input).c_str());
        return false;
    }
    return true;
}

// The output ready before anything is rendered: the animation file open, or
// the folder of the numbered pictures or of the picture known to be
// writable; the frame hook set. False after the error message.
bool openJobOutput(Job& job) {
    const RunOptions& options = job.options;
    const std::string& output = job.output;
    if (job.settings.output != JobOutput::kCheck) reportLeftovers(job.firstOutput, options.verbose, job.sink);
    switch (job.settings.output) {
    case JobOutput::kCheck:
        // A check run writes nothing.
        break;
    case JobOutput::kNumberedPictures:
        if (job.settings.animation)
            printMessage(job.sink, messages::kSavingAnimation, output.c_str(), job.settings.width,
                         job.settings.height);
        // The folder is checked with the first frame's name, before rendering.
        if (!canWriteOutput(job.firstOutput)) {
            printError(job.sink, messages::kCantWriteFile, job.firstOutput.c_str(), std::strerror(errno));
            return false;
        }
        job.run.storeFrame = [&job](uint32_t frame) {
            if (job.run.shutter > 1) averageExposures(job);
            return storeFrameFile(job.frameFiles, job.frame.picture(), frame, job.run.diagnostics());
        };
        job.run.exposeFrame = [&job](uint32_t exposure) { return addExposure(job, exposure); };
        break;
    case JobOutput::kVideo: {
        // An encoder that is missing is found before anything is rendered.
        const std::string missing = missingVideoEncoder(output);
        if (!missing.empty()) {
            printError(job.sink, messages::kCantWriteVideo, output.c_str(), missing.c_str());
            return false;
        }
        if (!canWriteOutput(output)) {
            printError(job.sink, messages::kCantWriteFile, output.c_str(), std::strerror(errno));
            return false;
        }
        int columns = 0, rows = 0;
        writtenFrameSize(job.settings, columns, rows);
        printMessage(job.sink, messages::kSavingAnimation, output.c_str(), columns, rows);
        errno = 0;
        std::vector<std::pair<std::string, std::string>> record = job.record;
        record.push_back({kRecordResolution, std::to_string(columns) + "x" + std::to_string(rows)});
        record.push_back({kRecordFrame, std::to_string(options.firstFrame)});
        job.animation = VideoWriter::create(output, uint32_t(columns), uint32_t(rows), animationFps(job.settings.fps),
                                            record);
        if (!job.animation) {
            printError(job.sink, messages::kCantWriteVideo, output.c_str(), std::strerror(errno != 0 ? errno : EIO));
            return false;
        }
        storeFramesInAnimation(job);
        break;
    }
    case JobOutput::kAnimationFile: {
        // The final rename over an earlier file is checked too (a folder with
        // the sticky bit may allow the new file but not the rename).
        errno = 0;
        const bool writable = canWriteOutput(output, true);
        if (!writable && errno == ESPIPE) {
            const std::string quoted = "'" + output + "'";
            printError(job.sink, messages::kAnimationNeedsSeeking,
                       isStandardOutputName(output) ? "standard output" : quoted.c_str());
            return false;
        }
        int columns = 0, rows = 0;
        writtenFrameSize(job.settings, columns, rows);
        printMessage(job.sink, messages::kSavingAnimation, output.c_str(), columns, rows);
        if (writable)
            job.animation =
                AviWriter::create(output, uint32_t(columns), uint32_t(rows), animationFps(job.settings.fps));
        if (!job.animation) {
            int failure = errno != 0 ? errno : EIO;
            printError(job.sink, messages::kCantInitializeAvi, output.c_str(), std::strerror(failure));
            return false;
        }
        storeFramesInAnimation(job);
        break;
    }
    case JobOutput::kStill:
        // Found before the rendering rather than after it.
        if (!canWriteOutput(output)) {
            printError(job.sink, messages::kCantWriteFile, output.c_str(), std::strerror(errno));
            return false;
        }
        break;
    }
    if (!job.verdict.message.empty()) printError(job.sink, "%s", job.verdict.message.c_str());
    return true;
}

// What a still's tiles belong to: a journal of anything else is refused.
JournalKey journalKeyFor(const Job& job) {
    const JobSettings& settings = job.settings;
    JournalKey key;
    key.version = kVersionText;
    key.scriptHash = fnv1a(job.script.text.c_str(), job.script.text.length());
    key.seed = settings.seed;
    key.width = settings.width;
    key.height = settings.height;
    key.region = settings.region.whole() ? PixelRect{0, 0, settings.width, settings.height} : settings.region;
    char reach[32];
    std::snprintf(reach, sizeof reach, "%g", settings.normalReach);
    key.settings =
        std::string("normals=") + (settings.normals == NormalsMode::kFast ? "fast" : "full") + " reach=" + reach;
    return key;
}

// Why a journal's key is not the run's, or empty when it is. A resumed run
// without "--seed" takes the journal's seed.
std::string journalMismatch(const JournalKey& found, JournalKey& wanted, bool seedGiven) {
    if (found.version != wanted.version) return "another version of the program (" + found.version + ")";
    if (found.scriptHash != wanted.scriptHash) return "another script";
    if (found.width != wanted.width || found.height != wanted.height)
        return "a " + std::to_string(found.width) + "x" + std::to_string(found.height) + " picture";
    const PixelRect& r = found.region;
    if (r.x0 != wanted.region.x0 || r.x1 != wanted.region.x1 || r.y0 != wanted.region.y0 ||
        r.y1 != wanted.region.y1)
        return "another region";
    if (found.settings != wanted.settings) return "other settings (" + found.settings + ")";
    if (found.seed != wanted.seed) {
        if (seedGiven) return "the seed " + std::to_string(found.seed);
        wanted.seed = found.seed;
    }
    return "";
}

// A still written to a file keeps its finished tiles in a journal beside
// it; "--resume" goes on from one. False after the error message.
bool startJournal(Job& job) {
    const RunOptions& options = job.options;
    if (job.settings.output == JobOutput::kCheck) return true;
    const bool still = job.settings.output == JobOutput::kStill && !isStandardOutputName(job.output);
    if (!still) {
        if (!options.resume) return true;
        const std::string what = isStandardOutputName(job.output) ? std::string("standard output")
                                 : job.settings.animation         ? std::string("an animation")
                                                                  : std::string("numbered pictures");
        printError(job.sink, messages::kResumeNeedsStill, what.c_str());
        return false;
    }
    // The journal keeps a tile's 8-bit pixels only: a 16-bit, alpha or EXR
    // picture, or one with passes, renders whole.
    if (options.bits != 8 || options.alpha || options.passes || isExrName(job.output)) {
        if (!options.resume) return true;
        printError(job.sink, messages::kResumeNeedsEightBits);
        return false;
    }
    // A device or a FIFO has no folder of its own for the journal.
    std::string target;
    struct stat existing;
    if (resolveOutputName(job.output, target) && stat(target.c_str(), &existing) == 0 &&
        !S_ISREG(existing.st_mode)) {
        if (!options.resume) return true;
        printError(job.sink, messages::kResumeNeedsStill, ("'" + job.output + "'").c_str());
        return false;
    }
    const std::string path = journalName(job.output);
    JournalKey key = journalKeyFor(job);
    if (options.resume) {
        const TileJournal::Found found = TileJournal::inspect(path);
        if (!found.exists) {
            printMessage(job.sink, messages::kNothingToResume, path.c_str());
        } else if (!found.readable) {
            printError(job.sink, messages::kJournalUnreadable, path.c_str(), "it is not a tile journal");
            return false;
        } else {
            const std::string mismatch = journalMismatch(found.key, key, options.seed.has_value());
            if (!mismatch.empty()) {
                printError(job.sink, messages::kJournalRefused, path.c_str(), mismatch.c_str());
                return false;
            }
            if (key.seed != job.settings.seed) {
                // The journal's own random numbers, as the run it continues had them.
                job.settings.seed = key.seed;
                job.random = seededRandom(job.settings.seed);
                // The picture records the seed it is made with.
                for (auto& entry : job.frameFiles.format.record)
                    if (entry.first == kRecordSeed) entry.second = std::to_string(job.settings.seed);
                if (options.verbose) printMessage(job.sink, messages::kSeedUsed, job.settings.seed);
            }
            printMessage(job.sink, messages::kResuming, found.tiles, path.c_str());
        }
    }
    job.journal = std::make_unique<TileJournal>();
    job.journal->start(path, key, options.resume);
    job.scene->hooks.tileLog = job.journal.get();
    return true;
}

// Runs the script. An animation whose script never reached save_frame gets
// its one picture as its one frame. False when the run failed (the messages
// of the failures that the run itself reports have been printed).
bool runJobScript(Job& job) {
    const RunOptions& options = job.options;
    ScriptRun& run = job.run;
    Digraph& scene = *job.scene;
    // A person watching the progress line is told the time left and, in an
    // animation, the frame's place among those the run renders.
    job.progressLine.progressDetail = isatty(STDOUT_FILENO) != 0;
    const bool check = job.settings.output == JobOutput::kCheck;
    if (job.progressLine.progressDetail && job.settings.animation && !check) {
        const uint32_t counted =
            options.countFrames ? countAnimationFrames(job.sceneType, job.script, job.settings, job.frame,
                                                       job.progressLine, job.random)
                                : 0;
        job.settings.framesTotal = framesToRender(counted, options.firstFrame, options.lastFrame);
    }

    // The job's settings are fixed now: every frame is rendered for them.
    scene.frameSettings = job.settings.frameSettings();
    if (options.extras.beforeRun) options.extras.beforeRun(scene);
    bool ok = runScript(scene, run);
    // A black picture with status 0 would otherwise leave the user guessing
    // (a failed run has its own message, and no picture).
    if (job.darkFrame && ok && !scene.stop && scene.errorMessage.empty()) printError(job.sink, messages::kNoLight);
    if (options.extras.afterRun) options.extras.afterRun(scene, ok && !scene.stop && scene.errorMessage.empty());
    if (ok && !check && !scene.stop && scene.errorMessage.empty() && job.settings.animation &&
        run.frameCount == 0) {
        // save_frame was never reached: the script's one picture becomes
        // the animation's one frame.
        run.shutter = 1;
        switch (run.storeBuiltFrame(true)) {
        case ScriptRun::FrameFate::kStored:
        case ScriptRun::FrameFate::kPassedOver:
            break;
        case ScriptRun::FrameFate::kNoHook:
            printError(job.sink, messages::kCantSaveFrame);
            [[fallthrough]];
        case ScriptRun::FrameFate::kNotStored:
            // The hook says why it could not store the frame.
            endFailedAnimation(job.animation, job.output, job.sink);
            return false;
        }
    }
    return ok;
}

// The failures the driver reports after the run; true when there was one
// (its message printed, an animation file ended as a failed run's).
bool reportFailure(Job& job, bool ok) {
    const Digraph& scene = *job.scene;
    if (refusedForSize(scene)) {
        // The same words as a size refused before the run.
        printError(job.sink, messages::kPictureTooLarge);
    } else if (!scene.errorMessage.empty()) {
        printError(job.sink, messages::kFailed, scene.errorMessage.c_str());
    } else if (!ok || scene.stop) {
        // The run has said why, or there was nothing to draw.
    } else if (job.settings.animation && job.settings.output != JobOutput::kCheck && job.run.framesStored == 0) {
        // The range asked for lies past the animation's last frame.
        printError(job.sink, messages::kNoFrameInRange);
    } else {
        return false;
    }
    endFailedAnimation(job.animation, job.output, job.sink);
    // A frame that failed would fail again: its tiles are not kept.
    if (job.journal) job.journal->remove();
    return true;
}

// After a run that succeeded: a check run's report, or the timing line and
// the file. The result is the exit status.
int finishJob(Job& job) {
    const std::string& output = job.output;
    if (job.settings.output == JobOutput::kCheck) {
        job.sink.out().flush();
        if (job.settings.animation)
            printMessage(job.sink, messages::kCheckedAnimation, output.c_str(), job.settings.width, job.settings.height,
                         job.run.frameCount, static_cast<double>(animationFps(job.settings.fps)));
        else
            printMessage(job.sink, messages::kCheckedBitmap, output.c_str(), job.settings.width, job.settings.height);
        return 0;
    }

    job.progressLine.show(true, job.settings, job.run.frameCount);
    std::putchar('\n');
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - job.wallStart)
                             .count();
    job.sink.out() << messages::kFinished;
    reportElapsed(static_cast<unsigned>(elapsed / 1000), static_cast<unsigned>(elapsed % 1000), job.sink);

    if (job.animation) {
        // The last writes and the rename over an earlier file may still fail.
        const std::string keptBeside = job.animation->keptBeside();
        errno = 0;
        const bool closed = job.animation->close(true);
        const int failure = errno;
        job.animation.reset();
        errno = failure;
        if (!closed) {
            printError(job.sink, messages::kCantWriteFile, output.c_str(), std::strerror(errno != 0 ? errno : EIO));
            if (!keptBeside.empty())
                printError(job.sink, messages::kEarlierAnimationKept, output.c_str(), keptBeside.c_str());
            return 1;
        }
        return 0;
    }
    if (job.settings.animation) return 0;  // every frame has its own picture already
    Picture written = job.frame.picture();
    std::vector<uint8_t> replacement;
    if (job.options.extras.replacePicture) job.options.extras.replacePicture(job.frame.picture(), replacement, written);
    // A draft put in the frame's place has its 8-bit pixels only.
    PictureFormat format = job.frameFiles.format;
    if (!written.full) format.bits = 8, format.alpha = false;
    if (!written.passes) format.passes = 0;
    const bool numbered = job.settings.output == JobOutput::kNumberedPictures;
    const int status = savePicture(written, numbered ? frameFileName(job.frameFiles.pattern, 0) : output,
                                   job.frameFiles.scriptName, format, job.sink);
    if (status == 0 && job.options.extras.pictureWritten) job.options.extras.pictureWritten(written);
    if (job.journal) {
        if (job.options.resume || job.options.verbose)
            printMessage(job.sink, messages::kTilesRendered, job.journal->writtenTiles(), job.journal->tileCount());
        // The picture is whole in its file: the journal is not needed any
        // more. A picture that could not be written keeps it, so that a
        // resumed run writes the picture without rendering it again.
        if (status == 0)
            job.journal->remove();
        else
            printError(job.sink, messages::kJournalKept, journalName(output).c_str());
    }
    return status;
}

}  // namespace

int runJob(const RunOptions& options, FrameBuffer& frame, ProgressLine& progressLine) {
    if (!prepareProcess(options)) return 1;
    Job job(options, frame, progressLine);
    if (!loadJob(job) || !applyRegion(job) || !makeJobScene(job)) return 1;
    if (options.extras.picturesOnly && job.settings.animation) return kAnimationNotDrafted;
    chooseResources(job);
    // Wall-clock time: with several render threads, processor time summed
    // over them would overstate what the user waited.
    job.wallStart = std::chrono::steady_clock::now();
    if (!nameOutput(job) || !openJobOutput(job) || !startJournal(job)) return 1;
    const bool ok = runJobScript(job);
    if (reportFailure(job, ok)) return 1;
    return finishJob(job);
}
