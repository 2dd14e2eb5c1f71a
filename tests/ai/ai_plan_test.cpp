// Goals, plans and actions: the decision passes, refused goals, dropping and restarting plans, the
// steering step and the script functions that build plans.
#include <algorithm>
#include <string>
#include <vector>

#include "ai/ai_actions.h"
#include "ai/ai_npc.h"
#include "tests/ai/ai_fixture.h"

namespace {

// What the test's script functions saw and do.
struct Script {
    std::vector<int> reasons; // of each decision
    std::vector<std::string> events;
    int finishWith = ActionBase::FINISHED;
    float priority = 1;
    int goals = 0; // goal functions run
} gScript;

// An action that records its calls and finishes with the script's result.
class Probe : public ActionBase {
  public:
    Probe(AiNpcVariables* v, std::string name) : ActionBase(v), mName(std::move(name)) {}
    void SwitchTo(const AiPlanSharedData*) override { gScript.events.push_back("to " + mName); }
    void SwitchFrom(AiPlanSharedData*) override { gScript.events.push_back("from " + mName); }
    void Undo() override { gScript.events.push_back("undo " + mName); }
    int Update() override { return mResult >= 0 ? mResult : gScript.finishWith; }
    std::string mName;
    int mResult = -1;
};

VM::VMObject* Fn(const char* name) {
    VM::VarType* v = VM::GetVar(Cinder::Crc32(name).Value());
    return v && v->type == VM::TYPE_FUNCTION ? v->Object() : nullptr;
}

void DDecide(int, int result) {
    gScript.reasons.push_back(int(VM::GetNumber(1)));
    AiNpc::spAiNpc->mGoalMgr.AddGoal(0, gScript.priority, Fn("t_goal"));
    VM::ReturnNil(result);
}

void DGoal(int, int result) {
    ++gScript.goals;
    AiNpc* npc = AiNpc::spAiNpc;
    npc->mGoalMgr.mPlan.AddAction(ActionMemPool::New<Probe>(&npc->mVars, std::string("a")));
    VM::ReturnNil(result);
}

// A goal function that removes its own NPC from the pool while its plan is being built.
void DGoalRemovesNpc(int, int result) {
    AiNpc* npc = AiNpc::spAiNpc;
    npc->mGoalMgr.mPlan.AddAction(ActionMemPool::New<Probe>(&npc->mVars, std::string("a")));
    AiSpatialMgr::AiRemove(npc);
    ++gScript.goals;
    VM::ReturnNil(result);
}

class PlanTest : public AiTest {
  protected:
    void SetUp() override {
        AiTest::SetUp();
        gScript = Script{};
        DScriptMgr::AddFunction("t_decide", 2, DDecide, nullptr);
        DScriptMgr::AddFunction("t_goal", 1, DGoal, nullptr);
        DScriptMgr::AddFunction("t_goal_remove", 1, DGoalRemovesNpc, nullptr);
        npc = Spawn("n1", V_t{{0, 0, 0}}, 2, "plain");
        ASSERT_NE(npc, nullptr);
        npc->mGoalMgr.Init(npc, int(Key("t_decide")), 0);
        npc->mVars.deltaTime = kDt;
    }
    void Run() {
        AiNpc::spAiNpc = npc;
        npc->mGoalMgr.Update();
        AiNpc::spAiNpc = nullptr;
    }
    AiNpc* npc = nullptr;
};

TEST_F(PlanTest, APlanThatCompletesAtOnceIsDecidedAgainAtMostFiveTimesAnUpdate) {
    Run();
    ASSERT_EQ(gScript.reasons.size(), 5u) << "five passes in one update";
    EXPECT_EQ(gScript.reasons[0], AiGoalMgr::REASON_NONE);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(gScript.reasons[i], AiGoalMgr::REASON_COMPLETED);
    EXPECT_EQ(gScript.goals, 5) << "a new plan each time";
}

TEST_F(PlanTest, AFailedGoalIsRefusedForTwoSeconds) {
    gScript.finishWith = ActionBase::FAILED;
    Run();
    EXPECT_EQ(gScript.goals, 1);
    EXPECT_EQ(gScript.reasons.back(), AiGoalMgr::REASON_FAILED);
    EXPECT_TRUE(npc->mGoalMgr.IsBlacklisted(Fn("t_goal")));
    gScript.finishWith = ActionBase::RUNNING;
    for (int i = 0; i < int(1.9f / kDt); ++i)
        Run();
    EXPECT_EQ(gScript.goals, 1) << "refused while the two seconds run";
    for (int i = 0; i < 20; ++i)
        Run();
    EXPECT_EQ(gScript.goals, 2) << "taken again afterwards";
}

TEST_F(PlanTest, AGoalThatRemovesItsNpcEndsTheUpdate) {
    DScriptMgr::AddFunction("t_goal", 1, DGoalRemovesNpc, nullptr);
    Run();
    EXPECT_EQ(gScript.goals, 1) << "nothing more once the NPC is gone";
    EXPECT_EQ(npc->GetPersonSim(), nullptr);
    EXPECT_TRUE(npc->mGoalMgr.mPlan.IsEmpty());
    EXPECT_EQ(ActionMemPool::Pool()->FreeCount(), u32(ActionMemPool::kPages)) << "its plan went with it";
}

TEST_F(PlanTest, ProposalsOfEqualOrNoPriority) {
    AiGoalMgr& g = npc->mGoalMgr;
    VM::VMObject* a = Fn("t_goal");
    VM::VMObject* b = Fn("t_decide");
    EXPECT_EQ(g.AddGoal(0, 0, a), nullptr) << "priority 0 is never taken";
    EXPECT_EQ(g.AddGoal(0, -1, a), nullptr);
    ASSERT_NE(g.AddGoal(0, 2, a), nullptr);
    EXPECT_EQ(g.AddGoal(0, 2, b), nullptr) << "the first of equals wins";
    EXPECT_EQ(g.mCandidate.function, a);
    g.mCandidate.Release();
}

TEST_F(PlanTest, DroppingAPlanUndoesTheActionsBeforeTheCurrentOneInReverse) {
    AiPlan& plan = npc->mGoalMgr.mPlan;
    Probe* probes[3];
    for (int i = 0; i < 3; ++i) {
        probes[i] = ActionMemPool::New<Probe>(&npc->mVars, std::string(1, char('a' + i)));
        plan.AddAction(probes[i]);
    }
    probes[2]->mResult = ActionBase::RUNNING;
    gScript.finishWith = ActionBase::FINISHED;
    EXPECT_EQ(plan.Update(), AiPlan::RUNNING);
    EXPECT_EQ(plan.Update(), AiPlan::RUNNING);
    // at c now; one more action after it makes c a middle one
    Probe* d = ActionMemPool::New<Probe>(&npc->mVars, std::string("d"));
    plan.AddAction(d);
    gScript.events.clear();
    plan.Init();
    const std::vector<std::string> want = {"from c", "undo b", "undo a"};
    EXPECT_EQ(gScript.events, want);

    // the last action current: nothing undone
    for (int i = 0; i < 2; ++i)
        plan.AddAction(ActionMemPool::New<Probe>(&npc->mVars, std::string(1, char('x' + i))));
    gScript.finishWith = ActionBase::FINISHED;
    plan.Update();
    EXPECT_EQ(plan.Update(), AiPlan::COMPLETE);
    gScript.events.clear();
    plan.Init();
    const std::vector<std::string> last = {"from y"};
    EXPECT_EQ(gScript.events, last);
    EXPECT_EQ(ActionMemPool::Pool()->FreeCount(), u32(ActionMemPool::kPages)) << "every page back";
}

TEST_F(PlanTest, ARestartBeginsThePlanAgainAtItsFirstAction) {
    AiPlan& plan = npc->mGoalMgr.mPlan;
    plan.AddAction(ActionMemPool::New<Probe>(&npc->mVars, std::string("a")));
    plan.AddAction(ActionMemPool::New<ActionRestartPlan>(&npc->mVars, 1));
    gScript.finishWith = ActionBase::FINISHED;
    EXPECT_EQ(plan.Update(), AiPlan::RUNNING); // a done
    EXPECT_EQ(plan.Update(), AiPlan::RUNNING); // restart
    EXPECT_EQ(plan.Update(), AiPlan::RUNNING); // a again
    EXPECT_EQ(plan.Update(), AiPlan::COMPLETE) << "a count of one restarts once";
    EXPECT_EQ(std::count(gScript.events.begin(), gScript.events.end(), "to a"), 2);
    plan.Init();
}

TEST_F(PlanTest, SteeringStopsAtTheTargetItRanPast) {
    PersonSim* p = npc->GetPersonSim();
    ASSERT_NE(p, nullptr);
    ActionUtilsMoveToVars m;
    ActionUtilsInitMoveToVars(&m, 0.5f);
    m.target = V_t{{5, 0, 0}};
    p->mvPos = V_t{{0, 0, 0}};
    ActionUtilsMoveTo(&npc->mVars, &m);
    EXPECT_NEAR(m.distSq, 25.0f, 1e-3f);
    ActionUtilsMoveTo(&npc->mVars, &m);
    p->mvPos = V_t{{5.2f, 0, 0}}; // beyond it
    ActionUtilsMoveTo(&npc->mVars, &m);
    EXPECT_EQ(m.distSq, 0.0f) << "overshot counts as arrived";

    npc->mVars.flags |= AiNpcVariables::kHeld;
    p->mvPos = V_t{{0, 0, 0}};
    ActionUtilsInitMoveToVars(&m, 0.5f);
    m.target = V_t{{5, 0, 0}};
    ActionUtilsMoveTo(&npc->mVars, &m);
    EXPECT_EQ(m.lastDir.x, 0.0f) << "held in place";
    npc->mVars.flags &= ~AiNpcVariables::kHeld;

    V_t last{{0, 0, 0}};
    p->mvPos = V_t{{0.02f, 0, 0}};
    EXPECT_TRUE(ActionUtilsCheckStuck(&npc->mVars, &last));
    EXPECT_TRUE(npc->mVars.flags & AiNpcVariables::kStuck);
    p->mvPos = V_t{{0.021f, 0, 0}};
    EXPECT_FALSE(ActionUtilsCheckStuck(&npc->mVars, &last));
    EXPECT_EQ(last.x, 0.021f) << "the new place stored";
}

TEST_F(PlanTest, TheScriptFunctionsBuildActionsAndCheckTheirArguments) {
    static const u32 kConstants[12] = {0xDD5378E9, 0x105FE45D, 0x71D4AEF9, 0x61BF2526, 0xBE6046DA, 0x1E7C78DC,
                                       0x3B4B6DC4, 0x64B918B6, 0x8076F318, 0x4BE0C4D4, 0x6A64A2B4, 0x319FEBC8};
    static const float kValues[12] = {0, 1, 2, 3, 4, 5, 6, 0, 1, 0, 1, 2};
    for (int i = 0; i < 12; ++i) {
        const VM::VarType* v = VM::GetVar(kConstants[i]);
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(v->Number(), kValues[i]);
    }
    AiNpc::spAiNpc = npc;
    AiPlan& plan = npc->mGoalMgr.mPlan;
    const int safe = VM::GetSafeStackIndex();
    auto call = [&](const char* name, std::vector<float> args) {
        for (size_t i = 0; i < args.size(); ++i)
            VM::SetNumber(VM::GetStack(safe + int(i)), args[i]);
        VM::Call(Cinder::Crc32(name).Value(), safe, int(args.size()), -1);
    };
    call("mov_moveto", {0.5f, 0, 0});
    EXPECT_TRUE(plan.IsEmpty()) << "a wrong count adds nothing";
    call("gen_face", {});
    EXPECT_TRUE(plan.IsEmpty());
    call("mov_moveto", {0.5f, 0, 0, 1});
    ASSERT_FALSE(plan.IsEmpty());
    EXPECT_NE(dynamic_cast<MovMoveTo*>(plan.First()), nullptr);
    plan.Init();
    call("gen_restartplan", {});
    auto* r = dynamic_cast<ActionRestartPlan*>(plan.First());
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->mbLimited) << "restarts for ever";
    plan.Init();
    call("gen_face", {90});
    auto* f = dynamic_cast<GenFace*>(plan.First());
    ASSERT_NE(f, nullptr);
    EXPECT_NEAR(f->mfAngle, 3.14159265f / 2, 1e-5f);
    EXPECT_EQ(f->mfTurnRate, 5.0f);
    plan.Init();
    AiNpc::spAiNpc = nullptr;
}

} // namespace
