#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/avi_writer.h"
#include "io/frame_buffer.h"
#include "io/job_settings.h"
#include "support/test_support.h"

namespace {

using vorntest::filesIn;

// An AVI file read back independently of the writer: the RIFF tree is walked
// chunk by chunk and every size is checked against its parent.
struct IndexEntry {
    std::string code;
    uint32_t flags, offset, size;
};

struct FrameChunk {
    uint32_t offset;  // absolute offset of the chunk header
    std::string data;
};

struct AviFile {
    std::vector<std::string> problems;
    uint32_t hdrlSize = 0;
    uint32_t avih[14] = {};  // the 56-byte main header as 32-bit words
    std::string streamType, handler;
    uint32_t scale = 0, rate = 0, length = 0, quality = 0;
    uint16_t rect[4] = {};
    uint32_t strfSize = 0, strfImageSize = 0;
    int32_t strfWidth = 0, strfHeight = 0;
    uint16_t planes = 0, bitCount = 0;
    std::string software;  // ISFT data with its padding
    uint32_t infoOffset = 0, junkOffset = 0, junkSize = 0, moviOffset = 0, idx1Offset = 0;
    bool junkIsZero = true;
    std::vector<FrameChunk> frames;
    std::vector<IndexEntry> index;
};

uint32_t u32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t u16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

AviFile parseAvi(const std::string& b) {
    AviFile f;
    auto fail = [&](const std::string& what) { f.problems.push_back(what); };
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "AVI ") != 0) {
        fail("no RIFF AVI header");
        return f;
    }
    if (u32(b, 4) != b.size() - 8) fail("RIFF size is not the file length - 8");

    // Walks the chunks in [from, to); calls visit(code, dataOffset, size).
    auto walk = [&](size_t from, size_t to, auto&& visit) {
        size_t at = from;
        while (at < to) {
            if (at + 8 > to) return fail("chunk header past its list at " + std::to_string(at));
            std::string code = b.substr(at, 4);
            uint32_t size = u32(b, at + 4);
            if (at + 8 + size > to) return fail(code + " chunk past its list at " + std::to_string(at));
            visit(code, at, size);
            at += 8 + size + (size & 1);
        }
    };

    std::vector<std::string> topLevel;
    walk(12, b.size(), [&](const std::string& code, size_t at, uint32_t size) {
        std::string listType = code == "LIST" && size >= 4 ? b.substr(at + 8, 4) : "";
        topLevel.push_back(listType.empty() ? code : listType);
        if (listType == "hdrl") {
            f.hdrlSize = size;
            std::vector<std::string> inner;
            walk(at + 12, at + 8 + size, [&](const std::string& c, size_t p, uint32_t s) {
                std::string type = c == "LIST" ? b.substr(p + 8, 4) : c;
                inner.push_back(type);
                if (c == "avih" && s == 56) {
                    for (int i = 0; i < 14; ++i) f.avih[i] = u32(b, p + 8 + 4 * i);
                } else if (type == "strl") {
                    walk(p + 12, p + 8 + s, [&](const std::string& cc, size_t q, uint32_t ss) {
                        if (cc == "strh" && ss == 56) {
                            f.streamType = b.substr(q + 8, 4);
                            f.handler = b.substr(q + 12, 4);
                            f.scale = u32(b, q + 28);
                            f.rate = u32(b, q + 32);
                            f.length = u32(b, q + 40);
                            f.quality = u32(b, q + 48);
                            for (int i = 0; i < 4; ++i) f.rect[i] = u16(b, q + 56 + 2 * i);
                        } else if (cc == "strf" && ss == 40) {
                            f.strfSize = u32(b, q + 8);
                            f.strfWidth = int32_t(u32(b, q + 12));
                            f.strfHeight = int32_t(u32(b, q + 16));
                            f.planes = u16(b, q + 20);
                            f.bitCount = u16(b, q + 22);
                            f.strfImageSize = u32(b, q + 28);
                        } else {
                            fail("unexpected chunk " + cc + " in strl");
                        }
                    });
                } else if (type == "INFO") {
                    f.infoOffset = uint32_t(p);
                    walk(p + 12, p + 8 + s, [&](const std::string& cc, size_t q, uint32_t ss) {
                        if (cc == "ISFT") f.software = b.substr(q + 8, ss);
                    });
                }
            });
            if (inner.size() < 2 || inner[0] != "avih" || inner[1] != "strl") fail("hdrl lacks avih, strl");
        } else if (code == "JUNK") {
            f.junkOffset = uint32_t(at);
            f.junkSize = size;
            f.junkIsZero = b.find_first_not_of('\0', at + 8) >= at + 8 + size;
        } else if (listType == "movi") {
            f.moviOffset = uint32_t(at);
            walk(at + 12, at + 8 + size, [&](const std::string& c, size_t p, uint32_t s) {
                if (c != "00db") fail("unexpected chunk " + c + " in movi");
                f.frames.push_back({uint32_t(p), b.substr(p + 8, s)});
            });
        } else if (code == "idx1") {
            f.idx1Offset = uint32_t(at);
            if (size % 16 != 0) fail("idx1 size is not a multiple of 16");
            for (size_t p = at + 8; p + 16 <= at + 8 + size; p += 16)
                f.index.push_back({b.substr(p, 4), u32(b, p + 4), u32(b, p + 8), u32(b, p + 12)});
        }
    });
    if (topLevel != std::vector<std::string>{"hdrl", "JUNK", "movi", "idx1"})
        fail("top-level chunks are not hdrl, JUNK, movi, idx1");

    // Every count agrees, and every index entry points at its frame chunk.
    size_t n = f.frames.size();
    if (f.index.size() != n || f.avih[4] != n || f.length != n) fail("frame counts disagree");
    for (size_t i = 0; i < f.index.size() && i < n; ++i) {
        if (f.moviOffset + 8 + f.index[i].offset != f.frames[i].offset ||
            f.index[i].size != f.frames[i].data.size() || f.index[i].code != "00db")
            fail("index entry " + std::to_string(i) + " does not match its frame");
    }
    return f;
}

using Problems = std::vector<std::string>;

// The settings and frame buffer of one animation in a temporary folder.
class AviWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.width = 5;
        settings.height = 3;
        settings.fps = 25.0f;
        settings.animation = true;
        frameBuffer.allocateFrame(uint32_t(settings.width), uint32_t(settings.height), 24);
        path = dir.file("anim.avi");
    }
    void TearDown() override { closeAnim(); }

    // Fills the frame buffer with a pattern of its own for frame k.
    std::string paintFrame(int k) {
        size_t bytes = size_t(frameBuffer.rowStride) * frameBuffer.frameHeight;
        for (size_t i = 0; i < bytes; ++i) frameBuffer.pixels[i] = uint8_t(i * 7 + k * 31 + 1);
        return std::string(reinterpret_cast<char*>(frameBuffer.pixels), bytes);
    }

    // Opens path, or another name, with the settings' size and rate.
    bool open(const std::string& name) {
        anim = AviWriter::create(name, uint32_t(settings.width), uint32_t(settings.height), animationFps(settings.fps));
        return anim != nullptr;
    }
    bool store() { return anim->addFrame(frameBuffer.picture()); }
    // Closes the writer and lets it go; false when none was open.
    bool closeAnim(bool complete = true) {
        if (!anim) return false;
        const bool ok = anim->close(complete);
        anim.reset();
        return ok;
    }

    JobSettings settings;
    FrameBuffer frameBuffer;
    std::unique_ptr<AviWriter> anim;
    vorntest::TempDir dir;
    std::string path;
};

TEST_F(AviWriterTest, TwoFramesFollowTheLayout) {
    ASSERT_TRUE(open(path));
    const uint32_t S = 16 * 3;  // 5 pixels: 15 bytes padded to 16, three rows
    EXPECT_EQ(anim->frameBytes(), S);
    std::string frame0 = paintFrame(0);
    ASSERT_TRUE(store());
    std::string frame1 = paintFrame(1);
    ASSERT_TRUE(store());
    ASSERT_TRUE(closeAnim());

    std::string bytes = vorntest::readFile(path);
    AviFile f = parseAvi(bytes);
    ASSERT_EQ(f.problems, Problems{});

    // Header list with the software tag: 212 + 25 characters + 1 pad byte.
    EXPECT_EQ(f.hdrlSize, 238u);
    EXPECT_EQ(f.avih[0], 40000u);  // microseconds per frame at 25 fps
    EXPECT_EQ(f.avih[1], 0u);
    EXPECT_EQ(f.avih[3], 0x810u);
    EXPECT_EQ(f.avih[4], 2u);
    EXPECT_EQ(f.avih[6], 1u);
    EXPECT_EQ(f.avih[7], S);
    EXPECT_EQ(f.avih[8], 5u);
    EXPECT_EQ(f.avih[9], 3u);
    EXPECT_EQ(f.streamType, "vids");
    EXPECT_EQ(f.handler, "DIB ");
    EXPECT_EQ(f.scale, 50u);
    EXPECT_EQ(f.rate, 1250u);
    EXPECT_EQ(f.length, 2u);
    EXPECT_EQ(f.quality, 0xffffffffu);
    EXPECT_EQ((std::vector<uint16_t>(f.rect, f.rect + 4)), (std::vector<uint16_t>{0, 0, 5, 3}));
    EXPECT_EQ(f.strfSize, 40u);
    EXPECT_EQ(f.strfWidth, 5);
    EXPECT_EQ(f.strfHeight, 3);
    EXPECT_EQ(f.planes, 1u);
    EXPECT_EQ(f.bitCount, 24u);
    EXPECT_EQ(f.strfImageSize, S);
    EXPECT_EQ(f.infoOffset, 212u);
    EXPECT_EQ(f.software, std::string("Vantorel 3d Version 1.7.0\0", 26));

    // The padding chunk puts the movi list at 2048.
    EXPECT_EQ(f.junkOffset, 258u);
    EXPECT_EQ(f.junkSize, 1782u);
    EXPECT_TRUE(f.junkIsZero);
    EXPECT_EQ(f.moviOffset, 2048u);
    EXPECT_EQ(u32(bytes, 2052), 2060 + 2 * (S + 8) - 2056);

    ASSERT_EQ(f.frames.size(), 2u);
    EXPECT_EQ(f.frames[0].offset, 2060u);
    EXPECT_EQ(f.frames[1].offset, 2060u + S + 8);
    EXPECT_EQ(f.frames[0].data, frame0);
    EXPECT_EQ(f.frames[1].data, frame1);
    EXPECT_EQ(f.idx1Offset, 2060u + 2 * (S + 8));
    ASSERT_EQ(f.index.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(f.index[i].flags, 0x10u);
        EXPECT_EQ(f.index[i].offset, (S + 8) * i + 4);
        EXPECT_EQ(f.index[i].size, S);
    }
    EXPECT_EQ(bytes.size(), f.idx1Offset + 8 + 32u);
}

TEST_F(AviWriterTest, FileIsValidAfterEveryFrame) {
    ASSERT_TRUE(open(path));
    std::vector<std::string> stored;
    for (size_t n = 1; n <= 3; ++n) {
        stored.push_back(paintFrame(int(n)));
        ASSERT_TRUE(store());
        // Read while the writer is still open, as a crash would leave it.
        AviFile f = parseAvi(vorntest::readFile(path));
        ASSERT_EQ(f.problems, Problems{}) << "after frame " << n;
        ASSERT_EQ(f.frames.size(), n);
        EXPECT_EQ(f.frames.back().data, stored.back());
    }
}

TEST_F(AviWriterTest, FrameRateFields) {
    struct Case {
        float fps;
        uint32_t microSeconds, rate;
    };
    const Case cases[] = {
        {0.0f, 41701, 1198},      // no fps statement: 23.98
        {-4.0f, 41701, 1198},     // not positive: 23.98 as well
        {23.98f, 41701, 1198},    // taken from the float, not rounded up to 1199
        {25.0f, 40000, 1250},
        {0.5f, 2000000, 25},
        {1e-5f, UINT32_MAX, 0},   // too slow for the field: saturates
    };
    for (const Case& c : cases) {
        settings.fps = c.fps;
        ASSERT_TRUE(open(path));
        paintFrame(0);
        ASSERT_TRUE(store());
        ASSERT_TRUE(closeAnim());
        AviFile f = parseAvi(vorntest::readFile(path));
        ASSERT_EQ(f.problems, Problems{});
        EXPECT_EQ(f.avih[0], c.microSeconds) << "fps " << c.fps;
        EXPECT_EQ(f.rate, c.rate) << "fps " << c.fps;
    }
}

// The file is written under a hidden name of its own beside the target and
// shows with its first frame: under the target's name when there is no file
// of that name, else under the partial name beside it, the earlier file
// staying whole until a complete run replaces it. A run that does not end
// complete leaves the earlier file and its own frames beside it.
TEST_F(AviWriterTest, AnEarlierFileStaysUntilTheRunIsComplete) {
    const std::string earlier = "an earlier animation";
    const std::string partial = dir.file("anim.partial.avi");
    dir.write("anim.avi", earlier);
    ASSERT_TRUE(open(path));
    EXPECT_EQ(vorntest::readFile(path), earlier);
    EXPECT_EQ(filesIn(dir.path()).size(), 2u) << "the new file lies beside the old one";
    ASSERT_TRUE(closeAnim());
    EXPECT_EQ(vorntest::readFile(path), earlier);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"anim.avi"});
    EXPECT_EQ(anim.get(), nullptr);

    for (bool complete : {false, true}) {
        SCOPED_TRACE(complete);
        ASSERT_TRUE(open(path));
        std::string frame0 = paintFrame(0);
        ASSERT_TRUE(store());
        std::string frame1 = paintFrame(1);
        ASSERT_TRUE(store());
        EXPECT_EQ(vorntest::readFile(path), earlier);
        EXPECT_EQ(anim->keptBeside(), partial);
        AviFile f = parseAvi(vorntest::readFile(partial));
        ASSERT_EQ(f.problems, Problems{});
        ASSERT_EQ(f.frames.size(), 2u);
        EXPECT_EQ(f.frames[1].data, frame1);
        ASSERT_TRUE(closeAnim(complete));
        if (!complete) {
            EXPECT_EQ(vorntest::readFile(path), earlier);
            EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"anim.avi", "anim.partial.avi"}));
        } else {
            AviFile done = parseAvi(vorntest::readFile(path));
            ASSERT_EQ(done.problems, Problems{});
            ASSERT_EQ(done.frames.size(), 2u);
            EXPECT_EQ(done.frames[0].data, frame0);
            // The stale partial file of the run before went with this one.
            EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"anim.avi"});
        }
    }

    // Without an earlier file the frames take the name at once and stay
    // there whether or not the run is complete; without a frame nothing is left.
    for (bool complete : {false, true}) {
        std::string fresh = dir.file("fresh.avi");
        ASSERT_TRUE(open(fresh));
        paintFrame(2);
        ASSERT_TRUE(store());
        EXPECT_EQ(anim->keptBeside(), "");
        EXPECT_EQ(parseAvi(vorntest::readFile(fresh)).frames.size(), 1u);
        ASSERT_TRUE(closeAnim(complete));
        EXPECT_EQ(parseAvi(vorntest::readFile(fresh)).frames.size(), 1u);
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"anim.avi", "fresh.avi"}));
        std::filesystem::remove(fresh);
    }
    ASSERT_TRUE(open(dir.file("fresh.avi")));
    ASSERT_TRUE(closeAnim());
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"anim.avi"});
}

// A writer that goes out of scope with its file still open (a run that
// ended on an error, or ran out of memory) closes it as an incomplete run
// does: the earlier file stays, the frames stay beside it, and no hidden
// file is left; one without frames leaves nothing.
TEST_F(AviWriterTest, AnAnimationLeftOpenClosesAsAnIncompleteRun) {
    const std::string earlier = "an earlier animation";
    dir.write("anim.avi", earlier);
    std::string frame0;
    {
        std::unique_ptr<AviWriter> scoped =
            AviWriter::create(path, uint32_t(settings.width), uint32_t(settings.height), settings.fps);
        ASSERT_NE(scoped, nullptr);
        frame0 = paintFrame(0);
        ASSERT_TRUE(scoped->addFrame(frameBuffer.picture()));
    }
    EXPECT_EQ(vorntest::readFile(path), earlier);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"anim.avi", "anim.partial.avi"}));
    AviFile f = parseAvi(vorntest::readFile(dir.file("anim.partial.avi")));
    ASSERT_EQ(f.problems, Problems{});
    ASSERT_EQ(f.frames.size(), 1u);
    EXPECT_EQ(f.frames[0].data, frame0);

    {
        std::unique_ptr<AviWriter> scoped =
            AviWriter::create(dir.file("fresh.avi"), uint32_t(settings.width), uint32_t(settings.height), settings.fps);
        ASSERT_NE(scoped, nullptr);
    }
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"anim.avi", "anim.partial.avi"}));
}

TEST(AviNames, PartialNameBesideTheTarget) {
    EXPECT_EQ(partialAnimationName("anim.avi"), "anim.partial.avi");
    EXPECT_EQ(partialAnimationName("dir/Clip.AVI"), "dir/Clip.partial.avi");
    EXPECT_EQ(partialAnimationName("movie"), "movie.partial.avi");
    EXPECT_EQ(partialAnimationName(".avi"), ".avi.partial.avi");
}

// finish on a writer without frames writes a valid AVI with an empty
// movi list into the writer's own file; it does not take the target's place.
TEST_F(AviWriterTest, FinishingWithoutFramesWritesAnEmptyValidAvi) {
    std::unique_ptr<AviWriter> w = AviWriter::create(path, 5, 3, 25.0f);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->finish());
    std::string bytes = vorntest::readFile(w->hiddenPath());
    AviFile f = parseAvi(bytes);
    ASSERT_EQ(f.problems, Problems{});
    EXPECT_EQ(f.frames.size(), 0u);
    EXPECT_EQ(f.moviOffset, 2048u);
    EXPECT_EQ(u32(bytes, 2052), 4u);  // just the "movi" code
    EXPECT_EQ(bytes.size(), 2060u + 8);
    EXPECT_FALSE(std::filesystem::exists(path));
    w.reset();
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{});
}

TEST_F(AviWriterTest, WriterWithoutSoftwareNameOrWithALongOne) {
    struct Case {
        std::string name;
        uint32_t hdrlSize, junkOffset;
    };
    const Case cases[] = {
        {"", 192, 212},
        {"abcd", 212 + 4 + 2, 212 + 20 + 6},        // even length: two zero bytes
        {std::string(300, 'x'), 212 + 255 + 1, 212 + 20 + 256},  // cut to 255
    };
    for (const Case& c : cases) {
        std::unique_ptr<AviWriter> w = AviWriter::create(path, 2, 2, 10.0f);
        ASSERT_NE(w, nullptr);
        w->setSoftwareName(c.name);
        std::string frame(aviFrameSize(2, 2), 'p');
        ASSERT_TRUE(w->addFrame(frame.data(), uint32_t(frame.size())));
        w.reset();
        AviFile f = parseAvi(vorntest::readFile(path));
        std::filesystem::remove(path);
        ASSERT_EQ(f.problems, Problems{}) << c.name.size();
        EXPECT_EQ(f.hdrlSize, c.hdrlSize);
        EXPECT_EQ(f.junkOffset, c.junkOffset);
        EXPECT_EQ(f.moviOffset, 2048u);
        EXPECT_EQ(f.software.substr(0, std::min<size_t>(c.name.size(), 255)), c.name.substr(0, 255));
    }
}

TEST_F(AviWriterTest, FrameSizesFromWidth) {
    struct Case {
        uint32_t width, height;
        uint64_t size;
    };
    const Case cases[] = {
        {1, 7, 4 * 7}, {4, 2, 12 * 2}, {320, 240, 230400}, {5, 3, 48},
        // Sizes past 32 bits do not wrap around to small ones.
        {1431655766, 1, 4294967300u}, {65536, 65536, uint64_t{196608} * 65536},
        {UINT32_MAX, UINT32_MAX, uint64_t{12884901888} * UINT32_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(aviFrameSize(c.width, c.height), c.size) << c.width;
    // Such a frame does not fit a chunk: the writer is refused.
    errno = 0;
    EXPECT_EQ(AviWriter::create(path, 65536, 65536, 25.0f), nullptr);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{});
}

TEST_F(AviWriterTest, OpenFailsForAnUncreatableFile) {
    errno = 0;
    EXPECT_FALSE(open(dir.file("missing/anim.avi")));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(open(dir.path()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(anim.get(), nullptr);
}

TEST_F(AviWriterTest, RefusedFramesLeaveTheFileValid) {
    std::unique_ptr<AviWriter> w = AviWriter::create(path, 5, 3, 25.0f);
    ASSERT_NE(w, nullptr);
    std::string frame(48, 'f');
    ASSERT_TRUE(w->addFrame(frame.data(), 48));

    errno = 0;
    EXPECT_FALSE(w->addFrame(frame.data(), 47));  // not the file's frame size
    EXPECT_EQ(errno, EINVAL);

    // A frame that would carry the file past the 32-bit RIFF size is refused
    // before any byte of it is read.
    const uint32_t hugeWidth = 1431655764;  // one row of 4294967292 bytes
    std::unique_ptr<AviWriter> huge = AviWriter::create(dir.file("huge.avi"), hugeWidth, 1, 25.0f);
    ASSERT_NE(huge, nullptr);
    errno = 0;
    EXPECT_FALSE(huge->addFrame(frame.data(), aviFrameSize(hugeWidth, 1)));
    EXPECT_EQ(errno, EFBIG);
    huge.reset();

    ASSERT_TRUE(w->addFrame(frame.data(), 48));
    w.reset();
    AviFile f = parseAvi(vorntest::readFile(path));
    ASSERT_EQ(f.problems, Problems{});
    EXPECT_EQ(f.frames.size(), 2u);
}

// A frame that fails half-way through (here: at the file size limit) is
// reported with the system error and cut away, so the file still holds the
// earlier frames and a matching index. Frames larger and smaller than a
// stream buffer fail at different writes.
// close ends the file under its target; afterwards every method refuses
// with EBADF and the file stays as closed.
TEST_F(AviWriterTest, AClosedWriterRefusesEveryMethod) {
    std::unique_ptr<AviWriter> w = AviWriter::create(path, 5, 3, 25.0f);
    ASSERT_NE(w, nullptr);
    std::string frame(48, 'f');
    ASSERT_TRUE(w->addFrame(frame.data(), 48));
    ASSERT_TRUE(w->close(true));
    EXPECT_EQ(w->hiddenPath(), "");
    const std::string closed = vorntest::readFile(path);

    errno = 0;
    EXPECT_FALSE(w->addFrame(frame.data(), 48));
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(w->finish());
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(w->close(true));
    EXPECT_EQ(errno, EBADF);
    w.reset();
    EXPECT_EQ(vorntest::readFile(path), closed);
    AviFile f = parseAvi(closed);
    ASSERT_EQ(f.problems, Problems{});
    EXPECT_EQ(f.frames.size(), 1u);
}

TEST_F(AviWriterTest, AFailedWriteSaysWhyAndTheFileKeepsItsEarlierFrames) {
    struct Case {
        uint32_t side;
        rlim_t limit;  // room for one frame, not for two
    };
    for (const Case& c : {Case{64, 20000}, Case{8, 2400}}) {
        settings.width = int32_t(c.side);
        settings.height = int32_t(c.side);
        frameBuffer.allocateFrame(c.side, c.side, 24);
        uint32_t S = aviFrameSize(c.side, c.side);
        std::string errPath = dir.file("stderr");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!std::freopen(errPath.c_str(), "w", stderr)) _exit(10);
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {c.limit, c.limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(11);
            if (!open(path)) _exit(12);
            paintFrame(1);
            if (!store()) _exit(13);
            paintFrame(2);
            errno = 0;
            if (store()) _exit(14);
            if (errno != EFBIG) _exit(15);
            closeAnim();
            std::fflush(stderr);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "side " << c.side;

        EXPECT_EQ(vorntest::readFile(errPath), "") << "the writer prints nothing";
        std::string bytes = vorntest::readFile(path);
        AviFile f = parseAvi(bytes);
        ASSERT_EQ(f.problems, Problems{}) << "side " << c.side;
        ASSERT_EQ(f.frames.size(), 1u);
        EXPECT_EQ(f.frames[0].data, paintFrame(1));
        EXPECT_EQ(bytes.size(), 2060u + S + 8 + 8 + 16);
    }
}

}  // namespace
