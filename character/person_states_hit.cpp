// Being hit, on the ground, stunned and dead: a person carried through the consequences of a hit. Hit
// processing fills the requests these states consume and enters them.
#include <cmath>

#include "anim/anim_table.h"
#include "anim/skel_anim_cache.h"
#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_sim_desc.h"
#include "character/person_state_helpers.h"
#include "anim/rag_doll.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/vector.h"
#include "physics/trigger_component.h"
#include "sound/sound_emitter.h"
#include "sound/sound_mgr.h"

namespace {

// Bits tested against the main animation's notes. kNoteCrouch serves two states: in StateHit it
// puts a knocked-down person into the crouch, in StateProne it takes one out of it.
constexpr u32 kNoteHitFlash = 0x8000, kNoteCrouch = 0x40, kNoteDeathEffects = 0x100, kNotePhysicsOff = 0x80;

// Null when no such mask is found, and both callers test for that before they use the result.
const CharacterBlendMaskDesc* FindMask(int key) {
    return static_cast<const CharacterBlendMaskDesc*>(
        DescMgr::FindID(key, int(Cinder::Crc32("characterblendmask").Value())));
}

// Without a Character the result is 0, so every note test simply fails.
int Notes(const PersonSim* p) {
    return p->mpCharacter ? p->mpCharacter->GetNotesMainAnim() : 0;
}

// Flips the flag on each update in which the note is set, so two such updates leave it as it was.
// The hit and prone states set the flag on entry and again on exit, so an odd number of flips does
// not outlive the state.
void ToggleHitFlash(PersonSim* p) {
    if (Notes(p) & kNoteHitFlash) p->mnFlags ^= PSF_HIT_FLASH;
}

// Stops the hit sound still playing and starts the descriptor's one at the person.
void StartHitSound(PersonSim* p) {
    // With no hit sound in the descriptor, a sound already playing is left alone, not stopped.
    if (!p->mpDesc->hitSound) return;
    if (p->mpHitSound && Cinder::Sound::SoundEmitter::IsPlaying(&p->mpHitSound)) {
        Cinder::Sound::SoundEmitter::Stop(&p->mpHitSound, 0);
        p->mpHitSound = nullptr;
    }
    Cinder::Sound::SoundEmitter::Start(int(p->mpDesc->hitSound), &p->mvPos, nullptr, &p->mpHitSound);
}

// Fits SubStateAnimCB, which takes a non-const animation, to the callback type that
// PlayMaskOverrideAnim expects.
void SubStateStarted(Character* c, void* person, const SkelAnim* anim) {
    PersonSim::SubStateAnimCB(c, person, const_cast<SkelAnim*>(anim));
}

// Tells EnterDead which death types get an animation. Type 0 counts as one of them; the bottomless
// pit is absent because EnterDead handles it before asking.
bool IsDeathWithAnimation(s32 type) {
    switch (u32(type)) {
    case 0:
    case Cinder::Crc32("attack_aoe"):
    case Cinder::Crc32("attack_magic"):
    case Cinder::Crc32("attack_player_laser"):
    case Cinder::Crc32("attack_damagezone"):
    case Cinder::Crc32("attack_knockback"):
    case Cinder::Crc32("attack_laser"):
    case Cinder::Crc32("attack_melee"):
    case Cinder::Crc32("attack_charge"):
    case Cinder::Crc32("attack_range"):
        return true;
    default:
        return false;
    }
}

} // namespace

// Being hit ------------------------------------------------------------------------------------------

void PersonSim::EnterHit() {
    mfHitTime = 0;
    SetFlag(PSF_HIT_FLASH);
    if (mnType == kPersonTypeScripted) DScriptMgr::DelayedCall(kScriptedPersonFn, 0, 0);
    StartHitSound(this);
    // Phase 0 makes the next StateHit start the animation. Phase 2 then waits for HitAnimCB, and
    // phase 1 runs the reaction's time down.
    mnHitPhase = 0;
}

// Takes the reaction's length from the animation and turns the hit direction into a slide velocity
// that spreads mfHitDist over that length. The length has to be stored first because the scale
// uses it. The direction is scaled in place, so each further call would scale it again.
void PersonSim::HitAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    p->mfHitTime = AnimSeconds(anim);
    if (p->mfHitDist != 0) V_Scale(&p->mvHitDir, p->mfHitDist * InvSeconds(p->mfHitTime));
    p->mnHitPhase = p->mnHitNextPhase;
}

void PersonSim::StateHit() {
    LocoMotion* const m = mpLocoMotion;
    const bool air = IsInAir();
    if (m) {
        if (air) {
            const V_t none{};
            m->CalcAirAcc(&none);
        } else if (mfHitDist != 0 && mnHitPhase == 1 && mfHitTime > 0) {
            // Before phase 1 the callback has not yet scaled mvHitDir to a speed, so the slide
            // waits for it.
            m->CalcMoveAcc(&mvHitDir); // the slide
        } else {
            m->CalcIdleAcc();
        }
    }
    ToggleHitFlash(this);
    // The person goes down at the moment the animation marks with its note, not when the hit
    // lands.
    if (mbHitKnockdown && (Notes(this) & kNoteCrouch)) {
        SetFlag(PSF_PRONE);
        if (m) m->SetCrouch(1, 1);
    }
    switch (mnHitPhase) {
    case 0:
        if (air) mvVelocity = V_t{};
        // Both phases are set before any animation is requested. If the callback runs inside the
        // call, its phase 1 must not be overwritten by the 2 set here.
        mnHitPhase = 2;
        mnHitNextPhase = 1;
        if (!mpCharacter) break;
        if (!mnHitAnimMask) {
            mpCharacter->PlayAnim(mnHitAnim, 0, nullptr, 0, HitAnimCB, this, 0, 0, nullptr, nullptr, 0, 3, 0,
                                  1);
            break;
        }
        // A masked hit plays over the idle animation. The idle gets no callback, so the override
        // alone decides when phase 1 begins.
        mpCharacter->PlayAnim(mpCharacter->GetAnimFromTable(MOVE_IDLE, 0), 0, nullptr, 0, nullptr, nullptr, 0,
                              0, nullptr, nullptr, 0, 3, 0, 1);
        if (const CharacterBlendMaskDesc* mask = FindMask(mnHitAnimMask)) {
            // The play call may run the callback or other code that changes this person, so the
            // life and the Character are remembered here and compared before the callback is run
            // by hand.
            const u32 life = mnLife;
            Character* c = mpCharacter;
            c->PlayMaskOverrideAnim(mnHitAnim, mask, 3.0f, HitAnimCB, this, 0, 0, 0);
            // One that cannot be had calls nothing back: the reaction ends as if it had played.
            if (StillIn(this, PS_HIT) && IsSameLife(life) && mnHitPhase == 2 && mpCharacter == c &&
                !c->AwaitsOverride(HitAnimCB, this))
                HitAnimCB(c, this, nullptr);
        } else
            ChangeStateNow(this, PS_IDLE);
        break;
    case 1:
        // With 0.1 seconds left and frames of 0.04, the time goes to 0.06, 0.02 and then below
        // zero, so the reaction ends on the third update.
        mfHitTime -= mfFrameTime;
        if (mfHitTime > 0) break;
        // ExitHit reads the state requested here: for PS_PRONE it keeps the prone flag and the
        // crouch, so the person does not rise between the two states.
        if (mbHitKnockdown) {
            mnRequestedState = PS_PRONE;
        } else {
            ClrFlag(PSF_PRONE);
            if (m) m->SetCrouch(0, 1);
            mnRequestedState = IsInAir() ? PS_AIR : PS_IDLE;
        }
        break;
    default: // 2: waiting for the hit animation
        break;
    }
}

void PersonSim::ExitHit() {
    if (mpCharacter) mpCharacter->CancelLoadingAnim();
    if (mnRequestedState != PS_PRONE) {
        ClrFlag(PSF_PRONE);
        if (mpLocoMotion) mpLocoMotion->SetCrouch(0, 1);
    }
    ClrFlag(PSF_HIT_REACTING);
    SetFlag(PSF_HIT_FLASH);
    // Invulnerability after a laser hit starts when the reaction ends, so its full time is still
    // ahead once the person can act again.
    if (TstFlag(PSF_LASER_HIT)) {
        SetFlag(PSF_HIT_INVULNERABLE);
        ClrFlag(PSF_LASER_HIT);
        mfHitInvulnerableTime = mpDesc->laserinvultime;
    }
    if (mpHitSound) {
        Cinder::Sound::SoundEmitter::Stop(&mpHitSound, 0);
        mpHitSound = nullptr;
    }
    // Back to the defaults, so that a later hit which does not fill these fails to inherit this
    // one's animation, slide or blockable setting.
    mnHitAnim = 0;
    mfHitDist = 0;
    mbHitBlockable = 1;
}

// A sub-state that waits for an animation nothing will start would never end, and would refuse every
// later hit reaction: without the mask, a Character that takes it or an animation that can come, none
// is started.
int PersonSim::DoHitSubState(int anim, int maskKey, int playVO) {
    // An attack or block sub-state is not interrupted, and the dead do not react. A result of 0
    // tells the caller that no reaction was started.
    if (mnSubState == PSS_ATTACK || mnSubState == PSS_BLOCK || mnState == PS_DEAD) return 0;
    const CharacterBlendMaskDesc* mask = FindMask(maskKey);
    if (!mask || !anim || !mpCharacter || mpCharacter->mbPoseLocked) return 0;
    // The sub-state and its wait flag are in place before the request, so a callback that runs
    // inside the call finds them set.
    mnSubState = PSS_HIT;
    mbSubStateWaitAnim = 1;
    // The play call's own result is not used. A refusal shows as a change in this shared count,
    // for example 4 before the call and 5 after it, while the sub-state is still waiting.
    const int refused = SkelAnimCache::mnRefused;
    mpCharacter->PlayMaskOverrideAnim(anim, mask, 3.0f, SubStateStarted, this, 0, 0, 0);
    // The person may no longer be created once the call returns; nothing more is touched then.
    if (!mbCreated) return 1;
    if (mbSubStateWaitAnim && SkelAnimCache::mnRefused != refused) { // the animation will never come
        mnSubState = PSS_NONE;
        mbSubStateWaitAnim = 0;
        return 0;
    }
    // Sound and voice come after the refusal test, so a reaction that was taken back stays silent.
    StartHitSound(this);
    if (mpDesc->votaghit && playVO) PlayVO(int(mpDesc->votaghit));
    return 1;
}

// On the ground ------------------------------------------------------------------------------------

void PersonSim::EnterProne() {
    // Prone needs ground. The return matters: setting the prone flags after the change would put
    // them on a person already in the air state.
    if (IsInAir()) {
        ChangeStateNow(this, PS_AIR);
        return;
    }
    mnPronePhase = 0;
    mnProneNextPhase = 2;
    // No callback is passed, so mfKnockdownTime keeps the value it had on entry and phase 0 uses
    // it as the time to lie still.
    PlayAnim(MOVE_PRONE, 0, nullptr, this);
    // Someone who dies lying down gets the descriptor's death animation, with no slide, for
    // EnterDead to play.
    if (mfHealth <= 0) {
        mnDeathAnim = s32(mpDesc->deathAnim);
        mfDeathDist = 0;
    }
    SetFlag(PSF_PRONE | PSF_HIT_FLASH);
    if (mpLocoMotion) mpLocoMotion->SetCrouch(1, 1);
}

// Called for the get-up animation. mfKnockdownTime, until now the time on the ground, is reused as
// the time getting up takes.
void PersonSim::ProneAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    p->mnPronePhase = p->mnProneNextPhase;
    p->mfKnockdownTime = AnimSeconds(anim);
}

void PersonSim::StateProne() {
    if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
    ToggleHitFlash(this);
    if (TstFlag(PSF_PRONE)) {
        // From this note on the person counts as standing: the death animation chosen for lying
        // down is dropped, and clearing the flag keeps this block from choosing it again.
        if (Notes(this) & kNoteCrouch) {
            if (mpLocoMotion) mpLocoMotion->SetCrouch(0, 1);
            ClrFlag(PSF_PRONE);
            mnDeathAnim = 0;
            mfDeathDist = 0;
        } else if (mfHealth <= 0) {
            mnDeathAnim = s32(mpDesc->deathAnim);
            mfDeathDist = 0;
        }
    }
    switch (mnPronePhase) {
    case 0:
        mfKnockdownTime -= mfFrameTime;
        if (mfKnockdownTime > 0) break;
        [[fallthrough]];
    case 1:
        // Phase 3 is set before the request for the same reason as in StateHit: ProneAnimCB may
        // move it to 2 inside the call.
        mnPronePhase = 3;
        mnProneNextPhase = 2;
        // A person without a get-up animation gets up at once instead of waiting for one for good.
        if (!PlayAnim(MOVE_PRONE_OUT, 0, ProneAnimCB, this)) {
            mnPronePhase = 2;
            mfKnockdownTime = 0;
        }
        break;
    case 2:
        mfKnockdownTime -= mfFrameTime;
        if (mfKnockdownTime <= 0) ChangeStateNow(this, PS_IDLE);
        break;
    default: // 3: waiting for the get-up animation
        break;
    }
}

void PersonSim::ExitProne() {
    if (mpCharacter) mpCharacter->CancelLoadingAnim();
    if (mpLocoMotion) mpLocoMotion->SetCrouch(0, 1);
    SetFlag(PSF_HIT_FLASH);
    ClrFlag(PSF_PRONE);
    // With no health left, the death animation survives the exit so that EnterDead can still use
    // it.
    if (mfHealth > 0) {
        mnDeathAnim = 0;
        mfDeathDist = 0;
    }
}

// Stunned ------------------------------------------------------------------------------------------

void PersonSim::EnterStunned() {
    // Steps run from 100 to 103: start the animation, one update in between, count the stun time
    // down, ask for idle.
    mnStunStep = 100;
    SetFlag(PSF_CONTROL_LOCKED);
    ClrFlag(PSF_PUSHABLE);
}

void PersonSim::StunnedAnimCB(Character*, void* person, const SkelAnim*) {
    static_cast<PersonSim*>(person)->mnStunStep += 1;
}

void PersonSim::StateStunned() {
    switch (mnStunStep) {
    case 100: {
        int accepted = 0;
        if (!mnStunAnim)
            accepted = PlayAnim(MOVE_IDLE, mfStunTime, nullptr, this);
        else if (mpCharacter)
            accepted = mpCharacter->PlayAnim(mnStunAnim, 0, nullptr, 0, StunnedAnimCB, this, mfStunAnimParam,
                                             1, nullptr, nullptr, 0, 3, 0, 1);
        // A refused animation brings no callback to advance the step, so it is advanced here.
        if (!accepted) mnStunStep = 101;
        break;
    }
    case 101:
        mnStunStep = 102;
        break;
    case 102:
        mfStunTime -= mfFrameTime;
        if (mfStunTime <= 0) mnStunStep = 103;
        break;
    case 103:
        mnRequestedState = PS_IDLE;
        break;
    default:
        break;
    }
    LocoMotion* const m = mpLocoMotion;
    // The pull works at every step. The offset to mvStunPullPos is cut to length 1, used for the
    // facing, then scaled by mfStunPull for the movement.
    if (mfStunPull > 0) {
        V_t u;
        V_SubV(&u, &mvStunPullPos, &mvPos);
        const float len = std::sqrt(V_Dot(&u, &u));
        // At the pull position itself the length is zero, and the test avoids dividing by it.
        if (len > 0) V_Scale(&u, 1 / len);
        const float a = std::atan2(u.z, u.x);
        // Takes the shorter way round. From an angle of -3.0 to 3.0 the plain difference is 6.0,
        // but the remainder is about -0.28, a small turn across the seam.
        float d = std::remainder(a - mfAngle, 2 * kPi); // into (-pi, pi]
        if (d <= -kPi) d += 2 * kPi;
        // Limits the turn to one full circle per second, about 0.31 radians in a frame of 0.05
        // seconds.
        const float most = 2 * kPi * mfFrameTime;
        d = std::fmax(-most, std::fmin(most, d));
        mfAngle = wrapPi(mfAngle + d);
        V_Scale(&u, mfStunPull);
        if (m) m->CalcMoveAcc(&u);
    } else if (m) {
        m->CalcIdleAcc();
    }
}

void PersonSim::ExitStunned() {
    ClrFlag(PSF_CONTROL_LOCKED);
    // Pushability is restored from the descriptor, not from its value before the stun.
    if (mpDesc->ispushable)
        SetFlag(PSF_PUSHABLE);
    else
        ClrFlag(PSF_PUSHABLE);
    if (mpCharacter) mpCharacter->CancelLoadingAnim();
    DropAttributeEffect();
}

// Dead ---------------------------------------------------------------------------------------------

void PersonSim::EnterDead() {
    LocoMotion* const m = mpLocoMotion;
    const bool pit = u32(mnDeathType) == Cinder::Crc32("attack_bottomlesspit");
    // A ragdoll death starts no animation and goes straight to phase 10, leaving gravity and
    // velocity as they are.
    if (mnDeadFlags & kDeadRagdoll) {
        mnDeadPhase = 10;
    } else {
        SetFlag(PSF_NO_GRAVITY);
        if (m) m->ClearVelocity();
        // Time and phase are reset before the animation is requested, since DeadAnimCB sets the
        // one and adds to the other and may run inside the call.
        mfDeadTime = 0;
        mnDeadPhase = 0;
        if (pit) {
            PlayAnim(MOVE_DEATHWATER, 0, DeadAnimCB, this);
        } else if (IsDeathWithAnimation(mnDeathType)) {
            if (mnDeathAnim) {
                if (mpCharacter)
                    mpCharacter->PlayAnim(mnDeathAnim, 0, nullptr, 0, DeadAnimCB, this, 5.0f, 0, nullptr,
                                          nullptr, 0, 3, 0, 1);
            } else {
                PlayAnim(MOVE_DEATHTEMPTATION, 0, DeadAnimCB, this);
            }
        }
    }
    if (mpRegenSound) {
        Cinder::Sound::SoundEmitter::Stop(&mpRegenSound, 0);
        mpRegenSound = nullptr;
    }
    mbPushedByAI = 0;
    mvPushedByAIVel = V_t{};
    mfPushedByAITime = 0;
    if (mpPersonContainer) {
        if (auto* trigger = static_cast<TriggerComponent*>(
                mpPersonContainer->GetComponentByType(int(TriggerComponent::kTypeId))))
            trigger->TurnOff();
        // Turning the trigger off can run code that moves the person out of this state. The same
        // test follows the effect and the voice, so that the rest of a death is not played on
        // someone no longer dead.
        if (!StillIn(this, PS_DEAD)) return;
    }
    if (mpAttributeEffect) {
        DropAttributeEffect();
        if (!StillIn(this, PS_DEAD)) return;
    }
    const u32 vo = pit ? mpDesc->votagdeathbottomlesspit : mpDesc->votagdeath;
    if (vo) {
        PlayVO(int(vo));
        if (!StillIn(this, PS_DEAD)) return;
    }
    const u32 sound = pit ? mpDesc->deathbottomlesspit : mpDesc->deathSound;
    if (sound) Cinder::Sound::SoundMgr_Get()->Play(Cinder::Crc32::FromKey(sound), &mvPos);
}

// Moves phase 0 to 1 and spreads mfDeathDist over the animation's length, as HitAnimCB does for a
// hit.
void PersonSim::DeadAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    p->mfDeadTime = AnimSeconds(anim);
    if (p->mfDeathDist != 0) V_Scale(&p->mvDeathDir, p->mfDeathDist * InvSeconds(p->mfDeadTime));
    p->mnDeadPhase += 1;
}

namespace {

void CreateDeathEffect(PersonSim* p) {
    if (!p->mpDesc->deatheffect) return;
    ComponentContainerMgr::CreateContainer(int(p->mpDesc->deatheffect), &p->mMtx, 0, nullptr, nullptr, 0,
                                           nullptr);
    // Remembered so that StateDead does not make the effect again at the end when a note has
    // already made it.
    p->mnDeadFlags |= PersonSim::kDeadEffectMade;
}

// The death has played out: the pose holds and the script hears of it.
void DeathDone(PersonSim* p) {
    p->SetFlag(PSF_DEATH_DONE);
    if (p->mpCharacter) p->mpCharacter->ReleaseAllAnimsAndLockPose();
}

} // namespace

void PersonSim::StateDead() {
    LocoMotion* const m = mpLocoMotion;
    if (m) m->ClearVelocity();
    ClrFlag(PSF_SMOOTH_MOTION);
    if (m) {
        if (IsInAir())
            m->CalcAirAcc(nullptr);
        else if (mnDeadPhase == 1 && mfDeathDist > 0)
            m->CalcMoveAcc(&mvDeathDir);
        else
            m->CalcIdleAcc();
    }
    mfDeadTime -= mfFrameTime;
    const u32 fadeout = Cinder::Crc32("fadeout");
    if (mnDeadPhase == 1) {
        const int notes = Notes(this);
        // The note announces the death and makes the effect while the animation still runs; the
        // pose is locked later, when the time is up.
        if (notes & kNoteDeathEffects) {
            SetFlag(PSF_DEATH_DONE);
            if (!SendToWeapons(this, fadeout) || !StillIn(this, PS_DEAD)) return;
            CreateDeathEffect(this);
        }
        if (notes & kNotePhysicsOff) {
            // The flag is cleared first so that the locomotion finds the new value when told of
            // the change.
            ClrFlag(PSF_PHYSICAL);
            if (m) m->ProcessPhysicalStateChange();
        }
        if (mpCharacter && mfDeadTime <= 0) {
            DeathDone(this);
            if (!(mnDeadFlags & kDeadEffectMade)) CreateDeathEffect(this);
            if (mpDeathCB) DScriptMgr::DelayedCall(mpDeathCB, 0, 0);
            // Phase 2 has no branch here, so the script callback is not requested again on later
            // updates.
            mnDeadPhase = 2;
        }
    } else if (mnDeadPhase == 10) {
        RagDoll* ragdoll = mpCharacter ? mpCharacter->GetRagDoll() : nullptr;
        if (ragdoll) {
            const V_t acc{{0, mpDesc->extragravity, 0}};
            ragdoll->ApplyAcc(&acc, mfFrameTime);
            // A ragdoll has no animation length to count down, so coming to rest is what ends the
            // death.
            if (ragdoll->IsAtRest()) {
                if (!SendToWeapons(this, fadeout) || !StillIn(this, PS_DEAD)) return;
                DeathDone(this);
                if (mpDeathCB) DScriptMgr::DelayedCall(mpDeathCB, 0, 0);
                mnDeadPhase = 11;
            }
        }
    } else if (mnDeadPhase == 11) {
        // Phase 11 waits until the Character has faded out completely before the death reaches its
        // final phase.
        if (mpCharacter && mpCharacter->GetAlpha() <= 0) mnDeadPhase = 2;
    }
    mfSideAmount = mfSmoothSideAmount;
}

void PersonSim::ExitDead() {
    ClrFlag(PSF_NO_GRAVITY);
    // This clears kDeadRagdoll too, so it must be set anew before another ragdoll death is
    // entered.
    mnDeadFlags = 0;
    mnDeathAnim = 0;
    mfDeathDist = 0;
}
