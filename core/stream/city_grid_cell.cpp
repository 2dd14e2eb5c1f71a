/*
 * Makes a big-endian cell record usable in place. CityGridCell_Fix swaps the header first, because
 * its counts and offsets are needed to check the lists, and swaps list contents only after all
 * checks have passed. CityGridCell_Resolve then turns offsets into addresses. A refused record
 * gets a zeroed header, so its readers find counts of zero.
 */
#include "core/stream/city_grid_cell.h"

#include <cstring>

#include "core/endian.h"
#include "host/os/os.h"

namespace {

// Offsets as stored, before they become addresses.
u32 RawOf(const Ptr32<u32>& p) {
    return p.raw();
}

bool Refuse(CityGridCell* c, u32 size, const char* name, const char* what) {
    OSReport("CityGridCell: %s: %s (record of %u bytes); an empty cell is used\n", name, what, size);
    // Zero counts are what make the cell empty; the list bytes after the header stay as they were.
    std::memset(static_cast<void*>(c), 0, size < sizeof(CityGridCell) ? size : sizeof(CityGridCell));
    return false;
}

// A list of count items of itemSize bytes at offset fits the record, aligned to its items.
bool Fits(u32 offset, u64 count, u32 itemSize, u32 size) {
    const u32 align = itemSize >= 4 ? 4 : itemSize;
    // The end is computed in 64 bits so that a large offset cannot wrap round: offset 100 with 3
    // items of 4 bytes needs a size of at least 112. An empty list passes with whatever offset it
    // has.
    return count == 0 || (offset % align == 0 && offset <= size && u64(offset) + count * itemSize <= size);
}

void FixWords(u8* base, u32 offset, u32 count) {
    if (count) FixBE32Array(base + offset, count);
}

void FixHalves(u8* base, u32 offset, u32 count) {
    for (u32 i = 0; i < count; ++i)
        FixBE16(base + offset + 2u * i);
}

} // namespace

bool CityGridCell_Fix(void* record, u32 size, const char* name) {
    auto* c = static_cast<CityGridCell*>(record);
    u8* base = static_cast<u8*>(record);
    if (size < CityGridCell_HeaderSize(0)) {
        OSReport("CityGridCell: %s: %u bytes hold no cell header (108 bytes); refused\n", name, size);
        if (size) std::memset(record, 0, size);
        return false;
    }
    // The view count is a single byte, so it can be tested before the swap. It must be, since it
    // sets the header length: 3 views need 120 bytes.
    if (c->numViews > kCellMaxViews) return Refuse(c, size, name, "more than 8 views");
    if (size < CityGridCell_HeaderSize(c->numViews)) return Refuse(c, size, name, "its views lie past the record");
    // Header to host order.
    FixBE32Array(base + 4, 8);          // planes, neighbours, six load lists
    for (u32 i = 0; i < 12; ++i)        // load counts
        FixBE16(base + 36 + 2 * i);
    FixBE32Array(base + 60, 6);         // release lists
    for (u32 i = 0; i < 7; ++i)         // release counts, extra objects
        FixBE16(base + 90 + 2 * i);
    FixBE32(base + 104);
    FixBE32Array(base + 108, c->numViews);

    if (!Fits(c->planes.raw(), c->numPlanes, 16, size)) return Refuse(c, size, name, "its planes lie past it");
    if (!Fits(c->neighbours.raw(), c->numNeighbours, 4, size))
        return Refuse(c, size, name, "its neighbours lie past it");
    if (c->numPhysicalNeighbours > c->numNeighbours)
        return Refuse(c, size, name, "more physical neighbours than neighbours");
    for (int l = 0; l < kCellLists; ++l) {
        if (c->loadCounts[l][0] > c->loadCounts[l][1])
            return Refuse(c, size, name, "a load list's first part exceeds its count");
        if (!Fits(RawOf(c->loadLists[l]), c->loadCounts[l][1], 4, size))
            return Refuse(c, size, name, "a load list lies past it");
        if (!Fits(RawOf(c->releaseLists[l]), c->releaseCounts[l], 4, size))
            return Refuse(c, size, name, "a release list lies past it");
    }
    if (!Fits(c->extraObjects.raw(), c->numExtraObjects, 2, size))
        return Refuse(c, size, name, "its extra objects lie past it");
    for (u32 v = 0; v < c->numViews; ++v) {
        const u32 at = c->viewLists[v];
        if (!Fits(at, 1, 2, size)) return Refuse(c, size, name, "a view list lies past it or is misaligned");
        // The lists are still in disc order here, hence ReadBE16; the check above keeps this read
        // inside the record.
        const u32 n = ReadBE16(base + at);
        if (!Fits(at + 2, n, 2, size)) return Refuse(c, size, name, "a view's rows lie past it");
    }

    // Lists to host order.
    FixWords(base, c->planes.raw(), 4u * c->numPlanes);
    FixWords(base, c->neighbours.raw(), c->numNeighbours);
    for (int l = 0; l < kCellLists; ++l) {
        FixWords(base, RawOf(c->loadLists[l]), c->loadCounts[l][1]);
        FixWords(base, RawOf(c->releaseLists[l]), c->releaseCounts[l]);
    }
    FixHalves(base, c->extraObjects.raw(), c->numExtraObjects);
    for (u32 v = 0; v < c->numViews; ++v) {
        u8* list = base + c->viewLists[v];
        // The count has to be in host order before the next line takes it as the number of rows.
        FixBE16(list);
        FixHalves(list, 2, *reinterpret_cast<u16*>(list));
    }
    CityGridCell_Resolve(c);
    return true;
}

// Must run once per record, as a second pass would add the base to addresses. An empty list stored
// with offset 0 ends up pointing at the record itself, so users must go by the counts and not by a
// null pointer.
void CityGridCell_Resolve(CityGridCell* c) {
    u8* base = reinterpret_cast<u8*>(c);
    auto at = [base](u32 offset) { return base + offset; };
    c->planes = reinterpret_cast<Plane*>(at(c->planes.raw()));
    c->neighbours = reinterpret_cast<u32*>(at(c->neighbours.raw()));
    for (int l = 0; l < kCellLists; ++l) {
        c->loadLists[l] = reinterpret_cast<u32*>(at(c->loadLists[l].raw()));
        c->releaseLists[l] = reinterpret_cast<u32*>(at(c->releaseLists[l].raw()));
    }
    c->extraObjects = reinterpret_cast<u16*>(at(c->extraObjects.raw()));
}

const u16* CityGridCell_ViewRows(const CityGridCell* c, u32 view, u32* count) {
    *count = 0;
    if (!c || view >= c->numViews) return nullptr;
    // View offsets were left relative to the record: with offset 200 the count lies at 200 and the
    // first row at 202.
    const u8* list = reinterpret_cast<const u8*>(c) + c->viewLists[view];
    *count = *reinterpret_cast<const u16*>(list);
    return reinterpret_cast<const u16*>(list + 2);
}
