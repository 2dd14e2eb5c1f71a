// The script class "inputmgr". Channel and player numbers from scripts are checked: a number out of
// range is reported and the call does nothing.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/script_args.h"
#include "host/pad/kpad.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "core/input/input_mgr.h"

namespace {
using Cinder::Crc32;

KeptClassTable sClassTable;

// The remote speaker's three built-in sounds; the first six bytes of one are sent.
constexpr u8 kSpeakerSounds[3][20] = {
    {0x8A, 0x01, 0x81, 0xF0, 0xF0, 0x0F, 0x0F, 0x18, 0x18, 0xAA,
     0xAA, 0x55, 0x55, 0xF0, 0xF0, 0x0F, 0x0F, 0x81, 0x81, 0xFF},
    {0x8A, 0x02, 0x81, 0xF0, 0xF0, 0x0F, 0x0F, 0x18, 0x18, 0xAA,
     0xAA, 0x55, 0x55, 0xF0, 0xF0, 0x0F, 0x0F, 0x81, 0x81, 0xFF},
    {0x8A, 0x03, 0x81, 0xF0, 0xF0, 0x0F, 0x0F, 0x18, 0x18, 0xAA,
     0xAA, 0x55, 0x55, 0xF0, 0xF0, 0x0F, 0x0F, 0x81, 0x81, 0xFF},
};
// Entry i selects kSpeakerSounds[i], so both arrays must keep the same order and length.
constexpr u32 kSpeakerKeys[3] = {0x323895DD, 0x130181C4, 0xA47083A4};
constexpr int kSpeakerBytes = 6;

// Analog sources of the controller manager's map.
constexpr int kSrcRoll = 1, kSrcPitch = 2, kSrcOne = 0x8, kSrcTwo = 0x10, kSrcUp = 0x200, kSrcDown = 0x400,
              kSrcTilt = 0x2000, kSrcMirroredRoll = 0x4000;

// Can be null, so the functions below test it before they call through it.
ControllerMgr* Ctl() {
    return ControllerMgr::mpInstance;
}

// A whole number lo..hi in the slot, else reported (naming the function and the argument).
bool Number(int slot, int lo, int hi, const char* fn, const char* what, int* out) {
    const VM::VarType* v = VM::GetStack(slot);
    if (v->type == VM::TYPE_NUMBER) {
        const f32 f = v->Number();
        // The range test comes before the cast because converting a float outside int's range is
        // undefined. For 1 to 4, 2 passes, while 2.5, 5 and NaN are reported.
        if (std::isfinite(f) && f >= f32(lo) && f <= f32(hi) && f == std::trunc(f)) {
            *out = int(f);
            return true;
        }
    }
    char text[64];
    const char* shown = VM::Var2String(v, text);
    // The type's name is shown when the value gives no text; the mask keeps the index within 0 to
    // 7.
    VM::Error("inputmgr:%s - %s %s is not %d to %d\n", fn, what, shown ? shown : VM::apzTypes[v->type & 7],
              lo, hi);
    return false;
}

u32 Key(int slot) {
    return DScriptMgr::GetKeyArg(slot);
}

void DUseCurrentButtons(int, int) {
    if (InputMgr::mpInstance) InputMgr::mpInstance->mvUseCurrentButtons = VM::GetAsBool(1) ? 1 : 0;
}
void DUseRepeatButtons(int, int) {
    if (InputMgr::mpInstance) InputMgr::mpInstance->mvUseRepeatButtons = VM::GetAsBool(1) ? 1 : 0;
}

// Slot 2 decides: a function goes to SetCallback, nil clears the channel's callbacks, and other
// types do nothing. Scripts count these channels from 1 to 4, the manager from 0 to 3.
void DSetInputCB(int nargs, int) {
    InputMgr* m = InputMgr::mpInstance;
    int channel;
    if (!m || !Number(1, 1, 4, "setinputcb", "channel", &channel)) return;
    // Slot 3 exists from nargs 4 upward, so a script that leaves the argument out gets add as
    // true.
    const bool add = nargs < 4 || VM::GetAsBool(3);
    if (VM::IsFunction(2)) {
        if (!m->SetCallback(channel - 1, VM::GetFunction(2), add))
            VM::Error("inputmgr:setinputcb - inputcb is full (max = %d).\n", InputMgr::kCallbacks);
    } else if (VM::IsNil(2)) {
        m->ClearCallbacks(channel - 1);
    }
}

// Takes 0 to 3 and passes it on unchanged, unlike setinputcb and assignplayertochannel, which take
// 1 to 4.
void DEnableChannel(int, int) {
    int channel;
    if (Ctl() && Number(1, 0, 3, "enablechannel", "channel", &channel)) Ctl()->EnableChannel(channel);
}
void DEnableAllChannels(int, int) {
    if (Ctl()) Ctl()->EnableAllChannels();
}
void DDisableChannel(int, int) {
    int channel;
    if (Ctl() && Number(1, 0, 3, "disablechannel", "channel", &channel)) Ctl()->DisableChannel(channel);
}
void DDisableUnusedChannels(int, int) {
    if (Ctl()) Ctl()->DisableUnusedChannels();
}

// The player goes on as 1 to 4 while the channel is shifted to 0 to 3; unassignplayer, by
// contrast, shifts the player.
void DAssignPlayerToChannel(int, int) {
    int player, channel;
    if (Ctl() && Number(1, 1, 4, "assignplayertochannel", "player", &player) &&
        Number(2, 1, 4, "assignplayertochannel", "channel", &channel))
        Ctl()->AssignPlayerToChannel(player, channel - 1);
}
void DAutoAssignPlayersToChannels(int, int) {
    if (!Ctl()) return;
    const f32 count = VM::GetNumber(1);
    // NaN must be stopped here, as clamp would let it through and its cast to int is undefined.
    // Other numbers are brought into range: -2 gives 0, 2.7 gives 2 and 9 gives 4.
    if (!VM::IsNumber(1) || std::isnan(count)) {
        VM::Error("inputmgr:autoassignplayerstochannels - the count is no number\n");
        return;
    }
    // more players than channels binds every connected channel, as four does
    Ctl()->AutoAssignPlayersToChannels(int(std::clamp(count, 0.0f, 4.0f)));
}
void DUnassignAllPlayers(int, int) {
    if (Ctl()) Ctl()->UnassignPlayerInputs();
}
void DUnassignPlayer(int, int) {
    int player;
    if (Ctl() && Number(1, 1, 4, "unassignplayer", "player", &player)) Ctl()->UnassignPlayerInput(player - 1);
}

void DGetNumConnectedControllers(int, int result) {
    VM::ReturnNumber(result, Ctl() ? f32(Ctl()->GetNumConnectedControllers()) : 0.0f);
}
// nil stands for a missing manager or a bad player number; otherwise a stored channel of 2 comes
// back as 3.
void DGetPlayerChannel(int, int result) {
    int player;
    if (!Ctl() || !Number(1, 1, 4, "getplayerchannel", "player", &player)) return VM::ReturnNil(result);
    VM::ReturnNumber(result, f32(Ctl()->maPlayerChannel[player - 1] + 1));
}

// Slots 2 and 3 are duration and strength; if either cannot be read, or the player has no input,
// nothing rumbles.
void DRumble(int, int) {
    int player;
    if (!Ctl() || !Number(1, 1, 4, "rumble", "player", &player)) return;
    float duration, strength;
    if (!ScriptArg::Number(2, &duration) || !ScriptArg::Number(3, &strength)) return;
    if (Input* in = Ctl()->GetPlayerInput(player - 1)) Input_Rumble(in, duration, strength);
}
void DStopRumble(int, int) {
    if (Ctl()) Ctl()->StopRumbling();
}

// Sets the sources of analog controls 0 and 1 from a preset chosen by key. An unknown key leaves
// the mapping as it was.
void DMapControl(int nargs, int) {
    ControllerMgr* c = Ctl();
    if (!c) return;
    // Stays -1 when the player argument is missing or nil; otherwise it becomes that player's
    // channel as stored.
    int channel = -1;
    if (nargs >= 3 && !VM::IsNil(2)) {
        int player;
        if (!Number(2, 1, 4, "mapcontrol", "player", &player)) return;
        channel = c->maPlayerChannel[player - 1];
    }
    switch (Key(1)) {
    case Crc32("default"):
        c->ResetAnalogControls(channel);
        break;
    case Crc32("car"):
        // The arguments are the channel, the control and two sources; a control fed by a single
        // source has 0 in the last place.
        c->MapAnalogControl(channel, 0, kSrcTilt, 0);
        c->MapAnalogControl(channel, 1, kSrcOne, kSrcTwo);
        break;
    case Crc32("digitalcar"):
        // Differs from car in control 0, which is driven by a pair of sources instead of the tilt.
        c->MapAnalogControl(channel, 0, kSrcDown, kSrcUp);
        c->MapAnalogControl(channel, 1, kSrcOne, kSrcTwo);
        break;
    case Crc32("rail"):
        c->MapAnalogControl(channel, 0, kSrcPitch, 0);
        c->MapAnalogControl(channel, 1, kSrcRoll, 0);
        break;
    // As rail, with kSrcTilt in place of kSrcPitch on control 0.
    case 0xE72D0B8D:
        c->MapAnalogControl(channel, 0, kSrcTilt, 0);
        c->MapAnalogControl(channel, 1, kSrcRoll, 0);
        break;
    // As rail, with the mirrored roll on control 1.
    case 0x902A3B1B:
        c->MapAnalogControl(channel, 0, kSrcPitch, 0);
        c->MapAnalogControl(channel, 1, kSrcMirroredRoll, 0);
        break;
    default:
        break;
    }
}

// Returns -1 without a manager and for keys other than rumble and speaker.
void DGetControllerStatus(int, int result) {
    f32 status = -1;
    if (Ctl()) {
        const u32 key = Key(1);
        if (key == Crc32("rumble"))
            status = f32(Ctl()->GetRumbleStatus());
        else if (key == Crc32("speaker"))
            status = f32(Ctl()->GetSpeakerStatus());
    }
    VM::ReturnNumber(result, status);
}

// A bad channel number gives nil, which a script can tell from the number returned for a valid
// one.
void DIsChannelConnected(int, int result) {
    int channel;
    if (!Ctl() || !Number(1, 1, 4, "ischannelconnected", "channel", &channel)) return VM::ReturnNil(result);
    VM::ReturnNumber(result, f32(Ctl()->IsChannelConnected(channel - 1)));
}

void DSetNunchukEnable(int, int) {
    int number;
    if (Ctl() && Number(1, 1, 4, "setnunchukenable", "number", &number))
        Ctl()->SetNunchukEnable(number - 1, VM::GetAsBool(2) ? 1 : 0);
}

void DGetSwingDir(int, int result) {
    int channel;
    if (!Ctl() || !Number(1, 1, 4, "getswingdir", "channel", &channel)) return VM::ReturnNil(result);
    VM::ReturnTable(result, DScriptMgr::PosAngle2Table(&Ctl()->maSwingDir[channel - 1], 0.0f));
}
void DIsStartSwinging(int, int result) {
    int channel;
    if (!Ctl() || !Number(1, 1, 4, "isstartswinging", "channel", &channel)) return VM::ReturnNil(result);
    VM::ReturnNumber(result, Ctl()->maSwingStart[channel - 1] ? 1.0f : 0.0f);
}

// Changes one bit of the player's input flags and leaves the rest; a player without an input is
// skipped with no report.
void DSetWiiRemoteLeftHand(int, int) {
    int player;
    if (!Ctl() || !Number(1, 1, 4, "setwiiremotelefthand", "player", &player)) return;
    Input* in = Ctl()->GetPlayerInput(player - 1);
    if (!in) return;
    if (VM::GetAsBool(2))
        in->flags |= INPUT_LEFT_HANDED;
    else
        in->flags &= ~INPUT_LEFT_HANDED;
}

// Needs no controller manager: the channel, here 0 to 3, goes straight to WPADSendStreamData. An
// unknown key sends nothing.
void DSendWiiSpeakerData(int, int) {
    int channel;
    if (!Number(2, 0, 3, "sendwiispeakerdata", "channel", &channel)) return;
    const u32 key = Key(1);
    for (int i = 0; i < 3; ++i)
        if (key == kSpeakerKeys[i]) WPADSendStreamData(channel, kSpeakerSounds[i], kSpeakerBytes);
}

struct ClassFn {
    const char* name;
    // One more than the last slot the function reads, or -1 for functions registered without a
    // fixed count.
    int params;
    VM::NativeFn fn;
};
constexpr ClassFn kFunctions[] = {
    {"scriptusecurrentbuttons", 2, DUseCurrentButtons},
    {"scriptuserepeatbuttons", 2, DUseRepeatButtons},
    {"setinputcb", -1, DSetInputCB},
    {"enablechannel", 2, DEnableChannel},
    {"enableallchannels", 1, DEnableAllChannels},
    {"disablechannel", 2, DDisableChannel},
    {"disableunusedchannels", 1, DDisableUnusedChannels},
    {"assignplayertochannel", 3, DAssignPlayerToChannel},
    {"autoassignplayerstochannels", 2, DAutoAssignPlayersToChannels},
    {"unassignallplayers", 1, DUnassignAllPlayers},
    {"unassignplayer", 2, DUnassignPlayer},
    {"getnumconnectedcontrollers", 1, DGetNumConnectedControllers},
    {"getplayerchannel", 2, DGetPlayerChannel},
    {"rumble", 4, DRumble},
    {"stoprumble", 1, DStopRumble},
    {"mapcontrol", -1, DMapControl},
    {"getcontrollerstatus", -1, DGetControllerStatus},
    {"ischannelconnected", 2, DIsChannelConnected},
    {"setnunchukenable", 3, DSetNunchukEnable},
    {"getswingdir", 2, DGetSwingDir},
    {"isstartswinging", 2, DIsStartSwinging},
    {"setwiiremotelefthand", 3, DSetWiiRemoteLeftHand},
    {"sendwiispeakerdata", 3, DSendWiiSpeakerData},
};
} // namespace

// Builds the class table on the first call and returns the same one afterwards. If the table
// cannot be made it returns null, and the next call tries again.
VM::VMObject* InputMgr::GetKestrelClass() {
    if (sClassTable) return sClassTable;
    sClassTable = VM::NewTable(nullptr);
    if (!sClassTable) return nullptr;
    // The lock is held until DestroyKestrelClass gives it back.
    VM::LockObject(sClassTable);
    char longName[64];
    for (const ClassFn& f : kFunctions) {
        // The longest name in the table makes 36 characters; a function name of more than 54 would
        // be cut.
        std::snprintf(longName, sizeof longName, "inputmgr_%s", f.name);
        DScriptMgr::AddClassFunction(sClassTable, f.name, longName, f.params, f.fn, nullptr);
    }
    return sClassTable;
}

// Unlocks while the VM still exists; once the VM is gone the pointer is just dropped. Clearing it
// lets GetKestrelClass build a new table later.
void InputMgr::DestroyKestrelClass() {
    if (!sClassTable) return;
    if (VM::IsCreated()) VM::UnlockObject(sClassTable);
    sClassTable = nullptr;
}
