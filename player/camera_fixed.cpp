/*
 * Keeps a camera at set offsets from the player's matrix, looking at a second point set the same
 * way. Goals works out both points; Update glides toward them with a lag, while Reset and Blend
 * jump to them at once. The player's matrix must be current before any of these runs, as the goals
 * are built from it alone.
 */
#include "player/camera_fixed.h"

#include "core/vector.h"
#include "player/camera_descs.h"
#include "render/cam.h"

CameraFixed::CameraFixed(const Mtx_t* m) : BaseCamera(m) {
    mvClassKey = kTypeId;
    mpFixedDesc = FixedCamDesc_Find("fixedcamera");
    // Update and Goals work from these copies and do not go back to the record.
    mfCamLeftOffset = mpFixedDesc->camleftoffset;
    mfCamUpOffset = mpFixedDesc->camupoffset;
    mfCamFwdOffset = mpFixedDesc->camfwdoffset;
    mfLookAtLeftOffset = mpFixedDesc->lookatleftoffset;
    mfLookAtUpOffset = mpFixedDesc->lookatupoffset;
    mfLookAtFwdOffset = mpFixedDesc->lookatfwdoffset;
    mfLagTime = mpFixedDesc->LagTime;
    if (mpCamera) mpCamera->cam.mode = 2;
    // Comes last because it needs the offsets and the camera mode set above.
    Reset(0);
}

bool CameraFixed::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || BaseCamera::IsKestrelType(typeId);
}

void CameraFixed::Goals(V_t* eye, V_t* lookAt) const {
    const auto& m = mvPlayerMtx.m;
    // The offsets follow the player's own axes, so they turn and tilt with the player. With the
    // default offsets and an identity matrix, the eye goes to (0, 5, -10) and the look-at point to
    // (0, 3, 15).
    for (int i = 0; i < 3; ++i) {
        (&eye->x)[i] =
            m[3][i] + m[2][i] * mfCamFwdOffset + m[1][i] * mfCamUpOffset + m[0][i] * mfCamLeftOffset;
        (&lookAt->x)[i] =
            m[3][i] + m[2][i] * mfLookAtFwdOffset + m[1][i] * mfLookAtUpOffset + m[0][i] * mfLookAtLeftOffset;
    }
}

void CameraFixed::Update(PlayerInput*, float dt) {
    if (mnLocked || !mpCamera) return;
    V_t eye, at;
    Goals(&eye, &at);
    Cam& c = mpCamera->cam;
    // Not limited to 1: a lag shorter than the frame passes the goal. One shorter than half the frame
    // would pass it by more than it was away, swinging ever wider each frame: the camera takes its goals.
    if (mfLagTime > 0 && dt / mfLagTime < 2) {
        // With a lag of 0.25 and a frame of 1/60 second, k is about 0.067, so roughly 93 percent
        // of the distance is left after the frame.
        const float k = dt / mfLagTime;
        V_Lerp(&c.eye, &c.eye, &eye, k);
        V_Lerp(&c.target, &c.target, &at, k);
    } else {
        c.eye = eye;
        c.target = at;
    }
    CamGame_Mtx(mpCamera, &mpCamera->mtx);
}

void CameraFixed::Blend(const BaseCamera* from) {
    if (from) {
        // Taken over before Reset, which would otherwise jump to goals around an outdated player
        // position.
        mvPlayerMtx = *from->GetPlayerMtx();
        mvLookAt = from->GetLookAt();
    }
    Reset(0);
}

void CameraFixed::Reset(int) {
    if (!mpCamera) return;
    // Unlike Update, this also moves a locked camera.
    Goals(&mpCamera->cam.eye, &mpCamera->cam.target);
    CamGame_Mtx(mpCamera, &mpCamera->mtx);
}

void CameraFixed::SetPos(const V_t& eye) {
    // Moves the eye alone and does not rebuild the matrix; the next unlocked Update starts its
    // glide from here.
    if (mpCamera) mpCamera->cam.eye = eye;
}

const V_t& CameraFixed::GetPos() const {
    static const V_t kNone{};
    // The reference points into the camera object and must not outlive it; without a camera it is
    // a shared zero vector.
    return mpCamera ? mpCamera->cam.eye : kNone;
}
