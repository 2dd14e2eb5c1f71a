/*
 * Turns a button's text name into its held-word bit by walking a fixed table from the front and
 * comparing whole strings, case included.
 */
#include "host/pad/pad_names.h"

#include <cstring>

#include "host/pad/kpad.h"

namespace {
struct Name {
    const char* name;
    u32 bit;
};
// Names may share a bit: btn_1 and btn_one are one button, and so are btn_up and dir_up.
const Name kButtons[] = {
    {"btn_a", KPAD_BUTTON_A},         {"btn_b", KPAD_BUTTON_B},         {"btn_1", KPAD_BUTTON_1},
    {"btn_one", KPAD_BUTTON_1},       {"btn_2", KPAD_BUTTON_2},         {"btn_two", KPAD_BUTTON_2},
    {"btn_plus", KPAD_BUTTON_PLUS},   {"btn_minus", KPAD_BUTTON_MINUS}, {"btn_home", KPAD_BUTTON_HOME},
    {"btn_c", KPAD_BUTTON_C},         {"btn_z", KPAD_BUTTON_Z},         {"btn_up", KPAD_BUTTON_UP},
    {"btn_down", KPAD_BUTTON_DOWN},   {"btn_left", KPAD_BUTTON_LEFT},   {"btn_right", KPAD_BUTTON_RIGHT},
    {"dir_up", KPAD_BUTTON_UP},       {"dir_down", KPAD_BUTTON_DOWN},   {"dir_left", KPAD_BUTTON_LEFT},
    {"dir_right", KPAD_BUTTON_RIGHT},
};
} // namespace

u32 PadNames_Button(const char* name) {
    for (const Name& n : kButtons)
        if (!std::strcmp(n.name, name)) return n.bit;
    // ParseLine takes 0 as an unknown button.
    return 0;
}
