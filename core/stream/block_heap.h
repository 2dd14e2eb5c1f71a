// The general heap of streamed data: "BlockHeap Heap", carved from MEM2, every block 128-byte aligned.
#pragma once
#include "host/os/types.h"

struct Heap;

class BlockHeap {
  public:
    // Carves the heap (kilobytes of console memory, scaled for the host); false when it cannot be
    // had. A second call while the heap exists does nothing.
    static bool Create(u32 kilobytes);
    static void Destroy();
    // 128-byte aligned; null (reported) when the heap is exhausted or missing.
    static void* Alloc(u32 size);
    static void Free(void* data);
    static Heap* GetHeapPointer() { return mpHeap; }
    // Whether data lies in the heap.
    static bool Contains(const void* data);

    static u32 mvMemorySize;
    static Heap* mpHeap;
};
