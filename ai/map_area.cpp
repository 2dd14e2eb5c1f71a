/*
 * Answers geometric questions about sectors straight from the loaded cell data and keeps no state
 * of its own. Point queries fetch the cell from MapCellMgr, raise the point a little and test it
 * against the planes of each area sector; an id they return leads back to its record through
 * MapArea_GetSector. Sector and area pointers handed out point into the cell's data, so they must
 * not outlive the cell. Only the two portal switches write to that data.
 */
#include "ai/map_area.h"

#include <cmath>

#include "ai/map_cell_mgr.h"
#include "core/vector.h"

namespace {

// Lifts the point by 0.1 so that one standing exactly on a floor, or just under it, tests as
// inside the sector.
V_t Raised(const V_t* p) {
    return V_t{{p->x, p->y + 0.1f, p->z}};
}

bool IsArea(const MapAreaSectorNew* s) {
    return s && s->kind == MapAreaSectorNew::KIND_AREA;
}

// The key's low 16 bits are clear, so the index fits in: key 0x00120000 and index 5 give
// 0x00120005. Bit 31 stays clear too, so a valid id never turns negative as an int.
u32 SectorId(const MapCellData* cell, u32 index) {
    return cell->key | index;
}

} // namespace

// For kNoSector the function returns before writing *area, so a caller that reads it must set it
// beforehand.
const MapAreaSectorNew* MapArea_GetSector(u32 id, const MapAreaData** area) {
    if (id == kNoSector) return nullptr;
    const MapAreaData* a = MapCellMgr::GetCellArea(id);
    if (area) *area = a;
    if (!a || (id & 0xffff) >= a->sectorCount) return nullptr;
    return &a->sectors[id & 0xffff];
}

// Plane 0 faces down, so all four numbers are negated to give the same plane facing up: a floor at
// height 2 is stored as (0, -1, 0, -2) and returned as (0, 1, 0, 2). On failure out is left as it
// was.
int MapArea_GetGndPlane(Plane_t* out, const MapAreaSectorNew* s) {
    if (!IsArea(s) || s->count == 0) return 0;
    const Plane& f = s->planes[0];
    *out = Plane_t{-f.normal.x, -f.normal.y, -f.normal.z, -f.dist};
    return 1;
}

int MapArea_GetGndPlane(Plane_t* out, u32 sectorId) {
    return MapArea_GetGndPlane(out, MapArea_GetSector(sectorId));
}

// Solves the plane equation for y and adds 0.1: the plane (0, 1, 0, 2) puts the point at 2.1. An
// upright plane has no single height, so p stays unchanged.
void MapArea_AdjustPoint2GndPlane(V_t* p, const Plane_t* g) {
    if (g->y == 0) return;
    p->y = (g->w - g->x * p->x - g->z * p->z) / g->y + 0.1f;
}

bool MapArea_IsIsec(const MapAreaSectorNew* s, const V_t* p) {
    if (!IsArea(s)) return false;
    return Point_in_ConvexHull(p, s->planes, s->count) != 0;
}

int MapArea_PortalActivate(MapAreaPortalNew* portal) {
    portal->closed = 0;
    return 1;
}

int MapArea_PortalDeactivate(MapAreaPortalNew* portal) {
    portal->closed = 1;
    return 1;
}

bool MapArea_PortalTestPoint(const MapAreaPortalNew* portal, const V_t* a, const V_t* b) {
    V_t d, d0, d1;
    V_SubV(&d, b, a);
    V_SubV(&d0, &portal->p0, a);
    V_SubV(&d1, &portal->p1, a);
    return Line_between_2Lines(&d, &d0, &d1) != 0;
}

// Gives the horizontal direction across the portal, pointing away from inside. For an edge from
// (0,0,0) to (2,0,0) and inside at (1,0,1), the first result (0,0,2) faces inside and is turned to
// (0,0,-1).
void MapArea_GetPortalVector(V_t* out, const MapAreaPortalNew* portal, const V_t* inside) {
    V_t e;
    V_SubV(&e, &portal->p1, &portal->p0);
    *out = V_t{{-e.z, 0, e.x}}; // e x (0, 1, 0)
    V_t rel;
    V_SubV(&rel, inside, &portal->p0);
    if (V_Dot(&rel, out) > 0) V_Neg(out);
    if (V_Dot(out, out) > 1e-5f) V_Norm(out);
}

void MapArea_SmoothPath(V_t* out, const MapAreaPortalNew* portal, const V_t* from, const V_t* to) {
    V_t e;
    V_SubV(&e, &portal->p1, &portal->p0);
    const float len = std::sqrt(V_Dot(&e, &e));
    if (len <= 0) {
        *out = portal->p0;
        return;
    }
    V_Scale(&e, 1.0f / len);
    // An edge no longer than 1 has no room for both margins, so its middle is used.
    const float m = len <= 1.0f ? 0.5f * len : 0.5f;
    auto along = [&](float u) { V_AddVK(out, &portal->p0, &e, u); };
    V_t rel;
    V_SubV(&rel, to, &portal->p0);
    const float s = V_Dot(&e, &rel);
    if (s <= 0) return along(m);
    if (s >= len) return along(len - m);
    V_SubV(&rel, from, &portal->p0);
    const float r = V_Dot(&e, &rel);
    if (r <= 0) return along(m);
    if (r >= len) return along(len - m);
    float u = s + 0.5f * (r - s);
    if (u < m) u = m;
    if (u > len - m) u = len - m;
    along(u);
}

// Searches in three steps: the cell's own sectors, then the listed sectors of other cells, and
// last the cell's own area sector nearest to the point within 0.5. A result from the last step
// therefore need not contain the point.
int MapArea_SectorFind(const V_t* p, const MapAreaSectorNew** sector, const MapAreaData** area, int) {
    const MapAreaSectorNew* dummyS;
    const MapAreaData* dummyA;
    if (!sector) sector = &dummyS;
    if (!area) area = &dummyA;
    *sector = nullptr;
    *area = nullptr;
    const V_t q = Raised(p);
    const MapCellData* cell = MapCellMgr::GetCell(p);
    if (!cell || !cell->area) return -1;
    const MapAreaData* a = cell->area;
    for (u32 i = 0; i < a->sectorCount; ++i)
        if (MapArea_IsIsec(&a->sectors[i], &q)) {
            *sector = &a->sectors[i];
            *area = a;
            return int(SectorId(cell, i));
        }
    for (u32 i = 0; i < a->externalCount; ++i) {
        const MapAreaData* other = nullptr;
        const MapAreaSectorNew* s = MapArea_GetSector(a->externals[i], &other);
        if (s && MapArea_IsIsec(s, &q)) {
            *sector = s;
            *area = other;
            return int(a->externals[i]);
        }
    }
    float best = 0.5f;
    int found = -1;
    for (u32 i = 0; i < a->sectorCount; ++i) {
        const MapAreaSectorNew& s = a->sectors[i];
        if (!IsArea(&s)) continue;
        float nearest = 1e9f;
        if (Point_in_ConvexHullEx(&q, s.planes, s.count, 0.5f, &nearest) && nearest < best) {
            best = nearest;
            found = int(i);
        }
    }
    if (found < 0) return -1;
    *sector = &a->sectors[found];
    *area = a;
    return int(SectorId(cell, u32(found)));
}

int MapArea_SectorFind(const V_t* p, int flags) {
    return MapArea_SectorFind(p, nullptr, nullptr, flags);
}

int MapArea_SectorCloseBy(const V_t* p, u32* id, const MapAreaSectorNew** sector, const MapAreaData** area) {
    *id = kNoSector;
    const V_t q = Raised(p);
    const MapCellData* cell = MapCellMgr::GetCell(&q);
    if (area) *area = cell ? cell->area : nullptr;
    if (!cell || !cell->area) return 0;
    const MapAreaData* a = cell->area;
    float best = 1e9f;
    for (u32 i = 0; i < a->sectorCount; ++i) {
        const MapAreaSectorNew& s = a->sectors[i];
        if (MapArea_IsIsec(&s, &q)) {
            if (sector) *sector = &s;
            *id = SectorId(cell, i);
            return 1;
        }
        // Nearness is measured to the centre, and jump links and excluded sectors compete as well,
        // so the id returned with 0 is only a hint.
        V_t d;
        V_SubV(&d, &s.centre, &q);
        const float dist = std::sqrt(V_Dot(&d, &d));
        if (dist < best) {
            best = dist;
            if (sector) *sector = &s;
            *id = SectorId(cell, i);
        }
    }
    return 0;
}

// Read *t only when the result is 2; with 1 it may hold a hit from a sector tested earlier.
int MapArea_SectorCloseBy(const Ray* ray, u32* id, float* t) {
    *t = 1e9f;
    *id = kNoSector;
    int result = 0;
    const MapCellData* cell = MapCellMgr::GetCell(&ray->origin);
    if (!cell || !cell->area) return 0;
    const MapAreaData* a = cell->area;
    for (u32 i = 0; i < a->sectorCount; ++i) {
        const MapAreaSectorNew& s = a->sectors[i];
        if (MapArea_IsIsec(&s, &ray->origin)) {
            *id = SectorId(cell, i);
            return 1;
        }
        if (s.kind == MapAreaSectorNew::KIND_JUMP) continue; // no planes to meet
        const Sphere sphere{s.centre, s.radius};
        if (!Sphere_x_Ray(&sphere, ray)) continue;
        // Starts at 1 to leave out the floor.
        for (int k = 1; k < s.count; ++k) {
            float hit;
            if (Ray_x_Plane(ray, &s.planes[k], &hit) && hit < *t) {
                *t = hit;
                *id = SectorId(cell, i);
                result = 2;
            }
        }
    }
    return result;
}

int MapArea_SectorTest(const V_t* p, u32* id) {
    const MapAreaSectorNew* s = MapArea_GetSector(*id);
    if (s) {
        const V_t q = Raised(p);
        if (MapArea_IsIsec(s, &q)) return 1;
    }
    *id = u32(MapArea_SectorFind(p, 0));
    return 0;
}

int MapArea_Clear2Position(u32 id, const V_t* p) {
    const MapAreaSectorNew* s = MapArea_GetSector(id);
    if (!s) return 0;
    // only a sector that holds p counts, not the nearest one the search falls back to
    const u32 at = u32(MapArea_SectorFind(p, 0));
    const V_t q = Raised(p);
    if (at == kNoSector || !MapArea_IsIsec(MapArea_GetSector(at), &q)) return 0;
    if (at == id) return 1;
    // Neighbours must list each other: a one-way exit does not count as clear.
    for (int k = 0; k < s->portalCount; ++k) {
        if (s->neighbours[k] != at) continue;
        const MapAreaSectorNew* n = MapArea_GetSector(at);
        if (!n) return 0;
        for (int j = 0; j < n->portalCount; ++j)
            if (n->neighbours[j] == id) return 1;
    }
    return 0;
}

// Finds where the way crosses each wall, steps back 0.5 and accepts the spot if it lies within all
// walls. On a way of length 10 with a wall at 0.8, the spot is at 7.5 and the result is 0.75.
float MapArea_PositionOnSectorSide(u32 id, const V_t* from, const V_t* to) {
    const MapAreaSectorNew* s = MapArea_GetSector(id);
    if (!IsArea(s)) return 0;
    V_t d{{to->x - from->x, 0, to->z - from->z}};
    const float len = std::sqrt(V_Dot(&d, &d));
    if (len <= 0) return 0;
    V_Scale(&d, 1.0f / len);
    float best = 1e9f;
    bool accepted = false;
    // Planes 0 and 1 are the floor and the top, so the walls begin at 2.
    for (int k = 2; k < s->count; ++k) {
        const Plane& pl = s->planes[k];
        const float den = pl.normal.x * (from->x - to->x) + pl.normal.z * (from->z - to->z);
        if (den == 0) continue;
        const float t = (pl.normal.x * from->x + pl.normal.z * from->z - pl.dist) / den;
        if (t < 0 || t > 1.0f || t >= best) continue;
        V_t q;
        V_AddVK(&q, from, &d, len * t - 0.5f);
        bool inside = true;
        for (int j = 2; j < s->count && inside; ++j)
            inside = V_Dot(&s->planes[j].normal, &q) - s->planes[j].dist <= 1e-5f;
        // the best candidate that lay inside is kept even when a later one does not
        if (inside) {
            best = (len * t - 0.5f) / len;
            accepted = true;
        }
    }
    return accepted ? best : 0;
}
