/*
 * Hands out stream memory from four sources: entry records from per-type pools, city blocks from
 * size-class pools, a lent range at the top of the city block, and the block heap. The constructor
 * creates the heap and carves the record pools; InitMemPools later builds the city pools from a
 * grid. AllocData tries the lent range first, then a city pool for prestreamed data, then the
 * heap, while FreeData finds the source again from the address. Lending goes LockPoolMemory,
 * PrepLockedForStraming, UnlockPoolMemory, and city blocks freed while their pool is locked wait
 * in a list until the unlock.
 */
#include "core/stream/stream_mgr_memory.h"

#include <algorithm>

#include "core/dyn_array.h"
#include "core/mem_pool.h"
#include "core/ptr32.h"
#include "core/stream/block_heap.h"
#include "host/os/os.h"

namespace {

// Rounds up to a multiple of 128: 1 gives 128, 128 stays 128, 129 gives 256.
u32 Round128(u32 v) {
    return (v + 127u) & ~127u;
}

// Bytes 8, 10 and 12 of a loaded grid.
struct GridPoolWords {
    u8 head[8];
    u16 binCount;
    u8 fullCount;
    u8 pad;
    Ptr32<const StreamGridBin> bins;
};
static_assert(sizeof(GridPoolWords) == 16, "the pool words end at byte 16");

} // namespace

// The result is cleared first, so a null grid leaves an empty set; a grid without a bin address
// reports zero bins, so a loop over binCount never reads through null.
bool StreamGrid_GetPools(const void* grid, StreamGridPools* out) {
    *out = StreamGridPools{0, 0, nullptr};
    if (!grid) return false;
    const GridPoolWords* w = static_cast<const GridPoolWords*>(grid);
    out->binCount = w->binCount;
    out->fullCount = w->fullCount;
    out->bins = w->bins;
    if (!out->bins) out->binCount = 0;
    return true;
}

StreamMgrMemory::StreamMgrMemory(u32 blockHeapKB, u32 cityKB, const StreamDataTypeInfo* info)
    : mvCityBudget(cityKB * 1024) {
    BlockHeap::Create(blockHeapKB);
    for (int t = 0; t < kStreamDataTypes; ++t)
        if (info) mvEntryBytes += info[t].count * info[t].size;
    // A null table also ends here, because the sum stays 0; the carving loop below can therefore
    // read info without a test.
    if (mvEntryBytes == 0) return;
    mpEntryBlock = BlockHeap::Alloc(mvEntryBytes);
    if (!mpEntryBlock) {
        OSReport("StreamMgrMemory: the entry pools (%u bytes) cannot be had\n", mvEntryBytes);
        return;
    }
    u8* p = static_cast<u8*>(mpEntryBlock);
    for (int t = 0; t < kStreamDataTypes; ++t) {
        // A type with no records gets no pool, and the entry methods answer null or 0 for it.
        if (!info[t].count || !info[t].size) continue;
        mpEntryPools[t] = new MemPool(p, int(info[t].count), int(info[t].size));
        p += info[t].count * info[t].size;
    }
}

// Order matters: the city block and the record block both come from the block heap, so they are
// given back before the heap itself is destroyed.
StreamMgrMemory::~StreamMgrMemory() {
    DestroyPools();
    for (MemPool*& pool : mpEntryPools) {
        delete pool;
        pool = nullptr;
    }
    BlockHeap::Free(mpEntryBlock);
    mpEntryBlock = nullptr;
    BlockHeap::Destroy();
}

void* StreamMgrMemory::AllocEntry(int type) {
    if (type < 0 || type >= kStreamDataTypes || !mpEntryPools[type]) return nullptr;
    return mpEntryPools[type]->AllocDataPage();
}

void StreamMgrMemory::FreeEntry(int type, void* record) {
    if (type >= 0 && type < kStreamDataTypes && mpEntryPools[type]) mpEntryPools[type]->DeletePage(record);
}

u32 StreamMgrMemory::EntrySize(int type) const {
    return type >= 0 && type < kStreamDataTypes && mpEntryPools[type] ? u32(mpEntryPools[type]->ElementSize())
                                                                      : 0;
}

u32 StreamMgrMemory::EntryCount(int type) const {
    return type >= 0 && type < kStreamDataTypes && mpEntryPools[type] ? u32(mpEntryPools[type]->Count()) : 0;
}

u32 StreamMgrMemory::FreeEntries(int type) const {
    return type >= 0 && type < kStreamDataTypes && mpEntryPools[type] ? mpEntryPools[type]->FreeCount() : 0;
}

void* StreamMgrMemory::AllocData(u32 size, int prestreamed) {
    // A size of 0 is treated as 1, so even an empty request takes 128 bytes.
    const u32 rounded = Round128(size ? size : 1);
    // A lent range works in one of two ways: fixed blocks when it has a pool, otherwise a cursor
    // moving upwards. A request that does not fit falls through to the ordinary sources.
    if (mpLockedStart) {
        if (mpLockedPool) {
            if (rounded <= u32(mpLockedPool->ElementSize()))
                if (void* p = mpLockedPool->AllocDataPage()) return p;
        } else if (mvLockedLeft >= rounded) {
            void* p = mpLockedCursor;
            mpLockedCursor += rounded;
            mvLockedLeft -= rounded;
            return p;
        }
    }
    if (prestreamed) {
        // The class is the rounded size divided by 128: 300 bytes round to 384, which is class 3.
        // A missing or full pool sends the request to the heap.
        const u32 c = rounded / kClassSize;
        if (c < u32(kNumSizeClasses) && mpPools[c])
            if (void* p = mpPools[c]->AllocDataPage()) return p;
    }
    return BlockHeap::Alloc(rounded);
}

// Tests the lent range before the city memory, because the range lies inside it and both tests
// would match.
void StreamMgrMemory::FreeData(void* data, u32 size, bool heldBeforeLend) {
    if (!data) return;
    if (!heldBeforeLend && IsInLockedMemory(data, 1)) {
        // Linear use of the range is given back only with the unlock.
        if (mpLockedPool && mpLockedPool->IsInMemRange(data, static_cast<u8*>(data) + 1))
            mpLockedPool->DeletePage(data);
        return;
    }
    if (IsInCityMemory(data)) {
        const u32 c = Round128(size ? size : 1) / kClassSize;
        void* end = static_cast<u8*>(data) + 1;
        MemPool* pool = c < u32(kNumSizeClasses) ? mpPools[c] : nullptr;
        // The size only gives a first guess at the pool. When it does not lead to the owner, as
        // with the size 0 passed by UnlockPoolMemory, the pools are searched by address.
        if (!pool || !pool->IsInMemRange(data, end)) {
            pool = nullptr;
            for (MemPool* p : mpPools)
                if (p && p->IsInMemRange(data, end)) {
                    pool = p;
                    break;
                }
        }
        if (!pool)
            OSReport("StreamMgrMemory::FreeData: %p lies in the city memory but in no pool\n", data);
        else if (!pool->IsLocked())
            pool->DeletePage(data);
        else if (!mpFreedWhileLocked && !(mpFreedWhileLocked = DynArray_New(sizeof(void*))))
            OSReport("StreamMgrMemory::FreeData: %p cannot be kept for the unlock\n", data);
        else if (!DynArray_Add(mpFreedWhileLocked, &data))
            OSReport("StreamMgrMemory::FreeData: %p cannot be kept for the unlock\n", data);
        return;
    }
    BlockHeap::Free(data);
}

// Replaces existing city pools. Bins are accepted in grid order while they fit the budget, then
// laid out in one block by ascending size.
void StreamMgrMemory::InitMemPools(const void* grid) {
    DestroyPools();
    StreamGridPools g;
    if (!StreamGrid_GetPools(grid, &g)) return;
    struct Bin {
        u32 size;
        u32 count;
    };
    Bin accepted[kNumSizeClasses];
    int n = 0;
    u64 total = 0;
    for (u32 i = 0; i < g.binCount && n < kNumSizeClasses; ++i) {
        const StreamGridBin& b = g.bins[i];
        u32 count = b.count;
        // Without the full-count flag a bin gets two thirds of its count, rounded down: 10 becomes
        // 6, 3 becomes 2, and 2 or fewer drops the bin.
        if (!g.fullCount) count = count > 2 ? count * 2 / 3 : 0;
        if (!count || !b.size) continue;
        const u64 bytes = u64(count) * b.size;
        // A bin that would exceed the budget is skipped, not the end of the loop, so a later
        // smaller one can still fit. The 64-bit sum cannot wrap here, and an accepted total fits
        // in 32 bits.
        if (total + bytes > mvCityBudget || b.size / kClassSize >= u32(kNumSizeClasses)) continue;
        total += bytes;
        accepted[n++] = Bin{b.size, count};
    }
    const u32 blockSize = std::max<u32>(u32(total), kMinCityBlock);
    mpCityStart = static_cast<u8*>(BlockHeap::Alloc(blockSize));
    if (!mpCityStart) {
        OSReport("StreamMgrMemory: the city memory (%u bytes) cannot be had\n", blockSize);
        return;
    }
    mvCitySize = blockSize;
    mpCityEnd = mpCityStart + blockSize;
    // Ascending size makes pool addresses rise with the class index; LockPoolMemory relies on this
    // to stop its walk early.
    std::stable_sort(accepted, accepted + n, [](const Bin& a, const Bin& b) { return a.size < b.size; });
    u8* p = mpCityStart;
    for (int i = 0; i < n; ++i) {
        const u32 c = accepted[i].size / kClassSize;
        if (mpPools[c]) {
            // A second bin of the same class: the first one serves it.
            p += u64(accepted[i].count) * accepted[i].size;
            continue;
        }
        mpPools[c] = new MemPool(p, int(accepted[i].count), int(accepted[i].size));
        p += u64(accepted[i].count) * accepted[i].size;
    }
}

void StreamMgrMemory::DestroyPools() {
    // Unlocking must come first: it returns the waiting blocks to their pools, which have to exist
    // still.
    if (mpLockedStart) UnlockPoolMemory();
    for (MemPool*& pool : mpPools) {
        delete pool;
        pool = nullptr;
    }
    BlockHeap::Free(mpCityStart);
    mpCityStart = mpCityEnd = nullptr;
    mvCitySize = 0;
}

int StreamMgrMemory::GetNumEntriesInPools() const {
    int n = 0;
    for (const MemPool* pool : mpPools)
        if (pool) n += pool->Count() - int(pool->FreeCount());
    return n;
}

// Refuses a second lend, a size of 0, a missing city block and a size above the city's.
void* StreamMgrMemory::LockPoolMemory(u32 size) {
    if (mpLockedStart || !size || !mpCityStart || Round128(size) > mvCitySize) return nullptr;
    const u32 rounded = Round128(size);
    mpLockedEnd = mpCityEnd;
    mpLockedStart = mpCityEnd - rounded;
    for (int c = kNumSizeClasses - 1; c >= 0; --c) {
        if (!mpPools[c]) continue;
        // Walking down from the largest class, the first pool outside the range ends the search,
        // since smaller classes lie lower still. When the pools fill only the bottom of the block,
        // the range may touch none and nothing is locked.
        if (!mpPools[c]->IsInMemRange(mpLockedStart, mpLockedEnd)) break;
        mpPools[c]->Lock();
    }
    // With nothing left and no pool, AllocData takes nothing from the range until
    // PrepLockedForStraming opens it.
    mvLockedLeft = 0;
    mpLockedCursor = mpLockedStart;
    return mpLockedStart;
}

// Starts the range afresh on every call, dropping the previous block pool and cursor, so memory
// handed out from it earlier can be handed out again.
void StreamMgrMemory::PrepLockedForStraming(u32 size, u32 blockSize) {
    if (!mpLockedStart) return;
    const u32 room = u32(mpLockedEnd - mpLockedStart);
    mvLockedLeft = std::min(size, room);
    mpLockedCursor = mpLockedStart;
    delete mpLockedPool;
    mpLockedPool = nullptr;
    // For example, 1000000 bytes in blocks of 65536 give 15 blocks. A block size of 0, or one
    // larger than the usable size, leaves the range in cursor mode.
    if (blockSize && mvLockedLeft / blockSize)
        mpLockedPool = new MemPool(
            mpLockedStart, int(std::min<u32>(mvLockedLeft / blockSize, MemPool::kMaxCount)), int(blockSize));
}

void StreamMgrMemory::UnlockPoolMemory() {
    delete mpLockedPool;
    mpLockedPool = nullptr;
    // The range is cleared and the pools unlocked before the waiting blocks are freed, so FreeData
    // takes its city path and returns them instead of queueing them again.
    mpLockedStart = mpLockedEnd = mpLockedCursor = nullptr;
    mvLockedLeft = 0;
    for (MemPool* pool : mpPools)
        if (pool) pool->Unlock();
    // Blocks freed while their pool was locked go back to it now.
    if (DynArray* freed = mpFreedWhileLocked) {
        mpFreedWhileLocked = nullptr;
        for (int i = 0; i < DynArray_NumElements(freed); ++i)
            FreeData(*static_cast<void**>(DynArray_Element(freed, i)), 0);
        DynArray_Delete(freed);
    }
}

// True for any overlap: the data starts inside, ends inside, or spans the range. Ends are
// exclusive, so data that stops exactly at the range's start does not count.
int StreamMgrMemory::IsInLockedMemory(const void* data, u32 size) const {
    if (!mpLockedStart || !data || !size) return 0;
    const u8* f = static_cast<const u8*>(data);
    const u8* t = f + size;
    if (f >= mpLockedStart && f < mpLockedEnd) return 1;
    if (t > mpLockedStart && t <= mpLockedEnd) return 1;
    return f <= mpLockedStart && t >= mpLockedEnd ? 1 : 0;
}

bool StreamMgrMemory::IsInCityMemory(const void* data) const {
    const u8* p = static_cast<const u8*>(data);
    return mpCityStart && p >= mpCityStart && p < mpCityEnd;
}
