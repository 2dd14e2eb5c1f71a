// Melee attacks and blocks of an NPC's plan.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ai/ai_actions.h"
#include "ai/ai_world_db.h"
#include "ai/ai_world_db_entry_component.h"
#include "character/person_sim.h"
#include "core/components/component_container_mgr.h"
#include "core/eng_math.h"
#include "core/script/desc_mgr.h"

namespace {
constexpr float kPi = 3.14159265f;
constexpr u32 kKindPerson = Cinder::Crc32("person").Value();
constexpr u32 kKindObject = Cinder::Crc32("object").Value();

PersonSim* EntryPerson(const AiWorldDbEntry* e) {
    return e && e->GetType() == AiWorldDbEntryComponent::TYPE_PERSON ? static_cast<PersonSim*>(e->GetObject())
                                                                      : nullptr;
}
// A zero direction is what halts the person; p must not be null here.
void Stop(PersonSim* p) {
    const V_t still{};
    p->SetMoveDirection(&still);
}
} // namespace

// Step 0 is bound at once, so Update can tell an empty list by its first attack before it asks the
// person to start.
ActAttackMelee::ActAttackMelee(AiNpcVariables* v, AiWorldDbEntry* e, float wait, int listId)
    : ActionTargetBase(v, e), mfWait(wait), mnListId(u32(listId)) {
    SetupAttackList(0);
}

// Binds one combo step into one of two node sets, chosen by the step's lowest bit: steps 0, 2 and
// 4 use set 0, steps 1 and 3 use set 1. The person can therefore play one set while the next step
// is written into the other, however long the combo is.
void ActAttackMelee::SetupAttackList(int step) {
    const auto* d =
        static_cast<const AttackDescriptorListDesc*>(DescMgr::FindID(int(mnListId), int(AttackDefinition::kDescListType)));
    const int steps = d ? std::clamp(d->count, 0, AttackDescriptorListDesc::kMax) : 0;
    if (step < 0) return;
    if (step >= steps) {
        // The list went with its file since the step before was bound: the combo ends with that step.
        if (step > 0 && maSetStep[1 - (step & 1)] == step - 1) maNodes[1 - (step & 1)].next = nullptr;
        return;
    }
    // A missing attack list counts as empty: the node gets a null first attack but can still link
    // to a following step.
    const auto* l = static_cast<const AttackListDesc*>(DescMgr::FindID(int(d->list[step]), int(AttackDefinition::kListType)));
    const int t = step & 1;
    const int n = l ? std::clamp(l->count, 0, AttackListDesc::kMax) : 0;
    for (int k = 0; k < n; ++k) {
        maDefs[t][k].changeDescriptor(int(l->attackDef[k]));
        maAttacks[t][k] = Attack{&maDefs[t][k], k + 1 < n ? &maAttacks[t][k + 1] : nullptr};
    }
    // The link to the other set is made before that set holds the next step, so that step must be
    // bound before the person follows the link.
    maNodes[t] =
        AttackListNode{n > 0 ? &maAttacks[t][0] : nullptr, step + 1 < steps ? &maNodes[1 - t] : nullptr};
    maSetStep[t] = s8(step);
}

// Chooses what the attack is aimed at: the person itself for a person entry, otherwise the
// container found by the entry's key, or null if the entry has no object.
void ActAttackMelee::SwitchTo(const AiPlanSharedData*) {
    if (!ActionUtilsValid(mpEntry)) return;
    if (PersonSim* p = EntryPerson(mpEntry)) {
        mpTarget = p;
        mnTargetKind = s32(kKindPerson);
    } else {
        mpTarget = mpEntry->GetObject() ? ComponentContainerMgr::FindContainer(int(mpEntry->mpShared->key)) : nullptr;
        mnTargetKind = s32(kKindObject);
    }
}

// Told as a step ends, before the person reads the step after it, and as the attack is left. While the
// combo goes on, the step after the ending one is bound into the other set (the second was bound as the
// combo began) and the action keeps waiting: a list plays each of its steps once, in order, and the wait
// after the attack begins when the last step is over.
void ActAttackMelee::AttackFinishedCB(void* data, const AttackDefinition*) {
    auto* a = static_cast<ActAttackMelee*>(data);
    const PersonSim* p = a->Person();
    // Looks for the set the person is on. When step 1 ends in set 1, set 0 still holds step 0, so
    // step 2 is bound there. When step 0 ends, set 1 already holds step 1 and nothing is rebound.
    for (int k = 0; p && k < 2; ++k)
        if (p->mpAttackNode == &a->maNodes[k] && a->maNodes[k].next) {
            const int step = a->maSetStep[k];
            if (step >= 0 && a->maSetStep[1 - k] != step + 1) a->SetupAttackList(step + 1);
            return;
        }
    // Reached when the ending node has no follower or the person is on neither set. Facing is
    // given back and Update moves on to the wait.
    a->mpVars->flags |= AiNpcVariables::kFacing;
    a->mnState = 2;
}

// State 0 starts the combo, state 1 waits for it to end and state 2 lets the wait run out.
// mnResult carries over between calls, so an update that changes nothing repeats the last result.
int ActAttackMelee::Update() {
    PersonSim* p = Person();
    if (!p) return ABORTED;
    if (mpEntry && !ActionUtilsValid(mpEntry)) {
        // The person reads the target through the address of mpTarget, so clearing it here also
        // takes the lost target away from the running attack.
        mpTarget = nullptr;
        mnTargetKind = -1;
        return ABORTED;
    }
    switch (mnState) {
    case 0: {
        mnResult = ABORTED;
        if (!maNodes[0].first) break;
        // the person keeps the target's and its kind's addresses for the whole combo
        if (p->DoAttack(&maNodes[0], &mpTarget, mnTargetKind, AttackFinishedCB, this)) {
            // Binds the second step right after the start, so the link from the first node leads
            // to a filled set by the time the first step ends.
            ++mnStep;
            SetupAttackList(mnStep);
            mfTimer = mfWait;
            // Cleared for the length of the attack. The callback, state 1 and the destructor each
            // set it again, so it comes back however the attack ends.
            mpVars->flags &= ~AiNpcVariables::kFacing;
            mnResult = RUNNING;
            mnState = 1;
        }
        break;
    }
    case 1:
        // Catches an attack that ended without the callback having moved the state on.
        if (p->mnSubState != PSS_ATTACK && p->mnState != PS_ATTACK) {
            mpVars->flags |= AiNpcVariables::kFacing;
            mnState = 2;
        }
        break;
    case 2:
        // The wait runs only after the combo. Meanwhile the person stands still and keeps turning
        // to the target.
        mfTimer -= mpVars->deltaTime;
        Stop(p);
        if (mfTimer <= 0)
            mnResult = FINISHED;
        else if (ActionUtilsValid(mpEntry))
            RequestYaw(ActionUtilsLookAt(&p->mvPos, mpEntry->GetPosition()), kPi);
        break;
    default:
        break;
    }
    return mnResult;
}

// Both sets are visited, because either one may hold the step being played.
void ActAttackMelee::DescsGoing() {
    for (auto& set : maDefs)
        for (AiAttackDefinition& d : set)
            d.KeepIfGoing();
}

// The person holds pointers into this action: the callback data, the target address and the nodes.
// They are withdrawn here because the memory is about to be reused.
ActAttackMelee::~ActAttackMelee() {
    mpVars->flags |= AiNpcVariables::kFacing;
    if (PersonSim* p = Person()) {
        // Compared with this action first, so that a callback registered since by another action
        // is left in place.
        if (p->mpAttackFinishedData == this) {
            p->mpfnAttackFinished = nullptr;
            p->mpAttackFinishedData = nullptr;
        }
        if (p->mppAttackTargets == &mpTarget) {
            p->mppAttackTargets = nullptr;
            p->mpAttackTargetKinds = nullptr;
        }
        // Comes after the callback is removed, so ending the attack can't call back into an action
        // that is being destroyed.
        if (p->mnSubState == PSS_ATTACK || p->mnState == PS_ATTACK) p->ForceToIdle(nullptr, nullptr);
    }
}

void ActBlock::SwitchTo(const AiPlanSharedData*) {
    // a plan started again raises the guard again
    mnState = 0;
    mnResult = FAILED;
    mbCountered = 0;
    PersonSim* p = Person();
    if (mbCounter && p) {
        p->mpfnCounterAttack = DoCounterAttack;
        p->mpCounterAttackData = this;
    }
}

// Withdraws the counter callback only if it is still this action's own, then ends the readiness
// that Update renews.
void ActBlock::SwitchFrom(AiPlanSharedData*) {
    if (PersonSim* p = Person()) {
        if (p->mpCounterAttackData == this) {
            p->mpfnCounterAttack = nullptr;
            p->mpCounterAttackData = nullptr;
        }
        p->ClrFlag(PSF_COUNTER_READY);
    }
}

// Only leaves a note; the result changes in the next Update, not inside the person's own
// processing.
int ActBlock::DoCounterAttack(void* data, PersonSim*) {
    static_cast<ActBlock*>(data)->mbCountered = 1;
    return 1;
}

// Raises the guard in state 0, then holds it while the target is attacking this person. It aborts
// if the guard can't be raised or the entry is no longer valid.
int ActBlock::Update() {
    PersonSim* p = Person();
    if (!p || !ActionUtilsValid(mpEntry)) return ABORTED;
    if (mnState == 0) {
        mnResult = ABORTED;
        if (p->TryBlock()) {
            mnResult = RUNNING;
            mnState = 1;
        }
        // Cleared even if the block was refused; the destructor sets it again.
        mpVars->flags &= ~AiNpcVariables::kFacing;
        return mnResult;
    }
    Stop(p);
    RequestYaw(ActionUtilsLookAt(&p->mvPos, mpEntry->GetPosition()), kPi);
    if (mbCounter) p->SetFlag(PSF_COUNTER_READY);
    // The note is used up here. If the attack is still going on, the return below delivers
    // FINISHED with the guard up and the state at 1, and the destructor then lowers it.
    if (mbCountered) {
        mbCountered = 0;
        mnResult = FINISHED;
    }
    PersonSim* attacker = EntryPerson(mpEntry);
    const bool blocking = p->mnState == PS_BLOCK || p->mnState == PS_TECHBLOCK || p->mnSubState == PSS_BLOCK;
    // The guard is held only against a person whose current attack is aimed at this one. An entry
    // that is an object gives a null attacker, so the guard drops on the first update after it was
    // raised.
    if (blocking && attacker && attacker->mnState == PS_ATTACK && attacker->mpAttackTarget == p) return mnResult;
    mpVars->flags |= AiNpcVariables::kFacing;
    DropGuard(p);
    mnState = 2;
    mnResult = FINISHED;
    return mnResult;
}

// The two kinds of guard end differently: a plain block is cancelled, a PS_TECHBLOCK is forced to
// idle. A person in neither state is left alone.
void ActBlock::DropGuard(PersonSim* p) {
    if (p->mnState == PS_BLOCK || p->mnSubState == PSS_BLOCK)
        p->CancelBlock();
    else if (p->mnState == PS_TECHBLOCK)
        p->ForceToIdle(nullptr, nullptr);
}

ActBlock::~ActBlock() {
    mpVars->flags |= AiNpcVariables::kFacing;
    if (PersonSim* p = Person()) {
        if (p->mpCounterAttackData == this) {
            p->mpfnCounterAttack = nullptr;
            p->mpCounterAttackData = nullptr;
        }
        // A plan dropped while it guards (a new goal) takes the guard with it: nothing else ends it.
        if (mnState == 1) DropGuard(p);
    }
}

// Throws ------------------------------------------------------------------------------------------------

ActThrowAt::ActThrowAt(AiNpcVariables* v, AiWorldDbEntry* e, float speed, float height, float wait, float missChance,
                       float missMin, float missMax, int throwFlag)
    : ActionTargetBase(v, e), mfWait(wait), mfSpeed(speed), mfHeight(height),
      mfMissChance(std::clamp(missChance, 0.0f, 1.0f)), mfMissMin(missMin), mfMissMax(missMax), mnThrowFlag(throwFlag) {}

// The cast selects the entry constructor, since a bare null would fit the point version as well.
// mvPos can be set only after that constructor has run.
ActThrowAt::ActThrowAt(AiNpcVariables* v, const V_t* p, float speed, float height, float wait, float missChance,
                       float missMin, float missMax, int throwFlag)
    : ActThrowAt(v, static_cast<AiWorldDbEntry*>(nullptr), speed, height, wait, missChance, missMin, missMax,
                 throwFlag) {
    mvPos = *p;
}

// The throw itself is made here; Update only waits for it to end. The result stays FAILED if there
// is no person or DoThrow refuses.
void ActThrowAt::SwitchTo(const AiPlanSharedData*) {
    mnState = 0;
    mnResult = FAILED;
    V_t t = mvPos;
    if (mpEntry) {
        if (!ActionUtilsValid(mpEntry)) {
            // the target is gone: nothing is thrown
            mfTimer = mfWait;
            // FINISHED instead of FAILED, so losing the target doesn't count as a failed step.
            mnResult = FINISHED;
            return;
        }
        t = *mpEntry->GetPosition();
    }
    t.y += mfHeight;
    // The draw runs from 0 to 1 in steps of 0.0001. A miss chance of 0 can't miss, because no draw
    // is below 0.
    if (float(eng::rand() % 10001) * 0.0001f < mfMissChance) {
        // The miss distance lies between the two limits: 1 and 3 with a draw of 5000 give 2.
        const float m = mfMissMin + (mfMissMax - mfMissMin) * float(eng::rand() % 10001) * 0.0001f;
        // The draw from -50 to 50 covers a full circle, from minus to plus half a turn. A draw of
        // 25 gives a quarter turn and moves the aim along z.
        const float angle = kPi * 0.02f * float(eng::rand() % 101 - 50);
        t.x += m * std::cos(angle);
        t.z += m * std::sin(angle);
    }
    PersonSim* p = Person();
    if (p && p->DoThrow(&t, mfSpeed, mnThrowFlag)) {
        mfTimer = mfWait;
        mnResult = RUNNING;
    }
}

// First waits for the person to leave the throw state, then counts down the wait, so mfWait is
// time after the throw and doesn't include it.
int ActThrowAt::Update() {
    if (mnResult != RUNNING) return mnResult;
    if (mnState == 0) {
        if (Person()->mnState != PS_THROW) mnState = 1;
    } else {
        mfTimer -= mpVars->deltaTime;
        if (mfTimer < 0) mnResult = FINISHED;
    }
    return mnResult;
}
