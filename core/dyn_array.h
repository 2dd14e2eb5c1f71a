// A growable array of fixed-size elements, allocated from the current heap.
#pragma once

struct DynArray {
    int elementSize;
    int capacity;
    int count;
    void* data;
};

DynArray* DynArray_New(int elementSize);
void* DynArray_Element(const DynArray* a, int i);
int DynArray_NumElements(const DynArray* a);
int DynArray_Add(DynArray* a, const void* element);
int DynArray_Grow(DynArray* a, int n);
void DynArray_Remove(DynArray* a, int i);
void DynArray_Sort(DynArray* a, int (*compare)(const void*, const void*));
void DynArray_Empty(DynArray* a);
void DynArray_Flush(DynArray* a);
void DynArray_Delete(DynArray* a);
