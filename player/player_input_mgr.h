// The player input manager: the first step of every frame. It reads the controllers (through the
// script input manager), then updates each connected channel's player input, mirrors its values
// into the channel's script table and runs the channel's script input callbacks.
#pragma once
#include "character/player_input.h"
#include "core/script/desc_mgr.h"

class PlayerInputMgr : private DescMgr::Holder {
  public:
    static constexpr int kChannels = 4;

    static PlayerInputMgr* mpInstance;

    static void Create();
    static void Destroy();
    static void Update(float dt);
    static void UpdateScriptInput(int channel);
    // The player input bound to the record, or null for a record of no channel.
    static PlayerInput* GetPlayerInput(const Input* in);

    // Calls of Update so far, with or without an instance (boot loop checks).
    static int UpdateCountForTest();

    // Indexed by channel, not by player.
    PlayerInput maPlayerInput[kChannels];

  private:
    // A channel's "playerinput" record whose file a mission unloads is read on from a copy.
    void DescsGoing() override;
    PlayerInputDesc maKeptDesc[kChannels] = {};
};
