// "attackphantom": the volume of an attack that hits what it overlaps while its owner attacks.
// Stand-in until combat lands: the owner and the damage multiplier the person writes.
#pragma once
#include "core/components/component.h"

class PersonSim;

class AttackPhantomComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("attackphantom");
    AttackPhantomComponent(int name, ComponentContainer* container) : Component(name, container) {}
    int GetType() override { return int(kTypeId); }
    void Update(float) override {}
    bool IsDead() override { return false; }
    // kind 1: the owner is a person.
    void SetOwner(PersonSim* owner, int kind) {
        mpOwner = owner;
        mnOwnerKind = kind;
    }
    PersonSim* GetOwner() const { return mpOwner; }

    // Multiplies the damage of its hits (effects carrying a hit's damage over time).
    f32 mfDamageMultiplier = 1.0f;

  private:
    PersonSim* mpOwner = nullptr;
    int mnOwnerKind = 0;
};

void AttackPhantomComponentFactoryForceLink();
