// The over-the-shoulder aim camera: while it is current the stick turns the person directly and tilts
// the view between two pitch limits, a bone of the person bends with the pitch, and the camera sits
// at an offset from that bone on one of two mirrored shoulder sides; a ray pulls it in front of what
// is in the way and may move it to the other shoulder. Its point is the average of the last five.
#pragma once
#include "core/script/desc_mgr.h"
#include "player/base_camera.h"

class PersonSim;

struct CamAimDesc {
    V_t campos;   // camera offset from the focus point, in the anchor's axes
    V_t focuspos; // focus point relative to the anchor
    f32 relatedangle;
    f32 minpitch, maxpitch; // radians; pi/2 looks level
    f32 turnspeed, pitchspeed;
    f32 switchratio;
};
static_assert(sizeof(CamAimDesc) == 48, "a cameraaim descriptor is 48 bytes");

void CamAimDesc_Register();
void CamAimDesc_Fixup(void* record);
// The descriptor named "cameraaim" (any type), or (reported) a record of the defaults. Never null.
CamAimDesc* CamAimDesc_Find();

class CameraAim : public BaseCamera, private DescMgr::Holder {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("cameraaim");
    static constexpr int kHistory = 5;

    CameraAim(const Mtx_t* m, PersonSim* person);
    bool IsKestrelType(int typeId) const override;
    void Update(PlayerInput* input, float dt) override;
    void Blend(const BaseCamera*) override { Reset(0); }
    void Reset(int) override;
    void SetSpeed(float) override {}
    // The bone of that id bends with the pitch (0: none).
    void SetBoneIndex(int bone);
    void SetCameraAimLimits(float minPitch, float maxPitch, float low, float high);
    // The camera point of this frame before averaging.
    const V_t& GetNewestPoint() const { return mavHistory[0]; }

    s32 mnBoneId = 0, mnBoneIndex = 0, mnLastTurn = 0, mnSide = 1;
    s32 mbYawLimits = 0;
    f32 mfPitch = 1.5707964f;
    f32 mfLimitCentre = 0, mfLimitLow = 0, mfLimitHigh = 0, mfYawOffset = 0;
    V_t mavHistory[kHistory] = {};
    PersonSim* mpPerson;
    CamAimDesc* mpAimDesc;
    CamAimDesc mKeptAimDesc{}; // a copy of the record when its file went while the camera lived

  private:
    void DescsGoing() override;
};
