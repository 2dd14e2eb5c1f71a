// Placeholder until the engine heaps land: power-of-two size classes carved from the MEM2 arena,
// so that every engine address fits a 32-bit slot. Freed blocks are kept per class for reuse.
#include "core/heap.h"

#include <cstdint>
#include <mutex>

#include "host/os/os.h"

#if defined(ZORIX_ASAN) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define PLACEHOLDER_POISON(p, n) __asan_poison_memory_region((p), (n))
#define PLACEHOLDER_UNPOISON(p, n) __asan_unpoison_memory_region((p), (n))
#else
#define PLACEHOLDER_POISON(p, n) ((void)(p), (void)(n))
#define PLACEHOLDER_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

Heap* gHeaps[kMaxHeaps];
int gHeapCount;
Heap* Mem_pCore1Heap;
Heap* Mem_pCore2Heap;
Heap* Mem_apPushedHeap[kPushStackSize];
int Mem_iPushed;
Heap* Mem_p8ByteHeap;
Heap* Mem_p16ByteHeap;
Heap* Mem_p32ByteHeap;
int __TESMAR_InitSetup;

namespace {
constexpr int kClasses = 28; // 16 bytes << class, up to 2 GB
struct FreeBlock {
    FreeBlock* next;
};
FreeBlock* sFree[kClasses];
std::mutex sLock;

// The 8 bytes just before a user pointer hold its block's start and size class.
struct BlockTag {
    u32 block;
    u32 cls;
};

void* AlignedAlloc(u32 size, Align_t align) {
    uintptr_t a = uintptr_t(1) << (align & 31);
    if (a < 16) a = 16;
    u64 need = u64(size) + sizeof(BlockTag) + a;
    int cls = 0;
    while (cls < kClasses && (u64(16) << cls) < need)
        ++cls;
    if (cls == kClasses) return nullptr;
    void* block;
    {
        std::lock_guard<std::mutex> g(sLock);
        if (sFree[cls]) {
            block = sFree[cls];
            PLACEHOLDER_UNPOISON(block, size_t(16) << cls);
            sFree[cls] = sFree[cls]->next;
        } else {
            block = OSAllocFromMEM2ArenaLo(u32(16) << cls, 16);
            if (!block) return nullptr;
        }
    }
    uintptr_t user = (reinterpret_cast<uintptr_t>(block) + sizeof(BlockTag) + a - 1) & ~(a - 1);
    BlockTag* tag = reinterpret_cast<BlockTag*>(user) - 1;
    tag->block = Ptr32_Pack(block);
    tag->cls = u32(cls);
    return reinterpret_cast<void*>(user);
}

void FreeBlockOf(void* p) {
    if (!p) return;
    BlockTag* tag = static_cast<BlockTag*>(p) - 1;
    void* block = Ptr32_Unpack<void>(tag->block);
    int cls = int(tag->cls);
    std::lock_guard<std::mutex> g(sLock);
    FreeBlock* f = static_cast<FreeBlock*>(block);
    f->next = sFree[cls];
    sFree[cls] = f;
    PLACEHOLDER_POISON(reinterpret_cast<char*>(block) + sizeof(FreeBlock),
                       (size_t(16) << cls) - sizeof(FreeBlock));
}
} // namespace

void* Heap_AllocAlign(Heap*, u32 size, Align_t align) {
    return AlignedAlloc(size, align);
}
void Heap_Free(void* p) {
    FreeBlockOf(p);
}
void Mem_SetHeap(Heap*) {}
void* _Mem_Alloc(u32 size) {
    return AlignedAlloc(size, 3);
}
void* _Mem_AllocAlign(u32 size, Align_t align) {
    return AlignedAlloc(size, align);
}
void* _Mem2_Alloc(u32 size) {
    return AlignedAlloc(size, 3);
}
void* _Mem2_AllocAlign(u32 size, Align_t align) {
    return AlignedAlloc(size, align);
}
void Mem_Free(void* p) {
    FreeBlockOf(p);
}
u32 GetAlignedValue(u32 v, Align_t align) {
    u32 a = 1u << (align & 31);
    return (v + a - 1) & ~(a - 1);
}
void Mem_Init() {}
void* Spad_Alloc(u32) {
    return nullptr;
}
void* Spad_Base() {
    return nullptr;
}
Heap* Heap_NewInPlace(void* mem, u32, const char*) {
    return static_cast<Heap*>(mem);
}
void Heap_Delete(Heap*) {}
