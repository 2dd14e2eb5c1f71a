// The script manager: timers, delayed calls, the clock and the built-in functions.
#include "core/script/script_mgr.h"

#include <iterator>

#include "core/dyn_array.h"
#include "core/queue.h"
#include "tests/core/script/script_fixture.h"

namespace {

// Drives the script manager frame by frame and reads what happened from globals that the test
// scripts write. Frame collects garbage first and then calls Update, which runs timers and queued
// calls, so an object a test needs across frames must have a counted holder. Global and Timers
// show the script's counters and the length of the timer list. Other tests call built-in functions
// by name, or use the clock, constant globals and position tables directly.
class ScriptMgrTest : public ScriptTest {
  protected:
    float Global(const char* name) {
        VM::VarType* v = VM::GetVar(Cinder::Crc32(name));
        // A counter that no script has set yet reads as 0, so tests can compare it before the
        // first firing.
        return v && v->type == VM::TYPE_NUMBER ? v->Number() : 0.0f;
    }
    int Timers() const { return DynArray_NumElements(DScriptMgr::mpTimerFuncs); }
    // One frame as the root job runs it.
    void Frame(float dt) {
        VM::CollectGarbage();
        DScriptMgr::Update(dt);
    }
};

// tick counts into a global; start(name, period, repeat) makes a timer that calls it.
const char* kTimerScript = R"(
.function tick
    getg r0, ticks
    num r1, 1
    add r0, r0, r1
    setg ticks, r0
    ret
.end
.function tock
    getg r0, tocks
    num r1, 1
    add r0, r0, r1
    setg tocks, r0
    ret
.end
.function starttick 2
    move r2, r1
    move r1, r0
    getg r3, createtimer
    getg r4, tick
    move r5, r1
    move r6, r2
    call r3, 4, 3, r0
    retv r0
.end
.function starttock 2
    move r2, r1
    move r1, r0
    getg r3, createtimer
    getg r4, tock
    move r5, r1
    move r6, r2
    call r3, 4, 3, r0
    retv r0
.end
)";

TEST_F(ScriptMgrTest, TimerFiresAfterItsPeriodThenRepeatsAndGoes) {
    Load(kTimerScript);
    VM::VarType t = Call("starttick", {Num(1), Num(3)});
    ASSERT_EQ(t.type, VM::TYPE_TABLE);
    std::vector<int> firedAt;
    for (int frame = 1; frame <= 16; ++frame) {
        float before = Global("ticks");
        Frame(0.25f);
        // Firings four frames apart show that the time left over is carried on: 1.25 s at frame 5
        // leaves 0.25 s, which passes 1 s again at frame 9. Starting from 0 each time would give
        // frames 5, 10 and 15.
        if (Global("ticks") != before) firedAt.push_back(frame);
        if (frame == 12) {
            EXPECT_EQ(Timers(), 1);
        }
        if (frame == 13) {
            EXPECT_EQ(Timers(), 0) << "deleted in the frame of its third firing";
        }
    }
    // 1 s has accumulated after frame 4; the period must be passed, not reached.
    EXPECT_EQ(firedAt, (std::vector<int>{5, 9, 13}));
}

// A repeat count past the 16-bit range, either way, keeps the timer firing, never wrapped to one or
// two firings.
TEST_F(ScriptMgrTest, ARepeatCountPastTheShortRangeKeepsTheTimerFiring) {
    Load(kTimerScript);
    // Cut to 16 bits, 65537 and -65535 would both become 1, and 65538 and -65534 would become 2,
    // so those timers would stop after a frame or two.
    const float repeats[] = {65537.0f, 65538.0f, 1e9f, -65535.0f, -65534.0f, -1e9f};
    for (float repeat : repeats)
        Call("starttick", {Num(0.1f), Num(repeat)});
    for (int i = 0; i < 8; ++i)
        Frame(0.25f);
    // A timer fires at most once per frame, however many periods the step covers: 2 s hold twenty
    // periods of 0.1 s, yet eight frames give 8 firings for each timer.
    EXPECT_EQ(Global("ticks"), 8.0f * std::size(repeats)) << "each fires every frame";
    EXPECT_EQ(Timers(), int(std::size(repeats)));
}

TEST_F(ScriptMgrTest, TimersMadeDuringAPauseRunThroughIt) {
    Load(kTimerScript);
    Call("starttick", {Num(0.5f), Num(0)});
    DScriptMgr::Pause(1);
    Call("starttock", {Num(0.5f), Num(0)});
    for (int i = 0; i < 6; ++i)
        Frame(0.25f);
    EXPECT_EQ(Global("ticks"), 0.0f);
    // The timer passes 0.5 s at frame 3 with 0.75 s, keeps 0.25 s, and passes it again at frame 5.
    EXPECT_EQ(Global("tocks"), 2.0f);
    DScriptMgr::Pause(0);
    // A count of -1 would swallow the next Pause(1), which would then only bring it back to 0.
    DScriptMgr::Pause(0); // never below 0
    EXPECT_EQ(DScriptMgr::mvPauseRefCount, 0);
    for (int i = 0; i < 3; ++i)
        Frame(0.25f);
    // Three frames add up to 0.75 s and one firing, so none of the 1.5 s spent paused was credited
    // to this timer.
    EXPECT_EQ(Global("ticks"), 1.0f);
}

TEST_F(ScriptMgrTest, DestroyedTimerStopsAndItsQueuedCallGoes) {
    // The destroy function is read from the timer's own table. The call frame starts at slot 0, so
    // the table already in r0 is its argument.
    Load(kTimerScript + std::string(R"(
.function kill 1
    getf r1, r0, destroy
    call r1, 0, 1, -1
    ret
.end
)"));
    VM::VarType t = Call("starttick", {Num(0.1f), Num(0)});
    // The global is a counted holder, which keeps the table through the collections in Frame and
    // after the timer is gone.
    VM::SetVar(Cinder::Crc32("timer"), &t);
    for (int i = 0; i < 3; ++i)
        Frame(0.25f);
    float ticks = Global("ticks");
    EXPECT_EQ(ticks, 3.0f);
    // A firing queued, then the timer destroyed before the frame's calls run.
    DScriptMgr::DelayedCall(Cinder::Crc32("tick"), 0, 0);
    Call("kill", {*VM::GetVar(Cinder::Crc32("timer"))});
    // The call queued by hand names only the function, not the timer, and destroying the timer
    // still takes it out of the queue.
    EXPECT_EQ(DScriptMgr::mpDelayedCallQueue->count, 0);
    Frame(0.25f);
    EXPECT_EQ(Timers(), 0);
    EXPECT_EQ(Global("ticks"), ticks);
    // The timer's table outlives it; destroy on it does nothing now.
    Call("kill", {*VM::GetVar(Cinder::Crc32("timer"))});
    EXPECT_EQ(NewErrors(), 0u);
}

void QueueSecond(int, int) {
    // This runs as a native called by "first", so the new call arrives while the manager is
    // working through the queue.
    DScriptMgr::DelayedCall(Cinder::Crc32("second"), 0, VM::GetSafeStackIndex());
}

TEST_F(ScriptMgrTest, DelayedCallsRunInOrderAndThoseTheyQueueRunInTheSameFrame) {
    DScriptMgr::AddFunction("queuesecond", 0, QueueSecond, nullptr);
    Load(R"(
.function log 1
    getg r1, order
    num r2, 10
    mul r1, r1, r2
    add r1, r1, r0
    setg order, r1
    ret
.end
.function first
    getg r1, log
    num r2, 1
    call r1, 2, 1, -1
    getg r1, queuesecond
    call r1, 2, 0, -1
    ret
.end
.function second
    getg r1, log
    num r2, 2
    call r1, 2, 1, -1
    ret
.end
)");
    VM::VarType zero = Num(0);
    VM::SetVar(Cinder::Crc32("order"), &zero);
    // The queued "log" takes its one argument from slot 0, so the value must be there before
    // DelayedCall.
    VM::SetNumber(0, 3);
    DScriptMgr::DelayedCall(Cinder::Crc32("first"), 0, 0);
    DScriptMgr::DelayedCall(Cinder::Crc32("log"), 1, 0);
    Frame(1 / 60.0f);
    // Each log call multiplies by ten and adds its digit, so the digits give the order: 1, then
    // 13, then 132. Had "second" run at once instead of joining the end of the queue, the result
    // would be 123.
    EXPECT_EQ(Global("order"), 132.0f);
    EXPECT_EQ(DScriptMgr::mpDelayedCallQueue->count, 0);
}

TEST_F(ScriptMgrTest, FullQueueRefusesWithAReportAndHoldsNothing) {
    Load(".function f 1\n ret\n.end\n");
    VM::VMObject* text = VM::NewString("argument");
    VM::SetString(0, text);
    for (int i = 0; i < DScriptMgr::kMaxDelayedCalls; ++i)
        DScriptMgr::DelayedCall(Cinder::Crc32("f"), 1, 0);
    // Each of the 100 queued calls counts one hold on its argument. The stack slot counts none,
    // which is why the sum is exactly 100.
    EXPECT_EQ(text->refCount, 100);
    EXPECT_EQ(NewErrors(), 0u);
    DScriptMgr::DelayedCall(Cinder::Crc32("f"), 1, 0);
    EXPECT_EQ(NewErrors(), 1u);
    EXPECT_EQ(text->refCount, 100) << "the refused call counts nothing";
    // The queue is still full here, but an unknown function is what gets reported.
    DScriptMgr::DelayedCall(Cinder::Crc32("nosuch"), 0, 0);
    EXPECT_STREQ(
        VM::LastError(),
        "DScriptMgr::DelayedCall - Error, function '' could not be found or isn't a valid function\n");
    DScriptMgr::Flush();
    // Flush gives back the queue's holds. The object can still be read because it is not freed
    // before the collection that follows.
    EXPECT_EQ(text->refCount, 0);
    VM::CollectGarbage();
}

TEST_F(ScriptMgrTest, ClockCountsWholeMillisecondsPerFrame) {
    for (int i = 0; i < 60; ++i)
        DScriptMgr::Update(1 / 60.0f);
    // Each step of 16.67 ms counts as 16 ms and the fraction is dropped, not carried: 60 * 16 =
    // 960 ms.
    EXPECT_FLOAT_EQ(Call("timestamp").Number(), 0.96f);
}

TEST_F(ScriptMgrTest, BuiltIns) {
    // This is the marker that Call puts in the result slot beforehand. Getting it back means the
    // native wrote no result at all, which differs from returning Nil.
    const VM::VarType nothing = [] {
        VM::VarType v{};
        v.Set(VM::TYPE_USERDATA, 0xDEADBEEF);
        return v;
    }();
    auto same = [](const VM::VarType& a, const VM::VarType& b) {
        return a.type == b.type && a.value == b.value;
    };
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(Call("irandom", {Num(1)}).Number(), 1.0f);
        float r = Call("irandom", {Num(10)}).Number();
        EXPECT_TRUE(r >= 1 && r <= 10 && r == float(int(r))) << r;
        float big = Call("irandom", {Num(100)}).Number();
        EXPECT_TRUE(big >= 1 && big <= 100) << big;
        float u = Call("random").Number();
        EXPECT_TRUE(u >= 0 && u <= 1) << u;
    }
    unsigned before = VM::ErrorCount();
    EXPECT_TRUE(same(Call("irandom", {Num(0)}), nothing));
    EXPECT_STREQ(VM::LastError(), "Parameter to irandom, must be a integer greater than 0");
    EXPECT_TRUE(same(Call("irandom", {Str("x")}), nothing));
    EXPECT_STREQ(VM::LastError(), "Syntax is irandom(max)");
    EXPECT_EQ(VM::ErrorCount(), before + 2);

    // The round results fit adding 0.5 and then dropping the fraction: -2.5 becomes -2.0, and -1.7
    // becomes -1.2 and so -1. mod works on whole numbers and keeps the sign of the first, so 7.9
    // counts as 7. The divisors 0 and -1 (with the lowest 32-bit integer) would be undefined for a
    // plain C++ remainder, and must give 0. Angles are in degrees.
    struct Case {
        const char* fn;
        float a, b, result;
    } cases[] = {{"round", 2.5f, 0, 3},
                 {"round", -2.5f, 0, -2},
                 {"round", -1.7f, 0, -1},
                 {"mod", -7, 3, -1},
                 {"mod", 7.9f, 2, 1},
                 {"mod", 1, 0, 0},
                 {"mod", -2147483648.0f, -1, 0},
                 {"fmod", 7.5f, 2, 1.5f},
                 {"cos", 60, 0, 0.5f},
                 {"sin", 30, 0, 0.5f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(Call(c.fn, {Num(c.a), Num(c.b)}).Number(), c.result, 1e-6f)
            << c.fn << " " << c.a << " " << c.b;
    }
    before = VM::ErrorCount();
    EXPECT_EQ(Call("mod", {Str("a"), Num(2)}).type, VM::TYPE_NUMBER) << "reports and goes on";
    EXPECT_EQ(VM::ErrorCount(), before + 1);

    VM::VarType key = Call("crc32", {Str("Name")});
    EXPECT_EQ(key.type, VM::TYPE_USERDATA);
    // Case does not matter in a key: "Name" gives the same one as "name".
    EXPECT_EQ(key.value, u32(Cinder::Crc32("name")));
    EXPECT_TRUE(same(Call("crc32", {Num(1)}), nothing));

    VM::VMObject* a = VM::NewTable(nullptr);
    VM::VMObject* b = VM::NewTable(nullptr);
    VM::VarType three = Num(3), four = Num(4);
    VM::SetTableVar(a, Cinder::Crc32("x"), &three);
    VM::SetTableVar(b, Cinder::Crc32("y"), &four);
    VM::VarType ta, tb;
    VM::SetTable(&ta, a);
    VM::SetTable(&tb, b);
    // The points are (3, 0, 0) and (0, 4, 0), so the distance is the root of 9 + 16.
    EXPECT_NEAR(Call("vdist", {ta, tb}).Number(), 5.0f, 1e-3f) << "missing coordinates count as 0";
    EXPECT_TRUE(same(Call("vdist", {ta, Num(1)}), nothing));

    EXPECT_EQ(Call("istable", {ta}).value, 1u);
    EXPECT_EQ(Call("isuserdata", {key}).value, 1u);
    EXPECT_EQ(Call("iscreated", {ta}).value, 0u);
    EXPECT_EQ(Call("iscreated", {Num(1)}).value, 0u);
    EXPECT_EQ(Call("print", {Num(1), Num(2)}).type, VM::TYPE_NIL);
    VM::CollectGarbage();
}

TEST_F(ScriptMgrTest, ConstantGlobalsSurviveUnloadUntilAssignedAgain) {
    Load(R"(
.function init
    num r0, 3
    setg lives, r0
    getg r1, crc32
    str r3, "lives"
    call r1, 3, 1, r2
    getg r1, setvarconstant
    move r3, r2
    call r1, 3, 1, -1
    getg r0, lives
    setg copy, r0        ; the flag goes with the copy
    ret
.end
)",
         "init.ds");
    Call("init");
    DScriptMgr::UnloadScript("init.ds", 0);
    ASSERT_NE(VM::GetVar(Cinder::Crc32("lives")), nullptr);
    ASSERT_NE(VM::GetVar(Cinder::Crc32("copy")), nullptr);
    VM::VarType four = Num(4);
    // Assigning a plain value replaces the constant flag along with the old number, so the next
    // unload takes the global away.
    VM::SetVar(Cinder::Crc32("lives"), &four);
    DScriptMgr::UnloadScript("init.ds", 0);
    EXPECT_EQ(VM::GetVar(Cinder::Crc32("lives")), nullptr);
    Call("setvarconstant", {Num(1)});
    EXPECT_STREQ(VM::LastError(), "DScriptMgr::DSetVarConstant, Error, syntax is variable(crc)");
}

TEST_F(ScriptMgrTest, PositionTables) {
    V_t p{{1, 2, 3}};
    VM::VMObject* t = DScriptMgr::PosAngle2Table(&p, 90);
    V_t q{};
    float angle = 0;
    DScriptMgr::Table2PosAngle(t, &q, &angle);
    EXPECT_EQ(q.x, 1);
    EXPECT_EQ(q.y, 2);
    EXPECT_EQ(q.z, 3);
    // The angle goes in as degrees and comes out as radians: 90 becomes half of pi.
    EXPECT_FLOAT_EQ(angle, 1.5707964f);
    // q and angle still hold the values read above, so the zeros show that absent fields are
    // written as 0 and not skipped.
    DScriptMgr::Table2PosAngle(VM::NewTable(nullptr), &q, &angle);
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(angle, 0);
    VM::CollectGarbage();
}

} // namespace
