/*
 * Finds streamed items by type and key, gives them memory, queues their reads and deletes them
 * once nothing holds them. One static instance ties together the registered stream files, a hash
 * table of live entries for each type, the delayed-delete list and the request streamer.
 * StreamEntry searches the files in priority order and falls back on the loaded database; Update
 * collects finished reads, loads file indexes, deletes what is due and sends new requests. Create
 * has to come first, since without an instance many calls do nothing or answer a default.
 */
#include "core/stream/stream_mgr.h"

#include <algorithm>
#include <vector>

#include "core/dyn_array.h"
#include "core/files/database.h"
#include "core/hash_fixed.h"
#include "core/heap.h"
#include "core/stream/block_heap.h"
#include "core/script/script_mgr.h"
#include "core/stream/dupl_data_file.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/var_array_cd.h"
#include "host/os/call_log.h"
#include "host/os/host_alloc.h"
#include "host/os/os.h"

StreamMgr* StreamMgr::mpInstance = nullptr;

// Used when Create is given no table of its own. The first number sizes both the hash table and
// the limit on live entries; a type with count 0 gets no table, and StreamEntry then marks its
// items not found.
const StreamDataTypeInfo aDataInfo[kStreamDataTypes] = {
    {4000, kStreamEntryRecordSize[0]},
    {4000, kStreamEntryRecordSize[1]},
    {2000, kStreamEntryRecordSize[2]},
    {550, kStreamEntryRecordSize[3]},
    {150, kStreamEntryRecordSize[4]},
    {50, kStreamEntryRecordSize[5]},
    {2000, kStreamEntryRecordSize[6]},
    {50, kStreamEntryRecordSize[7]},
    {0, 0},
    {0, 0},
};

namespace {
// The managers made and torn down with this one (the renderer's texture animations and lights).
struct Companions {
    void (*create)();
    void (*destroy)();
} sCompanions{};


// Table of the duplicated-data file that holds each data type, or -1.
int DuplTable(int type) {
    // The table order differs from the type numbers: an instance (type 0) is looked up in table 1
    // and a mesh (type 1) in table 5. Types that reach the default are never found in the
    // duplicated-data file.
    switch (type) {
    case STREAM_TYPE_CELL:
        return 0;
    case STREAM_TYPE_INSTANCE:
        return 1;
    case STREAM_TYPE_ICS:
        return 2;
    case STREAM_TYPE_TEXTURE:
        return 3;
    case STREAM_TYPE_MESHDATA:
        return 4;
    case STREAM_TYPE_MESH:
        return 5;
    default:
        return -1;
    }
}

// Stream files taken out while a read of theirs was in the disc threads' hands; deleted once it
// has arrived. The list outlives the heap that is current when it grows (a world's): C heap.
struct RetiredFile {
    // AddStreamFile makes just one of the two, so the other is null from the start. UpdateRetired
    // drops the record once both are null.
    VarArrayCd* index;
    CDuplDataFile* dupl;
};
HostVector<RetiredFile> sRetired;

// Whether a live entry satisfies pred.
template <typename Pred>
bool AnyEntry(HashFixed* const* tables, const Pred& pred) {
    // The callback handed to HashFixed_Call captures nothing, so the predicate and the result
    // travel through this struct. After a hit the remaining values are passed over without calling
    // the predicate again.
    struct Walk {
        const Pred* pred;
        bool found;
    } walk{&pred, false};
    for (int t = 0; t < kStreamEntryTypes && !walk.found; ++t) {
        if (!tables[t]) continue;
        HashFixed_Call(
            tables[t],
            [](HashFixed*, u32, void* value, void* user) {
                auto* w = static_cast<Walk*>(user);
                if (!w->found && (*w->pred)(static_cast<StreamDataEntry*>(value))) w->found = true;
            },
            &walk);
    }
    return walk.found;
}

// Whether a live entry's read from the file is outstanding.
bool EntriesReading(HashFixed* const* tables, WiiFile* file) {
    return AnyEntry(tables, [file](StreamDataEntry* e) { return e->HasFlag(SDE_REQUESTED) && e->File() == file; });
}

// Deletes the retired files nobody reads from any more.
void UpdateRetired(HashFixed* const* tables) {
    // Runs backwards so that an erase does not shift records still to be visited.
    for (size_t i = sRetired.size(); i-- > 0;) {
        RetiredFile& r = sRetired[i];
        // Two kinds of read keep a file open: its own index reads, covered by IsBusy, and those of
        // entries that took their data position from it, which only the entry tables can tell.
        if (r.index && !r.index->IsBusy() && !EntriesReading(tables, r.index->File())) {
            delete r.index;
            r.index = nullptr;
        }
        if (r.dupl && !r.dupl->IsBusy() && !EntriesReading(tables, r.dupl->File())) {
            delete r.dupl;
            r.dupl = nullptr;
        }
        if (!r.index && !r.dupl) sRetired.erase(sRetired.begin() + long(i));
    }
}

// Takes the file's own pending reads out of the request list; the file is closed once neither its
// own reads nor those of entries reading from it are outstanding.
void RetireFile(VarArrayCd* index, CDuplDataFile* dupl, HashFixed* const* tables) {
    if (index) index->CancelReads();
    if (dupl) dupl->CancelReads();
    sRetired.push_back(RetiredFile{index, dupl});
    // A file with nothing outstanding is closed right here; any other waits for a later Update.
    UpdateRetired(tables);
}

// Live entries without a reference that are neither prestreamed nor suspended.
int UnheldEntries(HashFixed* const* tables) {
    int n = 0;
    for (int t = 0; t < kStreamEntryTypes; ++t) {
        if (!tables[t]) continue;
        HashFixed_Call(
            tables[t],
            [](HashFixed*, u32, void* value, void* user) {
                auto* e = static_cast<StreamDataEntry*>(value);
                if (e->GetRefCount() == 0 && !e->HasFlag(SDE_PRESTREAMED | SDE_SUSPENDED))
                    ++*static_cast<int*>(user);
            },
            &n);
    }
    return n;
}

// Whether a live entry's data lies in the city memory.
bool EntriesInCityMemory(HashFixed* const* tables, const StreamMgrMemory* memory) {
    // Without city memory there is no range to test. Database-owned data is left out below because
    // it does not come from the manager's pools.
    if (!memory->CityStart()) return false;
    return AnyEntry(tables, [memory](StreamDataEntry* e) {
        return !e->HasFlag(SDE_DATABASE) && memory->IsInCityMemory(e->Data());
    });
}

// Makes no check for outstanding reads, so it may run only after the streamer is deleted, as
// Destroy does.
void DeleteRetired() {
    for (RetiredFile& r : sRetired) {
        delete r.index;
        delete r.dupl;
    }
    sRetired.clear();
}

void CitymgrStreaming(int, int) {
    StreamMgr::ToggleStreamingStats();
}

} // namespace

// A duplicated-data file serves several types through DuplTable, any other file just its own type.
// The file pointer is written only on success, so the caller must test the result before using it.
int StreamFileEntry::FindElement(int entryType, u32 key, u32* position, u32* size, WiiFile** file) const {
    if (type == STREAM_TYPE_DUPLDATA) {
        const int table = DuplTable(entryType);
        if (!dupl || table < 0 || !dupl->IsReady()) return 0;
        if (!dupl->FindData(table, key, position, size, nullptr)) return 0;
        *file = dupl->File();
        return 1;
    }
    if (type != entryType || !index) return 0;
    if (!index->Find(key, position, size, nullptr)) return 0;
    *file = index->File();
    return 1;
}

// ---- life ---------------------------------------------------------------------------------------

bool StreamMgr::Create(u32 blockHeapKB, u32 cityKB, const DataTypeInfo* info) {
    // A second call answers true and leaves the running manager as it is, whatever sizes it asks
    // for.
    if (mpInstance) return true;
    if (!info) info = aDataInfo;
    if (!streamIsCreated() && streamCreateEx(400, 16, 1, 0) != 0) {
        OSReport("StreamMgr::Create: the disc request layer cannot be created\n");
        return false;
    }
    StreamMgr* m = new StreamMgr;
    mpInstance = m;
    m->mpMemory = new StreamMgrMemory(blockHeapKB, cityKB, info);
    bool ok = m->mpMemory->IsValid() && BlockHeap::GetHeapPointer();
    for (int t = 0; ok && t < kStreamEntryTypes; ++t) {
        m->mvPoolSize[t] = info[t].count;
        if (!info[t].count) continue;
        // One bucket for three nodes, and at least one: 4000 entries get 1333 buckets, a single
        // entry gets 1. The node count equals the pool's record count, so the table has room for
        // every record the pool can hand out.
        m->mpEntries[t] = HashFixed_New(std::max<u32>(1, info[t].count / 3), info[t].count);
        ok = m->mpEntries[t] != nullptr;
    }
    if (ok) {
        m->mpDelayedDelete = DynArray_New(sizeof(StreamDataEntry*));
        ok = m->mpDelayedDelete && DynArray_Grow(m->mpDelayedDelete, kDelayedDeleteRoom);
    }
    if (!ok) {
        // The streamer and the callback pool are made only after the last step that can fail, so
        // they need no undoing here. The disc request layer stays up, and a later Create skips
        // making it.
        OSReport("StreamMgr::Create: the manager's memory cannot be had\n");
        for (HashFixed* t : m->mpEntries)
            HashFixed_Delete(t);
        DynArray_Delete(m->mpDelayedDelete);
        delete m->mpMemory;
        delete m;
        mpInstance = nullptr;
        return false;
    }
    m->mpStreamer = new IopStreamer;
    StreamDataEntry::CreateCBMemPool();
    if (sCompanions.create) sCompanions.create();
    return true;
}

void StreamMgr::Destroy() {
    HostCallLog_Add("StreamMgr::Destroy()");
    StreamMgr* m = mpInstance;
    if (!m) return;
    // Entries whose read is still pending leave the request list; those whose read is in the disc
    // threads' hands are deleted once the threads have stopped.
    while (FlushDelayedDelete() > 0) {
        // Flushing has deleted what has no read outstanding. Each round takes pending requests out
        // so that the next flush can delete their entries; a round that removes none leaves only
        // reads already in the threads' hands, and the loop ends.
        bool removed = false;
        for (int i = 0; i < DynArray_NumElements(m->mpDelayedDelete); ++i) {
            StreamDataEntry* e = *static_cast<StreamDataEntry**>(DynArray_Element(m->mpDelayedDelete, i));
            if (e->HasFlag(SDE_REQUESTED) &&
                m->mpStreamer->RemoveRequestBySector(e->RequestKey(), e->Position())) {
                e->ClearFlag(SDE_REQUESTED);
                removed = true;
            }
        }
        if (!removed) break;
    }
    delete m->mpStreamer; // stops the disc threads: nothing is written into entries or files after this
    // mpInstance stays set until the end because the deletions below still go through the manager.
    // GetIopStreamer answers null from here on.
    m->mpStreamer = nullptr;
    while (DynArray_NumElements(m->mpDelayedDelete) > 0) {
        // With the threads stopped no read can land any more, so the flag is cleared by force to
        // let the flush delete the entries. The outer loop repeats in case a deletion puts further
        // entries on the list.
        for (int i = 0; i < DynArray_NumElements(m->mpDelayedDelete); ++i)
            (*static_cast<StreamDataEntry**>(DynArray_Element(m->mpDelayedDelete, i)))
                ->ClearFlag(SDE_REQUESTED);
        FlushDelayedDelete();
    }
    // Entries still listed here are held by objects that are still alive (at power-off the running
    // game still has its city), or kept for the current cell: they go with the manager's memory.
    // One that nothing holds nor keeps would have been lost.
    if (const int lost = UnheldEntries(m->mpEntries))
        OSReport("StreamMgr::Destroy: %d entries that nothing holds were never deleted\n", lost);
    // The files go after the streamer, so no read still uses them.
    for (int i = m->mvNumFiles; i-- > 0;) {
        delete m->maFiles[i].index;
        delete m->maFiles[i].dupl;
    }
    m->mvNumFiles = 0;
    DeleteRetired();
    for (HashFixed*& t : m->mpEntries) {
        HashFixed_Delete(t);
        t = nullptr;
    }
    DynArray_Delete(m->mpDelayedDelete);
    Mem_Free(m->mpReload);
    delete m->mpMemory;
    StreamDataEntry::DestroyCBMemPool();
    delete m;
    mpInstance = nullptr;
    // Called once the manager is gone: a companion's destroy function finds no instance.
    if (sCompanions.destroy) sCompanions.destroy();
}

// Has to be called before Create for the create function to run. Either pointer may be null and is
// then skipped.
void StreamMgr::SetCompanions(void (*create)(), void (*destroy)()) {
    sCompanions = {create, destroy};
}

IopStreamer* StreamMgr::GetIopStreamer() {
    return mpInstance ? mpInstance->mpStreamer : nullptr;
}

StreamMgrMemory* StreamMgr::GetMemory() {
    return mpInstance ? mpInstance->mpMemory : nullptr;
}

// ---- stream files -------------------------------------------------------------------------------

void StreamMgr::SortFiles() {
    // Lower numbers come first and are searched first by StreamEntry; files of equal priority keep
    // their order. The records move, so an index or pointer into maFiles does not survive a sort.
    StreamMgr* m = mpInstance;
    std::stable_sort(
        m->maFiles, m->maFiles + m->mvNumFiles,
        [](const StreamFileEntry& a, const StreamFileEntry& b) { return a.priority < b.priority; });
}

void StreamMgr::DeleteFile(int i) {
    StreamMgr* m = mpInstance;
    // Retiring must come before the slot is overwritten, since the slot holds the only pointers to
    // the file objects.
    RetireFile(m->maFiles[i].index, m->maFiles[i].dupl, m->mpEntries);
    // The last record fills the gap: with five files, deleting number 1 moves number 4 there and
    // clears slot 4. This breaks the priority order, so callers sort afterwards.
    m->maFiles[i] = m->maFiles[--m->mvNumFiles];
    m->maFiles[m->mvNumFiles] = StreamFileEntry{};
}

int StreamMgr::AddStreamFile(int type, const char* name, int priority) {
    StreamMgr* m = mpInstance;
    if (!m || !name) return 0;
    if (type < 0 || (type >= kStreamEntryTypes && type != STREAM_TYPE_DUPLDATA)) {
        OSReport("StreamMgr::AddStreamFile: \"%s\" has no stream type %d\n", name, type);
        return 0;
    }
    // A type and priority pair names at most one file. The old one is retired before the limit is
    // tested, so a replacement also fits when all slots are taken.
    for (int i = 0; i < m->mvNumFiles; ++i)
        if (m->maFiles[i].type == type && m->maFiles[i].priority == priority) {
            DeleteFile(i);
            SortFiles();
            break;
        }
    if (m->mvNumFiles >= kMaxStreamFiles) {
        OSReport("StreamMgr::AddStreamFile: %d stream files are registered, \"%s\" is refused\n",
                 kMaxStreamFiles, name);
        return 0;
    }
    // indexReady starts at 0, so StreamEntry passes over the file until Update has seen its index
    // loaded.
    StreamFileEntry f{};
    f.type = type;
    f.priority = priority;
    bool open;
    if (type == STREAM_TYPE_DUPLDATA) {
        // Holds back cell requests from the start if this file sorts to the front, until its
        // Update reports it ready.
        f.waitingForDuplData = 1;
        f.dupl = new CDuplDataFile(name);
        open = f.dupl->IsOpen();
    } else {
        f.index = new VarArrayCd(name);
        open = f.index->IsOpen();
    }
    if (!open) {
        delete f.index;
        delete f.dupl;
        return 0;
    }
    m->maFiles[m->mvNumFiles++] = f;
    SortFiles();
    return 1;
}

int StreamMgr::RemoveStreamFile(int type, int priority) {
    StreamMgr* m = mpInstance;
    if (!m) return 0;
    for (int i = 0; i < m->mvNumFiles; ++i)
        if (m->maFiles[i].type == type && m->maFiles[i].priority == priority) {
            DeleteFile(i);
            SortFiles();
            return 1;
        }
    return 0;
}

int StreamMgr::GetNumStreamFiles() {
    return mpInstance ? mpInstance->mvNumFiles : 0;
}

// The pointer is good only until files are next added or removed, as both reorder the array.
const StreamFileEntry* StreamMgr::GetStreamFile(int i) {
    return mpInstance && i >= 0 && i < mpInstance->mvNumFiles ? &mpInstance->maFiles[i] : nullptr;
}

// Retired files are not searched, so a file that was just taken out gets the general text. The
// result is never null and can go straight into a message.
const char* StreamMgr::FileName(const WiiFile* file) {
    for (int i = 0; file && mpInstance && i < mpInstance->mvNumFiles; ++i) {
        const StreamFileEntry& f = mpInstance->maFiles[i];
        if (f.index && f.index->File() == file) return f.index->Name();
        if (f.dupl && f.dupl->File() == file) return f.dupl->Name();
    }
    return "a stream file";
}

// True as well with no manager or no files. indexReady is not cleared again while a file is
// registered, so a cell change does not make this false; IsBlockCellRequests tells about that
// wait.
int StreamMgr::isReady() {
    if (!mpInstance) return 1;
    for (int i = 0; i < mpInstance->mvNumFiles; ++i)
        if (!mpInstance->maFiles[i].indexReady) return 0;
    return 1;
}

int StreamMgr::isIdle() {
    return !mpInstance || mpInstance->mpStreamer->isIdle(0);
}

// ---- entries ------------------------------------------------------------------------------------

StreamDataEntry* StreamMgr::FindEntry(u32 key, int type) {
    if (!mpInstance || type < 0 || type >= kStreamEntryTypes || !mpInstance->mpEntries[type]) return nullptr;
    return static_cast<StreamDataEntry*>(HashFixed_Find(mpInstance->mpEntries[type], key));
}

void StreamMgr::Remove(u32 key, int type) {
    if (!mpInstance || type < 0 || type >= kStreamEntryTypes || !mpInstance->mpEntries[type]) return;
    if (HashFixed_Remove(mpInstance->mpEntries[type], key)) --mpInstance->mvNumEntries[type];
}

// Matches the entry itself and not just its key, because several live entries can share a key. The
// count drops only if the entry was in the table; one marked not found by StreamEntry never was.
void StreamMgr::Remove(StreamDataEntry* e) {
    StreamMgr* m = mpInstance;
    if (!m) return;
    const int type = e->Type();
    if (type < kStreamEntryTypes && m->mpEntries[type] &&
        HashFixed_RemoveSpecific(m->mpEntries[type], e->Key(), e))
        --m->mvNumEntries[type];
    // The slot is emptied and not closed up, so that mvReloadNext keeps pointing at the right
    // place. UnlockCityMemory skips empty slots.
    for (int i = 0; i < m->mvNumReload; ++i)
        if (m->mpReload[i].entry == e) m->mpReload[i].entry = nullptr;
    // An entry taken again while on the delayed-delete list may be deleted directly.
    for (int i = DynArray_NumElements(m->mpDelayedDelete); i-- > 0;)
        if (*static_cast<StreamDataEntry**>(DynArray_Element(m->mpDelayedDelete, i)) == e) {
            DynArray_Remove(m->mpDelayedDelete, i);
            break;
        }
}

// Stays true for an entry whose own re-read is already queued or done, until UnlockCityMemory has
// finished the whole list and reset the count.
bool StreamMgr::AwaitsReload(const StreamDataEntry* e) {
    StreamMgr* m = mpInstance;
    if (!m || !e) return false;
    for (int i = 0; i < m->mvNumReload; ++i)
        if (m->mpReload[i].entry == e) return true;
    return false;
}

void StreamMgr::ForEachEntry(int type, void (*fn)(StreamDataEntry*, void*), void* user) {
    if (!mpInstance || !fn || type < 0 || type >= kStreamEntryTypes || !mpInstance->mpEntries[type]) return;
    struct Call {
        void (*fn)(StreamDataEntry*, void*);
        void* user;
    } call{fn, user};
    HashFixed_Call(
        mpInstance->mpEntries[type],
        [](HashFixed*, u32, void* value, void* c) {
            auto* k = static_cast<Call*>(c);
            k->fn(static_cast<StreamDataEntry*>(value), k->user);
        },
        &call);
}

int StreamMgr::GetNumEntries(u32 type) {
    if (!mpInstance) return 0;
    // All bits set asks for the sum over all types; any other number outside the entry types gives
    // 0.
    if (type == 0xFFFFFFFFu) {
        int n = 0;
        for (int c : mpInstance->mvNumEntries)
            n += c;
        return n;
    }
    return type < u32(kStreamEntryTypes) ? mpInstance->mvNumEntries[type] : 0;
}

// The highest number of entries of this type alive at once, raised in StreamEntry and not lowered
// when entries go.
int StreamMgr::GetMaxEntries(int type) {
    return mpInstance && type >= 0 && type < kStreamEntryTypes ? mpInstance->mvMaxEntries[type] : 0;
}

void StreamMgr::DelayDelete(StreamDataEntry* e) {
    StreamMgr* m = mpInstance;
    if (!m) return;
    // An entry must stand here only once: a second slot would still point at it after the first
    // had led to its deletion.
    for (int i = 0; i < DynArray_NumElements(m->mpDelayedDelete); ++i)
        if (*static_cast<StreamDataEntry**>(DynArray_Element(m->mpDelayedDelete, i)) == e) return;
    if (!DynArray_Add(m->mpDelayedDelete, &e)) OSReport("StreamMgr::DelayDelete: the list cannot grow\n");
}

int StreamMgr::FlushDelayedDelete() {
    StreamMgr* m = mpInstance;
    if (!m) return 0;
    DynArray* list = m->mpDelayedDelete;
    // Runs backwards because entries are removed on the way.
    for (int i = DynArray_NumElements(list); i-- > 0;) {
        if (i >= DynArray_NumElements(list)) continue; // a deletion below took entries out
        StreamDataEntry* e = *static_cast<StreamDataEntry**>(DynArray_Element(list, i));
        // Someone took the entry again while it waited, so it only leaves the list and lives on.
        if (e->GetRefCount() > 0 || e->HasFlag(SDE_PRESTREAMED)) {
            DynArray_Remove(list, i);
        } else if (!e->HasFlag(SDE_REQUESTED)) {
            // Its bytes have arrived, or never will (no read outstanding): delete it.
            DynArray_Remove(list, i);
            // Already off the list at this point, so a nested call or the entry's own removal from
            // the manager does not meet it there.
            StreamDataEntry::DeleteNow(e);
        }
    }
    // Finishes a ReleaseCityMemory that had to wait: once no live entry has data in the city
    // memory, the pools can go.
    if (m->mvCityReleasePending && !EntriesInCityMemory(m->mpEntries, m->mpMemory)) {
        m->mvCityReleasePending = 0;
        m->mpMemory->DestroyPools();
    }
    // What remains is waiting for its read to end; Destroy loops on this number.
    return DynArray_NumElements(list);
}

int StreamMgr::GetNumDelayed() {
    return mpInstance ? DynArray_NumElements(mpInstance->mpDelayedDelete) : 0;
}

void StreamMgr::StreamEntry(StreamDataEntry* e) {
    StreamMgr* m = mpInstance;
    const int type = e->Type();
    if (!m || type >= kStreamEntryTypes || !m->mpEntries[type]) {
        e->SetFlag(SDE_NOTFOUND);
        return;
    }
    const u32 key = e->Key();
    u32 position = 0, size = 0;
    WiiFile* file = nullptr;
    bool found = false;
    // Files are sorted by priority, so the first hit wins and hides the same item in later files.
    // Files whose index is not loaded yet are passed over.
    for (int i = 0; i < m->mvNumFiles && !found; ++i) {
        const StreamFileEntry& f = m->maFiles[i];
        if (f.indexReady) found = f.FindElement(type, key, &position, &size, &file) != 0;
    }
    // Only four types can come from the loaded data set. An item of another type that no file
    // holds is marked not found.
    if (!found) {
        void* element = nullptr;
        switch (type) {
        case STREAM_TYPE_INSTANCE:
            element = DB_GetInstance(key);
            break;
        case STREAM_TYPE_MESH:
            element = DB_GetMesh3d(key);
            break;
        case STREAM_TYPE_TEXTURE:
            element = DB_GetTex(key);
            break;
        case STREAM_TYPE_ICS:
            element = DB_GetICS(key);
            break;
        default:
            break;
        }
        if (!element) {
            e->SetFlag(SDE_NOTFOUND);
            return;
        }
        e->SetFlag(SDE_DATABASE);
        // Size 0 because the manager did not allocate these bytes. No read is queued on this path.
        e->SetFirstData(element, 0);
    } else {
        void* data = m->mpMemory->AllocData(size, e->HasFlag(SDE_PRESTREAMED));
        if (!data) {
            OSReport("StreamMgr::StreamEntry: no memory for %u bytes of item %08x (type %d)\n", size, key,
                     type);
            e->SetFlag(SDE_NOTFOUND);
            return;
        }
        e->SetFirstData(data, size);
        e->SetPosition(position);
        e->SetFile(file);
        // The request key mixes in the type, which lets a later RemoveRequestBySector pick out
        // this very read. Entry priority 1 maps to the high class, every other value to the normal
        // one.
        if (!m->mpStreamer->AddRequest(file, e->RequestKey(), position, size, data, StreamDataEntry_StreamCB,
                                       e, e->Priority() == 1 ? STREAM_PRIO_HIGH : STREAM_PRIO_NORMAL)) {
            // Without a request the bytes would never arrive, so the memory goes back and the
            // entry forgets it. Returning here also keeps the entry out of the table.
            m->mpMemory->FreeData(data, size);
            e->SetFirstData(nullptr, 0);
            e->SetFlag(SDE_NOTFOUND);
            return;
        }
    }
    if (!HashFixed_Insert(m->mpEntries[type], key, e)) {
        // Cannot happen while the table holds as many nodes as the pool has records.
        OSReport("StreamMgr::StreamEntry: the table of type %d is full\n", type);
    } else {
        m->mvNumEntries[type]++;
        m->mvMaxEntries[type] = std::max(m->mvMaxEntries[type], m->mvNumEntries[type]);
    }
}

void StreamMgr::DeletePrestreamedData(int) {
    StreamMgr* m = mpInstance;
    if (!m) return;
    for (int t = 0; t < kStreamEntryTypes; ++t) {
        if (!m->mpEntries[t]) continue;
        struct Held {
            u32 key;
            StreamDataEntry* entry;
        };
        // Deleting an entry can change the table, so the walk only collects and the deletions
        // follow.
        std::vector<Held> held;
        HashFixed_Call(
            m->mpEntries[t],
            [](HashFixed*, u32 key, void* value, void* user) {
                auto* e = static_cast<StreamDataEntry*>(value);
                if (e->HasFlag(SDE_PRESTREAMED))
                    static_cast<std::vector<Held>*>(user)->push_back(Held{key, e});
            },
            &held);
        for (const Held& h : held) {
            // An entry deleted through an earlier one is no longer in the table.
            void* values[16];
            // The saved pointer may be stale, so it is only compared with what the table now holds
            // under the key, and used after a match.
            const u32 n = HashFixed_FindAll(m->mpEntries[t], h.key, values, 16);
            if (std::find(values, values + n, static_cast<void*>(h.entry)) == values + n) continue;
            // Tested again because an earlier deletion in this loop may have changed the flag.
            if (h.entry->HasFlag(SDE_PRESTREAMED)) h.entry->Delete(1);
        }
    }
}

// ---- frame --------------------------------------------------------------------------------------

void StreamMgr::Update(float) {
    StreamMgr* m = mpInstance;
    if (!m) return;
    // Lockstep: what the threads have in hand (say, since the disc was held) is read before collecting.
    if (streamLockstep()) streamWaitSettled();
    // Finished reads are collected before anything else, so the file updates and deletions below
    // see the current state. SendRequests comes after them, so requests they queue can leave in
    // the same frame.
    m->mpStreamer->ReceiveRequests();
    if (m->mpDVDErrorCB) {
        const int error = streamIsDVDError();
        // The callback runs once for each spell of errors: the mark is set with the first report
        // and cleared when streamIsDVDError answers 0 again.
        if (error && !m->mvDVDErrorReported) {
            m->mvDVDErrorReported = 1;
            m->mpDVDErrorCB(error, m->mpDVDErrorUser);
        } else if (!error && m->mvDVDErrorReported) {
            m->mvDVDErrorReported = 0;
        }
    }
    // The first call only moves the phase on. Files are updated and delayed entries deleted from
    // the second call.
    if (m->mvPhase == 0) {
        m->mvPhase = 1;
    } else {
        for (int i = 0; i < m->mvNumFiles; ++i) {
            StreamFileEntry& f = m->maFiles[i];
            if (f.index) {
                // Here readiness is only ever set, while the duplicated-data file's waiting flag
                // below follows its Update in every frame, since a cell change can make it wait
                // again.
                if (f.index->Update()) f.indexReady = 1;
            } else if (f.dupl) {
                if (f.dupl->Update()) {
                    f.indexReady = 1;
                    f.waitingForDuplData = 0;
                } else {
                    f.waitingForDuplData = 1;
                }
            }
        }
        UpdateRetired(m->mpEntries);
        FlushDelayedDelete();
    }
    m->mpStreamer->SendRequests();
    // Lockstep: the reads just handed out are done before the frame goes on.
    if (streamLockstep()) streamWaitSettled();
    // A cell change ends when StopCellReq has closed the requests and the streamer reports idle
    // for argument 1. Only then do block mode and sorting go back to 0.
    if (m->mvCellChangePending && !m->mvCellRequests && m->mpStreamer->isIdle(1)) {
        m->mvCellChangePending = 0;
        m->mvDiffDataLoading = 0;
        m->mpStreamer->SetBlockMode(0);
        m->mpStreamer->SetSorted(0);
    }
}

// A null callback turns the reports off.
void StreamMgr::SetDVDErrorCB(DVDErrorCB callback, void* user) {
    if (!mpInstance) return;
    mpInstance->mpDVDErrorCB = callback;
    mpInstance->mpDVDErrorUser = user;
}

void StreamMgr::RegisterKestrelFunctions() {
    DScriptMgr::AddFunction("citymgr_streaming", 0, CitymgrStreaming, nullptr);
}

void StreamMgr::ToggleStreamingStats() {
    if (mpInstance) mpInstance->mvStreamingStats = !mpInstance->mvStreamingStats;
}

int StreamMgr::IsStreamingStats() {
    return mpInstance ? mpInstance->mvStreamingStats : 0;
}

// ---- cell change --------------------------------------------------------------------------------

namespace {
// Only the file in front counts, so the duplicated-data file takes part in cell changes only if
// its priority sorts it before all the others.
CDuplDataFile* FirstDupl(StreamMgr*, StreamFileEntry* first) {
    return first && first->type == STREAM_TYPE_DUPLDATA ? first->dupl : nullptr;
}
} // namespace

void StreamMgr::SetGameCell(u32 cell, u32 previousCell) {
    StreamMgr* m = mpInstance;
    if (!m) return;
    StreamFileEntry* first = m->mvNumFiles ? &m->maFiles[0] : nullptr;
    CDuplDataFile* dupl = FirstDupl(m, first);
    // A true answer means the file has data to fetch for the new cell, so IsBlockCellRequests
    // holds callers back until Update clears the flag.
    if (dupl && dupl->OnCellChange(cell, previousCell)) first->waitingForDuplData = 1;
    m->mvCellChangePending = 1;
    m->mvCellRequests = 1;
    m->mpStreamer->SetBlockMode(1);
    m->mpStreamer->SetSorted(0);
    if (dupl && dupl->CurrentCell()) m->mpStreamer->SetDuplicatedData(1);
}

void StreamMgr::StopCellReq() {
    StreamMgr* m = mpInstance;
    if (!m) return;
    m->mvCellRequests = 0;
    // With difference data still loading, the change stays pending and Update ends it once the
    // streamer is idle. Otherwise it ends here, without waiting for reads.
    if (!m->mvDiffDataLoading) {
        m->mvCellChangePending = 0;
        m->mpStreamer->SetBlockMode(0);
    }
}

// Reads the front file whatever its type; for one without duplicated data the flag is always 0.
int StreamMgr::IsBlockCellRequests() {
    StreamMgr* m = mpInstance;
    return m && m->mvNumFiles ? m->maFiles[0].waitingForDuplData : 0;
}

// Two limits apply: the number of queued requests at all times, and the prioritised bytes only
// while the streamer is in duplicated-data mode.
int StreamMgr::IsAddCityRequest() {
    StreamMgr* m = mpInstance;
    if (!m) return 0;
    if (m->mpStreamer->NumRequests() >= kAddCityMaxRequests) return 0;
    if (!m->mpStreamer->DuplicatedData()) return 1;
    return m->mpStreamer->PrioritisedBytes() <= kAddCityMaxPrioritisedBytes;
}

void StreamMgr::PreloadDuplicatedDataHash(u32 cell, const u32* cells, int count) {
    StreamMgr* m = mpInstance;
    if (!m || !m->mvNumFiles) return;
    if (CDuplDataFile* dupl = FirstDupl(m, &m->maFiles[0])) dupl->OnPreloadCellHash(cell, cells, count);
}

void StreamMgr::SetDiffDataLoading(int on) {
    if (mpInstance) mpInstance->mvDiffDataLoading = on;
}

int StreamMgr::IsCellChangePending() {
    return mpInstance ? mpInstance->mvCellChangePending : 0;
}

int StreamMgr::IsCellRequests() {
    return mpInstance ? mpInstance->mvCellRequests : 0;
}

// ---- city memory --------------------------------------------------------------------------------

void StreamMgr::InitCityMemory(const void* grid) {
    if (!mpInstance) return;
    // Drops a release still waiting from before, which would otherwise let a later flush destroy
    // the pools set up here.
    mpInstance->mvCityReleasePending = 0;
    mpInstance->mpMemory->InitMemPools(grid);
}

void StreamMgr::ReleaseCityMemory() {
    StreamMgr* m = mpInstance;
    if (!m) return;
    // An entry whose data still lies in it (its read in the disc threads' hands, its deletion
    // delayed) keeps the memory: it is freed with the last such entry, or with the manager.
    if (EntriesInCityMemory(m->mpEntries, m->mpMemory)) {
        m->mvCityReleasePending = 1;
        return;
    }
    m->mvCityReleasePending = 0;
    m->mpMemory->DestroyPools();
}

void* StreamMgr::LockCityMemory(u32 size, int prepare, u32 blockSize) {
    StreamMgr* m = mpInstance;
    // A reload list left from an earlier lock blocks a new one until UnlockCityMemory has worked
    // it off.
    if (!m || m->mpReload) return nullptr;
    void* start = m->mpMemory->LockPoolMemory(size);
    if (!start) return nullptr;
    std::vector<Reload> dropped;
    for (int t = 0; t < kStreamEntryTypes; ++t) {
        if (!m->mpEntries[t]) continue;
        struct Walk {
            StreamMgrMemory* memory;
            std::vector<Reload>* out;
            int type;
        } walk{m->mpMemory, &dropped, t};
        HashFixed_Call(
            m->mpEntries[t],
            [](HashFixed*, u32, void* value, void* user) {
                auto* w = static_cast<Walk*>(user);
                auto* e = static_cast<StreamDataEntry*>(value);
                // Takes each entry whose bytes touch the range. The last field records whether its
                // read was still outstanding, which decides how it is treated below and which
                // callback its re-read gets.
                if (!e->HasFlag(SDE_DATABASE) && w->memory->IsInLockedMemory(e->Data(), e->Size()))
                    w->out->push_back(Reload{e, w->type, e->HasFlag(SDE_REQUESTED) ? 1 : 0});
            },
            &walk);
    }
    // A read still on its way into the range would land in the borrower's memory: pending ones are
    // taken out and read after the unlock; one in the disc threads' hands makes the lock fail.
    bool inFlight = false;
    for (Reload& r : dropped) {
        if (!r.unread) continue;
        StreamDataEntry* e = r.entry;
        if (m->mpStreamer->RemoveRequestBySector(e->RequestKey(), e->Position()))
            e->ClearFlag(SDE_REQUESTED);
        else
            inFlight = true;
    }
    if (inFlight) {
        // Undoes the lock. An entry marked unread but without the requested flag is exactly one
        // whose request was taken out above, so it is queued again; those in the threads' hands
        // still carry the flag and are left alone.
        for (Reload& r : dropped) {
            StreamDataEntry* e = r.entry;
            if (r.unread && !e->HasFlag(SDE_REQUESTED) &&
                m->mpStreamer->AddRequest(e->File(), e->RequestKey(), e->Position(), e->Size(), e->Data(),
                                          StreamDataEntry_StreamCB, e, e->Priority() == 1 ? 1 : 0))
                e->SetFlag(SDE_REQUESTED);
        }
        m->mpMemory->UnlockPoolMemory();
        OSReport("StreamMgr::LockCityMemory: reads into the range are in progress\n");
        return nullptr;
    }
    // Only entries whose bytes had arrived are told to give them up; the unread ones have nothing
    // built from theirs yet.
    for (const Reload& r : dropped)
        if (!r.unread) r.entry->OnFlushData();
    if (!dropped.empty()) {
        // The vector dies with this call, so the list is copied to memory the manager owns until
        // UnlockCityMemory or Destroy frees it.
        m->mpReload = static_cast<Reload*>(_Mem_AllocAlign(u32(dropped.size() * sizeof(Reload)), ALIGN_8));
        if (m->mpReload) {
            std::copy(dropped.begin(), dropped.end(), m->mpReload);
            m->mvNumReload = int(dropped.size());
            m->mvReloadNext = m->mvNumReload;
        } else {
            OSReport("StreamMgr::LockCityMemory: the reload list cannot be had\n");
        }
    }
    if (prepare) m->mpMemory->PrepLockedForStraming(size, blockSize);
    return start;
}

// Made to be called again until it answers 1. Each call queues re-reads of one type at most, from
// the end of the list, and first needs an idle streamer. With types 0, 0, 1 listed, one call
// queues the type 1 item, a later one both type 0 items, and another answers 1 once they are read.
int StreamMgr::UnlockCityMemory() {
    StreamMgr* m = mpInstance;
    if (!m) return 1;
    if (m->mpMemory->LockedStart()) m->mpMemory->UnlockPoolMemory();
    int type = -1;
    while (m->mvReloadNext > 0) {
        const Reload& r = m->mpReload[m->mvReloadNext - 1];
        if (!r.entry) { // deleted meanwhile
            --m->mvReloadNext;
            continue;
        }
        if (r.type != type) {
            if (type != -1) return 0;
            if (!m->mpStreamer->isIdle(0)) return 0;
            type = r.type;
        }
        // Leaves some request slots free for other users; the rest of the list waits for a later
        // call.
        if (m->mpStreamer->FreeRequests() < 10) return 0;
        StreamDataEntry* e = r.entry;
        // An entry that was never read completes like a first arrival. One that had its data is
        // resolved again with Resolve(1).
        if (m->mpStreamer->AddRequest(e->File(), e->RequestKey(), e->Position(), e->Size(), e->Data(),
                                      r.unread ? StreamDataEntry_StreamCB : StreamDataEntry_ReloadedCB, e,
                                      STREAM_PRIO_NORMAL))
            e->SetFlag(SDE_REQUESTED);
        --m->mvReloadNext;
    }
    // The list is kept until the last read is in, because AwaitsReload answers from it and
    // LockCityMemory refuses while it exists.
    if (!m->mpStreamer->isIdle(0)) return 0;
    Mem_Free(m->mpReload);
    m->mpReload = nullptr;
    m->mvNumReload = m->mvReloadNext = 0;
    return 1;
}
