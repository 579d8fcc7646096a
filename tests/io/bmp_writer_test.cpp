#include "io/bmp_writer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/frame_buffer.h"
#include "support/test_support.h"

namespace {

using vorntest::commandOutput;
using vorntest::filesIn;

uint32_t field(const std::string& file, size_t offset, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(file[offset + i]);
    return value;
}

// The frame buffer's rows as the file holds them: pixel bytes unchanged,
// filler bytes zero.
std::string rowsWithZeroFiller(const FrameBuffer& frame) {
    std::string rows(reinterpret_cast<const char*>(frame.pixels), size_t{frame.rowStride} * frame.frameHeight);
    for (unsigned y = 0; y < frame.frameHeight; ++y)
        for (unsigned i = 3 * frame.frameWidth; i < frame.rowStride; ++i) rows[y * frame.rowStride + i] = '\0';
    return rows;
}

TEST(SaveBitmap, WritesHeadersAndTheFrameWithZeroFiller) {
    struct Case {
        unsigned width;
        unsigned height;
        uint32_t imageSize;
        uint32_t fileSize;
    };
    const Case cases[] = {
        {1, 1, 4, 58},  // three pixel bytes and one filler byte
        {4, 1, 12, 66}, // no filler
        {2, 3, 24, 78},
        {320, 240, 230400, 230454},
    };
    vorntest::TempDir dir;
    for (const Case& c : cases) {
        FrameBuffer frame;
        frame.allocateFrame(c.width, c.height, 24);
        for (uint32_t i = 0; i < c.imageSize; ++i) frame.pixels[i] = static_cast<uint8_t>(i * 7 + 1);
        std::string name = dir.file("p.bmp");
        ASSERT_TRUE(saveBitmap(frame.picture(), name));

        std::string file = vorntest::readFile(name);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ASSERT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(file.substr(0, 2), "BM");
        EXPECT_EQ(field(file, 2, 4), c.fileSize);
        EXPECT_EQ(field(file, 6, 4), 0u);
        EXPECT_EQ(field(file, 10, 4), 54u);
        EXPECT_EQ(field(file, 14, 4), 40u);
        EXPECT_EQ(field(file, 18, 4), c.width);
        EXPECT_EQ(field(file, 22, 4), c.height);
        EXPECT_EQ(field(file, 26, 2), 1u);
        EXPECT_EQ(field(file, 28, 2), 24u);
        EXPECT_EQ(field(file, 30, 4), 0u);
        EXPECT_EQ(field(file, 34, 4), c.imageSize);
        EXPECT_EQ(field(file, 38, 4), 3780u);
        EXPECT_EQ(field(file, 42, 4), 3780u);
        EXPECT_EQ(field(file, 46, 4), 0u);
        EXPECT_EQ(field(file, 50, 4), 0u);
        EXPECT_EQ(file.substr(54), rowsWithZeroFiller(frame));
    }
}

// Whatever the frame buffer holds in the filler bytes, the same picture
// gives the same file.
TEST(SaveBitmap, SamePictureSameBytes) {
    vorntest::TempDir dir;
    FrameBuffer frame;
    frame.allocateFrame(5, 2, 24);
    std::memset(frame.pixels, 0x5A, frame.rowStride * 2);
    ASSERT_TRUE(saveBitmap(frame.picture(), dir.file("a.bmp")));
    for (unsigned y = 0; y < 2; ++y) frame.pixels[y * frame.rowStride + 15] = 0xEE;  // filler only
    ASSERT_TRUE(saveBitmap(frame.picture(), dir.file("b.bmp")));
    EXPECT_EQ(vorntest::readFile(dir.file("a.bmp")), vorntest::readFile(dir.file("b.bmp")));
}

TEST(SaveBitmap, TruncatesALongerFile) {
    vorntest::TempDir dir;
    std::string name = dir.write("p.bmp", std::string(1000, 'z'));
    FrameBuffer frame;
    frame.allocateFrame(1, 1, 24);
    ASSERT_TRUE(saveBitmap(frame.picture(), name));
    EXPECT_EQ(vorntest::readFile(name).size(), 58u);
}

TEST(SaveBitmap, FailsWithoutAFrameOrAPlaceToWrite) {
    vorntest::TempDir dir;
    FrameBuffer empty;
    EXPECT_FALSE(saveBitmap(empty.picture(), dir.file("none.bmp")));
    EXPECT_FALSE(std::ifstream(dir.file("none.bmp")).good()) << "no file is created";

    FrameBuffer frame;
    frame.allocateFrame(1, 1, 24);
    errno = 0;
    EXPECT_FALSE(saveBitmap(frame.picture(), dir.file("missing/p.bmp")));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(saveBitmap(frame.picture(), dir.path()));  // a folder cannot be written as a file
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{});
}

// A write that fails half way (here at the file size limit) leaves the
// earlier picture as it was and no partial file beside it.
TEST(SaveBitmap, FailedWriteKeepsTheEarlierFile) {
    vorntest::TempDir dir;
    const std::string earlier = "an earlier picture";
    const std::string name = dir.write("p.bmp", earlier);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(11);
        FrameBuffer frame;
        frame.allocateFrame(100, 100, 24);  // 30054 bytes
        errno = 0;
        if (saveBitmap(frame.picture(), name)) _exit(12);
        _exit(errno == EFBIG ? 0 : 13);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(vorntest::readFile(name), earlier);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"p.bmp"});
}

// The finished file has the permissions of any new file, not the private
// ones of a temporary file.
TEST(SaveBitmap, NewFileGetsTheUsualPermissions) {
    vorntest::TempDir dir;
    FrameBuffer frame;
    frame.allocateFrame(1, 1, 24);
    mode_t mask = umask(027);
    bool saved = saveBitmap(frame.picture(), dir.file("p.bmp"));
    umask(mask);
    ASSERT_TRUE(saved);
    struct stat st;
    ASSERT_EQ(stat(dir.file("p.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// ImageMagick (its Debian programs, which the test setup installs) reads the file on its own: the
// size it reports and the pixels it decodes (top row first, red-green-blue)
// must be the frame buffer's (bottom row first, blue-green-red).
TEST(SaveBitmap, IndependentReaderSeesTheSizeAndPixels) {
    vorntest::TempDir dir;
    const unsigned width = 5, height = 3;  // 15 pixel bytes and one filler byte a row
    FrameBuffer frame;
    frame.allocateFrame(width, height, 24);
    for (unsigned i = 0; i < frame.rowStride * height; ++i) frame.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::string name = dir.file("check.bmp");
    ASSERT_TRUE(saveBitmap(frame.picture(), name));

    EXPECT_EQ(commandOutput("/usr/bin/identify -format '%w %h %[channels]' '" + name + "'"), "5 3 srgb");
    const std::string rgb = commandOutput("/usr/bin/convert '" + name + "' -depth 8 rgb:-");
    ASSERT_EQ(rgb.size(), width * height * 3) << "ImageMagick could not read the file";
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const uint8_t* bgr = frame.pixels + (height - 1 - y) * frame.rowStride + 3 * x;
            const size_t at = (y * width + x) * 3;
            EXPECT_EQ(static_cast<uint8_t>(rgb[at]), bgr[2]) << x << "," << y;
            EXPECT_EQ(static_cast<uint8_t>(rgb[at + 1]), bgr[1]) << x << "," << y;
            EXPECT_EQ(static_cast<uint8_t>(rgb[at + 2]), bgr[0]) << x << "," << y;
        }
    }
}

}  // namespace
