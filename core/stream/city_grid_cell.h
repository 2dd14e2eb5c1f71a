// The city cell record: a convex region of the city with its bounding planes, neighbours, the lists
// of data it loads and releases, its object budgets and, per view (quadrant), the rows of the grid's
// instance table it shows. On disc big-endian with offsets from the record's start;
// CityGridCell_Fix turns it to host order and the offsets into addresses (the views' list offsets
// stay offsets).
#pragma once
#include "core/geometry.h"
#include "core/ptr32.h"
#include "host/os/types.h"

// The six load and release lists, by data type.
enum : int {
    CELLLIST_CELLS = 0,
    CELLLIST_INSTANCES = 1,
    CELLLIST_ICS = 2,
    CELLLIST_MESHES = 3,
    CELLLIST_MESHDATA = 4,
    CELLLIST_TEXTURES = 5,
    kCellLists = 6,
};

// Cell flags.
enum : u8 {
    CELL_OUTDOOR = 8,
    CELL_NO_FIRST_PART = 32, // the cell brings nothing new on entry
};

constexpr int kCellMaxViews = 8;

struct CityGridCell {
    u8 numPlanes;
    u8 numNeighbours;
    u8 numPhysicalNeighbours; // the first entries of the neighbour list
    u8 numViews;              // at most 8
    Ptr32<Plane> planes;
    Ptr32<u32> neighbours; // cell keys
    Ptr32<u32> loadLists[kCellLists];
    u16 loadCounts[kCellLists][2]; // the count of the first part, then the whole count
    Ptr32<u32> releaseLists[kCellLists];
    u8 createBudget; // objects made per frame
    u8 removeBudget; // objects removed per frame
    u8 unused86[2];
    u8 flags;
    u8 unused89;
    u16 releaseCounts[kCellLists];
    u16 numExtraObjects;
    Ptr32<u16> extraObjects;   // rows of the grid's instance table
    u32 viewLists[kCellMaxViews]; // from the record's start: a 16-bit count, then 16-bit rows
};
static_assert(sizeof(CityGridCell) == 140, "a cell record header with eight views is 140 bytes");

// Header bytes of a record with the given number of views.
inline u32 CityGridCell_HeaderSize(u32 views) {
    return 108u + 4u * views;
}

// Checks a record of `size` bytes in disc order (every list within the record, at most 8 views),
// turns it to host order and its 15 offset fields into addresses. A bad record is reported naming
// `name` and left an empty cell (no planes, neighbours, lists, objects or views): false.
bool CityGridCell_Fix(void* record, u32 size, const char* name);
// Turns the 15 offset fields of a record already in host order into addresses.
void CityGridCell_Resolve(CityGridCell* cell);

// The view's rows: its count in *count, or null without such a view.
const u16* CityGridCell_ViewRows(const CityGridCell* cell, u32 view, u32* count);
