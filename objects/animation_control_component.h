// An object that takes the player's controller ("animationcontrol"). Stand-in until level objects
// land: the fields the player reads, the interaction's start and stop and the direction input.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"

class Player;

class AnimationControlComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("animationcontrol").Value();

    AnimationControlComponent(int name, ComponentContainer* container) : Component(name, container) {}
    int GetType() override { return int(kTypeId); }
    void StartInteraction(Player* player);
    // Ends the interaction of that player (any when null).
    void StopInteraction(Player* player);
    void UpdateDirInput(float x, float y);

    s16 mnEnabled = 1;
    s16 mnInUse = 0;
    Player* mpPlayer = nullptr;
    s32 mnCancel = 0; // Z ends the interaction when nonzero
    f32 mfDirX = 0, mfDirY = 0;
};
