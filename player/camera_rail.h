// The rail camera: scripts steer its eye and look-at goals along rails placed in the level.
// Stand-in until rails land: it eases toward goals that stay where the camera was made.
#pragma once
#include "player/base_camera.h"

class CameraRail : public BaseCamera {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("camerarail");
    enum : u32 { FLAG_FROM_FOLLOW = 0x4 }; // took over from the follow camera

    explicit CameraRail(const Mtx_t* m);
    bool IsKestrelType(int typeId) const override;
    void Update(PlayerInput* input, float dt) override;
    void Blend(const BaseCamera* from) override;
    void Reset(int smooth) override;
    void SetSpeed(float s) override { mfReportedSpeed = s; }
    void SetUpJump(float jump, float doubleJump, float extraGravity) {
        mfJumpSpeed = jump, mfDoubleJumpSpeed = doubleJump, mfJumpExtraGravity = extraGravity;
    }
    void SetMaxSpeed(float s) { mfMaxSpeed = s; }

    u32 mnFlags = 0;
    V_t mvEye{}, mvEyeGoal{}, mvLookAtGoal{};
    f32 mfReportedSpeed = 0, mfMaxSpeed = 10;
    f32 mfJumpSpeed = 0, mfDoubleJumpSpeed = 0, mfJumpExtraGravity = 0;
};
