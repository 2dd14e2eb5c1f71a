// A streamed item: names the item by data type and name key, knows where its bytes lie on the disc
// and in memory, counts its users and carries the state of its read and of its fix-ups. The entry
// classes of each data type derive from it. Records come from fixed per-type pools (stream memory);
// an unreferenced entry is suspended (prestreamed for the current cell) or destroyed, at once or
// through the stream manager's delayed-delete list. Main thread only.
#pragma once
#include <cstddef>
#include <new>

#include "host/os/types.h"

struct WiiFile;
class MemPool;
class StreamDataEntry;

// Data types of the stream manager.
enum StreamDataType : int {
    STREAM_TYPE_INSTANCE = 0,
    STREAM_TYPE_MESH = 1,
    STREAM_TYPE_MESHDATA = 2,
    STREAM_TYPE_TEXTURE = 3,
    STREAM_TYPE_CELL = 4,
    STREAM_TYPE_AIMAP = 5,
    STREAM_TYPE_ICS = 6,
    STREAM_TYPE_SKELANIM = 7,
    STREAM_TYPE_DUPLDATA = 9, // the duplicated-data file; no entries
};
// Types that have entries (0-7).
constexpr int kStreamEntryTypes = 8;

// Entry flags.
enum : u8 {
    SDE_REQUESTED = 1,    // read queued or in flight
    SDE_ARRIVED = 2,      // bytes in memory
    SDE_RESOLVED = 4,     // own fix-ups done
    SDE_NOTFOUND = 8,     // in no stream file nor in the database
    SDE_DATABASE = 16,    // data of a loaded data set, never freed here
    SDE_READY = 32,       // the object and what it depends on are usable
    SDE_PRESTREAMED = 64, // held for the current cell without counting as a reference
    SDE_SUSPENDED = 128,  // unreferenced, kept with its data, objects released
};

typedef void (*StreamResolveCB)(StreamDataEntry* entry, void* user);

struct StreamResolveCBNode {
    StreamResolveCB callback;
    void* user;
    u32 id;
    StreamResolveCBNode* next;
};

class StreamDataEntry {
  public:
    static constexpr int kCBPoolSize = 5000;

    // Called by the entry classes' constructors. Prestream: no reference, flag 64; else one
    // reference. The stream manager then finds the data and queues its read (flag 1) or takes it
    // from the database (flag 16), or marks the entry not found (flag 8).
    StreamDataEntry(u32 key, int type, int prestream, int unused, int priority);
    StreamDataEntry(const StreamDataEntry&) = delete;
    StreamDataEntry& operator=(const StreamDataEntry&) = delete;

    // Slot 0. Delete(0) releases one reference; Delete(1) drops the prestream hold.
    virtual void Delete(int prestreamHold);
    // Slot 1: build the object from the arrived bytes (0), or again after a re-read (1).
    virtual void Resolve(int reread) { (void)reread; }
    // Slot 2: the entry became suspended: release its objects, keep the data.
    virtual void OnSuspend() {}
    // Slot 3: a resolved entry is taken again after a suspension.
    virtual void OnResume() {}
    // Slot 4: the data is about to be overwritten (city memory lent); give it up until Resolve(1).
    virtual void OnFlushData() {}
    // Slot 5. Frees the callback nodes, leaves the manager's table, frees the data (unless
    // database-owned) and poisons the fields. The record goes back to its pool in DeleteNow.
    virtual ~StreamDataEntry();

    // Deletes the entry now, or hands it to the delayed-delete list: 1 when delayed.
    int Destroy();
    // Takes a reference on a suspended or live entry and makes its object usable again.
    void Resume();
    // The bytes arrived.
    void ResolveEntry();

    // Runs cb at once and returns 0 when resolved; else pushes a node at the head of the list and
    // returns 1 (0 when the node pool is empty).
    int AddResolveCallback(StreamResolveCB cb, void* user, u32 id);
    // Removes the first node with the id: 1 when found.
    int DeleteResolveCallback(u32 id);
    // Runs and frees every node, newest first. The entry is gone on return when a callback released
    // its last reference.
    void OnObjectReadyToUse();

    u32 Size() const { return mvSize; }
    void SetFirstData(void* data, u32 size) {
        mpData = data;
        mvSize = size;
    }
    void* Data() const { return mpData; }
    u32 Key() const { return mvKey; }
    int Type() const { return mvType; }
    u8 Flags() const { return mvFlags; }
    bool HasFlag(u8 f) const { return (mvFlags & f) != 0; }
    void SetFlag(u8 f) { mvFlags = u8(mvFlags | f); }
    void ClearFlag(u8 f) { mvFlags = u8(mvFlags & ~f); }
    int GetRefCount() const { return mvRefCount; }
    void AddReference() { ++mvRefCount; }
    u32 Position() const { return mvPosition; }
    void SetPosition(u32 p) { mvPosition = p; }
    WiiFile* File() const { return mpFile; }
    void SetFile(WiiFile* f) { mpFile = f; }
    int Priority() const { return mvPriority; }
    // The key of its disc requests: its name key mixed with its type, so that items of two types
    // with the same name at the same position are told apart when a request is taken out.
    u32 RequestKey() const { return mvKey ^ (u32(mvType) * 0x9E3779B9u); }
    bool isReady() const { return HasFlag(SDE_READY); }
    bool isResolved() const { return HasFlag(SDE_RESOLVED); }
    int NumResolveCallbacks() const;

    static void CreateCBMemPool();
    static void DestroyCBMemPool();
    static int FreeCBNodes();

    // The create pattern of the entry classes: the live entry of that type and key (prestream:
    // marked prestreamed, no reference; a suspended one resumed; any other one more reference), or a
    // new T(key, prestream, priority) in a record of the type's pool. A new entry marked not found
    // is deleted and null returned; null too when the pool is exhausted or T does not fit its
    // records. *created tells whether T was constructed (the class then applies its rule for
    // database-owned data).
    template <class T> static T* CreateEntry(u32 key, int type, int prestream, int priority, bool* created);

    // Runs the destructor and gives the record back to its type's pool.
    static void DeleteNow(StreamDataEntry* entry);

    // Bytes of entry records in use.
    static u32 mgMemAllocated;
    static MemPool* mpCBPool;

  protected:
    // Runs the callback at once when `now`, else pushes a node at the head of the list (1), or
    // reports and answers 0 when the pool is empty.
    int PushCallback(StreamResolveCB cb, void* user, u32 id, bool now);
    u16 mvRefCount;
    u8 mvFlags;
    u8 mvType;
    u32 mvKey;
    u32 mvPosition; // 16-byte units within its stream file
    u32 mvSize;
    void* mpData;
    WiiFile* mpFile;
    StreamResolveCBNode* mpCallbacks;
    s32 mvPriority;

  private:
    static StreamDataEntry* TakeLive(u32 key, int type, int prestream);
    static void* AllocRecord(int type, size_t size);
    static bool FinishCreate(StreamDataEntry* entry);
};

// Completion of an entry's read: clears flag 1, sets flag 2, ResolveEntry.
void StreamDataEntry_StreamCB(void* entry);
// Completion of a re-read after city memory was lent: Resolve(1).
void StreamDataEntry_ReloadedCB(void* entry);

template <class T>
T* StreamDataEntry::CreateEntry(u32 key, int type, int prestream, int priority, bool* created) {
    if (created) *created = false;
    if (StreamDataEntry* live = TakeLive(key, type, prestream)) return static_cast<T*>(live);
    void* mem = AllocRecord(type, sizeof(T));
    if (!mem) return nullptr;
    T* entry = new (mem) T(key, prestream, priority);
    if (!FinishCreate(entry)) return nullptr;
    if (created) *created = true;
    return entry;
}
