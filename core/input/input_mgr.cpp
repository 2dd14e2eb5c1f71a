/*
 * Mirrors the controller records into script tables and calls the script functions stored for each
 * channel. Create makes and locks one table per channel and publishes the "inputmgr" global;
 * Update lets the system update run first, then copies the records into the tables, and
 * RunCallbacks hands those same tables to the functions. The tables stay locked until Destroy, and
 * a function for as long as it sits in a slot. Without a script machine the tables stay null and
 * refreshing them does nothing.
 */
#include "core/input/input_mgr.h"

#include "core/crc32.h"
#include "core/system.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"

InputMgr* InputMgr::mpInstance = nullptr;

// The index is the bit number, so the order must follow the button bits: INPUT_BTN_A is
// 0x00080000, bit 19, and entry 19 is "btn_a". Bit 10, INPUT_HOME, has no name.
const char* const InputMgr::mInputButtonStrings[32] = {
    "",          "",          "",        "",        "",          "",          "",       "",
    "shaking_1", "shaking_2", "",        "",        "btn_minus", "",          "",       "btn_plus",
    "",          "",          "btn_c",   "btn_a",   "btn_z",     "btn_b",     "",       "",
    "",          "",          "btn_two", "btn_one", "dir_down",  "dir_right", "dir_up", "dir_left",
};

namespace {
using Cinder::Crc32;

constexpr u32 kHomeBit = 0x400;


// The four directions and the two menu buttons, for the plain, "_cur" and "_rep" entries.
constexpr u32 kDirBits[6] = {INPUT_DIR_UP,   INPUT_DIR_RIGHT, INPUT_DIR_DOWN,
                             INPUT_DIR_LEFT, INPUT_BTN_A,     INPUT_BTN_B};
// Rows are the kinds passed to PutDirs: 0 pressed, 1 held, 2 repeat. Columns must keep the order
// of kDirBits. A and B appear here as enter and cancel, and again under their own names in
// kButtonKeys.
constexpr u32 kDirKeys[3][6] = {
    {Crc32("dir_up"), Crc32("dir_right"), Crc32("dir_down"), Crc32("dir_left"), Crc32("btn_enter"),
     Crc32("btn_cancel")},
    {Crc32("dir_up_cur"), Crc32("dir_right_cur"), Crc32("dir_down_cur"), Crc32("dir_left_cur"),
     Crc32("btn_enter_cur"), Crc32("btn_cancel_cur")},
    {Crc32("dir_up_rep"), Crc32("dir_right_rep"), Crc32("dir_down_rep"), Crc32("dir_left_rep"),
     Crc32("btn_enter_rep"), Crc32("btn_cancel_rep")},
};
constexpr u32 kButtonBits[8] = {INPUT_BTN_A,    INPUT_BTN_B,     INPUT_BTN_C,   INPUT_BTN_Z,
                                INPUT_BTN_PLUS, INPUT_BTN_MINUS, INPUT_BTN_ONE, INPUT_BTN_TWO};
constexpr u32 kButtonKeys[3][8] = {
    {Crc32("btn_a"), Crc32("btn_b"), Crc32("btn_c"), Crc32("btn_z"), Crc32("btn_plus"), Crc32("btn_minus"),
     Crc32("btn_one"), Crc32("btn_two")},
    {Crc32("btn_a_cur"), Crc32("btn_b_cur"), Crc32("btn_c_cur"), Crc32("btn_z_cur"), Crc32("btn_plus_cur"),
     Crc32("btn_minus_cur"), Crc32("btn_one_cur"), Crc32("btn_two_cur")},
    {Crc32("btn_a_rep"), Crc32("btn_b_rep"), Crc32("btn_c_rep"), Crc32("btn_z_rep"), Crc32("btn_plus_rep"),
     Crc32("btn_minus_rep"), Crc32("btn_one_rep"), Crc32("btn_two_rep")},
};
// Ready-made keys in x, y, z order, as PutVector writes them.
constexpr u32 kRemoteChange[3] = {0x5D5456D9, 0x2A53664F, 0xB35A37F5};
constexpr u32 kNunchukChange[3] = {0x638126B0, 0x14861626, 0x8D8F479C};
constexpr u32 kStickX = 0x90385164, kStickY = 0xE73F61F2, kStickAngle = 0x10EFCD6A,
              kStickMagnitude = 0xEFD73030;

void PutVector(VM::VMObject* t, const u32 (&keys)[3], const V_t& v) {
    InputMgr_PutNumber(t, keys[0], v.x);
    InputMgr_PutNumber(t, keys[1], v.y);
    InputMgr_PutNumber(t, keys[2], v.z);
}

// Writes false as well as true, so an entry set in an earlier frame does not linger once its bit
// is gone.
void PutDirs(VM::VMObject* t, int kind, u32 word) {
    for (int i = 0; i < 6; ++i)
        InputMgr_PutBool(t, kDirKeys[kind][i], (word & kDirBits[i]) != 0);
}
void PutButtons(VM::VMObject* t, int kind, u32 word) {
    for (int i = 0; i < 8; ++i)
        InputMgr_PutBool(t, kButtonKeys[kind][i], (word & kButtonBits[i]) != 0);
}

ControllerMgr* Controllers() {
    return ControllerMgr::mpInstance;
}
} // namespace

// A second call does nothing while the manager exists.
void InputMgr::Create() {
    if (mpInstance) return;
    mpInstance = new InputMgr();
    for (VM::VMObject*& t : mpInstance->maTables) {
        t = VM::IsCreated() ? VM::NewTable(nullptr) : nullptr;
        VM::LockObject(t);
    }
    if (!VM::IsCreated()) return;
    if (VM::VMObject* global = VM::NewTable(GetKestrelClass())) VM::SetVarTable(Crc32("inputmgr"), global);
}

// The callbacks and tables are unlocked while the instance still holds their pointers, and only if
// the script machine still exists. The instance is deleted last.
void InputMgr::Destroy() {
    if (!mpInstance) return;
    if (VM::IsCreated()) {
        for (int c = 0; c < kChannels; ++c) {
            mpInstance->ClearCallbacks(c);
            VM::UnlockObject(mpInstance->maTables[c]);
        }
    }
    DestroyKestrelClass();
    delete mpInstance;
    mpInstance = nullptr;
}

void InputMgr::Update(float dt) {
    // Runs first so that the tables show this frame's input, and runs even when there is no
    // manager.
    System_Update(dt);
    ControllerMgr* cm = Controllers();
    if (!mpInstance || !cm) return;
    // A skipped channel keeps the values of its last refresh; its table is not cleared when the
    // remote disconnects or loses its player.
    for (int c = 0; c < kChannels; ++c)
        if (cm->maInput[c] && cm->maInput[c]->connected && cm->maChannelPlayer[c]) UpdateScriptInput(c);
}

void InputMgr::UpdateScriptInput(int channel) {
    ControllerMgr* cm = Controllers();
    if (!mpInstance || !cm || channel < 0 || channel >= kChannels) return;
    VM::VMObject* t = mpInstance->maTables[channel];
    const Input* in = cm->maInput[channel];
    if (!t || !in) return;
    PutDirs(t, 0, in->pressed);
    // The home button alone does not count as a press here.
    InputMgr_PutBool(t, Crc32("btn_pressed"), (in->pressed & ~kHomeBit) != 0);
    PutVector(t, kRemoteChange, in->remoteAccelChange);
    PutVector(t, kNunchukChange, in->nunchukAccelChange);
    // These three are the filtered acceleration, which follows a movement more slowly than the
    // change values above.
    InputMgr_PutNumber(t, Crc32("wiimote_acc_x"), in->remoteAccelFilter[0].x);
    InputMgr_PutNumber(t, Crc32("wiimote_acc_y"), in->remoteAccelFilter[0].y);
    InputMgr_PutNumber(t, Crc32("wiimote_acc_z"), in->remoteAccelFilter[0].z);
    InputMgr_PutNumber(t, kStickX, in->axes[0].current);
    InputMgr_PutNumber(t, kStickY, in->axes[1].current);
    // Converts radians to degrees: 1.5708 becomes 90.
    InputMgr_PutNumber(t, kStickAngle, in->polar[0] * 57.295776f);
    InputMgr_PutNumber(t, kStickMagnitude, in->polar[1]);
    // Written as it stands, without the conversion to degrees used for the stick angle.
    InputMgr_PutNumber(t, Crc32("horizon"), in->polar[2]);
    // The "_cur" and "_rep" entries are written only while their switch is on. After it is turned
    // off, the table keeps the last values written.
    if (mpInstance->mvUseCurrentButtons) {
        PutDirs(t, 1, in->held);
        InputMgr_PutBool(t, Crc32("btn_pressed_cur"), in->pressed != 0);
    }
    if (mpInstance->mvUseRepeatButtons) {
        PutDirs(t, 2, in->repeat);
        InputMgr_PutBool(t, Crc32("btn_pressed_rep"), in->pressed != 0);
    }
    InputMgr_PutNumber(t, Crc32("wiimotedist"), in->pointerDistance);
    PutButtons(t, 0, in->pressed);
    if (mpInstance->mvUseCurrentButtons) PutButtons(t, 1, in->held);
    if (mpInstance->mvUseRepeatButtons) PutButtons(t, 2, in->repeat);
}

// Finds the channel by comparing record pointers, so a copy of a record gives null.
VM::VMObject* InputMgr::GetScriptInput(const Input* in) {
    ControllerMgr* cm = Controllers();
    if (!mpInstance || !cm || !in) return nullptr;
    for (int c = 0; c < kChannels; ++c)
        if (cm->maInput[c] == in) return mpInstance->maTables[c];
    return nullptr;
}

// Works as a toggle: a function already stored is removed whatever add says, so adding it twice
// takes it out again. A bad channel or a null function returns true without doing anything; false
// means only that an add found all three slots taken.
bool InputMgr::SetCallback(int channel, VM::VMObject* fn, bool add) {
    if (channel < 0 || channel >= kChannels || !fn) return true;
    VM::VMObject** slots = maCallbacks[channel];
    for (int i = 0; i < kCallbacks; ++i) {
        if (slots[i] != fn) continue;
        // The slot is emptied before the unlock, so it does not point to a function the manager no
        // longer holds.
        slots[i] = nullptr;
        VM::UnlockObject(fn);
        return true;
    }
    if (!add) return true;
    for (int i = 0; i < kCallbacks; ++i) {
        if (slots[i]) continue;
        slots[i] = fn;
        VM::LockObject(fn);
        return true;
    }
    return false;
}

void InputMgr::ClearCallbacks(int channel) {
    if (channel < 0 || channel >= kChannels) return;
    for (VM::VMObject*& fn : maCallbacks[channel]) {
        VM::VMObject* old = fn;
        fn = nullptr;
        VM::UnlockObject(old);
    }
}

void InputMgr::RunCallbacks(int channel, float dt) {
    if (channel < 0 || channel >= kChannels) return;
    for (int i = 0; i < kCallbacks; ++i) {
        // The manager may be gone after any call; the slot may have changed.
        InputMgr* m = mpInstance;
        if (!m || !VM::IsCreated()) return;
        // Reading the slot now means that a function added to a later slot during this pass still
        // runs in it, while one added to an earlier slot waits for the next pass.
        VM::VMObject* fn = m->maCallbacks[channel][i];
        if (!fn) continue;
        // A function that removes itself gives up the slot's lock during its own call; this second
        // lock holds it until the call returns.
        VM::LockObject(fn);
        // The three arguments are set again for each function, so none sees what the previous call
        // left in their places.
        VM::SetTable(VM::GetStack(0), m->maTables[channel]);
        VM::SetNumber(1, f32(channel));
        VM::SetNumber(2, dt);
        VM::Call(fn, 0, 3, -1);
        VM::UnlockObject(fn);
    }
}

// Takes the key already hashed, so the constant key tables above need no hashing at run time.
void InputMgr_PutBool(VM::VMObject* t, u32 key, bool b) {
    VM::VarType v{};
    VM::SetBool(&v, b ? 1 : 0);
    VM::SetTableVar(t, key, &v);
}
void InputMgr_PutNumber(VM::VMObject* t, u32 key, f32 f) {
    VM::VarType v{};
    v.SetNumber(f);
    VM::SetTableVar(t, key, &v);
}
