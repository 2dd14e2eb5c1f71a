// The AI's navigation map cells and sector queries. Stand-in until navigation lands: no cell is ever
// loaded, so every sector search finds none and every move is allowed.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

struct AiSectorView;

class MapCellMgr {
  public:
    static void Create();
    static void Destroy();
    static MapCellMgr* GetInstance() { return mpMgr; }
    static void Update();
    static void Render();
    static void Reset();
    static void SetStartCellID(u32 cell);
    static u32 GetStartCellID() { return mpMgr ? mpMgr->mStartCell : 0; }
    // Writes the on/off state of the persistent portals of the loaded cells into the mission store.
    static void PersistenceUpdate();
    static void ActivatePortal(u32 portal);
    static void DeactivatePortal(u32 portal);
    // The sector of a sector id whose cell has arrived; false when there is none.
    static bool GetSector(u32 sectorId, AiSectorView* out);

    // Stand-in bookkeeping: portal switches asked for (+1 on, -1 off), the last one and its id.
    static int PortalSwitchesForTest() { return snPortalSwitches; }
    static int LastPortalSwitchForTest() { return snLastSwitch; }
    static u32 LastPortalForTest() { return snLastPortal; }

  private:
    static MapCellMgr* mpMgr;
    static int snPortalSwitches, snLastSwitch;
    static u32 snLastPortal;
    u32 mStartCell = 0;
};

struct Plane_t {
    f32 x, y, z, w; // normal and distance
};

// Sector queries over the loaded cells: -1 (none) for every position while no cell is loaded.
int MapArea_SectorFind(const V_t* pos, int flags);
// Whether pos has left the sector *sectorId (the id is then updated).
int MapArea_SectorTest(const V_t* pos, u32* sectorId);
void MapArea_GetGndPlane(Plane_t* out, u32 sectorId);
int MapArea_SectorCloseBy(const V_t* pos, u32* sectorId);
int MapArea_Clear2Position(u32 sectorId, const V_t* pos);
float MapArea_PositionOnSectorSide(u32 sectorId, const V_t* from, const V_t* to);
