#include "core/stream/platform_stream_mgr.h"

#include <pthread.h>

#include <cstring>
#include <ctime>
#include <new>

#include "core/files/file.h"
#include "core/heap.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

namespace {
constexpr OSPriority kDiscThreadPriority = 8;
constexpr u32 kDiscThreadStack = 8192;
constexpr long kPauseNs = 10 * 1000 * 1000; // 10 ms

PlatformStreamSlot* sSlots = nullptr;
u8** sBuffers = nullptr; // one 1 MB buffer per slot, in MEM2
int sNumSlots = 0;
OSThread sThread;
bool sThreadStarted = false;
std::atomic<bool> sStop{false};

// The thread sleeps 10 ms when every slot is free and between retries of a read the drive could not
// do; a new batch ends the idle sleep early. (Real time: the test clock does not hold it.)
pthread_mutex_t sPauseLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t sPauseCond = PTHREAD_COND_INITIALIZER;
bool sKicked = false;
// The file whose read the thread has under way (until all its bytes have arrived), so that the
// teardown can end it; under sPauseLock.
ContentFileInfo* sReading = nullptr;

void Pause() {
    pthread_mutex_lock(&sPauseLock);
    if (!sKicked && !sStop.load()) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        ts.tv_nsec += kPauseNs;
        if (ts.tv_nsec >= 1000000000L) {
            ts.tv_nsec -= 1000000000L;
            ++ts.tv_sec;
        }
        pthread_cond_timedwait(&sPauseCond, &sPauseLock, &ts);
    }
    sKicked = false;
    pthread_mutex_unlock(&sPauseLock);
}

void Kick() {
    pthread_mutex_lock(&sPauseLock);
    sKicked = true;
    pthread_cond_broadcast(&sPauseCond);
    pthread_mutex_unlock(&sPauseLock);
}

// The read of one file under way: published for the teardown, which ends it. False when the
// teardown came first.
bool BeginRead(ContentFileInfo* info) {
    pthread_mutex_lock(&sPauseLock);
    const bool go = !sStop.load();
    if (go) sReading = info;
    pthread_mutex_unlock(&sPauseLock);
    return go;
}

void EndRead() {
    pthread_mutex_lock(&sPauseLock);
    sReading = nullptr;
    pthread_mutex_unlock(&sPauseLock);
}

// Reads until the whole size has arrived: a read meeting a disc error returns early and is tried
// again 10 ms later (the read publishes the error itself). False when the teardown ended it.
bool ReadAll(WiiFile* file, void* dest, u32 size, u32 offset) {
    if (size == 0) return true;
    ContentFileInfo* info = File_GetFileInfo(file);
    if (!BeginRead(info)) return false;
    bool done = false;
    while (!sStop.load()) {
        if (ContentMgr::GetInstance()->ReadFile(info, dest, size, static_cast<int>(offset), 1, nullptr,
                                                nullptr) == size) {
            done = true;
            break;
        }
        Pause();
    }
    EndRead();
    return done;
}

void Finish(int index, void* arg) {
    PlatformStreamSlot* s = &sSlots[index];
    PlatformBatchCB cb = s->callback;
    void* user = s->user;
    HostCallLog_Add("WIIStreamMgr batch done(%d, %d)", index, s->count.load());
    s->count.store(0, std::memory_order_release);
    if (cb) cb(user, arg);
}

// A batch of urgent requests waiting in another slot is read now, request by request, straight into
// the destinations.
void ServeUrgentOthers(int self) {
    CFile* files = CFile::GetInstance();
    for (int j = 0; j < sNumSlots; ++j) {
        if (j == self) continue;
        PlatformStreamSlot* o = &sSlots[j];
        int n = o->count.load(std::memory_order_acquire);
        if (n == 0 || o->requests[0].priority != STREAM_PRIO_URGENT) continue;
        for (int k = 0; k < n; ++k) {
            _IOPRequestData* r = &o->requests[k];
            if (!BeginRead(File_GetFileInfo(r->file))) return;
            files->Seek(r->file, r->position * 16, 0);
            files->Read(r->file, static_cast<char*>(r->dest), r->size);
            EndRead();
        }
        if (sStop.load()) return; // the teardown ended a read: the batch is dropped with the slots
        Finish(j, o->user);
    }
}

void ServeSlot(int index) {
    PlatformStreamSlot* s = &sSlots[index];
    int n = s->count.load(std::memory_order_acquire);
    _IOPRequestData* r = s->requests;
    if (s->combinedBuffer) {
        u8* buf = s->combinedBuffer;
        DCZeroRange(buf, s->combinedSize);
        u32 base = r[0].position;
        if (!ReadAll(r[0].file, buf, s->combinedSize, base * 16)) return;
        for (int k = 0; k < n; ++k) {
            if (r[k].priority != STREAM_PRIO_URGENT) ServeUrgentOthers(index);
            if (sStop.load()) return;
            std::memcpy(r[k].dest, buf + (r[k].position - base) * 16, r[k].size);
        }
    } else {
        for (int k = 0; k < n; ++k)
            if (!ReadAll(r[k].file, r[k].dest, r[k].size, r[k].position * 16)) return;
    }
    Finish(index, nullptr);
}

void* WIIStreamMgr_Thread(void*) {
    while (!sStop.load()) {
        if (!PlatformStreamMgr_ServeOne()) Pause();
    }
    return nullptr;
}

// The combined read of a batch: from its first (lowest) position to the farthest end of any of its
// requests, rounded up to 32 bytes. 0 when the batch does not fit the buffer or is not ordered.
u32 CombinedSize(int count, const _IOPRequestData* requests) {
    u32 base = requests[0].position;
    u64 end = 0;
    for (int k = 0; k < count; ++k) {
        const _IOPRequestData& r = requests[k];
        if (r.file != requests[0].file || r.position < base) return 0;
        u64 e = u64(r.position - base) * 16 + r.size;
        if (e > end) end = e;
    }
    end = (end + 31) & ~u64(31);
    return end <= kStreamSpan ? static_cast<u32>(end) : 0;
}
} // namespace

bool PlatformStreamMgr_Create(int slots, bool startThread) {
    if (sSlots) return true;
    if (slots <= 0) return false;
    sSlots = static_cast<PlatformStreamSlot*>(_Mem_Alloc(sizeof(PlatformStreamSlot) * u32(slots)));
    sBuffers = static_cast<u8**>(_Mem_Alloc(sizeof(u8*) * u32(slots)));
    if (!sSlots || !sBuffers) {
        Mem_Free(sSlots);
        Mem_Free(sBuffers);
        sSlots = nullptr;
        sBuffers = nullptr;
        return false;
    }
    sNumSlots = slots;
    bool ok = true;
    for (int i = 0; i < slots; ++i) {
        new (&sSlots[i]) PlatformStreamSlot{nullptr, nullptr, 0, nullptr, {0}, nullptr};
        sBuffers[i] = static_cast<u8*>(_Mem2_AllocAlign(kStreamSpan, ALIGN_32));
        if (!sBuffers[i]) ok = false;
    }
    if (!ok) {
        PlatformStreamMgr_Destroy();
        return false;
    }
    sStop.store(false);
    sKicked = false;
    if (startThread) {
        // Joinable, so that the layer can be torn down cleanly.
        OSCreateThread(&sThread, WIIStreamMgr_Thread, nullptr, nullptr, kDiscThreadStack, kDiscThreadPriority,
                       0);
        OSResumeThread(&sThread);
        sThreadStarted = true;
    }
    return true;
}

bool PlatformStreamMgr_AddBatch(int count, _IOPRequestData* requests, PlatformBatchCB callback, void* user) {
    if (!sSlots || count <= 0 || !requests) return false;
    for (int i = 0; i < sNumSlots; ++i) {
        PlatformStreamSlot* s = &sSlots[i];
        if (s->count.load(std::memory_order_acquire) != 0) continue;
        s->callback = callback;
        s->user = user;
        s->requests = requests;
        s->combinedSize = 0;
        s->combinedBuffer = nullptr;
        if (count >= 2) {
            s->combinedSize = CombinedSize(count, requests);
            if (s->combinedSize)
                s->combinedBuffer = sBuffers[i];
            else
                OSReport("PlatformStreamMgr_AddBatch: the batch does not fit one read; reading it request by "
                         "request\n");
        }
        HostCallLog_Add("PlatformStreamMgr_AddBatch(%d, %d, %u)", i, count, s->combinedSize);
        s->count.store(count, std::memory_order_release);
        Kick();
        return true;
    }
    OSReport("PlatformStreamMgr_AddBatch: no free slot, the batch is dropped\n");
    return false;
}

void PlatformStreamMgr_Destroy() {
    // A read held by a stalled or failing disc, or waiting out a disc error, is ended: its request
    // is cancelled (nothing lands in the buffers after this) and the thread leaves. The lock keeps
    // the thread from moving on to another read meanwhile.
    pthread_mutex_lock(&sPauseLock);
    sStop.store(true);
    if (sReading) DVDContentMgr::CancelRead(sReading);
    pthread_mutex_unlock(&sPauseLock);
    Kick();
    if (sThreadStarted) {
        OSJoinThread(&sThread, nullptr);
        sThreadStarted = false;
    }
    for (int i = 0; i < sNumSlots; ++i) {
        if (sBuffers) Mem_Free(sBuffers[i]);
        sSlots[i].~PlatformStreamSlot();
    }
    Mem_Free(sBuffers);
    Mem_Free(sSlots);
    sBuffers = nullptr;
    sSlots = nullptr;
    sNumSlots = 0;
}

int PlatformStreamMgr_ServeOne() {
    for (int i = 0; i < sNumSlots; ++i) {
        if (sSlots[i].count.load(std::memory_order_acquire) != 0) {
            ServeSlot(i);
            return 1;
        }
    }
    return 0;
}
