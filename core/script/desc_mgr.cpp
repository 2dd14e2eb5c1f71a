// Descriptor manager: creation, type registration, lookups, fix-up and flushing.
#include "core/script/desc_mgr.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <new>
#include <vector>

#include "core/crc32.h"
#include "core/dyn_array.h"
#include "core/hash_tab.h"
#include "core/heap.h"
#include "core/mem_pool.h"
#include "host/os/os.h"

DescMgr* DescMgr::mpMgr = nullptr;

namespace {

constexpr int kKeywordRows = DescMgr::kMaxTypes + 3;

struct Miss {
    u32 nameKey, typeId;
};
constexpr u32 kMissesKept = 16;
// A ring: snMisses counts on past 16 and its remainder picks the slot, so the 17th miss overwrites
// slot 0 and the pair held there counts as new again.
Miss saMisses[kMissesKept];
u32 snMisses = 0; // told since the descriptors were made or let go

// The three rows that always end the keyword table.
const XMLKeyword aBasicKeywords[3] = {
    {DescMgr::kKeywordDescriptors, "descriptors"},
    {DescMgr::kKeywordDescriptorsEnd, "/descriptors"},
    {XML_KEYWORD_END, nullptr},
};

DescMgr::DescType* TypeAt(DynArray* types, int i) {
    return static_cast<DescMgr::DescType*>(DynArray_Element(types, i));
}

bool AnyType(int typeId) {
    return typeId == -1 || typeId == -2;
}

// The sums are made in 64 bits, so a large count times stride cannot wrap round and seem to fit. A
// field may end exactly at the record's end: 4 bytes at offset 60 fit a record of 64, at offset 61
// they do not.
bool Fits(s64 offset, s64 bytes, s64 recordSize) {
    return offset >= 0 && bytes >= 0 && offset + bytes <= recordSize;
}

// Whether every field the rows declare lies inside the record.
bool RowsFit(const DescriptorEntry* rows, int count, s64 base, s64 recordSize) {
    for (int i = 0; i < count; ++i) {
        const DescriptorEntry& row = rows[i];
        s64 bytes = 4;
        switch (row.kind) {
        case DESC_GROUP:
        case DESC_GROUP_F: {
            if (!row.stride) continue;
            int end = i + 1;
            // Only DESC_GROUP ends the members; a DESC_GROUP_F row among them belongs to the
            // element and is handled by the recursion.
            while (end < count && rows[end].kind != DESC_GROUP)
                ++end;
            if (row.count < 0 || row.stride < 0) return false;
            // The counter is a field of the whole record, not of an element, so it is checked
            // without the base. A group with a selector is not filled in order and needs none.
            if (!row.selector && !Fits(row.counterOffset, 4, recordSize)) return false;
            // Three elements of 20 bytes from offset 8 start at 8, 28 and 48. A 4-byte member at
            // offset 16 then ends at 68 in the last one, so the record needs at least 68 bytes.
            for (int e = 0; e < row.count; ++e)
                if (!RowsFit(rows + i + 1, end - i - 1, base + row.offset + s64(e) * row.stride, recordSize))
                    return false;
            i = end - 1;
            continue;
        }
        case DESC_TEXT:
            bytes = row.stride;
            break;
        case DESC_VECTOR:
            bytes = 12;
            break;
        case DESC_COLOR:
            bytes = 16;
            break;
        case DESC_LOD_KEYS:
            bytes = 4 * s64(row.stride);
            break;
        default:
            break;
        }
        if (!Fits(base + row.offset, bytes, recordSize)) return false;
    }
    return true;
}

} // namespace

void DescMgr::Create(unsigned heapSize) {
    if (mpMgr) return;
    snMisses = 0;
    const u32 bytes = HostHeapSize(heapSize);
    Heap* heap = Heap_NewInMem2(bytes, "DescMgr Heap", ALIGN_32);
    if (!heap) {
        OSReport("DescMgr::Create - Error, no room for the descriptor heap of %u bytes\n", bytes);
        return;
    }
    // From here to Mem_SetHeap(nullptr) allocations come out of the descriptor heap, the manager
    // object included.
    Mem_SetHeap(heap);
    void* mem = _Mem_AllocAlign(sizeof(DescMgr), ALIGN_16);
    DescMgr* mgr = mem ? new (mem) DescMgr : nullptr;
    if (mgr) {
        mgr->mvHeapSize = bytes;
        mgr->mpHeap = heap;
        mgr->mpTypes = DynArray_New(sizeof(DescType));
        mgr->maKeywords =
            static_cast<XMLKeyword*>(_Mem_AllocAlign(kKeywordRows * sizeof(XMLKeyword), ALIGN_16));
        mgr->mpDescs = HashTab_New(kBuckets);
        mgr->mpEntryPool = new MemPool(kMaxDescriptors, sizeof(DescEntry));
        mgr->mpDisplaced = DynArray_New(sizeof(DescEntry*));
    }
    Mem_SetHeap(nullptr);
    // The pool's count is tested as well as its pointer, because the pool object can exist without
    // all its entries. mpMgr is set only after this test, so the other methods find either a
    // complete manager or none.
    if (!mgr || !mgr->mpTypes || !mgr->maKeywords || !mgr->mpDescs || !mgr->mpEntryPool ||
        !mgr->mpDisplaced || mgr->mpEntryPool->Count() != kMaxDescriptors) {
        OSReport("DescMgr::Create - Error, the descriptor heap of %u bytes cannot hold the tables\n", bytes);
        Heap_Delete(heap); // everything above lies in it
        return;
    }
    std::memcpy(mgr->maKeywords, aBasicKeywords, sizeof aBasicKeywords);
    mpMgr = mgr;
}

// The order matters: FlushAll and FreeEntry work through mpMgr, so it is cleared only after the
// flush. The heap pointer is copied out because the manager lies in that heap and is freed before
// the heap is deleted.
void DescMgr::Destroy() {
    DescMgr* mgr = mpMgr;
    if (!mgr) return;
    FlushAll();
    {
        HeapScope scope(mgr->mpHeap);
        for (int i = 0; i < DynArray_NumElements(mgr->mpTypes); ++i)
            Mem_Free(TypeAt(mgr->mpTypes, i)->subKeywords);
        DynArray_Delete(mgr->mpTypes);
        Mem_Free(mgr->maKeywords);
        HashTab_Delete(mgr->mpDescs);
        DynArray_Delete(mgr->mpDisplaced);
        delete mgr->mpEntryPool;
    }
    Heap* heap = mgr->mpHeap;
    mgr->~DescMgr();
    Mem_Free(mgr);
    mpMgr = nullptr;
    Heap_Delete(heap);
    snMisses = 0;
}

// Until 16 pairs are stored only the first snMisses slots are compared, as the rest may still hold
// pairs from before Create or Destroy reset the count.
bool DescMgr::FirstMiss(u32 nameKey, u32 typeId) {
    for (u32 i = 0; i < snMisses && i < kMissesKept; ++i)
        if (saMisses[i].nameKey == nameKey && saMisses[i].typeId == typeId) return false;
    saMisses[snMisses++ % kMissesKept] = {nameKey, typeId};
    return true;
}

// The pointers to the name and the rows are stored, not copied, so both must live as long as the
// registration. A return of 0 leaves the type list and the keyword table as they were.
int DescMgr::RegisterType(int typeId, const char* name, XmlFn xml, RecordFn fixup, int recordSize,
                          const DescriptorEntry* entries, int entryCount, RecordFn byteSwap) {
    DescMgr* mgr = mpMgr;
    if (!mgr || !name) return 0;
    const int index = DynArray_NumElements(mgr->mpTypes);
    if (index >= kMaxTypes) {
        OSReport("DescMgr::RegisterType - Error, %d types are registered already, \"%s\" is not\n", kMaxTypes,
                 name);
        return 0;
    }
    if (FindType(typeId)) {
        OSReport("DescMgr::RegisterType - Error, the type of \"%s\" is registered already\n", name);
        return 0;
    }
    if (recordSize < 0 || entryCount < 0 || (entryCount && !entries)) {
        OSReport("DescMgr::RegisterType - Error, \"%s\" has no valid record or table\n", name);
        return 0;
    }
    if (entries && !RowsFit(entries, entryCount, 0, recordSize)) {
        OSReport("DescMgr::RegisterType - Error, a row of \"%s\" lies outside its record of %d bytes\n", name,
                 recordSize);
        return 0;
    }
    HeapScope scope(mgr->mpHeap);
    DescType type{};
    type.typeId = u32(typeId);
    type.recordSize = recordSize;
    type.name = name;
    type.xml = xml;
    type.fixup = fixup;
    type.entryCount = entries ? entryCount : 0;
    type.entries = entries;
    type.byteSwap = byteSwap;

    // Each DESC_GROUP row gets a sub-keyword numbered by its place among the groups, not by its
    // row index. Keywords and closing tag share one block, so freeing subKeywords frees both. A
    // type named "light" with two groups takes four keyword rows and 7 bytes for "/light" with its
    // terminator.
    int groups = 0;
    for (int i = 0; i < type.entryCount; ++i)
        if (entries[i].kind == DESC_GROUP) ++groups;
    if (groups) {
        // Rows, then the closing tag "/name" (kept behind the rows), then the end.
        const size_t nameBytes = std::strlen(name) + 2;
        const size_t rows = size_t(groups) + 2;
        char* mem = static_cast<char*>(_Mem_AllocAlign(u32(rows * sizeof(XMLKeyword) + nameBytes), ALIGN_16));
        if (!mem) return 0;
        XMLKeyword* sub = reinterpret_cast<XMLKeyword*>(mem);
        char* close = mem + rows * sizeof(XMLKeyword);
        std::snprintf(close, nameBytes, "/%s", name);
        int ordinal = 0;
        for (int i = 0; i < type.entryCount; ++i)
            if (entries[i].kind == DESC_GROUP) {
                sub[ordinal] = {u32(ordinal), entries[i].name ? entries[i].name : ""};
                ++ordinal;
            }
        sub[ordinal++] = {kKeywordClose, close};
        sub[ordinal++] = {XML_KEYWORD_END, nullptr};
        type.subKeywords = sub;
        type.subKeywordCount = ordinal;
    }
    if (!DynArray_Add(mgr->mpTypes, &type)) {
        Mem_Free(type.subKeywords);
        OSReport("DescMgr::RegisterType - Error, no room to register \"%s\"\n", name);
        return 0;
    }
    // The new row overwrites the first of the three ending rows, which are then written again one
    // place further on: the third type takes row 2 and the end moves to rows 3 to 5. The keyword's
    // number is the type's index, at most 63, so it stays clear of kKeywordDescriptors (64).
    mgr->maKeywords[index] = {u32(index), name};
    std::memcpy(&mgr->maKeywords[index + 1], aBasicKeywords, sizeof aBasicKeywords);
    return 1;
}

void DescMgr::CheckRanges(int typeId) {
    if (DescType* t = FindType(typeId)) t->ranged = true;
}

DescMgr::DescType* DescMgr::FindType(int typeId) {
    if (!mpMgr) return nullptr;
    for (int i = 0; i < DynArray_NumElements(mpMgr->mpTypes); ++i) {
        DescType* t = TypeAt(mpMgr->mpTypes, i);
        if (t->typeId == u32(typeId)) return t;
    }
    return nullptr;
}

int DescMgr::NumTypes() {
    return mpMgr ? DynArray_NumElements(mpMgr->mpTypes) : 0;
}

DescMgr::DescType* DescMgr::GetType(int i) {
    return i >= 0 && i < NumTypes() ? TypeAt(mpMgr->mpTypes, i) : nullptr;
}

// On success the record belongs to the entry, and FreeEntry frees it later. On null the record is
// not freed here and stays with the caller. The entry starts as not fixed, so the next fix-up of
// its type picks it up.
DescMgr::DescEntry* DescMgr::Insert(u32 nameKey, u32 typeId, u32 fileId, const u8* flags, void* record) {
    DescMgr* mgr = mpMgr;
    DescEntry* e = static_cast<DescEntry*>(mgr->mpEntryPool->AllocDataPage());
    if (!e) {
        OSReport("DescMgr - Error, %d descriptors are loaded already: %08x is dropped\n", kMaxDescriptors,
                 nameKey);
        return nullptr;
    }
    e->nameKey = nameKey;
    e->typeId = typeId;
    e->fileId = fileId;
    e->flags[0] = flags ? flags[0] : 0;
    e->flags[1] = flags ? flags[1] : 0;
    e->fixed = 0;
    e->record = record;
    HeapScope scope(mgr->mpHeap);
    if (!HashTab_Insert(mgr->mpDescs, nameKey, e)) {
        mgr->mpEntryPool->DeletePage(e);
        OSReport("DescMgr - Error, no room in the descriptor heap for %08x\n", nameKey);
        return nullptr;
    }
    return e;
}

// The entry must be out of the table or the displaced list before this call, or a pointer to freed
// memory stays behind there. The record goes first because its address is read from the entry.
void DescMgr::FreeEntry(DescEntry* entry) {
    Mem_Free(entry->record);
    mpMgr->mpEntryPool->DeletePage(entry);
}

const DescMgr::DescEntry* DescMgr::FindEntry(int nameKey) {
    if (!mpMgr) return nullptr;
    return static_cast<const DescEntry*>(HashTab_Find(mpMgr->mpDescs, u32(nameKey)));
}

// The table is keyed by name alone, so the type is compared after the lookup. A record of another
// type gives null just like a missing one, unless the caller passes -1 or -2.
void* DescMgr::FindID(int nameKey, int typeId) {
    if (nameKey == 0) return nullptr;
    const DescEntry* e = FindEntry(nameKey);
    if (!e) return nullptr;
    if (!AnyType(typeId) && e->typeId != u32(typeId)) return nullptr;
    return e->record;
}

void* DescMgr::FindName(const char* name, int typeId) {
    if (!name) return nullptr;
    return FindID(int(Cinder::Crc32(name).Value()), typeId);
}

namespace {

struct Collect {
    u32 typeId;
    void** out;
    int max;
    int count;
};

// Serves both callers: with an output array it stops storing and counting at max, without one it
// counts all matches. Given five matches and a max of 3, FindAllByType returns 3 and CountByType
// 5. The type is compared exactly, so -1 is no wildcard here.
void CollectByType(HashTab*, u32, void* value, void* user) {
    Collect* c = static_cast<Collect*>(user);
    const DescMgr::DescEntry* e = static_cast<const DescMgr::DescEntry*>(value);
    if (e->typeId != c->typeId) return;
    if (c->out) {
        if (c->count >= c->max) return;
        c->out[c->count] = e->record;
    }
    ++c->count;
}

} // namespace

int DescMgr::FindAllByType(int typeId, void** out, int max) {
    if (!mpMgr || !out || max <= 0) return 0;
    Collect c{u32(typeId), out, max, 0};
    HashTab_Call(mpMgr->mpDescs, CollectByType, &c);
    return c.count;
}

int DescMgr::CountByType(int typeId) {
    if (!mpMgr) return 0;
    Collect c{u32(typeId), nullptr, 0, 0};
    HashTab_Call(mpMgr->mpDescs, CollectByType, &c);
    return c.count;
}

namespace {

// Runs the type's fix-up on its descriptors not fixed up yet and marks them fixed: fix-ups turn keys
// into pointers, and a second run would look a pointer up as a key.
void FixupEntries(const DescMgr::DescType* type, HashTab* descs) {
    HashTab_Call(
        descs,
        [](HashTab*, u32, void* value, void* user) {
            const auto* t = static_cast<const DescMgr::DescType*>(user);
            auto* e = static_cast<DescMgr::DescEntry*>(value);
            if (e->typeId != t->typeId || e->fixed) return;
            if (t->fixup) t->fixup(e->record);
            // Marked even when the type has no fix-up function, so later passes skip the entry
            // either way.
            e->fixed = 1;
        },
        const_cast<DescMgr::DescType*>(type));
}

} // namespace

void DescMgr::FixupType(int typeId) {
    if (!mpMgr) return;
    if (const DescType* t = FindType(typeId)) FixupEntries(t, mpMgr->mpDescs);
}

// Each type takes its own walk of the table, in registration order, so the descriptors of an
// earlier type are fixed before the first of a later one.
void DescMgr::Fixup() {
    if (!mpMgr) return;
    for (int i = 0; i < DynArray_NumElements(mpMgr->mpTypes); ++i)
        FixupEntries(TypeAt(mpMgr->mpTypes, i), mpMgr->mpDescs);
    // Descriptors of no registered type are not fixed up later either.
    HashTab_Call(
        mpMgr->mpDescs, [](HashTab*, u32, void* value, void*) { static_cast<DescEntry*>(value)->fixed = 1; },
        nullptr);
    mpMgr->mbFixedUp = true;
}

namespace {

struct Flush {
    bool all;
    u32 fileId;
};

DescMgr::Holder* gFirstHolder = nullptr;
std::vector<const void*>* gGoing = nullptr; // while holders are told: the records going, sorted

} // namespace

// New holders join at the front, so the latest made is told first.
DescMgr::Holder::Holder() {
    mpNext = gFirstHolder;
    if (gFirstHolder) gFirstHolder->mpPrev = this;
    gFirstHolder = this;
}

DescMgr::Holder::~Holder() {
    if (mpPrev) mpPrev->mpNext = mpNext;
    else if (gFirstHolder == this) gFirstHolder = mpNext;
    if (mpNext) mpNext->mpPrev = mpPrev;
}

// The binary search relies on the sorting done in TellHolders. Outside a telling gGoing is null
// and the answer is false for every record.
bool DescMgr::IsGoing(const void* record) {
    return record && gGoing && std::binary_search(gGoing->begin(), gGoing->end(), record);
}

// Gathers the records about to go, from the table and the displaced list alike, and calls each
// holder while gGoing points at them. It frees nothing; the flush does that after it returns.
// During a telling a second call returns at once, so the list in use is not replaced.
void DescMgr::TellHolders(bool all, u32 fileId) {
    if (!gFirstHolder || gGoing) return;
    std::vector<const void*> going;
    Flush f{all, fileId};
    struct Collect {
        const Flush* f;
        std::vector<const void*>* out;
    } c{&f, &going};
    HashTab_Call(
        mpMgr->mpDescs,
        [](HashTab*, u32, void* value, void* user) {
            const Collect* c = static_cast<const Collect*>(user);
            const DescEntry* e = static_cast<const DescEntry*>(value);
            if (c->f->all || e->fileId == c->f->fileId) c->out->push_back(e->record);
        },
        &c);
    for (int i = 0; i < DynArray_NumElements(mpMgr->mpDisplaced); ++i) {
        const DescEntry* e = *static_cast<DescEntry**>(DynArray_Element(mpMgr->mpDisplaced, i));
        if (all || e->fileId == fileId) going.push_back(e->record);
    }
    if (going.empty()) return;
    std::sort(going.begin(), going.end());
    gGoing = &going;
    for (Holder* h = gFirstHolder; h;) {
        Holder* next = h->mpNext;
        h->DescsGoing();
        h = next;
    }
    // The list is local to this call, so IsGoing must not reach it afterwards.
    gGoing = nullptr;
}

// Walks from the end, so taking out element i leaves the indexes still to be visited as they were.
void DescMgr::FreeDisplaced(bool all, u32 fileId) {
    for (int i = DynArray_NumElements(mpMgr->mpDisplaced) - 1; i >= 0; --i) {
        DescEntry* e = *static_cast<DescEntry**>(DynArray_Element(mpMgr->mpDisplaced, i));
        if (!all && e->fileId != fileId) continue;
        DynArray_Remove(mpMgr->mpDisplaced, i);
        FreeEntry(e);
    }
}

// Holders come first, while the records can still be read; only then are the file's displaced
// entries and its entries in the table freed.
void DescMgr::FlushFile(int fileId) {
    if (!mpMgr) return;
    TellHolders(false, u32(fileId));
    Flush f{false, u32(fileId)};
    HeapScope scope(mpMgr->mpHeap);
    FreeDisplaced(false, u32(fileId));
    HashTab_Call(
        mpMgr->mpDescs,
        [](HashTab* tab, u32 key, void* value, void* user) {
            const Flush* f = static_cast<const Flush*>(user);
            DescEntry* e = static_cast<DescEntry*>(value);
            if (!f->all && e->fileId != f->fileId) return;
            // This happens while HashTab_Call walks the table, so the walk has to bear the removal
            // of the entry it is visiting. Removing before freeing means the table never holds a
            // freed entry.
            HashTab_Remove(tab, key);
            FreeEntry(e);
        },
        &f);
}

// Registered types, their keywords and mbFixedUp stay as they are, so descriptors can be loaded
// again without registering the types anew.
void DescMgr::FlushAll() {
    if (!mpMgr) return;
    TellHolders(true, 0);
    Flush f{true, 0};
    HeapScope scope(mpMgr->mpHeap);
    FreeDisplaced(true, 0);
    HashTab_Call(
        mpMgr->mpDescs,
        [](HashTab* tab, u32 key, void* value, void*) {
            HashTab_Remove(tab, key);
            FreeEntry(static_cast<DescEntry*>(value));
        },
        &f);
}

void DescMgr::Dump() {
    if (!mpMgr) return;
    HashTab_Call(
        mpMgr->mpDescs, [](HashTab*, u32, void*, void*) {}, nullptr);
}
