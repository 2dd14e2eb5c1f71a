// Streamed city cells (data type 4): a cell record resolved in place, with the cell's physical
// flag (set and read by the cell iteration). Requested at high priority.
#pragma once
#include "core/stream/stream_data_entry.h"

struct CityGridCell;

class CellStr : public StreamDataEntry {
  public:
    CellStr(u32 key, int prestream, int priority)
        : StreamDataEntry(key, STREAM_TYPE_CELL, prestream, 0, priority) {}

    // The live entry of the key (a reference taken without prestream also takes the new physical
    // flag) or a new one, always at priority 1; null when the cell is found nowhere or no record is
    // free.
    static CellStr* Create(u32 key, int physical, int prestream);

    void Resolve(int reread) override;

    // The cell record when resolved, else null.
    ::CityGridCell* CityGridCell() const;
    u32 mvPhysical = 0;
};
