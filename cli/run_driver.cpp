#include "cli/run_driver.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>

#include "cli/messages.h"
#include "cli/options.h"
#include "engine/affine.h"
#include "engine/mebius.h"
#include "io/avi_writer.h"
#include "io/bmp_writer.h"
#include "io/samples.h"
#include "io/workspace.h"
#include "lang/check_run.h"
#include "lang/type_detection.h"

namespace {

const uint64_t kMiB = uint64_t{1} << 20;

void printError(const char* format, const char* argument = "") {
    std::fflush(stdout);  // keep both streams in program order
    std::fprintf(stderr, format, argument);
}

// The job's scene: the Affine or Mebius digraph that the type detection
// chose (1 Moebius, else affine), given the workspace.
std::unique_ptr<Digraph> createScene(int type, Workspace& ws) {
    std::unique_ptr<Digraph> graph;
    if (type == 1)
        graph = std::make_unique<Mebius>();
    else
        graph = std::make_unique<Affine>();
    graph->workspace = &ws;
    return graph;
}

// Processor time used so far, in microseconds.
uint64_t processorMicros() {
    return static_cast<uint64_t>(std::clock()) * 1000000u / CLOCKS_PER_SEC;
}

uint64_t systemBytes(int pagesName) {
    long pages = sysconf(pagesName);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

// Fills the workspace text from the script file or from the sample; false
// after the error message when it cannot.
bool loadJobText(const RunOptions& options, Workspace& ws) {
    if (options.sampleNumber == -1) {
        std::string fileName = options.scriptFile.value_or("");
        if (!ws.loadScript(fileName)) {
            printError(messages::kCantOpenFile, fileName.c_str());
            return false;
        }
        std::printf(messages::kBuilding, fileName.c_str());
        return true;
    }
    if (!loadSamples()) {
        printError(messages::kSamplesFileMissing);
        return false;
    }
    int index = sampleIndex(static_cast<unsigned>(options.sampleNumber));
    const char* name = index < 0 ? nullptr : sampleName(index);
    if (name == nullptr) {
        printError(messages::kCantLoadSample);
        return false;
    }
    std::printf(messages::kBuildingSample, name);
    if (!loadSampleText(index)) {
        printError(messages::kCantLoadSample);
        return false;
    }
    return true;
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

int savePicture(const Workspace& ws, const std::string& fileName) {
    std::printf(messages::kSavingBitmap, fileName.c_str(), ws.frameWidth, ws.frameHeight,
                ws.bitsPerPixel);
    if (!saveBitmap(ws, fileName)) {
        printError(messages::kCantWriteFile, fileName.c_str());
        return 1;
    }
    return 0;
}

int runJob() {
    Workspace& ws = workspace();
    RunOptions& options = runOptions();

    ws.randomizeRun();
    if (!loadJobText(options, ws)) return 1;
    if (options.width != 0 && options.height != 0) {
        ws.width = static_cast<int32_t>(options.width);
        ws.height = static_cast<int32_t>(options.height);
    }

    int sceneType = detectFractalType(ws);
    if (sceneType < 0) return 1;
    std::unique_ptr<Digraph> scene = createScene(sceneType, ws);
    // A check run prepares every frame but draws none; with "-v" it reports
    // each frame's scene.
    scene->checkOnly = options.check;
    interpreterSettings().sceneReport = options.check && options.verbose ? &std::cout : nullptr;

    // Physical memory first, then the available memory, as the system counts them.
    uint64_t physical = systemBytes(_SC_PHYS_PAGES);
    uint64_t available = systemBytes(_SC_AVPHYS_PAGES);
    MemoryBudget budget =
        chooseMemoryBudget(options.memoryMb, options.verbose, physical, available, ws.memoryBudget);
    ws.memoryBudget = budget.bytes;
    std::fputs(budget.report.c_str(), stdout);

    uint64_t processorStart = processorMicros();
    std::time_t wallStart = std::time(nullptr);

    std::string output = outputName(options.saveTo, options.scriptFile, ws.animation);
    options.saveTo = output;
    if (ws.animation && !options.check) {
        std::printf(messages::kSavingAnimation, output.c_str(), ws.width, ws.height);
        if (!openAnimation(output)) {
            std::fputs(messages::kCantInitializeAvi, stdout);
            return 1;
        }
    }

    bool ok = scene->runScript();

    // A check run has opened no animation file.
    const bool animationOpen = ws.animation && !options.check;
    if (!scene->errorMessage.empty()) {
        printError(messages::kFailed, scene->errorMessage.c_str());
        if (animationOpen) closeAnimation();
        return 1;
    }
    if (!ok || scene->stop) {
        if (animationOpen) closeAnimation();
        return 1;
    }
    if (options.check) {
        std::fflush(stdout);
        if (ws.animation)
            std::printf(messages::kCheckedAnimation, output.c_str(), ws.width, ws.height, ws.frameCount);
        else
            std::printf(messages::kCheckedBitmap, output.c_str(), ws.width, ws.height);
        return 0;
    }

    ws.showProgress(true);
    std::putchar('\n');
    // Runs of a minute or more report wall time in seconds, shorter ones
    // processor time to the millisecond.
    std::time_t wallSeconds = std::time(nullptr) - wallStart;
    uint64_t processorUsed = processorMicros() - processorStart;
    std::fputs(messages::kFinished, stdout);
    if (wallSeconds > 59)
        reportElapsed(static_cast<unsigned>(wallSeconds), 0);
    else
        reportElapsed(static_cast<unsigned>(processorUsed / 1000000),
                      static_cast<unsigned>(processorUsed % 1000000 / 1000));

    if (ws.animation) {
        closeAnimation();
        return 0;
    }
    return savePicture(ws, output);
}
