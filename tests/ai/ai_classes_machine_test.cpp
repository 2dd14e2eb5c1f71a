// The AI's script classes (the NPC, the perception entry, the entry component and the encounter zone)
// over a script machine made again while the AI manager is kept: each object of the new machine has
// its class's methods and the long-name globals, and the manager's end lets go of no table of the new
// machine that it did not make.
#include <memory>
#include <vector>

#include "ai/ai_encounter_zone_component.h"
#include "ai/ai_world_db.h"
#include "ai/ai_world_db_entry_component.h"
#include "core/heap.h"
#include "core/script/vm.h"
#include "tests/ai/ai_fixture.h"
#include "tests/player/player_scene.h"

namespace ai_classes_machine_test {

bool InMachine(const VM::VMObject* o) {
    return o && VM::maObjects && o >= VM::maObjects && o < VM::maObjects + VM::g_VMObjectSize;
}

bool IsLiveTable(const VM::VMObject* o) {
    return InMachine(o) && o->kind == VM::KIND_TABLE;
}

// A method a script finds on the object (through its class).
bool HasMethod(KestrelObject* o, const char* name) {
    VM::VMObject* t = o->GetKestrelTable();
    if (!IsLiveTable(t)) return false;
    const VM::VarType* f = VM::GetTableVar(t, Cinder::Crc32(name));
    return f && f->type == VM::TYPE_FUNCTION;
}

bool IsGlobalFunction(const char* name) {
    const VM::VarType* v = VM::GetVar(Cinder::Crc32(name).Value());
    return v && v->type == VM::TYPE_FUNCTION;
}

struct Method {
    const char* name;
    const char* global;
};
constexpr Method kNpc[] = {{"isdead", "ai_isdead"}, {"addfactionenemies", "ai_addfactionenemies"}};
constexpr Method kEntryComponent[] = {{"gettype", "aiworlddbentrycomponent_gettype"},
                                      {"getobj", "aiworlddbentrycomponent_getobj"}};
constexpr Method kZone[] = {{"addwave", "aiencounterzone_addwave"},
                            {"addgrouptowave", "aiencounterzone_addgrouptowave"}};

// One object of each class, made in the current machine and let go before it ends.
struct Objects {
    AiNpc* npc = nullptr;
    std::unique_ptr<PlacedObject> body;
    AiWorldDbEntryComponent* entryComponent = nullptr;
    AiEncounterZoneComponent* zone = nullptr;
    AiWorldDbEntry* entry = nullptr;

    VM::VMObject* Class(int i) const {
        KestrelObject* all[4] = {npc, entry, entryComponent, zone};
        return all[i]->GetKestrelClass();
    }
    ~Objects() {
        if (entry) entry->UnLock();
        body.reset();
    }
};

constexpr const char* kClassNames[4] = {"AiNpc", "AiWorldDbEntry", "AiWorldDbEntryComponent",
                                        "AiEncounterZoneComponent"};

class AiClassesMachine : public AiTest {
  protected:
    void Make(Objects& o, const char* npcName) {
        o.npc = Spawn(npcName, V_t{{2, 0, 2}}, 2, "plain");
        ASSERT_NE(o.npc, nullptr);
        o.body = PlaceAt(0, 6);
        AiWorldDbEntryParams p{1, 0, 0, 0, 100, 1, 0.5f, 1};
        o.entryComponent = new AiWorldDbEntryComponent(0, o.body.get(), &p);
        o.body->mComponents.push_back(o.entryComponent);
        o.zone = new AiEncounterZoneComponent(0, o.body.get(), nullptr);
        o.body->mComponents.push_back(o.zone);
        o.entry = AiWorldDbEntry::Create(int(Key(npcName)), o.entryComponent, 1.0f);
        ASSERT_NE(o.entry, nullptr);
        o.entry->Lock();
    }
    // Every method on its object and every long-name global, in the current machine.
    void ExpectTheClasses(Objects& o, const char* machine) {
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(IsLiveTable(o.Class(i))) << kClassNames[i] << " in " << machine;
        const struct {
            KestrelObject* object;
            const Method* methods;
        } sets[] = {{o.npc, kNpc}, {o.entryComponent, kEntryComponent}, {o.zone, kZone}};
        for (const auto& s : sets)
            for (int i = 0; i < 2; ++i) {
                EXPECT_TRUE(HasMethod(s.object, s.methods[i].name)) << s.methods[i].name << " in " << machine;
                EXPECT_TRUE(IsGlobalFunction(s.methods[i].global)) << s.methods[i].global << " in " << machine;
            }
    }
    // The script machine made again; the AI manager kept over it, the person pool made again.
    void NewMachine() {
        AiManager::Flush();
        AiManager::Update(kDt);
        PersonSimMgr::Destroy();
        DScriptMgr::Destroy();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        PersonSimMgr::Create();
        ASSERT_EQ(AiManager::Create(), mManager) << "the manager is kept";
    }
    void SetUp() override {
        AiTest::SetUp();
        mManager = AiManager::Create();
    }
    AiManager* mManager = nullptr;
};

TEST_F(AiClassesMachine, EachObjectOfANewScriptMachineHasItsClassMethodsAndTheLongNameGlobals) {
    {
        Objects first;
        Make(first, "a");
        ExpectTheClasses(first, "the first machine");
    }
    NewMachine();
    Objects second;
    Make(second, "b");
    ExpectTheClasses(second, "the second machine");
    // a script's call on the new NPC answers
    VM::SetTable(VM::GetStack(0), second.npc->GetKestrelTable());
    VM::GetStack(40)->SetNil();
    const VM::VarType* isdead = VM::GetTableVar(second.npc->GetKestrelTable(), Cinder::Crc32("isdead"));
    ASSERT_TRUE(isdead && isdead->type == VM::TYPE_FUNCTION);
    VM::Call(isdead->Object(), 0, 1, 40);
    EXPECT_EQ(VM::GetStack(40)->type, VM::TYPE_BOOLEAN);
}

// A script machine made in a heap of its own, so that the next one made there lies where it lay.
bool MachineIn(Heap* heap) {
    HeapScope scope(heap);
    return DScriptMgr::Create(5120, 1536, 5120);
}

// The classes made in the first machine, none in the second (its object array lies where the first's
// lay): the objects the second machine holds where the first machine's class tables were keep their
// locks when the manager ends.
TEST(AiClassesMachineEnd, TheManagersEndLetsGoOfNoObjectOfANewMachine) {
    Heap* heap = Heap_NewInMem1(4u << 20, "machines", ALIGN_32);
    ASSERT_NE(heap, nullptr);
    ASSERT_TRUE(MachineIn(heap));
    AiManager* manager = AiManager::Create();
    ASSERT_NE(manager, nullptr);
    VM::VMObject* firstClasses[4] = {};
    {
        std::unique_ptr<PlacedObject> body = PlaceAt(0, 6);
        AiWorldDbEntryParams p{1, 0, 0, 0, 100, 1, 0.5f, 1};
        auto* entryComponent = new AiWorldDbEntryComponent(0, body.get(), &p);
        body->mComponents.push_back(entryComponent);
        auto* zone = new AiEncounterZoneComponent(0, body.get(), nullptr);
        body->mComponents.push_back(zone);
        AiWorldDbEntry* entry = AiWorldDbEntry::Create(1, entryComponent, 1.0f);
        ASSERT_NE(entry, nullptr);
        entry->Lock();
        AiSpatialMgr* spatial = AiSpatialMgr::GetInstance();
        ASSERT_GT(spatial->mnFree, 0);
        KestrelObject* objects[4] = {spatial->mapFree[0], entry, entryComponent, zone};
        for (int i = 0; i < 4; ++i)
            firstClasses[i] = objects[i]->GetKestrelClass();
        entry->UnLock();
    }
    DScriptMgr::Destroy();
    ASSERT_TRUE(MachineIn(heap));
    ASSERT_EQ(AiManager::Create(), manager) << "the manager is kept";
    // Tables of the new machine until each of those places holds one.
    auto anyFree = [&] {
        for (VM::VMObject* at : firstClasses)
            if (InMachine(at) && at->kind == VM::KIND_FREE) return true;
        return false;
    };
    std::vector<VM::VMObject*> held;
    for (int i = 0; i < VM::g_VMObjectSize && anyFree(); ++i) {
        VM::VMObject* t = VM::NewTable(nullptr);
        if (!t) break;
        VM::LockObject(t);
        held.push_back(t);
    }
    s8 kinds[4] = {};
    s16 locks[4] = {};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(InMachine(firstClasses[i])) << kClassNames[i];
        ASSERT_NE(firstClasses[i]->kind, VM::KIND_FREE) << kClassNames[i];
        kinds[i] = firstClasses[i]->kind;
        locks[i] = firstClasses[i]->refCount;
    }
    AiManager::Destroy();
    VM::CollectGarbage();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(firstClasses[i]->kind, kinds[i]) << "the object where " << kClassNames[i] << "'s table was";
        EXPECT_EQ(firstClasses[i]->refCount, locks[i]) << "the object where " << kClassNames[i] << "'s table was";
    }
    for (VM::VMObject* t : held)
        VM::UnlockObject(t);
    DScriptMgr::Destroy();
    Heap_Delete(heap);
}

} // namespace ai_classes_machine_test
