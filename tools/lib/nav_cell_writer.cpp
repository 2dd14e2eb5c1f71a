/*
 * Builds navigation cells for a grid of ground and serialises one cell to its big-endian blob. The
 * grid builder cuts each cell into free rectangles round the grown obstacles, makes a sector of
 * each, then links touching rectangles with portals, first inside the cells and then across their
 * borders. A sector's index equals its rectangle's index in the cell, and the linking passes
 * depend on that. A sector id is the cell key with the index in the low 16 bits, so keys must
 * leave those bits clear.
 */
#include "tools/lib/nav_cell_writer.h"

#include <algorithm>
#include <cmath>

#include "core/crc32.h"
#include "tools/lib/be_writer.h"

// Clears the top bit and the low half: a CRC of 0x89abcdef gives 0x09ab0000. Names whose CRCs
// agree in bits 16 to 30 share a key.
uint32_t NavCellKey(const char* name) {
    return Cinder::Crc32(name).Value() & 0x7fff0000u;
}

uint16_t NavCellW::AddBox(float x0, float z0, float x1, float z1, float y0, float y1) {
    NavSectorW s;
    s.centre = {(x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2};
    // Half the box's diagonal, so the sphere round the centre reaches the corners.
    s.radius = 0.5f * std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0) + (z1 - z0) * (z1 - z0));
    // A point is inside when its dot product with the normal is at most w on each plane. With x0 =
    // 2 the side is (-1, 0, 0, -2): x = 3 gives -3 and passes, x = 1 gives -1 and fails.
    s.planes = {{0, -1, 0, -y0}, {0, 1, 0, y1}, {-1, 0, 0, -x0}, {1, 0, 0, x1}, {0, 0, -1, -z0}, {0, 0, 1, z1}};
    sectors.push_back(s);
    return uint16_t(sectors.size() - 1);
}

// Portal and neighbour are pushed together, so entry k of one list belongs to entry k of the
// other. Both indices must name existing sectors.
uint16_t NavCellW::Connect(uint16_t a, uint16_t b, std::array<float, 3> p0, std::array<float, 3> p1) {
    portals.push_back({p0, p1, 0});
    const uint16_t p = uint16_t(portals.size() - 1);
    sectors[a].portals.push_back(p);
    sectors[a].neighbours.push_back(Id(b));
    sectors[b].portals.push_back(p);
    sectors[b].neighbours.push_back(Id(a));
    return p;
}

// Changes this cell alone; the way back needs a call on the other cell, with a portal of its own.
uint16_t NavCellW::ConnectOut(uint16_t a, uint32_t otherId, std::array<float, 3> p0, std::array<float, 3> p1) {
    portals.push_back({p0, p1, 0});
    const uint16_t p = uint16_t(portals.size() - 1);
    sectors[a].portals.push_back(p);
    sectors[a].neighbours.push_back(otherId);
    return p;
}

std::vector<uint8_t> NavCellW::Build() const {
    // the map area first, to know its size
    BeWriter a;
    BeWriter recs;
    std::vector<uint32_t> offsets;
    for (const NavSectorW& s : sectors) {
        // Offsets count from the first record, not from the start of the area.
        offsets.push_back(uint32_t(recs.Size()));
        recs.U32(0);
        for (float v : s.centre)
            recs.F32(v);
        recs.F32(s.radius);
        recs.U8(s.kind);
        recs.U8(0);
        // One count serves both the portals and the neighbours, so the two lists must be equally
        // long. Counts are single bytes, which limits a sector to 255 exits and 255 planes or
        // links.
        recs.U8(uint8_t(s.portals.size()));
        recs.U8(uint8_t(s.kind == 1 ? s.linked.size() : s.planes.size()));
        recs.Zeros(12); // pointer slots
        if (s.kind == 1)
            for (uint32_t id : s.linked)
                recs.U32(id);
        else
            for (const NavPlaneW& p : s.planes) {
                recs.F32(p.nx);
                recs.F32(p.ny);
                recs.F32(p.nz);
                recs.F32(p.w);
            }
        // The 32-bit ids go before the 16-bit portal indices to stay aligned. A box with one exit
        // takes 36 bytes, 96 for its planes, 4 and 2, padded from 138 to 140.
        for (uint32_t n : s.neighbours)
            recs.U32(n);
        for (uint16_t p : s.portals)
            recs.U16(p);
        recs.Align(4);
    }
    // The area's parts follow its 52-byte header in a fixed order: offsets, sector records,
    // externals, portals, references.
    a.U32(uint32_t(sectors.size()));
    a.U32(uint32_t(externals.size()));
    a.U32(uint32_t(portals.size()));
    a.U32(uint32_t(refs.size()));
    a.U32(0);
    a.U32(uint32_t(offsets.size() * 4));
    a.U32(uint32_t(recs.Size()));
    a.Zeros(24);
    for (uint32_t o : offsets)
        a.U32(o);
    a.Bytes(recs.Data(), recs.Size());
    for (uint32_t e : externals)
        a.U32(e);
    for (const NavPortalW& p : portals) {
        for (float v : p.p0)
            a.F32(v);
        for (float v : p.p1)
            a.F32(v);
        a.U32(p.closed);
    }
    for (const auto& r : refs) {
        a.U32(r.first);
        a.U32(r.second);
    }

    // the switchable block: reference count at 0x0a, records at 0x48 (offset at 0x38), then the
    // references (offset at 0x44)
    BeWriter sw;
    // With neither flags nor references the block stays empty and its size is written as 0.
    if (!switchFlags.empty() || !switchRefs.empty()) {
        constexpr uint32_t kRecordsAt = 0x48, kRecord = 52;
        sw.Zeros(kRecordsAt);
        for (uint8_t f : switchFlags) {
            sw.Zeros(4);
            sw.U8(f);
            sw.Zeros(kRecord - 5);
        }
        // Two records put the references at 0x48 + 104 = 0xb0. The offsets are relative to the
        // block and patched in once known.
        const uint32_t refsAt = uint32_t(sw.Size());
        for (const auto& r : switchRefs) {
            sw.U32(r.first);
            sw.U32(r.second);
        }
        sw.Patch16(0x0a, uint16_t(switchRefs.size()));
        sw.Patch32(0x38, kRecordsAt);
        sw.Patch32(0x44, refsAt);
    }

    BeWriter w;
    w.U32(key);
    for (float v : min)
        w.F32(v);
    for (float v : max)
        w.F32(v);
    w.U32(uint32_t(neighbourKeys.size()));
    w.U32(0);
    w.U32(0);
    // The same switch drops the area's bytes at the end, so size and content agree.
    w.U32(noArea ? 0 : uint32_t(a.Size()));
    w.U32(0);
    w.U32(uint32_t(sw.Size()));
    // The fields above take 52 bytes; 12 zeros complete the 0x40-byte header.
    w.Zeros(0x40 - w.Size());
    w.Bytes(sw.Data(), sw.Size());
    for (uint32_t k : neighbourKeys)
        w.U32(k);
    if (!noArea) w.Bytes(a.Data(), a.Size());
    return w.Take();
}

namespace {

struct Rect {
    float x0, z0, x1, z1;
};

bool Near(float a, float b) {
    return std::fabs(a - b) < 1e-4f;
}

// Covers the free part of a cell with rectangles that do not overlap. Obstacle edges inside the
// cell become cut lines, and the resulting tiles are tested and merged. A 40 by 40 cell blocked
// from 10 to 20 on both axes gives four: a full strip below, one on each side, and a full strip
// above. A fully blocked cell gives none.
std::vector<Rect> FreeRects(const Rect& cell, const std::vector<Rect>& blocked) {
    std::vector<float> xs = {cell.x0, cell.x1}, zs = {cell.z0, cell.z1};
    for (const Rect& b : blocked) {
        for (float x : {b.x0, b.x1})
            if (x > cell.x0 && x < cell.x1) xs.push_back(x);
        for (float z : {b.z0, b.z1})
            if (z > cell.z0 && z < cell.z1) zs.push_back(z);
    }
    std::sort(xs.begin(), xs.end());
    // Cuts closer than the tolerance become one, which avoids sliver tiles.
    xs.erase(std::unique(xs.begin(), xs.end(), Near), xs.end());
    std::sort(zs.begin(), zs.end());
    zs.erase(std::unique(zs.begin(), zs.end(), Near), zs.end());
    auto free = [&](float x0, float z0, float x1, float z1) {
        // The tolerance lets a tile touch an obstacle's edge without counting as blocked.
        for (const Rect& b : blocked)
            if (x0 < b.x1 - 1e-4f && x1 > b.x0 + 1e-4f && z0 < b.z1 - 1e-4f && z1 > b.z0 + 1e-4f) return false;
        return true;
    };
    // strips along x per row, then strips of equal extent in consecutive rows joined
    std::vector<Rect> out;
    std::vector<size_t> open; // rects that end at the current row's start
    for (size_t j = 0; j + 1 < zs.size(); ++j) {
        std::vector<Rect> row;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            if (!free(xs[i], zs[j], xs[i + 1], zs[j + 1])) continue;
            // Extends the last strip when this tile starts where it ends; a blocked tile between
            // them leaves a gap and starts a new strip.
            if (!row.empty() && Near(row.back().x1, xs[i]))
                row.back().x1 = xs[i + 1];
            else
                row.push_back({xs[i], zs[j], xs[i + 1], zs[j + 1]});
        }
        std::vector<size_t> next;
        for (const Rect& r : row) {
            bool joined = false;
            // A strip lengthens an earlier rectangle when both x ends match; otherwise it starts
            // its own.
            for (size_t o : open)
                if (Near(out[o].x0, r.x0) && Near(out[o].x1, r.x1) && Near(out[o].z1, r.z0)) {
                    out[o].z1 = r.z1;
                    next.push_back(o);
                    joined = true;
                    break;
                }
            if (!joined) {
                out.push_back(r);
                next.push_back(out.size() - 1);
            }
        }
        // A rectangle not continued in this row drops out, so it cannot grow across a gap.
        open = next;
    }
    return out;
}

} // namespace

std::vector<NavCellW> NavGrid_Build(const NavGridOptions& o) {
    const float s = o.cellSize;
    std::vector<Rect> blocked;
    // Obstacles are grown once and tested against each cell, so one near a border also blocks the
    // cell beside it.
    for (const NavObstacleW& b : o.obstacles)
        blocked.push_back({b.x0 - o.margin, b.z0 - o.margin, b.x1 + o.margin, b.z1 + o.margin});
    std::vector<NavCellW> cells;
    std::vector<std::vector<Rect>> rects;
    // The default key counts cells from 1, so no cell gets key 0: in a grid 3 wide, cell (2, 1) is
    // number 6, key 0x00060000.
    auto key = [&](int x, int z) { return o.cellKey ? o.cellKey(x, z) : uint32_t((z * o.cellsX + x + 1) << 16); };
    for (int z = 0; z < o.cellsZ; ++z)
        for (int x = 0; x < o.cellsX; ++x) {
            NavCellW c;
            c.key = key(x, z);
            const Rect r{float(x) * s, float(z) * s, float(x + 1) * s, float(z + 1) * s};
            c.min = {r.x0, -10, r.z0};
            c.max = {r.x1, 20, r.z1};
            // Diagonal cells are listed as neighbours too, although portals cross only the side
            // borders.
            static const int kAround[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
            for (const auto& d : kAround)
                if (x + d[0] >= 0 && z + d[1] >= 0 && x + d[0] < o.cellsX && z + d[1] < o.cellsZ)
                    c.neighbourKeys.push_back(key(x + d[0], z + d[1]));
            rects.push_back(FreeRects(r, blocked));
            for (const Rect& q : rects.back())
                c.AddBox(q.x0, q.z0, q.x1, q.z1);
            cells.push_back(c);
        }
    // Finds the edge two rectangles share and returns its ends at height 0. Rectangles meeting at
    // x = 10 with z from 0 to 10 and from 5 to 20 give (10, 0, 5) to (10, 0, 10). Overlaps under
    // 0.05 are refused, which rules out mere corner contact.
    auto shared = [](const Rect& a, const Rect& b, std::array<float, 3>* p0, std::array<float, 3>* p1) {
        if (Near(a.x1, b.x0) || Near(a.x0, b.x1)) {
            const float x = Near(a.x1, b.x0) ? a.x1 : a.x0;
            const float lo = std::max(a.z0, b.z0), hi = std::min(a.z1, b.z1);
            if (hi - lo < 0.05f) return false;
            *p0 = {x, 0, lo};
            *p1 = {x, 0, hi};
            return true;
        }
        if (Near(a.z1, b.z0) || Near(a.z0, b.z1)) {
            const float z = Near(a.z1, b.z0) ? a.z1 : a.z0;
            const float lo = std::max(a.x0, b.x0), hi = std::min(a.x1, b.x1);
            if (hi - lo < 0.05f) return false;
            *p0 = {lo, 0, z};
            *p1 = {hi, 0, z};
            return true;
        }
        return false;
    };
    for (size_t c = 0; c < cells.size(); ++c) {
        const auto& rs = rects[c];
        // Starting j after i visits each pair once, so a shared edge gets a single portal.
        for (size_t i = 0; i < rs.size(); ++i)
            for (size_t j = i + 1; j < rs.size(); ++j) {
                std::array<float, 3> p0, p1;
                if (shared(rs[i], rs[j], &p0, &p1)) cells[c].Connect(uint16_t(i), uint16_t(j), p0, p1);
            }
    }
    // across the borders of side neighbours: each side holds a portal of its own
    for (int z = 0; z < o.cellsZ; ++z)
        for (int x = 0; x < o.cellsX; ++x)
            for (const auto& d : {std::array<int, 2>{1, 0}, std::array<int, 2>{0, 1}}) {
                // Looking only towards +x and +z meets each border once, and leaves just the upper
                // limits to check.
                const int nx = x + d[0], nz = z + d[1];
                if (nx >= o.cellsX || nz >= o.cellsZ) continue;
                const size_t a = size_t(z * o.cellsX + x), b = size_t(nz * o.cellsX + nx);
                for (size_t i = 0; i < rects[a].size(); ++i)
                    for (size_t j = 0; j < rects[b].size(); ++j) {
                        std::array<float, 3> p0, p1;
                        if (!shared(rects[a][i], rects[b][j], &p0, &p1)) continue;
                        // Both cells get the same end points, and each exit names the other cell's
                        // sector by its full id.
                        cells[a].ConnectOut(uint16_t(i), cells[b].Id(uint16_t(j)), p0, p1);
                        cells[b].ConnectOut(uint16_t(j), cells[a].Id(uint16_t(i)), p0, p1);
                    }
            }
    return cells;
}
