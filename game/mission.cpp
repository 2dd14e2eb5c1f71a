// The mission: construction, phases, the end of a run and teardown, the checkpoint record.
#include "game/mission.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ai/ai_encounter_zone_component.h"
#include "ai/ai_spatial_mgr.h"
#include "sound/ai_vo_manager.h"
#include "anim/skel_anim_cache.h"
#include "character/person_sim_mgr.h"
#include "core/components/component_container_mgr.h"
#include "core/endian.h"
#include "core/files/database.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/singleton.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/stream_mgr.h"
#include "game/mission_mgr.h"
#include "host/dvd/dvd.h"
#include "host/os/os.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/gamma_ramp_desc.h"

namespace {

constexpr u32 kMissionType = Cinder::Crc32("mission");
constexpr u32 kGammaRampType = Cinder::Crc32("gammaramp");
// Stream type and priority of the mission's animation stream.
constexpr int kAnimStreamType = 7;
constexpr int kAnimStreamPriority = 200;
constexpr int kMaxZones = 50;

Cinder::Sound::SoundMgr* Sound() {
    return Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance();
}

// No city manager counts as idle, so a mission without a city is not held in its loading phases.
bool CityIdle() {
    CityMgr* city = CityMgrPub_GetCityMgr();
    return !city || city->isIdle();
}

// Key 0 stands for a hook the descriptor does not name. The global is looked up on each call, so a
// function defined by a script that loads later is found.
bool HasFunction(u32 key) {
    if (!key || !VM::IsCreated()) return false;
    const VM::VarType* v = VM::GetVar(key);
    return v && v->type == VM::TYPE_FUNCTION;
}

} // namespace

// A missing descriptor does not stop construction: the reason is recorded and mpDesc stays null,
// which is why the other methods test it. A mission without a gamma ramp of its own takes the
// default one.
Mission::Mission(int nameKey) : mNameKey(u32(nameKey)) {
    OSHost_Trace("mission: %08x is made\n", mNameKey);
    mpDesc = static_cast<const MissionDesc*>(DescMgr::FindID(nameKey, int(kMissionType)));
    mpGammaRamp = static_cast<const GammaRampDesc*>(DescMgr::FindID(nameKey, int(kGammaRampType)));
    if (!mpGammaRamp)
        mpGammaRamp =
            static_cast<const GammaRampDesc*>(DescMgr::FindID(int(kDefaultGammaRamp), int(kGammaRampType)));
    if (!mpDesc) {
        SetLoadFailure("no mission descriptor 0x%08x is loaded", mNameKey);
        return;
    }
    if (mpDesc->fevFile) Sound()->LoadBank(Cinder::Crc32::FromKey(mpDesc->fevFile));
}

// The order matters: the unload hook runs first, while the mission's scripts are still loaded, and
// the scripts go near the end. The descriptor is read to the last line, after descriptor files
// have been flushed, so mpDesc has to stay readable throughout; DescsGoing can give it a copy to
// point at.
Mission::~Mission() {
    if (spAnswering == this) spAnswering = nullptr;
    if (mpDesc) CallHook(mpDesc->unload, 0, -1);
    mbUnloading = 0;
    if (mpDesc && mpDesc->lockObjectCount > 0) {
        if (CityMgr* city = CityMgrPub_GetCityMgr())
            city->RemovePermanentObjects(mpDesc->lockObjectCount, mpDesc->lockObjects);
    }
    Component* zones[kMaxZones];
    const int n = ComponentContainerMgr::GetAllComponentsByType(int(AiEncounterZoneComponent::kTypeId), zones,
                                                                kMaxZones);
    for (int i = 0; i < n; ++i)
        static_cast<AiEncounterZoneComponent*>(zones[i])->ForceUnload();
    DB_Flush(kScriptGroup);
    if (StreamMgr::Exists()) StreamMgr::RemoveStreamFile(kAnimStreamType, kAnimStreamPriority);
    // Script callbacks still held by data files and pending unloads are released here without
    // being called.
    for (DataFile& f : maDataFiles) {
        if (f.key) DB_Flush(s32(f.key));
        Unlock(f.scriptCB);
    }
    for (PendingUnload& u : maPendingUnloads)
        Unlock(u.scriptCB);
    // Taken from last to first. A file marked shared is not flushed, but its callback reference is
    // still released.
    for (int i = mnDescFiles - 1; i >= 0; --i) {
        if (!maDescFiles[i].shared) DescMgr::FlushFile(int(maDescFiles[i].fileId));
        Unlock(maDescFiles[i].scriptCB);
    }
    if (mpDesc) {
        for (int i = 0; i < mpDesc->fileCount && i < MissionDesc::kMaxFiles; ++i)
            if (VM::IsCreated()) DScriptMgr::UnloadScript(mpDesc->files[i].name, 0);
        if (mpDesc->fevFile) Sound()->UnloadBank(Cinder::Crc32::FromKey(mpDesc->fevFile));
    }
}

// Must run while the departing descriptors can still be read, as it copies from them and points
// the mission at the copies. The test against the kept copy makes a second call leave it alone.
void Mission::DescsGoing() {
    if (mpDesc && mpDesc != mpKeptDesc.get() && DescMgr::IsGoing(mpDesc)) {
        mpKeptDesc = std::make_unique<MissionDesc>(*mpDesc);
        mpDesc = mpKeptDesc.get();
    }
    if (mpGammaRamp && mpGammaRamp != mpKeptGammaRamp.get() && DescMgr::IsGoing(mpGammaRamp)) {
        mpKeptGammaRamp = std::make_unique<GammaRampDesc>(*mpGammaRamp);
        mpGammaRamp = mpKeptGammaRamp.get();
    }
}

bool Mission::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

void Mission::SetLoadFailure(const char* format, ...) {
    // An empty text means no failure so far. vsnprintf cuts a long reason to the buffer, always
    // ending it with a zero.
    if (maLoadFailure[0]) return; // the first reason stands
    va_list args;
    va_start(args, format);
    std::vsnprintf(maLoadFailure, sizeof maLoadFailure, format, args);
    va_end(args);
    OSReport("Mission 0x%08x: %s\n", mNameKey, maLoadFailure);
}

// Hands its argument back so that a reference can be locked and stored in one expression; null
// passes through. Each lock needs one Unlock.
VM::VMObject* Mission::Locked(VM::VMObject* fn) {
    if (fn) VM::LockObject(fn);
    return fn;
}

// Clears the caller's pointer, so a second call on it does nothing. Once the script machine is
// gone only the pointer is cleared.
void Mission::Unlock(VM::VMObject*& fn) {
    if (fn && VM::IsCreated()) VM::UnlockObject(fn);
    fn = nullptr;
}

// Calls the global script function `key`, when there is one, with the arguments already placed
// from the safe stack index; the result (when asked) goes to the slot given relative to the frame.
void Mission::CallHook(u32 key, int nargs, int resultSlot) {
    if (!HasFunction(key)) return;
    // The safe index is read again here, so it must still be the one from which the caller placed
    // the arguments.
    VM::Call(key, VM::GetSafeStackIndex(), nargs, resultSlot);
}

// Checkpoint record -------------------------------------------------------------------------------

void Mission::WriteCheckpointRecord() {
    // The record is big-endian: checkpoint in bytes 0 to 3, start marker in 4 to 7, then the
    // script's save image from byte 8. Checkpoint 3 is stored as 00 00 00 03.
    PersistenceMgr* store = GameState::GetMissionPersistence();
    u8* rec = static_cast<u8*>(store->Save(kCheckpointRecordKey, kCheckpointRecordSize));
    if (!rec) return;
    WriteBE32(rec, u32(mCheckpoint));
    WriteBE32(rec + 4, mStartMarkerOverride);
    // Clears the whole image area first, so bytes the saved table does not fill carry nothing from
    // an earlier record.
    std::memset(rec + 8, 0, kSaveImageSize);
    VM::VMObject* table = GetKestrelTable();
    const VM::VarType* save = table ? VM::GetTableVar(table, Cinder::Crc32("save")) : nullptr;
    // Without a "save" table the image is just an end mark.
    if (save && save->type == VM::TYPE_TABLE)
        DScriptMgr::SaveTable(save->Object(), reinterpret_cast<char*>(rec + 8), kSaveImageSize, 0);
    else
        WriteBE32(rec + 8, DScriptMgr::kSaveEnd);
}

// Takes only the 8-byte header; LoadSaveTable reads the rest. With no record, or a shorter one,
// both values fall to 0, so nothing from an earlier run lingers.
bool Mission::ReadCheckpointRecord() {
    unsigned size = 0;
    const u8* rec =
        static_cast<const u8*>(GameState::GetMissionPersistence()->Load(kCheckpointRecordKey, &size));
    if (!rec || size < 8) {
        mCheckpoint = 0;
        mStartMarkerOverride = 0;
        return false;
    }
    mCheckpoint = s32(ReadBE32(rec));
    mStartMarkerOverride = ReadBE32(rec + 4);
    return true;
}

VM::VMObject* Mission::LoadSaveTable() {
    unsigned size = 0;
    const u8* rec =
        static_cast<const u8*>(GameState::GetMissionPersistence()->Load(kCheckpointRecordKey, &size));
    if (!rec || size < 8) return nullptr;
    // The image is read within the record's bytes and never past its 1024.
    int image = int(size) - 8;
    if (image > kSaveImageSize) image = kSaveImageSize;
    // The bounds are offsets from the start of the record. A record of 520 bytes is read from 8 to
    // 520; one of 2000 bytes is cut to the range 8 to 1032.
    return DScriptMgr::LoadTable(reinterpret_cast<const char*>(rec), 8, 8 + image);
}

// Phases ----------------------------------------------------------------------------------------------

void Mission::Update(float dt) {
    mLastDt = dt;
    UpdateDataFiles();
    const int safe = VM::GetSafeStackIndex();
    // One phase is handled per call, so a change made here takes effect at the next Update.
    // PHASE_LOADED has no case: the mission rests there until something outside this switch moves
    // it on.
    switch (mPhase) {
    case PHASE_LOADING:
        if (DB_Pending() == 0 && CityIdle() && StreamMgr::isIdle()) {
            SkelAnimCache::CollectAnim();
            ReadCheckpointRecord();
            // The phase moves on before the hook is called, so a phase set during the hook is not
            // overwritten.
            mPhase = PHASE_PRELOADING;
            if (mpDesc) CallHook(mpDesc->preload, 0, -1);
        }
        break;
    case PHASE_PRELOADING:
        // The database and the city are asked again, since the preload hook may have given them
        // new work.
        if (PersonSimMgr::IsPreloadingDone() && DB_Pending() == 0 && CityIdle()) mPhase = PHASE_LOADED;
        break;
    case PHASE_PRESTARTUP:
        mPhase = PHASE_PRESTARTUP_WAIT;
        if (mpDesc && HasFunction(mpDesc->preStartup)) {
            VM::SetTable(VM::GetStack(safe), GetKestrelTable());
            CallHook(mpDesc->preStartup, 1, -1);
        }
        break;
    case PHASE_PRESTARTUP_WAIT:
        if (mpDesc) Sound()->mpCurrentWorldPath = mpDesc->cityPath;
        if (mpDesc && HasFunction(mpDesc->preStartupDone)) {
            VM::VarType* result = VM::GetStack(safe);
            // Cleared so that a leftover value cannot pass for the answer. A false result keeps
            // the phase and the hook is asked again next frame; without a hook the wait ends at
            // once.
            result->SetNil();
            CallHook(mpDesc->preStartupDone, 0, safe);
            if (!VM::GetAsBool(VM::GetStack(safe))) break;
        }
        // Tested again because the hook may itself have changed the phase.
        if (mPhase == PHASE_PRESTARTUP_WAIT) mPhase = PHASE_STARTUP;
        break;
    case PHASE_STARTUP:
        mPhase = PHASE_RUNNING;
        if (mpDesc && HasFunction(mpDesc->startup)) {
            VM::SetTable(VM::GetStack(safe), GetKestrelTable());
            // Queued rather than called, so the phase is already PHASE_RUNNING when startup runs.
            DScriptMgr::DelayedCall(mpDesc->startup, 1, safe);
        }
        break;
    case PHASE_RUNNING:
        if (!mpDesc) break;
        // The update hook gets the mission's table and the frame time, the camera hook only the
        // stored user value. Both reuse the same stack slots, so each call's arguments are placed
        // just before it.
        if (HasFunction(mpDesc->update)) {
            VM::SetTable(VM::GetStack(safe), GetKestrelTable());
            VM::SetNumber(VM::GetStack(safe + 1), dt);
            CallHook(mpDesc->update, 2, -1);
        }
        if (HasFunction(mpDesc->camUpdate)) {
            VM::GetStack(safe)->Set(VM::TYPE_USERDATA, mCamUpdateArg);
            CallHook(mpDesc->camUpdate, 1, -1);
        }
        break;
    default:
        break;
    }
}

namespace {
struct Snapshot {
    std::vector<VM::VarType> values;
};
} // namespace

// Copies the entries that are live objects at this moment, leaving plain values and ended objects
// out.
void Mission::DestroyTableEntriesCB(int, VM::VarType* entry, void* user) {
    if (KestrelObject::IsCreated(entry)) static_cast<Snapshot*>(user)->values.push_back(*entry);
}

// Ends a run without unloading the mission: its objects are destroyed table by table, queued
// script calls are run, the cleanup hook is called, and the phase returns to PHASE_LOADED with the
// descriptor and scripts still in place.
void Mission::Finish() {
    static const u32 kTables[] = {Cinder::Crc32("timers"), 0xD4E89D2D, Cinder::Crc32("ai"),
                                  Cinder::Crc32("components"), Cinder::Crc32("vehicles")};
    VM::VMObject* self = GetKestrelTable();
    for (u32 tableKey : kTables) {
        const VM::VarType* t = self ? VM::GetTableVar(self, tableKey) : nullptr;
        if (!t || t->type != VM::TYPE_TABLE) continue;
        // The objects are taken first and each is asked again before its call: destroying one may
        // change the table or end its neighbours.
        Snapshot snap;
        VM::TableCall(t->Object(), DestroyTableEntriesCB, &snap);
        const u32 fnKey =
            tableKey == Cinder::Crc32("components") ? Cinder::Crc32("release") : Cinder::Crc32("destroy");
        // All the values gain a reference before the first call, so an object that a neighbour's
        // destruction drops from its table can still be examined when its turn comes.
        for (VM::VarType& v : snap.values)
            VM::IncreaseObjectRef(&v);
        for (VM::VarType& v : snap.values) {
            // If destroying the first object also ends the second, the second fails this test and
            // is not destroyed twice.
            if (!KestrelObject::IsCreated(&v)) continue;
            const VM::VarType* fn = VM::GetTableVar(v.Object(), fnKey);
            if (!fn || fn->type != VM::TYPE_FUNCTION) continue;
            const int safe = VM::GetSafeStackIndex();
            *VM::GetStack(safe) = v;
            // The object itself is the only argument, as in a method call.
            VM::Call(fn->Object(), safe, 1, -1);
        }
        for (VM::VarType& v : snap.values)
            VM::DecreaseObjectRef(&v);
    }
    // Runs calls still queued, including those the destroy functions just added, before the
    // cleanup hook; Flush then follows so the hook starts after both.
    DScriptMgr::ExecuteDelayedCalls();
    DScriptMgr::Flush();
    if (mpDesc && HasFunction(mpDesc->cleanup)) {
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(VM::GetStack(safe), GetKestrelTable());
        // Tells the hook whether the mission is being unloaded or only ending a run; the flag is
        // reset once the hook has seen it.
        VM::SetBool(VM::GetStack(safe + 1), mbUnloading ? 1 : 0);
        CallHook(mpDesc->cleanup, 2, -1);
    }
    mbUnloading = 0;
    AiSpatialMgr::AiCreateRequestPurgeMission(this);
    AiVoManager::Flush();
    mPhase = PHASE_LOADED;
}

void Mission::ClrAiTable(int nameKey) {
    VM::VMObject* self = GetKestrelTable();
    const VM::VarType* ai = self ? VM::GetTableVar(self, Cinder::Crc32("ai")) : nullptr;
    if (!ai || ai->type != VM::TYPE_TABLE) return;
    VM::VarType nil{};
    nil.SetNil();
    // Storing nil removes the entry, so the table no longer refers to the object.
    VM::SetTableVar(ai->Object(), u32(nameKey), &nil);
}

// The mission's script files ------------------------------------------------------------------------

void Mission::QueueScriptFiles() {
    if (!mpDesc) return;
    const int n = mpDesc->fileCount;
    for (int i = 0; i < n && i < MissionDesc::kMaxFiles; ++i) {
        if (!mpDesc->files[i].name[0]) continue;
        // The index travels as the user value, not a pointer to the mission, which could be
        // deleted before the load ends. Files with empty names are skipped without renumbering, so
        // the index still matches the descriptor's list.
        DB_QFile(kScriptGroup, mpDesc->files[i].name, ScriptLoadFileCB, reinterpret_cast<void*>(intptr_t(i)));
    }
}

void Mission::ScriptLoadFileCB(Database*, void* data, unsigned size, void* user, int code) {
    Mission* m = MissionMgr::GetCurrentMission();
    const int i = int(intptr_t(user));
    // The mission is looked up again on arrival, and the index is checked against its descriptor
    // before any name is read.
    const bool ours = m && m->mpDesc && i >= 0 && i < m->mpDesc->fileCount && i < MissionDesc::kMaxFiles;
    if (code == DB_LOADED && data) {
        // a damaged script file is a damaged disc: the game shows the disc error page
        if (ours &&
            !DScriptMgr::LoadScript(static_cast<const char*>(data), int(size), m->mpDesc->files[i].name)) {
            m->SetLoadFailure("script file '%s' was refused: %s", m->mpDesc->files[i].name, VM::LastError());
            DVDHost_NoteDamaged(m->mpDesc->files[i].name);
        }
        // The buffer is freed here whether or not the script was accepted, and also when no
        // mission claims it.
        Mem_Free(data);
        return;
    }
    // A file that was already loaded is no failure. A cancelled load records a reason but does not
    // mark the disc as damaged; other codes do both.
    if (ours && code != DB_ALREADY_LOADED) {
        m->SetLoadFailure("script file '%s' did not load (%s)", m->mpDesc->files[i].name,
                          code == DB_CANCELLED ? "cancelled" : "missing or unreadable");
        if (code != DB_CANCELLED) DVDHost_NoteDamaged(m->mpDesc->files[i].name);
    }
}
