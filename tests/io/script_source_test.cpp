/*
 * Checks that ScriptSource starts with no text and no path, and that load appends a file's text to
 * what the buffer already holds and records the path. Each line keeps its newline, a last line
 * without one gets one, carriage returns stay, and reading stops after the first NUL byte. On a
 * missing file or a folder, load returns false and leaves both the text and the path as they were.
 */
#include "io/script_source.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/test_support.h"

namespace {

TEST(ScriptSource, StartsEmpty) {
    ScriptSource script;
    EXPECT_TRUE(script.text.empty());
    EXPECT_EQ(script.path, "");
}

TEST(ScriptSourceLoad, KeepsEveryLineWithItsNewline) {
    const std::string line299(299, 'x');
    struct Case {
        const char* what;
        std::string file;
        std::string text;
    };
    // The long lines, from 299 up to 100000 characters, check that no length splits a line, drops
    // its newline or loses the line after it.
    const Case cases[] = {
        {"plain lines", "a\nb\n", "a\nb\n"},
        {"carriage returns stay", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"last line without newline", "a\nb", "a\nb\n"},
        {"empty file", "", ""},
        {"empty lines", "\n\n", "\n\n"},
        {"299 characters", line299 + "\nnext\n", line299 + "\nnext\n"},
        {"299 characters at the end", line299, line299 + "\n"},
        {"300 characters", std::string(300, 'y') + "\nnext\n", std::string(300, 'y') + "\nnext\n"},
        {"1000 characters", std::string(1000, 'y') + "\nnext", std::string(1000, 'y') + "\nnext\n"},
        {"100000 characters", "a\n" + std::string(100000, 'y') + "\nnext\n",
         "a\n" + std::string(100000, 'y') + "\nnext\n"},
        // The first NUL byte stays and ends the reading: nothing after it is used.
        {"NUL bytes stay", std::string("a\0b\n\0\n", 6), std::string("a\0\n", 3)},
    };
    vorntest::TempDir dir;
    for (const Case& c : cases) {
        ScriptSource script;
        // Seeding the buffer shows that load appends rather than replaces, so every expected text
        // is checked after "earlier\n".
        script.text.assign("earlier\n");
        const std::string path = dir.write("s.ifs", c.file);
        ASSERT_TRUE(script.load(path)) << c.what;
        EXPECT_EQ(std::string(script.text.c_str(), script.text.length()), "earlier\n" + c.text) << c.what;
        EXPECT_EQ(script.path, path) << c.what;
    }
}

TEST(ScriptSourceLoad, FailsOnAMissingFileOrAFolderAndKeepsTheText) {
    vorntest::TempDir dir;
    ScriptSource script;
    script.text.assign("kept\n");
    script.path = "earlier.ifs";
    EXPECT_FALSE(script.load(dir.file("missing.ifs")));
    EXPECT_STREQ(script.text.c_str(), "kept\n");
    EXPECT_EQ(script.path, "earlier.ifs");

    // errno is cleared first, so the EISDIR seen afterwards can only come from this failed load of
    // a folder.
    errno = 0;
    EXPECT_FALSE(script.load(dir.path()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_STREQ(script.text.c_str(), "kept\n");
    EXPECT_EQ(script.path, "earlier.ifs");
}

TEST(ScriptSourceLoad, AnEndlessDeviceIsReadUpToItsFirstNulByte) {
    ScriptSource script;
    // /dev/zero never ends, so this returns only because reading stops at the first NUL: the text
    // is that NUL plus the newline given to a last line.
    ASSERT_TRUE(script.load("/dev/zero"));
    EXPECT_EQ(std::string(script.text.c_str(), script.text.length()), std::string("\0\n", 2));
}

}  // namespace
