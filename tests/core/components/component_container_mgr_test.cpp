// The container manager: the creation forms and their factories, streamed creations, the frame
// (update, render, deletion of what nothing holds, flush), single instances, persistence across
// deletion and re-creation, the city's object factory and the script class "componentmgr".
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/components/factory_mgr.h"
#include "core/dataset.h"
#include "core/grid_definition.h"
#include "core/rom_instance.h"
#include "physics/ics_str.h"
#include "core/stream/stream_mgr.h"
#include "game/mission_mgr.h"
#include "host/os/os.h"
#include "physics/breakable_collision_container.h"
#include "physics/havok_physics.h"
#include "tests/core/components/component_fixture.h"
#include "tools/lib/archetype_writer.h"
#include "tools/lib/component_chain_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/havok_data_writer.h"
#include "tools/lib/rom_instance_writer.h"
#include "tools/lib/stream_file_writer.h"

namespace {

using namespace test_components;
using test_params::K;

std::string gMgrReports;
void CaptureReport(const char* text) {
    gMgrReports += text;
}

// World instances written with the toolkit and served as the game gets them: from a data set of the
// file database (ready as soon as they are taken) or from a stream file (they arrive over frames).
// The one place that hands instance records to the stream manager.
struct WorldInstances {
    static void InDatabase(std::vector<RomInstanceWriter> ws) {
        static int sets = 0;
        DatasetWriter ds;
        for (RomInstanceWriter& w : ws) {
            const u32 key = w.key;
            ds.Part(DATASET_INSTANCE).Add(key, w.Take());
        }
        EXPECT_NE(ComponentTest::Streams()->LoadDataset("inst" + std::to_string(++sets), ds.Build()),
                  nullptr);
    }
    static void InStreamFile(std::vector<RomInstanceWriter> ws) {
        StreamFileWriter f(STREAM_TYPE_INSTANCE);
        for (RomInstanceWriter& w : ws) {
            const u32 key = w.key;
            f.Add(key, w.Take());
        }
        ComponentTest::Streams()->Write("instances", f.Build());
        EXPECT_EQ(ComponentTest::Streams()->AddStreamFile(STREAM_TYPE_INSTANCE, "instances"), 1);
        EXPECT_TRUE(ComponentTest::Streams()->Settle());
    }
    // Frames until the instance has streamed in.
    static bool Arrive(u32 key) {
        return ComponentTest::Streams()->RunUntil([key] {
            RomInstanceStr* e = Entry(key);
            return e && e->isReady();
        });
    }
    static RomInstanceStr* Entry(u32 key) {
        return static_cast<RomInstanceStr*>(StreamMgr::FindEntry(key, STREAM_TYPE_INSTANCE));
    }
    static int Refs(u32 key) {
        RomInstanceStr* e = Entry(key);
        return e ? e->GetRefCount() : 0;
    }
};

// A container factory that keeps its archetype's components: instances may not bring their own.
class FixedContainer : public ComponentContainerGeneral {
  public:
    using ComponentContainerGeneral::ComponentContainerGeneral;
};
class FixedFactory : public ComponentContainerFactory {
  public:
    ComponentContainer* Create(const Mtx_t* m, Archetype* a, RomInstanceStr* instance, CityGridInstance* city,
                               int name, ComponentContainer* parent, int autoDelete, int persistent,
                               int globalSave, unsigned tag) override {
        return new FixedContainer(m, a, instance, city, name, parent, autoDelete, persistent, globalSave,
                                  tag);
    }
    bool IsModificationAllowed() override { return false; }
};
FixedFactory gFixedFactory;
const bool kFixedRegistered =
    (ComponentContainerMgr::PreRegisterFactory(int(Cinder::Crc32("fixed")), &gFixedFactory), true);

// The script's view: "create" and "createfromrominstance" through the global table, and "release".
const char* kMgrScript = R"(
.function mk 3
    getg r3, componentmgr
    getf r4, r3, create
    move r5, r3
    move r6, r0
    move r7, r1
    move r8, r2
    call r4, 5, 4, r0
    retv r0
.end
.function mkinst 3
    getg r3, componentmgr
    getf r4, r3, createfromrominstance
    move r5, r3
    move r6, r0
    move r7, r1
    move r8, r2
    call r4, 5, 4, r0
    retv r0
.end
.function rel 1
    getf r1, r0, release
    move r2, r0
    call r1, 2, 1, -1
    ret
.end
)";

// An update script that logs the containers in the order they are updated.
const char* kUpdateScript = R"(
.function on_update 1
    getg r1, testlog
    move r2, r0
    call r1, 2, 1, -1
    ret
.end
)";

void DTestLogUpdate(int, int result) {
    ComponentContainer* c = ContainerOf(VM::GetStack(0));
    gLog.push_back("update " + (c ? NameOf(u32(c->GetName())) : std::string("?")));
    VM::ReturnNil(result);
}

std::vector<std::pair<void*, ComponentContainer*>> gMade;
void Made(void* user, ComponentContainer* c) {
    gMade.push_back({user, c});
}

class ContainerMgr : public ComponentTest {
  protected:
    void SetUp() override {
        ComponentTest::SetUp();
        gMgrReports.clear();
        gMade.clear();
        OSHost_SetReportHook(CaptureReport);
        GameState::SetGlobalSaveIDForTest(0);
    }
    void TearDown() override {
        ComponentTest::TearDown();
        OSHost_SetReportHook(nullptr);
        FactoryMgr::RegisterActiveCB(nullptr);
        MissionMgr::SetRunningMissionForTest(0);
    }

    // "thing": one test component "t"; "keeper": one that a test can keep alive; and the rest by name.
    static void Things(const std::vector<std::pair<std::string, XmlWriter::Attrs>>& archetypes) {
        ArchetypeXmlWriter x;
        for (const auto& [name, attrs] : archetypes) {
            x.Begin(name, attrs);
            x.Component("t", "testcomp");
            x.EndComponent();
            x.End();
        }
        Archetypes(x.Finish());
    }
    static bool InList(ComponentContainer* c) {
        for (ComponentContainer* i = ComponentContainerMgr::GetFirst(); i; i = i->GetNext())
            if (i == c) return true;
        return false;
    }
    static std::vector<ComponentContainer*> List() {
        std::vector<ComponentContainer*> out;
        for (ComponentContainer* i = ComponentContainerMgr::GetFirst(); i; i = i->GetNext())
            out.push_back(i);
        return out;
    }
    static RomInstanceWriter Placed(const char* name, const char* archetype,
                                    const std::vector<uint8_t>& chain = {}) {
        RomInstanceWriter w;
        w.key = Name(name);
        w.archetype = archetype ? K(archetype) : 0;
        if (!chain.empty()) w.Components(chain);
        return w;
    }
};

TEST_F(ContainerMgr, CreationFromArchetypesAndInstancesThroughTheirFactories) {
    BreakableCollisionFactoryForceLink();
    Things(
        {{"thing", {}}, {"glass", {{"factory", "breakable_collision"}}}, {"fixed", {{"factory", "fixed"}}}});

    ComponentContainer* a = Make("thing", int(Name("a")), 0, nullptr, At(1, 2, 3));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetLockCount(), 1);
    EXPECT_EQ(a->GetCityLockCount(), 1);
    EXPECT_EQ(a->GetCompMtx()->m[3][2], 3.0f);
    EXPECT_EQ(Make("nothing"), nullptr);

    ComponentContainer* glass = Make("glass", int(Name("glass")));
    ASSERT_NE(dynamic_cast<BreakableCollisionContainer*>(glass), nullptr);
    EXPECT_EQ(ComponentContainerMgr::FindFactory(0x03591E8C), glass->GetArchetype()->factory.get());
    EXPECT_EQ(glass->GetNumComponents(), 1u);

    // An instance placed at m: its key names the container; the container holds its own reference.
    ComponentChainWriter chain;
    chain.Component(Name("extra"), kTestType);
    chain.Word(K("word"), 5);
    WorldInstances::InDatabase({Placed("plain01", "fixed"), Placed("custom01", "fixed", chain.Take())});
    RomInstanceStr* plainEntry = RomInstanceStr::Create(Name("plain01"), 0, 0);
    RomInstanceStr* customEntry = RomInstanceStr::Create(Name("custom01"), 0, 0);
    ASSERT_NE(plainEntry, nullptr);
    ASSERT_NE(customEntry, nullptr);
    const Mtx_t m = At(4, 5, 6);
    ComponentContainer* p = ComponentContainerMgr::CreateContainer(&m, plainEntry, 0, 1, nullptr);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, customEntry, 0, 1, a);
    plainEntry->Delete(0);
    customEntry->Delete(0);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(p->GetName(), int(Name("plain01")));
    EXPECT_EQ(WorldInstances::Refs(Name("plain01")), 1);
    EXPECT_EQ(p->GetCompMtx()->m[3][1], 5.0f);
    // The factory forbids changes: the instance that brings components gets an ordinary container.
    EXPECT_NE(dynamic_cast<FixedContainer*>(p), nullptr);
    EXPECT_EQ(dynamic_cast<FixedContainer*>(c), nullptr);
    EXPECT_EQ(c->GetNumComponents(), 2u);
    EXPECT_EQ(c->GetParent(), a);
    EXPECT_EQ(a->GetCityLockCount(), 2); // the child's first lock reaches its ancestors
    EXPECT_EQ(List(), (std::vector<ComponentContainer*>{c, p, glass, a}));
    EXPECT_EQ(ComponentContainerMgr::FindContainer(int(Name("plain01"))), p);
    EXPECT_EQ(ComponentContainerMgr::FindContainer(int(Name("nobody"))), nullptr);
    ComponentContainer* byFile[4];
    p->SetLockedFile(0x77);
    EXPECT_EQ(ComponentContainerMgr::GetAllContainersByFile(0x77, byFile, 4), 1);
    EXPECT_EQ(byFile[0], p);
    EXPECT_EQ(ComponentContainerMgr::GetAllContainersByFile(0, byFile, 4), 0);
    Component* comps[8];
    EXPECT_EQ(ComponentContainerMgr::GetAllComponentsByType(int(kTestType), comps, 8), 5);
    EXPECT_EQ(ComponentContainerMgr::GetAllComponentsByType(int(kTestType), comps, 2), 2);
    EXPECT_EQ(comps[0]->GetContainer(), c);

    // An instance that has not streamed in makes nothing.
    WorldInstances::InStreamFile({Placed("late01", "thing")});
    RomInstanceStr* late = RomInstanceStr::Create(Name("late01"), 0, 0);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(ComponentContainerMgr::CreateContainer(&m, late, 0, 1, nullptr), nullptr);
    late->Delete(0);
}

TEST_F(ContainerMgr, TheFrameUpdatesNewestFirstRendersRootsAndDeletesWhatNothingHolds) {
    Load(kUpdateScript);
    DScriptMgr::AddFunction("testlog", -1, DTestLogUpdate, nullptr);
    Things({{"thing", {{"updatescript", "on_update"}}}});
    ComponentContainer* a = Make("thing", int(Name("a")));
    ComponentContainer* b = Make("thing", int(Name("b")));
    ComponentContainer* child = Make("thing", int(Name("child")), 0, b);
    ComponentContainer* hidden = Make("thing", int(Name("hidden")));
    hidden->ClearFlags(ComponentContainer::RENDERING);
    for (ComponentContainer* c : {a, b, child, hidden})
        Comp(c, "t")->mvRender = 1;
    gLog.clear();
    ComponentContainerMgr::Update(0.1f);
    EXPECT_EQ(gLog, (std::vector<std::string>{"update hidden", "update child", "update b", "update a"}));

    ComponentContainerMgr::Render();
    EXPECT_NE(a->GetFlags() & ComponentContainer::RENDERED, 0u);
    EXPECT_NE(child->GetFlags() & ComponentContainer::RENDERED, 0u); // through its parent
    EXPECT_EQ(hidden->GetFlags() & ComponentContainer::RENDERED, 0u);

    // Unlocked and not auto-delete: kept while a component lives, deleted once all are dead.
    Comp(a, "t")->mvDead = false;
    a->Release();
    ComponentContainerMgr::Update(0.1f);
    EXPECT_TRUE(InList(a));
    Comp(a, "t")->mvDead = true;
    ComponentContainerMgr::Update(0.1f);
    EXPECT_FALSE(InList(a));
    EXPECT_EQ(ComponentContainerMgr::FindContainer(int(Name("a"))), nullptr);
}

TEST_F(ContainerMgr, ADeletionDuringTheWalkTakesContainersFurtherDownTheList) {
    Things({{"thing", {}}});
    // The held child is older than its parent: further down the list. Deleting the parent takes it.
    ComponentContainer* child = Make("thing", int(Name("child")), 1);
    ComponentContainer* parent = Make("thing", int(Name("parent")), 1);
    ComponentContainer* other = Make("thing", int(Name("other")));
    parent->AddChild(child, true, true);
    child->Release();
    parent->Release(); // deleted at once, with the child it alone held
    EXPECT_EQ(List(), std::vector<ComponentContainer*>{other});

    child = Make("thing", int(Name("child")), 1);
    parent = Make("thing", int(Name("parent")), 1);
    parent->AddChild(child, true, true);
    child->Release();
    Comp(parent, "t")->mvDead = false;
    parent->ClearFlags(ComponentContainer::AUTO_DELETE);
    parent->Release();
    Comp(parent, "t")->mvDead = true;
    ComponentContainerMgr::Update(0.1f); // the parent goes; the walk's next was the child
    EXPECT_EQ(List(), std::vector<ComponentContainer*>{other});
}

TEST_F(ContainerMgr, FlushDeletesInPassesAndLetsCityObjectsGo) {
    Things({{"thing", {}}});
    ComponentContainer* parent = Make("thing", int(Name("parent")));
    ComponentContainer* child = Make("thing", int(Name("child")));
    parent->AddChild(child, true, true);
    child->Release(); // only its parent holds it, and it does not delete itself
    Comp(child, "t")->mvDead = false;
    ComponentContainer* kept = Make("thing", int(Name("kept")));
    parent->Release();
    ComponentContainerMgr::Flush();
    EXPECT_EQ(List(), std::vector<ComponentContainer*>{kept});

    // A city object whose row nothing wants any more is handed back to the city, which lets go of
    // its first lock and of the instance reference it kept: deleted in the same frame.
    WorldInstances::InDatabase({Placed("cityobj", "thing")});
    CityGridInstance row{Name("cityobj"), 1, 0, 0, nullptr};
    RomInstanceStr* entry = RomInstanceStr::Create(Name("cityobj"), 0, 0); // the city's reference
    ComponentContainer* obj = ComponentContainerMgr::CreateContainer(entry, &row, 1, 1, nullptr, 2, 0);
    ASSERT_NE(obj, nullptr);
    row.container = obj;
    EXPECT_EQ(obj->GetLockCount(), 1);
    EXPECT_EQ(obj->GetCityLockCount(), 0); // the city holds this lock itself
    EXPECT_EQ(WorldInstances::Refs(Name("cityobj")), 2);
    ComponentContainerMgr::Update(0.1f);
    EXPECT_TRUE(InList(obj));
    row.refCount = 0;
    ComponentContainerMgr::Update(0.1f);
    EXPECT_FALSE(InList(obj));
    EXPECT_EQ(row.container.get(), nullptr);
    EXPECT_EQ(WorldInstances::Refs(Name("cityobj")), 0);
}

TEST_F(ContainerMgr, SingleInstancesAreSharedPerArchetypeUpTo32) {
    ArchetypeXmlWriter x;
    for (int i = 0; i < 33; ++i) {
        x.Begin("shared" + std::to_string(i));
        x.End();
    }
    Archetypes(x.Finish());
    const int first = int(K("shared0"));
    ComponentContainer* s = ComponentContainerMgr::GetSingleInstance(first);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ComponentContainerMgr::GetSingleInstance(first), s);
    EXPECT_EQ(s->GetLockCount(), 1);
    EXPECT_NE(s->GetFlags() & ComponentContainer::AUTO_DELETE, 0u);
    EXPECT_EQ(s->GetCompMtx()->m[0][0], 1.0f);
    ComponentContainerMgr::Update(0.1f);
    EXPECT_TRUE(InList(s));
    EXPECT_EQ(ComponentContainerMgr::GetSingleInstance(int(K("nothing"))), nullptr); // not kept
    for (int i = 1; i < 32; ++i)
        ASSERT_NE(ComponentContainerMgr::GetSingleInstance(int(K(("shared" + std::to_string(i)).c_str()))),
                  nullptr);
    EXPECT_EQ(ComponentContainerMgr::GetSingleInstance(int(K("shared32"))), nullptr);
    EXPECT_NE(gMgrReports.find("GetSingleInstance - Error"), std::string::npos);
    // A single instance destroyed with its mission's data leaves the table.
    ComponentContainerMgr::DestroyContainer(s);
    ComponentContainer* again = ComponentContainerMgr::GetSingleInstance(first);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(InList(again));
    ComponentContainerMgr::Destroy(); // releases them: nothing is left
    EXPECT_EQ(ComponentContainerMgr::GetFirst(), nullptr);
}

TEST_F(ContainerMgr, PersistentStateSurvivesDeletionAndRecreation) {
    Things({{"door", {{"persistent", "yes"}}},
            {"gate", {{"persistent", "yes"}, {"globalsave", "yes"}}},
            {"rock", {{"persistent", "no"}}}});
    ComponentContainer* d = Make("door", int(Name("door1")));
    EXPECT_EQ(Comp(d, "t")->mvState, 7); // nothing saved yet: reset
    EXPECT_NE(d->GetFlags() & ComponentContainer::PERSISTENT, 0u);
    Comp(d, "t")->mvState = 42;
    ComponentContainerMgr::DestroyContainer(d);
    d = Make("door", int(Name("door1")));
    EXPECT_EQ(Comp(d, "t")->mvState, 42);
    // No name, not persistent, or a non-persistent archetype: always reset.
    EXPECT_EQ(Comp(Make("door", 0), "t")->mvState, 7);
    const Mtx_t m = At(0, 0, 0);
    EXPECT_EQ(
        Comp(ComponentContainerMgr::CreateContainer(&m, int(K("door")), 0, int(Name("door1")), 0, nullptr),
             "t")
            ->mvState,
        7);
    ComponentContainer* rock = Make("rock", int(Name("rock1")));
    Comp(rock, "t")->mvState = 5;
    ComponentContainerMgr::DestroyContainer(rock);
    EXPECT_EQ(Comp(Make("rock", int(Name("rock1"))), "t")->mvState, 7);

    // Global save: in the game-wide store under name XOR the save id.
    GameState::SetGlobalSaveIDForTest(0x00FF00FF);
    ComponentContainer* g = Make("gate", int(Name("gate1")));
    Comp(g, "t")->mvState = 9;
    ComponentContainerMgr::DestroyContainer(g);
    unsigned size = 0;
    void* saved = GameState::GetGamePersistence()->Load(Name("gate1") ^ 0x00FF00FF, &size);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(GameState::GetMissionPersistence()->Load(Name("gate1")), nullptr);
    EXPECT_EQ(Comp(Make("gate", int(Name("gate1"))), "t")->mvState, 9);

    // Checkpoints: save now, change, load back.
    Comp(d, "t")->mvState = 11;
    ComponentContainerMgr::ForcePersistenceSave();
    Comp(d, "t")->mvState = 12;
    ComponentContainerMgr::ForcePersistenceLoad();
    EXPECT_EQ(Comp(d, "t")->mvState, 11);

    // The mission ends and loads again: the states are still there.
    ComponentContainerMgr::Destroy();
    ComponentContainerMgr::Create();
    EXPECT_EQ(Comp(Make("door", int(Name("door1"))), "t")->mvState, 11);

    // A saved state shorter than the container's is not read past its end.
    GameState::GetMissionPersistence()->Save(Name("door2"), 2);
    EXPECT_EQ(Comp(Make("door", int(Name("door2"))), "t")->mvState, 7);
    EXPECT_NE(gMgrReports.find("holds 2 bytes, 4 are needed"), std::string::npos);
}

TEST_F(ContainerMgr, TheStoreGrowsARecordTooSmallForItsState) {
    PersistenceMgr store;
    u8* small = static_cast<u8*>(store.Save(7, 2));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(store.Save(7, 2), small);
    EXPECT_EQ(store.Save(7, 1), small);
    u8* big = static_cast<u8*>(store.Save(7, 64));
    ASSERT_NE(big, nullptr);
    unsigned size = 0;
    EXPECT_EQ(store.Load(7, &size), big);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(store.NumRecords(), 1);
    EXPECT_EQ(store.Load(8, &size), nullptr);
    EXPECT_EQ(size, 0u);
    store.Clear();
    EXPECT_EQ(store.NumRecords(), 0);
}

TEST_F(ContainerMgr, StreamedCreationsWaitForTheirInstance) {
    Archetypes("<archetype name=\"thing\"><component name=\"t\" type=\"testcomp\"/></archetype>");
    const u32 lamp = Name("lamp01"), post = Name("post01");
    WorldInstances::InStreamFile({Placed("lamp01", "thing"), Placed("post01", "thing")});
    const Mtx_t m = At(1, 2, 3);
    int user = 0;
    ASSERT_TRUE(ComponentContainerMgr::CreateContainer(int(lamp), &m, 0, Made, &user, 1, nullptr));
    ASSERT_TRUE(ComponentContainerMgr::CreateContainer(int(post), &m, 1, nullptr, nullptr, 1, nullptr));
    EXPECT_EQ(WorldInstances::Refs(lamp), 1);
    EXPECT_EQ(ComponentContainerMgr::NumPendingCreations(), 2);
    ComponentContainerMgr::Update(0.1f);
    EXPECT_TRUE(gMade.empty());

    ASSERT_TRUE(WorldInstances::Arrive(lamp));
    gLog.clear();
    ComponentContainerMgr::Update(0.1f);
    ASSERT_EQ(gMade.size(), 1u);
    EXPECT_EQ(gMade[0].first, &user);
    ComponentContainer* c = gMade[0].second;
    EXPECT_EQ(c->GetName(), int(lamp));
    EXPECT_EQ(c->GetLockCount(), 1); // the callback's now
    EXPECT_EQ(c->GetCompMtx()->m[3][2], 3.0f);
    EXPECT_EQ(WorldInstances::Refs(lamp), 1);            // the container's own
    EXPECT_EQ(gLog, std::vector<std::string>{"init t"}); // no "start": the callback's business

    // Without a callback: "start" to the container, then released; auto-delete takes it at once.
    ASSERT_TRUE(WorldInstances::Arrive(post));
    gLog.clear();
    Name("start");
    ComponentContainerMgr::Update(0.1f);
    EXPECT_EQ(gLog, (std::vector<std::string>{"init t", "msg t start"}));
    EXPECT_EQ(ComponentContainerMgr::FindContainer(int(post)), nullptr);
    EXPECT_EQ(WorldInstances::Refs(post), 0);
    EXPECT_EQ(ComponentContainerMgr::NumPendingCreations(), 0);

    // Any nonzero auto-delete or persistence request counts, as for a creation made at once.
    gMade.clear();
    ASSERT_TRUE(ComponentContainerMgr::CreateContainer(int(post), &m, 256, Made, &user, 512, nullptr));
    ASSERT_TRUE(WorldInstances::Arrive(post));
    ComponentContainerMgr::Update(0.1f);
    ASSERT_EQ(gMade.size(), 1u);
    const u32 flags = gMade[0].second->GetFlags();
    EXPECT_NE(flags & ComponentContainer::AUTO_DELETE, 0u);
    EXPECT_NE(flags & ComponentContainer::PERSISTENT, 0u);
}

TEST_F(ContainerMgr, StreamedCreationsAreRefusedCancelledOrDroppedWithTheirReference) {
    Archetypes("<archetype name=\"thing\"><component name=\"t\" type=\"testcomp\"/></archetype>");
    const u32 lamp = Name("lamp01");
    WorldInstances::InStreamFile({Placed("lamp01", "thing")});
    const Mtx_t m = At(0, 0, 0);
    int user = 0, other = 0;

    EXPECT_FALSE(
        ComponentContainerMgr::CreateContainer(int(Name("nowhere")), &m, 0, Made, &user, 1, nullptr));
    EXPECT_NE(gMgrReports.find("found nowhere"), std::string::npos);
    for (int i = 0; i < ComponentContainerMgr::kMaxPending; ++i)
        ASSERT_TRUE(ComponentContainerMgr::CreateContainer(int(lamp), &m, 0, Made, i % 2 ? &user : &other, 1,
                                                           nullptr));
    EXPECT_EQ(WorldInstances::Refs(lamp), 32);
    gMgrReports.clear();
    EXPECT_FALSE(ComponentContainerMgr::CreateContainer(int(lamp), &m, 0, Made, &user, 1, nullptr));
    EXPECT_NE(gMgrReports.find("32 creations are waiting"), std::string::npos);
    EXPECT_EQ(WorldInstances::Refs(lamp), 32);

    ComponentContainerMgr::CancelStreamingContainer(&user, Made);
    EXPECT_EQ(ComponentContainerMgr::NumPendingCreations(), 16);
    EXPECT_EQ(WorldInstances::Refs(lamp), 16);
    ComponentContainerMgr::Flush();
    EXPECT_EQ(ComponentContainerMgr::NumPendingCreations(), 0);
    EXPECT_EQ(WorldInstances::Refs(lamp), 0);

    // A parent deleted before its child streams in takes the waiting creation with it.
    Things({{"holder", {}}});
    ComponentContainer* parent = Make("holder", int(Name("parent")));
    ASSERT_TRUE(ComponentContainerMgr::CreateContainer(int(lamp), &m, 0, Made, &user, 1, parent));
    ComponentContainerMgr::DestroyContainer(parent);
    EXPECT_EQ(ComponentContainerMgr::NumPendingCreations(), 0);
    EXPECT_EQ(WorldInstances::Refs(lamp), 0);
    for (int i = 0; i < 10; ++i)
        Streams()->Frame();
    ComponentContainerMgr::Update(0.1f);
    EXPECT_TRUE(gMade.empty());
}

TEST_F(ContainerMgr, CityObjectsFromTheirArchetypeOrTheirKind) {
    struct Case {
        u32 kind, subkind, archetype;
        bool persistent;
    };
    const Case cases[] = {
        {0, 0x0378E7DF, 0x6B0B9E0C, true},
        {0, 1, 0x1708E488, true},
        {1, 0xDDD33117, 0x20F1D8CB, true},
        {1, 1, 0, false},
        {2, 0, 0x025179A6, true},
        {4, 0, 0, false},
        {5, 0, 0x7682B23F, false},
        {7, 0, 0x52D853D9, true},
        {9, 0, 0, false},
    };
    // The default archetypes are the game's; here made under their keys.
    ArchetypeBinaryWriter b;
    std::vector<ArchetypeImage> images;
    for (const Case& c : cases)
        if (c.archetype) {
            ArchetypeImage a;
            a.name = c.archetype;
            images.push_back(a);
        }
    b.Section(images);
    std::vector<uint8_t> bytes = b.Take();
    ASSERT_EQ(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())),
              int(images.size()));

    std::vector<RomInstanceWriter> ws;
    for (const Case& c : cases) {
        RomInstanceWriter w;
        w.key = 0x1000 + c.kind * 16 + (c.subkind & 15);
        w.kind = c.kind;
        w.subkind = c.subkind;
        ws.push_back(w);
    }
    RomInstanceWriter crate;
    crate.key = Name("crate01");
    crate.kind = 2;
    crate.archetype = K("crate");
    crate.mission = 0x1234;
    ws.push_back(crate);
    WorldInstances::InDatabase(ws);

    CityGridInstance row{0, 1, 0, 0, nullptr};
    for (const Case& c : cases) {
        RomInstanceStr* entry = RomInstanceStr::Create(0x1000 + c.kind * 16 + (c.subkind & 15), 0, 0);
        ASSERT_NE(entry, nullptr);
        ComponentContainer* obj = FactoryMgr::CreateObj(entry, &row, 2);
        entry->Delete(0);
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " subkind " << std::hex << c.subkind);
        if (!c.archetype) {
            EXPECT_EQ(obj, nullptr);
            continue;
        }
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->GetArchetype()->name, c.archetype);
        EXPECT_EQ((obj->GetFlags() & ComponentContainer::PERSISTENT) != 0, c.persistent);
        EXPECT_NE(obj->GetFlags() & ComponentContainer::AUTO_DELETE, 0u);
        EXPECT_EQ(obj->GetCityInstance(), &row);
        EXPECT_EQ(obj->GetTag(), 2u);
        ComponentContainerMgr::DestroyContainer(obj);
    }

    // A named archetype wins over the kind; the mission check comes first.
    Things({{"crate", {}}});
    RomInstanceStr* entry = RomInstanceStr::Create(Name("crate01"), 0, 0);
    ASSERT_NE(entry, nullptr);
    ComponentContainer* obj = FactoryMgr::CreateObj(entry, &row, 2);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetArchetype()->name, K("crate"));
    ComponentContainerMgr::DestroyContainer(obj);
    FactoryMgr::RegisterActiveCB(MissionMgr::IsObjectActive);
    EXPECT_EQ(FactoryMgr::CreateObj(entry, &row, 2), nullptr); // no mission runs
    MissionMgr::SetRunningMissionForTest(0x1234);
    obj = FactoryMgr::CreateObj(entry, &row, 2);
    EXPECT_NE(obj, nullptr);
    MissionMgr::SetRunningMissionForTest(0x5678);
    EXPECT_EQ(FactoryMgr::CreateObj(entry, &row, 2), nullptr);
    EXPECT_EQ(entry->GetRefCount(), 2); // ours and the one container's
    entry->Delete(0);
}

TEST_F(ContainerMgr, ScriptsCreateContainersThatLiveUntilReleased) {
    Load(kMgrScript);
    Things({{"thing", {}}});
    V_t pos{};
    pos.x = 1, pos.y = 2, pos.z = 3;
    auto at = [&](float angle) {
        VM::VarType v{};
        VM::SetTable(&v, DScriptMgr::PosAngle2Table(&pos, angle));
        return v;
    };
    auto key = [](u32 k) {
        VM::VarType v{};
        v.Set(VM::TYPE_USERDATA, k);
        return v;
    };
    VM::VarType t = Call("mk", {key(K("thing")), at(30), Bool(true)});
    ASSERT_EQ(t.type, VM::TYPE_TABLE);
    ComponentContainer* c = ContainerOf(&t);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetName(), 0);
    EXPECT_EQ(c->GetFlags() & ComponentContainer::PERSISTENT, 0u);
    Mtx_t want;
    Mtx_EulerY(&want, std::numbers::pi_v<float> / 2 - 30 * std::numbers::pi_v<float> / 180);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(c->GetCompMtx()->m[i][j], want.m[i][j], 1e-5) << i << " " << j;
    EXPECT_EQ(c->GetCompMtx()->m[3][0], 1.0f);
    EXPECT_EQ(c->GetCompMtx()->m[3][2], 3.0f);
    // Auto-delete, but its creation lock keeps it until the script lets go.
    ComponentContainerMgr::Update(0.1f);
    EXPECT_TRUE(InList(c));
    Call("rel", {t});
    EXPECT_FALSE(InList(c));
    EXPECT_EQ(Call("mk", {key(K("nothing")), at(0), Bool(true)}).type, VM::TYPE_NIL);

    const u32 statueKey = Name("statue01");
    WorldInstances::InDatabase({Placed("statue01", "thing")});
    VM::VarType s = Call("mkinst", {key(statueKey), at(90), Bool(false)});
    ASSERT_EQ(s.type, VM::TYPE_TABLE);
    ComponentContainer* statue = ContainerOf(&s);
    ASSERT_NE(statue, nullptr);
    EXPECT_EQ(statue->GetName(), int(statueKey));
    EXPECT_NEAR(statue->GetCompMtx()->m[0][0], 1.0f, 1e-6); // turned by pi/2 - pi/2
    EXPECT_EQ(statue->GetCompMtx()->m[3][1], 2.0f);
    EXPECT_EQ(WorldInstances::Refs(statueKey), 1); // the script's own reference went
    EXPECT_EQ(Call("mkinst", {key(Name("nowhere")), at(0), Bool(false)}).type, VM::TYPE_NIL);
    EXPECT_EQ(NewErrors(), 0u) << VM::LastError();
}

TEST_F(ContainerMgr, TheScriptFunctionsAreReachedOnlyThroughTheComponentmgrTable) {
    const VM::VarType* mgr = VM::GetVar(Cinder::Crc32("componentmgr"));
    ASSERT_NE(mgr, nullptr);
    ASSERT_EQ(mgr->type, VM::TYPE_TABLE);
    struct Case {
        const char* verb;
        const char* longName;
    } cases[] = {{"create", "componentmgr_create"},
                 {"createfromrominstance", "componentmgr_createfromrominstance"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        const VM::VarType* f = VM::GetTableVar(mgr->Object(), Cinder::Crc32(c.verb));
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->type, VM::TYPE_FUNCTION);
        EXPECT_EQ(f->Object()->Function()->key, u32(Cinder::Crc32(c.longName))); // the function's own name
        EXPECT_EQ(f->Object()->Function()->params, 4);
        // ... and nothing more: no global of that name outlives the manager
        EXPECT_EQ(VM::GetVar(Cinder::Crc32(c.longName)), nullptr);
    }
}

TEST_F(ContainerMgr, TheScriptClassOfAMachineThatWentIsLeftAlone) {
    // the machine made again while the manager lives: the new machine's tables take the old one's memory
    DScriptMgr::Destroy();
    ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
    std::vector<VM::VMObject*> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(VM::NewTable(nullptr));
        ASSERT_NE(held.back(), nullptr);
        VM::LockObject(held.back());
    }
    ComponentContainerMgr::Destroy();
    for (VM::VMObject* t : held)
        EXPECT_EQ(t->refCount, 1) << "a new table let go of for the old machine's class";
    ComponentContainerMgr::Create();
    Load(kMgrScript);
    Things({{"thing", {}}});
    VM::VarType key{}, at{};
    key.Set(VM::TYPE_USERDATA, K("thing"));
    VM::VarType t = Call("mk", {key, at, Bool(true)});
    ASSERT_EQ(t.type, VM::TYPE_TABLE) << "the new machine's scripts get the class afresh";
    Call("rel", {t});
    for (VM::VMObject* h : held)
        VM::UnlockObject(h);
}

TEST_F(ContainerMgr, DeletePhysicalLetsGoOfTheBodyAndTheShapeEntry) {
    HavokDataWriter h;
    h.Box({-1, -1, -1}, {1, 1, 1});
    DatasetWriter ds;
    ds.Part(DATASET_COLLISION).Add(Name("crateshape"), h.Take());
    ASSERT_NE(Streams()->LoadDataset("shapes", ds.Build()), nullptr);
    IcsStr* shape = IcsStr::Create(Name("crateshape"), 0, 0);
    ASSERT_NE(shape, nullptr);
    shape->AddReference(); // the component's; ours stays

    HavokPhysics::Create(5000, -9.8f);
    hkpWorld* world = HavokPhysics::GetWorld();
    hkpRigidBodyCinfo info;
    info.m_shape = shape->GetShape();
    auto* body = new hkpRigidBody(info);
    world->addEntity(body);
    body->addReference(); // ours, to look at it afterwards
    ComponentContainerMgr::DeletePhysical(body, shape, 1);
    EXPECT_EQ(world->getRigidBodies().size(), 0u);
    EXPECT_EQ(body->getReferenceCount(), 1);
    EXPECT_EQ(shape->GetRefCount(), 1);

    // A body that never joined the world: only its reference goes.
    body->addReference();
    ComponentContainerMgr::DeletePhysical(body, nullptr, 0);
    EXPECT_EQ(body->getReferenceCount(), 1);
    body->removeReference();
    HavokPhysics::Destroy();
    shape->Delete(0);
}

} // namespace

namespace {
// The scripts of "ender": each update and each message call ender(self, stage).
const char* kEnderScript = R"(
.function on_update 1
    getg r1, ender
    move r2, r0
    udata r3, update
    call r1, 2, 2, -1
    ret
.end
.function on_event 2
    getg r2, ender
    move r3, r0
    udata r4, event
    call r2, 3, 2, -1
    ret
.end
)";

ComponentContainer* gFirer = nullptr;      // the container whose callback ends the victims
u32 gFireStage = 0;                        // "update" or "event" (a message it sends itself)
std::vector<ComponentContainer*> gVictims; // released once, their only lock

void DEnder(int, int result) {
    ComponentContainer* c = ContainerOf(VM::GetStack(0));
    const u32 stage = VM::GetStack(1)->value;
    if (c && stage == Name("update")) gLog.push_back("update " + NameOf(u32(c->GetName())));
    if (c && c == gFirer) {
        if (stage == Name("update") && gFireStage == Name("event")) {
            c->SendMsg(int(Name("poke")), 0);
        } else if (stage == gFireStage) {
            std::vector<ComponentContainer*> now;
            now.swap(gVictims);
            for (ComponentContainer* v : now)
                v->Release();
        }
    }
    VM::ReturnNil(result);
}

// The update scripts' lines of the log (the components hear the message too).
std::vector<std::string> Updates() {
    std::vector<std::string> out;
    for (const std::string& line : gLog)
        if (line.rfind("update ", 0) == 0) out.push_back(line);
    return out;
}
} // namespace

// A container's update script and its message script may end it, the container updated before it or
// the one the walk updates next, by releasing it. The ended ones are gone once the frame is over (a
// container whose own script runs is held until the script returns) and the others are updated that
// frame and the next.
TEST_F(ContainerMgr, EveryCallbackMayEndItsContainerANeighbourOrTheNextInTheWalk) {
    Load(kEnderScript);
    DScriptMgr::AddFunction("ender", -1, DEnder, nullptr);
    Things({{"ender", {{"updatescript", "on_update"}, {"eventscript", "on_event"}}}});
    enum { kBefore = 1, kSelf = 2, kNext = 3 }; // the walk's second, third and fourth
    const std::vector<int> victimSets[] = {
        {kSelf}, {kBefore}, {kNext}, {kSelf, kNext}, {kNext, kSelf, kBefore}};
    const char* names[] = {"e0", "e1", "e2", "e3", "e4"};
    for (const char* stage : {"update", "event"})
        for (const std::vector<int>& set : victimSets) {
            SCOPED_TRACE(testing::Message() << stage << " victims " << set.size() << " first " << set[0]);
            ComponentContainer* c[5];
            for (int i = 0; i < 5; ++i) // newest first: c[0], made last, is walked first
                c[4 - i] = Make("ender", int(Name(names[4 - i])), 1);
            std::vector<bool> ended(5, false);
            gVictims.clear();
            for (int v : set) {
                gVictims.push_back(c[v]);
                ended[v] = true;
            }
            gFirer = c[kSelf];
            gFireStage = Name(stage);
            gLog.clear();
            ComponentContainerMgr::Update(0.1f);
            gFirer = nullptr;
            // Those walked before the end were updated; of the rest, the survivors.
            std::vector<ComponentContainer*> left;
            std::vector<std::string> updated, updatedFirst;
            for (int i = 0; i < 5; ++i) {
                if (i <= kSelf || !ended[i]) updatedFirst.push_back("update " + std::string(names[i]));
                if (ended[i]) continue;
                left.push_back(c[i]);
                updated.push_back("update " + std::string(names[i]));
            }
            EXPECT_EQ(Updates(), updatedFirst);
            EXPECT_EQ(List(), left);
            gLog.clear();
            ComponentContainerMgr::Update(0.1f);
            EXPECT_EQ(Updates(), updated);
            for (ComponentContainer* s : left)
                s->Release();
            ComponentContainerMgr::Flush();
            EXPECT_TRUE(List().empty());
        }
}
