/*
 * Maps the remote and Nunchuk roles to the keys, mouse buttons and controller inputs that act as
 * them. kRoles and sBindings share one index, the role number, which PadLive_Poll walks to see
 * what is held. PadBindings_Reset puts in the defaults and PadBindings_Apply lays the settings
 * lines over them, so a reset has to come first or the lines build on whatever was bound before.
 * LineProblem both checks and parses a line, which keeps the check on its own and the real loading
 * in agreement.
 */
#include "host/pad/pad_bindings.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/os/printable.h"
#include "host/pad/kpad.h"

namespace {
// A role has either a held-word bit or a special value, with 0 in the other place.
// PadBindings_Reset looks roles up by these names, so a renamed one has to change there too.
const PadRole kRoles[] = {
    {"btn_a", KPAD_BUTTON_A, 0},
    {"btn_b", KPAD_BUTTON_B, 0},
    {"btn_1", KPAD_BUTTON_1, 0},
    {"btn_2", KPAD_BUTTON_2, 0},
    {"btn_plus", KPAD_BUTTON_PLUS, 0},
    {"btn_minus", KPAD_BUTTON_MINUS, 0},
    {"btn_home", KPAD_BUTTON_HOME, 0},
    {"btn_c", KPAD_BUTTON_C, 0},
    {"btn_z", KPAD_BUTTON_Z, 0},
    {"btn_up", KPAD_BUTTON_UP, 0},
    {"btn_down", KPAD_BUTTON_DOWN, 0},
    {"btn_left", KPAD_BUTTON_LEFT, 0},
    {"btn_right", KPAD_BUTTON_RIGHT, 0},
    {"stick_up", 0, PAD_STICK_UP},
    {"stick_down", 0, PAD_STICK_DOWN},
    {"stick_left", 0, PAD_STICK_LEFT},
    {"stick_right", 0, PAD_STICK_RIGHT},
    {"shake", 0, PAD_SHAKE},
    {"shake_nunchuk", 0, PAD_SHAKE_NUNCHUK},
};
constexpr int kNumRoles = sizeof kRoles / sizeof kRoles[0];

std::vector<PadBinding> sBindings[kNumRoles];
int sControllerChannel = 0;

// The same number can be a valid code on several devices, so these four helpers tag it with the
// kind that says how to read it.
PadBinding K(SDL_Scancode s) {
    return {PadBinding::Key, s};
}
PadBinding M(int b) {
    return {PadBinding::Mouse, b};
}
PadBinding P(SDL_GameControllerButton b) {
    return {PadBinding::Pad, b};
}
PadBinding T(SDL_GameControllerAxis a) {
    return {PadBinding::Trigger, a};
}

// The words of a text, one space between them ("Left   Shift" is "Left Shift").
std::string Words(std::istream& in) {
    std::string all, w;
    while (in >> w)
        all += (all.empty() ? "" : " ") + w;
    return all;
}

// Names are compared exactly, upper and lower case included; -1 means there is no such role.
int FindRole(const std::string& name) {
    for (int i = 0; i < kNumRoles; ++i)
        if (name == kRoles[i].name) return i;
    return -1;
}

// "key NAME" (SDL key names may have spaces: "Left Shift"), "mouse left|middle|right", "pad NAME" (SDL
// controller button or lefttrigger/righttrigger).
bool ParseSource(const std::string& kind, const std::string& name, PadBinding* out) {
    if (kind == "key") {
        SDL_Scancode s = SDL_GetScancodeFromName(name.c_str());
        if (s == SDL_SCANCODE_UNKNOWN) return false;
        *out = K(s);
        return true;
    }
    if (kind == "mouse") {
        if (name == "left")
            *out = M(SDL_BUTTON_LEFT);
        else if (name == "middle")
            *out = M(SDL_BUTTON_MIDDLE);
        else if (name == "right")
            *out = M(SDL_BUTTON_RIGHT);
        else
            return false;
        return true;
    }
    if (kind == "pad") {
        // SDL counts the triggers as axes, so they are looked up apart from the buttons. Another
        // axis name, such as leftx, goes on to the button lookup and is refused there.
        if (name == "lefttrigger" || name == "righttrigger") {
            *out = T(SDL_GameControllerGetAxisFromString(name.c_str()));
            return true;
        }
        SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name.c_str());
        if (b == SDL_CONTROLLER_BUTTON_INVALID) return false;
        *out = P(b);
        return true;
    }
    return false;
}
} // namespace

int PadBindings_NumRoles() {
    return kNumRoles;
}
// Neither this nor PadBindings_For checks the number: it has to be from 0 to
// PadBindings_NumRoles() - 1.
const PadRole& PadBindings_Role(int role) {
    return kRoles[role];
}
const std::vector<PadBinding>& PadBindings_For(int role) {
    return sBindings[role];
}
int PadBindings_ControllerChannel() {
    return sControllerChannel;
}

// Replaces the whole list of each role, so nothing from an earlier settings file stays. The stick
// roles get keys alone because PadLive_Poll reads a controller's left stick directly when no bound
// input moves it.
void PadBindings_Reset() {
    sControllerChannel = 0;
    auto set = [](const char* role, std::vector<PadBinding> b) { sBindings[FindRole(role)] = std::move(b); };
    set("btn_a",
        {K(SDL_SCANCODE_RETURN), K(SDL_SCANCODE_SPACE), M(SDL_BUTTON_LEFT), P(SDL_CONTROLLER_BUTTON_A)});
    set("btn_b", {K(SDL_SCANCODE_LSHIFT), M(SDL_BUTTON_RIGHT), P(SDL_CONTROLLER_BUTTON_B)});
    set("btn_1", {K(SDL_SCANCODE_1), P(SDL_CONTROLLER_BUTTON_X)});
    set("btn_2", {K(SDL_SCANCODE_2), P(SDL_CONTROLLER_BUTTON_Y)});
    set("btn_plus", {K(SDL_SCANCODE_EQUALS), K(SDL_SCANCODE_KP_PLUS), P(SDL_CONTROLLER_BUTTON_START)});
    set("btn_minus", {K(SDL_SCANCODE_MINUS), K(SDL_SCANCODE_KP_MINUS), P(SDL_CONTROLLER_BUTTON_BACK)});
    set("btn_home", {K(SDL_SCANCODE_ESCAPE), K(SDL_SCANCODE_HOME), P(SDL_CONTROLLER_BUTTON_GUIDE)});
    set("btn_c", {K(SDL_SCANCODE_C), T(SDL_CONTROLLER_AXIS_TRIGGERLEFT)});
    set("btn_z", {K(SDL_SCANCODE_Z), T(SDL_CONTROLLER_AXIS_TRIGGERRIGHT)});
    set("btn_up", {K(SDL_SCANCODE_UP), P(SDL_CONTROLLER_BUTTON_DPAD_UP)});
    set("btn_down", {K(SDL_SCANCODE_DOWN), P(SDL_CONTROLLER_BUTTON_DPAD_DOWN)});
    set("btn_left", {K(SDL_SCANCODE_LEFT), P(SDL_CONTROLLER_BUTTON_DPAD_LEFT)});
    set("btn_right", {K(SDL_SCANCODE_RIGHT), P(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)});
    set("stick_up", {K(SDL_SCANCODE_W)});
    set("stick_down", {K(SDL_SCANCODE_S)});
    set("stick_left", {K(SDL_SCANCODE_A)});
    set("stick_right", {K(SDL_SCANCODE_D)});
    set("shake", {K(SDL_SCANCODE_F), P(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)});
    set("shake_nunchuk", {K(SDL_SCANCODE_G), P(SDL_CONTROLLER_BUTTON_LEFTSHOULDER)});
}

std::vector<std::string> PadBindings_Load(const std::string& text, const std::string& file) {
    return PadBindings_Apply(SCHost_SplitLines(text), file);
}

namespace {
// What is wrong with a "bind" or "controller_channel" line (empty when it is fine, or is neither);
// a good line's binding or channel is given back.
std::string LineProblem(const SCHostLine& l, int* role, PadBinding* binding, int* channel) {
    *role = -1;
    *channel = -1;
    std::istringstream head(l.row);
    std::string first;
    head >> first;
    // Makes "bind=..." count as a bind line, so that it is reported as malformed and not passed
    // over as some other setting. A longer word such as "bindings" is left alone.
    if (first.rfind("bind", 0) == 0 && (first.size() == 4 || first[4] == '=')) first = "bind";
    std::istringstream left(l.key), right(l.value);
    std::string key, roleName, more, kind;
    // For "bind btn_b = key Left Shift" this gives key "bind", roleName "btn_b", kind "key" and
    // name "Left Shift". A word landing in more means the left side is too long.
    left >> key >> roleName >> more;
    right >> kind;
    const std::string name = Words(right); // the rest of the value
    if (key == "controller_channel" && roleName.empty()) {
        char* end = nullptr;
        long ch = std::strtol(kind.c_str(), &end, 10);
        // Text after the digits ("2x") stops strtol early and a second word ("1 2") lands in name,
        // so both are refused. A number too big for long comes back as its largest or smallest
        // value and fails the range test.
        if (kind.empty() || *end || !name.empty() || ch < 0 || ch >= KPAD_MAX_CHANNELS)
            return "controller_channel takes a channel from 0 to 3";
        *channel = int(ch);
        return "";
    }
    if (first != "bind") return ""; // other settings
    const int r = FindRole(roleName);
    // The shape is tested before the role number, so a line with no role gets the hint on how to
    // write one and not "unknown role ''".
    if (key != "bind" || roleName.empty() || !more.empty()) return "a binding reads 'bind ROLE = SOURCE'";
    if (r < 0) return "unknown role '" + Host_Printable(roleName, 40) + "'";
    // The role is handed back after the source has parsed; until then it stays -1, which callers
    // take as no binding.
    if (!ParseSource(kind, name, binding))
        return "cannot bind to '" + Host_Printable(l.value, 80) + "' (key NAME, mouse BUTTON or pad NAME)";
    *role = r;
    return "";
}
} // namespace

// Runs the same parse as PadBindings_Apply and drops the results, so no binding changes.
std::string PadBindings_LineProblem(const SCHostLine& line) {
    int role, channel;
    PadBinding b{};
    return LineProblem(line, &role, &b, &channel);
}

std::vector<std::string> PadBindings_Apply(const std::vector<SCHostLine>& lines, const std::string& file) {
    std::vector<std::string> bad;
    bool replaced[kNumRoles] = {};
    for (const SCHostLine& l : lines) {
        int r, channel;
        PadBinding b{};
        const std::string why = LineProblem(l, &r, &b, &channel);
        if (!why.empty()) {
            bad.push_back(Host_Printable(file) + " line " + std::to_string(l.number) + ": " + why +
                          "; the default is kept");
            continue;
        }
        // The last good controller_channel line wins.
        if (channel >= 0) sControllerChannel = channel;
        if (r >= 0) {
            // The first good line for a role throws out its defaults and later ones add to it.
            // "bind btn_a = key X" then "bind btn_a = pad a" leaves just those two, without
            // Return, Space or the left mouse button. A bad line never gets here, so it clears
            // nothing.
            if (!replaced[r]) sBindings[r].clear();
            replaced[r] = true;
            sBindings[r].push_back(b);
        }
    }
    return bad;
}
