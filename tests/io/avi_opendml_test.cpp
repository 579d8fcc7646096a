// AVI files past the writer's segment size go on in further RIFF "AVIX"
// segments with standard indexes (OpenDML): an independent reader (ffprobe
// and ffmpeg) must find every frame after every stored frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/avi_writer.h"
#include "support/test_support.h"

namespace {

// The number of video packets ffprobe reads from the file, as text.
std::string packetsRead(const std::string& path) {
    std::string out = vorntest::runCommand("ffprobe -v error -count_packets -select_streams v:0 "
                                 "-show_entries stream=nb_read_packets -of csv=p=0 '" + path + "'").out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The frame data ffmpeg reads from the file, copied without decoding.
std::string framesRead(const std::string& path) {
    return vorntest::runCommand("ffmpeg -v error -i '" + path + "' -map 0:v -c copy -f rawvideo -").out;
}

uint32_t u32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

std::string frameBytes(uint32_t size, int number) {
    std::string frame(size, '\0');
    for (uint32_t i = 0; i < size; ++i) frame[i] = char((number * 37 + i * 11) & 0xff);
    return frame;
}

TEST(AviOpenDml, SmallSegmentsKeepEveryFrameReadable) {
    vorntest::TempDir dir;
    const std::string path = dir.file("long.avi");
    std::unique_ptr<AviWriter> w = AviWriter::create(path, 8, 6, 25.0f);
    ASSERT_NE(w, nullptr);
    w->setSoftwareName("Vantorel 3d Version 1.7.0");
    // Room for two frames in the first segment and fifteen in each other.
    w->setSegmentBytes(2600);
    const uint32_t S = aviFrameSize(8, 6);
    std::string all;
    const int frames = 40;
    for (int i = 0; i < frames; ++i) {
        std::string frame = frameBytes(S, i);
        ASSERT_TRUE(w->addFrame(frame.data(), S)) << "frame " << i;
        all += frame;
        // The file on disk is whole after every frame.
        ASSERT_EQ(packetsRead(path), std::to_string(i + 1)) << "after frame " << i;
        if (i == 1 || i == 2 || i == 17 || i == 18) {
            EXPECT_EQ(framesRead(path), all) << "after frame " << i;
        }
    }
    EXPECT_GE(w->segmentCount(), 4u);
    ASSERT_TRUE(w->finish());
    w.reset();
    EXPECT_EQ(framesRead(path), all);

    // The layout: segments one after another, each a RIFF form whose size
    // reaches the next; the first counts its own frames, the odml header all.
    std::string b = vorntest::readFile(path);
    size_t at = 0;
    int segments = 0;
    while (at + 12 <= b.size()) {
        ASSERT_EQ(b.substr(at, 4), "RIFF") << "at " << at;
        EXPECT_EQ(b.substr(at + 8, 4), segments == 0 ? "AVI " : "AVIX");
        at += 8 + u32(b, at + 4);
        ++segments;
    }
    EXPECT_EQ(at, b.size());
    EXPECT_GE(segments, 4);
    EXPECT_EQ(u32(b, 48), 2u) << "main header: frames of the first segment";
    EXPECT_EQ(u32(b, 140), uint32_t(frames)) << "stream length: every frame";
    size_t dmlh = b.find("dmlh");
    ASSERT_NE(dmlh, std::string::npos);
    EXPECT_LT(dmlh, 2048u);
    EXPECT_EQ(u32(b, dmlh + 8), uint32_t(frames));
    size_t indx = b.find("indx");
    ASSERT_NE(indx, std::string::npos);
    EXPECT_EQ(u32(b, indx + 12), uint32_t(segments)) << "one super index entry per segment";
    EXPECT_EQ(b.compare(2048, 4, "LIST"), 0);
    EXPECT_EQ(b.compare(2056, 4, "movi"), 0);
}

// A file within one segment keeps the plain layout of one RIFF form.
TEST(AviOpenDml, AFileWithinOneSegmentStaysPlain) {
    vorntest::TempDir dir;
    const std::string path = dir.file("short.avi");
    std::unique_ptr<AviWriter> w = AviWriter::create(path, 8, 6, 25.0f);
    ASSERT_NE(w, nullptr);
    const uint32_t S = aviFrameSize(8, 6);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(w->addFrame(frameBytes(S, i).data(), S));
    w.reset();
    std::string b = vorntest::readFile(path);
    EXPECT_EQ(b.find("AVIX"), std::string::npos);
    EXPECT_EQ(b.find("indx"), std::string::npos);
    EXPECT_EQ(b.find("ix00"), std::string::npos);
    EXPECT_EQ(b.size(), 2060u + 5 * (S + 8) + 8 + 5 * 16);
}

// A super index holds a limited number of segments; the frame that would
// need one more is refused and the file keeps the frames before it.
TEST(AviOpenDml, AFullSuperIndexRefusesTheNextFrame) {
    vorntest::TempDir dir;
    const std::string path = dir.file("full.avi");
    std::unique_ptr<AviWriter> w = AviWriter::create(path, 8, 6, 25.0f);
    ASSERT_NE(w, nullptr);
    w->setSegmentBytes(1);  // one frame per segment
    const uint32_t S = aviFrameSize(8, 6);
    for (size_t i = 0; i < kMaxAviSegments; ++i)
        ASSERT_TRUE(w->addFrame(frameBytes(S, int(i)).data(), S)) << i;
    errno = 0;
    EXPECT_FALSE(w->addFrame(frameBytes(S, 99).data(), S));
    EXPECT_EQ(errno, EFBIG);
    w.reset();
    EXPECT_EQ(packetsRead(path), std::to_string(kMaxAviSegments));
}

}  // namespace
