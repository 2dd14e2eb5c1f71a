// Knockback (state 10): a strong hit throws the person back in an arc timed by its knockback
// animation; a dead person with a ragdoll goes to it during the flight. Stability, lowered by hits,
// and the shield a person may carry on a weapon slot.
#include <cmath>

#include "core/vector.h"
#include "anim/character.h"
#include "anim/character_desc.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/person_state_helpers.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "host/os/os.h"
#include "host/physkit/physkit.h"
#include "physics/physical_base_component.h"
#include "sound/sound_mgr.h"

namespace {

// Runs a knockback from request to landing. DoKnockback refuses, or stores direction and distance
// and enters the state; StateKnockback then starts the animation, waits, and flies the person
// while a timer runs down. The step from waiting to flight comes from KnockbackAnimCB, which turns
// the animation's length into flight time and speed. The flight ends in a request for the prone
// state or, for a dead person with a ragdoll, in the dead state.
constexpr int kMoveKnockback = 31;
constexpr u32 kMsgKnockbackIn = 0x9D42A383u, kMsgKnockbackOut = 0x50C2BF5Au, kMsgWeaponRagdoll = 0x70150522u;
constexpr u32 kShieldType = 0x1E93D2E8u;
constexpr u32 kNoteKnockDown = 0x40;

void KnockbackStarted(Character* c, void* person, const SkelAnim* anim) {
    PersonSim::KnockbackAnimCB(c, person, anim);
}

} // namespace

// Returns 1 once the state is entered and 0 when refused. force overrides a block, but not the
// other refusals.
int PersonSim::DoKnockback(const V_t* dir, float dist, int force) {
    if (TstFlag(PSF_PRONE)) return 0;
    if ((mnState == PS_BLOCK || mnState == PS_TECHBLOCK) && !force) return 0;
    if (mnState == PS_ATTACK && !(mpAttackDef && mpAttackDef->HasFlag(AttackDefinition::AF_INTERRUPTIBLE))) return 0;
    // A dead person stays dead: leaving the dead state for a knockback would bring it back to its feet.
    if (mnState == PS_STRUGGLE || mnState == PS_KNOCKBACK || mnState == PS_DEAD) return 0;
    // A NaN or infinite distance would spread into the flight time and speed. Zero or less passes
    // and gives a flight of no length in KnockbackAnimCB.
    if (!dir || !std::isfinite(dist)) return 0;
    const u32 life = mnLife;
    if (!LeaveState()) return 0;
    V_t v{{dir->x, 0, dir->z}};
    V_Norm(&v);
    mvKnockbackVelocity = v;
    // Turns the face against the throw: thrown along (0, 0, 1), the angle is atan2(-1, 0) = -pi/2,
    // which faces (0, 0, -1).
    if (mpDesc->faceplayer && (v.x != 0 || v.z != 0)) mfAngle = wrapPi(std::atan2(-v.z, -v.x));
    mfKnockbackDist = dist;
    OSHost_Trace("Combat: person %08x knocked back %.2f m\n", u32(mnName), double(dist));
    if (mnType == kPersonTypeScripted) DScriptMgr::DelayedCall(kScriptedPersonFn, 0, 0);
    // Leaving the old state or the script call may have ended this life, and then the state must
    // not be entered.
    if (!IsSameLife(life)) return 0;
    EnterState(PS_KNOCKBACK);
    return 1;
}

void PersonSim::EnterKnockback() {
    mnKnockbackStage = 0;
    mnKnockbackNextStage = 2;
    mfStability = 1.0f;
    if (mpLocoMotion) {
        mpLocoMotion->SetPhysicalInternal(1);
        // Read before it is set to 0, since ExitKnockback puts this value back.
        mnSavedUpdateFrequency = mpLocoMotion->GetUpdateFrequency();
        mpLocoMotion->SetUpdateFrequency(0);
    }
    if (mpDesc->votaghit) PlayVO(s32(mpDesc->votaghit));
    if (mpDesc->hitSound) Cinder::Sound::SoundMgr_Get()->Play(Cinder::Crc32::FromKey(mpDesc->hitSound), &mvPos);
    if (mpPersonContainer) mpPersonContainer->SendMsg(int(kMsgKnockbackIn), 0);
}

// Sets up the flight once the animation is there. With a 1 s animation made for 4 m and a throw of
// 2 m, T is 0.5 s, the animation plays at double speed, and the speed of 4 / 1 = 4 m/s covers the
// 2 m in that time.
void PersonSim::KnockbackAnimCB(Character* c, void* person, const SkelAnim* anim) {
    auto* p = static_cast<PersonSim*>(person);
    // Done before the early return below, so that the state goes on and ends through its zero
    // timer instead of waiting for ever.
    p->mnKnockbackStage = p->mnKnockbackNextStage;
    const float D = AnimSeconds(anim);
    const float full = p->mpDesc->knockbackDist;
    if (!(D > 0) || !(full > 0) || !(p->mfKnockbackDist > 0)) {
        p->mfKnockbackTimer = p->mfKnockbackDeathTime = 0;
        return;
    }
    const float T = D * p->mfKnockbackDist / full;
    if (c) c->SetAnimSpeed(full / p->mfKnockbackDist);
    if (p->mpLocoMotion) {
        // Half the flight rises and half falls: with a gravity of -20 and T = 0.5 the start speed
        // is 5 m/s upward, which is used up after 0.25 s.
        const V_t up{{0, -p->mpDesc->knockbackGravity * T / 2, 0}};
        p->mpLocoMotion->IncrVelChange(&up);
    }
    V_t v = p->mvKnockbackVelocity;
    V_Scale(&v, full / D);
    p->GetConstrainedVectorPerSecond(&v, T, p->mvKnockbackVelocity);
    p->mfKnockbackTimer = T;
    // The timer counts down from T, so a dead person can turn into a ragdoll after the first fifth
    // of the flight: at T = 0.5, after 0.1 s.
    p->mfKnockbackDeathTime = 0.8f * T;
}

void PersonSim::StateKnockback() {
    LocoMotion* m = mpLocoMotion;
    if (mbHitKnockdown && mpCharacter && (mpCharacter->GetNotesMainAnim() & kNoteKnockDown)) {
        SetFlag(PSF_PRONE);
        if (m) m->SetCrouch(1, 1);
    }
    switch (mnKnockbackStage) {
    case 0:
        if (m) m->CalcIdleAcc();
        // Set before PlayAnim, so that a callback made from inside it can move the stage on
        // without being overwritten.
        mnKnockbackStage = 1;
        mnKnockbackNextStage = 2;
        {
            // The table's knockback animation, played at once over whatever was queued.
            const int anim = mpCharacter ? mpCharacter->GetAnimFromTable(kMoveKnockback, 0) : 0;
            // Without an animation the flight waits for one (a person without a character lies still).
            if (anim)
                mpCharacter->PlayAnim(anim, 0, nullptr, 0, KnockbackStarted, this, 0, 0, nullptr, nullptr, 0, 3, 0, 1.0f);
        }
        break;
    case 1:
        if (m) m->CalcIdleAcc();
        break;
    default:
        mfKnockbackTimer -= mfFrameTime;
        if (mfKnockbackTimer <= 0) {
            if (m) m->CalcIdleAcc();
            mnRequestedState = PS_PRONE;
            break;
        }
        if (mpCharacter && mpCharacter->mpDesc && mpCharacter->mpDesc->ragdoll && mfHealth <= 0 &&
            mfKnockbackTimer <= mfKnockbackDeathTime) {
            // Dies into its ragdoll, thrown over the rest of the distance.
            OSHost_Trace("Combat: person %08x falls\n", u32(mnName));
            mnDeadFlags |= kDeadRagdoll;
            const u32 life = mnLife;
            Kill(mnLastDamageType ? mnLastDamageType : s32(Cinder::Crc32("attack_melee").Value()));
            if (!LeaveState()) return;
            ExitSubState();
            if (!IsSameLife(life)) return;
            mnState = PS_DEAD;
            EnterDead();
            if (!IsSameLife(life)) return;
            const float a = mpDesc->ragdollAngle;
            const float sc = 2 * std::cos(a) * std::sin(a);
            // Launch speed from the range of a throw over flat ground, distance = v² * sin(2a) /
            // g. For 5 m at 45 degrees sc is 1 and v = sqrt(49) = 7 m/s; an angle of 0 gives no
            // launch speed.
            const float v = sc > 0 ? std::sqrt(9.8f * mfKnockbackDist / sc) : 0.0f;
            V_t dir = mvKnockbackVelocity;
            dir.y = 0;
            V_Norm(&dir);
            const V_t launch{{dir.x * v * std::cos(a), v * std::sin(a), dir.z * v * std::cos(a)}};
            if (m) m->SetPhysicalInternal(0);
            mpCharacter->ActivateRagDoll(&mMtx, &launch, 0, 0, nullptr);
            for (ComponentContainer* w : mapWeapons) {
                if (!w) continue;
                w->SendMsg(int(kMsgWeaponRagdoll), 0);
                // The message may end the person, and then mapWeapons must not be read further.
                if (!IsSameLife(life)) return;
                auto* body = static_cast<PhysicalBaseComponent*>(
                    w->GetComponentByType(int(Cinder::Crc32("physicaldynamicshape").Value())));
                if (!body && w->GetFirstChild())
                    body = static_cast<PhysicalBaseComponent*>(
                        w->GetFirstChild()->GetComponentByType(int(Cinder::Crc32("physicaldynamicshape").Value())));
                if (hkpRigidBody* rb = body ? body->GetRigidBody() : nullptr) {
                    rb->activate();
                    rb->setLinearVelocity(hkVector4(launch.x, launch.y, launch.z, 0));
                }
            }
            return;
        }
        if (m) m->CalcThrownAcc(&mvKnockbackVelocity);
        break;
    }
}

// Undoes the callback's animation speed and the update frequency set on entry. An animation still
// loading is cancelled so that it does not start in the next state.
void PersonSim::ExitKnockback() {
    if (mpLocoMotion) mpLocoMotion->SetUpdateFrequency(mnSavedUpdateFrequency);
    if (mpCharacter) {
        mpCharacter->SetAnimSpeed(1.0f);
        mpCharacter->CancelLoadingAnim();
    }
    if (mpPersonContainer) mpPersonContainer->SendMsg(int(kMsgKnockbackOut), 0);
}

// There is no lower limit; at 0 or below StabilityRegen stops refilling, and EnterKnockback sets
// the value back to 1.
void PersonSim::StabilityHit(float amount) {
    mfStability -= amount;
}

void PersonSim::StabilityRegen() {
    if (!(mfStability > 0 && mfStability < 1) || !mpDesc) return;
    mfStability += mpDesc->stabilityregenrate * mfFrameTime;
    if (mfStability > 1.0f) mfStability = 1.0f;
}

void PersonSim::CreateShield(int shieldType, int slot) {
    if (u32(shieldType) != kShieldType || slot < 0 || slot >= AttackDefinition::WL_NUM) return;
    mnShieldSlot = slot;
    mnShieldFlags |= 2;
}

void PersonSim::DestroyShield() {
    mnShieldFlags = 0;
    const u32 life = mnLife;
    ComponentContainer* w = mnShieldSlot >= 0 && mnShieldSlot < AttackDefinition::WL_NUM ? mapWeapons[mnShieldSlot] : nullptr;
    if (w) {
        if (mpDesc->shielddebriseffect)
            if (ComponentContainer* c =
                    ComponentContainerMgr::CreateContainer(w->GetCompMtx(), int(mpDesc->shielddebriseffect), 1, 0, 0, nullptr))
                c->Release();
        if (!IsSameLife(life)) return;
        // Read again from the slot, since creating the debris may have changed it.
        if (mapWeapons[mnShieldSlot]) mapWeapons[mnShieldSlot]->SendMsg(int(Cinder::Crc32("knockdown").Value()), 1);
        if (!IsSameLife(life)) return;
    }
    if (mpShieldBreakCB && VM::IsCreated()) {
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(VM::GetStack(safe), GetKestrelTable());
        DScriptMgr::DelayedCall(mpShieldBreakCB, 1, safe);
    }
}
