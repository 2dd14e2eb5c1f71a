// The watermark report printed on every failed allocation.
#include "core/heap_internal.h"

void Heap_ReportWatermarks() {
    OSReport("Heap Watermarks:\n");
    for (int i = 0; i < gHeapCount; ++i) {
        const Heap* heap = gHeaps[i];
        // A heap of 1000 bytes whose peak was 750 prints 75.0% and a minFree of 250; the use at
        // this moment is not shown.
        OSReport("Heap: %-24s \tmaxAllocated = %8d (%4.1f%%)\theapSize = %8d \tminFree = %8d\n", heap->name,
                 int(heap->maxUsed), 100.0 * heap->maxUsed / heap->size, int(heap->size),
                 int(heap->size - heap->maxUsed));
    }
}
