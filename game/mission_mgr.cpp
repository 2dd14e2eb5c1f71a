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

void SetTableField(VM::VMObject* table, u32 key, VM::VMObject* value) {
    VM::VarType v{};
    VM::SetTable(&v, value);
    VM::SetTableVar(table, key, &v);
}
} // namespace

MissionMgr* MissionMgr::mpInstance = nullptr;

u32 MissionMgr_SavedMission() {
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

MissionMgr::MissionMgr() {
    GameRecord(true);
    ComponentContainer::mpLockFileFn = Mission::LockDataFile;
    RegisterKestrel();
}

MissionMgr::~MissionMgr() {
    if (mpMission) {
        delete mpMission;
        mpMission = nullptr;
    }
    if (mpCountdownCB && VM::IsCreated()) VM::UnlockObject(mpCountdownCB);
    mpCountdownCB = nullptr;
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

void MissionMgr::RegisterKestrel() {
    if (!VM::IsCreated()) return;
    VM::VMObject* table = VM::NewTable(GetKestrelClass());
    if (!table) return;
    if (VM::VMObject* save = VM::NewTable(nullptr)) SetTableField(table, Cinder::Crc32("save"), save);
    VM::SetVarTable(Cinder::Crc32("missionmgr"), table);
}

// Mission lifecycle -------------------------------------------------------------------------------

Mission* MissionMgr::CreateMission(int nameKey) {
    if (mpMission) DestroyMission();
    const int key = nameKey ? nameKey : int(MissionMgr_SavedMission());
    mpMission = new Mission(key);
    return mpMission;
}

void MissionMgr::GetMissionCityData(char* path, char* file) {
    const MissionDesc* d = mpMission ? mpMission->mpDesc : nullptr;
    if (path) {
        std::memcpy(path, d ? d->citypath : "", d ? sizeof d->citypath : 1);
        if (d) path[sizeof d->citypath - 1] = 0;
    }
    if (file) {
        std::memcpy(file, d ? d->cityfile : "", d ? sizeof d->cityfile : 1);
        if (d) file[sizeof d->cityfile - 1] = 0;
    }
}

const char* MissionMgr::GetMissionPreMovie(int i) {
    const MissionDesc* d = mpMission ? mpMission->mpDesc : nullptr;
    return d && i >= 0 && i < 2 ? d->premovie[i] : nullptr;
}

const char* MissionMgr::GetMissionPostMovie(int i) {
    const MissionDesc* d = mpMission ? mpMission->mpDesc : nullptr;
    return d && i >= 0 && i < 2 ? d->postmovie[i] : nullptr;
}

void MissionMgr::LoadMission() {
    if (!mpMission) return;
    const MissionDesc* d = mpMission->mpDesc;
    mpMission->QueueScriptFiles();
    if (d && d->lockObjectCount > 0)
        if (CityMgr* city = CityMgrPub_GetCityMgr())
            city->AddPermanentObjects(d->lockObjectCount, d->lockObjects);
    if (d && d->streamanimfile[0] && StreamMgr::Exists() &&
        !StreamMgr::AddStreamFile(kAnimStreamType, d->streamanimfile, kAnimStreamPriority))
        mpMission->SetLoadFailure("animation stream '%s' could not be opened", d->streamanimfile);
    mpMission->mPhase = Mission::PHASE_LOADING;
}

bool MissionMgr::IsMissionLoaded() {
    if (!mpMission) return false;
    const int p = mpMission->mPhase;
    return p != Mission::PHASE_CREATED && p != Mission::PHASE_LOADING && p != Mission::PHASE_PRELOADING;
}

void MissionMgr::MissionPreStartup() {
    if (mpMission) mpMission->mPhase = Mission::PHASE_PRESTARTUP;
}

bool MissionMgr::IsMissionPreStartupDone() {
    return !mpMission || mpMission->mPhase != Mission::PHASE_PRESTARTUP_WAIT;
}

const char* MissionMgr::LoadFailure() const {
    return mpMission ? mpMission->LoadFailure() : nullptr;
}

void MissionMgr::ReloadPersistence() {
    ComponentContainerMgr::ForcePersistenceLoad();
    MapCellMgr::PersistenceUpdate();
}

void MissionMgr::StartMission() {
    GameState::RestoreMission(0);
    GameState::RestoreGame(0);
    ReloadPersistence();
    if (!mpMission) return;
    mpMission->ReadCheckpointRecord();
    if (VM::VMObject* table = mpMission->GetKestrelTable()) {
        for (u32 key : {Cinder::Crc32("timers").Value(), 0xD4E89D2Du, Cinder::Crc32("ai").Value(),
                        Cinder::Crc32("components").Value(), Cinder::Crc32("vehicles").Value()})
            if (VM::VMObject* t = VM::NewTable(nullptr)) SetTableField(table, key, t);
        VM::VMObject* save = Mission::LoadSaveTable();
        if (!save) save = VM::NewTable(nullptr);
        if (save) SetTableField(table, Cinder::Crc32("save"), save);
    }
    mpMission->mbFinished = 0;
    mpMission->mbFailed = 0;
    mpMission->mbCheckpointSetThisRun = 0;
    mpMission->mPhase = Mission::PHASE_STARTUP;
    if (mpMission->mpDesc) GameState::SetGlobalSaveID(int(mpMission->mpDesc->globalsaveid));
    mState = STATE_RUNNING;
}

void MissionMgr::Update(float dt) {
    if (mState != STATE_RUNNING) {
        if (mpMission) mpMission->Update(dt);
        return;
    }
    Mission* m = mpMission;
    if (m && (m->mbFailed || PlayerMgr::IsDead())) {
        m->mbFailed = 0;
        mbRestarting = 1;
        mbCountdownRunning = 0;
        mState = STATE_IDLE;
        return;
    }
    if (m && m->mbFinished) {
        m->mbFinished = 0;
        mbSucceeded = 1;
        const u32 key = m->mFinishKey;
        if (key == kFinishGameOver) {
            PlayerMgr::UpdateGameState();
            GameState::StoreGame(0);
            mbGameOver = 1;
        } else if (key != kFinishTitle && key != kFinishNoSave) {
            m->SaveCheckpoint();
            if (m->mpDesc && m->mpDesc->ishub) {
                GameState::StoreMission(1);
                GameState::StoreGame(1);
            }
            if (u8* rec = GameRecord(true)) WriteBE32(rec, key);
            GameState::FlushMission();
            GameState::StoreMission(0);
            GameState::StoreGame(0);
            mbNextMission = 1;
        }
        mState = STATE_IDLE;
        return;
    }
    if (m) m->Update(dt);
    if (mbCountdownRunning) {
        mCountdownRemaining -= dt;
        if (mCountdownRemaining < 0) {
            mbCountdownRunning = 0;
            if (VM::VMObject* cb = mpCountdownCB) {
                // Held through the call: the callback may replace itself.
                VM::LockObject(cb);
                VM::Call(cb, VM::GetSafeStackIndex(), 0, -1);
                VM::UnlockObject(cb);
            }
        }
    }
}

int MissionMgr::IsRestarting() {
    const int r = mbRestarting;
    mbRestarting = 0;
    return r;
}

int MissionMgr::IsGameOver() {
    const int r = mbGameOver;
    mbGameOver = 0;
    return r;
}

int MissionMgr::IsNextMission() {
    const int r = mbNextMission;
    mbNextMission = 0;
    return r;
}

int MissionMgr::IsRestart() {
    if (!mpMission) return 0;
    const int r = mpMission->mbRestart;
    mpMission->mbRestart = 0;
    return r;
}

int MissionMgr::IsMissionFadeAtEnd() {
    return mpMission && mpMission->mpDesc ? int(mpMission->mpDesc->fadeatend) : 0;
}

void MissionMgr::GetMissionCheckpointMarker(int* marker, int* carMarker, int* spline) {
    const MissionDesc* d = mpMission ? mpMission->mpDesc : nullptr;
    const int c = mpMission ? mpMission->mCheckpoint : -1;
    // A checkpoint index from a script or a saved record may name no checkpoint: none is given.
    const bool valid = d && c >= 0 && c < d->checkpointCount && c < MissionDesc::kMaxCheckpoints;
    const MissionCheckpoint none{};
    const MissionCheckpoint& cp = valid ? d->checkpoints[c] : none;
    if (carMarker) *carMarker = int(cp.carMarker);
    if (spline) {
        *spline = int(cp.spline);
        if (marker) {
            *marker = int(cp.marker);
            if (mpMission && mpMission->mStartMarkerOverride && !mpMission->mbCheckpointSetThisRun)
                *marker = int(mpMission->mStartMarkerOverride);
        }
    }
}

void MissionMgr::AbandonMission() {
    if (mpMission && mpMission->mpDesc && mpMission->mpDesc->ishub) return;
    GameState::RestoreMission(1);
    GameState::RestoreGame(1);
    GameState::StoreMission(0);
    GameState::StoreGame(0);
    ReloadPersistence();
}

void MissionMgr::FinishMission() {
    if (mpMission) mpMission->Finish();
    DScriptMgr::ExecuteDelayedCalls();
}

void MissionMgr::SetUnloading(char flag) {
    if (mpMission) mpMission->mbUnloading = u8(flag);
}

void MissionMgr::DestroyMission() {
    Mission* m = mpMission;
    mpMission = nullptr;
    delete m;
    DScriptMgr::ExecuteDelayedCalls();
}

void MissionMgr::NewMissionGameState(int nameKey) {
    if (u8* rec = GameRecord(true)) WriteBE32(rec, u32(nameKey));
    GameState::FlushMission();
    GameState::StoreMission(0);
    GameState::StoreGame(0);
}

int MissionMgr::IsObjectActive(unsigned key) {
    if (key == 0) return 1;
    if (const Mission* m = GetCurrentMission()) return key == m->mNameKey ? 1 : 0;
    if (!mpInstance && sRunningForTest) return key == sRunningForTest ? 1 : 0;
    return key == kNoMissionKey ? 1 : 0;
}

void MissionMgr::SetRunningMissionForTest(unsigned key) {
    sRunningForTest = key;
}
