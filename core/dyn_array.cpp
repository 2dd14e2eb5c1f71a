/*
 * Keeps elements in one contiguous block, replaced by a larger one when it grows. Elements are
 * copied as raw bytes, so they must be plain data, and an element's address goes stale when the
 * array grows. Header and storage are separate allocations: Flush frees only the storage and
 * leaves an array that can be filled again.
 */
#include "core/dyn_array.h"

#include <cstdlib>
#include <cstring>

#include "core/heap.h"
#include "host/os/types.h"

namespace {

constexpr int kGrowStep = 10;

// Moves the elements into new storage for capacity + extra elements; on failure the array keeps
// its data and 0 is returned.
int Reallocate(DynArray* a, int extra) {
    // Worked out in 64 bits so that an excess shows before the narrowing casts: 268,435,456
    // elements of 16 bytes need 4,294,967,296 bytes, one over the limit.
    u64 capacity = u64(a->capacity) + u64(extra);
    u64 bytes = capacity * u64(a->elementSize);
    if (capacity > 0x7FFFFFFF || bytes > 0xFFFFFFFFu) return 0;
    void* data = _Mem_AllocAlign(u32(bytes), ALIGN_16);
    if (!data) return 0;
    if (a->data) {
        std::memcpy(data, a->data, size_t(a->count) * size_t(a->elementSize));
        Mem_Free(a->data);
    }
    a->data = data;
    a->capacity = int(capacity);
    return 1;
}

char* ElementAt(const DynArray* a, int i) {
    return static_cast<char*>(a->data) + size_t(i) * size_t(a->elementSize);
}

} // namespace

DynArray* DynArray_New(int elementSize) {
    if (elementSize < 1) return nullptr;
    DynArray* a = static_cast<DynArray*>(_Mem_Alloc(sizeof(DynArray)));
    if (!a) return nullptr;
    *a = DynArray{elementSize, 0, 0, nullptr};
    return a;
}

void* DynArray_Element(const DynArray* a, int i) {
    if (i < 0 || i >= a->count) return nullptr;
    return ElementAt(a, i);
}

int DynArray_NumElements(const DynArray* a) {
    return a->count;
}

int DynArray_Add(DynArray* a, const void* element) {
    if (a->count == a->capacity) Reallocate(a, kGrowStep);
    // A failed Reallocate leaves the capacity as it was, which this test detects.
    if (a->count >= a->capacity) return 0;
    std::memcpy(ElementAt(a, a->count), element, size_t(a->elementSize));
    ++a->count;
    return 1;
}

int DynArray_Grow(DynArray* a, int n) {
    if (n < 1) return 0;
    return Reallocate(a, n);
}

void DynArray_Remove(DynArray* a, int i) {
    if (i < 0 || i >= a->count) return;
    int last = a->count - 1;
    // Removing element 1 of 5 copies element 4 over it.
    if (i != last) std::memcpy(ElementAt(a, i), ElementAt(a, last), size_t(a->elementSize));
    a->count = last;
}

void DynArray_Sort(DynArray* a, int (*compare)(const void*, const void*)) {
    if (a->count > 0) std::qsort(a->data, size_t(a->count), size_t(a->elementSize), compare);
}

void DynArray_Empty(DynArray* a) {
    a->count = 0;
}

void DynArray_Flush(DynArray* a) {
    if (a->data) Mem_Free(a->data);
    a->data = nullptr;
    a->capacity = 0;
    a->count = 0;
}

void DynArray_Delete(DynArray* a) {
    if (!a) return;
    DynArray_Flush(a);
    Mem_Free(a);
}
