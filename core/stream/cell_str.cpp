#include "core/stream/cell_str.h"

#include <cstdio>

#include "core/stream/city_grid_cell.h"

CellStr* CellStr::Create(u32 key, int physical, int prestream) {
    bool created = false;
    CellStr* e = CreateEntry<CellStr>(key, STREAM_TYPE_CELL, prestream, 1, &created);
    if (e && (created || !prestream)) e->mvPhysical = u32(physical);
    return e;
}

void CellStr::Resolve(int reread) {
    if (reread && !HasFlag(SDE_READY)) return;
    char name[32];
    std::snprintf(name, sizeof name, "cell %08x", mvKey);
    // The arrived (or re-read) bytes are in disc order; a bad record is an empty cell.
    CityGridCell_Fix(mpData, mvSize, name);
    SetFlag(SDE_RESOLVED | SDE_READY);
}

::CityGridCell* CellStr::CityGridCell() const {
    return HasFlag(SDE_RESOLVED) ? static_cast<::CityGridCell*>(mpData) : nullptr;
}
