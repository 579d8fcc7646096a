#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/map_op.h"

namespace {

MapOp op(uint32_t code, std::vector<double> params) {
    MapOp record;
    record.code = code;
    for (size_t i = 0; i < params.size(); ++i) record.params[i] = params[i];
    return record;
}

// The table as a plain list searched from the start: the meaning the
// indexed table must keep.
struct ListTable {
    std::vector<MapOp> records;
    int add(const MapOp& o) {
        if (records.empty()) records.push_back(MapOp());
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].code != o.code) continue;
            bool same = true;
            for (int k = 0; k < mapOpParamCount(o.code); ++k) same = same && records[i].params[k] == o.params[k];
            if (same) return static_cast<int>(i);
        }
        records.push_back(o);
        return static_cast<int>(records.size() - 1);
    }
};

}  // namespace

TEST(MapOpTable, FindsRecordsByTheirComparedParametersOnly) {
    MapOpTable table;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(table.add(op(kOpScale, {2, 2, 2})), 1);
    EXPECT_EQ(table.add(op(kOpTranslate, {2, 2, 2})), 2);  // same numbers, other code
    EXPECT_EQ(table.add(op(kOpScale, {2, 2, 2})), 1);
    // -0.0 equals 0.0.
    EXPECT_EQ(table.add(op(kOpReflect, {-0.0, 1, 0})), 3);
    EXPECT_EQ(table.add(op(kOpReflect, {0.0, 1, -0.0})), 3);
    // Numbers past the code's parameters are not compared.
    EXPECT_EQ(table.add(op(kOpWeight, {0.5, 7})), 4);
    EXPECT_EQ(table.add(op(kOpWeight, {0.5, 9})), 4);
    // id and empty have no parameters: the first record of the code matches.
    EXPECT_EQ(table.add(op(kOpId, {})), 0);
    EXPECT_EQ(table.add(op(kOpEmpty, {})), 5);
    EXPECT_EQ(table.add(op(kOpEmpty, {3})), 5);
    // A record holding a NaN equals nothing, not even itself.
    EXPECT_EQ(table.add(op(kOpScale, {nan, 1, 1})), 6);
    EXPECT_EQ(table.add(op(kOpScale, {nan, 1, 1})), 7);
    EXPECT_EQ(table.size(), 8);
}

TEST(MapOpTable, ARecordChangedInPlaceIsFoundByItsNewValue) {
    MapOpTable table;
    EXPECT_EQ(table.add(op(kOpRotate, {0, 0, 1, 90, 1, 1})), 1);
    table[1].params[3] = 1.5;  // as preparation turns degrees into radians
    EXPECT_EQ(table.add(op(kOpRotate, {0, 0, 1, 1.5, 1, 1})), 1);
    EXPECT_EQ(table.add(op(kOpRotate, {0, 0, 1, 90, 1, 1})), 2);
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.add(op(kOpRotate, {0, 0, 1, 1.5, 1, 1})), 1);
}

TEST(MapOpTable, GivesTheIndicesOfAListSearchedFromTheStart) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Few distinct values, so that records repeat often; an occasional
    // change in place, a NaN or a clear.
    const double values[] = {0.0, -0.0, 0.5, 1.0, 2.0, std::numeric_limits<double>::quiet_NaN()};
    MapOpTable table;
    ListTable list;
    for (int i = 0; i < 20000; ++i) {
        const int roll = static_cast<int>(random() % 1000);
        if (roll == 0) {
            table.clear();
            list.records.clear();
            continue;
        }
        if (roll < 10 && table.size() > 1) {
            const int at = static_cast<int>(random() % static_cast<unsigned>(table.size()));
            const double v = values[random() % 5];
            table[at].params[0] = v;
            list.records[static_cast<size_t>(at)].params[0] = v;
            continue;
        }
        MapOp o;
        o.code = static_cast<uint32_t>(random() % (kOpBound + 1));
        for (double& p : o.params) p = values[random() % (roll < 20 ? 6 : 5)];
        ASSERT_EQ(table.add(o), list.add(o)) << "step " << i;
        ASSERT_EQ(table.size(), static_cast<int>(list.records.size()));
    }
}
