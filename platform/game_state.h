// The game-wide state: the text language, the save game, the two persistence stores with their save
// records and backup images, and the global save id. Created by the boot code, updated once a frame
// by the game object.
#pragma once
#include "core/script/vm.h"
#include "platform/persistence_mgr.h"

struct SystemCnf;
struct Heap;
struct Input;
class SaveGame;

// Text languages of the language files.
enum TextLanguage_t : int {
    TEXT_LANGUAGE_ENGLISH = 0,
    TEXT_LANGUAGE_GERMAN = 1,
    TEXT_LANGUAGE_SPANISH = 2,
    TEXT_LANGUAGE_FRENCH = 3,
    TEXT_LANGUAGE_ITALIAN = 4,
    TEXT_LANGUAGE_DUTCH = 5,
    TEXT_LANGUAGE_DANISH = 6,
    TEXT_LANGUAGE_NORWEGIAN = 7,
    TEXT_LANGUAGE_FINNISH = 8,
    TEXT_LANGUAGE_SWEDISH = 9,
    TEXT_LANGUAGE_JAPANESE = 10,
    TEXT_LANGUAGE_RUSSIAN = 11,
};

class GameState {
  public:
    static GameState* pGS;
    static int sIsWiiShuttingDown;

    static void Create(SystemCnf* cnf, int persistenceKB, const char* title, int count);
    static void Destroy();
    static bool Exists() { return pGS != nullptr; }

    static void Update(const Input* input, float t);
    static void Render() {}
    static bool isWiiShuttingDown() { return sIsWiiShuttingDown != 0; }

    static TextLanguage_t Language();
    static void LanguageSet(TextLanguage_t language);
    static void SetStringLoadedCB(VM::VMObject* function);

    // The stores. Without a game state (tools, tests of one subsystem) a pair of stores of their own
    // stands in, so that objects keep their state all the same.
    static PersistenceMgr* GetGamePersistence();
    static PersistenceMgr* GetMissionPersistence();
    // The entries held by the stores used while there is no game state, and their flush.
    static int LooseRecords();
    static void FlushLoose();

    // Store: the store into its image (0) or backup image (non-zero); only while the save game is
    // idle. A store too big for its image is refused with a report and the image keeps its last
    // contents; a store made while a save runs is kept and made as soon as the save game is idle.
    // 1 when stored now.
    static int StoreGame(int backup);
    static int StoreMission(int backup);
    // Restore: the store rebuilt from its image or backup image (only while the save game is idle).
    static void RestoreGame(int backup);
    static void RestoreMission(int backup);
    static void FlushGame();
    static void FlushMission();

    static void SetGlobalSaveID(int id);
    static unsigned GetGlobalSaveID();
    static void SetGlobalSaveIDForTest(unsigned id) { SetGlobalSaveID(int(id)); }

    static bool isIdle();
    static bool isSaving();
    static bool isAutoSaving();
    static void SetAllowUpdateSaveGame(int allow);
    static int AllowUpdateSaveGame();
    static SaveGame* GetSaveGame() { return pGS ? pGS->mpSaveGame : nullptr; }

    // The six record callbacks of the save game.
    static int SaveGamePersistenceSizeof() { return int(kGameRecordSize); }
    static void* SaveGameData();
    static int LoadGameData(const void* record);
    static int SaveMissionPersistenceSizeof() { return int(kMissionRecordSize); }
    static void* SaveMissionData();
    static int LoadMissionData(const void* record);

    // Tests: force the saving and idle answers (no game state needed), forget the images.
    static void SetSavingForTest(bool saving);
    static void SetIdleForTest(bool idle);
    static void ClearImagesForTest();

    static constexpr int kGameImageSize = int(::kGameImageSize);
    static constexpr int kMissionImageSize = int(::kMissionImageSize);

    SaveGame* mpSaveGame;
    Heap* mpHeap;
    PersistenceMgr* mpMissionStore;
    PersistenceMgr* mpGameStore;
    alignas(32) u8 maGameRecord[kGameRecordSize];
    alignas(32) u8 maMissionRecord[kMissionRecordSize];
    u8 maGameBackup[::kGameImageSize];
    u8 maMissionBackup[::kMissionImageSize];
    s32 mGlobalSaveId;
    TextLanguage_t mLanguage;
    // Stores and restores asked for while the save game was busy, made in the order they were asked
    // for once it is idle: each its kind (PendingKind) shifted left by 1, or 1 for the backup image.
    enum PendingKind : u8 {
        PENDING_STORE_GAME,
        PENDING_STORE_MISSION,
        PENDING_RESTORE_GAME,
        PENDING_RESTORE_MISSION,
        PENDING_FLUSH_GAME,
        PENDING_FLUSH_MISSION
    };
    static constexpr int kMaxPending = 16;
    u8 maPending[kMaxPending];
    u8 mPendingCount;
    // The generation of the game record just loaded, which the mission record loaded after it
    // must carry (set while a load has taken the game record and not yet the mission record).
    u32 mLoadedGameGeneration;
    u8 mGameRecordLoaded;
};

// The text language of a console language (SCGetLanguage).
TextLanguage_t GameState_ConsoleLanguage(unsigned consoleLanguage);
