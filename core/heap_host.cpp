// Memory of the threads other than the main thread: a locked heap over the host region, and the
// queue of engine blocks that those threads free, which the main thread frees at its next call.
#include <mutex>

#include "core/heap_internal.h"

std::atomic<bool> gMemFreesQueued{false};
std::atomic<uintptr_t> gMemHostLo{0}, gMemHostHi{0};

namespace {

std::mutex sHostLock;
Heap* sHostHeap; // guarded by sHostLock

std::mutex sQueueLock;
u32 sQueueHead; // queued blocks, chained through their first word; guarded by sQueueLock

} // namespace

void* HostHeap_Alloc(u32 size, Align_t code) {
    void* p;
    const char* name;
    u32 avail;
    {
        std::lock_guard<std::mutex> lock(sHostLock);
        if (!sHostHeap) {
            void* mem = OSHost_HostArenaBase();
            const u32 bytes = OSHost_HostArenaSize();
            sHostHeap = static_cast<Heap*>(mem);
            Heap_Init(sHostHeap, mem, bytes, "host threads");
            gMemHostLo.store(reinterpret_cast<uintptr_t>(mem), std::memory_order_relaxed);
            gMemHostHi.store(reinterpret_cast<uintptr_t>(mem) + bytes, std::memory_order_relaxed);
        }
        p = Heap_IsLowEnd(code) ? Heap_TakeLow(sHostHeap, size, code) : Heap_TakeHigh(sHostHeap, size, code);
        name = sHostHeap->name;
        avail = sHostHeap->size - sHostHeap->used;
    }
    // Reported outside the lock: the report hook may allocate.
    if (!p)
        OSReport("Heap_AllocAlign - Error NO MEMORY: Heap %s size=%d, align=%d, avail=%d\n", name, int(size),
                 int(code), int(avail));
    return p;
}

void HostHeap_Free(void* p) {
    std::lock_guard<std::mutex> lock(sHostLock);
    Heap_GiveBack(sHostHeap, Block_Of(p));
}

void Mem_QueueFree(void* p) {
    std::lock_guard<std::mutex> lock(sQueueLock);
    Word_Store(p, sQueueHead);
    sQueueHead = Ptr32_Pack(p);
    gMemFreesQueued.store(true, std::memory_order_release);
}

void Mem_FreeQueued() {
    if (!Mem_OnMainThread()) return;
    u32 head;
    {
        std::lock_guard<std::mutex> lock(sQueueLock);
        head = sQueueHead;
        sQueueHead = 0;
        gMemFreesQueued.store(false, std::memory_order_relaxed);
    }
    while (head) {
        void* p = Ptr32_Unpack<void>(head);
        head = Word_Load(p);
        Heap_FreeEngine(p);
    }
}

void HostHeap_AddLeakRoots() {
    std::lock_guard<std::mutex> lock(sHostLock);
    if (sHostHeap) Heap_AddLeakRoots(sHostHeap);
}
