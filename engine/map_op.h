// Elementary maps as the script writes them, interned in a table so that a
// Subset refers to its map by index. Index 0 is always the identity record.
#pragma once

#include <cstddef>
#include <cstdint>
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
    int add(const MapOp& op);
    void clear() { records_.clear(); }
    bool empty() const { return records_.empty(); }
    int size() const { return static_cast<int>(records_.size()); }
    MapOp& operator[](int index) { return records_[index]; }
    const MapOp& operator[](int index) const { return records_[index]; }

private:
    std::vector<MapOp> records_;
};
