/*
 * Eases a stored eye and look-at toward goals that scripts set, then hands the view to the render
 * camera. Blend copies another camera's view, after which Update runs UpdateBlend until the travel
 * ends, and UpdateNormal from then on. Both call FollowPlayer before AddForwardLead, because the
 * first writes the look-at goal afresh and the second adds to it. CalcRefPoint gives scripts the
 * point they measure rails against.
 */
#include "player/camera_rail.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/vector.h"
#include "player/rail_camera_component.h"
#include "character/time_scale.h"
#include "host/os/os.h"
#include "player/ballnchain_camera.h"
#include "player/player_mgr.h"
#include "render/cam.h"

namespace {
constexpr float kPi = 3.14159265f;
constexpr float kEyeHeight = 2.8f;
constexpr float kGravity2 = 19.6f;
constexpr int kResetSnapFrames = 5;

const DescriptorEntry aRailRows[] = {
    Desc::Group("settings"),
    Desc::Float(DESC_FLOAT, "forwardoffset", offsetof(RailCamDesc, forwardoffset), 0, 0, 1000),
    Desc::Float(DESC_FLOAT, "lagfactor", offsetof(RailCamDesc, lagfactor), 0.1f, 0.0001f, 10),
    Desc::Float(DESC_FLOAT, "movetransitionspeed", offsetof(RailCamDesc, movetransitionspeed), 1, 1, 5),
    Desc::Float(DESC_FLOAT, "stoptransitionspeed", offsetof(RailCamDesc, stoptransitionspeed), 1, 1, 5),
};

float Length(const V_t& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Moves cur toward goal by at most step; true when it arrived.
bool MoveToward(V_t& cur, const V_t& goal, float step) {
    V_t d;
    V_SubV(&d, &goal, &cur);
    const float l = Length(d);
    // The second test catches a distance of 0, which the division below could not take. With 5
    // left and a step of 2, cur moves 2/5 of the way.
    if (l <= step || !(l > 0)) {
        cur = goal;
        return true;
    }
    V_AddVK(&cur, &cur, &d, step / l);
    return false;
}

// Brings the difference of two angles into -pi..pi: 4 becomes 4 - 6.28 = -2.28. One turn is
// enough, since two atan2 results differ by at most 2 pi.
float WrapDelta(float d) {
    if (std::fabs(d) > kPi) d = (d > 0 ? 1.0f : -1.0f) * (std::fabs(d) - 2 * kPi);
    return d;
}

V_t PlayerPos(const Mtx_t* m) {
    return V_t{{m->m[3][0], m->m[3][1], m->m[3][2]}};
}
} // namespace

void RailCamDesc_Register() {
    DescMgr::RegisterType(int(Cinder::Crc32("railcamera").Value()), "railcamera", nullptr, nullptr,
                          int(sizeof(RailCamDesc)), aRailRows, int(sizeof aRailRows / sizeof aRailRows[0]), nullptr);
    DescMgr::CheckRanges(int(Cinder::Crc32("railcamera").Value()));
}

const RailCamDesc* RailCamDesc_Find(const char* name) {
    if (DescMgr::mpMgr)
        if (const auto* d = static_cast<const RailCamDesc*>(
                DescMgr::FindID(int(Cinder::Crc32(name).Value()), int(Cinder::Crc32("railcamera").Value()))))
            return d;
    // One static record serves each name that is not found, also while there is no manager. It
    // lasts as long as the program, so a camera may keep the pointer.
    static RailCamDesc defaults;
    static bool made = false;
    if (!made) {
        std::memset(&defaults, 0, sizeof defaults);
        DescMgr::SetDefaults(&defaults, aRailRows, int(sizeof aRailRows / sizeof aRailRows[0]), 0);
        made = true;
    }
    if (DescMgr::FirstMiss(Cinder::Crc32(name).Value(), Cinder::Crc32("railcamera").Value()))
        OSReport("Camera: railcamera descriptor \"%s\" is not loaded, its defaults are used\n", name);
    return &defaults;
}

void CameraRail::DescsGoing() {
    // Once the camera reads its own copy, later notices end here.
    if (mpRailDesc == &mKeptRailDesc || !DescMgr::IsGoing(mpRailDesc)) return;
    mKeptRailDesc = *mpRailDesc;
    mpRailDesc = &mKeptRailDesc;
}

CameraRail::CameraRail(const Mtx_t* m) : BaseCamera(m) {
    mvClassKey = kTypeId;
    mpRailDesc = RailCamDesc_Find("railcamera");
    mfForwardOffset = mpRailDesc->forwardoffset;
    const V_t p = PlayerPos(m);
    mvLookAt = mvLookAtGoal = p;
    mvEye = mvEyeGoal = V_t{{p.x, p.y + kEyeHeight, p.z}};
    if (mpCamera) {
        mpCamera->cam.mode = 2;
        mpCamera->cam.eye = mvEye;
        mpCamera->cam.target = mvLookAt;
        CamGame_Mtx(mpCamera, &mpCamera->mtx);
    }
}

bool CameraRail::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || BaseCamera::IsKestrelType(typeId);
}

void CameraRail::Blend(const BaseCamera* from) {
    // Update tests this pointer only for null, so a null from skips the travel and leads straight
    // to UpdateNormal.
    mpPrevCamera = from;
    if (!from || !mpCamera) return;
    if (from->GetCamera()) CamGame_Copy(mpCamera, from->GetCamera());
    mvEye = PlayerPos(from->GetCamToWorldMtx());
    mvLookAt = from->GetLookAt();
    mpCamera->cam.mode = 2;
}

void CameraRail::Reset(int keep) {
    if (!keep) mnSnapFrames = kResetSnapFrames;
}

void CameraRail::DoAction(PlayerModes mode) {
    BaseCamera::DoAction(mode);
    if (mode != PLAYERMODE_JUMP) return;
    // A negative height means that no jump is running; a request during a jump can only become a
    // double jump.
    if (mfJumpHeight < 0) {
        mfJumpVel = mfJumpSpeed;
        mfJumpHeight = mfJumpTime = 0;
        mbDoubleJumped = 0;
        const float g = 9.8f - mfJumpExtraGravity;
        mfJumpDuration = g > 0 ? 2 * mfJumpSpeed / g : 0;
        return;
    }
    if (mbDoubleJumped || !(mfJumpDuration > 0)) return;
    // The double jump is taken once per jump, in its middle part: with speed 10 and extra gravity
    // -10.2, g is 20, the duration 1 s and the window 0.3 to 0.7 s. If g is not positive the
    // duration is 0 and there is no double jump.
    const float share = mfJumpTime / mfJumpDuration;
    if (share > 0.3f && share < 0.7f) {
        mbDoubleJumped = 1;
        mfJumpVel += mfDoubleJumpSpeed;
    }
}

void CameraRail::CalcRefPoint() {
    const V_t* centre = PlayerMgr::GetPos(-1);
    mvRefPoint = centre ? *centre : PlayerPos(GetPlayerMtx());
    // A weight of 0.25 with the centre at x 0 and the target at x 8 gives x 2.
    if (mfExtraWeight > 0)
        for (int i = 0; i < 3; ++i)
            (&mvRefPoint.x)[i] = (1 - mfExtraWeight) * (&mvRefPoint.x)[i] + mfExtraWeight * (&mvExtraTarget.x)[i];
}

void CameraRail::FollowPlayer() {
    if (mbLookAtOnRail) return;
    mvLookAtGoal = PlayerPos(GetPlayerMtx());
    mvLookAtGoal.y += mfLookAtYOffset;
}

void CameraRail::AddForwardLead() {
    if (!(mfMaxSpeed > 0)) return;
    const Mtx_t* m = GetPlayerMtx();
    // An offset of 4 at speed 5 of 10 leads by 2 along the player's forward axis.
    const float k = mfForwardOffset * (mfSpeed / mfMaxSpeed);
    for (int i = 0; i < 3; ++i)
        (&mvLookAtGoal.x)[i] += k * m->m[2][i];
}

void CameraRail::Update(PlayerInput* input, float dt) {
    if (mnLocked || !mpCamera) return;
    if (mpPrevCamera)
        UpdateBlend(input, dt);
    else
        UpdateNormal(dt);
}

void CameraRail::UpdateBlend(PlayerInput* input, float dt) {
    FollowPlayer();
    AddForwardLead();
    const float a1 = std::atan2(mvLookAt.x - mvEye.x, mvLookAt.z - mvEye.z);
    const float a2 = std::atan2(mvLookAtGoal.x - mvEyeGoal.x, mvLookAtGoal.z - mvEyeGoal.z);
    const float delta = WrapDelta(a2 - a1);
    int moving;
    if (std::fabs(delta) > kBlendYawLimit) {
        auto* follow = static_cast<BallNChainCamera*>(PlayerMgr::GetCamera(PlayerMgr::CAM_FOLLOW));
        if ((mnFlags & FLAG_FROM_FOLLOW) && follow && follow != static_cast<BaseCamera*>(this)) {
            // The follow camera turns toward the goal and carries the eye round.
            follow->SetPendingTurn(delta > 0 ? -1.0f : 1.0f);
            follow->SetPlayerMtx(GetPlayerMtx());
            follow->Update(input, dt);
            mvEye = follow->GetPos();
        } else {
            mvLookAt = mvLookAtGoal;
            mvEye = mvEyeGoal;
        }
        // After a cut nothing is left to travel and the blend ends below; while the follow camera
        // turns, its flag keeps the blend going.
        moving = 0;
    } else {
        mnFlags &= ~u32(FLAG_FROM_FOLLOW);
        moving = 2;
        const float s = mpRailDesc->movetransitionspeed;
        V_t d1, d2;
        V_SubV(&d1, &mvEyeGoal, &mvEye);
        V_SubV(&d2, &mvLookAtGoal, &mvLookAt);
        // With l1 10, l2 5 and s 2, the look-at rate r is 1 and both take 5 seconds. An eye
        // already at its goal gives a huge rate, so the look-at arrives at once.
        const float l1 = Length(d1), l2 = Length(d2);
        // The look-at moves at the rate that makes it arrive with the eye.
        const float r = l1 > 0 ? l2 * s / l1 : 1e30f;
        AddForwardLead();
        mpCamera->cam.target = mvLookAt;
        CamGame_Mtx(mpCamera, &mpCamera->mtx);
        if (MoveToward(mvEye, mvEyeGoal, s * dt)) --moving;
        if (MoveToward(mvLookAt, mvLookAtGoal, r * dt)) --moving;
    }
    ShakeUpdate(&mvEye, dt);
    mpCamera->cam.target = mvLookAt;
    // A snap count of exactly 1 ends the blend wherever the view is, and the count is left for the
    // next UpdateNormal, which then snaps to the goals. The 5 set by Reset does not end a blend.
    if (mnSnapFrames == 1 || (moving <= 0 && !(mnFlags & FLAG_FROM_FOLLOW))) {
        mpPrevCamera = nullptr;
        CamGame_Mtx(mpCamera, &mpCamera->mtx);
    }
}

void CameraRail::UpdateNormal(float dt) {
    if (TimeScale::mvMultiplier == 0.0f) dt = TimeScale::GetUnscaledDelta();
    const float lag = mpRailDesc->lagfactor;
    // With 0.5 s set and frames of 0.1 s the weights are 0.25, 0.33, 0.5 and 1, an even motion
    // toward goals that stand still. Pending snap frames go first and leave the blend time as it
    // is.
    if (mfBlendTime > 0 && mnSnapFrames == 0) {
        mfBlendTime -= dt;
        // dt / time left, within 0..1: a time that ends on this frame (0 left) lands on the goals, one
        // that ends inside it (below 0) moves nothing.
        float w = mfBlendTime > 0 ? dt / mfBlendTime : mfBlendTime == 0 ? 1.0f : 0.0f;
        if (w > 1) w = 1;
        V_Lerp(&mvEye, &mvEye, &mvEyeGoal, w);
        V_Lerp(&mvLookAt, &mvLookAt, &mvLookAtGoal, w);
    } else if (lag > 0 && mnSnapFrames == 0) {
        V_Lerp(&mvEye, &mvEye, &mvEyeGoal, lag * dt);
        V_Lerp(&mvLookAt, &mvLookAt, &mvLookAtGoal, lag * dt);
    } else {
        mvEye = mvEyeGoal;
        mvLookAt = mvLookAtGoal;
        if (mnSnapFrames > 0) --mnSnapFrames;
    }
    if (mfBlendTime < 0) mfBlendTime = 0;

    // This comes after the easing, so the goal built here is what the next update eases toward,
    // unless a script sets it meanwhile.
    FollowPlayer();
    if (mfForwardOffset > 0) {
        const float target = mfReportedSpeed > 0.1f ? mfMaxSpeed : 0.0f;
        // The speed used for the lead ramps instead of jumping: with maximum 10, transition speed
        // 1 and dt 0.05 it changes by 0.5 a frame. Within 0.1 it takes the target value, so it
        // does not swing around it.
        if (std::fabs(target - mfSpeed) > 0.1f) {
            if (target > mfSpeed)
                mfSpeed += mfMaxSpeed * dt * mpRailDesc->movetransitionspeed;
            else
                mfSpeed -= mfMaxSpeed * dt * mpRailDesc->stoptransitionspeed;
        } else {
            mfSpeed = target;
        }
    }
    AddForwardLead();

    if (mfExtraWeight > 0) {
        const V_t v{{mvLookAt.x - mvEye.x, mvLookAt.y - mvEye.y, mvLookAt.z - mvEye.z}};
        // The eye is put in line with the reference point and the look-at, beyond the look-at,
        // keeping its height and its level distance H. With the reference at x 0, the look-at at x
        // 6 and a maximum of 4, the look-at comes in to x 4, and an H of 5 puts the eye at x 9.
        const float h = v.y, H = std::sqrt(v.x * v.x + v.z * v.z);
        V_t u{{mvLookAt.x - mvRefPoint.x, 0, mvLookAt.z - mvRefPoint.z}};
        const float lu = Length(u);
        V_t un{};
        if (lu > 0) un = V_t{{u.x / lu, 0, u.z / lu}};
        if (lu > mfExtraMaxDist) V_AddVK(&mvLookAt, &mvLookAt, &un, -(lu - mfExtraMaxDist));
        V_AddVK(&mvEye, &mvLookAt, &un, H);
        mvEye.y -= h;
        const V_t* centre = PlayerMgr::GetPos(-1);
        PersonSim* p1 = PlayerMgr::GetPersonSim(0);
        // An extra range of 0 pushes nothing: the share q divides by it.
        if (centre && p1 && p1->mpDesc && mfExtraRange != 0) {
            V_t c;
            V_SubV(&c, centre, &mvExtraTarget);
            // The gap leaves out two proxy radii. Range 10, distance 8 and radius 0.5 give e = 3
            // and q = 0.3; a push of 2 then moves the view 0.6 toward the reference point, and a
            // drop of 5 lowers it by 0.45.
            const float e = mfExtraRange - (Length(c) - 2 * p1->mpDesc->proxyradius);
            if (e > 0) {
                const float q = std::fabs(e) / mfExtraRange;
                const float a = mfExtraPush * q, b = mfExtraDrop * q * q;
                V_AddVK(&mvLookAt, &mvLookAt, &un, -a);
                V_AddVK(&mvEye, &mvEye, &un, -a);
                mvLookAt.y -= b;
                mvEye.y -= b;
            }
        }
    }

    ShakeUpdate(&mvEye, dt);
    mpCamera->cam.target = mvLookAt;
    CamGame_Mtx(mpCamera, &mpCamera->mtx);

    if (mfJumpHeight >= 0) {
        mfJumpTime += dt;
        mfJumpHeight += mfJumpVel * dt;
        mfJumpVel -= kGravity2 * dt;
        // The height goes onto the render camera's eye and not onto mvEye, so the easing does not
        // see the jump. The matrix was built before this and must be built again.
        mpCamera->cam.eye.y += mfJumpHeight;
        CamGame_Mtx(mpCamera, &mpCamera->mtx);
    }
}
