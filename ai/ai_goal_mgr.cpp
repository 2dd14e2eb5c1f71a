/*
 * Decides what an NPC pursues and runs the chain of actions for it. AiGoalMgr::Update steps
 * through states: the init script, the decision script, whose proposals reach the candidate slot
 * through AddGoal, the winning goal's function, and then AiPlan::Update for one step of the plan.
 * Scripts and actions may drop the goals or the plan while they run, so both classes count such
 * drops in an epoch; the updates compare it after calling out and return when it has changed. Each
 * goal slot holds its own locks on its function and targets.
 */
#include "ai/ai_goal_mgr.h"

#include "ai/ai_actions.h"
#include "ai/ai_npc.h"
#include "ai/ai_world_db.h"
#include "character/person_sim.h"
#include "core/script/script_mgr.h"

// Plans ---------------------------------------------------------------------------------------------

AiPlan::~AiPlan() {
    DeleteAll();
}

// The plan owns the action from here on and deletes it through ActionMemPool. One appended while
// the last action runs is still reached, as Update reads mpNext only when an action has finished.
void AiPlan::AddAction(ActionBase* a) {
    if (!a) return;
    if (!mpFirst) {
        mpFirst = mpLast = a;
        return;
    }
    mpLast->mpNext = a;
    a->mpPrev = mpLast;
    mpLast = a;
}

void AiPlan::DeleteAll() {
    ActionBase* a = mpFirst;
    mpFirst = mpCurrent = mpLast = nullptr;
    while (a) {
        ActionBase* next = a->mpNext;
        ActionMemPool::DeleteAction(a);
        a = next;
    }
}

void AiPlan::Init() {
    // Counted up before an action is called, so an Update further up the stack notices the drop
    // and leaves the deleted actions alone.
    ++mnEpoch;
    // the list is taken over first: an action's exit may reach this plan again
    ActionBase* current = mpCurrent;
    ActionBase* first = mpFirst;
    ActionBase* last = mpLast;
    mpFirst = mpCurrent = mpLast = nullptr;
    if (current) {
        current->SwitchFrom(&mShared);
        if (current->mpNext)
            for (ActionBase* a = current->mpPrev; a; a = a->mpPrev)
                a->Undo();
    }
    (void)last;
    for (ActionBase* a = first; a;) {
        ActionBase* next = a->mpNext;
        ActionMemPool::DeleteAction(a);
        a = next;
    }
}

int AiPlan::Update() {
    // A plan without actions counts as running, so its goal stays until the NPC decides again.
    if (!mpFirst) return RUNNING;
    // an action's call may remove its own NPC, which drops the plan and deletes its actions
    const u32 epoch = mnEpoch;
    if (!mpCurrent) {
        mpCurrent = mpFirst;
        mpCurrent->SwitchTo(&mShared);
        if (epoch != mnEpoch) return RUNNING;
    }
    ActionBase* a = mpCurrent;
    const int r = a->Update();
    if (epoch != mnEpoch) return RUNNING;
    switch (r) {
    case ActionBase::FINISHED:
    case ActionBase::FINISHED_NOTHING:
        a->SwitchFrom(&mShared);
        if (epoch != mnEpoch) return RUNNING;
        if (a->mpNext) {
            // The next action is entered now but first updated on the next call, so a plan of
            // three actions takes at least three calls.
            mpCurrent = a->mpNext;
            mpCurrent->SwitchTo(&mShared);
            return RUNNING;
        }
        return COMPLETE;
    case ActionBase::ABORTED:
        return ABORTED;
    case ActionBase::FAILED:
        return FAILED;
    case ActionBase::RESTART:
        // With no current action, the next Update enters the first one again.
        mpCurrent = nullptr;
        return RUNNING;
    default:
        return RUNNING;
    }
}

// Goals ---------------------------------------------------------------------------------------------

void AiGoal::Release() {
    if (function) VM::UnlockObject(function);
    function = nullptr;
    for (int i = targetCount - 1; i >= 0; --i)
        if (targets[i]) {
            AiWorldDbEntry* e = targets[i];
            targets[i] = nullptr;
            e->UnLock();
        }
    targetCount = 0;
    priority = 0;
}

bool AiGoal::AddTarget(AiWorldDbEntry* e) {
    if (!e || targetCount >= kMaxTargets) return false;
    e->Lock();
    targets[targetCount++] = e;
    return true;
}

AiGoalMgr::~AiGoalMgr() {
    mPlan.Init();
    mCandidate.Release();
    mCurrent.Release();
    ClearBlacklist();
}

void AiGoalMgr::ClearBlacklist() {
    for (int i = 0; i < mnBlacklistCount; ++i)
        if (maBlacklist[i].function) VM::UnlockObject(maBlacklist[i].function);
    mnBlacklistCount = 0;
}

void AiGoalMgr::Init(AiNpc* npc, int decisionKey, int initKey) {
    mpOwner = npc;
    mnDecisionFunction = u32(decisionKey);
    mnInitFunction = u32(initKey);
    Reset();
}

void AiGoalMgr::Reset() {
    ++mnEpoch;
    mCandidate.Release();
    mCurrent.Release();
    mPlan.Init();
    ClearBlacklist();
    mnState = 0;
    mnReason = 0;
    mnChanged = 0;
    if (mpOwner && mpOwner->GetPersonSim()) {
        const V_t still{};
        mpOwner->GetPersonSim()->SetMoveDirection(&still);
    }
}

bool AiGoalMgr::IsBlacklisted(const VM::VMObject* function) const {
    for (int i = 0; i < mnBlacklistCount; ++i)
        if (maBlacklist[i].function == function) return true;
    return false;
}

// Only a strictly higher priority replaces the candidate: of proposals 2, 5 and 5 the second wins.
// The pointer returned is the slot itself, so targets must be added before the next proposal.
AiGoal* AiGoalMgr::AddGoal(int, float priority, VM::VMObject* function) {
    if (!function || !(priority > mCandidate.priority) || IsBlacklisted(function)) return nullptr;
    // Locked before the slot is released, since the slot may hold the last lock on this same
    // function.
    VM::LockObject(function);
    mCandidate.Release();
    mCandidate.priority = priority;
    mCandidate.function = function;
    return &mCandidate;
}

// The arguments are the NPC's table, one slot per target, then the reason unless it is negative. A
// target that is no longer valid passes nil, so the ones after it keep their places.
void AiGoalMgr::CallWithTables(VM::VMObject* fn, u32 key, const AiGoal* goal, int reason) {
    const int safe = VM::GetSafeStackIndex();
    VM::SetTable(VM::GetStack(safe), mpOwner->GetKestrelTable());
    int n = 1;
    if (goal)
        for (int i = 0; i < goal->targetCount; ++i) {
            VM::VMObject* t = goal->targets[i] && goal->targets[i]->IsValid() ? goal->targets[i]->GetKestrelTable() : nullptr;
            if (t)
                VM::SetTable(VM::GetStack(safe + n), t);
            else
                VM::SetNil(VM::GetStack(safe + n));
            ++n;
        }
    if (reason >= 0) VM::SetNumber(VM::GetStack(safe + n++), float(reason));
    if (fn)
        VM::Call(fn, safe, n, -1);
    else
        VM::Call(key, safe, n, -1);
}

bool AiGoalMgr::SameAsCurrent() const {
    if (mCandidate.function != mCurrent.function) return false;
    // When either goal has no targets the function alone decides; otherwise the same targets in
    // another order make a different goal.
    if (mCandidate.targetCount == 0 || mCurrent.targetCount == 0) return true;
    if (mCandidate.targetCount != mCurrent.targetCount) return false;
    for (int i = 0; i < mCurrent.targetCount; ++i)
        if (mCandidate.targets[i] != mCurrent.targets[i]) return false;
    return true;
}

void AiGoalMgr::Update() {
    if (!mpOwner) return;
    const float dt = mpOwner->mVars.deltaTime;
    for (int i = 0; i < mnBlacklistCount;) {
        maBlacklist[i].timeLeft -= dt;
        if (maBlacklist[i].timeLeft < 0) {
            VM::UnlockObject(maBlacklist[i].function);
            // The last entry fills the hole and i stays put, so the moved entry is aged in this
            // update too.
            maBlacklist[i] = maBlacklist[--mnBlacklistCount];
            maBlacklist[mnBlacklistCount] = Refused{};
        } else {
            ++i;
        }
    }
    // A script called from here may remove the NPC (its goals reset): nothing more is done then.
    const u32 epoch = mnEpoch;
    // The states fall through within one pass, and a plan that ends starts another pass. The limit
    // stops goals that end at once from keeping the update here forever.
    for (int pass = 0; pass < kPasses; ++pass) {
        if (mnState == 0) {
            if (mnInitFunction) {
                CallWithTables(nullptr, mnInitFunction, nullptr, -1);
                if (epoch != mnEpoch) return;
            }
            mnState = 1;
        }
        if (mnState == 1) {
            mCandidate.Release();
            if (!mnDecisionFunction) return;
            CallWithTables(nullptr, mnDecisionFunction, nullptr, mnReason);
            if (epoch != mnEpoch) return;
            if (!mCandidate.function) {
                mnReason = REASON_FAILED;
                continue;
            }
            if (SameAsCurrent()) {
                // The same goal has won again: state 2 builds nothing and the running plan goes
                // on.
                mnChanged = 0;
            } else {
                mnChanged = 1;
                mCurrent.Release();
                VM::LockObject(mCandidate.function);
                mCurrent.function = mCandidate.function;
                mCurrent.priority = mCandidate.priority;
                for (int i = 0; i < mCandidate.targetCount; ++i)
                    mCurrent.AddTarget(mCandidate.targets[i]);
            }
            mnState = 2;
        }
        if (mnState == 2) {
            if (mnChanged) {
                mPlan.Init();
                if (epoch != mnEpoch) return;
                VM::VMObject* fn = mCurrent.function;
                VM::LockObject(fn); // the goal may be released while its function runs
                CallWithTables(fn, 0, &mCurrent, -1);
                VM::UnlockObject(fn);
                if (epoch != mnEpoch) return;
            }
            mnState = 3;
        }
        if (mnState == 3) {
            const int r = mPlan.Update();
            if (epoch != mnEpoch) return;
            if (r == AiPlan::RUNNING) {
                mnReason = REASON_NONE;
                return;
            }
            // Only a failed plan gets its goal refused; an aborted one also reports REASON_FAILED
            // but may be proposed again at once.
            if (r == AiPlan::FAILED && mnBlacklistCount < kBlacklist && mCurrent.function) {
                VM::LockObject(mCurrent.function);
                maBlacklist[mnBlacklistCount++] = Refused{mCurrent.function, kBlacklistTime};
            }
            mnReason = r == AiPlan::COMPLETE ? REASON_COMPLETED : REASON_FAILED;
            mnState = 1;
            // With the current goal empty, the next decision counts as a change, so even the same
            // goal gets a fresh plan.
            mCurrent.Release();
            continue;
        }
        return;
    }
}
