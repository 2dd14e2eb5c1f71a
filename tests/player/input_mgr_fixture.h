// The controller chain with a script machine: the host controller layer, the controller manager and
// the player input manager with its script input manager, and calls of the "inputmgr" functions.
#pragma once
#include <initializer_list>

#include "host/pad/kpad.h"
#include "core/input/controller_mgr.h"
#include "core/input/input_mgr.h"
#include "player/player_input_mgr.h"
#include "tests/core/script/script_fixture.h"

class InputChainTest : public ScriptTest {
  protected:
    static constexpr float kDt = 1.0f / 60;

    void SetUp() override {
        ScriptTest::SetUp();
        PadHost_Reset();
        PadHost_SetLogging(true);
        ControllerMgr::CreateInstance();
        cm = ControllerMgr::mpInstance;
        cm->CreateInternal(reinterpret_cast<void*>(1), nullptr);
        PlayerInputMgr::Create();
        PadHost_SetConnected(0, true);
        Frame();
    }
    void TearDown() override {
        PlayerInputMgr::Destroy();
        cm->DestroyInternal();
        ControllerMgr::DestroyInstance();
        PadHost_SetLogging(false);
        PadHost_Reset();
        ScriptTest::TearDown();
    }

    // One frame as the system loop runs it: the input step, the layer's poll, the collection.
    void Frame() {
        PlayerInputMgr::Update(kDt);
        PadHost_Poll();
        VM::CollectGarbage();
    }

    // Calls the "inputmgr" function on the global object with the arguments.
    VM::VarType Method(const char* name, std::initializer_list<VM::VarType> args = {}) {
        VM::VarType* self = VM::GetVar(Cinder::Crc32("inputmgr"));
        EXPECT_TRUE(self && self->type == VM::TYPE_TABLE);
        VM::VarType* fn = self ? VM::GetTableVar(self->Object(), Cinder::Crc32(name)) : nullptr;
        EXPECT_TRUE(fn && fn->type == VM::TYPE_FUNCTION) << name;
        VM::VarType* out = VM::GetStack(kResultSlot);
        out->Set(VM::TYPE_USERDATA, 0xDEADBEEF);
        if (!fn || fn->type != VM::TYPE_FUNCTION) return *out;
        *VM::GetStack(0) = *self;
        int n = 1;
        for (const VM::VarType& a : args)
            *VM::GetStack(n++) = a;
        VM::Call(fn->Object(), 0, n, kResultSlot);
        return *out;
    }
    static VM::VarType Global(const char* name) {
        VM::VarType* v = VM::GetVar(Cinder::Crc32(name));
        return v ? *v : Nil();
    }
    static VM::VarType Key(u32 key) {
        VM::VarType v{};
        v.Set(VM::TYPE_USERDATA, key);
        return v;
    }

    ControllerMgr* cm = nullptr;
};
