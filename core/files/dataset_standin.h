// Data sets as the file database uses them. Stand-in with the final entry points until the
// data-set reader lands: it refuses every block.
#pragma once
#include "core/list.h"
#include "host/os/types.h"

constexpr int kDatasetNumTypes = 25;

struct VarArray;
struct Dataset {
    Node_t node;
    VarArray* outer;
    VarArray* parts[kDatasetNumTypes];
};

bool Data_isDataset(const void* block);
Dataset* Dataset_New();
bool Dataset_NewROM(Dataset* ds, void* block, u32 blockSize, const char* name);
void Dataset_Delete(Dataset* ds);
void* Dataset_Find(const Dataset* ds, int type, unsigned long key);
int Dataset_FindAll(const Dataset* ds, int type, unsigned long key, int max, void** out);
VarArray* Dataset_Part(const Dataset* ds, int type);
u32 VarArray_NumElements(const VarArray* va);
typedef int (*VarArrayCallFn)(void* data, unsigned long key, unsigned long size, void* user);
int VarArray_Call(const VarArray* va, VarArrayCallFn fn, void* user);
