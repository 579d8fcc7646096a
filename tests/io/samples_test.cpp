#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "io/samples.h"
#include "io/text_buffer.h"
#include "support/test_support.h"

namespace {

const char* const unmatchedWarning = "warning: ignoring unmatched [/submenu] entry in samples file\n";

class SamplesTest : public ::testing::Test {
protected:
    void TearDown() override {
        samplesPath.clear();
        loadSamples();  // leaves the table empty and not loaded
    }

    // Writes the samples file and loads it; returns what went to standard error.
    std::string load(const std::string& text) {
        samplesPath = dir.write("vorn.samples", text);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(loadSamples());
        return testing::internal::GetCapturedStderr();
    }

    // The text of the sample with that number, or "<failed>".
    std::string textOf(unsigned number) {
        text.assign("old text");
        if (!loadSampleText(sampleIndex(number), text)) return "<failed>";
        return std::string(text.c_str(), text.length());
    }

    std::string listing() {
        testing::internal::CaptureStdout();
        printSampleList();
        return testing::internal::GetCapturedStdout();
    }

    vorntest::TempDir dir;
    TextBuffer text{128};  // where a sample's script goes
};

// Every line form, classified twice: alone in a file (does it make an
// entry?) and in the middle of a sample's text (kept, dropped, or ending it).
TEST_F(SamplesTest, LineForms) {
    enum Role { text, rem, closing, entry };
    struct Case {
        std::string line;
        Role role;
        int kind;
        std::string name;
    };
    const Case cases[] = {
        {"[sample=\"a b\"]", entry, SampleEntry::kSample, "a b"},
        {"\t  [submenu=\"m\"]", entry, SampleEntry::kSubmenu, "m"},
        {"[include=\"more.samples\"]", entry, SampleEntry::kInclude, "more.samples"},
        {"[separator]", entry, SampleEntry::kSeparator, ""},
        {"[separator] and the rest", entry, SampleEntry::kSeparator, ""},
        {"[sample=\"a]b\"] tail", entry, SampleEntry::kSample, "a]b"},
        {"[sample=\"say \"hi\"\"]", entry, SampleEntry::kSample, "say \"hi\""},
        {"[sample=\"\"]", entry, SampleEntry::kSample, ""},
        {"sample[demo]", entry, SampleEntry::kSample, "demo"},
        {"sample[-extra] x", entry, SampleEntry::kInclude, "-extra"},
        {"[rem] a remark", rem, 0, ""},
        {"[/sample]", closing, 0, ""},
        {"[/submenu]", closing, 0, ""},
        {"[sample=x]", text, 0, ""},
        {"[sample=\"x\"", text, 0, ""},
        {"[samples=\"x\"]", text, 0, ""},
        {"[sample =\"x\"]", text, 0, ""},
        {"[SAMPLE=\"x\"]", text, 0, ""},
        {"[separator", text, 0, ""},
        {"[/include]", text, 0, ""},
        {"[/separator]", text, 0, ""},
        {"[/sample", text, 0, ""},
        {"sample[open", text, 0, ""},
        {"x = 1; [sample=\"y\"]", text, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string warning = c.line == "[/submenu]" ? unmatchedWarning : "";

        EXPECT_EQ(load(c.line + "\n"), warning);
        const std::vector<SampleEntry>& entries = sampleEntries();
        if (c.role == entry) {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].kind, c.kind);
            EXPECT_EQ(entries[0].depth, 0);
            EXPECT_EQ(entries[0].name, c.name);
        } else {
            EXPECT_TRUE(entries.empty());
        }

        EXPECT_EQ(load("[sample=\"s\"]\nbefore\n" + c.line + "\nafter\n[/sample]\n"), warning);
        std::string expected = c.role == text  ? "before\n" + c.line + "\nafter\n"
                               : c.role == rem ? "before\nafter\n"
                                               : "before\n";
        EXPECT_EQ(textOf(0), expected);
    }
}

// The warnings go through the sink the caller gives (a job's, a quiet
// one): the process's streams get nothing, and the table loads all the same.
TEST_F(SamplesTest, WarningsGoThroughTheSinkGiven) {
    samplesPath = dir.write("vorn.samples", "[/submenu]\n[sample=\"a\"]\n[/submenu]\n");
    std::ostringstream out, err;
    Diagnostics sink(out, err);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loadSamples(sink));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), std::string(unmatchedWarning) + unmatchedWarning);
    EXPECT_STREQ(sampleName(sampleIndex(0)), "a");

    testing::internal::CaptureStderr();
    EXPECT_TRUE(loadSamples(Diagnostics::none()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(sampleName(sampleIndex(0)), "a");
}

TEST_F(SamplesTest, NestedMenusListAndNumberSamples) {
    std::string warnings = load(
        "[rem] the gallery\n"
        "\n"
        "[sample=\"first\"]\n"
        "\tcamera position(0,0,-5) vertical(0,1,0);\n"
        "[/sample]\n"
        "   [submenu=\"Trees\"]\n"
        "\t[sample=\"oak\"]\n"
        "\t[/sample]\n"
        "\n"
        "\t[separator]\n"
        "\t[submenu=\"Small\"]\n"
        "\t\t[sample=\"twig\"]\n"
        "\t\t[/sample]\n"
        "\t[/submenu]\n"
        "\t[include=\"extra.samples\"]\n"
        "\tsample[leaf]\n"
        "[/submenu]\n"
        "[/submenu]\n"
        "[separator]\n"
        "sample[last]\n");
    EXPECT_EQ(warnings, unmatchedWarning);

    // Only samples take numbers, so the listed number is the one "-s" builds.
    EXPECT_EQ(listing(),
              " 0: first\n"
              "    [Trees]\n"
              "     1: oak\n"
              "        -\n"
              "        [Small]\n"
              "         2: twig\n"
              "        include: extra.samples\n"
              "     3: leaf\n"
              "    -\n"
              " 4: last\n");

    const char* names[] = {"first", "oak", "twig", "leaf", "last"};
    for (unsigned n = 0; n < 5; ++n) {
        int index = sampleIndex(n);
        ASSERT_GE(index, 0);
        EXPECT_STREQ(sampleName(index), names[n]);
        EXPECT_EQ(sampleEntries()[size_t(index)].kind, SampleEntry::kSample);
    }
    EXPECT_EQ(sampleIndex(2), 5);
    EXPECT_EQ(sampleEntries()[5].depth, 2);
    EXPECT_EQ(sampleIndex(5), -1);
    EXPECT_EQ(sampleName(-1), nullptr);
    EXPECT_EQ(sampleName(int(sampleEntries().size())), nullptr);
}

TEST_F(SamplesTest, TextIsFoundByItsPathAndDeindented) {
    load("[submenu=\"A\"]\n"
         "\t[sample=\"x\"]\n"
         "\t\ta1\n"
         "\t[/sample]\n"
         "[/submenu]\n"
         "[submenu=\"B\"]\n"
         "\t[sample=\"x\"]\n"
         "\t\tb1\n"
         "\t\t[rem] not part of the text\n"
         "\t\t\tdeeper\n"
         "\n"
         "\t\n"
         "\tone tab\n"
         "\t\ttwo tabs again\n"
         "  spaced\n"
         "\tafter\n"
         "\t[/sample]\n"
         "\t[sample=\"x\"]\n"
         "\t\tsecond copy\n"
         "\t[/sample]\n"
         "[/submenu]\n");
    EXPECT_EQ(textOf(0), "a1\n");
    // The indentation removed is the smallest seen so far: two tabs until the
    // one-tab line, then one; spaces are not indentation.
    EXPECT_EQ(textOf(1),
              "b1\n"
              "\tdeeper\n"
              "\n"
              "\n"
              "one tab\n"
              "\ttwo tabs again\n"
              "  spaced\n"
              "\tafter\n");
    // The same path again: the first sample with it is the one found.
    EXPECT_EQ(textOf(2), textOf(1));
}

TEST_F(SamplesTest, EdgesOfTheFile) {
    struct Case {
        std::string file;
        unsigned samples;   // entries loaded as samples
        unsigned number;    // sample to load
        std::string text;   // its text, or "<failed>"
    };
    std::string line299(299, 'x');
    std::string line300(300, 'y');
    std::string line1000(1000, 'z');
    std::string line100000(100000, 'w');
    const Case cases[] = {
        // A submenu left open holds the rest of the file.
        {"[submenu=\"open\"]\n[sample=\"in\"]\nt\n[/sample]\n[sample=\"also\"]\nu\n", 2, 1, "u\n"},
        // A closed submenu takes its partial match with it: B's x is not
        // mistaken for A's although A was met first.
        {"[submenu=\"A\"]\n[/submenu]\n[submenu=\"B\"]\n[sample=\"x\"]\nb\n[/sample]\n[/submenu]\n"
         "[submenu=\"A\"]\n[sample=\"x\"]\na\n[/sample]\n[/submenu]\n",
         2, 1, "a\n"},
        // An unmatched [/submenu] before the sample makes the search fail.
        {"[/submenu]\n[sample=\"s\"]\nt\n[/sample]\n", 1, 0, "<failed>"},
        // A last line without newline still counts; carriage returns stay.
        {"[sample=\"s\"]\r\nfirst\r\nlast", 1, 0, "first\r\nlast\n"},
        // A sample tag on the last line has an empty text.
        {"[sample=\"s\"]", 1, 0, ""},
        // Lines of any length are read whole, in the text and between samples.
        {"[sample=\"s\"]\n" + line299 + "\n[/sample]\n[sample=\"t\"]\n", 2, 0, line299 + "\n"},
        {"[sample=\"s\"]\n" + line300 + "\nmore\n[/sample]\n[sample=\"t\"]\n", 2, 0,
         line300 + "\nmore\n"},
        {"[sample=\"s\"]\n" + line1000 + "\n[/sample]\n" + line100000 + "\n[sample=\"t\"]\n" +
             line100000 + "\nend\n",
         2, 1, line100000 + "\nend\n"},
        // NUL bytes stay in the text, where the scanner reports them.
        {std::string("[sample=\"s\"]\na\0b\n", 17), 1, 0, std::string("a\0b\n", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 40));
        load(c.file);
        unsigned samples = 0;
        for (const SampleEntry& e : sampleEntries()) samples += e.kind == SampleEntry::kSample;
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(textOf(c.number), c.text);
    }
}

TEST_F(SamplesTest, WhatCannotBeLoaded) {
    load("[submenu=\"m\"]\n[sample=\"s\"]\nt\n[/sample]\n[/submenu]\n[include=\"i\"]\n");
    EXPECT_FALSE(loadSampleText(0, text));  // a submenu
    EXPECT_FALSE(loadSampleText(2, text));  // an include
    EXPECT_FALSE(loadSampleText(3, text));  // outside the table
    EXPECT_FALSE(loadSampleText(-1, text));
    EXPECT_TRUE(loadSampleText(1, text));

    // The file went away after loading: the text cannot be cut out.
    std::remove(samplesPath.c_str());
    EXPECT_FALSE(loadSampleText(1, text));

    // No file, or no path: nothing loads, and the lookups load nothing either.
    for (const std::string& path : {samplesPath, std::string()}) {
        samplesPath = path;
        EXPECT_FALSE(loadSamples());
        EXPECT_TRUE(sampleEntries().empty());
        EXPECT_EQ(sampleIndex(0), -1);
        EXPECT_EQ(sampleName(0), nullptr);
        EXPECT_FALSE(loadSampleText(0, text));
    }
}

}  // namespace
