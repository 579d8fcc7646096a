// The render threads a job keeps across frames, and the counts a frame's
// tiles return.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/parallel_tiles.h"
#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

// A lit, shadowed Sierpinski tetrahedron with reflections, in tiles of
// 10 x 10 records.
struct ShadowedTetrahedron : RenderScene {
    ShadowedTetrahedron() : RenderScene(sierpinskiTetrahedron(), 40, 30) {
        camera({2, 1.5, -5}, {-2, -1.5, 5}, 40);
        scene.ambient = Colour{0.1, 0.1, 0.1};
        scene.tracingDepth = 2;
        pointLight({4, 6, -6}, 30).shadows = 1;
        tileCap(100 * sizeof(RayRecord));
    }
    std::vector<uint8_t> pixels() const { return std::vector<uint8_t>(frame.pixels, frame.pixels + frame.rowStride * 30); }
};

// Each run gives every w to one thread, w = 0 to the caller; a later run
// uses the threads the first one made, and no more.
TEST(RenderThreads, RunsEveryWorkerOnceOnThreadsKeptBetweenRuns) {
    RenderThreads threads;
    std::vector<std::thread::id> firstIds;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("run " + std::to_string(round));
        std::vector<std::thread::id> ids(4);
        std::vector<int> calls(4, 0);
        const size_t ran = threads.run(4, [&](size_t w) {
            ids[w] = std::this_thread::get_id();
            ++calls[w];
        });
        ASSERT_EQ(ran, 4u);
        EXPECT_EQ(calls, std::vector<int>(4, 1));
        EXPECT_EQ(ids[0], std::this_thread::get_id());
        EXPECT_EQ(std::set<std::thread::id>(ids.begin(), ids.end()).size(), 4u);
        if (round == 0) firstIds = ids;
        EXPECT_EQ(ids, firstIds);
        EXPECT_EQ(threads.size(), 3u);
    }
    // A run of fewer workers leaves the others waiting; one worker runs on
    // the caller alone.
    std::atomic<int> calls{0};
    EXPECT_EQ(threads.run(2, [&](size_t) { ++calls; }), 2u);
    EXPECT_EQ(threads.run(1, [&](size_t w) { EXPECT_EQ(w, 0u); ++calls; }), 1u);
    EXPECT_EQ(calls.load(), 3);
    EXPECT_EQ(threads.size(), 3u);
}

// What the caller's worker throws reaches the caller only once the other
// threads have ended their part of the run.
TEST(RenderThreads, ThrowsAfterTheOtherWorkersEnd) {
    RenderThreads threads;
    std::atomic<int> ended{0};
    EXPECT_THROW(threads.run(3,
                             [&](size_t w) {
                                 if (w == 0) throw std::runtime_error("worker 0");
                                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 ++ended;
                             }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 2);
    // The threads serve the next run.
    EXPECT_EQ(threads.run(3, [](size_t) {}), 3u);
}

// An animation's frames reuse the threads of its first frame, and every
// frame's counts are summed once into the scene's statistics: the same
// figures for any number of threads.
TEST(ParallelForTiles, FramesKeepTheirThreadsAndSumTheirCounts) {
    TileStats counts[2];
    std::vector<uint8_t> pictures[2];
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ShadowedTetrahedron fixture;
        fixture.scene.frameSettings.threads = threads;
        ASSERT_TRUE(fixture.scene.buildFrame()) << fixture.scene.errorMessage;
        const RenderThreads* kept = fixture.scene.renderThreads.get();
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->size(), threads - 1);
        const TileStats first = fixture.scene.renderStats;
        // Every subpixel's primary ray is one segment at least.
        EXPECT_GE(first.segmentsTraced, 40u * 30u);
        EXPECT_GT(first.shadowRaysTraced, 0u);
        EXPECT_GT(first.walks.visits[WalkFigures::kIntersection], 0u);

        ASSERT_TRUE(fixture.scene.buildFrame()) << fixture.scene.errorMessage;
        EXPECT_EQ(fixture.scene.renderThreads.get(), kept);
        EXPECT_EQ(kept->size(), threads - 1);
        EXPECT_EQ(fixture.scene.renderStats.segmentsTraced, 2 * first.segmentsTraced);
        EXPECT_EQ(fixture.scene.renderStats.shadowRaysTraced, 2 * first.shadowRaysTraced);
        counts[threads == 1 ? 0 : 1] = first;
        pictures[threads == 1 ? 0 : 1] = fixture.pixels();
    }
    EXPECT_EQ(counts[0].segmentsTraced, counts[1].segmentsTraced);
    EXPECT_EQ(counts[0].shadowRaysTraced, counts[1].shadowRaysTraced);
    for (int p = 0; p < WalkFigures::kPasses; ++p) EXPECT_EQ(counts[0].walks.visits[p], counts[1].walks.visits[p]);
    EXPECT_EQ(pictures[0], pictures[1]);
}

}  // namespace
