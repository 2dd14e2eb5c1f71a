// City cell records over arbitrary bytes: a record that passes its check is walked through its planes,
// neighbours, load and release lists, extra objects and view rows.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/heap.h"
#include "core/stream/city_grid_cell.h"
#include "host/os/os.h"
#include "fuzz/engine_input.h"

namespace {

volatile u32 gSink;

void Walk(const CityGridCell* c) {
    float f = 0;
    u32 sum = 0;
    for (u32 i = 0; i < c->numPlanes; ++i)
        f += c->planes.get()[i].dist;
    for (u32 i = 0; i < c->numNeighbours; ++i)
        sum += c->neighbours.get()[i];
    for (int l = 0; l < kCellLists; ++l) {
        for (u32 i = 0; i < c->loadCounts[l][1]; ++i)
            sum += c->loadLists[l].get()[i];
        for (u32 i = 0; i < c->releaseCounts[l]; ++i)
            sum += c->releaseLists[l].get()[i];
    }
    for (u32 i = 0; i < c->numExtraObjects; ++i)
        sum += c->extraObjects.get()[i];
    for (u32 v = 0; v < c->numViews; ++v) {
        u32 n = 0;
        const u16* rows = CityGridCell_ViewRows(c, v, &n);
        for (u32 i = 0; i < n; ++i)
            sum += rows[i];
    }
    gSink = sum + (f > 0 ? 1 : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A record shorter than its header is refused before its fields are read.
    EngineInput in(data, size);
    if (in.Bytes() && CityGridCell_Fix(in.Bytes(), in.Size(), "fuzz"))
        Walk(reinterpret_cast<CityGridCell*>(in.Bytes()));
    return 0;
}
