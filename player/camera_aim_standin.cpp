/*
 * Gives a simple over-the-shoulder view: Update places the eye and target straight from the
 * person's matrix and mnSide, without reading the input. SetBoneIndex and SetCameraAimLimits store
 * their settings in the camera's fields, and choosing a bone also returns the camera to side 1.
 */
#include <cmath>

#include "anim/bone_array.h"
#include "anim/character.h"
#include "character/person_sim.h"
#include "player/camera_aim.h"
#include "render/cam.h"

namespace {
constexpr float kTwoPi = 6.2831853f;
} // namespace

CameraAim::CameraAim(const Mtx_t* m, PersonSim* person) : BaseCamera(m), mpPerson(person) {
    mvClassKey = kTypeId;
    if (mpCamera) mpCamera->cam.mode = 1;
}

bool CameraAim::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || BaseCamera::IsKestrelType(typeId);
}

void CameraAim::Update(PlayerInput*, float dt) {
    if (mnLocked || !mpCamera || !mpPerson) return;
    const auto& m = mpPerson->mMtx.m;
    // Heights are added along world y, so they do not tilt with the person. At the origin with an
    // identity matrix and side 1, the eye is at (0.6, 1.8, -2.5) and the target at (0, 1.5, 4).
    V_t eye{{m[3][0] - 2.5f * m[2][0] + 0.6f * m[0][0] * float(mnSide), m[3][1] + 1.8f,
             m[3][2] - 2.5f * m[2][2] + 0.6f * m[0][2] * float(mnSide)}};
    mpCamera->cam.target = V_t{{m[3][0] + 4 * m[2][0], m[3][1] + 1.5f, m[3][2] + 4 * m[2][2]}};
    ShakeUpdate(&eye, dt);
    mpCamera->cam.mode = 2;
    mpCamera->cam.eye = eye;
    CamGame_Mtx(mpCamera, &mpCamera->mtx);
}

void CameraAim::SetBoneIndex(int bone) {
    mnBoneId = bone;
    if (mpPerson && mpPerson->mpCharacter) {
        const BoneArray* bones = mpPerson->mpCharacter->GetBones(0);
        for (int i = 0, n = bones ? BoneArray_NumBones(bones) : 0; i < n; ++i)
            if (BoneArray_Bone(bones, i)->type == bone) {
                mnBoneIndex = i;
                break;
            }
    }
    mnSide = 1;
}

void CameraAim::SetCameraAimLimits(float minPitch, float maxPitch, float low, float high) {
    // Two zero pitches switch the yaw limits off and restore the default pitch range.
    if (minPitch == 0 && maxPitch == 0) {
        mfMinPitch = 1.0471976f, mfMaxPitch = 2.268928f;
        mfLimitLow = mfLimitHigh = mfYawOffset = 0;
        mbYawLimits = 0;
        return;
    }
    float a = mpPerson ? std::fmod(mpPerson->mfAngle, kTwoPi) : 0;
    // Brings the centre into 0 to two pi, as fmod leaves negative angles negative: -0.5 becomes
    // 5.783.
    if (a < 0) a += kTwoPi;
    mfLimitCentre = a;
    mfMinPitch = minPitch, mfMaxPitch = maxPitch;
    mfLimitLow = low, mfLimitHigh = high, mfYawOffset = 0;
    mbYawLimits = 1;
}
