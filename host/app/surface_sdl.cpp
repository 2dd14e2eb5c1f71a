// The window: SDL2 with an OpenGL 3.3 core context. Frames are scaled to the window with their
// aspect ratio kept (black bars); the close button presses the console's power button; F11 and
// Alt+Enter switch between the window and full screen.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/app/surface.h"
#include "host/app/window_scale.h"
#include "host/gx/gl.h"
#include "host/gx/gx_host.h"
#include "host/os/os.h"

namespace {
SDL_Window* sWindow = nullptr;
SDL_GLContext sContext = nullptr;
bool sRedraw = true;
bool sSwitched = false, sSwitchedOn = false; // the player's last switch, not yet taken
SDL_Rect sWindowed{};                        // the window's place out of full screen

// Where no window manager moves the window as it switches (a bare X server), the program does: over
// the whole screen, or back to its place.
void PlaceWithoutManager(bool fullscreen) {
    SDL_Rect r = sWindowed;
    if (fullscreen && SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(sWindow)), &r) != 0) return;
    SurfaceX11_PlaceWithoutManager(sWindow, r.x, r.y, r.w, r.h);
}

void SetFullscreen(bool on) {
    if (on && !(SDL_GetWindowFlags(sWindow) & SDL_WINDOW_FULLSCREEN)) {
        SDL_GetWindowPosition(sWindow, &sWindowed.x, &sWindowed.y);
        SDL_GetWindowSize(sWindow, &sWindowed.w, &sWindowed.h);
    }
    if (SDL_SetWindowFullscreen(sWindow, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        std::fprintf(stderr, "zorix: cannot switch %s full screen: %s\n", on ? "to" : "from", SDL_GetError());
        return;
    }
    OSHost_Trace("zorix: video: %s\n", on ? "full screen" : "in a window");
    PlaceWithoutManager(on);
    sRedraw = true;
    sSwitched = true;
    sSwitchedOn = on;
}

bool IsFullscreenKey(const SDL_KeyboardEvent& k) {
    const SDL_Scancode sc = k.keysym.scancode;
    return !k.repeat && (sc == SDL_SCANCODE_F11 || ((k.keysym.mod & KMOD_ALT) &&
                                                    (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)));
}
} // namespace

namespace {
bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Only drivers that show a window: without a usable display SDL would fall back to its offscreen
// driver, whose window nobody sees.
bool ShowsWindows(const char* driver) {
    return driver && (!std::strcmp(driver, "x11") || !std::strcmp(driver, "wayland"));
}
} // namespace

bool SurfaceSdl_Open(u32 width, u32 height, u32* scale, bool fullscreen, std::string* error) {
    if (!Set("SDL_VIDEODRIVER")) {
        std::string drivers = Set("DISPLAY") ? "x11" : "";
        if (Set("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
        if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) {
            *error = SDL_GetError();
            if (Set("DISPLAY")) *error += std::string(" (DISPLAY is '") + std::getenv("DISPLAY") + "')";
        }
        return false;
    }
    if (!Set("SDL_VIDEODRIVER") && !ShowsWindows(SDL_GetCurrentVideoDriver())) {
        if (error)
            *error =
                std::string("no display: SDL offers only its '") + SDL_GetCurrentVideoDriver() + "' driver";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // the window at the scale asked for, else at twice the picture, where the desktop's usable area
    // (without its panels) has room for it and its frame. Full screen, the picture is drawn at the
    // desktop's own multiple unless a scale is asked for.
    SDL_DisplayMode desktop;
    const bool haveDesktop = SDL_GetDesktopDisplayMode(0, &desktop) == 0;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        usable = haveDesktop ? SDL_Rect{0, 0, desktop.w, desktop.h} : SDL_Rect{0, 0, 0, 0};
    const int k = (int)Window_OpeningScale(width, height, usable.w, usable.h, *scale);
    if (!*scale && fullscreen && haveDesktop)
        *scale = std::clamp(std::min((u32)desktop.w / width, (u32)desktop.h / height), 1u, kGXHostMaxScale);
    if (!*scale) *scale = (u32)k;
    sWindow = SDL_CreateWindow("Zorix", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, (int)width * k,
                               (int)height * k,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                   (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!sWindow) {
        if (error) *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    const OSHost_ForeignCall call; // the driver's screen and its code generator are made here
    sContext = SDL_GL_CreateContext(sWindow);
    if (!sContext) {
        if (error) *error = SDL_GetError();
        SDL_DestroyWindow(sWindow);
        sWindow = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_GL_MakeCurrent(sWindow, sContext);
    SDL_GL_SetSwapInterval(0); // the retrace paces the game
    // out of full screen the window takes the place it was made for: centred on the screen
    SDL_Rect screen{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &screen);
    sWindowed = {screen.x + (screen.w - (int)width * k) / 2, screen.y + (screen.h - (int)height * k) / 2,
                 (int)width * k, (int)height * k};
    if (fullscreen) PlaceWithoutManager(true);
    return true;
}

void SurfaceSdl_ShowFrame(u32 fbo, u32 width, u32 height) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(sWindow, &dw, &dh);
    const SurfaceRect r = Surface_FitPicture(dw, dh, width, height);
    const int x = r.x, y = r.y, w = r.w, h = r.h;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, dw, dh);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // the frame's top row comes first: flip it onto GL's bottom-up window
    glBlitFramebuffer(0, 0, (GLint)width, (GLint)height, x, y + h, x + w, y, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    HOST_GL_FOREIGN(SDL_GL_SwapWindow(sWindow));
}

void SurfaceSdl_PollEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            OSHost_PressPower();
        } else if (e.type == SDL_KEYDOWN && IsFullscreenKey(e.key)) {
            SetFullscreen(!(SDL_GetWindowFlags(sWindow) & SDL_WINDOW_FULLSCREEN));
        } else if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                                 e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
            sRedraw = true;
        }
    }
}

bool SurfaceSdl_TakeRedraw() {
    bool r = sRedraw;
    sRedraw = false;
    return r;
}

u32 SurfaceSdl_FitScale(u32 width, u32 height, u32 maxScale) {
    if (!sWindow || !width || !height || (SDL_GetWindowFlags(sWindow) & SDL_WINDOW_MINIMIZED)) return 0;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(sWindow, &dw, &dh);
    if (dw <= 0 || dh <= 0) return 0;
    const u32 k = std::min((u32)dw / width, (u32)dh / height);
    return std::clamp(k, 1u, maxScale);
}

bool SurfaceSdl_TakeFullscreenSwitch(bool* on) {
    if (!sSwitched) return false;
    sSwitched = false;
    *on = sSwitchedOn;
    return true;
}
