// Data memory of streamed items: a prestreamed item's block from the city's size-class pools against
// one from the block heap, each taken and given back as a city cell's items are (64 items of mixed
// sizes per iteration).
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/heap.h"
#include "core/ptr32.h"
#include "core/stream/stream_mgr_memory.h"

namespace {

const StreamDataTypeInfo kInfo[kStreamDataTypes] = {{16, 64}};
constexpr u32 kSizes[] = {200, 900, 3000, 128, 700, 1500, 64, 2048};
constexpr int kItems = 64;

void RunCell(benchmark::State& state, int prestreamed) {
    StreamMgrMemory mem(4096, 1024, kInfo);
    u8* grid = static_cast<u8*>(_Mem_AllocAlign(16, ALIGN_16));
    auto* bins = static_cast<StreamGridBin*>(_Mem_AllocAlign(8 * 8, ALIGN_16));
    u16 n = 0;
    for (u32 s : kSizes) {
        const u32 rounded = (s + 127) & ~127u;
        bins[n++] = StreamGridBin{rounded, u16(kItems), 0};
    }
    std::memset(grid, 0, 16);
    std::memcpy(grid + 8, &n, 2);
    grid[10] = 1;
    const u32 p = Ptr32_Pack(bins);
    std::memcpy(grid + 12, &p, 4);
    mem.InitMemPools(grid);
    void* got[kItems];
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i)
            got[i] = mem.AllocData(kSizes[i % 8], prestreamed);
        for (int i = kItems; i-- > 0;)
            mem.FreeData(got[i], kSizes[i % 8]);
        benchmark::DoNotOptimize(got);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    mem.DestroyPools();
    Mem_Free(grid);
    Mem_Free(bins);
}

void BM_StreamData_CityPools(benchmark::State& state) {
    RunCell(state, 1);
}
void BM_StreamData_BlockHeap(benchmark::State& state) {
    RunCell(state, 0);
}
BENCHMARK(BM_StreamData_CityPools);
BENCHMARK(BM_StreamData_BlockHeap);

} // namespace
