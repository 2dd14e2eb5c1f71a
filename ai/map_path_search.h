// Path search over the navigation sectors: an A* over portals, run as a navigation-map request that
// the map cell manager advances a few steps each frame from a budget shared by every request. The
// result is a short list of {sector, exit} entries from the goal backwards; a path longer than the
// caller's buffer comes back in parts.
#pragma once
#include "ai/map_area.h"
#include "core/math_types.h"
#include "host/os/types.h"

class MapReqBase {
  public:
    enum : u8 { STATUS_DONE = 1, STATUS_FAILED = 2, STATUS_RESULT = 4 };
    virtual ~MapReqBase();
    virtual void Setup() {}
    virtual bool GetResult();
    virtual bool IsDone() const { return (mnStatus & STATUS_DONE) != 0; }
    virtual bool IsResult() const { return (mnStatus & STATUS_RESULT) != 0; }
    virtual void Update(int steps) = 0;
    virtual void Render() = 0;

    u8 mnStatus = 0;
    u8 mnQueued = 0;
};

class MRAPath : public MapReqBase {
  public:
    static constexpr int kOpen = 35, kClosed = 100;
    struct AStarPath {
        u32 sector;
        u32 slot; // 0xFFFF for the goal entry
    };
    struct Node {
        u32 sector = kNoSector;
        u32 parent = kNoSector;
        u16 depth = 1;
        u16 slot = 0;
        u16 portal = 0;
        u16 crossing = 0;
        f32 g = 0, h = 0, f = 0;
    };

    // A new request from the request pool; null when the pool is used up.
    static MRAPath* Create();
    static void Destroy(MRAPath* r);

    using MapReqBase::GetResult;
    using MapReqBase::Setup;
    void Setup(AStarPath* out, u8 size, u32 startSector, u32 goalSector, const V_t* startPos, const V_t* goalPos);
    // Once a result is ready and the search did not fail: the index of its last entry (255: none).
    bool GetResult(s8* count);
    bool IsComplete() const { return mnComplete != 0; }
    void Update(int steps) override;
    void Render() override {}
    int State() const { return mnState; }

  private:
    MRAPath() = default;
    // The node's identity: the portal within its cell (portal indices of two cells are told apart).
    static bool SameNode(const Node& a, const Node& b) {
        return a.portal == b.portal && MapArea_CellKey(a.sector) == MapArea_CellKey(b.sector);
    }
    bool Step();

    Node maOpen[kOpen];
    Node maClosed[kClosed];
    AStarPath* mpOut = nullptr;
    u8 mnIndex = 255;
    u8 mnSize = 0;
    u8 mnState = 0;
    u8 mnOpen = 0, mnClosed = 0;
    u8 mnComplete = 0;
    u32 mnStart = kNoSector, mnGoal = kNoSector;
    u32 mnIter = 0;
    Node mCurrent, mCandidate;
    V_t mvStart{}, mvGoal{};
};

// Where the way from -> to crosses the portal (0 at p0, 65535 at p1) and the lengths before and after.
int CalculateCost(const V_t* from, const V_t* to, const MapAreaPortalNew* portal, float* costFrom, float* costTo);
