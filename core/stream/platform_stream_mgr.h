// The disc batch thread: reads batches of requests handed over by the stream request thread. A batch
// of several requests is read with one disc read of its span into the slot's 1 MB buffer and copied
// out; a batch of one is read straight into its destination. Before each copy, a batch of urgent
// requests waiting in the other slot is served first.
#pragma once
#include <atomic>

#include "core/stream/iop_streamer.h"
#include "host/os/types.h"

typedef void (*PlatformBatchCB)(void* batch, void* arg);

struct PlatformStreamSlot {
    PlatformBatchCB callback;
    void* user; // the request batch
    u32 combinedSize;
    u8* combinedBuffer; // null for a batch of one request
    // The hand-over word: written last when a batch is added, first (to 0) when it is finished.
    std::atomic<s32> count;
    _IOPRequestData* requests;
};

// Allocates the slots and one 1 MB buffer per slot and starts the disc batch thread (unless the
// threads are manual). False when out of memory.
bool PlatformStreamMgr_Create(int slots, bool startThread);
// Puts a batch into the first free slot: false (reported) when none is free.
bool PlatformStreamMgr_AddBatch(int count, _IOPRequestData* requests, PlatformBatchCB callback, void* user);
// Stops the thread once it has finished the batch it is reading, and frees the slots.
void PlatformStreamMgr_Destroy();
// Reads the first slot holding a batch: 1, or 0 when every slot is free.
int PlatformStreamMgr_ServeOne();
