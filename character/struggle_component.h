// A struggle offered to the player ("struggle"). Stand-in until the struggle lands: the fields the
// player reads.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"

class StruggleComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("struggle").Value();

    StruggleComponent(int name, ComponentContainer* container) : Component(name, container) {}
    int GetType() override { return int(kTypeId); }

    u8 mbEnabled = 1;
    u32 mnCondition = 0;          // script function key; 0 none
    s32 mbConditionGetsTable = 0; // the condition gets the container's script table
    s32 mbAutoStart = 0;
    s32 mnPromptText = 0;
};
