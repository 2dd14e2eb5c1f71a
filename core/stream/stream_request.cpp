// The stream request layer: two request batches filled by the request list's loader on the stream
// request thread and handed to the disc batch thread.
#include <chrono>
#include <new>
#include <thread>

#include "core/files/content_mgr.h"
#include "core/heap.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/platform_stream_mgr.h"
#include "host/dvd/dvd.h"
#include "host/os/os.h"

namespace {
constexpr int kNumBatches = 2;
constexpr OSPriority kRequestThreadPriority = 12;
constexpr u32 kRequestThreadStack = 8192;

enum { BATCH_FREE = 0, BATCH_SENT = 1, BATCH_READ = 2 };

struct ReqBatch {
    std::atomic<s32> state;
    _IOPRequestData* requests;
    s32 count;
};

ReqBatch aReqBatch[kNumBatches];
int maxNumRequests = 400;
int numSectorsInBuffer = 0;
int guseCDROM = 0;
std::atomic<s32> numLoadedReq{0};
StreamRequestLoader sLoader = nullptr;
void* sLoaderUser = nullptr;
s32 gIsDVDError = 0;

OSCond thread_cond;
OSMutex thread_cond_mutex;
OSMutex critSection;
// A wake-up is remembered until the thread has taken it, so that one given while the thread is busy
// is not lost.
bool sWakeUp = false;
bool sStop = false;
// The request thread is in its pass (under thread_cond_mutex).
bool sBusy = false;
std::atomic<bool> sLockstep{false};

bool sCreated = false;
bool sManual = false;
bool sThreadStarted = false;
OSThread sThread;

void FreeBatches() {
    for (ReqBatch& b : aReqBatch) {
        Mem_Free(b.requests);
        b.requests = nullptr;
        b.count = 0;
        b.state.store(BATCH_FREE);
    }
}

void streamQueueDoneCallback(void* batch, void*) {
    ReqBatch* b = static_cast<ReqBatch*>(batch);
    OSLockMutex(&critSection);
    b->state.store(BATCH_READ, std::memory_order_release);
    OSUnlockMutex(&critSection);
    streamActivateThread();
}

// Every read batch: its requests are marked done and counted for the main thread; the batch is free.
void streamReceiveRequests() {
    for (ReqBatch& b : aReqBatch) {
        if (b.state.load(std::memory_order_acquire) != BATCH_READ) continue;
        OSLockMutex(&critSection);
        for (int i = 0; i < b.count; ++i)
            b.requests[i].owner->position.store(kStreamPosDone, std::memory_order_release);
        numLoadedReq.fetch_add(b.count);
        b.count = 0;
        b.state.store(BATCH_FREE, std::memory_order_release);
        OSUnlockMutex(&critSection);
    }
}

// Every free batch is filled through the loader and handed to the disc batch thread. The loader takes
// the list's lock, which is taken before critSection: it is called without critSection.
int streamSendRequests() {
    OSLockMutex(&critSection);
    StreamRequestLoader loader = sLoader;
    void* user = sLoaderUser;
    OSUnlockMutex(&critSection);
    if (!loader) return 0;
    int sent = 0;
    for (ReqBatch& b : aReqBatch) {
        if (b.state.load(std::memory_order_acquire) != BATCH_FREE) continue;
        int n = loader(b.requests, maxNumRequests, user);
        if (n <= 0) continue;
        OSLockMutex(&critSection);
        b.count = n;
        b.state.store(BATCH_SENT, std::memory_order_release);
        OSUnlockMutex(&critSection);
        PlatformStreamMgr_AddBatch(n, b.requests, streamQueueDoneCallback, &b);
        ++sent;
    }
    return sent;
}

void* streamThreadFunc(void*) {
    for (;;) {
        OSLockMutex(&thread_cond_mutex);
        sBusy = false;
        while (!sWakeUp && !sStop)
            OSWaitCond(&thread_cond, &thread_cond_mutex);
        sWakeUp = false;
        sBusy = true;
        bool stop = sStop;
        OSUnlockMutex(&thread_cond_mutex);
        if (stop) break;
        streamReceiveRequests();
        streamSendRequests();
    }
    return nullptr;
}
} // namespace

int streamCreateEx(int requests, int sectors, int useCDROM, int) {
    if (sCreated) return 0;
    if (requests <= 0) requests = 1;
    maxNumRequests = requests;
    numSectorsInBuffer = sectors;
    guseCDROM = useCDROM;
    for (ReqBatch& b : aReqBatch) {
        b.requests = static_cast<_IOPRequestData*>(
            _Mem_AllocAlign(u32(sizeof(_IOPRequestData)) * u32(requests), ALIGN_64));
        b.count = 0;
        b.state.store(BATCH_FREE);
        if (!b.requests) {
            OSReport("streamCreateEx: Out of EE Memory\n");
            FreeBatches();
            return -1;
        }
    }
    numLoadedReq.store(0);
    gIsDVDError = 0;
    static bool syncReady = false;
    if (!syncReady) {
        OSInitCond(&thread_cond);
        OSInitMutex(&thread_cond_mutex);
        OSInitMutex(&critSection);
        syncReady = true;
    }
    sWakeUp = false;
    sStop = false;
    if (!PlatformStreamMgr_Create(kNumBatches, !sManual)) {
        OSReport("streamCreateEx: Out of EE Memory\n");
        FreeBatches();
        return -1;
    }
    if (!sManual) {
        // Joinable, so that the layer can be torn down cleanly.
        OSCreateThread(&sThread, streamThreadFunc, nullptr, nullptr, kRequestThreadStack,
                       kRequestThreadPriority, 0);
        OSResumeThread(&sThread);
        sThreadStarted = true;
    }
    sCreated = true;
    return 0;
}

void streamDestroy() {
    if (!sCreated) return;
    OSLockMutex(&thread_cond_mutex);
    sStop = true;
    OSSignalCond(&thread_cond);
    OSUnlockMutex(&thread_cond_mutex);
    if (sThreadStarted) {
        OSJoinThread(&sThread, nullptr);
        sThreadStarted = false;
    }
    PlatformStreamMgr_Destroy();
    FreeBatches();
    sLoader = nullptr;
    sLoaderUser = nullptr;
    numLoadedReq.store(0);
    sCreated = false;
}

bool streamIsCreated() {
    return sCreated;
}

void streamSetRequestLoader(StreamRequestLoader fn, void* user) {
    if (!sCreated) {
        sLoader = fn;
        sLoaderUser = user;
        return;
    }
    OSLockMutex(&critSection);
    sLoader = fn;
    sLoaderUser = user;
    OSUnlockMutex(&critSection);
}

void streamActivateThread() {
    OSLockMutex(&thread_cond_mutex);
    sWakeUp = true;
    OSSignalCond(&thread_cond);
    OSUnlockMutex(&thread_cond_mutex);
}

int streamIsIdle() {
    for (ReqBatch& b : aReqBatch)
        if (b.state.load(std::memory_order_acquire) != BATCH_FREE) return 0;
    return 1;
}

void streamLockReqAccess() {
    OSLockMutex(&critSection);
}
void streamUnLockReqAccess() {
    OSUnlockMutex(&critSection);
}

int streamNumOfLoadedReq() {
    return numLoadedReq.load();
}
void streamRequestReceived(int n) {
    numLoadedReq.fetch_sub(n);
}

int streamIsDVDError() {
    if (gIsDVDError == DVD_STATE_FATAL_ERROR) return gIsDVDError;
    s32 status = ContentMgr::mErrorCode.load();
    if (status != DVD_STATE_WAITING) gIsDVDError = status;
    return gIsDVDError;
}

void streamBatchUpdate() {}

void streamSetLockstep(bool on) {
    sLockstep.store(on);
}
bool streamLockstep() {
    return sLockstep.load();
}

namespace {
// Batch states change under critSection, the request thread's state under thread_cond_mutex: with
// both held, nothing in hand and no wake-up pending means nothing can move until the main thread acts.
bool Settled() {
    OSLockMutex(&critSection);
    OSLockMutex(&thread_cond_mutex);
    bool settled = !sBusy && !sWakeUp;
    for (ReqBatch& b : aReqBatch)
        settled = settled && b.state.load(std::memory_order_acquire) == BATCH_FREE;
    OSUnlockMutex(&thread_cond_mutex);
    OSUnlockMutex(&critSection);
    return settled;
}
} // namespace

void streamWaitSettled() {
    if (!sCreated || sManual || !sThreadStarted) return;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Settled()) {
        if (DVDHost_ReadsHeld()) return;
        if (std::chrono::steady_clock::now() > limit) {
            OSReport("streamWaitSettled: the disc threads are still busy after 10 s; the frame goes on\n");
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void streamHost_SetManualThreads(bool on) {
    sManual = on;
}

int streamHost_RunRequestThread() {
    if (!sCreated) return 0;
    OSLockMutex(&thread_cond_mutex);
    sWakeUp = false;
    OSUnlockMutex(&thread_cond_mutex);
    streamReceiveRequests();
    return streamSendRequests();
}

int streamHost_RunDiscThread() {
    return sCreated ? PlatformStreamMgr_ServeOne() : 0;
}
