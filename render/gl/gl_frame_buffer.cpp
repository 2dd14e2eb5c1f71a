#include "render/gl/gl_frame_buffer.h"

#include <cstring>

#include "core/heap.h"
#include "host/os/call_log.h"
#include "host/sc/sc.h"
#include "host/vi/vi.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_motion_blur.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_vertex.h"

namespace {
// A 640 x 480 frame buffer without field rendering or anti-aliasing, every sample point at 6, 6.
constexpr GXRenderModeObj Mode(VITVMode tv, u16 xfbHeight, u16 viX, u16 viWidth, u16 viHeight, VIXFBMode xfb,
                               const u8 (&vfilter)[7]) {
    GXRenderModeObj m{};
    m.viTVmode = tv;
    m.fbWidth = 640;
    m.efbHeight = 480;
    m.xfbHeight = xfbHeight;
    m.viXOrigin = viX;
    m.viWidth = viWidth;
    m.viHeight = viHeight;
    m.xFBmode = xfb;
    for (auto& point : m.sample_pattern)
        point[0] = point[1] = 6;
    for (int i = 0; i < 7; ++i)
        m.vfilter[i] = vfilter[i];
    return m;
}
constexpr u8 kFilterInterlaced[7] = {8, 8, 10, 12, 10, 8, 8};
constexpr u8 kFilterProgressive[7] = {4, 4, 16, 16, 16, 4, 4};
} // namespace

const GXRenderModeObj g_tRenderModeNTSC =
    Mode(VI_TVMODE_NTSC_INT, 480, 25, 670, 480, VI_XFBMODE_DF, kFilterInterlaced);
const GXRenderModeObj g_tRenderMode480P =
    Mode(VI_TVMODE_NTSC_PROG, 480, 25, 670, 480, VI_XFBMODE_SF, kFilterProgressive);
const GXRenderModeObj g_tRenderModePAL =
    Mode(VI_TVMODE_PAL_INT, 574, 30, 660, 574, VI_XFBMODE_DF, kFilterInterlaced);
const GXRenderModeObj g_tRenderModeEURGB60 =
    Mode(VI_TVMODE_EURGB60_INT, 480, 30, 660, 480, VI_XFBMODE_DF, kFilterInterlaced);

RenderQueue g_vTripleBuffer_RenderQ;
RenderQueue g_vTripleBuffer_DoneQ;
OSThread TripleBufferThread;
u8 TripleBufferStack[4096];
OSThreadQueue g_vTripleBuffer_WaitDoneRender;
u8 g_bTripleBuffer_BreakpointSet = 0;
u8 g_bTripleBuffer_BreakpointWait = 0;
u8 g_bTripleBuffer_BreakpointGo = 0;
u32 DoneCnt = 0;

namespace {
// Moves the oldest issued frame to the done queue and lets the processor go on: the breakpoint
// moves to the next issued frame, or goes when none is left. Interrupts are disabled. The display
// thread only discards what the done queue holds; when it has not run for a whole queue of
// releases (host threads have no priorities), the oldest entry is discarded here instead of
// overflowing the queue.
void ReleaseFrame() {
    QItem item = dequeue(&g_vTripleBuffer_RenderQ);
    if (queue_length(&g_vTripleBuffer_DoneQ) >= kRenderQueueSize) dequeue(&g_vTripleBuffer_DoneQ);
    enqueue(&g_vTripleBuffer_DoneQ, &item);
    OSWakeupThread(&g_vTripleBuffer_WaitDoneRender);
    if (queue_empty(&g_vTripleBuffer_RenderQ)) {
        GXDisableBreakPt();
        g_bTripleBuffer_BreakpointSet = 0;
    } else {
        GXEnableBreakPt(queue_front(&g_vTripleBuffer_RenderQ).writePtr.get());
    }
}

void* OtherXfb(void* xfb) {
    return xfb == __gl.xfbA ? __gl.xfbB : __gl.xfbA;
}
} // namespace

void TripleBuffer_BreakpointCallback() {
    if (queue_empty(&g_vTripleBuffer_RenderQ)) return; // a breakpoint left over from before start-up
    QItem front = queue_front(&g_vTripleBuffer_RenderQ);
    ++DoneCnt;
    if (front.xfb.get() == __gl.currentXfb) {
        g_bTripleBuffer_BreakpointWait = 1; // the copy would overwrite the picture on screen
        return;
    }
    ReleaseFrame();
}

void TripleBuffer_VIPreCallback(u32) {
    if (DoneCnt == 0) return;
    --DoneCnt;
    __gl.currentXfb = OtherXfb(__gl.currentXfb);
    VISetNextFrameBuffer(__gl.currentXfb);
    VIFlush();
    g_bTripleBuffer_BreakpointGo = 1;
}

void TripleBuffer_VIPostCallback(u32) {
    if (!g_bTripleBuffer_BreakpointWait || !g_bTripleBuffer_BreakpointGo) return;
    ReleaseFrame();
    g_bTripleBuffer_BreakpointWait = 0;
    g_bTripleBuffer_BreakpointGo = 0;
}

// Drains the done queue whenever a frame is released. The host's threads are not scheduled by
// priority, so several releases may come before this thread runs again: it empties the queue
// instead of taking one item per wake-up.
void* TripleBuffer_Main(void*) {
    OSDisableInterrupts();
    for (;;) {
        OSSleepThread(&g_vTripleBuffer_WaitDoneRender);
        while (!queue_empty(&g_vTripleBuffer_DoneQ))
            dequeue(&g_vTripleBuffer_DoneQ);
    }
    return nullptr;
}

// ---- video set-up -------------------------------------------------------------------------------

void _glFrameBuffer_GammaInit() {
    GXSetDispCopyGamma(GX_GM_1_0);
}

const GXRenderModeObj* wiiglGetRenderModePtr() {
    return __gl.renderMode;
}

void updateDisplayMode() {
    const GXRenderModeObj* rm = __gl.renderMode;
    VIConfigure(rm);
    GXSetDispCopySrc(0, 0, rm->fbWidth, rm->efbHeight);
    GXSetDispCopyDst(rm->fbWidth, rm->xfbHeight);
    GXSetDispCopyYScale(GXGetYScaleFactor(rm->efbHeight, rm->xfbHeight));
    GXSetCopyFilter(rm->aa, rm->sample_pattern, 1, rm->vfilter);
    GXSetPixelFmt(rm->aa ? GX_PF_RGB565_Z16 : (GXPixelFmt)__gl.pixelFormat, GX_ZC_LINEAR);
    GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
    glViewport(0, 0, rm->fbWidth, rm->efbHeight);
    __gl.pixelCount = (u32)rm->fbWidth * rm->efbHeight;
    VIFlush();
    VIWaitForRetrace();
    VIWaitForRetrace();
}

void _glVI_Init() {
    VIInit();
    u32 tv = VIGetTvFormat();
    if (tv == VI_PAL || tv == VI_EURGB60)
        __gl.renderMode = &g_tRenderModePAL;
    else if (VIGetScanMode() == VI_PROGRESSIVE && VIGetDTVStatus() && SCGetProgressiveMode())
        __gl.renderMode = &g_tRenderMode480P;
    else
        __gl.renderMode = &g_tRenderModeNTSC;
    VISetBlack(1);
    VIFlush();
    VIWaitForRetrace();
    updateDisplayMode();
    __gl.blanking = 1;
    __gl.blankingCountdown = kBlankingSwaps;
    VISetGamma(10);
    VIFlush();
}

void _glFrameBuffer_Init() {
    __gl.blanking = 0;
    __gl.blankingCountdown = 0;
    __gl.renderMode = nullptr;
    __gl.pixelFormat = GX_PF_RGB8_Z24;
    __gl.pixelCount = 0;

    __gl.fifoBuffer = Heap_AllocAlign(__gl.heap, kGXFifoSize, ALIGN_32);
    if (!__gl.fifoBuffer) OSPanic("wiigl", __LINE__, "_glFrameBuffer_Init: no memory for the graphics FIFO");
    DCStoreRange(__gl.fifoBuffer, kGXFifoSize);
    __gl.fifo = GXInit(__gl.fifoBuffer, kGXFifoSize);

    __gl.xfbA = _Mem2_AllocAlign(kXfbSize, ALIGN_32);
    __gl.xfbB = _Mem2_AllocAlign(kXfbSize, ALIGN_32);
    if (!__gl.xfbA || !__gl.xfbB)
        OSPanic("wiigl", __LINE__, "_glFrameBuffer_Init: no memory for the frame buffers");
    __gl.nextXfb = __gl.xfbB;
    __gl.currentXfb = __gl.xfbA;

    GXSetDispCopyGamma(GX_GM_1_0);
    _glVI_Init();

    init_queue(&g_vTripleBuffer_RenderQ);
    init_queue(&g_vTripleBuffer_DoneQ);
    OSInitThreadQueue(&g_vTripleBuffer_WaitDoneRender);
    OSCreateThread(&TripleBufferThread, TripleBuffer_Main, nullptr,
                   TripleBufferStack + sizeof TripleBufferStack, sizeof TripleBufferStack, 14,
                   OS_THREAD_ATTR_DETACH);
    OSResumeThread(&TripleBufferThread);

    VISetPreRetraceCallback(TripleBuffer_VIPreCallback);
    VISetPostRetraceCallback(TripleBuffer_VIPostCallback);
    GXSetBreakPtCallback(TripleBuffer_BreakpointCallback);
}

// Clears both frame buffers to black before anything is shown.
void _glFrameBuffer_Reset() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor3f(0, 0, 0);
    glDisable(GL_TEXTURE_2D);
    for (int i = 0; i < 2; ++i) {
        glBegin(GX_TRIANGLESTRIP);
        glVertex3f(-1, -1, 0);
        glVertex3f(1, -1, 0);
        glVertex3f(-1, 1, 0);
        glVertex3f(1, 1, 0);
        glEnd();
        wiiglSwapBuffers(false);
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// ---- the swap -----------------------------------------------------------------------------------

void wiiglSwapBuffers(bool skipMotionBlur) {
    HostCallLog_Add("wiiglSwapBuffers(%d)", skipMotionBlur ? 1 : 0);
    if (!wiiglIsInitialized()) return; // nothing to show before start-up

    // the blur of this frame was laid over its world before the overlay (RenderMgr::RenderOverlay)
    if (skipMotionBlur) __gl.motionBlurHistory = -1;

    if (__gl.blanking) {
        if (__gl.blankingCountdown == 0) {
            VISetBlack(0);
            VIFlush();
            __gl.blanking = 0;
        }
        --__gl.blankingCountdown;
    }

    GXFlush();
    glDepthMask(1);
    glState_Commit();

    void* read = nullptr;
    void* write = nullptr;
    GXGetFifoPtrs(GXGetCPUFifo(), &read, &write);
    QItem item;
    item.writePtr = write;
    item.zero = 0;
    item.xfb = __gl.nextXfb;
    BOOL level = OSDisableInterrupts();
    enqueue(&g_vTripleBuffer_RenderQ, &item);
    if (!g_bTripleBuffer_BreakpointSet) {
        g_bTripleBuffer_BreakpointSet = 1;
        GXEnableBreakPt(write);
    }
    OSRestoreInterrupts(level);

    GXCopyDisp(__gl.nextXfb, 1);
    GXFlush();
    __gl.nextXfb = OtherXfb(__gl.nextXfb);

    level = OSDisableInterrupts();
    if (queue_length(&g_vTripleBuffer_RenderQ) > 1) OSSleepThread(&g_vTripleBuffer_WaitDoneRender);
    OSRestoreInterrupts(level);

    VIFlush();
    _glVertexArray_Reset();
}
