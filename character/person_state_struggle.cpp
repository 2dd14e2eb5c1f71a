// State 24, struggle: the person walks onto the struggle's spot playing its in animation, then holds
// the struggle loop posed by a progress between 0 and 1 that the player's shaking raises and that
// sinks otherwise; the top wins, the bottom loses (when the struggle can be lost), and the player may
// cancel. The struggle component on the object follows the person's phases through its status.
#include <cmath>

#include "anim/character.h"
#include "anim/skel_anim.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/struggle_component.h"
#include "core/components/component_container.h"
#include "host/os/os.h"

namespace {
// The phase says which animation the person is in. StateStruggle asks for an animation and parks
// the phase that follows in mnStruggleNextPhase; StruggleAnimCB makes it current once the
// animation has begun. Where there is nothing to play, StateStruggle moves on by itself.
enum StrugglePhase : s8 {
    PHASE_NONE = 0,
    PHASE_STARTING = 1,
    PHASE_MOVING = 2,
    PHASE_STRUGGLING = 3,
    PHASE_WON = 4,
    PHASE_LOST = 5,
};
// The outcome is kept apart from the phase. StateStruggle reads it in PHASE_STRUGGLING, so a
// cancel made while the person is still walking in waits until then.
enum StruggleStatusValue : s8 { RUNNING = 0, CANCELLED = 1, WON = 2, LOST = 3 };
// Both the progress that wins and the highest one posed, which stops the loop just short of its
// last frame.
constexpr float kWinAt = 0.99f;
// Applies until the first press. Like the other rates it is divided by the loop's length: with a 2
// second loop the progress sinks by 0.05 a second.
constexpr float kUnpressedRate = -0.1f;
constexpr float kMoveGain = 10;
constexpr u32 kExitMsg = 0x73F25B20;
constexpr float kShakeStrength = 0.075f, kShakeTime = 0.12f;
} // namespace

// False once the won or lost animation has begun, although the state is still PS_STRUGGLE.
int PersonSim::IsStruggling() const {
    return mnState == PS_STRUGGLE && mnStrugglePhase != PHASE_NONE && mnStrugglePhase != PHASE_WON &&
           mnStrugglePhase != PHASE_LOST;
}

bool PersonSim::StruggleTakesHit() const {
    return mpStruggleComponent != nullptr && mnStruggleProgressActive == 0; // not during the tug
}

// The cast comes before the test, so a status of 256 is kept as 0 and counts as RUNNING. A status
// other than RUNNING also freezes the progress, so that later input cannot overwrite the outcome.
void PersonSim::SetStruggleStatus(int status) {
    mnStruggleStatus = s8(status);
    if (s8(status) != RUNNING) mnStruggleProgressActive = 0;
}

// Records the wish and returns 1; the state ends later, when StateStruggle reads the status. An
// automatic struggle refuses.
int PersonSim::CancelStruggle() {
    if (!mpStruggleComponent || mpStruggleComponent->IsAuto()) return 0;
    mnStruggleStatus = CANCELLED;
    mnStruggleProgressActive = 0;
    return 1;
}

// Returns 1 if the person is in the struggle at the end. The start event and the state change can
// both run foreign code, so the person and then the component are checked again after them before
// either is used.
int PersonSim::DoStruggle(StruggleComponent* s) {
    if (!s) return 0;
    if (mnState != PS_IDLE && mnState != PS_RUN && mnState != PS_HIT && mnState != PS_STUNNED) return 0;
    // One person struggles on a struggle at a time: the component tells only that one when it goes.
    if (s->GetPerson() && s->GetPerson() != this) return 0;
    // Held before the start message goes out: a component that its message deletes tells the person.
    mpStruggleComponent = s;
    s->SetPerson(this);
    LiveFrame frame(this);
    const int started = s->StartStruggleEvent(1);
    if (!frame.Alive()) return 0;
    // StruggleDestroyed clears the member, so a mismatch means s may no longer be read, not even
    // to let go of it.
    if (mpStruggleComponent != s) return 0; // gone
    if (!started || !LeaveState()) {
        if (frame.Alive() && mpStruggleComponent == s) {
            s->SetPerson(nullptr);
            mpStruggleComponent = nullptr;
        }
        return 0;
    }
    if (mpStruggleComponent != s) return 0;
    // The settings are copied before EnterState, and EnterStruggle leaves them alone. With the
    // copies the won or lost animation and the final damage can go on after the component is gone.
    mfStruggleProgress = mfStruggleLastInput = s->GetStruggleStartPos();
    mfStruggleLoseDamage = s->mParams.damage;
    mfStruggleDamageRate = s->mParams.dot;
    mfStruggleDecay = s->mParams.decay;
    mfStruggleGain = s->mParams.gain;
    mnStruggleAnimIn = s->mnAnimIn;
    mnStruggleAnimLoop = s->mnAnim;
    mnStruggleAnimWon = s->mnAnimWon;
    mnStruggleAnimLost = s->mnAnimLost;
    // Not a copy: it points into the component, which is why StruggleDestroyed and ExitStruggle
    // clear it.
    mpStrugglePos = &s->mvStrugglePos;
    EnterState(PS_STRUGGLE);
    if (mnState != PS_STRUGGLE) return 0;
    mfAngle = std::atan2(s->mvFacing.z, s->mvFacing.x);
    return 1;
}

void PersonSim::EnterStruggle() {
    mnStrugglePhase = PHASE_STARTING;
    mnStruggleStatus = RUNNING;
    mbStrugglePressed = 0;
    mnStruggleProgressActive = 0;
}

void PersonSim::StruggleAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    // The length is divided by 4800 to match mfFrameTime: 9600 gives 2. Without an animation it is
    // 0 and the timer runs out at the next step of time.
    p->mfStruggleAnimTimer = anim ? SkelAnim_Duration(anim) / 4800.0f : 0;
    p->mnStrugglePhase = p->mnStruggleNextPhase;
}

// Returns 0 when there is no key or no character. No callback comes then, so the caller has to set
// the next phase or end the state itself.
int PersonSim::PlayStruggleAnim(int key) {
    if (!key || !mpCharacter) return 0;
    return mpCharacter->PlayAnim(key, 0, nullptr, 0, StruggleAnimCB, this, 5.0f, 0, nullptr, nullptr, 0, 3, 0, 1.0f);
}

void PersonSim::StateStruggle() {
    const float dt = mfFrameTime;
    LocoMotion* m = mpLocoMotion;
    if (m) {
        if (IsInAir())
            m->CalcAirAcc(&mvMoveDir);
        else
            m->CalcIdleAcc();
    }
    StruggleComponent* s = mpStruggleComponent;
    LiveFrame frame(this);
    switch (mnStrugglePhase) {
    case PHASE_STARTING:
        if (mnStruggleAnimIn && PlayStruggleAnim(mnStruggleAnimIn)) {
            mnStruggleNextPhase = PHASE_MOVING;
            if (s) s->SetStatus(StruggleComponent::STATUS_IN);
        } else {
            mfStruggleAnimTimer = 0;
            mnStrugglePhase = PHASE_MOVING;
        }
        break;
    case PHASE_MOVING:
        if (m && mpStrugglePos) {
            // The speed is ten times the remaining distance: 0.5 away gives 5 a second. At 60
            // frames a second each frame closes about a sixth of the gap, so the person slows as
            // it nears the spot.
            V_t v{{(mpStrugglePos->x - mvPos.x) * kMoveGain, (mpStrugglePos->y - mvPos.y) * kMoveGain,
                   (mpStrugglePos->z - mvPos.z) * kMoveGain}};
            m->SetVelocity(&v);
        }
        mfStruggleAnimTimer -= dt;
        if (mfStruggleAnimTimer < 0) {
            // Switched on before the loop has begun, but SetStruggleProgress still waits for a
            // positive timer, which the callback supplies with the loop's length.
            mnStruggleProgressActive = 1;
            mnStruggleNextPhase = PHASE_STRUGGLING;
            if (!PlayStruggleAnim(mnStruggleAnimLoop)) mnStrugglePhase = PHASE_STRUGGLING;
            if (mpCharacter) mpCharacter->SetAnimSpeed(0); // the loop is posed by the progress
            if (s) s->SetStatus(StruggleComponent::STATUS_STRUGGLING);
        }
        break;
    case PHASE_STRUGGLING:
        switch (mnStruggleStatus) {
        case RUNNING: {
            if (mfStruggleDamageRate != 0) {
                // The rate is per second: 10 over a frame of 0.02 takes 0.2. The damage may end
                // the person or move it to another state, hence the check that follows.
                Damage(mfStruggleDamageRate * dt, 0, kShakeStrength, kShakeTime);
                if (!frame.Alive() || mnState != PS_STRUGGLE) return;
            }
            // The pose uses a clamped copy and leaves the stored progress as it is. With a loop of
            // 2 the posed time runs from 0 to 1.98.
            float at = mfStruggleProgress;
            if (at < 0) at = 0;
            if (at > kWinAt) at = kWinAt;
            if (mpCharacter) mpCharacter->SetAnimTime(at * mpCharacter->GetAnimDuration());
            break;
        }
        case CANCELLED:
            if (s) s->SetStatus(StruggleComponent::STATUS_NONE);
            mnRequestedState = PS_IDLE;
            break;
        case WON:
            if (s) s->SetStatus(StruggleComponent::STATUS_WON);
            if (!frame.Alive()) return;
            if (mnStruggleAnimWon) {
                // The loop stood at speed 0 to be posed by hand; the end animation has to run by
                // itself.
                if (mpCharacter) mpCharacter->SetAnimSpeed(1);
                // Set before the request, because the callback copies it into the phase.
                mnStruggleNextPhase = PHASE_WON;
                // An animation that cannot play ends the struggle here rather than never.
                if (!PlayStruggleAnim(mnStruggleAnimWon)) mnRequestedState = PS_IDLE;
            } else {
                mnRequestedState = PS_IDLE;
            }
            break;
        case LOST:
            if (s) s->SetStatus(StruggleComponent::STATUS_LOST);
            if (!frame.Alive()) return;
            if (mnStruggleAnimLost) {
                if (mpCharacter) mpCharacter->SetAnimSpeed(1);
                mnStruggleNextPhase = PHASE_LOST;
                // An animation that cannot play ends the struggle here rather than never.
                if (!PlayStruggleAnim(mnStruggleAnimLost)) mnRequestedState = PS_IDLE;
            } else {
                mnRequestedState = PS_IDLE;
            }
            break;
        default:
            break;
        }
        break;
    case PHASE_WON:
        mfStruggleAnimTimer -= dt;
        if (mfStruggleAnimTimer < 0) mnRequestedState = PS_IDLE;
        break;
    case PHASE_LOST:
        mfStruggleAnimTimer -= dt;
        if (mfStruggleAnimTimer < 0) {
            // The losing damage waits for the end of the lost animation. If it kills the person or
            // changes the state, the idle request below must not be made.
            if (mfStruggleLoseDamage != 0) {
                Damage(mfStruggleLoseDamage, int(Cinder::Crc32("attack_damagezone").Value()), kShakeStrength,
                       kShakeTime);
                if (!frame.Alive() || mnState != PS_STRUGGLE) return;
            }
            if (!CheckForDeath()) mnRequestedState = PS_IDLE;
        }
        break;
    default:
        break;
    }
}

// Input 1 raises the progress, 0 lowers it and other values hold it, once there has been a first
// press. With a gain of 0.5, a loop of 2 and a dt of 0.1, one call adds 0.025.
void PersonSim::SetStruggleProgress(int input, float dt) {
    // The timer is the divisor below, so it must be above 0. While the loop plays it is not
    // counted down and stays the loop's length.
    if (!mnStruggleProgressActive || !(mfStruggleAnimTimer > 0)) return;
    if (input == 1) mbStrugglePressed = 1;
    mfStruggleLastInput = float(input);
    float rate = kUnpressedRate;
    if (mbStrugglePressed) rate = input == 1 ? mfStruggleGain : input == 0 ? -mfStruggleDecay : 0;
    mfStruggleProgress += rate * dt / mfStruggleAnimTimer;
    StruggleComponent* s = mpStruggleComponent;
    if (s && s->mnStatus == StruggleComponent::STATUS_STRUGGLING) s->SetAnimPos(mfStruggleProgress);
    // A struggle that starts at or above the mark is not won until the player has pressed once.
    if (mfStruggleProgress >= kWinAt && mbStrugglePressed) {
        OSHost_Trace("person %08x: struggle won\n", unsigned(mnName));
        mnStruggleStatus = WON;
        mnStruggleProgressActive = 0;
    } else if (mfStruggleProgress <= 0) {
        // A struggle that cannot be lost, or whose component is gone, rests at 0 and goes on.
        if (!s || !s->mbCanLose) {
            mfStruggleProgress = 0;
        } else {
            OSHost_Trace("person %08x: struggle lost\n", unsigned(mnName));
            mnStruggleStatus = LOST;
            mnStruggleProgressActive = 0;
        }
    }
}

void PersonSim::ExitStruggle() {
    StruggleComponent* s = mpStruggleComponent;
    // Cleared before anything is called, so that code run from here finds no struggle to end a
    // second time.
    mpStruggleComponent = nullptr;
    if (mpCharacter) {
        mpCharacter->SetAnimSpeed(1);
        mpCharacter->CancelLoadingAnim();
    }
    mnStruggleAnimIn = mnStruggleAnimLoop = mnStruggleAnimWon = mnStruggleAnimLost = 0;
    mfStruggleProgress = 0;
    mnStrugglePhase = PHASE_NONE;
    mpStrugglePos = nullptr;
    if (s) {
        s->SetPerson(nullptr);
        // Last: the message may end the component or the person.
        if (ComponentContainer* c = s->GetContainer()) c->SendMsg(int(kExitMsg), 0);
    }
}

// The pointers go first, so that leaving the state does not call into the dying component. A won
// or lost animation already under way plays to its end; an earlier phase goes straight to idle.
void PersonSim::StruggleDestroyed() {
    mpStruggleComponent = nullptr;
    mpStrugglePos = nullptr;
    if (mnState == PS_STRUGGLE && mnStrugglePhase != PHASE_WON && mnStrugglePhase != PHASE_LOST && LeaveState())
        EnterState(PS_IDLE);
}
