// "explosion": the blast of a level object. A person's damage listener asks it how much of its damage
// reaches a point. Stand-in until the damage components land: no factory makes one yet.
#pragma once
#include "core/components/component.h"

class ExplosionComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("explosion");
    using Component::Component;
    int GetType() override { return int(kTypeId); }
    // The damage at that squared distance from the centre: 0 while not active, the full damage when
    // the inner radius is the trigger's radius, else falling to 0 between the inner and outer radii.
    float CalcExplosionDamage(float squaredDistance) const;
    float GetDamage() const { return mfDamage; }

    f32 mfDamage = 0;
    f32 mfInnerRadius = 0, mfOuterRadius = 0;
    s32 mbActive = 0;
};
