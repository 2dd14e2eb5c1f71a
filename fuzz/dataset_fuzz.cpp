// The data-set loader over arbitrary bytes: the checks and the conversion to host order, then every
// element of every array by index, by key and through the key scans, touching its first and last
// byte. The block is a heap buffer of exactly the input's size, so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/dataset.h"
#include "core/heap.h"
#include "host/os/os.h"

namespace {

void Quiet(const char*) {}

volatile u8 gSink;

void Check(bool ok) {
    if (!ok) std::abort();
}

void Walk(const VarArray* va) {
    const int count = int(VarArray_NumElements(va));
    for (int i = 0; i < count; ++i) {
        unsigned long key = 0, size = 0, header = 0;
        u8* e = static_cast<u8*>(VarArray_Element_Impl(va, i, &key, &size, &header));
        Check(e != nullptr && header <= size);
        if (size) gSink = gSink + e[0] + e[size - 1];
        // An element filed under another key's bucket is not found by key: no fault of the loader.
        unsigned long foundSize = 0;
        u8* byKey = static_cast<u8*>(VarArray_Find_Impl(va, key, &foundSize, nullptr));
        if (byKey && foundSize) gSink = gSink + byKey[0] + byKey[foundSize - 1];
        void* all[4];
        unsigned indices[4];
        const int found = VarArray_FindAll(va, key, 4, all, indices);
        for (int f = 0; f < found; ++f)
            Check(indices[f] < u32(count));
        int next = i;
        Check(VarArray_FindNext_Impl(va, &next, key, nullptr, nullptr) == e && next == i + 1);
    }
    Check(VarArray_Element_Impl(va, count, nullptr, nullptr, nullptr) == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    OSHost_SetReportHook(Quiet);
    void* block = _Mem_AllocAlign(u32(size ? size : 1), ALIGN_128);
    if (!block) return 0;
    std::memcpy(block, data, size);
    if (size >= 4 && Data_isDataset(block)) {
        Dataset* ds = Dataset_New();
        if (Dataset_NewROM(ds, block, u32(size), "fuzz")) {
            Walk(ds->outer);
            for (int type = 0; type < kDatasetNumTypes; ++type)
                if (ds->parts[type]) Walk(ds->parts[type]);
            Dataset_Delete(ds); // frees the block
            return 0;
        }
        Dataset_Delete(ds);
    } else if (VarArray* va = VarArray_NewROM(block, 0, u32(size), "fuzz")) {
        // Any other block as a lone array, as stream files are read.
        Walk(va);
        VarArray_Delete(va);
    }
    Mem_Free(block);
    return 0;
}
