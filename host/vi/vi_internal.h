// State shared by the pieces of the host video interface.
#pragma once
#include <condition_variable>
#include <mutex>

#include "host/os/types.h"

struct VIShared {
    std::mutex mutex;
    std::condition_variable retraced;
    void* next = nullptr;        // VISetNextFrameBuffer
    bool pendingBlack = false;   // VISetBlack
    void* flushedNext = nullptr; // as of the last VIFlush
    bool flushedBlack = false;
    void* displayed = nullptr; // as of the last retrace
    bool displayedBlack = false;
    u32 retraceCount = 0;
    bool manual = false;
    bool uncapped = false; // retrace as soon as a frame is flushed
    bool kicked = false;
};

// Never destroyed: the retrace thread may still use it while the program leaves.
VIShared& VI_Shared();
void VI_StartRetraceThread();
bool VI_InRetrace(); // inside the retrace callbacks on this thread
void VI_KickRetrace(); // uncapped: a frame was flushed
