// The script classes that native types keep across calls, over a script machine made again in the same
// process (a second game, or the unit process run twice): each type of the new machine has a class
// table of its own with its methods, and letting go of a class made on a gone machine lets go of
// nothing of the new one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "anim/anim_tree.h"
#include "character/carry_object_component.h"
#include "character/interact_component.h"
#include "character/struggle_component.h"
#include "character/water_stream_component.h"
#include "core/crc32.h"
#include "core/heap.h"
#include "core/input/input_mgr.h"
#include "core/ptr32.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "game/mission_mgr.h"
#include "objects/heat_component.h"
#include "physics/motion_components.h"
#include "platform/save_game.h"
#include "render/components/trail_component.h"
#include "ui/circular_element.h"

namespace script_classes_machine_test {

bool IsLiveTable(const VM::VMObject* o) {
    return o && VM::maObjects && o >= VM::maObjects && o < VM::maObjects + VM::g_VMObjectSize &&
           o->kind == VM::KIND_TABLE;
}

bool HasMethod(VM::VMObject* cls, const char* name) {
    if (!IsLiveTable(cls)) return false;
    const VM::VarType* f = VM::GetTableVar(cls, Cinder::Crc32(name));
    return f && f->type == VM::TYPE_FUNCTION;
}

// A script machine made in a heap of the test's own, so that the next one made there lies where the
// last one lay and a class table kept from it would look like an object of the new one.
bool MachineIn(Heap* heap) {
    HeapScope scope(heap);
    return DScriptMgr::Create(2048, 512, 2048);
}

struct Case {
    const char* type;
    const char* method;
    std::function<VM::VMObject*()> cls;
    std::function<void()> release;
};

template <class T> std::function<VM::VMObject*()> ClassOf(std::shared_ptr<T> object) {
    return [object] { return object->GetKestrelClass(); };
}

// An object of each type (or the type itself), asked for its class on each of two machines.
void ExpectEachClassOnTwoMachines() {
    auto heat = std::make_shared<HeatComponent>(0, nullptr, nullptr);
    auto struggle = std::make_shared<StruggleComponent>(0, nullptr);
    auto stream = std::make_shared<WaterStreamComponent>(0, nullptr);
    auto interact = std::make_shared<InteractComponent>();
    auto carry = std::make_shared<CarryObjectComponent>(0, nullptr, nullptr);
    auto impulse = std::make_shared<ImpulseComponent>(0, nullptr, nullptr);
    auto trail = std::make_shared<TrailComponent>(0, nullptr, nullptr);
    auto skel = std::make_shared<AnimTreeSkelAnim>(nullptr, nullptr);
    auto dial = std::make_shared<CircularElement>(nullptr, nullptr, nullptr, 0, 0, 1, 2, 0, 1, 0, 1, 1, 0);
    const Case cases[] = {
        {"heat", "set", ClassOf(heat), [] { HeatComponent::DestroyKestrelClass(); }},
        {"struggle", "setanim", ClassOf(struggle), [] { StruggleComponent::DestroyKestrelClass(); }},
        {"water stream", "setwidthincrease", ClassOf(stream),
         [] { WaterStreamComponent::DestroyKestrelClass(); }},
        {"interact", "lastinteracter", ClassOf(interact), [] { InteractComponent::DestroyKestrelClass(); }},
        {"carry object", "lastinteracter", ClassOf(carry),
         [] { CarryObjectComponent::DestroyKestrelClass(); }},
        {"impulse", "setforce", ClassOf(impulse), [] { ImpulseComponent::DestroyKestrelClass(); }},
        {"trail", "setwidth", ClassOf(trail), [] { TrailComponent::DestroyKestrelClass(); }},
        {"skeleton animation", "setanim", ClassOf(skel), [] { AnimTreeSkelAnim::DestroyKestrelClass(); }},
        {"circular element", "setmaxvalue", ClassOf(dial), [] { CircularElement::DestroyKestrelClass(); }},
        {"save game", "setautosave", [] { return SaveGame::GetKestrelClass(); },
         [] { SaveGame::DropKestrelClass(); }},
        {"mission manager", "startcountdown", [] { return MissionMgr::GetKestrelClass(); },
         [] { MissionMgr::DestroyKestrelClass(); }},
        {"input manager", "enablechannel", [] { return InputMgr::GetKestrelClass(); },
         [] { InputMgr::DestroyKestrelClass(); }},
    };
    Heap* heap = Heap_NewInMem1(4u << 20, "machines", ALIGN_32);
    ASSERT_NE(heap, nullptr);
    for (int machine = 0; machine < 2; ++machine) {
        SCOPED_TRACE(machine ? "the second machine" : "the first machine");
        ASSERT_TRUE(MachineIn(heap));
        for (const Case& c : cases)
            EXPECT_TRUE(HasMethod(c.cls(), c.method)) << c.type << ": " << c.method;
        DScriptMgr::Destroy();
    }
    for (const Case& c : cases)
        c.release();
    Heap_Delete(heap);
}

TEST(ScriptClassesMachine, EachTypeOfANewMachineHasAClassOfItsOwn) {
    ExpectEachClassOnTwoMachines();
}

// The classes made on the first machine, none on the second: letting go of them then unlocks none of
// the second machine's objects that lie where they lay.
TEST(ScriptClassesMachine, LettingGoOfAClassOfAGoneMachineUnlocksNothingOfTheNewOne) {
    Heap* heap = Heap_NewInMem1(4u << 20, "machines", ALIGN_32);
    ASSERT_NE(heap, nullptr);
    ASSERT_TRUE(MachineIn(heap));
    VM::VMObject* first[2];
    {
        HeatComponent heat(0, nullptr, nullptr);
        CircularElement dial(nullptr, nullptr, nullptr, 0, 0, 1, 2, 0, 1, 0, 1, 1, 0);
        first[0] = heat.GetKestrelClass();
        first[1] = dial.GetKestrelClass();
    }
    ASSERT_TRUE(IsLiveTable(first[0]) && IsLiveTable(first[1]));
    DScriptMgr::Destroy();
    ASSERT_TRUE(MachineIn(heap));
    // Locked tables of the new machine until both places hold one.
    auto held = [&](VM::VMObject* at) { return at->kind == VM::KIND_TABLE && at->refCount > 0; };
    for (int i = 0; i < VM::g_VMObjectSize && !(held(first[0]) && held(first[1])); ++i) {
        VM::VMObject* t = VM::NewTable(nullptr);
        ASSERT_NE(t, nullptr);
        VM::LockObject(t);
    }
    ASSERT_TRUE(held(first[0]) && held(first[1]));
    HeatComponent::DestroyKestrelClass();
    CircularElement::DestroyKestrelClass();
    VM::CollectGarbage();
    EXPECT_TRUE(IsLiveTable(first[0])) << "the heat class's place";
    EXPECT_TRUE(IsLiveTable(first[1])) << "the circular element class's place";
    DScriptMgr::Destroy();
    Heap_Delete(heap);
}

// An object that outlives the machine its table was made on: on a new machine it takes a table of that
// machine, and neither that nor its end touches the new machine's object that lies where its old table
// lay.
TEST(ScriptClassesMachine, AnObjectKeptAcrossMachinesTakesATableOfTheNewOneAndLeavesTheOthersAlone) {
    struct Plain : KestrelObject {};
    Heap* heap = Heap_NewInMem1(4u << 20, "machines", ALIGN_32);
    ASSERT_NE(heap, nullptr);
    ASSERT_TRUE(MachineIn(heap));
    auto kept = std::make_unique<Plain>();
    VM::VMObject* first = kept->GetKestrelTable();
    ASSERT_TRUE(IsLiveTable(first));
    DScriptMgr::Destroy();
    ASSERT_TRUE(MachineIn(heap));
    // Locked tables of the new machine until one lies where the first lay, bound to an object of its own.
    auto other = std::make_unique<Plain>();
    VM::VMObject* at = nullptr;
    for (int i = 0; i < VM::g_VMObjectSize && at != first; ++i) {
        at = VM::NewTable(nullptr);
        ASSERT_NE(at, nullptr);
        VM::LockObject(at);
    }
    ASSERT_EQ(at, first);
    other->InitKestrelFields(first);

    VM::VMObject* second = kept->GetKestrelTable();
    EXPECT_NE(second, first);
    EXPECT_TRUE(IsLiveTable(second));
    VM::VarType keptTable{};
    VM::SetTable(&keptTable, second);
    EXPECT_EQ(KestrelObject::GetThis(&keptTable, KestrelObject::kTypeId), kept.get());
    kept.reset();
    VM::CollectGarbage();
    EXPECT_TRUE(IsLiveTable(first)) << "still locked";
    EXPECT_EQ(VM::GetTableVar(first, KestrelObject::kObjectKey)->value, Ptr32_Pack(other.get()))
        << "still bound";
    DScriptMgr::Destroy();
    Heap_Delete(heap);
}

} // namespace script_classes_machine_test
