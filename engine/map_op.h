// Elementary maps as the script writes them, interned in a table so that a
// Subset refers to its map by index. Index 0 is always the identity record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

enum MapOpCode : uint32_t {
    kOpId = 0,
    kOpScale = 1,
    kOpTranslate = 2,
    kOpRotate = 3,
    kOpStretch = 4,
    kOpInverse = 5,
    kOpReflect = 6,
    kOpMatrix = 7,
    kOpAffine2d = 8,
    kOpRotateV = 9,
    kOpWeight = 10,
    kOpEmpty = 11,
    kOpBound = 12,
};

struct MapOp {
    uint32_t code = kOpId;
    int32_t argCount = 0;    // as written; not compared when interning
    double params[9] = {};   // after defaults; unused ones are 0
    uint32_t reserved = 0;   // always 0
};

// Number of parameters that identify a record of this code (0 for unknown codes).
int mapOpParamCount(uint32_t code);

class MapOpTable {
public:
    // Index of the first record with the same code and the same first
    // mapOpParamCount(code) parameters, appending the record when there is
    // none. The first record ever added is preceded by the identity record.
    // Constant time on average: a hash index finds the record.
    int add(const MapOp& op);
    void clear() {
        records_.clear();
        index_.clear();
        indexStale_ = false;
    }
    bool empty() const { return records_.empty(); }
    int size() const { return static_cast<int>(records_.size()); }
    // A record handed out for writing may change (the preparation turns
    // degrees into radians): the index is rebuilt before the next add.
    MapOp& operator[](int index) {
        indexStale_ = true;
        return records_[index];
    }
    const MapOp& operator[](int index) const { return records_[index]; }

private:
    // What identifies a record: its code and its first parameters, the
    // others zero, and -0.0 written as 0.0 (the two compare equal).
    struct Key {
        uint32_t code;
        std::array<double, 9> params;
        bool operator==(const Key& other) const { return code == other.code && params == other.params; }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    // False when a parameter is not a number: such a record equals no
    // other, so it is never found and has no key.
    static bool keyOf(const MapOp& op, Key& key);
    void rebuildIndex();

    std::vector<MapOp> records_;
    std::unordered_map<Key, int, KeyHash> index_;  // key -> first record with it
    bool indexStale_ = false;
};
