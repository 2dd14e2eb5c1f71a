// The trigger component: its mask from "objectlist" and its messages, the player's listener making it
// send its enter and exit messages, start and stop messages, a movable container carrying it, its
// saved on state, and its teardown inside a listener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/endian.h"
#include "physics/motion_components.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"
#include "tests/core/components/component_fixture.h"
#include "tools/lib/archetype_writer.h"

namespace {

using test_components::gLog;

std::vector<std::string> sCalls;

// The player's listener as the game makes it: the trigger sends its own messages.
void PlayerEnter(TriggerComponent* t, void*) {
    sCalls.push_back("enter");
    t->SendEnterMessage();
}
void PlayerExit(TriggerComponent* t, void*) {
    sCalls.push_back("exit");
    t->SendExitMessage();
}

struct Field {
    std::string keyword, name, value;
};

class TriggerComponents : public ComponentTest {
  protected:
    void SetUp() override {
        TriggerComponentFactoryForceLink();
        TriggerMgr::Destroy();
        TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(),
                           TriggerMgr_GetParseArrayCrc32());
        ComponentTest::SetUp();
        sCalls.clear();
        for (const char* n : {"in", "out", "go", "halt"})
            test_components::Name(n);
    }
    void TearDown() override {
        for (TriggerListener* l : mListeners)
            l->Destroy();
        ComponentTest::TearDown();
        TriggerMgr::Destroy();
    }

    // An archetype of a trigger "trig" with the object list and fields, and a logging component "t".
    static void Gate(const char* name, std::vector<std::string> objects, std::vector<Field> fields) {
        ArchetypeXmlWriter x;
        x.Begin(name);
        x.Component("trig", "trigger");
        if (!objects.empty()) x.List("objectlist", objects);
        for (const Field& f : fields)
            x.Field(f.keyword, f.name, f.value);
        x.EndComponent();
        x.Component("t", "testcomp");
        x.EndComponent();
        x.End();
        Archetypes(x.Finish());
    }
    static TriggerComponent* Trig(ComponentContainer* c) {
        return static_cast<TriggerComponent*>(c->GetComponentByType(int(TriggerComponent::kTypeId)));
    }
    TriggerListener* Player(const char* mask, float x = 0.0f) {
        const V_t p{{x, 0.0f, 0.0f}};
        TriggerListener* l =
            TriggerListener::Create(&p, 0.5f, PlayerEnter, PlayerExit, nullptr, nullptr, nullptr, 0);
        l->SetCollisionFilter(TriggerMgr::ParseCollisionFilterStr(mask), 0);
        l->CommitCollisionFilter();
        l->Add();
        mListeners.push_back(l);
        return l;
    }
    static std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const std::string& e : gLog)
            if (e.rfind("msg t ", 0) == 0) out.push_back(e.substr(6));
        gLog.clear();
        return out;
    }

    std::vector<TriggerListener*> mListeners;
};

const std::vector<Field> kMessages = {{"int", "isactive", "1"},
                                      {"float", "range", "2"},
                                      {"crc32", "entermessage", "in"},
                                      {"crc32", "exitmessage", "out"}};

} // namespace

TEST_F(TriggerComponents, ObjectListAndMessagesDecideWhoSetsItOff) {
    struct Case {
        const char* what;
        std::vector<std::string> objects;
        bool messages;
        const char* listener;
        bool fires;
    };
    const Case cases[] = {
        {"player list, player listener", {"player"}, true, "player|playercallback", true},
        {"player list, AI listener", {"player"}, true, "enemies|playercallback", false},
        {"enemies list, player listener", {"enemies"}, true, "player|playercallback", false},
        {"trip types in the list are not used", {"player", "person"}, false, "player|person", false},
        {"no messages: no trip bit", {"player"}, false, "player|playercallback", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "gate" + std::to_string(n++);
        Gate(name.c_str(), c.objects, c.messages ? kMessages : std::vector<Field>{{"int", "isactive", "1"}});
        ComponentContainer* g = Make(name.c_str());
        ASSERT_TRUE(Trig(g)->IsOn());
        EXPECT_EQ(Trig(g)->GetRadius(), c.messages ? 2.0f : 0.1f);
        TriggerListener* p = Player(c.listener);
        EXPECT_EQ(sCalls.size(), c.fires ? 1u : 0u);
        p->Remove();
        EXPECT_EQ(Messages(), c.fires ? std::vector<std::string>({"in", "out"}) : std::vector<std::string>());
        ComponentContainerMgr::DestroyContainer(g);
        sCalls.clear();
    }

    // Owning code adds trip bits to a trigger without messages; a listener already inside is entered
    // by the commit.
    Gate("plain", {"player"}, {{"int", "isactive", "1"}});
    ComponentContainer* g = Make("plain");
    Player("player|person");
    EXPECT_TRUE(sCalls.empty());
    Trig(g)->AddCollisionFilter(TriggerMgr::ParseCollisionFilterStr("person"));
    Trig(g)->CommitCollisionFilter();
    EXPECT_EQ(sCalls, std::vector<std::string>({"enter"}));
}

TEST_F(TriggerComponents, StartStopMessagesAndAMovableContainer) {
    std::vector<Field> f = kMessages;
    f[0].value = "0";
    f.push_back({"crc32", "startmessage", "go"});
    f.push_back({"crc32", "stopmessage", "halt"});
    f.push_back({"vector", "triggerpos", "10 0 0"});
    Gate("door", {"player"}, f);
    ComponentContainer* d = Make("door");
    TriggerComponent* t = Trig(d);
    EXPECT_FALSE(t->IsOn());
    EXPECT_TRUE(t->IsDead());
    EXPECT_FLOAT_EQ(t->GetPos()->x, 10.0f); // the container's matrix applied to "triggerpos"
    Player("player|playercallback", 10.0f);
    d->SendMsg(int(test_components::Name("go")), 0);
    EXPECT_TRUE(t->IsOn());
    EXPECT_EQ(sCalls, std::vector<std::string>({"enter"}));
    d->SendMsg(int(test_components::Name("go")), 0); // on already: nothing
    EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 2);
    d->SendMsg(int(test_components::Name("halt")), 0);
    d->SendMsg(int(test_components::Name("halt")), 0);
    EXPECT_FALSE(t->IsOn());
    EXPECT_EQ(sCalls, std::vector<std::string>({"enter", "exit"}));
    EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 1);
    // the trigger's own messages arrive inside the message that switched it
    EXPECT_EQ(Messages(), std::vector<std::string>({"in", "go", "go", "out", "halt", "halt"}));

    // A movable container carries its trigger; the listener hears it at the next trigger update.
    d->SendMsg(int(test_components::Name("go")), 0);
    sCalls.clear();
    d->EnableMovable();
    Mtx_t m = At(-30, 0, 0);
    d->SetLocalMtx(&m);
    ComponentFactoryMgr::Update(1.0f / 60);
    EXPECT_FLOAT_EQ(t->GetPos()->x, -20.0f);
    EXPECT_TRUE(sCalls.empty());
    TriggerMgr::Update(1.0f / 60);
    EXPECT_EQ(sCalls, std::vector<std::string>({"exit"}));
}

TEST_F(TriggerComponents, SavedOnStateIsABigEndianWordThatWinsOverIsActive) {
    std::vector<Field> f = kMessages;
    f[0].value = "0";
    f.push_back({"crc32", "startmessage", "go"});
    Gate("vault", {"player"}, f);
    const int name = int(test_components::Name("vault1"));
    ComponentContainer* v = Make("vault", name);
    EXPECT_FALSE(Trig(v)->IsOn()); // nothing saved: reset by "isactive"
    v->SendMsg(int(test_components::Name("go")), 0);
    u8 word[4] = {};
    Trig(v)->PersistenceSave(word);
    EXPECT_EQ(ReadBE32(word), 1u);
    EXPECT_EQ(word[3], 1);
    ComponentContainerMgr::DestroyContainer(v); // saves
    v = Make("vault", name);
    EXPECT_TRUE(Trig(v)->IsOn());
    WriteBE32(word, 0);
    Trig(v)->PersistenceLoad(word);
    EXPECT_FALSE(Trig(v)->IsOn());
    Trig(v)->PersistenceReset();
    EXPECT_FALSE(Trig(v)->IsOn());
}

TEST_F(TriggerComponents, TornDownInsideAListenerOrByItsCallback) {
    Gate("gate", {"player"}, kMessages);
    // Destroyed around the player: the exit callback runs, no exit message is sent.
    ComponentContainer* g = Make("gate");
    TriggerListener* player = Player("player|playercallback");
    EXPECT_EQ(Messages(), std::vector<std::string>({"in"}));
    gLog.clear();
    ComponentContainerMgr::DestroyContainer(g);
    EXPECT_EQ(sCalls, std::vector<std::string>({"enter", "exit"}));
    EXPECT_EQ(Messages(), std::vector<std::string>());
    EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 1);

    // A listener whose enter destroys the container of a trigger still to come.
    player->Remove();
    sCalls.clear();
    ComponentContainer* a = Make("gate");
    ComponentContainer* b = Make("gate");
    ComponentContainer* c = Make("gate");
    static ComponentContainer* sVictim;
    sVictim = b;
    const V_t p{{0.0f, 0.0f, 0.0f}};
    TriggerListener* l = TriggerListener::Create(
        &p, 0.5f,
        [](TriggerComponent* t, void*) {
            sCalls.push_back("enter");
            if (sVictim) {
                ComponentContainer* v = sVictim;
                sVictim = nullptr;
                ComponentContainerMgr::DestroyContainer(v);
            }
        },
        [](TriggerComponent*, void*) { sCalls.push_back("exit"); }, nullptr, nullptr, nullptr, 0);
    l->SetCollisionFilter(TriggerMgr::ParseCollisionFilterStr("player|playercallback"), 0);
    l->CommitCollisionFilter();
    mListeners.push_back(l);
    l->Add();
    // a entered (and b destroyed before its turn), c entered
    EXPECT_EQ(sCalls, std::vector<std::string>({"enter", "enter"}));
    ComponentContainerMgr::DestroyContainer(a);
    ComponentContainerMgr::DestroyContainer(c);
    EXPECT_EQ(sCalls, std::vector<std::string>({"enter", "enter", "exit", "exit"}));
}

// The attract component: a trigger of its kinds within its radius draws its object to the trigger,
// raised by the height offset, along progress squared over a second (and 5 % of the way past the goal
// at its end); the first attraction sends its message once. The trigger going mid-flight leaves the
// object where it is; a second trigger draws it on from there, without a second message. Off, it
// follows its container again only as long as it never was drawn.
TEST_F(TriggerComponents, AnAttractDrawsItsObjectToATriggerOfItsKindsAndStopsWhereItGoes) {
    PhysicsMotionFactoriesForceLink();
    test_components::Name("pulled");
    ArchetypeXmlWriter x;
    x.Begin("magnet");
    x.Component("pull", "attract");
    x.Field("int", "isactive", "1");
    x.Field("float", "radius", "3");
    x.Field("float", "heightoffset", "1");
    x.Field("crc32", "activatedmessage", "pulled");
    x.Field("crc32", "stopmessage", "halt");
    x.List("trigger_groups", {"player"});
    x.EndComponent();
    x.Component("t", "testcomp");
    x.EndComponent();
    x.End();
    Archetypes(x.Finish());
    Gate("bait", {"player"}, {{"int", "isactive", "1"}});
    Gate("enemybait", {"enemies"}, {{"int", "isactive", "1"}});
    const auto frames = [](int n, float dt = 1.0f / 60) {
        for (int i = 0; i < n; ++i) {
            ComponentFactoryMgr::Update(dt);
            TriggerMgr::Update(dt);
        }
    };
    const auto bait = [&](const char* archetype, float px, float pz) {
        ComponentContainer* b = Make(archetype, 0, 0, nullptr, At(px, 0, pz));
        Trig(b)->AddCollisionFilter(TriggerMgr::ParseCollisionFilterStr("attract"));
        Trig(b)->CommitCollisionFilter();
        return b;
    };
    ComponentContainer* m = Make("magnet", 0, 0, nullptr, At(0, 0, 0));
    auto* a = static_cast<AttractComponent*>(m->GetComponentByType(int(AttractComponent::kTypeId)));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->IsOn());
    const auto at = [&] { return V_t{{m->GetCompMtx()->m[3][0], m->GetCompMtx()->m[3][1], m->GetCompMtx()->m[3][2]}}; };

    bait("enemybait", 2, 0); // not of its kinds
    bait("bait", 10, 0);     // of its kinds, out of reach
    frames(30);
    EXPECT_EQ(a->Attracting(), nullptr);
    EXPECT_NEAR(at().x, 0, 1e-5f);
    EXPECT_TRUE(Messages().empty());

    ComponentContainer* b = bait("bait", 0, 2);
    frames(1, 0); // in reach: taken at the trigger update; no time, no way yet
    ASSERT_EQ(a->Attracting(), Trig(b));
    frames(1, 0);
    EXPECT_NEAR(at().z, 0, 1e-5f) << "a frame without time moves nothing";
    EXPECT_EQ(Messages(), std::vector<std::string>({"pulled"}));
    frames(30);
    // half a second: 0.25 of the way, and the 0.05
    EXPECT_NEAR(at().z, 0.3f * 2, 1e-3f);
    EXPECT_NEAR(at().y, 0.3f * 1, 1e-3f) << "toward the trigger raised by the height offset";
    frames(15);
    const V_t mid = at();
    ComponentContainerMgr::DestroyContainer(b); // gone mid-flight
    frames(30);
    EXPECT_EQ(a->Attracting(), nullptr);
    EXPECT_NEAR(at().z, mid.z, 1e-5f) << "stops where it is";
    EXPECT_NEAR(at().y, mid.y, 1e-5f);

    // a second trigger draws it on from there to its goal, 5 % past it at the end
    bait("bait", 2, mid.z);
    frames(90);
    EXPECT_NEAR(at().x, mid.x + 1.05f * (2 - mid.x), 1e-3f);
    EXPECT_NEAR(at().y, mid.y + 1.05f * (1 - mid.y), 1e-3f);
    EXPECT_TRUE(Messages().empty()) << "the message only once";

    // off: the trigger is not heard
    m->SendMsg(int(test_components::Name("halt")), 0);
    EXPECT_FALSE(a->IsOn());
    Messages();
    bait("bait", 3, 3);
    frames(10);
    EXPECT_NEAR(at().x, mid.x + 1.05f * (2 - mid.x), 1e-3f);
}
