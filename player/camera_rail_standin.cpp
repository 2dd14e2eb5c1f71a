/*
 * Eases the eye and look-at toward their goals at one fixed rate, without a descriptor, forward
 * lead, jump or extra target. Blend takes the other camera's view as the starting point for that
 * same easing, and Reset goes to the goals at once.
 */
#include "core/vector.h"
#include "player/camera_rail.h"
#include "render/cam.h"

namespace {
constexpr float kEyeHeight = 2.8f;
constexpr float kEaseRate = 4.0f; // per second
} // namespace

CameraRail::CameraRail(const Mtx_t* m) : BaseCamera(m) {
    mvClassKey = kTypeId;
    const V_t p{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    mvLookAt = mvLookAtGoal = p;
    mvEye = mvEyeGoal = V_t{{p.x, p.y + kEyeHeight, p.z}};
    if (mpCamera) mpCamera->cam.mode = 2;
}

bool CameraRail::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || BaseCamera::IsKestrelType(typeId);
}

void CameraRail::Update(PlayerInput*, float dt) {
    if (mnLocked || !mpCamera) return;
    // The share is held at 1 so that a long frame does not pass the goal: 0.1 s moves 0.4 of the
    // way, 0.25 s or more all of it.
    const float k = dt * kEaseRate < 1 ? dt * kEaseRate : 1;
    V_Lerp(&mvEye, &mvEye, &mvEyeGoal, k);
    V_Lerp(&mvLookAt, &mvLookAt, &mvLookAtGoal, k);
    mpCamera->cam.target = mvLookAt;
    ShakeUpdate(&mvEye, dt);
    mpCamera->cam.eye = mvEye;
    CamGame_Mtx(mpCamera, &mpCamera->mtx);
}

void CameraRail::Blend(const BaseCamera* from) {
    mpPrevCamera = from;
    if (!from || !mpCamera) return;
    if (from->GetCamera()) CamGame_Copy(mpCamera, from->GetCamera());
    const Mtx_t* m = from->GetCamToWorldMtx();
    mvEye = V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    mvLookAt = from->GetLookAt();
    mpCamera->cam.mode = 2;
}

void CameraRail::Reset(int) {
    mvEye = mvEyeGoal;
    mvLookAt = mvLookAtGoal;
}
