// Host replacement of the console's video interface. A retrace happens 60 times a second on a
// host interrupt thread (or, in the deterministic test mode, on manual ticks): it calls the
// pre-retrace callback, switches to the frame buffer and black state flushed last, and calls
// the post-retrace callback, both under the interrupt lock. The displayed frame is presented
// (window) or kept for read-back (headless) on the main thread, at VIFlush and after
// VIWaitForRetrace; GL is never called from a callback.
#pragma once
#include <vector>

#include "host/gx/gx.h"
#include "host/os/types.h"

enum { VI_NTSC = 0, VI_PAL = 1, VI_MPAL = 2, VI_DEBUG = 3, VI_DEBUG_PAL = 4, VI_EURGB60 = 5 };
enum { VI_INTERLACE = 0, VI_NON_INTERLACE = 1, VI_PROGRESSIVE = 2 };

typedef void (*VIRetraceCallback)(u32 retraceCount);

void VIInit();
void VIConfigure(const GXRenderModeObj* rm);
void VISetNextFrameBuffer(void* fb);
void* VIGetNextFrameBuffer();
void* VIGetCurrentFrameBuffer();
void VIFlush();
void VIWaitForRetrace();
void VISetBlack(BOOL black);
void VISetGamma(u32 gamma); // in tenths: 10 is gamma 1.0 (recorded)
u32 VIGetTvFormat();
u32 VIGetScanMode();
u32 VIGetDTVStatus();
VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback cb);
VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback cb);
u32 VIGetRetraceCount();

// ---- host -----------------------------------------------------------------------------------
// Black as last flushed (VISetBlack then VIFlush).
bool VIHost_IsBlack();
// Deterministic mode: no retrace thread; retraces (and GX breakpoints) happen on VIHost_Tick,
// and VIWaitForRetrace performs one tick itself.
void VIHost_SetManualRetrace(bool manual);
// One retrace: delivers a reached GX breakpoint, then the pre/post retrace pair.
void VIHost_Tick();
// Brings the display up to the frames drawn so far (main thread): reached GX breakpoints are delivered
// and retraces made until the screen shows the last frame, which is then presented. A run played by
// frame calls it after each: the picture of a frame then never depends on when the retrace and
// interrupt threads ran.
void VIHost_SettleDisplay();
// Uncapped: a retrace follows each VIFlush at once (and at least every millisecond) instead of
// coming 60 times a second, so frames run as fast as they are made.
void VIHost_SetUncapped(bool on);
void VIHost_SetTvFormat(u32 format);               // default VI_NTSC
const GXRenderModeObj* VIHost_RenderMode();        // the configured mode (null before VIConfigure)
const GXRenderModeObj* VIHost_DefaultRenderMode(); // the mode the settings select
// The displayed frame buffer and black state (as of the last retrace).
void* VIHost_DisplayedFrameBuffer();
bool VIHost_DisplayedBlack();
// Size of the shown picture: 640x480, or 854x480 for 16:9.
u32 VIHost_DisplayWidth();
u32 VIHost_DisplayHeight();

// Presenting (main thread): shows the displayed frame in the window and, while capture is on,
// keeps a copy of it.
void VIHost_Present();
void VIHost_CaptureFrames(bool on);
// The last presented picture while capture is on (RGBA8, top row first, display size), read back
// when it was presented, so any thread may take it; false before the first. A black screen after a
// picture keeps that picture (leaving blacks the video out first).
bool VIHost_LastFrame(std::vector<u8>* rgba, u32* wd, u32* ht);
// Reads the displayed picture now (display size); black when nothing is shown.
bool VIHost_ReadDisplayed(std::vector<u8>* rgba, u32* wd, u32* ht);
