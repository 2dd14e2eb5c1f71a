// A growable array of fixed-size elements, allocated from the current heap.
#pragma once

struct DynArray {
    int elementSize;
    int capacity;
    int count;
    void* data;
};

// A zeroed array of elements of elementSize bytes, or null.
DynArray* DynArray_New(int elementSize);
// Address of element i, or null when i is out of range.
void* DynArray_Element(const DynArray* a, int i);
int DynArray_NumElements(const DynArray* a);
// Copies the element to the end, growing by 10 elements when full: 1, or 0 when it cannot grow.
int DynArray_Add(DynArray* a, const void* element);
// Room for n more elements: 1, or 0 for n < 1 or when the memory cannot be had.
int DynArray_Grow(DynArray* a, int n);
// Moves the last element into slot i: the order of the elements is not kept.
void DynArray_Remove(DynArray* a, int i);
void DynArray_Sort(DynArray* a, int (*compare)(const void*, const void*));
// Forgets the elements, keeping the storage.
void DynArray_Empty(DynArray* a);
// Frees the storage.
void DynArray_Flush(DynArray* a);
void DynArray_Delete(DynArray* a);
