// The fixed camera: eye and look-at point at fixed offsets in the followed player's own frame
// (left, up and forward axes: rows 0, 1 and 2 of the player matrix), reached with a simple lag.
#pragma once
#include "player/base_camera.h"

struct FixedCamDesc;

class CameraFixed : public BaseCamera {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("camerafixed");

    explicit CameraFixed(const Mtx_t* m);

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    void Update(PlayerInput* input, float dt) override;
    void Blend(const BaseCamera* from) override;
    void Reset(int) override;
    void DoAction(PlayerModes) override {}

    void SetCamOffsets(float left, float up, float fwd) {
        mfCamLeftOffset = left, mfCamUpOffset = up, mfCamFwdOffset = fwd;
    }
    void SetLookAtOffsets(float left, float up, float fwd) {
        mfLookAtLeftOffset = left, mfLookAtUpOffset = up, mfLookAtFwdOffset = fwd;
    }
    void SetLagTime(float t) { mfLagTime = t; }
    void SetCamOffset(int axis, float v) { (&mfCamLeftOffset)[axis] = v; }   // 0 left, 1 up, 2 forward
    void SetLookAtOffset(int axis, float v) { (&mfLookAtLeftOffset)[axis] = v; }
    // The eye; the lag then starts from there.
    void SetPos(const V_t& eye);
    const V_t& GetPos() const;

  private:
    void Goals(V_t* eye, V_t* lookAt) const;

    f32 mfCamLeftOffset, mfCamUpOffset, mfCamFwdOffset;
    f32 mfLookAtLeftOffset, mfLookAtUpOffset, mfLookAtFwdOffset;
    f32 mfLagTime;
    const FixedCamDesc* mpFixedDesc;
};
