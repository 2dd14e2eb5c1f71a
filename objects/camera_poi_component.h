// A point the follow camera may turn to ("camerapointofinterest"). Stand-in until level objects
// land: the fields the player reads.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"

class CameraPOIComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("camerapointofinterest").Value();

    CameraPOIComponent(int name, ComponentContainer* container) : Component(name, container) {}
    int GetType() override { return int(kTypeId); }

    u32 mnEndMessage = 0;
    s32 mnPromptText = 0;
    s32 mnFocusText = 0;
};
