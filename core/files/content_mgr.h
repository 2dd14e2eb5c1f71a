// The content device: the abstract source of every file's bytes, and the disc-error state.
#pragma once
#include <atomic>

#include "core/files/cdvd.h" // CDVD_Create, called with the content device at start-up
#include "host/dvd/dvd.h"
#include "host/os/types.h"

// States of a synchronous read, kept in the file's record.
enum {
    CONTENT_READ_READY = 1,     // ready to start (set by a successful open)
    CONTENT_READ_MAIN = 2,      // waiting for the main part
    CONTENT_READ_MAIN_DONE = 3, // main part arrived
    CONTENT_READ_TAIL = 4,      // waiting for the tail
    CONTENT_READ_DONE = 5,
    CONTENT_READ_CANCELLED = 111, // the disc library cancelled the request (the file was closed)
};

// An open file on the content device: the disc library's record, then the read state.
struct ContentFileInfo : DVDFileInfo {
    u8 readState;
    u8 openFlag;
};

struct ContentHandle;

typedef void (*ContentErrorCB)(int status, void* user);
// Completion of ReadFileAsync: the disc library's result (byte count, or negative) and the info.
typedef void (*ContentReadCB)(int result, void* info);

class ContentMgr {
  public:
    static ContentMgr* mpInstance;
    // 0 when the drive is fine, else the last error status seen. The reading thread and the
    // sound layer write it, the main thread reads it.
    static std::atomic<s32> mErrorCode;

    static void Create();
    static void Destroy();
    static ContentMgr* GetInstance() { return mpInstance; }

    virtual int AddContent(int) { return 0; }
    virtual void RemoveContent(int) {}
    virtual ContentHandle* GetContentHandle(int) { return nullptr; }
    // 1 when the file is open, else 0.
    virtual int OpenFile(const char* name, ContentFileInfo* info, ContentHandle* handle) = 0;
    virtual void CloseFile(ContentFileInfo* info) = 0;
    // Reads size bytes at offset, waiting out disc errors; returns size, or 0 when the read was
    // cancelled or returnOnError is set and the drive reported an error.
    virtual u32 ReadFile(ContentFileInfo* info, void* dest, u32 size, int offset, int returnOnError,
                         ContentErrorCB errorCB, void* user) = 0;
    // 1 when the request was accepted; cb(result, info) is called on completion.
    virtual int ReadFileAsync(ContentFileInfo* info, void* dest, u32 size, int offset, ContentReadCB cb) = 0;
    virtual u32 GetFileLength(ContentFileInfo* info) = 0;
    // Byte address of the file on the disc.
    virtual u64 GetStartAddr(ContentFileInfo* info) = 0;
    virtual ~ContentMgr() = default;
};

// The content device over the console's disc library.
class DVDContentMgr : public ContentMgr {
  public:
    // Synchronous-read disc requests in flight; -1 stops every further synchronous read.
    static std::atomic<s32> mReadsInProgress;

    DVDContentMgr();

    int OpenFile(const char* name, ContentFileInfo* info, ContentHandle* handle) override;
    void CloseFile(ContentFileInfo* info) override;
    u32 ReadFile(ContentFileInfo* info, void* dest, u32 size, int offset, int returnOnError,
                 ContentErrorCB errorCB, void* user) override;
    int ReadFileAsync(ContentFileInfo* info, void* dest, u32 size, int offset, ContentReadCB cb) override;
    u32 GetFileLength(ContentFileInfo* info) override;
    u64 GetStartAddr(ContentFileInfo* info) override;

    // Completion of the synchronous read's disc requests.
    static void DVDReadCallback(s32 result, DVDFileInfo* info);

    // Host: ends the synchronous read of the file now, whether it waits for a part, has still to
    // start its request, or left a request in flight when it returned on a disc error: the request
    // is cancelled and the read returns 0, as every later read of the file does (it is to be
    // closed). For the teardown of the thread that reads.
    static void CancelRead(ContentFileInfo* info);
};

// Host hooks for benchmarks and tests. A synchronous read waits for its parts with the drive's
// completion waking it; with polled waits on it sleeps 1 ms between looks instead.
void ContentHost_SetPolledWaits(bool on);
// Called by a synchronous read right after it has reset its state and started (or found) its
// first request, on the reading thread with no lock held. Null for none.
typedef void (*ContentReadStartHook)(ContentFileInfo* info);
void ContentHost_SetReadStartHook(ContentReadStartHook hook);
