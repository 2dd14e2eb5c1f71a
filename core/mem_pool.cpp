/*
 * Hands out equal-sized elements of one memory block, chaining the free ones by 16-bit indices
 * kept in their own first two bytes. The block is the pool's own or lent by the caller. Lock
 * copies a lent pool's free chain to a separate array, so the lender may overwrite the free
 * elements until Unlock writes the links back; allocation and release do nothing in between.
 */
#include "core/mem_pool.h"

#include <cstdint>
#include <cstring>

#include "core/heap.h"
#include "host/os/os.h"

MemPool::MemPool() = default;

MemPool::MemPool(int count, int size) {
    Init(count, size);
}

MemPool::MemPool(void* mem, int count, int size) {
    if (!mem) {
        Init(count, size);
        return;
    }
    // Must precede Init, which would otherwise replace the lent block with one of its own.
    mOwnsMemory = 0;
    mData = mem;
    Init(count, size);
}

MemPool::~MemPool() {
    Destroy();
}

void MemPool::Init(int count, int size) {
    if (mLocked) {
        OSReport("MemPool::Init: the pool is locked\n");
        return;
    }
    // An element needs two bytes for its link. The product is taken in 64 bits because 32 could
    // wrap and pass.
    if (count < 0 || count > kMaxCount || size < 2 || u64(count) * u64(size) > 0xFFFFFFFFu) {
        OSReport("MemPool::Init: cannot hold %d elements of %d bytes\n", count, size);
        count = 0;
    }
    // A repeated Init frees the old block, and elements handed out from it become invalid.
    if (mOwnsMemory) {
        if (mData) Mem_Free(mData);
        mData = count ? _Mem_AllocAlign(u32(count) * u32(size), ALIGN_16) : nullptr;
        if (!mData) count = 0;
    }
    mCount = count;
    mElementSize = size;
    Chain();
}

u16 MemPool::LinkOf(const void* element) const {
    u16 v;
    // Copied bytewise since odd sizes put elements at odd addresses.
    std::memcpy(&v, element, 2);
    return v;
}

void MemPool::SetLink(void* element, u16 next) {
    std::memcpy(element, &next, 2);
}

// 0 -> 1 -> ... -> count - 1 -> count; the last link is never followed.
void MemPool::Chain() {
    for (int i = 0; i < mCount; ++i)
        SetLink(ElementAt(u32(i)), u16(i + 1));
    mFreeHead = mCount ? 0 : kNoElement;
    mFreeCount = u32(mCount);
}

void* MemPool::AllocDataPage(int, int) {
    if (mLocked || mFreeCount == 0) return nullptr;
    char* e = ElementAt(mFreeHead);
    --mFreeCount;
    // The last free element's link is not read, as it may lie past the end.
    mFreeHead = mFreeCount ? LinkOf(e) : kNoElement;
    return e;
}

void MemPool::DeletePage(void* element) {
    if (!element || mLocked) return;
    // An address below the block wraps to a huge offset and fails the range test.
    uintptr_t offset = reinterpret_cast<uintptr_t>(element) - reinterpret_cast<uintptr_t>(mData);
    if (!mData || offset >= uintptr_t(mCount) * u32(mElementSize) || offset % u32(mElementSize) != 0) {
        OSReport("MemPool::DeletePage: %p is not an element of this pool\n", element);
        return;
    }
    // The released element becomes the head and is the next one handed out.
    SetLink(element, mFreeHead);
    mFreeHead = u16(offset / u32(mElementSize));
    ++mFreeCount;
}

void MemPool::Flush() {
    if (mLocked) {
        // The elements' memory belongs to the lender until Unlock.
        OSReport("MemPool::Flush: the pool is locked\n");
        return;
    }
    Chain();
}

void MemPool::Lock() {
    if (mOwnsMemory || mLocked) return;
    mLocked = 1;
    if (mFreeCount == 0) return;
    mLockArray = static_cast<u16*>(_Mem_Alloc(mFreeCount * 2));
    if (!mLockArray) {
        // The free elements cannot be remembered: they stay out of use from now on.
        OSReport("MemPool::Lock: no memory to save %u free elements\n", mFreeCount);
        mFreeCount = 0;
        mFreeHead = kNoElement;
        return;
    }
    mLockArray[0] = mFreeHead;
    // A free chain 4, 1, 7 is saved as those three indices in that order.
    for (u32 i = 1; i < mFreeCount; ++i)
        mLockArray[i] = LinkOf(ElementAt(mLockArray[i - 1]));
}

void MemPool::Unlock() {
    if (!mLocked) return;
    if (mLockArray) {
        // Restores 4 to 1 and 1 to 7; the count ends the chain, so 7 needs no link.
        for (u32 i = 0; i + 1 < mFreeCount; ++i)
            SetLink(ElementAt(mLockArray[i]), mLockArray[i + 1]);
        mFreeHead = mLockArray[0];
        Mem_Free(mLockArray);
        mLockArray = nullptr;
    }
    mLocked = 0;
}

void MemPool::Destroy() {
    if (mOwnsMemory && mData) Mem_Free(mData);
    mData = nullptr;
    if (mLockArray) Mem_Free(mLockArray);
    mLockArray = nullptr;
    mLocked = 0;
    mCount = 0;
    mFreeCount = 0;
    mFreeHead = kNoElement;
}

// The end is exclusive: for a block at 100 to 200, the range 50 to 100 misses and 50 to 101
// overlaps. The last test catches a range enclosing the block.
int MemPool::IsInMemRange(void* from, void* to) const {
    if (mOwnsMemory || !mData) return 0;
    uintptr_t start = reinterpret_cast<uintptr_t>(mData);
    uintptr_t end = start + uintptr_t(mCount) * u32(mElementSize);
    uintptr_t f = reinterpret_cast<uintptr_t>(from), t = reinterpret_cast<uintptr_t>(to);
    if (f >= start && f < end) return 1;
    if (t > start && t <= end) return 1;
    return f <= start && t >= end ? 1 : 0;
}
