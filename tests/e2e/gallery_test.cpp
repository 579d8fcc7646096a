// The README's gallery cannot go stale: its pictures are rendered again by
// the same script that made them (docs/gallery/render.sh, behind "make
// gallery") and must match pixel for pixel at their own size; the README
// shows exactly the pictures of the gallery's list.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const std::string kSource = VORN_SOURCE_DIR;
const std::string kGallery = kSource + "/docs/gallery";

// The files named by the gallery's list, in its order.
std::vector<std::string> listedFiles() {
    std::vector<std::string> files;
    std::ifstream list(kGallery + "/gallery.txt");
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string number, file;
        fields >> number >> file;
        files.push_back(file);
    }
    return files;
}

// Width and height from a PNG's header; 0 x 0 for anything else.
std::pair<uint32_t, uint32_t> pngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    return {be32(16), be32(20)};
}

// The pixels as 8-bit RGB, whatever colour type the file was saved with.
std::string rgbPixels(const std::string& path) {
    return vorntest::commandOutput("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
}

TEST(Gallery, PicturesMatchFreshRenders) {
    const std::vector<std::string> files = listedFiles();
    ASSERT_FALSE(files.empty());
    vorntest::TempDir dir;
    vorntest::CommandResult run = vorntest::runCommand("'" + kGallery + "/render.sh' '" VORN_BINARY "' '" +
                                                       dir.path() + "' 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const std::string& file : files) {
        SCOPED_TRACE(file + ": run `make gallery` when a picture changes on purpose");
        const std::string shown = kGallery + "/" + file;
        const std::string fresh = dir.file(file);
        const auto size = pngSize(vorntest::readFile(shown));
        ASSERT_NE(size.first, 0u) << "not a PNG picture";
        EXPECT_EQ(pngSize(vorntest::readFile(fresh)), size);
        const std::string pixels = rgbPixels(shown);
        EXPECT_EQ(pixels.size(), size_t{size.first} * size.second * 3);
        EXPECT_TRUE(pixels == rgbPixels(fresh)) << "the pixels differ";
    }
}

TEST(Gallery, TheReadmeShowsTheListedPictures) {
    const std::string readme = vorntest::readFile(kSource + "/README.md");
    std::set<std::string> shown;
    const std::regex picture(R"(docs/gallery/([A-Za-z0-9._-]+\.png))");
    for (std::sregex_iterator it(readme.begin(), readme.end(), picture), end; it != end; ++it)
        shown.insert((*it)[1]);
    const std::vector<std::string> files = listedFiles();
    EXPECT_EQ(shown, std::set<std::string>(files.begin(), files.end()));
}

}  // namespace
