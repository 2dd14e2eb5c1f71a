// Questions the city asks of a cell record: whether a position lies inside it, which cells are its
// (physical) neighbours, and the data type of each of its lists.
#pragma once
#include "core/math_types.h"
#include "core/stream/city_grid_cell.h"
#include "host/os/types.h"

// Inside when for every bounding plane dot(position, normal) - distance <= 0.1.
bool CityGridCell_Contains(const CityGridCell* cell, const V_t& position);
// Whether the key is among the cell's physical neighbours (all: among every neighbour).
bool CityGridCell_IsNeighbour(const CityGridCell* cell, u32 key, bool all = false);
// The stream data type of the items of a load or release list.
int CityGridCell_ListDataType(int list);
