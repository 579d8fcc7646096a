// Renders the example scenes at 640x480 and prints, for each, the wall-clock
// seconds of the run (script, preparation and rendering) in three ways: in
// one tile as large as the frame on one thread (how a run rendered before
// tiles had a cap), in cache-sized tiles on one thread, and in those tiles
// on every processor; then the speed-ups, and the ray segments and shadow
// rays traced. Beside them it prints how close the normals come to a much
// finer estimate of the same field: each scene rendered at 320x240 as a user
// would and with the normals pass splitting pieces out to 8 of their radii,
// compared as PSNR and the pixels whose largest channel is more than 8
// levels off (the last frame of an animation). The same two figures, and
// the one-thread time in tiles, follow for the draft normals
// ("--normals=fast"). Last, for the one-thread run in tiles, each pass of
// the walks (intersection, normals, and shading with its shadow walks): the
// pieces it visited and its processor seconds.
//
//   bench_render_bench [-n REPEATS] [example.ifs ...]
//   bench_render_bench [-n REPEATS] --costs
//
// Without files it renders every examples/*.ifs of the source tree. Each
// figure is the fastest of REPEATS runs (default 1), the three ways
// interleaved, so that a passing load on the machine spoils one run, not a
// whole column.
//
// With --costs it prints instead what the shading features cost: the
// Menger sponge of bench/costs at 640x480 on one thread, plain and with
// each feature (ambient occlusion at its default number of rays, a light
// with a size at antialiasing 3 against the same light without one, every
// term of the sponge tinted), each scene's fastest wall-clock and
// processor seconds of REPEATS interleaved runs, and for each pair the
// ratio of the feature's time to the plain one's beside the most it
// should cost.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <limits>
#include <string>
#include <vector>

#include "bench/quiet_job.h"
#include "engine/digraph.h"
#include "engine/tiles.h"

namespace {

std::vector<std::string> examples(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ifs") == 0) files.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Way {
    const char* name;
    unsigned threads;  // 0: every processor
    bool oneTile;
    bool draft = false;  // draft normals
};

struct Figures {
    double seconds = std::numeric_limits<double>::infinity();
    double processorSeconds = std::numeric_limits<double>::infinity();
    uint64_t segments = 0;
    uint64_t shadowRays = 0;
    WalkFigures walks;
};

// The size of the timed renders, and of the renders compared for accuracy.
struct Size {
    int width;
    int height;
};
const Size kTimedSize = {640, 480};
const Size kAccuracySize = {320, 240};
// The normal reach of the finer estimate.
const double kFineReach = 8.0;

// The processor seconds of the whole process so far, every thread's.
double processorClock() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Renders file once in the given way; false when it does not render. With
// reach above 0, the normals use that reach; with picture, the last frame's
// pixels (rows unpadded) are left there.
bool renderOnce(const std::string& file, const Way& way, unsigned processors, Figures& figures,
                Size size = kTimedSize, double reach = 0.0, std::vector<uint8_t>* picture = nullptr) {
    // The picture, or every frame of an animation, goes nowhere.
    RunOptions options;
    options.scriptFile = file;
    options.saveTo = "/dev/null";
    options.width = static_cast<uint32_t>(size.width);
    options.height = static_cast<uint32_t>(size.height);
    options.threads = way.threads == 0 ? processors : way.threads;
    options.seed = 1;
    options.normalReach = reach;
    options.draftNormals = way.draft;
    options.extras.memoryBudget = 0xffffffffu;
    // Timed from the script's start to its end, as a user waits for it.
    std::chrono::steady_clock::time_point start;
    double used = 0.0;
    double processorStart = 0.0, processorUsed = 0.0;
    std::string error;
    options.extras.beforeRun = [&](Digraph& scene) {
        scene.hooks.progress = nullptr;
        if (way.oneTile) scene.frameSettings.tileCapBytes = std::numeric_limits<size_t>::max();
        start = std::chrono::steady_clock::now();
        processorStart = processorClock();
    };
    Figures ran;
    options.extras.afterRun = [&](Digraph& scene, bool) {
        used = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        processorUsed = processorClock() - processorStart;
        ran.segments = scene.renderStats.segmentsTraced;
        ran.shadowRays = scene.renderStats.shadowRaysTraced;
        ran.walks = scene.renderStats.walks;
        error = scene.errorMessage;
    };
    FrameBuffer frame;
    if (runQuietJob(options, frame) != 0) {
        std::fprintf(stderr, "%s did not render: %s\n", file.c_str(), error.c_str());
        return false;
    }
    figures.seconds = std::min(figures.seconds, used);
    figures.processorSeconds = std::min(figures.processorSeconds, processorUsed);
    figures.segments = ran.segments;
    figures.shadowRays = ran.shadowRays;
    // The fastest run's processor time per pass; the counts are the same in every run.
    if (used <= figures.seconds) figures.walks = ran.walks;
    if (picture) {
        picture->clear();
        for (int y = 0; y < size.height; ++y) {
            const uint8_t* row = frame.pixels + static_cast<size_t>(y) * frame.rowStride;
            picture->insert(picture->end(), row, row + 3 * size.width);
        }
    }
    return true;
}

struct Accuracy {
    double psnr = 0.0;  // dB; infinite when equal
    long farPixels = 0;
};

// The scene at the accuracy size, as shown (with draft normals when draft)
// and with the finer normals.
bool measureAccuracy(const std::string& file, unsigned processors, bool draft, Accuracy& accuracy) {
    const Way all = {"threads", 0, false};
    const Way shownWay = {"threads", 0, false, draft};
    Figures unused;
    std::vector<uint8_t> shown, fine;
    if (!renderOnce(file, shownWay, processors, unused, kAccuracySize, 0.0, &shown) ||
        !renderOnce(file, all, processors, unused, kAccuracySize, kFineReach, &fine))
        return false;
    double squares = 0.0;
    accuracy.farPixels = 0;
    for (size_t i = 0; i + 2 < shown.size(); i += 3) {
        int largest = 0;
        for (size_t k = i; k < i + 3; ++k) {
            const int d = std::abs(shown[k] - fine[k]);
            squares += static_cast<double>(d) * d;
            largest = std::max(largest, d);
        }
        accuracy.farPixels += largest > 8;
    }
    const double mse = squares / static_cast<double>(shown.size());
    accuracy.psnr = mse == 0.0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
    return true;
}

// A feature's scene and the plain scene it is weighed against, with the
// most the feature should cost as a factor of the plain scene's time.
struct CostPair {
    std::string name;
    const char* feature;
    const char* plain;
    double limit;
};

// The scenes of bench/costs rendered in turn on one thread in tiles, each
// scene once a round for repeats rounds, then the ratios of the pairs.
int measureCosts(int repeats) {
    const std::string folder = std::string(VORN_SOURCE_DIR) + "/bench/costs/";
    const CostPair pairs[] = {
        {"occlusion, " + std::to_string(Scene::kDefaultOcclusionRays) + " rays", "occlusion.ifs", "plain.ifs", 2.0},
        {"light of radius, antialiasing 3", "radius_aa3.ifs", "plain_aa3.ifs", 1.5},
        {"tinted build", "tinted.ifs", "plain.ifs", 1.05},
    };
    std::vector<std::string> scenes;
    for (const CostPair& pair : pairs)
        for (const char* scene : {pair.plain, pair.feature})
            if (std::find(scenes.begin(), scenes.end(), scene) == scenes.end()) scenes.push_back(scene);
    const Way way = {"tiles", 1, false};
    std::vector<Figures> figures(scenes.size());
    for (int r = 0; r < repeats; ++r)
        for (size_t i = 0; i < scenes.size(); ++i)
            if (!renderOnce(folder + scenes[i], way, 1, figures[i])) return 1;
    auto figuresOf = [&](const char* scene) -> const Figures& {
        return figures[std::find(scenes.begin(), scenes.end(), scene) - scenes.begin()];
    };

    std::printf("costs: %s at %dx%d, one thread, fastest of %d interleaved runs\n", folder.c_str(), kTimedSize.width,
                kTimedSize.height, repeats);
    std::printf("%-34s %9s %11s %13s\n", "scene", "wall s", "processor s", "shadow rays");
    for (size_t i = 0; i < scenes.size(); ++i)
        std::printf("%-34s %9.3f %11.3f %13llu\n", scenes[i].c_str(), figures[i].seconds,
                    figures[i].processorSeconds, static_cast<unsigned long long>(figures[i].shadowRays));
    std::printf("%-34s %9s %11s %9s\n", "feature / plain", "wall", "processor", "at most");
    for (const CostPair& pair : pairs) {
        const Figures& feature = figuresOf(pair.feature);
        const Figures& plain = figuresOf(pair.plain);
        const double processor = feature.processorSeconds / plain.processorSeconds;
        std::printf("%-34s %8.3fx %10.3fx %8.2fx  %s\n", pair.name.c_str(), feature.seconds / plain.seconds, processor,
                    pair.limit, processor <= pair.limit ? "within" : "over");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 1;
    bool costs = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-n" && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--costs") {
            costs = true;
        } else {
            files.push_back(arg);
        }
    }
    if (costs) return measureCosts(repeats);
    if (files.empty()) {
        const std::string folder = std::string(VORN_SOURCE_DIR) + "/examples";
        files = examples(folder);
        // A benchmark that renders nothing must not look like one that ran.
        if (files.empty()) {
            std::fprintf(stderr, "no scene scripts in %s\n", folder.c_str());
            return 1;
        }
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const unsigned processors = static_cast<unsigned>(online > 0 ? online : 1);
    const Way ways[] = {{"one tile", 1, true}, {"tiles", 1, false}, {"threads", 0, false},
                        {"draft", 1, false, true}};
    const int kWays = sizeof ways / sizeof ways[0];

    std::printf("640x480, wall-clock seconds, fastest of %d; %u processors; tiles of at most %zu KiB of records\n",
                repeats, processors, kTileCapBytes / 1024);
    std::printf("normals: PSNR and pixels more than 8 levels off, %dx%d, against a normal reach of %g\n",
                kAccuracySize.width, kAccuracySize.height, kFineReach);
    std::printf("draft normals (--normals=fast): one thread in tiles, its speed-up, PSNR and pixels off as above\n");
    std::printf("%-26s %9s %9s %9s %9s %9s %13s %13s %9s %9s %9s %9s %9s %9s\n", "scene", "one tile", "1 thread",
                "threads", "vs 1 tile", "threads x", "segments", "shadow rays", "PSNR dB", "off > 8", "draft",
                "draft x", "draft dB", "off > 8");
    for (const std::string& file : files) {
        Figures figures[kWays];
        for (int r = 0; r < repeats; ++r)
            for (int w = 0; w < kWays; ++w)
                if (!renderOnce(file, ways[w], processors, figures[w])) return 1;
        Accuracy accuracy, draftAccuracy;
        if (!measureAccuracy(file, processors, false, accuracy) ||
            !measureAccuracy(file, processors, true, draftAccuracy))
            return 1;
        const std::string name = file.substr(file.find_last_of('/') + 1);
        std::printf("%-26s %9.2f %9.2f %9.2f %8.2fx %8.2fx %13llu %13llu %9.1f %9ld %9.2f %8.2fx %9.1f %9ld\n",
                    name.c_str(), figures[0].seconds, figures[1].seconds, figures[2].seconds,
                    figures[0].seconds / figures[1].seconds, figures[1].seconds / figures[2].seconds,
                    static_cast<unsigned long long>(figures[1].segments),
                    static_cast<unsigned long long>(figures[1].shadowRays), accuracy.psnr, accuracy.farPixels,
                    figures[3].seconds, figures[1].seconds / figures[3].seconds, draftAccuracy.psnr,
                    draftAccuracy.farPixels);
        const char* passNames[WalkFigures::kPasses] = {"intersection", "normals", "shading+shadows"};
        const WalkFigures& walks = figures[1].walks;
        for (int p = 0; p < WalkFigures::kPasses; ++p)
            std::printf("  %-24s %11llu pieces %9.2f s\n", passNames[p],
                        static_cast<unsigned long long>(walks.visits[p]), walks.seconds[p]);
        std::fflush(stdout);
    }
    return 0;
}
