// The tile journal on its own: tiles written as they finish come back into
// a frame buffer, a record cut short is dropped, and a journal of other
// tiles is refused and left as it was.
#include "io/tile_journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "support/test_support.h"

namespace {

// A 6 x 4 pixel buffer, each byte numbered.
struct Buffer {
    // Four rows of 20 bytes each: 18 for six 3-byte pixels and two filler bytes to reach the
    // stride of 20.
    std::vector<uint8_t> bytes;
    PixelRows rows;
    // Byte i holds start + i, wrapping at 256, so buffers made with starts 1 and 200 differ at
    // every byte and a copied byte shows where it came from.
    explicit Buffer(uint8_t start) : bytes(4 * 20) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(start + i);
        rows.pixels = bytes.data();
        rows.rowStride = 20;
    }
};

// Every field is set so that inspect can be checked to hand them back; the resumed journal is
// started with this same key.
JournalKey key() {
    JournalKey k;
    k.version = "test 1";
    k.scriptHash = fnv1a("scene", 5);
    k.seed = 9;
    k.width = 6;
    k.height = 4;
    k.region = PixelRect{0, 0, 6, 4};
    k.settings = "normals=full";
    return k;
}

TEST(TileJournal, TilesComeBackIntoTheBufferAndACutRecordIsDropped) {
    vorntest::TempDir dir;
    const std::string path = dir.file("p.png.partial.tiles");
    EXPECT_EQ(journalName(dir.file("p.png")), path);
    Buffer source(1);
    {
        TileJournal journal;
        journal.start(path, key(), false);
        // A null result means begin accepted the layout; the resumed journal passes the same
        // arguments.
        ASSERT_EQ(journal.begin(3, 1, 4, 4, source.rows), nullptr);
        // Tiles are recorded in the order they finish, 0, 3, then 1, and tile 2 is never written.
        journal.finished(0, PixelRect{0, 0, 3, 2}, source.rows);
        journal.finished(3, PixelRect{3, 2, 6, 4}, source.rows);
        journal.finished(1, PixelRect{0, 2, 3, 4}, source.rows);
        EXPECT_EQ(journal.writtenTiles(), 3u);
        journal.close();
    }
    // inspect reads the file without starting a journal, reporting whether it is readable, the key
    // it holds and how many whole tile records follow.
    TileJournal::Found found = TileJournal::inspect(path);
    ASSERT_TRUE(found.readable);
    EXPECT_EQ(found.tiles, 3u);
    EXPECT_EQ(found.key.seed, 9u);
    EXPECT_EQ(found.key.scriptHash, key().scriptHash);
    EXPECT_EQ(found.key.region.x1, 6);
    EXPECT_EQ(found.key.settings, "normals=full");

    // The last record loses its checksum's last byte.
    std::string bytes = vorntest::readFile(path);
    // Writing the bytes back one short cuts the last record, tile 1's, so only tiles 0 and 3 still
    // count.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size() - 1, f);
    std::fclose(f);
    EXPECT_EQ(TileJournal::inspect(path).tiles, 2u);

    // The target starts different from the source at every byte, so a byte that matches must have
    // been copied back from the journal.
    Buffer target(200);
    TileJournal resumed;
    resumed.start(path, key(), true);
    ASSERT_EQ(resumed.begin(3, 1, 4, 4, target.rows), nullptr);
    EXPECT_EQ(resumed.keptTiles(), 2u);
    EXPECT_TRUE(resumed.done(0));
    EXPECT_TRUE(resumed.done(3));
    EXPECT_FALSE(resumed.done(1));
    EXPECT_FALSE(resumed.done(2));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // Tile 0 covers x 0 to 2, y 0 to 1, and tile 3 covers x 3 to 5, y 2 to 3; only those
            // pixels take the source bytes, the rest keep 200 + i.
            const bool kept = (x < 3 && y < 2) || (x >= 3 && y >= 2);
            for (int c = 0; c < 3; ++c) {
                const size_t i = size_t(y) * 20 + size_t(x) * 3 + c;
                EXPECT_EQ(target.bytes[i], kept ? source.bytes[i] : uint8_t(200 + i)) << x << "," << y;
            }
        }
    // The journal goes on after the whole records.
    resumed.finished(1, PixelRect{0, 2, 3, 4}, source.rows);
    // The new tile 1 record goes after the two whole ones, bringing the count back to three.
    resumed.close();
    EXPECT_EQ(TileJournal::inspect(path).tiles, 3u);
    resumed.remove();
    EXPECT_FALSE(TileJournal::inspect(path).exists);
}

TEST(TileJournal, AJournalOfOtherTilesIsRefusedAndKept) {
    vorntest::TempDir dir;
    const std::string path = dir.file("p.png.partial.tiles");
    Buffer source(1);
    {
        TileJournal journal;
        journal.start(path, key(), false);
        ASSERT_EQ(journal.begin(3, 1, 4, 4, source.rows), nullptr);
        journal.finished(0, PixelRect{0, 0, 3, 2}, source.rows);
    }
    const std::string before = vorntest::readFile(path);
    for (int side : {2, 4}) {
        TileJournal resumed;
        resumed.start(path, key(), true);
        // The journal was written for side 3, so begin refuses it for side 2 and side 4 alike.
        EXPECT_NE(resumed.begin(side, 1, 4, 4, source.rows), nullptr) << side;
        // Neither the refusal nor remove on the refused journal changes the file's bytes.
        resumed.remove();
        EXPECT_EQ(vorntest::readFile(path), before) << side;
    }
    // Not resumed: the journal starts afresh.
    TileJournal fresh;
    // With resume false, the file is written anew for the new layout although it matched the key,
    // leaving a readable journal with no tiles.
    fresh.start(path, key(), false);
    ASSERT_EQ(fresh.begin(2, 1, 6, 6, source.rows), nullptr);
    fresh.close();
    EXPECT_EQ(TileJournal::inspect(path).tiles, 0u);
    EXPECT_TRUE(TileJournal::inspect(path).readable);
}

}  // namespace
