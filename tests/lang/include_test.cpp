// include "file.ifs";: another script's tokens in place, as one block, found
// from the including file's folder; messages inside it name it; cycles,
// missing files, folders and files past the size limit are refused at the
// include.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "engine/affine.h"
#include "lang/run_script.h"
#include "script_run.h"
#include "support/test_support.h"

namespace {

using langtest::Capture;

struct Pass {
    bool ok = false;
    std::string out;
    std::string err;
};

class Include : public testing::Test {
protected:
    vorntest::TempDir dir;

    Include() { std::filesystem::create_directories(dir.file("lib")); }

    // Runs main.ifs of the folder with the given text.
    Pass runMain(const std::string& text, uint64_t sizeLimit = uint64_t{1} << 20, bool showSource = false) {
        dir.write("main.ifs", text);
        Affine scene;
        ScriptRun run;
        run.text = text;
        run.scriptPath = dir.file("main.ifs");
        run.includeSizeLimit = sizeLimit;
        run.showSource = showSource;
        Pass r;
        Capture out(std::cout);
        Capture err(std::cerr);
        r.ok = runScript(scene, run);
        r.out = out.text();
        r.err = err.text();
        return r;
    }
};

TEST_F(Include, ReadsTheFileInPlaceFromTheIncludersFolder) {
    dir.write("lib/a.ifs", "echo \"a \", x;\nx = x + 1;\ninclude \"b.ifs\";\n");
    dir.write("lib/b.ifs", "echo \"b \", x;\n");
    const Pass r = runMain("x = 1;\ninclude \"lib/a.ifs\";\necho \"main \", x;\n");
    EXPECT_EQ(r.out, "a 1\nb 2\nmain 2\n");
    EXPECT_EQ(r.err, "");
}

// The file is one statement: a loop runs it every time round (from the
// tokens read the first time), an untaken branch only parses it.
TEST_F(Include, IsOneStatementWhereverItStands) {
    dir.write("step.ifs", "n++;\necho n;\n");
    Pass r = runMain("n = 0;\nfor (i = 0; i < 3; i++) include \"step.ifs\";\nif (0) include \"step.ifs\";\necho \"n=\", n;\n");
    EXPECT_EQ(r.out, "1\n2\n3\nn=3\n");
    EXPECT_EQ(r.err, "");
    // A syntax error in it is found in an untaken branch too.
    dir.write("bad.ifs", "x = 1 2;\n");
    r = runMain("if (0) include \"bad.ifs\";\n");
    EXPECT_EQ(r.err, "error: bad.ifs:1:7: unexpected token: 2\n");
}

// Macros belong to the file that defines them.
TEST_F(Include, KeepsMacrosToTheirFile) {
    dir.write("m.ifs", "K := 5;\necho K;\n");
    const Pass r = runMain("include \"m.ifs\";\necho K;\n");
    EXPECT_EQ(r.out, "5\n0\n");
}

TEST_F(Include, ErrorsNameTheFileAndLine) {
    struct Case {
        const char* file;  // lib/inner.ifs
        const char* error;
    } cases[] = {
        {"x = 1;\n\n  y = 2 3;\n", "error: lib/inner.ifs:3:9: unexpected token: 3\n"},
        {"camera vertical(0,1,0);\n", "error: lib/inner.ifs:1:1: camera position required\n"},
        {"x = max(1);\n", "error: lib/inner.ifs:1:8: too few arguments in function call\n"},
        {"x = 1;\n\x01", "error: lib/inner.ifs:2:1: unexpected char: 0x01\n"},
        {"break;\n", "error: lib/inner.ifs:1:1: break outside a loop\n"},
        // An included file is one block: its braces pair within it.
        {"{ x = 1;\n", "error: lib/inner.ifs:2:1: expecting '}', found ''\n"},
        {"x = 1; }\n", "error: lib/inner.ifs:1:8: expecting EOF, found '}'\n"},
    };
    for (const Case& c : cases) {
        dir.write("lib/inner.ifs", c.file);
        const Pass r = runMain("echo 1;\ninclude \"lib/inner.ifs\";\n");
        EXPECT_FALSE(r.ok) << c.file;
        EXPECT_EQ(r.err, c.error) << c.file;
    }
    // After the included file, the script's own positions again.
    dir.write("lib/inner.ifs", "x = 1;\n");
    EXPECT_EQ(runMain("include \"lib/inner.ifs\";\nx = 1 2;\n").err, "error: line 2:7: unexpected token: 2\n");
}

// At a terminal the line shown is the included file's own.
TEST_F(Include, ShowsTheIncludedFilesLine) {
    dir.write("lib/inner.ifs", "x = 1;\n\ty = 2 3;\n");
    EXPECT_EQ(runMain("echo 1;\ninclude \"lib/inner.ifs\";\n", 1000, true).err,
              "error: lib/inner.ifs:2:8: unexpected token: 3\n\ty = 2 3;\n\t      ^\n");
}

TEST_F(Include, RefusesCyclesMissingFilesFoldersAndLargeFiles) {
    dir.write("lib/c1.ifs", "include \"c2.ifs\";\n");
    dir.write("lib/c2.ifs", "\n  include \"c1.ifs\";\n");
    dir.write("big.ifs", std::string(200, '#') + "\n");
    struct Case {
        std::string main;
        std::string error;
    } cases[] = {
        {"include \"main.ifs\";\n", "error: line 1:9: include cycle: 'main.ifs' is already being read\n"},
        {"x = 1; include \"lib/c1.ifs\";\n", "error: lib/c2.ifs:2:11: include cycle: 'c1.ifs' is already being read\n"},
        {"include \"none.ifs\";\n", "error: line 1:9: can't open included file 'none.ifs'\n"},
        {"include \"lib\";\n", "error: line 1:9: can't open included file 'lib'\n"},
        {"include \"\";\n", "error: line 1:9: can't open included file ''\n"},
        {"include \"big.ifs\";\n", "error: line 1:9: included file 'big.ifs' too large\n"},
        {"include none;\n", "error: line 1:9: expecting double-quoted string, found 'none'\n"},
        {"include 'big.ifs';\n", "error: line 1:9: expecting double-quoted string, found 'big.ifs'\n"},
        {"include \"lib/c2.ifs\" x;\n", "error: line 1:22: expecting ';', found 'x'\n"},
    };
    for (const Case& c : cases) {
        const Pass r = runMain(c.main, 100);
        EXPECT_FALSE(r.ok) << c.main;
        EXPECT_EQ(r.err, c.error) << c.main;
    }
}

}  // namespace
