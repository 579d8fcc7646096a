// Cost of interning maps: a script whose every build writes a map of its own
// adds one new record to the MapOp table per build. The table finds records
// through a hash index, so a check run's time should grow with the number
// of builds, not with its square.
//
//   bench_map_table_bench [-n REPEATS]
//
// First, check runs (the script interpreted, the frame prepared, nothing
// drawn, as "vorn --check" does) of 12,500 to 100,000 builds: seconds and
// microseconds per build. Then the table alone, the same 100,000 records
// added to the table and to a list searched from the start (the table as it
// was before it had an index). Each figure is the fastest of REPEATS runs
// (default 1).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "bench/quiet_job.h"
#include "engine/digraph.h"
#include "engine/map_op.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One check run of a script with the given number of builds, each moved by
// a translation of its own; seconds, or a negative number when it fails.
double checkRun(int builds) {
    RunOptions options;
    options.scriptFile = "map_table.ifs";  // names the job; the text is given
    options.extras.scriptText =
        "camera position(0, 0, -5) direction(0, 0, 1) vertical(0, 1, 0);\n"
        "set A = 0.5 A + translate(1, 0, 0) 0.5 A;\n"
        "for (i = 0; i < " +
        std::to_string(builds) + "; i++) build translate(i, 0, 0) A;\n";
    options.check = true;
    options.seed = 1;
    options.extras.memoryBudget = 512000;
    std::chrono::steady_clock::time_point start;
    double used = 0.0;
    int maps = 0;
    std::string error;
    options.extras.beforeRun = [&](Digraph& scene) {
        scene.hooks.progress = nullptr;
        start = std::chrono::steady_clock::now();
    };
    options.extras.afterRun = [&](Digraph& scene, bool) {
        used = secondsSince(start);
        maps = scene.mapOps.size();
        error = scene.errorMessage;
    };
    FrameBuffer frame;
    if (runQuietJob(options, frame) != 0) {
        std::fprintf(stderr, "the check run of %d builds failed: %s\n", builds, error.c_str());
        return -1.0;
    }
    if (maps < builds) {
        std::fprintf(stderr, "the check run of %d builds interned only %d maps\n", builds, maps);
        return -1.0;
    }
    return used;
}

MapOp translation(int i) {
    MapOp op;
    op.code = kOpTranslate;
    op.argCount = 3;
    op.params[0] = i;
    return op;
}

// The table before it had an index: a list searched from the start.
int listAdd(std::vector<MapOp>& list, const MapOp& op) {
    if (list.empty()) list.push_back(MapOp());
    const int count = mapOpParamCount(op.code);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].code != op.code) continue;
        bool same = true;
        for (int k = 0; k < count && same; ++k) same = list[i].params[k] == op.params[k];
        if (same) return static_cast<int>(i);
    }
    list.push_back(op);
    return static_cast<int>(list.size() - 1);
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 1;
    if (argc > 2 && std::string(argv[1]) == "-n") repeats = std::max(1, std::atoi(argv[2]));

    std::printf("check runs, one new map per build\n");
    std::printf("%10s %12s %14s\n", "builds", "seconds", "us per build");
    for (int builds : {12500, 25000, 50000, 100000}) {
        double best = std::numeric_limits<double>::infinity();
        for (int r = 0; r < repeats; ++r) {
            const double used = checkRun(builds);
            if (used < 0.0) return 1;
            best = std::min(best, used);
        }
        std::printf("%10d %12.3f %14.2f\n", builds, best, best * 1e6 / builds);
    }

    const int records = 100000;
    double indexed = std::numeric_limits<double>::infinity();
    double listed = std::numeric_limits<double>::infinity();
    for (int r = 0; r < repeats; ++r) {
        MapOpTable table;
        auto start = std::chrono::steady_clock::now();
        // Each record added, then found again.
        for (int i = 0; i < records; ++i) table.add(translation(i));
        for (int i = 0; i < records; ++i)
            if (table.add(translation(i)) != i + 1) return 1;
        indexed = std::min(indexed, secondsSince(start));

        std::vector<MapOp> list;
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < records; ++i) listAdd(list, translation(i));
        for (int i = 0; i < records; ++i)
            if (listAdd(list, translation(i)) != i + 1) return 1;
        listed = std::min(listed, secondsSince(start));
    }
    std::printf("\n%d records added, then found again\n", records);
    std::printf("%-24s %12.3f s\n", "hash index", indexed);
    std::printf("%-24s %12.3f s\n", "list searched from start", listed);
    return 0;
}
