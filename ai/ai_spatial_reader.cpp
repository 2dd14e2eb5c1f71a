/*
 * Finds the walls of a navigation sector that lie close to a reader and stores their inward
 * normals in it. UpdateMapAreaEdges looks the sector up and passes it to
 * AiSpatialReader_CollectEdges, which tests either the reader's position or its hull points
 * through TestPoint. The result is 1 only when no tested point lies outside.
 */
#include "ai/ai_spatial_reader.h"

#include <cmath>

#include "ai/map_cell_mgr.h"

namespace {

float Dot(const V_t& a, const V_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Takes off or adds one turn only, enough for the sum of two angles that are each within half a
// turn: 4.0 becomes -2.28.
float WrapPi(float a) {
    const float pi = 3.14159265f;
    if (a > pi) a -= 2 * pi;
    if (a < -pi) a += 2 * pi;
    return a;
}

// One point against the sector's walls: false when it lies outside.
bool TestPoint(AiSpatialReader* r, const AiSectorView& s, const V_t& q, float reach, int* slot) {
    for (int w = 2; w < s.planeCount; ++w) {
        const AiSectorView::Plane& pl = s.planes[w];
        const float d = Dot(q, pl.normal) - pl.distance;
        // Normals point outwards, so a positive distance is outside; half a unit is tolerated.
        if (d > 0.5f) return false;
        if (std::fabs(d) > reach) continue;
        bool opening = false;
        for (int k = 0; k < s.portalCount && !opening; ++k) {
            const AiSectorView::Portal& p = s.portals[k];
            if (p.closed) continue;
            const float d0 = Dot(p.p0, pl.normal) - pl.distance, d1 = Dot(p.p1, pl.normal) - pl.distance;
            // A portal belongs to this wall only if both its ends lie in the wall's plane.
            if (std::fabs(d0) > 0.001f || std::fabs(d1) > 0.001f) continue;
            const V_t e{{p.p1.x - p.p0.x, p.p1.y - p.p0.y, p.p1.z - p.p0.z}};
            const float len = std::sqrt(Dot(e, e));
            if (len <= 0) continue;
            const V_t rel{{q.x - p.p0.x, q.y - p.p0.y, q.z - p.p0.z}};
            const float t = Dot(e, rel) / len;
            // the portal search ends at the first open portal of the wall
            opening = reach <= t && t <= len - reach;
            if (opening) break;
        }
        if (opening) continue;
        r->maEdges[*slot] = V_t{{-pl.normal.x, -pl.normal.y, -pl.normal.z}};
        *slot = (*slot + 1) % AiSpatialReader::kMaxEdges;
        // The store is a ring: a fourth wall overwrites the first while the count stays at 3.
        if (r->mnEdges < AiSpatialReader::kMaxEdges) ++r->mnEdges;
    }
    return true;
}

} // namespace

AiSpatialReader::AiSpatialReader(int type) : mnType(u8(type)) {}

int AiSpatialReader_CollectEdges(AiSpatialReader* r, const AiSectorView& s) {
    r->mnEdges = 0;
    const V_t* pos = r->GetPosition();
    if (!pos) return 0;
    int slot = 0;
    const int hull = r->GetNumOfHullPoints();
    const AiSpatialReader::HullPoint* points = r->GetHullPoints();
    // A reader without a hull is a circle, so its radius widens the reach; hull points already lie
    // on the outline.
    if (hull <= 0 || !points) return TestPoint(r, s, *pos, 0.5f + r->GetRadius(), &slot) ? 1 : 0;
    const float h = r->GetAngle();
    // each wall is tested against every hull point, wall by wall
    for (int w = 2; w < s.planeCount; ++w) {
        AiSectorView one = s;
        // TestPoint starts at plane 2, so the wall under test is put there.
        AiSectorView::Plane planes[3] = {s.planes[0], s.planes[1], s.planes[w]};
        one.planes = planes;
        one.planeCount = 3;
        for (int i = 0; i < hull; ++i) {
            const float a = WrapPi(h + points[i].angle);
            const V_t q{{pos->x + points[i].distance * std::cos(a), pos->y, pos->z + points[i].distance * std::sin(a)}};
            if (!TestPoint(r, one, q, 0.5f, &slot)) return 0;
        }
    }
    return 1;
}

int AiSpatialReader::UpdateMapAreaEdges(int sectorId) {
    // Cleared first, so a failed lookup leaves no walls of the former sector.
    mnEdges = 0;
    if (sectorId == -1) return 0;
    AiSectorView sector;
    if (!MapCellMgr::GetSector(u32(sectorId), &sector)) return 0;
    return AiSpatialReader_CollectEdges(this, sector);
}
