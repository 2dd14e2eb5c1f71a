// "pointofinterest": a point that persons may turn their heads to. It tags its container's trigger
// with the "pointofinterest" type, through which persons' listeners find it.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"

struct PointOfInterestParams {
    u32 type;          // name key matched against a person's interest list
    s32 priority;      // higher is looked at first
    f32 lookRange;     // seen by a person whose bone is this near
    f32 lookTime;      // seconds looked at
    f32 lookAgainTime; // seconds before it may be looked at again; negative: never again
    V_t offset;        // looked-at point in the container's space
};
static_assert(sizeof(PointOfInterestParams) == 32);

class PointOfInterestComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("pointofinterest");

    PointOfInterestComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float) override;
    bool IsDead() override { return false; }

    u32 GetInterestType() const { return mParams.type; }
    s32 GetPriority() const { return mParams.priority; }
    f32 GetRadius() const { return mParams.lookRange; }
    f32 GetLookRangeSq() const { return mfLookRangeSq; }
    f32 GetLookTime() const { return mParams.lookTime; }
    f32 GetRestTime() const { return mParams.lookAgainTime; }
    const V_t* GetTargetOffset() const { return &mParams.offset; }
    // The container's world matrix (identity without a container).
    const Mtx_t* GetContainerMtx() const;

    f32 mfLookRangeSq = 0;
    PointOfInterestParams mParams{};
};

void PointOfInterestComponentFactoryForceLink();
