/*
 * Picks the window or the headless back-end and passes later calls on to it. sKind holds the
 * choice: it is set once a back-end has opened its context, and from then on the open functions
 * return at once. The per-frame functions test it, so that without a window they do nothing or
 * answer 0 or false.
 */
#include "host/app/surface.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/gx/gl.h"
#include "host/gx/gx_xfb.h"
#include "host/os/os.h"
#include "host/os/printable.h"

namespace {
SurfaceKind sKind = SurfaceKind::None;

// A variable that is set but empty counts as no display.
bool HaveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// The software renderer allocates and frees its binning memory (64 KiB blocks) at every flush. With
// the C library's defaults each free at the heap's top hands the pages back and the next allocation
// faults them in zeroed again; large blocks get fresh mappings each time. The heap keeps what it
// had instead.
void KeepRendererMemory() {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // Free memory at the heap's top goes back to the system only above 256 MiB, and each growth of
    // the heap asks for 16 MiB extra.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
}

// Call only after a back-end has made its context current. sKind is set before
// GXHost_ContextCreated, so the new kind is already visible during that call.
void Opened(SurfaceKind kind) {
    KeepRendererMemory();
    sKind = kind;
    GXHost_ContextCreated();
}
} // namespace

bool Surface_Open(bool headless, u32 width, u32 height, u32* scale, std::string* error, bool fullscreen) {
    if (sKind != SurfaceKind::None) return true;
    if (!headless) {
        std::string why = "no display: DISPLAY and WAYLAND_DISPLAY are not set";
        // The window works on its own copy, so a failed attempt leaves the caller's scale as it
        // was for the headless path.
        u32 windowScale = *scale;
        // Without a display the window is not tried and the message in why stands. A window
        // failure goes to stderr; *error is filled only if the headless attempt fails as well.
        if (HaveDisplay() && SurfaceSdl_Open(width, height, &windowScale, fullscreen, &why)) {
            *scale = windowScale;
            Opened(SurfaceKind::Window);
            return true;
        }
        std::fprintf(stderr,
                     "zorix: cannot open a window (%s); drawing headless instead, where nothing is shown: "
                     "stop with Ctrl+C, or pass --headless with --frames N and --screenshot FILE\n",
                     Host_Printable(why).c_str());
    }
    if (!SurfaceEgl_Open(error)) return false;
    if (!*scale) *scale = 1;
    Opened(SurfaceKind::Headless);
    return true;
}

bool Surface_OpenHeadless(std::string* error) {
    if (sKind != SurfaceKind::None) return true;
    std::string err;
    if (!SurfaceEgl_Open(&err)) {
        if (error) *error = err;
        return false;
    }
    Opened(SurfaceKind::Headless);
    return true;
}

// The smaller of the two ratios makes the whole picture fit. For 640 x 480 in 1920 x 1080 the
// ratios are 3 and 2.25, which gives 1440 x 1080 at x 240, y 0. Sizes round to the nearest pixel
// and stay at least 1; an empty area or picture gives an empty rectangle.
SurfaceRect Surface_FitPicture(int areaW, int areaH, u32 picW, u32 picH) {
    if (areaW <= 0 || areaH <= 0 || picW == 0 || picH == 0) return {0, 0, 0, 0};
    const float scale = std::min((float)areaW / picW, (float)areaH / picH);
    const int w = std::max(1, (int)(picW * scale + 0.5f)), h = std::max(1, (int)(picH * scale + 0.5f));
    return {(areaW - w) / 2, (areaH - h) / 2, w, h};
}

SurfaceKind Surface_Kind() {
    return sKind;
}
bool Surface_IsWindow() {
    return sKind == SurfaceKind::Window;
}

std::string Surface_Describe() {
    // glGetString needs a current context, so the case without a surface must leave first.
    if (sKind == SurfaceKind::None) return "no surface";
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return std::string(sKind == SurfaceKind::Window ? "window" : "headless") + ", " +
           (renderer ? renderer : "?");
}

void Surface_ShowFrame(u32 fbo, u32 width, u32 height) {
    if (sKind == SurfaceKind::Window) SurfaceSdl_ShowFrame(fbo, width, height);
}

void Surface_PollEvents() {
    if (sKind == SurfaceKind::Window) SurfaceSdl_PollEvents();
}

bool Surface_NeedsRedraw() {
    // Asking clears the window's redraw flag, so one request is answered true only once.
    return sKind == SurfaceKind::Window && SurfaceSdl_TakeRedraw();
}

u32 Surface_FitScale(u32 width, u32 height, u32 maxScale) {
    return sKind == SurfaceKind::Window ? SurfaceSdl_FitScale(width, height, maxScale) : 0;
}

bool Surface_TakeFullscreenSwitch(bool* on) {
    // *on is written only when the answer is true.
    return sKind == SurfaceKind::Window && SurfaceSdl_TakeFullscreenSwitch(on);
}
