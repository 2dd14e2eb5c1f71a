// UV scroll components: a sampled pixel of the scrolled texture follows the offset (and so does every
// other placement of the mesh data); offsets wrap; messages start, stop and reset; state survives
// persistence; accelerating scrolls ramp to their base and end speeds and tell their container
// once, even when the telling removes the container.
#include <gtest/gtest.h>

#include "core/endian.h"
#include "core/files/database.h"
#include "render/mesh3d_str.h"
#include "render/components/mesh_component.h"
#include "render/components/mesh_kestrel_component.h"
#include "render/components/uv_scroll_component.h"
#include "tests/core/components/test_components.h"
#include "tests/render/components/component_scene_fixture.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/script_asm.h"
#include "tools/lib/tex_rom_writer.h"

// Tests the components that scroll a mesh's texture coordinates, one at a steady speed and one
// that ramps its speed up and down. The fixture loads a panel mesh with a half red, half blue
// texture, and the tests build containers on it from small archetypes. An update moves a
// component's offset by speed times time, wraps it and writes it into the mesh data, which
// containers of the same mesh share until one takes a private copy. The tests therefore read both
// the component and the mesh data, and in one case the drawn pixels. Messages, persistence and
// script calls are then checked for what they change in that flow.
void TestComponentFactoryForceLink();

namespace uv_scroll_component_test {

namespace {

constexpr GXColor kBackground{0, 0, 0, 255};
constexpr Rgba kRed{230, 20, 20, 255}, kBlue{20, 20, 230, 255};

class UVScroll : public ComponentScene {
  protected:
    // The base fixture comes up first because the dataset is loaded through its env. The panel is
    // built in memory, so the tests need no asset on disk. The log is cleared because it is global
    // and could hold lines from an earlier test.
    void SetUp() override {
        ComponentScene::SetUp();
        MeshComponentFactoryForceLink();
        UVScrollComponentFactoryForceLink();
        MeshKestrelComponentFactoryForceLink();
        TestComponentFactoryForceLink();
        test_components::gLog.clear();
        // A panel facing the camera across x and y from -2 to 2; its texture red where u < 0.5, blue
        // beyond, repeating.
        GxImage img = TexRomWriter_Solid(8, 8, kRed.r, kRed.g, kRed.b);
        // Columns 4 to 7 of the 8 are overwritten with blue and columns 0 to 3 stay red, which
        // puts the edge at u = 4/8 = 0.5. A scroll of 0.5 therefore swaps the two colours exactly.
        // The alpha byte keeps the value the solid image gave it.
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 4; x < 8; ++x) {
                u8* p = &img.rgba[(y * 8 + x) * 4];
                p[0] = kBlue.r, p[1] = kBlue.g, p[2] = kBlue.b;
            }
        TexRomWriterOptions o;
        o.flags = 0x8 | 0x10;
        MeshDataW panel;
        // Four corners, 4 units wide, with u running from 0 at x = -2 to 1 at x = 2, so u = (x +
        // 2) / 4 in the panel's own space. The pixel test picks its sample points from this
        // relation.
        panel.positions = {-2, -2, 0, 2, -2, 0, 2, 2, 0, -2, 2, 0};
        panel.texSets = {{0, 1, 1, 1, 1, 0, 0, 0}};
        MeshMaterialW m;
        m.flags = MTL_OPAQUE | MTL_TWO_SIDED;
        MeshMapW map;
        map.texture = ItemKey("split");
        m.maps = {map};
        m.triangles = {0, 1, 2, 0, 2, 3};
        panel.materials = {m};
        MeshWriter_Bounds(&panel);
        DatasetWriter ds;
        // The texture, the mesh data and the mesh record go into one dataset and refer to each
        // other by key: the material names "split" and the record names the data "panel". The data
        // and the record can share the key "panel" because they are in different parts.
        ds.Part(DATASET_TEXTURE).Add(ItemKey("split"), TexRomWriter_Build(img, o));
        ds.Part(DATASET_MESH3DDATA).Add(ItemKey("panel"), MeshWriter_BuildData(panel));
        MeshRecordW r;
        r.meshData = ItemKey("panel");
        ds.Part(DATASET_MESH3D).Add(ItemKey("panel"), MeshWriter_BuildRecord(r));
        ASSERT_NE(env->LoadDataset("sets/panel", ds.Build()), nullptr);
        GXInvalidateTexAll(); // texels decoded for an earlier test may sit at the same address
    }
    // The script class is made once and outlives the component that asked for it, so destroying
    // the containers does not remove it. It is dropped here, ahead of the base teardown, so that
    // the next test starts without one.
    void TearDown() override {
        UVScrollComponent::DestroyKestrelClass();
        ComponentScene::TearDown();
    }

    static Comp MeshComp() {
        return {"m", "mesh", {{"meshname", {"crc32", "panel"}}, {"isactive", {"int", "1"}}}};
    }
    // Places the container by writing x into row 3 of the matrix, where this matrix layout keeps
    // the translation. The archetype is found by the key of its name, so Archetype() must have
    // been called with that name first.
    static ComponentContainer* Make(const char* archetype, float x = 0) {
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = x;
        return ComponentContainerMgr::CreateContainer(&m, int(ItemKey(archetype)), 0, 0, 1, nullptr);
    }
    // The cast is unchecked and relies on the lookup by T's own type id to return a T. A null from
    // the lookup stays null through the cast, which is why tests assert on the result.
    template <class T> static T* Get(ComponentContainer* c) {
        return static_cast<T*>(c->GetComponentByType(int(T::kTypeId)));
    }
    // The mesh data held by the database, not by any one container. It keeps the last offset
    // written to it after a container is destroyed. Once a mesh component has its own copy, this
    // is no longer what that component draws.
    static Mesh3dData_Wii* PanelData() {
        return static_cast<Mesh3d_Wii*>(DB_GetMesh3d(ItemKey("panel")))->meshData;
    }
};

// Two containers stand side by side, 6 units apart, and only the left one has a scroll component.
// Both are expected to show the same colours in each frame, because the offset is written into the
// mesh data they share.
TEST_F(UVScroll, SampledPixelFollowsTheScroll) {
    Archetype(
        "conveyor",
        {MeshComp(),
         {"s",
          "uvscroll",
          {{"uspeed", {"float", "0.5"}}, {"isactive", {"int", "1"}}, {"startmessage", {"crc32", "go"}}}}});
    Archetype("still", {MeshComp()});
    ComponentContainer* belt = Make("conveyor", -3);
    ComponentContainer* other = Make("still", 3); // the same mesh data, no scroll of its own
    ASSERT_TRUE(belt && other);
    UVScrollComponent* s = Get<UVScrollComponent>(belt);
    ASSERT_NE(s, nullptr);
    // Sampled where u is 0.25 and 0.75 on each panel.
    const float xs[4] = {-4, -2, 2, 4};
    // Indexed by frame, then by i % 2, so one row serves both panels. For the left panel, x = -4
    // is 1 left of its centre at -3, giving u = 0.25. With an offset of 0.5 that samples 0.75,
    // which is blue.
    const Rgba want[3][2] = {{kRed, kBlue}, {kBlue, kRed}, {kRed, kBlue}};
    const float steps[3] = {0, 1, 1}; // offsets 0, 0.5 and 1 (the texture repeats)
    for (int f = 0; f < 3; ++f) {
        DrawFrame({belt, other}, steps[f], kBackground);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(Near(PixelAt(xs[i], 0, 0), want[f][i % 2], 40))
                << "frame " << f << " x " << xs[i] << " offset " << s->OffsetU();
    }
    // The offset has gone 0, 0.5, 1.0 at a speed of 0.5. Wrapping applies beyond 1, so a sum of
    // exactly 1 is kept and not turned into 0. With a repeating texture both look the same, but
    // the stored number differs.
    EXPECT_FLOAT_EQ(s->OffsetU(), 1.0f) << "exactly 1 is not past 1";
    EXPECT_FLOAT_EQ(PanelData()->texOffsetU, 1.0f);
    EXPECT_TRUE(Reports().empty()) << Reports();
}

TEST_F(UVScroll, OffsetsWrapIntoZeroToOne) {
    const float cases[][2] = {{1.25f, 0.25f}, {-0.1f, 0.9f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {0.5f, 0.5f}};
    for (const auto& c : cases)
        EXPECT_NEAR(UVScroll_Wrap(c[0]), c[1], 1e-6f) << c[0];
    // A speed of 1 over half a second from 0.75; then -0.2 from 0.1.
    Archetype("belt",
              {MeshComp(),
               {"s",
                "uvscroll",
                {{"uspeed", {"float", "0.75"}}, {"vspeed", {"float", "0.1"}}, {"isactive", {"int", "1"}}}}});
    ComponentContainer* c = Make("belt");
    UVScrollComponent* s = Get<UVScrollComponent>(c);
    // One second from offset 0 makes the offsets equal the speeds, 0.75 and 0.1. SetU and SetV
    // then replace the speeds and leave those offsets as the starting point for the next update.
    ComponentFactoryMgr::Update(1.0f);
    ASSERT_FLOAT_EQ(s->OffsetU(), 0.75f);
    s->SetU(1.0f);
    s->SetV(-0.2f);
    // U goes 0.75 + 1 * 0.5 = 1.25 and wraps to 0.25. V goes 0.1 - 0.2 * 0.5 = 0, which is inside
    // the range and stays. The following half second takes V to -0.1, which wraps to 0.9.
    ComponentFactoryMgr::Update(0.5f);
    EXPECT_NEAR(s->OffsetU(), 0.25f, 1e-6f);
    EXPECT_NEAR(s->OffsetV(), 0.0f, 1e-6f);
    ComponentFactoryMgr::Update(0.5f);
    EXPECT_NEAR(s->OffsetV(), 0.9f, 1e-6f);
    EXPECT_NEAR(PanelData()->texOffsetV, 0.9f, 1e-6f);
}

// A script that recolours the object gives its mesh component a private copy of the mesh: the scroll
// goes on in the copy that is drawn, and the shared mesh data stays where it was.
TEST_F(UVScroll, AScrollFollowsTheMeshItsMeshComponentDrawsAfterARecolour) {
    Archetype("tintedbelt", {MeshComp(),
                             {"s", "uvscroll", {{"uspeed", {"float", "0.25"}}, {"isactive", {"int", "1"}}}},
                             {"k", "meshkestrel", {}}});
    // Start and base speeds are equal, so the ramp has nothing to change and the speed stays at
    // 0.25. That lets the loop below expect the same offsets from the accelerating component as
    // from the steady one.
    Archetype("acceltinted", {MeshComp(),
                              {"a",
                               "uvacceleratescroll",
                               {{"isactive", {"int", "1"}},
                                {"startspeedu", {"float", "0.25"}},
                                {"basespeedu", {"float", "0.25"}},
                                {"acceleratetime", {"float", "1"}}}},
                              {"k", "meshkestrel", {}}});
    for (const char* archetype : {"tintedbelt", "acceltinted"}) {
        SCOPED_TRACE(archetype);
        ComponentContainer* c = Make(archetype);
        ASSERT_NE(c, nullptr);
        ComponentFactoryMgr::Update(0.5f);
        // Taken before the recolour, at 0.25 * 0.5 = 0.125, while the component still writes to
        // the shared data. It is compared exactly later, since nothing should write to the shared
        // data once the copy exists.
        const float shared = PanelData()->texOffsetU;
        EXPECT_NEAR(shared, 0.125f, 1e-6f);
        Get<MeshKestrelComponent>(c)->SetModulateColor(1, 0, 0);
        Mesh3dStr* drawn = Get<MeshComponent>(c)->GetMesh3dStr();
        ASSERT_NE(drawn->Mesh()->meshData.get(), PanelData()) << "the mesh component draws the copy";
        // The scroll carries on from 0.125 in the copy and does not start over: 0.125 + 0.25 * 1 =
        // 0.375. A component that kept its old mesh pointer would advance the shared data and
        // leave the drawn copy still.
        ComponentFactoryMgr::Update(1.0f);
        EXPECT_NEAR(drawn->Mesh()->meshData->texOffsetU, 0.375f, 1e-6f) << "the drawn copy scrolls";
        EXPECT_EQ(PanelData()->texOffsetU, shared);
        ComponentContainerMgr::DestroyContainer(c);
        // The shared data outlives the container and was left at 0.125. Clearing it gives the next
        // archetype the same starting point.
        PanelData()->texOffsetU = 0;
    }
}

TEST_F(UVScroll, MessagesPersistenceAndScriptClass) {
    // The key "go" is both the start and the reset message, so one SendMsg has to trigger two
    // actions. No isactive is given, which leaves the component stopped until that message
    // arrives.
    Archetype("sign", {MeshComp(),
                       {"s",
                        "uvscroll",
                        {{"uspeed", {"float", "0.25"}},
                         {"startmessage", {"crc32", "go"}},
                         {"stopmessage", {"crc32", "halt"}},
                         {"resetuvmessage", {"crc32", "go"}}}}});
    Archetype("plain",
              {MeshComp(), {"s", "uvscroll", {{"uspeed", {"float", "0.25"}}, {"isactive", {"int", "1"}}}}});
    ComponentContainer* c = Make("sign");
    UVScrollComponent* s = Get<UVScrollComponent>(c);
    EXPECT_FALSE(s->IsRunning()) << "isactive 0";
    ComponentFactoryMgr::Update(1.0f);
    EXPECT_EQ(s->OffsetU(), 0.0f);
    c->SendMsg(int(ItemKey("go")), 0);
    ComponentFactoryMgr::Update(1.0f);
    EXPECT_FLOAT_EQ(s->OffsetU(), 0.25f);
    c->SendMsg(int(ItemKey("go")), 0); // reset and start on one key: both act
    EXPECT_EQ(s->OffsetU(), 0.0f);
    EXPECT_EQ(PanelData()->texOffsetU, 0.0f) << "written at once";
    EXPECT_TRUE(s->IsRunning());
    ComponentFactoryMgr::Update(1.0f);
    c->SendMsg(int(ItemKey("halt")), 0);
    EXPECT_EQ(s->MeshStr(), nullptr) << "the entry is looked up again";
    // A value the component did not write, so that the later 0.25 proves a fresh write. The
    // stopped component keeps its own offset, finds the mesh entry again on the update and writes
    // 0.25 over this 0.6.
    PanelData()->texOffsetU = 0.6f;
    ComponentFactoryMgr::Update(1.0f);
    EXPECT_FLOAT_EQ(s->OffsetU(), 0.25f) << "stopped";
    EXPECT_FLOAT_EQ(PanelData()->texOffsetU, 0.25f) << "still written once found again";

    // The 7 is a filler that the save must overwrite. The stopped component saves 0 in one 4-byte
    // word and returns the address just past it. Loading a 1 sets it running again without any
    // start message.
    u32 saved = 7;
    EXPECT_EQ(s->PersistenceSize(), 4);
    EXPECT_EQ(s->PersistenceSave(&saved), reinterpret_cast<u8*>(&saved) + 4);
    EXPECT_EQ(saved, 0u);
    saved = 1;
    s->PersistenceLoad(&saved);
    EXPECT_TRUE(s->IsRunning());

    // With no start or stop message its running state cannot be changed by message, so it takes no
    // room in the save. The load must then return the pointer it was given and ignore the 0 there,
    // or the data of whatever follows would be read from the wrong place.
    UVScrollComponent* p = Get<UVScrollComponent>(Make("plain"));
    EXPECT_EQ(p->PersistenceSize(), 0) << "no start or stop message: no state";
    p->ModifyU(0.5f);
    EXPECT_FLOAT_EQ(p->SpeedU(), 0.75f);
    u32 junk = 0;
    EXPECT_EQ(p->PersistenceLoad(&junk), &junk);
    EXPECT_TRUE(p->IsRunning()) << "isactive restored";

    // The script class: the six functions under their short and long names; the component is listed
    // in its container's script table.
    EXPECT_TRUE(p->IsKestrelObject());
    // The type check answers to two keys, the hash of the script class name and the component's
    // own type id.
    EXPECT_TRUE(p->IsKestrelType(int(Cinder::Crc32("uvscrollcomponent").Value())));
    EXPECT_TRUE(p->IsKestrelType(int(Component::kTypeId)));
    VM::VMObject* cls = p->GetKestrelClass();
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(p->GetKestrelClass(), cls) << "made once";
}

// Scripts reach the component through its container's table under its name: "setu", "modifyv" and
// the rest change the speeds, a non-number changes nothing, and a component that is gone does nothing.
TEST_F(UVScroll, ScriptFunctionsChangeTheSpeeds) {
    Archetype("sign", {MeshComp(), {"s", "uvscroll", {{"uspeed", {"float", "0.25"}}}}});
    ComponentContainer* c = Make("sign");
    UVScrollComponent* s = Get<UVScrollComponent>(c);
    VM::VarType container{};
    VM::SetTable(&container, c->GetKestrelTable());
    const VM::VarType* self = VM::GetTableVar(container.Object(), ItemKey("s"));
    ASSERT_NE(self, nullptr) << "listed under its name";
    ASSERT_EQ(self->type, VM::TYPE_TABLE);
    // Copied by value because self points into the container's table, and this is used once more
    // after the container has been destroyed.
    const VM::VarType me = *self;
    // Calls a class function as a method: slot 0 holds the component's table, slot 1 the optional
    // argument, and the count passed is 2 or 1 to match. The result is read from slot 50, which is
    // set to nil first so that a value from an earlier call cannot pass for a result.
    const auto call = [&](const char* fn, const VM::VarType* arg) {
        VM::VarType* f = VM::GetTableVar(s->GetKestrelClass(), Cinder::Crc32(fn).Value());
        EXPECT_NE(f, nullptr) << fn;
        if (!f) return VM::VarType{};
        *VM::GetStack(0) = me;
        if (arg) *VM::GetStack(1) = *arg;
        VM::GetStack(50)->SetNil();
        DScriptMgr::Call(f->Object(), arg ? 2 : 1, 50);
        return *VM::GetStack(50);
    };
    VM::VarType num{};
    num.SetNumber(2.0f);
    // Setting replaces and modifying adds: u becomes 2 whatever it was, while v starts at 0 and
    // gets 2 twice, giving 4. The getters are then called with the component's table as their one
    // argument.
    call("setu", &num);
    call("modifyv", &num);
    call("modifyv", &num);
    EXPECT_EQ(s->SpeedU(), 2.0f);
    EXPECT_EQ(s->SpeedV(), 4.0f);
    EXPECT_EQ(call("getu", nullptr).Number(), 2.0f);
    EXPECT_EQ(call("getv", nullptr).Number(), 4.0f);
    VM::VarType nil{};
    nil.SetNil();
    call("setv", &nil);
    EXPECT_EQ(s->SpeedV(), 4.0f) << "not a number: unchanged";
    VM::GetStack(1)->SetNil(); // the class table outlives the component
    // Fetched while the component exists, since s dangles after the next line. The function is
    // then looked up in the class table and called with the saved table value as its object.
    VM::VMObject* cls = s->GetKestrelClass();
    ComponentContainerMgr::DestroyContainer(c);
    VM::VarType* f = VM::GetTableVar(cls, Cinder::Crc32("setu").Value());
    ASSERT_NE(f, nullptr);
    *VM::GetStack(0) = me;
    *VM::GetStack(1) = num;
    VM::GetStack(50)->SetNil();
    DScriptMgr::Call(f->Object(), 2, 50); // the component is gone: nothing happens
    EXPECT_EQ(VM::GetStack(50)->type, VM::TYPE_NIL);
}

// One row of the ramp test: the ramp's settings, how long to run it, and the state expected
// afterwards. The text in what is printed when a check fails, to tell the rows apart.
struct AccelCase {
    const char* what;
    float accelTime, startU, startV, baseU, baseV;
    int updates; // of 0.5 s
    bool stillAccelerating;
    float speedU, speedV; // after them
};

TEST_F(UVScroll, AcceleratingScrollRamps) {
    // In the first row u climbs 1 over 2 s, or 0.25 per update, and reaches its base after 4. The
    // second stops after 1 s of 2 and is half-way on both axes. The third runs 3 s, past its ramp
    // time, and keeps the flag since neither axis moves. The last has no time to divide by and
    // takes the base speeds in one update.
    const AccelCase cases[] = {
        {"u only: stops when u reaches its base", 2, 0, 0.5f, 1, 0.5f, 4, false, 1, 0.5f},
        {"half-way", 2, 0, 0, 1, -1, 2, true, 0.5f, -0.5f},
        {"no change on either axis: stays accelerating", 2, 0.3f, 0.3f, 0.3f, 0.3f, 6, true, 0.3f, 0.3f},
        {"a ramp of no time jumps to the base", 0, 0, 0, 2, 3, 1, false, 2, 3},
    };
    int n = 0;
    for (const AccelCase& k : cases) {
        // A separate archetype for each row, "ramp0" to "ramp3", because the settings differ and
        // containers are made by archetype name.
        const std::string name = "ramp" + std::to_string(n++);
        Archetype(name.c_str(), {MeshComp(),
                                 {"a",
                                  "uvacceleratescroll",
                                  {{"isactive", {"int", "1"}},
                                   {"acceleratetime", {"float", std::to_string(k.accelTime)}},
                                   {"startspeedu", {"float", std::to_string(k.startU)}},
                                   {"startspeedv", {"float", std::to_string(k.startV)}},
                                   {"basespeedu", {"float", std::to_string(k.baseU)}},
                                   {"basespeedv", {"float", std::to_string(k.baseV)}}}}});
        ComponentContainer* c = Make(name.c_str());
        auto* a = Get<UVAccelerateScrollComponent>(c);
        ASSERT_NE(a, nullptr);
        for (int i = 0; i < k.updates; ++i)
            a->Update(0.5f);
        EXPECT_EQ((a->Flags() & UVAccelerateScrollComponent::ACCELERATING) != 0, k.stillAccelerating)
            << k.what;
        EXPECT_NEAR(a->SpeedU(), k.speedU, 1e-5f) << k.what;
        EXPECT_NEAR(a->SpeedV(), k.speedV, 1e-5f) << k.what;
        ComponentContainerMgr::DestroyContainer(c);
    }
}

TEST_F(UVScroll, DecelerationTellsOnceAndAStopRestartsFromTheCurrentSpeed) {
    Archetype("mill", {MeshComp(),
                       {"a",
                        "uvacceleratescroll",
                        {{"isactive", {"int", "1"}},
                         {"acceleratetime", {"float", "1"}},
                         {"deceleratetime", {"float", "1"}},
                         {"basespeedu", {"float", "2"}},
                         {"endspeedu", {"float", "0"}},
                         {"startmessage", {"crc32", "spin"}},
                         {"stopmessage", {"crc32", "halt"}},
                         {"deceleratemessage", {"crc32", "slow"}},
                         {"donemessage", {"crc32", "stopped"}}}},
                       {"t", "testcomp", {}}});
    test_components::Name("t");
    test_components::Name("stopped");
    ComponentContainer* c = Make("mill");
    auto* a = Get<UVAccelerateScrollComponent>(c);
    a->Update(0.5f);
    EXPECT_FLOAT_EQ(a->SpeedU(), 1.0f);
    c->SendMsg(int(ItemKey("halt")), 0);
    a->Update(0.5f);
    EXPECT_FLOAT_EQ(a->SpeedU(), 1.0f) << "stopped: speeds kept";
    // The rate stays (2 - 0) / 1 = 2 per second, not (2 - 1) / 1 from the current speed. So 0.25 s
    // adds 0.5 to the kept speed of 1. The next 0.5 s would reach 2.5 and is held at the base of
    // 2.
    c->SendMsg(int(ItemKey("spin")), 0);
    EXPECT_FLOAT_EQ(a->AccelU(), 2.0f) << "the rate from the start and base speeds";
    a->Update(0.25f);
    EXPECT_FLOAT_EQ(a->SpeedU(), 1.5f) << "from the speed it had";
    a->Update(0.5f);
    EXPECT_FLOAT_EQ(a->SpeedU(), 2.0f);
    c->SendMsg(int(ItemKey("slow")), 0);
    test_components::gLog.clear();
    int told = 0;
    // Slowing from 2 to 0 in 1 s takes 0.5 off per update, so the end speed is reached on the
    // fourth, i == 3. The two further updates are there to catch a done message sent again.
    for (int i = 0; i < 6; ++i) {
        a->Update(0.25f);
        for (const std::string& line : test_components::gLog)
            told += line == "msg t stopped";
        // Emptied after counting, because the loop reads the whole log on each pass and would
        // otherwise count the same line again.
        test_components::gLog.clear();
        if (i == 3) {
            EXPECT_EQ(told, 1) << "on the update that reaches the end speed";
        }
    }
    EXPECT_EQ(told, 1);
    EXPECT_FLOAT_EQ(a->SpeedU(), 0.0f);
    // Three 4-byte words: the flags at offset 0 and the speeds from offset 4. The reset in between
    // puts the flags back to their starting state, so the load has something to undo.
    u8 saved[12];
    EXPECT_EQ(a->PersistenceSave(saved), saved + 12);
    a->PersistenceReset();
    EXPECT_EQ(a->Flags(),
              u32(UVAccelerateScrollComponent::SCROLLING | UVAccelerateScrollComponent::ACCELERATING));
    a->PersistenceLoad(saved);
    EXPECT_EQ(a->Flags(), u32(UVAccelerateScrollComponent::SCROLLING));
    EXPECT_EQ(a->AccelU(), 0.0f);
    // Big-endian words; a saved speed that is not a number is damaged and the start speed stands in.
    EXPECT_EQ(ReadBE32(saved), u32(UVAccelerateScrollComponent::SCROLLING));
    // This bit pattern is a quiet NaN in a 32-bit float. A NaN compares unequal to everything, so
    // the check below would fail if the load kept it. The archetype sets no start speed, and 0 is
    // what is expected in its place.
    WriteBE32(saved + 4, 0x7FC00000u);
    a->PersistenceLoad(saved);
    EXPECT_FLOAT_EQ(a->SpeedU(), 0.0f) << "its start speed";
}

// "Slow down, then remove yourself": the done message's event script releases the container while
// the factory walks its list; the container goes at the manager's next update.
TEST_F(UVScroll, AContainerReleasedByItsDoneMessageGoesAtTheNextUpdate) {
    // The event function gets the object in r0 and the message in r1. If the message is not
    // "stopped" it jumps to done. Otherwise it fetches the object's release function and calls it
    // with the object as the single argument.
    const std::vector<uint8_t> script = ScriptAsm_Build(R"(
.function mill_event 2
    udata r2, stopped
    eq r3, r1, r2
    jf r3, done
    getf r4, r0, release
    move r5, r0
    call r4, 5, 1, -1
done:
    ret
.end
)");
    ASSERT_EQ(
        DScriptMgr::LoadScript(reinterpret_cast<const char*>(script.data()), int(script.size()), "m.ds"), 1);
    Archetype("brake",
              {MeshComp(),
               {"a",
                "uvacceleratescroll",
                {{"deceleratetime", {"float", "0.5"}},
                 {"basespeedu", {"float", "1"}},
                 {"deceleratemessage", {"crc32", "slow"}},
                 {"donemessage", {"crc32", "stopped"}}}}},
              {{"eventscript", "mill_event"}});
    Archetype("still", {MeshComp(), {"a", "uvacceleratescroll", {{"isactive", {"int", "1"}}}}});
    Mtx_t at;
    PSMTX44Identity(&at);
    const int name = int(ItemKey("brake01"));
    ComponentContainer* c =
        ComponentContainerMgr::CreateContainer(&at, int(ItemKey("brake")), 1, name, 0, nullptr);
    ASSERT_NE(c, nullptr);
    ComponentContainer* other = Make("still"); // heads the factory's list: updated first
    c->SendMsg(int(ItemKey("slow")), 0);
    // Slowing takes 0.5 s, about five updates of 0.1 s, and the lock count drops to 0 when the
    // script releases the container. The limit of 10 ends the loop if the release does not come,
    // and the lock check below then fails.
    for (int i = 0; i < 10 && c->GetLockCount(); ++i)
        ComponentFactoryMgr::Update(0.1f);
    // With no locks left the container must still be findable, as the factory was in the middle of
    // its list when the release came. The container manager's update is the separate step that
    // removes it.
    ASSERT_EQ(ComponentContainerMgr::FindContainer(name), c);
    EXPECT_EQ(c->GetLockCount(), 0);
    ComponentContainerMgr::Update(0.1f);
    EXPECT_EQ(ComponentContainerMgr::FindContainer(name), nullptr);
    EXPECT_NE(Get<UVAccelerateScrollComponent>(other), nullptr);
}

} // namespace

} // namespace uv_scroll_component_test
