// A script manager made for each test, scripts assembled from text, and calls by name.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/job.h"
#include "core/script/script_mgr.h"
#include "tests/support/sound_mgr_scope.h"
#include "tools/lib/script_asm.h"

class ScriptTest : public ::testing::Test {
  protected:
    SoundMgrScope mSoundMgrScope; // the sound manager made by the test goes with it
    void SetUp() override {
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        mErrors = VM::ErrorCount();
    }
    void TearDown() override {
        ExpectIdle();
        DScriptMgr::Destroy();
        // No frame follows to free what the objects of the test handed over for a delayed free.
        MemDelay_FreeWaiting();
    }

    // Assembles and loads the text as the file `name`.
    void Load(const std::string& text, const char* name = "test.ds") {
        std::vector<uint8_t> image = ScriptAsm_Build(text);
        ASSERT_FALSE(image.empty());
        ASSERT_EQ(
            DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), int(image.size()), name), 1)
            << VM::LastError();
    }

    // Calls the global function with the arguments in slots 0.. and returns what it gave back.
    VM::VarType Call(const char* name, std::initializer_list<VM::VarType> args = {}) {
        int n = 0;
        for (const VM::VarType& a : args)
            *VM::GetStack(n++) = a;
        VM::VarType* out = VM::GetStack(kResultSlot);
        out->Set(VM::TYPE_USERDATA, 0xDEADBEEF);
        DScriptMgr::Call(Cinder::Crc32(name), n, kResultSlot);
        return *out;
    }

    static VM::VarType Num(float f) {
        VM::VarType v{};
        v.SetNumber(f);
        return v;
    }
    static VM::VarType Bool(bool b) {
        VM::VarType v{};
        v.Set(VM::TYPE_BOOLEAN, b ? 1 : 0);
        return v;
    }
    static VM::VarType Nil() {
        VM::VarType v{};
        v.SetNil();
        return v;
    }
    static VM::VarType Str(const char* s) {
        VM::VarType v{};
        VM::SetString(&v, VM::NewString(s));
        return v;
    }
    static std::string Text(const VM::VarType& v) {
        return v.type == VM::TYPE_STRING ? v.Object()->Text() : std::string("<") + VM::apzTypes[v.type] + ">";
    }

    unsigned NewErrors() const { return VM::ErrorCount() - mErrors; }

    static void ExpectIdle() {
        EXPECT_EQ(VM::mvBase, 0);
        EXPECT_EQ(VM::mpStack, VM::maFullStack);
        EXPECT_EQ(VM::mvStackMax, VM::kStackSize);
        EXPECT_EQ(VM::mvCallStackPos, -1);
        EXPECT_EQ(VM::mnSafeStackIndex, 0);
    }

    static constexpr int kResultSlot = 100;
    unsigned mErrors = 0;
};
