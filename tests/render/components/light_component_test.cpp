// The light component: the placed instance's light entry shines from where its container stands,
// switched on and off by its start and stop messages, its persistence and its destruction, with its
// baked external light switched alongside; a light on a movable container follows it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "core/endian.h"
#include "core/heap.h"
#include "core/ptr32.h"
#include "core/stream/stream_mgr_memory.h"
#include "core/script/kestrel_object.h"

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "core/stream/rom_instance_str.h"
#include "render/components/light_component.h"
#include "render/ext_light_mgr.h"
#include "render/light_mgr.h"
#include "tests/core/stream/stream_items_fixture.h"
#include "tests/support/city_memory_grid.h"
#include "tools/lib/archetype_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/rom_instance_writer.h"
#include "tools/lib/script_asm.h"

namespace {

class LightComponents : public StreamItemsTest {
  protected:
    void SetUp() override {
        StreamItemsTest::SetUp();
        LightComponentFactoryForceLink();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        ArchetypeMgr::Create();
        ComponentFactoryMgr::Create();
        LightMgr::Create();
        Archetype("lamp", "1", "lamp_on", "lamp_off");
        Archetype("dark", "0", "lamp_on", "lamp_off");
        Archetype("toggle", "0", "flip", "flip");
        // Its event script switches it on at "dusk" (a message sent from inside the message walk) and
        // releases its container at "gone".
        const std::vector<uint8_t> script = ScriptAsm_Build(R"(
.function lamp_event 2
    udata r2, dusk
    eq r3, r1, r2
    jf r3, notdusk
    getf r4, r0, message
    move r5, r0
    udata r6, lamp_on
    call r4, 5, 2, -1
    ret
notdusk:
    udata r2, gone
    eq r3, r1, r2
    jf r3, done
    getf r4, r0, release
    move r5, r0
    call r4, 5, 1, -1
done:
    ret
.end
)");
        ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(script.data()), int(script.size()),
                                         "lamp.ds"),
                  1);
        Archetype("scripted", "0", "lamp_on", "lamp_off", "lamp_event");

        DatasetWriter ds;
        auto place = [&](const char* name, const char* archetype, u32 flags, std::array<float, 3> at) {
            RomInstanceWriter w;
            w.key = ItemKey(name);
            w.archetype = ItemKey(archetype);
            w.position = at;
            LightEntryW l;
            l.flags = flags;
            l.position = {99, 99, 99, 1}; // replaced by where the container stands
            l.colour = {1, 0.5f, 0.25f, 1};
            l.outerRadius = 6;
            w.Light(l);
            ds.Part(DATASET_INSTANCE).Add(w.key, w.Take());
        };
        place("lamp01", "lamp", 0, {2, 1, 3});
        place("dark01", "dark", 0, {0, 0, 0});
        place("toggle01", "toggle", 0, {0, 0, 0});
        place("baked01", "dark", Light::EXTERNAL, {0, 0, 0});
        place("spot01", "lamp", Light::SPOT, {0, 0, 0});
        place("scripted01", "scripted", 0, {5, 0, 5});
        ASSERT_NE(env->LoadDataset("sets/lamps", ds.Build()), nullptr);
    }
    void TearDown() override {
        while (ComponentContainer* c = ComponentContainerMgr::GetFirst())
            ComponentContainerMgr::DestroyContainer(c);
        EXPECT_EQ(LightMgr::NumTriggers(), 0) << "every light switched off with its component";
        LightMgr::Destroy();
        ComponentContainer::ReleaseClassTable();
        ComponentFactoryMgr::Destroy();
        ArchetypeMgr::Destroy();
        DScriptMgr::Destroy();
        StreamItemsTest::TearDown();
    }

    static void Archetype(const char* name, const char* active, const char* start, const char* stop,
                          const char* script = nullptr) {
        ArchetypeXmlWriter x;
        if (script)
            x.Begin(name, {{"eventscript", script}});
        else
            x.Begin(name);
        x.Component("glow", "light");
        x.Field("int", "isactive", active);
        x.Field("crc32", "startmessage", start);
        x.Field("crc32", "stopmessage", stop);
        x.EndComponent();
        x.End();
        const std::string xml = x.Finish();
        ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
    }
    static ComponentContainer* Place(const char* instance, int autoDelete = 0) {
        RomInstanceStr* e = RomInstanceStr::Create(ItemKey(instance), 0, 0);
        EXPECT_TRUE(e && e->isReady());
        const RomInstance* r = static_cast<const RomInstance*>(e->Data());
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = r->position.x, m.m[3][1] = r->position.y, m.m[3][2] = r->position.z;
        ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, e, autoDelete, 1, nullptr);
        e->Delete(0); // the container holds its own reference
        return c;
    }
    static LightComponent* Of(ComponentContainer* c) {
        return static_cast<LightComponent*>(c->GetComponentByType(int(LightComponent::kTypeId)));
    }
    static void Send(ComponentContainer* c, const char* msg) { c->SendMsg(int(ItemKey(msg)), 0); }
};

TEST_F(LightComponents, MessagesSwitchTheLightWhereItsContainerStands) {
    ComponentContainer* lamp = Place("lamp01");
    ASSERT_NE(lamp, nullptr);
    LightComponent* l = Of(lamp);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->GetLight(), nullptr);
    EXPECT_TRUE(l->IsOn()) << "isactive: on after the creation's reset";
    EXPECT_EQ(l->GetLight()->pos[0], 2.0f);
    EXPECT_EQ(l->GetLight()->pos[2], 3.0f);
    EXPECT_EQ(LightMgr::NumTriggers(), 1);
    const V_t near{{2, 1, 5}};
    LightState* s = LightMgr::NewLightState(0, &near, 1, nullptr);
    EXPECT_EQ(s->NumStatics(), 1);

    Send(lamp, "lamp_on"); // already on
    EXPECT_EQ(LightMgr::NumTriggers(), 1);
    Send(lamp, "lamp_off");
    EXPECT_FALSE(l->IsOn());
    EXPECT_EQ(s->NumStatics(), 0);
    Send(lamp, "lamp_off"); // already off
    Send(lamp, "lamp_on");
    EXPECT_EQ(s->NumStatics(), 1);
    LightMgr::DeleteLightState(s);

    // One key for both: it switches on, never off.
    ComponentContainer* toggle = Place("toggle01");
    EXPECT_FALSE(Of(toggle)->IsOn());
    Send(toggle, "flip");
    EXPECT_TRUE(Of(toggle)->IsOn());
    Send(toggle, "flip");
    EXPECT_TRUE(Of(toggle)->IsOn());

    ComponentContainerMgr::DestroyContainer(toggle);
    EXPECT_EQ(LightMgr::NumTriggers(), 1);
}

TEST_F(LightComponents, ThePersistedWordSwitchesOnlyWhenItDiffers) {
    ComponentContainer* dark = Place("dark01");
    LightComponent* l = Of(dark);
    EXPECT_FALSE(l->IsOn());
    EXPECT_EQ(l->PersistenceSize(), 4);
    u32 word = 7;
    EXPECT_EQ(l->PersistenceSave(&word), reinterpret_cast<u8*>(&word) + 4);
    EXPECT_EQ(word, 0u);
    l->PersistenceLoad(&word); // 0 into an off light: nothing
    EXPECT_EQ(LightMgr::NumTriggers(), 0);
    WriteBE32(&word, 5);
    l->PersistenceLoad(&word);
    EXPECT_TRUE(l->IsOn());
    EXPECT_EQ(LightMgr::NumTriggers(), 1);
    l->PersistenceSave(&word);
    EXPECT_EQ(ReadBE32(&word), 1u);
    // The container's own round trip carries the word.
    std::vector<u8> saved(size_t(dark->PersistenceSize()) + 16);
    dark->PersistenceSave(saved.data());
    l->PersistenceReset(); // isactive 0: off
    EXPECT_FALSE(l->IsOn());
    dark->PersistenceLoad(saved.data());
    EXPECT_TRUE(l->IsOn());
}

TEST_F(LightComponents, ABakedLightIsSwitchedWithItsComponentAndReleasedWithIt) {
    ComponentContainer* baked = Place("baked01");
    LightComponent* l = Of(baked);
    ExtLightContoller* c = l->GetExtLight();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ExtLightMgr::Find(ItemKey("baked01")), c) << "registered under its instance's key";
    EXPECT_TRUE(c->mvFlags & ExtLightContoller::REGISTERED);
    Send(baked, "lamp_on");
    EXPECT_TRUE(c->mvFlags & ExtLightContoller::ON);
    // A script switches the baked light off; a second start while on leaves the controller alone.
    c->SetState(0);
    Send(baked, "lamp_on");
    EXPECT_FALSE(c->mvFlags & ExtLightContoller::ON);
    Send(baked, "lamp_off");
    Send(baked, "lamp_off"); // while off: the controller is not touched either
    ComponentContainerMgr::DestroyContainer(baked);
    EXPECT_EQ(ExtLightMgr::Find(ItemKey("baked01")), nullptr) << "no meshes: freed with its component";
}

// A placed instance made into two containers (a script's createfromrominstance of a placed lamp): both
// components switch the one light entry. It is in the light manager once, its baked light stays known
// while either component lives, and when both have gone nothing holds the light.
TEST_F(LightComponents, AnInstancePlacedTwiceSwitchesItsOneLightAndLeavesNothingBehind) {
    for (const char* name : {"lamp01", "baked01"}) {
        SCOPED_TRACE(name);
        ComponentContainer* first = Place(name);
        ComponentContainer* second = Place(name);
        ASSERT_TRUE(first && second);
        ASSERT_EQ(Of(first)->GetLight(), Of(second)->GetLight());
        Send(first, "lamp_on");
        Send(second, "lamp_on");
        EXPECT_EQ(LightMgr::NumTriggers(), 1) << "one light, one trigger";
        const V_t near{{2, 1, 5}};
        LightState* s = LightMgr::NewLightState(0, &near, 1, nullptr);
        EXPECT_EQ(s->NumStatics(), 1) << "a lit object near it hears it once";
        LightMgr::DeleteLightState(s);

        ComponentContainerMgr::DestroyContainer(first);
        EXPECT_EQ(LightMgr::NumTriggers(), 0) << "its first switch off takes it out";
        if (ExtLightContoller* c = Of(second)->GetExtLight()) {
            EXPECT_EQ(ExtLightMgr::Find(ItemKey(name)), c) << "still claimed by the second";
            EXPECT_TRUE(c->mvFlags & ExtLightContoller::REGISTERED);
        }
        Send(second, "lamp_off");
        Send(second, "lamp_on");
        EXPECT_EQ(LightMgr::NumTriggers(), 1);
        ComponentContainerMgr::DestroyContainer(second);
        EXPECT_EQ(LightMgr::NumTriggers(), 0);
        EXPECT_EQ(ExtLightMgr::Find(ItemKey(name)), nullptr);
    }
}

// Two light components over one placed light: the light is in once, and the second component to go
// does not touch the baked light's controller that the first released (the sanitizer's build sees it).
TEST_F(LightComponents, TwoComponentsOverOneLightLeaveNothingBehind) {
    ArchetypeXmlWriter x;
    x.Begin("twin");
    for (const char* name : {"glow", "glow2"}) {
        x.Component(name, "light");
        x.Field("int", "isactive", "1");
        x.Field("crc32", "startmessage", "lamp_on");
        x.Field("crc32", "stopmessage", "lamp_off");
        x.EndComponent();
    }
    x.End();
    const std::string xml = x.Finish();
    ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
    DatasetWriter ds;
    for (const auto& [name, flags] : {std::pair{"twin01", 0u}, std::pair{"twin02", u32(Light::EXTERNAL)}}) {
        RomInstanceWriter w;
        w.key = ItemKey(name);
        w.archetype = ItemKey("twin");
        LightEntryW l;
        l.flags = flags;
        l.colour = {1, 1, 1, 1};
        l.outerRadius = 6;
        w.Light(l);
        ds.Part(DATASET_INSTANCE).Add(w.key, w.Take());
    }
    ASSERT_NE(env->LoadDataset("sets/twins", ds.Build()), nullptr);
    for (const char* name : {"twin01", "twin02"}) {
        SCOPED_TRACE(name);
        ComponentContainer* c = Place(name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(LightMgr::NumTriggers(), 1);
        Send(c, "lamp_off");
        EXPECT_EQ(LightMgr::NumTriggers(), 0);
        Send(c, "lamp_on");
        ComponentContainerMgr::DestroyContainer(c);
        EXPECT_EQ(LightMgr::NumTriggers(), 0);
        EXPECT_EQ(ExtLightMgr::Find(ItemKey(name)), nullptr);
    }
}

TEST_F(LightComponents, LightsOnMovableContainersFollowThemButSpotsStay) {
    ComponentContainer* lamp = Place("lamp01");
    ComponentContainer* spot = Place("spot01");
    for (ComponentContainer* c : {lamp, spot})
        c->EnableMovable();
    EXPECT_TRUE(Of(lamp)->GetLight()->flags & Light::MOVING);
    Mtx_t to;
    PSMTX44Identity(&to);
    to.m[3][0] = 40;
    lamp->SetLocalMtx(&to);
    spot->SetLocalMtx(&to);
    ComponentFactoryMgr::Update(1.0f / 60);
    EXPECT_EQ(Of(lamp)->GetLight()->pos[0], 40.0f);
    EXPECT_EQ(Of(spot)->GetLight()->pos[0], 0.0f) << "a spot keeps its start-up position";
    // The lit object near the new place hears the light at the next step, in its dynamic list.
    const V_t there{{40, 0, 0}};
    LightState* s = LightMgr::NewLightState(0, &there, 1, nullptr);
    EXPECT_EQ(s->NumDynamics(), 0);
    LightMgr::Update(1.0f / 60);
    EXPECT_EQ(s->NumDynamics(), 1);
    LightMgr::DeleteLightState(s);
}

TEST_F(LightComponents, AScriptSwitchesTheLightAndItsSavedStateComesBack) {
    const int name = int(ItemKey("scripted01"));
    ComponentContainer* lamp = Place("scripted01", 1);
    ASSERT_NE(lamp, nullptr);
    EXPECT_FALSE(Of(lamp)->IsOn());
    Send(lamp, "dusk");
    EXPECT_TRUE(Of(lamp)->IsOn());
    EXPECT_EQ(LightMgr::NumTriggers(), 1);
    std::vector<u8> saved(size_t(lamp->PersistenceSize()) + 16);
    lamp->PersistenceSave(saved.data());

    // The script releases the container from inside its own message walk: it goes at the manager's
    // next update, and its light with it.
    Send(lamp, "gone");
    ComponentContainerMgr::Update(1.0f / 60);
    EXPECT_EQ(ComponentContainerMgr::FindContainer(name), nullptr);
    EXPECT_EQ(LightMgr::NumTriggers(), 0);

    // Made again, it comes back on from the state its container kept; a reset switches it off and the
    // saved word on again.
    lamp = Place("scripted01", 1);
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(Of(lamp)->IsOn());
    EXPECT_EQ(LightMgr::NumTriggers(), 1);
    lamp->PersistenceReset();
    EXPECT_FALSE(Of(lamp)->IsOn());
    EXPECT_EQ(LightMgr::NumTriggers(), 0);
    lamp->PersistenceLoad(saved.data());
    EXPECT_TRUE(Of(lamp)->IsOn());
    EXPECT_EQ(LightMgr::NumTriggers(), 1);
}

// A lamp streamed into the city's pools whose memory is lent and read again from the disc: the light
// keeps what its component and the light manager wrote into it (where it shines from, its slot), so
// it still lights from its container and leaves the manager with its component.
TEST_F(LightComponents, ALampReReadAfterLentCityMemoryKeepsItsPlaceAndItsSlot) {
    RomInstanceWriter w;
    w.key = ItemKey("citylamp");
    w.archetype = ItemKey("lamp");
    w.position = {6, 2, 8};
    LightEntryW entry;
    entry.position = {99, 99, 99, 1}; // replaced by where the container stands
    entry.outerRadius = 6;
    w.Light(entry);
    const std::vector<u8> record = w.Take();
    StreamFiles({{STREAM_TYPE_INSTANCE, "city_i", {{"citylamp", record}}}});
    CityMemoryGrid grid({{u32((record.size() + 127) & ~size_t(127)), 2, 0}}, true);
    StreamMgr::InitCityMemory(grid.grid);
    StreamMgrMemory* mem = StreamMgr::GetMemory();
    ASSERT_NE(mem->CityStart(), nullptr);

    ComponentContainer* first = Place("lamp01"); // slot 0: the city lamp takes slot 1
    RomInstanceStr* held = RomInstanceStr::Create(ItemKey("citylamp"), 1, 0); // prestreamed: the pools
    ASSERT_TRUE(env->Settle());
    ASSERT_TRUE(mem->IsInCityMemory(held->Data()));
    ComponentContainer* lamp = Place("citylamp");
    ASSERT_NE(lamp, nullptr);
    Light* light = Of(lamp)->GetLight();
    ASSERT_TRUE(Of(lamp)->IsOn());
    ASSERT_EQ(light->Slot(), 1);

    u8* start = static_cast<u8*>(StreamMgr::LockCityMemory(mem->CitySize(), 0, 0));
    ASSERT_NE(start, nullptr);
    std::memset(start, 0xAB, mem->CitySize()); // the borrower writes over it
    ASSERT_TRUE(env->RunUntil([&] { return StreamMgr::UnlockCityMemory() == 1; }));
    Frames(2);

    ASSERT_EQ(Of(lamp)->GetLight(), light);
    EXPECT_EQ(light->pos[0], 6.0f) << "it shines from its container";
    EXPECT_EQ(light->pos[2], 8.0f);
    EXPECT_EQ(light->pos[3], 1.0f);
    EXPECT_EQ(light->Slot(), 1);
    const V_t near{{6, 2, 11}};
    LightState* s = LightMgr::NewLightState(0, &near, 1, nullptr);
    ASSERT_EQ(s->NumStatics(), 1);
    ComponentContainerMgr::DestroyContainer(lamp);
    EXPECT_EQ(LightMgr::NumTriggers(), 1) << "its light left with it";
    EXPECT_EQ(s->NumStatics(), 0);
    LightMgr::DeleteLightState(s);
    ComponentContainerMgr::DestroyContainer(first);

    held->Delete(0);
    for (int i = 0; i < 10 && StreamMgr::GetNumEntries(0xFFFFFFFF) > 0; ++i)
        env->Frame();
    StreamMgr::DeletePrestreamedData(0);
    StreamMgr::ReleaseCityMemory();
}

} // namespace

namespace {
// The event script of "endlamp": every message goes to lampend(self, message).
const char* kEndLampScript = R"(
.function lamp_end 2
    getg r2, lampend
    move r3, r0
    move r4, r1
    call r2, 3, 2, -1
    ret
.end
)";

ComponentContainer* gFirer = nullptr;      // the lamp whose event script ends the victims
u32 gFireMsg = 0;                          // on this message
std::vector<ComponentContainer*> gVictims; // released once, their only lock
std::vector<ComponentContainer*> gHeard;   // the lamps whose script heard the message

void DLampEnd(int, int result) {
    KestrelObject* o = KestrelObject::GetThis(VM::GetStack(0), int(ComponentContainer::kTypeId));
    auto* self = o ? static_cast<ComponentContainer*>(o) : nullptr;
    if (self && VM::GetStack(1)->value == gFireMsg) {
        gHeard.push_back(self);
        if (self == gFirer) {
            std::vector<ComponentContainer*> now;
            now.swap(gVictims);
            for (ComponentContainer* v : now)
                v->Release();
        }
    }
    VM::ReturnNil(result);
}
} // namespace

// A lamp's message (its start, its stop or another) runs its event script, which may end the lamp, the
// lamp its parent told before it or the one it tells next. The walk goes on to the lamps left, the
// ended lamps' lights leave the light manager with them (at once, or at the container manager's next
// update for a lamp the walk holds), and the lit object nearby is lit by the others only.
TEST_F(LightComponents, EveryMessageMayEndItsLampANeighbourOrTheNextInTheWalk) {
    const std::vector<uint8_t> script = ScriptAsm_Build(kEndLampScript);
    ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(script.data()), int(script.size()),
                                     "endlamp.ds"),
              1);
    DScriptMgr::AddFunction("lampend", -1, DLampEnd, nullptr);
    Archetype("endlamp", "1", "lamp_on", "lamp_off", "lamp_end");
    const char* names[] = {"row0", "row1", "row2", "row3", "row4"};
    DatasetWriter ds;
    for (int i = 0; i < 5; ++i) {
        RomInstanceWriter w;
        w.key = ItemKey(names[i]);
        w.archetype = ItemKey("endlamp");
        w.position = {float(i), 0, 0};
        LightEntryW l;
        l.colour = {1, 1, 1, 1};
        l.outerRadius = 10;
        w.Light(l);
        ds.Part(DATASET_INSTANCE).Add(w.key, w.Take());
    }
    ASSERT_NE(env->LoadDataset("sets/row", ds.Build()), nullptr);

    enum { kBefore = 1, kSelf = 2, kNext = 3 }; // the parent tells c[0] first
    const std::vector<int> victimSets[] = {
        {kSelf}, {kBefore}, {kNext}, {kSelf, kNext}, {kNext, kSelf, kBefore}};
    for (const char* msg : {"lamp_on", "lamp_off", "other"})
        for (const std::vector<int>& set : victimSets) {
            SCOPED_TRACE(testing::Message() << msg << " victims " << set.size() << " first " << set[0]);
            Mtx_t m;
            PSMTX44Identity(&m);
            ComponentContainer* parent = ComponentContainerMgr::CreateContainer(
                &m, int(ItemKey("dark")), 0, int(ItemKey("row")), 0, nullptr);
            ASSERT_NE(parent, nullptr);
            ComponentContainer* c[5];
            for (int i = 4; i >= 0; --i) { // the newest child heads the list
                RomInstanceStr* e = RomInstanceStr::Create(ItemKey(names[i]), 0, 0);
                ASSERT_TRUE(e && e->isReady());
                PSMTX44Identity(&m);
                m.m[3][0] = float(i);
                c[i] = ComponentContainerMgr::CreateContainer(&m, e, 1, 0, parent);
                e->Delete(0);
                ASSERT_NE(c[i], nullptr);
                ASSERT_TRUE(Of(c[i])->IsOn());
            }
            ASSERT_EQ(parent->GetFirstChild(), c[0]);
            const bool on = std::string(msg) != "lamp_off";
            if (std::string(msg) == "lamp_on") parent->SendMsg(int(ItemKey("lamp_off")), 1);
            const V_t near{{2, 0, 1}};
            LightState* lit = LightMgr::NewLightState(0, &near, 1, nullptr);
            ASSERT_NE(lit, nullptr);

            std::vector<bool> ended(5, false);
            gVictims.clear();
            for (int v : set) {
                gVictims.push_back(c[v]);
                ended[v] = true;
            }
            std::vector<Light*> lights;
            for (ComponentContainer* k : c)
                lights.push_back(Of(k)->GetLight());
            gFirer = c[kSelf];
            gFireMsg = ItemKey(msg);
            gHeard.clear();
            parent->SendMsg(int(gFireMsg), 1);
            gFirer = nullptr;
            gFireMsg = 0;
            ComponentContainerMgr::Update(1.0f / 60);
            ComponentFactoryMgr::Update(1.0f / 60);
            LightMgr::Update(1.0f / 60);
            lit->Update(&near, 1.0f / 60);

            // Every lamp told before the end heard it, and so did the next, held by the walk while the
            // current one hears; of the rest, the ones left.
            std::vector<ComponentContainer*> heard, left;
            for (int i = 0; i < 5; ++i) {
                if (i <= kNext || !ended[i]) heard.push_back(c[i]);
                if (!ended[i]) left.push_back(c[i]);
            }
            EXPECT_EQ(gHeard, heard);
            std::vector<ComponentContainer*> children;
            for (ComponentContainer* k = parent->GetFirstChild(); k; k = k->GetNextSibling())
                children.push_back(k);
            EXPECT_EQ(children, left);
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(ComponentContainerMgr::FindContainer(int(ItemKey(names[i]))) != nullptr, !ended[i])
                    << i;
            for (ComponentContainer* k : left)
                EXPECT_EQ(Of(k)->IsOn(), on);
            EXPECT_EQ(LightMgr::NumTriggers(), on ? int(left.size()) : 0);
            EXPECT_EQ(lit->NumApplied(), on ? int(left.size()) : 0);
            for (int i = 0; i < lit->NumApplied(); ++i)
                for (int v : set)
                    EXPECT_NE(lit->Applied(i), lights[size_t(v)]);
            LightMgr::DeleteLightState(lit);
            ComponentContainerMgr::DestroyContainer(parent);
            EXPECT_EQ(LightMgr::NumTriggers(), 0);
            EXPECT_EQ(ComponentContainerMgr::GetFirst(), nullptr);
        }
}
