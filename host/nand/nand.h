// Host replacement of the console's NAND save memory: the title's files live in a host folder
// (`--nand DIR`). Paths are NAND paths ("/title/.../data/prof1/game1.dat", "/tmp/banner.bin") mapped
// below that folder. Every write is crash-safe: a file opened for writing is written to a hidden
// temporary file beside it, which replaces the file (fsync, rename, fsync of the folder) only when
// it is closed, so a write cut at any byte leaves the previous file whole.
//
// The asynchronous calls take one command block. Their work runs on the save memory's own thread and
// their callbacks on the main thread at the end of a later pass, as the console's come later; without
// that thread (tests) both run at once on the calling thread. A second call while one is in flight is
// refused with NAND_RESULT_BUSY.
#pragma once
#include <string>

#include "host/os/types.h"

enum : s32 {
    NAND_RESULT_OK = 0,
    NAND_RESULT_ACCESS = -1,
    NAND_RESULT_ALLOC_FAILED = -2,
    NAND_RESULT_BUSY = -3,
    NAND_RESULT_CORRUPT = -4,
    NAND_RESULT_ECC_CRIT = -5,
    NAND_RESULT_EXISTS = -6,
    NAND_RESULT_INVALID = -8,
    NAND_RESULT_MAXFILES = -9,
    NAND_RESULT_NOEXISTS = -12,
    NAND_RESULT_FATAL_ERROR = -128,
};

enum : u8 { NAND_ACCESS_READ = 1, NAND_ACCESS_WRITE = 2, NAND_ACCESS_RW = 3 };
enum : u8 { NAND_PERM_OWNER_READ = 0x10, NAND_PERM_OWNER_WRITE = 0x20 };
enum : s32 { NAND_SEEK_SET = 0, NAND_SEEK_CUR = 1, NAND_SEEK_END = 2 };

// NANDCheck answer bits.
enum : u32 {
    NAND_CHECK_HOME_NO_SPACE = 0x01,
    NAND_CHECK_HOME_NO_INODE = 0x02,
    NAND_CHECK_SYS_NO_SPACE = 0x04,
    NAND_CHECK_SYS_NO_INODE = 0x08,
};

constexpr u32 kNandBlockSize = 16384;
constexpr int kNandMaxPath = 64;

struct NANDCommandBlock;
typedef void (*NANDCallback)(s32 result, NANDCommandBlock* block);

struct NANDCommandBlock {
    void* userData;
};

struct NANDFileInfo {
    int fd = -1;       // the temporary file while writing, else the file itself
    u8 mode = 0;
    char path[kNandMaxPath + 1] = {};
    char temp[8];      // unused on the host; keeps the record's shape apart from a plain fd
};

struct NANDStatus {
    u32 ownerId;
    u16 groupId;
    u8 attribute;
    u8 permission;
};

// The save banner: 160-byte header, a 192 x 64 banner picture, up to 8 icons of 48 x 48 (RGB5A3).
constexpr u32 kNandBannerTextureSize = 192 * 64 * 2;
constexpr u32 kNandIconTextureSize = 48 * 48 * 2;
constexpr u32 kNandBannerSignature = 0x5749424E; // "WIBN"
struct NANDBanner {
    u32 signature;
    u32 flag;
    u16 iconSpeed;
    u8 reserved[22];
    u16 comment[2][32]; // title, comment (UTF-16, big-endian)
    u8 bannerTexture[kNandBannerTextureSize];
    u8 iconTexture[8][kNandIconTextureSize];
};
static_assert(sizeof(NANDBanner) == 61600, "the banner file is 61600 bytes");
static_assert(offsetof(NANDBanner, bannerTexture) == 160, "the banner picture follows a 160-byte header");
static_assert(offsetof(NANDBanner, iconTexture) == 24736, "the icons follow the banner picture");

s32 NANDGetHomeDir(char path[kNandMaxPath]);
s32 NANDCreateAsync(const char* path, u8 perm, u8 attr, NANDCallback cb, NANDCommandBlock* block);
s32 NANDCreateDirAsync(const char* path, u8 perm, u8 attr, NANDCallback cb, NANDCommandBlock* block);
s32 NANDDeleteAsync(const char* path, NANDCallback cb, NANDCommandBlock* block);
s32 NANDOpenAsync(const char* path, NANDFileInfo* info, u8 mode, NANDCallback cb, NANDCommandBlock* block);
s32 NANDCloseAsync(NANDFileInfo* info, NANDCallback cb, NANDCommandBlock* block);
s32 NANDSeekAsync(NANDFileInfo* info, s32 offset, s32 whence, NANDCallback cb, NANDCommandBlock* block);
s32 NANDReadAsync(NANDFileInfo* info, void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block);
s32 NANDWriteAsync(NANDFileInfo* info, const void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block);
s32 NANDMoveAsync(const char* path, const char* destDir, NANDCallback cb, NANDCommandBlock* block);
s32 NANDGetLengthAsync(NANDFileInfo* info, u32* length, NANDCallback cb, NANDCommandBlock* block);
s32 NANDGetStatusAsync(const char* path, NANDStatus* stat, NANDCallback cb, NANDCommandBlock* block);
// Names of the folder's entries, each ending in NUL; *num holds the room (in names) on the way in
// when buf is given and the number of entries on the way out.
s32 NANDReadDirAsync(const char* path, char* buf, u32* num, NANDCallback cb, NANDCommandBlock* block);
// Whether `blocks` more blocks and `inodes` more entries fit: *answer gets the NAND_CHECK_ bits.
s32 NANDCheckAsync(u32 blocks, u32 inodes, u32* answer, NANDCallback cb, NANDCommandBlock* block);
void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* title, const u16* comment);

// Host -----------------------------------------------------------------------------------------------
//
// Every failure the host folder gives (a call the system refuses: read-only, full, an I/O error) is
// reported through OSReport with the host path and the system's reason.

// The folder that holds the save memory (made when missing; stale temporary files of an earlier,
// interrupted run are removed). false with the reason when it cannot be used.
bool NANDHost_SetRoot(const char* dir, std::string* error = nullptr);
std::string NANDHost_Root();
// The default folder: $XDG_DATA_HOME/zorix/nand, else ~/.local/share/zorix/nand.
std::string NANDHost_DefaultRoot();
// The host path of a NAND path ("" for a path outside the title's memory).
std::string NANDHost_HostPath(const char* nandPath);
// The title's home folder as a NAND path.
const char* NANDHost_HomeDir();

// Space: blocks and entries the title may use (the home folder), and free in the whole memory.
void NANDHost_SetBudget(u32 homeBlocks, u32 homeInodes, u32 systemBlocks, u32 systemInodes);

// The calls' work on a thread of its own (the program). Each call's callback then runs on the main
// thread at NANDHost_EndOfPass, the end of a pass (frame), once its work is done; without the worker
// (tests) the work and the callback run at once on the calling thread. `lockstepSeconds` > 0 is a
// recorded run at that frame time: each NANDHost_EndOfPass waits until the work in flight is done or
// waits in a slowed step for a later pass, so that a callback comes at the same pass in every run.
void NANDHost_StartWorker(double lockstepSeconds);
// Waits for the work in flight to end (a slowed step ends at once); its callback is not run. Calls
// run at once on the calling thread again.
void NANDHost_StopWorker();
bool NANDHost_WorkerRunning();
void NANDHost_EndOfPass();
// A slow memory: each write, sync (of a file or a folder) and rename the host makes in the save folder
// takes `ms` milliseconds more; in a lockstep run the time is counted in passes (300 ms at 60 passes a
// second: 18). 0 for none.
void NANDHost_SetSlowCalls(u32 ms);

// Tests: hold callbacks until released (a call stays "in flight"); release them in order.
void NANDHost_SetHold(bool hold);
bool NANDHost_InFlight();
void NANDHost_Release();

// Fault injection. Faults apply to the next matching calls and are used up by them.
enum NANDHostOp : int {
    NAND_OP_ANY = 0,
    NAND_OP_CREATE,
    NAND_OP_CREATE_DIR,
    NAND_OP_DELETE,
    NAND_OP_OPEN,
    NAND_OP_CLOSE,
    NAND_OP_SEEK,
    NAND_OP_READ,
    NAND_OP_WRITE,
    NAND_OP_MOVE,
    NAND_OP_LENGTH,
    NAND_OP_STATUS,
    NAND_OP_READ_DIR,
    NAND_OP_CHECK,
};
// The next `count` calls of the operation complete with `result` (NAND_RESULT_BUSY, ..._CORRUPT).
void NANDHost_InjectResult(NANDHostOp op, s32 result, int count = 1);
// The issuing call itself returns `result` (e.g. NAND_RESULT_ECC_CRIT for a read or write).
void NANDHost_InjectIssueResult(NANDHostOp op, s32 result, int count = 1);
// The next read or write moves only `bytes` bytes.
void NANDHost_InjectShort(NANDHostOp op, u32 bytes);
// The host's own failures: the next `count` write-like calls (create, folder create, delete, open for
// writing, write, the commit at close, move; all of them for NAND_OP_ANY) of the operation fail as if
// the system had answered `err` (EROFS for a read-only folder, ENOSPC, EIO); count -1 is every call.
// A call that finds its answer without writing (a folder that exists) is not failed.
void NANDHost_InjectErrno(NANDHostOp op, int err, int count = 1);
// The next `count` opens for reading of a file named `name` (its last path name, "game1.dat") fail as if
// the system had answered `err` (EACCES, EIO); count -1 is every open.
void NANDHost_InjectReadErrno(const char* name, int err, int count = 1);
// A power cut: the next file write stores its first `byte` bytes (counted from the file's start)
// and then the console loses power: `onCut` runs (the program kills itself; tests record it and
// every later call fails until NANDHost_ResetFaults).
void NANDHost_InjectPowerCut(u32 byte, void (*onCut)());
// A power cut at a step: the console loses power as the memory-changing call `step` (0 the next;
// those that make a file or folder, open a file for writing, write, close a written file (its
// commit), move or delete) is issued, before it changes anything; `onCut` runs as above.
void NANDHost_InjectPowerCutAtStep(u32 step, void (*onCut)());
bool NANDHost_PowerLost();
void NANDHost_ResetFaults();
// A fault given as text ("powercut:K", "powerstep:N", "busy:N", "nospace", "readonly", "commit:N",
// "slow:MS", "unreadable:NAME"; several joined by commas): the program's ZORIX_NAND_FAULT. "powerstep:N"
// kills the program as it issues its N-th memory-changing call (1 the first); "readonly" fails every
// write-like call as a read-only folder does; "commit:N" fails the commit of the next N files written
// with EIO; "slow:MS" makes each write, sync and rename MS milliseconds slower (NANDHost_SetSlowCalls);
// "unreadable:NAME" refuses every read of the file NAME (EACCES, as a file of another user).
bool NANDHost_ParseFault(const char* text, std::string* error);
// Every call made (for tests that check sequences): "create /tmp/banner.bin", ...
std::string NANDHost_Log();
void NANDHost_ClearLog();
