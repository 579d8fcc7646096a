// The tile journal of a still picture: the tiles finished so far, with their
// pixels, kept in a file beside the output (NAME.partial.tiles) and flushed
// as each tile finishes, so that a render ended outright (a kill, a crash)
// can go on with the tiles that are missing.
//
// The file starts with text lines naming what the picture is made from (the
// program's version, the script's text, the seed, the size, the region and
// the settings that change pixels) and how the frame is tiled; then one
// record a tile: its number, its pixel box, its rows of blue-green-red bytes
// and a checksum. A record cut short by the end of the run is dropped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/scene.h"

// What a journal's tiles belong to: a journal of another key is refused.
struct JournalKey {
    std::string version;      // the program's version text
    uint64_t scriptHash = 0;  // of the script's text
    uint32_t seed = 0;
    int width = 0, height = 0;  // the picture
    PixelRect region;           // the part rendered, row 0 the bottom row
    std::string settings;       // what else changes pixels ("normals=fast")
};

// The 64-bit FNV-1a hash of the bytes.
uint64_t fnv1a(const void* data, size_t size, uint64_t hash = 14695981039346656037ull);

// The journal's name for an output name.
std::string journalName(const std::string& output);

class TileJournal : public TileLog {
public:
    ~TileJournal() override;

    // What a journal on disk says it belongs to.
    struct Found {
        bool exists = false;   // there is a file of that name
        bool readable = false; // it is a journal whose lines could be read
        JournalKey key;
        size_t tiles = 0;      // whole tile records in it
    };
    // Reads the journal at path without changing it.
    static Found inspect(const std::string& path);

    // Starts the journal for a render of key: with resume, the tiles of the
    // journal at path (which must be of key: inspect it first) are kept;
    // otherwise any file there is replaced when the frame begins.
    void start(const std::string& path, const JournalKey& key, bool resume);

    const char* begin(int side, int n, size_t tileCount, size_t rendered, const PixelRows& buffer) override;
    bool done(size_t tile) const override;
    void finished(size_t tile, const PixelRect& box, const PixelRows& buffer) override;

    // The render finished and its picture is written: the journal goes.
    void remove();
    // Closes the file, keeping it (a failed or interrupted render).
    void close();

    size_t keptTiles() const { return kept; }
    size_t writtenTiles() const { return written; }
    // The tiles of the region (the whole picture's, or those that meet it).
    size_t tileCount() const { return regionTiles; }

private:
    std::string path;
    JournalKey key;
    bool resume = false;
    std::FILE* file = nullptr;
    std::vector<bool> doneTiles;
    size_t kept = 0;
    size_t written = 0;
    size_t regionTiles = 0;
    bool failed = false;  // a write failed: the render goes on without the journal
};
