// The save memory's file manager: starting operations, the step pattern and the NAND callbacks.
#include "platform/mc_mgr_wii.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "core/singleton.h"
#include "host/os/os.h"

// May stay null; QuitToMenu then does nothing but return 0.
void (*McMgr_Wii::mpfReturnToMenu)() = nullptr;

namespace {
constexpr u32 kMcMgrType = Cinder::Crc32("mcmgr_wii");
// The number after each name is the field's byte offset in McMgrWiiDesc, so these rows and that
// struct must change together.
const DescriptorEntry aMcMgrRows[] = {
    Desc::Group("text"),
    Desc::Int(DESC_KEY, "title", 0, 0),
    Desc::Int(DESC_KEY, "comments", 4, 0),
    Desc::Group("files"),
    Desc::Int(DESC_KEY, "banner_tpl", 8, 0),
    Desc::Int(DESC_KEY, "icon_tpl", 12, 0),
    Desc::Group("misc"),
    Desc::Ranged(Desc::Int(DESC_INT, "icon_count", 16, 1), 1, 8, 1),
    Desc::Int(DESC_KEY, "icon_speed", 20, s32(0x4B0B990F)),
    Desc::Int(DESC_KEY, "flags", 24, s32(0x97C7FC66u)),
};
} // namespace

void McMgr_WiiDesc_Register() {
    DescMgr::RegisterType(int(kMcMgrType), "mcmgr_wii", nullptr, nullptr, int(sizeof(McMgrWiiDesc)), aMcMgrRows,
                          int(sizeof aMcMgrRows / sizeof aMcMgrRows[0]), nullptr);
}


McMgr_Wii::McMgr_Wii() {
    mpDesc = FindDesc();
    // A NAND callback is handed just the command block; this is its way back to the manager.
    mBlock.userData = this;
}

// Null when no descriptor of this type is found, so mpDesc may be null.
const McMgrWiiDesc* McMgr_Wii::FindDesc() {
    void* desc = nullptr;
    return DescMgr::FindAllByType(int(kMcMgrType), &desc, 1) == 1 ? static_cast<const McMgrWiiDesc*>(desc) : nullptr;
}

McMgr_Wii::~McMgr_Wii() {
    FreeWork();
    if (mpBannerFile) Mem_Free(mpBannerFile);
    if (mpIconFile) Mem_Free(mpIconFile);
}

McMgr_Wii* McMgr_Wii::Get() {
    using One = Cinder::Singleton<McMgr_Wii, 13>;
    if (One::m_instance) return One::m_instance;
    // it outlives every heap a caller may have pushed: made in the base heap
    Mem_SetHeap(Mem_apPushedHeap[0]);
    McMgr_Wii* m = One::Instance();
    Mem_SetHeap(nullptr);
    return m;
}

// Runs the handler of the operation under way. The callbacks only move mSubState on, and the next
// step is taken at a later call from here.
void McMgr_Wii::Update() {
    switch (mState) {
    case ST_LOAD:
        State_Load();
        break;
    case ST_SAVE:
        State_Save();
        break;
    case ST_CREATE_FOLDER:
        State_CreateFolder();
        break;
    case ST_DELETE_FOLDER:
        State_DeleteFolder();
        break;
    case ST_DELETE_FILE:
        State_DeleteFile();
        break;
    case ST_FILE_EXISTS:
        State_FileExists();
        break;
    case ST_SAVE_BANNER:
        State_SaveBanner();
        break;
    case ST_CHECK_SPACE:
        State_CheckForSpace();
        break;
    case ST_DELETE_TITLE:
        State_DeleteTitle();
        break;
    case ST_DELETE_FILES:
        State_DeleteFiles();
        break;
    case ST_PROFILE_COUNT:
        State_GetProfileCount();
        break;
    case ST_FILE_LENGTH:
        State_FileLength();
        break;
    case ST_CHECK_BANNER:
        State_CheckBanner();
        break;
    default:
        State_Idle();
        break;
    }
}

// A fraction from 0 to 1 despite the name: 3 of 4 files gives 0.75, and a total of 0 gives 0.
float McMgr_Wii::GetPercentageDone() const {
    const float f = mFilesTotal ? float(mFilesDone) / float(mFilesTotal) : 0.0f;
    return f > 1.0f ? 1.0f : f;
}

// For a caller that goes away early. The operation itself runs on, but its end calls nobody;
// another user's operation is not touched.
void McMgr_Wii::Forget(const void* user) {
    if (mpUser != user) return;
    mpfDone = nullptr;
    mpfLength = nullptr;
    mpfCount = nullptr;
    mpUser = nullptr;
}

void McMgr_Wii::AbandonForTest() {
    FreeWork();
    mState = ST_IDLE;
    mSubState = 0;
    mpfDone = nullptr;
    mpfLength = nullptr;
    mpfCount = nullptr;
    mpUser = nullptr;
    mFile = NANDFileInfo{};
}

int McMgr_Wii::QuitToMenu() {
    if (mpfReturnToMenu) mpfReturnToMenu();
    return 0;
}

// One operation at a time: false while another runs, with nothing changed. The length and count
// callbacks are cleared here, so an operation that uses one must set it after this call.
bool McMgr_Wii::Start(State state, u32 subState, DoneCB cb, void* user, bool countAttempts) {
    if (mState != ST_IDLE) return false;
    mState = state;
    mSubState = subState;
    mpfDone = cb;
    mpfLength = nullptr;
    mpfCount = nullptr;
    mpUser = user;
    mResult = 0;
    mAttempts = 0;
    mCountAttempts = countAttempts ? 1 : 0;
    mFilesDone = 0;
    mFilesTotal = 1;
    return true;
}

bool McMgr_Wii::MakePath(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char path[256];
    const int n = std::vsnprintf(path, sizeof path, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text needs, so a path that was cut off shows here. A
    // path that does not fit leaves maPath as it was.
    if (n < 0 || size_t(n) >= sizeof maPath) {
        OSReport("McMgr_Wii: the path %.200s is longer than %d characters\n", path, int(sizeof maPath) - 1);
        return false;
    }
    std::memcpy(maPath, path, size_t(n) + 1);
    return true;
}

void McMgr_Wii::FreeWork() {
    if (mpWork) Mem_Free(mpWork);
    mpWork = nullptr;
    if (mpList) Mem_Free(mpList);
    // The entry pointer is cleared with the list, so it cannot outlast it.
    mpList = mpListEntry = nullptr;
}

// The state is idle and the callback taken out before it is called: Start refuses a busy manager,
// and clearing mpfDone afterwards would wipe the callback of an operation begun inside it.
void McMgr_Wii::Finish(int code) {
    FreeWork();
    // Existing and missing are answers to a question rather than failures, so they count as
    // complete too.
    if (code == MC_OK || code == MC_EXISTS || code == MC_MISSING) mFilesDone = mFilesTotal;
    mState = ST_IDLE;
    mSubState = 0;
    DoneCB cb = mpfDone;
    void* user = mpUser;
    mpfDone = nullptr;
    // the completion may start the next operation at once
    if (cb) cb(code, user);
}

void McMgr_Wii::FinishLength(int code) {
    FreeWork();
    mState = ST_IDLE;
    mSubState = 0;
    LengthCB cb = mpfLength;
    mpfLength = nullptr;
    if (cb) cb(code, mLength, mpUser);
}

void McMgr_Wii::FinishCount(int code) {
    FreeWork();
    if (code == MC_OK || code == MC_MISSING) mFilesDone = mFilesTotal;
    mState = ST_IDLE;
    mSubState = 0;
    CountCB cb = mpfCount;
    mpfCount = nullptr;
    if (cb) cb(code, mProfileCount, mpUser);
}

// Called before a NAND call is made, since the callback reads these fields. The current step
// becomes the one to retry, and the manager waits in the wait step until the callback picks
// success, failure or retry.
void McMgr_Wii::Prepare(u32 success, u32 failure, u32 wait) {
    if (mCountAttempts) ++mAttempts;
    mSuccess = success;
    mFailure = failure;
    mRetry = mSubState;
    mSubState = wait;
}

// No callback will come for a call that was refused, so the operation ends here, through the
// finish that matches the kind of callback its caller gave.
void McMgr_Wii::IssueResult(s32 issued) {
    if (issued == NAND_RESULT_OK) return;
    // the call could not be made
    if (mpfLength)
        FinishLength(MC_FAILED);
    else if (mState == ST_PROFILE_COUNT)
        FinishCount(MC_FAILED);
    else
        Finish(MC_FAILED);
}

// A busy library is asked again next frame, up to the third attempt of a counted step.
bool McMgr_Wii::Busy(s32 result) {
    if (result != NAND_RESULT_BUSY) return false;
    // Prepare has already counted this attempt: 1 and 2 are retried, the third gives up with
    // MC_BUSY. A step that is not counted is retried for as long as the library stays busy.
    if (mCountAttempts && mAttempts > 2) {
        mResult = MC_BUSY;
        mSubState = mFailure;
    } else {
        mSubState = mRetry;
    }
    return true;
}

namespace {
// Clears the attempts, so that each step of an operation gets its own three.
void Succeed(McMgr_Wii* m) {
    m->mAttempts = 0;
    m->mSubState = m->mSuccess;
}
// Records the code and goes to the failure step rather than finishing, which leaves that step to
// end the operation.
void Fail(McMgr_Wii* m, int code) {
    m->mResult = s8(code);
    m->mSubState = m->mFailure;
}
} // namespace

// A memory without room for what is made or written: the save is not made for lack of room.
bool McMgr_Wii::NoRoom(s32 r) {
    if (r != NAND_RESULT_ALLOC_FAILED) return false;
    Fail(this, MC_NO_SYSTEM_SPACE);
    return true;
}

void McMgr_Wii::CreateFolderCB(s32 r, NANDCommandBlock* b) {
    McMgr_Wii* m = Of(b);
    // A folder that is already there serves as well as a new one.
    if (r == NAND_RESULT_OK || r == NAND_RESULT_EXISTS) Succeed(m);
    else if (!m->Busy(r) && !m->NoRoom(r)) Fail(m, MC_FAILED);
}

void McMgr_Wii::DeleteFolderCB(s32 r, NANDCommandBlock* b) {
    McMgr_Wii* m = Of(b);
    if (r == NAND_RESULT_OK || r == NAND_RESULT_NOEXISTS) Succeed(m);
    else if (!m->Busy(r)) Fail(m, MC_FAILED);
}

void McMgr_Wii::CreateCB(s32 r, NANDCommandBlock* b) {
    McMgr_Wii* m = Of(b);
    // Set just when this save made the file; one that existed before leaves it alone.
    if (r == NAND_RESULT_OK && m->mState == ST_SAVE) m->mMadeFile = 1;
    if (r == NAND_RESULT_OK || r == NAND_RESULT_EXISTS) Succeed(m);
    else if (!m->Busy(r) && !m->NoRoom(r)) Fail(m, r == NAND_RESULT_CORRUPT ? MC_CORRUPT : MC_FAILED);
}

void McMgr_Wii::DeleteCB(s32 r, NANDCommandBlock* b) {
    McMgr_Wii* m = Of(b);
    // The aim is that the file is gone, so a missing one counts as deleted.
    if (r == NAND_RESULT_OK || r == NAND_RESULT_NOEXISTS || r == NAND_RESULT_INVALID) Succeed(m);
    else if (!m->Busy(r)) Fail(m, r == NAND_RESULT_CORRUPT ? MC_CORRUPT : MC_FAILED);
}

void McMgr_Wii::OpenCB(s32 r, NANDCommandBlock* b) {
    McMgr_Wii* m = Of(b);
    if (r == NAND_RESULT_OK) {
        Succeed(m);
    } else if (r == NAND_RESULT_BUSY) {
        OSReport("OpenCB - RC=NAND_RESULT_BUSY\n");
        m->Busy(r);
    } else if (!m->NoRoom(r)) {
        Fail(m, r == NAND_RESULT_NOEXISTS ? MC_MISSING : MC_FAILED);
    }
}

void McMgr_Wii::CloseCB(s32 r, NANDCommandBlock* b) {
    McMgr_Wii* m = Of(b);
    // what was written is only kept once its file closes: a failed close of a written file fails
    // (a failed write has its own code already)
    if (r != NAND_RESULT_OK && (m->mFile.mode & NAND_ACCESS_WRITE) && m->mResult == MC_OK) {
        if (!m->NoRoom(r)) Fail(m, MC_DAMAGED);
    } else {
        // An earlier failure's code stays in mResult, as Succeed changes only the step and the
        // attempts.
        Succeed(m);
    }
}

void McMgr_Wii::PlainCB(s32 r, NANDCommandBlock* b) {
    McMgr_Wii* m = Of(b);
    if (r >= 0) Succeed(m); // a seek answers with the new position
    else if (!m->Busy(r)) Fail(m, MC_FAILED);
}

void McMgr_Wii::LengthOrListCB(s32 r, NANDCommandBlock* b) {
    McMgr_Wii* m = Of(b);
    if (r == NAND_RESULT_OK || r == NAND_RESULT_NOEXISTS) Succeed(m);
    else if (!m->Busy(r)) Fail(m, MC_FAILED);
}

// Both answers go on to a step of their own. Prepare does not set mExists or mMissing, so the step
// that asks has to.
void McMgr_Wii::StatusCB(s32 r, NANDCommandBlock* b) {
    McMgr_Wii* m = Of(b);
    if (r == NAND_RESULT_OK) {
        m->mAttempts = 0;
        m->mResult = MC_EXISTS;
        m->mSubState = m->mExists;
    } else if (r == NAND_RESULT_NOEXISTS) {
        m->mAttempts = 0;
        m->mResult = MC_MISSING;
        m->mSubState = m->mMissing;
    } else if (!m->Busy(r)) {
        Fail(m, r == NAND_RESULT_CORRUPT ? MC_CORRUPT : MC_FAILED);
    }
}

void McMgr_Wii::TransferCB(s32 r, NANDCommandBlock* b) {
    McMgr_Wii* m = Of(b);
    // An error leaves a length of 0. With 512 bytes asked for and 300 moved, the length is 300 and
    // the code MC_DAMAGED.
    m->mLength = r > 0 ? u32(r) : 0;
    if (r >= 0 && u32(r) == m->mRequested) Succeed(m);
    // a file read from its start that holds nothing was made but never written (the power went
    // between the two): there is nothing saved in it
    else if (r == 0 && m->mState == ST_LOAD) m->mLoadEmpty = 1, Fail(m, MC_MISSING);
    // a read the memory refused (an I/O error) is no file cut short: it cannot be read
    else if (!m->NoRoom(r)) Fail(m, r < 0 && m->mState == ST_LOAD ? MC_FAILED : MC_DAMAGED);
}

// Turns the answer's bits into one code. The order decides when several are set: system space
// comes before title space, and both before inodes.
void McMgr_Wii::CheckCB(s32 r, NANDCommandBlock* b) {
    McMgr_Wii* m = Of(b);
    if (m->Busy(r)) return;
    const u32 a = m->mAnswer;
    // Stays when the call failed for another reason or the answer has none of the bits tested
    // below.
    int code = MC_FAILED;
    if (r == NAND_RESULT_OK) {
        if (a == 0) code = MC_OK;
        else if (a & NAND_CHECK_SYS_NO_SPACE) code = MC_NO_SYSTEM_SPACE;
        else if (a & NAND_CHECK_HOME_NO_SPACE) code = MC_NO_TITLE_SPACE;
        else if (a & (NAND_CHECK_HOME_NO_INODE | NAND_CHECK_SYS_NO_INODE)) code = MC_NO_INODES;
    } else if (r == NAND_RESULT_ALLOC_FAILED) {
        if (a & (NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_SYS_NO_SPACE)) code = MC_NO_SYSTEM_SPACE;
        else if (a & (NAND_CHECK_HOME_NO_INODE | NAND_CHECK_SYS_NO_INODE)) code = MC_NO_INODES;
    }
    if (code == MC_OK) Succeed(m);
    else Fail(m, code);
}
