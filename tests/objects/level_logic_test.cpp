// Message relays, state, timer and random logic, the script caller and mission check, and lock-on
// targets, in containers made from archetypes; and the wiring surviving messages that delete the
// containers it walks.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "character/person_sim.h"
#include "character/carry_object_component.h"
#include "objects/hotspot_component.h"
#include "character/interact_component.h"
#include "player/lockon_component.h"
#include "objects/logic_components.h"
#include "objects/message_relays.h"
#include "game/script_caller.h"
#include "player/lock_on_mgr.h"
#include "tests/objects/level_fixture.h"
#include "tests/support/report_capture.h"

namespace {
using level_test::DoomParams;

// A component that removes a container while a message is still being handed round, so the tests
// can pull objects out from under a relay's walk. It acts when the message equals its msg
// parameter and drops a lock on the target.
class DoomComp : public BlockComponent<DoomParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("doom");
    DoomComp(int name, ComponentContainer* c, const void* params);
    int GetType() override { return int(kTypeId); }
    void Message(int msg) override {
        // Message 0 is ignored, so a component whose msg was left at 0 never fires.
        if (!msg || u32(msg) != mParams.msg) return;
        // The target is looked up when the message arrives, not at creation, so it may be made
        // later or be gone already; a null result does nothing.
        ComponentContainer* target =
            mParams.target ? ComponentContainerMgr::FindContainer(int(mParams.target)) : mpContainer;
        if (target) target->Release(); // as a script's "release": its last lock
    }
};
// Ties the XML field names to the struct's members. The row count 2 is repeated in the constructor
// and in the factory below and must change with this table.
const ComponentStructDescEntry kDoomRows[2] = {LEVEL_ROW(DoomParams, msg, CFT_WORD),
                                               LEVEL_ROW(DoomParams, target, CFT_WORD)};
DoomComp::DoomComp(int name, ComponentContainer* c, const void* params)
    : BlockComponent(name, c, params, kDoomRows, 2) {}
// Lets an archetype's type "doom" create this component. It is a global that takes kDoomRows, so
// it stays below the table in this file.
LevelFactory<DoomComp> gDoomFact(DoomComp::kTypeId, sizeof(DoomParams), kDoomRows, 2);

std::string Crc(const char* field, const char* value) {
    return std::string("<crc32 name=\"") + field + "\" value=\"" + value + "\"/>";
}
std::string Int(const char* field, int value) {
    return std::string("<int name=\"") + field + "\" value=\"" + std::to_string(value) + "\"/>";
}
// std::to_string writes six decimals, so 1 becomes 1.000000 and anything finer than a millionth is
// lost.
std::string Float(const char* field, float value) {
    return std::string("<float name=\"") + field + "\" value=\"" + std::to_string(value) + "\"/>";
}
// Keeps the items' order and any duplicates; the messager2 test depends on both, since its lists
// are matched by position.
std::string List(const char* field, std::initializer_list<const char*> items) {
    std::string s = std::string("<list name=\"") + field + "\">";
    for (const char* i : items)
        s += std::string("<item value=\"") + i + "\"/>";
    return s + "</list>";
}
// The fields are pasted in unchanged, so the results of the helpers above can be joined with + in
// any number.
std::string Xc(const char* name, const char* type, const std::string& fields) {
    return std::string("<component name=\"") + name + "\" type=\"" + type + "\">" + fields + "</component>";
}
} // namespace

// Prepares the names and bare listener archetypes that the tests here share. Each listener box has
// a testcomp with a name of its own, so a log line tells which container heard the message. The
// tests follow one pattern: describe a component in XML, make its container, send messages or run
// frames, then compare the log.
class LevelLogicTest : public LevelTest {
  protected:
    void SetUp() override {
        LevelTest::SetUp();
        // The returned keys are dropped: the calls are made for their side effect, and the checks
        // later compare heard messages by these names.
        for (const char* n : {"in", "out", "out2", "x", "on", "off", "a", "b", "c", "poke", "go", "done", "yes",
                              "no", "kid", "kidear", "kid2", "kid2ear", "listener", "lear", "topear", "relay",
                              "boom", "dead"})
            K(n);
        // No component besides the testcomp, so these containers react to nothing and just record.
        Arch("plain", "", "ear");
        Arch("listenerbox", "", "lear");
        Arch("topbox", "", "topear");
        Arch("kidbox", "", "kidear");
        Arch("kid2box", "", "kid2ear");
    }
};

// The four relays, each by the rule that sets it apart.
TEST_F(LevelLogicTest, RelaysPassTheirMessagesToParentsChildrenAndListeners) {
    ComponentContainer* listener = Make("listenerbox", int(K("listener")));
    // A messager with neither flag still reaches its listeners, and nobody else.
    Arch("m1", Xc("r", "messager", Crc("inMessage", "in") + Crc("outMessage", "out") + List("listeners", {"listener"})));
    // Builds the chain top, relay, kid around the messager, so a message leaking upward or
    // downward would be logged.
    ComponentContainer* top = Make("topbox");
    ComponentContainer* relay = Make("m1", 0, 0, top);
    Make("kidbox", 0, 0, relay);
    Send(relay, "in");
    EXPECT_EQ(Heard("lear"), std::vector<std::string>{"out"});
    EXPECT_TRUE(Heard("topear").empty());
    EXPECT_TRUE(Heard("kidear").empty());

    // A messager2 whose inputs hold one key twice sends both outputs; with toParent and no parent the
    // outputs go to the children.
    test_components::gLog.clear();
    // Inputs and outputs pair up by position: "in" stands at 0 and 2, giving "out" and "out2",
    // while "a" belongs to "x" at 1 and must not be sent.
    Arch("m2", Xc("r", "messager2",
                    List("inMessages", {"in", "x", "in"}) + List("outMessages", {"out", "a", "out2"}) +
                        Int("toParent", 1) + Int("toChildren", 1)));
    // Made without a parent on purpose, although toParent is set.
    ComponentContainer* m2 = Make("m2");
    Make("kidbox", 0, 0, m2);
    Send(m2, "in");
    EXPECT_EQ(Heard("kidear"), (std::vector<std::string>{"out", "out2"}));

    // A messager light with passThrough relays any message unchanged, to the top ancestor and children.
    test_components::gLog.clear();
    Arch("ml", Xc("r", "messagerlight", Int("passThrough", 1) + Int("toChildren", 1) + Int("toParent", 1)));
    ComponentContainer* top2 = Make("topbox");
    ComponentContainer* light = Make("ml", 0, 0, top2);
    Make("kid2box", 0, 0, light);
    Send(light, "c");
    // The kid is also a descendant of top2, so a message sent recursively from the top would reach
    // it a second time and fail this exact comparison.
    EXPECT_EQ(Heard("kid2ear"), std::vector<std::string>{"c"});
    EXPECT_EQ(Count("topear", "c"), 1) << "the top ancestor, not recursively back down";
    (void)listener;
}

TEST_F(LevelLogicTest, AnInterpreterTranslatesOnlyWhileOnAndKeepsItsStateAcrossSaveAndLoad) {
    // Four separate keys: two switch the translation on and off, the other two are the message
    // waited for and the one sent in its place.
    Arch("mi", Xc("r", "messageinterpreter",
                    Crc("turnOnMessage", "on") + Crc("turnOffMessage", "off") + Crc("inMessage", "in") +
                        Crc("outMessage", "out")));
    ComponentContainer* c = Make("mi");
    Send(c, "in");
    EXPECT_EQ(Count("ear", "out"), 0) << "off after a reset without startOn";
    Send(c, "on");
    Send(c, "in");
    EXPECT_EQ(Count("ear", "out"), 1);
    auto* mi = Get<MessageInterpreterComponent>(c);
    u8 saved[4];
    mi->PersistenceSave(saved);
    // Turned off after the save, so being on afterwards can come from the load alone.
    Send(c, "off");
    mi->PersistenceLoad(saved);
    Send(c, "in");
    // One "out" from before the save and one from after the load make 2.
    EXPECT_EQ(Count("ear", "out"), 2) << "on again after the load";
}

// Level data may wire relays into a cycle: the chain stops at its depth limit with a report.
TEST_F(LevelLogicTest, ARelayCycleStopsWithAReport) {
    // Input and output are the same message and the listener is the relay's own name, so a single
    // container forms the whole cycle.
    Arch("loop", Xc("r", "messager", Crc("inMessage", "in") + Crc("outMessage", "in") + List("listeners", {"relay"})));
    Make("loop", int(K("relay")));
    ReportCapture reports;
    Send(ComponentContainerMgr::FindContainer(int(K("relay"))), "in");
    // The message sent by the test is heard once, then once more for each relay level allowed:
    // hence the limit plus 1.
    EXPECT_EQ(Count("ear", "in"), LevelSend::kMaxRelayDepth + 1);
    EXPECT_NE(gReports.find("cycle"), std::string::npos) << gReports;
}

// A cycle that fans out (a hub relays to its four children, each relays back to the hub) is bounded in
// the work of one message, not only in its depth; the next message is relayed again.
TEST_F(LevelLogicTest, ARelayCycleThatFansOutStopsWithinItsWorkBound) {
    Arch("hub", Xc("r", "messagerlight", Int("passThrough", 1) + Int("toChildren", 1)), "hubear");
    Arch("spoke", Xc("r", "messagerlight", Int("passThrough", 1) + Int("toParent", 1)), "spokeear");
    ComponentContainer* hub = Make("hub");
    // Each "go" at the hub reaches four spokes and each spoke answers, so the messages multiply by
    // four per round: 4, 16, 64. A limit on depth alone would leave far too many.
    for (int i = 0; i < 4; ++i)
        Make("spoke", 0, 0, hub);
    ReportCapture reports;
    Send(hub, "go");
    const int heard = Count("hubear", "go");
    EXPECT_GT(heard, LevelSend::kMaxRelayDepth / 2) << "the cycle ran";
    // Apart from the test's own message, whatever the hub hears was sent by a relay, so the send
    // limit plus 1 is the most it can hear.
    EXPECT_LE(heard, LevelSend::kMaxRelaySends + 1);
    EXPECT_NE(gReports.find("cycle"), std::string::npos) << gReports;
    Send(hub, "go");
    // The new message by itself adds 1; more than that shows that the work allowance was renewed
    // and the relays ran again.
    EXPECT_GT(Count("hubear", "go"), heard + 1);
}

// A component whose output is its own input is a cycle of one: it stops at the same depth limit with a
// report, a start-up call included, and the next message runs it again.
TEST_F(LevelLogicTest, AComponentWhoseOutputIsItsOwnInputStopsWithAReport) {
    // heardAtStart is how many "go" messages the container has logged by the time Make returns,
    // before the test sends one.
    struct Case {
        const char* what;
        const char* arch;
        std::string fields;
        int heardAtStart;
    };
    // The function does not exist, so the call reads as false and sends "go", which is the message
    // that triggers the call.
    const std::string caller = Crc("message", "go") + Crc("function", "missing") + Crc("falseMessage", "go");
    const int depth = LevelSend::kMaxRelayDepth;
    // With startOn the chain begins with a call instead of a heard message, so "go" is heard depth
    // times at the start, not depth + 1.
    for (const Case& k :
         {Case{"a script caller's false message", "selfcall", Xc("k", "kestrelcaller", caller), 0},
          Case{"a script caller started at the reset", "selfstart",
               Xc("k", "kestrelcaller", caller + Int("startOn", 1)), depth},
          Case{"a state control's state", "selfstate",
               Xc("s", "statecontrol", Crc("stepMessage", "go") + List("states", {"go"})), 0}}) {
        SCOPED_TRACE(k.what);
        test_components::gLog.clear();
        ReportCapture reports;
        Arch(k.arch, k.fields);
        ComponentContainer* c = Make(k.arch);
        EXPECT_EQ(Count("ear", "go"), k.heardAtStart);
        // Clears what the start-up call logged, so the counts below begin at the test's own
        // message.
        test_components::gLog.clear();
        Send(c, "go");
        EXPECT_EQ(Count("ear", "go"), depth + 1);
        EXPECT_NE(gReports.find("cycle"), std::string::npos) << gReports;
        Send(c, "go");
        EXPECT_EQ(Count("ear", "go"), 2 * (depth + 1)) << "the next message runs again";
        ComponentContainerMgr::DestroyContainer(c);
    }
}

// A relay's message may delete its target, the next child of its walk, or the relay's own container.
TEST_F(LevelLogicTest, RelaysSurviveMessagesThatDeleteTheContainersTheyWalk) {
    struct Case {
        const char* what;
        const char* doomTarget; // deleted by the first child's "out"; "" = the relay's own container
    };
    // The cases cover a container the walk has yet to reach, the one that owns the walk, and the
    // one being visited.
    for (const Case& c : {Case{"the next child", "kid2"}, Case{"the relay's own container", "relay"},
                          Case{"the hearing child itself", "kid"}}) {
        SCOPED_TRACE(c.what);
        test_components::gLog.clear();
        Arch("relaybox", Xc("r", "messager2",
                              List("inMessages", {"in"}) + List("outMessages", {"out"}) + Int("toChildren", 1) +
                                  Int("passThrough", 1) + List("listeners", {"listener"})));
        // Defined anew in each pass, because the doom component's target changes with the case.
        Arch("doomkid", Xc("d", "doom", Crc("msg", "out") + Crc("target", c.doomTarget)), "kidear");
        ComponentContainer* listener = Make("listenerbox", int(K("listener")));
        ComponentContainer* relay = Make("relaybox", int(K("relay")), 1);
        Make("kid2box", int(K("kid2")), 1, relay); // heard second (children are pushed in front)
        Make("doomkid", int(K("kid")), 1, relay);
        // The first child to hear "out" carries the doom component, so the deletion falls in the
        // middle of the relay's walk over its children.
        Send(relay, "in");
        EXPECT_EQ(Count("kidear", "out"), 1);
        // The listener still hears "out" in all three cases, even when the relay's own container
        // was released by a child.
        EXPECT_EQ(Count("lear", "out"), 1) << "held through the walk, the relay finishes it";
        // A released container is not expected to vanish inside the message; these updates give
        // the managers their turn to remove it. The 0 lets no time pass for the containers.
        Frames(1);
        ComponentContainerMgr::Update(0);
        if (std::string(c.doomTarget) != "kid") { // a child keeps its parent's lock
            EXPECT_EQ(ComponentContainerMgr::FindContainer(int(K(c.doomTarget))), nullptr) << "released, then gone";
        }
        // The next case uses the same names again, so nothing of this one may be left for
        // FindContainer to find.
        ComponentContainerMgr::Flush();
        ComponentContainerMgr::DestroyContainer(listener);
        // Looked up again by name, since the container behind the relay pointer is gone in the
        // case that released it.
        if (ComponentContainer* r = ComponentContainerMgr::FindContainer(int(K("relay"))))
            ComponentContainerMgr::DestroyContainer(r);
        ComponentContainerMgr::Flush();
    }
}

TEST_F(LevelLogicTest, StateControlStepsAndWraps) {
    Arch("sc", Xc("s", "statecontrol", Crc("stepMessage", "poke") + List("states", {"a", "b", "c"})));
    ComponentContainer* c = Make("sc");
    // Four pokes on three states: the first sends "a", the state at index 0, and the fourth wraps
    // round to it.
    for (int i = 0; i < 4; ++i)
        Send(c, "poke");
    // The state's message goes out while the poke is still being handed round the container.
    EXPECT_EQ(Heard("ear"), (std::vector<std::string>{"a", "poke", "b", "poke", "c", "poke", "a", "poke"}));
}

TEST_F(LevelLogicTest, ATimerFiresOnceItsDurationAfterTheLastStartAndResumesAfterALoad) {
    Arch("tm", Xc("t", "timer", Crc("turnOnMessage", "go") + Float("duration", 1.0f) + Crc("outMessage", "done")));
    ComponentContainer* c = Make("tm");
    Send(c, "go");
    Frames(30, 1.0f / 60); // half a second
    Send(c, "go");         // restarted
    // 50 frames after the restart are 80 after the first start, or 1.33 s. A timer that ignored
    // the second "go" would have fired by now.
    Frames(50, 1.0f / 60);
    EXPECT_EQ(Count("ear", "done"), 0) << "0.83 s after the restart";
    // 62 frames since the restart make 1.03 s, just past the duration of 1.
    Frames(12, 1.0f / 60);
    EXPECT_EQ(Count("ear", "done"), 1);
    Frames(120, 1.0f / 60);
    EXPECT_EQ(Count("ear", "done"), 1) << "once per start";
    EXPECT_TRUE(Get<TimerComponent>(c)->IsDead()) << "a stopped timer lets its container go";

    // Saved half way, it goes on with the time it had left.
    Send(c, "go");
    // 30 of 60 frames have run, so half of the one-second duration is left to save.
    Frames(30, 1.0f / 60);
    u8 saved[8];
    Get<TimerComponent>(c)->PersistenceSave(saved);
    // A fresh container that never heard "go": that it runs at all, and the time it has left, both
    // come from the saved bytes.
    ComponentContainer* d = Make("tm");
    Get<TimerComponent>(d)->PersistenceLoad(saved);
    EXPECT_FALSE(Get<TimerComponent>(d)->IsDead()) << "running: its container stays";
    // The tolerance allows for rounding over 30 added float steps.
    EXPECT_NEAR(Get<TimerComponent>(d)->TimeLeft(), 0.5f, 1e-4f);
}

TEST_F(LevelLogicTest, ATimedSequenceLoopsThroughItsEntries) {
    // The two lists are read side by side: entry 0 waits 1 second and sends "a", entry 1 waits 2
    // seconds and sends "b".
    Archetypes(R"(<archetype name="ts"><component name="t" type="timedstatecontrol">
        <int name="startOn" value="1"/><crc32 name="turnOffMessage" value="off"/>
        <crc32 name="turnOnMessage" value="on"/>
        <multilist name="sequence" numlists="2" numitems="2">
          <mllist type="float"><mlitem value="1"/><mlitem value="2"/></mllist>
          <mllist type="crc32"><mlitem value="a"/><mlitem value="b"/></mllist>
        </multilist></component><component name="ear" type="testcomp"/></archetype>)");
    ComponentContainer* c = Make("ts");
    std::vector<std::pair<int, std::string>> heard;
    for (int tick = 1; tick <= 50; ++tick) { // tenths of a second
        // The log's size before the frame marks where this tick's lines begin, which gives each
        // message its time.
        const size_t before = test_components::gLog.size();
        Frames(1, 0.1f);
        for (size_t i = before; i < test_components::gLog.size(); ++i)
            if (test_components::gLog[i].rfind("msg ear ", 0) == 0) heard.push_back({tick, test_components::gLog[i].substr(8)});
    }
    using Heard = std::vector<std::pair<int, std::string>>;
    // "a" after 1 s is tick 10, "b" 2 s later tick 30, and the wrapped "a" another second later
    // tick 40.
    const Heard want = {{10, "a"}, {30, "b"}, {40, "a"}};
    // Stops the test here if fewer came, since the next line reaches three elements into the
    // vector.
    ASSERT_GE(heard.size(), 3u);
    const Heard first(heard.begin(), heard.begin() + 3);
    EXPECT_EQ(first, want);
    // Off and on again: from the first entry.
    Send(c, "off");
    Send(c, "on");
    // Tick 50 lies a second into the wait for "b", so the sequence was switched off away from its
    // start and must go back to entry 0.
    EXPECT_EQ(Get<TimedStateControlComponent>(c)->GetState(), 0);
}

TEST_F(LevelLogicTest, RandomCreationPicksEachChildAtMostOnce) {
    // 3 is more than the two children there are, so picking with repeats would show as a child
    // hearing "go" twice; 0 must pick none.
    for (int count : {3, 0}) {
        SCOPED_TRACE(count);
        test_components::gLog.clear();
        Arch("rc", Xc("r", "randomcreation", Int("createCount", count) + Crc("createMessage", "go")));
        ComponentContainer* c = Make("rc");
        // The children are added after the component's container but before the first frame, so
        // they are there when the choice is made.
        Make("kidbox", 0, 0, c);
        Make("kid2box", 0, 0, c);
        Frames(3);
        EXPECT_EQ(Count("kidear", "go"), count ? 1 : 0);
        EXPECT_EQ(Count("kid2ear", "go"), count ? 1 : 0);
    }
}

TEST_F(LevelLogicTest, TheScriptCallerCallsAndTurnsTheResultIntoItsMessages) {
    // The script function "f" adds 1 to the global "calls" and returns the global "answer", so the
    // test can count the calls and choose each result.
    Load(".function f 0\n getg r0, calls\n num r1, 1\n add r0, r0, r1\n setg calls, r0\n getg r2, answer\n retv r2\n"
         ".end\n");
    auto calls = [] {
        const VM::VarType* v = VM::GetVar(Cinder::Crc32("calls"));
        // Reads as 0 until the script has stored a number.
        return v && v->type == VM::TYPE_NUMBER ? int(v->Number()) : 0;
    };
    auto answer = [](VM::VarType v) { VM::SetVar(Cinder::Crc32("answer"), &v); };
    // Only falseMessage set: called at once although callNow is 0.
    Arch("kc", Xc("k", "kestrelcaller", Crc("message", "go") + Crc("function", "f") + Crc("falseMessage", "no")));
    ComponentContainer* c = Make("kc");
    struct Case {
        const char* what;
        VM::VarType value;
        int noMessages;
    };
    VM::VarType nil, zero, yes;
    nil.SetNil();
    zero.SetNumber(0);
    yes.Set(VM::TYPE_BOOLEAN, 1);
    int n = 0;
    // 0 counts as true here, unlike in C++, so it must not send the false message.
    for (const Case& k : {Case{"nil is false", nil, 1}, Case{"0 is true", zero, 0}, Case{"true", yes, 0}}) {
        SCOPED_TRACE(k.what);
        test_components::gLog.clear();
        answer(k.value);
        Send(c, "go");
        // No frame runs between the send and this check, so a delayed call would not be counted
        // yet.
        EXPECT_EQ(calls(), ++n) << "called at once";
        EXPECT_EQ(Count("ear", "no"), k.noMessages);
    }
    // startOn: a call at the reset and another after a load.
    Arch("ks", Xc("k", "kestrelcaller", Int("startOn", 1) + Crc("function", "f") + Int("callNow", 1)));
    // Nothing is sent to this one: making the container is enough to bring about the call.
    ComponentContainer* s = Make("ks");
    EXPECT_EQ(calls(), ++n) << "at the reset";
    // Null will do as the saved data: the test needs the load itself, which calls the function
    // again.
    Get<KestrelCallerComponent>(s)->PersistenceLoad(nullptr);
    EXPECT_EQ(calls(), ++n) << "after a load";
    // A function that does not exist calls nothing and reads as false.
    Arch("kn", Xc("k", "kestrelcaller", Crc("message", "go") + Crc("function", "missing") + Crc("falseMessage", "no")));
    test_components::gLog.clear();
    Send(Make("kn"), "go");
    EXPECT_EQ(Count("ear", "no"), 1);
}

TEST_F(LevelLogicTest, AMissionCheckLooksOnceAndSendsNothingWithoutAMission) {
    Arch("mc", Xc("m", "missioncheck", Crc("mission", "citymission") + Crc("sameMessage", "yes") +
                                              Crc("otherMessage", "no")));
    ComponentContainer* c = Make("mc");
    EXPECT_TRUE(Get<MissionCheckComponent>(c)->IsPending());
    Frames(2);
    EXPECT_FALSE(Get<MissionCheckComponent>(c)->IsPending()) << "it looked once";
    // Neither count can be negative, so a sum of 0 proves that both messages stayed unsent.
    EXPECT_EQ(Count("ear", "yes") + Count("ear", "no"), 0);
}

TEST_F(LevelLogicTest, LockOnTargetsRegisterFollowTheirObjectAndKeepTheirRegistrationInASave) {
    // The list has to exist before the container is made, because a target with startOn registers
    // while it is being created.
    LockOnMgr::Create();
    Arch("lk", Xc("l", "lockon", "<vector name=\"position\" value=\"0 2 0\"/>" + Int("startOn", 1) +
                                       Crc("start", "on") + Crc("stop", "off")));
    // The container at (5, 0, 0) plus the target's local offset (0, 2, 0) gives the world position
    // (5, 2, 0) checked below.
    ComponentContainer* c = Make("lk", 0, 0, nullptr, At(5, 0, 0));
    auto* l = Get<LockonComponent>(c);
    EXPECT_EQ(LockOnMgr::GetCount(), 1) << "registered after Init";
    Send(c, "on");
    EXPECT_EQ(LockOnMgr::GetCount(), 1) << "not listed twice";
    EXPECT_NEAR(l->GetWorldPos()->x, 5, 1e-5f);
    EXPECT_NEAR(l->GetWorldPos()->y, 2, 1e-5f);
    // A movable container carries its target along.
    c->EnableMovable();
    // The new place (7, 1, 0) with the same offset puts the target at (7, 3, 0) once a frame has
    // run.
    Mtx_t m = At(7, 1, 0);
    c->SetLocalMtx(&m);
    c->ClearMtxSetFlag();
    Frames(1);
    EXPECT_NEAR(l->GetWorldPos()->x, 7, 1e-5f);
    EXPECT_NEAR(l->GetWorldPos()->y, 3, 1e-5f);
    // Saved registered, loaded registered.
    u8 saved[4];
    l->PersistenceSave(saved);
    Send(c, "off");
    // Sent twice to show that turning off a target that is no longer listed leaves the count at 0.
    Send(c, "off");
    EXPECT_EQ(LockOnMgr::GetCount(), 0);
    l->PersistenceLoad(saved);
    EXPECT_EQ(LockOnMgr::GetCount(), 1) << "a loaded level has its target back";
    ComponentContainerMgr::DestroyContainer(c);
    ComponentContainerMgr::Flush();
    EXPECT_EQ(LockOnMgr::GetCount(), 0) << "a destroyed target leaves the list";
    // Comes after the container is destroyed, so the target could still take itself off an
    // existing list.
    LockOnMgr::Destroy();
}

// ---- interaction points, hotspots, object locks and carried objects ----------------------------------

TEST_F(LevelLogicTest, AnInteractionPointIsInUseExactlyAsLongAsItIsActivatedEachFrame) {
    Arch("ip", Xc("i", "interact", Crc("mode", "normal") + Int("startOn", 1) + Crc("activateMessage", "on") +
                                       Crc("deactivateMessage", "off") + Crc("turnOffMessage", "x") +
                                       Crc("Sound", "a")));
    ComponentContainer* c = Make("ip");
    auto* ip = Get<InteractComponent>(c);
    EXPECT_TRUE(ip->IsOn()) << "startOn";
    EXPECT_EQ(ip->Activate(int(K("hold")), nullptr), 0) << "another mode is refused";
    EXPECT_FALSE(ip->IsActive());
    // Activate has to be repeated before each frame to keep the use going; two rounds in a row
    // count as one use.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ip->Activate(int(K("normal")), nullptr), 1);
        Frames(1);
    }
    EXPECT_EQ(Count("ear", "on"), 1) << "two frames of activation: one start";
    EXPECT_EQ(Count("ear", "off"), 0);
    // No Activate came before this frame, which is what ends the use and sends "off".
    Frames(1);
    EXPECT_EQ(Count("ear", "off"), 1) << "the first frame without: the use ends";
    Frames(3);
    EXPECT_EQ(Count("ear", "off"), 1);
    // Turned off in use: no deactivate message.
    ip->Activate(int(K("normal")), nullptr);
    // Turned off before a frame has run since Activate, so the later frames have no use left to
    // end. The count of 1 below is the earlier "off".
    Send(c, "x");
    Frames(2);
    EXPECT_FALSE(ip->IsActive());
    EXPECT_EQ(Count("ear", "off"), 1);
    // The last interacter: nil after an activation without a person (the player's contact activation).
    Load(".function who 1\n getg r1, interact_lastinteracter\n move r3, r0\n call r1, 3, 1, r2\n retv r2\n.end\n");
    const VM::VarType table = *VM::GetStack(0);
    VM::VarType arg;
    VM::SetTable(&arg, ip->GetKestrelTable());
    EXPECT_EQ(Call("who", {arg}).type, VM::TYPE_NIL);
    // The carried object's function has a name of its own: called on an interaction point it reads
    // nothing of the wrong object.
    Arch("co", Xc("c", "carryobject", ""));
    // Fetched for its effect, not its value, before the script that names the carry object's
    // function is loaded.
    Get<CarryObjectComponent>(Make("co"))->GetKestrelClass();
    Load(".function whose 1\n getg r1, carryobject_lastinteracter\n move r3, r0\n call r1, 3, 1, r2\n retv r2\n.end\n",
         "carry.ds");
    // The argument is still the interaction point's table, not a carried object's, and the answer
    // must be nil.
    EXPECT_EQ(Call("whose", {arg}).type, VM::TYPE_NIL);
    (void)table;
}

TEST_F(LevelLogicTest, AHotspotsAreaIsARingSectorOpenTowardItsZAxis) {
    // The two cosine fields are given in degrees here: 60 to either side of the z axis. The ring
    // runs from 1 to 3 units out and the height from -1 to 2.
    Arch("hs", Xc("h", "hotspot", Int("startOn", 1) + Float("minDistance", 1) + Float("maxDistance", 3) +
                                      Float("rightCosine", 60) + Float("leftCosine", 60) + Float("maxHeight", 2) +
                                      Float("minHeight", -1)));
    // Placed away from the origin, so a test that ignored the object's position would fail; the
    // cases' points are offsets from (10, 0, 10).
    ComponentContainer* c = Make("hs", 0, 0, nullptr, At(10, 0, 10));
    auto* hs = Get<HotspotComponent>(c);
    struct Case {
        const char* what;
        V_t at;
        bool inside;
    } cases[] = {
        {"0.5 in front: too near", V_t{{10, 0, 10.5f}}, false},
        {"2 in front", V_t{{10, 0, 12}}, true},
        {"4 in front: too far", V_t{{10, 0, 14}}, false},
        {"2 behind", V_t{{10, 0, 8}}, false},
        {"2 to the side (90 degrees, beyond 60)", V_t{{12, 0, 10}}, false},
        {"too high", V_t{{10, 3, 12}}, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(hs->TstArea(&k.at), k.inside) << k.what;
    // A person angle beyond pi is wrapped by one turn.
    Arch("hs2", Xc("h", "hotspot", "<transform name=\"personPlacement\" pos=\"0 0 0\" quat=\"0 0 0 1\"/>"));
    // With no rotation the person faces +z, which reads as a quarter turn, pi / 2, so angle 0 does
    // not lie along z.
    EXPECT_NEAR(Get<HotspotComponent>(Make("hs2"))->GetPersonAngle(), 1.5707964f, 1e-5f) << "facing +z";
}

TEST_F(LevelLogicTest, AnObjectLockHoldsEachKindOnceAndForceUnlockAllLetsEveryLockGo) {
    Arch("ol", Xc("o", "objectlock", Crc("lockMessage", "on") + Crc("unlockMessage", "off")));
    ComponentContainer* c = Make("ol");
    auto* lock = Get<ObjectLockComponent>(c);
    // The count right after creation is the reference, so the checks do not depend on how many
    // locks a new container starts with.
    const int base = c->GetLockCount();
    EXPECT_TRUE(lock->IsDead());
    Send(c, "on");
    Send(c, "on");
    EXPECT_EQ(c->GetLockCount(), base + 1) << "one lock per kind";
    lock->DistanceLock();
    EXPECT_EQ(c->GetLockCount(), base + 2);
    EXPECT_FALSE(lock->IsDead());
    // "off" gives back the message lock alone, although "on" was heard twice; the distance lock is
    // a kind of its own.
    Send(c, "off");
    EXPECT_EQ(c->GetLockCount(), base + 1) << "the distance lock still holds it";
    lock->MessageLock();
    // A child with a lock of its own, so the forced unlock has to go below the top containers.
    ComponentContainer* child = Make("ol", 0, 0, c);
    Get<ObjectLockComponent>(child)->MessageLock();
    ObjectLockComponent_ForceUnlockAll();
    EXPECT_EQ(c->GetLockCount(), base) << "both kinds released";
    EXPECT_EQ(Get<ObjectLockComponent>(child)->GetLockFlags(), 0u) << "every level walked";
    u8 saved[4];
    lock->MessageLock();
    lock->PersistenceSave(saved);
    // Lets the lock go after saving, so the flag checked below can come from the load alone.
    lock->ForceUnlock();
    lock->PersistenceLoad(saved);
    EXPECT_EQ(lock->GetLockFlags(), u32(ObjectLockComponent::LOCK_MESSAGE)) << "the message lock is saved";
    // Releases the loaded lock so that it does not keep the container held after the test.
    lock->ForceUnlock();
}

// The file lock goes with the object: locked again after an unlock, the object still holds its file
// (and each descendant its own) once, and the file is free once the object is gone.
TEST_F(LevelLogicTest, AnObjectLockedAgainHoldsItsFileOnceAndLetsItGoWithTheObject) {
    // Static because a lambda without captures, as a plain function pointer needs, can still reach
    // it. It is set to 0 separately, since a static is initialized once per process.
    static int sLocks;
    sLocks = 0;
    // The hook is shared by all containers, so the old one is kept here and put back at the end of
    // the test.
    const ComponentContainer::LockFileFn before = ComponentContainer::mpLockFileFn;
    ComponentContainer::mpLockFileFn = [](unsigned file, int lock) {
        // Counts holds, not calls: a lock adds 1 and an unlock takes 1 away, and other files are
        // ignored.
        if (file == K("level07")) sLocks += lock ? 1 : -1;
    };
    Arch("olf", Xc("o", "objectlock",
                   Crc("lockMessage", "on") + Crc("unlockMessage", "off") + Crc("fileKey", "level07")));
    Arch("part", "");
    ComponentContainer* c = Make("olf");
    Make("part", 0, 0, c);
    for (int round = 0; round < 3; ++round) {
        Send(c, "on");
        // One hold for the object and one for its child. If each "on" added to them, the second
        // round would already show 4.
        EXPECT_EQ(sLocks, 2) << "the object and its part, round " << round;
        Send(c, "off");
    }
    // The counting hook is still in place while the container goes, so the unlocks made on
    // destruction bring the count back to 0.
    ComponentContainerMgr::DestroyContainer(c);
    ComponentContainerMgr::Flush();
    EXPECT_EQ(sLocks, 0) << "the file is free";
    ComponentContainer::mpLockFileFn = before;
}

TEST_F(LevelLogicTest, ACarriedObjectHasOneOwnerAndRunsItsStages) {
    Arch("co", Xc("c", "carryobject", Crc("kind", "crate")));
    ComponentContainer* c = Make("co");
    auto* carry = Get<CarryObjectComponent>(c);
    // Two persons who serve just as owners to tell apart; the object compares who asks.
    PersonSim first, second;
    const int base = c->GetLockCount();
    EXPECT_EQ(carry->OwnershipAquire(&first), 1);
    EXPECT_EQ(c->GetLockCount(), base + 1) << "ownership locks the container";
    EXPECT_EQ(carry->OwnershipAquire(&second), 0) << "one owner at a time";
    // A person who is not the owner cannot give the object up, so the first one keeps it.
    EXPECT_EQ(carry->OwnershipRelease(&second), 0);
    std::vector<int> codes;
    // The callback is a plain function without captures, so it reaches the local vector through
    // this static pointer.
    static std::vector<int>* sCodes;
    sCodes = &codes;
    carry->SetCallback([](PersonSim*, int code, u32) { sCodes->push_back(code); });
    // No equip animation: straight back to holding, without "show".
    carry->Equip(1);
    // Asked before a frame has run, while the equip stage is still current. After the frame the
    // same call is accepted.
    EXPECT_EQ(carry->Use(), 0) << "busy equipping";
    Frames(1);
    EXPECT_EQ(carry->GetStage(), 0);
    EXPECT_EQ(Count("ear", "show"), 0);
    EXPECT_EQ(carry->Use(), 1);
    Frames(1);
    EXPECT_EQ(carry->GetStage(), 0) << "no use animation: back to holding";
    carry->Unequip(0);
    EXPECT_EQ(carry->Use(), 0) << "busy putting it away";
    Frames(3);
    // Stage 0 is holding, and 101 is where the object stands once it has been put away.
    EXPECT_EQ(carry->GetStage(), 101);
    // Comparing the whole vector shows that putting away was reported once and that the equip and
    // use before it reported nothing.
    EXPECT_EQ(codes, std::vector<int>{CarryObjectComponent::PUT_AWAY});
    EXPECT_EQ(carry->OwnershipRelease(&first), 1);
    // Giving up ownership also returns the container lock taken with it, so the count is back at
    // the reference.
    EXPECT_EQ(c->GetLockCount(), base);
    EXPECT_EQ(carry->OwnershipAquire(&second), 1) << "free again";
    // Leaves the object without an owner, so no ownership lock is held when the container is torn
    // down.
    carry->OwnershipRelease(&second);
}
