// The stream entries a city cell lists: its own record (CellStr, with the physical flag the cell
// iterator list keeps on it) and the items of its load and release lists, by list.
#pragma once
#include "host/os/types.h"

struct CityGridCell;
class CellStr;

// Prestreams the item of a cell's load list (list order of the cell record).
void CityStream_Prestream(int list, u32 key);
// How the item of a list is prestreamed when its entry type lives above the core (meshes, mesh
// data, textures, collision shapes): each registered at start-up. A list without one is skipped.
void CityStream_RegisterPrestream(int list, void (*create)(u32 key));
// Drops the prestream hold of a live item of a list; 1 when it went to the delayed-delete list.
int CityStream_ReleasePrestream(int list, u32 key);

// Cell entries: one reference (or a prestream hold), the resolved record or null, the key, the
// physical flag, giving back the reference.
CellStr* CityStream_CreateCell(u32 key, int physical, int prestream);
CityGridCell* CityStream_Cell(const CellStr* cell);
u32 CityStream_CellKey(const CellStr* cell);
int CityStream_CellPhysical(const CellStr* cell);
void CityStream_SetCellPhysical(CellStr* cell, int physical);
void CityStream_ReleaseCell(CellStr* cell);
