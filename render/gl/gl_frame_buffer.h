// The display: the graphics FIFO, the video render mode, two external frame buffers (XFBs) and
// triple-buffered presentation. A FIFO breakpoint placed before each frame's copy to an XFB holds
// the graphics processor while that XFB is on screen; the retrace callbacks switch the shown XFB;
// the display thread drains the finished frames. The CPU runs at most one frame ahead.
#pragma once
#include "host/gx/gx.h"
#include "host/os/os.h"
#include "render/gl/gl_render_queue.h"

extern const GXRenderModeObj g_tRenderModeNTSC;
extern const GXRenderModeObj g_tRenderMode480P;
extern const GXRenderModeObj g_tRenderModePAL;
extern const GXRenderModeObj g_tRenderModeEURGB60; // defined, never selected

constexpr u32 kXfbSize = 734720; // 640 x 574 pixels of two bytes
constexpr u32 kGXFifoSize = 65536;
constexpr s32 kBlankingSwaps = 30;

extern RenderQueue g_vTripleBuffer_RenderQ; // frames issued and not yet past their breakpoint
extern RenderQueue g_vTripleBuffer_DoneQ;   // frames whose rendering passed the breakpoint
extern OSThread TripleBufferThread;
extern u8 TripleBufferStack[4096];
extern OSThreadQueue g_vTripleBuffer_WaitDoneRender;
extern u8 g_bTripleBuffer_BreakpointSet;
extern u8 g_bTripleBuffer_BreakpointWait;
extern u8 g_bTripleBuffer_BreakpointGo;
extern u32 DoneCnt;

void _glFrameBuffer_Init();
void _glFrameBuffer_Reset();
void _glVI_Init();
void updateDisplayMode();
void _glFrameBuffer_GammaInit();
const GXRenderModeObj* wiiglGetRenderModePtr();
// Ends a frame. With skipMotionBlur (the HOME menu is showing) the motion blur's history is
// forgotten. The blur itself is laid over the world before the overlay draws (RenderMgr::RenderOverlay),
// not over the whole picture here: the menus and the HUD stay sharp over a blurred world.
void wiiglSwapBuffers(bool skipMotionBlur);

void TripleBuffer_BreakpointCallback();
void TripleBuffer_VIPreCallback(u32 retraceCount);
void TripleBuffer_VIPostCallback(u32 retraceCount);
void* TripleBuffer_Main(void*);
