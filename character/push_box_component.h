// A box the person can push about freely ("pushboxfreeform"). Stand-in until the push box lands: the
// fields the player reads.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"

class PushBoxFreeFormComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("pushboxfreeform").Value();

    PushBoxFreeFormComponent(int name, ComponentContainer* container) : Component(name, container) {}
    int GetType() override { return int(kTypeId); }

    s32 mnInUse = 0;
    u32 mbEnabled = 1;
    f32 mfGrabRadius = 1;
    s32 mnPromptText = 0;
};
