// The live devices: keyboard and mouse on channel 0, SDL game controllers on the channels the
// settings give them, mapped onto remotes with Nunchuks by the bindings. Keys and mouse buttons are
// read from SDL's events (a tap between two frames counts for one frame), controllers from their
// state.
//
// The pointer is on the screen only while it is used, as a remote's is while it points at the TV:
// it comes when the mouse moves over the picture, a mouse button is clicked there or the pointer
// stick (a controller's right stick, which moves it as a mouse does) is tilted; it goes when a
// direction or a button is pressed on the keys or a controller (D-pad, arrow keys, the Nunchuk
// stick, Enter: that player chooses with them), when the mouse leaves the picture and after it has
// been still for kPointerIdleFrames frames. A click that brings the pointer or moves it reaches the
// game one frame after the pointer, so that what is under the pointer is what the click takes; a
// button that sends the pointer away reaches the game one frame after it has gone, so that a menu
// that opens at the press finds no pointer resting on one of its lines, and one already open takes
// the line chosen last.
#pragma once
#include <string>

#include "host/os/types.h"

constexpr int kPointerIdleFrames = 180; // 3 s at 60 frames a second

// Opens the game controllers; keyboard and mouse only when asked (a window is open).
void PadLive_Start(bool keyboardAndMouse);
void PadLive_Stop();
void PadLive_Poll();
void PadLive_Motor(int channel, bool on);
// The seconds the last poll's readings cover (0 at the first), by the game's clock: a fixed-step
// run's frame clock, else the wall clock. A controller's gyro turns by its rate over them.
f32 PadLive_PollSeconds();
