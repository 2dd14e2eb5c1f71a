// A pool of fixed-size elements chained through 16-bit indices. The pool either owns its memory
// (allocated from the current heap) or runs over memory lent to it; a pool over lent memory can be
// locked while its lender uses that memory for something else.
#pragma once
#include "host/os/types.h"

class MemPool {
  public:
    static constexpr u16 kNoElement = 0xFFFF;
    static constexpr int kMaxCount = 65536; // indices are 16-bit

    MemPool();
    MemPool(int count, int size);
    // Runs over mem when it is not null, else allocates as above.
    MemPool(void* mem, int count, int size);
    ~MemPool();
    MemPool(const MemPool&) = delete;
    MemPool& operator=(const MemPool&) = delete;

    // Fills the pool: allocates count x size bytes when it owns its memory, then chains every element.
    void Init(int count, int size);

    // A free element (contents not cleared), or null when none is free or the pool is locked.
    void* AllocDataPage(int = 0, int = 0);
    // Gives an element back; null is ignored, and so is everything while the pool is locked.
    void DeletePage(void* element);

    // Makes every element free again; elements handed out before are forgotten.
    void Flush();
    // For a pool over lent memory: saves the chain of free elements and refuses allocation and
    // freeing until Unlock, so the lender may use the elements' memory meanwhile.
    void Lock();
    // Writes the saved chain back into the elements.
    void Unlock();
    // Frees the data when the pool owns it, and the saved chain.
    void Destroy();

    // 1 when [from, to) overlaps the data of a pool over lent memory, else 0.
    int IsInMemRange(void* from, void* to) const;

    int Count() const { return mCount; }
    int ElementSize() const { return mElementSize; }
    void* Data() const { return mData; }
    u32 FreeCount() const { return mFreeCount; }
    bool IsLocked() const { return mLocked != 0; }
    bool OwnsMemory() const { return mOwnsMemory != 0; }

  private:
    void Setup(void* mem, int count, int size);
    void Chain();
    u16 LinkOf(const void* element) const;
    void SetLink(void* element, u16 next);
    char* ElementAt(u32 index) const { return static_cast<char*>(mData) + index * u32(mElementSize); }

    s32 mCount = 0;
    s32 mElementSize = 0;
    void* mData = nullptr;
    u16* mLockArray = nullptr;
    u16 mFreeHead = kNoElement;
    u32 mFreeCount = 0;
    s16 mOwnsMemory = 1;
    s16 mLocked = 0;
};
