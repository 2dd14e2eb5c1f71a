/*
 * Keeps the list of disc reads and moves each request from pending to handed out to done, a state
 * held in its position word. AddRequest fills the list, RequestListLoaderCB hands sorted batches
 * to the request layer, and ReceiveRequests removes finished requests and runs their callbacks.
 * The list mutex guards changes to the list, and one sort order serves both ends: pending requests
 * come first, finished ones last.
 */
#include "core/stream/iop_streamer.h"

#include <cstdlib>
#include <new>

#include "core/files/file.h"
#include "host/os/os.h"

bool IopStreamer::bIsForceState = false;

namespace {
// The callback of a request collected by ReceiveRequests, run once both locks are released.
struct DoneCall {
    // Copied out because the request itself is destroyed before its callback runs.
    IopStreamerCB callback;
    void* user;
};

struct ListLock {
    explicit ListLock(OSMutex* m) : mutex(m) { OSLockMutex(mutex); }
    ~ListLock() { OSUnlockMutex(mutex); }
    OSMutex* mutex;
};

// A pending request counts with its absolute disc position (16-byte units); one handed out or done
// keeps its marker, so it sorts after every pending one.
u64 SortPosition(const IopStreamerRequest* r, bool* pending) {
    u32 pos = r->position.load(std::memory_order_acquire);
    *pending = pos < kStreamPosHandedOut;
    // Handed out maps to 0x100000000 and done to one more, so finished requests gather at the very
    // end of the list, where ReceiveRequests takes them off.
    if (!*pending) return u64(0xFFFFFFFFu) + 1 + (pos - kStreamPosHandedOut);
    return u64(pos) + CFile::GetInstance()->DiskOffset(r->file);
}
} // namespace

IopStreamer::IopStreamer() : mPool(kMaxRequests, sizeof(IopStreamerRequest)) {
    OSInitMutex(&mMutex);
    // The mutex must be ready before this call, since the loader locks it.
    streamSetRequestLoader(RequestListLoaderCB, this);
}

IopStreamer::~IopStreamer() {
    // The threads must stop first: they use the loader and the position words of the requests
    // destroyed below. Requests still listed go without their callbacks being run.
    streamDestroy();
    streamSetRequestLoader(nullptr, nullptr);
    for (int i = 0; i < mNumRequests; ++i)
        mList[i]->~IopStreamerRequest();
    mNumRequests = 0;
}

// The two highest position values are refused because they serve as state markers. A null
// destination is accepted only with a size of 0.
int IopStreamer::AddRequest(WiiFile* file, u32 key, u32 position, u32 size, void* destination,
                            IopStreamerCB callback, void* user, int priority) {
    if (!file || (!destination && size) || position >= kStreamPosHandedOut || priority < STREAM_PRIO_NORMAL ||
        priority > STREAM_PRIO_URGENT) {
        OSReport("IopStreamer::AddRequest: bad request (position %u, size %u, priority %d)\n", position, size,
                 priority);
        return 0;
    }
    ListLock lock(&mMutex);
    void* block = mNumRequests < kMaxRequests ? mPool.AllocDataPage() : nullptr;
    if (!block) {
        OSReport("IopStreamer::AddRequest: the request list is full (%d requests)\n", mNumRequests);
        return 0;
    }
    IopStreamerRequest* r = new (block) IopStreamerRequest;
    r->position.store(position, std::memory_order_relaxed);
    r->size = size;
    r->dest = destination;
    r->key = key;
    r->file = file;
    r->callback = callback;
    r->user = user;
    r->priority = priority;
    mList[mNumRequests++] = r;
    if (priority > STREAM_PRIO_NORMAL) {
        ++mNumPrioritised;
        mPrioritisedBytes += size;
    }
    // The new request sits at the end, out of order, and there is something to hand out again.
    mSorted = 0;
    mDrained = 0;
    if (priority == STREAM_PRIO_URGENT) bIsForceState = true;
    return 1;
}

int IopStreamer::RemoveRequestBySector(u32 key, u32 position) {
    ListLock lock(&mMutex);
    for (int i = 0; i < mNumRequests; ++i) {
        IopStreamerRequest* r = mList[i];
        u32 pos = r->position.load(std::memory_order_acquire);
        if (r->key != key || pos != position || pos >= kStreamPosHandedOut) continue;
        RemoveAt(i);
        return 1;
    }
    return 0;
}

int IopStreamer::RemoveRequestOf(IopStreamerCB callback, void* user) {
    ListLock lock(&mMutex);
    for (int i = 0; i < mNumRequests; ++i) {
        IopStreamerRequest* r = mList[i];
        if (r->callback != callback || r->user != user) continue;
        // Once handed out, the destination belongs to the threads, so the caller must keep it
        // alive until the callback.
        if (r->position.load(std::memory_order_acquire) >= kStreamPosHandedOut) return 0;
        RemoveAt(i);
        return 1;
    }
    return 0;
}

// For pending requests only: the byte count is reduced here, and for a handed-out request the
// loader has already done that. Filling the gap with the last entry breaks the sort order.
void IopStreamer::RemoveAt(int i) {
    IopStreamerRequest* r = mList[i];
    mList[i] = mList[--mNumRequests];
    mSorted = 0;
    if (r->priority > STREAM_PRIO_NORMAL) {
        --mNumPrioritised;
        mPrioritisedBytes -= r->size;
    }
    r->~IopStreamerRequest();
    mPool.DeletePage(r);
}

int IopStreamer::RequestCmp(const void* a, const void* b) {
    const IopStreamerRequest* ra = *static_cast<IopStreamerRequest* const*>(a);
    const IopStreamerRequest* rb = *static_cast<IopStreamerRequest* const*>(b);
    bool pa, pb;
    u64 qa = SortPosition(ra, &pa);
    u64 qb = SortPosition(rb, &pb);
    // Priority counts only between two pending requests; otherwise a handed-out urgent request
    // would sort ahead of pending normal ones and block the loader.
    if (pa && pb && ra->priority != rb->priority) return ra->priority > rb->priority ? -1 : 1;
    return qa < qb ? -1 : qa > qb ? 1 : 0;
}

int IopStreamer::RequestListLoaderCB(_IOPRequestData* out, int max, void* user) {
    IopStreamer* s = static_cast<IopStreamer*>(user);
    ListLock lock(&s->mMutex);
    if (s->mNumRequests == 0 || s->mDrained) return 0;
    if (!s->mSorted) {
        std::qsort(s->mList, size_t(s->mNumRequests), sizeof(s->mList[0]), RequestCmp);
        s->mSorted = 1;
    }
    const s32 batchPriority = s->mList[0]->priority;
    int taken = 0;
    u32 firstPos = 0;
    WiiFile* lastFile = nullptr;
    for (int i = 0; i < s->mNumRequests && taken < max; ++i) {
        IopStreamerRequest* r = s->mList[i];
        u32 pos = r->position.load(std::memory_order_relaxed);
        if (pos >= kStreamPosHandedOut) break;
        // Higher priorities sort first, so from the first normal request on there is nothing block
        // mode lets through.
        if (r->priority == STREAM_PRIO_NORMAL && s->mBlockMode) break;
        if (r->priority != batchPriority) break;
        if (taken > 0) {
            if (r->file != lastFile) break;
            // The whole batch must lie within one span from its first request, the first request's
            // own bytes included: a first request longer than the span is read alone.
            u64 delta = pos > firstPos ? pos - firstPos : firstPos - pos;
            // With the first request at position 0, one at 0xFFFF with 16 bytes ends exactly at
            // 0x100000 and still fits; with 32 bytes it ends the batch.
            if (delta * 16 + r->size > kStreamSpan || out[0].size > kStreamSpan) break;
        } else {
            firstPos = pos;
        }
        _IOPRequestData& d = out[taken++];
        d.position = pos;
        d.size = r->size;
        d.dest = r->dest;
        d.owner = r;
        d.file = r->file;
        d.priority = r->priority;
        lastFile = r->file;
        if (r->priority > STREAM_PRIO_NORMAL) s->mPrioritisedBytes -= r->size;
        // From here on the request can no longer be removed from the list.
        r->position.store(kStreamPosHandedOut, std::memory_order_release);
    }
    if (taken > 0) {
        // When one batch took the whole list with room to spare, later calls return at once until
        // AddRequest clears the flag. Otherwise a new sort moves the handed-out requests behind
        // those still pending.
        if (taken < max && taken == s->mNumRequests)
            s->mDrained = 1;
        else
            s->mSorted = 0;
    }
    return taken;
}

void IopStreamer::ReceiveRequests() {
    if (streamNumOfLoadedReq() == 0) return;
    DoneCall done[kMaxRequests];
    int calls = 0;
    {
        ListLock lock(&mMutex);
        streamLockReqAccess();
        std::qsort(mList, size_t(mNumRequests), sizeof(mList[0]), RequestCmp);
        int removed = 0;
        while (mNumRequests > 0) {
            IopStreamerRequest* r = mList[mNumRequests - 1];
            // Finished requests sort last, so the first one that is not done ends the search.
            if (r->position.load(std::memory_order_acquire) != kStreamPosDone) break;
            done[calls++] = DoneCall{r->callback, r->user};
            if (r->priority > STREAM_PRIO_NORMAL) --mNumPrioritised;
            --mNumRequests;
            r->~IopStreamerRequest();
            mPool.DeletePage(r);
            ++removed;
        }
        streamRequestReceived(removed);
        streamUnLockReqAccess();
    }
    // With both locks released, a callback may add or remove requests itself.
    for (int i = 0; i < calls; ++i)
        if (done[i].callback) done[i].callback(done[i].user);
}

void IopStreamer::SendRequests() {
    if (streamIsIdle() && mNumRequests > 0) {
        bIsForceState = false;
        streamActivateThread();
    } else if (bIsForceState) {
        // An urgent request wakes the request thread even while a batch is still in hand.
        bIsForceState = false;
        streamActivateThread();
    }
}

int IopStreamer::isIdle(int prioritised) {
    if (!streamIsIdle()) return 0;
    // Block mode holds normal requests back, so waiting for an empty list might never end. Both
    // counts include requests that were read but not yet collected by ReceiveRequests.
    if (prioritised && mBlockMode) return mNumPrioritised == 0;
    return mNumRequests == 0;
}

void IopStreamer::SetBlockMode(int on) {
    ListLock lock(&mMutex);
    mBlockMode = on;
}

void IopStreamer::SetSorted(int on) {
    ListLock lock(&mMutex);
    mSorted = on;
}
