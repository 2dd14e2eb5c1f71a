/*
 * Keeps a first-in, first-out ring in one heap block, with the buffer straight after the record.
 * Queue_Put moves write and Queue_Get moves read, both wrapping at bufferEnd. The two pointers are
 * equal when the queue is empty and also when it is full, so count alone tells these apart.
 */
#include "core/queue.h"

#include <cstring>

#include "core/heap.h"
#include "host/os/types.h"

namespace {

char* EntryAt(const Queue* q, int i) {
    // With capacity 4, read in slot 3 and i = 2, the entry is in slot (3 + 2) % 4 = 1.
    size_t first = size_t(q->read - q->bufferStart) / size_t(q->elementSize);
    return q->bufferStart + (first + size_t(i)) % size_t(q->capacity) * size_t(q->elementSize);
}

char* Advance(const Queue* q, char* p) {
    p += q->elementSize;
    return p >= q->bufferEnd ? q->bufferStart : p;
}

} // namespace

Queue* Queue_New(int capacity, int elementSize) {
    if (capacity < 0 || elementSize < 1) return nullptr;
    // Sized in 64 bits so that a total too large for the allocator's 32-bit size is refused
    // instead of wrapping.
    u64 bufferBytes = u64(capacity) * u64(elementSize);
    if (sizeof(Queue) + bufferBytes > 0xFFFFFFFFu) return nullptr;
    Queue* q = static_cast<Queue*>(_Mem_AllocAlign(u32(sizeof(Queue) + bufferBytes), ALIGN_8));
    if (!q) return nullptr;
    q->count = 0;
    q->elementSize = elementSize;
    q->capacity = capacity;
    q->bufferStart = reinterpret_cast<char*>(q + 1);
    q->bufferEnd = q->bufferStart + bufferBytes;
    q->read = q->write = q->bufferStart;
    return q;
}

int Queue_Put(Queue* q, const void* element) {
    if (q->count >= q->capacity) return 0;
    std::memcpy(q->write, element, size_t(q->elementSize));
    q->write = Advance(q, q->write);
    ++q->count;
    return 1;
}

int Queue_Get(Queue* q, void* out) {
    if (q->count <= 0) return 0;
    // A null out drops the element.
    if (out) std::memcpy(out, q->read, size_t(q->elementSize));
    q->read = Advance(q, q->read);
    --q->count;
    return 1;
}

void* Queue_PeekEntry(const Queue* q, int i) {
    if (q->count <= 0 || i < 0) return nullptr;
    return EntryAt(q, i);
}

void Queue_DeleteEntry(Queue* q, int i) {
    if (i < 0 || i >= q->count) return;
    for (int j = i; j + 1 < q->count; ++j)
        std::memcpy(EntryAt(q, j), EntryAt(q, j + 1), size_t(q->elementSize));
    // Steps write back one slot; from the buffer's start it goes to the last slot.
    q->write = (q->write == q->bufferStart ? q->bufferEnd : q->write) - q->elementSize;
    --q->count;
}

void Queue_Flush(Queue* q) {
    q->count = 0;
    q->read = q->write = q->bufferStart;
}

void Queue_Delete(Queue* q) {
    if (q) Mem_Free(q);
}
