// Every example and every sample of the library, rendered small, must give
// exactly the bytes recorded in picture_checksums.txt. A speed change that
// alters one pixel fails here. When a picture changes on purpose, run
// `make checksums` and say in the commit why the pictures moved.
//
// The same table checks that neither the thread count nor the memory budget
// changes a byte: tiles are fixed by the budget's cap alone and each tile's
// pixels land at their own place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using vorntest::RunResult;
using vorntest::TempDir;

const std::string kTable = std::string(VORN_SOURCE_DIR) + "/tests/e2e/picture_checksums.txt";
const int kSampleCount = 34;

// A job: the arguments that pick the scene, named as in the table.
struct Job {
    std::string name;
    std::vector<std::string> args;
};

std::vector<Job> allJobs() {
    std::vector<Job> jobs;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(std::string(VORN_SOURCE_DIR) + "/examples"))
        if (entry.path().extension() == ".ifs") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) jobs.push_back({"examples/" + fs::path(file).filename().string(), {file}});
    for (int n = 0; n < kSampleCount; ++n) jobs.push_back({"sample " + std::to_string(n), {"-s", std::to_string(n)}});
    return jobs;
}

// 64-bit FNV-1a of a file's bytes, in hexadecimal.
std::string checksum(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Renders a job at 64x48 (or size) with the extra options into a fresh folder and
// returns the checksum of the one file it wrote (a BMP, or an AVI for an
// animation); empty after a failed run.
std::string render(const Job& job, const std::vector<std::string>& extra, std::string& why,
                   const std::string& size = "64x48") {
    TempDir dir;
    std::vector<std::string> args = {"-r", size};
    args.insert(args.end(), extra.begin(), extra.end());
    // A script is copied into the folder, so its output lands there too.
    for (const std::string& a : job.args) {
        if (a.size() > 4 && a.compare(a.size() - 4, 4, ".ifs") == 0) {
            const std::string copy = fs::path(a).filename().string();
            fs::copy_file(a, dir.file(copy));
            args.push_back(copy);
        } else {
            args.push_back(a);
        }
    }
    const RunResult run = vorntest::runVorn(args, dir.path());
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() != ".ifs") written.push_back(entry.path().string());
    if (run.status != 0 || written.size() != 1) {
        why = "status " + std::to_string(run.status) + ", " + std::to_string(written.size()) + " files, stderr: " + run.err;
        return "";
    }
    return checksum(vorntest::readFile(written[0]));
}

std::map<std::string, std::string> readTable() {
    std::map<std::string, std::string> table;
    std::ifstream in(kTable);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.rfind(' ');
        if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
        table[line.substr(0, space)] = line.substr(space + 1);
    }
    return table;
}

TEST(PictureChecksums, EveryExampleAndSampleGivesItsRecordedBytes) {
    const std::vector<Job> jobs = allJobs();
    if (std::getenv("VORN_UPDATE_CHECKSUMS")) {
        std::ofstream out(kTable);
        out << "# Checksums (64-bit FNV-1a) of every example and sample rendered at 64x48.\n"
            << "# Regenerate with `make checksums` when a picture changes on purpose.\n";
        for (const Job& job : jobs) {
            std::string why;
            const std::string sum = render(job, {}, why);
            ASSERT_FALSE(sum.empty()) << job.name << ": " << why;
            out << job.name << ' ' << sum << '\n';
        }
        return;
    }
    const std::map<std::string, std::string> table = readTable();
    ASSERT_EQ(table.size(), jobs.size()) << "the table and the scenes disagree; run make checksums";
    for (const Job& job : jobs) {
        std::string why;
        EXPECT_EQ(render(job, {}, why), table.at(job.name)) << job.name << " " << why;
    }
}

// Scenes with random choice, stereo, a section, reflections, an animation and
// graph-directed sets, large enough for many tiles, under several thread
// counts and memory budgets: every run gives the bytes of the first.
TEST(PictureChecksums, ThreadsAndBudgetChangeNoByte) {
    const std::vector<std::string> names = {"examples/tree.ifs",   "examples/stereo.ifs",  "examples/section.ifs",
                                            "examples/mirror.ifs", "examples/turning_sponge.ifs",
                                            "sample 9",            "sample 12",            "sample 24"};
    const std::vector<std::vector<std::string>> settings = {
        {"--threads=1"}, {"--threads=2"}, {"--threads=7"}, {"-m", "1", "--threads=1"}, {"-m", "1", "--threads=3"}};
    int checked = 0;
    for (const Job& job : allJobs()) {
        if (std::find(names.begin(), names.end(), job.name) == names.end()) continue;
        std::string first;
        for (const auto& extra : settings) {
            std::string why;
            std::string label;
            for (const std::string& a : extra) label += a + " ";
            const std::string sum = render(job, extra, why, "200x150");
            ASSERT_FALSE(sum.empty()) << job.name << " with " << label << why;
            if (first.empty()) first = sum;
            EXPECT_EQ(sum, first) << job.name << " with " << label;
        }
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(names.size()));
}

}  // namespace
