// Input scripts: one event per line, "<frame> [ch<N>] <event> <arguments>", '#' comments.
#pragma once
#include <string>
#include <vector>

#include "host/os/types.h"

struct PadEvent {
    enum Kind { Press, Release, Stick, Pointer, PointerOff, Accel, Roll, Shake, ShakeNunchuk, Connect, Disconnect };
    int frame = 0;
    int channel = 0;
    Kind kind = Press;
    u32 button = 0;
    f32 v[3] = {};
};

// Parses a script; a line that cannot be used fails with "FILE line N: ..." in error.
bool PadScript_Parse(const std::string& text, const std::string& file, std::vector<PadEvent>* out,
                     std::string* error);
// Applies an event to its channel.
void PadScript_Apply(const PadEvent& e);
