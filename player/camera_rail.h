// The rail camera: scripts steer its eye and look-at goals from rails placed in the level (containers
// with a "railcamera" component) and the players' position; each frame it eases toward the goals,
// leads the look-at ahead of a moving player, frames an extra target, bobs with jumps and shakes.
// Taking over from another camera it first travels to its goals (the blend).
#pragma once
#include "core/script/desc_mgr.h"
#include "player/base_camera.h"

struct RailCamDesc {
    f32 forwardoffset;
    f32 lagfactor;
    f32 movetransitionspeed;
    f32 stoptransitionspeed;
};
static_assert(sizeof(RailCamDesc) == 16, "a railcamera descriptor is 16 bytes");

void RailCamDesc_Register();
// The "railcamera" descriptor of that name, or (reported) its defaults. Never null.
const RailCamDesc* RailCamDesc_Find(const char* name);

class CameraRail : public BaseCamera, private DescMgr::Holder {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("camerarail");
    enum : u32 { FLAG_FROM_FOLLOW = 0x4 }; // took over from the follow camera
    // Just under 30 degrees: a larger turn of view at the take-over cuts (or lets the follow camera turn).
    static constexpr float kBlendYawLimit = 0.5235464f;

    explicit CameraRail(const Mtx_t* m);
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    void Update(PlayerInput* input, float dt) override;
    void Blend(const BaseCamera* from) override;
    void Reset(int keep) override;
    void DoAction(PlayerModes mode) override;
    void SetSpeed(float s) override { mfReportedSpeed = s; }
    void SetUpJump(float jump, float doubleJump, float extraGravity) {
        mfJumpSpeed = jump, mfDoubleJumpSpeed = doubleJump, mfJumpExtraGravity = extraGravity;
    }
    void SetMaxSpeed(float s) { mfMaxSpeed = s; }
    bool IsBlending() const { return mpPrevCamera != nullptr; }
    const V_t& GetEye() const { return mvEye; }
    // Recomputes the reference point from the players' centre and the extra target.
    void CalcRefPoint();

    V_t mvEye{}, mvEyeGoal{}, mvLookAtGoal{};
    V_t mvExtraTarget{}, mvRefPoint{};
    f32 mfExtraWeight = 0, mfExtraRange = 0, mfExtraPush = 0, mfExtraDrop = 0, mfExtraMaxDist = 0;
    u32 mnFlags = 0;
    s32 mbLookAtOnRail = 0;
    f32 mfBlendTime = 0;
    f32 mfLookAtYOffset = 0;
    f32 mfJumpSpeed = 0, mfDoubleJumpSpeed = 0, mfJumpExtraGravity = 0;
    f32 mfJumpHeight = 0, mfJumpVel = 0, mfJumpTime = 0, mfJumpDuration = 0;
    f32 mfForwardOffset = 0;
    f32 mfSpeed = 0, mfReportedSpeed = 0, mfMaxSpeed = 10;
    s32 mbDoubleJumped = 0;
    s32 mnSnapFrames = 0;
    const RailCamDesc* mpRailDesc = nullptr;
    RailCamDesc mKeptRailDesc{}; // a copy of the record when its file went while the camera lived

  private:
    void DescsGoing() override;
    void UpdateBlend(PlayerInput* input, float dt);
    void UpdateNormal(float dt);
    void AddForwardLead();
    void FollowPlayer();
};
