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
    std::memset(static_cast<void*>(c), 0, size < sizeof(CityGridCell) ? size : sizeof(CityGridCell));
    return false;
}

// The byte ranges of the lists turned so far.
class Claims {
  public:
    Claims(u32 headerEnd, u32 size) : mvHeaderEnd(headerEnd), mvSize(size) {}
    // 0: refused (outside the record, in the header, misaligned, or crossing another list); 1: new
    // bytes, to be turned; 2: nothing to turn (empty, or inside a list of the same item size).
    int Claim(u32 at, u64 bytes, u32 unit) {
        if (bytes == 0) return 2;
        if (at % unit != 0 || at < mvHeaderEnd || at > mvSize || u64(at) + bytes > mvSize) return 0;
        const u32 end = u32(at + bytes);
        for (int i = 0; i < mvCount; ++i) {
            const Range& r = maRanges[i];
            if (at >= r.end || r.at >= end) continue;
            return r.unit == unit && at >= r.at && end <= r.end && (at - r.at) % unit == 0 ? 2 : 0;
        }
        if (mvCount == kMax) return 0;
        maRanges[mvCount++] = {at, end, unit};
        return 1;
    }
    // The bytes lie inside a list already turned, in items of that size.
    bool Turned(u32 at, u32 unit) const {
        for (int i = 0; i < mvCount; ++i) {
            const Range& r = maRanges[i];
            if (r.unit == unit && at >= r.at && at + unit <= r.end && (at - r.at) % unit == 0) return true;
        }
        return false;
    }

  private:
    struct Range {
        u32 at, end, unit;
    };
    static constexpr int kMax = 2 + 2 * kCellLists + 1 + kCellMaxViews;
    Range maRanges[kMax];
    int mvCount = 0;
    u32 mvHeaderEnd, mvSize;
};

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
    if (c->numViews > kCellMaxViews) return Refuse(c, size, name, "more than 8 views");
    if (size < CityGridCell_HeaderSize(c->numViews))
        return Refuse(c, size, name, "its views lie past the record");
    // Header to host order.
    FixBE32Array(base + 4, 8);   // planes, neighbours, six load lists
    for (u32 i = 0; i < 12; ++i) // load counts
        FixBE16(base + 36 + 2 * i);
    FixBE32Array(base + 60, 6); // release lists
    for (u32 i = 0; i < 7; ++i) // release counts, extra objects
        FixBE16(base + 90 + 2 * i);
    FixBE32(base + 104);
    FixBE32Array(base + 108, c->numViews);

    if (c->numPhysicalNeighbours > c->numNeighbours)
        return Refuse(c, size, name, "more physical neighbours than neighbours");

    // Every list lies after the header and within the record, aligned to its items. Lists are turned
    // to host order in place, each byte once: a list may share the bytes of another list of the same
    // item size (lying wholly inside it), but no list may cross another or the header.
    Claims claims(CityGridCell_HeaderSize(c->numViews), size);
    auto words = [&](u32 offset, u64 count, u32 itemSize) {
        const int r = claims.Claim(offset, count * itemSize, 4);
        if (r == 1) FixWords(base, offset, u32(count * itemSize / 4));
        return r != 0;
    };
    if (!words(c->planes.raw(), c->numPlanes, 16)) return Refuse(c, size, name, "its planes lie outside it");
    if (!words(c->neighbours.raw(), c->numNeighbours, 4))
        return Refuse(c, size, name, "its neighbours lie outside it");
    for (int l = 0; l < kCellLists; ++l) {
        if (c->loadCounts[l][0] > c->loadCounts[l][1])
            return Refuse(c, size, name, "a load list's first part exceeds its count");
        if (!words(RawOf(c->loadLists[l]), c->loadCounts[l][1], 4))
            return Refuse(c, size, name, "a load list lies outside it");
        if (!words(RawOf(c->releaseLists[l]), c->releaseCounts[l], 4))
            return Refuse(c, size, name, "a release list lies outside it");
    }
    const int extra = claims.Claim(c->extraObjects.raw(), u64(c->numExtraObjects) * 2, 2);
    if (!extra) return Refuse(c, size, name, "its extra objects lie outside it");
    if (extra == 1) FixHalves(base, c->extraObjects.raw(), c->numExtraObjects);
    for (u32 v = 0; v < c->numViews; ++v) {
        const u32 at = c->viewLists[v];
        if (at % 2 != 0 || u64(at) + 2 > size) return Refuse(c, size, name, "a view list lies outside it");
        // The count as stored, unless the bytes were turned already as part of another view.
        u16 count;
        std::memcpy(&count, base + at, 2);
        if (!claims.Turned(at, 2)) count = Swap16(count);
        const int r = claims.Claim(at, 2 + u64(count) * 2, 2);
        if (!r) return Refuse(c, size, name, "a view's rows lie outside it");
        if (r == 1) FixHalves(base, at, 1u + count);
    }
    CityGridCell_Resolve(c);
    return true;
}

void CityGridCell_Resolve(CityGridCell* c) {
    // An empty list has no address (its offset may be anything).
    u8* base = reinterpret_cast<u8*>(c);
    auto at = [base](u32 offset, u32 count) { return count ? base + offset : nullptr; };
    c->planes = reinterpret_cast<Plane*>(at(c->planes.raw(), c->numPlanes));
    c->neighbours = reinterpret_cast<u32*>(at(c->neighbours.raw(), c->numNeighbours));
    for (int l = 0; l < kCellLists; ++l) {
        c->loadLists[l] = reinterpret_cast<u32*>(at(c->loadLists[l].raw(), c->loadCounts[l][1]));
        c->releaseLists[l] = reinterpret_cast<u32*>(at(c->releaseLists[l].raw(), c->releaseCounts[l]));
    }
    c->extraObjects = reinterpret_cast<u16*>(at(c->extraObjects.raw(), c->numExtraObjects));
}

const u16* CityGridCell_ViewRows(const CityGridCell* c, u32 view, u32* count) {
    *count = 0;
    if (!c || view >= c->numViews) return nullptr;
    const u8* list = reinterpret_cast<const u8*>(c) + c->viewLists[view];
    *count = *reinterpret_cast<const u16*>(list);
    return reinterpret_cast<const u16*>(list + 2);
}
