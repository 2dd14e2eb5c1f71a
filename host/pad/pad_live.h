// The live devices: keyboard and mouse on channel 0, SDL game controllers on the channels the
// settings give them, mapped onto remotes with Nunchuks by the bindings.
#pragma once
#include <string>

#include "host/os/types.h"

// Opens the game controllers; keyboard and mouse only when a window is open.
void PadLive_Start(bool window);
void PadLive_Stop();
void PadLive_Poll();
void PadLive_Motor(int channel, bool on);
