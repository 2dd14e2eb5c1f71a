// "attackattributes": the attributes every attack of its container carries (a projectile, a trap, a
// weapon); an attack phantom of the container uses this table instead of its attack definition's.
#pragma once
#include "combat/attack_attributes.h"
#include "core/components/component.h"

class AttackAttributesComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("attackattributes");

    AttackAttributesComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    AttackAttributesTable* GetAttackAttributesTable() { return &mTable; }

    u32 mnList = 0; // the archetype's list: its word count, then name key and factor, pair by pair
    AttackAttributesTable mTable;
};

void AttackAttributesComponentFactoryForceLink();
