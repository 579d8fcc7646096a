#include "engine/map_op.h"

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
    return code <= kOpBound ? kCounts[code] : 0;
}

int MapOpTable::add(const MapOp& op) {
    if (records_.empty()) {
        records_.reserve(64);
        records_.push_back(MapOp());
    }
    const int count = mapOpParamCount(op.code);
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const MapOp& r = records_[i];
        if (r.code != op.code) continue;
        bool same = true;
        for (int k = 0; k < count && same; ++k) same = r.params[k] == op.params[k];
        if (same) return static_cast<int>(i);
    }
    // The table grows in steps of 64 records.
    if (records_.size() == records_.capacity()) records_.reserve(records_.size() + 64);
    records_.push_back(op);
    return static_cast<int>(records_.size() - 1);
}
