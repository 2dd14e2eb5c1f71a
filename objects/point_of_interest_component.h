// "pointofinterest": a point that persons may turn their heads to. Its container also carries a trigger
// with the "pointofinterest" group, through which persons' listeners find it. Stand-in until the level
// objects land: the fields persons read, filled from the archetype.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"

struct PointOfInterestParams {
    u32 interesttype; // name key matched against a person's interest list
    s32 priority;     // higher is looked at first
    f32 radius;       // seen by a person whose bone is this near
    f32 looktime;     // seconds looked at
    f32 resttime;     // seconds before it may be looked at again; negative: never again
    V_t targetoffset; // looked-at point in the container's space
};
static_assert(sizeof(PointOfInterestParams) == 32);

class PointOfInterestComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("pointofinterest");

    PointOfInterestComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Update(float) override {}
    bool IsDead() override { return false; }

    u32 GetInterestType() const { return mParams.interesttype; }
    s32 GetPriority() const { return mParams.priority; }
    f32 GetRadius() const { return mParams.radius; }
    f32 GetLookTime() const { return mParams.looktime; }
    f32 GetRestTime() const { return mParams.resttime; }
    const V_t* GetTargetOffset() const { return &mParams.targetoffset; }
    // The container's world matrix (identity without a container).
    const Mtx_t* GetContainerMtx() const;

    PointOfInterestParams mParams{};
};

void PointOfInterestComponentFactoryForceLink();
