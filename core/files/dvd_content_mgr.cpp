#include "core/files/content_mgr.h"

#include <pthread.h>
#include <time.h>

#include <cstring>

#include "core/files/file_dev.h"
#include "host/os/os.h"

std::atomic<s32> DVDContentMgr::mReadsInProgress{0};

namespace {
constexpr s32 kReadPrio = 2;
constexpr long kPollNs = 1000 * 1000; // the drive is asked every 1 ms while a part is awaited

// The tail of a synchronous read arrives here. It outlives the read: a read that returns on a
// disc error leaves its request in flight, and the retry picks it up.
alignas(32) u8 sScratch[32];
// Synchronous reads share the scratch buffer and the in-flight count: one at a time.
OSMutex sReadLock;

// The reading thread sleeps until a completion (or a cancel) wakes it, or until it is time to
// ask the drive again. Taken after the interrupt lock, never before it.
pthread_mutex_t sWaitLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t sWaitCond = PTHREAD_COND_INITIALIZER;
u32 sWakeUps;
std::atomic<bool> sPolledWaits{false};
std::atomic<ContentReadStartHook> sReadStartHook{nullptr};

void WakeReader() {
    pthread_mutex_lock(&sWaitLock);
    ++sWakeUps;
    pthread_cond_broadcast(&sWaitCond);
    pthread_mutex_unlock(&sWaitLock);
}

u32 WakeUps() {
    pthread_mutex_lock(&sWaitLock);
    u32 n = sWakeUps;
    pthread_mutex_unlock(&sWaitLock);
    return n;
}

// Sleeps until a wake-up after `seen` or for 1 ms; true when woken.
bool WaitForPart(u32 seen) {
    if (sPolledWaits.load()) {
        OSSleepTicks(OSMillisecondsToTicks(1));
        return false;
    }
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_nsec += kPollNs;
    ts.tv_sec += ts.tv_nsec / 1000000000L;
    ts.tv_nsec %= 1000000000L;
    pthread_mutex_lock(&sWaitLock);
    while (sWakeUps == seen)
        if (pthread_cond_timedwait(&sWaitCond, &sWaitLock, &ts) != 0) break;
    bool woken = sWakeUps != seen;
    pthread_mutex_unlock(&sWaitLock);
    return woken;
}

bool IsDiscError(s32 status) {
    return status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK || status == DVD_STATE_RETRY ||
           status == DVD_STATE_FATAL_ERROR;
}

bool InFlight(ContentFileInfo* info) {
    s32 s = DVDGetCommandBlockStatus(&info->cb);
    return s == DVD_STATE_WAITING || s == DVD_STATE_BUSY;
}

void AsyncReadDone(s32 result, DVDFileInfo* info) {
    auto cb = reinterpret_cast<ContentReadCB>(info->cb.userData);
    if (cb) cb(result, info);
}

struct ReadLock {
    ReadLock() { OSLockMutex(&sReadLock); }
    ~ReadLock() { OSUnlockMutex(&sReadLock); }
};
} // namespace

void ContentHost_SetPolledWaits(bool on) {
    sPolledWaits.store(on);
}

void ContentHost_SetReadStartHook(ContentReadStartHook hook) {
    sReadStartHook.store(hook);
}

DVDContentMgr::DVDContentMgr() {
    OSInitMutex(&sReadLock);
    DVDInit();
}

int DVDContentMgr::OpenFile(const char* name, ContentFileInfo* info, ContentHandle*) {
    char path[kFileDevMaxName + 1];
    FileDev_Remap(name, path);
    s32 entry = DVDConvertPathToEntrynum(path);
    if (entry == -1 || !DVDFastOpen(entry, info)) {
        info->openFlag = 0;
        return 0;
    }
    info->readState = CONTENT_READ_READY;
    info->openFlag = 1;
    return 1;
}

void DVDContentMgr::CloseFile(ContentFileInfo* info) {
    DVDClose(info);
}

void DVDContentMgr::DVDReadCallback(s32 result, DVDFileInfo* dvdInfo) {
    --mReadsInProgress;
    auto* info = static_cast<ContentFileInfo*>(dvdInfo->cb.userData);
    if (result >= 0) {
        if (info->readState != CONTENT_READ_CANCELLED) ++info->readState; // a cancelled read stays so
    } else if (result == DVD_RESULT_CANCELED) {
        info->readState = CONTENT_READ_CANCELLED;
    }
    // Other errors: the drive status reports them and the drive retries.
    WakeReader();
}

void DVDContentMgr::CancelRead(ContentFileInfo* info) {
    BOOL level = OSDisableInterrupts();
    info->readState = CONTENT_READ_CANCELLED;
    OSRestoreInterrupts(level);
    DVDCancel(&info->cb);
    WakeReader();
}

u32 DVDContentMgr::ReadFile(ContentFileInfo* info, void* dest, u32 size, int offset, int returnOnError,
                            ContentErrorCB errorCB, void* user) {
    if (size == 0) return 0;
    ReadLock serialise;
    u8* out = static_cast<u8*>(dest);
    const u32 mainSize = size & ~31u;
    const u32 tail = size & 31u;

    // The read state is moved on by the completion at interrupt level: look at it and start
    // requests with interrupts disabled. The state is reset and first looked at in one section, so
    // that an earlier attempt's completion lands either before the reset or after the request test.
    bool starting = true;
    u8 state;
    for (;;) {
        const u32 seen = WakeUps();
        BOOL level = OSDisableInterrupts();
        if (starting) {
            if (info->readState == CONTENT_READ_CANCELLED || mReadsInProgress == -1) {
                OSRestoreInterrupts(level);
                return 0;
            }
            info->cb.userData = info;
            info->readState = CONTENT_READ_READY;
        }
        state = info->readState;
        if (state == CONTENT_READ_READY) {
            if (InFlight(info)) {
                // This read's earlier attempt, which returned on a disc error, is still in
                // flight: its completion moves this attempt on, into the same destination.
                state = CONTENT_READ_MAIN;
            } else if (mainSize == 0) {
                state = CONTENT_READ_MAIN_DONE;
            } else {
                ++mReadsInProgress;
                if (!DVDReadAsyncPrio(info, out, static_cast<s32>(mainSize), offset, DVDReadCallback,
                                      kReadPrio)) {
                    --mReadsInProgress;
                    OSRestoreInterrupts(level);
                    OSReport("DVDContentMgr::ReadFile: the disc refused the read\n");
                    return 0;
                }
                state = CONTENT_READ_MAIN;
            }
            info->readState = state;
            OSRestoreInterrupts(level);
            if (starting) {
                starting = false;
                if (ContentReadStartHook hook = sReadStartHook.load()) hook(info);
            }
            continue;
        }
        starting = false;
        if (state == CONTENT_READ_MAIN_DONE) {
            if (tail == 0) {
                state = CONTENT_READ_DONE;
            } else {
                ++mReadsInProgress;
                if (!DVDReadAsyncPrio(info, sScratch, 32, offset + static_cast<int>(mainSize),
                                      DVDReadCallback, kReadPrio)) {
                    --mReadsInProgress;
                    OSRestoreInterrupts(level);
                    OSReport("DVDContentMgr::ReadFile: the disc refused the read\n");
                    return 0;
                }
                state = CONTENT_READ_TAIL;
            }
            info->readState = state;
            OSRestoreInterrupts(level);
            continue;
        }
        OSRestoreInterrupts(level);
        if (state >= CONTENT_READ_DONE) break;

        // Waiting for a part: a completion wakes the thread; the drive is asked every 1 ms.
        if (WaitForPart(seen)) continue;
        s32 status = DVDGetDriveStatus();
        if (IsDiscError(status)) {
            if (status != mErrorCode) {
                mErrorCode = status;
                if (errorCB) errorCB(status, user);
            }
            if (returnOnError) return 0;
        } else if (mErrorCode != 0) {
            mErrorCode = 0;
            if (errorCB) errorCB(0, user);
        }
    }
    // A cancelled request brought nothing.
    if (state == CONTENT_READ_CANCELLED) return 0;
    if (tail) std::memcpy(out + mainSize, sScratch, tail);
    // A read that never waited a full poll, or whose request landed before it polled the drive,
    // has not seen the drive recover: the published error would outlive the recovery until some
    // later read. The drive is asked once more.
    if (mErrorCode != 0 && !IsDiscError(DVDGetDriveStatus())) {
        mErrorCode = 0;
        if (errorCB) errorCB(0, user);
    }
    return size;
}

int DVDContentMgr::ReadFileAsync(ContentFileInfo* info, void* dest, u32 size, int offset, ContentReadCB cb) {
    if (size == 0) return 0;
    info->cb.userData = reinterpret_cast<void*>(cb);
    return DVDReadAsyncPrio(info, dest, static_cast<s32>(size), offset, AsyncReadDone, kReadPrio) ? 1 : 0;
}

u32 DVDContentMgr::GetFileLength(ContentFileInfo* info) {
    return info->length;
}

u64 DVDContentMgr::GetStartAddr(ContentFileInfo* info) {
    return static_cast<u64>(info->startAddr) * 4;
}
