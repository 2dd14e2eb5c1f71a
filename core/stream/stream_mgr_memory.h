// Stream memory: the fixed pools of entry records per data type, the city's pools of data blocks by
// 128-byte size class (sized from the city's grid), the block heap for everything else, and a
// locked range at the top of the city memory that can be lent to another user.
#pragma once
#include "host/os/types.h"

class MemPool;
struct DynArray;

// One row of the data-type table: entry records and their size in bytes.
struct StreamDataTypeInfo {
    u32 count;
    u32 size;
};
constexpr int kStreamDataTypes = 10; // types 0-9; 8 and 9 have no entries

// The memory pool bins of a city grid: a 16-bit bin count at byte 8, an 8-bit full-count flag at
// byte 10, at byte 12 the (resolved) address of the bins. Host order.
struct StreamGridBin {
    u32 size; // block size in bytes
    u16 count;
    u16 pad;
};
static_assert(sizeof(StreamGridBin) == 8, "a grid bin is 8 bytes");

struct StreamGridPools {
    u32 binCount;
    u32 fullCount;
    const StreamGridBin* bins;
};
// Reads the bins of a loaded grid; false for a null grid.
bool StreamGrid_GetPools(const void* grid, StreamGridPools* out);

class StreamMgrMemory {
  public:
    static constexpr int kNumSizeClasses = 1000;
    static constexpr u32 kClassSize = 128;
    static constexpr u32 kMinCityBlock = 0x300000;

    // Creates the block heap, sets the city budget and carves the entry pools from one block.
    StreamMgrMemory(u32 blockHeapKB, u32 cityKB, const StreamDataTypeInfo* info);
    ~StreamMgrMemory();
    StreamMgrMemory(const StreamMgrMemory&) = delete;
    StreamMgrMemory& operator=(const StreamMgrMemory&) = delete;

    // The block heap and the entry pools were had.
    bool IsValid() const { return mpEntryBlock != nullptr || mvEntryBytes == 0; }

    // Entry records.
    void* AllocEntry(int type);
    void FreeEntry(int type, void* record);
    u32 EntrySize(int type) const;
    u32 EntryCount(int type) const;
    u32 FreeEntries(int type) const;

    // Memory for an entry's data (size rounded up to 128): the locked range while one exists, a
    // city size-class block for a prestreamed entry, else the block heap. Null when none can be had.
    void* AllocData(u32 size, int prestreamed);
    // Gives data back. heldBeforeLend: the data was had before the locked range was lent, so inside
    // the range it is a city block, not the range's. A block of a locked pool goes back to its pool
    // with the unlock.
    void FreeData(void* data, u32 size, bool heldBeforeLend = false);

    // City pools from a grid; DestroyPools deletes them and frees the city block.
    void InitMemPools(const void* grid);
    void DestroyPools();
    // Blocks in use over all size-class pools.
    int GetNumEntriesInPools() const;
    MemPool* SizeClassPool(int sizeClass) const {
        return sizeClass >= 0 && sizeClass < kNumSizeClasses ? mpPools[sizeClass] : nullptr;
    }

    // Locks the top size (rounded to 128) bytes of the city block: its start, or null.
    void* LockPoolMemory(u32 size);
    void PrepLockedForStraming(u32 size, u32 blockSize);
    void UnlockPoolMemory();
    int IsInLockedMemory(const void* data, u32 size) const;
    bool IsInCityMemory(const void* data) const;

    u8* CityStart() const { return mpCityStart; }
    u8* CityEnd() const { return mpCityEnd; }
    u32 CitySize() const { return mvCitySize; }
    u32 CityBudget() const { return mvCityBudget; }
    u8* LockedStart() const { return mpLockedStart; }
    u8* LockedEnd() const { return mpLockedEnd; }

  private:
    MemPool* mpPools[kNumSizeClasses] = {};
    u8* mpCityStart = nullptr;
    u8* mpCityEnd = nullptr;
    u32 mvCitySize = 0;
    u32 mvCityBudget = 0;
    MemPool* mpEntryPools[kStreamDataTypes] = {};
    void* mpEntryBlock = nullptr;
    u32 mvEntryBytes = 0;
    u8* mpLockedStart = nullptr;
    u8* mpLockedEnd = nullptr;
    u32 mvLockedLeft = 0;
    u8* mpLockedCursor = nullptr;
    MemPool* mpLockedPool = nullptr;
    DynArray* mpFreedWhileLocked = nullptr; // blocks of locked pools, given back at the unlock
};
