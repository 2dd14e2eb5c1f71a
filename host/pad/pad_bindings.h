// Bindings of the live devices: which keys, mouse buttons and game controller buttons act as each
// remote/Nunchuk role. Defaults, replaced per role by "bind" lines of the settings file.
#pragma once
#include <string>
#include <vector>

#include "host/os/types.h"
#include "host/sc/sc.h"

struct PadBinding {
    enum Kind { Key, Mouse, Pad, Trigger } kind;
    int code; // SDL scancode, SDL mouse button, SDL controller button or axis
};

struct PadRole {
    const char* name;
    u32 button;  // held-word bit, or 0 for the roles below
    int special; // 0, or one of the PadSpecial values
};
enum PadSpecial {
    PAD_STICK_UP = 1,
    PAD_STICK_DOWN,
    PAD_STICK_LEFT,
    PAD_STICK_RIGHT,
    PAD_SHAKE,
    PAD_SHAKE_NUNCHUK
};

int PadBindings_NumRoles();
const PadRole& PadBindings_Role(int role);
const std::vector<PadBinding>& PadBindings_For(int role);
// The channel the first game controller takes (the next ones take the channels after it).
int PadBindings_ControllerChannel();

void PadBindings_Reset();
// Applies the "bind" and "controller_channel" lines of a settings text; a line that cannot be used
// is returned ("FILE line N: WHY; the default is kept") and the role keeps what it had. The settings
// layer says them as it reads the file (PadBindings_LineProblem), in line order with its own.
std::vector<std::string> PadBindings_Load(const std::string& text, const std::string& file);
// The same over the lines the settings layer split.
std::vector<std::string> PadBindings_Apply(const std::vector<SCHostLine>& lines, const std::string& file);
// What is wrong with one "bind" or "controller_channel" line; empty when it is fine or is neither
// (SCHost_SetControllerLineCheck).
std::string PadBindings_LineProblem(const SCHostLine& line);
