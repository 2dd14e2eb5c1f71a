/*
 * Turns a loaded block into a record of typed arrays and looks elements up in them by type and
 * key. Dataset_NewROM needs the zeroed record Dataset_New makes, since it takes a non-null outer
 * as already filled and deletes what a slot holds. The typed arrays point into the one block that
 * the outer array owns. Lookups go through Dataset_Part, so a null record, a type out of range or
 * an empty slot finds nothing.
 */
#include "core/dataset.h"

#include <cstdio>
#include <cstring>

#include "core/heap.h"
#include "host/os/os.h"

namespace {

const char* NameOr(const char* name) {
    return name ? name : "(unnamed)";
}

bool AlignmentHonoured(u32 align, const char* name) {
    // The code is a power-of-two exponent: 7 means 128 bytes and passes, 8 means 256 and is
    // refused. Codes from 32 up are reported as 0 bytes, because shifting a 32-bit value that far
    // is undefined.
    if (align <= kDatasetMaxAlign) return true;
    OSReport("Dataset: %s: alignment code %u (%u bytes) is past the %u bytes a data set can be given\n",
             NameOr(name), align, align < 32 ? 1u << align : 0u, 1u << kDatasetMaxAlign);
    return false;
}

void ClearParts(Dataset* ds) {
    for (VarArray*& part : ds->parts) {
        VarArray_Delete(part);
        part = nullptr;
    }
}

} // namespace

bool Data_isDataset(const void* block) {
    return block && std::memcmp(block, "vaps", 4) == 0;
}

Dataset* Dataset_New() {
    Dataset* ds = static_cast<Dataset*>(_Mem_Alloc(sizeof(Dataset)));
    if (ds) std::memset(ds, 0, sizeof(Dataset));
    return ds;
}

bool Dataset_NewROM(Dataset* ds, void* block, u32 blockSize, const char* name) {
    if (!ds) return false;
    if (ds->outer) {
        OSReport("Dataset: %s: the record already holds a data set\n", NameOr(name));
        return false;
    }
    if (!block || blockSize < 4 || !Data_isDataset(block)) {
        OSReport("Dataset: %s: not a data set (no \"vaps\")\n", NameOr(name));
        return false;
    }
    // Conversion runs first, since the align field can be read as a host number only after it
    // succeeds.
    if (!VarArray_Convert(block, blockSize, ByteOrder::Disc, name) ||
        !AlignmentHonoured(static_cast<const VarArrayHdr*>(block)->align, name))
        return false;

    // The typed arrays: all are checked and turned before any record is made.
    VarArray outer;
    // A view on the stack is enough for checking, so a refusal in the loop below has no record to
    // undo.
    VarArray_InitChecked(&outer, block, 0, blockSize);
    const int count = int(VarArray_NumElements(&outer));
    char partName[96];
    for (int i = 0; i < count; ++i) {
        unsigned long size;
        void* part = VarArray_Element_Impl(&outer, i, nullptr, &size, nullptr);
        std::snprintf(partName, sizeof partName, "%s (part %d)", NameOr(name), i);
        if (!VarArray_Convert(part, u32(size), ByteOrder::Disc, partName) ||
            !AlignmentHonoured(static_cast<const VarArrayHdr*>(part)->align, partName))
            return false;
        const u32 type = static_cast<const VarArrayHdr*>(part)->type;
        // The second loop indexes ds->parts with this type unchecked: 24 passes, 25 is refused
        // here.
        if (type >= u32(kDatasetNumTypes)) {
            OSReport("Dataset: %s: type %u is past the last slot\n", partName, type);
            return false;
        }
    }

    // From here the outer array owns the block, so nothing below returns false; a caller told of
    // failure would still count the block as its own.
    ds->outer = VarArray_NewChecked(block, 1, blockSize);
    if (!ds->outer) {
        OSReport("Dataset: %s: no memory for the outer array\n", NameOr(name));
        return false;
    }
    for (int i = 0; i < count; ++i) {
        unsigned long size;
        void* part = VarArray_Element_Impl(ds->outer, i, nullptr, &size, nullptr);
        const u32 type = static_cast<const VarArrayHdr*>(part)->type;
        VarArray* va = VarArray_NewChecked(part, 0, u32(size));
        if (!va) {
            OSReport("Dataset: %s: no memory for the array of type %u\n", NameOr(name), type);
            continue;
        }
        VarArray_Delete(ds->parts[type]);
        ds->parts[type] = va;
    }
    std::snprintf(ds->name, sizeof ds->name, "%s", NameOr(name));
    return true;
}

void Dataset_Delete(Dataset* ds) {
    if (!ds) return;
    // A zeroed node has a null next, which marks a record that was never listed.
    if (ds->node.next) Node_Remove(&ds->node);
    // The typed arrays go before the outer one, whose deletion frees the block they point into.
    ClearParts(ds);
    VarArray_Delete(ds->outer);
    Mem_Free(ds);
}

VarArray* Dataset_Part(const Dataset* ds, int type) {
    if (!ds || type < 0 || type >= kDatasetNumTypes) return nullptr;
    return ds->parts[type];
}

void* Dataset_Find(const Dataset* ds, int type, unsigned long key) {
    VarArray* va = Dataset_Part(ds, type);
    return va ? VarArray_Find_Impl(va, key, nullptr, nullptr) : nullptr;
}

int Dataset_FindAll(const Dataset* ds, int type, unsigned long key, int max, void** out) {
    VarArray* va = Dataset_Part(ds, type);
    return va ? VarArray_FindAll(va, key, max, out, nullptr) : 0;
}

Mesh3d_Wii* Dataset_GetMesh3d(const Dataset* ds, unsigned key) {
    return static_cast<Mesh3d_Wii*>(Dataset_Find(ds, DATASET_MESH3D, key));
}

HavokData* Dataset_GetICS(const Dataset* ds, unsigned key) {
    return static_cast<HavokData*>(Dataset_Find(ds, DATASET_COLLISION, key));
}

bool Dataset_GenName(char* out, unsigned outSize, const char* a, const char* b, const char* c) {
    if (!out || !outSize) return false;
    const int n = std::snprintf(out, outSize, "%s%s%s", a ? a : "", b ? b : "", c ? c : "");
    // snprintf returns the full length without the terminator: with outSize 8, seven characters
    // fit and eight are reported as cut.
    if (n >= 0 && unsigned(n) < outSize) return true;
    OSReport("Dataset_GenName: \"%s\" needs more than %u bytes\n", out, outSize);
    return false;
}
