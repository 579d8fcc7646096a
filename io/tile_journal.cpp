/*
 * Keeps a journal beside an output of the tiles already rendered, so that a resumed run can reuse
 * them. The file is text header lines (the key, a tiles line, then the data line) followed by
 * binary records, each a head, the tile's RGB rows and a checksum. start records the path and key,
 * and begin must come next: it reloads the old records into the frame buffer and goes on after
 * them, or writes a new header. finished appends one record per tile, and inspect reads a journal
 * without changing it.
 */
#include "io/tile_journal.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>


namespace {

const char* const kFirstLine = "vorn tile journal";
const char* const kDataLine = "data";
const uint32_t kRecordMark = 0x454c4954;  // "TILE" in little-endian order

const char* const kOtherTiles =
    "the tile journal was written for other tiles (another memory budget): run without --resume";

// The key as header lines; readHeader reads them back in any order, and a field left out keeps its
// default.
std::string keyLines(const JournalKey& key) {
    char line[256];
    std::string text = std::string(kFirstLine) + "\n";
    text += "version " + key.version + "\n";
    std::snprintf(line, sizeof line, "script %016" PRIx64 "\nseed %u\nsize %dx%d\nregion %d,%d,%d,%d\n",
                  key.scriptHash, key.seed, key.width, key.height, key.region.x0, key.region.y0,
                  key.region.x1, key.region.y1);
    text += line;
    text += "settings " + key.settings + "\n";
    return text;
}

// One line of the header without its newline; false at the end of the file
// or on a line too long to be one.
bool readLine(std::FILE* file, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') return true;
        line += static_cast<char>(c);
        // A line past 4096 characters marks the file as no journal, so a binary file cannot make
        // the line grow without end.
        if (line.size() > 4096) return false;
    }
    return false;
}

bool startsWith(const std::string& text, const char* prefix, std::string& rest) {
    const size_t n = std::strlen(prefix);
    if (text.compare(0, n, prefix) != 0) return false;
    rest = text.substr(n);
    return true;
}

struct Header {
    JournalKey key;
    int side = 0, n = 0;
    size_t count = 0;
    bool tiled = false;  // the tiles line was there
};

// Reads the header lines up to the data line; false for anything else.
bool readHeader(std::FILE* file, Header& header) {
    std::string line, rest;
    // The first line must match exactly. After it, each line is a key field or the tiles line
    // until the data line, and any other line rejects the file.
    if (!readLine(file, line) || line != kFirstLine) return false;
    for (;;) {
        if (!readLine(file, line)) return false;
        if (line == kDataLine) return true;
        JournalKey& key = header.key;
        if (startsWith(line, "version ", rest)) {
            key.version = rest;
        } else if (startsWith(line, "script ", rest)) {
            if (std::sscanf(rest.c_str(), "%" SCNx64, &key.scriptHash) != 1) return false;
        } else if (startsWith(line, "seed ", rest)) {
            if (std::sscanf(rest.c_str(), "%u", &key.seed) != 1) return false;
        } else if (startsWith(line, "size ", rest)) {
            if (std::sscanf(rest.c_str(), "%dx%d", &key.width, &key.height) != 2) return false;
        } else if (startsWith(line, "region ", rest)) {
            if (std::sscanf(rest.c_str(), "%d,%d,%d,%d", &key.region.x0, &key.region.y0, &key.region.x1,
                            &key.region.y1) != 4)
                return false;
        } else if (startsWith(line, "settings ", rest)) {
            key.settings = rest;
        } else if (startsWith(line, "tiles ", rest)) {
            if (std::sscanf(rest.c_str(), "%d %d %zu", &header.side, &header.n, &header.count) != 3) return false;
            header.tiled = true;
        } else {
            return false;
        }
    }
}

struct RecordHead {
    uint32_t mark, tile;
    int32_t x0, y0, x1, y1;
};

// Reads the record at the file's position; with buffer, its rows go there.
// False at the end of the file or for a record cut short, out of place or
// with a wrong checksum (then nothing from it counts).
bool readRecord(std::FILE* file, size_t tileCount, int columns, int rows, const PixelRows* buffer,
                std::vector<uint8_t>& bytes, RecordHead& head) {
    // The head is read as raw bytes in the layout finished writes: six 32-bit fields, 24 bytes, in
    // the host's byte order.
    if (std::fread(&head, sizeof head, 1, file) != 1) return false;
    // The box is checked against the region before anything is allocated, so a damaged head cannot
    // ask for more bytes than one region holds.
    if (head.mark != kRecordMark || head.tile >= tileCount || head.x0 < 0 || head.x0 >= head.x1 ||
        head.x1 > columns || head.y0 < 0 || head.y0 >= head.y1 || head.y1 > rows)
        return false;
    const size_t rowBytes = size_t(head.x1 - head.x0) * 3;
    bytes.resize(rowBytes * size_t(head.y1 - head.y0));
    uint64_t stored = 0;
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fread(&stored, sizeof stored, 1, file) != 1)
        return false;
    // The checksum chains the head into the rows, as finished computes it. A 10 by 4 box makes a
    // record of 24 head bytes, 120 pixel bytes and 8 checksum bytes.
    if (fnv1a(bytes.data(), bytes.size(), fnv1a(&head, sizeof head)) != stored) return false;
    // Rows are copied only once the checksum has passed, so a torn last record leaves the buffer
    // as it was.
    if (buffer)
        for (int y = head.y0; y < head.y1; ++y)
            std::memcpy(buffer->pixels + size_t(y) * buffer->rowStride + size_t(head.x0) * 3,
                        bytes.data() + size_t(y - head.y0) * rowBytes, rowBytes);
    return true;
}

}  // namespace

// Xors in each byte, then multiplies; passing an earlier result as hash carries the hash on over
// more bytes.
uint64_t fnv1a(const void* data, size_t size, uint64_t hash) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string journalName(const std::string& output) {
    return output + ".partial.tiles";
}

TileJournal::~TileJournal() {
    close();
}

// Counts the whole records after the header up to the first bad one. A header without a tiles line
// counts no tiles.
TileJournal::Found TileJournal::inspect(const std::string& path) {
    Found found;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return found;
    found.exists = true;
    Header header;
    if (readHeader(file, header)) {
        found.readable = true;
        found.key = header.key;
        if (header.tiled) {
            std::vector<uint8_t> bytes;
            RecordHead head;
            const PixelRect& r = header.key.region;
            while (readRecord(file, header.count, r.columns(), r.rows(), nullptr, bytes, head)) ++found.tiles;
        }
    }
    std::fclose(file);
    return found;
}

void TileJournal::start(const std::string& journalPath, const JournalKey& journalKey, bool resumeRun) {
    path = journalPath;
    key = journalKey;
    resume = resumeRun;
}

// Returns a message only when a resumed journal was made for another tiling. In every other case
// it returns nullptr, even when no journal can be written, which failed then records.
const char* TileJournal::begin(int side, int n, size_t tileCount, size_t rendered, const PixelRows& buffer) {
    close();
    regionTiles = rendered;
    doneTiles.assign(tileCount, false);
    kept = written = 0;
    failed = false;
    const int columns = key.region.columns(), rows = key.region.rows();

    if (resume) {
        std::FILE* old = std::fopen(path.c_str(), "r+b");
        Header header;
        if (old && readHeader(old, header) && header.tiled) {
            // A tiling that differs in side, n or count rejects the old journal whole, and the old
            // file is left unchanged.
            if (header.side != side || header.n != n || header.count != tileCount) {
                std::fclose(old);
                return kOtherTiles;
            }
            // The tiles kept go into the frame buffer; the journal goes on
            // after the last whole record.
            std::vector<uint8_t> bytes;
            RecordHead head;
            long end = std::ftell(old);
            while (readRecord(old, tileCount, columns, rows, &buffer, bytes, head)) {
                // kept counts distinct tiles, so a tile recorded twice adds one.
                if (!doneTiles[head.tile]) ++kept;
                doneTiles[head.tile] = true;
                end = std::ftell(old);
            }
            // Cutting at the end of the last whole record drops a torn tail. If the cut fails, a
            // new journal is started and no tile counts as done, though the pixels already read
            // stay in the buffer.
            if (std::fflush(old) == 0 && ftruncate(fileno(old), end) == 0 && std::fseek(old, end, SEEK_SET) == 0) {
                file = old;
                return nullptr;
            }
            std::fclose(old);
            doneTiles.assign(tileCount, false);
            kept = 0;
        } else if (old) {
            std::fclose(old);
        }
    }

    // A new journal.
    file = std::fopen(path.c_str(), "wb");
    if (!file) {
        failed = true;
        return nullptr;
    }
    char line[96];
    std::snprintf(line, sizeof line, "tiles %d %d %zu\n", side, n, tileCount);
    const std::string header = keyLines(key) + line + kDataLine + "\n";
    // A header that cannot be written whole turns the journal off for this render.
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size() || std::fflush(file) != 0) {
        failed = true;
        close();
    }
    return nullptr;
}

bool TileJournal::done(size_t tile) const {
    return tile < doneTiles.size() && doneTiles[tile];
}

// The tile counts as done even with no journal. Each row is hashed as it is written, so the
// checksum covers the bytes readRecord reads back.
void TileJournal::finished(size_t tile, const PixelRect& box, const PixelRows& buffer) {
    if (tile < doneTiles.size()) doneTiles[tile] = true;
    if (!file || failed) return;
    RecordHead head{kRecordMark, static_cast<uint32_t>(tile), box.x0, box.y0, box.x1, box.y1};
    const size_t rowBytes = size_t(box.columns()) * 3;
    uint64_t hash = fnv1a(&head, sizeof head);
    bool ok = std::fwrite(&head, sizeof head, 1, file) == 1;
    for (int y = box.y0; ok && y < box.y1; ++y) {
        const uint8_t* row = buffer.pixels + size_t(y) * buffer.rowStride + size_t(box.x0) * 3;
        hash = fnv1a(row, rowBytes, hash);
        ok = std::fwrite(row, 1, rowBytes, file) == rowBytes;
    }
    // Each record is flushed, so a run that stops leaves at most its last record torn, and begin
    // cuts that record off.
    ok = ok && std::fwrite(&hash, sizeof hash, 1, file) == 1 && std::fflush(file) == 0;
    if (ok) {
        ++written;
    } else {
        // A full disk ends the journal, not the render.
        failed = true;
        close();
    }
}

void TileJournal::remove() {
    close();
    if (!path.empty()) std::remove(path.c_str());
}

void TileJournal::close() {
    if (file) std::fclose(file);
    file = nullptr;
}
