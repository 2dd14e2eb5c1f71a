// The NPC's goals: its class's decision function proposes goals (a script function with a priority
// and up to three perceived targets); the best one wins, and when it differs from the goal being
// pursued its function builds a new plan of actions, which then runs one step per NPC update. A goal
// whose plan failed is refused for two seconds.
#pragma once
#include "core/math_types.h"
#include "core/script/vm.h"
#include "host/os/types.h"

class AiNpc;
class ActionBase;
class AiWorldDbEntry;

// What consecutive actions hand each other: the move target.
struct AiPlanSharedData {
    s32 kind = 0; // 1: a move target is set
    V_t position{};
    AiWorldDbEntry* entry = nullptr;
};

class AiPlan {
  public:
    // Plan results.
    enum { RUNNING = 0, COMPLETE = 1, ABORTED = 2, FAILED = 3 };
    AiPlan() = default;
    ~AiPlan();
    AiPlan(const AiPlan&) = delete;
    AiPlan& operator=(const AiPlan&) = delete;

    void AddAction(ActionBase* a);
    // Drops the plan: the current action is switched from and, when the plan had not reached its
    // last action, the actions before it are undone, last to first.
    void Init();
    int Update();
    bool IsEmpty() const { return mpFirst == nullptr; }
    ActionBase* First() const { return mpFirst; }
    ActionBase* Current() const { return mpCurrent; }

    AiPlanSharedData mShared;

  private:
    void DeleteAll();
    ActionBase* mpFirst = nullptr;
    ActionBase* mpCurrent = nullptr;
    ActionBase* mpLast = nullptr;
    u32 mnEpoch = 0; // counts the drops: an action's call that dropped the plan (its NPC removed) ends the update
};

struct AiGoal {
    static constexpr int kMaxTargets = 3;
    f32 priority = 0;
    VM::VMObject* function = nullptr;
    s32 targetCount = 0;
    AiWorldDbEntry* targets[kMaxTargets] = {};
    void Release();
    // Appends a target with a lock of its own; false when the goal holds three already.
    bool AddTarget(AiWorldDbEntry* e);
};

class AiGoalMgr {
  public:
    static constexpr int kBlacklist = 8;
    static constexpr int kPasses = 5;
    static constexpr float kBlacklistTime = 2.0f;
    // Reasons handed to the decision function.
    enum { REASON_NONE = 0, REASON_FAILED = 1, REASON_COMPLETED = 2 };

    AiGoalMgr() = default;
    ~AiGoalMgr();
    AiGoalMgr(const AiGoalMgr&) = delete;
    AiGoalMgr& operator=(const AiGoalMgr&) = delete;

    void Init(AiNpc* npc, int decisionKey, int initKey);
    void Reset();
    void Update();
    // The candidate goal, when the proposal beats it and is not refused; null otherwise.
    AiGoal* AddGoal(int, float priority, VM::VMObject* function);
    bool IsBlacklisted(const VM::VMObject* function) const;

    AiNpc* mpOwner = nullptr;
    AiGoal mCandidate;
    AiGoal mCurrent;
    AiPlan mPlan;
    struct Refused {
        VM::VMObject* function;
        f32 timeLeft;
    } maBlacklist[kBlacklist] = {};
    s8 mnBlacklistCount = 0;
    s8 mnState = 0; // 0 init not yet run, 1 decide, 2 build the plan, 3 run the plan
    s8 mnReason = 0;
    s8 mnChanged = 0;
    u32 mnDecisionFunction = 0;
    u32 mnInitFunction = 0;
    // Counts resets: a script that removed the NPC is noticed by the update that called it.
    u32 mnEpoch = 0;

  private:
    void ClearBlacklist();
    void CallWithTables(VM::VMObject* fn, u32 key, const AiGoal* goal, int reason);
    bool SameAsCurrent() const;
};
