// The person's health and energy, damage and death, the freeze family, damage zones and the return
// to idle.
#include <algorithm>

#include "anim/skel_anim.h"
#include "anim/character.h"
#include "character/loco_motion.h"
#include "character/person_hits_keys.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/components/component_container.h"
#include "core/script/script_mgr.h"
#include "host/physkit/hk_body.h"
#include "core/player_query.h"
#include "sound/sound_emitter.h"

using namespace PersonHitKeys;

namespace {
// Health changes from Damage, AddHealth and Kill all pass through SetHealth, which stores the
// value, shakes the camera when a player loses health and queues the script callback. Death takes
// two steps: a death type is recorded first, and CheckForDeath later leaves the current state and
// enters PS_DEAD. Leaving a state can end the person, so the code compares mnLife or checks
// LeaveState before touching members again. LiveFrames do the same job for callers, as a list of
// stack objects hung on the person.
constexpr float kDefaultShakeStrength = 0.075f, kDefaultShakeTime = 0.12f;
constexpr s32 kHealthCheat = 2;
constexpr u64 kNoDamage = PSF_DAMAGE_IMMUNE | PSF_HIT_INVULNERABLE | PSF_INVULNERABLE;

// Queues the script function with one number, from the stack's free slot.
void QueueNumber(VM::VMObject* fn, float value) {
    const int safe = VM::GetSafeStackIndex();
    VM::GetStack(safe)->SetNumber(value);
    DScriptMgr::DelayedCall(fn, 1, safe);
}
} // namespace

// Frames must be destroyed in reverse order of construction, since the destructor puts prev back
// unconditionally; keep them as locals. A null person is allowed and links nothing.
PersonSim::LiveFrame::LiveFrame(PersonSim* p)
    : person(p), prev(p ? p->mLiveFrames.top : nullptr), life(p ? p->mnLife : 0) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
    if (p) p->mLiveFrames.top = this;
#pragma GCC diagnostic pop
}

PersonSim::LiveFrame::~LiveFrame() {
    // A null person here means the list has already gone, so nothing is written to the ended
    // person.
    if (person) person->mLiveFrames.top = prev;
}

// Walks from the newest frame to the oldest and detaches each, so frames still open further up the
// call stack find no person.
PersonSim::LiveFrameList::~LiveFrameList() {
    for (LiveFrame* f = top; f; f = f->prev)
        f->person = nullptr;
}

void PersonSim::SetHealth(float health, float shakeStrength, float shakeTime) {
    if (health == mfHealth) return;
    if (health > mfHealth) {
        // The adjustment pushes the value further the way it was moving and nothing is clamped:
        // with adjustment 0.5, asking for 0 from 10 stores -0.5.
        mfHealth = health + mpDesc->adjustment;
    } else {
        mfHealth = health - mpDesc->adjustment;
        if (IsPlayer() && shakeStrength > 0 && shakeTime > 0)
            Players_CameraShake(shakeStrength, shakeTime);
    }
    // Gives a fatal change without a recorded type a non-zero one. Damage then overwrites it with
    // its own attack type.
    if (mfHealth <= 0 && mnLastDamageType == 0) mnLastDamageType = kAttackMelee;
    if (mpHealthChangedCB) QueueNumber(mpHealthChangedCB, mfHealth);
}

void PersonSim::AddHealth(float amount) {
    SetHealth(std::min(mfHealth + amount, mfMaxHealth), kDefaultShakeStrength, kDefaultShakeTime);
}

void PersonSim::SetEnergy(float energy) {
    // Clamping comes before the comparison, so adding energy to a full person changes nothing and
    // queues no callback.
    const float e = std::max(std::min(energy, mfMaxEnergy), 0.0f);
    if (e == mfEnergy) return;
    mfEnergy = e;
    if (mpEnergyChangedCB) QueueNumber(mpEnergyChangedCB, mfEnergy);
}

void PersonSim::Damage(float amount, int attackType, float shakeStrength, float shakeTime) {
    // Returns before the damage type and the regeneration delay are touched, so ignored damage
    // does not hold up healing.
    if (TstFlag(kNoDamage)) return;
    const float m = mnState == PS_STUNNED ? mpDesc->stundamagefactor : 1.0f;
    // For example, 10 damage with a stun factor of 2 and mfDamageFactor 0.5 takes 10 from a
    // stunned person and 5 otherwise, before the adjustment.
    SetHealth(mfHealth - m * amount * mfDamageFactor, shakeStrength, shakeTime);
    mnLastDamageType = attackType;
    if (mbEnableRegenerate || (mnCheatFlags & kHealthCheat)) {
        SetFlag(PSF_REGENERATING);
        mfRegenDelay = mpDesc->timetoregen;
        mnRegenStep = 100;
        if (mpRegenSound) {
            Cinder::Sound::SoundEmitter::Stop(&mpRegenSound, 0);
            mpRegenSound = nullptr;
        }
    }
}

void PersonSim::Kill(int deathType) {
    mnLastDamageType = deathType;
    // Health drops even under the no-damage flags; those flags only keep the death type from being
    // set, and without it CheckForDeath does nothing.
    SetHealth(0, kDefaultShakeStrength, kDefaultShakeTime);
    if (!TstFlag(kNoDamage | PSF_NO_DIE) && IsDeathType(deathType)) mnDeathType = deathType;
}

int PersonSim::CheckForDeath() {
    // A death held back by a knockback is not lost: mnDeathType stays set, so a later call can
    // enter it.
    if (mnDeathType != 0 && mnState != PS_DEAD && mnState != PS_KNOCKBACK && !TstFlag(PSF_NO_DIE)) {
        // an Exit may end the person: then there is no death to enter
        const u32 life = mnLife;
        if (!LeaveState()) return 0;
        ExitSubState();
        if (!IsSameLife(life)) return 0;
        mnState = PS_DEAD;
        EnterDead();
    }
    return mnState == PS_DEAD;
}

// Freeze family ----------------------------------------------------------------------------------------

void PersonSim::Freeze() {
    SetFlag(PSF_FROZEN);
    if (mpLocoMotion) mpLocoMotion->Freeze();
    if (mpZoneBody) {
        mpZoneBody->activate();
        mpZoneBody->setLinearVelocity(hkVector4(0, 0, 0));
    }
}

void PersonSim::Unfreeze() {
    // A freeze set by script outlasts ordinary thawing until its own flag is cleared.
    if (TstFlag(PSF_SCRIPT_FROZEN)) return;
    ClrFlag(PSF_FROZEN);
    if (mpCharacter) mpCharacter->mbFreezePose = 0;
    DropAttributeEffect();
}

void PersonSim::DropAttributeEffect() {
    ComponentContainer* effect = mpAttributeEffect;
    // Cleared before the destroy message, so a nested call finds null and cannot release the
    // effect twice.
    mpAttributeEffect = nullptr;
    mfAttributeEffectValue = 0;
    if (!effect) return;
    effect->SendMsg(kMsgDestroy, 0);
    effect->Release(); // the lock kept since the effect was made
}

float PersonSim::DoFreezeBlock() {
    // Energy equal to the cost is enough; 0 tells the caller that no freeze was paid for.
    if (mfEnergy < mpDesc->freezeenergy) return 0;
    SetEnergy(mfEnergy - mpDesc->freezeenergy);
    return mpDesc->freezetime;
}

int PersonSim::IsFreezeOnAttackImpact() {
    return mnState != PS_DEAD && mpDesc->freezetime > 0 && (mnState == PS_BLOCK || mnSubState == PSS_BLOCK);
}

void PersonSim::FreezeAnimCB(Character*, void* user, const SkelAnim* anim) {
    auto* person = static_cast<PersonSim*>(user);
    const float d = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
    person->mnUserAnimStep = 102;
    // The time left after the pose fraction: a duration of 9600 gives d = 2, and a fraction of
    // 0.25 leaves 1.5. A null animation gives 0.
    person->mfUserAnimTime = d * (1 - person->mfFreezePoseFraction);
}

// Damage zones and the return to idle ------------------------------------------------------------------

void PersonSim::SetDamageZone(float damage, float period) {
    if (!mpDesc->hurtbyzones) return;
    // Repeating the same damage keeps the timer running, so a zone may set it continually; only a
    // new non-zero damage restarts the period.
    if (damage != 0 && damage != mfDamageZoneDamage) mfDamageZoneTimer = 0;
    mfDamageZoneDamage = damage;
    mfDamageZonePeriod = period;
}

// The callback runs at once if already idle, is handed over to the push-box exit, or runs after
// idle is entered. It is dropped if the person ends or LeaveState fails.
void PersonSim::ForceToIdle(void (*cb)(void*), void* data) {
    const u32 life = mnLife;
    if (mnSubState == PSS_ATTACK) ExitSubState();
    if (!IsSameLife(life)) return;
    if (mnState == PS_IDLE) {
        if (cb) cb(data);
        return;
    }
    if (mnState == PS_PUSHBOX) {
        // Stored before the exit is forced, so the callback is in place even if that exit finishes
        // at once.
        mpDeferredIdleCB = cb;
        mpDeferredIdleData = data;
        ForcePushBoxFreeFormExit();
        return;
    }
    if (!LeaveState()) return; // the person its Exit ended is not told to be idle
    EnterState(PS_IDLE);
    if (cb && IsSameLife(life)) cb(data);
}
