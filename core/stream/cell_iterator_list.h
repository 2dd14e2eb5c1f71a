// The active cells of the city around the player: requests their records, makes an iterator for each
// arrived record, keeps the current cell first and the physical cells before the others, prestreams
// the data of each cell change in turn, destroys the objects of cells that left and creates those of
// the physical cells within the cells' budgets, view quadrant by view quadrant in the order the
// camera looks, and tells the game when streaming falls behind.
#pragma once
#include "core/stream/city_grid_cell_iterator.h"
#include "host/os/types.h"

struct DynArray;
struct HashFixed;
struct Queue;

// A cell of a neighbourhood: its key and whether it is physical (its objects exist).
struct CityCellRef {
    u32 key;
    u8 physical;
    u8 pad[3];
};
static_assert(sizeof(CityCellRef) == 8, "a cell reference is 8 bytes");

class CellIteratorList {
  public:
    static constexpr int kMaxPending = 50;
    static constexpr int kMaxActive = 50;
    static constexpr int kMaxViewOrder = 8;
    static constexpr int kChangeQueueSize = 10;
    static constexpr int kCellTableBuckets = 30;
    static constexpr int kCellTableSize = 70;
    static constexpr int kMaxCreateBudget = 15;
    static constexpr int kMaxRemoveBudget = 20;
    static constexpr int kBehindBudget = 50;

    typedef void (*BadStreamingCB)(int raised, void* user);
    typedef int (*IsPlayerInWorldCB)(void* user);

    explicit CellIteratorList(GridDefinition* grid);
    ~CellIteratorList();
    CellIteratorList(const CellIteratorList&) = delete;
    CellIteratorList& operator=(const CellIteratorList&) = delete;

    // A cell enters the neighbourhood, leaves it, or changes its physical flag.
    void Add(const CityCellRef& ref);
    void Remove(const CityCellRef& ref);
    void UpdateRef(const CityCellRef& ref);
    // Per frame: arrivals, destruction, data requests, creation.
    void Update(int unused, const CityCellRef& current, int started);
    // The player entered the active cell at the index, coming from the cell he was in before the cell
    // just left (cellBefore). 1: the stream manager must be told of the change now.
    int OnCellChanged(int index, u32 cellBefore);
    void OnPlayerSpawn();
    void DeleteCellData();
    void SetViewOrder(int count, const int* order);
    void UpdateCellLoadList(int recount);

    bool isIdle() const;
    // 1 with the key of active cell i, else 0.
    int GetActiveCell(int i, u32* key) const;
    int NumOfActive() const { return mvNumActive; }
    int IsPlayerOutdoor() const;
    void SetBadStreamingCB(BadStreamingCB cb, void* user);
    void SetIsPlayerInWorldCB(IsPlayerInWorldCB cb, void* user);

    CityGridCellIterator* GetActive(int i) const { return i >= 0 && i < mvNumActive ? mpActive[i] : nullptr; }
    int NumPending() const { return mvNumPending; }
    int NumPhysical() const { return mvNumPhysical; }
    int NumRetired() const;
    int NumQueued() const;
    CityGridCellIterator* GetQueued(int i) const;
    CellStr* FindCell(u32 key) const;
    bool IsCreating() const { return mvObjectsToCreate != 0; }
    bool IsBadStreaming() const { return mvBadStreaming != 0; }

    // Cell changes that arrived while the previous change's objects were still being created.
    static int m_gnNotCreatedCells;

  private:
    void CountPhysical();
    // Creation starts again at the first view of the first active cell.
    void RestartCreation();
    void FollowCreateCursor(const CityGridCellIterator* before);
    void SortActive();
    void RaiseBadStreaming(int raised);
    int FindActive(const CellStr* cell) const;
    int FindPending(const CellStr* cell) const;
    int FindRetired(const CellStr* cell) const;
    void ForgetQueued(const CityGridCellIterator* it);
    void CutQueueToHead();
    bool DestroyStage();
    bool RequestStage(int started);
    void CreationStage();

    GridDefinition* mpGrid;
    int mvCreateCursor = 0;
    int mvViewCursor = 0;
    int mvNumPending = 0;
    CellStr* mpPending[kMaxPending] = {};
    int mvNumPendingPhysical = 0;
    int mvNumActive = 0;
    CityGridCellIterator* mpActive[kMaxActive] = {};
    int mvNumPhysical = 0;
    DynArray* mpRetired = nullptr;
    HashFixed* mpCellTable = nullptr;
    int mvViewOrderCount = 0;
    int maViewOrder[kMaxViewOrder] = {};
    u8 mvObjectsToCreate = 0;
    u8 mvDataRequested = 0;
    u8 mvCellsDestroyed = 0;
    u8 mvFirstRequestDone = 1;
    u8 mvFirstCreationDone = 1;
    Queue* mpChangeQueue = nullptr;
    BadStreamingCB mpBadStreamingCB = nullptr;
    void* mpBadStreamingUser = nullptr;
    int mvBadStreaming = 0;
    IsPlayerInWorldCB mpInWorldCB = nullptr;
    void* mpInWorldUser = nullptr;
};
