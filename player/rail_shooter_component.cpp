/*
 * Carries a frame along a position track and places the player, a vehicle and a follower on a
 * plane across it. TurnOn copies the parameters, runs one UpdateWith of zero time to place the
 * matrices and then attaches the rider; Update gathers the input for each further step, and
 * TurnOff releases what TurnOn took. UpdateWith advances the progress, derives the speed from the
 * input, samples the track, builds the frame and hands the matrices on. The plane offset, cursor
 * position and boost timer are static, so all rail shooters share them, as they do the script's
 * boost callback.
 */
#include "player/rail_shooter_component.h"

#include <cmath>
#include <cstddef>

#include "anim/anim_ctrl2.h"
#include "anim/anim_track.h"
#include "character/person_sim.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/vector.h"
#include "host/os/os.h"
#include "core/script/script_args.h"
#include "player/base_camera.h"
#include "player/player.h"
#include "character/player_input.h"
#include "player/player_mgr.h"
#include "render/cam.h"

namespace {
#define RSROW(field, type) LEVEL_ROW(RailShooterParams, field, type)
const ComponentStructDescEntry kRailShooterRows[20] = {
    RSROW(startOn, CFT_WORD),        RSROW(attachplayer, CFT_WORD), RSROW(attachflag, CFT_WORD),
    RSROW(onMessage, CFT_WORD),      RSROW(stopMessage, CFT_WORD),  RSROW(endmessage, CFT_WORD),
    RSROW(vehicleobject, CFT_WORD),  RSROW(basespeed, CFT_FLOAT),   RSROW(minspeed, CFT_FLOAT),
    RSROW(maxspeed, CFT_FLOAT),      RSROW(boostspeed, CFT_FLOAT),  RSROW(boosttime, CFT_FLOAT),
    RSROW(boostcost, CFT_FLOAT),     RSROW(planespeed, CFT_FLOAT),  RSROW(planewidth, CFT_FLOAT),
    RSROW(planeheight, CFT_FLOAT),   RSROW(followerobject, CFT_WORD), RSROW(cursordepth, CFT_FLOAT),
    RSROW(startroll, CFT_FLOAT),     RSROW(endroll, CFT_FLOAT),
};
#undef RSROW
LevelFactory<RailShooterComponent> gRailShooterFact(RailShooterComponent::kTypeId, sizeof(RailShooterParams),
                                                    kRailShooterRows, 20, 10);
// Valid only while the stored generation equals VM::Generation(); a pointer from an earlier VM is
// dropped, not unlocked.
VM::VMObject* gpRailShooterClass = nullptr;
unsigned gnRailShooterClassGeneration = 0;
// The boost callback, shared by all rail shooters: held locked while kept.
VM::VMObject* gpBoostCB = nullptr;
unsigned gnBoostCBGeneration = 0;

constexpr float kDegToRad = 0.017453292f;

// Finds the component a script function was called on. The type is checked before the cast, and a
// null result lets the caller report the error.
RailShooterComponent* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(RailShooterComponent::kScriptTypeId));
    return o && o->IsKestrelType(int(RailShooterComponent::kScriptTypeId)) ? static_cast<RailShooterComponent*>(o)
                                                                             : nullptr;
}

PersonSim* FirstPerson() {
    Player* p = PlayerMgr::GetPlayer(0);
    return p ? p->mpPersonSim : nullptr;
}

// Returns the callback only if it belongs to the running VM. One left over from a VM that is gone
// or replaced is forgotten without an unlock, because its object went with that VM.
VM::VMObject* BoostCB() {
    if (gpBoostCB && (!VM::IsCreated() || gnBoostCBGeneration != VM::Generation())) gpBoostCB = nullptr;
    return gpBoostCB;
}

// A zero vector is left as it is, since it has no direction to scale.
void Normalise(V_t* v) {
    if (V_Dot(v, v) > 0) V_Norm(v);
}

// Axes go in rows 0 to 2 and the translation in row 3, with 0, 0, 0, 1 down the last column. Code
// below relies on this layout when it reads the heading from row 2.
void SetRows(Mtx_t* m, const V_t& x, const V_t& y, const V_t& z, const V_t& t) {
    const V_t* rows[4] = {&x, &y, &z, &t};
    for (int r = 0; r < 4; ++r) {
        m->m[r][0] = rows[r]->x;
        m->m[r][1] = rows[r]->y;
        m->m[r][2] = rows[r]->z;
        m->m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}
} // namespace

// A call to this empty function makes the linker keep this object file, and with it the static
// factory that registers the component.
void RailShooterComponentFactoryForceLink() {}

V_t RailShooterComponent::mLocalPlayerPos{};
V_t RailShooterComponent::mLocalCursorPos{};
float RailShooterComponent::mfBoostTimer = 0;

RailShooterComponent::RailShooterComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kRailShooterRows, 20) {
    PSMTX44Identity(&mFrameMtx);
    PSMTX44Identity(&mPlayerMtx);
}

RailShooterComponent::~RailShooterComponent() {
    // the rider holds a pointer to the frame it rides: it lets go before the frame goes
    if (mActive) TurnOff();
    PlayerMgr::SetUpdatePlayerMtx(1);
}

bool RailShooterComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kScriptTypeId || Component::IsKestrelType(typeId);
}

// Builds the method table once per VM generation and locks it so that it stays alive between
// calls. Returns null while no VM exists.
VM::VMObject* RailShooterComponent::GetKestrelClass() {
    if (gpRailShooterClass && gnRailShooterClassGeneration != VM::Generation()) gpRailShooterClass = nullptr;
    if (gpRailShooterClass || !VM::IsCreated()) return gpRailShooterClass;
    gpRailShooterClass = VM::NewTable(nullptr);
    if (!gpRailShooterClass) return nullptr;
    gnRailShooterClassGeneration = VM::Generation();
    VM::LockObject(gpRailShooterClass);
    DScriptMgr::AddClassFunction(gpRailShooterClass, "getrailspeed", "railshooter_getrailspeed", 1, DGetRailSpeed,
                                 nullptr);
    DScriptMgr::AddClassFunction(gpRailShooterClass, "setrailspeed", "railshooter_setrailspeed", 2, DSetRailSpeed,
                                 nullptr);
    DScriptMgr::AddClassFunction(gpRailShooterClass, "pause", "railshooter_pause", -1, DPause, nullptr);
    DScriptMgr::AddClassFunction(gpRailShooterClass, "unpause", "railshooter_unpause", 1, DUnPause, nullptr);
    DScriptMgr::AddClassFunction(gpRailShooterClass, "setboostcb", "railshooter_setboostcb", 2, DSetBoostCB,
                                 nullptr);
    return gpRailShooterClass;
}

void RailShooterComponent::DestroyKestrelClass() {
    if (!gpRailShooterClass) return;
    if (VM::IsCreated() && gnRailShooterClassGeneration == VM::Generation()) VM::UnlockObject(gpRailShooterClass);
    gpRailShooterClass = nullptr;
}

// The statics outlive every component, so destroying the rails does not clear them; this does.
// Going through BoostCB means a callback from an earlier VM is not unlocked in the present one.
void RailShooterComponent::ResetShared() {
    if (VM::VMObject* cb = BoostCB()) VM::UnlockObject(cb);
    gpBoostCB = nullptr;
    mLocalPlayerPos = mLocalCursorPos = V_t{};
    mfBoostTimer = 0;
}

void RailShooterComponent::Init() {
    if (mParams.startOn) TurnOn();
}

void RailShooterComponent::Message(int msg) {
    if (!msg) return;
    // A repeated start message is ignored while the rail runs, so it does not jump back to the
    // beginning. Because of the else, one id used for both start and stop works as a toggle.
    if (u32(msg) == mParams.onMessage && !mActive)
        TurnOn();
    else if (u32(msg) == mParams.stopMessage && mActive)
        TurnOff();
}

// Samples the track and moves the point into world space; without a container the track's own
// coordinates are returned. Without a track, out is untouched.
bool RailShooterComponent::CalcPosition(float* time, unsigned short* cursor, V_t* out) {
    if (!mpTrack) return false;
    V_t local{};
    AnimTrack_Interp(mpTrack, cursor, time, &local.x);
    if (mpContainer)
        Mtx_MulV(mpContainer->GetCompMtx(), &local, out);
    else
        *out = local;
    return true;
}

void RailShooterComponent::TurnOn() {
    mActive = 1;
    if (mpContainer) {
        // CalcPosition reads the container's matrix, so it is brought up to date before the first
        // samples.
        mpContainer->UpdateCompMtx();
        if (const AnimTrack* t = RomInstance_PathTrack(mpContainer->GetRomInstance())) mpTrack = t;
    }
    // Two samples 0.1 apart give a first heading. With no track both points stay zero, and so does
    // the heading.
    V_t p0{}, p1{};
    float t0 = 0, t1 = 0.1f;
    u16 k = 0;
    CalcPosition(&t0, &k, &p0);
    k = 0;
    CalcPosition(&t1, &k, &p1);
    V_SubV(&mHeading, &p1, &p0); // along the track, the way it runs
    Normalise(&mHeading);
    mTangent = mHeading;
    mPos = p0;
    mTime = 0;
    mCursor = 0;
    mBaseSpeed = mParams.basespeed, mMinSpeed = mParams.minspeed, mMaxSpeed = mParams.maxspeed;
    mBoostSpeed = mParams.boostspeed, mBoostTime = mParams.boosttime, mBoostCost = mParams.boostcost;
    mPlaneSpeed = mParams.planespeed, mPlaneWidth = mParams.planewidth, mPlaneHeight = mParams.planeheight;
    mCursorDepth = mParams.cursordepth;
    mStartRoll = mParams.startroll * kDegToRad, mEndRoll = mParams.endroll * kDegToRad;
    mProgress = mPauseTime = mPaused = 0;
    PSMTX44Identity(&mFrameMtx);
    PSMTX44Identity(&mPlayerMtx);
    // Without attachflag the plane offset carries over from the rail that was active before.
    if (mParams.attachflag) mLocalPlayerPos = mLocalCursorPos = V_t{};
    mRoll = mStartRoll;
    mRailSpeed = mBaseSpeed;
    // With no usable track the length is 0, so the first UpdateWith already counts as being at the
    // end.
    mPathLength = mpTrack && mpTrack->numKeys ? AnimTrack_Duration(mpTrack) : 0.0f;
    mVehiclePitch = mVehicleRoll = 0;
    // a path of no length turns at no rate instead of dividing by nothing
    mRollRate = mPathLength > 0 ? (mEndRoll - mStartRoll) / mPathLength : 0.0f;
    PlayerMgr::SetUpdatePlayerMtx(0);
    // The null test keeps a second TurnOn from locking the same vehicle twice; TurnOff gives back
    // the one lock.
    if (mParams.vehicleobject && !mpVehicle) {
        mpVehicle = ComponentContainerMgr::FindContainer(int(mParams.vehicleobject));
        if (mpVehicle) {
            mpVehicle->Lock();
            mpVehicle->EnableOcclusion(0);
            const Mtx_t* l = mpVehicle->GetLocalMtx();
            // The vehicle's own facing replaces the track heading, so the frame turns from there
            // toward the track instead of snapping. An attached player's facing, read below, takes
            // precedence over both.
            mHeading = V_t{{l->m[2][0], l->m[2][1], l->m[2][2]}};
        }
    }
    if (mParams.followerobject && !mpFollower) {
        mpFollower = ComponentContainerMgr::FindContainer(int(mParams.followerobject));
        if (mpFollower) {
            mpFollower->Lock();
            mpFollower->EnableOcclusion(0);
        }
    }
    PersonSim* person = mParams.attachplayer ? FirstPerson() : nullptr;
    if (person) mHeading = V_t{{person->mRenderMtx.m[2][0], person->mRenderMtx.m[2][1], person->mRenderMtx.m[2][2]}};
    // A step of zero time puts mFrameMtx and mPlayerMtx on the track. Attaching before it would
    // tie the rider to the identity matrices set above.
    UpdateWith(0, nullptr, person);
    if (person) {
        // The rider keeps the address of mPlayerMtx, so later updates move it simply by rewriting
        // that matrix.
        person->DoAttach(&mPlayerMtx, 1, 1, 1, nullptr, mParams.attachflag);
        person->SetFlag(PSF_PERPENDICULAR_ATTACH | PSF_NO_GRAVITY);
    }
    OSHost_Trace("railshooter: %08x on at %.3f %.3f %.3f, %.2f long, rider %s\n",
                 unsigned(mpContainer ? mpContainer->GetName() : 0), mPos.x, mPos.y, mPos.z, mPathLength,
                 person ? "attached" : "none");
}

void RailShooterComponent::TurnOff() {
    OSHost_Trace("railshooter: %08x off at %.3f %.3f %.3f, %.2f of %.2f along\n",
                 unsigned(mpContainer ? mpContainer->GetName() : 0), mPos.x, mPos.y, mPos.z, mProgress, mPathLength);
    mActive = 0;
    mRailSpeed = 0;
    PlayerMgr::SetUpdatePlayerMtx(1);
    // The rail's roll went to the player camera each update; the player cameras have none of their own,
    // so the camera is level again once the rail lets it go (it stayed banked at the rail's last roll).
    if (BaseCamera* cam = PlayerMgr::GetBaseCamera())
        if (CamGame* view = cam->GetCamera()) view->cam.roll = 0;
    if (PersonSim* person = FirstPerson()) {
        if (person->mpAttachMtx == &mPlayerMtx)
            OSHost_Trace("railshooter: rider let go at %.3f %.3f %.3f\n", person->mvPos.x, person->mvPos.y,
                         person->mvPos.z);
        // Detaches only a rider still tied to this rail's matrix; one that has since been attached
        // elsewhere keeps its new attachment.
        if (person->mpAttachMtx == &mPlayerMtx) person->DoDetach();
        person->ClrFlag(PSF_NO_GRAVITY);
    }
    if (mpVehicle) mpVehicle->Release();
    if (mpFollower) mpFollower->Release();
    // Cleared so that the next TurnOn looks both containers up and locks them again.
    mpVehicle = mpFollower = nullptr;
}

// The value -1 pauses until UnPause, because UpdateWith does not count it down. Otherwise the
// pause ends once the remaining time drops below zero: 2 seconds at steps of 0.5 reach exactly 0
// on the fourth step, and movement resumes on the fifth.
void RailShooterComponent::Pause(float seconds) {
    mPaused = 1;
    mPauseTime = seconds;
}

void RailShooterComponent::UnPause() {
    mPaused = 0;
    mPauseTime = 0;
}

// Moves the angle toward the target at 2 units per second without passing it, so going from 0 to 1
// takes half a second.
void RailShooterComponent::SetVehicleAngle(float dt, float& angle, float target) {
    const float step = 2.0f * dt;
    if (angle < target)
        angle = std::fmin(angle + step, target);
    else if (angle > target)
        angle = std::fmax(angle - step, target);
}

void RailShooterComponent::Update(float dt) {
    if (!mActive) {
        WorldMtx();
        return;
    }
    RailShooterInput in{};
    const RailShooterInput* input = nullptr;
    if (PlayerInput* pi = PlayerMgr::GetPlayerInput(0)) {
        // Squaring softens small stick movements: a magnitude of 0.5 counts as 0.25, while 1 stays
        // 1.
        in.moveVel = pi->mvMagnitude0 * pi->mvMagnitude0;
        in.moveAngle = pi->mvAngle0;
        in.use = pi->mvInteractHeld != 0;
        in.boost = pi->mvBHeld != 0;
        // Without a player input the pointer stays null, and UpdateWith skips steering, firing and
        // boosting but still moves along the rail.
        input = &in;
    }
    UpdateWith(dt, input, FirstPerson());
}

void RailShooterComponent::UpdateWith(float dt, const RailShooterInput* input, PersonSim* person) {
    if (mParams.attachplayer && person && dt > 0) {
        // Compares where the rider was last attached with the matrix written by the previous step.
        // A difference above 0.001 on any axis skips the whole step, including the pause and boost
        // countdowns.
        const V_t& prev = person->mvPrevAttachedPos;
        if (std::fabs(prev.x - mPlayerMtx.m[3][0]) > 0.001f || std::fabs(prev.y - mPlayerMtx.m[3][1]) > 0.001f ||
            std::fabs(prev.z - mPlayerMtx.m[3][2]) > 0.001f)
            return; // the rail waits for its rider
    }
    if (mPauseTime != -1) {
        mPauseTime -= dt;
        if (mPauseTime < 0) mPaused = 0, mPauseTime = 0;
    }
    if (mPaused != 0 && dt > 0) return;
    // Uses the speed left by the previous step, since the new one is worked out further down.
    mProgress += dt * mRailSpeed;
    bool atEnd = false;
    // Within 0.01 of the end counts as arrived: on a path of 10, a progress of 9.995 is set to 10.
    if (mProgress >= mPathLength - 0.01f) {
        mProgress = mPathLength;
        atEnd = true;
    }
    mfBoostTimer -= dt;
    // The clamp to exactly 0 matters, because the tests below compare the timer with 0 to tell
    // whether a boost is running.
    if (mfBoostTimer < 0) mfBoostTimer = 0;
    WorldMtx();
    float y = 0;
    if (input) {
        const float m = input->moveVel;
        // Angle 0 pushes toward negative x, and a quarter turn pushes toward positive y.
        const float x = -m * std::cos(input->moveAngle);
        y = m * std::sin(input->moveAngle);
        mLocalPlayerPos.x += dt * x * mPlaneSpeed;
        mLocalPlayerPos.y += dt * y * mPlaneSpeed;
        // Vertical input also sets the speed, scaled separately toward each limit. With base 10,
        // minimum 6 and maximum 16, a y of 0.5 gives 13 and a y of -0.5 gives 8.
        if (y > 0)
            mRailSpeed = mBaseSpeed + y * (mMaxSpeed - mBaseSpeed);
        else if (y < 0)
            mRailSpeed = mBaseSpeed + y * (mBaseSpeed - mMinSpeed);
        else
            mRailSpeed = mBaseSpeed;
        if (mpVehicle) LevelSend::To(mpVehicle, int(input->use ? kFireMsg : kNoFireMsg), 0);
        // A new boost needs the last one to have run out and enough energy to pay for it. The
        // energy is taken before the script callback runs.
        if (mfBoostTimer == 0 && input->boost && person && person->mfEnergy >= mBoostCost) {
            mfBoostTimer = mBoostTime;
            person->SetEnergy(person->mfEnergy - mBoostCost);
            if (VM::VMObject* cb = BoostCB()) DScriptMgr::Call(cb, 0, -1);
        }
    }
    // Overrides the speed chosen from the input, already in the step that starts the boost.
    if (mfBoostTimer != 0) mRailSpeed = mBoostSpeed;
    // mTime adds the new speed where mProgress added the old one, so the two can drift apart. If
    // the speed rises from 10 to 13 in a step of 0.1, progress gains 1.0 and time 1.3. At the end,
    // time is pinned to the path length.
    mTime = atEnd ? mPathLength : mTime + mRailSpeed * dt;
    if (mpTrack && mpTrack->numKeys) {
        // mTime counts from zero, so the time of the first key is added to get a time on the
        // track.
        const float first = AnimTrack_KeyTime(mpTrack, 0);
        float at = first + mTime;
        CalcPosition(&at, &mCursor, &mPos);
        // The up direction stays at positive y unless the track is of the spline type, which
        // supplies its own normal.
        V_t d{}, n{{0, 1, 0}};
        // A copy of the cursor starts at the key just found and keeps the extra lookups from
        // moving mCursor.
        u16 k = mCursor;
        AnimTrack_InterpD(mpTrack, &k, first + mTime, &d.x);
        mTangent = d;
        Normalise(&mTangent);
        if (mpTrack->type == KEY_SPLV) {
            k = mCursor;
            SplVTrack_InterpN(mpTrack, &k, first + mTime, &n);
        }
        Normalise(&n);
        Mtx_t turn;
        PSMTX44Identity(&turn);
        // A dot product of 0.99 is an angle of about 8 degrees. Below that angle the heading takes
        // the tangent at once; above it the frame turns at 3 radians per second, or 0.05 radians
        // in a step of 1/60 second.
        if (V_Dot(&mHeading, &mTangent) < 0.99f) {
            V_t axis;
            V_Cross(&axis, &mTangent, &mHeading);
            // facing straight back there is no axis between them: turn about the up direction
            if (V_Dot(&axis, &axis) < 1e-8f) axis = n;
            Normalise(&axis);
            const A_t a{axis.x, axis.y, axis.z, -3.0f * dt};
            Mtx_A(&turn, &a);
        } else {
            mHeading = mTangent;
        }
        V_t side, up, fwd;
        // The cross products rebuild three perpendicular axes, so the normal need not be at right
        // angles to the heading; it only decides how the frame sits around it.
        V_Cross(&side, &n, &mHeading);
        Normalise(&side);
        V_Cross(&up, &mHeading, &side);
        Normalise(&up);
        V_Cross(&fwd, &side, &up);
        Normalise(&fwd);
        Mtx_t frame;
        // The translation is zero here so that the roll and turn rotate about the origin; the
        // position is written into row 3 after they are combined.
        SetRows(&frame, side, up, fwd, V_t{});
        // Roll follows elapsed time, not distance: 1.5 radians over a length of 10 give a rate of
        // 0.15, so 2 seconds add 0.3 at any rail speed.
        mRoll += mRollRate * dt;
        Mtx_t roll, tmp;
        const A_t r{fwd.x, fwd.y, fwd.z, -mRoll};
        Mtx_A(&roll, &r);
        PSMTX44Concat(&frame, &roll, &tmp);
        PSMTX44Concat(&tmp, &turn, &mFrameMtx);
        // Reading the heading back from the finished matrix carries this step's turn into the next
        // one, so a sharp bend is worked off over several steps.
        mHeading = V_t{{mFrameMtx.m[2][0], mFrameMtx.m[2][1], mFrameMtx.m[2][2]}};
        mFrameMtx.m[3][0] = mPos.x, mFrameMtx.m[3][1] = mPos.y, mFrameMtx.m[3][2] = mPos.z;
    }
    // The limits are half extents: a width of 5 allows -5 to 5. They apply without input too, so
    // an offset carried over from a wider rail is pulled in.
    mLocalPlayerPos.x = std::fmax(-mPlaneWidth, std::fmin(mPlaneWidth, mLocalPlayerPos.x));
    mLocalPlayerPos.y = std::fmax(-mPlaneHeight, std::fmin(mPlaneHeight, mLocalPlayerPos.y));
    mLocalPlayerPos.z = 0;
    mPlayerMtx = mFrameMtx;
    // Shifts the position along the frame's own axes: an offset of 2, 1 lands two side rows and
    // one up row away from the track point.
    for (int c = 0; c < 3; ++c)
        mPlayerMtx.m[3][c] = (&mPos.x)[c] + mFrameMtx.m[0][c] * mLocalPlayerPos.x +
                             mFrameMtx.m[1][c] * mLocalPlayerPos.y + mFrameMtx.m[2][c] * mLocalPlayerPos.z;
    mLocalCursorPos.z = mCursorDepth;
    if (mpVehicle) {
        // With an attached player the vehicle takes the player's matrix as it is; only a vehicle
        // without one leans with the stick.
        if (mParams.attachplayer) {
            mpVehicle->SetLocalMtx(&mPlayerMtx);
        } else {
            SetVehicleAngle(dt, mVehiclePitch, y);
            // Without input both targets are 0, so the vehicle levels out gradually.
            SetVehicleAngle(dt, mVehicleRoll, input ? -input->moveVel * std::cos(input->moveAngle) : 0.0f);
            Mtx_t tilt, m;
            // Full deflection of 1 tilts by pi/6, which is 30 degrees. The tilt is the first
            // factor below, so it acts in the vehicle's own space.
            Mtx_Euler(&tilt, -mVehiclePitch * 3.14159265f / 6, 0, -mVehicleRoll * 3.14159265f / 6);
            PSMTX44Concat(&tilt, &mPlayerMtx, &m);
            mpVehicle->SetLocalMtx(&m);
        }
        mpVehicle->SetFlags(ComponentContainer::MOVABLE);
    }
    if (mpFollower) {
        mpFollower->SetLocalMtx(&mPlayerMtx);
        mpFollower->SetFlags(ComponentContainer::MOVABLE);
    }
    if (BaseCamera* cam = PlayerMgr::GetBaseCamera()) {
        // The camera gets the rail frame rather than the player matrix, so sliding across the
        // plane does not move the frame it is given.
        cam->SetPlayerMtx(&mFrameMtx);
        if (CamGame* view = cam->GetCamera()) view->cam.roll = mRoll;
    }
    // Sent on each step for as long as progress stays at the end, not just on arrival, so a
    // receiver must cope with repeats until the rail is turned off.
    if (atEnd) Send(mParams.endmessage);
}

void RailShooterComponent::DGetRailSpeed(int, int result) {
    RailShooterComponent* r = Self();
    if (!r) {
        VM::Error("RailShooterComponent::DGetRailSpeed - ERROR! Could not find Kestrel Object!\n");
        VM::ReturnNil(result);
        return;
    }
    VM::ReturnNumber(result, r->mRailSpeed);
}

void RailShooterComponent::DSetRailSpeed(int, int result) {
    RailShooterComponent* r = Self();
    // Nil is set first so that each early return below already has a result.
    VM::ReturnNil(result);
    if (!r) {
        VM::Error("RailShooterComponent::DSetRailSpeed - ERROR! Could not find Kestrel Object!\n");
        return;
    }
    if (!VM::IsNumber(1)) {
        VM::Error("*** RailShooterComponent::DSetRailSpeed - ERROR! Value passed in is not a number!\n");
        return;
    }
    float speed;
    // Lasts until the next step with player input, which computes the speed anew from the base
    // speed.
    if (ScriptArg::Number(1, &speed)) r->mRailSpeed = speed;
}

void RailShooterComponent::DPause(int, int result) {
    RailShooterComponent* r = Self();
    VM::ReturnNil(result);
    if (!r) {
        VM::Error("RailShooterComponent::DPause - ERROR! Could not find Kestrel Object!\n");
        return;
    }
    // A call without a number pauses until unpause is called.
    r->Pause(ScriptArg::NumberOr(1, -1.0f));
}

void RailShooterComponent::DUnPause(int, int result) {
    RailShooterComponent* r = Self();
    VM::ReturnNil(result);
    if (!r) {
        VM::Error("RailShooterComponent::DUnPause - ERROR! Could not find Kestrel Object!\n");
        return;
    }
    r->UnPause();
}

// Replaces the callback for all rail shooters, whichever one the script calls it on. An argument
// that is not a function leaves the present callback in place.
void RailShooterComponent::DSetBoostCB(int, int result) {
    VM::ReturnNil(result);
    if (!VM::IsFunction(1)) return;
    VM::VMObject* f = VM::GetFunction(1);
    // The old callback gives up its lock before the new one takes its own, so locks stay balanced
    // even when the same function is set twice.
    if (VM::VMObject* old = BoostCB()) VM::UnlockObject(old);
    gpBoostCB = f;
    gnBoostCBGeneration = VM::Generation();
    VM::LockObject(f);
}
