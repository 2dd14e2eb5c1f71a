#include "core/grid_definition.h"

GridInstanceRow* GridDefinition_FindInstanceIndex(GridDefinition* grid, unsigned key) {
    if (!grid || !grid->rows) return nullptr;
    GridInstanceRow* rows = grid->rows;
    for (u32 i = 0; i < grid->count; ++i)
        if (rows[i].key == key) return &rows[i];
    return nullptr;
}
