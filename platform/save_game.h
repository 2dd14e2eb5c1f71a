// The save game: checking the title's save data, saving and loading the game, mission and script
// tables, deleting, rewriting the banner and leaving for the console's menu. A state machine
// advanced once per frame; at each step that needs the player it notifies the script
// "global/scripts/sgiistat.ds" and waits for its answer (`savegame:doaction(n)`).
#pragma once
#include "core/script/vm.h"
#include "host/os/types.h"

struct Input;
struct Database;

class SaveGame {
  public:
    typedef int (*SizeFn)();
    typedef void* (*DataFn)();
    typedef int (*LoadFn)(const void* record);

    SaveGame(const char*, const char*, int, SizeFn gameSize, DataFn gameData, LoadFn loadGame, SizeFn missionSize,
             DataFn missionData, LoadFn loadMission);
    ~SaveGame();
    SaveGame(const SaveGame&) = delete;
    SaveGame& operator=(const SaveGame&) = delete;

    void Update(const Input* input, float t);
    int isIdle() const { return mState == 0; }
    int isAutoSaving() const { return mState == 2 && mAutoSaving && !mError; }
    int isSaving() const { return mSaving; }
    static int BootCheck() { return 1; }

    int CheckTitle(VM::VMObject* completion);
    int DeleteProfile(int profile, VM::VMObject* completion);
    int SaveDelayedData(int autoSave, VM::VMObject* completion, int unused = 0);
    int SaveDelayedData(int profile, int autoSave, VM::VMObject* completion, int unused);
    int CreateSaveData(int count, VM::VMObject* completion);
    int LoadDelayedData(int profile, VM::VMObject* completion, int announce);
    int LoadDelayedData(VM::VMObject* completion, int announce);
    void DoAction(int n);

    // Request slots.
    void RequestGame() { mGameRequested = 1; }
    void RequestMission() { mMissionRequested = 1; }
    // false (reported) when the four table slots are taken.
    bool RequestTable(const char* name, int perProfile, u32 key, u32 size, u32 dataSize);
    void InitDelayedData();

    static void StaticDataReady(Database*, void* data, unsigned size, void* user, int status);
    static VM::VMObject* GetKestrelClass();
    static void DropKestrelClass();

    static SaveGame* mpInstance;

    // Script keys.
    static u32 Key(const char* name);

    SizeFn mpfGameSize, mpfMissionSize;
    DataFn mpfGameData, mpfMissionData;
    LoadFn mpfLoadGame, mpfLoadMission;
    u8 mAllowUpdates = 1;
    u8 mAutoSaveOn = 1;
    s8 mResult = 0;
    u32 mError = 0;
    u32 mScriptReady = 0;
    u32 mScriptFailed = 0; // the script could not be loaded or failed to answer: nothing starts
    u32 mAnswers = 0;      // actions taken, counted to tell a notification that was answered
    VM::VMObject* mpCompletion = nullptr;

    // Delayed data.
    u8 mTableCount = 0, mMissionRequested = 0, mGameRequested = 0, mSpare = 0;
    u8 maPerProfile[4] = {};
    char maTableName[4][16] = {};
    u32 maTableKey[4] = {};
    u32 maTableSize[4] = {};
    u32 maTableDataSize[4] = {};
    u32 mCurrentTable = 0;

    struct Action {
        u32 state, subState;
    };
    Action maAction[8];
    Action* mpNextAction;
    Action* mpRetryAction;
    Action* mpAbortAction;
    void* mpSaveBuffer = nullptr;
    void* mpLoadBuffer = nullptr;
    u32 mState = 0, mSubState = 0;
    u32 mOperation = 0, mFileKey = 0;
    u32 mExistsSub = 0, mMissingSub = 0;
    u32 maPending[4] = {};
    u32 mBannerLength = 0;
    u8 mProfile = 0, mBannerNeeded = 0, mAutoSaving = 0, mSaving = 0, mAnnounce = 0, mChained = 0;
    s8 mProfileCount = 0;
    u8 mCreateMode = 0;
    // The record the delayed load reads (0 a table, 1 the game record, 2 the mission record); its
    // path below the home folder is maLoadPath.
    u8 mLoadingRecord = 0;
    // The record the save writes (1 the game record, 2 the mission record), and the game record's
    // write failed: its mission record, which would pair with a game record not on the memory, is
    // not written.
    u8 mWritingRecord = 0, mGameRecordFailed = 0;

    // The save pair. The game record has two slots, "game" n and "gameb" n; the mission record pairs
    // with the slot whose record carries its generation. Before its first write a profile's save reads
    // what the memory holds (each slot's record and the mission record: whole or not, and their
    // generations), writes the slot not in the pair and takes a generation above every one there, so
    // until the new mission record is whole the earlier pair loads, and generations never repeat.
    u8 maSlotWhole[2] = {}, mMissionWhole = 0;
    u32 maSlotGeneration[2] = {}, mMissionOnMemory = 0;
    u8 mPairReading = 0;       // the record the save's read takes (0, 1 the game slots, 2 the mission)
    u32 mUnreadable = 0;       // bit n: profile n's saved records could not be read in this run
    u32 mRecordGeneration = 0; // the generation of the records this save writes
    u8 mWriteSlot = 0;         // the game record's slot this save writes
    // The load first reads each of the profile's records (the two game slots, then the mission record
    // when it is asked for) into one buffer and notes what it found of each; then it takes the newest
    // whole save there is, and names what is damaged.
    enum Found : u8 {
        FOUND_WHOLE = 0,
        FOUND_MISSING,    // no file
        FOUND_EMPTY,      // a file that holds nothing
        FOUND_CUT,        // shorter than its record
        FOUND_CHECK,      // its checksum does not match (or bytes kept zero are not)
        FOUND_CORRUPT,    // the save memory reports it corrupt
        FOUND_UNREADABLE, // the memory will not give it (permission, an I/O error)
    };
    u8 maFound[3] = {};
    u32 maFoundGeneration[3] = {};
    u8 mFinding = 0; // the record being read (0, 1 the game slots, 2 the mission record)
    char maLoadPath[40] = {};

  private:
    void State_Idle(float) {}
    void State_QuitGame(float);
    void State_SaveDelayedData(float);
    void State_LoadDelayedData(float);
    void State_DeleteProfile(float);
    void State_DeleteGlobal(float);
    void State_DeleteTitle(float);
    void State_CheckTitle(float);
    void State_ReformatTitleHeader(float);

    bool Begin(u32 state, u32 subState, u32 operation, VM::VMObject* completion);
    void SetPairs(u32 next, u32 retry, u32 abort);
    void Notify(u32 phase, u32 file, u32 message);
    void Notify4(u32 operation, u32 phase, u32 file, u32 message);
    void Store(u32 operation, u32 phase, u32 file, u32 message);
    void End(int forceResult = -1);
    void Reset();
    void Abort();
    void Wait(u32 sub) { mSubState = sub; }
    u32 MessageOf(int code) const;
    void SkipEmptyTables();
    // The delayed load's reads of the profile's records.
    bool NewLoadBuffer(u32 size, u8 fill);
    void LoadRecord(u32 size, const char* stem, u32 retry);
    // The game record's file stem of a slot ("game", "gameb").
    static const char* GameStem(u8 slot) { return slot ? "gameb" : "game"; }
    // A profile number the record's byte holds; another is reported (it would name another profile).
    static bool ProfileNumberFits(int profile, const char* operation);
    // Record i's file (0, 1 the game slots, 2 the mission record), "prof1/game1" and the like; its
    // place and size in the load's buffer.
    const char* FoundPath(int i);
    u32 FoundSize(int i) const;
    u32 FoundAt(int i) const;
    void FindRecord();
    // What the load found: the newest whole save taken, or what is damaged told.
    void TakeFound();
    void Beside(int slot, int pair);
    void FoundDamaged(int i, const char* why, u32 message);
    // The save's read of one record of the pair on the memory, and the choice of slot and generation.
    void ReadPairRecord(u8 which);
    void ChoosePairSlot();
    // A record of the profile the memory would not give: said, and the profile is not saved over.
    void Unreadable(const char* path, u32 operation);
    bool ProfileUnreadable() const { return mProfile < 32 && (mUnreadable >> mProfile & 1u); }
    void EndOfProfile();
    void SetCompletion(VM::VMObject* f);

    static void FileExistsCB(int code, void* user);
    static void FileLengthCB(int code, unsigned long length, void* user);
    static void BannerCheckedCB(int code, void* user);
    static void DeleteCB(int code, void* user);
    static void SaveCB(int code, void* user);
    static void DelayedSaveCB(int code, void* user);
    static void CheckForSpaceCB(int code, void* user);
    static void RemoveOldFilesCB(int code, void* user);
    static void PairReadCB(int code, void* user);
    static void DelayedLoadCB(int code, void* user);
    static void FindCB(int code, void* user);
    static void BannerWrittenCB(int code, void* user);
};
