#include "io/text_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextBuffer, StartsEmptyWithoutStorage) {
    TextBuffer text(16);
    EXPECT_EQ(text.length(), 0u);
    EXPECT_EQ(text.capacity(), 0u);
    EXPECT_STREQ(text.c_str(), "");
    text.append(nullptr);
    text.append("");
    text.assign(nullptr);
    text.replace(0, 0, "");
    EXPECT_EQ(text.capacity(), 0u);
}

// Capacity grows when the new length plus two no longer fits, to the
// smallest multiple of the step above the new length plus one (append) or
// plus two (assign, replace).
TEST(TextBuffer, GrowsInWholeSteps) {
    enum Operation { kAppend, kAssign, kReplace };
    struct Case {
        Operation operation;
        std::vector<size_t> lengths;  // one operation per length, each adding that many characters
        size_t capacity;
    };
    const Case cases[] = {
        {kAppend, {13}, 16},
        {kAppend, {14}, 16},
        {kAppend, {15}, 32},
        {kAppend, {13, 1}, 16},  // 14 + 2 still fits in 16
        {kAppend, {14, 1}, 32},
        {kAppend, {14, 1, 15}, 32},
        {kAppend, {14, 1, 16}, 48},
        {kAssign, {13}, 16},
        {kAssign, {14}, 32},
        {kAssign, {40, 3}, 48},  // capacity never shrinks
        {kReplace, {13}, 16},
        {kReplace, {14}, 32},
    };
    for (const Case& c : cases) {
        TextBuffer text(16);
        std::string expected;
        for (size_t n : c.lengths) {
            std::string piece(n, static_cast<char>('a' + expected.size() % 26));
            if (c.operation == kAppend) {
                text.append(piece.c_str());
                expected += piece;
            } else if (c.operation == kAssign) {
                text.assign(piece.c_str());
                expected = piece;
            } else {
                text.replace(-1, 0, piece.c_str());
                expected += piece;
            }
        }
        SCOPED_TRACE(testing::Message() << "operation " << c.operation << ", first length "
                                        << c.lengths[0] << ", steps " << c.lengths.size());
        EXPECT_EQ(text.capacity(), c.capacity);
        EXPECT_EQ(text.c_str(), expected);
        EXPECT_EQ(text.length(), expected.size());
    }
}

TEST(TextBuffer, AppendsCountedAndWholeTexts) {
    TextBuffer text(8);
    text.append("abcdef", 3);
    text.append("xyz", -1);
    text.append("12", 10);  // a count past the text's end stops at the terminator
    text.append("ignored", 0);
    EXPECT_STREQ(text.c_str(), "abcxyz12");
    EXPECT_EQ(text.length(), 8u);

    // a piece of the buffer itself survives the buffer growing under it
    text.append(text.c_str());
    EXPECT_STREQ(text.c_str(), "abcxyz12abcxyz12");
    text.replace(0, 0, text.c_str() + 13);
    EXPECT_STREQ(text.c_str(), "z12abcxyz12abcxyz12");
}

TEST(TextBuffer, AppendsBytesWithNulBytesInside) {
    TextBuffer text(4);
    text.appendBytes("a\0b", 3);
    text.appendBytes("ignored", 0);
    text.appendBytes("\0c\n", 3);
    EXPECT_EQ(std::string(text.c_str(), text.length()), std::string("a\0b\0c\n", 6));
    EXPECT_EQ(text.c_str()[text.length()], '\0');  // still terminated
    EXPECT_EQ(text.capacity(), 8u);
}

TEST(TextBuffer, ReplacesARange) {
    struct Case {
        long position;
        long count;
        const char* text;
        std::string result;
    };
    const Case cases[] = {
        {0, 5, "HELLO", "HELLO world"},
        {6, 5, "there", "hello there"},
        {5, 0, ",", "hello, world"},
        {0, 6, "", "world"},
        {6, -1, "you", "hello you"},       // a negative count runs to the end
        {6, 100, "you", "hello you"},      // so does a count past the end
        {-1, 3, "!", "hello world!"},      // a negative position is the end
        {100, 0, "!", "hello world!"},     // so is one past the end
        {11, 0, "!", "hello world!"},
        {2, 0, "", "hello world"},
        {2, 0, nullptr, "hello world"},
        {0, -1, nullptr, ""},
        {0, 1, "Jell", "Jellello world"},
    };
    for (const Case& c : cases) {
        TextBuffer text(4);
        text.assign("hello world");
        text.replace(c.position, c.count, c.text);
        EXPECT_EQ(text.c_str(), c.result) << c.position << ", " << c.count;
        EXPECT_EQ(text.length(), c.result.size()) << c.position << ", " << c.count;
        EXPECT_EQ(text.capacity() % 4, 0u);
    }
}

TEST(TextBuffer, AssignReplacesTheWholeContent) {
    TextBuffer text(8);
    text.assign("first text");
    text.assign("second");
    EXPECT_STREQ(text.c_str(), "second");
    text.assign("");
    EXPECT_TRUE(text.empty());
    EXPECT_STREQ(text.c_str(), "");
    text.append("again");
    text.clear();
    EXPECT_EQ(text.length(), 0u);
    EXPECT_STREQ(text.c_str(), "");
}

}  // namespace
