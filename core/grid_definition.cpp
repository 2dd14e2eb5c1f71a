/*
 * Turns a loaded city grid from disc order into usable rows and bins, in place, and looks rows up
 * by key or index. The data-set fix-up has to run before the lookups, since it sets the row and
 * bin pointers they depend on. Registration ties that fix-up to the grid's data-set type.
 */
#include "core/grid_definition.h"

#include <cstring>

#include "core/dataset.h"
#include "core/endian.h"
#include "host/os/os.h"

CityGridInstance* GridDefinition_FindInstanceIndex(GridDefinition* grid, unsigned key) {
    if (!grid || !grid->rows) return nullptr;
    CityGridInstance* rows = grid->rows;
    // Linear scan in stored order, so with duplicate keys the lowest index wins.
    for (u32 i = 0; i < grid->count; ++i)
        if (rows[i].key == key) return &rows[i];
    return nullptr;
}

CityGridInstance* GridDefinition_Row(GridDefinition* grid, u32 i) {
    if (!grid || !grid->rows || i >= grid->count) return nullptr;
    return &grid->rows.get()[i];
}

bool GridDefinition_Fix(void* block, u32 size, const char* what) {
    if (!block || size < sizeof(GridDefinition)) {
        OSReport("GridDefinition: %s: grid of %u bytes has no header\n", what ? what : "?", size);
        if (block && size >= 4) std::memset(block, 0, size < sizeof(GridDefinition) ? size : 16);
        return false;
    }
    u8* b = static_cast<u8*>(block);
    GridDefinition* grid = static_cast<GridDefinition*>(block);
    // Counts go into locals and are checked before any row is touched, since they come straight
    // from the loaded data.
    const u32 count = ReadBE32(b + 0);
    const u16 bins = ReadBE16(b + 8);
    const u8 full = b[10];
    // Summed in 64 bits because a large count would wrap in 32: 357913942 rows of 12 bytes would
    // come out as 8. Three rows and two bins need 16 + 36 + 16 = 68.
    const u64 need =
        sizeof(GridDefinition) + u64(count) * sizeof(CityGridInstance) + u64(bins) * sizeof(GridBin);
    if (need > size) {
        OSReport("GridDefinition: %s: %u rows and %u bins do not fit %u bytes\n", what ? what : "?", count,
                 bins, size);
        std::memset(block, 0, sizeof(GridDefinition));
        return false;
    }
    grid->count = count;
    grid->binCount = bins;
    grid->fullCount = full;
    grid->pad = 0;
    CityGridInstance* rows = reinterpret_cast<CityGridInstance*>(b + sizeof(GridDefinition));
    GridBin* bin = reinterpret_cast<GridBin*>(rows + count);
    grid->rows = count ? rows : nullptr;
    grid->bins = bins ? bin : nullptr;
    for (u32 i = 0; i < count; ++i) {
        // Converted in place, so on a little-endian host a second pass would swap the keys back.
        rows[i].key = ReadBE32(&rows[i].key);
        rows[i].refCount = 0;
        rows[i].passMark = 0;
        rows[i].pad = 0;
        rows[i].container = nullptr;
    }
    for (u32 i = 0; i < bins; ++i) {
        bin[i].size = ReadBE32(&bin[i].size);
        bin[i].count = ReadBE16(&bin[i].count);
        bin[i].unused = 0;
    }
    return true;
}

// Returns 1 for a refused grid as well; the failure shows only in the report.
int Dataset_FixGrid(void* element, unsigned long, unsigned long size, void* dataset) {
    const Dataset* ds = static_cast<const Dataset*>(dataset);
    GridDefinition_Fix(element, u32(size), ds ? ds->name : nullptr);
    return 1;
}

void GridDefinition_RegisterDatasetFixup() {
    Dataset_RegisterFixup(DATASET_GRID, Dataset_FixGrid);
}
