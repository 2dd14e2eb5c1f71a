/*
 * Keeps, for one city cell, the grid rows still to be created and those it holds, per view and for
 * the extra objects, and how far its data requests have got. Cells share rows through refCount:
 * creating or joining a row moves it from toCreate to held and adds a reference, destroying does
 * the reverse, and the object is built on the first reference. Dropping the last reference leaves
 * the object in place until CityGridInstance_DestroyInstanceA. Work is cut into slices by budgets,
 * where -1 means call again, and by a cursor per load list.
 */
#include "core/stream/city_grid_cell_iterator.h"

#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/components/factory_mgr.h"
#include "core/grid_definition.h"
#include "core/hash_fixed.h"
#include "core/heap.h"
#include "core/stream/city_stream.h"
#include "core/stream/rom_instance_str.h"
#include "core/stream/stream_mgr.h"
#include "host/os/os.h"

namespace {
// Load lists in the order they are requested: cells, instances, collision shapes, textures, mesh
// data, meshes.
constexpr int kRequestOrder[kCellLists] = {CELLLIST_CELLS,    CELLLIST_INSTANCES, CELLLIST_ICS,
                                           CELLLIST_TEXTURES, CELLLIST_MESHDATA,  CELLLIST_MESHES};

// The fields are cleared first, so a list that is empty or failed to allocate can still go to
// List_Free, and List_Push ignores it.
bool List_Init(CityRowList* l, u32 capacity) {
    l->count = 0;
    l->capacity = 0;
    l->rows = nullptr;
    if (!capacity) return true;
    l->rows = static_cast<u16*>(_Mem_Alloc(capacity * sizeof(u16)));
    if (!l->rows) return false;
    l->capacity = u16(capacity);
    return true;
}

void List_Free(CityRowList* l) {
    if (l->rows) Mem_Free(l->rows);
    l->rows = nullptr;
    l->count = l->capacity = 0;
}

// A row beyond the capacity is dropped silently. Both lists of a view are sized for all its rows,
// so moving a row between them fits.
void List_Push(CityRowList* l, u16 row) {
    if (l->count < l->capacity) l->rows[l->count++] = row;
}

CityGridInstance* Row(const CityGridCellIterator* it, u16 row) {
    return GridDefinition_Row(it->grid, row);
}

// The rows a record gives for a view (view < 0: the extra objects).
const u16* RecordRows(const CityGridCell* cell, int view, u32* count) {
    if (view < 0) {
        *count = cell->numExtraObjects;
        return cell->extraObjects;
    }
    return CityGridCell_ViewRows(cell, view, count);
}

// Rows of the record into the to-create list; a physical cell joins rows others already hold.
void FillToCreate(CityGridCellIterator* it, const CityGridCell* cell, int view, CityRowList* toCreate,
                  CityRowList* held) {
    u32 n = 0;
    const u16* rows = RecordRows(cell, view, &n);
    const bool physical = CityGridCellIterator_isPhysical(it);
    toCreate->count = 0;
    for (u32 i = 0; i < n; ++i) {
        CityGridInstance* row = Row(it, rows[i]);
        // Rows unknown to the grid stay out of both lists, which is why later steps use the result
        // of Row without a null test.
        if (!row) {
            OSReport("CityGridCellIterator - Error, cell %08x names row %u of a grid of %u rows\n",
                     CityGridCellIterator_CellID(it), rows[i], it->grid ? it->grid->count : 0);
            continue;
        }
        // With rows 5, 9 and 12, of which only 9 is referenced, a physical cell holds 9 and has 5
        // and 12 to create. A cell that is not physical takes no references and lists all three.
        if (physical && row->refCount != 0) {
            ++row->refCount;
            List_Push(held, rows[i]);
        } else {
            List_Push(toCreate, rows[i]);
        }
    }
}

// Works from the end of toCreate and returns the number made, or -1 while rows remain. With budget
// 2 and reference counts 0, 1, 0, 0, the last two rows are made, the second is joined free, and
// the first stops the loop with -1.
int Create(CityGridCellIterator* it, CityRowList* toCreate, CityRowList* held, int budget) {
    if (!it->cellStr || !CityStream_Cell(it->cellStr)) return 0;
    // While requests are blocked the answer is -1 even for an empty list, so the caller has to ask
    // again.
    if (StreamMgr::IsBlockCellRequests()) return -1;
    int made = 0;
    while (toCreate->count) {
        const u16 r = toCreate->rows[toCreate->count - 1];
        CityGridInstance* row = Row(it, r);
        if (row->refCount != 0) {
            ++row->refCount; // another cell or a lock already has it: free of charge
        } else {
            // Tested only for rows that need making, so shared rows are still joined once the
            // budget is spent.
            if (made >= budget) break;
            if (CityGridInstance_CreateInstanceA(row)) ++made;
        }
        --toCreate->count;
        List_Push(held, r);
    }
    return toCreate->count ? -1 : made;
}

// Returns the budget left, where 0 still means finished, or -1 when a row needs budget and none
// remains. Only a last reference costs: budget 3 with held counts 1, 2, 1 returns 1.
int Destroy(CityGridCellIterator* it, int view, CityRowList* toCreate, CityRowList* held, int budget) {
    while (held->count) {
        CityGridInstance* row = Row(it, held->rows[held->count - 1]);
        if (row->refCount == 1) {
            if (budget <= 0) return -1;
            --budget;
        }
        CityGridInstance_ReleaseInstanceA(row);
        // Back on the to-create list: a cell that becomes physical again before its destruction is
        // done makes it again.
        List_Push(toCreate, held->rows[--held->count]);
    }
    // Ready for the cell's return.
    if (CityGridCell* cell = CityStream_Cell(it->cellStr)) {
        u32 n = 0;
        const u16* rows = RecordRows(cell, view, &n);
        // Rebuilding from the record gives the full list in record order, however the rows were
        // moved; without a record the rows pushed back above remain.
        toCreate->count = 0;
        for (u32 i = 0; i < n; ++i)
            if (Row(it, rows[i])) List_Push(toCreate, rows[i]);
    }
    return budget;
}
} // namespace

// Grid rows ------------------------------------------------------------------------------------------------

int CityGridInstance_CreateInstanceA(CityGridInstance* row) {
    if (!row) return 0;
    if (row->refCount == 0xFFFF) {
        OSReport("CityGridInstance - Error, row %08x holds 65535 references\n", row->key);
        return 0;
    }
    // Only the step from 0 to 1 goes on. A container may still be there from an earlier use, since
    // releasing leaves it; it is then reused, and the 1 returned still costs the caller one unit
    // of budget.
    if (++row->refCount != 1) return 0;
    if (!row->container) {
        // On success the entry stays with the container, and CityGridInstance_DestroyInstanceA
        // reaches it through GetWorldInstance. Without a container nothing else would give it up,
        // so it is deleted here.
        if (RomInstanceStr* entry = RomInstanceStr::Create(row->key, 0, 0)) {
            ComponentContainer* c = FactoryMgr::CreateObj(entry, row, 2);
            if (c)
                row->container = c;
            else
                entry->Delete(0);
        }
    }
    return 1;
}

void CityGridInstance_ReleaseInstanceA(CityGridInstance* row) {
    if (row && row->refCount) --row->refCount;
}

// Does not look at refCount, so the caller must make sure that no cell still needs the row.
void CityGridInstance_DestroyInstanceA(CityGridInstance* row, HashFixed* dynamicTable) {
    if (!row) return;
    if (dynamicTable) HashFixed_RemoveSpecific(dynamicTable, row->key, row);
    ComponentContainer* c = row->container;
    row->container = nullptr;
    if (!c) return;
    // The container is still asked for its entry on the next line, so the unlock must come without
    // deletion.
    c->UnlockByCityMgrNoDelete();
    if (RomInstanceStr* entry = c->GetWorldInstance()) entry->Delete(0);
}

// Iterators ------------------------------------------------------------------------------------------------

CityGridCellIterator* CityGridCellIterator_New(GridDefinition* grid, CellStr* cellStr) {
    CityGridCell* cell = CityStream_Cell(cellStr);
    if (!cell) return nullptr;
    auto* it = static_cast<CityGridCellIterator*>(_Mem_Alloc(sizeof(CityGridCellIterator)));
    if (!it) return nullptr;
    *it = CityGridCellIterator{};
    it->grid = grid;
    it->cellStr = cellStr;
    it->numViews = cell->numViews;
    bool ok = true;
    for (int v = 0; v < it->numViews; ++v) {
        u32 n = 0;
        CityGridCell_ViewRows(cell, v, &n);
        // The call stands before ok so that one failure does not skip the remaining lists.
        ok = List_Init(&it->toCreate[v], n) && ok;
        ok = List_Init(&it->held[v], n) && ok;
    }
    ok = List_Init(&it->extraToCreate, cell->numExtraObjects) && ok;
    ok = List_Init(&it->extraHeld, cell->numExtraObjects) && ok;
    if (!ok) {
        OSReport("CityGridCellIterator - Error, no memory for the lists of cell %08x\n",
                 CityStream_CellKey(cellStr));
        CityGridCellIterator_Delete(it);
        return nullptr;
    }
    CityGridCellIterator_Init(it);
    return it;
}

// Frees memory only. References in the held lists are not given back, so a cell that holds rows
// must first go through CityGridCellIterator_DestroyCell until it no longer returns -1.
void CityGridCellIterator_Delete(CityGridCellIterator* it) {
    if (!it) return;
    for (int v = 0; v < kCellMaxViews; ++v) {
        List_Free(&it->toCreate[v]);
        List_Free(&it->held[v]);
    }
    List_Free(&it->extraToCreate);
    List_Free(&it->extraHeld);
    Mem_Free(it);
}

// Refills toCreate but only adds to held, so rows still held must be given back before a repeated
// call.
void CityGridCellIterator_Init(CityGridCellIterator* it) {
    CityGridCell* cell = CityStream_Cell(it->cellStr);
    if (!cell) return;
    for (int v = 0; v < it->numViews; ++v)
        FillToCreate(it, cell, v, &it->toCreate[v], &it->held[v]);
    FillToCreate(it, cell, -1, &it->extraToCreate, &it->extraHeld);
    CityGridCellIterator_PrepareToLoad(it);
}

void CityGridCellIterator_PrepareToLoad(CityGridCellIterator* it) {
    it->requestsDone = 0;
    it->releaseDone = 0;
    for (u16& c : it->cursor)
        c = 0;
}

// For a cell that turns physical after its lists were filled. Joining existing rows now keeps
// their counts above zero if another holder lets go before this cell's creation turn.
void CityGridCellIterator_SetPhysical(CityGridCellIterator* it) {
    auto join = [&](CityRowList* toCreate, CityRowList* held) {
        u16 kept = 0;
        for (u16 i = 0; i < toCreate->count; ++i) {
            const u16 r = toCreate->rows[i];
            CityGridInstance* row = Row(it, r);
            if (row->refCount != 0) {
                ++row->refCount;
                List_Push(held, r);
            } else {
                // Compacts in place, as kept never passes i: rows 4, 7, 9 with 7 already
                // referenced become 4, 9.
                toCreate->rows[kept++] = r;
            }
        }
        toCreate->count = kept;
    };
    for (int v = 0; v < it->numViews; ++v)
        join(&it->toCreate[v], &it->held[v]);
    join(&it->extraToCreate, &it->extraHeld);
}

int CityGridCellIterator_CreateView(CityGridCellIterator* it, int view, int budget) {
    if (!it || view < 0 || view >= it->numViews) return 0;
    return Create(it, &it->toCreate[view], &it->held[view], budget);
}

int CityGridCellIterator_CreateExtraObjects(CityGridCellIterator* it, int budget) {
    if (!it) return 0;
    return Create(it, &it->extraToCreate, &it->extraHeld, budget);
}

int CityGridCellIterator_DestroyView(CityGridCellIterator* it, int view, int budget) {
    // An unknown view hands the budget back untouched, so a caller can pass the result on to the
    // next view.
    if (!it || view < 0 || view >= it->numViews) return budget;
    return Destroy(it, view, &it->toCreate[view], &it->held[view], budget);
}

int CityGridCellIterator_DestroyExtraObjects(CityGridCellIterator* it, int budget) {
    if (!it) return budget;
    return Destroy(it, -1, &it->extraToCreate, &it->extraHeld, budget);
}

// One budget runs through the views and then the extra objects. After -1 the next call starts at
// view 0 again, where finished views hold nothing and cost nothing.
int CityGridCellIterator_DestroyCell(CityGridCellIterator* it, int budget) {
    for (int v = 0; v < it->numViews; ++v) {
        budget = CityGridCellIterator_DestroyView(it, v, budget);
        if (budget < 0) return -1;
    }
    return CityGridCellIterator_DestroyExtraObjects(it, budget);
}

// Data -----------------------------------------------------------------------------------------------------

namespace {
// Requests a list's items from its cursor up to `end`: false when the stream manager refused more.
bool Request(CityGridCellIterator* it, const CityGridCell* cell, int list, u16 end) {
    const u32* keys = cell->loadLists[list];
    // The cursor moves only after a request is made, so a refusal at item 3 makes the next call
    // resume at item 3.
    while (it->cursor[list] < end) {
        if (!StreamMgr::IsAddCityRequest()) return false;
        CityStream_Prestream(list, keys[it->cursor[list]]);
        ++it->cursor[list];
    }
    return true;
}
} // namespace

// Requests the first part of each list. A refusal ends the whole pass, which keeps later lists
// from overtaking earlier ones, and requestsDone is set only once all are through.
void CityGridCellIterator_LoadDiffData(CityGridCellIterator* it) {
    CityGridCell* cell = CityStream_Cell(it->cellStr);
    if (!cell) return;
    for (int list : kRequestOrder)
        if (!Request(it, cell, list, cell->loadCounts[list][0])) return;
    it->requestsDone = 1;
}

void CityGridCellIterator_LoadAllData(CityGridCellIterator* it) {
    CityGridCell* cell = CityStream_Cell(it->cellStr);
    if (!cell) return;
    // A cells cursor of 0 is taken as not yet started, and the first parts are skipped: counts 4
    // and 10 request items 4 to 9. Repeating this is harmless, as cursors are only ever raised.
    // Otherwise requests go on from where the cursors stand.
    if (it->cursor[CELLLIST_CELLS] == 0)
        for (int l = 0; l < kCellLists; ++l)
            if (it->cursor[l] < cell->loadCounts[l][0]) it->cursor[l] = cell->loadCounts[l][0];
    for (int list : kRequestOrder)
        if (!Request(it, cell, list, cell->loadCounts[list][1])) return;
    it->requestsDone = 1;
}

int CityGridCellIterator_FreeDiffData(CityGridCellIterator* it) {
    CityGridCell* cell = CityStream_Cell(it->cellStr);
    int delayed = 0;
    if (cell)
        for (int l = 0; l < kCellLists; ++l) {
            const u32* keys = cell->releaseLists[l];
            for (u32 i = 0; i < cell->releaseCounts[l]; ++i)
                delayed += CityStream_ReleasePrestream(l, keys[i]);
        }
    // Set even without a record, so that a caller waiting for the release can move on.
    it->releaseDone = 1;
    return delayed;
}

void CityGridCellIterator_FreeAllData(CityGridCellIterator* it) {
    CityGridCell* cell = CityStream_Cell(it->cellStr);
    // The cells list decides for all six: with counts 4 and 10 whole lists are released, first
    // parts included; with 4 and 4 none is.
    if (cell && cell->loadCounts[CELLLIST_CELLS][1] > cell->loadCounts[CELLLIST_CELLS][0])
        for (int l = 0; l < kCellLists; ++l) {
            const u32* keys = cell->loadLists[l];
            for (u32 i = 0; i < cell->loadCounts[l][1]; ++i)
                CityStream_ReleasePrestream(l, keys[i]);
        }
    StreamMgr::DeletePrestreamedData(0);
    // The cursors keep their positions, so CityGridCellIterator_PrepareToLoad must run before the
    // data can be requested again.
    it->requestsDone = 0;
    it->releaseDone = 0;
}

// Queries --------------------------------------------------------------------------------------------------

int CityGridCellIterator_ViewPending(const CityGridCellIterator* it, int view) {
    if (!it || !it->cellStr || view < 0 || view >= it->numViews) return 0;
    return it->toCreate[view].count;
}

// For a cell that is not physical this includes rows whose objects already exist through other
// cells.
int CityGridCellIterator_NumPending(const CityGridCellIterator* it) {
    int n = it->extraToCreate.count;
    for (int v = 0; v < it->numViews; ++v)
        n += it->toCreate[v].count;
    return n;
}

// Counts references this cell has taken, whether it made the object or joined it.
int CityGridCellIterator_NumHeld(const CityGridCellIterator* it) {
    int n = it->extraHeld.count;
    for (int v = 0; v < it->numViews; ++v)
        n += it->held[v].count;
    return n;
}

bool CityGridCellIterator_IsDiffLoadData(const CityGridCellIterator* it) {
    const CityGridCell* cell = CityStream_Cell(it->cellStr);
    // A cell without a record answers false, just like one flagged as bringing nothing new.
    return cell && !(cell->flags & CELL_NO_FIRST_PART);
}

bool CityGridCellIterator_IsRequestsDone(const CityGridCellIterator* it) {
    return it->requestsDone != 0;
}

bool CityGridCellIterator_IsFreeDiffData(const CityGridCellIterator* it) {
    return it->releaseDone != 0;
}

u32 CityGridCellIterator_CellID(const CityGridCellIterator* it) {
    return it && it->cellStr ? CityStream_CellKey(it->cellStr) : 0;
}

CityGridCell* CityGridCellIterator_Cell(const CityGridCellIterator* it) {
    return it ? CityStream_Cell(it->cellStr) : nullptr;
}

CellStr* CityGridCellIterator_CellStr(const CityGridCellIterator* it) {
    return it ? it->cellStr : nullptr;
}

// Asks the cell entry each time, so a changed flag shows at once, while the row lists follow only
// through CityGridCellIterator_SetPhysical or the destroy calls.
bool CityGridCellIterator_isPhysical(const CityGridCellIterator* it) {
    return it && it->cellStr && CityStream_CellPhysical(it->cellStr);
}
