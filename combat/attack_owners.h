// The attack-making components of weapons and effect containers, as far as their owner goes: a
// person binds each of its containers' attack phantoms, fire-and-forget launchers, particle attacks
// and lasers to itself (kind 1: a person) so that hits are credited to it. The particle attacks are
// a stand-in until they land: the owner is only remembered.
#pragma once
#include "combat/attack_phantom_component.h"
#include "combat/fire_and_forget_component.h"
#include "combat/laser_component.h"
#include "core/components/component.h"
#include "core/crc32.h"

class ParticleAttackComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("particleattack");
    using Component::Component;
    int GetType() override { return int(kTypeId); }
    void SetOwner(void* owner, int kind);
    void* mpOwner = nullptr;
    s32 mnOwnerKind = 0;
};
