// Idle, spawn, run, air, jump and land: the person on its feet and in the air. The handlers write
// mnRequestedState and the frame update makes the change; they pick the motion of the frame and the
// animation by move number.
#include <cmath>

#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_sim_desc.h"
#include "character/person_state_helpers.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/script/script_mgr.h"
#include "core/stream/rom_instance_str.h"
#include "core/vector.h"
#include "physics/material_properties_component.h"
#include "physics/surface_properties_component.h"
#include "character/player_input.h"
#include "sound/sound_mgr.h"

namespace {

// Runs a person through six states with Enter, State and Exit handlers. Enter handlers start an
// animation and reset timers; State handlers feed the motion to mpLocoMotion each frame, choose
// animations and ask for the next state; Exit handlers undo what the state left set. Animation
// lengths arrive through callbacks, which set a countdown or advance a phase that the State
// handler then works on. mfLowestVelY, gathered while airborne, tells EnterLand how hard the
// landing is. After calls that may take the person out of its state, StillIn is tested before the
// handler goes on.
constexpr u32 kNoSpawnEffect = 0x54C8246D;
constexpr u32 kMatLandSound = 0xED084F6A, kMatLandParticles = 0xE6E67109;
constexpr float kMinMoveSq = 0.09f;  // a desired speed of 0.3
constexpr float kSkipToFrame = 3.0f; // the jump may start falling after its third frame
constexpr u32 kNoteSpawnArmourOff = 0x4000;

float Dot(const V_t& a, const V_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The length of a flight under the net pull g (9.8 less the air's extra gravity). A flight that never
// comes down (no pull, or an upward one) or that the jump speeds give no length has none: 0, and the
// animation keeps its own pace.
float FlightTime(float g, float t) {
    // The callers divide by g before this test, so t may arrive infinite or NaN; NaN fails t > 0.
    // A speed of 5 under a pull of 10 gives 2 * 5 / 10 = 1 second.
    return g > 0 && t > 0 && std::isfinite(t) ? t : 0;
}

} // namespace

// Sends to the five slots in order, skipping empty ones. mbCreated is read again before each slot
// and after the last, since a message may end the person; on false the caller must stop working on
// it.
bool SendToWeapons(PersonSim* p, u32 msg, int toChildren) {
    for (int i = 0; i < 5; ++i) {
        if (!p->mbCreated) return false;
        if (ComponentContainer* w = p->mapWeapons[i]) w->SendMsg(int(msg), toChildren);
    }
    return p->mbCreated != 0;
}

// Changes state at once instead of through mnRequestedState. If the exit handler ended the person,
// LeaveState returns false and no state is entered.
void ChangeStateNow(PersonSim* p, int state) {
    if (p->LeaveState()) p->EnterState(state);
}

// Idle ---------------------------------------------------------------------------------------------

void PersonSim::EnterIdle() {
    if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
}

void PersonSim::StateIdle() {
    if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
    mfSideAmount = 0;
    mfLowestVelY = 0;
    // The threshold scales with the frame time: at 0.02 s the angle must differ from
    // mfIdlePrevAngle by more than about 0.0157 radians for a turning animation.
    if (TstFlag(PSF_TURNING_ANIMS) &&
        std::fabs(wrap2Pi(mfIdlePrevAngle) - wrap2Pi(mfAngle)) > (kPi / 4) * mfFrameTime)
        PlayAnim(turnDiff(mfAngle, mfIdlePrevAngle) < 0 ? MOVE_TURNLEFT : MOVE_TURNRIGHT, 0, nullptr, this);
    else
        PlayAnim(MOVE_IDLE, 0, nullptr, this);
    // Air is tested first, so a person who is moving as the ground goes away falls instead of
    // running.
    if (IsInAir())
        mnRequestedState = PS_AIR;
    else if (IsMoving(this))
        mnRequestedState = PS_RUN;
    // EnterJump sets this flag for a jump from standing and ExitJump leaves it set; idle and run
    // drop it.
    ClrFlag(PSF_STANDING_JUMP);
}

// Spawn --------------------------------------------------------------------------------------------

void PersonSim::EnterSpawn() {
    mfIdlePrevAngle = wrapPi(mfAngle);
    // Phase 100 waits for the animation to start. It is set before PlayAnim so that a callback
    // made inside that call still leaves the phase at 200.
    mnSpawnPhase = 100;
    PlayAnim(MOVE_SPAWN, 0, SpawnAnimCB, this);
    const u32 effect = mpDesc->spawneffect;
    // Both 0 and kNoSpawnEffect stand for no effect.
    if (effect && effect != kNoSpawnEffect) {
        if (RomInstanceStr* record = RomInstanceStr::Create(effect, 0, 0)) {
            if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&mMtx, record, 0, 0, nullptr))
                c->Release();
            record->Delete(0);
        }
        // If the person has left the spawn state, ExitSpawn has already run, and nothing would
        // undo the armour and the zero alpha set below.
        if (!StillIn(this, PS_SPAWN)) return;
    }
    SetFlag(PSF_SUPER_ARMOUR);
    if (mpDesc->isspawnwithalpha && mpCharacter) mpCharacter->SetAlpha(0);
}

// Starts phase 200, with the animation's length as the countdown and its inverse kept for the
// fade.
void PersonSim::SpawnAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    p->mnSpawnPhase = 200;
    p->mfSpawnTime = AnimSeconds(anim);
    p->mfSpawnInvDuration = InvSeconds(p->mfSpawnTime);
}

void PersonSim::StateSpawn() {
    if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
    mfSideAmount = 0;
    mfLowestVelY = 0;
    // This also runs in phase 100, but SpawnAnimCB then overwrites the value, and the phase test
    // below keeps an old countdown from ending the state.
    mfSpawnTime -= mfFrameTime;
    if (mnSpawnPhase != 200) return;
    if (mpCharacter && (mpCharacter->GetNotesMainAnim() & kNoteSpawnArmourOff)) ClrFlag(PSF_SUPER_ARMOUR);
    // With 0.5 s left and an inverse duration of 0.5, alpha is 1 - 0.25 = 0.75. The last frame can
    // pass 1, and ExitSpawn then sets exactly 1.
    if (mpDesc->isspawnwithalpha && mpCharacter) mpCharacter->SetAlpha(1 - mfSpawnTime * mfSpawnInvDuration);
    if (mfSpawnTime <= 0) mnRequestedState = PS_IDLE;
}

// Also covers a spawn cut short, which would otherwise leave the person half faded and armoured.
void PersonSim::ExitSpawn() {
    if (mpDesc->isspawnwithalpha && mpCharacter) mpCharacter->SetAlpha(1);
    ClrFlag(PSF_SUPER_ARMOUR);
}

// Run ----------------------------------------------------------------------------------------------

void PersonSim::EnterRun() {
    mnRunPhase = 0;
    mnRunLastType = mnType;
    // For kPersonTypeRunIntro the message waits until the intro animation starts, in
    // EnterRunAnimCB.
    if (mnType != kPersonTypeRunIntro && mpPersonContainer)
        mpPersonContainer->SendMsg(int(Cinder::Crc32("startrun").Value()), 0);
}

// Takes the run from phase 7 to phase 1, where StateRun counts the intro down.
void PersonSim::EnterRunAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    p->mfRunAnimTime = AnimSeconds(anim);
    p->mnRunPhase = 1;
    if (p->mnType == kPersonTypeRunIntro && p->mpPersonContainer)
        p->mpPersonContainer->SendMsg(int(Cinder::Crc32("startrun").Value()), 0);
}

// The outro's counterpart: phase 7 becomes 5, and this type's "endrun" goes out here instead of
// from ExitRun.
void PersonSim::ExitRunAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    p->mfRunAnimTime = AnimSeconds(anim);
    p->mnRunPhase = 5;
    if (p->mnType == kPersonTypeRunIntro && p->mpPersonContainer)
        p->mpPersonContainer->SendMsg(int(Cinder::Crc32("endrun").Value()), 0);
}

void PersonSim::ExitRun() {
    if (mnType != kPersonTypeRunIntro && mpPersonContainer)
        mpPersonContainer->SendMsg(int(Cinder::Crc32("endrun").Value()), 0);
}

// The phases choose the animation while the motion is steered in all of them: 0 decides, 1 counts
// the intro down, 2 walks, 3 runs, 4 ends a run, 5 counts the outro down, 6 stands and 7 waits for
// a callback.
void PersonSim::StateRun() {
    if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&mvMoveDir);
    V_t over;
    // Speed is taken relative to the ground, so being carried by a moving platform does not count
    // as walking.
    V_SubV(&over, &mvVelocity, &mvGroundVelocity);
    const float s2 = Dot(over, over);
    // A forward run is measured by the backward threshold and the reverse.
    const float f = mnMoveDirClass == 0   ? mpDesc->runbwdthreshold
                    : mnMoveDirClass == 1 ? mpDesc->runfwdthreshold
                                          : mpDesc->runstrafethreshold;
    const float r = mfSpeedFactor * mpDesc->speedMax * f;
    // A run's speed of 0 (a maximum or threshold of 0) is no run for a person standing still: it needs
    // the walk speed.
    const float r2 = r * r;
    // Speeds are compared squared. With a maximum of 10, a factor of 1 and a threshold of 0.5, r2
    // is 25: a speed of 5 runs, 4 (16) walks and 0.2 (0.04) does neither.
    const bool walking = s2 >= kMinMoveSq, running = s2 >= r2 && (r2 > 0 || walking);
    const bool side = mnMoveDirClass == 2 || mnMoveDirClass == 3;
    static constexpr int kWalk[4] = {MOVE_WALKFWD, MOVE_WALKBWD, MOVE_WALKLEFT, MOVE_WALKRIGHT};
    static constexpr int kRun[4] = {MOVE_RUNFWD, MOVE_RUNBWD, MOVE_RUNLEFT, MOVE_RUNRIGHT};
    // The mask keeps the index inside the two four-entry tables.
    const int cls = mnMoveDirClass & 3;
    switch (mnRunPhase) {
    case 0:
        if (running) {
            if (mnType == kPersonTypeRunIntro) {
                // Phase 7 must be set before PlayAnim: set afterwards, it would overwrite the
                // phase of a callback made inside the call, and the run would wait for good.
                mnRunPhase = 7;
                PlayAnim(MOVE_RUNINTRO, 0, EnterRunAnimCB, this);
            } else {
                mnRunPhase = 3;
            }
        } else {
            mnRunPhase = walking ? 2 : 6;
        }
        break;
    case 1:
        mfRunAnimTime -= mfFrameTime;
        // Speed lost during the intro leads to phase 4, so the outro still plays.
        if (mfRunAnimTime <= 0) mnRunPhase = running ? 3 : 4;
        break;
    case 2:
        if (side) mfSideAmount = 0;
        PlayAnim(kWalk[cls], 0, nullptr, this);
        if (running)
            mnRunPhase = 0;
        else if (!walking)
            mnRunPhase = 6;
        // Comes last so that a change of type wins over the choices above: phase 0 decides again
        // whether the new type needs an intro.
        if (mnRunLastType != mnType) mnRunPhase = 0;
        break;
    case 3:
        if (side) mfSideAmount = 0;
        PlayAnim(kRun[cls], 0, nullptr, this);
        if (!running) mnRunPhase = 4;
        if (mnRunLastType != mnType) mnRunPhase = 0;
        break;
    case 4:
        if (mnType == kPersonTypeRunIntro) {
            mnRunPhase = 7;
            PlayAnim(MOVE_RUNOUTRO, 0, ExitRunAnimCB, this);
        } else {
            mnRunPhase = walking ? 0 : 6;
        }
        break;
    case 5:
        mfRunAnimTime -= mfFrameTime;
        if (mfRunAnimTime <= 0) mnRunPhase = walking ? 2 : 6;
        // Placed after the countdown so that picking up speed again cuts the outro short.
        if (running) mnRunPhase = 0;
        break;
    case 6:
        PlayAnim(MOVE_IDLE, 0, nullptr, this);
        if (walking) mnRunPhase = 0;
        // Idle is asked for in this phase alone, so a run that stops passes through its ending
        // phases first.
        if (!IsMoving(this)) mnRequestedState = PS_IDLE;
        break;
    default: // 7: waiting for an intro or outro to start
        break;
    }
    mnRunLastType = mnType;
    // After the switch, so that leaving the ground replaces an idle request from phase 6.
    if (IsInAir()) mnRequestedState = PS_AIR;
    ClrFlag(PSF_STANDING_JUMP);
}

// Air ----------------------------------------------------------------------------------------------

void PersonSim::EnterAir() {
    if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
    PlayAnim(MOVE_FALL, 0, nullptr, this);
    // Both timers of DoAirSafetyChecks and the voice guard start afresh. mfLowestVelY is left
    // alone, because a jump that runs out into PS_AIR must carry its fall speed on to EnterLand.
    mfAirNearGroundTime = 0;
    mfAirStuckTime = 0;
    mbFallVOPlayed = 0;
}

void PersonSim::ExitAir() {}

void PersonSim::StateAir() {
    const float vy = mvVelocity.y;
    // Either of the two low bits holds back the fall animations and the voice; the fall speed,
    // safety checks and motion below still run.
    if (!(mnWebShotFlags & 3)) {
        // The limits are positive and a fall is negative: with limits of 30 and 15, -31 is very
        // far and -20 is far. The larger limit has to be tested first, since -31 passes both.
        if (vy < -mpDesc->fallveryfarspeed) {
            PlayAnim(MOVE_FALLVERYFAR, 0, nullptr, this);
            if (mpDesc->votagfall && !mbFallVOPlayed) {
                mbFallVOPlayed = 1;
                PlayVO(int(mpDesc->votagfall));
                if (!StillIn(this, PS_AIR)) return;
            }
        } else if (vy < -mpDesc->fallfarspeed) {
            PlayAnim(MOVE_FALLFAR, 0, nullptr, this);
        } else {
            PlayAnim(MOVE_FALL, 0, nullptr, this);
        }
    }
    if (vy < mfLowestVelY) mfLowestVelY = vy;
    DoAirSafetyChecks();
    if (mpLocoMotion) mpLocoMotion->CalcAirAcc(&mvMoveDir);
    mfSideAmount = 0;
    // Last, so that touching the ground replaces an idle request from DoAirSafetyChecks.
    if (mpLocoMotion && mpLocoMotion->IsHitGround()) mnRequestedState = PS_LAND;
}

// Gets a person out of PS_AIR when the fall makes no progress: by a push down, then by forcing
// idle, or by a landing once it has stayed close to the ground.
void PersonSim::DoAirSafetyChecks() {
    const float vy = mvVelocity.y;
    if (vy > -0.02f && vy < 0.02f) {
        mfAirStuckTime += mfFrameTime;
        // The push takes the speed out of the band above, so the stuck time goes on growing only
        // if something keeps stopping the fall. The time adds up over the whole stay in PS_AIR.
        if (mfAirStuckTime > 0.03f) mvVelocity.y -= 5.0f;
        if (mfAirStuckTime > 3.0f) {
            mnRequestedState = PS_IDLE;
            SetFlag(PSF_FORCED_GROUND);
            mfForcedGroundTime = 0;
        }
    }
    // A height of 0.05 above mfGroundY counts as near, and so does being below it. After more than
    // a second the landing request replaces a forced idle from above.
    if (mvPos.y - mfGroundY > 0.1f)
        mfAirNearGroundTime = 0;
    else
        mfAirNearGroundTime += mfFrameTime;
    if (mfAirNearGroundTime > 1.0f) mnRequestedState = PS_LAND;
}

// Jump ---------------------------------------------------------------------------------------------

bool PersonSim::JumpToDestArc(const V_t& dest, float height, V_t* velocity, float* duration) const {
    // Solves for a launch that peaks `height` above the start and comes down at dest. On false
    // neither output is written, so the caller's own values stand.
    V_t d;
    V_SubV(&d, &dest, &mvPos);
    const float g = PersonSimDesc_AirGravity(mpDesc, 9.81f);
    // Written as !(height >= 0) so that NaN fails too. A pull of 0 or less gives a t that is NaN
    // or not above 0, which the test on t rejects.
    if (!std::isfinite(g) || !(height >= 0) || !std::isfinite(height)) return false;
    const float w = std::sqrt(2 * g * height);
    // Time up plus time down from the peak. With g 10 and height 5, w is 10: a level target takes
    // (10 + 10) / 10 = 2 s, one 15 lower (10 + 20) / 10 = 3 s.
    const float t = (w + std::sqrt(std::fabs(w * w - 2 * g * d.y))) / g;
    if (!(t > 0) || !std::isfinite(t)) return false;
    const float horiz = std::sqrt(d.x * d.x + d.z * d.z);
    if (!std::isfinite(horiz)) return false;
    V_t v{{0, 0, 0}};
    // A target straight above or below has no direction to divide out, and v keeps its zero
    // horizontal part.
    if (horiz > 0) V_Set(&v, d.x / horiz, 0, d.z / horiz), V_Scale(&v, horiz / t);
    v.y = w;
    *velocity = v;
    *duration = t;
    return true;
}

void PersonSim::EnterJump() {
    // Stays negative until EnterJumpAnimCB gives a length, so StateJump does not take the intro as
    // finished before it starts.
    mfJumpIntroTime = -1;
    LocoMotion* const m = mpLocoMotion;
    if (mbJumpToDest) {
        if (m) m->SetPhysicalInternal(0);
        V_t v{{0, 0, 0}};
        // When no arc exists, v is still zero and the duration becomes 0, so StateJump finds the
        // time used up as soon as its second phase begins.
        if (!JumpToDestArc(mvJumpDest, mfJumpDestHeight, &v, &mfJumpDuration)) mfJumpDuration = 0;
        if (m) m->SetVelocity(&v);
    } else {
        if (m) m->SetPhysicalInternal(1);
        V_MulK(&mvJumpPush, &mvJumpPushDir, mfJumpPushSpeed);
        // A push against the present motion drops the horizontal speed first: push (4, 0, 0)
        // against velocity (-3, 2, 0) has a dot of -12, so the push does not have to overcome the
        // -3.
        if (Dot(mvJumpPush, mvVelocity) < 0) mvVelocity.x = mvVelocity.z = 0;
        // The next air step starts again from the person's own velocity (the body's) and adds the
        // change: a launch at a set speed (off a swing, say) is measured against that velocity, so it
        // rises at the speed it asks for whatever the body did. An ordinary jump starts from the
        // motion's velocity, whose vertical part the jump has just taken away.
        float dy;
        // A set speed of 8 with the body rising at 3 gives a change of 5. An ordinary jump of 6,
        // with the motion at 1 and the ground rising at 2, gives 6 - 1 + 2 = 7, so a platform's
        // rise is added.
        if (mfJumpVertSpeed != 0)
            dy = mfJumpVertSpeed - mvVelocity.y;
        else
            dy = mpDesc->jumpspeed - (m ? m->GetVelocity()->y : 0.0f) + mvGroundVelocity.y;
        const float g = PersonSimDesc_AirGravity(mpDesc);
        mfJumpDuration = FlightTime(g, 2 * mpDesc->jumpspeed / g);
        const V_t change{{0, dy, 0}};
        if (m) m->IncrVelChange(&change);
        // These three serve one jump; left set, they would shape the next one too. mvJumpPush
        // stays, since StateJump works with it.
        mvJumpPushDir = V_t{};
        mfJumpPushSpeed = 0;
        mfJumpVertSpeed = 0;
    }
    if (mnPrevState == PS_WALLJUMP) {
        PlayAnim(MOVE_WALLJUMPJUMP, mfJumpDuration, nullptr, this);
    } else if (mnType == kPersonTypeRunIntro) {
        // The run intro comes first here; StateJump changes to MOVE_JUMP when its length has run
        // down.
        PlayAnim(MOVE_RUNINTRO, 0, EnterJumpAnimCB, this);
    } else if (!IsMoving(this)) {
        SetFlag(PSF_STANDING_JUMP);
        PlayAnim(MOVE_JUMP, mfJumpDuration, nullptr, this);
    } else {
        PlayAnim(MOVE_JUMPFWD, mfJumpDuration, nullptr, this);
    }
    if (mpDesc->jumpingsound)
        Cinder::Sound::SoundMgr_Get()->Play(Cinder::Crc32::FromKey(mpDesc->jumpingsound), &mvPos);
    // Ends the forced standing that DoAirSafetyChecks may have set.
    if (TstFlag(PSF_FORCED_GROUND)) {
        mfForcedGroundTime = 0;
        ClrFlag(PSF_FORCED_GROUND);
    }
    mfLowestVelY = 0;
    mfJumpTime = 0;
    mbDoubleJumped = mbDoubleJumpRequested = mnJumpPhase = 0;
    // Starting 0.05 low makes the first height comparison read as rising even if the body has not
    // moved yet.
    mfJumpLastY = mvPos.y - 0.05f;
    if (mpDesc->votagjump) PlayVO(int(mpDesc->votagjump));
}

void PersonSim::EnterJumpAnimCB(Character*, void* person, const SkelAnim* anim) {
    static_cast<PersonSim*>(person)->mfJumpIntroTime = AnimSeconds(anim);
}

// True strictly between 0.3 and 0.7 of the flight: for 2 seconds, after 0.6 and before 1.4. A
// duration of 0 gives no range, so no double jump.
int PersonSim::IsInDoubleJumpRange() {
    if (!(mfJumpDuration > 0)) return 0;
    const float f = mfJumpTime / mfJumpDuration;
    return f > 0.3f && f < 0.7f;
}

void PersonSim::StateJump() {
    LocoMotion* const m = mpLocoMotion;
    const float push = std::sqrt(Dot(mvJumpPush, mvJumpPush));
    if (push != 0) {
        V_t u = mvJumpPush;
        V_Scale(&u, 1 / push);
        // Until the push speed is reached, steering cannot work against it: the part of mvMoveDir
        // along the push is replaced and the rest kept. Push (4, 0, 0) with steering (-2, 0, 1)
        // becomes (4, 0, 1).
        if (Dot(mvVelocity, u) < push) {
            const float along = Dot(mvMoveDir, u);
            V_t rest;
            V_SubVK(&rest, &mvMoveDir, &u, along);
            V_AddV(&mvMoveDir, &mvJumpPush, &rest);
        }
    }
    if (mbStopHorizontal) {
        mvVelocity.x = mvVelocity.z = 0;
        mbStopHorizontal = 0;
    }
    mfJumpTime += mfFrameTime;
    if (mfWallJumpLockTime > 0) mfWallJumpLockTime -= mfFrameTime;
    if (mvVelocity.y < mfLowestVelY) mfLowestVelY = mvVelocity.y;
    if (mbJumpToDest) {
        if (m) m->CalcAirAcc(nullptr);
    } else {
        if (m) m->CalcAirAcc(&mvMoveDir);
        // Steering stays locked after a wall jump until the lock time has run down; ExitJump lifts
        // it if the jump ends sooner.
        if (mfWallJumpLockTime <= 0) ClrFlag(PSF_CONTROL_LOCKED);
    }
    mfSideAmount = 0;

    bool doubled = false;
    // The request is not cleared here, so one made too early can still take effect when the flight
    // reaches the range.
    if (mbDoubleJumpRequested && !mbDoubleJumped && mfWallJumpLockTime <= 0 && IsInDoubleJumpRange()) {
        doubled = true;
        const float g = PersonSimDesc_AirGravity(mpDesc);
        // Measured from the present speed, so the rise is the same whether the person is going up
        // or down: 6 wanted at -1 gives 7.
        const V_t change{{0, mpDesc->doublejumpspeed - mvVelocity.y + mvGroundVelocity.y, 0}};
        if (m) m->IncrVelChange(&change);
        const float js = mpDesc->jumpspeed;
        // The second jump's own rise and fall, plus time for the first jump's height js * js / (2
        // * g). With js 10, g 10 and a double jump of 5: 1 + sqrt(5 / 10), about 1.71 s.
        mfJumpDuration = FlightTime(g, 2 * mpDesc->doublejumpspeed / g + std::sqrt((js * js / (2 * g)) / g));
        mfJumpTime = 0;
        mbDoubleJumped = 1;
        PlayAnim(MOVE_JUMPDOUBLE, mfJumpDuration, nullptr, this);
        // Set before the message, so that if the message ends the jump, ExitJump still sends
        // "doublejumpstop".
        SetFlag(PSF_DOUBLE_JUMPED);
        if (!SendToWeapons(this, Cinder::Crc32("doublejumpstart")) || !StillIn(this, PS_JUMP)) return;
        if (mpDesc->votagdoublejump) {
            PlayVO(int(mpDesc->votagdoublejump));
            if (!StillIn(this, PS_JUMP)) return;
        }
    }
    if (mnCurrentAnim == MOVE_RUNINTRO && mfJumpIntroTime > 0) {
        mfJumpIntroTime -= mfFrameTime;
        if (mfJumpIntroTime <= 0) PlayAnim(MOVE_JUMP, mfJumpDuration, nullptr, this);
    }
    // The falling test starts over from the present height, with mfJumpTime back at 0.
    if (doubled) {
        mnJumpPhase = 0;
        mfJumpLastY = mvPos.y;
        return;
    }
    if (mnJumpPhase == 0) {
        // Estimates the frames flown from this frame's length: at 0.02 s a time of 0.06 gives 3,
        // and the 0.005 added below lets that pass despite rounding.
        const float frames = mfFrameTime > 0 ? mfJumpTime / mfFrameTime : 0;
        // A jump that never left the ground (a jump speed of 0) falls as well once it stands: it lands.
        const float dy = mvPos.y - mfJumpLastY;
        if (frames + 0.005f > kSkipToFrame && (dy < 0 || (dy == 0 && m && m->IsHitGround()))) mnJumpPhase = 1;
        mfJumpLastY = mvPos.y;
    } else {
        if (!(mnWebShotFlags & 1) && TstFlag(PSF_PHYSICS_ACTIVE) && m && m->IsHitGround())
            mnRequestedState = PS_LAND;
        // The time limit ends a jump that found no ground. It comes second, so it overrides the
        // landing request when IsInAir still holds.
        if (mfJumpTime >= mfJumpDuration) mnRequestedState = IsInAir() ? PS_AIR : PS_LAND;
    }
}

void PersonSim::ExitJump() {
    mbJumpToDest = 0;
    // the jump may have ended in another sector: the AI's own check skips airborne persons
    if (mnPlayer <= 0 && mpAiReader && mpfnAiReaderSector) mpfnAiReaderSector(mpAiReader, &mvPos);
    // A jump that ends before its lock time would otherwise leave the person without control.
    if (mfWallJumpLockTime > 0) {
        mfWallJumpLockTime = 0;
        ClrFlag(PSF_CONTROL_LOCKED);
    }
    if (TstFlag(PSF_DOUBLE_JUMPED)) {
        ClrFlag(PSF_DOUBLE_JUMPED);
        if (!SendToWeapons(this, Cinder::Crc32("doublejumpstop"))) return;
    }
    mvJumpPush = V_t{};
    if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
}

// Land ---------------------------------------------------------------------------------------------

void PersonSim::EnterLand() {
    if (!(mnWebShotFlags & 1)) mpWebShotTarget = nullptr;
    ClearWallJumpVectorInfo();
    ClrFlag(PSF_GLIDE_USED);
    // 0 until LandAnimCB gives the length; a StateLand that runs before then asks to leave the
    // landing.
    mfLandTime = 0;
    mnLandKind = -1;

    int kind = 0;
    if (IsMoving(this)) {
        const float speed = std::sqrt(Dot(mvMoveDir, mvMoveDir));
        // 0 is standing, 1 walking, 2 running. With a maximum of 10 and a threshold of 0.5, a
        // speed of 6 gives 2 and 4 gives 1; a maximum of 0 gives 1 without dividing.
        kind = mpDesc->speedMax > 0 && speed / mpDesc->speedMax > mpDesc->runfwdthreshold ? 2 : 1;
    }
    mnLandKind = kind;

    // Tested before the fall speed, so landing from a glide does no damage however fast it was.
    if (mnPrevState == PS_GLIDE) {
        PlayAnim(MOVE_GLIDE_LAND, 0, LandAnimCB, this);
    } else if (mfLowestVelY <= -mpDesc->veryhardspeed) {
        if (mpPlayerInput) mpPlayerInput->Rumble(0.2f, 0.75f);
        Damage(mpDesc->veryharddamage, int(Cinder::Crc32("attack_damagezone").Value()), 0.075f, 0.12f);
        // The damage may have put the person into another state, whose animation the landing must
        // not replace.
        if (!StillIn(this, PS_LAND)) return;
        if (mpDesc->votagveryhard) {
            PlayVO(int(mpDesc->votagveryhard));
            if (!StillIn(this, PS_LAND)) return;
        }
        PlayAnim(MOVE_LANDVERYHARD, 0, LandAnimCB, this);
    } else if (mfLowestVelY <= -mpDesc->hardspeed) {
        PlayAnim(MOVE_LANDHARD, 0, LandAnimCB, this);
    } else {
        static constexpr int kLand[3] = {MOVE_LAND, MOVE_LANDWALK, MOVE_LANDRUN};
        PlayAnim(kLand[kind], 0, LandAnimCB, this);
    }

    if (mpGroundSurface && mpDesc->footstepsounds && mpMaterialProperties) {
        const u32 sound = mpMaterialProperties->GetMaterialAttribute(
            int(mpGroundSurface->Params()->materialname), int(kMatLandSound), std::fabs(mfLowestVelY));
        if (sound) Cinder::Sound::SoundMgr_Get()->Play(Cinder::Crc32::FromKey(sound), &mvPos);
    }
    if (mpDesc->votagland) {
        PlayVO(int(mpDesc->votagland));
        if (!StillIn(this, PS_LAND)) return;
    }
    LandParticles(mfLowestVelY);
    if (!StillIn(this, PS_LAND)) return;
    // Reset only now, since the animation, sound and particles above depend on it.
    mfLowestVelY = 0;
    const V_t& n = mvGroundNormal;
    V_t v;
    // Takes away the speed into the ground and keeps the speed along it: (3, -8, 0) on a flat
    // floor becomes (3, 0, 0).
    V_SubVK(&v, &mvVelocity, &n, Dot(mvVelocity, n));
    if (mpLocoMotion) mpLocoMotion->SetVelocity(&v);
}

void PersonSim::LandParticles(float speed) {
    if (!mpGroundSurface || !mpMaterialProperties) return;
    const u32 archetype = mpMaterialProperties->GetMaterialAttribute(
        int(mpGroundSurface->Params()->materialname), int(kMatLandParticles), std::fabs(speed));
    if (!archetype) return;
    const Mtx_t at = mMtx;
    if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, int(archetype), 0, 0, 0, nullptr))
        c->Release();
}

void PersonSim::LandAnimCB(Character*, void* person, const SkelAnim* anim) {
    static_cast<PersonSim*>(person)->mfLandTime = AnimSeconds(anim);
}

void PersonSim::StateLand() {
    mfSideAmount = 0;
    mfLandTime -= mfFrameTime;
    if (mnLandKind < 0) return;
    LocoMotion* const m = mpLocoMotion;
    if (mfLandTime > 0) {
        if (mnLandKind == 0) {
            const V_t still{};
            if (m) m->CalcMoveAcc(&still);
            if (IsMoving(this)) mnRequestedState = PS_RUN; // a standing landing is cut short by moving
        } else if (m) {
            // A landing begun while moving is steered on and plays out even if the person stops;
            // the line at the end then chooses run or idle.
            m->CalcMoveAcc(&mvMoveDir);
        }
        return;
    }
    mnRequestedState = IsMoving(this) ? PS_RUN : PS_IDLE;
}

void PersonSim::ExitLand() {
    if (mnType == kPersonTypeScripted) DScriptMgr::DelayedCall(kScriptedPersonFn, 0, 0);
}
