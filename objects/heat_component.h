// "heat": how warm an object looks to heat vision; a person sets the factor of its container's one.
// Stand-in until the level objects land: the factor, and the "heat" type on its container's trigger
// (the player's attack targets are found by it).
#pragma once
#include "core/components/component.h"

class HeatComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("heat");
    HeatComponent(int name, ComponentContainer* container) : Component(name, container) {}
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float) override {}
    bool IsDead() override { return false; }
    void SetFactor(float f) { mfFactor = f; }
    float GetFactor() const { return mfFactor; }

  private:
    float mfFactor = 1.0f;
};

void HeatComponentFactoryForceLink();
