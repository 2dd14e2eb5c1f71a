// The save system's file operations on the console's save memory: each a small state machine that
// Update advances once per frame; the NAND library's callbacks only record results and pick the next
// sub-state. One operation runs at a time; its end calls the caller's completion with a code.
#pragma once
#include "host/nand/nand.h"
#include "host/os/types.h"
#include "host/tpl/tpl.h"

struct Database;

// The "mcmgr_wii" descriptor: the banner's texts and icons.
struct McMgrWiiDesc {
    u32 titleKey;
    u32 commentsKey;
    u32 bannerTpl;
    u32 iconTpl;
    s32 iconCount;
    u32 iconSpeed;
    u32 flags;
};
static_assert(sizeof(McMgrWiiDesc) == 28);

void McMgr_WiiDesc_Register();

class McMgr_Wii {
  public:
    // Result codes handed to completion functions.
    enum : int {
        MC_OK = 0,
        MC_DAMAGED = 1,
        MC_CORRUPT = 2,
        MC_BUSY = 4,
        MC_NO_TITLE_SPACE = 6,
        MC_NO_SYSTEM_SPACE = 7,
        MC_NO_INODES = 8,
        MC_EXISTS = 9,
        MC_MISSING = 10,
        MC_FAILED = 14,
        // host: a banner check found a whole banner written under another language's texts
        MC_OTHER_TEXTS = 15,
    };
    typedef void (*DoneCB)(int result, void* user);
    typedef void (*LengthCB)(int result, unsigned long length, void* user);
    typedef void (*CountCB)(int result, int count, void* user);

    McMgr_Wii();
    ~McMgr_Wii();
    // The one instance (made on first use, torn down at exit with longevity 13); null once torn down.
    static McMgr_Wii* Get();

    // MC_MISSING for a file that is not there or holds nothing (made but never written); the last
    // load's LoadFoundEmpty tells the second apart.
    int LoadFile(const char* name, void* buffer, unsigned size, DoneCB cb, void* user);
    bool LoadFoundEmpty() const { return mLoadEmpty != 0; }
    int SaveFile(const char* folder, const char* name, const void* data, unsigned size, DoneCB cb, void* user,
                 int throughTemporary);
    int CreateFolder(const char* name, DoneCB cb, void* user);
    int DeleteFolder(const char* name, DoneCB cb, void* user);
    int DeleteFile(const char* name, DoneCB cb, void* user, int rawName);
    int FileExists(const char* name, DoneCB cb, void* user, int rawName);
    int GetFileLength(const char* name, LengthCB cb, void* user, int rawName);
    // Writes "banner.bin" (through "/tmp"), loading the banner pictures first when needed.
    int SaveHeaderFile(DoneCB cb, void* user);
    // Reads "banner.bin" and compares it with the banner the game would write now: MC_OK when they
    // match, MC_OTHER_TEXTS when only the texts differ and they are texts the game writes (another
    // language's), MC_CORRUPT when they differ otherwise, MC_DAMAGED when it cannot be read whole.
    // Pictures that cannot be loaded are not compared.
    int CheckHeaderFile(DoneCB cb, void* user);
    int CheckForSpace(unsigned gameSize, unsigned missionSize, const char* flags, const unsigned* sizes,
                      unsigned count, int profiles, unsigned inodeBase, int withBanner, DoneCB cb, void* user);
    int DeleteTitle(DoneCB cb, void* user);
    // Deletes the entries of the folder (null: the home folder) whose names end in `ending`.
    int DeleteFiles(const char* folder, const char* ending, DoneCB cb, void* user);
    // Counts the profiles: the folders of the home folder named `folder` and a number ("prof1") that
    // hold the file `stem` with the same number (".../prof1/game1.dat"). Without "banner.bin" there is
    // no save and the count is 0 (result MC_MISSING).
    int GetProfileCount(const char* folder, const char* stem, CountCB cb, void* user);

    unsigned GetNeededBlockSize(unsigned gameSize, unsigned missionSize, const char* flags, const unsigned* sizes,
                                unsigned count, int profiles, int withBanner);
    int GetNeededUserBlockSize() const { return int((mNeededBlocks + 7) / 8); }
    unsigned NeededInodes() const { return mNeededInodes; }
    float GetPercentageDone() const;
    static unsigned CalcBannerFileSize() { return sizeof(NANDBanner); }
    int QuitToMenu();
    void Init() {}
    // A caller going away: its operation runs on, but its completion is not called.
    void Forget(const void* user);
    // Tests: after a power cut the console starts afresh; the manager drops what it was doing.
    void AbandonForTest();
    void Update();
    bool isIdle() const { return mState == 0; }

    static void (*mpfReturnToMenu)();

    // Fills a banner from the descriptor and the two picture files (bound texture palettes; a null
    // or unbound one leaves its pictures as they were).
    static void SetupBannerData(NANDBanner* banner, const McMgrWiiDesc* desc, const TPLBound* bannerTpl,
                                const TPLBound* iconTpl);

  private:
    enum State : u32 {
        ST_IDLE,
        ST_LOAD,
        ST_SAVE,
        ST_CREATE_FOLDER,
        ST_DELETE_FOLDER,
        ST_DELETE_FILE,
        ST_FILE_EXISTS,
        ST_SAVE_BANNER,
        ST_CHECK_SPACE,
        ST_DELETE_TITLE,
        ST_DELETE_FILES,
        ST_PROFILE_COUNT,
        ST_FILE_LENGTH,
        ST_CHECK_BANNER,
        ST_COUNT
    };
    void State_Idle() {}
    void State_Load();
    void State_Save();
    void State_CreateFolder();
    void State_DeleteFolder();
    void State_DeleteFile();
    void State_FileExists();
    void State_SaveBanner();
    void State_CheckForSpace();
    void State_DeleteTitle();
    void State_DeleteFiles();
    void State_GetProfileCount();
    void State_FileLength();
    void State_CheckBanner();
    // The banner pictures' loads queued (or marked arrived at once without a disc).
    void QueuePictures();
    void DropPictures();

    // The "mcmgr_wii" descriptor now loaded (the manager outlives the descriptor files of a game).
    static const McMgrWiiDesc* FindDesc();
    bool Start(State state, u32 subState, DoneCB cb, void* user, bool countAttempts = true);
    bool MakePath(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // One NAND call: Prepare sets the successors and enters the waiting sub-state, then the call is
    // made and its own result handed to IssueResult (the callback may already have run).
    void Prepare(u32 success, u32 failure, u32 wait);
    void IssueResult(s32 issued);
    void TransferIssued(s32 issued);
    void Finish(int code);
    void FinishLength(int code);
    void FinishCount(int code);
    void FreeWork();
    // Reads the folder at maPath into the list; false without memory for it.
    bool ReadList(int success, int failure, int wait);
    void StartList();
    bool NextListEntry(char* out, unsigned room);
    bool Busy(s32 result);
    bool NoRoom(s32 result);

    static McMgr_Wii* Of(NANDCommandBlock* block) { return static_cast<McMgr_Wii*>(block->userData); }
    static void CreateFolderCB(s32 result, NANDCommandBlock* block);
    static void DeleteFolderCB(s32 result, NANDCommandBlock* block);
    static void CreateCB(s32 result, NANDCommandBlock* block);
    static void DeleteCB(s32 result, NANDCommandBlock* block);
    static void OpenCB(s32 result, NANDCommandBlock* block);
    static void CloseCB(s32 result, NANDCommandBlock* block);
    static void PlainCB(s32 result, NANDCommandBlock* block); // move, seek
    static void LengthOrListCB(s32 result, NANDCommandBlock* block);
    static void StatusCB(s32 result, NANDCommandBlock* block);
    static void TransferCB(s32 result, NANDCommandBlock* block);
    static void CheckCB(s32 result, NANDCommandBlock* block);
    static void BannerTPLReady(Database*, void* data, unsigned size, void* user, int status);
    static void IconTPLReady(Database*, void* data, unsigned size, void* user, int status);

  public:
    const McMgrWiiDesc* mpDesc = nullptr;
    u32 mState = 0;
    u32 mSubState = 0;
    u32 mSuccess = 0, mFailure = 0, mRetry = 0, mExists = 0, mMissing = 0;
    NANDCommandBlock mBlock{};
    NANDStatus mStatus{};
    NANDFileInfo mFile{};
    char maEnding[8] = {};
    char maPath[kNandMaxPath] = {};
    char maFolder[16] = {};
    char maName[16] = {};
    char maStem[16] = {};
    u32 mAnswer = 0;
    u32 mLength = 0;
    u32 mRequested = 0;
    u32 mNeededBlocks = 0;
    u32 mNeededInodes = 0;
    u8 mFilesDone = 0;
    u8 mFilesTotal = 1;
    u8 mAttempts = 0;
    u8 mProfileCount = 0;
    u8 mCountAttempts = 1;
    s8 mResult = 0;
    u8 mThroughTemporary = 0;
    u8 mMadeFile = 0;   // the save's create made its file: none stood there before
    s8 mSaveResult = 0; // a failed save's answer while the file it made is removed
    u8 mLoadEmpty = 0; // the last load opened a file that holds nothing
    u8 mBannerLoaded = 0;
    u8 mBannerArrived = 0, mIconArrived = 0;
    void* mpWork = nullptr;
    const void* mpData = nullptr;
    void* mpUser = nullptr;
    char* mpList = nullptr;
    char* mpListEntry = nullptr;
    u32 mListCount = 0;
    u32 mListLeft = 0;
    DoneCB mpfDone = nullptr;
    LengthCB mpfLength = nullptr;
    CountCB mpfCount = nullptr;
    void* mpBannerFile = nullptr;
    TPLBound mBannerTpl;
    void* mpIconFile = nullptr;
    TPLBound mIconTpl;
};
