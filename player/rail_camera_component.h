// "railcamera": a rail placed in the level, a spline (the position track of its placed instance) in
// its container's space. The rail camera asks it for the point closest to a position, that point's
// time along the rail and the point at a time. The current time glides toward the last closest time
// at "movespeed", so the camera moves along the rail instead of jumping.
#pragma once
#include "objects/level_component.h"

struct AnimTrack;

struct RailCameraParams {
    u32 isActive;
    u32 startMessage;
    u32 stopMessage;
    f32 unread0; // key 0x20349034: read by nothing here
    f32 unread1; // key 0x8619D141
    f32 moveSpeed; // rail time per second
    f32 railLength; // metres from end to end: offsets along the rail are measured in them
};
static_assert(sizeof(RailCameraParams) == 28);

class RailCameraComponent : public BlockComponent<RailCameraParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("railcamera");

    RailCameraComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    void TurnOn();
    void TurnOff() { mbOn = 0; }
    bool IsOn() const { return mbOn != 0; }
    // The rail point closest to worldPos (world space) at the current time; the closest time becomes
    // the target. False (out untouched) without a rail.
    bool GetClosestPosition(V_t* out, const V_t* worldPos);
    // The current time as a share of the rail's span, after the same search; -1 without a rail.
    float GetClosestTime(const V_t* worldPos);
    // The point at the share t of the rail's span.
    bool GetPositionAtTime(V_t* out, float t);
    bool FindClosestPoint(const V_t* worldPos, float* time, float* distance);
    bool CalcPosition(float* time, u16* cursor, V_t* out);
    // Forgets the remembered times (the rail camera's "reset").
    void ResetTimes() { mfCurrentTime = mfTargetTime = -1; }
    float GetSpan() const;
    float GetRailLength() const { return mParams.railLength; }
    const AnimTrack* GetTrack() const { return mpTrack; }
    float GetCurrentTime() const { return mfCurrentTime; }
    float GetTargetTime() const { return mfTargetTime; }
    // For tests: a rail of one's own.
    void SetTrack(const AnimTrack* t) { mpTrack = t; }

  private:
    const AnimTrack* mpTrack = nullptr;
    u16 mnCursor = 0;
    s32 mbOn = 0;
    f32 mfCurrentTime = -1, mfTargetTime = -1;
};
