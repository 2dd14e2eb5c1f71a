/*
 * Recognises a data set by its leading tag but loads none, so lookups and element walks come back
 * empty.
 */
#include "core/files/dataset_standin.h"

#include <cstring>

#include "core/heap.h"
#include "host/os/os.h"

// Compares four bytes, so the block must be at least that long.
bool Data_isDataset(const void* block) { return std::memcmp(block, "vaps", 4) == 0; }
Dataset* Dataset_New() {
    Dataset* ds = static_cast<Dataset*>(_Mem_Alloc(sizeof(Dataset)));
    if (ds) std::memset(ds, 0, sizeof *ds);
    return ds;
}
// Always refuses; the buffer is neither kept nor freed here.
bool Dataset_NewROM(Dataset*, void*, u32, const char* name) {
    OSReport("Dataset_NewROM: %s: no data-set reader\n", name ? name : "");
    return false;
}
void Dataset_Delete(Dataset* ds) { Mem_Free(ds); }
void* Dataset_Find(const Dataset*, int, unsigned long) { return nullptr; }
// The output array is left unwritten.
int Dataset_FindAll(const Dataset*, int, unsigned long, int, void**) { return 0; }
VarArray* Dataset_Part(const Dataset*, int) { return nullptr; }
u32 VarArray_NumElements(const VarArray*) { return 0; }
int VarArray_Call(const VarArray*, VarArrayCallFn, void*) { return 0; }
