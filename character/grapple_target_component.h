// A point the web shot can grab ("grappletarget"). Stand-in until the web shot lands: the fields the
// player reads.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"

class GrappleTargetComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("grappletarget").Value();

    GrappleTargetComponent(int name, ComponentContainer* container) : Component(name, container) {}
    int GetType() override { return int(kTypeId); }

    s32 mbEnabled = 1;
    s32 mnPromptText = 0;
    s32 mnSwingText = 0;
};
