// "rumble": tags its container's trigger with the "rumble" type; the player, each frame it is inside
// that trigger, rumbles its controller by its distance from the container.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"
#include "core/math_types.h"

struct RumbleParams {
    f32 innerradius; // full strength up to here
    f32 outerradius; // none from here on
    f32 strength;
};
static_assert(sizeof(RumbleParams) == 12);

class RumbleComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("rumble").Value();

    RumbleComponent(int name, ComponentContainer* container, const void* params = nullptr);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    // Full strength within the inner radius, falling linearly to 0 at the outer one.
    float CalculateRumbleStrength(const V_t* pos) const;
    RumbleParams& Params() { return mParams; }

  private:
    RumbleParams mParams{1, 5, 1};
};
