/*
 * Carries a streamed entry from creation, through the arrival of its bytes and its resolving, to
 * suspension and destruction. Two separate holds keep an entry alive: a count of references and a
 * single prestream flag. With only the prestream hold it is suspended, and the first reference
 * resumes it. Subclasses supply Resolve, OnSuspend and OnResume, and callers that must wait queue
 * callback nodes drawn from one shared pool.
 */
#include "core/stream/stream_data_entry.h"

#include "core/mem_pool.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_mgr.h"
#include "core/stream/stream_mgr_memory.h"
#include "host/os/os.h"

// Sums the fixed record sizes of live entries, not the streamed data they point to.
u32 StreamDataEntry::mgMemAllocated = 0;
MemPool* StreamDataEntry::mpCBPool = nullptr;

namespace {
constexpr u32 kPoison = 0xDEADBEEF;
constexpr u8 kPoisonByte = 222;
} // namespace

StreamDataEntry::StreamDataEntry(u32 key, int type, int prestream, int, int priority)
    : mvRefCount(prestream ? 0 : 1), mvFlags(prestream ? SDE_PRESTREAMED : 0), mvType(u8(type)), mvKey(key),
      mvPosition(0), mvSize(0), mpData(nullptr), mpFile(nullptr), mpCallbacks(nullptr), mvPriority(priority) {
    StreamMgr::StreamEntry(this);
    // mpData was null before StreamEntry, so a buffer here that the database does not own means a
    // read is on its way into it.
    if (mpData && !HasFlag(SDE_DATABASE) && !HasFlag(SDE_NOTFOUND)) SetFlag(SDE_REQUESTED);
}

StreamDataEntry::~StreamDataEntry() {
    // Callbacks still queued are dropped without being called.
    while (StreamResolveCBNode* n = mpCallbacks) {
        mpCallbacks = n->next;
        if (mpCBPool) mpCBPool->DeletePage(n);
    }
    // Data had before the city memory was lent is a city block even where the lent range now lies.
    const bool heldBeforeLend = StreamMgr::AwaitsReload(this);
    StreamMgr::Remove(this);
    if (mpData && !HasFlag(SDE_DATABASE)) {
        if (StreamMgrMemory* m = StreamMgr::GetMemory()) m->FreeData(mpData, mvSize, heldBeforeLend);
    }
    mpData = nullptr;
    mvKey = kPoison;
    mvPosition = kPoison;
    mvRefCount = kPoisonByte;
    mvFlags = kPoisonByte;
}

void StreamDataEntry::DeleteNow(StreamDataEntry* entry) {
    if (!entry) return;
    // The type is read first because the destructor runs before the record goes back to its pool.
    const int type = entry->mvType;
    entry->~StreamDataEntry();
    StreamMgrMemory* m = StreamMgr::GetMemory();
    if (m) {
        mgMemAllocated -= m->EntrySize(type);
        m->FreeEntry(type, entry);
    }
}

// A prestreamed entry starts at count 0. A user raises it to 1, Delete(0) brings it back to 0 and
// suspends it, and Delete(1) then ends the prestream hold and destroys it. While references
// remain, Delete(1) only clears the flag.
void StreamDataEntry::Delete(int prestreamHold) {
    if (prestreamHold) {
        if (!HasFlag(SDE_PRESTREAMED)) return;
        ClearFlag(SDE_PRESTREAMED);
        if (mvRefCount == 0) Destroy();
        return;
    }
    if (mvRefCount == 0) {
        OSReport("StreamDataEntry::Delete: entry %08x has no reference to release\n", mvKey);
        return;
    }
    if (--mvRefCount) return;
    if (HasFlag(SDE_PRESTREAMED)) {
        SetFlag(SDE_SUSPENDED);
        OnSuspend();
    } else if (HasFlag(SDE_DATABASE)) {
        DeleteNow(this);
    } else {
        Destroy();
    }
}

int StreamDataEntry::Destroy() {
    if (HasFlag(SDE_REQUESTED)) {
        IopStreamer* s = StreamMgr::GetIopStreamer();
        // A request taken off the queue can no longer write into the buffer, so the entry goes at
        // once. Otherwise the read may still be filling it, and deletion has to wait.
        if (s && s->RemoveRequestBySector(RequestKey(), mvPosition)) {
            ClearFlag(SDE_REQUESTED);
            DeleteNow(this);
            return 0;
        }
        StreamMgr::DelayDelete(this);
        return 1;
    }
    // The renderer may still draw meshes, mesh data and textures this frame.
    if (mvType >= STREAM_TYPE_MESH && mvType <= STREAM_TYPE_TEXTURE && StreamMgr::Exists()) {
        StreamMgr::DelayDelete(this);
        return 1;
    }
    DeleteNow(this);
    return 0;
}

void StreamDataEntry::Resume() {
    // Cleared before OnResume, since a subclass such as Mesh3dDataStr refuses to bind while the
    // entry is suspended.
    ClearFlag(SDE_SUSPENDED);
    ++mvRefCount;
    if (HasFlag(SDE_RESOLVED))
        OnResume();
    else if (HasFlag(SDE_ARRIVED | SDE_DATABASE))
        Resolve(0);
    // Otherwise the bytes are still on their way: their arrival resolves the entry.
}

void StreamDataEntry::ResolveEntry() {
    // Bytes that arrive with no user are left unresolved; Resume calls Resolve(0) when the first
    // reference comes.
    if (HasFlag(SDE_PRESTREAMED) && mvRefCount == 0) {
        if (!HasFlag(SDE_SUSPENDED)) {
            SetFlag(SDE_SUSPENDED);
            OnSuspend();
        }
        return;
    }
    Resolve(0);
}

int StreamDataEntry::AddResolveCallback(StreamResolveCB cb, void* user, u32 id) {
    return PushCallback(cb, user, id, HasFlag(SDE_RESOLVED));
}

// Returns 1 only when the callback was queued. 0 means it has already run, inside this call, or
// that no node was free.
int StreamDataEntry::PushCallback(StreamResolveCB cb, void* user, u32 id, bool now) {
    if (now) {
        if (cb) cb(this, user);
        return 0;
    }
    void* mem = mpCBPool ? mpCBPool->AllocDataPage() : nullptr;
    if (!mem) {
        OSReport("StreamDataEntry: no free resolve-callback node for %08x\n", mvKey);
        return 0;
    }
    StreamResolveCBNode* n = static_cast<StreamResolveCBNode*>(mem);
    n->callback = cb;
    n->user = user;
    n->id = id;
    // Nodes go on the front, so callbacks queued as A, B, C run as C, B, A.
    n->next = mpCallbacks;
    mpCallbacks = n;
    return 1;
}

int StreamDataEntry::DeleteResolveCallback(u32 id) {
    // Walking the links rather than the nodes lets the head be unlinked like any other; only the
    // newest node with this id is removed.
    for (StreamResolveCBNode** p = &mpCallbacks; *p; p = &(*p)->next) {
        if ((*p)->id != id) continue;
        StreamResolveCBNode* n = *p;
        *p = n->next;
        mpCBPool->DeletePage(n);
        return 1;
    }
    return 0;
}

void StreamDataEntry::OnObjectReadyToUse() {
    // A callback may add or remove nodes of this entry: pop one at a time. It may also release the
    // last reference of this entry: a reference held over the walk keeps the entry until its end.
    const bool hold = mvRefCount > 0;
    // From count 1 the hold makes 2, a callback's release leaves 1, and the final Delete(0) may
    // destroy the entry, so callers must not touch it afterwards. At count 0 no hold is taken, as
    // releasing it would suspend or destroy the entry.
    if (hold) AddReference();
    while (StreamResolveCBNode* n = mpCallbacks) {
        mpCallbacks = n->next;
        StreamResolveCB cb = n->callback;
        void* user = n->user;
        // The node is freed before the call, so the callback can queue another even when the pool
        // was empty.
        mpCBPool->DeletePage(n);
        if (cb) cb(this, user);
    }
    if (hold) Delete(0);
}

int StreamDataEntry::NumResolveCallbacks() const {
    int n = 0;
    for (const StreamResolveCBNode* p = mpCallbacks; p; p = p->next)
        ++n;
    return n;
}

void StreamDataEntry::CreateCBMemPool() {
    if (!mpCBPool) mpCBPool = new MemPool(kCBPoolSize, sizeof(StreamResolveCBNode));
}

void StreamDataEntry::DestroyCBMemPool() {
    delete mpCBPool;
    mpCBPool = nullptr;
}

int StreamDataEntry::FreeCBNodes() {
    return mpCBPool ? int(mpCBPool->FreeCount()) : 0;
}

StreamDataEntry* StreamDataEntry::TakeLive(u32 key, int type, int prestream) {
    StreamDataEntry* e = StreamMgr::FindEntry(key, type);
    if (!e) return nullptr;
    // Prestreaming sets a flag and counts nothing, so repeated prestreams share one hold that a
    // single Delete(1) ends.
    if (prestream) {
        e->SetFlag(SDE_PRESTREAMED);
    } else if (e->HasFlag(SDE_SUSPENDED)) {
        // Resume counts the new reference itself.
        e->Resume();
    } else {
        e->AddReference();
    }
    return e;
}

void* StreamDataEntry::AllocRecord(int type, size_t size) {
    StreamMgrMemory* m = StreamMgr::GetMemory();
    if (!m || type < 0 || type >= kStreamEntryTypes) {
        OSReport("StreamDataEntry: no stream manager for an entry of type %d\n", type);
        return nullptr;
    }
    if (size > m->EntrySize(type)) {
        OSReport("StreamDataEntry: an entry of type %d needs %u bytes, its records hold %u\n", type,
                 unsigned(size), m->EntrySize(type));
        return nullptr;
    }
    void* mem = m->AllocEntry(type);
    if (!mem) {
        OSReport("StreamDataEntry: the %u entries of type %d are all in use\n", m->EntryCount(type), type);
        return nullptr;
    }
    // Charges the whole record size, not the size asked for, to match what DeleteNow subtracts.
    mgMemAllocated += m->EntrySize(type);
    return mem;
}

bool StreamDataEntry::FinishCreate(StreamDataEntry* entry) {
    // A constructor cannot return failure, so a key found nowhere shows up as this flag; after
    // false the pointer is dead.
    if (!entry->HasFlag(SDE_NOTFOUND)) return true;
    DeleteNow(entry);
    return false;
}

void StreamDataEntry_StreamCB(void* user) {
    StreamDataEntry* e = static_cast<StreamDataEntry*>(user);
    // Cleared before resolving, because a callback may release the entry, and Destroy would
    // otherwise look for a request that has finished.
    e->ClearFlag(SDE_REQUESTED);
    e->SetFlag(SDE_ARRIVED);
    e->ResolveEntry();
}

void StreamDataEntry_ReloadedCB(void* user) {
    StreamDataEntry* e = static_cast<StreamDataEntry*>(user);
    e->ClearFlag(SDE_REQUESTED);
    // Goes past ResolveEntry, so a suspended entry has its re-read bytes fixed as well.
    e->Resolve(1);
}
