/*
 * Keeps the video settings and the first two stages of a frame's way to the screen.
 * VISetNextFrameBuffer and VISetBlack only stage values in the shared state; VIFlush copies them
 * to the flushed pair, asks for a retrace and presents. The displayed pair, read back here,
 * follows at a retrace. The frame state is guarded by the mutex in VIShared, while the TV format,
 * gamma and flushed black are atomics read without it.
 */
#include "host/vi/vi.h"

#include <atomic>
#include <mutex>

#include "host/os/call_log.h"
#include "host/os/os.h"
#include "host/sc/sc.h"
#include "host/vi/vi_internal.h"

namespace {
// Copy of flushedBlack for VIHost_IsBlack to read without the lock. It can run ahead of
// displayedBlack until the next retrace.
std::atomic<bool> sBlackFlushed{false};
std::atomic<u32> sTvFormat{VI_NTSC};
std::atomic<u32> sGamma{10};
const GXRenderModeObj* sMode = nullptr;

const GXRenderModeObj kModeNtsc = {
    VI_TVMODE_NTSC_INT,
    640,
    480,
    480,
    25,
    0,
    670,
    480,
    VI_XFBMODE_DF,
    0,
    0,
    {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}},
    {8, 8, 10, 12, 10, 8, 8}};
const GXRenderModeObj kModeProgressive = {
    VI_TVMODE_NTSC_PROG,
    640,
    480,
    480,
    25,
    0,
    670,
    480,
    VI_XFBMODE_SF,
    0,
    0,
    {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}},
    {4, 4, 16, 16, 16, 4, 4}};
const GXRenderModeObj kModePal = {
    VI_TVMODE_PAL_INT,
    640,
    480,
    574,
    30,
    0,
    660,
    574,
    VI_XFBMODE_DF,
    0,
    0,
    {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}},
    {8, 8, 10, 12, 10, 8, 8}};
} // namespace

VIShared& VI_Shared() {
    // Built on the first call; C++ makes that initialisation thread-safe, so it does not matter
    // which thread comes first.
    static VIShared* s = new VIShared();
    return *s;
}

void VIInit() {
    HostCallLog_Add("VIInit()");
    VI_StartRetraceThread();
}

void VIConfigure(const GXRenderModeObj* rm) {
    HostCallLog_Add("VIConfigure(%u)", rm ? (u32)rm->viTVmode : 0u);
    // Only the pointer is kept, so the caller's mode must stay alive. Null leaves the earlier mode
    // in place.
    if (rm) sMode = rm;
}

void VISetNextFrameBuffer(void* fb) {
    HostCallLog_Add("VISetNextFrameBuffer()");
    VIShared& v = VI_Shared();
    std::lock_guard<std::mutex> lock(v.mutex);
    v.next = fb;
}

void* VIGetNextFrameBuffer() {
    VIShared& v = VI_Shared();
    std::lock_guard<std::mutex> lock(v.mutex);
    return v.next;
}

void* VIGetCurrentFrameBuffer() {
    return VIHost_DisplayedFrameBuffer();
}

void VISetBlack(BOOL black) {
    HostCallLog_Add("VISetBlack(%d)", black ? 1 : 0);
    VIShared& v = VI_Shared();
    std::lock_guard<std::mutex> lock(v.mutex);
    v.pendingBlack = black != 0;
}

void VIFlush() {
    HostCallLog_Add("VIFlush()");
    VIShared& v = VI_Shared();
    {
        // The lock covers this block only: VIHost_Present takes the same non-recursive mutex
        // through VIHost_DisplayedFrameBuffer and would deadlock if it were still held.
        std::lock_guard<std::mutex> lock(v.mutex);
        // Buffer and black state are copied under one lock, so a reader holding it sees a matching
        // pair. The staged values stay, so a second flush without new calls repeats them.
        v.flushedNext = v.next;
        v.flushedBlack = v.pendingBlack;
        sBlackFlushed.store(v.pendingBlack);
    }
    VI_KickRetrace();
    // Returns without drawing off the main thread. What it shows is the displayed frame, which may
    // still be the one before this flush.
    VIHost_Present();
}

void VISetGamma(u32 gamma) {
    HostCallLog_Add("VISetGamma(%u)", gamma);
    sGamma.store(gamma);
}

u32 VIGetTvFormat() {
    return sTvFormat.load();
}
u32 VIGetScanMode() {
    return SCGetProgressiveMode() ? VI_PROGRESSIVE : VI_INTERLACE;
}
u32 VIGetDTVStatus() {
    return SCGetProgressiveMode() ? 1u : 0u;
}

bool VIHost_IsBlack() {
    return sBlackFlushed.load();
}
void VIHost_SetTvFormat(u32 format) {
    sTvFormat.store(format);
}
const GXRenderModeObj* VIHost_RenderMode() {
    return sMode;
}

const GXRenderModeObj* VIHost_DefaultRenderMode() {
    u32 tv = VIGetTvFormat();
    // Tested before the scan mode, so these two formats get the 574-line interlaced mode even with
    // progressive set. VI_MPAL is not among them and falls through to the modes below.
    if (tv == VI_PAL || tv == VI_EURGB60) return &kModePal;
    if (VIGetScanMode() == VI_PROGRESSIVE && VIGetDTVStatus()) return &kModeProgressive;
    return &kModeNtsc;
}

void* VIHost_DisplayedFrameBuffer() {
    VIShared& v = VI_Shared();
    std::lock_guard<std::mutex> lock(v.mutex);
    return v.displayed;
}

bool VIHost_DisplayedBlack() {
    VIShared& v = VI_Shared();
    std::lock_guard<std::mutex> lock(v.mutex);
    return v.displayedBlack;
}

u32 VIHost_DisplayWidth() {
    // 480 lines at 16:9 make 853.3 pixels, taken up to the even 854. Any setting other than 4:3
    // counts as wide.
    return SCGetAspectRatio() != SC_ASPECT_RATIO_4x3 ? 854 : 640;
}
u32 VIHost_DisplayHeight() {
    return 480;
}
