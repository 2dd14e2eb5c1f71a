/*
 * Streams city cells around a position and draws the objects of the cell that contains it. Each
 * Update first makes permanent objects whose data has arrived, then sorts the view quadrants, then
 * steps a state machine. While running, a change of cell turns the old and new neighbourhoods into
 * a remove queue and an add queue, entries found in both cancel out, and the rest goes to the cell
 * iterator list. The current and previous cell pointers refer to records that belong to loaded
 * cells, so they are cleared whenever those cells are dropped.
 */
#include "core/stream/city_mgr.h"

#include <cmath>

#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/dyn_array.h"
#include "core/grid_definition.h"
#include "core/hash_fixed.h"
#include "core/queue.h"
#include "core/stream/rom_instance_str.h"
#include "core/stream/stream_mgr.h"
#include "host/gx/gx.h"
#include "host/os/os.h"

namespace {
// While this is null, DrainQueues validates the cell on every running frame.
int (*spIsFinishMove)() = nullptr;

RomInstanceStr* PermanentAt(DynArray* a, int i) {
    return *static_cast<RomInstanceStr**>(DynArray_Element(a, i));
}

int FindPermanent(DynArray* a, u32 key) {
    // The first match wins, so a key that was added twice is found, and removed, one entry at a
    // time.
    if (!a) return -1;
    for (int i = 0; i < DynArray_NumElements(a); ++i) {
        RomInstanceStr* e = PermanentAt(a, i);
        if (e->Key() == key) return i;
    }
    return -1;
}

// Carries the manager and the counter through the single user pointer of the hash walk, whose
// callback captures nothing.
struct DrawWalk {
    CityMgr* mgr;
    int* drawn;
};
} // namespace

CityMgr::CityMgr(GridDefinition* grid) : mpGrid(grid) {
    // Gives GetFwd a usable direction before the first Update has supplied one.
    mvFwd.x = 1;
    mvLastFwd.x = 1;
    StreamMgr::InitCityMemory(grid);
    mpAddQueue = Queue_New(kNeighbourQueueSize, sizeof(CityCellRef));
    mpRemoveQueue = Queue_New(kNeighbourQueueSize, sizeof(CityCellRef));
    mpCellList = new CellIteratorList(grid);
    mpPermanent = DynArray_New(sizeof(RomInstanceStr*));
    if (mpPermanent) DynArray_Grow(mpPermanent, kPermanentRoom);
    mpPermanentHeld = DynArray_New(sizeof(RomInstanceStr*));
    if (mpPermanentHeld) DynArray_Grow(mpPermanentHeld, kPermanentRoom);
    mpDynamic = HashFixed_New(kDynamicBuckets, kDynamicSize);
    if (!mpAddQueue || !mpRemoveQueue || !mpPermanent || !mpPermanentHeld || !mpDynamic)
        OSReport("CityMgr - Error, out of memory\n");
}

CityMgr::~CityMgr() {
    delete mpCellList;
    if (mpAddQueue) Queue_Delete(mpAddQueue);
    if (mpRemoveQueue) Queue_Delete(mpRemoveQueue);
    if (mpPermanent) DynArray_Delete(mpPermanent);
    if (mpPermanentHeld) DynArray_Delete(mpPermanentHeld);
    if (mpDynamic) HashFixed_Delete(mpDynamic);
}

// View order ---------------------------------------------------------------------------------------------

void CityMgr::ViewOrderFor(const V_t& d, int order[4]) {
    static const int kOrders[8][4] = {
        {0, 1, 3, 2}, {1, 0, 2, 3}, // x > 0, z > 0: x larger, z larger or equal
        {0, 3, 1, 2}, {3, 0, 2, 1}, // x > 0, z <= 0
        {2, 1, 3, 0}, {1, 2, 0, 3}, // x <= 0, z > 0
        {2, 3, 1, 0}, {3, 2, 0, 1}, // x <= 0, z <= 0
    };
    // The row index adds 4 for x <= 0, 2 for z <= 0 and 1 when |x| is not larger than |z|. A
    // direction of x 3, z -5 gives 0 + 2 + 1 = 3, so the order is 3, 0, 2, 1. A zero direction
    // gives row 7.
    const int row = (d.x > 0 ? 0 : 4) + (d.z > 0 ? 0 : 2) + (std::fabs(d.x) > std::fabs(d.z) ? 0 : 1);
    for (int i = 0; i < 4; ++i)
        order[i] = kOrders[row][i];
}

// Per frame ------------------------------------------------------------------------------------------------

void CityMgr::Update(float, const V_t& position, const V_t& direction) {
    mvLastPos = mvPos;
    mvLastFwd = mvFwd;
    mvPos = position;
    mvFwd = direction;

    // Permanent objects whose instance tree has arrived get their object. The entry leaves the list
    // first: making the object runs its scripts, which may change the list.
    for (int i = NumPendingPermanent() - 1; i >= 0; --i) {
        // Scripts run for a higher index may have shortened the list, so i can now lie past its
        // end.
        if (i >= NumPendingPermanent()) continue;
        RomInstanceStr* entry = PermanentAt(mpPermanent, i);
        if (!entry->isReady()) continue;
        DynArray_Remove(mpPermanent, i);
        // The held list is where RemovePermanentObjects later finds the entry and gives its
        // reference back.
        if (!mpPermanentHeld || !DynArray_Add(mpPermanentHeld, &entry))
            OSReport("CityMgr - Error, no room to keep permanent object %08x: it stays for good\n",
                     entry->Key());
        // A key without a grid row makes no object, but its entry is held all the same.
        if (CityGridInstance* row = GridDefinition_FindInstanceIndex(mpGrid, entry->Key()))
            CityGridInstance_CreateInstanceA(row);
    }

    ViewOrderFor(direction, maViewOrder);
    // Just the first four places are rewritten each frame; the array's remaining places keep their
    // initial values.
    mpCellList->SetViewOrder(4, maViewOrder);

    switch (mvState) {
    case STARTING0:
        // Two Updates pass before streaming begins, and a start cell queued meanwhile waits in the
        // add queue.
        mvState = STARTING1;
        break;
    case STARTING1:
        mvState = RUNNING;
        break;
    case RUNNING:
        DrainQueues(true);
        break;
    case SHUTTING_DOWN:
        // Without validation no new neighbourhood is queued, so the list can run empty. A
        // permanent entry whose tree has not arrived also holds the shutdown back.
        DrainQueues(false);
        if (mpCellList->isIdle() && NumPendingPermanent() == 0) {
            mpCellList->DeleteCellData();
            // the cell records went with their cells
            mpCurCell = mpPrevCell = nullptr;
            ComponentContainerMgr::Flush();
            StreamMgr::FlushDelayedDelete();
            ComponentContainerMgr::CheckCityContainersAreDead();
            mvState = FLUSHING;
        }
        break;
    case FLUSHING:
        // Tried once per Update until a call returns 0; isDead turns true only then.
        if (StreamMgr::FlushDelayedDelete() == 0) mvState = DEAD;
        break;
    default:
        break;
    }
}

void CityMgr::DrainQueues(bool validate) {
    if (validate) {
        // During a finishing move the current cell is kept, but a change found earlier is still
        // turned into queue entries below.
        if (!spIsFinishMove || !spIsFinishMove()) ValidateCell(mvPos);
        if (mpCurCell) ReadReleaseSetup();
    }
    CityCellRef ref;
    // While requests are blocked the adds stay queued for a later frame, whereas removals go
    // ahead. A waiting add can still be cancelled by a remove for the same key in
    // ReadReleaseSetup.
    if (!StreamMgr::IsBlockCellRequests())
        while (Queue_Get(mpAddQueue, &ref))
            mpCellList->Add(ref);
    mpCellList->Update(15, mvCurRef, mvStarted);
    while (Queue_Get(mpRemoveQueue, &ref))
        mpCellList->Remove(ref);
}

void CityMgr::ValidateCell(const V_t& position) {
    // After a start the first active cell becomes the current one as soon as its record is there,
    // wherever the position is. The previous cell is null at that point, so ReadReleaseSetup
    // queues adds and no removes.
    if (!mpCurCell) {
        CityGridCellIterator* first = mpCellList->GetActive(0);
        if (first && CityGridCellIterator_Cell(first)) {
            mvCurRef = CityCellRef{CityGridCellIterator_CellID(first), 1, {}};
            mpCurCell = CityGridCellIterator_Cell(first);
            mvStarted = 1;
        }
        return;
    }
    // Checked before all others, so where cells overlap the current one is kept until the position
    // leaves it.
    if (CityGridCell_Contains(mpCurCell, position)) return;

    int found = -1;
    for (int i = 0; i < mpCellList->NumOfActive(); ++i) {
        CityGridCellIterator* it = mpCellList->GetActive(i);
        if (CityGridCellIterator_CellID(it) == mvCurRef.key) continue;
        const CityGridCell* cell = CityGridCellIterator_Cell(it);
        if (cell && CityGridCell_Contains(cell, position)) {
            found = i;
            break;
        }
    }
    if (found < 0) return; // between streamed cells: keep the current one

    int chosen = found;
    const u32 foundKey = CityGridCellIterator_CellID(mpCellList->GetActive(found));
    if (!CityGridCell_IsNeighbour(mpCurCell, foundKey)) {
        // One step at a time: through a physical neighbour of both when it is active.
        const CityGridCell* foundCell = CityGridCellIterator_Cell(mpCellList->GetActive(found));
        // Zero means no common neighbour. With several, the last in the current cell's list wins,
        // and if that one is not active the found cell is entered directly.
        u32 common = 0;
        const u32* mine = mpCurCell->neighbours;
        for (u32 i = 0; i < mpCurCell->numPhysicalNeighbours; ++i)
            if (CityGridCell_IsNeighbour(foundCell, mine[i])) common = mine[i];
        if (common)
            for (int i = 0; i < mpCellList->NumOfActive(); ++i)
                if (CityGridCellIterator_CellID(mpCellList->GetActive(i)) == common) chosen = i;
    }

    CityGridCellIterator* it = mpCellList->GetActive(chosen);
    // Saved before mvCurRef is overwritten, because SetGameCell needs both the new and the old
    // key.
    const u32 left = mvCurRef.key;
    mvCurRef = CityCellRef{CityGridCellIterator_CellID(it), 1, {}};
    mpCurCell = CityGridCellIterator_Cell(it);
    if (mpCellList->OnCellChanged(chosen, mvCellBeforePrev) == 1) StreamMgr::SetGameCell(mvCurRef.key, left);
}

void CityMgr::QueueNeighbourhood(Queue* q, const CityCellRef& ref, const CityGridCell* cell) {
    int refused = 0;
    if (!Queue_Put(q, &ref)) ++refused;
    const u32* keys = cell->neighbours;
    for (u32 i = 0; i < cell->numNeighbours; ++i) {
        // The physical neighbours lead the list, so the index decides the flag: with 5 neighbours
        // of which 2 are physical, entries 0 and 1 get 1 and entries 2 to 4 get 0.
        const CityCellRef n{keys[i], u8(i < cell->numPhysicalNeighbours ? 1 : 0), {}};
        if (!Queue_Put(q, &n)) ++refused;
    }
    if (refused)
        OSReport("CityMgr - Error, cell %08x lists %u neighbours: %d of them are left out\n", ref.key,
                 cell->numNeighbours, refused);
}

void CityMgr::ReadReleaseSetup() {
    if (mpCurCell == mpPrevCell) return;
    if (mpPrevCell) QueueNeighbourhood(mpRemoveQueue, mvPrevRef, mpPrevCell);
    QueueNeighbourhood(mpAddQueue, mvCurRef, mpCurCell);
    // Must be read before mvPrevRef moves on. After going from A to B this holds A, so
    // ValidateCell passes A to OnCellChanged when the position leaves B.
    mvCellBeforePrev = mvPrevRef.key;
    mpPrevCell = mpCurCell;
    mvPrevRef = mvCurRef;

    // A cell in both neighbourhoods stays; a changed physical flag is updated in place.
    for (int a = 0; a < mpAddQueue->count;) {
        const CityCellRef* add = static_cast<CityCellRef*>(Queue_PeekEntry(mpAddQueue, a));
        int match = -1;
        for (int r = 0; r < mpRemoveQueue->count && match < 0; ++r)
            if (static_cast<CityCellRef*>(Queue_PeekEntry(mpRemoveQueue, r))->key == add->key) match = r;
        if (match < 0) {
            ++a;
            continue;
        }
        const CityCellRef* rem = static_cast<CityCellRef*>(Queue_PeekEntry(mpRemoveQueue, match));
        // Both pointers look into the queues, so they are used before the entries are deleted.
        if (rem->physical != add->physical) mpCellList->UpdateRef(*add);
        Queue_DeleteEntry(mpRemoveQueue, match);
        Queue_DeleteEntry(mpAddQueue, a);
    }
    mpCellList->UpdateCellLoadList(1);
}

// Drawing --------------------------------------------------------------------------------------------------

void CityMgr::DrawRow(CityGridInstance* row, int* drawn) {
    ComponentContainer* c = row->container;
    if (!c || !(c->GetFlags() & kRenderFlag) || row->passMark == mvPassMark) return;
    // Marked before rendering and whatever the result, so a row listed in several quadrants or in
    // the dynamic table is tried once per pass.
    row->passMark = mvPassMark;
    const int r = c->Render(1);
    if (r == 1 || r == 2) ++*drawn;
}

void CityMgr::RenderCell() {
    // A new mark makes the rows drawn last time eligible again without visiting them to reset
    // anything.
    ++mvPassMark;
    int drawn = 0;
    if (mpCurCell) {
        const u16* rows[4] = {};
        u32 count[4] = {};
        u32 cursor[4] = {};
        bool finished[4] = {};
        for (int q = 0; q < 4; ++q) {
            // A view the record does not have draws nothing.
            rows[q] = CityGridCell_ViewRows(mpCurCell, maViewOrder[q], &count[q]);
            finished[q] = count[q] == 0;
        }
        // Takes one row from each unfinished quadrant per turn and stops once the two most looked
        // at are finished. With 2, 3, 10 and 0 rows there are three turns, so the third quadrant
        // gets 3 of its 10 rows tried. If the first two are empty, none of the cell's rows are
        // drawn.
        while (drawn < kMaxDrawnPerFrame && !(finished[0] && finished[1])) {
            for (int q = 0; q < 4 && drawn < kMaxDrawnPerFrame; ++q) {
                if (finished[q]) continue;
                if (CityGridInstance* row = GridDefinition_Row(mpGrid, rows[q][cursor[q]]))
                    DrawRow(row, &drawn);
                if (++cursor[q] >= count[q]) finished[q] = true;
            }
        }
    }
    // Moving objects are drawn even without a current cell, and the per-frame limit does not apply
    // to them.
    if (mpDynamic) {
        DrawWalk walk{this, &drawn};
        HashFixed_Call(
            mpDynamic,
            [](HashFixed*, u32, void* value, void* user) {
                auto* w = static_cast<DrawWalk*>(user);
                w->mgr->DrawRow(static_cast<CityGridInstance*>(value), w->drawn);
            },
            &walk);
    }
}

// Start, permanent and dynamic objects ---------------------------------------------------------------------

void CityMgr::SetStartCellID(u32 cell) {
    if (mpCellList) {
        mpCellList->OnPlayerSpawn();
        // Waits for the graphics processor to finish, since the flushes below may free data it is
        // still reading.
        GXDrawDone();
        ComponentContainerMgr::Flush();
        StreamMgr::FlushDelayedDelete();
    }
    // What was queued for the old neighbourhood no longer applies.
    Queue_Flush(mpAddQueue);
    Queue_Flush(mpRemoveQueue);
    mvCurRef = CityCellRef{cell, 1, {}};
    mvPrevRef = CityCellRef{};
    mvCellBeforePrev = 0;
    Queue_Put(mpAddQueue, &mvCurRef);
    // With both null, ValidateCell adopts the new start cell and ReadReleaseSetup treats its
    // neighbourhood as entirely new.
    mpCurCell = mpPrevCell = nullptr;
    mvStarted = 0;
    StreamMgr::SetGameCell(cell, 0);
}

int CityMgr::NumPendingPermanent() const {
    return mpPermanent ? DynArray_NumElements(mpPermanent) : 0;
}

void CityMgr::AddPermanentObjects(int count, const u32* keys) {
    // This only requests the entries; Update makes the objects once they are ready. A key for
    // which no entry can be created is skipped.
    for (int i = 0; i < count; ++i)
        if (RomInstanceStr* entry = RomInstanceStr::Create(keys[i], 0, 0))
            if (!DynArray_Add(mpPermanent, &entry)) {
                OSReport("CityMgr - Error, no room for permanent object %08x\n", keys[i]);
                entry->Delete(0);
            }
}

void CityMgr::RemovePermanentObjects(int count, const u32* keys) {
    for (int i = 0; i < count; ++i) {
        // The pending list is searched first, so a key present in both lists loses its unmade
        // entry before its made one.
        const int pending = FindPermanent(mpPermanent, keys[i]);
        if (pending >= 0) {
            // Its object was never made: only the entry's own reference goes.
            RomInstanceStr* entry = PermanentAt(mpPermanent, pending);
            DynArray_Remove(mpPermanent, pending);
            entry->Delete(0);
            continue;
        }
        // Only what the list took is given back: a key it does not hold releases nothing.
        const int held = FindPermanent(mpPermanentHeld, keys[i]);
        if (held < 0) {
            OSReport("CityMgr - Error, %08x is no permanent object: nothing is released\n", keys[i]);
            continue;
        }
        RomInstanceStr* entry = PermanentAt(mpPermanentHeld, held);
        DynArray_Remove(mpPermanentHeld, held);
        entry->Delete(0);
        CityGridInstance* row = GridDefinition_FindInstanceIndex(mpGrid, keys[i]);
        // Gives back the row reference that Update took when it made the object, separately from
        // the entry's own reference.
        if (row && row->refCount) CityGridInstance_ReleaseInstanceA(row);
    }
    ComponentContainerMgr::Flush();
}

void CityMgr::SetObjectDynamicState(CityGridInstance* row, int on) {
    if (!row || !mpDynamic) return;
    void* found[8];
    const u32 n = HashFixed_FindAll(mpDynamic, row->key, found, 8);
    bool present = false;
    // Rows may share a key, so the pointer decides. Switching on a row already in the table, or
    // off one that is not there, changes nothing.
    for (u32 i = 0; i < n; ++i)
        present = present || found[i] == row;
    if (on) {
        if (!present && !HashFixed_Insert(mpDynamic, row->key, row))
            OSReport("CityMgr - Error, %d dynamic objects: %08x is not drawn while it moves\n", kDynamicSize,
                     row->key);
    } else if (present) {
        HashFixed_RemoveSpecific(mpDynamic, row->key, row);
    }
}

bool CityMgr::isIdle() const {
    return mpCellList->isIdle() && NumPendingPermanent() == 0;
}

bool CityMgr::IsCityLoaded() const {
    return !mpCellList->IsCreating();
}

int CityMgr::IsPlayerOutdoor() const {
    return mpCellList->IsPlayerOutdoor();
}

void CityMgr::SetFinishMoveTest(int (*isFinishMove)()) {
    spIsFinishMove = isFinishMove;
}
