// "physicalproperty": the mass and material of the bodies its container's physical components make.
// Data only; never updated.
#pragma once
#include "core/components/component.h"

struct PhysicalPropertyParams {
    f32 mass;
    f32 friction;
    f32 restitution;
    f32 lineardamping;
    f32 angulardamping;
    f32 gravityFactor;   // taken only when not exactly 1.0
    u32 coll_quality;    // "quality_bullet": the kit's bullet quality; anything else automatic
    u32 neverdeactivate; // 1: the body never sleeps
};
static_assert(sizeof(PhysicalPropertyParams) == 32, "the physical property block is 32 bytes");

extern const ComponentStructDescEntry aPhysicalPropertyComponentStructDesc[8];

class PhysicalPropertyComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("physicalproperty");

    PhysicalPropertyComponent(int name, ComponentContainer* container, const void* params);
    // Lets its container be occluded again.
    ~PhysicalPropertyComponent() override;

    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Update(float dt) override {}

    // The container's component named "physicalproperty" (the name, not the type, is what the
    // simulated bodies look for), when it is one; null otherwise, with a report when it is another.
    static PhysicalPropertyComponent* Named(ComponentContainer* container);

    const PhysicalPropertyParams* Params() const { return &mvParams; }
    float GetMass() const { return mvParams.mass; }
    PhysicalPropertyParams* MutableParams() { return &mvParams; }

  private:
    PhysicalPropertyParams mvParams;
    [[maybe_unused]] u32 mvSpare = 0; // a word after the parameter block, kept 0
};

void PhysicalPropertyComponentFactoryForceLink();
