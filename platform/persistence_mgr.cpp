// Persistence stores and their images.
#include "platform/persistence_mgr.h"

#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/hash_tab.h"
#include "core/heap.h"
#include "host/os/os.h"

namespace {

constexpr u32 kBuckets = 123;

// Stores made outside the game state share one heap of their own.
Heap* LooseHeap() {
    static Heap* heap = Heap_NewInMem2(HostHeapSize(96 * 1024), "PersistenceMgr Loose Heap", ALIGN_8);
    return heap;
}

// The head of one heap block, with the entry's bytes directly behind it. At 8 bytes it keeps the
// data on the 8-byte alignment the block is allocated with.
struct Entry {
    u32 id;
    u32 size;
    u8* Data() { return reinterpret_cast<u8*>(this + 1); }
};
static_assert(sizeof(Entry) == 8);

} // namespace

PersistenceMgr::PersistenceMgr(Heap* heap) : mpHeap(heap ? heap : LooseHeap()) {
    // HashTab_New is given no heap, so the scope is what puts the table in this store's own.
    HeapScope scope(mpHeap);
    mpTable = HashTab_New(kBuckets);
}

PersistenceMgr::~PersistenceMgr() {
    // The table holds only pointers to the entries, so their blocks are freed while it can still
    // be walked.
    Flush();
    HeapScope scope(mpHeap);
    HashTab_Delete(mpTable);
}

// A new block for the entry; an entry already there (smaller than its user's block: an older or altered
// save) gives it every byte it held, and goes only once the new block is taken.
void* PersistenceMgr::NewEntry(unsigned id, unsigned size) {
    // Callers ask for a new id or for more bytes than the old entry has; size - kept below would
    // wrap otherwise. Growing from 16 to 24 bytes copies 16 and zeroes the last 8. The old block
    // is then freed, so pointers handed out earlier for this id are no longer valid.
    if (!mpTable) return nullptr;
    Entry* old = static_cast<Entry*>(HashTab_Find(mpTable, id));
    HeapScope scope(mpHeap);
    Entry* e = static_cast<Entry*>(Heap_AllocAlign(mpHeap, u32(sizeof(Entry)) + size, ALIGN_8));
    if (!e) {
        OSReport("PersistenceMgr::Save - Error, no room for the %u bytes of %08x\n", size, id);
        return nullptr;
    }
    const u32 kept = old ? old->size : 0;
    if (old) {
        std::memcpy(e->Data(), old->Data(), kept);
        HashTab_Remove(mpTable, id);
    }
    std::memset(e->Data() + kept, 0, size - kept);
    if (!HashTab_Insert(mpTable, id, e)) {
        Heap_Free(e);
        if (old) HashTab_Insert(mpTable, id, old); // the place just given back holds it again
        OSReport("PersistenceMgr::Save - Error, no room for the entry of %08x\n", id);
        return nullptr;
    }
    if (old) {
        mTotal -= old->size;
        Heap_Free(old);
    }
    e->id = id;
    e->size = size;
    mTotal += size;
    // Entries are only ever replaced by larger ones, so the maximum needs no lowering before a
    // Flush.
    if (mLargest < size) mLargest = size;
    return e->Data();
}

void* PersistenceMgr::Save(unsigned id, unsigned size) {
    Entry* old = mpTable ? static_cast<Entry*>(HashTab_Find(mpTable, id)) : nullptr;
    // A larger entry is handed back as it is, with its old contents and its full size.
    if (old && old->size >= size) return old->Data();
    if (old) OSReport("PersistenceMgr::Save - %08x grows from %u to %u bytes\n", id, unsigned(old->size), size);
    return NewEntry(id, size);
}

void* PersistenceMgr::Load(unsigned id, unsigned* size) {
    Entry* e = mpTable ? static_cast<Entry*>(HashTab_Find(mpTable, id)) : nullptr;
    if (size) *size = e ? e->size : 0;
    return e ? e->Data() : nullptr;
}

void PersistenceMgr::Flush() {
    if (mpTable) {
        HeapScope scope(mpHeap);
        HashTab_Call(
            mpTable,
            [](HashTab* tab, u32 key, void* value, void*) {
                HashTab_Remove(tab, key);
                Heap_Free(value);
            },
            nullptr);
    }
    mTotal = mLargest = 0;
}

int PersistenceMgr::NumRecords() const {
    return mpTable ? int(HashTab_NumEntries(mpTable)) : 0;
}

int PersistenceMgr::SavegameSizeof() const {
    // Entries of 16 and 4 bytes take 8 * 2 + 20 + 4 = 40 bytes.
    return int(8 * u32(NumRecords()) + mTotal + 4);
}

void PersistenceMgr::SavegameSave(void* dst) const {
    struct Cursor {
        u8* at;
    } cursor{static_cast<u8*>(dst)};
    WriteBE32(cursor.at, u32(NumRecords()));
    cursor.at += 4;
    if (!mpTable) return;
    // The callback captures nothing, so the write position travels through the user pointer.
    // Entries land in the order the table is walked.
    HashTab_Call(
        mpTable,
        [](HashTab*, u32, void* value, void* user) {
            Cursor& c = *static_cast<Cursor*>(user);
            Entry* e = static_cast<Entry*>(value);
            WriteBE32(c.at, e->id);
            WriteBE32(c.at + 4, e->size);
            std::memcpy(c.at + 8, e->Data(), e->size);
            c.at += 8 + e->size;
        },
        &cursor);
}

bool PersistenceMgr::SavegameLoad(const void* src, u32 capacity, const char* what) {
    // The store is emptied before the image is looked at, so a refused image leaves nothing of the
    // old state.
    Flush();
    const u8* image = static_cast<const u8*>(src);
    if (!image || capacity < 4) return false;
    const u32 n = ReadBE32(image);
    // Every entry is checked against the image before anything is taken in.
    u32 pos = 4;
    for (u32 i = 0; i < n; ++i) {
        if (capacity - pos < 8) pos = capacity + 1;
        if (pos > capacity) break;
        const u32 size = ReadBE32(image + pos + 4);
        // pos + 8 is within capacity here, so the subtraction cannot wrap, whereas adding a huge
        // size to pos could. With capacity 20 and pos 4, a size of 8 just fits and 9 is refused.
        if (size > capacity - pos - 8) {
            pos = capacity + 1;
            break;
        }
        pos += 8 + size;
    }
    if (pos > capacity) {
        OSReport("PersistenceMgr::SavegameLoad - Error, the %s's %u entries run past its %u bytes; it is not "
                 "taken\n",
                 what, unsigned(n), unsigned(capacity));
        return false;
    }
    pos = 4;
    for (u32 i = 0; i < n; ++i) {
        const u32 id = ReadBE32(image + pos), size = ReadBE32(image + pos + 4);
        // The first entry of an id wins, and a repeated one does not fail the load.
        if (Load(id)) {
            OSReport("PersistenceMgr::SavegameLoad - Error, the %s holds %08x twice; the second is dropped\n", what,
                     unsigned(id));
        } else if (void* data = NewEntry(id, size)) {
            std::memcpy(data, image + pos + 8, size);
        } else {
            // Running out of room partway empties the store rather than leaving part of an image
            // in it.
            Flush();
            return false;
        }
        pos += 8 + size;
    }
    return true;
}

void SaveGameHdr_Init(SaveGameHdr* hdr) {
    if (hdr) std::memset(hdr, 0, sizeof *hdr);
}

u32 SaveRecord_Checksum(const void* record, u32 size) {
    // A shorter record would make size - 36 wrap.
    if (size < sizeof(SaveGameHdr)) return 0;
    return Cinder::Crc32(static_cast<const u8*>(record) + 36, size - 36, false).Value();
}

namespace {
// Where the generation word lies: the first reserved byte after the image.
u32 GenerationAt(u32 size) {
    // Byte 2084 of a game record and 32804 of a mission record; 0 stands for a size that has no
    // generation.
    return size == kGameRecordSize ? 36 + kGameImageSize : size == kMissionRecordSize ? 36 + kMissionImageSize : 0;
}
} // namespace

void SaveRecord_Seal(void* record, u32 size, u32 generation) {
    SaveGameHdr_Init(static_cast<SaveGameHdr*>(record));
    if (const u32 at = GenerationAt(size)) {
        u8* r = static_cast<u8*>(record);
        WriteBE32(r + at, generation);
        std::memset(r + at + 4, 0, size - at - 4);
    }
    // The checksum goes in last because it covers the generation and reserved bytes written above.
    // Its own word lies before byte 36 and is not part of the sum.
    WriteBE32(record, SaveRecord_Checksum(record, size));
}

bool SaveRecord_Check(const void* record, u32 size) {
    if (size < sizeof(SaveGameHdr) || ReadBE32(record) != SaveRecord_Checksum(record, size)) return false;
    const u8* r = static_cast<const u8*>(record);
    auto zero = [r](u32 from, u32 to) {
        for (u32 i = from; i < to; ++i)
            if (r[i]) return false;
        return true;
    };
    const u32 at = GenerationAt(size);
    // The checksum starts at byte 36, so header bytes 4 to 35 have to be looked at directly.
    return zero(4, sizeof(SaveGameHdr)) && (!at || zero(at + 4, size));
}

u32 SaveRecord_Generation(const void* record, u32 size) {
    const u32 at = GenerationAt(size);
    return at ? ReadBE32(static_cast<const u8*>(record) + at) : 0;
}
