// Goals, plans and actions: the decision passes, refused goals, dropping and restarting plans, the
// steering step and the script functions that build plans.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_actions.h"
#include "ai/ai_npc.h"
#include "ai/ai_world_db.h"
#include "ai/ai_world_db_entry_component.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/stream/city_mgr_pub.h"
#include "character/interact_component.h"
#include "tests/ai/ai_fixture.h"
#include "tests/player/player_scene.h"

namespace {

// What the test's script functions saw and do.
struct Script {
    std::vector<int> reasons; // of each decision
    std::vector<std::string> events;
    // Probes read this at the moment of their Update, so a test can change the outcome of actions
    // already sitting in a plan.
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
    // RUNNING is 0, so any mResult from 0 up counts as this probe's own outcome; the initial -1
    // leaves the choice to gScript.finishWith.
    int Update() override { return mResult >= 0 ? mResult : gScript.finishWith; }
    std::string mName;
    int mResult = -1;
};

// Looks a script global up by the hash of its name and returns its function object, or null if the
// name is absent or holds something else. The tests compare these pointers, so identity matters,
// not just the name.
VM::VMObject* Fn(const char* name) {
    VM::VarType* v = VM::GetVar(Cinder::Crc32(name).Value());
    return v && v->type == VM::TYPE_FUNCTION ? v->Object() : nullptr;
}

// The decision function: it records why it was asked and then proposes t_goal every time, even
// when that goal is being refused. Turning it down is left to the goal manager. The function is
// looked up by name on each call, so a test that registers another t_goal changes what is proposed
// here.
void DDecide(int, int result) {
    gScript.reasons.push_back(int(VM::GetNumber(1)));
    AiNpc::spAiNpc->mGoalMgr.AddGoal(0, gScript.priority, Fn("t_goal"));
    VM::ReturnNil(result);
}

// The goal function: it fills the plan of the NPC that spAiNpc names at that moment with one
// probe, and counts the run. The probe comes from the action pool, whose free pages some tests
// compare with the full count.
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
    // The action is added before the removal, so the plan is not empty when the NPC goes and the
    // test can see whether its page comes back. Nothing of the NPC is touched here afterwards.
    AiSpatialMgr::AiRemove(npc);
    ++gScript.goals;
    VM::ReturnNil(result);
}

// Fixture with one NPC at the origin whose goal manager decides through t_decide. Tests either
// call Run for whole decision passes or fill npc's plan by hand and step it with plan.Update.
class PlanTest : public AiTest {
  protected:
    void SetUp() override {
        AiTest::SetUp();
        // The record is a global, so results and settings of the previous test would otherwise
        // carry over into this one.
        gScript = Script{};
        DScriptMgr::AddFunction("t_decide", 2, DDecide, nullptr);
        DScriptMgr::AddFunction("t_goal", 1, DGoal, nullptr);
        DScriptMgr::AddFunction("t_goal_remove", 1, DGoalRemovesNpc, nullptr);
        npc = Spawn("n1", V_t{{0, 0, 0}}, 2, "plain");
        ASSERT_NE(npc, nullptr);
        npc->mGoalMgr.Init(npc, int(Key("t_decide")), 0);
        // Run drives the goal manager directly instead of going through AiManager::Update, which
        // is given the time step, so the step is set here.
        npc->mVars.deltaTime = kDt;
    }
    // One update of the goal manager. The script functions find their NPC through spAiNpc, so it
    // has to be set around the call, and it is cleared again so that nothing later acts on this
    // NPC by accident.
    void Run() {
        AiNpc::spAiNpc = npc;
        npc->mGoalMgr.Update();
        AiNpc::spAiNpc = nullptr;
    }
    AiNpc* npc = nullptr;
};

// With finishWith at FINISHED the single probe ends in its first step, so every pass runs decide,
// goal and complete and leads straight to the next decision. Without a limit on passes such a plan
// would keep one update going for ever. The first decision has no earlier plan behind it, hence
// REASON_NONE.
TEST_F(PlanTest, APlanThatCompletesAtOnceIsDecidedAgainAtMostFiveTimesAnUpdate) {
    Run();
    ASSERT_EQ(gScript.reasons.size(), 5u) << "five passes in one update";
    EXPECT_EQ(gScript.reasons[0], AiGoalMgr::REASON_NONE);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(gScript.reasons[i], AiGoalMgr::REASON_COMPLETED);
    EXPECT_EQ(gScript.goals, 5) << "a new plan each time";
}

// In the first update the goal runs once and its probe fails, which leads to a second decision
// with REASON_FAILED. That one proposes t_goal again and is refused, so the goal count stays at 1
// although two decisions were made.
TEST_F(PlanTest, AFailedGoalIsRefusedForTwoSeconds) {
    gScript.finishWith = ActionBase::FAILED;
    Run();
    EXPECT_EQ(gScript.goals, 1);
    EXPECT_EQ(gScript.reasons.back(), AiGoalMgr::REASON_FAILED);
    EXPECT_TRUE(npc->mGoalMgr.IsBlacklisted(Fn("t_goal")));
    // From here an accepted plan keeps running, so taking the goal again raises the count by
    // exactly one, to 2, however many of the later updates follow it.
    gScript.finishWith = ActionBase::RUNNING;
    // The division is cut down to a whole number of steps, so this loop covers at most 1.9
    // seconds. The 20 updates after it have to carry the time past 2 seconds.
    for (int i = 0; i < int(1.9f / kDt); ++i)
        Run();
    EXPECT_EQ(gScript.goals, 1) << "refused while the two seconds run";
    for (int i = 0; i < 20; ++i)
        Run();
    EXPECT_EQ(gScript.goals, 2) << "taken again afterwards";
}

TEST_F(PlanTest, AGoalThatRemovesItsNpcEndsTheUpdate) {
    // Replaces the function behind t_goal; the decision function looks the name up on each call
    // and so proposes this one.
    DScriptMgr::AddFunction("t_goal", 1, DGoalRemovesNpc, nullptr);
    Run();
    EXPECT_EQ(gScript.goals, 1) << "nothing more once the NPC is gone";
    // The removed NPC is still read through the same pointer: a null person is the sign that it
    // has been removed.
    EXPECT_EQ(npc->GetPersonSim(), nullptr);
    EXPECT_TRUE(npc->mGoalMgr.mPlan.IsEmpty());
    EXPECT_EQ(ActionMemPool::Pool()->FreeCount(), u32(ActionMemPool::kPages)) << "its plan went with it";
}

// Calls AddGoal directly, outside an update, so the outcome of each proposal can be read from its
// return value: null when refused. A later proposal needs a priority above the current
// candidate's, so the second 2 does not replace the first. t_decide serves here merely as a second
// function that differs from t_goal.
TEST_F(PlanTest, ProposalsOfEqualOrNoPriority) {
    AiGoalMgr& g = npc->mGoalMgr;
    VM::VMObject* a = Fn("t_goal");
    VM::VMObject* b = Fn("t_decide");
    EXPECT_EQ(g.AddGoal(0, 0, a), nullptr) << "priority 0 is never taken";
    EXPECT_EQ(g.AddGoal(0, -1, a), nullptr);
    ASSERT_NE(g.AddGoal(0, 2, a), nullptr);
    EXPECT_EQ(g.AddGoal(0, 2, b), nullptr) << "the first of equals wins";
    EXPECT_EQ(g.mCandidate.function, a);
    // No update turns this candidate into a plan, so the test releases it itself.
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
    // One update ends one action here: the first finishes a and moves on to b, the second finishes
    // b and moves on to c.
    EXPECT_EQ(plan.Update(), AiPlan::RUNNING);
    EXPECT_EQ(plan.Update(), AiPlan::RUNNING);
    // at c now; one more action after it makes c a middle one
    Probe* d = ActionMemPool::New<Probe>(&npc->mVars, std::string("d"));
    plan.AddAction(d);
    gScript.events.clear();
    plan.Init();
    // c is the current action, so it is switched away from but not undone; b and a were finished
    // and are undone, latest first. d was never reached and leaves no event at all.
    const std::vector<std::string> want = {"from c", "undo b", "undo a"};
    EXPECT_EQ(gScript.events, want);

    // the last action current: nothing undone
    for (int i = 0; i < 2; ++i)
        plan.AddAction(ActionMemPool::New<Probe>(&npc->mVars, std::string(1, char('x' + i))));
    gScript.finishWith = ActionBase::FINISHED;
    plan.Update();
    // A completed plan still has y as its current action. Its SwitchFrom runs when Init drops the
    // plan, which is why the events are cleared between the two calls. x is not undone, since the
    // plan had reached its last action.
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
    // The count of 1 is spent the first time this action is reached. At the second time it
    // finishes like any other action and, being the last, completes the plan.
    plan.AddAction(ActionMemPool::New<ActionRestartPlan>(&npc->mVars, 1));
    gScript.finishWith = ActionBase::FINISHED;
    EXPECT_EQ(plan.Update(), AiPlan::RUNNING); // a done
    EXPECT_EQ(plan.Update(), AiPlan::RUNNING); // restart
    EXPECT_EQ(plan.Update(), AiPlan::RUNNING); // a again
    EXPECT_EQ(plan.Update(), AiPlan::COMPLETE) << "a count of one restarts once";
    EXPECT_EQ(std::count(gScript.events.begin(), gScript.events.end(), "to a"), 2);
    plan.Init();
}

// A script's restart count past the 16-bit range restarts the plan (as often as the range holds), never
// ending it at once or after a count wrapped small.
TEST_F(PlanTest, ARestartCountPastTheShortRangeKeepsRestarting) {
    // Needed because the script function called below adds its action to the plan of the NPC named
    // here.
    AiNpc::spAiNpc = npc;
    AiPlan& plan = npc->mGoalMgr.mPlan;
    const int safe = VM::GetSafeStackIndex();
    gScript.finishWith = ActionBase::FINISHED;
    // Cut to a signed 16-bit number these counts would become -25536, 0 and 1, so each one would
    // show a different way of ending the plan early.
    for (float count : {40000.0f, 65536.0f, 65537.0f}) {
        SCOPED_TRACE(count);
        plan.AddAction(ActionMemPool::New<Probe>(&npc->mVars, std::string("a")));
        // Arguments for a script call are written to the stack from the safe index on; the call is
        // then told where they begin and how many there are.
        VM::SetNumber(VM::GetStack(safe), count);
        VM::Call(Cinder::Crc32("gen_restartplan").Value(), safe, 1, -1);
        // A round takes two updates, one for the probe and one for the restart. A count wrapped to
        // 1 would complete the plan at the fourth update, as in the test above, well inside these
        // 40.
        for (int i = 0; i < 40; ++i) // 20 restarts
            ASSERT_EQ(plan.Update(), AiPlan::RUNNING) << "update " << i;
        plan.Init();
    }
    AiNpc::spAiNpc = nullptr;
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
    // The true squared distance is now 0.2 * 0.2 = 0.04, so the exact 0 expected below can't be a
    // measured distance: the step has to notice the overshoot and set it.
    p->mvPos = V_t{{5.2f, 0, 0}}; // beyond it
    ActionUtilsMoveTo(&npc->mVars, &m);
    EXPECT_EQ(m.distSq, 0.0f) << "overshot counts as arrived";

    npc->mVars.flags |= AiNpcVariables::kHeld;
    p->mvPos = V_t{{0, 0, 0}};
    // The variables still describe an arrival, so they are started afresh. The target again lies
    // along +x, which makes a zero x in the last direction mean that no steering took place.
    ActionUtilsInitMoveToVars(&m, 0.5f);
    m.target = V_t{{5, 0, 0}};
    ActionUtilsMoveTo(&npc->mVars, &m);
    EXPECT_EQ(m.lastDir.x, 0.0f) << "held in place";
    npc->mVars.flags &= ~AiNpcVariables::kHeld;

    V_t last{{0, 0, 0}};
    // The person is 0.02 from the stored place, which still counts as stuck. The next check, at
    // 0.021, succeeds only if this call left the stored place at 0: measured from 0.02 the move
    // would be just 0.001 and would count as stuck too.
    p->mvPos = V_t{{0.02f, 0, 0}};
    EXPECT_TRUE(ActionUtilsCheckStuck(&npc->mVars, &last));
    EXPECT_TRUE(npc->mVars.flags & AiNpcVariables::kStuck);
    p->mvPos = V_t{{0.021f, 0, 0}};
    EXPECT_FALSE(ActionUtilsCheckStuck(&npc->mVars, &last));
    EXPECT_EQ(last.x, 0.021f) << "the new place stored";
}

TEST_F(PlanTest, AThrowGoesAtItsTargetOrMissesByTheGivenDistance) {
    PersonSim* p = npc->GetPersonSim();
    ASSERT_NE(p, nullptr);
    const V_t target{{6, 0, 2}};
    // Chances outside 0 to 1 behave like the nearer end: -3 never misses and 7 always does. Each
    // case is repeated 20 times, since a single throw would show little about a chance.
    struct Case {
        float missChance;
        bool misses;
    } cases[] = {{0.0f, false}, {1.0f, true}, {-3.0f, false}, {7.0f, true}};
    for (const Case& c : cases)
        for (int i = 0; i < 20; ++i) {
            p->ForceToIdle(nullptr, nullptr);
            ActThrowAt throwAt(&npc->mVars, &target, 40.0f, 1.5f, 0.5f, c.missChance, 2.0f, 3.0f, 7);
            throwAt.SwitchTo(nullptr);
            ASSERT_EQ(p->mnState, PS_THROW) << c.missChance;
            EXPECT_EQ(p->mnThrowObject, 7);
            EXPECT_FLOAT_EQ(p->mvThrowTarget.y, 1.5f) << "raised by the height";
            // Measured on the ground plane alone, because y carries the added height and would
            // hide whether the throw was aimed off.
            const float miss = std::hypot(p->mvThrowTarget.x - target.x, p->mvThrowTarget.z - target.z);
            if (c.misses) {
                EXPECT_GE(miss, 2.0f - 1e-4f) << c.missChance;
                EXPECT_LE(miss, 3.0f + 1e-4f) << c.missChance;
            } else {
                EXPECT_LT(miss, 1e-5f) << c.missChance;
            }
            EXPECT_EQ(throwAt.Update(), ActionBase::RUNNING) << "while the throw plays";
            // Nothing steps the person in this loop, so the end of the throw is brought about by
            // hand. The action goes by the person having left PS_THROW and then begins its wait.
            p->ForceToIdle(nullptr, nullptr);
            EXPECT_EQ(throwAt.Update(), ActionBase::RUNNING) << "then the wait";
            for (int f = 0; f < 30; ++f)
                throwAt.Update();
            EXPECT_EQ(throwAt.Update(), ActionBase::FINISHED);
        }
    p->ForceToIdle(nullptr, nullptr);
    // SwitchTo returns nothing, so a throw that could not be started shows up as FAILED from the
    // next Update. The person is made idle first so that the throw state of the last case is not
    // mistaken for this one.
    ActThrowAt refused(&npc->mVars, &target, 0.0f, 0, 0, 0, 0, 0, 0); // no angle to throw at
    refused.SwitchTo(nullptr);
    EXPECT_EQ(refused.Update(), ActionBase::FAILED);
}

TEST_F(PlanTest, FacingAndCirclingMarkThePersonAsTurnedAndSteeringClearsTheMark) {
    PersonSim* p = npc->GetPersonSim();
    ASSERT_NE(p, nullptr);
    p->mfAngle = 0;
    {
        GenFace face(&npc->mVars, 3.0f, 1.0f, 0.0f);
        EXPECT_EQ(face.Update(), ActionBase::RUNNING);
        EXPECT_TRUE(p->TstFlag(PSF_AI_TURNING)) << "turning";
        // The person is put at the wanted angle and the mark is removed by hand, so the next check
        // shows that the finishing step does not set it again.
        p->mfAngle = 3.0f;
        p->ClrFlag(PSF_AI_TURNING);
        EXPECT_EQ(face.Update(), ActionBase::FINISHED);
        EXPECT_FALSE(p->TstFlag(PSF_AI_TURNING)) << "faced: not marked";
    }
    p->SetFlag(PSF_AI_TURNING);
    ActionUtilsMoveToVars m;
    ActionUtilsInitMoveToVars(&m, 0.5f);
    m.target = V_t{{5, 0, 0}};
    ActionUtilsMoveTo(&npc->mVars, &m);
    EXPECT_FALSE(p->TstFlag(PSF_AI_TURNING)) << "steering clears it";

    p->ExitState();
    p->EnterState(PS_STUNNED);
    p->SetFlag(PSF_AI_TURNING);
    ActionUtilsMoveTo(&npc->mVars, &m);
    EXPECT_TRUE(p->TstFlag(PSF_AI_TURNING)) << "a stunned person keeps it";
    p->ClrFlag(PSF_AI_TURNING);
    // The person still faces 3.0 and is asked to face -2.0, so a turn is due; that the mark stays
    // off is therefore down to the stunned state and not to being faced already.
    GenFace face(&npc->mVars, -2.0f, 1.0f, 0.0f);
    face.Update();
    EXPECT_FALSE(p->TstFlag(PSF_AI_TURNING)) << "nor is it set on a stunned person";
    p->ExitState();
    p->EnterState(PS_IDLE);
}

// A list's entry takes its loop count from the script table's number, held within what an int holds; an
// entry without a finite count loops once.
TEST_F(PlanTest, AListEntrysLoopCountIsHeldWithinAnInt) {
    // 1e20 is finite but far above the largest int, 2147483647, and converting such a float
    // directly is undefined in C++, so it has to be limited first. NAN and INFINITY have no usable
    // count and fall back to 1, while -1 passes through unchanged.
    const struct {
        float given;
        int loops;
    } cases[] = {{3, 3}, {-1, -1}, {1e20f, 2100000000}, {-1e20f, -2100000000}, {NAN, 1}, {INFINITY, 1}};
    VM::VMObject* list = VM::NewTable(nullptr);
    int i = 0;
    for (const auto& c : cases) {
        VM::VMObject* entry = VM::NewTable(nullptr);
        VM::VarType anim{}, loops{}, e{};
        // The animation number tells which case an entry came from: 100 for the first, 105 for the
        // last. The check subtracts 100 to find the case again, so it doesn't depend on the order
        // in which the table is read.
        anim.Set(VM::TYPE_USERDATA, u32(100 + i)); // the case's own animation
        loops.SetNumber(c.given);
        VM::SetTableVar(entry, Cinder::Crc32("animation"), &anim);
        VM::SetTableVar(entry, 0xAD78B6AB, &loops); // "loops"
        VM::SetTable(&e, entry);
        // The list's keys run from 1 to 6; i is raised here, after the animation number was taken
        // from it.
        VM::SetTableVar(list, u32(++i), &e);
    }
    ActionPlayAnimation a(&npc->mVars, list, 0, 1, 0);
    ASSERT_EQ(a.mnCount, int(std::size(cases)));
    for (int k = 0; k < a.mnCount; ++k) {
        const auto& c = cases[a.maEntries[k].anim - 100];
        EXPECT_EQ(a.maEntries[k].loops, c.loops) << c.given;
    }
}

// A list of animations plays its entries in order as often as its repeats ask and then ends; an entry without
// an animation ends the list there rather than leaving the person in a user animation that never starts.
TEST_F(PlanTest, PlayingAListOfAnimationsPlaysEachEntryPerRepeatAndEndsAtOneWithoutAnAnimation) {
    PersonSim* p = npc->GetPersonSim();
    ASSERT_NE(p, nullptr);
    struct Case {
        std::vector<u32> anims;
        int repeats;
        std::vector<int> played;
    };
    // The first case plays three entries twice, six in all. The second stops at the 0 after
    // playing 11, so 13 is never reached. The third has nothing to play and has to finish without
    // entering the user animation state.
    const Case cases[] = {
        {{11, 12, 13}, 2, {11, 12, 13, 11, 12, 13}},
        {{11, 0, 13}, 1, {11}},
        {{0}, 1, {}},
    };
    for (const Case& c : cases) {
        // Built without a script list; the entries, their count and the repeats are then written
        // straight into the action before SwitchTo starts it.
        ActionPlayAnimation a(&npc->mVars, 0, 0, 0, 1, 0);
        a.mnCount = int(c.anims.size());
        a.mnRepeats = c.repeats;
        for (size_t i = 0; i < c.anims.size(); ++i)
            a.maEntries[i] = {c.anims[i], 0, 0, 1};
        a.SwitchTo(nullptr);
        std::vector<int> played;
        int result = ActionBase::RUNNING;
        // The longest case needs six animations, so 40 steps are ample. The limit keeps an action
        // that never ends from hanging the test: the result then stays RUNNING and the check below
        // fails.
        for (int step = 0; step < 40 && result == ActionBase::RUNNING; ++step) {
            result = a.Update();
            // Nothing plays animations here, so each one is recorded and ended by hand. The next
            // Update finds the person out of PS_USERANIM and goes on to the following entry.
            if (p->mnState == PS_USERANIM) { // the animation plays to its end
                played.push_back(p->mnUserAnim);
                p->ExitState();
                p->EnterState(PS_IDLE);
            }
        }
        EXPECT_EQ(result, ActionBase::FINISHED) << c.anims.size() << " entries";
        EXPECT_EQ(played, c.played);
        EXPECT_NE(p->mnState, PS_USERANIM);
    }
}

// The record every entry of one object shares counts them in a byte: the 256th entry of an object is
// refused (the object is not perceived again) rather than counting the record round to 0, which would
// free it under the 255 entries using it.
TEST_F(PlanTest, AnObjectsEntriesStopAtWhatTheirSharedCountHolds) {
    std::unique_ptr<PlacedObject> body = PlaceAt(3, 0);
    AiWorldDbEntryParams params{1, 0, 0, 0, 100, 1, 0.5f, 1};
    auto* comp = new AiWorldDbEntryComponent(0, body.get(), &params);
    body->mComponents.push_back(comp);
    std::vector<AiWorldDbEntry*> entries;
    // A byte counts up to 255, so the last of these 256 attempts has to return null. The entries
    // are locked as they are made, to keep them alive until all attempts are done.
    for (int i = 0; i < 256; ++i)
        if (AiWorldDbEntry* e = AiWorldDbEntry::Create(int(Key("thing")), comp, 1.0f)) {
            e->Lock();
            entries.push_back(e);
        }
    ASSERT_EQ(entries.size(), 255u);
    EXPECT_TRUE(entries.front()->IsValid());
    // Giving up the locks lets the entries go one after another and takes the shared count from
    // 255 down to 0. The pointers in the list may not be used after this loop.
    for (AiWorldDbEntry* e : entries)
        e->UnLock();
    EXPECT_EQ(comp->mpShared, nullptr) << "the last entry let the record go";
}

// The sides of circling and of backing off: side 0 circles along (0, 1, 0) x r, r the way to the entry, side
// 1 the other way; backing off lists its first candidate along (0, 1, 0) x d, d the way away from the entry,
// and its last the other way.
TEST_F(PlanTest, CirclingAndBackingOffTakeTheirSidesFromTheUpAxisCrossedWithTheWayToTheEntry) {
    PersonSim* p = npc->GetPersonSim();
    ASSERT_NE(p, nullptr);
    std::unique_ptr<PlacedObject> body = PlaceAt(3, 0); // along +x: (0, 1, 0) x (1, 0, 0) = (0, 0, -1)
    AiWorldDbEntryParams params{1, 0, 0, 0, 100, 1, 0.5f, 1};
    auto* comp = new AiWorldDbEntryComponent(0, body.get(), &params);
    body->mComponents.push_back(comp);
    AiWorldDbEntry* entry = AiWorldDbEntry::Create(int(Key("thing")), comp, 1.0f);
    ASSERT_NE(entry, nullptr);
    entry->Lock();
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        // Back to the origin for both sides, so the way to the entry is exactly +x each time.
        p->mvPos = V_t{};
        MovAround around(&npc->mVars, entry, side, 5.0f, 1.0f, 0.0f);
        around.SwitchTo(nullptr);
        EXPECT_EQ(around.Update(), ActionBase::RUNNING);
        // Side 0 should head along -z, so z itself is tested to be below -0.9. For side 1 the sign
        // is flipped, which turns the same test into z above 0.9.
        EXPECT_LT(npc->mVars.targetDir.z * (side == 0 ? 1 : -1), -0.9f);
        EXPECT_GT(npc->mVars.targetDir.x, 0.0f) << "drawn a little toward the entry";
        around.SwitchFrom(nullptr);
    }
    p->mvPos = V_t{};
    MovSetPosBackOff back(&npc->mVars, entry, 6.0f); // away is -x: (0, 1, 0) x (-1, 0, 0) = (0, 0, 1)
    back.Update(); // no sectors here: no candidate is taken, but each is placed
    // The candidates form a fan around the person at the origin: number 0 lies along +z, number 2
    // straight away along -x and number 4 along -z.
    EXPECT_GT(back.maCandidates[0].z, 2.0f);
    EXPECT_NEAR(back.maCandidates[0].x, 0.0f, 1e-4f);
    EXPECT_LT(back.maCandidates[4].z, -2.0f);
    EXPECT_LT(back.maCandidates[2].x, -2.0f) << "straight away";
    entry->UnLock();
}

TEST_F(PlanTest, TheScriptFunctionsBuildActionsAndCheckTheirArguments) {
    // Hashed names of script globals, matched by position with the numbers in kValues; each must
    // exist and hold exactly that number.
    static const u32 kConstants[12] = {0xDD5378E9, 0x105FE45D, 0x71D4AEF9, 0x61BF2526,
                                       0xBE6046DA, 0x1E7C78DC, 0x3B4B6DC4, 0x64B918B6,
                                       0x8076F318, 0x4BE0C4D4, 0x6A64A2B4, 0x319FEBC8};
    static const float kValues[12] = {0, 1, 2, 3, 4, 5, 6, 0, 1, 0, 1, 2};
    for (int i = 0; i < 12; ++i) {
        const VM::VarType* v = VM::GetVar(kConstants[i]);
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(v->Number(), kValues[i]);
    }
    AiNpc::spAiNpc = npc;
    AiPlan& plan = npc->mGoalMgr.mPlan;
    const int safe = VM::GetSafeStackIndex();
    // Writes the arguments to consecutive stack slots and calls the script function by the hash of
    // its name. It passes numbers only, and the count is whatever the list holds, so a wrong count
    // can be tried as easily as a right one.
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
    // Emptying the plan between calls makes First return the action the next call adds.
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
    // With the angle as the sole argument the turn rate falls back to 5 radians a second.
    EXPECT_EQ(f->mfTurnRate, 5.0f);
    plan.Init();
    call("mov_interact", {2.0f});
    auto* use = dynamic_cast<MovInteract*>(plan.First());
    ASSERT_NE(use, nullptr);
    // 2.0f is stored as the bits 0x40000000. A key is a hash carried in a number's slot, so
    // converting the value to the integer 2 would lose it.
    EXPECT_EQ(use->mnKey, 0x40000000u) << "the key is taken as its raw bits";
    plan.Init();
    call("mov_setposinteract", {2.0f});
    EXPECT_NE(dynamic_cast<MovSetPosInteract*>(plan.First()), nullptr);
    plan.Init();
    AiNpc::spAiNpc = nullptr;
}

// The turning actions take degrees from the script: the person is asked to face the yaw in radians at the
// turn rate in radians a second, and a face to an angle ends once the person faces it.
TEST_F(PlanTest, TheTurningFunctionsTakeDegrees) {
    constexpr float kRad = 3.14159265f / 180;
    // A third argument to gen_face is added to the angle: 45 + 45 gives 90, and 170 + 20 gives
    // 190, which wraps to -170 to stay within half a turn. The look-around case expects a rate of
    // 2 without conversion from degrees.
    const struct {
        const char* function;
        std::vector<float> args;
        float yaw, rate; // what the person is asked to face, from a start facing of 0
    } cases[] = {
        {"gen_face", {90}, 90 * kRad, 5.0f},
        {"gen_face", {-45, 90}, -45 * kRad, 90 * kRad},
        {"gen_face", {45, 180, 45}, 90 * kRad, 180 * kRad},
        {"gen_face", {170, 30, 20}, -170 * kRad, 30 * kRad},
        {"gen_lookaround", {60, -30, 2}, 60 * kRad, 2},
    };
    PersonSim* p = npc->GetPersonSim();
    ASSERT_NE(p, nullptr);
    AiPlan& plan = npc->mGoalMgr.mPlan;
    const int safe = VM::GetSafeStackIndex();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.function + std::string(" ") + std::to_string(k.args[0]));
        plan.Init();
        // The facing and its owner are reset so that a request left by the previous case can't
        // affect this one.
        p->mfAngle = 0;
        npc->mVars.faceOwner = 0;
        AiNpc::spAiNpc = npc;
        for (size_t i = 0; i < k.args.size(); ++i)
            VM::SetNumber(VM::GetStack(safe + int(i)), k.args[i]);
        VM::Call(Cinder::Crc32(k.function).Value(), safe, int(k.args.size()), -1);
        AiNpc::spAiNpc = nullptr;
        ActionBase* a = plan.First();
        ASSERT_NE(a, nullptr);
        // The action is driven directly and not through the plan, so its own results can be read
        // and it is still there after finishing.
        a->SwitchTo(nullptr);
        EXPECT_EQ(a->Update(), 0) << "turning";
        EXPECT_NEAR(npc->mVars.faceYaw, k.yaw, 1e-5f);
        EXPECT_NEAR(npc->mVars.turnRate, k.rate, 1e-5f);
        // Puts the person at the yaw it was asked for. A face to an angle is then done, while a
        // look-around goes on running.
        p->mfAngle = k.yaw;
        EXPECT_EQ(a->Update(), k.function == std::string("gen_face") ? 1 : 0) << "a face to an angle ends when faced";
    }
    plan.Init();
}

// Interaction points of the level: containers made from archetypes, with a city present or not.
class InteractPlanTest : public PlanTest {
  protected:
    void SetUp() override {
        // The base fixture comes first, then the three managers, which must exist before the
        // archetype is parsed and a container is made from it. The archetype starts switched on
        // and reacts to the message "off", which a later test sends.
        PlanTest::SetUp();
        ArchetypeMgr::Create();
        ComponentFactoryMgr::Create();
        ComponentContainerMgr::Create();
        const std::string xml =
            "<archetype name=\"bench\"><component name=\"i\" type=\"interact\">"
            "<crc32 name=\"mode\" value=\"sit\"/><int name=\"startOn\" value=\"1\"/>"
            "<crc32 name=\"anim\" value=\"sitloop\"/><crc32 name=\"turnOffMessage\" value=\"off\"/>"
            "</component></archetype>";
        ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
        Mtx_t m;
        PSMTX44Identity(&m);
        bench =
            ComponentContainerMgr::CreateContainer(&m, int(Key("bench")), 0, int(Key("bench1")), 1, nullptr);
        ASSERT_NE(bench, nullptr);
        point = static_cast<InteractComponent*>(bench->GetComponentByType(int(InteractComponent::kTypeId)));
        ASSERT_NE(point, nullptr);
        point->SetPlacement(V_t{{3, 0, 4}}, V_t{{1, 0, 0}});
    }
    // Takes things down in the reverse order of SetUp. The city pointer is cleared first because a
    // test may have pointed it at a plain buffer that is no city.
    void TearDown() override {
        gpCityMgr = nullptr;
        ComponentContainerMgr::Destroy();
        ComponentFactoryMgr::Destroy();
        ArchetypeMgr::Destroy();
        PlanTest::TearDown();
    }
    ComponentContainer* bench = nullptr;
    // A component of bench that goes when its container is destroyed, so it must not be used after
    // that.
    InteractComponent* point = nullptr;
};

TEST_F(InteractPlanTest, TheStandPositionOfAPointIsHandedOnOnlyWithACity) {
    MovSetPosInteract noCity(&npc->mVars, int(Key("bench1")));
    EXPECT_EQ(noCity.Update(), ActionBase::FAILED) << "no city";
    alignas(8) static char city[8]; // the action asks only whether a city exists
    gpCityMgr = reinterpret_cast<CityMgr*>(city);
    MovSetPosInteract none(&npc->mVars, int(Key("nothing")));
    EXPECT_EQ(none.Update(), ActionBase::FAILED) << "no such container";
    MovSetPosInteract set(&npc->mVars, int(Key("bench1")));
    ASSERT_EQ(set.Update(), ActionBase::FINISHED);
    AiPlanSharedData d{};
    // Filled with a pointer that is not null, so that the null found below proves SwitchFrom
    // cleared it.
    d.entry = reinterpret_cast<AiWorldDbEntry*>(&d);
    // The position is handed on when the action is left: it is written to the shared data that the
    // following action receives in its SwitchTo.
    set.SwitchFrom(&d);
    V_t stand, dir;
    point->GetAnimPos(&stand, &dir);
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(d.entry, nullptr);
    EXPECT_FLOAT_EQ(d.position.x, stand.x);
    EXPECT_FLOAT_EQ(d.position.z, stand.z);
    EXPECT_NEAR(stand.x, 3.0f, 1e-4f);
    EXPECT_NEAR(stand.z, 4.0f, 1e-4f);
}

// The point names the last person who used it while that person lives: one that ended (its pooled
// slot perhaps another person's by now) is no one.
TEST_F(InteractPlanTest, TheLastInteracterIsNoOneOnceThatPersonEnds) {
    PersonSimMgr* persons = PersonSimMgr::GetInstance();
    PersonSimMgr::PersonSimCreateParams params;
    params.Init(1, Key("hero"), Key("c0"));
    const V_t at{{1, 0, 1}};
    PersonSim* p = persons->GetPersonSimNonPhysical(&at, 0, params);
    ASSERT_NE(p, nullptr);
    point->Activate(int(Key("sit")), p);
    EXPECT_EQ(point->GetLastInteracter(), p);
    persons->ReleasePersonSim(p);
    EXPECT_EQ(point->GetLastInteracter(), nullptr);
    // The new person may be given the pool slot just released and so have the same address.
    // Comparing addresses alone would then report it as the last user.
    PersonSim* again = persons->GetPersonSimNonPhysical(&at, 0, params);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(point->GetLastInteracter(), nullptr) << "not whoever was made since";
    persons->ReleasePersonSim(again);
}

TEST_F(InteractPlanTest, UsingAPointLastsWhileThePersonInteracts) {
    PersonSim* p = npc->GetPersonSim();
    ASSERT_NE(p, nullptr);
    MovInteract missing(&npc->mVars, int(Key("nothing")));
    missing.SwitchTo(nullptr);
    EXPECT_EQ(missing.Update(), ActionBase::ABORTED) << "no point: unusable";

    // The archetype names this message as the one that turns the point off.
    bench->SendMsg(int(Key("off")), 0);
    ASSERT_FALSE(point->IsOn());
    MovInteract offered(&npc->mVars, int(Key("bench1")));
    offered.SwitchTo(nullptr);
    EXPECT_EQ(offered.Update(), ActionBase::ABORTED) << "a point switched off is not offered";
    point->TurnOn();

    MovInteract use(&npc->mVars, int(Key("bench1")));
    use.SwitchTo(nullptr);
    ASSERT_EQ(p->mnState, PS_INTERACT) << "used in the point's own mode";
    EXPECT_EQ(p->mpInteract, point);
    EXPECT_EQ(use.Update(), ActionBase::RUNNING);
    EXPECT_TRUE(point->IsActive());
    // The action ends by the person's state, so taking the person out of PS_INTERACT is enough to
    // finish it.
    p->ForceToIdle(nullptr, nullptr);
    EXPECT_EQ(use.Update(), ActionBase::FINISHED) << "the person left the interact state";

    // The point's container goes while the person still uses it (a data unload deletes it whatever
    // uses it), on the way to it or in its loop: the person lets go of it and leaves the state, and
    // the action keeps running on without touching it.
    for (bool inLoop : {false, true}) {
        SCOPED_TRACE(inLoop ? "in its loop" : "on the way");
        // The first pass uses the bench from SetUp and destroys it, so the second has to make
        // another. The member point is not renewed and must not be read from here on.
        if (!bench) {
            Mtx_t m;
            PSMTX44Identity(&m);
            bench = ComponentContainerMgr::CreateContainer(&m, int(Key("bench")), 0, int(Key("bench1")), 1,
                                                           nullptr);
            ASSERT_NE(bench, nullptr);
        }
        MovInteract gone(&npc->mVars, int(Key("bench1")));
        gone.SwitchTo(nullptr);
        ASSERT_EQ(p->mnState, PS_INTERACT);
        // the fixture's figure has no animations: each step of the point's loop ends as it starts
        for (int i = 0; inLoop && p->mnInteractStep < 200 && i < 40; ++i)
            PersonSimMgr::Update(kDt);
        ASSERT_EQ(p->mnState, PS_INTERACT);
        if (inLoop) {
            ASSERT_GE(p->mnInteractStep, 200) << "set-up: in the point's loop";
        }
        ComponentContainerMgr::DestroyContainer(bench);
        bench = nullptr;
        EXPECT_EQ(p->mpInteract, nullptr) << "the person let go of the point";
        // The person has let go of the point but is still in PS_INTERACT until it is next stepped,
        // so the action keeps running. The three updates below let it leave the state, after which
        // the action finishes.
        EXPECT_EQ(gone.Update(), ActionBase::RUNNING);
        for (int i = 0; i < 3; ++i)
            PersonSimMgr::Update(kDt);
        EXPECT_NE(p->mnState, PS_INTERACT);
        EXPECT_EQ(gone.Update(), ActionBase::FINISHED);
    }
}

} // namespace

namespace {

// An action that removes its own NPC from one of its calls, as a script run from it may.
class Remover : public ActionBase {
  public:
    enum When { IN_SWITCH_TO, IN_A_FINISHING_STEP, IN_A_RUNNING_STEP, IN_SWITCH_FROM };
    Remover(AiNpcVariables* v, AiNpc* npc, When when) : ActionBase(v), mpNpc(npc), mWhen(when) {}
    void SwitchTo(const AiPlanSharedData*) override {
        if (mWhen == IN_SWITCH_TO) AiSpatialMgr::AiRemove(mpNpc);
    }
    void SwitchFrom(AiPlanSharedData*) override {
        // Removing the NPC drops its plan, which can call SwitchFrom on this same action again.
        // The person is gone by then, and the check keeps the removal from being started a second
        // time.
        if (mWhen == IN_SWITCH_FROM && mpNpc->GetPersonSim()) AiSpatialMgr::AiRemove(mpNpc);
    }
    int Update() override {
        // the removal deletes this action: nothing of it is read after
        const int result = mWhen == IN_A_RUNNING_STEP ? RUNNING : FINISHED;
        if (mWhen == IN_A_FINISHING_STEP || mWhen == IN_A_RUNNING_STEP) AiSpatialMgr::AiRemove(mpNpc);
        return result;
    }
    AiNpc* mpNpc;
    When mWhen;
};

TEST_F(PlanTest, AnActionThatRemovesItsOwnNpcEndsThePlansUpdate) {
    using R = Remover;
    int n = 0;
    for (R::When when : {R::IN_SWITCH_TO, R::IN_A_FINISHING_STEP, R::IN_A_RUNNING_STEP, R::IN_SWITCH_FROM}) {
        SCOPED_TRACE(when);
        // Every pass spawns an NPC of its own under a new name, own1 to own4, because the one
        // before has been removed. The fixture's NPC is left alone.
        AiNpc* own = Spawn(("own" + std::to_string(++n)).c_str(), V_t{{5, 0, 0}}, 2, "plain");
        ASSERT_NE(own, nullptr);
        ASSERT_NE(own->GetPersonSim(), nullptr);
        gScript.events.clear();
        AiPlan& plan = own->mGoalMgr.mPlan;
        plan.AddAction(ActionMemPool::New<Remover>(&own->mVars, own, when));
        plan.AddAction(ActionMemPool::New<Probe>(&own->mVars, std::string("next")));
        // One update reaches all four moments: entering the action, its step, and leaving it for
        // the next. A plan that carried on after the removal would switch to the probe behind it
        // and record "to next".
        plan.Update();
        EXPECT_EQ(own->GetPersonSim(), nullptr);
        EXPECT_TRUE(plan.IsEmpty()) << "its plan went with it";
        EXPECT_EQ(std::count(gScript.events.begin(), gScript.events.end(), "to next"), 0)
            << "nothing more once the NPC is gone";
    }
    // Clears the fixture NPC's plan as well, so any page still missing from the pool would belong
    // to one of the removed NPCs.
    npc->mGoalMgr.Reset();
    EXPECT_EQ(ActionMemPool::Pool()->FreeCount(), u32(ActionMemPool::kPages));
}

// Counts the steps of each NPC's plan; the step of the NPC named by gRemover removes gRemoved.
std::vector<const AiNpcVariables*> gStepped;
AiNpc* gRemover = nullptr;
AiNpc* gRemoved = nullptr;
// Identifies its NPC by the address of the variables it was made with. It keeps running, so an
// NPC's plan stays in place and adds one entry for each step it gets.
class Counter : public ActionBase {
  public:
    using ActionBase::ActionBase;
    int Update() override {
        gStepped.push_back(mpVars);
        if (gRemover && mpVars == &gRemover->mVars && gRemoved) {
            AiNpc* gone = gRemoved;
            // Cleared before the removal so that it happens once, however often the remover is
            // stepped later.
            gRemoved = nullptr;
            AiSpatialMgr::AiRemove(gone);
        }
        return RUNNING;
    }
};
void DCountingGoal(int, int result) {
    AiNpc* npc = AiNpc::spAiNpc;
    npc->mGoalMgr.mPlan.AddAction(ActionMemPool::New<Counter>(&npc->mVars));
    VM::ReturnNil(result);
}

TEST_F(PlanTest, AnNpcWhoseStepRemovesAnotherListedBeforeItIsUpdatedOnceThatFrame) {
    DScriptMgr::AddFunction("t_goal", 1, DCountingGoal, nullptr);
    AiNpc* more[] = {Spawn("n2", V_t{{1, 0, 0}}, 2, "plain"), Spawn("n3", V_t{{2, 0, 0}}, 2, "plain")};
    for (AiNpc* m : more) {
        ASSERT_NE(m, nullptr);
        m->mGoalMgr.Init(m, int(Key("t_decide")), 0);
    }
    // This first update makes the decisions and builds the plans; the steps it records are thrown
    // away before the frame that counts.
    AiManager::Update(kDt);
    ASSERT_EQ(mgr->mnActive, 3);
    // the walk goes from the last listed: its step removes the first, whose slot the last then takes
    gRemover = mgr->mapActive[2];
    gRemoved = mgr->mapActive[0];
    AiNpc* middle = mgr->mapActive[1];
    gStepped.clear();
    // With A, B and C listed, the walk steps C first, which removes A and moves C into slot 0. It
    // then steps B in slot 1 and meets C again in slot 0, where C must be passed over or it would
    // be counted twice.
    AiManager::Update(kDt);
    EXPECT_EQ(std::count(gStepped.begin(), gStepped.end(), &gRemover->mVars), 1);
    EXPECT_EQ(std::count(gStepped.begin(), gStepped.end(), &middle->mVars), 1);
    EXPECT_EQ(mgr->mnActive, 2);
    gStepped.clear();
    AiManager::Update(kDt);
    EXPECT_EQ(gStepped.size(), 2u) << "each once the next frame";
    // A global pointer to an NPC of this test, cleared so that a later Counter can't match it;
    // gRemoved was already cleared by the removal.
    gRemover = nullptr;
}

} // namespace
