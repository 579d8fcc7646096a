// Traversal states that run out: a pool too small for a walk ends the frame
// with a message, never with a picture that lacks pieces, normals or light.
// And the ray records of all render workers together stay within the
// memory budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/messages.h"
#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

// The Sierpinski tetrahedron lit by a light with shadows, normals from the
// measure: every walk of a tile (intersection, normals, shadows) runs.
class LitTetrahedron : public RenderScene {
public:
    LitTetrahedron() : RenderScene(sierpinskiTetrahedron(), 40, 30) {
        camera({0.8, 1.1, -4.4}, {-0.8, -1.1, 4.4});
        Light& light = pointLight({-1.5, 2.5, -1.5});
        light.shadows = 1.0;
        light.attenuation[0] = 0.0;
        light.attenuation[1] = 0.0;
        light.attenuation[2] = 1.0;
        scene.ambient = Colour{0.1, 0.1, 0.1};
    }

    std::vector<uint8_t> pixels() const { return std::vector<uint8_t>(ws.frame.pixels, ws.frame.pixels + ws.frame.rowStride * 30); }
};

// For pools from too small for anything to large enough for every walk:
// the frame either comes out as with the full pool, or fails with the
// message. The scene's pool computes the bounds, the render worker's pool
// serves the walks of the tiles.
TEST(StateLimit, APoolThatRunsOutEndsTheFrameWithAMessage) {
    LitTetrahedron full;
    ASSERT_TRUE(full.scene.buildFrame()) << full.scene.errorMessage;
    const std::vector<uint8_t> reference = full.pixels();

    for (const bool scenePool : {true, false}) {
        int failed = 0;
        int rendered = 0;
        for (int limit = 1; limit <= 4096; limit = limit * 3 / 2 + 1) {
            SCOPED_TRACE(std::string(scenePool ? "scene" : "worker") + " pool of " + std::to_string(limit));
            LitTetrahedron fixture;
            (scenePool ? fixture.scene.pool() : fixture.worker()).stateLimit = limit;
            if (fixture.scene.buildFrame()) {
                EXPECT_EQ(fixture.pixels(), reference);
                ++rendered;
            } else {
                EXPECT_EQ(fixture.scene.errorMessage, engine_messages::kOutOfStates);
                ++failed;
            }
        }
        EXPECT_GT(failed, 0) << (scenePool ? "scene" : "worker");
        EXPECT_GT(rendered, 0) << (scenePool ? "scene" : "worker");
    }
}

TEST(StateLimit, TheWorkersRecordsTogetherStayWithinTheBudget) {
    // Tiles of 10 x 10 records, and a budget of two and a half of them for
    // four threads: two workers render, and the picture is the one of one
    // thread.
    const size_t tileBytes = 10 * 10 * sizeof(RayRecord);
    const uint32_t budget = static_cast<uint32_t>(tileBytes * 5 / 2);
    std::vector<uint8_t> pictures[2];
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        LitTetrahedron fixture;
        fixture.tileCap(tileBytes);
        fixture.scene.frameSettings.memoryBudget = budget;
        fixture.scene.frameSettings.threads = threads;
        ASSERT_TRUE(fixture.scene.buildFrame()) << fixture.scene.errorMessage;
        size_t held = 0;
        for (const auto& worker : fixture.scene.workers) held += worker->rayRecords.capacity() * sizeof(RayRecord);
        EXPECT_EQ(held, (threads == 1 ? 1 : 2) * tileBytes);
        pictures[threads == 1 ? 0 : 1] = fixture.pixels();
    }
    EXPECT_EQ(pictures[0], pictures[1]);
}

}  // namespace
