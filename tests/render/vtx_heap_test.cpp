// The vertex heap: rounding to four vertices with zeroed padding, alignment, the wrap at the block's
// end and the high-water mark, runs kept until the ring comes back, and runs too large to fit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "render/elysia.h"
#include "render/vtx_heap.h"
#include "tests/support/report_capture.h"

namespace {

TEST(VtxHeap, RunsAlignPadAndWrap) {
    void* opened = Elysia_Open(153600);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(Elysia_pVtxHeapBase, opened);
    EXPECT_EQ(Elysia_vVtxHeapSize, 153600u);
    EXPECT_EQ(Elysia_VtxHeap.base, opened);
    Mem_Free(opened);

    u8* block = static_cast<u8*>(_Mem_AllocAlign(1200, ALIGN_32));
    VtxHeap_Init(block, 1200);
    std::memset(block, 0xAB, 1200);

    V_t* a;
    VtxHeap_AllocV(5, ALIGN_32, &a); // 8 vertices, 96 bytes, the last three zero
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
    for (int i = 5; i < 8; ++i)
        EXPECT_TRUE(a[i].x == 0 && a[i].y == 0 && a[i].z == 0);
    EXPECT_EQ(Elysia_VtxHeap.cursor, reinterpret_cast<u8*>(a) + 96);

    // Successive runs take fresh memory until the block is used up.
    V_t* b;
    VtxHeap_AllocV(4, ALIGN_8, &b);
    EXPECT_EQ(reinterpret_cast<u8*>(b), reinterpret_cast<u8*>(a) + 96);
    Elysia_Update(1 / 60.0f); // releases nothing
    V_t* c;
    VtxHeap_AllocV(4, ALIGN_8, &c);
    EXPECT_EQ(reinterpret_cast<u8*>(c), reinterpret_cast<u8*>(b) + 48);

    // A run that would end exactly at the block's end wraps to the start.
    u8* const end = block + 1200;
    const u32 left = u32(end - Elysia_VtxHeap.cursor);
    ASSERT_EQ(left % 48, 0u);
    V_t* fill;
    VtxHeap_AllocV(int(left / 12 - 4), ALIGN_8, &fill); // leaves 48 bytes
    EXPECT_EQ(Elysia_VtxHeap.cursor, end - 48);
    V_t* wrapped;
    VtxHeap_AllocV(4, ALIGN_8, &wrapped);
    EXPECT_EQ(wrapped, a);
    EXPECT_EQ(Elysia_VtxHeap.highWater, end - 48);

    // Resetting raises the mark and goes back to the base.
    VtxHeap_Core(&Elysia_VtxHeap, nullptr);
    EXPECT_EQ(Elysia_VtxHeap.cursor, block);
    EXPECT_EQ(Elysia_VtxHeap.highWater, end - 48);
    Mem_Free(block);
    VtxHeap_Init(nullptr, 0);
}

TEST(VtxHeap, RunsLargerThanTheBlockAreRefused) {
    u8* block = static_cast<u8*>(_Mem_AllocAlign(480, ALIGN_32));
    VtxHeap_Init(block, 480);
    ReportCapture capture;
    V_t* run = reinterpret_cast<V_t*>(1);
    VtxHeap_AllocV(41, ALIGN_8, &run); // 44 vertices: 528 bytes
    EXPECT_EQ(run, nullptr);
    EXPECT_NE(gReports.find("does not fit"), std::string::npos);
    VtxHeap_AllocV(40, ALIGN_8, &run); // exactly the block: from its base
    EXPECT_EQ(reinterpret_cast<u8*>(run), block);
    Mem_Free(block);
    VtxHeap_Init(nullptr, 0);
    VtxHeap_AllocV(1, ALIGN_8, &run);
    EXPECT_EQ(run, nullptr);
}

} // namespace
