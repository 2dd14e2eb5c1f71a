// Where the game's picture goes: an SDL2 window when a display exists, else a headless EGL
// context on Mesa's software renderer (no X server). Either way one GL 3.3 core context is made
// current on the main thread.
#pragma once
#include <string>

#include "host/os/types.h"

enum class SurfaceKind { None, Headless, Window };

// Opens the surface: a window of the display size times *scale (full screen when asked) unless
// headless is asked for or no display is there (a window that cannot be opened falls back to headless
// with a message). A *scale of 0 is chosen: the window's own multiple of the display size, 1 headless.
bool Surface_Open(bool headless, u32 width, u32 height, u32* scale, std::string* error, bool fullscreen = false);
// Opens the headless surface if no surface is open yet (tests).
bool Surface_OpenHeadless(std::string* error = nullptr);
SurfaceKind Surface_Kind();
bool Surface_IsWindow();
// A short description of the surface and renderer, for the start-up message.
std::string Surface_Describe();

// Where a picture of picW x picH shows in an area of areaW x areaH: scaled to fit with its aspect
// kept, centred (bars at the sides or at the top and bottom).
struct SurfaceRect {
    int x, y, w, h;
};
SurfaceRect Surface_FitPicture(int areaW, int areaH, u32 picW, u32 picH);

// Window only: shows a frame (top row first) scaled with its aspect kept; handles window events
// (the close button presses the power button).
void Surface_ShowFrame(u32 fbo, u32 width, u32 height);
void Surface_PollEvents();
bool Surface_NeedsRedraw();
// Window only: the largest whole multiple of width x height, 1 to maxScale, that fits the window's
// drawing area now; 0 with no window or a minimized one.
u32 Surface_FitScale(u32 width, u32 height, u32 maxScale);
// The player switched between full screen and the window (F11, Alt+Enter) since the last call:
// true, with the state switched to in *on.
bool Surface_TakeFullscreenSwitch(bool* on);

// Back-ends.
bool SurfaceEgl_Open(std::string* error);
// Ends the headless context and its display (a process that leaves without a frame).
void SurfaceEgl_Close();
bool SurfaceSdl_Open(u32 width, u32 height, u32* scale, bool fullscreen, std::string* error);
void SurfaceSdl_ShowFrame(u32 fbo, u32 width, u32 height);
void SurfaceSdl_PollEvents();
bool SurfaceSdl_TakeRedraw();
u32 SurfaceSdl_FitScale(u32 width, u32 height, u32 maxScale);
bool SurfaceSdl_TakeFullscreenSwitch(bool* on);
// On an X display without a window manager: the X window moved to x, y and sized w x h, as a window
// manager would on a switch to or from full screen; false (nothing done) with a manager or on another
// display.
struct SDL_Window;
bool SurfaceX11_PlaceWithoutManager(SDL_Window* window, int x, int y, int w, int h);
