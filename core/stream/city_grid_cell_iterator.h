// One active cell of the city: which of its placed instances (grid rows, by view quadrant and the
// extra objects) still want their objects and which it already holds, so that objects are created
// and destroyed a few per frame; and how far its data requests have gone.
#pragma once
#include "core/stream/city_cell_query.h"
#include "host/os/types.h"

struct GridDefinition;
struct CityGridInstance;
class CellStr;

// Grid rows of one list: to create, or held (one reference each).
struct CityRowList {
    u16 count;
    u16 capacity;
    u16* rows;
};

struct CityGridCellIterator {
    GridDefinition* grid;
    CellStr* cellStr;
    int numViews;
    CityRowList toCreate[kCellMaxViews];
    CityRowList held[kCellMaxViews];
    CityRowList extraToCreate;
    CityRowList extraHeld;
    u16 requestsDone;
    u16 releaseDone;
    u16 cursor[kCellLists];
};

// An iterator over the cell's record (which must have arrived), or null when the memory cannot be
// had. Rows of a physical cell that others already hold are joined at once.
CityGridCellIterator* CityGridCellIterator_New(GridDefinition* grid, CellStr* cellStr);
// Frees the lists and the iterator; the references it holds stay (destroy the cell first).
void CityGridCellIterator_Delete(CityGridCellIterator* it);
// Fills the to-create lists from the record, joining held rows when the cell is physical.
void CityGridCellIterator_Init(CityGridCellIterator* it);
void CityGridCellIterator_PrepareToLoad(CityGridCellIterator* it);
// The cell has just become physical: rows that others hold are joined.
void CityGridCellIterator_SetPhysical(CityGridCellIterator* it);

// Up to `budget` new objects of a view: -1 while rows remain (or while cell requests are blocked),
// else the number made; 0 without a cell.
int CityGridCellIterator_CreateView(CityGridCellIterator* it, int view, int budget);
int CityGridCellIterator_CreateExtraObjects(CityGridCellIterator* it, int budget);
// Gives back the view's rows; each row whose last reference this is costs one. -1 when the budget
// ran out first, else the budget left.
int CityGridCellIterator_DestroyView(CityGridCellIterator* it, int view, int budget);
int CityGridCellIterator_DestroyExtraObjects(CityGridCellIterator* it, int budget);
int CityGridCellIterator_DestroyCell(CityGridCellIterator* it, int budget);

void CityGridCellIterator_LoadAllData(CityGridCellIterator* it);
void CityGridCellIterator_LoadDiffData(CityGridCellIterator* it);
// Entries handed to the delayed-delete list.
int CityGridCellIterator_FreeDiffData(CityGridCellIterator* it);
void CityGridCellIterator_FreeAllData(CityGridCellIterator* it);

int CityGridCellIterator_ViewPending(const CityGridCellIterator* it, int view);
// Rows still to create over all views and the extra objects.
int CityGridCellIterator_NumPending(const CityGridCellIterator* it);
// Rows held over all views and the extra objects.
int CityGridCellIterator_NumHeld(const CityGridCellIterator* it);
bool CityGridCellIterator_IsDiffLoadData(const CityGridCellIterator* it);
bool CityGridCellIterator_IsRequestsDone(const CityGridCellIterator* it);
bool CityGridCellIterator_IsFreeDiffData(const CityGridCellIterator* it);
u32 CityGridCellIterator_CellID(const CityGridCellIterator* it);
CityGridCell* CityGridCellIterator_Cell(const CityGridCellIterator* it);
CellStr* CityGridCellIterator_CellStr(const CityGridCellIterator* it);
bool CityGridCellIterator_isPhysical(const CityGridCellIterator* it);

// Grid rows: one more reference, making the object when the count becomes 1 and the row has none
// (1 then); one less (not below 0); dropping the object of a row whose count fell to 0.
struct HashFixed;
int CityGridInstance_CreateInstanceA(CityGridInstance* row);
void CityGridInstance_ReleaseInstanceA(CityGridInstance* row);
void CityGridInstance_DestroyInstanceA(CityGridInstance* row, HashFixed* dynamicTable);
