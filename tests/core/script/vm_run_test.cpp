// The interpreter, through small assembled scripts.
#include <cstring>

#include "core/endian.h"
#include "tests/core/script/script_fixture.h"

namespace {

// Assembles small scripts, runs them through the interpreter and checks the returned value, the
// number of errors reported and the state of the machine afterwards. A table of short bodies
// covers values, comparisons and refused operations; the tests after it cover jumps, call frames,
// nesting limits, natives, object lifetime and RunCode. Most checks go through Call, which clears
// the way by marking the result slot first, so a Nil result was really written. ExpectIdle then
// confirms that base, stack pointer and call stack are back at rest.
class VMRunTest : public ScriptTest {};

// Each body is wrapped in a function f that ends by returning r0. Only the field that fits the
// result type is compared, so text may be null unless a String is expected.
struct Case {
    const char* name;
    const char* body; // instructions of function f, which returns r0
    s16 type;
    float number;     // Number result, or Boolean 0/1
    const char* text; // String result
};

const Case kCases[] = {
    {"three characters of text", R"(str r0, "abc")", VM::TYPE_STRING, 0, "abc"},
    {"four characters of text", R"(str r0, "abcd")", VM::TYPE_STRING, 0, "abcd"},
    {"1 = 1.0", "num r1, 1\n num r2, 1.0\n eq r0, r1, r2", VM::TYPE_BOOLEAN, 1, nullptr},
    {"equal texts in two objects", "str r1, \"x\"\n str r2, \"x\"\n eq r0, r1, r2", VM::TYPE_BOOLEAN, 1,
     nullptr},
    {"two tables of equal content", "newtable r1\n newtable r2\n eq r0, r1, r2", VM::TYPE_BOOLEAN, 0,
     nullptr},
    {"a table equals itself", "newtable r1\n move r2, r1\n eq r0, r1, r2", VM::TYPE_BOOLEAN, 1, nullptr},
    {"Nil = Nil", "nil r1\n nil r2\n eq r0, r1, r2", VM::TYPE_BOOLEAN, 1, nullptr},
    {"Nil != false", "nil r1\n bool r2, false\n ne r0, r1, r2", VM::TYPE_BOOLEAN, 1, nullptr},
    {"1 != \"1\"", "num r1, 1\n str r2, \"1\"\n ne r0, r1, r2", VM::TYPE_BOOLEAN, 1, nullptr},
    {"abc < abd", "str r1, \"abc\"\n str r2, \"abd\"\n lt r0, r1, r2", VM::TYPE_BOOLEAN, 1, nullptr},
    {"2 < 10", "num r1, 2\n num r2, 10\n lt r0, r1, r2", VM::TYPE_BOOLEAN, 1, nullptr},
    {"\"2\" > \"10\"", "str r1, \"2\"\n str r2, \"10\"\n gt r0, r1, r2", VM::TYPE_BOOLEAN, 1, nullptr},
    {"NaN orders neither way",
     "num r1, 0x7fc00000\n num r2, 1\n lt r3, r1, r2\n gt r4, r1, r2\n or r0, r3, r4", VM::TYPE_BOOLEAN, 0,
     nullptr},
    {"0 and the empty text are true", "num r1, 0\n str r2, \"\"\n and r0, r1, r2", VM::TYPE_BOOLEAN, 1,
     nullptr},
    {"not Nil", "nil r1\n not r0, r1", VM::TYPE_BOOLEAN, 1, nullptr},
    {"arithmetic", "num r1, 7\n num r2, 2\n sub r3, r1, r2\n mul r3, r3, r2\n div r0, r3, r2",
     VM::TYPE_NUMBER, 5, nullptr},
    {"division by zero", "num r1, 1\n num r2, 0\n div r0, r1, r2", VM::TYPE_NUMBER, __builtin_inff(),
     nullptr},
    {"2.004 in text", "str r1, \"\"\n num r2, 2.004\n cat r0, r1, r2", VM::TYPE_STRING, 0, "2"},
    {"2.5 in text", "num r1, 2.5\n str r2, \"|\"\n cat r0, r1, r2", VM::TYPE_STRING, 0, "2.500000|"},
    {"-0.001 in text", "str r1, \"\"\n num r2, -0.001\n cat r0, r1, r2", VM::TYPE_STRING, 0, "0"},
    {"2.999 in text", "str r1, \"\"\n num r2, 2.999\n cat r0, r1, r2", VM::TYPE_STRING, 0, "2.999000"},
    {"opcodes 36 and above do nothing",
     "num r0, 4\n .word 36\n .word 0x7f000024\n .word 255\n .word 0xffffffff", VM::TYPE_NUMBER, 4, nullptr},
    {"fields and indices meet",
     "newtable r1\n num r2, 9\n setf r1, name, r2\n str r3, \"NAME\"\n geti r0, r1, r3", VM::TYPE_NUMBER, 9,
     nullptr},
    {"absent field", "newtable r1\n num r0, 1\n getf r0, r1, nothing", VM::TYPE_NIL, 0, nullptr},
    {"copy of an absent global stores Nil",
     "num r1, 1\n setg dst, r1\n copyg dst, nosuchglobal\n getg r0, dst", VM::TYPE_NIL, 0, nullptr},
    // no defined behaviour: reported, Nil
    {"calling a Number", "num r1, 3\n num r0, 1\n call r1, 2, 0, r0", VM::TYPE_NIL, 0, nullptr},
    {"indexing a Boolean", "bool r1, 1\n num r0, 1\n getf r0, r1, x", VM::TYPE_NIL, 0, nullptr},
    {"concatenating a table", "newtable r1\n str r2, \"a\"\n cat r0, r2, r1", VM::TYPE_NIL, 0, nullptr},
    {"ordering text against a number", "str r1, \"a\"\n num r2, 1\n lt r0, r1, r2", VM::TYPE_NIL, 0, nullptr},
    {"iterating a Number", "num r1, 1\n iter r2, r1, r0", VM::TYPE_NIL, 0, nullptr},
};

TEST_F(VMRunTest, EdgeCases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each round loads f again under the same file name, so the newest body is the one that
        // runs.
        Load(std::string(".function f\n ") + c.body + "\n retv r0\n.end\n");
        unsigned before = VM::ErrorCount();
        VM::VarType r = Call("f");
        EXPECT_EQ(r.type, c.type) << VM::apzTypes[r.type];
        if (c.type == VM::TYPE_NUMBER) {
            EXPECT_EQ(r.Number(), c.number);
        } else if (c.type == VM::TYPE_BOOLEAN) {
            EXPECT_EQ(r.value, u32(c.number));
        } else if (c.type == VM::TYPE_STRING) {
            EXPECT_EQ(Text(r), c.text);
        }
        // The expected error is found from words in the case's name, so renaming a case or adding
        // a refused operation has to keep these phrases in step.
        bool reported = std::strstr(c.name, "calling a") || std::strstr(c.name, "indexing a") ||
                        std::strstr(c.name, "concatenating") || std::strstr(c.name, "ordering text") ||
                        std::strstr(c.name, "iterating a");
        EXPECT_EQ(VM::ErrorCount() - before, reported ? 1u : 0u) << VM::LastError();
        // A refused operation must leave the machine at rest as well, or the next case would start
        // from a wrong frame.
        ExpectIdle();
        VM::CollectGarbage();
    }
}

TEST_F(VMRunTest, InlineTextTakesWholeWordsAfterItsInstruction) {
    // The text takes its closing zero byte along and is filled up to whole words: "abc" needs 4
    // bytes and one word, "abcd" needs 5 and so two.
    for (auto [text, words] : {std::pair{"abc", 1u}, {"abcd", 2u}, {"", 1u}, {"abcdefg", 2u}}) {
        std::vector<uint8_t> image =
            ScriptAsm_Build(std::string(".function f\n str r0, \"") + text + "\"\n.end\n");
        // This is 8 bytes of file header, 12 of record header, one instruction word and the text:
        // 28 bytes for "abc".
        ASSERT_EQ(image.size(), 8 + 12 + 4 * (1 + words));
        EXPECT_EQ(ReadBE32(image.data() + 16), 1 + words) << text;
    }
}

TEST_F(VMRunTest, JumpToWordZeroRestartsTheFunction) {
    Load(R"(
.function f
    getg r0, count      ; word 0
    num r1, 1
    add r0, r0, r1
    setg count, r0
    num r2, 3
    lt r3, r0, r2
    jt r3, 0
    retv r0
.end
)");
    VM::VarType zero = Num(0);
    VM::SetVar(Cinder::Crc32("count"), &zero);
    // Word 0 is an ordinary jump target. The count goes 1, 2, 3, and the jump is taken while it is
    // below 3.
    EXPECT_EQ(Call("f").Number(), 3.0f);
}

TEST_F(VMRunTest, ResultSlotMinusOneLeavesTheCallersSlotsAlone) {
    Load(R"(
.function callee
    num r0, 42
    retv r0
.end
.function f
    getg r1, callee
    num r0, 5
    num r2, 6
    call r1, 3, 0, -1       ; its frame starts at r3, which it sets; no result comes back
    getg r1, random
    call r1, 3, 0, -1       ; nor from a native
    add r0, r0, r2
    retv r0
.end
)");
    // The sum is 5 + 6. If the callee's 42 had landed in r0 the answer would be 48, and a result
    // from random would shift it too.
    EXPECT_EQ(Call("f").Number(), 11.0f);
}

TEST_F(VMRunTest, IterationInScript) {
    Load(R"(
.function f
    newtable r1
    num r2, 1
    setf r1, a, r2
    num r2, 2
    setf r1, b, r2
    num r2, 4
    setf r1, c, r2
    num r0, 0
    iter r3, r1, r4
loop:
    jf r3, done
    add r0, r0, r4
    next r3, r4
    jmp loop
done:
    retv r0
.end
)");
    // The values 1, 2 and 4 add up to 7 in whatever order the table yields them, and a skipped
    // entry changes the sum. The loop ends when r3 turns false.
    EXPECT_EQ(Call("f").Number(), 7.0f);
}

// fib(n), recursive: the frame of each call starts at r5.
const char* kFib = R"(
.function fib 1
    num r1, 2
    lt r2, r0, r1
    jf r2, recurse
    retv r0
recurse:
    getg r3, fib
    num r1, 1
    sub r5, r0, r1
    call r3, 5, 1, r1
    num r2, 2
    sub r5, r0, r2
    call r3, 5, 1, r2
    add r0, r1, r2
    retv r0
.end
)";

TEST_F(VMRunTest, RecursionReturnsTheMachineIdle) {
    Load(kFib);
    // The chain from fib(15) down to fib(1) is 15 calls deep, within the limit of 16. Frames start
    // at r5, so the first result kept in r1 survives the second call.
    EXPECT_EQ(Call("fib", {Num(15)}).Number(), 610.0f);
    EXPECT_EQ(NewErrors(), 0u);
    ExpectIdle();
}

TEST_F(VMRunTest, SeventeenthNestedCallIsRefused) {
    Load(kFib);
    // fib(17) nests 17 calls: the deepest ones are refused and yield Nil, nothing else breaks.
    Call("fib", {Num(17)});
    // Two calls stand at depth 17: the fib(1) and fib(0) made by the fib(2) at depth 16.
    EXPECT_GT(NewErrors(), 0u);
    EXPECT_NE(std::string(VM::LastError()).find("nested deeper than 16"), std::string::npos)
        << VM::LastError();
    ExpectIdle();
}

TEST_F(VMRunTest, FramePastTheLastSlotIsRefused) {
    // Each call moves the frame up 200 slots: the second frame would reach past slot 383.
    Load(R"(
.function deep
    getg r1, deep
    num r200, 1
    call r1, 200, 1, r0
    retv r0
.end
)");
    VM::VarType r = Call("deep");
    EXPECT_EQ(r.type, VM::TYPE_NIL);
    EXPECT_NE(std::string(VM::LastError()).find("would leave the stack"), std::string::npos)
        << VM::LastError();
    // Slots named far beyond the stack fit no frame: the file is refused at load, never run.
    const std::vector<uint8_t> far = ScriptAsm_Build(".function far\n num r1000, 1\n retv r1000\n.end\n");
    ASSERT_FALSE(far.empty());
    EXPECT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(far.data()), int(far.size()), "far.ds"), 0);
    EXPECT_EQ(Call("far").type, VM::TYPE_NIL);
    // A negative register could fit a frame that starts at slot 200 or higher, so the file loads.
    // Called from slot 0, it would reach slot -200, and the call yields Nil.
    Load(".function low\n retv r-200\n.end\n", "low.ds");
    EXPECT_EQ(Call("low").type, VM::TYPE_NIL);
    ExpectIdle();
}

// A native that calls back into a script, from a script.
void NativeCallsScript(int nargs, int result) {
    VM::SetNumber(0, VM::GetNumber(0) * 2); // argument for the script, in place
    // Slots count from the native's own frame, which starts at outer's r3. Its argument is in slot
    // 0 and the script's answer comes back in slot 1; outer's r2 is reached only through the
    // result parameter.
    DScriptMgr::Call(Cinder::Crc32("inner"), 1, 1);
    VM::ReturnNumber(result, VM::GetNumber(1) + 1);
}

TEST_F(VMRunTest, NativeAndScriptNestInBothDirections) {
    DScriptMgr::AddFunction("native", 1, NativeCallsScript, nullptr);
    Load(R"(
.function inner 1
    num r1, 10
    add r0, r0, r1
    retv r0
.end
.function outer 1
    getg r1, native
    move r3, r0
    call r1, 3, 1, r2        ; r2 = native(r0)
    retv r2
.end
)");
    EXPECT_EQ(Call("outer", {Num(5)}).Number(), 21.0f); // (5 * 2 + 10) + 1
    EXPECT_EQ(NewErrors(), 0u);
    ExpectIdle();
}

TEST_F(VMRunTest, StepBudgetStopsEndlessLoops) {
    Load(".function spin\nloop:\n jmp loop\n.end\n");
    VM::SetStepBudget(1000);
    EXPECT_EQ(Call("spin").type, VM::TYPE_NIL);
    // The budget belongs to the VM and not to the fixture, so the small limit must not stay in
    // force for later runs.
    VM::SetStepBudget(-1);
    ExpectIdle();
}

TEST_F(VMRunTest, ATableDroppedByItsGlobalStaysValidInARegisterUntilTheFrameEnds) {
    Load(R"(
.function f
    newtable r1
    num r2, 5
    setf r1, x, r2
    setg g, r1
    nil r1
    getg r1, g
    nil r3
    setg g, r3          ; the last counted holder lets go
    newtable r4         ; a new table must not take its slot yet
    setf r4, x, r3
    getf r0, r1, x
    retv r0
.end
)");
    // Registers do not count as holders, so clearing g drops the last count while r1 still points
    // at the table. If its slot were reused at once, r4 would be the same table, storing Nil in x
    // would wipe the 5, and f would return Nil.
    EXPECT_EQ(Call("f").Number(), 5.0f);
    VM::CollectGarbage();
}

void ReadUserdata(int, int result) {
    VM::ReturnNumber(result, *static_cast<float*>(VM::GetCurrentFunctionUserdata()));
}

TEST_F(VMRunTest, NativesFindTheirUserData) {
    // The manager keeps this address and the native reads through it when called, so the value
    // must outlive the registration.
    static float value = 2.5f;
    DScriptMgr::AddFunction("readuser", 0, ReadUserdata, &value);
    // The pointer belongs to the native being run; outside a call there is none.
    EXPECT_EQ(VM::GetCurrentFunctionUserdata(), nullptr);
    EXPECT_EQ(Call("readuser").Number(), 2.5f);
}

TEST_F(VMRunTest, RunningOffTheEndReturnsNil) {
    // f simply ends after its last word, while g gets there by jumping to its final nop. Both
    // leave 1 in r0, which must not leak out as the result.
    Load(".function f\n num r0, 1\n.end\n.function g\n num r0, 1\n jmp end\n nop\nend:\n nop\n.end\n");
    EXPECT_EQ(Call("f").type, VM::TYPE_NIL);
    EXPECT_EQ(Call("g").type, VM::TYPE_NIL);
}

TEST_F(VMRunTest, ConstantTextOutlivesItsFunction) {
    Load(".function f\n str r0, \"kept\"\n setg g, r0\n retv r0\n.end\n", "text.ds");
    Call("f");
    // The text was written inside the function's code, so the string in g must have its own copy
    // before the code is freed.
    DScriptMgr::UnloadScript("text.ds", 0);
    VM::CollectGarbage(); // the function and its code are gone
    EXPECT_EQ(Text(*VM::GetVar(Cinder::Crc32("g"))), "kept");
}

// RunCode runs the function on top of the call stack into an absolute result slot; one outside the
// stack is refused with an error, without running anything.
TEST_F(VMRunTest, RunCodeRefusesAResultSlotOutsideTheStack) {
    Load(".function five\n num r0, 5\n retv r0\n.end\n");
    const VM::FunctionRecord* fn = VM::GetVar(Cinder::Crc32("five"))->Object()->Function();
    const struct {
        // The slot is absolute: 200 is valid although the frame starts at 300, where a relative
        // slot would land at 500. The value -1 runs and discards the result, and -2 is refused.
        int slot;
        bool runs;
    } cases[] = {{-1, true},     {200, true}, {VM::kStackSize - 1, true}, {VM::kStackSize, false},
                 {10000, false}, {-2, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.slot);
        VM::mvBase = 300; // the function's frame lies above the result slots the cases name
        // Base and stack pointer describe the same frame and must be changed together, here and
        // when they are put back.
        VM::mpStack = &VM::maFullStack[300];
        VM::maCallStack[0] = VM::CallRecord{fn, -1};
        VM::mvCallStackPos = 0;
        // Clearing the slot keeps a 5 left by an earlier case from passing as this one's result.
        // The range test keeps the write inside the array for the slots meant to be refused.
        if (k.slot >= 0 && k.slot < VM::kStackSize) VM::maFullStack[k.slot].SetNil();
        // This is the function's r0. It turns to 5 only if the code runs, so a 0 afterwards proves
        // that a refused call executed nothing.
        VM::maFullStack[300].Set(VM::TYPE_NUMBER, 0);
        const unsigned errors = NewErrors();
        VM::RunCode(fn->code, k.slot);
        VM::mvCallStackPos = -1;
        VM::mvBase = 0;
        VM::mpStack = VM::maFullStack;
        EXPECT_EQ(NewErrors(), errors + (k.runs ? 0 : 1));
        if (k.runs && k.slot >= 0) {
            EXPECT_EQ(VM::maFullStack[k.slot].Number(), 5.0f);
        }
        EXPECT_EQ(VM::maFullStack[300].Number(), k.runs ? 5.0f : 0.0f);
    }
}

} // namespace
