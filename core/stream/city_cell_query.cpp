/*
 * Answers from a cell record in host order whether a point lies inside, which keys adjoin it and
 * which stream type a list carries.
 */
#include "core/stream/city_cell_query.h"

#include "core/geometry.h"
#include "core/stream/stream_data_entry.h"

bool CityGridCell_Contains(const CityGridCell* cell, const V_t& p) {
    if (!cell) return false;
    const Plane* planes = cell->planes;
    // With normal (1, 0, 0) and dist 10, x 10.05 still passes and 10.2 does not; no planes means
    // true.
    for (u32 i = 0; i < cell->numPlanes; ++i) {
        const Plane& pl = planes[i];
        if (p.x * pl.normal.x + p.y * pl.normal.y + p.z * pl.normal.z - pl.dist > 0.1f) return false;
    }
    return true;
}

bool CityGridCell_IsNeighbour(const CityGridCell* cell, u32 key, bool all) {
    if (!cell) return false;
    // Physical neighbours come first in the list, so the smaller count selects them.
    const u32 n = all ? cell->numNeighbours : cell->numPhysicalNeighbours;
    const u32* keys = cell->neighbours;
    for (u32 i = 0; i < n; ++i)
        if (keys[i] == key) return true;
    return false;
}

int CityGridCell_ListDataType(int list) {
    static const int kTypes[kCellLists] = {STREAM_TYPE_CELL, STREAM_TYPE_INSTANCE, STREAM_TYPE_ICS,
                                           STREAM_TYPE_MESH, STREAM_TYPE_MESHDATA, STREAM_TYPE_TEXTURE};
    return list >= 0 && list < kCellLists ? kTypes[list] : -1;
}
