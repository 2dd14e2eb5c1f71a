// Attack choice and combos: whether a person may attack, which alternative of a combo step it takes
// against its target, the next step of the chain, the persons attacking each target, counters and
// the slow motion of a killing blow.
#include <cmath>
#include <cstdlib>

#include "ai/ai_encounter_zone_component.h"
#include "core/vector.h"
#include "anim/character.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "character/person_state_helpers.h"
#include "combat/attack_definition.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/eng_math.h"
#include "character/time_scale.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "physics/physical_base_component.h"

namespace {

// Target pointers are passed as void*, so the kind alone decides the cast: this value means a
// PersonSim, -1 means no target, and Measure casts everything else to a ComponentContainer.
constexpr s32 kPersonKind = s32(Cinder::Crc32("person").Value());
constexpr u32 kObjectType = Cinder::Crc32("object");
// A target that is no person keeps this health, so a finishing move qualifies against it only when
// mfDamageMultiplier * dmgmultiplier reaches ten million.
constexpr float kObjectHealth = 10000000.0f;
constexpr u32 kLayerRay = 18;
constexpr int kMaxZones = 50;
constexpr u32 kEncounterZoneType = Cinder::Crc32("aiencounterzone");
// Bits in the notes of the attack's animation. TestSlowMotionNotes looks at the on bit first, so
// with both set in one frame the off bit is ignored.
constexpr u32 kNoteSlowOn = 0x40000, kNoteSlowOff = 0x8000;

using AF = AttackDefinition;

// What CommonOk and PickAnAttack compare a definition with. The defaults describe a missing
// target: distance 0, in front, not prone. Without a target an attack with mindist 0 and
// AF_FWD_ATTACK can therefore still pass.
struct TargetMeasures {
    float dist = 0;
    bool front = true;
    u32 type = kObjectType;
    float health = kObjectHealth;
    bool counterable = false, down = false, knockedBack = false;
};

float Length(const V_t& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

V_t Sub(const V_t& a, const V_t& b) {
    return V_t{{a.x - b.x, a.y - b.y, a.z - b.z}};
}

// Row 2 of mMtx is the facing axis. Measure uses only the sign of the result, so the vector handed
// in need not be normalised.
float ForwardDot(const PersonSim* p, const V_t& to) {
    return to.x * p->mMtx.m[2][0] + to.y * p->mMtx.m[2][1] + to.z * p->mMtx.m[2][2];
}

// The first of the three component types found decides: its body is returned even when null, and
// the later types are not tried.
hkpRigidBody* BodyOf(ComponentContainer* c) {
    for (u32 type : {Cinder::Crc32("physical").Value(), Cinder::Crc32("physicaldynamic").Value(),
                     Cinder::Crc32("physicaldynamicshape").Value()})
        if (auto* pc = static_cast<PhysicalBaseComponent*>(c->GetComponentByType(int(type))))
            return pc->GetRigidBody();
    return nullptr;
}

// False when a container target cannot be seen.
bool Measure(PersonSim* self, void* target, int kind, TargetMeasures& m) {
    // Having no target is no failure. The defaults stay in m and the alternatives are still
    // judged.
    if (!target || kind == -1) return true;
    if (kind == kPersonKind) {
        auto* t = static_cast<PersonSim*>(target);
        const V_t to = Sub(t->mvPos, self->mvPos);
        // The distance runs from this person's position to the target's proxy surface: positions 3
        // apart and a proxyradius of 0.5 give 2.5. Overlapping persons get a negative distance,
        // which fails even a mindist of 0.
        m.dist = Length(to) - (t->mpDesc ? t->mpDesc->proxyradius : 0.0f);
        // A target in PS_HIT counts as farther away by half its mfHitDist, so an mfHitDist of 2
        // adds 1 to the reach an attack needs.
        if (t->mnState == PS_HIT) m.dist += 0.5f * t->mfHitDist;
        m.front = ForwardDot(self, to) > 0;
        m.type = u32(t->mnType);
        m.health = t->mfHealth;
        // Sub-states 10 and 11 start and play the countered animation in StateAttack. While the
        // target waits in 9 for that animation to begin it is not counterable.
        m.counterable = t->InAttack() && (t->mnAttackSubState == 10 || t->mnAttackSubState == 11);
        m.down = t->TstFlag(PSF_PRONE);
        m.knockedBack = t->mnState == PS_KNOCKBACK;
        return true;
    }
    auto* c = static_cast<ComponentContainer*>(target);
    c->UpdateCompMtx();
    const V_t at{{c->GetCompMtx()->m[3][0], c->GetCompMtx()->m[3][1], c->GetCompMtx()->m[3][2]}};
    V_t from = self->mvPos;
    // The ray starts half the proxylength above mvPos: with a proxylength of 1.8 it starts 0.9 up.
    from.y += 0.5f * (self->mpDesc ? self->mpDesc->proxylength : 0.0f);
    hkpRigidBody* body = BodyOf(c);
    if (!body) return false;
    float fraction = 0;
    hkpRigidBody* hit = nullptr;
    // The ray has to report the target's own body. No hit, or another body in between, makes the
    // container unseen, and PickAnAttack then returns null.
    if (!HavokPhysics::DoRayCast(&from, &at, HavokPhysics::GetCollisionFilter(kLayerRay, 0), &fraction, nullptr, &hit) ||
        hit != body)
        return false;
    // The fraction turns the ray's length into the distance to the point hit, not to the
    // container's origin: 0.8 of a ray 5 long gives 4.
    m.dist = fraction * Length(Sub(at, from));
    m.front = ForwardDot(self, Sub(at, self->mvPos)) > 0;
    return true;
}

// Only a test, and a cost equal to the energy left passes. The energy is taken later, in
// TestCollisionMessage.
bool EnergyOk(const PersonSim* p, const AF::AttackDefinitionDesc* d) {
    return p->mfEnergy - d->energycost >= 0;
}

// The match has to hold both ways: an AF_AIR attack needs PS_JUMP, and an attack without the flag
// is refused during PS_JUMP.
bool AirOk(const PersonSim* p, const AF::AttackDefinitionDesc* d) {
    return ((d->flags & AF::AF_AIR) != 0) == (p->mnState == PS_JUMP);
}

// The flags are compared for equality, so a missing flag excludes as well. Without AF_FWD_ATTACK
// the target must not be in front, and without AF_GROUND_ATTACK a prone target is refused. Both
// distance bounds are inclusive.
bool CommonOk(const PersonSim* p, const AF::AttackDefinitionDesc* d, const TargetMeasures& m) {
    return d->mindist <= m.dist && m.dist <= d->maxdist && (d->targettype == 0 || d->targettype == m.type) &&
           ((d->flags & AF::AF_FWD_ATTACK) != 0) == m.front && EnergyOk(p, d) && AirOk(p, d) &&
           ((d->flags & AF::AF_GROUND_ATTACK) != 0) == m.down;
}

// Drops, from the last entry down to the second, entries of the previous attack's type while more
// than one remains.
void PreferOtherTypes(AttackDefinition** list, int& n, u32 previous) {
    // Going downwards means that the entry moved into a gap has already been looked at. Entry 0 is
    // not tested, so one always remains: types A, B, A after a previous A become A, B, and A can
    // still be drawn.
    for (int i = n - 1; i >= 1 && n > 1; --i)
        if (list[i]->mpDesc->type == previous) list[i] = list[--n];
}

// Time, sounds and blur are switched together. If the off note never arrives because the attack is
// cut short, ExitAttack undoes the three for a player.
void SlowMotion(PersonSim* p, bool on) {
    TimeScale::SetDeltaMultiplier(on ? 0.2f : 1.0f);
    PersonSim::SetSlowMotionDucker(on);
    if (on) p->SetSlowMotionBlur();
    else p->ClearSlowMotionBlur();
}

} // namespace

// Candidates come in tiers: counters against a countered target, then finishing moves that would
// kill, then ordinary attacks. A step with a single alternative has a looser test of its own. Null
// means that the target is unseen or nothing suits, and it makes Choose ask for another target.
AttackDefinition* PersonSim::PickAnAttack(const Attack* alternatives, void* target, int targetKind) {
    TargetMeasures m;
    if (!Measure(this, target, targetKind, m)) return nullptr;
    AttackDefinition* list[kMaxAttackCandidates];
    int n = 0;
    int alternativesCount = 0;
    for (const Attack* a = alternatives; a; a = a->next)
        ++alternativesCount;
    if (m.counterable)
        for (const Attack* a = alternatives; a && n < kMaxAttackCandidates; a = a->next) {
            const AF::AttackDefinitionDesc* d = a->definition ? a->definition->mpDesc : nullptr;
            if (d && CommonOk(this, d, m) && (d->flags & AF::AF_COUNTER)) list[n++] = a->definition;
        }
    // One fitting counter shuts out ordinary attacks, finishing moves and the single-alternative
    // test below.
    const bool counterFound = n > 0;
    if (!counterFound && !m.knockedBack) {
        bool finishing = false;
        for (const Attack* a = alternatives; a && n < kMaxAttackCandidates; a = a->next) {
            const AF::AttackDefinitionDesc* d = a->definition ? a->definition->mpDesc : nullptr;
            if (!d || !CommonOk(this, d, m) || (d->flags & AF::AF_COUNTER)) continue;
            // With no target the kind is -1, so container-only attacks are refused then too.
            if (targetKind != 0 && (d->flags & AF::AF_CONTAINER_ONLY)) continue;
            if (!(d->flags & AF::AF_FINISHING_MOVE)) {
                if (!finishing) list[n++] = a->definition;
            } else if (mfDamageMultiplier * d->dmgmultiplier >= m.health) {
                // The first finishing move that would kill empties the list, and ordinary attacks
                // met later are skipped. For example, 2 * 15 = 30 against a health of 25
                // qualifies. One that would not kill is left out entirely.
                if (!finishing) n = 0;
                finishing = true;
                list[n++] = a->definition;
            }
        }
    }
    // A lone alternative may be taken although the loop refused it: facing, target type, prone
    // state and the counter and finishing flags no longer count. Reach, energy and the air rule
    // still do. This has to come before the test for an empty list.
    if (!counterFound && alternativesCount == 1 && !m.knockedBack && alternatives->definition &&
        alternatives->definition->mpDesc) {
        const AF::AttackDefinitionDesc* d = alternatives->definition->mpDesc;
        // A ranged attack is measured against attackRange with no minimum, the others against
        // mindist to maxdist.
        const bool inReach =
            (d->flags & AF::AF_RANGED) ? m.dist <= d->attackRange : (d->mindist <= m.dist && m.dist <= d->maxdist);
        if (inReach && EnergyOk(this, d) && AirOk(this, d)) return alternatives->definition;
    }
    if (n == 0) return nullptr;
    PreferOtherTypes(list, n, mnAttackType);
    return list[eng::rand() % n];
}

// Looks at no target, so only forward attacks with mindist 0 qualify. The first pass leaves out
// the type used last, though type 0 is exempt. The second admits it, so that repeating an attack
// is preferred to having none.
AttackDefinition* PersonSim::PickDefaultAttack(const Attack* alternatives) {
    AttackDefinition* list[kMaxAttackCandidates];
    for (int pass = 0; pass < 2; ++pass) {
        int n = 0;
        for (const Attack* a = alternatives; a && n < kMaxAttackCandidates; a = a->next) {
            const AF::AttackDefinitionDesc* d = a->definition ? a->definition->mpDesc : nullptr;
            if (!d || d->mindist != 0.0f || !(d->flags & AF::AF_FWD_ATTACK) || !EnergyOk(this, d) ||
                (d->flags & (AF::AF_FINISHING_MOVE | AF::AF_COUNTER | AF::AF_GROUND_ATTACK)) || !AirOk(this, d))
                continue;
            if (pass == 0 && d->type != 0 && d->type == mnAttackType) continue;
            list[n++] = a->definition;
        }
        if (n) return list[eng::rand() % n];
    }
    return nullptr;
}

namespace {

// The choice of DoAttack and CheckNextCombo: the step's alternatives against the builder's target,
// asking the builder for other targets while none suits, then a default attack.
AttackDefinition* Choose(PersonSim* p, const AttackListNode* node, void** targets, int* kinds) {
    AttackDefinition* chosen = nullptr;
    void* rejected[PersonSim::kMaxAttackCandidates];
    int numRejected = 0;
    // The builder answers through the slot: mpfnNewTarget gets the list of rejected targets, and
    // *targets and *kinds are read again on each round. An emptied slot, a missing callback or a
    // full list also ends the search.
    while (!chosen && targets && *targets) {
        chosen = p->PickAnAttack(node->first, *targets, kinds ? *kinds : -1);
        if (chosen || !p->mpfnNewTarget) break;
        if (numRejected >= PersonSim::kMaxAttackCandidates) break;
        void* before = *targets;
        rejected[numRejected++] = before;
        p->mpfnNewTarget(p->mpNewTargetData, rejected, numRejected);
        if (*targets == before) break; // a builder that offers the same target again ends the search
    }
    // This runs with or without a target, so the attack may start while the slot still holds a
    // target that suited none of the alternatives.
    if (!chosen) chosen = p->PickDefaultAttack(node->first);
    return chosen;
}

} // namespace

// The list holds no duplicates, and an attacker that finds it full is not entered. The callback is
// called in either case, also for an attacker already known.
void PersonSim::AddAttacker(PersonSim* attacker) {
    bool known = false;
    for (int i = 0; i < mnNumAttackers; ++i)
        if (mapAttackers[i] == attacker) known = true;
    if (!known && mnNumAttackers < kMaxAttackers) mapAttackers[mnNumAttackers++] = attacker;
    if (mpfnAttacked) mpfnAttacked(mpOwner, attacker, this);
}

void PersonSim::RemoveAttacker(PersonSim* attacker) {
    for (int i = 0; i < mnNumAttackers; ++i)
        if (mapAttackers[i] == attacker) {
            // The last entry fills the gap, so the order is not kept: removing a from a, b, c
            // leaves c, b and a null slot.
            mapAttackers[i] = mapAttackers[--mnNumAttackers];
            mapAttackers[mnNumAttackers] = nullptr;
            return;
        }
}

// Only the target's list changes. mpAttackTarget stays set, and the caller has to clear or replace
// it, as ExitAttack and CheckNextCombo do.
void PersonSim::LeaveAttackTarget() {
    if (mnAttackTargetKind == kPersonKind && mpAttackTarget)
        static_cast<PersonSim*>(mpAttackTarget)->RemoveAttacker(this);
}

// The addresses of targets and targetKind are kept and read again by CheckNextCombo, so both
// variables must outlive the whole chain, not just this call.
const AttackDefinition* PersonSim::DoAttack(const AttackListNode* node, void** targets, int& targetKind,
                                            AttackFinishedFn finished, void* data) {
    if (!node || !mpDesc) return nullptr;
    switch (mnState) {
    case PS_USERANIM:
        // The user animation is left before an attack is chosen, so a person for whom none is
        // found stays in PS_IDLE.
        if (!LeaveState()) return nullptr;
        EnterState(PS_IDLE);
        break;
    case PS_IDLE:
    case PS_RUN:
    case PS_LAND:
    case PS_TECHBLOCK:
        break;
    case PS_HIT:
        if (!mpDesc->canattackwhilehit) return nullptr;
        if (mpCharacter) mpCharacter->StopMaskOverrideAnim();
        break;
    case PS_JUMP:
        if (!IsInDoubleJumpRange()) return nullptr;
        break;
    default:
        return nullptr;
    }
    // The choice comes before the fields below are written, so a failed one leaves the previous
    // attack data untouched.
    AttackDefinition* def = Choose(this, node, targets, &targetKind);
    if (!def || !def->mpDesc) return nullptr;
    OSHost_Trace("Combat: person %08x attacks (%08x)\n", u32(mnName), u32(def->mnDescId));

    mpAttackNode = node;
    mpAttackDef = def;
    mnAttackType = def->mpDesc->type;
    mvAttackStartPos = mvPos;
    mpfnAttackFinished = finished;
    mpAttackFinishedData = data;
    mppAttackTargets = targets;
    mpAttackTargetKinds = &targetKind;
    mpAttackTarget = targets ? *targets : nullptr;
    mnAttackTargetKind = mpAttackTarget ? targetKind : -1;

    // An attack with an animmask plays over the current state as a sub-state. One without takes
    // over the whole person as PS_ATTACK. ATK_OVERLAY must be set before EnterAttack, because the
    // later phases pick the masked or the main animation by it.
    if (def->mpDesc->animmask) {
        mnSubState = PSS_ATTACK;
        mnAttackFlags |= ATK_OVERLAY;
        EnterAttack();
    } else {
        mnAttackFlags &= ~u32(ATK_OVERLAY);
        if (!LeaveState()) return nullptr;
        EnterState(PS_ATTACK);
        // Entering the state may have removed the person or replaced the attack, and then def must
        // not be reported as running.
        if (!mbCreated || mpAttackDef != def) return nullptr;
    }
    if (def->mpDesc->flags & AF::AF_AIR_DASH)
        SetupAirAttackDirection();
    else
        SetupAttackDirection(1);
    if (mnAttackTargetKind == kPersonKind && mpAttackTarget) static_cast<PersonSim*>(mpAttackTarget)->AddAttacker(this);
    return def;
}

// Returns 1 when the chain has moved to its next node, and the caller then sets sub-state 0.
// StateAttack calls it at the end of the attack animation and again during the out phase, so a
// chain can still go on late.
int PersonSim::CheckNextCombo() {
    if (!mpAttackNode || !mpAttackNode->next || !mpAttackDef) return 0;
    LiveFrame self(this);
    // The old attack is cleaned up while mpAttackDef still points to it, since the messages that
    // switch its weapons off come from its description.
    CleanUpAttack();
    if (!self.Alive()) return 0;
    // CleanUpAttack has dropped all flags but ATK_OVERLAY, so a player's window has to be opened
    // again after it.
    if (IsPlayer()) mnAttackFlags |= ATK_COUNTER_WINDOW;
    void* slot = mppAttackTargets ? *mppAttackTargets : nullptr;
    if (mnAttackTargetKind == kPersonKind && mpAttackTarget && mpAttackTarget != slot) LeaveAttackTarget();
    if (mpfnAttackFinished) mpfnAttackFinished(mpAttackFinishedData, mpAttackDef);
    // The callback may end the attack or change the chain, so the members are tested again instead
    // of relying on the checks made at the top.
    if (!self.Alive() || !mpAttackDef || !mpAttackNode || !mpAttackNode->next) return 0;
    const AttackListNode* next = mpAttackNode->next;
    AttackDefinition* def = Choose(this, next, mppAttackTargets, mpAttackTargetKinds);
    if (!self.Alive() || !def || !def->mpDesc || !mpAttackDef) return 0;
    OSHost_Trace("Combat: person %08x goes on with (%08x)\n", u32(mnName), u32(def->mnDescId));
    const bool overlay = (mnAttackFlags & ATK_OVERLAY) != 0;
    if (overlay != (mpAttackDef->mpDesc->animmask != 0)) return 0;

    mpAttackNode = next;
    mpAttackDef = def;
    mnAttackType = def->mpDesc->type;
    mpAttackTarget = mppAttackTargets ? *mppAttackTargets : nullptr;
    mnAttackTargetKind = mpAttackTarget && mpAttackTargetKinds ? *mpAttackTargetKinds : -1;
    mvAttackStartPos = mvPos;
    mnAttackSubState = 0;
    ComponentContainer* targetContainer = nullptr;
    if (mnAttackTargetKind == kPersonKind && mpAttackTarget) {
        auto* t = static_cast<PersonSim*>(mpAttackTarget);
        t->AddAttacker(this);
        targetContainer = t->mpPersonContainer;
    } else if (mnAttackTargetKind == 0) {
        targetContainer = static_cast<ComponentContainer*>(mpAttackTarget);
    }
    // Only the handles are dropped, without a Stop, so sounds of the previous step are not cut
    // here.
    mpAttackSoundEvent = mpInSoundEvent = nullptr;
    if (def->mpDesc->type == Cinder::Crc32("special").Value())
        SetFlag(PSF_SUPER_ARMOUR);
    else
        ClrFlag(PSF_SUPER_ARMOUR);
    const float damage = mfDamageMultiplier * def->mpDesc->dmgmultiplier;
    // The weapons still carry the previous step's description and damage. A multiplier of 1.5 and
    // a dmgmultiplier of 2 now hand each of them 3.
    for (ComponentContainer* w : mapWeapons)
        if (w) SetPhantomData(w, damage, def->mpDesc, targetContainer);
    SetupAttackDirection(1);
    return 1;
}

// Runs on the attacker and works in two steps. First a ready target in reach goes into its tech
// block while the window is open. On a later call, once the window has closed, this person is sent
// into the countered phase.
void PersonSim::CheckForCounter() {
    if (mnAttackTargetKind != kPersonKind || !mpAttackTarget || !mbCounterAttacksEnabled || !mpAttackDef) return;
    auto* t = static_cast<PersonSim*>(mpAttackTarget);
    if (t->mnState == PS_TECHBLOCK) {
        if (!(mnAttackFlags & ATK_COUNTER_WINDOW) && (mnAttackFlags & ATK_COUNTERED_BY_TARGET)) {
            // The clean-up also drops ATK_COUNTERED_BY_TARGET, so this branch is taken once per
            // counter. Sub-state 10 then starts the countered animation.
            CleanUpAttack();
            mnAttackSubState = 10;
            t->mnTechBlockStage = 1;
            t->mCounterVictim.Set(this);
        }
        return;
    }
    if (!t->TstFlag(PSF_COUNTER_READY)) return;
    if (t->IsPlayer()) {
        // A player is offered the counter once per attack step. The flag is set before the reach
        // and window tests, so a failed test uses up the offer until CleanUpAttack clears it.
        if (mnAttackFlags & ATK_COUNTER_OFFERED) return;
        mnAttackFlags |= ATK_COUNTER_OFFERED;
    }
    const V_t to = Sub(t->mvPos, mvPos);
    if (Length(to) - (t->mpDesc ? t->mpDesc->proxyradius : 0.0f) > mpAttackDef->mpDesc->maxdist) return;
    if (!(mnAttackFlags & ATK_COUNTER_WINDOW) || !mpDesc->attackCounteredAnim) return;
    mnAttackFlags |= ATK_COUNTERED_BY_TARGET;
    LiveFrame self(this);
    const V_t forward{{mMtx.m[2][0], mMtx.m[2][1], mMtx.m[2][2]}};
    t->DoTechBlock(&forward, &mvPos);
    if (!self.Alive()) return;
    if (t->mpfnCounterTarget) t->mpfnCounterTarget(t->mpCounterTargetData, this, kPersonKind);
    if (!self.Alive()) return;
    // An in animation still playing is cut short, and the attack goes on to its travel phase.
    if (mnAttackSubState == 1) mnAttackSubState = 2;
}

void PersonSim::TestSlowMotionNotes() {
    if (!mpCharacter || !mpAttackDef) return;
    const u32 notes = u32((mnAttackFlags & ATK_OVERLAY) ? mpCharacter->GetNotesMaskAnim() : mpCharacter->GetNotesMainAnim());
    if (notes & kNoteSlowOn) {
        Component* zones[kMaxZones];
        const int n = ComponentContainerMgr::GetAllComponentsByType(int(kEncounterZoneType), zones, kMaxZones);
        // A slow motion needs at least one encounter zone and a person as the target.
        if (n == 0 || !mpAttackTarget || mnAttackTargetKind != kPersonKind) return;
        auto* t = static_cast<PersonSim*>(mpAttackTarget);
        const bool slowFlag = t->mpDesc && (t->mpDesc->flags & PERSON_SLOW_DEATH_BLOW);
        // the first zone whose wave ends with this target, or any zone when the target asks for it
        for (int i = 0; i < n; ++i) {
            if (!slowFlag && static_cast<AiEncounterZoneComponent*>(zones[i])->mLastEnemy.Get() != t) continue;
            // Only a blow that would kill starts it: a damage factor of 1 and a dmgmultiplier of
            // 30 against a health of 25 do. The first zone that matches settles the matter either
            // way.
            if (t->mfDamageFactor * mpAttackDef->mpDesc->dmgmultiplier >= t->mfHealth) SlowMotion(this, true);
            return;
        }
    } else if (notes & kNoteSlowOff) {
        SlowMotion(this, false);
    }
}

// True only while the attack animation itself plays, not during the in, travel and out phases or
// the wait in 9.
int PersonSim::IsAttacking() {
    return InAttack() && mnAttackSubState == 5;
}

int PersonSim::IsAttackInAir() {
    if (!mpAttackDef || !mpAttackDef->mpDesc) return 0;
    const u32 f = mpAttackDef->mpDesc->flags;
    if (f & AF::AF_AIR) return 1;
    // Each pair is the start of a phase and its playing part. The wait, countered and dash
    // sub-states fall to the default, so they count as in the air only through AF_AIR above.
    switch (mnAttackSubState) {
    case 0:
    case 1: return (f & AF::AF_IN_IS_AIR) != 0;
    case 2:
    case 3: return (f & AF::AF_TRAVEL_IS_AIR) != 0;
    case 4:
    case 5: return (f & AF::AF_ATTACK_IS_AIR) != 0;
    case 7:
    case 8: return (f & AF::AF_OUT_IS_AIR) != 0;
    default: return 0;
    }
}
