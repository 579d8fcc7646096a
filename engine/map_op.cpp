/*
 * Interns elementary maps: add() builds a key from the record's code and identifying parameters,
 * looks it up in a hash index, and returns the existing index or appends the record. Writable
 * access marks the index stale, and it is rebuilt from the records before the next lookup.
 */
#include "engine/map_op.h"

#include <cstring>

int mapOpParamCount(uint32_t code) {
    static const int kCounts[] = {
        0,  // id
        3,  // scale
        3,  // translate
        6,  // rotate
        4,  // stretch
        4,  // inverse
        3,  // reflect
        9,  // matrix
        6,  // affine2d
        6,  // rotate_v
        1,  // weight
        0,  // empty
        4,  // bound
    };
    static_assert(sizeof(kCounts) / sizeof(kCounts[0]) == kOpBound + 1,
                  "one parameter count per op code");
    // Codes past kOpBound have no entry and count 0, so such records match on code alone.
    return code <= kOpBound ? kCounts[code] : 0;
}

bool MapOpTable::keyOf(const MapOp& op, Key& key) {
    key.code = op.code;
    key.params.fill(0.0);
    const int count = mapOpParamCount(op.code);
    for (int k = 0; k < count; ++k) {
        const double v = op.params[k];
        // v != v holds only for NaN; such a record gets no key and is always appended.
        if (v != v) return false;
        // Writes -0.0 as 0.0 so both hash to the same bits.
        key.params[k] = v == 0.0 ? 0.0 : v;
    }
    return true;
}

size_t MapOpTable::KeyHash::operator()(const Key& key) const {
    // FNV-1a over the code and the parameters' bits.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t word) {
        for (int i = 0; i < 8; ++i) {
            h ^= (word >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    mix(key.code);
    for (double v : key.params) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        mix(bits);
    }
    return static_cast<size_t>(h);
}

void MapOpTable::rebuildIndex() {
    index_.clear();
    Key key;
    for (size_t i = 0; i < records_.size(); ++i)
        if (keyOf(records_[i], key)) index_.emplace(key, static_cast<int>(i));
    indexStale_ = false;
}

int MapOpTable::add(const MapOp& op) {
    // The identity record takes index 0, so a first identity op returns 0 and any other gets index
    // 1.
    if (records_.empty()) {
        records_.push_back(MapOp());
        indexStale_ = true;
    }
    if (indexStale_) rebuildIndex();
    Key key;
    const bool hasKey = keyOf(op, key);
    if (hasKey) {
        auto it = index_.find(key);
        if (it != index_.end()) return it->second;
    }
    records_.push_back(op);
    const int index = static_cast<int>(records_.size() - 1);
    if (hasKey) index_.emplace(key, index);
    return index;
}
