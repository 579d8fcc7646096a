#include "io/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

void writeText(OutputFile& out, const std::string& text) {
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), out.file), text.size());
}

// The target shows the new content only once the write is finished, and a
// failed write leaves it as it was; neither leaves a hidden file behind.
TEST(AtomicFile, TheTargetChangesWholeOrNotAtAll) {
    vorntest::TempDir dir;
    const std::string target = dir.write("p.bmp", "old");

    OutputFile out;
    ASSERT_TRUE(openOutput(target, out)) << errno;
    EXPECT_EQ(out.kind, OutputKind::kBeside);
    writeText(out, "new");
    std::fflush(out.file);
    EXPECT_EQ(vorntest::readFile(target), "old");
    const std::vector<std::string> during = vorntest::filesIn(dir.path());
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].rfind(".vorn-", 0), 0u) << during[0];
    EXPECT_EQ(vorntest::readFile(out.tempPath), "new");
    ASSERT_TRUE(finishOutput(out, true, 0)) << errno;
    EXPECT_EQ(vorntest::readFile(target), "new");
    EXPECT_EQ(vorntest::filesIn(dir.path()), std::vector<std::string>{"p.bmp"});

    // A write that failed: its reason comes back, EIO when none was given.
    for (int failure : {ENOSPC, 0}) {
        ASSERT_TRUE(openOutput(target, out));
        writeText(out, "partial");
        errno = 0;
        EXPECT_FALSE(finishOutput(out, false, failure));
        EXPECT_EQ(errno, failure != 0 ? failure : EIO);
        EXPECT_EQ(vorntest::readFile(target), "new");
        EXPECT_EQ(vorntest::filesIn(dir.path()), std::vector<std::string>{"p.bmp"});
    }
}

// A symbolic link stays a link: the file it names (made when the link
// dangles) gets the content.
TEST(AtomicFile, ALinkStaysALinkToTheFileWritten) {
    vorntest::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    ASSERT_EQ(symlink("real/x.bmp", dir.file("l.bmp").c_str()), 0);
    ASSERT_EQ(symlink("l.bmp", dir.file("m.bmp").c_str()), 0);
    std::string resolved;
    ASSERT_TRUE(resolveOutputName(dir.file("m.bmp"), resolved));
    EXPECT_EQ(resolved, dir.file("real/x.bmp"));

    OutputFile out;
    ASSERT_TRUE(openOutput(dir.file("m.bmp"), out)) << errno;
    EXPECT_EQ(out.target, dir.file("real/x.bmp"));
    writeText(out, "picture");
    ASSERT_TRUE(finishOutput(out, true, 0)) << errno;
    struct stat link;
    ASSERT_EQ(lstat(dir.file("l.bmp").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(vorntest::readFile(dir.file("m.bmp")), "picture");
    EXPECT_EQ(vorntest::filesIn(dir.file("real")), std::vector<std::string>{"x.bmp"});

    // A loop of links ends.
    ASSERT_EQ(symlink("loop2", dir.file("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", dir.file("loop2").c_str()), 0);
    errno = 0;
    EXPECT_FALSE(resolveOutputName(dir.file("loop1"), resolved));
    EXPECT_EQ(errno, ELOOP);
}

// The check in advance refuses what the write would fail on and leaves
// nothing behind; the names of standard output and of folders.
TEST(AtomicFile, CanWriteOutputTellsInAdvance) {
    vorntest::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_TRUE(canWriteOutput(dir.file("new.bmp")));
    EXPECT_TRUE(canWriteOutput(dir.file("fifo")));
    errno = 0;
    EXPECT_FALSE(canWriteOutput(dir.file("fifo"), true));
    EXPECT_EQ(errno, ESPIPE);
    errno = 0;
    EXPECT_FALSE(canWriteOutput(dir.file("missing/new.bmp")));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(canWriteOutput(dir.file("folder")));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(vorntest::filesIn(dir.path()), (std::vector<std::string>{"fifo", "folder"}));
    EXPECT_TRUE(vorntest::filesIn(dir.file("folder")).empty());

    for (const char* name : {"-", "-.bmp", "-.PNG"}) EXPECT_TRUE(isStandardOutputName(name)) << name;
    for (const char* name : {"-x", "a-.bmp", "-.avi", ""}) EXPECT_FALSE(isStandardOutputName(name)) << name;
    EXPECT_EQ(folderOf("a.bmp"), ".");
    EXPECT_EQ(folderOf("/a.bmp"), "/");
    EXPECT_EQ(folderOf("d/e/a.bmp"), "d/e");
}

}  // namespace
