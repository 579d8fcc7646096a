// The frame build and its tile log: the tiles that meet a region are
// rendered once each and reported with their pixel boxes, tiles the log
// kept are not rendered again, and a log that refuses the frame fails it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "engine/messages.h"
#include "engine/tiles.h"
#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

// Records what the frame build tells it; tiles in kept count as done and
// get the marker colour in begin, as a journal's tiles would.
class RecordingLog : public TileLog {
public:
    std::set<size_t> kept;
    const char* refusal = nullptr;
    size_t tileCount = 0, rendered = 0;
    int side = 0;
    std::vector<size_t> finishedTiles;
    std::vector<PixelRect> boxes;

    const char* begin(int tileSide, int, size_t count, size_t meeting, const PixelRows& buffer) override {
        side = tileSide;
        tileCount = count;
        rendered = meeting;
        if (!refusal) {
            // The kept tiles' pixels of a 40 x 30 frame with tiles of 10.
            for (size_t t : kept)
                for (int y = 0; y < 10; ++y)
                    std::memset(buffer.pixels + size_t(int(t) % 3 * 10 + y) * buffer.rowStride + int(t) / 3 * 30, 7, 30);
        }
        return refusal;
    }
    bool done(size_t tile) const override { return kept.count(tile) != 0; }
    void finished(size_t tile, const PixelRect& box, const PixelRows&) override {
        finishedTiles.push_back(tile);
        boxes.push_back(box);
    }
};

struct Frame {
    RenderScene fixture{sierpinskiTetrahedron(), 40, 30};
    RecordingLog log;
    explicit Frame(PixelRect region = PixelRect{}) {
        fixture.camera({0.8, 1.1, -4.4}, {-0.8, -1.1, 4.4});
        fixture.scene.frameSettings.threads = 2;
        fixture.scene.frameSettings.region = region;
        fixture.tileCap(100 * sizeof(RayRecord));  // tiles of 10 x 10: 4 strips of 3
        fixture.scene.hooks.tileLog = &log;
    }
};

TEST(TileLog, EveryTileOfTheFrameIsReportedOnceWithItsPixels) {
    Frame frame;
    ASSERT_TRUE(frame.fixture.scene.buildFrame());
    EXPECT_EQ(frame.log.side, 10);
    EXPECT_EQ(frame.log.tileCount, 12u);
    EXPECT_EQ(frame.log.rendered, 12u);
    std::multiset<size_t> seen(frame.log.finishedTiles.begin(), frame.log.finishedTiles.end());
    EXPECT_EQ(seen.size(), 12u);
    EXPECT_EQ(std::set<size_t>(seen.begin(), seen.end()).size(), 12u) << "a tile reported twice";
    for (size_t i = 0; i < frame.log.finishedTiles.size(); ++i) {
        const size_t t = frame.log.finishedTiles[i];
        const PixelRect& box = frame.log.boxes[i];
        EXPECT_EQ(box.x0, int(t) / 3 * 10);
        EXPECT_EQ(box.y0, int(t) % 3 * 10);
        EXPECT_EQ(box.columns(), 10);
        EXPECT_EQ(box.rows(), 10);
    }
}

TEST(TileLog, ARegionRendersTheTilesThatMeetItBoxedToTheRegion) {
    // Columns 15..24 and rows 5..11 (row 0 at the bottom) meet the tiles of
    // strips 1 and 2, rows 0 and 1.
    Frame frame(PixelRect{15, 5, 25, 12});
    ASSERT_TRUE(frame.fixture.scene.buildFrame());
    EXPECT_EQ(frame.fixture.ws.frame.frameWidth, 10u);
    EXPECT_EQ(frame.fixture.ws.frame.frameHeight, 7u);
    EXPECT_EQ(frame.log.rendered, 4u);
    EXPECT_EQ(std::set<size_t>(frame.log.finishedTiles.begin(), frame.log.finishedTiles.end()),
              (std::set<size_t>{3, 4, 6, 7}));
    for (size_t i = 0; i < frame.log.finishedTiles.size(); ++i) {
        const size_t t = frame.log.finishedTiles[i];
        const PixelRect& box = frame.log.boxes[i];
        // In the region's own pixels.
        EXPECT_EQ(box.x0, t / 3 == 1 ? 0 : 5);
        EXPECT_EQ(box.x1, t / 3 == 1 ? 5 : 10);
        EXPECT_EQ(box.y0, t % 3 == 0 ? 0 : 5);
        EXPECT_EQ(box.y1, t % 3 == 0 ? 5 : 7);
    }
}

TEST(TileLog, KeptTilesAreNotRenderedAgainAndARefusalFailsTheFrame) {
    Frame whole;
    ASSERT_TRUE(whole.fixture.scene.buildFrame());
    Frame resumed;
    resumed.log.kept = {0, 5, 11};
    ASSERT_TRUE(resumed.fixture.scene.buildFrame());
    EXPECT_EQ(resumed.log.finishedTiles.size(), 9u);
    for (size_t t : resumed.log.finishedTiles) EXPECT_EQ(resumed.log.kept.count(t), 0u) << t;
    // The kept tiles keep what begin put there; the others are the whole
    // frame's.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const size_t tile = size_t(x / 10 * 3 + y / 10);
            if (resumed.log.kept.count(tile))
                EXPECT_EQ(resumed.fixture.pixel(x, y), (Bgr{7, 7, 7})) << x << "," << y;
            else
                EXPECT_EQ(resumed.fixture.pixel(x, y), whole.fixture.pixel(x, y)) << x << "," << y;
        }

    Frame refused;
    refused.log.refusal = "not these tiles";
    EXPECT_FALSE(refused.fixture.scene.buildFrame());
    EXPECT_EQ(refused.fixture.scene.errorMessage, "not these tiles");
    EXPECT_TRUE(refused.log.finishedTiles.empty());
}

TEST(TileLog, ARegionOutsideTheFrameFailsBeforeAnyTile) {
    Frame frame(PixelRect{30, 0, 41, 10});
    EXPECT_FALSE(frame.fixture.scene.buildFrame());
    EXPECT_EQ(frame.fixture.scene.errorMessage, engine_messages::kRegionOutsideFrame);
    EXPECT_TRUE(frame.log.finishedTiles.empty());
}

}  // namespace
