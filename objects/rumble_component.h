// Controller rumble near an object ("rumble"). Stand-in until level objects land.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"
#include "core/math_types.h"

class RumbleComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("rumble").Value();

    RumbleComponent(int name, ComponentContainer* container) : Component(name, container) {}
    int GetType() override { return int(kTypeId); }
    // Full strength within the inner radius, falling linearly to 0 at the outer one.
    float CalculateRumbleStrength(const V_t* pos) const;

    f32 mfInner = 1, mfOuter = 5, mfStrength = 1;
};
