// The over-the-shoulder aim camera. Stand-in until aiming lands: it keeps its bone choice and yaw
// limits and sits behind the person's shoulder.
#pragma once
#include "player/base_camera.h"

class PersonSim;

class CameraAim : public BaseCamera {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("cameraaim");

    CameraAim(const Mtx_t* m, PersonSim* person);
    bool IsKestrelType(int typeId) const override;
    void Update(PlayerInput* input, float dt) override;
    void Blend(const BaseCamera*) override {}
    void Reset(int) override { mnSide = 1; }
    // The bone of that id bends with the pitch (0: none).
    void SetBoneIndex(int bone);
    void SetCameraAimLimits(float minPitch, float maxPitch, float low, float high);

    PersonSim* mpPerson;
    s32 mnBoneId = 0, mnBoneIndex = 0, mnSide = 1;
    s32 mbYawLimits = 0;
    f32 mfLimitCentre = 0, mfLimitLow = 0, mfLimitHigh = 0, mfYawOffset = 0;
    f32 mfMinPitch = 1.0471976f, mfMaxPitch = 2.268928f;
};
