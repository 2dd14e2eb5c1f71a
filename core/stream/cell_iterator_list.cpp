/*
 * Streams the current cell and its neighbours: a cell is pending until its data arrives, then
 * active, and retired once it has left. The cell table holds one reference to each known cell,
 * whichever list it is in, so leaving the table and releasing the cell go together. Cell changes
 * wait in a queue whose head is the one being served. Each frame, Update takes in arrivals,
 * destroys old objects, requests data and creates new objects, in that order; destruction or
 * requests that cannot finish end the frame and are taken up again in the next.
 */
#include "core/stream/cell_iterator_list.h"

#include <algorithm>

#include "core/dyn_array.h"
#include "core/hash_fixed.h"
#include "core/queue.h"
#include "core/stream/city_stream.h"
#include "core/stream/stream_mgr.h"
#include "host/os/os.h"

// Counts cell changes that came while objects of an earlier one were still to be made. It is
// static, so all lists share it.
int CellIteratorList::m_gnNotCreatedCells = 0;

namespace {
constexpr int kUnlimited = 0x7FFFFFFF;

// Physical cells come first, then lower keys. The keys are compared, not subtracted: 0xF0000000
// minus 1 taken as an int would be negative and turn the order round.
int CompareGridCellIterator_LoadPriority(const CityGridCellIterator* a, const CityGridCellIterator* b) {
    const bool pa = CityGridCellIterator_isPhysical(a), pb = CityGridCellIterator_isPhysical(b);
    if (pa != pb) return pa ? -1 : 1;
    const u32 ka = CityGridCellIterator_CellID(a), kb = CityGridCellIterator_CellID(b);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

CityGridCellIterator* RetiredAt(DynArray* a, int i) {
    return *static_cast<CityGridCellIterator**>(DynArray_Element(a, i));
}

// Run by HashFixed_Call on each cell of the table to give back the reference the table stands for.
void ReleaseCell(HashFixed*, u32, void* value, void*) {
    CityStream_ReleaseCell(static_cast<CellStr*>(value));
}
} // namespace

// A container that cannot be had is only reported. Without the table Add does nothing, and a
// missing queue or retired list counts as empty.
CellIteratorList::CellIteratorList(GridDefinition* grid) : mpGrid(grid) {
    mpRetired = DynArray_New(sizeof(CityGridCellIterator*));
    mpCellTable = HashFixed_New(kCellTableBuckets, kCellTableSize);
    mpChangeQueue = Queue_New(kChangeQueueSize, sizeof(CityGridCellIterator*));
    if (!mpRetired || !mpCellTable || !mpChangeQueue) OSReport("CellIteratorList - Error, out of memory\n");
}

// The cells go first, since letting them go walks the queue, the table and the retired list that
// are deleted next.
CellIteratorList::~CellIteratorList() {
    DeleteCellData();
    if (mpChangeQueue) Queue_Delete(mpChangeQueue);
    if (mpCellTable) HashFixed_Delete(mpCellTable);
    if (mpRetired) DynArray_Delete(mpRetired);
}

// Lists ----------------------------------------------------------------------------------------------------

int CellIteratorList::FindActive(const CellStr* cell) const {
    for (int i = 0; i < mvNumActive; ++i)
        if (mpActive[i]->cellStr == cell) return i;
    return -1;
}

int CellIteratorList::FindPending(const CellStr* cell) const {
    for (int i = 0; i < mvNumPending; ++i)
        if (mpPending[i] == cell) return i;
    return -1;
}

int CellIteratorList::FindRetired(const CellStr* cell) const {
    if (!mpRetired) return -1;
    for (int i = 0; i < DynArray_NumElements(mpRetired); ++i)
        if (RetiredAt(mpRetired, i)->cellStr == cell) return i;
    return -1;
}

int CellIteratorList::NumRetired() const {
    return mpRetired ? DynArray_NumElements(mpRetired) : 0;
}

int CellIteratorList::NumQueued() const {
    return mpChangeQueue ? mpChangeQueue->count : 0;
}

// Index 0 is the head, the change in progress; an index out of range gives null.
CityGridCellIterator* CellIteratorList::GetQueued(int i) const {
    if (i < 0 || i >= NumQueued()) return nullptr;
    return *static_cast<CityGridCellIterator**>(Queue_PeekEntry(mpChangeQueue, i));
}

CellStr* CellIteratorList::FindCell(u32 key) const {
    return mpCellTable ? static_cast<CellStr*>(HashFixed_Find(mpCellTable, key)) : nullptr;
}

// Drops each queue entry of an iterator about to be deleted. It runs from the back so that a
// deletion does not move entries still to be looked at.
void CellIteratorList::ForgetQueued(const CityGridCellIterator* it) {
    for (int i = NumQueued() - 1; i >= 0; --i)
        if (GetQueued(i) == it) Queue_DeleteEntry(mpChangeQueue, i);
}

// The head stays because its requests may be partly made; only the changes waiting behind it are
// dropped.
void CellIteratorList::CutQueueToHead() {
    while (NumQueued() > 1)
        Queue_DeleteEntry(mpChangeQueue, NumQueued() - 1);
}

void CellIteratorList::CountPhysical() {
    mvNumPhysical = 0;
    for (int i = 0; i < mvNumActive; ++i)
        if (CityGridCellIterator_isPhysical(mpActive[i])) ++mvNumPhysical;
    // With the cursor at 3 and only 2 physical cells left, the place no longer means anything, so
    // creation starts over.
    if (mvCreateCursor > mvNumPhysical) RestartCreation();
}

void CellIteratorList::RestartCreation() {
    mvCreateCursor = 0;
    mvViewCursor = 0;
}

// The view cursor is a place among the views of the cell at the creation cursor: when another cell
// comes there, its views are made from the first on.
void CellIteratorList::FollowCreateCursor(const CityGridCellIterator* before) {
    if (GetActive(mvCreateCursor) != before) mvViewCursor = 0;
}

// Slot 0 belongs to the current cell and is never sorted, so up to two cells need no sorting.
// Physical cells come right after it and are thus reached first by creation.
void CellIteratorList::SortActive() {
    if (mvNumActive <= 2) return;
    const CityGridCellIterator* atCursor = GetActive(mvCreateCursor);
    std::stable_sort(mpActive + 1, mpActive + mvNumActive,
                     [](CityGridCellIterator* a, CityGridCellIterator* b) {
                         return CompareGridCellIterator_LoadPriority(a, b) < 0;
                     });
    FollowCreateCursor(atCursor);
}

// Recount whenever the active list or a physical flag has changed, since the cursor check depends
// on the count.
void CellIteratorList::UpdateCellLoadList(int recount) {
    if (recount) CountPhysical();
    SortActive();
}

void CellIteratorList::RaiseBadStreaming(int raised) {
    // The flag is stored before the callback runs, so a query made from inside it sees the new
    // state. Callers test the flag first, so the callback hears of changes, not repeats.
    mvBadStreaming = raised;
    if (mpBadStreamingCB) mpBadStreamingCB(raised, mpBadStreamingUser);
}

// Neighbourhood --------------------------------------------------------------------------------------------

void CellIteratorList::Add(const CityCellRef& ref) {
    if (!mpCellTable) return;
    if (CellStr* cell = FindCell(ref.key)) {
        // A negative index means that the cell is pending or active already; then only its
        // physical flag can need a change.
        const int r = FindRetired(cell);
        if (r >= 0) {
            if (mvNumActive >= kMaxActive) {
                OSReport("CellIteratorList - Error, %d active cells: cell %08x stays retired\n", kMaxActive,
                         ref.key);
                return;
            }
            // Back before its objects were destroyed: the old iterator serves again.
            mpActive[mvNumActive++] = RetiredAt(mpRetired, r);
            DynArray_Remove(mpRetired, r);
        }
        // A cell taken back follows its reference as any known cell does: one that left physical and
        // comes back as a plain neighbour must not have its objects made again (and the counts and
        // order change with the active list).
        if ((CityStream_CellPhysical(cell) != 0) != (ref.physical != 0)) UpdateRef(ref);
        UpdateCellLoadList(1);
        return;
    }
    // Checked before the cell is created, so that there is no reference to give back.
    if (mvNumPending >= kMaxPending) {
        OSReport("CellIteratorList - Error, %d cells pending: cell %08x is not requested\n", kMaxPending,
                 ref.key);
        return;
    }
    CellStr* cell = CityStream_CreateCell(ref.key, ref.physical, 0);
    if (!cell) {
        OSReport("CellIteratorList - Error, cell %08x is found nowhere\n", ref.key);
        return;
    }
    if (!HashFixed_Insert(mpCellTable, ref.key, cell)) {
        OSReport("CellIteratorList - Error, %d cells known: cell %08x is not requested\n", kCellTableSize,
                 ref.key);
        // Without a place in the table nothing could find the cell again, so its reference is
        // dropped at once.
        CityStream_ReleaseCell(cell);
        return;
    }
    mpPending[mvNumPending++] = cell;
    if (ref.physical) ++mvNumPendingPhysical;
}

void CellIteratorList::Remove(const CityCellRef& ref) {
    CellStr* cell = FindCell(ref.key);
    if (!cell) return;
    const int p = FindPending(cell);
    if (p >= 0) {
        // Must read the flag before the cell is released below. The count has to stay exact,
        // because Update goes no further than arrivals while it is not zero.
        if (CityStream_CellPhysical(cell)) --mvNumPendingPhysical;
        mpPending[p] = mpPending[--mvNumPending];
        HashFixed_Remove(mpCellTable, ref.key);
        CityStream_ReleaseCell(cell);
        return;
    }
    const int a = FindActive(cell);
    if (a < 0) return;
    CityGridCellIterator* it = mpActive[a];
    // The iterator is retired before it leaves the active list, so a failure leaves the cell
    // active. The cell also stays in the table, which lets Add bring it back until DestroyStage
    // has finished with it.
    if (!DynArray_Add(mpRetired, &it)) {
        OSReport("CellIteratorList - Error, no room to retire cell %08x\n", ref.key);
        return;
    }
    // Remembered before the last cell fills the gap, to tell whether another cell has come under
    // the cursor.
    const CityGridCellIterator* atCursor = GetActive(mvCreateCursor);
    mpActive[a] = mpActive[--mvNumActive];
    CountPhysical();
    // With 4 physical cells and the cursor at 3, removing slot 1 leaves 3 cells and moves the
    // cursor to 2.
    if (mvCreateCursor > mvNumActive - 1) mvCreateCursor = mvNumActive > 0 ? mvNumActive - 1 : 0;
    if (mvCreateCursor >= mvNumPhysical) mvCreateCursor = 0;
    FollowCreateCursor(atCursor);
    SortActive();
}

void CellIteratorList::UpdateRef(const CityCellRef& ref) {
    CellStr* cell = FindCell(ref.key);
    if (!cell) return;
    const int was = CityStream_CellPhysical(cell) != 0;
    const int now = ref.physical != 0;
    CityStream_SetCellPhysical(cell, now);
    // The iterator is told only when its cell becomes physical; for the way back, only the cell's
    // own flag changes.
    if (now && !was) {
        const int a = FindActive(cell);
        if (a >= 0) CityGridCellIterator_SetPhysical(mpActive[a]);
    }
    // Adds 1, 0 or -1, and only for a pending cell; active ones are counted by CountPhysical.
    if (FindPending(cell) >= 0) mvNumPendingPhysical += now - was;
}

// Cell changes ---------------------------------------------------------------------------------------------

int CellIteratorList::OnCellChanged(int index, u32 cellBefore) {
    // Returns 1 when the entered cell becomes the head of the queue, either because none was
    // waiting or because the queue was flushed for it; otherwise 0.
    CityGridCellIterator* entered = GetActive(index);
    if (!entered || !mpChangeQueue) return 0;
    if (mvObjectsToCreate) ++m_gnNotCreatedCells;
    // Opens all the stages again: old objects are destroyed, data is requested and objects are
    // created for the new surroundings.
    mvObjectsToCreate = 1;
    mvDataRequested = 0;
    mvCellsDestroyed = 0;
    CityGridCellIterator_PrepareToLoad(entered);

    int result = 0;
    const u32 key = CityGridCellIterator_CellID(entered);
    if (NumQueued() == 0) {
        if (m_gnNotCreatedCells > 0 && key == cellBefore) --m_gnNotCreatedCells;
        result = 1;
    } else {
        CityGridCellIterator* head = GetQueued(0);
        // Back in the cell being served: its requests go on and the changes after it no longer
        // matter, so it is not queued a second time.
        if (entered == head) {
            CutQueueToHead();
            m_gnNotCreatedCells = 0;
            return 0;
        }
        if (key == cellBefore) {
            Queue_Flush(mpChangeQueue);
            m_gnNotCreatedCells = 0;
            // With A, B and C queued, entering a neighbour of A drops B and C, and the queue
            // becomes A and the new cell.
            result = 1;
        } else if (NumQueued() > 2 && CityGridCell_IsNeighbour(CityGridCellIterator_Cell(head), key)) {
            CutQueueToHead();
            m_gnNotCreatedCells = 0;
        }
    }
    // Tested before the new entry goes in: with A in progress and B waiting, the next cell raises
    // it, while B itself did not by queue length alone.
    if ((NumQueued() > 1 || m_gnNotCreatedCells > 1) && !mvBadStreaming) RaiseBadStreaming(1);
    if (NumQueued() >= kChangeQueueSize) {
        // No room: the changes between the one in progress and this one are passed over.
        OSReport("CellIteratorList - Error, %d cell changes queued: the ones after the first are dropped\n",
                 kChangeQueueSize);
        CutQueueToHead();
    }
    Queue_Put(mpChangeQueue, &entered);
    return result;
}

void CellIteratorList::OnPlayerSpawn() {
    if (mpChangeQueue) Queue_Flush(mpChangeQueue);
    DeleteCellData();
    // DeleteCellData sets both flags to 1, so they are cleared only after it. Zero makes the next
    // frames load all data of the physical cells and create with the larger catch-up rule.
    mvFirstRequestDone = 0;
    mvFirstCreationDone = 0;
}

void CellIteratorList::DeleteCellData() {
    // The queue goes first because it points to iterators deleted below. The cells are released
    // last, since the iterators refer to them.
    if (mpChangeQueue) Queue_Flush(mpChangeQueue);
    for (int i = 0; i < mvNumActive; ++i) {
        CityGridCellIterator_FreeAllData(mpActive[i]);
        // The unlimited budget lets a single call destroy everything, as no later frame will carry
        // on with it.
        CityGridCellIterator_DestroyCell(mpActive[i], kUnlimited);
        CityGridCellIterator_Delete(mpActive[i]);
        mpActive[i] = nullptr;
    }
    for (int i = 0; i < NumRetired(); ++i) {
        CityGridCellIterator_DestroyCell(RetiredAt(mpRetired, i), kUnlimited);
        CityGridCellIterator_Delete(RetiredAt(mpRetired, i));
    }
    if (mpRetired) DynArray_Empty(mpRetired);
    if (mpCellTable) {
        // Pending, active and retired cells are all in the table, so this one pass releases each
        // exactly once.
        HashFixed_Call(mpCellTable, ReleaseCell, nullptr);
        HashFixed_Flush(mpCellTable);
    }
    if (mvBadStreaming) RaiseBadStreaming(0);
    mvNumActive = mvNumPending = mvNumPendingPhysical = mvNumPhysical = 0;
    mvCreateCursor = mvViewCursor = 0;
    mvObjectsToCreate = mvDataRequested = mvCellsDestroyed = 0;
    mvFirstRequestDone = mvFirstCreationDone = 1;
    m_gnNotCreatedCells = 0;
}

void CellIteratorList::SetViewOrder(int count, const int* order) {
    count = std::clamp(count, 0, kMaxViewOrder);
    bool changed = count != mvViewOrderCount;
    for (int i = 0; i < count; ++i) {
        changed = changed || maViewOrder[i] != order[i];
        maViewOrder[i] = order[i];
    }
    mvViewOrderCount = count;
    // Giving the same order again leaves a half-made cell where it was; only a real change starts
    // its views over.
    if (changed) mvViewCursor = 0;
}

// Per frame ------------------------------------------------------------------------------------------------

void CellIteratorList::Update(int, const CityCellRef& current, int started) {
    // Arrivals.
    bool arrived = false;
    for (int i = 0; i < mvNumPending;) {
        CellStr* cell = mpPending[i];
        // A cell without data, or one for which there is no active slot, stays pending and is
        // tried again next frame.
        if (!CityStream_Cell(cell) || mvNumActive >= kMaxActive) {
            ++i;
            continue;
        }
        CityGridCellIterator* it = CityGridCellIterator_New(mpGrid, cell);
        if (!it) {
            ++i;
            continue;
        }
        mpActive[mvNumActive++] = it;
        if (CityStream_CellPhysical(cell)) --mvNumPendingPhysical;
        // The last pending cell moves into this slot, so i is not advanced and that cell is looked
        // at next.
        mpPending[i] = mpPending[--mvNumPending];
        arrived = true;
    }
    if (arrived) {
        mvViewCursor = 0;
        mvObjectsToCreate = 1;
        UpdateCellLoadList(1);
    }

    // The current cell first.
    for (int i = 1; i < mvNumActive; ++i)
        if (CityGridCellIterator_CellID(mpActive[i]) == current.key) {
            // The swap happens only when the current cell is not in slot 0 yet, so creation
            // restarts once per change and not every frame. The sort then puts the displaced cell
            // in its place.
            std::swap(mpActive[0], mpActive[i]);
            RestartCreation();
            SortActive();
            break;
        }

    if (m_gnNotCreatedCells > 0 && mpInWorldCB && !mpInWorldCB(mpInWorldUser) && !mvBadStreaming)
        RaiseBadStreaming(1);

    // The stages below read slot 0, so there must be an active cell, and they wait for all pending
    // physical cells. Plain neighbours still pending do not hold them up.
    if (mvNumActive == 0 || mvNumPendingPhysical != 0 || StreamMgr::IsBlockCellRequests()) return;
    if (!mvDataRequested) {
        // Once destruction is complete its flag skips it, so frames that only retry the requests
        // do not repeat it.
        if (!mvCellsDestroyed && !DestroyStage()) return;
        if (!RequestStage(started)) return;
        if (!StreamMgr::IsCellChangePending() && started) {
            mvDataRequested = 1;
            const CityGridCell* cell = CityGridCellIterator_Cell(mpActive[0]);
            if (cell)
                StreamMgr::PreloadDuplicatedDataHash(CityGridCellIterator_CellID(mpActive[0]),
                                                     cell->neighbours, cell->numPhysicalNeighbours);
        }
    }
    CreationStage();
}

// False when the frame ends here.
bool CellIteratorList::DestroyStage() {
    const CityGridCellIterator* cur = mpActive[0];
    const CityGridCell* cell = CityGridCellIterator_Cell(cur);
    int budget = kBehindBudget;
    // The cell's own budget, capped, applies only when the current cell is not loading diff data
    // and fewer than two changes are queued.
    if (cell && !CityGridCellIterator_IsDiffLoadData(cur) && NumQueued() < 2)
        budget = std::min<int>(cell->removeBudget, kMaxRemoveBudget);
    for (int i = 0; i < mvNumActive; ++i) {
        if (CityGridCellIterator_isPhysical(mpActive[i])) continue;
        // The cells share one budget: each call returns what is left, and a negative result means
        // that more remains for the next frame.
        budget = CityGridCellIterator_DestroyCell(mpActive[i], budget);
        if (budget < 0) return false;
    }
    bool retiredWent = false;
    while (NumRetired() > 0) {
        const int last = NumRetired() - 1;
        CityGridCellIterator* it = RetiredAt(mpRetired, last);
        if (CityGridCellIterator_DestroyCell(it, kBehindBudget) < 0) return false;
        CellStr* cellStr = it->cellStr;
        // The queue must lose the iterator before it is deleted, or a later frame would serve a
        // dangling pointer. The cell pointer is read out beforehand for the same reason.
        ForgetQueued(it);
        CityGridCellIterator_Delete(it);
        DynArray_Remove(mpRetired, last);
        HashFixed_Remove(mpCellTable, CityStream_CellKey(cellStr));
        CityStream_ReleaseCell(cellStr);
        retiredWent = true;
    }
    if (retiredWent) UpdateCellLoadList(1);
    mvCellsDestroyed = 1;
    return true;
}

// False when the frame ends here.
bool CellIteratorList::RequestStage(int started) {
    if (!StreamMgr::IsCellRequests()) return true;
    if (!mvFirstRequestDone) {
        StreamMgr::SetDiffDataLoading(1);
        for (int i = 0; i < mvNumActive; ++i) {
            CityGridCellIterator* it = mpActive[i];
            if (!CityGridCellIterator_isPhysical(it)) continue;
            // Tested before and after: finished cells are not asked again, and one whose requests
            // did not all go through ends the frame and is tried again in the next.
            if (!CityGridCellIterator_IsRequestsDone(it)) CityGridCellIterator_LoadAllData(it);
            if (!CityGridCellIterator_IsRequestsDone(it)) return false;
        }
        // Until started, the flag stays 0 and this pass runs every frame, passing over cells
        // already done.
        if (!started) return true;
        mvFirstRequestDone = 1;
        // A change that came while the first request ran (it can take several frames when the stream
        // manager refuses more requests) is served now: left queued, it would keep creation closed
        // with no request stage to serve it.
        if (NumQueued() == 0) {
            StreamMgr::StopCellReq();
            return true;
        }
    }
    while (NumQueued() > 0) {
        CityGridCellIterator* head = GetQueued(0);
        // Old diff data must be gone before new data is requested; a result above zero means that
        // some is left, and the frame ends.
        if (!CityGridCellIterator_IsFreeDiffData(head) && CityGridCellIterator_FreeDiffData(head) > 0)
            return false;
        StreamMgr::SetDiffDataLoading(1);
        if (!CityGridCellIterator_IsRequestsDone(head)) CityGridCellIterator_LoadDiffData(head);
        if (!CityGridCellIterator_IsRequestsDone(head)) return false;
        CityGridCellIterator_PrepareToLoad(head);
        CityGridCellIterator* done = nullptr;
        // Taken off only when all its requests are made, so an interrupted change is still the
        // head next frame. Several changes can be served in one frame.
        Queue_Get(mpChangeQueue, &done);
        if (NumQueued() > 0)
            StreamMgr::SetGameCell(CityGridCellIterator_CellID(GetQueued(0)),
                                   CityGridCellIterator_CellID(done));
        else
            StreamMgr::StopCellReq();
    }
    return true;
}

void CellIteratorList::CreationStage() {
    // Creation waits until no change is queued, so objects are not made for a cell the player may
    // already have left.
    if (!mvObjectsToCreate || StreamMgr::IsCellChangePending() || NumQueued() != 0) return;
    int budget = kBehindBudget;
    // The first creation, or more than one change left behind, keeps the catch-up budget;
    // otherwise the cell's own budget applies, up to the maximum.
    if (m_gnNotCreatedCells <= 1 && mvFirstCreationDone) {
        const CityGridCell* cell = CityGridCellIterator_Cell(mpActive[0]);
        budget = cell ? std::min<int>(cell->createBudget, kMaxCreateBudget) : kMaxCreateBudget;
    }
    for (; mvCreateCursor < mvNumActive; ++mvCreateCursor, mvViewCursor = 0) {
        CityGridCellIterator* it = mpActive[mvCreateCursor];
        if (!CityGridCellIterator_isPhysical(it)) continue;
        for (; mvViewCursor < mvViewOrderCount; ++mvViewCursor) {
            const int made = CityGridCellIterator_CreateView(it, maViewOrder[mvViewCursor], budget);
            // Both cursors keep their place, so the next frame asks for this same view again. With
            // a budget of 10, a view that makes 4 leaves 6 for the next.
            if (made < 0) return;
            budget -= made;
        }
        const int made = CityGridCellIterator_CreateExtraObjects(it, budget);
        // The view cursor is past the last view here, so the next frame goes straight to the extra
        // objects of this cell.
        if (made < 0) return;
        budget -= made;
    }
    // Reached only when every physical cell has been gone through; only then is the backlog
    // cleared and bad streaming ended.
    mvCreateCursor = mvViewCursor = 0;
    mvObjectsToCreate = 0;
    mvFirstCreationDone = 1;
    if (mvBadStreaming) RaiseBadStreaming(0);
    m_gnNotCreatedCells = 0;
}

// Queries --------------------------------------------------------------------------------------------------

bool CellIteratorList::isIdle() const {
    if (mvNumPending != 0 || mvObjectsToCreate) return false;
    for (int i = 0; i < mvNumActive; ++i) {
        const CityGridCellIterator* it = mpActive[i];
        if (!CityGridCellIterator_isPhysical(it)) continue;
        // Only the views in the view order are ever made: rows of the others would keep the city
        // busy for good (and its shutdown from ending).
        for (int v = 0; v < mvViewOrderCount; ++v)
            if (CityGridCellIterator_ViewPending(it, maViewOrder[v])) return false;
    }
    return StreamMgr::isIdle() != 0;
}

int CellIteratorList::GetActiveCell(int i, u32* key) const {
    if (i < 0 || i >= mvNumActive) return 0;
    if (key) *key = CityGridCellIterator_CellID(mpActive[i]);
    return 1;
}

int CellIteratorList::IsPlayerOutdoor() const {
    const CityGridCell* cell = CityGridCellIterator_Cell(GetActive(mvCreateCursor));
    return cell && (cell->flags & CELL_OUTDOOR) ? 1 : 0;
}

// A null callback stops the notices, but the flag itself is still kept.
void CellIteratorList::SetBadStreamingCB(BadStreamingCB cb, void* user) {
    mpBadStreamingCB = cb;
    mpBadStreamingUser = user;
}

// Without this callback, Update leaves out its own check for bad streaming.
void CellIteratorList::SetIsPlayerInWorldCB(IsPlayerInWorldCB cb, void* user) {
    mpInWorldCB = cb;
    mpInWorldUser = user;
}
