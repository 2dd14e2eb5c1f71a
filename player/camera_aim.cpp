/*
 * Runs the aim camera: stick input turns the person and tilts the view, and the camera point is
 * worked out from a bone or the player's matrix, shortened by a ray and averaged over five frames.
 * Update does this in a fixed order, because the pitch bends the bone, the bone gives the anchor,
 * and the anchor gives the ray. mnSide and mnLastTurn carry the shoulder and the last turn from
 * one frame to the next. The tuning comes from a descriptor record that SetCameraAimLimits also
 * writes to, and DescsGoing swaps it for a private copy when it is about to go.
 */
#include "player/camera_aim.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "anim/bone_array.h"
#include "anim/character.h"
#include "character/person_sim.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "character/player_input.h"
#include "render/cam.h"

namespace {
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kDefaultMinPitch = 1.0471976f, kDefaultMaxPitch = 2.268928f;
constexpr float kYawBias = 0.1137f;
constexpr float kTurnThreshold = 0.1f;
constexpr u32 kRayFilter = 7; // layer_dynamic_ncc
constexpr float kHitPullIn = 0.08f;
constexpr float kTurnLean = 0.2f;
constexpr float kHeadOnCosine = -0.95f;

const DescriptorEntry aAimRows[] = {
    Desc::Group("settings"),
    Desc::Vector("campos", offsetof(CamAimDesc, campos), -1.6f, 1.8f, 0.65f),
    Desc::Vector("focuspos", offsetof(CamAimDesc, focuspos), 0, 0.3f, 0.3f),
    Desc::Float(DESC_ANGLE, "relatedangle", offsetof(CamAimDesc, relatedangle), 0.5235988f, 0, kHalfPi),
    Desc::Float(DESC_ANGLE, "minpitch", offsetof(CamAimDesc, minpitch), kDefaultMinPitch, 0, kHalfPi),
    Desc::Float(DESC_ANGLE, "maxpitch", offsetof(CamAimDesc, maxpitch), kDefaultMaxPitch, kHalfPi, kPi),
    Desc::Float(DESC_FLOAT, "turnspeed", offsetof(CamAimDesc, turnspeed), 1, 0, 10),
    Desc::Float(DESC_FLOAT, "pitchspeed", offsetof(CamAimDesc, pitchspeed), 1, 0, 10),
    Desc::Float(DESC_FLOAT, "switchratio", offsetof(CamAimDesc, switchratio), 0.5f, 0, 10),
};
constexpr int kAimRowCount = int(sizeof aAimRows / sizeof aAimRows[0]);

// Corrects by one turn at most, so the angle must lie within three pi of zero: 3.5 becomes -2.783.
float Wrap(float a) {
    if (a > kPi) return a - kTwoPi;
    if (a < -kPi) return a + kTwoPi;
    return a;
}

// fmod keeps the sign of its argument, hence the added turn: -0.5 becomes 5.783.
float Positive(float a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

V_t Row(const Mtx_t& m, int r) {
    return V_t{{m.m[r][0], m.m[r][1], m.m[r][2]}};
}
} // namespace

void CamAimDesc_Register() {
    DescMgr::RegisterType(int(Cinder::Crc32("cameraaim").Value()), "cameraaim", nullptr, CamAimDesc_Fixup,
                          int(sizeof(CamAimDesc)), aAimRows, kAimRowCount, nullptr);
    DescMgr::CheckRanges(int(Cinder::Crc32("cameraaim").Value()));
}

void CamAimDesc_Fixup(void*) {}

CamAimDesc* CamAimDesc_Find() {
    if (DescMgr::mpMgr)
        if (void* d = DescMgr::FindID(int(Cinder::Crc32("cameraaim").Value()), DescMgr::kAnyType))
            if (DescMgr::FindID(int(Cinder::Crc32("cameraaim").Value()), int(Cinder::Crc32("cameraaim").Value())) == d)
                return static_cast<CamAimDesc*>(d);
    static CamAimDesc defaults;
    static bool made = false;
    // Filled once. Later calls return the same record, including pitch limits written to it since.
    if (!made) {
        std::memset(&defaults, 0, sizeof defaults);
        DescMgr::SetDefaults(&defaults, aAimRows, kAimRowCount, 0);
        made = true;
    }
    if (DescMgr::FirstMiss(Cinder::Crc32("cameraaim").Value(), Cinder::Crc32("cameraaim").Value()))
        OSReport("Camera: cameraaim descriptor \"cameraaim\" is not loaded, its defaults are used\n");
    return &defaults;
}

void CameraAim::DescsGoing() {
    // Does nothing once the copy is in use. The copy must be taken before the pointer moves, while
    // the old record can still be read.
    if (mpAimDesc == &mKeptAimDesc || !DescMgr::IsGoing(mpAimDesc)) return;
    mKeptAimDesc = *mpAimDesc;
    mpAimDesc = &mKeptAimDesc;
}

CameraAim::CameraAim(const Mtx_t* m, PersonSim* person) : BaseCamera(m), mpPerson(person) {
    mvClassKey = kTypeId;
    mpAimDesc = CamAimDesc_Find();
    if (mpCamera) {
        mpCamera->cam.mode = CAM_FIRST_PERSON;
        mpCamera->cam.pitch = kHalfPi;
    }
    // Filling the whole history with a real position keeps the first averages from being dragged
    // toward the origin.
    const V_t at = person ? person->mvPos : Row(*m, 3);
    for (V_t& h : mavHistory)
        h = at;
}

bool CameraAim::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || BaseCamera::IsKestrelType(typeId);
}

void CameraAim::Reset(int) {
    // Forgets the bone, and Blend comes through here too, so SetBoneIndex has to be called after
    // either of them.
    mnBoneIndex = mnBoneId = 0;
    mfPitch = kHalfPi;
    mnLastTurn = 0;
    mnSide = 1;
    // Yaw limits that are switched on stay on, but are now measured from the way the person faces
    // at this moment.
    mfLimitCentre = mpPerson ? Positive(mpPerson->mfAngle) : 0;
    mfYawOffset = 0;
    if (mpPerson)
        for (int i = 1; i < kHistory; ++i)
            mavHistory[i] = mpPerson->mvPos;
}

void CameraAim::SetBoneIndex(int bone) {
    mnBoneId = bone;
    const BoneArray* bones = mpPerson && mpPerson->mpCharacter ? mpPerson->mpCharacter->GetBones(0) : nullptr;
    for (int i = 0, n = bones ? BoneArray_NumBones(bones) : 0; i < n; ++i)
        if (BoneArray_Bone(bones, i)->type == bone) {
            mnBoneIndex = i;
            break;
        }
    mnLastTurn = 0;
    mnSide = 1;
}

void CameraAim::SetCameraAimLimits(float minPitch, float maxPitch, float low, float high) {
    // Two zero pitches mean "no limits": the pitch range goes back to the built-in constants, not
    // to the values the descriptor was loaded with.
    if (minPitch == 0 && maxPitch == 0) {
        mpAimDesc->minpitch = kDefaultMinPitch;
        mpAimDesc->maxpitch = kDefaultMaxPitch;
        mfLimitLow = mfLimitHigh = mfYawOffset = 0;
        mbYawLimits = 0;
        return;
    }
    mfLimitCentre = mpPerson ? Positive(mpPerson->mfAngle) : 0;
    // Written into the record itself, so whoever else uses that record gets these limits as well.
    mpAimDesc->minpitch = minPitch;
    mpAimDesc->maxpitch = maxPitch;
    mfLimitLow = low, mfLimitHigh = high, mfYawOffset = 0;
    mbYawLimits = 1;
}

void CameraAim::Update(PlayerInput* input, float dt) {
    if (mnLocked || !mpPerson || dt == 0 || !mpCamera) return;
    const CamAimDesc* d = mpAimDesc;
    Cam& cam = mpCamera->cam;
    // The bias is not mirrored with the shoulder: with the default angle, side 1 gives 0.637 and
    // side -1 gives -0.410.
    const float side = float(mnSide) * d->relatedangle + kYawBias;

    // 2-4. Turning: the stick turns the person, the camera follows it.
    const float Y = Wrap(mpPerson->mfAngle);
    if (input) {
        // The cube keeps the sign and softens small movements; with the 0.1 threshold the stick
        // must pass about 0.46 before the person turns.
        const float t = input->mvStickX * input->mvStickX * input->mvStickX;
        if (t > kTurnThreshold || t < -kTurnThreshold) {
            const float step = dt * t * d->turnspeed;
            float N;
            if (mbYawLimits) {
                const float o = mfYawOffset + step;
                mfYawOffset = o;
                // low and high are distances from the centre. With low 0.5, an offset of -0.45 and
                // a step of -0.1 reach -0.55, so the angle becomes centre - 0.5 and the stored
                // offset -0.5. Storing the clamped offset lets the opposite stick direction act at
                // once.
                if (o > mfLimitHigh) {
                    N = Wrap(mfLimitCentre + mfLimitHigh);
                    mfYawOffset = mfLimitHigh;
                } else if (o < -mfLimitLow) {
                    N = Wrap(mfLimitCentre - mfLimitLow);
                    mfYawOffset = -mfLimitLow;
                } else {
                    N = Wrap(Y + Wrap(step));
                }
            } else {
                N = Y + Wrap(step);
            }
            mpPerson->SetAngle(N, 1);
            cam.yaw = N + Wrap(side);
            mnLastTurn = t >= 0 ? 1 : -1;
        } else {
            cam.yaw = mpPerson->mfAngle + side;
        }
        // 5. Pitch.
        mfPitch += dt * d->pitchspeed * input->mvStickY * input->mvStickY * input->mvStickY;
    } else {
        // The reverse of yaw = angle + side: without input the person is turned to fit the camera.
        mpPerson->SetAngle(cam.yaw - side, 1);
    }

    // 6. Pitch limits.
    mfPitch = Wrap(mfPitch);
    // Rewritten from mfPitch each frame, so what the shake adds to cam.pitch later does not build
    // up.
    cam.pitch = mfPitch;
    if (mfPitch > d->maxpitch) mfPitch = cam.pitch = d->maxpitch;
    if (mfPitch < d->minpitch) mfPitch = cam.pitch = d->minpitch;

    // 7. The anchor: the bent bone, or the player's matrix.
    Mtx_t M = *GetPlayerMtx();
    Character* c = mpPerson->mpCharacter;
    if (mnBoneId && c) {
        V_t axis{{1, 0, 0}};
        // The bend is zero at a level pitch of pi/2 and is set before the bone matrices are read
        // below.
        c->SetBoneRotation(unsigned(mnBoneIndex), 0, &axis, kHalfPi - mfPitch, 0);
        const BoneArray* bones = c->GetBones(0);
        const Mtx_t* boneMtx = c->GetBoneMtx(0);
        // With an index outside the skeleton, M stays the player's matrix.
        if (boneMtx && bones && mnBoneIndex >= 0 && mnBoneIndex < BoneArray_NumBones(bones))
            PSMTX44Concat(&boneMtx[mnBoneIndex], &mpPerson->mMtx, &M);
    }
    const V_t r0 = Row(M, 0), r1 = Row(M, 1), r2 = Row(M, 2), r3 = Row(M, 3);

    // 8. Focus, offset and the ray's end.
    const float sd = float(mnSide);
    // F is the focus, O the camera offset and E the ray's end. mnSide flips just the r1 parts,
    // which mirrors the shoulder, and E leans 0.2 further along r1 toward the last turn.
    V_t F, O, E;
    for (int i = 0; i < 3; ++i) {
        (&F.x)[i] = (&r3.x)[i] + (&r0.x)[i] * d->focuspos.x + (&r1.x)[i] * sd * d->focuspos.y +
                    (&r2.x)[i] * d->focuspos.z;
        (&O.x)[i] = (&r0.x)[i] * d->campos.x + (&r1.x)[i] * sd * d->campos.y + (&r2.x)[i] * d->campos.z;
        (&E.x)[i] = (&F.x)[i] + (&O.x)[i] + (&r1.x)[i] * kTurnLean * float(mnLastTurn);
    }

    // 9. Pulled in front of what is in the way; a wall met head-on may switch the shoulder.
    float k = 0;
    V_t n{};
    V_t P;
    // k is used as the fraction of the way from F to E. A hit at 0.5 puts the camera at 0.42 of O,
    // a little before the obstacle; the lean in E is left out.
    if (HavokPhysics::DoRayCast(&F, &E, kRayFilter, &k, &n, nullptr) && k > 0) {
        for (int i = 0; i < 3; ++i)
            (&P.x)[i] = (&F.x)[i] + (&O.x)[i] * (k - kHitPullIn);
        if (k < d->switchratio) {
            const V_t D{{E.x - F.x, 0, E.z - F.z}};
            const float l = std::sqrt(D.x * D.x + D.z * D.z);
            // The test l > 0 guards the division. The cosine limit accepts walls within about 18
            // degrees of head-on, and no switch is made while the camera is on the side of the
            // last turn. The new side takes effect in the next frame.
            if (l > 0 && (n.x * D.x + n.z * D.z) / l < kHeadOnCosine && mnSide != mnLastTurn) mnSide = -mnSide;
        }
    } else {
        P = V_t{{F.x + O.x, F.y + O.y, F.z + O.z}};
    }

    // 10. The average of the last five points.
    for (int i = kHistory - 1; i > 0; --i)
        mavHistory[i] = mavHistory[i - 1];
    mavHistory[0] = P;
    V_t sum{};
    for (const V_t& h : mavHistory)
        sum.x += h.x, sum.y += h.y, sum.z += h.z;
    // A sudden jump of 1 unit therefore shows as 0.2 a frame over five frames.
    cam.target = V_t{{sum.x / kHistory, sum.y / kHistory, sum.z / kHistory}};

    // 11-13.
    ShakeUpdate(nullptr, dt);
    CamGame_Mtx(mpCamera, &mpCamera->mtx);
    mvLookAt = V_t{{mpCamera->mtx.m[3][0] + mpCamera->mtx.m[2][0], mpCamera->mtx.m[3][1] + mpCamera->mtx.m[2][1],
                    mpCamera->mtx.m[3][2] + mpCamera->mtx.m[2][2]}};
}
