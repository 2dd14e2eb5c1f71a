// "health": hit points of a level object, damaged by the attacks its attack listeners accept.
// Stand-in until the damage components land: no factory makes one yet, so attack listeners find none.
#pragma once
#include "core/components/component.h"

class HealthComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("health");
    using Component::Component;
    int GetType() override { return int(kTypeId); }
    void HitByAttack(float damage);
};
