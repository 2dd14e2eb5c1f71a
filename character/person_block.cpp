// Blocks (state 22 and the block action sub-state), dodges out of a block, and the tech block (state
// 23): the counter stance that turns to the attacker and hands over to a counter attack.
#include <cmath>

#include "core/vector.h"
#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_hits_keys.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/person_state_helpers.h"
#include "combat/attack_phantom_component.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/script/desc_mgr.h"
#include "sound/sound_mgr.h"

namespace {

constexpr int kMoveBlock = 15;
constexpr u32 kBlockMask = 0x20D1EE12u;
constexpr u32 kMsgIntangibleOn = 0xCDCCB9F3u, kMsgIntangibleOff = 0x8937566Au;
constexpr u32 kMsgPhantomBlockOn = 0x6A2720ECu, kMsgPhantomBlockOff = 0xA7A73C35u;
constexpr u32 kNoteDodgeEffect = 0x1000;
// In radians per second, about three full turns. At 1/60 s a frame the step is 0.314, so a half
// turn takes ten frames.
constexpr float kTechBlockTurnRate = 18.8496f;

void SubStateStarted(Character* c, void* person, const SkelAnim* anim) {
    PersonSim::SubStateAnimCB(c, person, const_cast<SkelAnim*>(anim));
}

void PlayBlockAnim(PersonSim* p) {
    if (p->mpCharacter) p->PlayAnim(kMoveBlock, 0.0f, nullptr, nullptr);
}

// The owner is set before the message goes out, so the phantom already knows its person when it
// handles it.
void TellPhantom(PersonSim* p, u32 msg, bool owner) {
    if (!p->mpPersonContainer) return;
    auto* a = static_cast<AttackPhantomComponent*>(
        p->mpPersonContainer->GetComponentByType(int(AttackPhantomComponent::kTypeId)));
    if (!a) return;
    if (owner) a->SetOwner(p, AttackPhantomComponent::OWNER_PERSON);
    a->Message(int(msg));
}

// The flag changes before the message is sent. Handlers may end this life, so callers recheck it
// before going on.
void Intangible(PersonSim* p, bool on) {
    if (on)
        p->SetFlag(PSF_INTANGIBLE);
    else
        p->ClrFlag(PSF_INTANGIBLE);
    if (p->mpPersonContainer) p->mpPersonContainer->SendMsg(int(on ? kMsgIntangibleOn : kMsgIntangibleOff), 0);
}

// Squared length, to be compared with squared speeds.
float MoveInput2(const PersonSim* p) {
    return p->mvMoveDir.x * p->mvMoveDir.x + p->mvMoveDir.y * p->mvMoveDir.y + p->mvMoveDir.z * p->mvMoveDir.z;
}

// Turns the short way round in the xz plane, and the clamp to the remaining difference prevents
// overshoot. From 3.0 towards -3.0 the difference of -6.0 wraps to 0.283; a 0.314 step is cut to
// that, and 3.283 wraps to -3.0.
void TurnTowards(PersonSim* p, const V_t& from) {
    const float goal = std::atan2(from.z - p->mvPos.z, from.x - p->mvPos.x);
    const float d = wrapPi(turnDiff(goal, p->mfAngle));
    float step = kTechBlockTurnRate * p->mfFrameTime;
    if (step > std::fabs(d)) step = std::fabs(d);
    p->mfAngle = wrapPi(p->mfAngle + (d < 0 ? -step : step));
}

} // namespace

// Returns 0 when the hit is stopped and 1 when it gets through. Deflection is tested first, so a
// ranged hit marked unblockable can still be deflected while mbCanDeflect is set. Lasers are never
// blocked.
float PersonSim::DoBlock(int hitType, AttackResult& result, const V_t*, int, int unblockable, int canDeflect) {
    using namespace PersonHitKeys;
    float factor;
    if (canDeflect && hitType == kAttackRange && mbCanDeflect) {
        result = AR_DEFLECTED;
        factor = 0.0f;
    } else if (!unblockable && hitType != kAttackLaser && hitType != kAttackPlayerLaser) {
        result = AR_BLOCKED;
        factor = 0.0f;
    } else {
        result = AR_HIT;
        factor = 1.0f;
        const u32 life = mnLife;
        ChangeStateNow(this, PS_IDLE);
        // The state change may have ended this life, so the descriptor and position below must not
        // be read.
        if (!IsSameLife(life)) return factor;
    }
    if (mpDesc && mpDesc->blockSound)
        Cinder::Sound::SoundMgr_Get()->Play(Cinder::Crc32::FromKey(mpDesc->blockSound), &mvPos);
    return factor;
}

// Returns nonzero if the person is blocking afterwards. The recovery time is checked first, so it
// also applies to a block already running.
int PersonSim::TryBlock() {
    if (!mpDesc || mfBlockRecoveryTime < mpDesc->recoverytime) return 0;
    if (mnState == PS_BLOCK || mnState == PS_TECHBLOCK) return 1;
    bool allowed;
    switch (mnState) {
    case PS_IDLE:
    case PS_RUN:
    case PS_LAND: allowed = true; break;
    case PS_ATTACK: allowed = !IsAttackInAir(); break;
    case PS_HIT: allowed = !IsInAir() && mbHitBlockable; break;
    default: allowed = false; break;
    }
    if (!allowed) return 0;
    const u32 life = mnLife;
    ChangeStateNow(this, PS_BLOCK);
    // Success is read from the resulting state, since entering the block may have led elsewhere.
    return IsSameLife(life) && mnState == PS_BLOCK;
}

// Serves both the full state and the sub-state. The sub-state plays the block as a masked override
// over the current animation, while the full state starts afresh with no dodge armed.
void PersonSim::EnterBlock() {
    if (IsPlayer() && mpDesc->techBlockAnim) SetFlag(PSF_COUNTER_READY);
    if (mnSubState != PSS_BLOCK) {
        mnBlockMode = 0;
        mbDodgeArmed = 0;
        PlayBlockAnim(this);
    } else if (mpCharacter) {
        const auto* mask = static_cast<const CharacterBlendMaskDesc*>(
            DescMgr::FindID(int(kBlockMask), int(Cinder::Crc32("characterblendmask").Value())));
        if (mask) PlayMaskOverrideAnim(kMoveBlock, mask, SubStateStarted, this);
    }
    mfBlockTime = 0;
    mbCanDeflect = 1;
    if (mpLocoMotion) mpLocoMotion->ClearVelocity();
    // Saved before a dodge can change the speed; ExitBlock puts it back.
    mfBlockSavedAnimSpeed = mpCharacter ? mpCharacter->mfAnimSpeed : 1.0f;
    const u32 life = mnLife;
    TellPhantom(this, kMsgPhantomBlockOn, true);
    if (!IsSameLife(life)) return;
    if (mpDesc->blockopacity != GetAlpha()) SetAlpha(mpDesc->blockopacity);
    if (mpDesc->superblock) SetFlag(PSF_SUPER_ARMOUR);
    if (mpDesc->intangibleBlock) Intangible(this, true);
}

// Mode 0 holds the block, 1 waits for the dodge animation to start, and 2 moves the person through
// the dodge.
void PersonSim::StateBlock() {
    // EnterBlock zeroes the time, so the flag survives the first update and goes on the next.
    if (mfBlockTime > 0) ClrFlag(PSF_COUNTER_READY);
    mfBlockTime += mfFrameTime;
    // Ends the deflect window. With counterTime 0.12 and frames of 0.05, the third update reaches
    // 0.15 and closes it.
    if (mfBlockTime > mpDesc->counterTime) mbCanDeflect = 0;
    if (mfBlockTime > 100) mfBlockTime = 100;
    // The small margin lets input at exactly walking speed count as a dodge: for speed 2 the limit
    // is 3.99 against 4.
    const float walk2 = mpDesc->speedWalk * mpDesc->speedWalk - 0.01f;
    // Input must drop below walking speed before a dodge is possible, so a direction held since
    // the block began, or since the last dodge, does not trigger one.
    if (mpDesc->dodgeAnim && MoveInput2(this) < walk2) mbDodgeArmed = 1;
    LocoMotion* m = mpLocoMotion;
    const u32 life = mnLife;
    switch (mnBlockMode) {
    case 0:
        if (mnSubState == PSS_BLOCK) {
            if (m) m->CalcMoveAcc(&mvMoveDir);
            break;
        }
        if (m) m->CalcIdleAcc();
        if (mpDesc->dodgeAnim && mbDodgeArmed && MoveInput2(this) > walk2) {
            if (mpDesc->intangibleBlock) Intangible(this, false);
            if (!IsSameLife(life)) return;
            mbDodgeArmed = 0;
            mvDodgeVelocity = mvMoveDir;
            mfAngle = std::atan2(mvMoveDir.z, mvMoveDir.x);
            // Set before PlayAnim, because DodgeAnimCB moves the mode on to 2 and must not be
            // overwritten.
            mnBlockMode = 1;
            if (mpCharacter) {
                mpCharacter->SetAnimSpeed(mfSpeedFactor);
                mpCharacter->PlayAnim(int(mpDesc->dodgeAnim), 0, nullptr, 0, DodgeAnimCB, this, 5.0f, 0, nullptr,
                                      nullptr, 0, 3, 0, 1.0f);
            }
        }
        break;
    case 1:
        if (m) m->CalcIdleAcc();
        break;
    default:
        mfDodgeTimer -= mfFrameTime;
        // When the dodge ends, the intangibility dropped at its start is restored and the block
        // pose resumes.
        if (mfDodgeTimer <= 0) {
            if (mpDesc->intangibleBlock) Intangible(this, true);
            if (!IsSameLife(life)) return;
            mnBlockMode = 0;
            PlayBlockAnim(this);
            if (m) m->CalcIdleAcc();
        } else {
            if (m) m->CalcMoveAcc(&mvDodgeVelocity);
            if (mpDesc->dodgeEffect && mpCharacter && (mpCharacter->GetNotesMainAnim() & kNoteDodgeEffect))
                if (ComponentContainer* c =
                        ComponentContainerMgr::CreateContainer(&mMtx, int(mpDesc->dodgeEffect), 1, 0, 0, nullptr))
                    c->Release();
            if (!IsSameLife(life)) return;
        }
        break;
    }
    // Only the full state gives way to falling; a block sub-state leaves the main state alone.
    if (mnState == PS_BLOCK && IsInAir()) mnRequestedState = PS_AIR;
}

// Spreads dodgeDist over the playing time of the animation. A 0.6 s animation at speed 1.5 lasts
// 0.4 s, so a distance of 3 gives a velocity of 7.5. With no direction or no duration the scaling
// is skipped, which avoids dividing by zero.
void PersonSim::DodgeAnimCB(Character* c, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    const float speed = c && c->mfAnimSpeed > 0 ? c->mfAnimSpeed : 1.0f;
    p->mfDodgeTimer = AnimSeconds(anim) / speed;
    V_t v = p->mvDodgeVelocity;
    const float len = V_Norm(&v);
    if (len > 0 && p->mfDodgeTimer > 0) V_Scale(&v, p->mpDesc->dodgeDist / p->mfDodgeTimer);
    p->mvDodgeVelocity = v;
    p->mnBlockMode = 2;
}

// Undoes EnterBlock for both the state and the sub-state, rechecking the life after each message.
void PersonSim::ExitBlock() {
    if (mpCharacter) mpCharacter->CancelLoadingAnim();
    ClrFlag(PSF_HIT_REACTING | PSF_COUNTER_READY);
    mfBlockTime = 0;
    mbCanDeflect = 0;
    if (mpCharacter) mpCharacter->SetAnimSpeed(mfBlockSavedAnimSpeed);
    const u32 life = mnLife;
    TellPhantom(this, kMsgPhantomBlockOff, false);
    if (!IsSameLife(life)) return;
    // Opacity is reset only if it still has the block's value, so one set by other code in the
    // meantime survives.
    if (GetAlpha() == mpDesc->blockopacity && GetAlpha() != 1.0f) SetAlpha(1.0f);
    if (mpDesc->superblock) ClrFlag(PSF_SUPER_ARMOUR);
    if (mpDesc->intangibleBlock) Intangible(this, false);
    if (!IsSameLife(life)) return;
    if (mnSubState == PSS_HIT) ExitSubState();
}

void PersonSim::ExitBlockSubState() {
    if (mpCharacter) mpCharacter->StopMaskOverrideAnim();
    // Cleared before ExitBlock sends its messages, so code they run no longer sees a block
    // sub-state.
    mnSubState = PSS_NONE;
    ExitBlock();
}

void PersonSim::CancelBlock() {
    if (mnSubState == PSS_BLOCK) {
        ExitBlockSubState();
        return;
    }
    // A dodge already moving is left to finish.
    if (mnState == PS_BLOCK && mnBlockMode != 2) ChangeStateNow(this, PS_IDLE);
}

// Leaving and entering are separate steps so that the animation and the attacker's position are
// stored after the old state has ended and before the new one begins. Returns 0 if the stance is
// refused.
int PersonSim::DoTechBlock(const V_t*, const V_t* from) {
    if (mnPrevState == PS_HIT) return 0;
    const u32 life = mnLife;
    if (mnSubState == PSS_BLOCK) ExitBlockSubState();
    if (!IsSameLife(life)) return 0;
    if (!LeaveState()) return 0;
    mnTechBlockAnim = mpDesc->techBlockAnim;
    mvTechBlockFrom = from ? *from : mvPos;
    EnterState(PS_TECHBLOCK);
    return 1;
}

void PersonSim::EnterTechBlock() {
    mCounterVictim.Set(nullptr);
    mfTechBlockTimer = 1.0f;
    mnTechBlockStage = 0;
    PlayBlockAnim(this);
}

// Stage 0 holds the stance until its one second runs out, 1 starts the counter animation, 3 waits
// for its callback, and 2 keeps turning until the animation's length has passed.
void PersonSim::StateTechBlock() {
    if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
    switch (mnTechBlockStage) {
    case 0:
        TurnTowards(this, mvTechBlockFrom);
        mfTechBlockTimer -= mfFrameTime;
        if (mfTechBlockTimer <= 0) mnRequestedState = PS_IDLE;
        break;
    case 1:
        // Set before playing, since the callback sets stage 2. Without a character or animation
        // the callback is called directly, so the stage still advances.
        mnTechBlockStage = 3;
        if (!mpCharacter || !mnTechBlockAnim) {
            TechBlockAnimCB(mpCharacter, this, nullptr);
            break;
        }
        mpCharacter->PlayAnim(int(mnTechBlockAnim), 0, nullptr, 0, TechBlockAnimCB, this, 0.0f, 0, nullptr, nullptr,
                              0, 3, 0, 1.0f);
        break;
    case 2:
        TurnTowards(this, mvTechBlockFrom);
        mfTechBlockTimer -= mfFrameTime;
        if (mfTechBlockTimer <= 0) {
            const u32 life = mnLife;
            int taken = 0;
            // a victim destroyed since (or its slot made another person) is not countered
            PersonSim* victim = mCounterVictim.Get();
            // Cleared before the counter attack runs, because this person may not outlive that
            // call.
            mCounterVictim.Set(nullptr);
            if (victim && mpfnCounterAttack) taken = mpfnCounterAttack(mpCounterAttackData, victim);
            if (!IsSameLife(life)) return;
            // Idle is requested only if the counter was not taken and nothing else has changed the
            // state.
            if (!taken && mnState == PS_TECHBLOCK) mnRequestedState = PS_IDLE;
        }
        break;
    default:
        break;
    }
}

void PersonSim::TechBlockAnimCB(Character*, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    p->mnTechBlockStage = 2;
    p->mfTechBlockTimer = AnimSeconds(anim);
}

void PersonSim::ExitTechBlock() {
    if (mpCharacter) mpCharacter->CancelLoadingAnim();
}
