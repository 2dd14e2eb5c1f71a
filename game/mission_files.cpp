// The mission's data files and descriptor files: loads shared between callers, answers to the
// callers, unloads that wait until nothing holds the file.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "anim/skel_anim_cache.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/files/database.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "game/mission.h"
#include "game/mission_mgr.h"
#include "host/os/os.h"
#include "objects/hotspot_component.h"

namespace {

constexpr int kMaxExamined = 50;
constexpr u8 kCountKept = 255; // a file's lock or reference count that reached it holds the file for good

// The callbacks of one table entry, copied out so that they can be called after the entry has
// moved or gone. scriptCB carries a lock of its own, which Deliver gives back.
struct Answer {
    VM::VMObject* scriptCB;
    Mission::NativeCB nativeCB;
    void* user;
};

// Runs the function at once, with its argument in the first stack slot that is free to use. A null
// function is skipped, so callers need not test for one.
void CallNumber(VM::VMObject* fn, int value) {
    if (!fn) return;
    const int safe = VM::GetSafeStackIndex();
    VM::SetNumber(VM::GetStack(safe), float(value));
    VM::Call(fn, safe, 1, -1);
}

// Hands the call to the script manager's delayed calls instead of running it here, so a script
// that asks for a file is not called back from inside its own request.
void QueueNumber(VM::VMObject* fn, int value) {
    if (!fn) return;
    const int safe = VM::GetSafeStackIndex();
    VM::SetNumber(VM::GetStack(safe), float(value));
    DScriptMgr::DelayedCall(fn, 1, safe);
}

// The key travels as userdata, not as a number, because a 32-bit float cannot hold every 32-bit
// key exactly.
void QueueKey(VM::VMObject* fn, u32 key) {
    if (!fn) return;
    const int safe = VM::GetSafeStackIndex();
    VM::GetStack(safe)->Set(VM::TYPE_USERDATA, key);
    DScriptMgr::DelayedCall(fn, 1, safe);
}

void CallKey(VM::VMObject* fn, u32 key) {
    if (!fn) return;
    const int safe = VM::GetSafeStackIndex();
    VM::GetStack(safe)->Set(VM::TYPE_USERDATA, key);
    VM::Call(fn, safe, 1, -1);
}

// Taking the array by reference lets sizeof see its real size. A null path gives "/file", and the
// result is terminated even when it is cut to fit.
void JoinName(char (&out)[kDBNameSize], const char* path, const char* file) {
    std::snprintf(out, sizeof out, "%s/%s", path ? path : "", file ? file : "");
}

// Calls the answers taken from the tables (whose functions were locked for the call) and releases
// them. False when the mission went meanwhile.
bool Deliver(Mission* m, Answer* answers, int n, int code, bool byKey, u32 key) {
    // spAnswering is how a deletion is noticed: it holds m during the calls and is cleared when
    // the mission is deleted, so a mismatch afterwards means m must not be touched. The old value
    // is kept because a callback may lead to another delivery.
    Mission* saved = Mission::spAnswering;
    Mission::spAnswering = m;
    bool alive = true;
    for (int i = 0; i < n; ++i) {
        if (alive) {
            if (byKey)
                CallKey(answers[i].scriptCB, key);
            else
                CallNumber(answers[i].scriptCB, code);
            if (answers[i].nativeCB) answers[i].nativeCB(code, answers[i].user);
            alive = Mission::spAnswering == m;
        }
        // Locks are given back for answers that were not called as well. The VM is tested first
        // because a callback may have brought it down.
        if (answers[i].scriptCB && VM::IsCreated()) VM::UnlockObject(answers[i].scriptCB);
    }
    // Leaving null when the mission went lets an enclosing Deliver find out too, instead of seeing
    // its mission restored.
    Mission::spAnswering = alive ? saved : nullptr;
    return alive;
}

} // namespace

Mission* Mission::spAnswering = nullptr;

// Fills the gap with the last entry: removing entry 0 of 3 moves entry 2 to slot 0 and leaves a
// count of 2. Order is not kept, and a reference to either slot no longer means the same file. The
// moved entry takes its callback's lock along, so the old last slot is cleared without an unlock.
void Mission::RemoveDataFile(int i) {
    Unlock(maDataFiles[i].scriptCB);
    maDataFiles[i] = maDataFiles[mnDataFiles - 1];
    maDataFiles[mnDataFiles - 1] = DataFile{};
    --mnDataFiles;
}

void Mission::RemovePendingUnload(int i) {
    Unlock(maPendingUnloads[i].scriptCB);
    maPendingUnloads[i] = maPendingUnloads[mnPendingUnloads - 1];
    maPendingUnloads[mnPendingUnloads - 1] = PendingUnload{};
    --mnPendingUnloads;
}

// Moves the last entry into the gap as RemoveDataFile does, so a loop that removes must run
// backwards or look at the same index again.
void Mission::RemoveDescFile(int i) {
    Unlock(maDescFiles[i].scriptCB);
    maDescFiles[i] = maDescFiles[mnDescFiles - 1];
    maDescFiles[mnDescFiles - 1] = DescFile{};
    --mnDescFiles;
}

// Data files ------------------------------------------------------------------------------------------

void Mission::LoadData(const char* path, const char* file, VM::VMObject* scriptCB, NativeCB nativeCB,
                       void* user) {
    // The key comes from the file name alone; the path plays no part in finding an entry.
    const u32 key = Cinder::Crc32(file ? file : "").Value();
    // A new load withdraws an unload still waiting for the same file, which could otherwise flush
    // it later. Going backwards keeps the removals from skipping a request.
    for (int i = mnPendingUnloads - 1; i >= 0; --i)
        if (maPendingUnloads[i].key == key) RemovePendingUnload(i);
    u8 shared = 0;
    for (int i = 0; i < mnDataFiles; ++i) {
        DataFile& f = maDataFiles[i];
        if (f.key != key) continue;
        if (f.refCount < kCountKept) ++f.refCount;
        // The file has already completed, well or badly, so the caller gets the stored code now:
        // the script through a delayed call, the native callback directly.
        if (f.result) {
            const int result = f.result;
            QueueNumber(scriptCB, result);
            if (nativeCB) nativeCB(result, user);
            return;
        }
        shared = 1;
        break;
    }
    if (mnDataFiles >= kMaxDataFiles) {
        // A full table refuses the load: the caller is told it failed rather than never told.
        OSReport("Mission::LoadData - Error, '%s/%s': %d data files are loaded already\n", path, file,
                 kMaxDataFiles);
        VM::Error("Mission::LoadData - Error, '%s/%s': %d data files are loaded already", path, file,
                  kMaxDataFiles);
        QueueNumber(scriptCB, MISSION_LOAD_FAILED);
        if (nativeCB) nativeCB(MISSION_LOAD_FAILED, user);
        return;
    }
    // A shared entry exists to carry one more caller's callbacks while the first load is under
    // way. It is dropped once answered, and the entry that is not shared goes on standing for the
    // file.
    maDataFiles[mnDataFiles++] = DataFile{key, 0, 1, shared, 0, 0, Locked(scriptCB), nativeCB, user};
    if (!shared) {
        char name[kDBNameSize];
        JoinName(name, path, file);
        // The callback is given the key and not a pointer, because entries move in the table and
        // the mission may be gone when the load completes. The key is also the database group, so
        // DB_Flush(key) removes just this file's group.
        DB_QFile(s32(key), name, DataLoadFileCB, reinterpret_cast<void*>(uintptr_t(key)));
    }
}

void Mission::DataLoadFileCB(Database*, void*, unsigned, void* user, int code) {
    const u32 key = u32(uintptr_t(user));
    Mission* m = MissionMgr::GetCurrentMission();
    if (!m) {
        // With no mission left to own the file, its group is flushed straight away.
        DB_Flush(s32(key));
        return;
    }
    for (int i = 0; i < m->mnDataFiles; ++i) {
        DataFile& f = m->maDataFiles[i];
        // Sets the code in the owning entry and in the shared ones still waiting. Nobody is called
        // here; the answers go out from UpdateDataFiles.
        if (f.key != key || f.result) continue;
        f.result = code;
        ++m->mnPendingNotifications;
    }
}

void Mission::UpdateDataFiles() {
    // Answers wait until no file is pending, so that a callback never sees half a set of files.
    while (mnPendingNotifications > 0 && DB_Pending() == 0) {
        int i = 0;
        while (i < mnDataFiles && !(maDataFiles[i].result && !maDataFiles[i].notified))
            ++i;
        if (i == mnDataFiles) {
            // The count can be higher than the answers left, since UnloadDataNow removes entries
            // without lowering it. Resetting it ends the loop.
            mnPendingNotifications = 0;
            break;
        }
        --mnPendingNotifications;
        SkelAnimCache::CollectAnim();
        DataFile& f = maDataFiles[i];
        // Takes a second lock on the function, because RemoveDataFile below gives back the entry's
        // own. Code and callbacks are copied for the same reason: f may hold another file after
        // the removal.
        Answer a{Locked(f.scriptCB), f.nativeCB, f.user};
        const int code = f.result;
        if (f.shared)
            RemoveDataFile(i);
        else
            f.notified = 1;
        // The mission was deleted by a callback, so no member may be read after this.
        if (!Deliver(this, &a, 1, code, false, 0)) return;
    }
    // Unloads whose file nothing holds any more.
    for (int u = mnPendingUnloads - 1; u >= 0; --u) {
        if (u >= mnPendingUnloads) continue; // a callback took requests away
        const u32 key = maPendingUnloads[u].key;
        bool released = false, sharedOnly = true;
        for (int i = 0; i < mnDataFiles; ++i) {
            DataFile& f = maDataFiles[i];
            // A file can go only when its load has completed and both its locks and its references
            // are at 0. Until then the request stays in the list and is tried again on the next
            // update.
            if (f.key != key || !f.result || f.lockCount || f.refCount) continue;
            released = true;
            if (!f.shared) sharedOnly = false;
        }
        if (!released) continue;
        DB_Flush(s32(key));
        SkelAnimCache::CollectAnim();
        // The function is locked before RemovePendingUnload gives back the request's lock. The
        // call comes last, once the file, its entries and the request are gone, so a callback that
        // loads the same file again starts afresh.
        Answer a{sharedOnly ? nullptr : Locked(maPendingUnloads[u].scriptCB), nullptr, nullptr};
        for (int i = mnDataFiles - 1; i >= 0; --i) {
            const DataFile& f = maDataFiles[i];
            if (f.key == key && f.result && !f.lockCount && !f.refCount) RemoveDataFile(i);
        }
        RemovePendingUnload(u);
        if (!Deliver(this, &a, 1, 0, true, key)) return;
    }
}

// Without "now" this drops one reference and leaves a request for UpdateDataFiles. A file loaded
// twice has a count of 2: the first unload makes it 1 and the request waits, the second makes it 0
// and the next update can flush the file if nothing locks it.
void Mission::UnloadData(const char* path, const char* file, VM::VMObject* scriptCB, int now) {
    const u32 key = Cinder::Crc32(file ? file : "").Value();
    if (now) {
        UnloadDataNow(key, scriptCB);
        return;
    }
    bool found = false;
    for (int i = 0; i < mnDataFiles; ++i) {
        DataFile& f = maDataFiles[i];
        if (f.key != key) continue;
        found = true;
        // References are counted on the entry that is not shared. A count that has reached 255 is
        // not lowered, since the true number is no longer known.
        if (!f.shared && f.refCount > 0 && f.refCount < kCountKept) --f.refCount;
    }
    // A file that is not in the table counts as unloaded already, and the caller is told so.
    if (!found) {
        QueueKey(scriptCB, key);
        return;
    }
    for (int u = 0; u < mnPendingUnloads; ++u)
        if (maPendingUnloads[u].key == key) return;
    if (mnPendingUnloads >= kMaxPendingUnloads) {
        // A full list refuses the request: the file stays until the mission ends, the caller is
        // answered now.
        OSReport("Mission::UnloadData - Error, '%s/%s': %d unloads wait already\n", path, file,
                 kMaxPendingUnloads);
        VM::Error("Mission::UnloadData - Error, '%s/%s': %d unloads wait already", path, file,
                  kMaxPendingUnloads);
        QueueKey(scriptCB, key);
        return;
    }
    // The request holds its own lock on the function until it is removed, as the wait can last
    // many updates.
    maPendingUnloads[mnPendingUnloads++] = PendingUnload{key, Locked(scriptCB)};
}

// Takes the file away whatever its lock and reference counts say. Each pass removes one entry of
// the key, until none is left.
void Mission::UnloadDataNow(unsigned key, VM::VMObject* scriptCB) {
    // Taking the world's objects of the file away may run their scripts: every step finds the
    // entry again.
    for (;;) {
        int i = mnDataFiles - 1;
        while (i >= 0 && maDataFiles[i].key != key)
            --i;
        if (i < 0) break;
        if (!maDataFiles[i].shared) {
            maDataFiles[i].shared = 1; // being unloaded: a re-entrant unload skips its world part
            Component* locks[kMaxExamined];
            // Lock objects that refer to the file are released and their containers destroyed
            // first, then the containers made from the file, and only then is the file's data
            // flushed, so that the objects go before the data they came from.
            const int n = ComponentContainerMgr::GetAllComponentsByType(int(ObjectLockComponent::kTypeId),
                                                                        locks, kMaxExamined);
            for (int k = 0; k < n; ++k) {
                auto* lock = static_cast<ObjectLockComponent*>(locks[k]);
                if (lock->GetFileId() != key) continue;
                ComponentContainer* c = lock->GetContainer();
                lock->ForceUnlock();
                if (c) ComponentContainerMgr::DestroyContainer(c);
            }
            ComponentContainer* made[kMaxExamined];
            const int m = ComponentContainerMgr::GetAllContainersByFile(int(key), made, kMaxExamined);
            for (int k = 0; k < m; ++k)
                ComponentContainerMgr::DestroyContainer(made[k]);
            DB_Flush(s32(key));
            // The index from before may now point to another file or past the end, because scripts
            // run by the destruction can change the table.
            i = mnDataFiles - 1;
            while (i >= 0 && maDataFiles[i].key != key)
                --i;
            if (i < 0) break;
        }
        RemoveDataFile(i);
    }
    // The caller is answered even when no entry had this key.
    QueueKey(scriptCB, key);
    // Requests waiting for the same file are now fulfilled, so each is answered and dropped. The
    // call is queued before the removal, while the request's lock still holds the function.
    for (int u = mnPendingUnloads - 1; u >= 0; --u) {
        if (maPendingUnloads[u].key != key) continue;
        QueueKey(maPendingUnloads[u].scriptCB, key);
        RemovePendingUnload(u);
    }
    SkelAnimCache::CollectAnim();
}

// The count is kept on every entry of the key, and UpdateDataFiles will not flush a file while it
// is above 0. An unlock at 0 is ignored, so the count cannot wrap to 255.
void Mission::LockDataFile(unsigned key, int lock) {
    Mission* m = MissionMgr::GetCurrentMission();
    if (!m) return;
    for (int i = 0; i < m->mnDataFiles; ++i) {
        DataFile& f = m->maDataFiles[i];
        if (f.key != key) continue;
        // A count that reached its bound keeps the file for good (until it is unloaded now).
        if (lock) {
            if (f.lockCount < kCountKept) ++f.lockCount;
        } else if (f.lockCount > 0 && f.lockCount < kCountKept) {
            --f.lockCount;
        }
    }
}

// Descriptor files ------------------------------------------------------------------------------------

void Mission::LoadDesc(const char* path, const char* file, VM::VMObject* scriptCB, NativeCB nativeCB,
                       void* user) {
    // Entries are found by the hash of the file name, as for data files, but flushed by the hash
    // of the full "path/file". Descriptor files share one database group, so flushing a group
    // would not single out one of them.
    const u32 key = Cinder::Crc32(file ? file : "").Value();
    char name[kDBNameSize];
    JoinName(name, path, file);
    u8 shared = 0;
    for (int i = 0; i < mnDescFiles; ++i) {
        DescFile& f = maDescFiles[i];
        if (f.key != key) continue;
        if (f.refCount < kCountKept) ++f.refCount;
        if (f.result) {
            const int result = f.result;
            QueueNumber(scriptCB, result);
            if (nativeCB) nativeCB(result, user);
            return;
        }
        shared = 1;
        break;
    }
    if (mnDescFiles >= kMaxDescFiles) {
        OSReport("Mission::LoadDesc - Error, '%s': %d descriptor files are loaded already\n", name,
                 kMaxDescFiles);
        VM::Error("Mission::LoadDesc - Error, '%s': %d descriptor files are loaded already", name,
                  kMaxDescFiles);
        QueueNumber(scriptCB, MISSION_LOAD_FAILED);
        if (nativeCB) nativeCB(MISSION_LOAD_FAILED, user);
        return;
    }
    DescFile& f = maDescFiles[mnDescFiles++];
    f = DescFile{key, 1, shared, 0, Locked(scriptCB), nativeCB, user, Cinder::Crc32(name).Value(), {}};
    // Copies exactly the 64 bytes of the field, so kDBNameSize must not be smaller than that.
    std::memcpy(f.name, name, sizeof f.name);
    if (!shared) DB_QFile(kDescGroup, name, DescLoadFileCB, reinterpret_cast<void*>(uintptr_t(key)));
}

void Mission::DescLoadFileCB(Database*, void* data, unsigned size, void* user, int code) {
    const u32 key = u32(uintptr_t(user));
    Mission* m = MissionMgr::GetCurrentMission();
    bool handedOn = false;
    // Answers are collected first and called after the loop, since a callback may change the table
    // being walked. An entry gives at most one answer, so the array cannot overflow.
    Answer answers[kMaxDescFiles];
    int n = 0;
    if (m) {
        for (int i = 0; i < m->mnDescFiles;) {
            DescFile& f = m->maDescFiles[i];
            if (f.key != key || f.result) {
                ++i;
                continue;
            }
            f.result = code;
            // Only the owning entry hands the buffer to the descriptor reader, and only once,
            // because the reader frees it.
            if (!f.shared && code == DB_LOADED && data && !handedOn) {
                DBFileQEntry entry{};
                entry.data = data;
                entry.size = size;
                std::memcpy(entry.name, f.name, sizeof entry.name);
                Dataset_ExtensionCB_ddf(&entry, ".ddf", nullptr); // frees the buffer
                handedOn = true;
            }
            answers[n++] = Answer{Locked(f.scriptCB), f.nativeCB, f.user};
            // i stays where it is after a removal, as the last entry has moved into this slot and
            // has not been looked at yet.
            if (f.shared)
                m->RemoveDescFile(i);
            else
                ++i;
        }
    }
    // A buffer nobody takes (no mission, or no entry waits for it any more) is freed here.
    if (!handedOn && data && code == DB_LOADED) Mem_Free(data);
    // n is above 0 only when there was a mission, so m is not null here.
    if (n) Deliver(m, answers, n, code, false, 0);
}

// Descriptor files have no list of waiting unloads: the file goes during this call, either when
// its last reference is dropped or at once with "now".
void Mission::UnloadDesc(const char* path, const char* file, int now) {
    const u32 key = Cinder::Crc32(file ? file : "").Value();
    char name[kDBNameSize];
    JoinName(name, path, file);
    const u32 fileId = Cinder::Crc32(name).Value();
    Answer answers[kMaxDescFiles];
    int n = 0;
    for (int i = mnDescFiles - 1; i >= 0; --i) {
        if (i >= mnDescFiles) continue;
        DescFile& f = maDescFiles[i];
        if (f.key != key) continue;
        // With a count of 2, the first plain unload leaves 1 and the entry stays; the second
        // reaches 0 and goes on to the removal below.
        if (!now) {
            if (f.refCount > 0 && f.refCount < kCountKept) --f.refCount;
            if (f.refCount > 0) continue;
        }
        if (!f.result)
            answers[n++] = Answer{Locked(f.scriptCB), f.nativeCB, f.user};
        else if (!f.shared)
            DescMgr::FlushFile(int(fileId));
        if (now && !f.shared && !f.result) DescMgr::FlushFile(int(fileId));
        // If the file was still loading, DescLoadFileCB will later find no entry for it and free
        // the buffer.
        RemoveDescFile(i);
    }
    // Callers whose load had not completed are told it was cancelled. This comes last because a
    // callback may delete the mission.
    if (n) Deliver(this, answers, n, DB_CANCELLED, false, 0);
}
