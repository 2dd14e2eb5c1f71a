// The AI's navigation map cells: streamed like the rest of the world, the cell the player stands in
// and its neighbours are kept loaded; each arrives as a big-endian blob that is checked and read into
// its sectors and portals here. Portals open and close as the mission store says ("aimap" script
// class), and the queue of path searches shares a budget of steps every frame.
#pragma once
#include <vector>

#include "ai/map_area.h"
#include "core/math_types.h"
#include "host/os/types.h"

class AiMapStr;
class MapReqBase;
class MemPool;
struct AiSectorView;

// One resolved cell: its bounds, its neighbours and its navigation areas (none when it has no data).
struct MapCellData {
    u32 key = 0; // the high half of its sector ids
    V_t min{}, max{};
    std::vector<u32> neighbourKeys;
    MapAreaData* area = nullptr; // null without navigation data
    // storage of the area
    MapAreaData areaData;
    std::vector<MapAreaSectorNew> sectors;
    std::vector<Plane> planes;
    std::vector<u32> ids;
    std::vector<u16> portalIndices;
    std::vector<MapAreaPortalNew> portals;
    std::vector<MapAreaData::PortalRef> refs;
    // The switchable records: a flags byte each (bits 0x0e: switched off) and their persistent
    // references {persistence key, record index}.
    static constexpr u8 kSwitchedOff = 0x0e;
    std::vector<u8> switchFlags;
    std::vector<MapAreaData::PortalRef> switchRefs;
};

// Reads a cell blob (big-endian); null with a report (naming `what`) when it is malformed.
MapCellData* MapCellData_Read(const void* data, u32 size, const char* what);

class MapCellMgr {
  public:
    static constexpr int kMaxCells = 25;
    static constexpr int kMaxRequests = 30;
    static constexpr int kStepsPerFrame = 30;

    static MapCellMgr* Create();
    static void Destroy();
    static MapCellMgr* GetInstance() { return mpMgr; }
    static void Update(float dt = 0);
    static void Render() {}
    static void Reset() {}
    static void SetStartCellID(u32 key);
    static u32 GetStartCellID() { return mpMgr ? mpMgr->mnStartCell : 0; }
    static int ValidateMapCell(const V_t* p);
    static int AddMapRequest(MapReqBase* r);
    static void RemoveMapRequest(MapReqBase* r);
    static const MapCellData* GetCell(const V_t* p);
    static const MapCellData* GetCell(u32 id);
    static MapAreaData* GetCellArea(u32 id);
    static void ActivatePortal(u32 key);
    static void DeactivatePortal(u32 key);
    // Re-applies the mission store to the portals of every loaded cell (a portal without a record
    // opens) and to its switchable records (a record stored as 0 switches off, any other turns on).
    static void PersistenceUpdate();
    // The sector as the edge search of the spatial readers reads it.
    static bool GetSector(u32 sectorId, AiSectorView* out);
    // The request pool (path searches).
    static MemPool* RequestPool() { return spRequestPool; }

    // Cells loaded (for tests and the log), and one of them.
    static int LoadedCount() { return mpMgr ? mpMgr->mnCells : 0; }
    static AiMapStr* LoadedEntry(int i) { return mpMgr && i < mpMgr->mnCells ? mpMgr->maCells[i].entry : nullptr; }
    static int CurrentCell() { return mpMgr ? mpMgr->mnCurrent : -1; }
    static int RequestCount() { return mpMgr ? mpMgr->mnRequests : 0; }

    // Installs an already read cell without streaming (tools and tests). The manager owns it.
    static void AddResolvedCellForTest(MapCellData* cell);

  private:
    struct Slot {
        AiMapStr* entry = nullptr; // null for a cell given directly
        MapCellData* data = nullptr;
        bool resolved = false;
    };
    static void SwitchPortals(u32 key, int open);
    static void ApplyRecords(MapCellData* cell, bool openUnrecorded);
    void Resolve(Slot& s);
    void Release(int i);
    void Step(const V_t& player);

    static MapCellMgr* mpMgr;
    static MemPool* spRequestPool;
    int mnCells = 0;
    int mnRequests = 0;
    int mnCurrent = -1;
    u32 mnStartCell = 0;
    Slot maCells[kMaxCells];
    MapReqBase* mpRequests[kMaxRequests] = {};
    V_t mvPlayer{};
};
