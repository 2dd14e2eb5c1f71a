// The target's script class lives in the script machine that made it: a machine started after that
// one ended gets a class of its own, with the target's functions.
#include <gtest/gtest.h>

#include "combat/target_component.h"
#include "core/crc32.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"

TEST(TargetClass, EachScriptMachineGetsAClassOfItsOwn) {
    TargetComponent target(0, nullptr, nullptr);
    for (int machine = 0; machine < 2; ++machine) {
        SCOPED_TRACE(machine);
        ASSERT_TRUE(DScriptMgr::Create(2048, 512, 2048));
        VM::VMObject* cls = target.GetKestrelClass();
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->kind, VM::KIND_TABLE);
        EXPECT_NE(VM::GetTableVar(cls, Cinder::Crc32("setpoints")), nullptr);
        DScriptMgr::Destroy();
    }
    TargetComponent::DestroyKestrelClass();
}
