// Button and role names shared by input scripts and the bindings of the settings file.
#pragma once
#include "host/os/types.h"

// The held-word bit of a button name ("btn_a", "btn_up", "dir_up" ...), or 0.
u32 PadNames_Button(const char* name);
