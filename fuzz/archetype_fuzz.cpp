// Archetype files over arbitrary bytes, as the ".at" handler hands them over: a binary image when
// they begin with 0x1BADBABE, else XML text; then every archetype found is read through, and the
// manager is torn down, which must give back every byte it took.
#include <cstddef>
#include <cstdint>

#include "core/endian.h"
#include "core/heap.h"
#include "core/heap_internal.h"
#include "fuzz/archetype_fuzz_types.h"
#include "host/os/os.h"

namespace {

u64 HeapsUsed() {
    u64 used = 0;
    for (int i = 0; i < gHeapCount; ++i)
        used += gHeaps[i]->used;
    return used;
}

volatile u32 gSink;

void ReadThrough(const Archetype* a) {
    u32 sum = a->componentCount + a->updateScript + a->eventScript;
    for (u32 i = 0; i < a->componentCount; ++i) {
        const ComponentDef* d = a->components[i];
        if (d->type != archetype_fuzz::kType) continue;
        const archetype_fuzz::Params* p = static_cast<const archetype_fuzz::Params*>(d->params.get());
        if (p->list)
            for (u32 k = 0; k < p->list->count && k < 64; ++k)
                sum += p->list->keys[k];
        if (p->multi) sum += p->multi.get()[0];
    }
    gSink = sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The leak check below counts the heaps' bytes: size-class slabs kept for reuse after the
    // manager is gone would count as taken, so this target serves every size from the best fit.
    static bool quiet = (OSHost_SetReportHook([](const char*) {}), Mem_Init(), SizeCells_Use(false), true);
    (void)quiet;
    const u64 before = HeapsUsed();
    ArchetypeMgr::Create();
    archetype_fuzz::Register();
    const char* text = reinterpret_cast<const char*>(data);
    if (size >= 4 && ReadBE32(data) == ArchetypeMgr::kBinaryMagic)
        ArchetypeMgr::LoadFile(text, int(size));
    else
        ArchetypeMgr::ParseFile(text, int(size));
    const char* const names[] = {"door", "base|door", "a", "b", "x"};
    for (const char* n : names)
        if (const Archetype* a = ArchetypeMgr::Find(int(Cinder::Crc32(n).Value()))) ReadThrough(a);
    for (int i = 0; i < ArchetypeMgr::NumBlocks(); ++i)
        gSink = *static_cast<u32*>(ArchetypeMgr::GetBlock(i));
    ArchetypeMgr::Destroy();
    if (HeapsUsed() != before) __builtin_trap(); // something the manager took was not given back
    return 0;
}
