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

namespace {
bool NoFile(u8 found) {
    return found == SaveGame::FOUND_MISSING || found == SaveGame::FOUND_EMPTY;
}
bool Damaged(u8 found) {
    return found == SaveGame::FOUND_CUT || found == SaveGame::FOUND_CHECK || found == SaveGame::FOUND_CORRUPT;
}
// What is wrong with a damaged record's file.
const char* DamageOf(u8 found) {
    return found == SaveGame::FOUND_CUT     ? "cannot be read whole (cut short)"
           : found == SaveGame::FOUND_CHECK ? "does not match its checksum"
                                            : "cannot be read: the save memory reports it corrupt";
}
} // namespace

const char* SaveGame::FoundPath(int i) {
    std::snprintf(maLoadPath, sizeof maLoadPath, "prof%d/%s%d", int(mProfile), i == 2 ? "miss" : GameStem(u8(i)),
                  int(mProfile));
    return maLoadPath;
}

u32 SaveGame::FoundSize(int i) const {
    return u32(i == 2 ? mpfMissionSize() : mpfGameSize());
}

u32 SaveGame::FoundAt(int i) const {
    const u32 game = (u32(mpfGameSize()) + 31) & ~31u;
    return u32(i) * game;
}

void SaveGame::FindRecord() {
    SetPairs(137, 136, 131);
    mFileKey = Key("profile");
    mLoadingRecord = mFinding == 2 ? 2 : 1;
    Wait(130);
    if (!McMgr_Wii::Get()->LoadFile(FoundPath(mFinding), static_cast<u8*>(mpLoadBuffer) + FoundAt(mFinding),
                                    FoundSize(mFinding), FindCB, this))
        mSubState = 136;
}

void SaveGame::FindCB(int code, void* user) {
    SaveGame* sg = static_cast<SaveGame*>(user);
    const int i = sg->mFinding;
    u8& found = sg->maFound[i];
    sg->maFoundGeneration[i] = 0;
    switch (code) {
    case McMgr_Wii::MC_OK: {
        const u8* record = static_cast<const u8*>(sg->mpLoadBuffer) + sg->FoundAt(i);
        found = SaveRecord_Check(record, sg->FoundSize(i)) ? FOUND_WHOLE : FOUND_CHECK;
        if (found == FOUND_WHOLE) sg->maFoundGeneration[i] = SaveRecord_Generation(record, sg->FoundSize(i));
        break;
    }
    case McMgr_Wii::MC_DAMAGED: found = FOUND_CUT; break;
    case McMgr_Wii::MC_CORRUPT: found = FOUND_CORRUPT; break;
    case McMgr_Wii::MC_MISSING: {
        const McMgr_Wii* mc = McMgr_Wii::Get();
        found = mc && mc->LoadFoundEmpty() ? FOUND_EMPTY : FOUND_MISSING;
        break;
    }
    case McMgr_Wii::MC_FAILED:
        // the memory would not give it (the host said why): not a damaged file
        found = FOUND_UNREADABLE;
        break;
    case McMgr_Wii::MC_BUSY:
        // busy past the file manager's tries: the script may have it read again
        sg->mError = sg->mResult = 1;
        sg->mpNextAction->subState = 131;
        sg->Store(Key("load_game"), Key("status_check"), sg->mFileKey, sg->MessageOf(code));
        return;
    default: sg->Abort(); return;
    }
    sg->mSubState = sg->mpNextAction->subState;
}

// A game slot beside the record taken: what is wrong with it is said, once; a second slot empty or
// missing is what a save cut short leaves (the first save writes the first slot), and is not said.
void SaveGame::Beside(int slot, int taken) {
    const u8 found = maFound[slot];
    if (found == FOUND_WHOLE || (NoFile(found) && slot == 1)) return;
    char path[40], pair[40], loaded[160];
    std::snprintf(path, sizeof path, "%s", FoundPath(slot));
    std::snprintf(pair, sizeof pair, "%s", FoundPath(taken));
    if (mMissionRequested)
        std::snprintf(loaded, sizeof loaded, "the later save beside it (%s.dat, %s.dat) is loaded", pair, FoundPath(2));
    else
        std::snprintf(loaded, sizeof loaded, "the game record beside it, %s.dat, is loaded", pair);
    const char* whose = mMissionRequested ? ", the game record of an earlier save," : "";
    if (found == FOUND_UNREADABLE) {
        OSReport("SaveGame: %s.dat%s cannot be read (the reason is above); %s, and profile %d is not saved over in "
                 "this run\n",
                 path, whose, loaded, int(mProfile));
        mUnreadable |= mProfile < 32 ? 1u << mProfile : 0u;
    } else if (NoFile(found)) {
        OSReport("SaveGame: %s.dat%s is %s; %s\n", path, whose, found == FOUND_EMPTY ? "empty" : "missing", loaded);
    } else {
        OSReport("SaveGame: %s.dat%s %s: it is damaged; %s\n", path, whose, DamageOf(found), loaded);
    }
}

void SaveGame::FoundDamaged(int i, const char* why, u32 message) {
    if (why)
        OSReport("SaveGame: the saved %s %s.dat %s: it is damaged; it is not loaded\n", i == 2 ? "mission" : "game",
                 FoundPath(i), why);
    SetPairs(131, 123, 131);
    mError = mResult = 1;
    Wait(130);
    Notify4(Key("load_game"), Key("status_check"), 0, message);
}

void SaveGame::TakeFound() {
    const u8* f = maFound;
    const u8* buffer = static_cast<const u8*>(mpLoadBuffer);
    int take = -1;
    if (!mMissionRequested) {
        // the game record alone: the newer of the two slots' whole records
        for (int s = 0; s < 2; ++s)
            if (f[s] == FOUND_WHOLE && (take < 0 || maFoundGeneration[s] > maFoundGeneration[take])) take = s;
    } else if (f[2] == FOUND_WHOLE) {
        // the save: the slot whose whole record carries the mission record's generation (the newest whole
        // save: a save's pair takes the place of the earlier one when its mission record is written)
        for (int s = 0; s < 2 && take < 0; ++s)
            if (f[s] == FOUND_WHOLE && maFoundGeneration[s] == maFoundGeneration[2]) take = s;
    }
    if (take >= 0) {
        if (!mpfLoadGame(buffer + FoundAt(take))) {
            FoundDamaged(take, "does not hold a record the game writes", Key("corrupt_file"));
            return;
        }
        if (mMissionRequested && !mpfLoadMission(buffer + FoundAt(2))) {
            FoundDamaged(2, "does not hold a record the game writes", Key("corrupt_file"));
            return;
        }
        Beside(!take, take);
        Mem_Free(mpLoadBuffer);
        mpLoadBuffer = nullptr;
        SkipEmptyTables();
        mSubState = mCurrentTable < mTableCount ? 127 : 129;
        return;
    }
    // No whole save. A record the memory will not give may be the only whole one: it is said to be
    // unreadable, not damaged, and the profile is not saved over.
    const int records = mMissionRequested ? 3 : 2;
    for (int i = 0; i < records; ++i)
        if (f[i] == FOUND_UNREADABLE) {
            SetPairs(131, 123, 131);
            Wait(130);
            Unreadable(FoundPath(i), Key("load_game"));
            return;
        }
    // Each damaged record is named once.
    int damaged = 0;
    u32 message = Key("corrupt_file");
    for (int i = 0; i < records; ++i)
        if (Damaged(f[i])) {
            OSReport("SaveGame: the saved %s %s.dat %s: it is damaged; it is not loaded\n", i == 2 ? "mission" : "game",
                     FoundPath(i), DamageOf(f[i]));
            if (!damaged++ && f[i] == FOUND_CORRUPT) message = Key("corrupt_memory");
        }
    if (damaged) {
        FoundDamaged(0, nullptr, message);
        return;
    }
    const bool anyGame = f[0] == FOUND_WHOLE || f[1] == FOUND_WHOLE;
    if (mMissionRequested && f[2] == FOUND_WHOLE) {
        if (f[0] == FOUND_WHOLE && f[1] == FOUND_WHOLE) {
            OSReport("SaveGame: neither %s.dat nor prof%d/%s%d.dat is of the save of prof%d/miss%d.dat (no game record of "
                     "the mission record's save is there); the save is damaged and is not loaded\n",
                     FoundPath(0), int(mProfile), GameStem(1), int(mProfile), int(mProfile), int(mProfile));
        } else {
            // the slot the mission record's game record was in: the one with no file (the first, when both)
            const int gone = NoFile(f[0]) ? 0 : 1;
            char path[40];
            std::snprintf(path, sizeof path, "%s", FoundPath(gone));
            OSReport("SaveGame: the saved game %s.dat is %s beside %s.dat; the save is damaged and is not loaded\n", path,
                     f[gone] == FOUND_EMPTY ? "empty" : "missing", FoundPath(2));
        }
        FoundDamaged(0, nullptr, Key("corrupt_file"));
        return;
    }
    mFileKey = Key("profile");
    if (mMissionRequested && anyGame) {
        const char* gone = f[2] == FOUND_EMPTY ? "empty" : "missing";
        char path[40];
        std::snprintf(path, sizeof path, "%s", FoundPath(2));
        if (f[0] == FOUND_WHOLE && maFoundGeneration[0] == 1 && NoFile(f[1])) {
            // the first save's game record (generation 1, in the first slot) without its mission record:
            // that save was cut short, and nothing was saved before it
            OSReport("SaveGame: the saved mission %s.dat is %s: the first save was cut short; there is no saved game "
                     "(%s.dat stands without it)\n",
                     path, gone, FoundPath(0));
            mError = 1;
            mResult = 2;
            SetPairs(131, 123, 131);
            Wait(130);
            Notify4(Key("load_game"), Key("status_check"), mFileKey, MessageOf(10));
            return;
        }
        // the game record it stood beside: the newest whole one (saves take the slots in turn)
        const int newest =
            f[1] == FOUND_WHOLE && (f[0] != FOUND_WHOLE || maFoundGeneration[1] > maFoundGeneration[0]);
        if (f[1] == FOUND_WHOLE)
            OSReport("SaveGame: the saved mission %s.dat is %s beside %s.dat of a later save; the save is "
                     "damaged and is "
                     "not loaded\n",
                     path, gone, FoundPath(newest));
        else
            OSReport("SaveGame: the saved mission %s.dat is %s beside the whole game record %s.dat; the save "
                     "is damaged "
                     "and is not loaded\n",
                     path, gone, FoundPath(newest));
        FoundDamaged(0, nullptr, MessageOf(1));
        return;
    }
    // no record of a save: nothing was saved (or only a game record's file made, never written)
    mError = 1;
    mResult = 2;
    SetPairs(131, 123, 131);
    Wait(130);
    Notify4(Key("load_game"), Key("status_check"), mFileKey, MessageOf(10));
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
    if (code == 0) {
        sg->mSubState = sg->mpNextAction->subState;
    } else if (code == McMgr_Wii::MC_FAILED) {
        // the memory would not give the file (permission, an I/O error): not a damaged file
        sg->Unreadable(sg->maLoadPath, Key("load_game"));
    } else if (code == 1 || code == 2 || code == 4 || code == 10) {
        const McMgr_Wii* mc = McMgr_Wii::Get();
        // an emptied table is named as a damaged one is (a lost write), and its caller hears of a
        // failure; a missing one is never set
        const bool emptied = code == 10 && sg->mLoadingRecord == 0 && mc && mc->LoadFoundEmpty();
        if (emptied)
            OSReport("SaveGame: the saved table %s.dat is empty: it is damaged; it is not loaded\n", sg->maLoadPath);
        else if (code != 10)
            OSReport("SaveGame: the saved file %s.dat %s; it is not loaded\n", sg->maLoadPath,
                     code == 1   ? "cannot be read whole (cut short): it is damaged"
                     : code == 2 ? "cannot be read: the save memory reports it corrupt"
                                 : "cannot be read now: the save memory is busy");
        sg->mError = 1;
        sg->mResult = code == 10 && !emptied ? 2 : 1;
        // nothing to load: going on ends the load with "nothing found"
        if (code == 10) sg->mpNextAction->subState = 131;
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
    switch (mSubState) {
    case 120:
        mSubState = mAnnounce ? 122 : 123;
        break;
    case 122:
        SetPairs(mProfile ? 123 : 127, 0, 131);
        Wait(130);
        Notify4(Key("load_game"), Key("start_loading"), 0, Key("start_loading"));
        break;
    case 123: {
        if (!mGameRequested) {
            mSubState = 125;
            break;
        }
        // the profile's records, each read whole before any is taken
        const u32 size = FoundAt(2) + (mMissionRequested ? FoundSize(2) : 0);
        if (!NewLoadBuffer(size, 0xDD)) break;
        mFinding = 0;
        mSubState = 136;
        break;
    }
    case 125:
        // the mission record alone
        if (!mMissionRequested) {
            SkipEmptyTables();
            mSubState = mCurrentTable < mTableCount ? 127 : 129;
            break;
        }
        SetPairs(126, 125, 0);
        LoadRecord(u32(mpfMissionSize()), "miss", 125);
        break;
    case 126: {
        const bool whole = SaveRecord_Check(mpLoadBuffer, u32(mpfMissionSize()));
        if (!whole || !mpfLoadMission(mpLoadBuffer)) {
            OSReport("SaveGame: the saved mission %s.dat %s: it is damaged; it is not loaded\n", maLoadPath,
                     whole ? "does not hold a record the game writes" : "does not match its checksum");
            SetPairs(131, 125, 131);
            mError = mResult = 1;
            Wait(130);
            Notify4(Key("load_game"), Key("status_check"), 0, Key("corrupt_file"));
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
        if (damage) {
            // named, and the load ends as failed (once the other tables are read) for the caller to say so
            OSReport("SaveGame: the saved table %s.dat %s: it is damaged; it is not loaded\n", maLoadPath, damage);
            mError = mResult = 1;
        } else if (VM::VMObject* t =
                       DScriptMgr::LoadTable(static_cast<const char*>(mpLoadBuffer), 0, int(maTableSize[i])))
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
    case 136:
        FindRecord();
        break;
    case 137:
        if (++mFinding < (mMissionRequested ? 3 : 2)) mSubState = 136;
        else TakeFound();
        break;
    default:
        InitDelayedData();
        End();
        break;
    }
}
