// "attackphantom": the component whose phantom makes an attack's hits. Stand-in until the combat
// subsystem lands: its type, its owner and the damage multiplier the person writes.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"

class AttackPhantomComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("attackphantom");

    AttackPhantomComponent(int name, ComponentContainer* container) : Component(name, container) {}
    int GetType() override { return int(kTypeId); }
    void SetOwner(void* owner, int kind) {
        mpOwner = owner;
        mnOwnerKind = kind;
    }

    void* mpOwner = nullptr;
    s32 mnOwnerKind = 0;
    f32 mfDamageMultiplier = 1.0f;
};
