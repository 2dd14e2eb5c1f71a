/*
 * Drives one mission from creation to its outcome through static functions that act on a single
 * shared instance. The caller creates the manager, then a mission, loads it, waits for the phase
 * to move on, and starts it; from then on Update turns the flags the scripts set on the mission
 * into one-shot requests, which the caller collects by polling. Progress lives in two persistence
 * stores, game and mission: slot 0 holds what StartMission restores, and slot 1 holds the hub copy
 * that AbandonMission goes back to. Script callbacks can replace the mission or end the manager in
 * the middle of an update, so Update checks its pointers again after such calls.
 */
#include "game/mission_mgr.h"

#include <cstring>
#include <initializer_list>

#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/endian.h"
#include "core/script/script_mgr.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/stream_mgr.h"
#include "ai/ai_spatial_mgr.h"
#include "game/mission.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "player/player_mgr.h"

namespace {
unsigned sRunningForTest;

constexpr int kAnimStreamType = 7;
constexpr int kAnimStreamPriority = 200;

// The returned pointer leads into the store's own record, so callers change the next mission by
// writing through it. A record shorter than 4 bytes counts as absent: it gives null, or with
// `create` a new record holding 0, which GameRecordMission reports as no mission.
u8* GameRecord(bool create) {
    PersistenceMgr* store = GameState::GetGamePersistence();
    unsigned size = 0;
    u8* rec = static_cast<u8*>(store->Load(MissionMgr::kGameRecordKey, &size));
    if (rec && size >= 4) return rec;
    if (!create) return nullptr;
    rec = static_cast<u8*>(store->Save(MissionMgr::kGameRecordKey, 4));
    if (rec) WriteBE32(rec, 0);
    return rec;
}

u32 Done(const void* p) {
    return p ? ReadBE32(p) : 0;
}

void SetTableField(VM::VMObject* table, u32 key, VM::VMObject* value) {
    VM::VarType v{};
    VM::SetTable(&v, value);
    VM::SetTableVar(table, key, &v);
}
} // namespace

u32 MissionMgr::MissionsDone() {
    unsigned size = 0;
    // `size` stays 0 unless Load sets it, so a short record reads as no missions done instead of
    // being read past its end.
    const void* p = GameState::GetGamePersistence()->Load(kMissionsDoneKey, &size);
    return size >= 4 ? Done(p) : 0;
}

MissionMgr* MissionMgr::mpInstance = nullptr;

u32 MissionMgr::GameRecordMission() {
    const u8* rec = GameRecord(false);
    return rec ? ReadBE32(rec) : 0;
}

void MissionMgr::Create() {
    if (!mpInstance) mpInstance = new MissionMgr();
}

void MissionMgr::Destroy() {
    if (!mpInstance) return;
    delete mpInstance;
    mpInstance = nullptr;
}

// Makes sure the game record exists before anything reads it, then installs the lock hook for
// component data files and publishes the script global. The destructor undoes the last two.
MissionMgr::MissionMgr() {
    GameRecord(true);
    ComponentContainer::mpLockFileFn = Mission::LockDataFile;
    RegisterKestrel();
}

// The mission goes first, while the class tables and the script global it may use still exist; the
// tables go last. mpInstance still points here throughout, because Destroy clears it only after
// the delete.
MissionMgr::~MissionMgr() {
    if (mpMission) {
        delete mpMission;
        mpMission = nullptr;
    }
    // Pairs with the lock taken when the callback was set. Without a VM there is nothing left to
    // unlock, so the pointer is just dropped.
    if (mpCountdownCB && VM::IsCreated()) VM::UnlockObject(mpCountdownCB);
    mpCountdownCB = nullptr;
    // The hook is shared by all containers, so it is cleared only while it is still the one the
    // constructor installed.
    if (ComponentContainer::mpLockFileFn == Mission::LockDataFile) ComponentContainer::mpLockFileFn = nullptr;
    // The global goes with the class tables it names.
    if (VM::IsCreated()) {
        VM::VarType nil{};
        nil.SetNil();
        VM::SetVar(Cinder::Crc32("missionmgr"), &nil);
    }
    DestroyKestrelClass();
    Mission::DestroyKestrelClass();
}

// Without a VM the manager still works, just with no script global. The empty "save" table is set
// up here so that scripts can index missionmgr.save from the start.
void MissionMgr::RegisterKestrel() {
    if (!VM::IsCreated()) return;
    VM::VMObject* table = VM::NewTable(GetKestrelClass());
    if (!table) return;
    if (VM::VMObject* save = VM::NewTable(nullptr)) SetTableField(table, Cinder::Crc32("save"), save);
    VM::SetVarTable(Cinder::Crc32("missionmgr"), table);
}

// Mission lifecycle -------------------------------------------------------------------------------

Mission* MissionMgr::CreateMission(int nameKey) {
    MissionMgr* s = mpInstance;
    if (!s) return nullptr;
    // The old mission goes before the game record is read, so delayed calls that DestroyMission
    // runs can still affect which mission a key of 0 picks.
    if (s->mpMission) DestroyMission();
    // A key of 0 means the mission named by the game record. If that is 0 as well, the mission is
    // looked up with key 0.
    const int key = nameKey ? nameKey : int(GameRecordMission());
    Mission* m = new Mission(key);
    if (m && !m->mpDesc) {
        // Reported by the mission: a mission without its descriptor cannot be played.
        delete m;
        m = nullptr;
    }
    s->mpMission = m;
    return m;
}

// Copies each whole fixed-size field, so a buffer must be at least as large as the descriptor's
// field. Either pointer may be null to skip that part.
void MissionMgr::GetMissionCityData(char* path, char* file) {
    const Mission* m = GetCurrentMission();
    const MissionDesc* d = m ? m->mpDesc : nullptr;
    if (path) {
        if (d) std::memcpy(path, d->cityPath, sizeof d->cityPath);
        // With a descriptor the last byte of the copied field is forced to zero, so a full field
        // still ends. Without one, index 0 is written and the caller gets an empty string.
        path[d ? sizeof d->cityPath - 1 : 0] = 0;
    }
    if (file) {
        if (d) std::memcpy(file, d->cityFile, sizeof d->cityFile);
        file[d ? sizeof d->cityFile - 1 : 0] = 0;
    }
}

const char* MissionMgr::GetMissionPreMovie(int i) {
    const Mission* m = GetCurrentMission();
    // Only indices 0 and 1 name a movie; another index, or a missing mission, gives null.
    return m && m->mpDesc && i >= 0 && i < 2 ? m->mpDesc->preMovie[i] : nullptr;
}

const char* MissionMgr::GetMissionPostMovie(int i) {
    const Mission* m = GetCurrentMission();
    return m && m->mpDesc && i >= 0 && i < 2 ? m->mpDesc->postMovie[i] : nullptr;
}

// Only queues work and sets the phase; nothing is waited for. Call it after CreateMission, then
// poll IsMissionLoaded and LoadFailure.
void MissionMgr::LoadMission() {
    Mission* m = GetCurrentMission();
    if (!m) return;
    const MissionDesc* d = m->mpDesc;
    m->QueueScriptFiles();
    if (d && d->lockObjectCount > 0)
        if (CityMgr* city = CityMgrPub_GetCityMgr())
            city->AddPermanentObjects(d->lockObjectCount, d->lockObjects);
    if (d && d->streamAnimFile[0] && StreamMgr::Exists() &&
        !StreamMgr::AddStreamFile(kAnimStreamType, d->streamAnimFile, kAnimStreamPriority))
        m->SetLoadFailure("animation stream '%s' could not be opened", d->streamAnimFile);
    // Set even when the animation stream was refused, so IsMissionLoaded alone does not reveal the
    // failure; LoadFailure has to be polled too.
    m->mPhase = Mission::PHASE_LOADING;
}

bool MissionMgr::IsMissionLoaded() {
    const Mission* m = GetCurrentMission();
    if (!m) return false;
    const int p = m->mPhase;
    // Names the phases before loading is complete, so every other phase, the special scene
    // included, counts as loaded.
    return p != Mission::PHASE_CREATED && p != Mission::PHASE_LOADING && p != Mission::PHASE_PRELOADING;
}

void MissionMgr::MissionPreStartup() {
    if (Mission* m = GetCurrentMission()) m->mPhase = Mission::PHASE_PRESTARTUP;
}

bool MissionMgr::IsMissionPreStartupDone() {
    const Mission* m = GetCurrentMission();
    // With no mission the answer is yes, so a caller that polls for it does not wait on nothing.
    return !m || m->mPhase != Mission::PHASE_PRESTARTUP_WAIT;
}

const char* MissionMgr::LoadFailure() {
    const Mission* m = GetCurrentMission();
    return m ? m->LoadFailure() : nullptr;
}

// Needed after each restore of the stores: components and map cells hold state of their own, which
// would otherwise still be that of the time before the restore.
void MissionMgr::ReloadPersistence() {
    ComponentContainerMgr::ForcePersistenceLoad();
    MapCellMgr::PersistenceUpdate();
}

// Begins an attempt, the first or a repeat, from what slot 0 holds. The stores are restored before
// the checkpoint record and the save table are read, since both must come from the restored state.
void MissionMgr::StartMission() {
    GameState::RestoreMission(0);
    GameState::RestoreGame(0);
    ReloadPersistence();
    MissionMgr* s = mpInstance;
    Mission* m = GetCurrentMission();
    // A mission implies a manager, so `s` is valid from here on.
    if (!m) return;
    m->ReadCheckpointRecord();
    if (VM::VMObject* table = m->GetKestrelTable()) {
        // Each attempt gets new empty tables under these keys, so scripts do not find entries left
        // by the attempt before.
        for (u32 key : {Cinder::Crc32("timers").Value(), 0xD4E89D2Du, Cinder::Crc32("ai").Value(),
                        Cinder::Crc32("components").Value(), Cinder::Crc32("vehicles").Value()})
            if (VM::VMObject* t = VM::NewTable(nullptr)) SetTableField(table, key, t);
        // Unlike the tables above, "save" carries over: it comes from the saved state, and is
        // empty only when nothing could be loaded.
        VM::VMObject* save = Mission::LoadSaveTable();
        if (!save) save = VM::NewTable(nullptr);
        if (save) SetTableField(table, Cinder::Crc32("save"), save);
    }
    m->mbFinished = 0;
    m->mbFailed = 0;
    m->mbCheckpointSetThisRun = 0;
    s->mbDeathTaken = 0;
    // a new attempt: nothing of the last one's outcome is left for the game to take
    s->mbRestarting = s->mbGameOver = s->mbNextMission = s->mbSucceeded = 0;
    m->mPhase = Mission::PHASE_STARTUP;
    if (m->mpDesc) GameState::SetGlobalSaveID(int(m->mpDesc->globalSaveId));
    s->mState = STATE_RUNNING;
}

void MissionMgr::Update(float dt) {
    MissionMgr* s = mpInstance;
    if (!s) return;
    Mission* m = s->mpMission;
    // When idle or in a special scene the mission still ticks, but no death, failure or finish is
    // taken and the countdown stands still.
    if (s->mState != STATE_RUNNING) {
        if (m) m->Update(dt);
        return;
    }
    // A restart the player asked for wins over the end this frame would take of the attempt it
    // leaves (Restart chosen as the last enemy falls): nothing of that attempt is saved or counted,
    // and the new one is won or lost on its own. The game takes the request after this update.
    if (m && m->mbRestart) {
        // mbRestart itself stays set, as IsRestart is what consumes it; until then each running
        // update ends here.
        m->mbFinished = 0;
        m->mbFailed = 0;
        return;
    }
    // Once the scripts have taken a death over, PlayerMgr may go on reporting it, so mbDeathTaken
    // keeps it from counting again until StartMission.
    bool dead = !s->mbDeathTaken && PlayerMgr::IsDead();
    if (m && dead && !m->mbFailed && ScriptsTakeDeath(m)) {
        if (mpInstance != s) return; // the scripts ended the game's managers
        s->mbDeathTaken = 1;
        dead = false;
        // The scripts may have destroyed or replaced the mission during the call, so the old
        // pointer is not used again.
        m = s->mpMission;
    }
    // Tested before the finish, so an attempt that both failed and finished in one frame counts as
    // lost.
    if (m && (m->mbFailed || dead)) {
        m->mbFailed = 0;
        s->mbRestarting = 1;
        s->mbCountdownRunning = 0;
        s->mState = STATE_IDLE;
        return;
    }
    if (m && m->mbFinished) {
        m->mbFinished = 0;
        s->mbSucceeded = 1;
        const u32 key = m->mFinishKey;
        // Counts each finish but kFinishNoSave, game over and title included: a stored 4 becomes
        // 5, and a missing record becomes 1.
        if (key != kFinishNoSave) {
            const u32 done = MissionsDone() + 1;
            if (void* rec = GameState::GetGamePersistence()->Save(kMissionsDoneKey, 4)) WriteBE32(rec, done);
        }
        if (key == kFinishGameOver) {
            PlayerMgr::UpdateGameState();
            GameState::StoreGame(0);
            s->mbGameOver = 1;
        } else if (key != kFinishTitle && key != kFinishNoSave) {
            // Any other key names the next mission. The checkpoint is saved while the record still
            // holds its old key.
            m->SaveCheckpoint();
            // Leaving the hub also fills slot 1, before the record changes, so AbandonMission
            // returns to a game that does not yet name the mission chosen here.
            if (m->mpDesc && m->mpDesc->isHub) {
                GameState::StoreMission(1);
                GameState::StoreGame(1);
            }
            // The key has to be in the record before StoreGame(0), or the saved game would still
            // name the old mission.
            if (u8* rec = GameRecord(true)) WriteBE32(rec, key);
            GameState::FlushMission();
            GameState::StoreMission(0);
            GameState::StoreGame(0);
            s->mbNextMission = 1;
        }
        // Leaving the running state makes the outcome count once; the caller learns of it from the
        // flags.
        s->mState = STATE_IDLE;
        return;
    }
    if (m) m->Update(dt);
    // The mission's update runs scripts that may destroy the manager, so `s` is compared before it
    // is used again.
    if (mpInstance != s || !s->mbCountdownRunning) return;
    s->mCountdownRemaining -= dt;
    // Strictly below zero: with 0.01 left and a step of 0.016 the value becomes -0.006 and the
    // callback fires, while exactly 0 waits for the next frame.
    if (s->mCountdownRemaining < 0) {
        // Cleared before the call, so a callback that starts a new countdown keeps it running.
        s->mbCountdownRunning = 0;
        if (VM::VMObject* cb = s->mpCountdownCB) {
            // Held through the call: the callback may replace itself.
            VM::LockObject(cb);
            VM::Call(cb, VM::GetSafeStackIndex(), 0, -1);
            VM::UnlockObject(cb);
        }
    }
}

// Asks the scripts whether they take the player's death over (kPlayerDeadFn with the mission's table).
bool MissionMgr::ScriptsTakeDeath(Mission* m) {
    if (!VM::IsCreated()) return false;
    const VM::VarType* fn = VM::GetVar(kPlayerDeadFn);
    VM::VMObject* table = m->GetKestrelTable();
    if (!fn || fn->type != VM::TYPE_FUNCTION || !table) return false;
    const int safe = VM::GetSafeStackIndex();
    VM::SetTable(VM::GetStack(safe), table);
    // The answer comes back in this slot; setting it to nil first makes a function that returns
    // nothing count as a refusal.
    VM::GetStack(safe + 1)->SetNil();
    VM::Call(kPlayerDeadFn, safe, 1, safe + 1);
    return VM::GetAsBool(safe + 1);
}

namespace {
// Reads and clears in one step, so each request is reported to one caller only, and a second poll
// in the same frame gets false.
bool Take(s32& flag) {
    const bool r = flag != 0;
    flag = 0;
    return r;
}
} // namespace

bool MissionMgr::IsRestarting() {
    return mpInstance && Take(mpInstance->mbRestarting);
}

bool MissionMgr::IsGameOver() {
    return mpInstance && Take(mpInstance->mbGameOver);
}

bool MissionMgr::IsNextMission() {
    return mpInstance && Take(mpInstance->mbNextMission);
}

// Consumes the request that Update leaves on the mission. Polling it before Update would hide the
// request, and a finish in that frame would then be taken.
bool MissionMgr::IsRestart() {
    Mission* m = GetCurrentMission();
    if (!m) return false;
    const bool r = m->mbRestart != 0;
    m->mbRestart = 0;
    return r;
}

bool MissionMgr::IsMissionFadeAtEnd() {
    const Mission* m = GetCurrentMission();
    return m && m->mpDesc && m->mpDesc->fadeAtEnd;
}

void MissionMgr::GetMissionCheckpointMarker(int* marker, int* carMarker, int* spline) {
    const Mission* m = GetCurrentMission();
    const MissionDesc* d = m ? m->mpDesc : nullptr;
    const int c = m ? m->mCheckpoint : -1;
    // A checkpoint index from a script or a saved record may name no checkpoint: none is given.
    const bool valid = d && c >= 0 && c < d->checkpointCount && c < MissionDesc::kMaxCheckpoints;
    const MissionDesc::Checkpoint none{};
    // An invalid index falls back to the zeroed entry: with a count of 3, index 3 or -1 gives 0
    // for each value.
    const MissionDesc::Checkpoint& cp = valid ? d->checkpoints[c] : none;
    if (carMarker) *carMarker = int(cp.carMarker);
    if (spline) {
        *spline = int(cp.spline);
        if (marker) {
            *marker = int(cp.marker);
            // The override replaces the checkpoint's marker only until a checkpoint is set in this
            // run; afterwards the marker reached wins.
            if (m && m->mStartMarkerOverride && !m->mbCheckpointSetThisRun)
                *marker = int(m->mStartMarkerOverride);
        }
    }
}

// Goes back to the copy stored when the hub was left. That copy is written to slot 0 as well,
// since StartMission restores from there. In the hub itself there is nothing to go back to.
void MissionMgr::AbandonMission() {
    const Mission* m = GetCurrentMission();
    if (m && m->mpDesc && m->mpDesc->isHub) return;
    GameState::RestoreMission(1);
    GameState::RestoreGame(1);
    GameState::StoreMission(0);
    GameState::StoreGame(0);
    ReloadPersistence();
}

void MissionMgr::FinishMission() {
    // A finished attempt takes no outcome until the mission starts again (StartMission): what its
    // scripts still end with (a delayed call of its last enemy's death) is not saved or counted.
    if (mpInstance) mpInstance->mState = STATE_IDLE;
    if (Mission* m = GetCurrentMission()) m->Finish();
    DScriptMgr::ExecuteDelayedCalls();
}

void MissionMgr::SetUnloading(char flag) {
    if (Mission* m = GetCurrentMission()) m->mbUnloading = u8(flag);
}

void MissionMgr::DestroyMission() {
    if (!mpInstance) return;
    Mission* m = mpInstance->mpMission;
    // Cleared before the delete, so code that runs during destruction or in the delayed calls
    // finds no current mission.
    mpInstance->mpMission = nullptr;
    delete m;
    DScriptMgr::ExecuteDelayedCalls();
}

// The key is written before the stores are saved, so the saved game already names the new mission
// for CreateMission(0).
void MissionMgr::NewMissionGameState(int nameKey) {
    if (u8* rec = GameRecord(true)) WriteBE32(rec, u32(nameKey));
    GameState::FlushMission();
    GameState::StoreMission(0);
    GameState::StoreGame(0);
}

int MissionMgr::IsObjectActive(unsigned key) {
    if (key == 0) return 1;
    if (const Mission* m = GetCurrentMission()) return key == m->mNameKey ? 1 : 0;
    // The test key counts only without a manager; a manager with no mission falls through to
    // kNoMissionKey.
    if (!mpInstance && sRunningForTest) return key == sRunningForTest ? 1 : 0;
    return key == kNoMissionKey ? 1 : 0;
}

void MissionMgr::SetRunningMissionForTest(unsigned key) {
    sRunningForTest = key;
}
