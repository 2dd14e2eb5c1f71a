// Interact, user animation, alert, cutscene and throw: scripted and object-driven animation sequences.
// Every started-callback counts its state's step on by one and keeps the animation's length.
#include <cmath>

#include "anim/anim_table.h"
#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_sim_desc.h"
#include "character/person_state_helpers.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/stream/rom_instance_str.h"
#include "core/vector.h"
#include "host/physkit/hk_body.h"
#include "character/interact_component.h"
#include "physics/havok_physics.h"
#include "physics/physical_base_component.h"

namespace {

// Covers four note bits, 17 to 20, and any one of them counts. Some of the throw's notes below use
// the same bits, so what a bit means depends on the state that reads it.
constexpr u32 kNoteInteract = 0x001E0000;
constexpr u32 kNoteCreateR = 0x80000, kNoteCreateL = 0x100000, kNoteThrowR = 0x10000, kNoteThrowL = 0x20000;
constexpr int kMarkerLeftHand = 97, kMarkerRightHand = 98;
constexpr float kDegToRad = 0.0174533f;
constexpr float kGravity = 9.8f;
// The blend rate of a user animation whose rate is not a usable number (a blend time of 0 asked for
// an infinite one): that of the default blend time.
constexpr float kDefaultUserAnimBlend = 30.0f / 5.0f;

// Negative, infinite and not-a-number rates become 6, which completes a blend in a sixth of a
// second. A rate of 0 is accepted as it is.
float UserAnimBlend(const PersonSim* p) {
    const float b = p->mfUserAnimBlend;
    return std::isfinite(b) && b >= 0 ? b : kDefaultUserAnimBlend;
}

// Because the step is counted on from its current value, a state has to set its waiting step
// before it asks for the animation: 101 then becomes 102, whenever the callback comes.
void Started(PersonSim* p, s32& step, f32& time, const SkelAnim* anim) {
    step += 1;
    time = AnimSeconds(anim);
}

} // namespace

// Interact -----------------------------------------------------------------------------------------

void PersonSim::InteractAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    Started(p, p->mnInteractStep, p->mfInteractTime, anim);
}

// Prepares the walk, which is timed and not measured: 3 units away at a speed of 1.5 gives 2
// seconds. With a walking speed of 0 or less the time is 0 and the walk is over at once.
void PersonSim::EnterInteract() {
    if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
    mnInteractStep = 0;
    mbInteractOutSent = 0;
    mfSideAmount = 0;
    mfInteractTime = 0;
    // Without a point the step stays 0, and StateInteract asks for idle on its first frame.
    if (!mpInteract) return;
    V_t p, d;
    mpInteract->GetAnimPos(&p, &d);
    V_t to;
    V_SubV(&to, &p, &mvPos);
    const float walk = mpDesc->interactwalk;
    mfInteractTime = walk > 0 ? std::sqrt(V_Dot(&to, &to)) / walk : 0;
}

// The steps go in groups: 0 walks, 100 to 102 play the in animation, 200 to 202 the loop and 300
// to 302 the out animation. In a group the first step requests, the second waits for the callback
// and the third runs the animation's time down.
void PersonSim::StateInteract() {
    InteractComponent* const ic = mpInteract;
    LocoMotion* const m = mpLocoMotion;
    // One timer serves the walk and then each animation, since the callback overwrites it with the
    // new length.
    mfInteractTime -= mfFrameTime;
    if (!ic) {
        mnRequestedState = PS_IDLE;
        return;
    }
    V_t p, d;
    ic->GetAnimPos(&p, &d);
    // A point marked not to be walked to is played where the person stands, facing the point. The per-frame
    // steps, read alone, would turn every person along its point's facing and pull it onto the position in
    // the loop steps (200-202); the mark wins over both.
    const bool stays = (ic->GetFlags() & InteractComponent::kFlagNoWalk) != 0;
    if (!stays) {
        // The point is read anew each frame, so the person follows one that moves or turns.
        mfInteractAngle = std::atan2(d.z, d.x);
    } else if (const float dx = p.x - mvPos.x, dz = p.z - mvPos.z; dx * dx + dz * dz > 1e-6f) {
        // Closer than a thousandth of a unit the direction means nothing, so the last angle is
        // kept.
        mfInteractAngle = std::atan2(dz, dx);
    }
    // Turns by a share of what is left: at a frame time of 0.02 a tenth of the difference, so the
    // turn slows toward its end.
    mfAngle += 5 * mfFrameTime * turnDiff(mfInteractAngle, mfAngle);
    // Holds for this frame's start. Step 202 asks the point again, because its note message may
    // have switched it off meanwhile.
    const bool on = ic->IsOn() != 0;
    const auto idle = [&] {
        if (m) m->CalcIdleAcc();
    };
    // Asks for the speed that closes the whole gap within one frame: 0.1 away at a frame time of
    // 0.02 gives 5. A frame time of 0 leaves the gap unscaled instead of dividing by it.
    const auto snap = [&] {
        if (stays) return idle();
        V_t to;
        V_SubV(&to, &p, &mvPos);
        if (mfFrameTime != 0) V_Scale(&to, 1 / mfFrameTime);
        if (m) m->CalcMoveAcc(&to);
    };
    // The point's flag decides how the number is read: as the checksum of a move's name, looked up
    // in the animation table, or as an animation key handed to the character.
    const auto play = [&](int anim) -> int {
        if (ic->GetFlags() & InteractComponent::kFlagMoveNames)
            return PlayAnim(AnimTable::ParseMoveFromCrc32(u32(anim)), 0, InteractAnimCB, this);
        return mpCharacter ? mpCharacter->PlayAnim(anim, 0, nullptr, 0, InteractAnimCB, this, 5.0f, 0,
                                                   nullptr, nullptr, 0, 3, 0, 1.0f)
                           : 0;
    };
    // The loop's report is owed once; marked before it is made, since the report may end the state.
    const auto loopDone = [&] {
        mnInteractStep = 300;
        mbInteractLoopOpen = 0;
        ic->SendLoopAnimationDoneMessage();
    };
    switch (mnInteractStep) {
    case 100:
        idle();
        if (mpCharacter && mnInteractInAnim) {
            mnInteractStep = 101;
            play(mnInteractInAnim);
        } else {
            // Skipping the in animation also skips its report, which is sent from step 102 alone.
            mnInteractStep = 200;
        }
        break;
    case 101:
    case 301:
        idle();
        break;
    case 102:
        idle();
        // A point that is switched off cuts the in animation short but still passes through the
        // loop steps, where the off state leads on to the out animation.
        if (mfInteractTime <= 0 || !on) {
            mnInteractStep = 200;
            ic->SendInAnimationDoneMessage();
        }
        break;
    case 200:
        snap();
        if (mpCharacter) {
            // From here the loop's report is owed. If the loop cannot play, the step jumps to 300
            // without it, and ExitInteract sends it.
            mbInteractLoopOpen = 1;
            mnInteractStep = 201;
            if (!play(mnInteractLoopAnim)) mnInteractStep = 300;
        } else {
            mnInteractStep = 300;
        }
        break;
    case 201:
        snap();
        break;
    case 202:
        snap();
        if (mpCharacter && (u32(mpCharacter->GetNotesMainAnim()) & kNoteInteract)) {
            ic->SendNoteMessage();
            if (!StillIn(this, PS_INTERACT)) return;
        }
        // A count of -1 repeats the loop for as long as the interaction is held and the point is
        // on; letting go ends it in the middle of a pass.
        if (mnInteractLoops == -1) {
            if (!mbInteractHeld || !ic->IsOn())
                loopDone();
            else if (mfInteractTime <= 0)
                mnInteractStep = 200;
        } else if (mfInteractTime <= 0 || !ic->IsOn()) {
            // Counted after each pass: 3 plays three times. A count of 0 drops to -1 here but is
            // not taken for the endless loop, since loopDone moves the step to 300; it plays once,
            // as 1 does.
            mnInteractLoops -= 1;
            if (mnInteractLoops > 0 && ic->IsOn())
                mnInteractStep = 200;
            else
                loopDone();
        }
        break;
    case 300:
        idle();
        if (mpCharacter && mnInteractOutAnim) {
            mnInteractStep = 301;
            play(mnInteractOutAnim);
        } else {
            // No out report is made here. It is still marked as owed, so ExitInteract makes it.
            mnRequestedState = PS_IDLE;
        }
        break;
    case 302:
        idle();
        if (mfInteractTime <= 0 || !on) {
            // The mark and the idle request come before the message, which may end the person;
            // nothing is touched after it.
            mbInteractOutSent = 1;
            mnRequestedState = PS_IDLE;
            ic->SendOutAnimationDoneMessage();
        }
        break;
    default: // 0: walking to the position
        if (stays) {
            mnInteractStep = 100;
            break;
        }
        {
            V_t to;
            V_SubV(&to, &p, &mvPos);
            V_SetLength(&to, &to, mpDesc->interactwalk);
            if (m) m->SetVelocity(&to);
        }
        // Requested without a callback, so the walk does not count the step on. The timer ends it,
        // and the loop steps close any distance that remains.
        PlayAnim(MOVE_WALKFWD, 0, nullptr, this);
        if (!on) mnRequestedState = PS_IDLE;
        if (mfInteractTime <= 0) mnInteractStep = 100;
        break;
    }
}

// Settles what is still owed however the state ends. The marks are copied and then set as done
// before the first message, so the messages work from locals alone.
void PersonSim::ExitInteract() {
    if (mpCharacter) mpCharacter->CancelLoadingAnim();
    InteractComponent* const ic = mpInteract;
    mpInteract = nullptr; // the point may go once let go of
    if (!ic) return;
    // Each report at most once, even when a report ends the person meanwhile.
    const bool loop = mbInteractLoopOpen != 0, out = mbInteractOutSent == 0;
    mbInteractLoopOpen = 0;
    mbInteractOutSent = 1;
    if (loop) ic->SendLoopAnimationDoneMessage();
    if (out) ic->SendOutAnimationDoneMessage();
}

// User animation -------------------------------------------------------------------------------------

void PersonSim::UserAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    Started(p, p->mnUserAnimStep, p->mfUserAnimTime, anim);
}

// Starts at the in animation if there is one, otherwise at the main animation. The step numbers
// follow the same pattern as in the interaction, with 200 to 202 for the out animation.
void PersonSim::EnterUserAnim() {
    mnUserAnimStep = mnUserAnimIn ? 0 : 100;
    mbUserAnimStop = 0;
    mfUserAnimBlendProgress = 0;
}

void PersonSim::StateUserAnim() {
    if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
    mfUserAnimTime -= mfFrameTime;
    if (IsInAir()) mnRequestedState = PS_AIR;
    const bool blended = TstFlag(PSF_BLEND_ANIM);
    const int transition = blended ? 2 : 3;
    const float blend = UserAnimBlend(this);
    if (blended && mpBlendAnimCB) {
        // Adds up the blend from its rate: at 6 a second it reaches 1 after a sixth of a second,
        // and the script is told.
        mfUserAnimBlendProgress += blend * mfFrameTime;
        if (mfUserAnimBlendProgress >= 1) {
            VM::VMObject* fn = mpBlendAnimCB;
            // Cleared before the call so that it is made once; the lock on the function is given
            // up after the call has been queued.
            mpBlendAnimCB = nullptr;
            DScriptMgr::DelayedCall(fn, 0, 0);
            VM::UnlockObject(fn);
        }
    }
    const auto request = [&](int anim) {
        return mpCharacter ? mpCharacter->PlayAnim(anim, 0, nullptr, 0, UserAnimCB, this, blend, 0, nullptr,
                                                   this, 0, transition, 0, 1.0f)
                           : 0;
    };
    const auto out = [&] {
        if (mpCharacter && mnUserAnimOut) {
            mnUserAnimStep = 201;
            request(mnUserAnimOut);
        } else {
            mnRequestedState = PS_IDLE;
        }
    };
    // Works on a copy, so a step set below takes effect on the next frame and one frame does not
    // run through several steps.
    const int step = mnUserAnimStep;
    if (step == 1 || step == 101 || step == 201) {
        // waiting for the animation to start
    } else if (step == 2) {
        if (mfUserAnimTime <= 0) mnUserAnimStep = 100;
    } else if (step == 100) {
        if (mpCharacter) {
            mnUserAnimStep = 101;
            request(mnUserAnim);
        } else {
            mnUserAnimStep = 200;
        }
    } else if (step == 102) {
        // The value is a squared length: a movement wish longer than 0.5 breaks the animation off.
        const bool moving = V_Dot(&mvMoveDir, &mvMoveDir) > 0.25f;
        if (mbUserAnimStop || moving) {
            out();
        } else if (mfUserAnimTime <= 0) {
            if (mnUserAnimLoops <= 0) {
                mnUserAnimStep = 100; // loops until stopped
            } else if (--mnUserAnimLoops > 0) {
                mnUserAnimStep = 100;
            } else {
                out();
            }
        }
    } else if (step == 200) {
        out();
    } else if (step == 202) {
        if (mfUserAnimTime <= 0) mnRequestedState = PS_IDLE;
    } else if (step < 100) {
        if (mpCharacter && mnUserAnimIn) {
            mnUserAnimStep = 1;
            request(mnUserAnimIn);
        } else {
            mnUserAnimStep = 100;
        }
    }
    mfSideAmount = 0;
}

// Runs for every way out of the state. The script hears of the end unless the person is being
// destroyed, and the call needs the person's script table; without one the function is just
// unlocked.
void PersonSim::ExitUserAnim() {
    ClrFlag(PSF_BLEND_ANIM);
    if (mpCharacter) mpCharacter->CancelLoadingAnim();
    if (mpPlayAnimCB && !TstFlag(PSF_BEING_DESTROYED)) {
        // Its animation has ended: called once, not again at the end of a later user animation.
        VM::VMObject* fn = mpPlayAnimCB;
        mpPlayAnimCB = nullptr;
        if (VM::VMObject* table = GetKestrelTable()) {
            const int safe = VM::GetSafeStackIndex();
            VM::SetTable(safe, table);
            DScriptMgr::DelayedCall(fn, 1, safe);
        }
        VM::UnlockObject(fn);
    }
}

// Alert --------------------------------------------------------------------------------------------

void PersonSim::AlertAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    Started(p, p->mnAlertStep, p->mfAlertTime, anim);
}

void PersonSim::EnterAlert() {
    mnAlertStep = 0;
    mbAlertEnd = 0;
    mfAlertTime = 0;
}

// Steps 0 to 2 play the in animation, 100 to 102 hold the alert and 200 to 202 play the out
// animation. When a move cannot be played the step goes straight to the one its callback would
// have reached, so the state does not wait for it.
void PersonSim::StateAlert() {
    if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
    mfAlertTime -= mfFrameTime;
    const int stop = int(Cinder::Crc32("stop").Value()), start = int(Cinder::Crc32("start").Value());
    // Each container is read again after each message: a message may end the person and its effects.
    const auto send = [&](ComponentContainer* PersonSim::*slot, int msg) {
        if (!StillIn(this, PS_ALERT)) return false;
        if (ComponentContainer* c = this->*slot) c->SendMsg(msg, 0);
        return StillIn(this, PS_ALERT);
    };
    switch (mnAlertStep) {
    case 1:
    case 101:
    case 102:
        // The wish to end is looked at in the hold alone; one made during the in animation waits
        // until the hold has begun.
        if (mnAlertStep == 102 && mbAlertEnd) mnAlertStep = 200;
        break;
    case 201:
        break;
    case 2:
        // Body and centre eye are told to stop on each frame of the in animation, the left and
        // right eyes once its time is up.
        if (!send(&PersonSim::mpBodyContainer, stop) || !send(&PersonSim::mpEyeCenterContainer, stop)) return;
        if (mfAlertTime <= 0) {
            if (!send(&PersonSim::mpEyeLeftContainer, stop) || !send(&PersonSim::mpEyeRightContainer, stop))
                return;
            mnAlertStep = 100;
        }
        break;
    case 100:
        mnAlertStep = 101;
        if (!PlayAnim(MOVE_ALERT, 0, AlertAnimCB, this)) mnAlertStep = 102;
        break;
    case 200:
        mnAlertStep = 201;
        if (!PlayAnim(MOVE_ALERTOUT, 0, AlertAnimCB, this)) mnAlertStep = 202;
        break;
    case 202:
        // The way back: body, left and right eyes start while the out animation runs, and the
        // centre eye starts at its end, just before idle is requested.
        if (!send(&PersonSim::mpBodyContainer, start) || !send(&PersonSim::mpEyeLeftContainer, start) ||
            !send(&PersonSim::mpEyeRightContainer, start))
            return;
        if (mfAlertTime <= 0) {
            if (!send(&PersonSim::mpEyeCenterContainer, start)) return;
            mnRequestedState = PS_IDLE;
        }
        break;
    default: // 0
        mnAlertStep = 1;
        if (!PlayAnim(MOVE_ALERTIN, 0, AlertAnimCB, this)) mnAlertStep = 2;
        break;
    }
}

void PersonSim::ExitAlert() {
    if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

// Cutscene -----------------------------------------------------------------------------------------

void PersonSim::EnterCutscene() {
    if (mpLocoMotion) {
        mpLocoMotion->SetPhysicalInternal(1);
        mpLocoMotion->CalcIdleAcc();
    }
}

// Keeps the person at rest and requests no other state, so the end of a cutscene has to come from
// outside.
void PersonSim::StateCutscene() {
    if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
}

void PersonSim::ExitCutscene() {}

// Throw --------------------------------------------------------------------------------------------

// An elevation of 0 or 90 degrees or beyond has no finite launch speed; such a throw is refused.
int PersonSim::DoThrow(const V_t* target, float angleDegrees, int objectId) {
    mnThrowObject = objectId;
    // Written as a negated range so that an angle that is not a number is refused too. The
    // object's id has already been stored by then, even for a refused throw.
    if (!(angleDegrees > 0 && angleDegrees < 90) || !target) return 0;
    switch (mnState) {
    case PS_IDLE:
    case PS_RUN:
    case PS_HIT:
    case PS_LAND:
        break;
    case PS_USERANIM:
        // The user animation is ended first, as its exit can queue a script call. If the person is
        // gone or in another state afterwards, the throw is refused.
        ChangeStateNow(this, PS_IDLE);
        if (!StillIn(this, PS_IDLE)) return 0;
        break;
    default:
        return 0;
    }
    mfThrowAngle = angleDegrees * kDegToRad;
    mvThrowTarget = *target;
    ChangeStateNow(this, PS_THROW);
    return 1;
}

void PersonSim::ThrowAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    Started(p, p->mnThrowStep, p->mfThrowTime, anim);
}

// The pointers are cleared without a release, since ExitThrow and the end of StateThrow have
// already given the objects up. The angle and target set by DoThrow must stay.
void PersonSim::EnterThrow() {
    mpThrowObjectL = mpThrowObjectR = nullptr;
    mbThrownL = mbThrownR = 0;
    mnThrowStep = 0;
    mfThrowTime = 0;
}

void PersonSim::StateThrow() {
    if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
    // Lets one frame pass between the callback and the first look at the notes.
    if (mnThrowStep == 1) {
        mnThrowStep = 2;
        return;
    }
    if (mnThrowStep != 2) {
        mnThrowStep = 0; // the started-callback counts on to 1
        // If the move cannot play, the time stays 0: step 2 then finds it used up and requests
        // idle.
        if (!PlayAnim(MOVE_THROW, 0, ThrowAnimCB, this)) mnThrowStep = 1;
        return;
    }
    if (!mnThrowObject) mnRequestedState = PS_IDLE;
    const int notes = mpCharacter ? mpCharacter->GetNotesMainAnim() : 0;
    // Places the hand in the world by joining the marker to the render matrix. Without the marker
    // the person's own matrix serves.
    const auto handMtx = [&](int marker, Mtx_t* out) {
        if (const Mtx_t* mk = GetMarkerMtx(marker))
            PSMTX44Concat(mk, &mRenderMtx, out);
        else
            *out = mRenderMtx;
    };
    // Creation, then holding, of each hand's object; any of it may run scripts that end the person.
    struct Hand {
        ComponentContainer* PersonSim::*object;
        s32 PersonSim::*thrown;
        int marker;
        u32 createNote, throwNote;
    };
    static constexpr Hand kHands[2] = {
        {&PersonSim::mpThrowObjectR, &PersonSim::mbThrownR, kMarkerRightHand, kNoteCreateR, kNoteThrowR},
        {&PersonSim::mpThrowObjectL, &PersonSim::mbThrownL, kMarkerLeftHand, kNoteCreateL, kNoteThrowL},
    };
    for (const Hand& h : kHands) {
        // A hand creates one object per throw: its pointer stays set after the launch, so a note
        // seen on several frames makes no second one.
        if (!mpCharacter || this->*h.object || !(u32(notes) & h.createNote) || !mnThrowObject) continue;
        Mtx_t at;
        handMtx(h.marker, &at);
        RomInstanceStr* record = RomInstanceStr::Create(unsigned(mnThrowObject), 0, 0);
        if (!record) continue;
        ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, record, 1, 0, nullptr);
        record->Delete(0);
        if (!c) continue;
        // Creating the object may have ended the state. ExitThrow could not know of this object,
        // as it is not in a member yet, so it is released here.
        if (!StillIn(this, PS_THROW)) {
            c->Release();
            return;
        }
        this->*h.object = c;
        c->SetLocalMtx(&at);
        c->SetFlags(ComponentContainer::MOVABLE);
    }
    for (const Hand& h : kHands) {
        ComponentContainer* c = this->*h.object;
        // A thrown object is left to its own movement; one still held is moved to the hand each
        // frame.
        if (!c || this->*h.thrown) continue;
        Mtx_t at;
        handMtx(h.marker, &at);
        c->SetLocalMtx(&at);
        c->SetCompMtx(&at);
        c->SetFlags(ComponentContainer::MOVABLE);
        if (u32(notes) & h.throwNote) {
            // Marked before the launch, so that an ExitThrow set off by its message does not send
            // the throw message again.
            this->*h.thrown = 1;
            ThrowObject(c);
            if (!StillIn(this, PS_THROW)) return;
        }
    }
    mfThrowTime -= mfFrameTime;
    if (mfThrowTime <= 0) {
        ComponentContainer* r = mpThrowObjectR;
        ComponentContainer* l = mpThrowObjectL;
        // Cleared before the releases, so that ExitThrow finds nothing left to release.
        mpThrowObjectR = mpThrowObjectL = nullptr;
        if (r) r->Release();
        if (l) l->Release();
        mnRequestedState = PS_IDLE;
    }
}

// Tells the object it is thrown, then gives its rigid body one impulse toward the target. An
// object without a body gets the message and no push.
void PersonSim::ThrowObject(ComponentContainer* object) {
    object->SendMsg(int(Cinder::Crc32("throw").Value()), 1);
    Component* dyn = object->GetComponentByType(int(Cinder::Crc32("physicaldynamic").Value()));
    if (!dyn) dyn = object->GetComponentByType(int(Cinder::Crc32("physicaldynamicshape").Value()));
    hkpRigidBody* body = dyn ? static_cast<PhysicalBaseComponent*>(dyn)->GetRigidBody() : nullptr;
    if (!body) return;
    HavokPhysics::SetObjectProperty(body, Cinder::Crc32("throwobject"), object);
    const Mtx_t* m = object->GetCompMtx();
    const V_t from{{m->m[3][0], m->m[3][1], m->m[3][2]}};
    V_t d;
    V_SubV(&d, &mvThrowTarget, &from);
    const float h = std::sqrt(d.x * d.x + d.z * d.z);
    const float c = std::cos(mfThrowAngle), s = std::sin(mfThrowAngle);
    // For a target at the same height this is the flat range formula solved for speed. At 45
    // degrees and 9.8 away the divisor is 1, so the speed is the root of 9.8 times 9.8, which is
    // 9.8.
    const float denom = 2 * c * (s + mfFrameTime * std::fabs(d.y));
    const float v = denom > 0 ? std::sqrt(kGravity * h / denom) : 0;
    if (!std::isfinite(v)) return; // no launch speed reaches the target
    V_t dir{{0, s, 0}};
    // The sine goes upward and the cosine along the ground, giving a direction of length 1. With
    // no distance along the ground the division is skipped.
    if (h > 0) dir.x = d.x / h * c, dir.z = d.z / h * c;
    // An impulse is mass times change of speed, so heavy and light objects leave equally fast.
    const float k = v * body->getMass();
    body->activate();
    body->applyPointImpulse(hkVector4(dir.x * k, dir.y * k, dir.z * k), hkVector4(from.x, from.y, from.z));
}

void PersonSim::ExitThrow() {
    if (mpCharacter) mpCharacter->CancelLoadingAnim();
    // Objects still in a hand are dropped, not launched.
    ComponentContainer* const objects[2] = {mpThrowObjectR, mpThrowObjectL};
    // Read before the marks are overwritten below. An object already thrown has had its message
    // and is just released.
    const bool held[2] = {mbThrownR == 0, mbThrownL == 0};
    // Emptied before the messages go out, so whatever they set off finds no objects here; the loop
    // works from the local copies.
    mpThrowObjectR = mpThrowObjectL = nullptr;
    mbThrownR = mbThrownL = 1;
    for (int i = 0; i < 2; ++i) {
        if (!objects[i]) continue;
        if (held[i]) objects[i]->SendMsg(int(Cinder::Crc32("throw").Value()), 1);
        objects[i]->Release();
    }
}
