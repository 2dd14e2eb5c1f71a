// The city manager: streams the city around the player. Each frame it finds the cell the player
// stands in, compares the old and new neighbourhoods when he changes cell and hands the differences
// to the cell iterator list, orders the view quadrants by the view direction, draws the current
// cell's objects quadrant by quadrant, keeps the mission's permanent objects and the city objects
// that move (dynamic objects), and runs an orderly shutdown.
#pragma once
#include "core/math_types.h"
#include "core/stream/cell_iterator_list.h"
#include "host/os/types.h"

struct DynArray;
struct HashFixed;
struct Queue;
class RomInstanceStr;

class CityMgr {
  public:
    static constexpr int kNeighbourQueueSize = 41;
    static constexpr int kPermanentRoom = 128;
    static constexpr int kDynamicBuckets = 30;
    static constexpr int kDynamicSize = 100;
    static constexpr int kMaxDrawnPerFrame = 300;
    static constexpr u32 kRenderFlag = 0x200;

    enum State { STARTING0 = 0, STARTING1 = 1, RUNNING = 2, SHUTTING_DOWN = 3, FLUSHING = 4, DEAD = 5 };

    // Whether the renderer is finishing a move (the camera jumped): the cells are then not validated
    // this frame. The renderer's test, registered at start-up.
    static void SetFinishMoveTest(int (*isFinishMove)());

    explicit CityMgr(GridDefinition* grid);
    ~CityMgr();
    CityMgr(const CityMgr&) = delete;
    CityMgr& operator=(const CityMgr&) = delete;

    void Update(float dt, const V_t& position, const V_t& direction);
    void RenderCell();
    void ValidateCell(const V_t& position);
    void ReadReleaseSetup();
    void SetStartCellID(u32 cell);
    void AddPermanentObjects(int count, const u32* keys);
    void RemovePermanentObjects(int count, const u32* keys);
    void SetObjectDynamicState(CityGridInstance* row, int on);

    bool isIdle() const;
    bool IsCityLoaded() const;
    int IsPlayerOutdoor() const;
    void Destroy() { mvState = SHUTTING_DOWN; }
    bool isDead() const { return mvState == DEAD; }
    int GetState() const { return mvState; }

    GridDefinition* GetGrid() const { return mpGrid; }
    CellIteratorList* GetCellList() const { return mpCellList; }
    HashFixed* GetDynamicObjects() const { return mpDynamic; }
    const CityCellRef& GetCurrentRef() const { return mvCurRef; }
    const CityGridCell* GetCurrentCell() const { return mpCurCell; }
    const V_t& GetPos() const { return mvPos; }
    const V_t& GetFwd() const { return mvFwd; }
    const int* GetViewOrder() const { return maViewOrder; }
    bool IsStarted() const { return mvStarted != 0; }
    int NumPendingPermanent() const;
    u8 GetPassMark() const { return mvPassMark; }

    // The first four view quadrants, most looked at first, for a view direction.
    static void ViewOrderFor(const V_t& direction, int order[4]);

  private:
    void QueueNeighbourhood(Queue* q, const CityCellRef& ref, const CityGridCell* cell);
    void DrainQueues(bool validate);
    void DrawRow(CityGridInstance* row, int* drawn);

    GridDefinition* mpGrid;
    const CityGridCell* mpCurCell = nullptr;
    CityCellRef mvCurRef{};
    CityCellRef mvPrevRef{};
    const CityGridCell* mpPrevCell = nullptr;
    u32 mvCellBeforePrev = 0;
    V_t mvPos{};
    V_t mvFwd{};
    V_t mvLastPos{};
    V_t mvLastFwd{};
    int maViewOrder[CellIteratorList::kMaxViewOrder] = {0, 1, 2, 3, 4, 5, 6, 7};
    Queue* mpAddQueue = nullptr;
    Queue* mpRemoveQueue = nullptr;
    CellIteratorList* mpCellList = nullptr;
    int mvStarted = 0;
    int mvState = STARTING0;
    DynArray* mpPermanent = nullptr;     // pending: waiting for their instance trees
    DynArray* mpPermanentHeld = nullptr; // made (or without a row): their entries are held until removed
    HashFixed* mpDynamic = nullptr;
    u8 mvPassMark = 0;
};
