// The navigation cell blob. Header (64 bytes): cell key, bounds min and max, neighbour count N, three
// pointer slots and two sizes (map area, switchable block); then the switchable block (its reference
// count at 0x0a, the offsets of its 52-byte records at 0x38 and of its 8-byte references at 0x44, from
// the start of the block; a record's byte 4 holds its flags), the N
// neighbour keys and the map area: a 52-byte header (sector, external, portal and reference counts,
// the byte sizes of the offset table and of the sector records), the offset table, the sector records
// (36-byte header, then planes or linked ids, neighbour ids, portal indices), the external ids, the
// portals (28 bytes) and the persistent portal references (8 bytes). Every word is big-endian.
#include <cmath>
#include <memory>

#include "ai/map_cell_mgr.h"
#include "core/endian.h"
#include "host/os/os.h"

namespace {

struct Reader {
    const u8* base;
    u32 size;
    const char* what;
    bool ok = true;

    bool Has(u32 at, u32 bytes) {
        if (at > size || bytes > size - at) return Fail("data runs past the end");
        return true;
    }
    bool Fail(const char* why) {
        if (ok) OSReport("MapCellMgr: navigation cell %s refused: %s\n", what, why);
        ok = false;
        return false;
    }
    u32 U32(u32 at) { return Has(at, 4) ? ReadBE32(base + at) : 0; }
    u16 U16(u32 at) { return Has(at, 2) ? ReadBE16(base + at) : 0; }
    u8 U8(u32 at) { return Has(at, 1) ? base[at] : 0; }
    float F32(u32 at) {
        if (!Has(at, 4)) return 0;
        const float f = ReadBEF32(base + at);
        // no place of a world lies a million units out: larger numbers overflow the ground and costs
        const bool ok = std::isfinite(f) && std::fabs(f) < 1e6f;
        if (!ok) Fail("a number is not finite or out of range");
        return ok ? f : 0;
    }
    V_t V(u32 at) { return V_t{{F32(at), F32(at + 4), F32(at + 8)}}; }
};

constexpr u32 kHeader = 0x40, kAreaHeader = 0x34, kSectorHeader = 36, kPortal = 28, kRef = 8;
constexpr u32 kSwitchHeader = 0x48, kSwitchRecord = 52;

// The switchable records that references name: each reference's record lies inside the block.
bool ReadSwitchables(Reader& r, u32 at, u32 size, MapCellData* cell) {
    if (size == 0) return true;
    if (size < kSwitchHeader || !r.Has(at, size)) return r.Fail("switchable block past the data");
    Reader b{r.base + at, size, r.what};
    const u32 n = b.U16(0x0a), recordsAt = b.U32(0x38), refsAt = b.U32(0x44);
    if (!b.Has(refsAt, n * kRef)) return r.Fail("switchable references past the block");
    if (recordsAt > size) return r.Fail("switchable records past the block");
    const u32 records = (size - recordsAt) / kSwitchRecord;
    for (u32 i = 0; i < n; ++i) {
        const MapAreaData::PortalRef ref{b.U32(refsAt + i * kRef), b.U32(refsAt + i * kRef + 4)};
        if (ref.portal >= records) return r.Fail("a switchable reference past the records");
        cell->switchRefs.push_back(ref);
    }
    for (u32 i = 0; i < records; ++i)
        cell->switchFlags.push_back(b.U8(recordsAt + i * kSwitchRecord + 4));
    return b.ok;
}

} // namespace

MapCellData* MapCellData_Read(const void* data, u32 size, const char* what) {
    Reader r{static_cast<const u8*>(data), size, what};
    if (!data || size < kHeader) {
        r.Fail("shorter than its header");
        return nullptr;
    }
    auto cell = std::make_unique<MapCellData>();
    cell->key = MapArea_CellKey(r.U32(0));
    cell->min = r.V(4);
    cell->max = r.V(0x10);
    const u32 n = r.U32(0x1c), areaSize = r.U32(0x28), switchSize = r.U32(0x30);
    if (switchSize > size || n > 64) r.Fail("counts past the data");
    const u32 keysAt = kHeader + switchSize;
    if (!r.ok || !r.Has(keysAt, n * 4) || !ReadSwitchables(r, kHeader, switchSize, cell.get())) return nullptr;
    for (u32 i = 0; i < n; ++i)
        cell->neighbourKeys.push_back(r.U32(keysAt + 4 * i));
    const u32 areaAt = keysAt + n * 4;
    if (areaSize == 0) return r.ok ? cell.release() : nullptr;
    if (!r.Has(areaAt, areaSize) || areaSize < kAreaHeader) {
        r.Fail("map area past the data");
        return nullptr;
    }
    Reader a{r.base + areaAt, areaSize, what};
    const u32 S = a.U32(0), E = a.U32(4), P = a.U32(8), R = a.U32(0xc);
    const u32 tableBytes = a.U32(0x14), sectorBytes = a.U32(0x18);
    if (S > 0xffff || P > 0xffff || E > 0xffff || R > 0xffff || tableBytes != S * 4) {
        a.Fail("counts past the data");
        return nullptr;
    }
    const u32 tableAt = kAreaHeader, sectorsAt = tableAt + tableBytes, extAt = sectorsAt + sectorBytes;
    const u32 portalsAt = extAt + E * 4, refsAt = portalsAt + P * kPortal;
    if (!a.Has(sectorsAt, sectorBytes) || !a.Has(extAt, E * 4) || !a.Has(portalsAt, P * kPortal) ||
        !a.Has(refsAt, R * kRef))
        return nullptr;

    // counts first, so the arrays do not move while the sectors point into them
    u32 planeCount = 0, idCount = E, indexCount = 0;
    for (u32 i = 0; i < S && a.ok; ++i) {
        const u32 at = a.U32(tableAt + 4 * i);
        if (at > sectorBytes || sectorBytes - at < kSectorHeader) {
            a.Fail("a sector offset past the sector records");
            break;
        }
        const u32 s = sectorsAt + at;
        const u8 kind = a.U8(s + 0x14), K = a.U8(s + 0x16), M = a.U8(s + 0x17);
        if (kind > 2) a.Fail("a sector of unknown kind");
        const u32 bytes = kSectorHeader + (kind == 1 ? 4u : 16u) * M + 6u * K;
        if (bytes > sectorBytes - at) a.Fail("a sector past the sector records");
        if (kind != 1 && M < 2) a.Fail("an area of fewer than two planes");
        (kind == 1 ? idCount : planeCount) += M;
        idCount += K;
        indexCount += K;
    }
    if (!a.ok) return nullptr;
    cell->sectors.resize(S);
    cell->planes.reserve(planeCount);
    cell->ids.reserve(idCount);
    cell->portalIndices.reserve(indexCount);
    for (u32 i = 0; i < S && a.ok; ++i) {
        const u32 s = sectorsAt + a.U32(tableAt + 4 * i);
        MapAreaSectorNew& sec = cell->sectors[i];
        sec.centre = a.V(s + 4);
        sec.radius = a.F32(s + 0x10);
        sec.kind = a.U8(s + 0x14);
        sec.portalCount = a.U8(s + 0x16);
        sec.count = a.U8(s + 0x17);
        u32 at = s + kSectorHeader;
        if (sec.kind == 1) {
            sec.linked = cell->ids.data() + cell->ids.size();
            for (int k = 0; k < sec.count; ++k, at += 4)
                cell->ids.push_back(a.U32(at));
        } else {
            sec.planes = cell->planes.data() + cell->planes.size();
            for (int k = 0; k < sec.count; ++k, at += 16) {
                const V_t nrm = a.V(at);
                const float len = std::sqrt(nrm.x * nrm.x + nrm.y * nrm.y + nrm.z * nrm.z);
                if (std::fabs(len - 1) > 0.01f) a.Fail("a plane whose normal is not of unit length");
                if (k == 0 && std::fabs(nrm.y) <= 0.1f) a.Fail("a floor that stands upright");
                cell->planes.push_back(Plane{nrm, a.F32(at + 12)});
            }
        }
        sec.neighbours = cell->ids.data() + cell->ids.size();
        for (int k = 0; k < sec.portalCount; ++k, at += 4)
            cell->ids.push_back(a.U32(at));
        sec.portals = cell->portalIndices.data() + cell->portalIndices.size();
        for (int k = 0; k < sec.portalCount; ++k, at += 2) {
            const u16 p = a.U16(at);
            if (p >= P) a.Fail("a portal index past the portals");
            cell->portalIndices.push_back(p);
        }
    }
    const u32* externals = cell->ids.data() + cell->ids.size();
    for (u32 i = 0; i < E; ++i)
        cell->ids.push_back(a.U32(extAt + 4 * i));
    cell->portals.resize(P);
    for (u32 i = 0; i < P; ++i) {
        const u32 at = portalsAt + i * kPortal;
        cell->portals[i] = MapAreaPortalNew{a.V(at), a.V(at + 12), a.U32(at + 24) ? 1 : 0};
    }
    for (u32 i = 0; i < R; ++i) {
        const MapAreaData::PortalRef ref{a.U32(refsAt + i * kRef), a.U32(refsAt + i * kRef + 4)};
        if (ref.portal >= P) a.Fail("a portal reference past the portals");
        cell->refs.push_back(ref);
    }
    if (!a.ok || !r.ok) return nullptr;
    MapAreaData& d = cell->areaData;
    d.sectorCount = S;
    d.externalCount = E;
    d.portalCount = P;
    d.refCount = R;
    d.sectors = cell->sectors.data();
    d.externals = externals;
    d.portals = cell->portals.data();
    d.refs = cell->refs.data();
    cell->area = S > 0 ? &d : nullptr;
    return cell.release();
}
