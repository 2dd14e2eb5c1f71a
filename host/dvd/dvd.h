// Host replacement of the console's disc library. The disc is a folder: its files are laid out in
// name order, each starting on a 32 KB boundary, so disc addresses are stable and meaningful.
// Names are relative to the folder, '/'-separated and matched without regard to case; no name
// can leave the folder (absolute paths, "..", device prefixes and links pointing outside are
// not found). Reads are queued by priority and served by a worker thread, which calls each
// completion callback with the interrupt lock held, as the console calls them at interrupt level.
#pragma once
#include <string>
#include "host/os/types.h"

struct DVDFileInfo;
typedef void (*DVDCallback)(s32 result, DVDFileInfo* fileInfo);

// Drive and command-block states.
enum {
    DVD_STATE_FATAL_ERROR = -1,
    DVD_STATE_END = 0, // idle, or the block's request is over
    DVD_STATE_BUSY = 1,
    DVD_STATE_WAITING = 2,
    DVD_STATE_NO_DISK = 4,
    DVD_STATE_WRONG_DISK = 6,
    DVD_STATE_CANCELED = 10,
    DVD_STATE_RETRY = 11, // the disc cannot be read; the drive keeps retrying
};

// Completion results besides the byte count.
enum {
    DVD_RESULT_FATAL_ERROR = -1,
    DVD_RESULT_CANCELED = -3,
};

// Request priorities: 0 is served first; requests of one priority in the order they came.
constexpr s32 DVD_PRIO_COUNT = 4;

struct DVDCommandBlock {
    DVDCommandBlock* next; // queue link
    s32 state;             // DVD_STATE_END, _BUSY (being read), _WAITING (queued), _CANCELED
    s32 prio;
    u32 offset; // byte offset in the file
    u32 length;
    void* addr;
    u32 transferredSize;
    DVDCallback callback;
    bool cancelRequested;
    void* userData; // the user word, free for the caller
};

struct DVDFileInfo {
    DVDCommandBlock cb;
    u32 startAddr; // the file's start on the disc in 4-byte units
    u32 length;    // in bytes
};

// Starts the disc worker. The folder is set beforehand with DVDHost_SetRoot.
void DVDInit();

// The file's entry number, or -1 when there is no such file.
s32 DVDConvertPathToEntrynum(const char* path);
BOOL DVDFastOpen(s32 entrynum, DVDFileInfo* fileInfo);
BOOL DVDOpen(const char* path, DVDFileInfo* fileInfo);

// Cancels the block's request, queued, held or being read (a read under way is let finish): its
// callback gets DVD_RESULT_CANCELED before DVDCancel returns. 0, also when there was no request;
// -1 for a null block. Do not call with interrupts disabled.
s32 DVDCancel(DVDCommandBlock* block);
// Closes the file. A request of it still queued or being read is cancelled first (DVDCancel).
BOOL DVDClose(DVDFileInfo* fileInfo);

// Queues a read of length bytes at offset in the file. Bytes past the file's end read as the
// disc holds them there (zeros up to the next file). Returns FALSE, with nothing queued, when
// the arguments are bad or the file's command block already has a request. The callback gets
// the byte count, or DVD_RESULT_CANCELED; a read the drive cannot do is retried, never failed:
// the drive reports DVD_STATE_RETRY and the host error once, and retries every 1 ms, or every
// 100 ms when the error needs the user (no permission, the file gone or replaced).
BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, DVDCallback callback,
                      s32 prio);

// DVD_STATE_END when idle, _BUSY while requests are queued or being read, _RETRY while a read
// keeps failing, or the status a test has forced.
s32 DVDGetDriveStatus();
// DVD_STATE_WAITING while the block's request is queued, _BUSY while it is being read or its
// callback runs, else the state its last request ended in (_END or _CANCELED).
s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block);

// ---- host -----------------------------------------------------------------------------------
// Sets the disc folder and lays out its files. Returns false (and leaves an empty disc) when the
// folder cannot be read. Requests must not be in flight.
bool DVDHost_SetRoot(const char* dir);
// The disc address in bytes of the entry's first byte, or -1 for a bad entry number.
s64 DVDHost_GetEntryAddress(s32 entrynum);
s32 DVDHost_GetEntryCount();

// A file whose contents a loader found damaged (or that is missing): the first such file is kept,
// for the game to show the disc error page. DVDHost_DamagedFile gives it, or "" for none.
// Another disc folder (DVDHost_SetRoot) starts with none.
void DVDHost_NoteDamaged(const char* path);
std::string DVDHost_DamagedFile();
void DVDHost_ClearDamaged();

// Test hooks.
// Forces the drive status. While it is one the drive cannot read with (anything but END, BUSY
// and WAITING), requests are held; DVD_STATE_END returns the drive to its own status.
void DVDHost_ForceDriveStatus(s32 status);
// While on, the worker takes the next request and holds it (the drive reports busy).
void DVDHost_StallReads(bool on);
// While on, every read attempt fails; the drive reports DVD_STATE_RETRY and retries every 1 ms.
void DVDHost_FailReads(bool on);
// Pump mode: the worker leaves requests alone; DVDHost_Pump serves them on the calling thread
// (callbacks included) until none is left, the next is held or max have completed. Returns the
// number completed.
void DVDHost_SetPumpMode(bool on);
s32 DVDHost_Pump(s32 max = 0x7FFFFFFF);
// True while the drive cannot get on with its reads: stalled, a forced error status, a read that keeps
// failing, or pump mode (reads wait for DVDHost_Pump).
bool DVDHost_ReadsHeld();
// Waits until the drive has ended every request queued so far, and those their callbacks queue, with
// their callbacks returned: headless runs at a fixed frame rate end no frame with a read in flight, so
// that what a frame sees of the disc does not hang on the machine's speed. Returns at once while the
// drive holds its reads (DVDHost_ReadsHeld); false when it gave up after 10 s (and says so).
bool DVDHost_WaitForReads();
// A slow drive: every read takes ms milliseconds longer. 0 (the default) for none.
void DVDHost_SetReadDelay(u32 ms);
// How many times the drive status has been asked for.
u32 DVDHost_StatusQueryCount();
// Restores the hooks' defaults: own status, no stall, no failures, no pump mode, no read delay, no
// damaged file.
void DVDHost_ResetHooks();
