/*
 * Wraps stream entries in free functions that take a list number or a CellStr pointer. Cells and
 * instances are created directly, while the other lists go through a table of creators, so
 * registration has to come before the first prestream of such a list. The cell functions accept a
 * null pointer and answer 0 or null for it.
 */
#include "core/stream/city_stream.h"

#include "core/stream/cell_str.h"
#include "core/stream/city_cell_query.h"
#include "core/stream/city_grid_cell.h"
#include "core/stream/rom_instance_str.h"
#include "core/stream/stream_mgr.h"

namespace {
// The makers of the items that live above the core (meshes, mesh data, textures, collision shapes).
void (*saPrestream[kCellLists])(u32 key) = {};
} // namespace

// A creator registered for cells or instances is not called, because CityStream_Prestream handles
// those two lists itself.
void CityStream_RegisterPrestream(int list, void (*create)(u32 key)) {
    if (list >= 0 && list < kCellLists) saPrestream[list] = create;
}

void CityStream_Prestream(int list, u32 key) {
    switch (list) {
    case CELLLIST_CELLS:
        CellStr::Create(key, 0, 1);
        break;
    case CELLLIST_INSTANCES:
        RomInstanceStr::Create(key, 1, 1);
        break;
    default:
        if (list >= 0 && list < kCellLists && saPrestream[list]) saPrestream[list](key);
        break;
    }
}

// The result is read from the growth of the delayed-delete count across Delete; a key without an
// entry also gives 0.
int CityStream_ReleasePrestream(int list, u32 key) {
    StreamDataEntry* e = StreamMgr::FindEntry(key, CityGridCell_ListDataType(list));
    if (!e) return 0;
    const int before = StreamMgr::GetNumDelayed();
    e->Delete(1);
    return StreamMgr::GetNumDelayed() > before ? 1 : 0;
}

CellStr* CityStream_CreateCell(u32 key, int physical, int prestream) {
    return CellStr::Create(key, physical, prestream);
}

CityGridCell* CityStream_Cell(const CellStr* cell) {
    return cell ? cell->CityGridCell() : nullptr;
}

u32 CityStream_CellKey(const CellStr* cell) {
    return cell ? cell->Key() : 0;
}

int CityStream_CellPhysical(const CellStr* cell) {
    return cell && cell->mvPhysical ? 1 : 0;
}

void CityStream_SetCellPhysical(CellStr* cell, int physical) {
    if (cell) cell->mvPhysical = u32(physical ? 1 : 0);
}

void CityStream_ReleaseCell(CellStr* cell) {
    if (cell) cell->Delete(0);
}
