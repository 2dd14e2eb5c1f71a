// The game state: its block, the stores and their images, and the save game's record callbacks.
#include "platform/game_state.h"

#include <cstring>
#include <new>

#include "core/heap.h"
#include "host/os/os.h"
#include "host/sc/sc.h"
#include "platform/mc_mgr_wii.h"
#include "platform/save_game.h"


namespace {
s32 sLooseSaveId; // the global save id while there is no game state

// Stores for use without a game state.
PersistenceMgr* sLooseStores[2];
PersistenceMgr* LooseStore(int which) {
    if (!sLooseStores[which]) {
        Mem_SetHeap(Mem_apPushedHeap[0]);
        sLooseStores[which] = new PersistenceMgr(nullptr);
        Mem_SetHeap(nullptr);
    }
    return sLooseStores[which];
}

u8* GameImage(GameState* gs, int backup) {
    return backup ? gs->maGameBackup : gs->maGameRecord + sizeof(SaveGameHdr);
}
u8* MissionImage(GameState* gs, int backup) {
    return backup ? gs->maMissionBackup : gs->maMissionRecord + sizeof(SaveGameHdr);
}

bool SaveGameIdle() {
    SaveGame* sg = GameState::GetSaveGame();
    return !sg || sg->isIdle();
}

int Store(PersistenceMgr* store, u8* image, u32 capacity, const char* what) {
    const int size = store->SavegameSizeof();
    if (u32(size) > capacity) {
        OSReport("GameState::Store%s - Error, the store needs %d bytes, its image holds %u; the image keeps its "
                 "last contents\n",
                 what, size, unsigned(capacity));
        return 0;
    }
    store->SavegameSave(image);
    return 1;
}

// The stores and restores that waited for the save game, in the order they were asked for.
void RunPending() {
    GameState* gs = GameState::pGS;
    if (!gs || !gs->mPendingCount) return;
    u8 pending[GameState::kMaxPending];
    const int n = gs->mPendingCount;
    std::memcpy(pending, gs->maPending, size_t(n));
    gs->mPendingCount = 0;
    for (int i = 0; i < n; ++i) {
        const int backup = pending[i] & 1;
        switch (pending[i] >> 1) {
        case GameState::PENDING_STORE_GAME: GameState::StoreGame(backup); break;
        case GameState::PENDING_STORE_MISSION: GameState::StoreMission(backup); break;
        case GameState::PENDING_RESTORE_GAME: GameState::RestoreGame(backup); break;
        case GameState::PENDING_RESTORE_MISSION: GameState::RestoreMission(backup); break;
        case GameState::PENDING_FLUSH_GAME: GameState::FlushGame(); break;
        case GameState::PENDING_FLUSH_MISSION: GameState::FlushMission(); break;
        }
    }
}

// True when the store or restore must wait for the save game: it is kept to be made after the save, in
// order (a restore too, so that a restore followed by a store keeps its meaning). Made now otherwise,
// after any that waited.
bool Waits(GameState::PendingKind kind, int backup) {
    GameState* gs = GameState::pGS;
    if (SaveGameIdle()) {
        RunPending();
        return false;
    }
    const u8 request = u8(kind << 1 | (backup ? 1 : 0));
    if (gs->mPendingCount && gs->maPending[gs->mPendingCount - 1] == request) return true; // the same again
    if (gs->mPendingCount >= GameState::kMaxPending) {
        OSReport("GameState - Error, %d stores and restores wait for the save already; this one is dropped\n",
                 GameState::kMaxPending);
        return true;
    }
    gs->maPending[gs->mPendingCount++] = request;
    return true;
}
} // namespace

void GameState::Create(SystemCnf*, int persistenceKB, const char* title, int count) {
    if (pGS) return;
    void* block = _Mem_AllocAlign(sizeof(GameState), ALIGN_32);
    if (!block) {
        OSReport("GameState::Create - Error, no room for the game state\n");
        return;
    }
    pGS = static_cast<GameState*>(block);
    std::memset(static_cast<void*>(pGS), 0, sizeof(GameState));
    pGS->mpSaveGame = nullptr;
    pGS->mLanguage = GameState_ConsoleLanguage(SCGetLanguage());
    pGS->mGlobalSaveId = 0;
    pGS->mpSaveGame = new SaveGame(nullptr, title, count * 2, SaveGamePersistenceSizeof, SaveGameData, LoadGameData,
                                   SaveMissionPersistenceSizeof, SaveMissionData, LoadMissionData);
    pGS->mpHeap = Heap_NewInMem2(HostHeapSize(u32(persistenceKB > 0 ? persistenceKB : 96) * 1024),
                                 "PersistenceMgr Heap", ALIGN_8);
    pGS->mpMissionStore = new PersistenceMgr(pGS->mpHeap);
    pGS->mpGameStore = new PersistenceMgr(pGS->mpHeap);
}

void GameState::Destroy() {
    GameState* gs = pGS;
    if (!gs) return;
    delete gs->mpSaveGame;
    gs->mpSaveGame = nullptr;
    delete gs->mpMissionStore;
    delete gs->mpGameStore;
    if (gs->mpHeap) Heap_Delete(gs->mpHeap);
    pGS = nullptr;
    Mem_Free(gs);
}

void GameState::Update(const Input* input, float t) {
    if (McMgr_Wii* mc = McMgr_Wii::Get()) mc->Update();
    if (!pGS) return;
    if (pGS->mpSaveGame) pGS->mpSaveGame->Update(input, t);
    // stores and restores asked for while a save ran
    if (pGS && SaveGameIdle()) RunPending();
}

PersistenceMgr* GameState::GetGamePersistence() {
    return pGS ? pGS->mpGameStore : LooseStore(0);
}

PersistenceMgr* GameState::GetMissionPersistence() {
    return pGS ? pGS->mpMissionStore : LooseStore(1);
}

int GameState::StoreGame(int backup) {
    if (!pGS) return 0;
    if (Waits(PENDING_STORE_GAME, backup)) return 0;
    return Store(pGS->mpGameStore, GameImage(pGS, backup), kGameImageSize, "Game");
}

int GameState::StoreMission(int backup) {
    if (!pGS) return 0;
    if (Waits(PENDING_STORE_MISSION, backup)) return 0;
    return Store(pGS->mpMissionStore, MissionImage(pGS, backup), kMissionImageSize, "Mission");
}

void GameState::RestoreGame(int backup) {
    if (!pGS || Waits(PENDING_RESTORE_GAME, backup)) return;
    pGS->mpGameStore->SavegameLoad(GameImage(pGS, backup), kGameImageSize, "game image");
}

void GameState::RestoreMission(int backup) {
    if (!pGS || Waits(PENDING_RESTORE_MISSION, backup)) return;
    pGS->mpMissionStore->SavegameLoad(MissionImage(pGS, backup), kMissionImageSize, "mission image");
}

// An emptying asked for while stores or restores wait for the save waits behind them, so that they see
// the store as it was when they were asked for; with none waiting it is made at once.
void GameState::FlushGame() {
    if (pGS && pGS->mPendingCount && Waits(PENDING_FLUSH_GAME, 0)) return;
    GetGamePersistence()->Flush();
}

void GameState::FlushMission() {
    if (pGS && pGS->mPendingCount && Waits(PENDING_FLUSH_MISSION, 0)) return;
    GetMissionPersistence()->Flush();
}

int GameState::LooseRecords() {
    int n = 0;
    for (PersistenceMgr* store : sLooseStores)
        n += store ? store->NumRecords() : 0;
    return n;
}

void GameState::FlushLoose() {
    for (PersistenceMgr* store : sLooseStores)
        if (store) store->Flush();
}

void GameState::SetGlobalSaveID(int id) {
    if (pGS) pGS->mGlobalSaveId = id;
    else sLooseSaveId = id;
}

unsigned GameState::GetGlobalSaveID() {
    return unsigned(pGS ? pGS->mGlobalSaveId : sLooseSaveId);
}

// The records carry the generation the save game gives the save (the two records of one save the
// same).
void* GameState::SaveGameData() {
    if (!pGS) return nullptr;
    SaveRecord_Seal(pGS->maGameRecord, kGameRecordSize, pGS->mpSaveGame ? pGS->mpSaveGame->mRecordGeneration : 0);
    return pGS->maGameRecord;
}

void* GameState::SaveMissionData() {
    if (!pGS) return nullptr;
    SaveRecord_Seal(pGS->maMissionRecord, kMissionRecordSize,
                    pGS->mpSaveGame ? pGS->mpSaveGame->mRecordGeneration : 0);
    return pGS->maMissionRecord;
}

namespace {
// A record read from a file: its checksum must hold and its image must read as a store, or nothing
// of it is taken.
int TakeRecord(const void* record, u32 size, u8* image, u32 capacity, const char* what) {
    if (!record || !SaveRecord_Check(record, size)) {
        OSReport("GameState: the %s record's checksum does not match, or bytes the game keeps zero are not; the save "
                 "file is damaged\n",
                 what);
        return 0;
    }
    PersistenceMgr probe(nullptr);
    if (!probe.SavegameLoad(static_cast<const u8*>(record) + sizeof(SaveGameHdr), capacity, what)) return 0;
    std::memcpy(image, static_cast<const u8*>(record) + sizeof(SaveGameHdr), capacity);
    return 1;
}
} // namespace

int GameState::LoadGameData(const void* record) {
    if (!pGS) return 0;
    pGS->mGameRecordLoaded = 0;
    if (!TakeRecord(record, kGameRecordSize, GameImage(pGS, 0), kGameImageSize, "game")) return 0;
    pGS->mLoadedGameGeneration = SaveRecord_Generation(record, kGameRecordSize);
    pGS->mGameRecordLoaded = 1;
    return 1;
}

int GameState::LoadMissionData(const void* record) {
    if (!pGS) return 0;
    const bool paired = pGS->mGameRecordLoaded;
    pGS->mGameRecordLoaded = 0;
    if (record && paired && SaveRecord_Check(record, kMissionRecordSize) &&
        SaveRecord_Generation(record, kMissionRecordSize) != pGS->mLoadedGameGeneration) {
        OSReport("GameState: the mission record is of save %u, the game record of save %u (no game record of the "
                 "mission record's save is there); the save is damaged\n",
                 unsigned(SaveRecord_Generation(record, kMissionRecordSize)), unsigned(pGS->mLoadedGameGeneration));
        return 0;
    }
    return TakeRecord(record, kMissionRecordSize, MissionImage(pGS, 0), kMissionImageSize, "mission");
}

void GameState::ClearImagesForTest() {
    if (!pGS) return;
    std::memset(pGS->maGameRecord, 0, sizeof pGS->maGameRecord);
    std::memset(pGS->maMissionRecord, 0, sizeof pGS->maMissionRecord);
    std::memset(pGS->maGameBackup, 0, sizeof pGS->maGameBackup);
    std::memset(pGS->maMissionBackup, 0, sizeof pGS->maMissionBackup);
}
