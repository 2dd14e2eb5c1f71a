// Start-up of the picture: the surface, the video mode the settings select, and the graphics
// device; the screenshot taken when the program leaves; a cleared frame shown in the passes in
// which the game shows nothing of its own.
#include <cstdio>
#include <cstdlib>

#include "host/app/app.h"
#include "host/app/screenshot.h"
#include "host/app/surface.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/os/os.h"
#include "host/vi/vi.h"

namespace {
alignas(32) u8 sFifo[65536];
alignas(32) u8 sHostXfb[32]; // names the host's own frame buffer; its picture lives in GX
bool sVideo = false;
u32 sHostCopies = 0;

void WriteScreenshot() {
    const std::string& path = App_Options().screenshot;
    if (path.empty()) return;
    if (OSHost_IsMainThread()) VIHost_Present();
    std::vector<u8> rgba;
    u32 w = 0, h = 0;
    if (!VIHost_LastFrame(&rgba, &w, &h)) {
        w = VIHost_DisplayWidth();
        h = VIHost_DisplayHeight();
        rgba.assign((size_t)w * h * 4, 0);
    }
    std::string err;
    if (!Screenshot_WritePng(path.c_str(), rgba, w, h, &err))
        std::fprintf(stderr, "zorix: screenshot: %s\n", err.c_str());
}
} // namespace

bool App_StartVideo(std::string* error) {
    const AppOptions& o = App_Options();
    if (!Surface_Open(o.headless, VIHost_DisplayWidth(), VIHost_DisplayHeight(), error)) return false;
    std::fprintf(stderr, "zorix: video: %s, %ux%u\n", Surface_Describe().c_str(), VIHost_DisplayWidth(),
                 VIHost_DisplayHeight());
    VIInit();
    const GXRenderModeObj* rm = VIHost_DefaultRenderMode();
    VIConfigure(rm);
    GXInit(sFifo, sizeof sFifo);
    GXSetDispCopySrc(0, 0, rm->fbWidth, rm->efbHeight);
    GXSetDispCopyDst(rm->fbWidth, rm->xfbHeight);
    GXSetDispCopyYScale(GXGetYScaleFactor(rm->efbHeight, rm->xfbHeight));
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXSetViewport(0, 0, rm->fbWidth, rm->efbHeight, 0, 1);
    GXSetScissor(0, 0, rm->fbWidth, rm->efbHeight);
    if (!o.screenshot.empty()) {
        VIHost_CaptureFrames(true);
        std::atexit(WriteScreenshot);
    }
    sVideo = true;
    return true;
}

void App_ShowClearedFrameIfIdle() {
    if (!sVideo || GXHost_GetStats().displayCopies != sHostCopies) return;
    GXCopyDisp(sHostXfb, 1);
    ++sHostCopies;
    VISetNextFrameBuffer(sHostXfb);
    VIFlush();
    VIWaitForRetrace();
}
