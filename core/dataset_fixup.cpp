// The fix-up and fix-down passes over a loaded data set and their tables by type; the memory of the
// sound banks after their fix-up.
#include <cstdint>
#include <cstring>

#include "core/dataset.h"
#include "core/heap.h"
#include "host/os/os.h"

namespace {

struct DatasetFixRow {
    int type;
    DatasetFixFn fn;
};

struct FixTable {
    DatasetFixRow rows[kDatasetNumTypes];
    int count;
};

constexpr FixTable kFixupDefault = {{{DATASET_TEXTURE, nullptr},
                                     {DATASET_MESH3DDATA, nullptr},
                                     {DATASET_MESH3D, nullptr},
                                     {DATASET_INSTANCE, nullptr},
                                     {DATASET_ANIMTRACK, nullptr},
                                     {DATASET_SKIN, nullptr},
                                     {DATASET_BONES, Dataset_FixBones},
                                     {DATASET_SKELANIM, nullptr},
                                     {DATASET_GRID, nullptr},
                                     {DATASET_SOUNDBANK, nullptr}},
                                    10};
constexpr FixTable kFixdownDefault = {
    {{DATASET_TEXTURE, nullptr}, {DATASET_MESH3D, nullptr}, {DATASET_SOUNDBANK, nullptr}}, 3};

FixTable aFixupTable = kFixupDefault;
FixTable aFixdownTable = kFixdownDefault;

void Register(FixTable* table, const char* which, int type, DatasetFixFn fn) {
    if (type < 0 || type >= kDatasetNumTypes) {
        OSReport("Dataset: no %s for type %d: types run from 0 to %d\n", which, type, kDatasetNumTypes - 1);
        return;
    }
    for (int i = 0; i < table->count; ++i) {
        if (table->rows[i].type == type) {
            table->rows[i].fn = fn;
            return;
        }
    }
    table->rows[table->count++] = {type, fn}; // at most one row per type: always room
}

DatasetFixFn Lookup(const FixTable* table, int type) {
    for (int i = 0; i < table->count; ++i)
        if (table->rows[i].type == type) return table->rows[i].fn;
    return nullptr;
}

u32 Word(const void* element, u32 at) {
    u32 v;
    std::memcpy(&v, static_cast<const u8*>(element) + at, 4);
    return v;
}

// A whole bank whose header was turned and whose data lies inside the element.
bool IsWholeBank(const void* element, u32 size) {
    return size >= kSoundBankDataAt && Word(element, kSoundBankSwapGroupAt) == 0 &&
           Word(element, kSoundBankLengthAt) <= size - kSoundBankDataAt;
}

uintptr_t Address(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

} // namespace

void Dataset_RegisterFixup(int type, DatasetFixFn fn) {
    Register(&aFixupTable, "fix-up", type, fn);
}
void Dataset_RegisterFixdown(int type, DatasetFixFn fn) {
    Register(&aFixdownTable, "fix-down", type, fn);
}
DatasetFixFn Dataset_GetFixup(int type) {
    return Lookup(&aFixupTable, type);
}
DatasetFixFn Dataset_GetFixdown(int type) {
    return Lookup(&aFixdownTable, type);
}

void Dataset_ResetFixTables() {
    aFixupTable = kFixupDefault;
    aFixdownTable = kFixdownDefault;
}

namespace {

// Where the memory of the sound banks can go back to the heap, once their fix-up has run: the
// lowest-addressed whole bank behind everything still in use, or null.
u8* SoundBankCut(const Dataset* ds) {
    const VarArray* banks = Dataset_Part(ds, DATASET_SOUNDBANK);
    if (!banks || !ds->outer) return nullptr;
    const VarArray* outer = ds->outer;

    // Everything still in use ends before keepEnd: the other arrays, this array's header and index,
    // and its elements that are not whole banks (swap groups stay with the banks that load them).
    uintptr_t keepEnd = Address(banks->data);
    for (u32 i = 0; i < VarArray_NumElements(outer); ++i) {
        unsigned long size;
        void* part = VarArray_Element_Impl(outer, int(i), nullptr, &size, nullptr);
        if (part == banks->block) continue;
        if (size && Address(part) + size > keepEnd) keepEnd = Address(part) + size;
    }
    for (u32 i = 0; i < VarArray_NumElements(banks); ++i) {
        unsigned long size;
        void* element = VarArray_Element_Impl(banks, int(i), nullptr, &size, nullptr);
        if (!IsWholeBank(element, u32(size)) && Address(element) + size > keepEnd)
            keepEnd = Address(element) + size;
    }
    uintptr_t cut = 0;
    for (u32 i = 0; i < VarArray_NumElements(banks); ++i) {
        unsigned long size;
        void* element = VarArray_Element_Impl(banks, int(i), nullptr, &size, nullptr);
        if (IsWholeBank(element, u32(size)) && Address(element) >= keepEnd &&
            (!cut || Address(element) < cut))
            cut = Address(element);
    }
    if (!cut) return nullptr;
    // The heap gives back 8-byte aligned tails that can hold a block header.
    cut = (cut + 7) & ~uintptr_t(7);
    if (cut + 8 > Address(outer->block) + outer->blockSize) return nullptr;
    return reinterpret_cast<u8*>(cut);
}

} // namespace

void Dataset_Fixup(Dataset* ds, void*) {
    if (!ds || !ds->outer) return;
    if (ds->fixState & DATASET_FIXEDUP) {
        OSReport("Dataset: %s is already fixed up\n", ds->name);
        return;
    }
    ds->fixState |= DATASET_FIXEDUP;
    for (int r = 0; r < aFixupTable.count; ++r) {
        const DatasetFixRow row = aFixupTable.rows[r];
        VarArray* va = ds->parts[row.type];
        if (!va || !row.fn) continue;
        VarArray_Call(va, row.fn, ds);
        if (row.type != DATASET_SOUNDBANK) continue;
        if (u8* cut = SoundBankCut(ds)) {
            Mem_FreePart(ds->outer->block, cut);
            ds->soundCut = cut;
        }
    }
}

void Dataset_Fixdown(Dataset* ds, void*) {
    if (!ds || !ds->outer) return;
    if (!(ds->fixState & DATASET_FIXEDUP) || (ds->fixState & DATASET_FIXEDDOWN)) return;
    ds->fixState |= DATASET_FIXEDDOWN;
    for (int r = 0; r < aFixdownTable.count; ++r) {
        const DatasetFixRow row = aFixdownTable.rows[r];
        VarArray* va = ds->parts[row.type];
        if (va && row.fn) VarArray_Call(va, row.fn, ds);
    }
}

int Dataset_FixBones(void*, unsigned long, unsigned long, void*) {
    return 1;
}
