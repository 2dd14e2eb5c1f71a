// City grids loaded from their disc form.
#include <gtest/gtest.h>

#include <cstring>

#include "core/grid_definition.h"
#include "core/heap.h"
#include "tests/support/report_capture.h"
#include "tools/lib/grid_writer.h"

namespace {
// The bytes in engine memory (the grid holds 32-bit addresses).
struct Loaded {
    explicit Loaded(const std::vector<uint8_t>& bytes) : size(u32(bytes.size())) {
        // The grid is fixed up in place, so this block must outlive each pointer taken from it.
        // Loaded owns it and the destructor frees it.
        block = static_cast<u8*>(_Mem_AllocAlign(size + 16, ALIGN_32));
        std::memcpy(block, bytes.data(), bytes.size());
    }
    ~Loaded() { Mem_Free(block); }
    GridDefinition* Grid() const { return reinterpret_cast<GridDefinition*>(block); }
    u8* block;
    u32 size;
};
} // namespace

TEST(GridDefinition, TheFixResolvesRowsAndBinsAndClearsTheRows) {
    GridWriter w;
    w.Row(0x11111111);
    w.Row(0x22222222);
    // A key given before returns the index of its first row and adds none, so the count below is
    // 2.
    EXPECT_EQ(w.Row(0x11111111), 0);
    w.bins = {{1024, 30}, {4096, 3}};
    w.fullCount = 1;
    std::vector<uint8_t> bytes = w.Build();
    // 16 bytes of header, 12 for row 0 and 4 into row 1: the count of row 1, which the fix must
    // set to 0.
    bytes[16 + 12 + 4] = 0x7F; // a stray count on disc
    Loaded l(bytes);
    ASSERT_TRUE(GridDefinition_Fix(l.block, l.size, "grid"));
    GridDefinition* g = l.Grid();
    ASSERT_EQ(g->count, 2u);
    EXPECT_EQ(reinterpret_cast<u8*>(g->rows.get()), l.block + 16);
    EXPECT_EQ(GridDefinition_FindInstanceIndex(g, 0x22222222), GridDefinition_Row(g, 1));
    EXPECT_EQ(GridDefinition_Row(g, 1)->refCount, 0);
    EXPECT_EQ(GridDefinition_Row(g, 1)->container.get(), nullptr);
    // An index at the count gives null.
    EXPECT_EQ(GridDefinition_Row(g, 2), nullptr);
    ASSERT_EQ(g->binCount, 2);
    EXPECT_EQ(g->fullCount, 1);
    // The bins follow the rows: two rows of 12 bytes make 24.
    EXPECT_EQ(reinterpret_cast<u8*>(g->bins.get()), l.block + 16 + 24);
    EXPECT_EQ(g->bins.get()[1].size, 4096u);
    EXPECT_EQ(g->bins.get()[1].count, 3);
}

TEST(GridDefinition, AGridLongerThanItsBytesIsRefused) {
    GridWriter w;
    for (u32 k = 1; k <= 4; ++k)
        w.Row(k);
    w.bins = {{128, 1}};
    std::vector<uint8_t> bytes = w.Build();
    ReportCapture reports;
    // One size cuts off the last byte, the other is shorter than the 16-byte header. The block
    // holds the full data both times; just the size passed in is too small.
    for (u32 size : {u32(bytes.size() - 1), 8u}) {
        Loaded l(bytes);
        EXPECT_FALSE(GridDefinition_Fix(l.block, size, "short.wii"));
        // After a refusal the lookups must find nothing, so a caller that goes on gets null
        // instead of an unresolved row.
        EXPECT_EQ(GridDefinition_Row(l.Grid(), 0), nullptr);
        EXPECT_EQ(GridDefinition_FindInstanceIndex(l.Grid(), 1), nullptr);
    }
    EXPECT_NE(gReports.find("short.wii"), std::string::npos);
}
