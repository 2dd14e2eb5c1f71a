// Frames in flight and the main thread's waits for the renderer. Each display copy ends a frame
// with a fence and hands it to the renderer, and the main thread waits only when the frame before it
// is still being drawn as well (two frames outstanding), for that one. With the renderer's own
// drawing threads the frame is settled there instead (gx_fences.cpp): all of them draw it while the
// main thread waits. Every wait for the renderer (these, GXDrawDone, read-backs of copies) is timed
// for the frame statistics.
#include <atomic>
#include <chrono>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"

namespace {
constexpr u32 kOutstanding = 2; // frames handed to the renderer and not yet drawn, at most
GLsync sFences[kOutstanding];
u32 sFirst = 0, sCount = 0;
std::atomic<u64> sWaitNs{0};

bool Done(GLsync f, bool wait) {
    for (;;) {
        GLenum r = glClientWaitSync(f, wait ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, wait ? 100000000u : 0u);
        if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED || r == GL_WAIT_FAILED) return true;
        if (!wait) return false;
    }
}

void PopFirst() {
    GXFence_Done(sFences[sFirst]);
    sFirst = (sFirst + 1) % kOutstanding;
    --sCount;
}
} // namespace

GXRendererWait::GXRendererWait() : mStart(std::chrono::steady_clock::now().time_since_epoch().count()) {}
GXRendererWait::~GXRendererWait() {
    const u64 end = (u64)std::chrono::steady_clock::now().time_since_epoch().count();
    sWaitNs.fetch_add(end - mStart, std::memory_order_relaxed);
}

void GXFrames_End() {
    if (GXFence_Settling()) {
        GXFence_Settle();
        return;
    }
    sFences[(sFirst + sCount) % kOutstanding] = GXFence_Make();
    ++sCount;
    glFlush(); // the frame goes to the renderer now
    if (sCount < kOutstanding) return;
    if (!Done(sFences[sFirst], false)) {
        GXRendererWait w;
        Done(sFences[sFirst], true);
    }
    PopFirst();
}

void GXFrames_Forget() {
    sFirst = sCount = 0;
    GXFence_Forget();
}

u64 GXHost_RendererWaitNs() {
    return sWaitNs.load(std::memory_order_relaxed);
}
