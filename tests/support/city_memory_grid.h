// A city grid header that carries only the stream memory's pool bins, in engine memory (its bins
// pointer is a 32-bit slot), for tests that give the stream manager city memory.
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/heap.h"
#include "core/ptr32.h"
#include "core/stream/stream_mgr_memory.h"

struct CityMemoryGrid {
    CityMemoryGrid(const std::vector<StreamGridBin>& bins, bool fullCount) {
        grid = static_cast<u8*>(_Mem_AllocAlign(16, ALIGN_16));
        table = static_cast<StreamGridBin*>(_Mem_AllocAlign(u32(8 * bins.size() + 8), ALIGN_16));
        std::memset(grid, 0, 16);
        std::copy(bins.begin(), bins.end(), table);
        const u16 n = u16(bins.size());
        std::memcpy(grid + 8, &n, 2);
        grid[10] = fullCount ? 1 : 0;
        const u32 p = Ptr32_Pack(table);
        std::memcpy(grid + 12, &p, 4);
    }
    ~CityMemoryGrid() {
        Mem_Free(grid);
        Mem_Free(table);
    }
    CityMemoryGrid(const CityMemoryGrid&) = delete;
    CityMemoryGrid& operator=(const CityMemoryGrid&) = delete;
    u8* grid;
    StreamGridBin* table;
};
