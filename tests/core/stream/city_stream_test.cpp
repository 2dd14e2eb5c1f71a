// The generated 3 x 3 city streamed around a walking player.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/stream/city_cell_query.h"
#include "tests/core/stream/city_fixture.h"

namespace {
std::set<u32> Keys(std::initializer_list<u32> keys) {
    return std::set<u32>(keys);
}
} // namespace

TEST_F(CityTest, StartingLoadsTheNeighbourhoodAndMakesThePhysicalCellsObjects) {
    Build();
    Start(0, 0);
    EXPECT_EQ(Active(), Keys({Cell(0, 0), Cell(1, 0), Cell(0, 1), Cell(1, 1)}));
    EXPECT_EQ(List()->GetActive(0), Iterator(Cell(0, 0))); // the current cell first
    EXPECT_EQ(List()->NumPhysical(), 3);
    EXPECT_FALSE(CityGridCellIterator_isPhysical(Iterator(Cell(1, 1))));
    for (auto [x, z] : {std::pair{0, 0}, {1, 0}, {0, 1}})
        for (CityGridInstance* row : Rows(x, z)) {
            EXPECT_GT(row->refCount, 0);
            EXPECT_NE(row->container.get(), nullptr);
        }
    // The corner cell only has its data: its own boxes have no object.
    EXPECT_EQ(Row("city_box_1_1_0")->refCount, 0);
    EXPECT_EQ(Row("city_box_1_1_0")->container.get(), nullptr);
    EXPECT_NE(StreamMgr::FindEntry(Row("city_box_1_1_0")->key, STREAM_TYPE_INSTANCE), nullptr); // prestreamed
}
