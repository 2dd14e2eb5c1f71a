// Start-up of the picture: the surface, the video mode the settings select, and the graphics
// device; the screenshot taken when the program leaves; a cleared frame shown in the passes in
// which the game shows nothing of its own.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/app/app.h"
#include "host/app/app_restart.h"
#include "host/app/frame_stats.h"
#include "host/app/gx_lists.h"
#include "host/app/screenshot.h"
#include "host/app/surface.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/movie/bink.h"
#include "host/nand/nand.h"
#include "host/os/os.h"
#include "host/os/printable.h"
#include "host/sc/sc.h"
#include "host/vi/vi.h"

namespace {
alignas(32) u8 sFifo[65536];
alignas(32) u8 sHostXfb[32]; // names the host's own frame buffer; its picture lives in GX
bool sVideo = false;
u32 sHostCopies = 0;
bool sScaleFixed = false; // --scale or the settings' scale: the picture keeps it

// Last work before the process leaves: the screenshot and the frame-time figures. A screenshot
// that cannot be written turns a clean exit into exit code 1.
int BeforeLeaving(int code) {
    const AppOptions& o = App_Options();
    code = App_LeavingCode(code);
    BinkHost_CloseAll(); // a movie still playing (the power went off)
    NANDHost_StopWorker(); // the save memory's call under way ends before the game's objects go
    GxLists_StopDrawingAhead();
    // the console's reset starts the game again; the program ends (exit code 4) only when it cannot
    if (code == OS_EXIT_RESTART) App_StartAgain(App_PassCount());
    if (o.frameStats) std::fprintf(stderr, "zorix: %s\n", FrameStats_Describe(FrameStats_Figures()).c_str());
    if (App_ScreenshotAtFailed() && code == 0) code = 1;
    if (o.screenshot.empty()) return code;
    std::string err;
    if (!App_WriteScreenshot(&err)) {
        std::fprintf(stderr, "zorix: screenshot: %s\n", err.c_str());
        return code == 0 ? 1 : code;
    }
    std::fprintf(stderr, "zorix: screenshot written to %s\n", Host_Printable(o.screenshot).c_str());
    return code;
}
// The generated programs are remembered in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache),
// so a run builds the ones the runs before met as the graphics start, not at their first draw. On the
// software renderer another process draws them (host/app/gx_lists.h) and the start does not wait for
// them, nor where the first frames are not drawn (--draw-last): each is built at its first draw.
void UseProgramCache() {
    const std::string dir = GxLists_Folder();
    if (dir.empty()) return;
    GxLists_Seed(dir);
    GXHost_SetProgramCache((dir + "/gx-programs").c_str());
    GXHost_SetDrawList((dir + "/gx-draws").c_str());
    GXHost_SetTextureList((dir + "/gx-textures").c_str());
    const bool software = Surface_Describe().find("llvmpipe") != std::string::npos;
    GXHost_SetListsDrawnAtStart(App_Options().drawLast < 0 && !(software && GxLists_DrawAhead(dir)));
}
// The C heap's memory that the renderer's textures, scenes and programs take as the game goes on,
// faulted in before the first frame: page by page, in the frame that first touched it, a fault cost
// tens of microseconds (a new texture of a megabyte, 5-10 ms). The heap keeps it once freed
// (host/app/surface.cpp). Not under the sanitizers: their allocator keeps no freed memory for reuse.
void FaultInHeap() {
#if !ZORIX_ASAN
    constexpr size_t kBytes = 48u << 20;
    void* block = std::malloc(kBytes);
    if (!block) return;
    const uintptr_t page = 4096, lo = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1),
                    hi = (reinterpret_cast<uintptr_t>(block) + kBytes) & ~(page - 1);
    if (madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE) != 0)
        for (uintptr_t p = lo; p < hi; p += page) *reinterpret_cast<volatile char*>(p) = 0;
    std::free(block);
#endif
}
} // namespace

bool App_CheckOutputPath(const std::string& path, std::string* error, const char* option) {
    const std::string shown = std::string(option) + " '" + Host_Printable(path) + "'";
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return *error = shown + " is a folder", false;
        if (access(path.c_str(), W_OK) != 0)
            return *error = shown + " cannot be written: " + std::strerror(errno), false;
        return true;
    }
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return *error = shown + ": the folder '" + Host_Printable(dir) + "' does not exist",
               false;
    if (access(dir.c_str(), W_OK) != 0)
        return *error = shown + ": the folder '" + Host_Printable(dir) +
                        "' cannot be written: " + std::strerror(errno),
               false;
    return true;
}

bool App_WriteScreenshot(std::string* error) {
    if (OSHost_IsMainThread()) VIHost_Present();
    return App_WriteShownPicture(App_Options().screenshot, error);
}

bool App_WriteShownPicture(const std::string& path, std::string* error) {
    std::vector<u8> rgba;
    u32 w = 0, h = 0;
    if (!VIHost_LastFrame(&rgba, &w, &h))
        return *error = "no picture was shown before the program left; '" + Host_Printable(path) +
                        "' is not written",
               false;
    return Screenshot_WritePng(path.c_str(), rgba, w, h, error);
}

bool App_StartVideo(std::string* error) {
    const AppOptions& o = App_Options();
    // the command line's scale, else the settings file's, else the surface's own choice
    u32 scale = o.scale > 0 ? (u32)o.scale : SCHost_PictureScale();
    sScaleFixed = scale != 0;
    const bool fullscreen = o.fullscreen || SCHost_Fullscreen();
    if (!Surface_Open(o.headless, VIHost_DisplayWidth(), VIHost_DisplayHeight(), &scale, error, fullscreen))
        return false;
    GXHost_SetScale(scale);
    OSHost_Trace("zorix: video: %s, %ux%u%s\n", Surface_Describe().c_str(), VIHost_DisplayWidth() * scale,
                 VIHost_DisplayHeight() * scale, fullscreen && Surface_IsWindow() ? ", full screen" : "");
    VIInit();
    UseProgramCache();
    const GXRenderModeObj* rm = VIHost_DefaultRenderMode();
    VIConfigure(rm);
    GXInit(sFifo, sizeof sFifo);
    GXSetDispCopySrc(0, 0, rm->fbWidth, rm->efbHeight);
    GXSetDispCopyDst(rm->fbWidth, rm->xfbHeight);
    GXSetDispCopyYScale(GXGetYScaleFactor(rm->efbHeight, rm->xfbHeight));
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXSetViewport(0, 0, rm->fbWidth, rm->efbHeight, 0, 1);
    GXSetScissor(0, 0, rm->fbWidth, rm->efbHeight);
    GXHost_MakeBuffersAhead();
    // after the graphics' start, whose programs and renderer code take their part of the heap
    FaultInHeap();
    if (!o.screenshot.empty() || !o.shotsAt.empty()) VIHost_CaptureFrames(true);
    OSHost_SetLeavingHook(BeforeLeaving);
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

void App_FollowWindow() {
    if (!sVideo || !Surface_IsWindow()) return;
    bool on = false;
    if (Surface_TakeFullscreenSwitch(&on)) {
        std::string err;
        if (SCHost_WriteSetting("fullscreen", on ? "on" : "off", &err))
            OSHost_Trace("zorix: settings: fullscreen = %s kept in %s\n", on ? "on" : "off",
                         Host_Printable(SCHost_SettingsPath()).c_str());
        else
            std::fprintf(stderr, "zorix: the next start does not open %s: %s\n",
                         on ? "full screen" : "in a window", err.c_str());
    }
    if (sScaleFixed) return;
    const u32 w = VIHost_DisplayWidth(), h = VIHost_DisplayHeight();
    const u32 k = Surface_FitScale(w, h, kGXHostMaxScale);
    if (k == 0 || k == GXHost_Scale()) return;
    if (GXHost_SetScale(k)) OSHost_Trace("zorix: video: drawn at %ux%u\n", w * k, h * k);
}
