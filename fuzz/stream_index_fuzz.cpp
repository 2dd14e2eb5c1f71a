// The indexes of the stream files over arbitrary bytes; the first byte chooses which (0 a per-type
// stream file's header and index, 1 the duplicated-data file's cell index, 2 a transition block).
// What passes its check is walked as the readers walk it: every item looked up by its key, every
// cell's three arrays read, every table's items looked up. Each input is a heap buffer of exactly
// its size, so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/hash_compact.h"
#include "core/heap.h"
#include "core/stream/dupl_data_file.h"
#include "core/stream/stream_index.h"
#include "core/var_array.h"
#include "host/os/os.h"
#include "fuzz/engine_input.h"

namespace {

volatile u32 gSink;

void WalkStreamIndex(u8* block, u32 size) {
    // The file is taken to be 64 KB long: the index must fit it and place its items inside.
    u32 dataStart = 0;
    if (!StreamIndex_Load(block, size, 0x10000, "fuzz", &dataStart)) return;
    const HashCompact* hc = reinterpret_cast<const HashCompact*>(block + 32);
    u32 sum = dataStart;
    for (u32 i = 0; i < HashCompact_NumElements(hc); ++i) {
        const VarHeader* h = static_cast<const VarHeader*>(HashCompact_Element(hc, i));
        const VarHeader* found = static_cast<const VarHeader*>(HashCompact_Find(hc, h->key));
        if (found) sum += found->offset + VarHeader_GetTotalSize(found);
    }
    gSink = sum;
}

void WalkDuplIndex(u8* block, u32 size) {
    if (!DuplIndex_Load(block, size, "fuzz")) return;
    const HashCompact* hc = reinterpret_cast<const HashCompact*>(block);
    u32 sum = 0;
    for (u32 i = 0; i < HashCompact_NumElements(hc); ++i) {
        const strDuplIndexEntry* e = static_cast<const strDuplIndexEntry*>(HashCompact_Element(hc, i));
        if (HashCompact_Find(hc, e->key)) ++sum;
        for (u32 k = 0; k < e->Count(); ++k)
            sum += e->prevCells[k] + e->offsets[k] + e->sizes[k];
    }
    gSink = sum;
}

void WalkDuplBlock(u8* block, u32 size) {
    HashCompact* tables[kDuplTables];
    if (!DuplBlock_Load(block, size, tables, "fuzz")) return;
    u32 sum = 0;
    for (HashCompact* t : tables)
        for (u32 i = 0; i < HashCompact_NumElements(t); ++i) {
            const auto* e = static_cast<const strDuplFileDataEntry*>(HashCompact_Element(t, i));
            const auto* found = static_cast<const strDuplFileDataEntry*>(HashCompact_Find(t, e->key));
            if (found) sum += found->offset + StrDuplFileDataEntry_GetTotalSize(found);
        }
    gSink = sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x10000) return 0;
    EngineInput in(data + 1, size - 1);
    u8* copy = in.Bytes();
    const u32 n = in.Size();
    if (!copy) return 0;
    switch (data[0] % 3) {
    case 0:
        WalkStreamIndex(copy, n);
        break;
    case 1:
        WalkDuplIndex(copy, n);
        break;
    default:
        WalkDuplBlock(copy, n);
        break;
    }
    return 0;
}
