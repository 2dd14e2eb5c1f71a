// The command FIFO and its breakpoint. The host runs every GX command at once on the main
// thread; the FIFO is kept as positions only: the write position grows with each command, the
// graphics processor's read position reaches it at GXFlush/GXDrawDone and stops at an enabled
// breakpoint. A breakpoint that is reached calls its callback once, from a host interrupt thread
// (or, in manual mode, from GXHost_DeliverBreakpoint) under the interrupt lock; the processor
// stays held there until the breakpoint is moved or disabled.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

namespace {
struct Fifo {
    std::mutex mutex;
    std::condition_variable cv;
    u8* base = nullptr;
    u32 size = 0;
    std::atomic<u64> write{0};
    u64 flushed = 0;
    bool bpEnabled = false;
    bool bpDelivered = false;
    u64 bpPos = 0;
    GXBreakPtCallback callback = nullptr;
    bool manual = false;
    bool threadStarted = false;
};
// Never destroyed: the interrupt thread may still wait on it while the program leaves.
Fifo& F() {
    static Fifo* f = new Fifo();
    return *f;
}
GXFifoObj sFifoObj;
u8 sDefaultBuffer[64];

bool Pending(const Fifo& f) {
    return f.bpEnabled && !f.bpDelivered && f.flushed >= f.bpPos;
}

u64 ReadPos(const Fifo& f) {
    return f.bpEnabled && f.bpPos < f.flushed ? f.bpPos : f.flushed;
}

// Delivers a reached breakpoint; from the interrupt thread (fromThread) not once the manual mode
// is on. The mode is read under the interrupt lock, which the switch takes too, so no delivery
// of the thread runs after GXHost_SetManualInterrupts(true) returns.
bool Deliver(bool fromThread) {
    Fifo& f = F();
    GXBreakPtCallback cb;
    BOOL level = OSDisableInterrupts();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        if (!Pending(f) || (fromThread && f.manual)) {
            OSRestoreInterrupts(level);
            return false;
        }
        f.bpDelivered = true;
        cb = f.callback;
    }
    if (cb) cb();
    OSRestoreInterrupts(level);
    return true;
}

void InterruptThread() {
    Fifo& f = F();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(f.mutex);
            f.cv.wait(lock, [&] { return !f.manual && Pending(f); });
        }
        Deliver(true);
    }
}

void StartThread() {
    Fifo& f = F();
    if (f.threadStarted) return;
    f.threadStarted = true;
    std::thread(InterruptThread).detach();
}

void Flushed() {
    Fifo& f = F();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        f.flushed = f.write.load();
    }
    f.cv.notify_all();
}
} // namespace

// Commands come from one thread at a time (GX is not thread-safe), so the position grows without a
// locked add; other threads read it whole.
void GXFifo_Write(u32 bytes) {
    std::atomic<u64>& w = F().write;
    w.store(w.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
}

GXFifoObj* GXInit(void* base, u32 size) {
    HostCallLog_Add("GXInit(%u)", size);
    Fifo& f = F();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        f.base = base && size >= 32 ? static_cast<u8*>(base) : sDefaultBuffer;
        f.size = base && size >= 32 ? size : sizeof sDefaultBuffer;
        f.bpEnabled = false;
        f.bpDelivered = false;
    }
    std::memcpy(sFifoObj.pad, &f.base, sizeof f.base);
    std::memcpy(sFifoObj.pad + 8, &f.size, sizeof f.size);
    GXHost_ResetState();
    StartThread();
    return &sFifoObj;
}

GXFifoObj* GXGetCPUFifo() {
    return &sFifoObj;
}

void GXGetFifoPtrs(GXFifoObj* fifo, void** readPtr, void** writePtr) {
    Fifo& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    u8* base = f.base ? f.base : sDefaultBuffer;
    u32 size = f.size ? f.size : sizeof sDefaultBuffer;
    if (readPtr) *readPtr = base + ReadPos(f) % size;
    if (writePtr) *writePtr = base + f.write.load() % size;
}

GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback cb) {
    Fifo& f = F();
    std::lock_guard<std::mutex> lock(f.mutex);
    GXBreakPtCallback old = f.callback;
    f.callback = cb;
    return old;
}

void GXEnableBreakPt(void* breakPtr) {
    Fifo& f = F();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        u8* base = f.base ? f.base : sDefaultBuffer;
        u32 size = f.size ? f.size : sizeof sDefaultBuffer;
        u8* p = static_cast<u8*>(breakPtr);
        if (p < base || p >= base + size) {
            OSReport("GXEnableBreakPt: the pointer is outside the FIFO; ignored\n");
            return;
        }
        // the latest position at or before the write position that has this address
        u64 offset = (u64)(p - base);
        u64 write = f.write.load();
        u64 back = (write % size + size - offset) % size;
        f.bpPos = write >= back ? write - back : offset;
        f.bpEnabled = true;
        f.bpDelivered = false;
    }
    f.cv.notify_all();
}

void GXDisableBreakPt() {
    Fifo& f = F();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        f.bpEnabled = false;
        f.bpDelivered = false;
    }
    f.cv.notify_all();
}

// With the renderer's own drawing threads a flush is a settling (gx_fences.cpp).
void GXFlush() {
    if (GXHost_HasContext() && OSHost_IsMainThread()) {
        if (GXFence_Settling())
            GXFence_Settle();
        else
            glFlush();
    }
    Flushed();
}

// Waits for the graphics processor to finish; a processor held at a breakpoint is not waited
// for (on the console that wait would only end when the breakpoint is released).
void GXDrawDone() {
    if (GXHost_HasContext() && OSHost_IsMainThread()) {
        if (GXFence_Settling()) {
            GXFence_Settle();
        } else {
            GXRendererWait w;
            glFinish();
        }
    }
    Flushed();
}

void GXPixModeSync() {
    GXFifo_Write(5);
}

void GXHost_SetManualInterrupts(bool manual) {
    Fifo& f = F();
    // under the interrupt lock: a delivery of the thread in progress ends first
    BOOL level = OSDisableInterrupts();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        f.manual = manual;
    }
    OSRestoreInterrupts(level);
    f.cv.notify_all();
}

bool GXHost_DeliverBreakpoint() {
    return Deliver(false);
}
