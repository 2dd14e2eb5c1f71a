// The save game's frame step, actions, notifications and the operations other than the delayed
// save and load (check title, delete profile, global files or title, rewrite the banner, quit).
#include "platform/save_game.h"

#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/files/database.h"
#include "core/heap.h"
#include "core/singleton.h"
#include "core/script/script_mgr.h"
#include "host/os/os.h"
#include "platform/mc_mgr_wii.h"
#include "core/input/input_mgr.h"

// Runs the save operations as a state machine that Update advances one step per frame. Begin
// claims the machine while it is idle; a step then sets where next, retry and abort lead, parks in
// a waiting sub-state, and starts a file operation or notifies the script. A file callback or the
// script's answer through DoAction picks the sub-state that follows. Callbacks don't call the
// script themselves: they leave one notification in maPending, which the next Update delivers. End
// passes the result to the completion and Reset makes the machine idle again.
SaveGame* SaveGame::mpInstance = nullptr;

namespace {
const char* const kStatusScript = "global/scripts/sgiistat.ds";
constexpr s32 kScriptGroup = 83;
constexpr u32 kScriptStart = 0x7B57CD35;
constexpr u32 kProfileDeleteKey = 0x345C4C5B;
} // namespace

// Operations, phases and messages reach the script as the CRC-32 of their names, so changing the
// spelling of a string here changes the value the script receives.
u32 SaveGame::Key(const char* name) {
    return Cinder::Crc32(name).Value();
}


SaveGame::SaveGame(const char*, const char*, int, SizeFn gameSize, DataFn gameData, LoadFn loadGame,
                   SizeFn missionSize, DataFn missionData, LoadFn loadMission)
    : mpfGameSize(gameSize), mpfMissionSize(missionSize), mpfGameData(gameData), mpfMissionData(missionData),
      mpfLoadGame(loadGame), mpfLoadMission(loadMission) {
    InitDelayedData();
    mScriptReady = 0;
    // StaticDataReady finds the object through this pointer, not through its user argument, so it
    // must be set before DB_QFile is called below.
    mpInstance = this;
    mOperation = Key("Success");
    mAllowUpdates = 1;
    mAutoSaveOn = 1;
    // Slots 0 to 2 are the running operation's next, retry and abort answers, filled in later by
    // Begin and SetPairs. Slots 3 to 7 are fixed entry points the script can jump to: doaction(3)
    // quits, 4 deletes a profile from step 160, 5 deletes the global files, 6 deletes the title
    // and 7 goes to state 8, the banner rewrite.
    const Action pairs[8] = {{0, 0}, {0, 0}, {0, 0}, {1, 0}, {4, 160}, {5, 200}, {6, 220}, {8, 240}};
    std::memcpy(maAction, pairs, sizeof pairs);
    mpNextAction = &maAction[0];
    mpRetryAction = &maAction[1];
    mpAbortAction = &maAction[2];
    // without a database the script can never come: the save game refuses to start
    if (!DB_pDB || !DB_pDB->db) mScriptFailed = 1;
    DB_QFile(kScriptGroup, kStatusScript, StaticDataReady, nullptr);
    if (VM::IsCreated())
        if (VM::VMObject* table = VM::NewTable(GetKestrelClass())) VM::SetVarTable(Key("savegame"), table);
}

SaveGame::~SaveGame() {
    if (mpSaveBuffer) Mem_Free(mpSaveBuffer);
    if (mpLoadBuffer) Mem_Free(mpLoadBuffer);
    mpSaveBuffer = mpLoadBuffer = nullptr;
    // Lets go of the completion without calling it: a caller whose operation is still running at
    // this point is not told of an end.
    SetCompletion(nullptr);
    // File operations carry this object as a raw pointer for their callbacks, so the manager has
    // to be told before the memory goes away.
    if (McMgr_Wii* mc = Cinder::Singleton<McMgr_Wii, 13>::m_instance) mc->Forget(this);
    if (VM::IsCreated()) DScriptMgr::UnloadScript(kStatusScript, 0);
    DB_Flush(kScriptGroup);
    // Update, Notify4 and StaticDataReady compare or test this pointer to learn that the object is
    // gone.
    mpInstance = nullptr;
    DropKestrelClass();
}

void SaveGame::StaticDataReady(Database*, void* data, unsigned size, void*, int status) {
    SaveGame* sg = mpInstance;
    if (status != DB_LOADED) {
        if (status != DB_ALREADY_LOADED) {
            OSReport("SaveGame: %s could not be loaded (code %d); saving is off\n", kStatusScript, status);
            if (sg) sg->mScriptFailed = 1;
        }
        return;
    }
    const int ok = DScriptMgr::LoadScript(static_cast<const char*>(data), int(size), kStatusScript);
    // Freed before the tests below, so the buffer is released whether or not the script was
    // accepted and whether or not the save game still exists.
    Mem_Free(data);
    if (!sg) return;
    if (!ok) {
        OSReport("SaveGame: %s is not a compiled script; saving is off\n", kStatusScript);
        sg->mScriptFailed = 1;
        return;
    }
    // Update and Notify4 do nothing while this is 0, so it is set before the script's start
    // function runs.
    sg->mScriptReady = 1;
    DScriptMgr::Call(kScriptStart, 0, -1);
    if (McMgr_Wii* mc = McMgr_Wii::Get()) mc->Init();
}

// Keeps the completion locked for as long as it is held here. The paths that drop it (End,
// DoAction, quitting and the destructor) pass null so that the lock is given back.
void SaveGame::SetCompletion(VM::VMObject* f) {
    if (mpCompletion) VM::UnlockObject(mpCompletion);
    mpCompletion = f;
    if (f) VM::LockObject(f);
}

// Nothing advances until the script is ready. An operation accepted by Begin while the script is
// still loading stays at its first sub-state and starts with the first Update after that.
void SaveGame::Update(const Input* input, float t) {
    if (!mScriptReady || !mAllowUpdates) return;
    if (maPending[0] || maPending[1] || maPending[2] || maPending[3]) {
        u32 keys[4];
        // Copied out and cleared before the call, so a notification stored while the script runs
        // waits for the next frame and is not wiped.
        std::memcpy(keys, maPending, sizeof keys);
        std::memset(maPending, 0, sizeof maPending);
        Notify4(keys[0], keys[1], keys[2], keys[3]);
        // The script may have destroyed this object during the call; reading a member after that
        // would touch freed memory.
        if (mpInstance != this) return;
    }
    // the script's frame needs the player's input; the steps go on without it
    if (input) {
        const int safe = VM::GetSafeStackIndex();
        // message_update takes two arguments: the frame's time, then the input table, or nil when
        // there is none for this input.
        VM::SetNumber(safe, t);
        if (VM::VMObject* in = InputMgr::GetScriptInput(input))
            VM::SetTable(safe + 1, in);
        else
            VM::SetNil(safe + 1);
        VM::Call(Key("message_update"), safe, 2, -1);
        // the script may have ended the game state meanwhile
        if (mpInstance != this) return;
    }
    // The state is read after the script has run, so an answer it gave through DoAction in this
    // frame is acted on in this same frame.
    switch (mState) {
    case 1:
        State_QuitGame(t);
        break;
    case 2:
        State_SaveDelayedData(t);
        break;
    case 3:
        State_LoadDelayedData(t);
        break;
    case 4:
        State_DeleteProfile(t);
        break;
    case 5:
        State_DeleteGlobal(t);
        break;
    case 6:
        State_DeleteTitle(t);
        break;
    case 7:
        State_CheckTitle(t);
        break;
    case 8:
        State_ReformatTitleHeader(t);
        break;
    default:
        State_Idle(t);
        break;
    }
}

// The script may answer from inside this call, and DoAction then sets mSubState. A step must
// therefore call Wait before it notifies: a Wait afterwards would overwrite the answer and leave
// the operation parked. The object may also be gone on return, so callers leave its members alone
// or test mpInstance first.
void SaveGame::Notify4(u32 operation, u32 phase, u32 file, u32 message) {
    if (!mScriptReady) return;
    const int safe = VM::GetSafeStackIndex();
    const u32 keys[4] = {operation, phase, file, message};
    for (int i = 0; i < 4; ++i)
        VM::GetStack(safe + i)->Set(VM::TYPE_USERDATA, keys[i]);
    const unsigned errors = VM::ErrorCount();
    // DoAction raises this count for each answer in range. If it was 5 before the call and 6
    // after, the script answered, and an error it raised as well is tolerated; if it is still 5
    // and the error count changed, the operation is aborted.
    const u32 answers = mAnswers;
    VM::Call(Key("message_enter"), safe, 4, -1);
    // the script may have ended the game state meanwhile
    if (mpInstance != this) return;
    // A script that fails on a notification without answering it would leave the operation waiting
    // for good: the operation fails and saving is off.
    if (mState != 0 && mAnswers == answers && VM::ErrorCount() != errors) {
        OSReport("SaveGame: %s fails on a notification without an answer (%s); saving is off\n", kStatusScript,
                 VM::LastError());
        // Both flags are needed: Update stops on the first, and Begin refuses new operations when
        // the script is not ready and has failed.
        mScriptReady = 0;
        mScriptFailed = 1;
        Abort();
    }
}

void SaveGame::Notify(u32 phase, u32 file, u32 message) {
    Notify4(mOperation, phase, file, message);
}

// Used by the file callbacks in place of Notify4. There is room for one notification, so a second
// one before the next Update takes the place of the first, and the report names both messages.
void SaveGame::Store(u32 operation, u32 phase, u32 file, u32 message) {
    if (maPending[0] || maPending[1] || maPending[2] || maPending[3])
        OSReport("SaveGame: a notification %08x replaces %08x before it was shown\n", message, maPending[3]);
    maPending[0] = operation;
    maPending[1] = phase;
    maPending[2] = file;
    maPending[3] = message;
}

// Returns 0 for a code that has no message. The write callbacks rely on that: code 6 becomes
// "no_space" and the script may retry, while code 5 gives 0 and the operation aborts.
u32 SaveGame::MessageOf(int code) const {
    switch (code) {
    case 1:
        return Key("corrupt_file");
    case 2:
        return Key("corrupt_memory");
    case 4:
        return Key("file_busy");
    case 6:
        return Key("no_space");
    case 7:
        return Key("no_system_memory");
    case 8:
        return Key("no_inodes");
    case 10:
        return Key("no_title");
    default:
        return 0;
    }
}

bool SaveGame::Begin(u32 state, u32 subState, u32 operation, VM::VMObject* completion) {
    // One operation at a time: a request made while another runs is refused and changes nothing.
    if (mState != 0) return false;
    // a script that never comes would leave the operation waiting for good
    if (!mScriptReady && mScriptFailed) return false;
    mState = state;
    mSubState = subState;
    // A key of 0 keeps the previous operation's key. CheckTitle passes 0, which is why its
    // notifications name "check_title" themselves.
    if (operation) mOperation = operation;
    SetCompletion(completion);
    mError = 0;
    mResult = 0;
    mpNextAction = &maAction[0];
    mpRetryAction = &maAction[1];
    mpAbortAction = &maAction[2];
    // All three answers stay inside the new operation. Their sub-states are still those of the
    // last one until the first step calls SetPairs.
    for (int i = 0; i < 3; ++i)
        maAction[i].state = state;
    return true;
}

// A 0 leaves that answer's sub-state as it was. In the title check, step 260 sets (261, 260, 265)
// and step 261 sets (262, 261, 0), so abort still leads to 265.
void SaveGame::SetPairs(u32 next, u32 retry, u32 abort) {
    if (next) mpNextAction->subState = next;
    if (retry) mpRetryAction->subState = retry;
    if (abort) mpAbortAction->subState = abort;
}

// Answers 0, 1 and 2 follow the next, retry and abort slots; 3 to 7 leave for another operation. A
// number outside 0 to 7 is ignored and does not count as an answer.
void SaveGame::DoAction(int n) {
    if (n < 0 || n > 7) return;
    ++mAnswers;
    if (n == 2) mError = mResult = 1;
    // a retry starts the failed step afresh: its outcome decides the result
    if (n == 1) mError = mResult = 0;
    const Action a = maAction[n];
    if (mState != a.state) {
        // another operation: the running one is dropped without its completion, except for a
        // profile deleted from its notice, which returns to it through its abort step and ends it
        // (its caller hears the end)
        if (n != 4) SetCompletion(nullptr);
        Reset();
    }
    mState = a.state;
    mSubState = a.subState;
    if (n >= 3) {
        mpNextAction = &maAction[0];
        mpRetryAction = &maAction[1];
        mpAbortAction = &maAction[2];
    }
}

// Does not touch the completion, maAction, mProfile, mError or mResult. A chained profile deletion
// depends on that: it still needs the profile number and the way back after this call.
void SaveGame::Reset() {
    if (mpSaveBuffer) Mem_Free(mpSaveBuffer);
    if (mpLoadBuffer) Mem_Free(mpLoadBuffer);
    mpSaveBuffer = mpLoadBuffer = nullptr;
    mSaving = 0;
    mAutoSaving = 0;
    InitDelayedData();
    mState = 0;
    mSubState = 0;
}

// The completion receives mResult unless forceResult is 0 or more: 0 for success, 1 for a failure,
// 2 when what was looked for is not there.
void SaveGame::End(int forceResult) {
    VM::VMObject* f = mpCompletion;
    if (f) {
        const int safe = VM::GetSafeStackIndex();
        VM::SetNumber(safe, float(forceResult >= 0 ? forceResult : mResult));
        // The function is handed over while it is still locked; SetCompletion gives up the lock
        // afterwards.
        DScriptMgr::DelayedCall(f, 1, safe);
        SetCompletion(nullptr);
    }
    Reset();
}

void SaveGame::Abort() {
    // an answer the step does not know: the operation ends as failed, and its caller is told
    mError = 1;
    mResult = 1;
    End();
}

void SaveGame::InitDelayedData() {
    mTableCount = mMissionRequested = mGameRequested = mSpare = 0;
    for (int i = 0; i < 4; ++i) {
        // Clearing the start is enough to make the name an empty string; RequestTable writes the
        // name again, with its terminator, when the slot is taken. maPerProfile is likewise
        // rewritten there, so it is not cleared here.
        std::memset(maTableName[i], 0, 4);
        maTableKey[i] = maTableSize[i] = maTableDataSize[i] = 0;
    }
    mCurrentTable = 0;
}

bool SaveGame::RequestTable(const char* name, int perProfile, u32 key, u32 size, u32 dataSize) {
    if (mTableCount >= 4) {
        VM::Error("SaveGame - Error, a request holds 4 tables at most; %s is not taken", name ? name : "");
        return false;
    }
    const int i = mTableCount++;
    // A name keeps at most 15 characters. Two longer names that share their first 15 would end up
    // as the same file name.
    std::snprintf(maTableName[i], sizeof maTableName[i], "%s", name ? name : "");
    maPerProfile[i] = perProfile ? 1 : 0;
    maTableKey[i] = key;
    maTableSize[i] = size;
    maTableDataSize[i] = dataSize;
    return true;
}

// Callbacks of this file's operations ----------------------------------------------------------------

namespace {
// The title check's banner the memory would not give (the host said why): not a damaged banner, and
// not written over; the check ends as failed.
void BannerUnreadable(SaveGame& sg) {
    OSReport("SaveGame: the save's banner.bin cannot be read (the reason is above); it is not checked\n");
    sg.mError = sg.mResult = 1;
    // State_CheckTitle has no case for 265, so its default branch ends the check with the result
    // set here.
    sg.mSubState = 265;
}
} // namespace

// The step that asked chooses both destinations beforehand in mExistsSub and mMissingSub. On any
// other code mSubState is left alone, so the operation stays parked until the script answers the
// stored notification.
void SaveGame::FileExistsCB(int code, void* user) {
    SaveGame* sg = static_cast<SaveGame*>(user);
    if (code == 9) sg->mSubState = sg->mExistsSub;
    else if (code == 10) sg->mSubState = sg->mMissingSub;
    else {
        // Any other answer (busy past the file manager's tries, a failure) is a failure the script is
        // told, as at the write steps, with the step to retry. (Going on from here would end a save as
        // made, with nothing written.)
        sg->mError = sg->mResult = 1;
        sg->Store(sg->mState == 7 ? Key("check_title") : sg->mOperation, Key("status_check"), sg->mFileKey,
                  code == 4 ? Key("file_busy") : Key("corrupt_memory"));
    }
}

void SaveGame::FileLengthCB(int code, unsigned long length, void* user) {
    SaveGame* sg = static_cast<SaveGame*>(user);
    // A missing file is not an error here: the check goes on with the length it was given, and
    // step 262 judges that against the expected size.
    if (code == 0 || code == 10) {
        sg->mBannerLength = u32(length);
        sg->mSubState = sg->mpNextAction->subState;
    } else if (code == McMgr_Wii::MC_FAILED) {
        BannerUnreadable(*sg);
    } else if (code == 4 || code == 2) {
        sg->mError = sg->mResult = 1;
        // the title check names itself (its operation key is the last operation's)
        sg->Store(sg->mState == 7 ? Key("check_title") : sg->mOperation, Key("status_check"), 0,
                  sg->MessageOf(code));
    } else {
        sg->Abort();
    }
}

void SaveGame::BannerCheckedCB(int code, void* user) {
    SaveGame* sg = static_cast<SaveGame*>(user);
    if (code == McMgr_Wii::MC_OK) {
        sg->mResult = 0;
        sg->mError = 0;
        sg->mSubState = 265;
    } else if (code == McMgr_Wii::MC_OTHER_TEXTS) {
        sg->mSubState = 268;
    } else if (code == McMgr_Wii::MC_CORRUPT || code == McMgr_Wii::MC_DAMAGED || code == McMgr_Wii::MC_MISSING) {
        sg->mSubState = 267;
    } else if (code == McMgr_Wii::MC_BUSY) {
        sg->mError = sg->mResult = 1;
        sg->Store(Key("check_title"), Key("status_check"), 0, sg->MessageOf(code));
    } else if (code == McMgr_Wii::MC_FAILED) {
        BannerUnreadable(*sg);
    } else {
        sg->Abort();
    }
}

void SaveGame::DeleteCB(int code, void* user) {
    SaveGame* sg = static_cast<SaveGame*>(user);
    if (code == 0 || code == 10) {
        // done (or nothing was there): the script is told, and its answer goes on
        sg->Store(sg->mOperation, Key("Deleting"), 0, Key("title_found"));
    } else if (code == 2 || code == 4) {
        sg->mError = sg->mResult = 1;
        sg->Store(sg->mOperation, Key("Deleting"), 0, sg->MessageOf(code));
    } else {
        sg->Abort();
    }
}

// Success moves straight to the next step without a notification, unlike DeleteCB, where the
// script's answer is needed to go on.
void SaveGame::SaveCB(int code, void* user) {
    SaveGame* sg = static_cast<SaveGame*>(user);
    if (code == 0) {
        sg->mSubState = sg->mpNextAction->subState;
    } else if (sg->MessageOf(code)) {
        sg->mError = sg->mResult = 1;
        sg->Store(sg->mOperation, Key("saving"), sg->mFileKey, sg->MessageOf(code));
    } else {
        sg->Abort();
    }
}

// Operations ------------------------------------------------------------------------------------------

int SaveGame::CheckTitle(VM::VMObject* completion) {
    return Begin(7, 260, 0, completion) ? 1 : 0;
}

bool SaveGame::ProfileNumberFits(int profile, const char* operation) {
    // mProfile is a single byte: without this test profile 257 would be stored as 1, and the wrong
    // profile would be deleted, saved or loaded.
    if (profile >= 0 && profile <= 0xFF) return true;
    VM::Error("SaveGame::%s - Error, there is no profile %d", operation, profile);
    return false;
}

int SaveGame::DeleteProfile(int profile, VM::VMObject* completion) {
    if (!ProfileNumberFits(profile, "DeleteProfile")) return 0;
    if (!Begin(4, 161, Key("delete_profile"), completion)) return 0;
    // Set only once Begin has accepted, so a refused call cannot change the profile of the
    // operation that is running.
    mProfile = u8(profile);
    mChained = 0;
    mpAbortAction->subState = 164;
    return 1;
}

void SaveGame::State_CheckTitle(float) {
    McMgr_Wii* mc = McMgr_Wii::Get();
    switch (mSubState) {
    case 260:
        mExistsSub = 261;
        mMissingSub = 263;
        SetPairs(261, 260, 265);
        mFileKey = Key("title");
        // Failure is assumed from the start. A banner that passes the check sets 0 in
        // BannerCheckedCB, and a missing one sets 2 in step 263.
        mError = mResult = 1;
        Wait(264);
        // When the manager does not take the request, no callback will come; going back to this
        // sub-state tries again on the next frame. The other file steps do the same.
        if (!mc || !mc->FileExists("banner.bin", FileExistsCB, this, 1)) mSubState = 260;
        break;
    case 261:
        SetPairs(262, 261, 0);
        Wait(264);
        if (!mc || !mc->GetFileLength("banner.bin", FileLengthCB, this, 1)) mSubState = 261;
        break;
    case 262:
        // The length is compared first, so the contents are checked only for a file of the right
        // size.
        if (mBannerLength == McMgr_Wii::CalcBannerFileSize()) {
            mSubState = 266;
        } else {
            OSReport("SaveGame: the save's banner.bin is %u bytes, not %u: it is damaged\n", unsigned(mBannerLength),
                     McMgr_Wii::CalcBannerFileSize());
            SetPairs(265, 261, 0);
            Wait(264);
            Notify4(Key("check_title"), Key("status_check"), 0, Key("corrupt_file"));
        }
        break;
    case 266:
        // its length is right: its bytes must be the banner too
        SetPairs(265, 261, 0);
        Wait(264);
        if (!mc || !mc->CheckHeaderFile(BannerCheckedCB, this)) mSubState = 266;
        break;
    case 267:
        OSReport("SaveGame: the save's banner.bin does not hold the game's banner: it is damaged\n");
        SetPairs(265, 261, 0);
        Wait(264);
        Notify4(Key("check_title"), Key("status_check"), 0, Key("corrupt_file"));
        break;
    case 268:
        // whole, but written under another language's texts (the language was changed in the
        // options): written again, as a damaged one would be, without a report of damage
        OSReport("SaveGame: the save's banner.bin holds another language's texts; it is written in this one\n");
        SetPairs(265, 261, 0);
        Wait(264);
        Notify4(Key("check_title"), Key("status_check"), 0, Key("corrupt_file"));
        break;
    case 263:
        OSReport("SaveGame: the save's banner.bin is missing\n");
        // The missing banner is not announced to the script; the completion learns of it from this
        // 2.
        mResult = 2;
        mSubState = 265;
        break;
    case 264:
        break;
    default:
        End();
        break;
    }
}

void SaveGame::State_DeleteProfile(float) {
    McMgr_Wii* mc = McMgr_Wii::Get();
    switch (mSubState) {
    case 160:
        // The abort slot is deliberately left out: it still points into the operation that offered
        // the deletion, and the default branch below goes back through it. mProfile is that
        // operation's profile too.
        maAction[0].state = maAction[1].state = 4;
        SetPairs(162, 0, 0);
        mChained = 1;
        mOperation = Key("delete_profile");
        Wait(163);
        Notify(Key("Deleting"), 0, Key("start_delete"));
        break;
    case 161:
        SetPairs(162, 0, 164);
        Wait(163);
        Notify(Key("Deleting"), kProfileDeleteKey, Key("start_delete"));
        break;
    case 162: {
        SetPairs(164, 162, 0);
        Wait(163);
        char folder[16];
        std::snprintf(folder, sizeof folder, "prof%d", int(mProfile));
        // Lifts the block on saving over this profile: profile 3 clears bit 3, value 8. The mask
        // has 32 bits, and a shift by 32 or more would be undefined. Repeating the line when the
        // request is tried again does no harm.
        if (mProfile < 32) mUnreadable &= ~(1u << mProfile); // the player chose to lose what it held
        if (!mc || !mc->DeleteFolder(folder, DeleteCB, this)) mSubState = 162;
        break;
    }
    case 163:
        break;
    default:
        if (mChained) {
            // back to the operation that offered the deletion: its abort step ends it, with its
            // completion
            const Action back = *mpAbortAction;
            Reset();
            mState = back.state;
            mSubState = back.subState;
        } else {
            End();
        }
        break;
    }
}

void SaveGame::State_DeleteGlobal(float) {
    McMgr_Wii* mc = McMgr_Wii::Get();
    switch (mSubState) {
    case 200:
        // This operation is entered through DoAction and not through Begin, so the three answers
        // still carry another operation's state. Without this loop the script's next answer would
        // leave the deletion. The title deletion and the banner rewrite need it for the same
        // reason.
        for (int i = 0; i < 3; ++i)
            maAction[i].state = 5;
        SetPairs(201, 0, 203);
        mOperation = Key("delete_global");
        Wait(202);
        Notify(Key("Deleting"), 0, Key("start_delete"));
        break;
    case 201:
        SetPairs(203, 201, 0);
        Wait(202);
        // Stays set until Reset, which End calls, so isSaving reports the whole of the deletion.
        mSaving = 1;
        if (!mc || !mc->DeleteFiles(nullptr, ".dat", DeleteCB, this)) mSubState = 201;
        break;
    case 202:
        break;
    default:
        End();
        break;
    }
}

void SaveGame::State_DeleteTitle(float) {
    McMgr_Wii* mc = McMgr_Wii::Get();
    switch (mSubState) {
    case 220:
        for (int i = 0; i < 3; ++i)
            maAction[i].state = 6;
        SetPairs(221, 0, 223);
        mOperation = Key("delete_title");
        Wait(222);
        Notify(Key("Deleting"), 0, Key("start_delete"));
        break;
    case 221:
        SetPairs(223, 221, 0);
        Wait(222);
        mSaving = 1;
        // All profiles go with the title, so the blocks on saving over unreadable ones are lifted
        // together.
        mUnreadable = 0;
        if (!mc || !mc->DeleteTitle(DeleteCB, this)) mSubState = 221;
        break;
    case 222:
        break;
    default:
        // Reports 1 whatever mResult holds, so a completion is not told of success even when the
        // deletion went through.
        End(1);
        break;
    }
}

void SaveGame::State_ReformatTitleHeader(float) {
    McMgr_Wii* mc = McMgr_Wii::Get();
    switch (mSubState) {
    case 240:
        for (int i = 0; i < 3; ++i)
            maAction[i].state = 8;
        SetPairs(241, 0, 244);
        mOperation = Key("reformat_title_header");
        Wait(243);
        Notify(Key("Deleting"), 0, Key("start_delete"));
        break;
    case 241:
        // Rewriting takes two steps, deleting the old banner and then writing the new one.
        // DeleteCB counts a file that is not there as deleted, so a missing banner is written as
        // well.
        SetPairs(242, 241, 0);
        Wait(243);
        mSaving = 1;
        if (!mc || !mc->DeleteFile("banner.bin", DeleteCB, this, 1)) mSubState = 241;
        break;
    case 242:
        // Next leads to 244, which has no case and so ends the operation. A retry after a failed
        // write repeats the write alone, not the deletion.
        SetPairs(244, 242, 0);
        mFileKey = Key("title");
        mSaving = 1;
        Wait(243);
        if (!mc || !mc->SaveHeaderFile(SaveCB, this)) mSubState = 242;
        else OSReport("SaveGame: the save's banner.bin is written again\n");
        break;
    case 243:
        break;
    default:
        mSaving = 0;
        End();
        break;
    }
}

void SaveGame::State_QuitGame(float) {
    if (McMgr_Wii* mc = McMgr_Wii::Get()) mc->QuitToMenu();
    SetCompletion(nullptr);
    // Back to idle, so that if the call above returns, the next frame does not ask to quit again.
    Reset();
}
