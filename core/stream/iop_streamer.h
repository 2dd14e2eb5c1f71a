// Disc request list and the two disc threads. Clients add read requests on the main thread; the
// list stays sorted by urgency, then by position on the disc. A stream request thread hands the
// requests out in batches (one file, one priority, a 1 MB span, at most 400 requests), a disc batch
// thread reads each batch (one read of the span into a 1 MB buffer when it can), and the completion
// callbacks run back on the main thread in IopStreamer::ReceiveRequests.
//
// A file must stay open until each of its requests has completed or been removed: the disc batch
// thread reads through the file's record.
#pragma once
#include <atomic>

#include "core/mem_pool.h"
#include "host/os/os.h"
#include "host/os/types.h"

struct WiiFile;
struct IopStreamerRequest;

enum {
    STREAM_PRIO_NORMAL = 0,
    STREAM_PRIO_HIGH = 1,
    STREAM_PRIO_URGENT = 2,
};

// Position words of a request that is no longer pending.
constexpr u32 kStreamPosHandedOut = 0xFFFFFFFE;
constexpr u32 kStreamPosDone = 0xFFFFFFFF;
// The span one batch may cover on the disc, and the size of each combined-read buffer.
constexpr u32 kStreamSpan = 0x100000;

// A request as handed to the threads.
struct _IOPRequestData {
    u32 position; // in 16-byte units from the file's start
    u32 size;
    void* dest;
    IopStreamerRequest* owner; // its position word becomes kStreamPosDone when the read is done
    WiiFile* file;
    s32 priority;
};

// Fills out with at most max requests; returns how many.
typedef int (*StreamRequestLoader)(_IOPRequestData* out, int max, void* user);

// ---- request layer --------------------------------------------------------------------------
// Creates the layer with `requests` requests per batch and starts the stream request thread and the
// disc batch thread; 0 on success, -1 when out of memory. A second call while the layer exists
// does nothing.
int streamCreateEx(int requests, int sectors, int useCDROM, int arg);
// Stops both threads (a batch being read is finished first) and frees the batches and buffers.
void streamDestroy();
bool streamIsCreated();
void streamSetRequestLoader(StreamRequestLoader fn, void* user);
// Wakes the stream request thread.
void streamActivateThread();
// Both batches free.
int streamIsIdle();
void streamLockReqAccess();
void streamUnLockReqAccess();
// Requests read but not yet collected by the main thread.
int streamNumOfLoadedReq();
void streamRequestReceived(int n);
// The drive error published by the content device: 2 leaves the previous answer, any other status
// becomes the answer, and a fatal error (-1) stays.
int streamIsDVDError();
void streamBatchUpdate();

// Lockstep reads, for fixed-step runs whose frames must not depend on how fast the disc threads are:
// the stream manager's update waits until the threads have nothing in hand, so every read handed out
// in a frame has been read before the next frame. Off by default.
void streamSetLockstep(bool on);
bool streamLockstep();
// Waits until the stream request thread has taken every wake-up and ended its pass and both batches
// are free (read and collected). Returns at once without the layer, in manual mode and while the
// drive holds its reads (stalled, failing, pump mode); after 10 s it gives up and says so.
void streamWaitSettled();

// Deterministic mode for tests, chosen before streamCreateEx: no thread is started; the test runs
// one pass of each thread's loop on its own thread.
void streamHost_SetManualThreads(bool on);
// The request thread's pass: collect read batches, hand out new ones. Returns the batches handed out.
int streamHost_RunRequestThread();
// The disc batch thread's pass: reads the first slot holding a batch. Returns 1, or 0 when all are free.
int streamHost_RunDiscThread();

// ---- the request list -----------------------------------------------------------------------
typedef void (*IopStreamerCB)(void* user);

struct IopStreamerRequest {
    // In 16-byte units from the file's start while pending, then kStreamPosHandedOut, then
    // kStreamPosDone. Written by the request thread, read by the main thread.
    std::atomic<u32> position;
    u32 size;
    void* dest;
    u32 key; // name key of the item (0 for plain file reads)
    WiiFile* file;
    IopStreamerCB callback;
    void* user;
    s32 priority;
};

class IopStreamer {
  public:
    static constexpr int kMaxRequests = 2000;
    // Set when an urgent request is added; SendRequests then wakes the request thread at once.
    static bool bIsForceState;

    // Installs its loader with the request layer, which must exist.
    IopStreamer();
    // Tears down the request layer.
    ~IopStreamer();
    IopStreamer(const IopStreamer&) = delete;
    IopStreamer& operator=(const IopStreamer&) = delete;

    // Queues a read of size bytes at position (16-byte units) of file into destination. 1, or 0
    // (reported) when the list is full or the request is bad.
    int AddRequest(WiiFile* file, u32 key, u32 position, u32 size, void* destination, IopStreamerCB callback,
                   void* user, int priority);
    // Removes the first pending request with the key and position: 1, or 0 when none is pending
    // (one handed to the threads cannot be removed).
    int RemoveRequestBySector(u32 key, u32 position);
    // Removes the pending request with this completion and user data (a client's own request, where
    // several clients may read the same item): 1, or 0 when it is not pending.
    int RemoveRequestOf(IopStreamerCB callback, void* user);
    // Collects completed requests and runs their callbacks (main thread).
    void ReceiveRequests();
    // Wakes the request thread when there is work for it.
    void SendRequests();
    // Both batches free and the list empty; with `prioritised` in block mode, both batches free and
    // no prioritised request pending.
    int isIdle(int prioritised);

    static int RequestListLoaderCB(_IOPRequestData* out, int max, void* streamer);
    static int RequestCmp(const void* a, const void* b);

    int NumRequests() const { return mNumRequests; }
    int NumPrioritised() const { return mNumPrioritised; }
    u32 PrioritisedBytes() const { return mPrioritisedBytes; }
    int FreeRequests() const { return static_cast<int>(mPool.FreeCount()); }
    // Block mode: no priority-0 request is handed out.
    void SetBlockMode(int on);
    int BlockMode() const { return mBlockMode; }
    void SetSorted(int on);
    void SetDuplicatedData(int on) { mDuplicatedData = on; }
    int DuplicatedData() const { return mDuplicatedData; }

  private:
    void RemoveAt(int i); // the list lock held
    s32 mNumRequests = 0;
    s32 mNumPrioritised = 0;   // prioritised requests not yet collected
    u32 mPrioritisedBytes = 0; // bytes of prioritised requests still pending
    IopStreamerRequest* mList[kMaxRequests];
    MemPool mPool;
    s32 mBlockMode = 0;
    s32 mSorted = 0;
    s32 mDrained = 0;
    s32 mDuplicatedData = 0;
    OSMutex mMutex;
};
