// The delayed save (state 2) and load (state 3): the game record, the mission record and up to four
// script tables, written to and read from the profile's folder and the home folder.
#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/heap.h"
#include "core/script/script_mgr.h"
#include "host/os/os.h"
#include "platform/mc_mgr_wii.h"
#include "platform/persistence_mgr.h"
#include "platform/save_game.h"

namespace {
// Sizes of the request's tables for the space check, with their per-profile flags.
struct Tables {
    char flags[4];
    unsigned sizes[4];
    unsigned count;
};
Tables TablesOf(const SaveGame& sg, bool perProfileOnly) {
    Tables t{};
    for (unsigned i = 0; i < sg.mTableCount && i < 4; ++i) {
        if (perProfileOnly && !sg.maPerProfile[i]) continue;
        t.flags[t.count] = char(sg.maPerProfile[i]);
        t.sizes[t.count] = sg.maTableSize[i];
        ++t.count;
    }
    return t;
}

// A table file ends in its check: the word "ZCHK" and the CRC-32 of the bytes before them (files
// written before the check have zeros there). Either way the bytes before it must be a table as
// the game writes one.
constexpr u32 kTableCheckSize = 8;
constexpr u32 kTableCheckWord = 0x5A43484B;

void SealTable(u8* file, u32 size) {
    if (size <= kTableCheckSize) return;
    WriteBE32(file + size - 8, kTableCheckWord);
    WriteBE32(file + size - 4, Cinder::Crc32(file, size - kTableCheckSize, false).Value());
}

// Why a table file read back is not one the game wrote, or null.
const char* TableDamage(const u8* file, u32 size) {
    bool zeros = true;
    for (u32 i = 0; i < size && zeros; ++i)
        zeros = file[i] == 0;
    if (zeros) return "holds only zeros";
    if (size <= kTableCheckSize) return DScriptMgr::SavedTableFault(file, size);
    const u32 word = ReadBE32(file + size - 8), crc = ReadBE32(file + size - 4);
    if (word == 0 && crc == 0) return DScriptMgr::SavedTableFault(file, size); // written before the check
    if (word != kTableCheckWord || crc != Cinder::Crc32(file, size - kTableCheckSize, false).Value())
        return "does not match its check";
    return DScriptMgr::SavedTableFault(file, size - kTableCheckSize);
}
// The terminal's line for a save refused for lack of room: by the space check (its figures), or by
// the memory at a write (the file it had no room for). The files written whole are replaced, the
// earlier save's stay.
void ReportNoRoom(const SaveGame& sg, int code, bool atWrite) {
    const McMgr_Wii* mc = McMgr_Wii::Get();
    char whose[24] = "", why[112];
    if (sg.mProfile) std::snprintf(whose, sizeof whose, " of profile %d", int(sg.mProfile));
    if (atWrite && mc) {
        const char* path = mc->maPath;
        const size_t home = std::strlen(NANDHost_HomeDir());
        if (std::strncmp(path, NANDHost_HomeDir(), home) == 0 && path[home] == '/') path += home + 1;
        std::snprintf(why, sizeof why, "the memory had no room left at the write of %s", path);
    } else {
        std::snprintf(why, sizeof why, "%s; it needs %u blocks of 16 KB and %u entries",
                      code == 6   ? "the game's own space is full"
                      : code == 7 ? "the memory is full"
                                  : "no entries are left",
                      mc ? unsigned(mc->mNeededBlocks) : 0u, mc ? mc->NeededInodes() : 0u);
    }
    OSReport("SaveGame: the save%s is not made: the save memory has no room for it (%s); any earlier save is kept\n",
             whose, why);
}
} // namespace

int SaveGame::SaveDelayedData(int autoSave, VM::VMObject* completion, int) {
    if (mState != 0 || (!mScriptReady && mScriptFailed)) return 0;
    if (autoSave && !mAutoSaveOn) {
        // no auto-save: the caller still hears that nothing was saved
        if (completion) {
            const int safe = VM::GetSafeStackIndex();
            VM::SetNumber(safe, 0);
            DScriptMgr::DelayedCall(completion, 1, safe);
        }
        return 0;
    }
    Begin(2, 1000, Key("save_game"), completion);
    mProfile = 0;
    mProfileCount = 0;
    mAutoSaving = autoSave ? 1 : 0;
    mCreateMode = 0;
    mCurrentTable = 0;
    return 1;
}

int SaveGame::SaveDelayedData(int profile, int autoSave, VM::VMObject* completion, int unused) {
    if (!ProfileNumberFits(profile, "SaveDelayedData")) return 0;
    if (mState != 0 || (!mScriptReady && mScriptFailed)) return 0;
    if (autoSave && !mAutoSaveOn) {
        if (completion) {
            const int safe = VM::GetSafeStackIndex();
            VM::SetNumber(safe, 0);
            DScriptMgr::DelayedCall(completion, 1, safe);
        }
        return 0;
    }
    SaveDelayedData(autoSave, completion, unused);
    mProfile = u8(profile);
    mProfileCount = 1;
    return 1;
}

int SaveGame::CreateSaveData(int count, VM::VMObject* completion) {
    if (count > 0x7F) { // more profiles than the count holds (and than the memory could)
        VM::Error("SaveGame - Error, %d profiles cannot be made; 127 at most", count);
        return 0;
    }
    if (!Begin(2, 1000, Key("reserve_space"), completion)) return 0;
    mCreateMode = 1;
    mProfile = 1;
    mProfileCount = s8(count);
    mAutoSaving = 0;
    mCurrentTable = 0;
    return 1;
}

int SaveGame::LoadDelayedData(int profile, VM::VMObject* completion, int announce) {
    if (!ProfileNumberFits(profile, "LoadDelayedData")) return 0;
    if (!Begin(3, 120, Key("load_game"), completion)) return 0;
    mProfile = u8(profile);
    mAnnounce = announce ? 1 : 0;
    mCurrentTable = 0;
    return 1;
}

int SaveGame::LoadDelayedData(VM::VMObject* completion, int announce) {
    return LoadDelayedData(0, completion, announce);
}

// A new load buffer of the size, filled with the byte; the operation aborts when there is no room.
bool SaveGame::NewLoadBuffer(u32 size, u8 fill) {
    if (mpLoadBuffer) Mem_Free(mpLoadBuffer);
    mpLoadBuffer = _Mem2_AllocAlign(size, ALIGN_32);
    if (!mpLoadBuffer) {
        Abort();
        return false;
    }
    std::memset(mpLoadBuffer, fill, size);
    return true;
}

void SaveGame::LoadRecord(u32 size, const char* stem, u32 retry) {
    if (!NewLoadBuffer(size, 0xDD)) return;
    mFileKey = Key("profile");
    mLoadingRecord = stem[0] == 'g' ? 1 : 2;
    std::snprintf(maLoadPath, sizeof maLoadPath, "prof%d/%s%d", int(mProfile), stem, int(mProfile));
    Wait(130);
    if (!McMgr_Wii::Get()->LoadFile(maLoadPath, mpLoadBuffer, size, DelayedLoadCB, this)) mSubState = retry;
}

void SaveGame::RecordDamaged(const char* what, const char* stem, u32 retry) {
    OSReport("SaveGame: the saved %s prof%d/%s%d.dat is damaged; it is not loaded\n", what, int(mProfile), stem,
             int(mProfile));
    SetPairs(131, retry, 0);
    mError = mResult = 1;
    Wait(130);
    Notify4(Key("load_game"), Key("status_check"), 0, Key("corrupt_file"));
}

bool SaveGame::TakeGameRecord() {
    const u32 size = u32(mpfGameSize());
    const bool whole = SaveRecord_Check(mpLoadBuffer, size);
    const u32 generation = whole ? SaveRecord_Generation(mpLoadBuffer, size) : 0;
    if (mSlotRead == SLOT_PAIR && (!whole || generation != mMissionGeneration)) {
        // slot 1 does not pair either: slot 0 again, and the pair is reported as it stands
        mSlotRead = SLOT_BACK;
        mGameSlot = 0;
        mSubState = 123;
        return false;
    }
    if (mSlotRead == SLOT_NEWER && (!whole || generation <= mTakenGeneration || !mpfLoadGame(mpLoadBuffer))) {
        // slot 0's record, taken already, stands
        mGameSlot = 0;
        mSubState = 125;
        return false;
    }
    if (mSlotRead != SLOT_NEWER && !mpfLoadGame(mpLoadBuffer)) {
        if (mSlotRead == SLOT_FIRST) {
            // a damaged record in slot 0 (a leftover beside a whole pair in slot 1, say): slot 1 is
            // read as when slot 0 is missing, and the damage is reported if it does not stand in
            OSReport("SaveGame: the saved game prof%d/game%d.dat is damaged; prof%d/gameb%d.dat is read in its "
                     "place\n",
                     int(mProfile), int(mProfile), int(mProfile), int(mProfile));
            mSlotRead = SLOT_DAMAGED;
            mGameSlot = 1;
            mSubState = 123;
            return false;
        }
        RecordDamaged("game", GameStem(mGameSlot), 123);
        return false;
    }
    mGameRecordTaken = 1;
    mTakenGeneration = generation;
    if (!mMissionRequested && mSlotRead == SLOT_FIRST) {
        // the game record alone: the newer of the two slots' whole records is the last saved
        mSlotRead = SLOT_NEWER;
        mGameSlot = 1;
        mSubState = 123;
        return false;
    }
    return true;
}

void SaveGame::SkipEmptyTables() {
    while (mCurrentTable < mTableCount && maTableSize[mCurrentTable] == 0)
        ++mCurrentTable;
}

void SaveGame::EndOfProfile() {
    if (mCreateMode && mProfile < mProfileCount) {
        ++mProfile;
        mCurrentTable = 0;
        mSubState = 1013;
        return;
    }
    mSubState = mBannerNeeded ? 1025 : 1026;
}

void SaveGame::Unreadable(const char* path, u32 operation) {
    if (mState == 2)
        OSReport("SaveGame: the save of profile %d is not made: its saved file %s.dat cannot be read (the reason "
                 "is above), so what it holds is not written over in this run\n",
                 int(mProfile), path);
    else if (mLoadingRecord == 0)
        OSReport("SaveGame: the saved table %s.dat cannot be read (the reason is above); it is not loaded\n", path);
    else
        OSReport("SaveGame: the saved file %s.dat cannot be read (the reason is above); it is not loaded, and "
                 "profile %d is not saved over in this run\n",
                 path, int(mProfile));
    if (mState == 2 || mLoadingRecord != 0) mUnreadable |= mProfile < 32 ? 1u << mProfile : 0u;
    mError = mResult = 1;
    mpNextAction->subState = mState == 2 ? 1028 : 131;
    Store(operation, Key("status_check"), mFileKey, Key("unreadable_file"));
}

void SaveGame::ReadPairRecord(u8 which) {
    const u32 size = u32(which == 2 ? mpfMissionSize() : mpfGameSize());
    if (!NewLoadBuffer(size, 0)) return;
    mFileKey = Key("profile");
    std::snprintf(maLoadPath, sizeof maLoadPath, "prof%d/%s%d", int(mProfile), which == 2 ? "miss" : GameStem(which),
                  int(mProfile));
    SetPairs(1042, 1041, 0);
    Wait(1027);
    if (!McMgr_Wii::Get()->LoadFile(maLoadPath, mpLoadBuffer, size, PairReadCB, this)) mSubState = 1041;
}

void SaveGame::PairReadCB(int code, void* user) {
    SaveGame* sg = static_cast<SaveGame*>(user);
    const u8 which = sg->mPairReading;
    if (code == 0) {
        const u32 size = u32(which == 2 ? sg->mpfMissionSize() : sg->mpfGameSize());
        const bool whole = SaveRecord_Check(sg->mpLoadBuffer, size);
        const u32 generation = whole ? SaveRecord_Generation(sg->mpLoadBuffer, size) : 0;
        if (which == 2) sg->mMissionWhole = whole, sg->mMissionOnMemory = generation;
        else sg->maSlotWhole[which] = whole, sg->maSlotGeneration[which] = generation;
        sg->mSubState = sg->mpNextAction->subState;
    } else if (code == 1 || code == 10) {
        // cut short, empty or missing: no whole record there
        sg->mSubState = sg->mpNextAction->subState;
    } else if (code == 2 || code == 4) {
        sg->mError = sg->mResult = 1;
        sg->Store(sg->mOperation, Key("status_check"), sg->mFileKey, sg->MessageOf(code));
    } else {
        // the memory would not give it (permission, an I/O error): it may be the only whole save
        sg->Unreadable(sg->maLoadPath, sg->mOperation);
    }
}

void SaveGame::ChoosePairSlot() {
    // the pair: the slot whose whole record carries the whole mission record's generation (slot 0
    // first, as the load reads them)
    int pair = -1, newest = -1;
    for (int s = 0; s < 2 && pair < 0; ++s)
        if (mMissionWhole && maSlotWhole[s] && maSlotGeneration[s] == mMissionOnMemory) pair = s;
    u32 highest = mMissionWhole ? mMissionOnMemory : 0;
    for (int s = 0; s < 2; ++s) {
        if (!maSlotWhole[s]) continue;
        if (maSlotGeneration[s] > highest) highest = maSlotGeneration[s];
        if (newest < 0 || maSlotGeneration[s] > maSlotGeneration[newest]) newest = s;
    }
    const u32 next = highest + 1 ? highest + 1 : 1; // 0: records written before generations
    if (mGameRequested && mMissionRequested) {
        // a new pair beside the earlier one (with none, beside the newest whole game record)
        mRecordGeneration = next;
        mWriteSlot = pair >= 0 ? u8(!pair) : newest >= 0 ? u8(!newest) : 0;
    } else if (mGameRequested) {
        // the game record alone goes over its pair's record, keeping the pair's generation
        mRecordGeneration = pair >= 0 ? mMissionOnMemory : next;
        mWriteSlot = pair >= 0 ? u8(pair) : newest >= 0 ? u8(!newest) : 0;
    } else {
        // the mission record alone pairs with the pair's game record, or the newest whole one
        mRecordGeneration = pair >= 0 ? mMissionOnMemory : newest >= 0 ? maSlotGeneration[newest] : next;
        mWriteSlot = 0;
    }
}

void SaveGame::DelayedSaveCB(int code, void* user) {
    SaveGame* sg = static_cast<SaveGame*>(user);
    const u8 record = sg->mWritingRecord;
    if (code != 0 && record == 1) sg->mGameRecordFailed = 1;
    sg->mWritingRecord = 0;
    if (code == 6 || code == 7 || code == 8) ReportNoRoom(*sg, code, true);
    if (code == 0) {
        sg->mSubState = sg->mpNextAction->subState;
    } else if (sg->MessageOf(code)) {
        sg->mError = sg->mResult = 1;
        sg->Store(sg->mOperation, Key("status_check"), sg->mFileKey, sg->MessageOf(code));
    } else {
        sg->Abort();
    }
}

void SaveGame::CheckForSpaceCB(int code, void* user) {
    SaveGame* sg = static_cast<SaveGame*>(user);
    if (code == 0) {
        sg->mSubState = sg->mpNextAction->subState;
    } else if (code == 4 || code == 6 || code == 7 || code == 8) {
        if (code != 4) ReportNoRoom(*sg, code, false);
        sg->mError = sg->mResult = 1;
        sg->Store(sg->mOperation, Key("space_check"), sg->mFileKey, sg->MessageOf(code));
    } else {
        sg->Abort();
    }
}

void SaveGame::RemoveOldFilesCB(int code, void* user) {
    SaveGame* sg = static_cast<SaveGame*>(user);
    if (code == 0) {
        sg->mSubState = sg->mpNextAction->subState;
    } else if (code == 4 || code == 2) {
        sg->mError = sg->mResult = 1;
        sg->Store(Key("save_game"), Key("remove_old_files"), sg->mFileKey, sg->MessageOf(code));
    } else if (code == 10) {
        sg->Store(Key("save_game"), Key("remove_old_files"), sg->mFileKey, Key("no_title"));
    } else {
        sg->Abort();
    }
}

void SaveGame::DelayedLoadCB(int code, void* user) {
    SaveGame* sg = static_cast<SaveGame*>(user);
    const bool otherSlot = sg->mLoadingRecord == 1 && (code == 1 || code == 2 || code == 4 || code == 10);
    if (code == 0) {
        sg->mSubState = sg->mpNextAction->subState;
    } else if (code == McMgr_Wii::MC_FAILED) {
        // the memory would not give the file (permission, an I/O error): not a damaged file
        sg->Unreadable(sg->maLoadPath, Key("load_game"));
    } else if (otherSlot && sg->mSlotRead == SLOT_DAMAGED && code != 4) {
        // slot 1 does not stand in for slot 0's damaged record: the damage is reported
        sg->mGameSlot = 0;
        sg->RecordDamaged("game", GameStem(0), 123);
    } else if (otherSlot && sg->mSlotRead == SLOT_FIRST && code == 10) {
        // slot 0 missing or empty: the pair, or the game record saved alone, may be in slot 1
        sg->mSlotRead = SLOT_MISSING;
        sg->mGameSlot = 1;
        sg->mSubState = 123;
    } else if (otherSlot && sg->mSlotRead == SLOT_PAIR) {
        // slot 1 cannot be read: slot 0 again, and the pair is reported as it stands
        sg->mSlotRead = SLOT_BACK;
        sg->mGameSlot = 0;
        sg->mSubState = 123;
    } else if (otherSlot && sg->mSlotRead == SLOT_NEWER) {
        // slot 1 cannot be read: slot 0's record, taken already, stands
        sg->mGameSlot = 0;
        sg->mSubState = 125;
    } else if (code == 10 && sg->mLoadingRecord == 2 && sg->mGameRecordTaken && sg->mGameSlot == 0 &&
               sg->mTakenGeneration == 1) {
        // the first save's game record (generation 1, in slot 0) without a mission record (missing, or
        // made and never written): the first save cut short, if no other game record stands beside it
        sg->mSubState = 134;
    } else if (code == 10 && sg->mLoadingRecord == 2 && sg->mGameRecordTaken) {
        // the mission record gone or empty beside the game record just read whole: the pair is lost
        OSReport("SaveGame: the saved mission %s.dat is empty or missing beside a whole game record; the save is "
                 "damaged and is not loaded\n",
                 sg->maLoadPath);
        sg->mError = sg->mResult = 1;
        sg->Store(Key("load_game"), Key("status_check"), sg->mFileKey, sg->MessageOf(1));
    } else if (code == 1 || code == 2 || code == 4 || code == 10) {
        const McMgr_Wii* mc = McMgr_Wii::Get();
        // an emptied table is named as a damaged one is (a lost write); a missing one is never set
        if (code == 10 && sg->mLoadingRecord == 0 && mc && mc->LoadFoundEmpty())
            OSReport("SaveGame: the saved table %s.dat is empty: it is damaged; it is not loaded\n", sg->maLoadPath);
        else if (code != 10)
            OSReport("SaveGame: the saved file %s.dat %s; it is not loaded\n", sg->maLoadPath,
                     code == 1   ? "cannot be read whole (cut short): it is damaged"
                     : code == 2 ? "cannot be read: the save memory reports it corrupt"
                                 : "cannot be read now: the save memory is busy");
        sg->mError = 1;
        sg->mResult = code == 10 ? 2 : 1;
        // nothing to load: going on ends the load with "nothing found", once a game record found
        // missing or empty is known not to stand beside a mission record
        if (code == 10) sg->mpNextAction->subState = sg->mLoadingRecord == 1 ? 132 : 131;
        sg->Store(Key("load_game"), Key("status_check"), sg->mFileKey, sg->MessageOf(code));
    } else {
        sg->Abort();
    }
}

void SaveGame::State_SaveDelayedData(float) {
    McMgr_Wii* mc = McMgr_Wii::Get();
    if (!mc) return;
    char folder[16], name[16];
    std::snprintf(folder, sizeof folder, "prof%d", int(mProfile));
    const unsigned gameSize = mGameRequested && mpfGameSize ? unsigned(mpfGameSize()) : 0;
    const unsigned missionSize = mMissionRequested && mpfMissionSize ? unsigned(mpfMissionSize()) : 0;
    switch (mSubState) {
    case 1000:
        mWritingRecord = mGameRecordFailed = 0;
        SetPairs(1002, 0, 1028);
        Wait(1027);
        Notify(Key("title_check"), 0, Key("start"));
        break;
    case 1002:
        mExistsSub = 1003;
        mMissingSub = 1004;
        SetPairs(1028, 1002, 1028);
        mFileKey = Key("title");
        Wait(1027);
        if (!mc->FileExists("banner.bin", FileExistsCB, this, 1)) mSubState = 1002;
        break;
    case 1003: {
        if (mCreateMode) {
            SetPairs(1028, 0, 0);
            Wait(1027);
            Notify(Key("title_check"), 0, Key("title_found"));
            break;
        }
        const Tables t = TablesOf(*this, false);
        mc->GetNeededBlockSize(gameSize, missionSize, t.flags, t.sizes, t.count, mProfileCount, 0);
        mBannerNeeded = 0;
        if (mProfile) {
            SetPairs(1015, 0, 1028);
        } else {
            // the shared tables alone: announced as an auto-save
            SetPairs(1014, 0, 1028);
            mSaving = 1;
        }
        Wait(1027);
        Notify(Key("title_check"), 0, Key("title_found"));
        break;
    }
    case 1004: {
        // No banner. The title's folder is not wiped: profiles and tables in it stay, and only the
        // banner is written anew.
        const Tables t = TablesOf(*this, false);
        mc->GetNeededBlockSize(gameSize, missionSize, t.flags, t.sizes, t.count, mProfileCount, 1);
        mBannerNeeded = 1;
        SetPairs(1007, 0, 1028);
        Wait(1027);
        Notify(Key("title_check"), 0, Key("no_title"));
        break;
    }
    case 1006: {
        const Tables t = TablesOf(*this, true);
        SetPairs(1008, 1006, 0);
        mSaving = 1;
        Wait(1027);
        if (!mc->CheckForSpace(gameSize, missionSize, t.flags, t.sizes, t.count, mProfileCount, u32(mProfileCount),
                               0, CheckForSpaceCB, this))
            mSubState = 1006;
        break;
    }
    case 1007: {
        const Tables t = TablesOf(*this, false);
        SetPairs(1008, 1007, 1028);
        mFileKey = Key("title");
        mSaving = 1;
        Wait(1027);
        if (!mc->CheckForSpace(gameSize, missionSize, t.flags, t.sizes, t.count, mProfileCount, u32(mProfileCount),
                               1, CheckForSpaceCB, this))
            mSubState = 1007;
        break;
    }
    case 1008:
        // the banner is written after the profile's files (its pictures load as it is written)
        SetPairs(mAutoSaving ? 1014 : 1013, 0, 0);
        Wait(1027);
        Notify(Key("title_check"), 0, Key("space_found"));
        break;
    case 1013:
    case 1014: {
        const bool autoSave = mSubState == 1014; // told before the wait takes the sub-state
        SetPairs(mProfile ? 1040 : 1023, 0, 1028);
        mSaving = 1;
        Wait(1027);
        Notify(Key("saving"), Key(autoSave ? "autosaving" : "saving"), Key("start"));
        break;
    }
    case 1015:
        mExistsSub = 1016;
        mMissingSub = 1017;
        SetPairs(1028, 1015, 1028);
        mFileKey = Key("profile");
        Wait(1027);
        if (!mc->FileExists(folder, FileExistsCB, this, 1)) mSubState = 1015;
        break;
    case 1016:
        // the profile's folder is there: its files are written anew, so the room for them is
        // checked all the same before the first write
        mSubState = 1006;
        break;
    case 1017:
        mSubState = 1006;
        break;
    case 1020:
        SetPairs(1021, 1020, 0);
        mFileKey = Key("profile");
        mSaving = 1;
        Wait(1027);
        if (!mc->CreateFolder(folder, DelayedSaveCB, this)) mSubState = 1020;
        break;
    case 1021: {
        // the game record's write starts (again, on a retry): what an earlier attempt left is gone;
        // its slot and generation come from the pair read from the memory (ChoosePairSlot)
        mGameRecordFailed = 0;
        if (!mGameRequested) {
            mSubState = 1022;
            break;
        }
        SetPairs(1022, 1021, 0);
        mFileKey = Key("profile");
        mSaving = 1;
        std::snprintf(name, sizeof name, "%s%d", GameStem(mWriteSlot), int(mProfile));
        Wait(1027);
        mWritingRecord = 1;
        if (!mc->SaveFile(folder, name, mpfGameData(), unsigned(mpfGameSize()), DelayedSaveCB, this, 0)) {
            mWritingRecord = 0;
            mSubState = 1021;
        }
        break;
    }
    case 1022:
        if (!mMissionRequested || mGameRecordFailed) {
            SkipEmptyTables();
            if (mCurrentTable < mTableCount) mSubState = 1023;
            else EndOfProfile();
            break;
        }
        SetPairs(1023, 1022, 0);
        mFileKey = Key("profile");
        mSaving = 1;
        std::snprintf(name, sizeof name, "miss%d", int(mProfile));
        Wait(1027);
        mWritingRecord = 2;
        if (!mc->SaveFile(folder, name, mpfMissionData(), unsigned(mpfMissionSize()), DelayedSaveCB, this, 0)) {
            mWritingRecord = 0;
            mSubState = 1022;
        }
        break;
    case 1023: {
        SkipEmptyTables();
        if (mCurrentTable >= mTableCount) {
            EndOfProfile();
            break;
        }
        const u32 i = mCurrentTable;
        SetPairs(1024, 1023, 0);
        if (mpSaveBuffer) Mem_Free(mpSaveBuffer);
        mpSaveBuffer = _Mem2_AllocAlign(maTableSize[i], ALIGN_32);
        if (!mpSaveBuffer) {
            mError = mResult = 1;
            Wait(1027);
            Notify(Key("status_check"), mFileKey, Key("no_system_memory"));
            break;
        }
        std::memset(mpSaveBuffer, 0, maTableSize[i]);
        const VM::VarType* v = VM::GetVar(maTableKey[i]);
        if (v && VM::IsTable(v) && maTableSize[i] > kTableCheckSize)
            DScriptMgr::SaveTable(v->Object(), static_cast<char*>(mpSaveBuffer), int(maTableSize[i] - kTableCheckSize),
                                  int(maTableDataSize[i]));
        SealTable(static_cast<u8*>(mpSaveBuffer), maTableSize[i]);
        mSaving = 1;
        Wait(1027);
        const bool ok = maPerProfile[i]
                            ? (mFileKey = Key("profile"),
                               mc->SaveFile(folder, maTableName[i], mpSaveBuffer, maTableSize[i], DelayedSaveCB, this, 0))
                            : (mFileKey = Key("global"),
                               mc->SaveFile(nullptr, maTableName[i], mpSaveBuffer, maTableSize[i], DelayedSaveCB, this, 0));
        if (!ok) mSubState = 1023;
        break;
    }
    case 1024:
        ++mCurrentTable;
        SkipEmptyTables();
        if (mCurrentTable < mTableCount) mSubState = 1023;
        else EndOfProfile();
        break;
    case 1025:
        SetPairs(1026, 1025, 0);
        mFileKey = Key("title");
        mSaving = 1;
        Wait(1027);
        if (!mc->SaveHeaderFile(DelayedSaveCB, this)) mSubState = 1025;
        break;
    case 1026:
        SetPairs(1028, 1026, 0);
        mSaving = 0;
        Wait(1027);
        Notify(Key("saving"), Key(mAutoSaving ? "autosaving" : "saving"), Key("finish"));
        break;
    case 1027:
        break;
    case 1040:
        // Before the first write: what the memory holds for the profile (not what this run has loaded
        // or saved), so the slot written is never the pair's and the generation is above every one.
        if (ProfileUnreadable()) {
            OSReport("SaveGame: the save of profile %d is not made: its saved files could not be read in this run, "
                     "so they are not written over\n",
                     int(mProfile));
            mError = mResult = 1;
            SetPairs(1028, 1040, 1028);
            Wait(1027);
            Notify(Key("status_check"), Key("profile"), Key("unreadable_file"));
            break;
        }
        maSlotWhole[0] = maSlotWhole[1] = mMissionWhole = 0;
        maSlotGeneration[0] = maSlotGeneration[1] = mMissionOnMemory = 0;
        mPairReading = 0;
        mSubState = (mGameRequested || mMissionRequested) && mpfGameSize && mpfMissionSize ? 1041 : 1020;
        break;
    case 1041:
        ReadPairRecord(mPairReading);
        break;
    case 1042:
        if (++mPairReading < 3) {
            mSubState = 1041;
            break;
        }
        if (mpLoadBuffer) Mem_Free(mpLoadBuffer);
        mpLoadBuffer = nullptr;
        ChoosePairSlot();
        mSubState = 1020;
        break;
    default:
        mSaving = 0;
        mAutoSaving = 0;
        End();
        break;
    }
}

void SaveGame::State_LoadDelayedData(float) {
    McMgr_Wii* mc = McMgr_Wii::Get();
    if (!mc) return;
    char path[40];
    switch (mSubState) {
    case 120:
        mGameRecordTaken = 0;
        mGameSlot = 0;
        mSlotRead = SLOT_FIRST;
        mSubState = mAnnounce ? 122 : 123;
        break;
    case 122:
        SetPairs(mProfile ? 123 : 127, 0, 131);
        Wait(130);
        Notify4(Key("load_game"), Key("start_loading"), 0, Key("start_loading"));
        break;
    case 123:
        if (!mGameRequested) {
            mSubState = 125;
            break;
        }
        SetPairs(124, 123, 0);
        LoadRecord(u32(mpfGameSize()), GameStem(mGameSlot), 123);
        break;
    case 124:
        if (TakeGameRecord()) mSubState = 125;
        break;
    case 125:
        if (!mMissionRequested) {
            SkipEmptyTables();
            mSubState = mCurrentTable < mTableCount ? 127 : 129;
            break;
        }
        SetPairs(126, 125, 0);
        LoadRecord(u32(mpfMissionSize()), "miss", 125);
        break;
    case 126: {
        const u32 size = u32(mpfMissionSize());
        const bool whole = SaveRecord_Check(mpLoadBuffer, size);
        const u32 generation = whole ? SaveRecord_Generation(mpLoadBuffer, size) : 0;
        if (mGameRecordTaken && mSlotRead == SLOT_FIRST && whole && generation != mTakenGeneration) {
            // not of slot 0's save: a save cut before its mission record was whole leaves the
            // earlier pair's game record in slot 1
            mMissionGeneration = generation;
            mSlotRead = SLOT_PAIR;
            mGameSlot = 1;
            mSubState = 123;
            break;
        }
        if (!mpfLoadMission(mpLoadBuffer)) {
            RecordDamaged("mission", "miss", 125);
            break;
        }
        SkipEmptyTables();
        mSubState = mCurrentTable < mTableCount ? 127 : 129;
        break;
    }
    case 127: {
        SkipEmptyTables();
        if (mCurrentTable >= mTableCount) {
            mSubState = 129;
            break;
        }
        const u32 i = mCurrentTable;
        SetPairs(128, 127, 0);
        if (mpLoadBuffer) Mem_Free(mpLoadBuffer);
        mpLoadBuffer = _Mem2_AllocAlign(maTableSize[i], ALIGN_32);
        if (!mpLoadBuffer) {
            Abort();
            break;
        }
        std::memset(mpLoadBuffer, 0xDD, maTableSize[i]);
        mLoadingRecord = 0;
        if (maPerProfile[i]) {
            mFileKey = Key("profile");
            std::snprintf(maLoadPath, sizeof maLoadPath, "prof%d/%s", int(mProfile), maTableName[i]);
        } else {
            mFileKey = Key("global");
            std::snprintf(maLoadPath, sizeof maLoadPath, "%s", maTableName[i]);
        }
        Wait(130);
        if (!mc->LoadFile(maLoadPath, mpLoadBuffer, maTableSize[i], DelayedLoadCB, this)) mSubState = 127;
        break;
    }
    case 128: {
        const u32 i = mCurrentTable;
        // the file's bytes bound the reading: a damaged table stops at its end
        const char* damage = TableDamage(static_cast<const u8*>(mpLoadBuffer), maTableSize[i]);
        if (damage)
            OSReport("SaveGame: the saved table %s.dat %s: it is damaged; it is not loaded\n", maLoadPath, damage);
        else if (VM::VMObject* t = DScriptMgr::LoadTable(static_cast<const char*>(mpLoadBuffer), 0, int(maTableSize[i])))
            VM::SetVarTable(maTableKey[i], t);
        ++mCurrentTable;
        SkipEmptyTables();
        mSubState = mCurrentTable < mTableCount ? 127 : 129;
        break;
    }
    case 129:
        if (mAnnounce) {
            SetPairs(131, 0, 131);
            Wait(130);
            Notify4(Key("load_game"), Key("loading"), 0, Key("load_success"));
        } else {
            mSubState = 131;
        }
        break;
    case 130:
        break;
    case 132:
        // the game record is missing or empty: a first save cut short leaves no mission record
        // either (nothing saved), otherwise the save is damaged
        if (!mMissionRequested) {
            mSubState = 131;
            break;
        }
        mBannerLength = 0;
        SetPairs(133, 132, 0);
        Wait(130);
        std::snprintf(path, sizeof path, "prof%d/miss%d", int(mProfile), int(mProfile));
        if (!mc->GetFileLength(path, FileLengthCB, this, 0)) mSubState = 132;
        break;
    case 133:
        if (mBannerLength == 0) {
            mSubState = 131;
            break;
        }
        OSReport("SaveGame: the saved game prof%d/game%d.dat is empty or missing beside prof%d/miss%d.dat; the save "
                 "is damaged and is not loaded\n",
                 int(mProfile), int(mProfile), int(mProfile), int(mProfile));
        SetPairs(131, 132, 0);
        mError = mResult = 1;
        Wait(130);
        Notify4(Key("load_game"), Key("status_check"), 0, Key("corrupt_file"));
        break;
    case 134:
        // a later save's game record in the other slot: its mission record is lost, not never written
        mBannerLength = 0;
        SetPairs(135, 134, 0);
        Wait(130);
        std::snprintf(path, sizeof path, "prof%d/%s%d", int(mProfile), GameStem(1), int(mProfile));
        if (!mc->GetFileLength(path, FileLengthCB, this, 0)) mSubState = 134;
        break;
    case 135:
        mError = 1;
        mFileKey = Key("profile");
        if (mBannerLength != 0) {
            OSReport("SaveGame: the saved mission prof%d/miss%d.dat is empty or missing beside prof%d/%s%d.dat of a "
                     "later save; the save is damaged and is not loaded\n",
                     int(mProfile), int(mProfile), int(mProfile), GameStem(1), int(mProfile));
            mResult = 1;
            SetPairs(131, 125, 0);
            Wait(130);
            Notify4(Key("load_game"), Key("status_check"), mFileKey, MessageOf(1));
            break;
        }
        OSReport("SaveGame: prof%d/game%d.dat stands without its mission record: the first save was cut short; "
                 "there is no saved game\n",
                 int(mProfile), int(mProfile));
        mResult = 2;
        SetPairs(131, 0, 0);
        Wait(130);
        Notify4(Key("load_game"), Key("status_check"), mFileKey, MessageOf(10));
        break;
    default:
        InitDelayedData();
        End();
        break;
    }
}
