// The file manager's operations: how each starts and its sub-states.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/heap.h"
#include "host/os/os.h"
#include "platform/mc_mgr_wii.h"

namespace {
// The path lives in one static buffer that each call clears and fills again, so a returned pointer
// is good until the next call. Callers get null when the library cannot give the home folder, and
// must test for it before building a path.
const char* Home() {
    static char home[kNandMaxPath];
    std::memset(home, 0, sizeof home);
    return NANDGetHomeDir(home) == NAND_RESULT_OK ? home : nullptr;
}
constexpr u32 kListBytes = 2048;

// A null source becomes an empty name. A name that does not fit is reported but still used in its
// cut form: with room for 16, the first 15 characters and the 0 are kept.
void CopyName(char* dst, size_t room, const char* src) {
    std::snprintf(dst, room, "%s", src ? src : "");
    if (src && std::strlen(src) >= room) OSReport("McMgr_Wii: the name %s is cut to %d characters\n", src, int(room) - 1);
}
} // namespace

// Starting ------------------------------------------------------------------------------------------

#define MC_START(state, sub, cb, user, counted)                                                                     \
    if (!Start(state, sub, cb, user, counted)) return 0;                                                         \
    const char* home = Home();                                                                                     \
    if (!home) {                                                                                                   \
        Finish(MC_FAILED);                                                                                         \
        return 1;                                                                                                  \
    }

// A return of 0 means Start refused the operation and nothing was set up. A return of 1 means it
// was accepted, and even a path that cannot be built is then reported through Finish, not through
// the return value. Nothing is read here; State_Load does that from sub-state 41 on later updates.
int McMgr_Wii::LoadFile(const char* name, void* buffer, unsigned size, DoneCB cb, void* user) {
    MC_START(ST_LOAD, 41, cb, user, true);
    mLoadEmpty = 0;
    if (!MakePath("%s/%s%s", home, name ? name : "", ".dat")) {
        Finish(MC_FAILED);
        return 1;
    }
    // The pointer is kept, not the contents, so the caller's buffer must stay valid until the
    // operation ends. Loads and saves share this const field, which is why the read casts the
    // const away.
    mpData = buffer;
    mRequested = size;
    return 1;
}

// The folder and the name are copied into members because the move in State_Save needs the folder
// long after this call has returned. The data is not copied and must stay unchanged until the
// operation ends. A save through the temporary folder writes "/tmp/<name>.dat" first, and the
// target folder matters only for the move.
int McMgr_Wii::SaveFile(const char* folder, const char* name, const void* data, unsigned size, DoneCB cb, void* user,
                        int throughTemporary) {
    MC_START(ST_SAVE, 61, cb, user, true);
    CopyName(maFolder, sizeof maFolder, folder);
    CopyName(maName, sizeof maName, name);
    mThroughTemporary = throughTemporary ? 1 : 0;
    mMadeFile = 0;
    bool ok;
    if (mThroughTemporary) ok = MakePath("/tmp/%s%s", maName, ".dat");
    else if (maFolder[0]) ok = MakePath("%s/%s/%s%s", home, maFolder, maName, ".dat");
    else ok = MakePath("%s/%s%s", home, maName, ".dat");
    if (!ok) {
        Finish(MC_FAILED);
        return 1;
    }
    mpData = data;
    mRequested = size;
    return 1;
}

int McMgr_Wii::CreateFolder(const char* name, DoneCB cb, void* user) {
    MC_START(ST_CREATE_FOLDER, 200, cb, user, true);
    if (!MakePath("%s/%s", home, name ? name : "")) Finish(MC_FAILED);
    return 1;
}

int McMgr_Wii::DeleteFolder(const char* name, DoneCB cb, void* user) {
    MC_START(ST_DELETE_FOLDER, 260, cb, user, true);
    // An empty name is refused because the path would otherwise be the home folder followed by a
    // slash, and the delete would be aimed at the home folder itself.
    if (!name || !*name || !MakePath("%s/%s", home, name)) Finish(MC_FAILED);
    return 1;
}

int McMgr_Wii::DeleteFile(const char* name, DoneCB cb, void* user, int rawName) {
    MC_START(ST_DELETE_FILE, 220, cb, user, false);
    const bool ok = rawName ? MakePath("%s/%s", home, name ? name : "") : MakePath("%s/%s%s", home, name ? name : "", ".dat");
    if (!name || !*name || !ok) Finish(MC_FAILED);
    return 1;
}

int McMgr_Wii::FileExists(const char* name, DoneCB cb, void* user, int rawName) {
    MC_START(ST_FILE_EXISTS, 240, cb, user, true);
    const bool ok = rawName ? MakePath("%s/%s", home, name ? name : "") : MakePath("%s/%s%s", home, name ? name : "", ".dat");
    if (!ok) Finish(MC_FAILED);
    return 1;
}

int McMgr_Wii::GetFileLength(const char* name, LengthCB cb, void* user, int rawName) {
    // The start macro is not used here because its failure branch ends with Finish, while this
    // operation must answer through mpfLength. For the same reason Start gets no completion, and
    // mpfLength is set before the first step that can fail.
    if (!Start(ST_FILE_LENGTH, 340, nullptr, user, true)) return 0;
    mpfLength = cb;
    mLength = 0;
    const char* home = Home();
    const bool ok = home && (rawName ? MakePath("%s/%s", home, name ? name : "")
                                     : MakePath("%s/%s%s", home, name ? name : "", ".dat"));
    if (!ok) FinishLength(MC_FAILED);
    return 1;
}

int McMgr_Wii::SaveHeaderFile(DoneCB cb, void* user) {
    if (!Start(ST_SAVE_BANNER, mBannerLoaded ? 23 : 21, cb, user, true)) return 0;
    mFilesTotal = 3; // two pictures and the banner
    // With the pictures already loaded the operation starts at sub-state 23 and their two
    // callbacks do not run, so their share of the progress is entered by hand: 2 of 3 are done
    // before the banner is written.
    if (mBannerLoaded) mFilesDone = 2;
    return 1;
}

int McMgr_Wii::CheckForSpace(unsigned gameSize, unsigned missionSize, const char* flags, const unsigned* sizes,
                             unsigned count, int profiles, unsigned inodeBase, int withBanner, DoneCB cb, void* user) {
    if (!Start(ST_CHECK_SPACE, 280, cb, user, true)) return 0;
    // Called for its side effect: it leaves the block count in mNeededBlocks, which
    // State_CheckForSpace passes to the library. It comes after Start so that a refused request
    // does not change the figure.
    GetNeededBlockSize(gameSize, missionSize, flags, sizes, count, profiles, withBanner);
    u32 inodes = inodeBase;
    const u32 p = profiles > 0 ? u32(profiles) : 0;
    if (gameSize) inodes += p;
    if (withBanner) inodes += 1;
    if (missionSize) inodes += p;
    // A flagged size stands for one file per profile, an unflagged one for a single shared file.
    // With a base of 2, three profiles, game and mission sizes, a banner and flags {1, 0}, the sum
    // is 2 + 3 + 1 + 3 + 3 + 1 = 13.
    for (unsigned i = 0; i < count && i < 4; ++i)
        inodes += flags && flags[i] ? p : 1;
    mNeededInodes = inodes;
    mAnswer = 0;
    return 1;
}

unsigned McMgr_Wii::GetNeededBlockSize(unsigned gameSize, unsigned missionSize, const char* flags,
                                       const unsigned* sizes, unsigned count, int profiles, int withBanner) {
    // Each file is rounded up to whole blocks on its own, since two files cannot share a block: 0
    // bytes need 0 blocks, 1 byte needs 1, and one byte more than a block needs 2.
    auto blocks = [](unsigned bytes) { return (bytes + kNandBlockSize - 1) / kNandBlockSize; };
    u32 perProfile = blocks(gameSize) + blocks(missionSize), shared = 0;
    // Up to four extra sizes count, each added to the per-profile or the shared sum by its flag.
    // Take a game of 1 block, a mission of 2, a flagged size of 1 and a shared one of 1: for three
    // profiles that is (1 + 2 + 1) * 3 + 1 = 13 blocks before the banner.
    for (unsigned i = 0; i < count && i < 4 && sizes; ++i)
        (flags && flags[i] ? perProfile : shared) += blocks(sizes[i]);
    mNeededBlocks = perProfile * u32(profiles > 0 ? profiles : 0) + shared +
                    (withBanner ? blocks(CalcBannerFileSize()) : 0);
    return mNeededBlocks;
}

int McMgr_Wii::DeleteTitle(DoneCB cb, void* user) {
    MC_START(ST_DELETE_TITLE, 180, cb, user, false);
    maFolder[0] = 0;
    if (!MakePath("%s", home)) Finish(MC_FAILED);
    return 1;
}

int McMgr_Wii::DeleteFiles(const char* folder, const char* ending, DoneCB cb, void* user) {
    MC_START(ST_DELETE_FILES, 320, cb, user, false);
    CopyName(maFolder, sizeof maFolder, folder);
    CopyName(maEnding, sizeof maEnding, ending);
    const bool ok = maFolder[0] ? MakePath("%s/%s", home, maFolder) : MakePath("%s", home);
    if (!ok) Finish(MC_FAILED);
    return 1;
}

int McMgr_Wii::GetProfileCount(const char* folder, const char* stem, CountCB cb, void* user) {
    if (!Start(ST_PROFILE_COUNT, 300, nullptr, user, true)) return 0;
    // Set before any step that can fail, because FinishCount reports through it. The path built
    // below is the banner's, as the first sub-state asks whether there is a save at all.
    mpfCount = cb;
    mProfileCount = 0;
    CopyName(maFolder, sizeof maFolder, folder);
    CopyName(maStem, sizeof maStem, stem);
    const char* home = Home();
    if (!maFolder[0] || !home || !MakePath("%s/%s", home, "banner.bin")) FinishCount(MC_FAILED);
    return 1;
}

// Steps ----------------------------------------------------------------------------------------------

void McMgr_Wii::TransferIssued(s32 issued) {
    // Once the call is accepted its callback chooses the next sub-state, and it may already have
    // run, so mSubState must not be touched here. On a refusal no callback is awaited: the step
    // goes back to mRetry while mAttempts is at most 2, and after that the code is translated and
    // mFailure is taken.
    if (issued == NAND_RESULT_OK) return;
    // the read or write could not be made: a busy library is asked again next frame
    if (issued == NAND_RESULT_BUSY && !(mAttempts > 2)) {
        mSubState = mRetry;
        return;
    }
    mResult = issued == NAND_RESULT_BUSY      ? MC_BUSY
              : issued == NAND_RESULT_CORRUPT ? MC_CORRUPT
              : issued == NAND_RESULT_ECC_CRIT ? MC_DAMAGED
                                              : MC_FAILED;
    mSubState = mFailure;
}

void McMgr_Wii::State_Load() {
    switch (mSubState) {
    case 41:
        Prepare(42, 46, 45);
        IssueResult(NANDOpenAsync(maPath, &mFile, NAND_ACCESS_READ, OpenCB, &mBlock));
        break;
    case 42:
        // a failed read still closes the file
        Prepare(43, 43, 45);
        TransferIssued(NANDReadAsync(&mFile, const_cast<void*>(mpData), mRequested, TransferCB, &mBlock));
        break;
    case 43: {
        // The read's result picks the successor before the close is issued, and both outcomes of
        // the close lead there. After a good read the data is already in the buffer, so a failed
        // close does not turn the load into a failure.
        const u32 after = mResult == 0 ? 44 : 46;
        Prepare(after, after, 45);
        IssueResult(NANDCloseAsync(&mFile, CloseCB, &mBlock));
        break;
    }
    case 44:
        Finish(MC_OK);
        break;
    // The waiting sub-state: Update keeps coming here until the callback moves on. Without this
    // case the default branch would end the operation while the library still works with mBlock
    // and mFile.
    case 45:
        break;
    case 46:
        Finish(mResult);
        break;
    default:
        Finish(MC_FAILED);
        break;
    }
}

// A save through the temporary folder runs 61 create, 62 open, 63 seek, 64 write, 65 close, 66
// move, 67 done; a direct save skips 66. A failed create ends at 69. A failed seek or write goes
// through 65 so that the open file is closed, and then to 70, where failed opens, closes and moves
// also arrive.
void McMgr_Wii::State_Save() {
    switch (mSubState) {
    case 61:
        Prepare(62, 69, 68);
        IssueResult(NANDCreateAsync(maPath, NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE, 0, CreateCB, &mBlock));
        break;
    case 62:
        Prepare(63, 70, 68);
        IssueResult(NANDOpenAsync(maPath, &mFile, NAND_ACCESS_WRITE, OpenCB, &mBlock));
        break;
    case 63:
        Prepare(64, 65, 68);
        IssueResult(NANDSeekAsync(&mFile, 0, NAND_SEEK_SET, PlainCB, &mBlock));
        break;
    case 64:
        // a failed write closes the file too (the old contents stay)
        Prepare(65, 65, 68);
        TransferIssued(NANDWriteAsync(&mFile, mpData, mRequested, TransferCB, &mBlock));
        break;
    case 65: {
        // Unlike in a load, a failed close fails the save, even after a good write: the failure
        // successor is 70 whatever the write gave.
        const u32 after = mResult != 0 ? 70 : mThroughTemporary ? 66 : 67;
        Prepare(after, 70, 68);
        IssueResult(NANDCloseAsync(&mFile, CloseCB, &mBlock));
        break;
    }
    case 66: {
        const char* home = Home();
        // The destination of a move is a folder; the file keeps its name. The 20 extra bytes hold
        // the slash, up to 15 characters of maFolder and the closing 0 after the longest home
        // path.
        char dest[kNandMaxPath + 20];
        if (maFolder[0]) std::snprintf(dest, sizeof dest, "%s/%s", home ? home : "", maFolder);
        else std::snprintf(dest, sizeof dest, "%s", home ? home : "");
        Prepare(67, 70, 68);
        IssueResult(NANDMoveAsync(maPath, dest, PlainCB, &mBlock));
        break;
    }
    case 67:
        Finish(MC_OK);
        break;
    case 68:
        break;
    case 69:
        Finish(mResult);
        break;
    case 70:
        // failed once its file was made: a file this save made goes (a refused first save leaves
        // nothing, not an empty file); a file that stood before keeps its contents
        mSaveResult = mResult;
        // The removal is a new call with its own tries, so the count used up by the failed step
        // must not carry over. The answer was put aside above because the delete's own result can
        // replace mResult.
        mAttempts = 0;
        mSubState = mMadeFile ? 71 : 69;
        break;
    case 71:
        // Both outcomes lead to 72, so the caller hears why the save failed and not how the
        // removal went. maPath still names the created file, which for a failed move is the one in
        // "/tmp".
        Prepare(72, 72, 68);
        IssueResult(NANDDeleteAsync(maPath, DeleteCB, &mBlock));
        break;
    case 72:
        mMadeFile = 0;
        Finish(mSaveResult);
        break;
    default:
        Finish(MC_FAILED);
        break;
    }
}

void McMgr_Wii::State_CreateFolder() {
    switch (mSubState) {
    case 200:
        Prepare(201, 203, 202);
        IssueResult(NANDCreateDirAsync(maPath, NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE, 0, CreateFolderCB, &mBlock));
        break;
    case 201:
        Finish(MC_OK);
        break;
    case 202:
        break;
    case 203:
        Finish(mResult);
        break;
    default:
        Finish(MC_FAILED);
        break;
    }
}

void McMgr_Wii::State_DeleteFolder() {
    switch (mSubState) {
    case 260:
        Prepare(261, 263, 262);
        IssueResult(NANDDeleteAsync(maPath, DeleteFolderCB, &mBlock));
        break;
    case 261:
        Finish(MC_OK);
        break;
    case 262:
        break;
    case 263:
        Finish(mResult);
        break;
    default:
        Finish(MC_FAILED);
        break;
    }
}

void McMgr_Wii::State_DeleteFile() {
    switch (mSubState) {
    case 220:
        Prepare(221, 223, 222);
        IssueResult(NANDDeleteAsync(maPath, DeleteCB, &mBlock));
        break;
    case 221:
        Finish(MC_OK);
        break;
    case 222:
        break;
    case 223:
        Finish(mResult);
        break;
    default:
        Finish(MC_FAILED);
        break;
    }
}

void McMgr_Wii::State_FileExists() {
    switch (mSubState) {
    case 240:
        // Present, absent and failed all meet in 242, so the answer is carried by mResult alone
        // and not by the sub-state reached.
        mExists = mMissing = 242;
        Prepare(242, 242, 241);
        IssueResult(NANDGetStatusAsync(maPath, &mStatus, StatusCB, &mBlock));
        break;
    case 241:
        break;
    case 242:
        Finish(mResult);
        break;
    default:
        Finish(MC_FAILED);
        break;
    }
}

void McMgr_Wii::State_FileLength() {
    switch (mSubState) {
    case 340:
        Prepare(341, 343, 344);
        IssueResult(NANDOpenAsync(maPath, &mFile, NAND_ACCESS_READ, OpenCB, &mBlock));
        break;
    case 341:
        // a failed length still closes the file
        Prepare(342, 342, 344);
        IssueResult(NANDGetLengthAsync(&mFile, &mLength, LengthOrListCB, &mBlock));
        break;
    case 342:
        // The close leads to 343 either way, and an open that failed goes there directly because
        // there is no file to close.
        Prepare(343, 343, 344);
        IssueResult(NANDCloseAsync(&mFile, CloseCB, &mBlock));
        break;
    case 343:
        FinishLength(mResult);
        break;
    case 344:
        break;
    default:
        FinishLength(MC_FAILED);
        break;
    }
}

void McMgr_Wii::State_CheckForSpace() {
    switch (mSubState) {
    case 280:
        Prepare(281, 281, 282);
        IssueResult(NANDCheckAsync(mNeededBlocks, mNeededInodes, &mAnswer, CheckCB, &mBlock));
        break;
    case 281:
        Finish(mResult);
        break;
    case 282:
        break;
    default:
        Finish(MC_FAILED);
        break;
    }
}

// Lists the folder named by maPath, so the path must be built before the call; once the names are
// in mpList, maPath is free for the entries. False means that no call was issued and the caller
// must end the operation itself. Library errors arrive through the failure sub-state instead.
bool McMgr_Wii::ReadList(int success, int failure, int wait) {
    if (!mpList) mpList = static_cast<char*>(_Mem2_AllocAlign(kListBytes, ALIGN_32));
    if (!mpList) return false;
    std::memset(mpList, 0, kListBytes);
    // The count goes in as the capacity and comes back as the number of names found. 2048 / 13
    // gives 157 names, which at 13 bytes each take 2041 bytes and so fit the buffer.
    mListCount = kListBytes / 13;
    // Null marks a list that has not been walked yet. The walking sub-states call StartList on
    // seeing it, and on later visits go on from where they stopped.
    mpListEntry = nullptr;
    Prepare(success, failure, wait);
    IssueResult(NANDReadDirAsync(maPath, mpList, &mListCount, LengthOrListCB, &mBlock));
    return true;
}

void McMgr_Wii::StartList() {
    mpListEntry = mpList;
    // A name of one character and its 0 take two bytes, so the buffer cannot hold more than 1024
    // names; a larger count is cut to that.
    mListLeft = mListCount < kListBytes / 2 ? mListCount : kListBytes / 2;
}

bool McMgr_Wii::NextListEntry(char* out, unsigned room) {
    // the list is NUL-separated names; mListLeft of them remain
    while (mListLeft > 0 && mpListEntry && mpListEntry < mpList + kListBytes) {
        // For "game1.dat", 0, "a", 0 with two names left, the first call copies "game1.dat", moves
        // on 10 bytes and leaves one; the second gives "a", and the third returns false.
        const char* name = mpListEntry;
        const size_t n = strnlen(name, size_t(mpList + kListBytes - name));
        if (name + n >= mpList + kListBytes) break; // no end inside the buffer
        mpListEntry += n + 1;
        --mListLeft;
        // An empty name or one too long for the caller's buffer is passed over, not cut, because a
        // cut name could point at a different file.
        if (n == 0 || n >= room) continue;
        std::memcpy(out, name, n + 1);
        return true;
    }
    return false;
}

namespace {
// Entries the deletion of a set takes: names that end in the ending (any case), other than the
// folder's own name.
bool Selected(const char* name, const char* folder, const char* ending) {
    // With the ending ".dat", "a.DAT" is taken, as its last four characters match in any case, but
    // ".dat" alone is not, as something must stand before the ending.
    const size_t n = std::strlen(name), e = std::strlen(ending);
    if (std::strcmp(name, folder) == 0 || n <= e) return false;
    return strcasecmp(name + n - e, ending) == 0;
}
} // namespace

void McMgr_Wii::State_DeleteTitle() {
    switch (mSubState) {
    case 180:
        if (!ReadList(181, 183, 184)) Finish(MC_FAILED);
        break;
    case 181: {
        if (!mpListEntry) StartList();
        char entry[16];
        if (!NextListEntry(entry, sizeof entry)) {
            mSubState = 183;
            break;
        }
        const char* home = Home();
        if (!home || !MakePath("%s/%s", home, entry)) {
            mResult = MC_FAILED;
            mSubState = 183;
            break;
        }
        // Choosing the name and deleting it are separate sub-states, so a delete that has to be
        // asked again uses the same maPath and does not consume another name from the list.
        mSubState = 182;
        break;
    }
    case 182:
        // Success returns to the list for the next name. A failure ends the operation, leaving the
        // names not yet reached in place.
        Prepare(181, 183, 184);
        IssueResult(NANDDeleteAsync(maPath, DeleteCB, &mBlock));
        break;
    case 183:
        Finish(mResult);
        break;
    case 184:
        break;
    default:
        Finish(MC_FAILED);
        break;
    }
}

void McMgr_Wii::State_DeleteFiles() {
    switch (mSubState) {
    case 320:
        if (!ReadList(321, 323, 324)) Finish(MC_FAILED);
        break;
    case 321: {
        if (!mpListEntry) StartList();
        char entry[16];
        bool found = false;
        // Names that do not match are passed over within one update; each match costs its own
        // round through 322 and the wait in 324.
        while (NextListEntry(entry, sizeof entry))
            if (Selected(entry, maFolder, maEnding)) {
                found = true;
                break;
            }
        if (!found) {
            mSubState = 323;
            break;
        }
        const char* home = Home();
        const bool ok = home && (maFolder[0] ? MakePath("%s/%s/%s", home, maFolder, entry)
                                             : MakePath("%s/%s", home, entry));
        if (!ok) {
            mResult = MC_FAILED;
            mSubState = 323;
            break;
        }
        mSubState = 322;
        break;
    }
    case 322:
        Prepare(321, 323, 324);
        IssueResult(NANDDeleteAsync(maPath, DeleteCB, &mBlock));
        break;
    case 323:
        Finish(mResult);
        break;
    case 324:
        break;
    default:
        Finish(MC_FAILED);
        break;
    }
}

void McMgr_Wii::State_GetProfileCount() {
    switch (mSubState) {
    case 300:
        // no banner, no save
        mExists = 301;
        mMissing = 306;
        Prepare(301, 306, 307);
        IssueResult(NANDGetStatusAsync(maPath, &mStatus, StatusCB, &mBlock));
        break;
    case 301: {
        const char* home = Home();
        // The order matters: maPath still names the banner here and must become the home folder
        // before ReadList uses it.
        if (!home || !MakePath("%s", home) || !ReadList(302, 306, 307)) FinishCount(MC_FAILED);
        break;
    }
    case 302: {
        if (!mpListEntry) StartList();
        // The length of the prefix also finds what follows it in an entry. With folder "prof" and
        // stem "game", the entry "prof1" has n = 4 and the rest "1", which gives
        // "<home>/prof1/game1.dat".
        const size_t n = std::strlen(maFolder);
        char entry[16];
        bool found = false;
        while (NextListEntry(entry, sizeof entry))
            if (std::strncmp(entry, maFolder, n) == 0) {
                found = true;
                break;
            }
        if (!found) {
            mSubState = 305;
            break;
        }
        const char* home = Home();
        if (!home || !MakePath("%s/%s/%s%s%s", home, entry, maStem, entry + n, ".dat")) {
            mResult = MC_FAILED;
            mSubState = 306;
            break;
        }
        mSubState = 303;
        break;
    }
    case 303:
        mExists = 304;
        // A folder without its file is no error: the walk goes on with the next name and the count
        // stays as it is.
        mMissing = 302;
        Prepare(304, 306, 307);
        IssueResult(NANDGetStatusAsync(maPath, &mStatus, StatusCB, &mBlock));
        break;
    case 304:
        // The counter is one byte, so it stops at 255 instead of wrapping to 0.
        if (mProfileCount < 0xFF) ++mProfileCount;
        mSubState = 302;
        break;
    case 305:
        // Success is given outright, so whatever the status checks of single folders left in
        // mResult does not reach the caller.
        FinishCount(MC_OK);
        break;
    case 306:
        FinishCount(mResult);
        break;
    case 307:
        break;
    default:
        FinishCount(MC_FAILED);
        break;
    }
}
