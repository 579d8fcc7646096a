// Renders the example scenes at 640x480 and prints, for each, the processor
// seconds of the run (script, preparation and rendering), the ray segments
// and shadow rays traced per second, and the pieces expanded.
//
//   bench_render_bench [memory-MB] [example.ifs ...]
//
// Without files it renders every examples/*.ifs of the source tree. Without
// a memory budget it renders them twice: with the workspace's default of
// 512000 bytes (tiles of 68 x 68 subpixels) and with 512 MB, which holds a
// whole 640x480 frame in one tile unless the scene antialiases, as a run
// does that takes the available memory as its budget.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <string>
#include <vector>

#include "engine/affine.h"
#include "engine/mebius.h"
#include "io/workspace.h"
#include "lang/type_detection.h"

namespace {

// Counts the pieces every traversal expands.
template <class Base>
class Counting : public Base {
public:
    long expansions = 0;
    bool expand(Builder::State* state) override {
        ++expansions;
        return Base::expand(state);
    }
};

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

double seconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

template <class Scene>
bool run(Workspace& ws, long& expansions, uint64_t& segments, uint64_t& shadowRays) {
    Scene scene;
    scene.workspace = &ws;
    const bool ok = scene.runScript() && !scene.stop;
    if (!scene.errorMessage.empty()) std::fprintf(stderr, "failed: %s\n", scene.errorMessage.c_str());
    expansions = scene.expansions;
    segments = scene.segmentsTraced;
    shadowRays = scene.shadowRaysTraced;
    return ok;
}

// Runs one example script; false when it cannot be read or does not render.
bool renderExample(Workspace& ws, const std::string& file, uint32_t budget) {
    ws.text.assign("");
    if (!ws.loadScript(file)) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    ws.width = 640;
    ws.height = 480;
    ws.memoryBudget = budget;
    // Automatic aim writes the camera into the text; the bench does not save it.
    const int type = detectFractalType(ws);
    if (type < 0) return false;
    // Frames of an animation are rendered and dropped.
    ws.frameCallback = nullptr;
    if (ws.animation) ws.frameCallback = [](void*) { return true; };

    long expansions = 0;
    uint64_t segments = 0, shadowRays = 0;
    const double start = seconds();
    const bool ok = type == 1 ? run<Counting<Mebius>>(ws, expansions, segments, shadowRays)
                              : run<Counting<Affine>>(ws, expansions, segments, shadowRays);
    const double used = seconds() - start;
    if (!ok) {
        std::fprintf(stderr, "%s did not render\n", file.c_str());
        return false;
    }
    const std::string name = file.substr(file.find_last_of('/') + 1);
    std::printf("%-26s %9.2f %14.0f %14.0f %12ld\n", name.c_str(), used, segments / used, shadowRays / used,
                expansions);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    std::vector<uint32_t> budgets = {512000u, 512u * 1024u * 1024u};
    if (argc > 1 && std::atof(argv[1]) > 0) {
        budgets = {static_cast<uint32_t>(std::atof(argv[1]) * 1024 * 1024)};
        first = 2;
    }
    std::vector<std::string> files(argv + first, argv + argc);
    if (files.empty()) {
        // The examples folder beside this file's folder in the source tree.
        std::string source = __FILE__;
        source = source.substr(0, source.find_last_of('/'));
        files = examples(source.substr(0, source.find_last_of('/') + 1) + "examples");
    }

    Workspace& ws = workspace();
    for (uint32_t budget : budgets) {
        std::printf("640x480, memory budget %u bytes\n", budget);
        std::printf("%-26s %9s %14s %14s %12s\n", "scene", "seconds", "segments/s", "shadow rays/s", "expanded");
        for (const std::string& file : files)
            if (!renderExample(ws, file, budget)) return 1;
    }
    return 0;
}
