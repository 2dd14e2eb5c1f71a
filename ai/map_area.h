// The walkable space of the AI: each navigation cell holds convex sectors (volumes bounded by planes),
// the portals through which one sector leads into the next and jump links. A sector id carries the
// cell key in bits 16-30 and the sector's index in bits 0-15; -1 is none. These are the queries over
// the loaded cells: which sector holds a point, the nearest one, ground planes, rays against walls,
// portal crossings and switching portals.
#pragma once
#include "core/geometry.h"
#include "core/math_types.h"
#include "host/os/types.h"

// A plane of the blackboard (normal x, y, z and distance w), the layout of Plane.
struct Plane_t {
    f32 x, y, z, w;
};

struct MapAreaPortalNew {
    V_t p0, p1; // the ends of the crossing edge
    s32 closed; // 1: not used by the path search
};

struct MapAreaSectorNew {
    enum Kind : u8 { KIND_AREA = 0, KIND_JUMP = 1, KIND_EXCLUDED = 2 };
    V_t centre;
    f32 radius;
    u8 kind;
    u8 portalCount; // K
    u8 count;       // M: planes (areas) or linked sector ids (jump links)
    const Plane* planes = nullptr;  // plane 0 the floor (normal down), plane 1 the top
    const u32* linked = nullptr;    // jump links: the sectors they lead to
    const u16* portals = nullptr;   // K indices into the cell's portals, one per exit
    const u32* neighbours = nullptr; // K sector ids beyond the exits
};

struct MapAreaData {
    struct PortalRef {
        u32 key;    // the mission persistence record
        u32 portal; // index into the portals
    };
    u32 sectorCount = 0, externalCount = 0, portalCount = 0, refCount = 0;
    MapAreaSectorNew* sectors = nullptr;
    const u32* externals = nullptr; // sectors of other cells tested for points inside this cell
    MapAreaPortalNew* portals = nullptr;
    const PortalRef* refs = nullptr;
};

constexpr u32 kNoSector = 0xFFFFFFFFu;
inline u32 MapArea_CellKey(u32 id) {
    return id & 0x7fff0000u;
}

// The sector record of an id whose cell is loaded; null otherwise (area receives the cell's data).
const MapAreaSectorNew* MapArea_GetSector(u32 id, const MapAreaData** area = nullptr);

int MapArea_GetGndPlane(Plane_t* out, u32 sectorId);
int MapArea_GetGndPlane(Plane_t* out, const MapAreaSectorNew* sector);
void MapArea_AdjustPoint2GndPlane(V_t* p, const Plane_t* g);
bool MapArea_IsIsec(const MapAreaSectorNew* sector, const V_t* p);
int MapArea_PortalActivate(MapAreaPortalNew* portal);
int MapArea_PortalDeactivate(MapAreaPortalNew* portal);
bool MapArea_PortalTestPoint(const MapAreaPortalNew* portal, const V_t* a, const V_t* b);
void MapArea_GetPortalVector(V_t* out, const MapAreaPortalNew* portal, const V_t* inside);
void MapArea_SmoothPath(V_t* out, const MapAreaPortalNew* portal, const V_t* from, const V_t* to);
// The sector holding p (or within 0.5 of one of its cell's sectors), or -1.
int MapArea_SectorFind(const V_t* p, const MapAreaSectorNew** sector, const MapAreaData** area, int);
int MapArea_SectorFind(const V_t* p, int flags);
// 1 when p lies in a sector of its cell; otherwise 0 with the sector of the nearest centre in *id.
int MapArea_SectorCloseBy(const V_t* p, u32* id, const MapAreaSectorNew** sector = nullptr,
                          const MapAreaData** area = nullptr);
// 0 none, 1 the origin lies in sector *id, 2 the ray enters sector *id at fraction *t of its length.
int MapArea_SectorCloseBy(const Ray* ray, u32* id, float* t);
// 1 when p is still in sector *id; else 0 and *id becomes the sector found for p.
int MapArea_SectorTest(const V_t* p, u32* id);
int MapArea_Clear2Position(u32 id, const V_t* p);
// The fraction of the horizontal way from -> to that stops 0.5 short of the sector's first wall;
// 0 when none.
float MapArea_PositionOnSectorSide(u32 id, const V_t* from, const V_t* to);
