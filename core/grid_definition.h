// The city's grid: its table of placed instance rows and the bins that size the city's stream memory
// pools. Loaded inside the city's data set (type 5); the fix-up turns it to host order and resolves
// the two addresses:
//   0  u32 row count        4  rows (resolved: the grid + 16)
//   8  u16 bin count       10  u8 full-count flag      12  bins (resolved: behind the rows)
//   16 rows, 12 bytes each; then the bins, 8 bytes each.
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"

class ComponentContainer;

// One placed instance of the city: how many cells, locks and permanent holds want its object, the
// render pass that drew it last and its object (null until made).
struct CityGridInstance {
    u32 key;
    u16 refCount;
    u8 passMark;
    u8 pad;
    Ptr32<ComponentContainer> container;
};
static_assert(sizeof(CityGridInstance) == 12, "a grid row is 12 bytes");

// Rows were known by this name before the city used them.
using GridInstanceRow = CityGridInstance;

// A size class of the city's stream memory: blocks of `size` bytes, `count` of them.
struct GridBin {
    u32 size;
    u16 count;
    u16 unused;
};
static_assert(sizeof(GridBin) == 8, "a grid bin is 8 bytes");

struct GridDefinition {
    u32 count;
    Ptr32<CityGridInstance> rows;
    u16 binCount;
    u8 fullCount;
    u8 pad;
    Ptr32<GridBin> bins;
};
static_assert(sizeof(GridDefinition) == 16, "a grid header is 16 bytes");

// The first row with the key, or null.
CityGridInstance* GridDefinition_FindInstanceIndex(GridDefinition* grid, unsigned key);
// Row i, or null when out of range.
CityGridInstance* GridDefinition_Row(GridDefinition* grid, u32 i);

// Checks a grid of `size` bytes in disc order (header, rows and bins within it), turns it to host
// order, resolves the rows and bins and clears the rows' counts, marks and containers. A bad grid is
// refused with a report naming `what`: it is left with no rows and no bins.
bool GridDefinition_Fix(void* grid, u32 size, const char* what);

// Data-set fix-up of type 5 (GridDefinition_Fix), and its registration.
int Dataset_FixGrid(void* element, unsigned long key, unsigned long size, void* dataset);
void GridDefinition_RegisterDatasetFixup();
