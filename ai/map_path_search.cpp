/*
 * Searches for a way between two sectors with A*, where a node is an exit portal of a sector
 * rather than the sector itself. Setup prepares a request, the manager's queue calls Update with a
 * share of steps, and each step runs one state, so a long search spreads over frames. Open and
 * closed nodes stay in the request between calls. The way is written goal end first, and GetResult
 * hands it over once.
 */
#include "ai/map_path_search.h"

#include <cmath>
#include <new>

#include "ai/map_cell_mgr.h"
#include "core/mem_pool.h"
#include "core/vector.h"

namespace {

// Distance in the x-z plane; differences in height cost nothing.
float Flat(const V_t& a, const V_t& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

bool Near(const V_t& a, const V_t& b) {
    return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f && std::fabs(a.z - b.z) < 0.01f;
}

// The same edge of the ground, whichever cell's copy and way round.
bool SameEdge(const MapAreaPortalNew& a, const MapAreaPortalNew& b) {
    return (Near(a.p0, b.p0) && Near(a.p1, b.p1)) || (Near(a.p0, b.p1) && Near(a.p1, b.p0));
}

// SEED leads to PICK, GOAL and EXPAND; EXPAND alternates with INSERT until the exits run out, then
// CLOSE returns to PICK. GOAL, or a full closed list, leads to BUILD. FAIL, NOTHING and ENDED are
// final.
enum { SEED, PICK, GOAL, EXPAND, INSERT, CLOSE, FAIL, BUILD, NOTHING, ENDED };

} // namespace

MapReqBase::~MapReqBase() {
    // Takes the request out of the queue so the manager keeps no pointer to a dead object.
    MapCellMgr::RemoveMapRequest(this);
}

bool MapReqBase::GetResult() {
    if (!(mnStatus & STATUS_DONE) || (mnStatus & STATUS_FAILED)) return false;
    mnStatus &= u8(~(STATUS_DONE | STATUS_FAILED));
    return true;
}

// Splits the cost of going through a portal into the part before and the part after it, and
// returns the crossing point as 0 at p0 to 65535 at p1. From (0,0) to (10,0) in x-z, a portal from
// (4,-2) to (4,2) gives costs 4 and 6 and returns 32767.
int CalculateCost(const V_t* from, const V_t* to, const MapAreaPortalNew* portal, float* costFrom, float* costTo) {
    float t, s;
    const float len = Flat(*to, *from);
    if (Segment2D_x_Segment2D(from->x, from->z, to->x, to->z, portal->p0.x, portal->p0.z, portal->p1.x, portal->p1.z,
                              &t, &s)) {
        *costFrom = t * len;
        *costTo = len - *costFrom;
        return int(s * 65535);
    }
    // The straight line misses the portal, so the way bends round the end with the shorter total.
    // With ends (4,3) and (4,7) in the same example, p0 wins: cost 5 before, about 6.7 after,
    // result 0.
    const float a = Flat(portal->p0, *from) + Flat(portal->p0, *to);
    const float b = Flat(portal->p1, *from) + Flat(portal->p1, *to);
    if (a < b) {
        *costFrom = Flat(portal->p0, *from);
        *costTo = Flat(portal->p0, *to);
        return 0;
    }
    *costFrom = Flat(portal->p1, *from);
    *costTo = Flat(portal->p1, *to);
    return 65535;
}

MRAPath* MRAPath::Create() {
    MemPool* pool = MapCellMgr::RequestPool();
    void* page = pool ? pool->AllocDataPage() : nullptr;
    return page ? new (page) MRAPath : nullptr;
}

// The object was built in a pool page, so its destructor is called by hand and the page goes back
// to the pool; plain delete must not be used.
void MRAPath::Destroy(MRAPath* r) {
    if (!r) return;
    r->~MRAPath();
    if (MemPool* pool = MapCellMgr::RequestPool()) pool->DeletePage(r);
}

// The output array must have room for size entries, as BUILD may fill them all.
void MRAPath::Setup(AStarPath* out, u8 size, u32 startSector, u32 goalSector, const V_t* startPos, const V_t* goalPos) {
    mpOut = out;
    // mnSize is a divisor in GOAL and BUILD, so 0 is raised to 1.
    mnSize = size ? size : 1;
    mnStart = startSector;
    mnGoal = goalSector;
    mvStart = *startPos;
    mvGoal = *goalPos;
    mnIndex = 255;
    mnOpen = mnClosed = 0;
    mnComplete = 0;
    mnIter = 0;
    mCurrent = mCandidate = Node{};
    mnStatus = 0;
    mnState = SEED;
    if (startSector == kNoSector || goalSector == kNoSector) mnState = FAIL;
    if (startSector == goalSector) mnState = NOTHING;
}

// Gives the index of the last entry written, not the number of entries: 3 means four entries, and
// -1 (255 as s8) means none. Only the RESULT bit is cleared, so DONE stays set and a second call
// returns false.
bool MRAPath::GetResult(s8* count) {
    if (!(mnStatus & STATUS_RESULT) || (mnStatus & STATUS_FAILED)) return false;
    mnStatus &= u8(~STATUS_RESULT);
    *count = s8(mnIndex);
    return true;
}

void MRAPath::Update(int steps) {
    for (int i = 0; i < steps; ++i)
        if (!Step()) return;
}

// One state; false once the request has ended.
bool MRAPath::Step() {
    switch (mnState) {
    case SEED: {
        const MapAreaData* area = nullptr;
        const MapAreaSectorNew* s = MapArea_GetSector(mnStart, &area);
        // Both ends must be available before any search starts.
        if (!s || !MapArea_GetSector(mnGoal)) {
            mnState = FAIL;
            return true;
        }
        for (int k = 0; k < s->portalCount && mnOpen < kOpen; ++k) {
            const MapAreaPortalNew& p = area->portals[s->portals[k]];
            if (p.closed) continue;
            Node n;
            n.sector = mnStart;
            // No parent marks a node in the start sector; BUILD stops its walk back there.
            n.parent = kNoSector;
            n.depth = 1;
            n.slot = u16(k);
            n.portal = s->portals[k];
            n.crossing = u16(CalculateCost(&mvStart, &mvGoal, &p, &n.g, &n.h));
            n.f = n.g + n.h;
            maOpen[mnOpen++] = n;
        }
        mnState = PICK;
        return true;
    }
    case PICK: {
        if (mnOpen == 0) {
            mnState = FAIL;
            return true;
        }
        // A linear scan for the lowest f, so the list needs no order and the last node can fill
        // the gap. Ties go to the earlier slot.
        float best = 1e6f;
        int at = 0;
        for (int i = 0; i < mnOpen; ++i)
            if (maOpen[i].f < best) {
                best = maOpen[i].f;
                at = i;
            }
        mCurrent = maOpen[at];
        maOpen[at] = maOpen[--mnOpen];
        mnState = GOAL;
        return true;
    }
    case GOAL: {
        const MapAreaSectorNew* s = MapArea_GetSector(mCurrent.sector);
        // Sectors are looked up again in each state, because cells can be released between frames.
        if (!s) {
            mnState = FAIL;
            return true;
        }
        // Depth is tested before the goal, so a node at depth mnSize always ends the search with a
        // partial way.
        if (mCurrent.depth % mnSize == 0) {
            mnComplete = 0;
            mnState = BUILD;
        } else if (s->neighbours[mCurrent.slot] == mnGoal) {
            mnComplete = 1;
            mnState = BUILD;
        } else {
            mnIter = 0;
            mnState = EXPAND;
        }
        return true;
    }
    case EXPAND: {
        const MapAreaData* area = nullptr;
        const MapAreaSectorNew* cur = MapArea_GetSector(mCurrent.sector, &area);
        const MapAreaData* nArea = nullptr;
        const u32 nId = cur ? cur->neighbours[mCurrent.slot] : kNoSector;
        const MapAreaSectorNew* n = cur ? MapArea_GetSector(nId, &nArea) : nullptr;
        if (!n) {
            mnState = FAIL;
            return true;
        }
        const MapAreaPortalNew& crossed = area->portals[mCurrent.portal];
        // One exit per step, skipped ones included; mnIter keeps the place while INSERT handles a
        // candidate.
        if (mnIter < n->portalCount) {
            const u32 j = mnIter++;
            const MapAreaPortalNew& p = nArea->portals[n->portals[j]];
            // Sectors of one area share the portal record, so an equal index in the same area is
            // the portal just crossed.
            const bool same = n->portals[j] == mCurrent.portal && nArea == area;
            // a border portal has a copy in each cell: going straight back through it is no step
            const bool back = n->neighbours[j] == mCurrent.sector && SameEdge(p, crossed);
            if (!p.closed && !same && !back) {
                V_t x;
                // Costs continue from the point where the last portal was crossed, not from its
                // middle.
                V_Lerp(&x, &crossed.p0, &crossed.p1, float(mCurrent.crossing) / 65535.0f);
                Node c;
                c.sector = nId;
                c.parent = mCurrent.sector;
                c.depth = u16(mCurrent.depth + 1);
                c.slot = u16(j);
                c.portal = n->portals[j];
                float from, to;
                c.crossing = u16(CalculateCost(&x, &mvGoal, &p, &from, &to));
                c.g = mCurrent.g + from;
                c.h = to;
                c.f = c.g + c.h;
                mCandidate = c;
                mnState = INSERT;
            }
            return true;
        }
        mnIter = 0;
        mnState = CLOSE;
        return true;
    }
    case INSERT: {
        // A closed node with f 12 is dropped for a candidate with f 10, which then goes to the
        // open list; at equal cost the closed node stays and the candidate is discarded.
        bool insertable = true;
        for (int i = 0; i < mnClosed; ++i)
            if (SameNode(maClosed[i], mCandidate)) {
                if (mCandidate.f < maClosed[i].f)
                    maClosed[i] = maClosed[--mnClosed]; // reopened
                else
                    insertable = false;
                break;
            }
        bool inOpen = false;
        for (int i = 0; i < mnOpen; ++i)
            if (SameNode(maOpen[i], mCandidate)) {
                inOpen = true;
                if (insertable && mCandidate.f < maOpen[i].f) maOpen[i] = mCandidate;
                break;
            }
        // When the open list is full the candidate is dropped and the search goes on without it.
        if (!inOpen && insertable && mnOpen < kOpen) maOpen[mnOpen++] = mCandidate;
        mnState = EXPAND;
        return true;
    }
    case CLOSE:
        if (mnClosed < kClosed) {
            maClosed[mnClosed++] = mCurrent;
            mnState = PICK;
        } else {
            // No room to close the node: the way so far is delivered as a partial one.
            mnComplete = 0;
            mnState = BUILD;
        }
        return true;
    case FAIL:
        mnStatus |= STATUS_DONE | STATUS_FAILED | STATUS_RESULT;
        return false;
    case BUILD: {
        // r bounds the walk so that at most r + 1 entries are written. With mnSize 8, a goal found
        // at depth 3 gives the goal and 3 exits; a cut at depth 8 sets r to 7 and gives 8 exits.
        int r = mCurrent.depth % mnSize;
        if (r == 0) {
            r = mnSize - 1;
            mnComplete = 0;
        }
        auto append = [&](u32 sector, u32 slot) {
            mnIndex = u8(mnIndex + 1);
            mpOut[mnIndex] = AStarPath{sector, slot};
        };
        // The goal is the final sector and has no exit to take, hence slot 0xFFFF.
        if (mnGoal != kNoSector && mnComplete) append(mnGoal, 0xFFFF);
        while (mCurrent.parent != kNoSector && s8(mnIndex) < r - 1) {
            append(mCurrent.sector, mCurrent.slot);
            // the parent: the closed node one step shallower whose exit leads here (any such node
            // when a reopened parent changed its depth)
            int found = -1;
            for (int pass = 0; pass < 2 && found < 0; ++pass)
                for (int i = 0; i < mnClosed && found < 0; ++i) {
                    const Node& c = maClosed[i];
                    if (c.sector != mCurrent.parent || (pass == 0 && c.depth + 1 != mCurrent.depth)) continue;
                    const MapAreaSectorNew* cs = MapArea_GetSector(c.sector);
                    if (!cs) {
                        mnState = FAIL;
                        return true;
                    }
                    // A sector can have several closed exits; only one that leads into the current
                    // sector continues the chain.
                    if (cs->neighbours[c.slot] == mCurrent.sector) found = i;
                }
            if (found < 0) break;
            mCurrent = maClosed[found];
        }
        // a way that does not lead back to the start is no way
        if (mCurrent.parent != kNoSector || mCurrent.sector != mnStart) r = 0;
        if (r != 0) {
            append(mCurrent.sector, mCurrent.slot);
            mnStatus |= STATUS_DONE | STATUS_RESULT;
        } else {
            mnStatus |= STATUS_DONE | STATUS_FAILED | STATUS_RESULT;
        }
        mnState = ENDED;
        return false;
    }
    case ENDED:
        return false;
    case NOTHING:
    default:
        // Start and goal are the same sector: success with an empty way, which GetResult reports
        // as -1.
        mnStatus |= STATUS_DONE | STATUS_RESULT;
        mnIndex = 255;
        return false;
    }
}
