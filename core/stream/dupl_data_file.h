// The duplicated-data file: for each pair of neighbouring cells, the data that the newly entered
// cell needs, stored once more and contiguously, so a cell change reads one block instead of many
// scattered items. Reads the trailer and the index, follows the current cell transition, preloads
// the transitions into the neighbouring cells, and answers where an item of the current transition
// lies. Polled once per frame by the stream manager.
//
// File layout (2048-byte sectors, big-endian): items anywhere; transition blocks of six compact
// hashes (tables 0-5: cells, instances, collision shapes, textures, mesh data, meshes) of
// {name key, byte offset, size word}; the index, a compact hash keyed by the entered cell whose
// elements hold a count at byte 6 and three address words at 8, 12 and 16, followed by each
// element's three arrays (previous cells, block offsets, block sizes); the index ends where the
// last sector starts, whose first 16 bytes are the trailer {index size, word, 0, 0}.
#pragma once
#include "core/ptr32.h"
#include "host/os/types.h"

struct WiiFile;
struct CDVDSlot;
struct HashCompact;

// One item of a transition table.
struct strDuplFileDataEntry {
    u32 key;
    u32 offset; // bytes from the file's start
    u32 size;   // low 24 bits total size, top byte header size in 32-byte units
};
static_assert(sizeof(strDuplFileDataEntry) == 12, "a transition item is 12 bytes");

inline u32 StrDuplFileDataEntry_GetTotalSize(const strDuplFileDataEntry* e) {
    return e->size & 0xFFFFFF;
}
inline u32 StrDuplFileDataEntry_GetHeaderSize(const strDuplFileDataEntry* e) {
    return (e->size >> 24) << 5;
}

// One element of the index, host order after loading: the entered cell, the count (low half of
// the second word; on disc the 16 bits at byte 6), and the addresses of its three arrays.
struct strDuplIndexEntry {
    u32 key;
    u32 countWord;
    Ptr32<u32> prevCells;
    Ptr32<u32> offsets;
    Ptr32<u32> sizes;
    u32 Count() const { return countWord & 0xFFFF; }
};
static_assert(sizeof(strDuplIndexEntry) == 20, "an index element is 20 bytes");

constexpr u32 kDuplSectorSize = 2048;
constexpr u32 kDuplTables = 6;
constexpr u32 kDuplMaxPreloads = 16;
constexpr u32 kDuplMaxArrivals = 32;
constexpr u32 kDuplBlockTag = 0xCE11DA7A;

class CDuplDataFile {
  public:
    enum State {
        STATE_NOFILE = 0,
        STATE_TRAILER = 1,
        STATE_INDEX = 2,
        STATE_IDLE = 3,
        STATE_WAITBLOCK = 4,
    };

    // Appends ".wii" and opens the file; when it exists, requests its 16 trailer bytes.
    explicit CDuplDataFile(const char* name);
    ~CDuplDataFile();
    CDuplDataFile(const CDuplDataFile&) = delete;
    CDuplDataFile& operator=(const CDuplDataFile&) = delete;

    // 1: ready or nothing to wait for; 0: waiting.
    int Update();
    // 1 when the transition block must now be read.
    int OnCellChange(u32 cell, u32 previousCell);
    void OnPreloadCellHash(u32 cell, const u32* cells, int count);
    // A current cell is set and its tables are present.
    bool IsReady() const;
    // 0 when the table is empty or has no such key; else position (16-byte units), size rounded up
    // to 16 and header size; 1.
    int FindData(int table, u32 key, u32* position, u32* size, u32* headerSize) const;

    bool IsOpen() const { return mvState != STATE_NOFILE; }
    int State() const { return mvState; }
    u32 CurrentCell() const { return mvCurrentCell; }
    int NumPreloads() const { return mvNumPreloads; }
    int NumOutstanding() const { return mvOutstanding; }
    u32 TrailerWord() const { return mvTrailerWord; }
    WiiFile* File() const { return mpFile; }
    const char* Name() const { return mName; }
    // A preload record's fields (for the manager's display and tests).
    u32 PreloadCell(int i) const { return i >= 0 && i < mvNumPreloads ? maPreloads[i].cell : 0; }
    bool PreloadArrived(int i) const { return i >= 0 && i < mvNumPreloads && maPreloads[i].block; }

    // Takes this file's pending reads out of the request list: 1 when no read is outstanding any
    // more (the object may then be deleted), 0 while some are in the disc threads' hands.
    int CancelReads();
    // Reads of this file are outstanding and not yet arrived.
    int IsBusy() const;

    struct Request {
        void* buffer;
        u32 position; // the tag arrivals are matched by
        u32 diskPosition;
        u32 size;
        CDuplDataFile* file;
        s32 arrived;
    };
    // Completion of this file's reads (main thread).
    static void StreamCB(void* request);

  private:
    struct Preload {
        u32 cell;
        u32 previousCell;
        u32 position;
        u32 size;
        void* block;
    };
    // Queues a read; null buffer when the read cannot be queued (nothing allocated then).
    void* QueueRead(u32 position, u32 size, u32 tag, int priority);
    // Takes the arrivals: the awaited buffer, or null.
    void* ProcessEntries();
    const strDuplIndexEntry* FindCell(u32 cell) const;
    bool SetTables(void* block, u32 size);
    void FreeCurrent();
    void FreePreloads();
    void Fail(const char* why);
    bool BlockInFile(u32 offset, u32 size) const;

    s32 mvState = STATE_NOFILE;
    Request* maRequests[kDuplMaxArrivals] = {}; // outstanding reads, arrived or not
    s32 mvOutstanding = 0;
    u32 mvBase = 0;
    u32 mvFileSize16 = 0; // 16-byte units
    u32 mvFileLength = 0;
    u32 mvAwaited = 0; // position tag
    u32 mvAwaitedSize = 0;
    HashCompact* mpIndex = nullptr;
    u32 mvIndexSize = 0;
    HashCompact* maTables[kDuplTables] = {};
    void* mpCurrentBlock = nullptr;
    Preload maPreloads[kDuplMaxPreloads] = {};
    s32 mvNumPreloads = 0;
    u32 mvTrailerWord = 0;
    u32 mvCurrentCell = 0;
    CDVDSlot* mpSlot = nullptr;
    char mName[132] = {};
    WiiFile* mpFile = nullptr;
};
