#include "core/files/database.h"

#include <cctype>
#include <cstring>

#include "core/crc32.h"
#include "core/files/cdvd.h"
#include "core/dataset.h"
#include "core/files/file.h"
#include "core/files/string_mgr.h"
#include "core/heap.h"
#include "core/job.h"
#include "core/queue.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_mgr.h"
#include "host/os/os.h"
#include "host/dvd/dvd.h"

DBSingleton* DB_pDB = nullptr;

namespace {
constexpr int kDatasetTypeException = 15;

u32 sLowerEndGroups[kDBMaxLowerEndGroups];
int sNumLowerEndGroups = 0;
DBFontsetHooks sFontsets{};

// Names holding one of these are read as they are; any other gets ".wii" appended.
const char* const kRawExtensions[] = {".ds",  ".at",  ".ddf",   ".cnf", ".txt", ".cre",
                                      ".lmc", ".tpl", ".brsar", ".arc", ".csv", ".wmv"};

DBLoadedFile* LoadedOf(Node_t* n) {
    return reinterpret_cast<DBLoadedFile*>(n);
}

bool IsLowerEndGroup(s32 group) {
    for (int i = 0; i < sNumLowerEndGroups; ++i)
        if (sLowerEndGroups[i] == static_cast<u32>(group)) return true;
    return false;
}

// Lower-cased copy; false when it does not fit kDBNameSize bytes.
bool CopyName(char* out, const char* name) {
    size_t n = std::strlen(name);
    if (n >= size_t(kDBNameSize)) return false;
    for (size_t i = 0; i <= n; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return true;
}

void EntryClear(DBFileQEntry* e) {
    std::memset(e, 0, sizeof *e);
}

void Report(Database* db, const DBFileQEntry* e, int code) {
    if (e->callback) e->callback(db, nullptr, 0, e->user, code);
}

// A request that cannot be queued is reported failed by the job's next run, and counts as pending
// until then.
void Refuse(Database* db, DBFileCB callback, void* user) {
    auto* r = static_cast<DBRefused*>(_Mem_Alloc(sizeof(DBRefused)));
    if (!r) {
        OSReport("Database: no memory to report a refused file\n");
        return;
    }
    r->next = nullptr;
    r->callback = callback;
    r->user = user;
    DBRefused** tail = &db->refused;
    while (*tail)
        tail = &(*tail)->next;
    *tail = r;
    ++db->pending;
}

void ReportRefused(Database* db) {
    while (DBRefused* r = db->refused) {
        db->refused = r->next;
        DBFileCB cb = r->callback;
        void* user = r->user;
        Mem_Free(r);
        --db->pending;
        if (cb) cb(db, nullptr, 0, user, DB_FAILED);
    }
}

// The read of a slot has landed: all bytes are there and the file is closed (the slot stays taken
// until CDVD_Close).
void SlotArrived(CDVDSlot* slot) {
    if (slot->state == CDVD_DONE) return;
    slot->arrived = slot->length;
    slot->writePtr += slot->length;
    if (CFile* files = CFile::GetInstance()) files->CloseFile(slot->file);
    slot->file = nullptr;
    slot->state = CDVD_DONE;
}

// A name the database gave ".wii" (or that has it) names a data set: the other kinds of file have
// extensions of their own.
bool IsDatasetName(const char* name) {
    const size_t n = std::strlen(name);
    return n >= 4 && std::strcmp(name + n - 4, ".wii") == 0;
}

bool IsDatasetBlock(const void* data, u32 size) {
    return size >= 4 && Data_isDataset(data);
}

bool IsType15Exception(const Dataset* ds) {
    if (!Dataset_Part(ds, kDatasetTypeException)) return false;
    int holding = 0;
    for (int t = 0; t < kDatasetNumTypes; ++t) {
        VarArray* part = Dataset_Part(ds, t);
        if (part && VarArray_NumElements(part) > 0) ++holding;
    }
    return holding == 1;
}

// The loaded buffer becomes a fixed-up data set, or null (the buffer freed) when it is refused.
Dataset* MakeDataset(Database* db, void* data, u32 size, const char* name) {
    Dataset* ds = Dataset_New();
    if (!ds) {
        OSReport("Database: no memory for the data set '%s'\n", name);
        Heap_Free(data);
        return nullptr;
    }
    if (!Dataset_NewROM(ds, data, size, name)) {
        OSReport("Database: the data set '%s' is refused\n", name);
        DVDHost_NoteDamaged(name);
        Dataset_Delete(ds);
        Heap_Free(data);
        return nullptr;
    }
    if (db->fixup) db->fixup(ds, nullptr);
    return ds;
}

void ReleaseDataset(Database* db, Dataset* ds) {
    if (db->fixdown) db->fixdown(ds, nullptr);
    Dataset_Delete(ds);
}

bool List(Database* db, s32 group, const char* name, u16 kind, void* data) {
    auto* f = static_cast<DBLoadedFile*>(_Mem_Alloc(sizeof(DBLoadedFile)));
    if (!f) {
        OSReport("Database: no memory to list '%s'\n", name);
        return false;
    }
    std::memset(f, 0, sizeof *f);
    f->group = group;
    f->refCount = 1;
    f->kind = kind;
    std::strncpy(f->name, name, sizeof f->name - 1);
    f->key = Cinder::Crc32(f->name);
    f->data = data;
    List_AddTail(&db->loaded, &f->node);
    return true;
}

void Unlist(Database* db, DBLoadedFile* f) {
    Node_Remove(&f->node);
    if (f->kind == DB_KIND_FONTSET) {
        if (sFontsets.destroy) sFontsets.destroy(static_cast<Fontset*>(f->data));
    }
    else
        ReleaseDataset(db, static_cast<Dataset*>(f->data));
    Mem_Free(f);
}

// A queued file has arrived: to the handler of its extension, or as a data set to be listed, or
// raw to its callback.
// A file whose user expects a data set but that is none: the bytes must never reach it. True when
// refused (reported, freed, answered with DB_FAILED).
bool RefuseNonDataset(Database* db, DBFileQEntry* e, void* data, bool isDataset) {
    if (isDataset || !IsDatasetName(e->name)) return false;
    OSReport("Database: '%s' is not a data set (no \"vaps\"), refused\n", e->name);
    DVDHost_NoteDamaged(e->name);
    Heap_Free(data);
    Report(db, e, DB_FAILED);
    return true;
}

void Deliver(Database* db, DBFileQEntry* e) {
    void* data = e->data;
    const u32 size = e->size;
    for (int i = 0; i < db->numExtensions; ++i) {
        DBExtension* x = &db->extensions[i];
        if (!std::strstr(e->name, x->extension)) continue;
        if (e->callback)
            e->callback(db, data, size, e->user, DB_LOADED);
        else if (x->handler)
            x->handler(e, x->extension, x->user);
        e->data = nullptr;
        return;
    }
    e->data = nullptr;
    const bool isDataset = IsDatasetBlock(data, size);
    if (RefuseNonDataset(db, e, data, isDataset)) return;
    if (isDataset) {
        Dataset* ds = MakeDataset(db, data, size, e->name);
        if (!ds) {
            Report(db, e, DB_FAILED);
            return;
        }
        if (e->callback) e->callback(db, ds, size, e->user, DB_LOADED);
        if (IsType15Exception(ds) || !List(db, e->group, e->name, DB_KIND_DATASET, ds))
            ReleaseDataset(db, ds);
        return;
    }
    // Without a callback the buffer stays allocated.
    if (e->callback) e->callback(db, data, size, e->user, DB_LOADED);
}

void Orphan(Database* db, CDVDSlot* slot, void* buffer) {
    for (DBOrphanLoad& o : db->orphans) {
        if (!o.slot) {
            o.slot = slot;
            o.buffer = buffer;
            return;
        }
    }
    OSReport("Database: no room to keep an abandoned read; its buffer is kept\n");
}

// Takes a load's own read out of the request list while it is still pending (another load of the
// same file has a request of the same key and position). True when withdrawn.
bool Withdraw(IopStreamerCB callback, void* user) {
    IopStreamer* s = StreamMgr::GetIopStreamer();
    return s && s->RemoveRequestOf(callback, user);
}

// A load whose read may still be out, at clean-up: its request, while still pending, is withdrawn;
// one the disc threads hold is waited for (its bytes land in the buffer). Then both are released.
// The request is known by its completion and user data.
void Abandon(CDVDSlot* slot, void* buffer, IopStreamerCB callback, void* user) {
    if (slot && !CDVD_isDone(slot)) {
        IopStreamer* s = StreamMgr::GetIopStreamer();
        if (s && !s->RemoveRequestOf(callback, user)) {
            while (!CDVD_isDone(slot)) {
                s->ReceiveRequests();
                s->SendRequests();
                OSYieldThread();
            }
        }
    }
    if (buffer) Heap_Free(buffer);
    if (slot) CDVD_Close(slot);
}

bool gClosing = false; // the database is being cleaned up: arrivals only mark their slots
} // namespace

// ---- name rules --------------------------------------------------------------------------------

bool Database_ExpandName(const char* name, char* out) {
    if (!name) return false;
    bool raw = false;
    for (const char* ext : kRawExtensions)
        if (std::strstr(name, ext)) raw = true;
    size_t n = std::strlen(name);
    if (n + (raw ? 0 : 4) >= size_t(kDBNameSize)) return false;
    CopyName(out, name);
    if (!raw) std::memcpy(out + n, ".wii", 5);
    return true;
}

bool Database_IsCritical(s32 group, const char* name) {
    if (group == DB_GROUP_DEFERRED) return false;
    if (!std::strstr(name, "g_") && !std::strstr(name, "atk_") && !std::strstr(name, "ai_")) return false;
    return !std::strstr(name, ".ds") && !std::strstr(name, "ai_globl");
}

void Database_SetLowerEndAllocations(const u32* groupIds, int count) {
    if (count > kDBMaxLowerEndGroups) {
        OSReport("Database_SetLowerEndAllocations: %d groups, only %d kept\n", count, kDBMaxLowerEndGroups);
        count = kDBMaxLowerEndGroups;
    }
    sNumLowerEndGroups = 0;
    for (int i = 0; i < count && groupIds; ++i)
        sLowerEndGroups[sNumLowerEndGroups++] = groupIds[i];
}

// ---- the database ------------------------------------------------------------------------------

Database* Database_New(DBDatasetCB fixup, DBDatasetCB fixdown) {
    auto* db = static_cast<Database*>(_Mem_Alloc(sizeof(Database)));
    if (!db) {
        OSReport("Database_New: out of memory\n");
        return nullptr;
    }
    std::memset(db, 0, sizeof *db);
    List_Init(&db->loaded);
    db->fixup = fixup;
    db->fixdown = fixdown;
    db->heap = Heap_NewInMem2(HostHeapSize(kDBFileHeapSize), "DB File Heap", ALIGN_8);
    db->queue = Queue_New(kDBQueueSize, sizeof(DBFileQEntry));
    db->job = db->heap && db->queue ? Job__New(Database_Run, 0) : nullptr;
    if (!db->job) {
        OSReport("Database_New: out of memory\n");
        if (db->queue) Queue_Delete(db->queue);
        Heap_Delete(db->heap);
        Mem_Free(db);
        return nullptr;
    }
    db->job->user = db;
    db->job->clean = Database_Clean;
    db->state = DB_STATE_START;
    gClosing = false;
    return db;
}

DBLoadedFile* Database_FindLoaded(Database* db, s32 group, const char* name) {
    for (Node_t* n = List_First(&db->loaded); n; n = Node_Next(n)) {
        DBLoadedFile* f = LoadedOf(n);
        if (f->group == group && std::strcmp(f->name, name) == 0) return f;
    }
    return nullptr;
}

void Database_QFile(Database* db, s32 group, const char* name, DBFileCB callback, void* user) {
    DBFileQEntry e;
    EntryClear(&e);
    e.group = group;
    e.callback = callback;
    e.user = user;
    e.heap = db->heap;
    if (!name || !*name || !CopyName(e.name, name)) {
        OSReport("Database_QFile: bad file name '%.80s'\n", name ? name : "");
        Refuse(db, callback, user);
        return;
    }
    // Opened only to learn the size: a missing file is queued with size 0 and reported by the job.
    if (CDVDSlot* probe = CDVD_Open(e.name, 0)) {
        e.size = CDVD_Length(probe);
        CDVD_Close(probe);
    }

    auto queue = [&] {
        if (!Queue_Put(db->queue, &e)) {
            OSReport("Database_QFile: the queue of %d files is full, '%s' fails\n", kDBQueueSize, e.name);
            Refuse(db, callback, user);
            return;
        }
        ++db->pending;
    };
    if (!Database_IsCritical(group, e.name) || Database_FindLoaded(db, group, e.name)) return queue();

    // Critical: read now, at the highest priority, outside the queue.
    auto* load = static_cast<DBCriticalLoad*>(_Mem_Alloc(sizeof(DBCriticalLoad)));
    if (!load) {
        OSReport("Database_QFile: no memory for '%s'\n", e.name);
        Refuse(db, callback, user);
        return;
    }
    load->entry = e;
    load->next = nullptr;
    DBFileQEntry* ce = &load->entry;
    CDVDOpenFailure why;
    ce->slot = CDVD_Open(ce->name, 0, &why);
    if (!ce->slot && why == CDVD_OPEN_TABLE_FULL) {
        // every disc slot is in use: the file waits its turn in the queue, which opens it once one frees
        Mem_Free(load);
        return queue();
    }
    if (!ce->slot) {
        OSReport("Database_QFile: cannot open '%s': it is missing from the disc\n", ce->name);
        DVDHost_NoteDamaged(ce->name); // a file the game asks for is missing: damaged as much as an empty one
        Mem_Free(load);
        Refuse(db, callback, user);
        return;
    }
    ce->size = CDVD_Length(ce->slot);
    ce->arrived = 0;
    if (ce->size == 0) {
        OSReport("Database: '%s' is empty\n", ce->name);
        DVDHost_NoteDamaged(ce->name); // no file of the disc is empty
        CDVD_Close(ce->slot);
        Mem_Free(load);
        Refuse(db, callback, user);
        return;
    }
    load->next = db->critical;
    db->critical = load;
    if (!DBFileQEntry_Stream(ce, true)) {
        db->critical = load->next;
        CDVD_Close(ce->slot);
        Mem_Free(load);
        Refuse(db, callback, user);
        return;
    }
    // Without a stream manager the file was read at once.
    if (!StreamMgr::GetIopStreamer()) DBFileQEntry_StreamCallback_Critical(ce);
}

bool DBFileQEntry_Stream(DBFileQEntry* entry, bool critical) {
    CDVDSlot* slot = entry->slot;
    slot->state = CDVD_LOADING;
    slot->writePtr = nullptr;
    // A file larger than its whole heap could never be read in: no file of the disc is, so it is
    // damaged, as an empty one is (never a shortage of memory to wait out).
    const u32 room = entry->heap ? Heap_Size(entry->heap) : 0;
    if (entry->size > 0xFFFFFFFFu - (kDBBufferRounding - 1) ||
        ((entry->size + kDBBufferRounding - 1) & ~(kDBBufferRounding - 1)) > room) {
        OSReport("DBFileQEntry_Stream: '%s' is %u bytes, more than its whole heap holds (%u bytes): the file is "
                 "damaged\n",
                 entry->name, entry->size, room);
        DVDHost_NoteDamaged(entry->name);
        slot->state = CDVD_OPEN;
        return false;
    }
    const u32 rounded = (entry->size + kDBBufferRounding - 1) & ~(kDBBufferRounding - 1);
    static_assert(kDatasetMaxAlign <= ALIGN_128, "data sets are refused alignments the buffers lack");
    const Align_t code = ALIGN_128 | (IsLowerEndGroup(entry->group) ? ALIGN_LOW_END : 0);
    void* buffer = Heap_AllocAlign(entry->heap, rounded, code);
    if (!buffer) {
        OSReport("DBFileQEntry_Stream: no buffer for '%s' (%u bytes)\n", entry->name, rounded);
        slot->state = CDVD_OPEN;
        return false;
    }
    entry->data = buffer;
    slot->writePtr = static_cast<u8*>(buffer);

    if (IopStreamer* s = StreamMgr::GetIopStreamer()) {
        int ok = critical ? s->AddRequest(slot->file, Cinder::Crc32(entry->name), 0, entry->size, buffer,
                                          DBFileQEntry_StreamCallback_Critical, entry, STREAM_PRIO_URGENT)
                          : s->AddRequest(slot->file, Cinder::Crc32(entry->name), 0, entry->size, buffer,
                                          DBFileQEntry_StreamCallback, slot, STREAM_PRIO_NORMAL);
        if (ok) return true;
        OSReport("DBFileQEntry_Stream: no disc request for '%s'\n", entry->name);
    } else {
        u32 got = CFile::GetInstance()->Read(slot->file, static_cast<char*>(buffer), entry->size);
        if (got == entry->size) {
            SlotArrived(slot);
            return true;
        }
        OSReport("DBFileQEntry_Stream: cannot read '%s'\n", entry->name);
    }
    Heap_Free(buffer);
    entry->data = nullptr;
    slot->writePtr = nullptr;
    slot->state = CDVD_OPEN;
    return false;
}

void DBFileQEntry_StreamCallback(void* p) {
    CDVDSlot* slot = static_cast<CDVDSlot*>(p);
    SlotArrived(slot);
    Database* db = DB_GetGlobalDatabase();
    if (!db || gClosing) return;
    // An abandoned read: its buffer and file can go now.
    for (DBOrphanLoad& o : db->orphans) {
        if (o.slot == slot) {
            Heap_Free(o.buffer);
            CDVD_Close(slot);
            o = DBOrphanLoad{};
            return;
        }
    }
}

void DBFileQEntry_StreamCallback_Critical(void* p) {
    auto* load = static_cast<DBCriticalLoad*>(p);
    DBFileQEntry* e = &load->entry;
    SlotArrived(e->slot);
    Database* db = DB_GetGlobalDatabase();
    if (!db || gClosing) return;
    for (DBCriticalLoad** l = &db->critical; *l; l = &(*l)->next) {
        if (*l == load) {
            *l = load->next;
            break;
        }
    }
    void* data = e->data;
    e->data = nullptr;
    if (e->flags & DBQ_CANCELLED) {
        // Its group was flushed while it was on its way: it ends as a cancelled load of the job does.
        Heap_Free(data);
        CDVD_Close(e->slot);
        Mem_Free(load);
        return;
    }
    const bool isDataset = IsDatasetBlock(data, e->size);
    if (isDataset) {
        if (Dataset* ds = MakeDataset(db, data, e->size, e->name)) {
            bool exception = IsType15Exception(ds);
            bool listed = !exception && List(db, e->group, e->name, DB_KIND_DATASET, ds);
            if (e->callback) e->callback(db, ds, e->size, e->user, DB_LOADED);
            if (!listed) ReleaseDataset(db, ds);
        } else {
            Report(db, e, DB_FAILED);
        }
    } else if (!RefuseNonDataset(db, e, data, isDataset) && e->callback) {
        // The callback finds the file as the database's current entry (it may hand it on to an
        // extension handler); the job's own entry is put back afterwards.
        DBFileQEntry saved = db->current;
        db->current = *e;
        db->current.data = data;
        e->callback(db, data, e->size, e->user, DB_LOADED);
        db->current = saved;
    }
    CDVD_Close(e->slot);
    Mem_Free(load);
}

void Database_Run(Job*, void* user) {
    Database* db = static_cast<Database*>(user);
    ReportRefused(db);
    DBFileQEntry* e = &db->current;
    switch (db->state) {
    case DB_STATE_START:
        EntryClear(e);
        db->state = DB_STATE_NEXT;
        break;

    case DB_STATE_NEXT:
        if (!Queue_Get(db->queue, e)) break;
        if (e->flags & DBQ_CANCELLED) {
            Report(db, e, DB_CANCELLED);
            db->state = DB_STATE_FINISH;
        } else if (DBLoadedFile* f = Database_FindLoaded(db, e->group, e->name)) {
            if (f->refCount < 0xFFFF) ++f->refCount;
            Report(db, e, DB_ALREADY_LOADED);
            db->state = DB_STATE_FINISH;
        } else {
            db->state = DB_STATE_OPEN;
        }
        break;

    case DB_STATE_OPEN: {
        CDVDOpenFailure why;
        e->slot = CDVD_Open(e->name, 0, &why);
        if (!e->slot && why == CDVD_OPEN_TABLE_FULL) {
            // opened again once a disc slot frees
            if (e->flags & DBQ_CANCELLED) db->state = DB_STATE_FINISH;
            break;
        }
        if (!e->slot) {
            OSReport("Database: cannot open '%s': it is missing from the disc\n", e->name);
            DVDHost_NoteDamaged(e->name);
            Report(db, e, DB_FAILED);
            db->state = DB_STATE_FINISH;
            break;
        }
        e->size = CDVD_Length(e->slot);
        e->arrived = 0;
        if (e->size == 0 || (e->flags & DBQ_CANCELLED)) {
            CDVD_Close(e->slot);
            e->slot = nullptr;
            if (!(e->flags & DBQ_CANCELLED)) {
                // Its user would wait for ever for a file that never comes.
                OSReport("Database: '%s' is empty\n", e->name);
                DVDHost_NoteDamaged(e->name);
                Report(db, e, DB_FAILED);
            }
            db->state = DB_STATE_FINISH;
            break;
        }
        if (!DBFileQEntry_Stream(e, false)) {
            CDVD_Close(e->slot);
            e->slot = nullptr;
            Report(db, e, DB_FAILED);
            db->state = DB_STATE_FINISH;
            break;
        }
        db->state = DB_STATE_WAIT;
        break;
    }

    case DB_STATE_WAIT:
        e->arrived = CDVD_Pos(e->slot);
        if (e->flags & DBQ_CANCELLED) {
            // A read not yet handed to the disc threads is dropped; one they hold keeps the buffer
            // until it has landed.
            if (CDVD_isDone(e->slot) || Withdraw(DBFileQEntry_StreamCallback, e->slot)) {
                Heap_Free(e->data);
                CDVD_Close(e->slot);
            } else {
                Orphan(db, e->slot, e->data);
            }
            e->data = nullptr;
            e->slot = nullptr;
            db->state = DB_STATE_FINISH;
            break;
        }
        if (!CDVD_isDone(e->slot)) break;
        Deliver(db, e);
        CDVD_Close(e->slot);
        e->slot = nullptr;
        db->state = DB_STATE_FINISH;
        break;

    case DB_STATE_FINISH:
        e->callback = nullptr;
        e->slot = nullptr;
        --db->pending;
        db->state = DB_STATE_NEXT;
        break;
    }
}

void Database_Flush(Database* db, s32 group) {
    for (Node_t* n = List_First(&db->loaded); n;) {
        Node_t* next = Node_Next(n);
        DBLoadedFile* f = LoadedOf(n);
        bool match = group == DB_GROUP_ALL ? f->group != DB_GROUP_SYSTEM : f->group == group;
        if (match) {
            // a count that reached its bound keeps the file until the whole database is flushed
            if (f->refCount && f->refCount < 0xFFFF) --f->refCount;
            if (group == DB_GROUP_ALL || f->refCount == 0) Unlist(db, f);
        }
        n = next;
    }
    if (group != DB_GROUP_ALL) {
        for (int i = 0; i < db->queue->count; ++i) {
            auto* q = static_cast<DBFileQEntry*>(Queue_PeekEntry(db->queue, i));
            if (q->group == group) q->flags |= DBQ_CANCELLED;
        }
        if (db->current.group == group) db->current.flags |= DBQ_CANCELLED;
        // So is a critical file of the group still on its way: nothing of a flushed group is listed
        // after the flush, and its caller hears nothing more of it.
        for (DBCriticalLoad* c = db->critical; c; c = c->next)
            if (c->entry.group == group) c->entry.flags |= DBQ_CANCELLED;
    } else {
        db->pending -= db->queue->count;
        Queue_Flush(db->queue);
    }
}

void Database_Clean(Job*, void* user) {
    Database* db = static_cast<Database*>(user);
    if (!db) return;
    gClosing = true;
    if (db->state == DB_STATE_WAIT && db->current.slot)
        Abandon(db->current.slot, db->current.data, DBFileQEntry_StreamCallback, db->current.slot);
    db->current.slot = nullptr;
    for (DBOrphanLoad& o : db->orphans)
        if (o.slot) Abandon(o.slot, o.buffer, DBFileQEntry_StreamCallback, o.slot);
    while (DBCriticalLoad* c = db->critical) {
        db->critical = c->next;
        Abandon(c->entry.slot, c->entry.data, DBFileQEntry_StreamCallback_Critical, c);
        Mem_Free(c);
    }
    Database_Flush(db, DB_GROUP_ALL);
    // The file heap goes: whatever is still listed (the system group) is released with it.
    while (!List_IsEmpty(&db->loaded))
        Unlist(db, LoadedOf(List_First(&db->loaded)));
    while (DBRefused* r = db->refused) {
        db->refused = r->next;
        Mem_Free(r);
    }
    Queue_Delete(db->queue);
    Heap_Delete(db->heap);
    if (DB_pDB && DB_pDB->db == db) DB_pDB->db = nullptr;
    Mem_Free(db);
    gClosing = false;
}

void* Database_Find(Database* db, int type, u32 key) {
    for (Node_t* n = List_First(&db->loaded); n; n = Node_Next(n)) {
        DBLoadedFile* f = LoadedOf(n);
        if (f->kind != DB_KIND_DATASET) continue;
        if (void* p = Dataset_Find(static_cast<Dataset*>(f->data), type, key)) return p;
    }
    return nullptr;
}

int Database_FindAll(Database* db, int type, u32 key, int max, void** out) {
    int found = 0;
    for (Node_t* n = List_First(&db->loaded); n && found < max; n = Node_Next(n)) {
        DBLoadedFile* f = LoadedOf(n);
        if (f->kind != DB_KIND_DATASET) continue;
        found += Dataset_FindAll(static_cast<Dataset*>(f->data), type, key, max - found, out + found);
    }
    return found;
}

// ---- facade ------------------------------------------------------------------------------------

void DB_New(DBDatasetCB fixup, DBDatasetCB fixdown) {
    if (DB_pDB && !DB_pDB->db) {
        // its job went with the job that made it: start again
        delete DB_pDB->strings;
        Mem_Free(DB_pDB);
        DB_pDB = nullptr;
    }
    if (DB_pDB) return;
    DB_pDB = static_cast<DBSingleton*>(_Mem_Alloc(sizeof(DBSingleton)));
    if (!DB_pDB) {
        OSReport("DB_New: out of memory\n");
        return;
    }
    std::memset(DB_pDB, 0, sizeof *DB_pDB);
    DB_pDB->db = Database_New(fixup, fixdown);
    DB_pDB->strings = new StringMgr(kDBStringKB, kDBStrings);
}

void DB_Delete() {
    if (!DB_pDB) return;
    if (Database* db = DB_pDB->db) Job_Delete(db->job);
    delete DB_pDB->strings;
    Mem_Free(DB_pDB);
    DB_pDB = nullptr;
}

Database* DB_GetGlobalDatabase() {
    return DB_pDB ? DB_pDB->db : nullptr;
}

void DB_QFile(s32 group, const char* name, DBFileCB callback, void* user) {
    Database* db = DB_GetGlobalDatabase();
    if (!db) return;
    char expanded[kDBNameSize];
    if (!Database_ExpandName(name, expanded)) {
        OSReport("DB_QFile: the name '%.80s' is too long\n", name ? name : "");
        Refuse(db, callback, user);
        return;
    }
    Database_QFile(db, group, expanded, callback, user);
}

int DB_Pending() {
    Database* db = DB_GetGlobalDatabase();
    return db ? db->pending : 0;
}

void DB_Flush(s32 group) {
    if (Database* db = DB_GetGlobalDatabase()) Database_Flush(db, group);
}

int DB_RegisterExtension(const char* extension, DBExtensionCB handler, void* user) {
    Database* db = DB_GetGlobalDatabase();
    if (!db) return 0;
    if (!extension || !*extension || std::strlen(extension) >= size_t(kDBExtensionSize) ||
        db->numExtensions >= kDBMaxExtensions) {
        OSReport("DB_RegisterExtension: cannot register '%s'\n", extension ? extension : "");
        return 0;
    }
    DBExtension* x = &db->extensions[db->numExtensions++];
    std::strcpy(x->extension, extension);
    x->handler = handler;
    x->user = user;
    return 1;
}

void DB_Callback(int type, int (*fn)(void* data, unsigned long key, unsigned long size, void* user),
                 void* user) {
    Database* db = DB_GetGlobalDatabase();
    if (!db) return;
    for (Node_t* n = List_First(&db->loaded); n; n = Node_Next(n)) {
        DBLoadedFile* f = LoadedOf(n);
        if (f->kind != DB_KIND_DATASET) continue;
        if (VarArray* part = Dataset_Part(static_cast<Dataset*>(f->data), type))
            VarArray_Call(part, fn, user);
    }
}

namespace {
void* Find(int type, u32 key) {
    Database* db = DB_GetGlobalDatabase();
    return db ? Database_Find(db, type, key) : nullptr;
}
} // namespace

void* DB_GetTex(u32 key) {
    return Find(0, key);
}
void* DB_GetMesh3d(u32 key) {
    return Find(3, key);
}
void* DB_GetCityGrid(u32 key) {
    return Find(5, key);
}
void* DB_GetICS(u32 key) {
    return Find(6, key);
}
void* DB_GetAnimTrack(u32 key) {
    return Find(9, key);
}
void* DB_GetBones(u32 key) {
    return Find(12, key);
}
void* DB_GetSkelAnim(u32 key) {
    return Find(13, key);
}
void* DB_GetInstance(u32 key) {
    return Find(14, key);
}
void* DB_GetLimbs(u32 key) {
    return Find(17, key);
}
void* DB_GetSkin4Rom(u32 key) {
    return Find(22, key);
}

int DB_GetAnimTrackAll(u32 key, int max, void** out) {
    Database* db = DB_GetGlobalDatabase();
    return db && out && max > 0 ? Database_FindAll(db, 9, key, max, out) : 0;
}

void DB_SetFontsetHooks(const DBFontsetHooks& hooks) {
    sFontsets = hooks;
}

void DB_AddFontset(s32 group, Fontset* fontset) {
    Database* db = DB_GetGlobalDatabase();
    if (!db || !fontset) return;
    List(db, group, "db_fontset", DB_KIND_FONTSET, fontset);
}

Fontset* DB_GetFont(const char* name) {
    Database* db = DB_GetGlobalDatabase();
    if (!db || !name) return nullptr;
    const u32 key = Cinder::Crc32(name);
    for (Node_t* n = List_First(&db->loaded); n; n = Node_Next(n)) {
        DBLoadedFile* f = LoadedOf(n);
        if (f->kind == DB_KIND_FONTSET && sFontsets.nameKey &&
            sFontsets.nameKey(static_cast<const Fontset*>(f->data)) == key)
            return static_cast<Fontset*>(f->data);
    }
    return nullptr;
}

int DB_RegisterLanguageFile(int language, const char* name) {
    if (!DB_pDB) return 0;
    if (language < 0 || language >= kDBLanguages || !name ||
        std::strlen(name) >= size_t(kDBLanguageNameSize)) {
        OSReport("DB_RegisterLanguageFile: cannot register '%s' for language %d\n", name ? name : "",
                 language);
        return 0;
    }
    std::strcpy(DB_pDB->languageFiles[language], name);
    return 1;
}

const char* DB_GetLanguageFile(int language) {
    if (!DB_pDB || language < 0 || language >= kDBLanguages || !DB_pDB->languageFiles[language][0])
        return nullptr;
    return DB_pDB->languageFiles[language];
}
