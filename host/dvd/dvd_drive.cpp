// The drive: the request queue, the worker that serves it, the drive status and the test hooks.
// Lock order: the interrupt lock before the drive lock; callbacks run under the interrupt lock
// alone, so they may queue further reads.
#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <mutex>
#include <string>

#include "host/dvd/disc_digest.h"
#include "host/dvd/dvd.h"
#include "host/dvd/dvd_disc.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

namespace {
pthread_mutex_t sLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t sWork = PTHREAD_COND_INITIALIZER; // the worker: new requests, hook changes
pthread_cond_t sDone = PTHREAD_COND_INITIALIZER; // a request has ended, or the drive holds its reads

DVDCommandBlock* sHead[DVD_PRIO_COUNT];
DVDCommandBlock* sTail[DVD_PRIO_COUNT];
DVDCommandBlock* sActive;     // taken from the queue, not yet ended
bool sActiveBusy;             // being read or ended outside the lock
DVDCommandBlock* sInCallback; // whose callback runs
pthread_t sCallbackThread;
bool sRetrying;

s32 sForced = DVD_STATE_END;
bool sStalled, sFail, sPump;
u32 sStatusQueries;
long sReadDelayNs; // a slow drive: each read takes this much longer

bool sStarted;
OSThread sWorker;

// The host error that holds the drive, reported once until the read goes through.
DVDDiscError sFailure;
bool sFailureReported;
long sRetryNs; // the pause before the next attempt

constexpr long kRetryNs = 1000 * 1000;           // 1 ms: the error may pass by itself
constexpr long kSlowRetryNs = 100 * 1000 * 1000; // 100 ms: only the user can mend it
constexpr long kWaitLimitS = 10;                 // DVDHost_WaitForReads gives up after this

enum StepResult { kIdle, kDone, kHeld, kFailed };

struct Lock {
    Lock() { pthread_mutex_lock(&sLock); }
    ~Lock() { pthread_mutex_unlock(&sLock); }
};

DVDFileInfo* InfoOf(DVDCommandBlock* b) {
    return reinterpret_cast<DVDFileInfo*>(reinterpret_cast<char*>(b) - offsetof(DVDFileInfo, cb));
}

bool AnyQueued() {
    for (auto* h : sHead)
        if (h) return true;
    return false;
}

DVDCommandBlock* PopNext() {
    for (int p = 0; p < DVD_PRIO_COUNT; ++p) {
        if (DVDCommandBlock* b = sHead[p]) {
            sHead[p] = b->next;
            if (!sHead[p]) sTail[p] = nullptr;
            b->next = nullptr;
            return b;
        }
    }
    return nullptr;
}

void Unqueue(DVDCommandBlock* b) {
    DVDCommandBlock** link = &sHead[b->prio];
    DVDCommandBlock* prev = nullptr;
    while (*link && *link != b) {
        prev = *link;
        link = &(*link)->next;
    }
    if (!*link) return;
    *link = b->next;
    if (sTail[b->prio] == b) sTail[b->prio] = prev;
    b->next = nullptr;
}

// The drive cannot read while a test holds it or forces an error status.
bool Held() {
    return sStalled ||
           (sForced != DVD_STATE_END && sForced != DVD_STATE_BUSY && sForced != DVD_STATE_WAITING);
}

// Errors that a moment's wait may cure; any other (no permission, the file gone or replaced) waits
// for the user to mend the disc folder.
bool PassingError(int error) {
    switch (error) {
    case EINTR:
    case EAGAIN:
    case EIO:
    case EBUSY:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

// A read failed with the host error in why: reported once while the same error lasts.
void NoteFailure(const DVDDiscError& why) {
    bool same = sFailureReported && why.error == sFailure.error && !std::strcmp(why.path, sFailure.path);
    sFailure = why;
    sRetryNs = PassingError(why.error) ? kRetryNs : kSlowRetryNs;
    if (same) return;
    sFailureReported = true;
    OSReport("DVD: cannot read '%s': %s (the read waits until the file can be read)\n", why.path,
             std::strerror(why.error));
}

void NoteSuccess() {
    if (!sFailureReported) return;
    sFailureReported = false;
    OSReport("DVD: '%s' can be read again\n", sFailure.path);
}

// Ends the active request: called with the drive lock held, returns with it held. The callback
// runs with the interrupt lock held and the drive lock released.
void Finish(DVDCommandBlock* b, s32 result) {
    sActiveBusy = true;
    pthread_mutex_unlock(&sLock);
    BOOL level = OSDisableInterrupts();
    pthread_mutex_lock(&sLock);
    b->state = result == DVD_RESULT_CANCELED ? DVD_STATE_CANCELED : DVD_STATE_END;
    b->cancelRequested = false;
    sActive = nullptr;
    sActiveBusy = false;
    sRetrying = false;
    sInCallback = b;
    sCallbackThread = pthread_self();
    DVDCallback cb = b->callback;
    pthread_mutex_unlock(&sLock);
    if (cb) cb(result, InfoOf(b));
    pthread_mutex_lock(&sLock);
    sInCallback = nullptr;
    pthread_cond_broadcast(&sDone);
    pthread_mutex_unlock(&sLock);
    OSRestoreInterrupts(level);
    pthread_mutex_lock(&sLock);
}

// One step of serving the queue; called with the drive lock held.
StepResult Step() {
    if (!sActive) {
        sActive = PopNext();
        if (!sActive) return kIdle;
        sActive->state = DVD_STATE_BUSY;
    }
    if (sActiveBusy) return kHeld; // another thread is on it
    DVDCommandBlock* b = sActive;
    if (b->cancelRequested) {
        Finish(b, DVD_RESULT_CANCELED);
        return kDone;
    }
    if (Held()) return kHeld;

    u64 addr = static_cast<u64>(InfoOf(b)->startAddr) * 4 + b->offset;
    void* dest = b->addr;
    u32 len = b->length;
    bool fail = sFail;
    const long delayNs = sReadDelayNs;
    sActiveBusy = true;
    pthread_mutex_unlock(&sLock);
    DVDDiscError why{};
    bool ok = !fail && DVDDisc_Read(addr, dest, len, &why);
    if (ok && delayNs > 0) {
        timespec slow{delayNs / 1000000000L, delayNs % 1000000000L};
        while (nanosleep(&slow, &slow) != 0 && errno == EINTR) {
        }
    }
    pthread_mutex_lock(&sLock);
    sActiveBusy = false;
    if (b->cancelRequested) {
        Finish(b, DVD_RESULT_CANCELED);
        return kDone;
    }
    if (!ok) {
        sRetrying = true;
        pthread_cond_broadcast(&sDone); // DVDHost_WaitForReads: the drive now holds its reads
        if (fail)
            sRetryNs = kRetryNs; // a test's failing drive
        else
            NoteFailure(why);
        return kFailed;
    }
    NoteSuccess();
    if (why.damaged[0]) {
        OSReport("DVD: '%s' differs from the disc's digests (its block %u, bytes from %u): the file is damaged and "
                 "reads as zeros\n",
                 why.damaged, why.damagedBlock, why.damagedBlock * disc_digest::kDigestBlock);
        DVDHost_NoteDamaged(why.damaged);
    }
    b->transferredSize = len;
    Finish(b, static_cast<s32>(len));
    return kDone;
}

void* WorkerMain(void*) {
    pthread_mutex_lock(&sLock);
    for (;;) {
        if (sPump) {
            pthread_cond_wait(&sWork, &sLock);
            continue;
        }
        StepResult r = Step();
        if (r == kDone) continue;
        if (r == kFailed) {
            // The drive retries a failed read after a pause; a new request, a hook or a cancel
            // ends it early.
            timespec ts;
            clock_gettime(CLOCK_REALTIME, &ts);
            ts.tv_nsec += sRetryNs;
            ts.tv_sec += ts.tv_nsec / 1000000000L;
            ts.tv_nsec %= 1000000000L;
            pthread_cond_timedwait(&sWork, &sLock, &ts);
            continue;
        }
        pthread_cond_wait(&sWork, &sLock);
    }
    return nullptr;
}

void StartWorker() {
    if (sStarted) return;
    sStarted = true;
    OSCreateThread(&sWorker, WorkerMain, nullptr, nullptr, 0, 0, OS_THREAD_ATTR_DETACH);
    OSResumeThread(&sWorker);
}

void SetHook(bool* flag, bool on) {
    Lock lock;
    *flag = on;
    pthread_cond_broadcast(&sWork);
    pthread_cond_broadcast(&sDone);
}
} // namespace

void DVDInit() {
    Lock lock;
    StartWorker();
}

s32 DVDConvertPathToEntrynum(const char* path) {
    return DVDDisc_Find(path);
}

BOOL DVDFastOpen(s32 entrynum, DVDFileInfo* fileInfo) {
    // what the disc's digests leave unchecked, said on the thread that opens the first file
    const HostString note = DVDDisc_TakeNote();
    for (size_t at = 0, end; at < note.size(); at = end + 1) { // a line at a time
        end = note.find('\n', at);
        if (end == HostString::npos) end = note.size();
        OSReport("%.*s\n", int(end - at), note.c_str() + at);
    }
    u64 addr;
    u32 length;
    if (!fileInfo || !DVDDisc_GetEntry(entrynum, &addr, &length)) return FALSE;
    // A file cut or grown since the disc was made is damaged as it is opened, before its opener weighs
    // its length against what a file of its kind can be.
    HostString damaged;
    u32 digestLength = 0;
    if (DVDDisc_TakeLengthDamage(entrynum, &damaged, &digestLength)) {
        OSReport("DVD: '%s' differs from the disc's digests (it is %u bytes, they give %u): the file is damaged "
                 "and reads as zeros\n",
                 damaged.c_str(), length, digestLength);
        DVDHost_NoteDamaged(damaged.c_str());
    }
    *fileInfo = DVDFileInfo{};
    fileInfo->cb.state = DVD_STATE_END;
    fileInfo->startAddr = static_cast<u32>(addr / 4);
    fileInfo->length = length;
    return TRUE;
}

BOOL DVDOpen(const char* path, DVDFileInfo* fileInfo) {
    return DVDFastOpen(DVDConvertPathToEntrynum(path), fileInfo);
}

s32 DVDCancel(DVDCommandBlock* b) {
    if (!b) return -1;
    BOOL level = OSDisableInterrupts();
    pthread_mutex_lock(&sLock);
    if (b->state == DVD_STATE_WAITING || (b == sActive && !sActiveBusy)) {
        // Not being read at this moment: cancel it here.
        if (b == sActive) {
            sActive = nullptr;
            sRetrying = false;
            pthread_cond_broadcast(&sWork);
        } else {
            Unqueue(b);
        }
        b->state = DVD_STATE_CANCELED;
        b->cancelRequested = false;
        sInCallback = b;
        sCallbackThread = pthread_self();
        pthread_mutex_unlock(&sLock);
        if (b->callback) b->callback(DVD_RESULT_CANCELED, InfoOf(b));
        pthread_mutex_lock(&sLock);
        sInCallback = nullptr;
        pthread_cond_broadcast(&sDone);
        pthread_mutex_unlock(&sLock);
        OSRestoreInterrupts(level);
        return 0;
    }
    if (b == sActive) {
        b->cancelRequested = true;
        pthread_cond_broadcast(&sWork);
    }
    pthread_mutex_unlock(&sLock);
    OSRestoreInterrupts(level);
    // Wait for the reading thread to end the request and for its callback to return.
    Lock lock;
    while (b == sActive || (b == sInCallback && !pthread_equal(sCallbackThread, pthread_self())))
        pthread_cond_wait(&sDone, &sLock);
    return 0;
}

BOOL DVDClose(DVDFileInfo* fileInfo) {
    if (!fileInfo) return FALSE;
    DVDCancel(&fileInfo->cb);
    return TRUE;
}

BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, DVDCallback callback,
                      s32 prio) {
    if (!fileInfo || (!addr && length > 0) || length < 0 || offset < 0 || prio < 0 ||
        prio >= DVD_PRIO_COUNT) {
        OSReport("DVDReadAsyncPrio: bad request (length %d, offset %d, priority %d)\n", length, offset, prio);
        return FALSE;
    }
    DVDCommandBlock* b = &fileInfo->cb;
    Lock lock;
    if (b->state == DVD_STATE_WAITING || b == sActive) {
        OSReport("DVDReadAsyncPrio: the file already has a request in flight\n");
        return FALSE;
    }
    StartWorker();
    b->next = nullptr;
    b->state = DVD_STATE_WAITING;
    b->prio = prio;
    b->offset = static_cast<u32>(offset);
    b->length = static_cast<u32>(length);
    b->addr = addr;
    b->transferredSize = 0;
    b->callback = callback;
    b->cancelRequested = false;
    if (sTail[prio])
        sTail[prio]->next = b;
    else
        sHead[prio] = b;
    sTail[prio] = b;
    HostCallLog_Add("DVDReadAsyncPrio(%d, %d, %d)", offset, length, prio);
    pthread_cond_broadcast(&sWork);
    return TRUE;
}

s32 DVDGetDriveStatus() {
    Lock lock;
    ++sStatusQueries;
    if (sForced != DVD_STATE_END) return sForced;
    if (sRetrying) return DVD_STATE_RETRY;
    if (sActive || sInCallback || AnyQueued()) return DVD_STATE_BUSY;
    return DVD_STATE_END;
}

s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block) {
    Lock lock;
    if (block->state == DVD_STATE_WAITING) return DVD_STATE_WAITING;
    if (block == sActive || block == sInCallback) return DVD_STATE_BUSY;
    return block->state;
}

void DVDHost_ForceDriveStatus(s32 status) {
    Lock lock;
    sForced = status;
    pthread_cond_broadcast(&sWork);
    pthread_cond_broadcast(&sDone);
}

void DVDHost_StallReads(bool on) {
    SetHook(&sStalled, on);
}
void DVDHost_FailReads(bool on) {
    SetHook(&sFail, on);
}
void DVDHost_SetPumpMode(bool on) {
    SetHook(&sPump, on);
}

s32 DVDHost_Pump(s32 max) {
    Lock lock;
    s32 done = 0;
    while (done < max && Step() == kDone)
        ++done;
    return done;
}

bool DVDHost_ReadsHeld() {
    Lock lock;
    return Held() || sRetrying || sPump;
}

bool DVDHost_WaitForReads() {
    timespec end;
    clock_gettime(CLOCK_REALTIME, &end);
    end.tv_sec += kWaitLimitS;
    Lock lock;
    while ((sActive || sInCallback || AnyQueued()) && !Held() && !sRetrying && !sPump) {
        if (sInCallback && pthread_equal(sCallbackThread, pthread_self())) return true; // from a callback
        if (pthread_cond_timedwait(&sDone, &sLock, &end) == ETIMEDOUT) {
            OSReport("DVD: reads still in flight after %ld s; the frame goes on without them\n", kWaitLimitS);
            return false;
        }
    }
    return true;
}

void DVDHost_SetReadDelay(u32 ms) {
    Lock lock;
    sReadDelayNs = static_cast<long>(ms) * 1000 * 1000;
}

u32 DVDHost_StatusQueryCount() {
    Lock lock;
    return sStatusQueries;
}

namespace {
// The game notes a damaged file with whatever heap of its own is pushed, and that heap may go
// before the name is read: the name is kept in the drive's own memory.
std::mutex sDamagedLock;
char sDamaged[512];
} // namespace

void DVDHost_ClearDamaged() {
    std::lock_guard<std::mutex> lock(sDamagedLock);
    sDamaged[0] = 0;
}

void DVDHost_NoteDamaged(const char* path) {
    std::lock_guard<std::mutex> lock(sDamagedLock);
    if (!sDamaged[0] && path && *path) std::snprintf(sDamaged, sizeof sDamaged, "%s", path);
}

std::string DVDHost_DamagedFile() {
    std::lock_guard<std::mutex> lock(sDamagedLock);
    return sDamaged;
}

void DVDHost_ResetHooks() {
    DVDHost_ClearDamaged();
    Lock lock;
    sForced = DVD_STATE_END;
    sStalled = sFail = sPump = false;
    sFailureReported = false;
    sReadDelayNs = 0;
    pthread_cond_broadcast(&sWork);
    pthread_cond_broadcast(&sDone);
}
