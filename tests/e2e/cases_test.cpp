// Runs every scene script under tests/cases/<topic>/*.ifs (but the scripts
// that tests share, tests/cases/shared) through vorn and
// compares what it prints with the expectations written in the script
// itself, in comment lines of these forms:
//
//   // args: -r 8x6          extra arguments, split at blanks; the script's
//                            file name is appended last
//   // stdout: <line>        one line of standard output, in order
//   // stderr: <line>        one line of standard error, in order
//   // status: 1             the exit status (0 when not given)
//
// One space after the colon belongs to the form; the rest of the comment is
// the line, exactly. Standard output is compared after the progress text
// (anything up to and including a carriage return) is removed; a line that
// held only progress text disappears. The expected line "finished: *"
// matches any line that begins with "finished:". A script without stdout
// lines expects no standard output at all, and likewise for stderr.
//
// The script is copied into a fresh folder and run there, with HOME pointing
// at that folder, so its output files land beside it. A run still going
// after kTimeLimitSeconds is killed, so a case that hangs fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Far above what any case needs.
const unsigned kTimeLimitSeconds = 120;

struct Case {
    std::string name;  // "<topic>/<file>.ifs"
    fs::path path;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

std::vector<Case> collectCases() {
    std::vector<Case> cases;
    fs::path root = VORN_CASES_DIR;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return cases;
    for (const fs::directory_entry& topic : fs::directory_iterator(root)) {
        // Scripts that tests share, not cases.
        if (!topic.is_directory() || topic.path().filename() == "shared") continue;
        for (const fs::directory_entry& file : fs::directory_iterator(topic.path())) {
            if (file.path().extension() != ".ifs") continue;
            cases.push_back({topic.path().filename().string() + "/" + file.path().filename().string(),
                             file.path()});
        }
    }
    std::sort(cases.begin(), cases.end(),
              [](const Case& a, const Case& b) { return a.name < b.name; });
    return cases;
}

struct Expectations {
    std::vector<std::string> args;
    std::vector<std::string> out;
    std::vector<std::string> err;
    int status = 0;
};

// The value of a "// <key>: value" line, when the line is one.
bool takeValue(const std::string& line, const std::string& key, std::string& value) {
    std::string prefix = "// " + key + ":";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    value = line.substr(prefix.size());
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    return true;
}

Expectations readExpectations(const std::string& script) {
    Expectations e;
    std::istringstream lines(script);
    std::string line;
    std::string value;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (takeValue(line, "args", value)) {
            std::istringstream words(value);
            std::string word;
            while (words >> word) e.args.push_back(word);
        } else if (takeValue(line, "stdout", value)) {
            e.out.push_back(value);
        } else if (takeValue(line, "stderr", value)) {
            e.err.push_back(value);
        } else if (takeValue(line, "status", value)) {
            e.status = std::stoi(value);
        }
    }
    return e;
}

// Splits output into lines; with dropProgress, the text up to each line's
// last carriage return goes, and lines that held only that text vanish.
std::vector<std::string> outputLines(const std::string& text, bool dropProgress) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t cr = line.rfind('\r');
        if (dropProgress && cr != std::string::npos) {
            line.erase(0, cr + 1);
            if (line.empty()) continue;
        }
        lines.push_back(line);
    }
    return lines;
}

bool lineMatches(const std::string& expected, const std::string& actual) {
    const std::string finished = "finished:";
    if (expected == finished + " *") return actual.compare(0, finished.size(), finished) == 0;
    return expected == actual;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += "  " + line + "\n";
    return all.empty() ? "  (nothing)\n" : all;
}

void expectLines(const char* stream, const std::vector<std::string>& expected,
                 const std::vector<std::string>& actual) {
    bool same = expected.size() == actual.size() &&
                std::equal(expected.begin(), expected.end(), actual.begin(), lineMatches);
    EXPECT_TRUE(same) << stream << " expected:\n" << joined(expected) << stream
                      << " was:\n" << joined(actual);
}

class Cases : public testing::TestWithParam<Case> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Cases);

TEST_P(Cases, PrintExpectedOutput) {
    const Case& c = GetParam();
    std::string script = vorntest::readFile(c.path.string());
    Expectations e = readExpectations(script);

    vorntest::TempDir dir;
    std::string fileName = c.path.filename().string();
    dir.write(fileName, script);
    e.args.push_back(fileName);
    vorntest::RunResult r =
        vorntest::runVorn(e.args, dir.path(), {"HOME=" + dir.path()}, kTimeLimitSeconds);

    expectLines("stdout", e.out, outputLines(r.out, true));
    expectLines("stderr", e.err, outputLines(r.err, false));
    EXPECT_EQ(r.status, e.status);
}

std::string caseTestName(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    name.erase(name.size() - 4);  // ".ifs"
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, Cases, testing::ValuesIn(collectCases()), caseTestName);

}  // namespace
