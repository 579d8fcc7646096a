// The AVI layout alone, without a file: where frames go, what finishing
// writes, and how the plan grows into segments and stops.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/avi_layout.h"

namespace {

uint32_t u32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::string code(const Bytes& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

AviStream stream320x240() {
    AviStream s;
    s.width = 320;
    s.height = 240;
    s.fps = 25.0f;
    s.frameSize = uint32_t(aviFrameSize(320, 240));
    s.softwareName = "Vantorel 3d Version 1.7.0";
    return s;
}

// Three 320x240 frames: chunks at 2060 and every S + 8 bytes, the index
// right after the third with offsets from the "movi" code, the headers last
// with the counts and sizes of what lies before them.
TEST(AviLayout, ThreeFramesGoWhereTheHeadersSay) {
    const AviStream stream = stream320x240();
    const uint32_t S = 230400;
    ASSERT_EQ(stream.frameSize, S);
    AviPlan plan(S, uint64_t{1} << 30);
    std::vector<uint64_t> starts;
    for (int i = 0; i < 3; ++i) {
        uint64_t start = 0;
        ASSERT_TRUE(plan.placeNextFrame(start));
        starts.push_back(start);
    }
    EXPECT_EQ(starts, (std::vector<uint64_t>{2060, 2060 + 230408, 2060 + 2 * 230408}));
    EXPECT_EQ(plan.framesEnd(), 2060u + 3 * 230408);
    EXPECT_EQ(plan.fileEnd(), plan.framesEnd() + 8 + 3 * 16);

    const std::vector<AviWrite> writes = plan.finishingWrites(stream);
    ASSERT_EQ(writes.size(), 2u);
    const Bytes& index = writes[0].bytes;
    EXPECT_EQ(writes[0].offset, plan.framesEnd());
    EXPECT_EQ(code(index, 0), "idx1");
    EXPECT_EQ(u32(index, 4), 48u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(code(index, 8 + 16 * i), "00db");
        EXPECT_EQ(u32(index, 8 + 16 * i + 4), 0x10u);
        EXPECT_EQ(u32(index, 8 + 16 * i + 8), std::vector<uint32_t>({4, 230412, 460820})[i]);
        EXPECT_EQ(u32(index, 8 + 16 * i + 12), S);
    }
    const Bytes& headers = writes[1].bytes;
    EXPECT_EQ(writes[1].offset, 0u);
    ASSERT_EQ(headers.size(), 2060u);
    EXPECT_EQ(u32(headers, 4), plan.fileEnd() - 8);
    EXPECT_EQ(u32(headers, 16), 238u) << "the header list with the software tag";
    EXPECT_EQ(u32(headers, 48), 3u);
    EXPECT_EQ(u32(headers, 140), 3u);
    EXPECT_EQ(code(headers, 2048), "LIST");
    EXPECT_EQ(u32(headers, 2052), plan.framesEnd() - 2056);
    EXPECT_EQ(code(headers, 2056), "movi");

    // Before any frame is counted the headers say so, and have the same size.
    const Bytes opening = AviPlan(S, uint64_t{1} << 30).openingHeaders(stream);
    ASSERT_EQ(opening.size(), 2060u);
    EXPECT_EQ(u32(opening, 48), 0u);
    EXPECT_EQ(Bytes(opening.begin() + 8, opening.begin() + 48), Bytes(headers.begin() + 8, headers.begin() + 48));
}

// Past the segment size the plan goes on in further segments, each frame
// at the start of a new one when one frame fills a segment; when the super
// index is full, the next frame is refused and the plan stays as it was.
TEST(AviLayout, SegmentsGrowUpToTheSuperIndexAndNoFurther) {
    const uint32_t S = 144;
    AviPlan plan(S, 1);  // one frame per segment
    uint64_t start = 0;
    for (size_t i = 0; i < kMaxAviSegments; ++i) ASSERT_TRUE(plan.placeNextFrame(start)) << i;
    ASSERT_EQ(plan.segments().size(), kMaxAviSegments);
    for (size_t k = 1; k < plan.segments().size(); ++k) {
        const AviSegment& s = plan.segments()[k];
        EXPECT_EQ(s.frames, 1u);
        EXPECT_EQ(s.firstFrame, k);
        EXPECT_EQ(s.framesStart, s.riffStart + 24);
    }
    EXPECT_EQ(start, plan.segments().back().framesStart);
    const uint64_t end = plan.fileEnd();
    EXPECT_FALSE(plan.placeNextFrame(start));
    EXPECT_EQ(plan.frames(), kMaxAviSegments);
    EXPECT_EQ(plan.fileEnd(), end);

    // Each further segment's head names its own size and its "movi" list.
    const std::vector<AviWrite> writes = plan.finishingWrites(AviStream{8, 6, 25.0f, S, ""});
    int heads = 0;
    for (const AviWrite& w : writes) {
        if (w.bytes.size() != 24 || code(w.bytes, 0) != "RIFF") continue;
        ++heads;
        EXPECT_EQ(code(w.bytes, 8), "AVIX");
        EXPECT_EQ(code(w.bytes, 20), "movi");
        EXPECT_EQ(u32(w.bytes, 16), 4 + (S + 8) + 32 + 8) << "movi code, one frame and its standard index";
    }
    EXPECT_EQ(heads, int(kMaxAviSegments) - 1);
}

// A frame too large for the 32-bit sizes of a plain file is refused at once.
TEST(AviLayout, AFrameTooLargeForAnyFileIsRefused) {
    AviPlan plan(UINT32_MAX - 4, uint64_t{1} << 30);
    uint64_t start = 0;
    EXPECT_FALSE(plan.placeNextFrame(start));
    EXPECT_EQ(plan.frames(), 0u);
}

}  // namespace
