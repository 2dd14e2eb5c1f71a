// The window's size as it opens: a whole multiple of the console's picture that fits the desktop.
#pragma once
#include "host/os/types.h"

// The window frame's room round the drawing area, estimated (the title bar and the borders most window
// managers draw).
constexpr int kWindowFrameW = 16, kWindowFrameH = 48;

// The multiple of picW x picH the window opens at: the scale asked for (2 when 0), made smaller until
// the window with its frame fits the desktop's usable area (without its panels); 1 at least. Without a
// usable area (0 or less) the scale asked for, or 1.
u32 Window_OpeningScale(u32 picW, u32 picH, int usableW, int usableH, u32 asked);
