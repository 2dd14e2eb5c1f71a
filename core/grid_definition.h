// The city's table of placed instance rows, as far as the engine core searches it: a count and the
// address of the rows (resolved when the grid is loaded); each row is 12 bytes and begins with an
// instance key. The city's memory pools and the rest of the grid follow (city manager).
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"

struct GridInstanceRow {
    u32 key;
    u32 data[2]; // the city's
};
static_assert(sizeof(GridInstanceRow) == 12, "a grid row is 12 bytes");

struct GridDefinition {
    u32 count;
    Ptr32<GridInstanceRow> rows;
};

// The first row with the key, or null.
GridInstanceRow* GridDefinition_FindInstanceIndex(GridDefinition* grid, unsigned key);
