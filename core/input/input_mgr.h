// The scripts' view of the controllers: one script table per channel refreshed each frame from the
// channel's input record, up to three script input functions per channel, and the script class
// "inputmgr" (channels, players, analog maps, rumble, swings, the remote speaker's sounds).
#pragma once
#include "core/script/vm.h"
#include "host/os/types.h"

struct Input;

class InputMgr {
  public:
    static constexpr int kChannels = 4;
    static constexpr int kCallbacks = 3;

    static InputMgr* mpInstance;

    static void Create();
    static void Destroy();
    // Reads the controllers (the system update) and refreshes the tables of the channels that are
    // connected and have a player.
    static void Update(float dt);
    static void UpdateScriptInput(int channel);
    // The table of the channel that owns the record, or null.
    static VM::VMObject* GetScriptInput(const Input* in);
    static void Render() {}
    static VM::VMObject* GetKestrelClass();
    static void DestroyKestrelClass();

    // Runs the channel's stored callbacks with (table, channel from 0, dt). A callback may add or
    // remove callbacks, itself included: each slot is read again before its call, and the function
    // called is held for the call.
    static void RunCallbacks(int channel, float dt);

    // The 32 button names, one per bit of the button word ("" for unnamed bits).
    static const char* const mInputButtonStrings[32];

    VM::VMObject* maTables[kChannels] = {};
    // Each stored function is locked while it is stored.
    VM::VMObject* maCallbacks[kChannels][kCallbacks] = {};
    u8 mvUseCurrentButtons = 0;
    u8 mvUseRepeatButtons = 0;

    // Stores or removes a callback as `setinputcb` does; false when the slots are full.
    bool SetCallback(int channel, VM::VMObject* fn, bool add);
    void ClearCallbacks(int channel);
};

// A bool or a number into a script table under its key.
void InputMgr_PutBool(VM::VMObject* table, u32 key, bool b);
void InputMgr_PutNumber(VM::VMObject* table, u32 key, f32 f);
