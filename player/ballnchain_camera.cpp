/*
 * Moves a camera that hangs behind the player as if on a chain: a chain end is placed at a
 * distance and pitch from a look-at point above the player, and the eye trails after it. Each
 * Update picks one of three ways to move the chain end, with a blend from another camera first,
 * then a point of interest, then normal following. Collision handling comes next, then the eye,
 * and last the camera matrix. The chain length and pitch left by one frame are the start of the
 * next. Blend, Reset and ChangeDescriptor set up this state between updates.
 */
#include "player/ballnchain_camera.h"

#include <algorithm>
#include <cmath>

#include "core/components/component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/script/desc_mgr.h"
#include "core/vector.h"
#include "host/os/os.h"
#include "host/physkit/physkit.h"
#include "physics/havok_physics.h"
#include "player/camera_descs.h"
#include "player/camera_target.h"
#include "core/input/input.h"
#include "character/player_input.h"
#include "player/player_mgr.h"
#include "render/cam.h"

int BallNChainCamera::mIsCreated = 0;

namespace {
constexpr float kPi = 3.14159265f;

// The radius of the sphere the camera sweeps: a radius of 0 (its row allows it) sweeps a point, a sphere
// of a millimetre, as the physics kit makes no sphere of radius 0.
float SweptRadius(float cameraradius) {
    return cameraradius > 0.001f ? cameraradius : 0.001f;
}

V_t Sub(const V_t& a, const V_t& b) {
    return {{a.x - b.x, a.y - b.y, a.z - b.z}};
}
V_t Horizontal(const V_t& v) {
    return {{v.x, 0, v.z}};
}
float HorizontalLength(const V_t& v) {
    return std::sqrt(v.x * v.x + v.z * v.z);
}
float Length(const V_t& v) {
    return std::sqrt(V_Dot(&v, &v));
}
// The angle is measured from +z towards +x: {0,0,1} gives 0 and {1,0,0} gives pi/2. SetHeading
// relies on the same convention, with sine for x and cosine for z.
float Heading(const V_t& v) {
    return std::atan2(v.x, v.z);
}
// The horizontal part of v turned to heading h, keeping its length.
void SetHeading(V_t* v, float h) {
    const float len = HorizontalLength(*v);
    v->x = len * std::sin(h);
    v->z = len * std::cos(h);
}
// atan(y / horizontal length), 0 without a horizontal part.
float PitchOf(const V_t& v) {
    const float h = HorizontalLength(v);
    // The zero test avoids a division by zero when the vector points straight up or down.
    return h == 0 ? 0.0f : std::atan(v.y / h);
}
// cos(pitch) along the normalised horizontal part of a, sin(pitch) up.
V_t PitchedUnit(const V_t& a, float pitch) {
    V_t h = Horizontal(a);
    // Only the heading of a is used, so a needs a horizontal part; its length and its own pitch do
    // not matter.
    V_Norm(&h);
    return {{std::cos(pitch) * h.x, std::sin(pitch), std::cos(pitch) * h.z}};
}
// The look-at of a blend turns from the last camera's toward the hero's; the hero stays in the picture
// meanwhile, the look-at held within this angle of the direction to the hero (radians; the picture's
// half height is some 18 degrees).
constexpr float kBlendHeroAngle = 0.1f;

// `at` turned about `eye` toward `hero`, when needed, to lie within `limit` radians of it.
V_t WithinAngleOf(const V_t& eye, const V_t& at, const V_t& hero, float limit) {
    V_t a = Sub(at, eye), b = Sub(hero, eye);
    const float la = Length(a), lb = Length(b);
    // Without a distance to either point there is no direction to compare, so the look-at stays as
    // it is.
    if (!(la > 0) || !(lb > 0)) return at;
    V_Scale(&a, 1 / la);
    V_Scale(&b, 1 / lb);
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN; the clamp prevents that.
    const float angle = std::acos(std::clamp(V_Dot(&a, &b), -1.0f, 1.0f));
    if (angle <= limit) return at;
    // along the great circle from b toward a, `limit` away from b
    const float s = std::sin(angle);
    // Here the two directions are practically opposite, so no single great circle joins them and s
    // is too small to divide by; looking straight at the hero settles it.
    if (!(s > 1e-6f)) return hero;
    // Weights for turning along the arc: with an angle of 0.5 and a limit of 0.1, wb is about 0.81
    // and wa about 0.21, which lands 0.1 away from the hero's direction.
    const float wb = std::sin(angle - limit) / s, wa = std::sin(limit) / s;
    V_t d{{wb * b.x + wa * a.x, wb * b.y + wa * a.y, wb * b.z + wa * a.z}};
    V_Norm(&d);
    // The look-at keeps its old distance from the eye; only its direction changes.
    return {{eye.x + d.x * la, eye.y + d.y * la, eye.z + d.z * la}};
}

// A step of at most `speed` toward delta; `arrived` when delta is within the step.
float Step(float delta, float speed, bool* arrived) {
    // With a speed of 0.1, a delta of 0.3 gives 0.1 and not arrived, and a delta of -0.05 gives
    // -0.05 and arrived. Callers pass speed already multiplied by dt.
    if (std::fabs(delta) < speed) {
        *arrived = true;
        return delta;
    }
    *arrived = false;
    return delta >= 0 ? speed : -speed;
}

const Mtx_t& IdentityMtx() {
    static const Mtx_t m = [] {
        Mtx_t r{};
        r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = 1;
        return r;
    }();
    return m;
}
} // namespace

BallNChainCamera::BallNChainCamera() {
    mvClassKey = kTypeId;
    mIsCreated = 1;
    mvHits.reserve(8);
    mDesc = *BallNChainCamDesc_Find("ballnchaincamera");
    mfChainLength = mpDesc->mindist;
    mfLookAtYOffset = mpDesc->desiredYoffset;
    if (mpCamera) mpCamera->cam.mode = 6;
    // Behind the person, raised; without one, behind the origin.
    const CameraTarget* target = PlayerMgr::GetCameraTarget(0);
    const Mtx_t& vm = target ? *target->GetVisualMtx() : IdentityMtx();
    mvPlayerMtx = vm;
    // The matrix keeps its axes in rows: row 3 is the position and row 2 the facing direction.
    const V_t pos{{vm.m[3][0], vm.m[3][1], vm.m[3][2]}}, facing{{vm.m[2][0], vm.m[2][1], vm.m[2][2]}};
    mfLastPlayerY = pos.y;
    V_SubVK(&mvChainEnd, &pos, &facing, mpDesc->mindist);
    mvChainEnd.y += mpDesc->desiredYoffset;
    mvEye = mvChainEnd;
    mvLookAt = pos;
    mvLookAt.y += mpDesc->lookatYoffset;
    // The pitch the camera returns to when nobody steers it. With a level facing, a distance of 4
    // and the chain end 1 above the look-at, it is atan(1/4), about 0.24 radians.
    mfRestPitch = mfPitch = PitchOf(Sub(mvChainEnd, mvLookAt));
    if (hkpWorld* world = HavokPhysics::GetWorld()) {
        auto* shape = new hkpSphereShape(SweptRadius(mpDesc->cameraradius));
        hkTransform t;
        t.setTranslation(hkVector4(mvChainEnd.x, mvChainEnd.y, mvChainEnd.z));
        mpPhantom = new hkpSimpleShapePhantom(shape, t, HavokPhysics::GetCollisionFilter(LAYER_CAMERA, 0));
        world->addPhantom(mpPhantom);
        // The world took its own reference in addPhantom, and the phantom did the same with the
        // shape, so the two references from new are given up here. The phantom then lives until it
        // is removed from the world.
        mpPhantom->removeReference();
        shape->removeReference();
    } else {
        OSReport("BallNChainCamera: no physics world, the camera does not collide\n");
    }
    if (mpCamera) {
        mpCamera->cam.target = mvLookAt;
        mpCamera->cam.eye = mvEye;
        CamGame_Mtx(mpCamera, &mpCamera->mtx);
    }
}

BallNChainCamera::~BallNChainCamera() {
    if (mpGone) *mpGone = true; // a message running inside an update deleted the camera
    mpGone = nullptr;
    ClearCollisionMemory();
    // Removing the phantom drops the world's reference, the last one after the constructor gave up
    // its own, so the pointer must not be used afterwards.
    if (mpPhantom && mpPhantom->getWorld()) mpPhantom->getWorld()->removePhantom(mpPhantom);
    mpPhantom = nullptr;
    mIsCreated = 0;
}

bool BallNChainCamera::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || BaseCamera::IsKestrelType(typeId);
}

const V_t& BallNChainCamera::PlayerPos() const {
    return *reinterpret_cast<const V_t*>(mvPlayerMtx.m[3]);
}
const V_t& BallNChainCamera::Facing() const {
    return *reinterpret_cast<const V_t*>(mvPlayerMtx.m[2]);
}

V_t BallNChainCamera::BlendGoal(const V_t& lookAt) const {
    // The goal keeps the chain end's present heading around the look-at but takes the rest pitch
    // and the full distance, so a blend does not swing the camera round the player.
    const V_t u = PitchedUnit(Sub(mvChainEnd, lookAt), mfRestPitch);
    V_t g;
    V_AddVK(&g, &lookAt, &u, mpDesc->mindist);
    return g;
}

void BallNChainCamera::DoAction(PlayerModes mode) {
    // Other modes are ignored. A new jump also clears FALLING, so jumping again in mid-fall begins
    // the phases anew.
    if (mode == PLAYERMODE_JUMP) mnFlags = (mnFlags | FLAG_JUMP | FLAG_JUMP_STARTED) & ~FLAG_FALLING;
}

int BallNChainCamera::SetPointOfInterest(Component* poi) {
    // The reached flag is lost only when the point changes. A caller can therefore pass the same
    // point again and again and read from the result whether the camera has finished turning.
    if (poi != mPoint.Get()) mnFlags &= ~FLAG_POI_REACHED;
    mPoint.Set(poi);
    if (poi)
        mnFlags |= FLAG_POI;
    else
        mnFlags &= ~(FLAG_POI | FLAG_POI_REACHED);
    return int(mnFlags & FLAG_POI_REACHED);
}

void BallNChainCamera::EnableButtonToMove(int enable) {
    if (enable)
        mnFlags &= ~FLAG_NO_MANUAL;
    else
        mnFlags |= FLAG_NO_MANUAL;
}

void BallNChainCamera::SetPos(const V_t& p) {
    // Both are set, so the eye does not glide over from its old place.
    mvEye = mvChainEnd = p;
}

void BallNChainCamera::Update(PlayerInput* input, float dt) {
    if (mnLocked || dt == 0) return;
    mnFlags = GetFlags(); // a point whose container went is let go
    const float dy = mvPlayerMtx.m[3][1] - mfLastPlayerY;
    mfLastPlayerY = mvPlayerMtx.m[3][1];
    // look-at height
    float targetY = mpDesc->lookatYoffset;
    // With a point of interest, the look-at is raised to at least the proxy length plus two ball
    // radii: 1.2 and 0.3 give 1.8, if the descriptor's offset is lower.
    if (mnFlags & FLAG_POI)
        if (const CameraTarget* t = PlayerMgr::GetCameraTarget(0))
            targetY = std::max(targetY, t->GetProxyLength() + 2 * t->GetBallRadius());
    // The height changes by at most this much per frame and takes the target exactly once it is
    // nearer than that, so it does not swing around it.
    const float step = mpDesc->distspeed * dt;
    if (std::fabs(targetY - mfLookAtYOffset) < step)
        mfLookAtYOffset = targetY;
    else
        mfLookAtYOffset += targetY > mfLookAtYOffset ? step : -step;

    V_t L = PlayerPos();
    L.y += mfLookAtYOffset;
    mvLookAt = L;
    // Where the chain end was before this frame's movement; FullResolution needs it, so it is
    // copied before any of the branches below runs.
    const V_t p0 = mvChainEnd;
    const float y0 = p0.y;
    V_t A = Sub(mvChainEnd, L);
    // Bits that say who moved the chain end: 1 for heading by hand, 2 for pitch by hand, 4 for a
    // point of interest. Any of them selects DirectSweep instead of FullResolution further down.
    u32 moved = 0;
    V_t G{};
    if (mnFlags & FLAG_BLEND) {
        G = BlendGoal(L);
        const V_t to = Sub(G, mvChainEnd);
        const float dist = Length(to);
        // Limited to the remaining distance so that the last step ends on the goal and not past
        // it.
        const float s = std::min(mpDesc->transitionspeed * dt, dist);
        if (dist > 0) V_AddVK(&mvChainEnd, &mvChainEnd, &to, s / dist);
    } else if (mnFlags & FLAG_POI) {
        TurnToPointOfInterest(dt, L, &A, &moved);
    } else {
        Follow(input, dt, L, &A, &moved);
    }
    // jump phases
    if (mnFlags & FLAG_JUMP) {
        // Rising clears STARTED, sinking after that sets FALLING, and the first frame without
        // sinking ends the jump. Height changes of +0.2, -0.1 and 0 go through all three. While
        // STARTED is set, sinking is not yet taken for the fall.
        if (dy >= 0) {
            mnFlags &= ~FLAG_JUMP_STARTED;
            if (mnFlags & FLAG_FALLING) mnFlags &= ~(FLAG_FALLING | FLAG_JUMP);
        } else if (!(mnFlags & FLAG_JUMP_STARTED)) {
            mnFlags |= FLAG_FALLING;
        }
    }
    // collision and fading; a fade message may have taken the camera with it
    if (moved)
        DirectSweep(L);
    else
        FullResolution(L, p0, y0, dt);
    // When either call returns false, this object may already be deleted, so nothing may touch a
    // member on the way out.
    if (!MaintainFadeList() || !SendFadeOuts()) return;
    // eye
    const float k = mpDesc->movefactor > 0 ? std::min(dt / mpDesc->movefactor, 1.0f) : 1.0f;
    const V_t toEnd = Sub(mvChainEnd, mvEye), eyeFrom = mvEye;
    V_AddVK(&mvEye, &mvEye, &toEnd, k);
    KeepEyeOut(eyeFrom);
    ShakeUpdate(&mvEye, dt);
    if (mpCamera) {
        mpCamera->cam.target = L;
        mpCamera->cam.eye = mvEye;
    }
    A = Sub(mvChainEnd, L);
    if (!(mnFlags & FLAG_BLEND)) {
        // Length and pitch are measured again after collision, so the next frame starts from where
        // the chain end really is.
        mfChainLength = Length(A);
        mfPitch = PitchOf(A);
        // A chain shortened by an obstacle grows back gradually: from 2, with a distspeed of 3 at
        // 60 frames a second, it becomes 2.05, and it never exceeds mindist.
        mfChainLength = std::min(mpDesc->mindist, mfChainLength + mpDesc->distspeed * dt);
        A = Horizontal(A);
    } else {
        const float R = Length(Sub(mvChainEnd, G));
        // The blend ends within 0.01 of the goal. One that began no farther away than mindist also
        // ends as soon as the distance stops shrinking; a longer one is allowed to lose ground,
        // for example when the player runs off.
        if (R < 0.01f || (!(mnFlags & FLAG_BLEND_FAR) && R >= mfChainLength)) {
            mnFlags &= ~FLAG_BLEND;
            mfChainLength = mpDesc->mindist;
            mfPitch = mfRestPitch;
        } else {
            mfChainLength = R;
        }
        const float D = Length(Sub(G, mvBlendPos));
        // The fraction of the way covered, measured from where the blend began: with D = 10 and R
        // = 4 it is 0.6. The clamp holds it at 0 if the goal has moved farther off.
        const float t = D == 0 ? 1.0f : std::clamp((D - R) / D, 0.0f, 1.0f);
        // Copied because the next line overwrites L with the blended look-at, while the angle
        // limit still needs the hero's own point.
        const V_t hero = L;
        V_Lerp(&L, &mvBlendLookAt, &L, t);
        L = WithinAngleOf(mvEye, L, hero, kBlendHeroAngle);
        mvLookAt = L;
    }
    // orientation: z from the look-at point to the eye
    V_t z = Sub(mvEye, L);
    V_Norm(&z);
    V_t up{{0, 1, 0}};
    // Within about 8 degrees of vertical, the cross product with the world's up becomes too short
    // to give a steady sideways axis, so the direction from the chain end back to the look-at
    // serves as up instead.
    if (std::fabs(V_Dot(&z, &up)) >= 0.99f) up = {{-A.x, -A.y, -A.z}};
    V_t x, y;
    V_Cross(&x, &up, &z);
    V_Norm(&x);
    V_Cross(&y, &z, &x);
    V_Norm(&y);
    ShakeUpdate(&mvEye, dt);
    if (mpCamera) {
        Mtx_t& m = mpCamera->mtx;
        // Filled by rows, three axes and then the eye position; the last column is 0 for the axes
        // and 1 for the position.
        const V_t* rows[4] = {&x, &y, &z, &mvEye};
        for (int r = 0; r < 4; ++r) {
            m.m[r][0] = rows[r]->x, m.m[r][1] = rows[r]->y, m.m[r][2] = rows[r]->z;
            m.m[r][3] = r == 3 ? 1.0f : 0.0f;
        }
    }
}

void BallNChainCamera::TurnToPointOfInterest(float dt, const V_t& L, V_t* A, u32* moved) {
    const ComponentContainer* owner = mPoint.GetContainer();
    const Mtx_t* qm = owner ? owner->GetCompMtx() : &IdentityMtx();
    const V_t Q{{qm->m[3][0], qm->m[3][1], qm->m[3][2]}};
    // Points from the point of interest to the look-at. Turning the chain to this heading puts the
    // camera on the far side of the player, with the player between it and the point.
    const V_t W = Sub(L, Q);
    float d = Heading(W) - Heading(*A);
    // Takes the shorter way round: a difference of 1.5 pi becomes -0.5 pi. Two headings differ by
    // at most 2 pi, so one correction is enough.
    if (std::fabs(d) > kPi) d = (d >= 0 ? 1.0f : -1.0f) * (std::fabs(d) - 2 * kPi);
    bool headingArrived, pitchArrived;
    SetHeading(A, Heading(*A) + Step(d, mpDesc->horizrotspeed * dt, &headingArrived));
    mfPitch += Step(std::atan2(W.y, HorizontalLength(W)) - mfPitch, mpDesc->vertrotspeed * dt, &pitchArrived);
    *A = PitchedUnit(*A, mfPitch);
    V_AddVK(&mvChainEnd, &L, A, mfChainLength);
    *moved |= 4;
    // Set only when heading and pitch arrive in the same frame, and kept until SetPointOfInterest
    // changes or clears the point.
    if (headingArrived && pitchArrived) mnFlags |= FLAG_POI_REACHED;
}

void BallNChainCamera::Follow(PlayerInput* input, float dt, const V_t& L, V_t* A, u32* moved) {
    // The pitch to head for; without manual input the camera drifts back to its rest pitch.
    float pA = mfRestPitch;
    // A pending turn counts as manual steering even with the button disabled, but it needs an
    // input object and otherwise waits for one.
    const bool manual = input && (mfPendingTurn != 0 ||
                                  (!(mnFlags & FLAG_NO_MANUAL) &&
                                   input->GetTriggeredButtons(INPUT_BTN_MINUS, PlayerInput::TRIGGER_HELD)));
    if (manual) {
        // Squaring makes small stick movements finer: a half push of 0.5 counts as 0.25.
        const float m2 = input->mvMagnitude0 * input->mvMagnitude0;
        float u;
        if (mfPendingTurn != 0) {
            u = mfPendingTurn;
            // Used up here, so a pending turn acts for one frame only.
            mfPendingTurn = 0;
        } else {
            u = std::cos(input->mvAngle0) * m2;
        }
        if (!(PlayerMgr::isYawInverted(0) && PlayerMgr::GetCameraMode() != 0)) u = -u;
        if (std::fabs(u) >= mpDesc->rotationsensitivity) {
            SetHeading(A, Heading(*A) + u * mpDesc->horizrotspeed * dt);
            *moved |= 1;
        }
        float v = std::sin(input->mvAngle0) * m2;
        if (!PlayerMgr::isPitchInverted(0)) v = -v;
        if (std::fabs(v) >= mpDesc->rotationsensitivity) {
            *moved |= 2;
            // The stick sets the pitch between the rest value and a limit, not a turning speed.
            // With a rest pitch of 0.2 and a minvertangle of -0.2, v = 0.5 aims at 0.0; a negative
            // v moves towards maxvertangle in the same way.
            pA = v > 0 ? mfRestPitch + v * (mpDesc->minvertangle - mfRestPitch)
                       : mfRestPitch - v * (mpDesc->maxvertangle - mfRestPitch);
        }
    }
    // During an unsteered fall the pitch is not pulled to its target: the chain keeps the
    // direction it already has from the sinking look-at.
    if ((mnFlags & FLAG_JUMP) && (mnFlags & FLAG_FALLING) && !(*moved & 3)) {
        V_Norm(A);
    } else {
        bool arrived;
        mfPitch += Step(pA - mfPitch, mpDesc->vertrotspeed * dt, &arrived);
        *A = PitchedUnit(*A, mfPitch);
    }
    V_AddVK(&mvChainEnd, &L, A, mfChainLength);
}

void BallNChainCamera::Blend(const BaseCamera* from) {
    // Blends only from a rail camera or from one of its own class; for any other, nothing changes
    // and no blend begins.
    if (!from || (from->GetClassKey() != kRailTypeId && from->GetClassKey() != kTypeId)) return;
    mpPrevCamera = from;
    const Mtx_t* fm = from->GetCamToWorldMtx();
    const V_t P{{fm->m[3][0], fm->m[3][1], fm->m[3][2]}};
    mvChainEnd = mvBlendPos = mvEye = P;
    if (mpCamera) mpCamera->mtx = *fm;
    mnFlags |= FLAG_BLEND;
    // Row 2 is the axis from the look-at to the eye, the same direction as the chain, so its pitch
    // can be taken over directly.
    mfPitch = PitchOf(V_t{{fm->m[2][0], fm->m[2][1], fm->m[2][2]}});
    // Has to come before PlayerPos and Facing are read below, as both read this matrix.
    if (from != this) SetPlayerMtx(from->GetPlayerMtx());
    V_t L = PlayerPos();
    L.y += mpDesc->lookatYoffset;
    mvLookAt = L;
    // Starts the chain end slightly behind the old camera, by about what the blend travels in a
    // thirtieth of a second.
    V_SubVK(&mvChainEnd, &P, &Facing(), 0.033f * mpDesc->transitionspeed);
    const V_t G = BlendGoal(L);
    mfChainLength = Length(Sub(G, mvChainEnd));
    // Remembers whether the blend starts farther out than the normal distance, because Update ends
    // the two cases differently.
    if (mfChainLength > mpDesc->mindist)
        mnFlags |= FLAG_BLEND_FAR;
    else
        mnFlags &= ~FLAG_BLEND_FAR;
    if (from->GetClassKey() == kRailTypeId)
        mvBlendLookAt = from->GetLookAt();
    else
        V_AddV(&mvBlendLookAt, &P, &Facing());
}

void BallNChainCamera::Reset(int smooth) {
    V_t L = PlayerPos();
    L.y += mpDesc->lookatYoffset;
    mvLookAt = L;
    // The old chain direction, taken before the chain end is moved, as the test at the end
    // compares it with the facing.
    V_t O = Sub(mvChainEnd, L);
    V_Norm(&O);
    V_SubVK(&mvChainEnd, &PlayerPos(), &Facing(), mfChainLength);
    mvChainEnd.y += mpDesc->desiredYoffset;
    ResetSweep(L);
    // A smooth reset lets the eye glide to the new place, except when the old chain end lay less
    // than 90 degrees from the facing, that is, in front of the player; then the eye jumps as
    // well. This comes after ResetSweep so that it uses the chain end as the sweep left it.
    if (!smooth || std::acos(std::clamp(V_Dot(&O, &Facing()), -1.0f, 1.0f)) < kPi / 2) mvEye = mvChainEnd;
}

int BallNChainCamera::ChangeDescriptor(int nameKey) {
    // Only a "ballnchaincamera" record has the fields the camera reads.
    const BallNChainCamDesc* desc = BallNChainCamDesc_FindID(nameKey);
    if (!desc) {
        OSReport("BallNChainCamera::DChangeDescriptor - Error, descriptor 0x%08x is %s\n", unsigned(nameKey),
                 DescMgr::FindEntry(nameKey) ? "not a \"ballnchaincamera\" descriptor" : "not loaded");
        return 0;
    }
    // The old look-at and radius have to be read before mDesc is overwritten; the first becomes
    // the start of the blend, the second shows whether a new shape is needed.
    V_t oldL = PlayerPos();
    oldL.y += mpDesc->lookatYoffset;
    const float oldRadius = mpDesc->cameraradius;
    mDesc = *desc;
    desc = &mDesc;
    if (mpPhantom && desc->cameraradius != oldRadius) {
        auto* shape = new hkpSphereShape(SweptRadius(desc->cameraradius));
        mpPhantom->setShape(shape);
        // The phantom holds its own reference to the new shape, so the one from new is given up.
        shape->removeReference();
    }
    V_t E;
    V_SubVK(&E, &PlayerPos(), &Facing(), desc->mindist);
    E.y += desc->desiredYoffset;
    V_t L = PlayerPos();
    L.y += desc->lookatYoffset;
    mvLookAt = L;
    // Must be set before Blend, whose goal is worked out from the rest pitch.
    mfRestPitch = PitchOf(Sub(E, L));
    Blend(this);
    // Replaces the look-at that Blend has just chosen, so the view starts from where this camera
    // was already looking and does not jump.
    mvBlendLookAt = oldL;
    return 1;
}
