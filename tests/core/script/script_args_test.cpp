// Number arguments of native functions, read one way: what is not a finite number is refused with a
// report that names the function as it was registered; an optional argument left out takes its default.
#include "core/script/script_args.h"

#include <limits>
#include <string>

#include "core/script/kestrel_object.h"
#include "core/script/script_class_table.h"
#include "tests/core/script/script_call_sweep.h"
#include "tests/core/script/script_fixture.h"

namespace script_args_test {

float gSet = 0;
int gCalls = 0;

void SetSize(int, int result) {
    ++gCalls;
    float n;
    if (ScriptArg::Number(1, &n)) gSet = n;
    VM::ReturnNil(result);
}
void Grow(int, int result) {
    ++gCalls;
    gSet += ScriptArg::NumberOr(0, 1.0f);
    VM::ReturnNil(result);
}
// "widget:setsize(n)" does nothing with a bad number; "grow([n])" grows by 1 without one.
const ScriptClassRow kRows[] = {{"setsize", "widget_setsize", 2, SetSize}};

class ScriptArgs : public ScriptTest {
  protected:
    void SetUp() override {
        ScriptTest::SetUp();
        gSet = 7, gCalls = 0;
        ASSERT_NE(mClass.Get(kRows), nullptr);
        DScriptMgr::AddFunction("grow", 2, Grow, nullptr);
    }
    void TearDown() override {
        mClass.Destroy();
        ScriptTest::TearDown();
    }
    ScriptClassTable mClass;
};

TEST_F(ScriptArgs, WhatIsNotAFiniteNumberIsRefusedAndReportedByTheFunctionsName) {
    VM::VarType table{};
    VM::SetTable(&table, VM::NewTable(nullptr));
    VM::VarType key{};
    key.Set(VM::TYPE_USERDATA, Cinder::Crc32("size").Value());
    const struct {
        VM::VarType arg;
        const char* report;
    } cases[] = {
        {Num(std::numeric_limits<float>::quiet_NaN()), "not a finite number"},
        {Num(std::numeric_limits<float>::infinity()), "not a finite number"},
        {Num(-std::numeric_limits<float>::infinity()), "not a finite number"},
        {table, "Table"},
        {key, "Userdata"},
        {Str("3"), "String"},
        {Bool(true), "Boolean"},
        {Nil(), "Nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        const unsigned before = VM::ErrorCount();
        Call("widget_setsize", {Nil(), c.arg});
        EXPECT_FLOAT_EQ(gSet, 7) << "nothing set";
        EXPECT_EQ(VM::ErrorCount(), before + 1);
        const std::string report = VM::LastError();
        EXPECT_NE(report.find("widget_setsize"), std::string::npos) << report;
        EXPECT_NE(report.find("argument 1"), std::string::npos) << report;
        EXPECT_NE(report.find(c.report), std::string::npos) << report;
    }
    // left out, with a number of an earlier call still in its slot
    *VM::GetStack(1) = Num(5);
    const unsigned before = VM::ErrorCount();
    Call("widget_setsize", {Nil()});
    EXPECT_FLOAT_EQ(gSet, 7) << "an argument left out is no number";
    EXPECT_EQ(VM::ErrorCount(), before + 1);
    EXPECT_NE(std::string(VM::LastError()).find("argument 1 is missing"), std::string::npos) << VM::LastError();
    Call("widget_setsize", {Nil(), Num(3e38f)});
    EXPECT_FLOAT_EQ(gSet, 3e38f) << "a huge finite number is a number";
    EXPECT_EQ(gCalls, 10);
}

TEST_F(ScriptArgs, AnOptionalNumberLeftOutTakesItsDefaultQuietlyAndABadOneWithAReport) {
    Call("grow", {});
    EXPECT_FLOAT_EQ(gSet, 8);
    Call("grow", {Nil()});
    EXPECT_FLOAT_EQ(gSet, 9);
    EXPECT_EQ(NewErrors(), 0u);
    Call("grow", {Num(std::numeric_limits<float>::quiet_NaN())});
    EXPECT_FLOAT_EQ(gSet, 10);
    EXPECT_EQ(NewErrors(), 1u);
    EXPECT_NE(std::string(VM::LastError()).find("grow"), std::string::npos) << VM::LastError();
    Call("grow", {Num(2)});
    EXPECT_FLOAT_EQ(gSet, 12);
}

// A class whose setter takes any number as given: its getter then gives what it took.
struct Gauge : KestrelObject {
    float level = 1;
    static ScriptClassTable sClass;
    VM::VMObject* GetKestrelClass() override;
};
ScriptClassTable Gauge::sClass;
Gauge* GaugeOf() {
    return static_cast<Gauge*>(KestrelObject::GetThis(0));
}
void GaugeSet(int, int result) {
    if (Gauge* g = GaugeOf(); g && VM::IsNumber(1)) g->level = VM::GetNumber(1) * 0.0f;
    VM::ReturnNil(result);
}
void GaugeGet(int, int result) {
    if (Gauge* g = GaugeOf()) VM::ReturnNumber(result, g->level);
}
const ScriptClassRow kGaugeRows[] = {{"setlevel", "gauge_setlevel", 2, GaugeSet},
                                     {"getlevel", "gauge_getlevel", 1, GaugeGet}};
VM::VMObject* Gauge::GetKestrelClass() {
    return sClass.Get(kGaugeRows);
}

// The call sweep reaches every function from the machine's registries, the ones added later too: the
// live object's class, the global functions; and it names the call after which a getter gives NaN.
TEST_F(ScriptArgs, TheCallSweepReachesEveryRegisteredFunctionAndNamesANaNLeftInTheObject) {
    Gauge* gauge = new Gauge;
    ASSERT_NE(gauge->GetKestrelTable(), nullptr);
    std::vector<std::string> left;
    std::vector<ScriptSweep::Subject> subjects = ScriptSweep::Subjects(&left);
    EXPECT_EQ(left, std::vector<std::string>{"widget_setsize"}) << "a class without a live object: a global only";
    std::vector<std::string> names;
    for (const ScriptSweep::Subject& s : subjects)
        for (const ScriptSweep::Method& m : s.methods)
            names.push_back(s.name + ":" + m.name);
    for (const char* name :
         {"gauge:gauge_getlevel", "gauge:gauge_setlevel", "globals:grow", "globals:round", "globals:widget_setsize"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    ScriptSweep::Sweep sweep;
    sweep.Run(subjects);
    ASSERT_FALSE(sweep.finds.empty());
    EXPECT_EQ(sweep.finds.front().call, "gauge_setlevel(NaN)");
    EXPECT_EQ(sweep.finds.front().what, "gauge_getlevel gives NaN");
    delete gauge;
    Gauge::sClass.Destroy();
}

} // namespace script_args_test
