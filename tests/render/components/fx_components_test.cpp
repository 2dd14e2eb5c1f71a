// The trail, the flip-book, blinking, rotating and shearing meshes, the billboard, the hint icon, the
// lens flare, lightning, water, the projected decal and texture projection: their timing, state and
// persistence, and what they draw, read back from the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/boot_wii.h"
#include "core/eng_math.h"
#include "core/matrix.h"
#include "core/stream/stream_mgr.h"
#include "core/endian.h"
#include "core/script/vm.h"
#include "render/mesh3d_str.h"
#include "core/vector.h"
#include "render/components/billboard_components.h"
#include "render/components/lens_flare_component.h"
#include "render/components/lightning_component.h"
#include "render/components/mesh_anim_components.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_matrix.h"
#include "render/light_mgr.h"
#include "render/components/mesh_component.h"
#include "render/components/trail_component.h"
#include "render/components/projected_decal_component.h"
#include "render/components/texture_projection_component.h"
#include "render/components/water_component.h"
#include "render/shadow_map.h"
#include "render/tex_rom_str.h"
#include "tests/render/components/component_scene_fixture.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace fx_components_test {

namespace {

constexpr GXColor kBackground{0, 0, 64, 255};
constexpr float kPi = 3.14159265f;

class Fx : public ComponentScene {
  public:
    using ComponentScene::Fields;

  protected:
    void SetUp() override {
        ComponentScene::SetUp();
        TrailComponentFactoryForceLink();
        MeshAnimComponentsFactoryForceLink();
        BillboardComponentsFactoryForceLink();
        LensFlareComponentFactoryForceLink();
        LightningComponentFactoryForceLink();
        WaterComponentFactoryForceLink();
        ProjectedDecalComponentFactoryForceLink();
        TextureProjectionComponentFactoryForceLink();
        ORTHO_W = 640, ORTHO_H = 480;
        DatasetWriter ds;
        ds.Part(DATASET_TEXTURE).Add(ItemKey("white"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 255, 255), {}));
        for (const char* name : {"m1", "m2", "m3", "box"}) {
            MeshGenOptions o;
            o.texture = ItemKey("white");
            o.materialFlags = 0x0020 | 0x0002;
            const std::string data = std::string(name) + "_data";
            ds.Part(DATASET_MESH3DDATA).Add(ItemKey(data.c_str()), MeshWriter_BuildData(MeshGen_Box(1, 1, 1, o)));
            MeshRecordW r;
            r.meshData = ItemKey(data.c_str());
            ds.Part(DATASET_MESH3D).Add(ItemKey(name), MeshWriter_BuildRecord(r));
        }
        // a lit box (with normals) and a see-through one
        MeshGenOptions lit;
        lit.texture = ItemKey("white");
        lit.normals = lit.lit = true;
        MeshDataW lamp = MeshGen_Box(1, 1, 1, lit);
        lamp.extraFlags |= MESHDATA_HAS_NORMALS;
        ds.Part(DATASET_MESH3DDATA).Add(ItemKey("lamp_data"), MeshWriter_BuildData(lamp));
        MeshGenOptions o;
        o.texture = ItemKey("white");
        MeshDataW glass = MeshGen_Box(1, 1, 1, o);
        glass.extraFlags |= MESHDATA_TRANSLUCENT;
        ds.Part(DATASET_MESH3DDATA).Add(ItemKey("glass_data"), MeshWriter_BuildData(glass));
        for (const char* name : {"lamp", "glass"}) {
            MeshRecordW r;
            r.meshData = ItemKey((std::string(name) + "_data").c_str());
            ds.Part(DATASET_MESH3D).Add(ItemKey(name), MeshWriter_BuildRecord(r));
        }
        ASSERT_NE(env->LoadDataset("sets/fx", ds.Build()), nullptr);
        FarFog();
    }
    void TearDown() override {
        TrailComponent::DestroyKestrelClass();
        ComponentScene::TearDown();
    }
    template <class C> static C* Get(ComponentContainer* c) {
        return static_cast<C*>(c->GetComponentByType(int(C::kTypeId)));
    }
    static void Step(float dt, int n = 1) {
        for (int i = 0; i < n; ++i)
            ComponentFactoryMgr::Update(dt);
    }
    ComponentContainer* StoppedTrail();
    // Moves a container to x along the world x axis, its x axis turned to (0, 1, 0).
    static void MoveTo(ComponentContainer* c, float x) {
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[0][0] = 0, m.m[0][1] = 1;
        m.m[1][0] = -1, m.m[1][1] = 0;
        m.m[3][0] = x;
        c->SetLocalMtx(&m);
        c->ClearMtxSetFlag();
    }
};

// ---- trail ----------------------------------------------------------------------------------------------

Fx::Fields TrailFields(const char* samples, const char* sub) {
    return {{"isactive", {"int", "1"}},           {"startmessage", {"crc32", "on"}},
            {"stopmessage", {"crc32", "off"}},     {"resetmessage", {"crc32", "clear"}},
            {"widthstart", {"float", "1"}},        {"widthend", {"float", "0"}},
            {"samplerate", {"int", "3"}},          {"samplecount", {"int", samples}},
            {"subdivisions", {"int", sub}},        {"color", {"color", "255 128 0 0"}},
            {"texture", {"texture", "white"}},     {"startfadeout", {"float", "0.5"}},
            {"alphacutoff", {"float", "0"}},       {"decaytime", {"float", "0"}}};
}

TEST_F(Fx, TrailSamplesNarrowsAndFadesAlongItsRibbon) {
    Archetype("streak", {{"t", "trail", TrailFields("6", "4")}});
    ComponentContainer* c = Place("streak01", "streak", "none");
    auto* t = Get<TrailComponent>(c);
    ASSERT_NE(t, nullptr);
    c->PersistenceReset();
    EXPECT_EQ(t->Mode(), TrailComponent::MODE_ON);
    EXPECT_FLOAT_EQ(t->SampleInterval(), 0.1f) << "samplerate 3";
    EXPECT_FLOAT_EQ(t->WidthStep(), 1.0f / 16);
    for (int i = 0; i < 8; ++i) {
        MoveTo(c, float(i));
        Step(0.1f);
    }
    EXPECT_EQ(t->Committed(), 6);
    TrailComponent::Pair pairs[64];
    const int n = t->BuildRibbon(pairs, 64);
    EXPECT_EQ(n, 16) << "the width reaches 0 after 16 steps";
    for (int k = 0; k < n; ++k) {
        const float w = 1.0f - float(k + 1) / 16;
        const float f = float(k + 1) / 16;
        const float alpha = f < 0.5f ? 1.0f : std::fmax(0.0f, 1.0f - ((f - 0.5f) / 0.5f) * ((f - 0.5f) / 0.5f));
        EXPECT_NEAR(pairs[k].alpha, alpha, 1e-4f) << k;
        // Its two edges lie along the side axis (0, 1, 0), w either side of the spline.
        EXPECT_NEAR(pairs[k].b.y - pairs[k].a.y, 2 * w, 1e-4f) << k;
        EXPECT_NEAR(pairs[k].r, 1.0f, 1e-4f);
        EXPECT_NEAR(pairs[k].g, 128.0f / 255, 1e-4f);
    }
    EXPECT_NEAR(pairs[0].a.x, 7.0f, 0.2f) << "from the newest sample back";
    EXPECT_LT(pairs[n - 1].a.x, pairs[0].a.x);
    // A stop without decay time: off at once, samples kept; back on, the old ribbon again.
    c->SendMsg(int(ItemKey("off")), 0);
    EXPECT_EQ(t->Mode(), TrailComponent::MODE_OFF);
    EXPECT_EQ(t->Committed(), 6);
    EXPECT_EQ(c->Render(1), 0) << "not drawn while off";
    c->SendMsg(int(ItemKey("on")), 0);
    EXPECT_EQ(t->BuildRibbon(pairs, 64), 16);
    // dim_trail and brighten_trail scale the alpha; reset clears the ring.
    c->SendMsg(int(TrailComponent::kMsgDim), 0);
    EXPECT_FLOAT_EQ(t->AlphaScale(), 0.95f);
    t->BuildRibbon(pairs, 64);
    EXPECT_NEAR(pairs[0].alpha, 0.95f, 1e-5f);
    c->SendMsg(int(TrailComponent::kMsgBrighten), 0);
    EXPECT_FLOAT_EQ(t->AlphaScale(), 1.0f);
    c->SendMsg(int(ItemKey("clear")), 0);
    EXPECT_EQ(t->Committed(), 0);
}

// A trail of 10 samples that decays over 0.5 s, moved along x for four samples and then stopped.
ComponentContainer* Fx::StoppedTrail() {
    Fields f = TrailFields("10", "2");
    f[13] = {"decaytime", {"float", "0.5"}};
    Archetype("streak", {{"t", "trail", f}});
    ComponentContainer* c = Place("streak01", "streak", "none");
    c->PersistenceReset();
    for (int i = 0; i < 4; ++i) {
        MoveTo(c, float(i));
        Step(0.1f);
    }
    c->SendMsg(int(ItemKey("off")), 0);
    return c;
}

TEST_F(Fx, TrailDecaysAfterAStopAndItsScriptFunctionsSetColourAndWidth) {
    ComponentContainer* c = StoppedTrail();
    auto* t = Get<TrailComponent>(c);
    EXPECT_EQ(t->Mode(), TrailComponent::MODE_FADING);
    Step(0.25f);
    EXPECT_NEAR(t->Alpha(), 0.5f, 1e-5f);
    Step(0.3f);
    EXPECT_EQ(t->Mode(), TrailComponent::MODE_OFF);
    EXPECT_EQ(t->Committed(), 0) << "cleared at the end of the fade";
    // Scripts: "setcolor" and "setwidth" through the class table.
    VM::VarType container{};
    VM::SetTable(&container, c->GetKestrelTable());
    const VM::VarType* self = VM::GetTableVar(container.Object(), ItemKey("t"));
    ASSERT_NE(self, nullptr);
    const VM::VarType me = *self;
    auto call = [&](const char* fn, std::initializer_list<float> args) {
        VM::VarType* fv = VM::GetTableVar(t->GetKestrelClass(), Cinder::Crc32(fn).Value());
        ASSERT_NE(fv, nullptr) << fn;
        *VM::GetStack(0) = me;
        int i = 1;
        for (float a : args)
            VM::GetStack(i++)->SetNumber(a);
        DScriptMgr::Call(fv->Object(), int(args.size()) + 1, 30);
    };
    call("setcolor", {10, 20, 300, 0.5f});
    EXPECT_EQ(t->GetCurrentColor(), 10u | 20u << 8 | 255u << 16);
    EXPECT_FLOAT_EQ(t->GetCurrentAlpha(), 0.5f);
    const float step = t->WidthStep();
    call("setwidth", {3, 2});
    EXPECT_FLOAT_EQ(t->GetCurrentStartWidth(), 3.0f);
    EXPECT_FLOAT_EQ(t->WidthStep(), step) << "how fast it narrows stays";
}

// A stop heard again while the trail fades lets the fade run on: its alpha never jumps back up.
TEST_F(Fx, TrailStoppedAgainWhileFadingFadesOnFromWhereItWas) {
    ComponentContainer* c = StoppedTrail();
    auto* t = Get<TrailComponent>(c);
    Step(0.25f);
    ASSERT_NEAR(t->Alpha(), 0.5f, 1e-5f) << "set-up: half way through the fade";
    c->SendMsg(int(ItemKey("off")), 0);
    EXPECT_EQ(t->Mode(), TrailComponent::MODE_FADING);
    Step(0.1f);
    EXPECT_NEAR(t->Alpha(), 0.3f, 1e-5f);
    Step(0.2f);
    EXPECT_EQ(t->Mode(), TrailComponent::MODE_OFF) << "ended when the first fade would";
}

TEST_F(Fx, TrailOfTooFewSamplesOrStepsStaysInert) {
    Archetype("two", {{"t", "trail", TrailFields("2", "4")}});
    Archetype("flat", {{"t", "trail", TrailFields("6", "0")}});
    for (const char* a : {"two", "flat"}) {
        ComponentContainer* c = Place((std::string(a) + "01").c_str(), a, "none");
        auto* t = Get<TrailComponent>(c);
        c->PersistenceReset();
        Step(0.1f, 5);
        EXPECT_TRUE(t->IsInert()) << a;
        EXPECT_EQ(c->Render(0), 0) << a;
    }
}

TEST_F(Fx, AnAdditiveTrailLightensWhatLiesBehindItsRibbon) {
    Fields f = TrailFields("6", "4");
    f[12] = {"alphacutoff", {"float", "1"}};
    Archetype("streak", {{"t", "trail", f}});
    ComponentContainer* c = Place("streak01", "streak", "none");
    c->PersistenceReset();
    for (int i = 0; i < 8; ++i) {
        MoveTo(c, float(i) - 4);
        Step(0.1f);
    }
    TrailComponent::Pair pairs[64];
    Get<TrailComponent>(c)->BuildRibbon(pairs, 64);
    EXPECT_FLOAT_EQ(pairs[0].alpha, 1.0f) << "additive: the colour carries the alpha";
    ClearEfb(kBackground);
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    EXPECT_GT(c->Render(1), 0);
    RenderMgr::Render();
    // Near the newest end: the trail's orange added to the dark blue.
    EXPECT_TRUE(Near(PixelAt(2.6f, 0, 0), {255, 128, 64, 255}, 12));
    EXPECT_TRUE(Near(PixelAt(2.6f, 1.5f, 0), {0, 0, 64, 255}, 4)) << "outside its half width";
}

// ---- flip-book, blinking, rotating and shearing meshes ---------------------------------------------------

TEST_F(Fx, FlipBookShowsEachMeshForItsStepAndStopsOrLoops) {
    // The list rows: written through the archetype writer's list field.
    ArchetypeXmlWriter x;
    for (const auto& [name, loop] : {std::pair{"once", "0"}, std::pair{"loop", "1"}}) {
        x.Begin(name, {});
        x.Component("b", "meshanim");
        x.Field("crc32", "startmessage", "go");
        x.Field("float", "timestep", "0.1");
        x.Field("int", "loopmeshlist", loop);
        x.List("meshlist", {"m1", "m2", "m3"});
        x.EndComponent();
        x.End();
    }
    const std::string xml = x.Finish();
    ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
    ComponentContainer* once = Place("once01", "once", "none");
    ComponentContainer* loop = Place("loop01", "loop", "none");
    auto* a = Get<MeshAnimComponent>(once);
    auto* l = Get<MeshAnimComponent>(loop);
    ASSERT_EQ(a->Count(), 3);
    EXPECT_TRUE(once->GetComponentByType(int(MeshAnimComponent::kTypeId))->IsDead());
    once->SendMsg(int(ItemKey("go")), 0);
    loop->SendMsg(int(ItemKey("go")), 0);
    EXPECT_FALSE(a->IsOn()) << "a start takes effect at the next update";
    const int expect[] = {0, 0, 1, 2};
    for (int i = 0; i < 4; ++i) {
        Step(i == 0 ? 0.05f : 0.1f);
        EXPECT_TRUE(a->IsOn()) << i;
        EXPECT_EQ(a->Index(), expect[i]) << i;
    }
    Step(0.1f);
    EXPECT_FALSE(a->IsOn()) << "after the last mesh";
    EXPECT_TRUE(a->IsDead());
    // A start while a non-looping book runs restarts it; while a looping one runs changes nothing.
    once->SendMsg(int(ItemKey("go")), 0);
    Step(0.1f, 2);
    EXPECT_EQ(a->Index(), 1);
    u8 word[4] = {9, 9, 9, 9};
    a->PersistenceSave(word);
    EXPECT_EQ(ReadBE32(word), 1u) << "running, saved as a big-endian word";
    once->SendMsg(int(ItemKey("go")), 0);
    Step(0.0f);
    EXPECT_EQ(a->Index(), 0);
    Step(0.05f);
    const int before = l->Index();
    loop->SendMsg(int(ItemKey("go")), 0);
    EXPECT_EQ(l->Index(), before) << "a looping book is not restarted";
    EXPECT_TRUE(l->IsOn());
    // A long frame advances several meshes: 0.25 s two, 0.35 s three (past the last).
    once->SendMsg(int(ItemKey("go")), 0);
    Step(0.0f);
    Step(0.25f);
    Step(0.0f);
    EXPECT_EQ(a->Index(), 2);
    once->SendMsg(int(ItemKey("go")), 0);
    Step(0.0f);
    Step(0.35f);
    EXPECT_TRUE(a->IsOn());
    Step(0.0f);
    EXPECT_FALSE(a->IsOn());
    // The current mesh is drawn.
    loop->SendMsg(int(ItemKey("go")), 0);
    DrawFrame({loop}, 0.0f, kBackground);
    EXPECT_TRUE(Near(PixelAt(0, 0, 0), {255, 255, 255, 255}, 10));
}

TEST_F(Fx, BlinkingMeshFlipsEachPhaseAndStopsAsAsked) {
    Archetype("lamp", {{"k", "meshblinking",
                        {{"isactive", {"int", "1"}},
                         {"meshname", {"crc32", "box"}},
                         {"startblinkmessage", {"crc32", "blink"}},
                         {"stopblinkmessage", {"crc32", "steady"}},
                         {"destroymessage", {"crc32", "hide"}},
                         {"createmessage", {"crc32", "show"}},
                         {"blinkduration", {"float", "0.5"}}}}});
    ComponentContainer* c = Place("lamp01", "lamp", "none");
    auto* k = Get<MeshBlinkingComponent>(c);
    c->PersistenceReset();
    EXPECT_TRUE(k->IsVisible());
    c->SendMsg(int(ItemKey("blink")), 0);
    const bool seen[] = {true, true, false, false, true, true};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(k->IsVisible(), seen[i]) << i;
        Step(0.25f);
    }
    c->SendMsg(int(ItemKey("steady")), 0);
    EXPECT_FALSE(k->IsVisible()) << "isvisibleafterblink 0 hides";
    EXPECT_TRUE(k->IsDead());
    c->SendMsg(int(ItemKey("show")), 0);
    ASSERT_TRUE(k->GetMesh3dStr() && k->GetMesh3dStr()->isReady());
    DrawFrame({c}, 0.0f, kBackground);
    EXPECT_TRUE(Near(PixelAt(0, 0, 0), {255, 255, 255, 255}, 10));
    c->SendMsg(int(ItemKey("hide")), 0);
    DrawFrame({c}, 0.0f, kBackground);
    EXPECT_TRUE(Near(PixelAt(0, 0, 0), {0, 0, 64, 255}, 4));
    // The immediate pass (an object shown in a menu, a caster) draws it hidden or not.
    ClearEfb(kBackground);
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    EXPECT_EQ(k->Render(0), 1);
    EXPECT_TRUE(Near(PixelAt(0, 0, 0), {255, 255, 255, 255}, 10));
}

TEST_F(Fx, RotatingMeshTurnsAtItsSpeedEvenHiddenAndShearingDecays) {
    Archetype("spin", {{"r", "meshrotate",
                        {{"meshname", {"crc32", "box"}}, {"rotatespeed", {"float", "90"}},
                         {"destroymessage", {"crc32", "hide"}}}}});
    ComponentContainer* c = Place("spin01", "spin", "box");
    auto* r = Get<MeshRotateComponent>(c);
    c->SendMsg(int(ItemKey("hide")), 0);
    Step(0.5f, 2);
    EXPECT_FALSE(r->IsVisible());
    EXPECT_NEAR(r->Angle(), kPi / 2, 1e-4f);
    EXPECT_NEAR(r->DisplayMtx().m[0][0], 0.0f, 1e-4f);
    // Turning for long, the angle stays within one turn and as precise.
    Step(1.0f, 1000);
    EXPECT_GE(r->Angle(), 0.0f);
    EXPECT_NEAR(r->Angle(), kPi / 2, 1e-3f) << "1001 quarter turns";

    auto shear = [](const char* name, const char* xaxis) {
        Archetype(name, {{"s", "meshshearing",
                          {{"shearamount", {"float", "2"}}, {"damping", {"float", "2"}},
                           {"frequency", {"float", "1.5707963"}}, {"xaxis", {"int", xaxis}},
                           {"startmessage", {"crc32", "go"}}}}});
    };
    shear("wobble", "1");
    shear("still", "0");
    ComponentContainer* w = Place("wobble01", "wobble", "box", 3, 0, 0);
    ComponentContainer* s = Place("still01", "still", "box", -3, 0, 0);
    w->SendMsg(int(ItemKey("go")), 0);
    s->SendMsg(int(ItemKey("go")), 0);
    Step(0.0f);
    Step(0.5f, 2); // 1 s: sin(pi/2) = 1, the envelope e^-1
    auto* ws = Get<MeshShearingComponent>(w);
    EXPECT_TRUE(ws->IsOn());
    EXPECT_NEAR(ws->ShearMtx().m[2][0], 2 * std::exp(-1.0f), 1e-4f);
    EXPECT_NEAR(ws->DisplayMtx().m[3][0], 3.0f, 1e-5f);
    const Mtx_t& d = Get<MeshShearingComponent>(s)->DisplayMtx();
    const Mtx_t* world = s->GetCompMtx();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(d.m[i][j], world->m[i][j]) << "no axis: drawn with the world matrix";
}

// Before it first runs and after it stops, a shearing mesh is drawn where its moving container stands,
// in the shape it last had.
TEST_F(Fx, AnIdleShearingMeshFollowsItsMovingContainer) {
    Archetype("sway", {{"s", "meshshearing",
                        {{"shearamount", {"float", "2"}}, {"frequency", {"float", "1.5707963"}},
                         {"xaxis", {"int", "1"}}, {"startmessage", {"crc32", "go"}},
                         {"stopmessage", {"crc32", "halt"}}}}});
    ComponentContainer* c = Place("sway01", "sway", "box");
    c->EnableMovable();
    auto* s = Get<MeshShearingComponent>(c);
    MoveTo(c, 4);
    Step(0.1f);
    EXPECT_NEAR(s->DisplayMtx().m[3][0], 4.0f, 1e-5f) << "never run";
    EXPECT_NEAR(s->DisplayMtx().m[0][1], 1.0f, 1e-5f) << "turned with its container";
    c->SendMsg(int(ItemKey("go")), 0);
    Step(0.0f);
    Step(1.0f);
    const float a = s->ShearMtx().m[2][0];
    EXPECT_NEAR(a, 2.0f, 1e-4f);
    c->SendMsg(int(ItemKey("halt")), 0);
    MoveTo(c, -4);
    Step(0.1f);
    EXPECT_NEAR(s->DisplayMtx().m[3][0], -4.0f, 1e-5f) << "stopped";
    EXPECT_NEAR(s->DisplayMtx().m[2][1], a, 1e-4f) << "the last shear kept";
}

// A red lamp above a spinning box with normals: its top shows the lamp's red, turning as it may; the
// overlay's game lock draws it without its lights, and a box without normals is never lit.
TEST_F(Fx, RotatingMeshIsLitByTheLightsRoundItUnlessTheGameIsLocked) {
    LightMgr::Create();
    const float black[3] = {0, 0, 0};
    LightMgr::SetAmbientColor(black);
    Light lamp{};
    lamp.pos[1] = 3;
    lamp.color[0] = lamp.color[3] = 1;
    lamp.innerRadius = 1, lamp.outerRadius = 10;
    LightMgr::AddLight(&lamp);
    const struct {
        const char* name;
        const char* mesh;
        int locked;
        bool lit;
    } cases[] = {{"spin1", "lamp", 0, true}, {"spin2", "lamp", 1, false}, {"spin3", "box", 0, false}};
    static int locked = 0;
    int (*const wasGameLock)() = MeshComponent::mpIsGameLock;
    MeshComponent::mpIsGameLock = [] { return locked; };
    for (const auto& c : cases) {
        Archetype(c.name, {{"r", "meshrotate",
                            {{"isactive", {"int", "1"}},
                             {"meshname", {"crc32", c.mesh}},
                             {"rotatespeed", {"float", "90"}}}}});
        ComponentContainer* box = Place((std::string(c.name) + "01").c_str(), c.name, c.mesh);
        box->PersistenceReset();
        auto* r = Get<MeshRotateComponent>(box);
        locked = c.locked;
        for (int i = 0; i < 3; ++i) {
            LightMgr::Update(1.0f / 60);
            __gl.lightMask = 0;
            DrawFrame({box}, 0.25f, kBackground);
        }
        ASSERT_TRUE(r->GetMesh3dStr() && r->GetMesh3dStr()->isReady()) << c.mesh;
        EXPECT_EQ(r->GetLightState() != nullptr, std::string(c.mesh) == "lamp") << c.mesh;
        EXPECT_EQ((__gl.lightMask & 0xFF) != 0, c.lit) << c.mesh << " " << c.locked << ": drawn with the lamp";
        const Rgba top = PixelAt(0, 0.5f, 0);
        if (c.lit) {
            EXPECT_TRUE(top.r > 100 && top.g < 30 && top.b < 30) << "the lamp's red, got " << top.r << " " << top.g;
        } else if (!c.locked) {
            EXPECT_TRUE(Near(top, {255, 255, 255, 255}, 10)) << c.mesh;
        }
        ComponentContainerMgr::DestroyContainer(box);
    }
    MeshComponent::mpIsGameLock = wasGameLock;
    EXPECT_EQ(LightMgr::NumStates(), 0) << "the rotating mesh gives its light state back";
    LightMgr::RemoveLight(&lamp);
    LightMgr::Destroy();
}

// A shadow and a projected texture aimed down at the origin: a blinking mesh that is shown refills the
// shadow list its record has (a mesh component of the same mesh made it) and makes none of its own; a
// see-through one leaves its list as it was.
TEST_F(Fx, BlinkingMeshRefillsTheShadowListItsRecordHas) {
    ShadowMap* depth = ShadowMap_New(SHADOWMAP_DEPTH);
    ShadowMap* proj = ShadowMap_New(SHADOWMAP_PROJECTED);
    ASSERT_TRUE(depth && proj);
    const V_t light{{0, 10, 0.5f}}, target{{0, 0, 0}};
    ShadowMap_SetLight(depth, &light, &target, 4, 1, 0, 0, 1);
    ShadowMap_SetLight(proj, &light, &target, 0, 1, 0.8f, 0, 1);
    struct Case {
        const char* name;
        const char* mesh;
        bool hasList;
        int shadows, projected; // afterwards; -1: no list
    };
    // a list given beforehand holds two stale shadows
    const Case cases[] = {
        {"no list", "box", false, -1, -1},
        {"a list", "box", true, 1, 1},
        {"see-through", "glass", true, 2, 0},
    };
    int placed = 0;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const std::string name = std::string("blink_") + t.mesh + std::to_string(placed++);
        Archetype(name.c_str(), {{"k", "meshblinking", {{"isactive", {"int", "1"}}, {"meshname", {"crc32", t.mesh}}}}});
        ComponentContainer* c = Place((name + "01").c_str(), name.c_str(), t.mesh);
        Step(1.0f / 60);
        auto* k = Get<MeshBlinkingComponent>(c);
        ASSERT_TRUE(k->GetMesh3dStr() && k->GetMesh3dStr()->isReady());
        Mesh3d_Wii* record = k->GetMesh3dStr()->Mesh();
        if (t.hasList) {
            if (!record->shadowList) record->shadowList = new ShadowMapList;
            record->shadowList->Clear();
            record->shadowList->AddShadow(depth);
            record->shadowList->AddShadow(depth);
        }
        EXPECT_NE(c->Render(1), 0);
        const ShadowMapList* list = record->shadowList;
        if (t.shadows < 0) {
            EXPECT_EQ(list, nullptr);
        } else {
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->GetShadowCount(), t.shadows);
            EXPECT_EQ(list->GetProjTextureCount(), t.projected);
        }
        RenderMgr::Render();
        ComponentContainerMgr::DestroyContainer(c);
    }
    ShadowMap_Delete(depth);
    ShadowMap_Delete(proj);
}

// ---- billboard and hint icon ----------------------------------------------------------------------------

TEST_F(Fx, BillboardsFaceTheCameraUprightOrFree) {
    Archetype("upright", {{"b", "billboard", {{"uprightonly", {"int", "1"}}}}});
    Archetype("free", {{"b", "billboard", {}}});
    ComponentContainer* up = Place("up01", "upright", "none", 5, 0, 0);
    ComponentContainer* fr = Place("free01", "free", "none");
    // Tilt the upright one about x: its own y axis stays its up row.
    Mtx_t tilt;
    Mtx_EulerX(&tilt, 0.4f);
    tilt.m[3][0] = 5;
    up->SetLocalMtx(&tilt);
    up->ClearMtxSetFlag();
    Step(0.0f);
    CameraManager::SetupActiveCamera();
    up->Render(1);
    const Mtx_t* m = up->GetCompMtx();
    V_t y;
    V_Set(&y, tilt.m[1][0], tilt.m[1][1], tilt.m[1][2]);
    EXPECT_NEAR(m->m[1][0], y.x, 1e-5f);
    EXPECT_NEAR(m->m[1][1], y.y, 1e-5f);
    EXPECT_NEAR(m->m[1][2], y.z, 1e-5f);
    EXPECT_NEAR(m->m[3][0], 5.0f, 1e-5f);
    // The free one's third row points at the eye.
    fr->Render(1);
    V_t toEye = *CameraManager::GetCamEye();
    V_Norm(&toEye);
    EXPECT_NEAR(fr->GetCompMtx()->m[2][0], toEye.x, 1e-4f);
    EXPECT_NEAR(fr->GetCompMtx()->m[2][1], toEye.y, 1e-4f);
    EXPECT_NEAR(fr->GetCompMtx()->m[2][2], toEye.z, 1e-4f);
    // With the eye straight above, the side axis cannot be normalised: the zero vector's rule (x axis).
    auto* b = Get<BillboardComponent>(fr);
    Mtx_t f;
    V_t above;
    V_Set(&above, 0, 30, 0);
    b->Facing(above, &f);
    EXPECT_FLOAT_EQ(f.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(f.m[0][1], 0.0f);
    EXPECT_FLOAT_EQ(f.m[0][2], 0.0f);
}

Fx::Fields HintFields(const char* fade, const char* startup, const char* freqy) {
    return {{"yoffset", {"float", "1"}},
            {"iconsize", {"float", "2"}},
            {"fadetime", {"float", fade}},
            {"texture", {"texture", "white"}},
            {"createmessage", {"crc32", "show"}},
            {"destroymessage", {"crc32", "hide"}},
            {"fadeoutmessage", {"crc32", "fadeout"}},
            {"fadeinmessage", {"crc32", "fadein"}},
            {"isactivestartup", {"int", startup}},
            {"pulseamplitudey", {"float", "0.5"}},
            {"pulsefreqy", {"float", freqy}}};
}

TEST_F(Fx, HintIconFadesBobsAndSaves) {
    Archetype("hint", {{"h", "hinticon", HintFields("2", "1", "0")}});
    Archetype("bob", {{"h", "hinticon", HintFields("2", "1", "3")}});
    Archetype("snap", {{"h", "hinticon", HintFields("0", "1", "0")}});
    ComponentContainer* c = Place("hint01", "hint", "none");
    auto* h = Get<HintIconComponent>(c);
    EXPECT_TRUE(h->IsVisible());
    u32 saved = 7;
    // Faded out halfway, then in again: full opacity after half the fade time.
    c->SendMsg(int(ItemKey("fadeout")), 0);
    c->PersistenceSave(&saved);
    EXPECT_EQ(saved, 0u) << "an icon fading out is saved hidden";
    Step(1.0f);
    EXPECT_NEAR(h->GetFadeAlphaValue(), 0.5f, 1e-5f);
    c->SendMsg(int(ItemKey("fadeout")), 0);
    EXPECT_NEAR(h->GetFadeAlphaValue(), 0.5f, 1e-5f) << "a repeated fade-out keeps its place";
    c->SendMsg(int(ItemKey("fadein")), 0);
    EXPECT_NEAR(h->GetFadeAlphaValue(), 0.5f, 1e-5f);
    Step(0.5f);
    EXPECT_NEAR(h->GetFadeAlphaValue(), 0.75f, 1e-5f);
    Step(0.6f);
    EXPECT_FALSE(h->IsFadingIn());
    EXPECT_EQ(h->GetFadeAlphaValue(), 1.0f);
    c->PersistenceSave(&saved);
    EXPECT_EQ(ReadBE32(&saved), 1u) << "a big-endian word";
    c->SendMsg(int(ItemKey("hide")), 0);
    c->PersistenceSave(&saved);
    EXPECT_EQ(saved, 0u);
    // Shown again in mid fade-out: whole, and the next fade-out runs its whole length from full.
    c->SendMsg(int(ItemKey("show")), 0);
    c->SendMsg(int(ItemKey("fadeout")), 0);
    Step(0.5f);
    EXPECT_NEAR(h->GetFadeAlphaValue(), 0.75f, 1e-5f);
    c->SendMsg(int(ItemKey("show")), 0);
    EXPECT_EQ(h->GetFadeAlphaValue(), 1.0f);
    c->SendMsg(int(ItemKey("fadeout")), 0);
    EXPECT_EQ(h->GetFadeAlphaValue(), 1.0f);
    Step(1.0f);
    EXPECT_NEAR(h->GetFadeAlphaValue(), 0.5f, 1e-5f);
    // Loaded as shown in mid fade-out: it stays, whole.
    u8 shown[4] = {0, 0, 0, 1};
    h->PersistenceLoad(shown);
    Step(1.5f);
    EXPECT_TRUE(h->IsVisible());
    EXPECT_EQ(h->GetFadeAlphaValue(), 1.0f);
    // A pulse frequency of 0 never bobs; a non-zero one does.
    ComponentContainer* bob = Place("bob01", "bob", "none");
    ComponentContainer* still = Place("hint02", "hint", "none");
    Step(0.3f);
    EXPECT_EQ(Get<HintIconComponent>(still)->HeightOffset(), 0.0f);
    EXPECT_NEAR(Get<HintIconComponent>(bob)->HeightOffset(), 0.5f * std::sin(3 * 0.3f), 1e-5f);
    // A fade time of 0 fades at once.
    ComponentContainer* snap = Place("snap01", "snap", "none");
    snap->SendMsg(int(ItemKey("fadeout")), 0);
    EXPECT_FALSE(Get<HintIconComponent>(snap)->IsVisible());
    snap->SendMsg(int(ItemKey("fadein")), 0);
    EXPECT_TRUE(Get<HintIconComponent>(snap)->IsVisible());
    EXPECT_EQ(Get<HintIconComponent>(snap)->GetFadeAlphaValue(), 1.0f);
}

// Shown by its create message in the middle of a fade, the icon is whole again: a fade that follows
// runs its whole length from full opacity, whichever way the stopped one went.
TEST_F(Fx, AHintIconShownDuringAFadeFadesAgainItsWholeLength) {
    Archetype("hint", {{"h", "hinticon", HintFields("2", "1", "0")}});
    ComponentContainer* c = Place("hint01", "hint", "none");
    auto* h = Get<HintIconComponent>(c);
    for (const char* stopped : {"fadeout", "fadein"}) {
        SCOPED_TRACE(stopped);
        c->SendMsg(int(ItemKey(stopped)), 0);
        Step(0.5f);
        c->SendMsg(int(ItemKey("show")), 0);
        EXPECT_EQ(h->GetFadeAlphaValue(), 1.0f);
        c->SendMsg(int(ItemKey("fadeout")), 0);
        EXPECT_NEAR(h->GetFadeAlphaValue(), 1.0f, 1e-5f) << "the fade-out starts whole";
        Step(1.0f);
        EXPECT_NEAR(h->GetFadeAlphaValue(), 0.5f, 1e-5f);
        Step(1.1f);
        EXPECT_FALSE(h->IsVisible()) << "hidden after its whole fade time";
        c->SendMsg(int(ItemKey("show")), 0);
    }
}

TEST_F(Fx, HintIconIsDrawnAboveItsContainerAtOnceOrThroughTheBin) {
    Archetype("hint", {{"h", "hinticon", HintFields("2", "1", "0")}});
    ComponentContainer* c = Place("shown01", "hint", "none");
    Step(0.0f);
    ASSERT_TRUE(Get<HintIconComponent>(c)->IsVisible());
    ClearEfb(kBackground);
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    EXPECT_EQ(Get<HintIconComponent>(c)->Render(0), 1);
    EXPECT_TRUE(Near(PixelAt(0, 1, 0), {255, 255, 255, 255}, 6)) << "yoffset 1";
    EXPECT_TRUE(Near(PixelAt(0, -0.5f, 0), {0, 0, 64, 255}, 4));
    // At once under another model-view (a HUD box's), the icon lands where that model-view puts it.
    DrawAtOnceMoved(kBackground, 3, 0, 0, [&] { return Get<HintIconComponent>(c)->Render(0); });
    EXPECT_TRUE(Near(PixelAt(3, 1, 0), {255, 255, 255, 255}, 6)) << "moved with the model-view";
    EXPECT_TRUE(Near(PixelAt(0, 1, 0), {0, 0, 64, 255}, 4)) << "not left at the camera's own place";
    ClearEfb(kBackground);
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    EXPECT_EQ(c->Render(1), 1);
    RenderMgr::Render();
    EXPECT_TRUE(Near(PixelAt(0.8f, 1, 0), {255, 255, 255, 255}, 6)) << "half size 1";
}

// ---- lens flare -----------------------------------------------------------------------------------------

TEST_F(Fx, LensFlareElementsAndSwitches) {
    Archetype("sun", {{"f", "lensflare",
                       {{"isactive", {"int", "1"}}, {"element3", {"int", "1"}}, {"size", {"float", "0.02"}},
                        {"startmessage", {"crc32", "glow"}}, {"stopmessage", {"crc32", "dim"}}}}});
    ComponentContainer* c = Place("sun01", "sun", "none");
    auto* f = Get<LensFlareComponent>(c);
    EXPECT_EQ(f->ElementCount(), 3) << "the highest flag set";
    float x, y, h;
    LensFlareComponent::Element(0, 0, 0, 0.02f, 640, 480, &x, &y, &h);
    EXPECT_FLOAT_EQ(h, 28.8f);
    EXPECT_FLOAT_EQ(x, 320.0f);
    LensFlareComponent::Element(3, 0, 0, 0.02f, 640, 480, &x, &y, &h);
    EXPECT_FLOAT_EQ(h, 57.6f);
    LensFlareComponent::Element(1, 1, -1, 0.02f, 640, 480, &x, &y, &h);
    EXPECT_FLOAT_EQ(x, 320.0f - 0.05f * 640);
    EXPECT_FLOAT_EQ(y, 240.0f + 0.05f * 480);
    c->SendMsg(int(ItemKey("dim")), 0);
    EXPECT_TRUE(f->IsActive()) << "its own message keys are not read";
    c->SendMsg(int(LensFlareComponent::kMsgStop), 0);
    EXPECT_FALSE(f->IsActive());
    EXPECT_EQ(c->Render(1), 0);
    c->SendMsg(int(LensFlareComponent::kMsgStart), 0);
    EXPECT_TRUE(f->IsActive());
}

TEST_F(Fx, LensFlareStraightAheadDrawsItsElementsAtTheScreenCentre) {
    Archetype("sun", {{"f", "lensflare",
                       {{"isactive", {"int", "1"}}, {"element1", {"int", "1"}}, {"element2", {"int", "1"}},
                        {"size", {"float", "0.02"}}, {"texture0", {"texture", "white"}},
                        {"texture1", {"texture", "white"}}}}});
    ComponentContainer* ahead = Place("ahead01", "sun", "none");
    Step(0.0f);
    ClearEfb(kBackground);
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    EXPECT_EQ(ahead->Render(1), 1);
    auto* f = Get<LensFlareComponent>(ahead);
    EXPECT_NEAR(f->ProjectedX(), 0.0f, 1e-4f);
    EXPECT_NEAR(f->ProjectedY(), 0.0f, 1e-4f);
    RenderMgr::Render();
    RenderMgr::RenderOverlay();
    // Element 2 (half size 38.4) twice at the centre, added onto the background.
    EXPECT_TRUE(Near(Pixel(320, 240), {255, 255, 255, 255}, 4));
    EXPECT_TRUE(Near(Pixel(320 + 35, 240), {255, 255, 255, 255}, 4));
    EXPECT_TRUE(Near(Pixel(320 + 42, 240), {0, 0, 64, 255}, 4));
    // A light behind the camera draws nothing.
    ComponentContainer* behind = Place("behind01", "sun", "none");
    Mtx_t m;
    PSMTX44Identity(&m);
    const V_t* eye = CameraManager::GetCamEye();
    m.m[3][0] = eye->x * 3, m.m[3][1] = eye->y * 3, m.m[3][2] = eye->z * 3;
    behind->SetLocalMtx(&m);
    behind->ClearMtxSetFlag();
    Step(0.0f);
    EXPECT_EQ(behind->Render(1), 0);
    EXPECT_FALSE(Get<LensFlareComponent>(behind)->InView());
}

// ---- lightning ------------------------------------------------------------------------------------------

Fx::Fields BoltFields(const char* bolts, const char* duration, const char* color, const char* features) {
    Fx::Fields f = {{"start", {"crc32", "zap"}},        {"stop", {"crc32", "calm"}},
                    {"hit", {"crc32", "struck"}},       {"wmin", {"float", "0.1"}},
                    {"wmax", {"float", "0.3"}},         {"gspd", {"float", "10"}},
                    {"sspd", {"float", "10"}},          {"jx", {"float", "4"}},
                    {"jy", {"float", "4"}},             {"jw", {"float", "50"}},
                    {"f1a", {"float", "1"}},            {"f1c", {"float", "0.5"}},
                    {"feex", {"float", "0.5"}},         {"feey", {"float", "0.5"}},
                    {"chgx", {"float", "0.4"}},         {"chgy", {"float", "0.4"}},
                    {"duration", {"float", duration}},  {"fadespan", {"float", "1"}},
                    {"boltlength", {"float", "4"}},     {"segcount", {"int", "4"}},
                    {"color", {"color", color}},        {"boltcount", {"int", bolts}},
                    {"firerate", {"float", "10"}},      {"radius", {"float", "1"}},
                    {"cylinder", {"int", "1"}}};
    if (*features) f.push_back({features, {"int", "1"}});
    return f;
}

TEST_F(Fx, LightningGrowsPointByPointSendsItsHitAndFadesFromItsStart) {
    // The trail hears the hit message: it turns on.
    Archetype("bolt", {{"l", "lightning", BoltFields("1", "0.3", "200 220 255 255", "")},
                       {"ear", "trail", {{"startmessage", {"crc32", "struck"}}, {"samplecount", {"int", "4"}},
                                         {"subdivisions", {"int", "1"}}}}});
    ComponentContainer* c = Place("bolt01", "bolt", "none");
    auto* l = Get<LightningComponent>(c);
    ASSERT_EQ(l->BoltCount(), 1);
    c->SendMsg(int(ItemKey("zap")), 0);
    const float dt = 0.1025f; // a little over one growth step per update
    auto coloured = [](const Lightning* b, int k) {
        const u8* a = b->VertexColor(2 * k);
        return a[0] || a[1] || a[2] || a[3];
    };
    const Lightning* b = l->Bolt(0);
    const int created[] = {2, 3, 4, 5};
    for (int i = 0; i < 4; ++i) {
        Step(dt);
        ASSERT_TRUE(b->IsFired());
        EXPECT_EQ(b->GetSegmentLastNum(), created[i]) << i;
        EXPECT_FALSE(coloured(b, 0)) << "the first point stays clear";
        EXPECT_FALSE(coloured(b, created[i] - 1)) << "and the newest";
        for (int k = 1; k < created[i] - 1; ++k)
            EXPECT_TRUE(coloured(b, k)) << i << " point " << k;
        EXPECT_EQ(Get<TrailComponent>(c)->Mode(), i == 3 ? TrailComponent::MODE_ON : TrailComponent::MODE_OFF)
            << "hit sent at full length, " << i;
    }
    // Past its duration (0.3 s), without "fade", one point cleared per step from point 0; alive until
    // point 3 (segcount - 1) is cleared.
    int steps = 0;
    while (b->IsFired() && steps < 20) {
        Step(dt);
        ++steps;
    }
    EXPECT_FALSE(b->IsFired());
    EXPECT_FALSE(coloured(b, 1));
    EXPECT_FALSE(coloured(b, 3));
    EXPECT_LE(steps, 4 + 2);
}

TEST_F(Fx, LightningWithoutRedFadesAllItsPointsAndKeepsItsWidths) {
    Archetype("green", {{"l", "lightning", BoltFields("1", "0.2", "0 255 0 255", "jitter")}});
    ComponentContainer* c = Place("green01", "green", "none");
    auto* l = Get<LightningComponent>(c);
    c->SendMsg(int(ItemKey("zap")), 0);
    const Lightning* b = l->Bolt(0);
    // Its life ends 0.2 s in (the third update), its first fade step clears point 0; the bolt lives until
    // the step that clears point 3, the sixth update.
    int died = -1;
    for (int i = 0; i < 30 && died < 0; ++i) {
        Step(0.1025f);
        if (!b->IsFired()) died = i;
        for (int k = 0; k < b->GetSegmentLastNum(); ++k) {
            EXPECT_GE(b->GetPoint(k).halfWidth, 0.1f - 1e-6f);
            EXPECT_LE(b->GetPoint(k).halfWidth, 0.3f + 1e-6f);
        }
    }
    EXPECT_EQ(died, 5) << "a colour without red is not gone at its first fade step";
}

TEST_F(Fx, LightningFiresEachOfItsBoltsOnceUntilTurnedOffAndOn) {
    Archetype("storm", {{"l", "lightning", BoltFields("3", "0", "255 255 255 255", "")}});
    ComponentContainer* c = Place("storm01", "storm", "none");
    auto* l = Get<LightningComponent>(c);
    c->SendMsg(int(ItemKey("zap")), 0);
    Step(0.1025f, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(l->Bolt(i)->IsFired()) << i;
    EXPECT_TRUE(l->TstFlags(LightningComponent::ST_ALL_FIRED));
    Step(0.1025f, 6);
    EXPECT_EQ(l->Bolt(0)->GetSegmentLastNum(), 5) << "not fired again";
    c->SendMsg(int(ItemKey("zap")), 0); // still on: nothing
    Step(0.1025f);
    EXPECT_EQ(l->Bolt(0)->GetSegmentLastNum(), 5);
    c->SendMsg(int(ItemKey("calm")), 0);
    EXPECT_FALSE(l->TstFlags(LightningComponent::ST_ACTIVE)) << "untimed bolts vanish at once";
    EXPECT_EQ(c->Render(1), 0);
    c->SendMsg(int(ItemKey("zap")), 0);
    Step(0.1025f, 2);
    EXPECT_LT(l->Bolt(0)->GetSegmentLastNum(), 5) << "fired anew";
    EXPECT_EQ(l->Render(0), 1);
}

// The texture coordinate steps round its five places for every point made, however many bolts were
// fired: two points in a row never take the same one (a smeared segment).
TEST_F(Fx, LightningFiredAgainAndAgainNeverGivesTwoPointsInARowOneTextureCoordinate) {
    Fx::Fields f = BoltFields("1", "0", "255 255 255 255", "");
    for (auto& field : f)
        if (field.first == std::string("segcount")) field.second.second = "3"; // four points a bolt
    Archetype("storm", {{"l", "lightning", f}});
    ComponentContainer* c = Place("storm01", "storm", "none");
    auto* l = Get<LightningComponent>(c);
    const Lightning* b = l->Bolt(0);
    for (int fire = 0; fire < 80; ++fire) { // 320 points made
        c->SendMsg(int(ItemKey("zap")), 0);
        Step(0.1025f, 5);
        ASSERT_EQ(b->GetSegmentLastNum(), 4) << fire;
        for (int k = 1; k < 4; ++k)
            EXPECT_NE(b->VertexTexCoord(2 * k)[0], b->VertexTexCoord(2 * (k - 1))[0])
                << fire << " point " << k;
        c->SendMsg(int(ItemKey("calm")), 0);
    }
}

// A bolt's random numbers are drawn in the order they are written: the sphere's three angles x, y, z,
// then for each point s and u of x, s and u of y, u of the width; one seed gives one bolt with any
// compiler.
TEST_F(Fx, LightningDrawsItsRandomNumbersInTheOrderTheyAreWritten) {
    Fx::Fields f = BoltFields("1", "1", "255 255 255 255", "");
    f.back() = {"sphere", {"int", "1"}};
    Archetype("ball", {{"l", "lightning", f}});
    ComponentContainer* c = Place("ball01", "ball", "none");
    auto* l = Get<LightningComponent>(c);
    c->SendMsg(int(ItemKey("zap")), 0);
    eng::srand(77);
    const auto u = [] { return float(eng::rand() % 10001) / 10000.0f; };
    const auto s = [] { return 0.02f * float(eng::rand() % 101 - 50); };
    const float ax = u(), ay = u(), az = u();
    Mtx_t frame;
    Mtx_Euler(&frame, 6.2831853f * ax, 6.2831853f * ay, 6.2831853f * az);
    struct Drawn {
        float sx, ux, sy, uy, w;
    } points[5];
    for (Drawn& d : points) {
        d.sx = s(), d.ux = u();
        d.sy = s(), d.uy = u();
        d.w = u();
    }
    eng::srand(77);
    Step(0.1025f);
    const Lightning* b = l->Bolt(0);
    ASSERT_TRUE(b->IsFired());
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(b->GetFrame().m[r][k], frame.m[r][k], 1e-5f) << "row " << r << ", column " << k;
    float px = 0, py = 0;
    for (int k = 0; k < 5; ++k) {
        const float W = 0.5f * std::sin(float(k) * 6.2831853f / 4); // f1c (sin f1a theta + ...), only f1a set
        const float x = std::clamp(W * points[k].sx + px * 0.5f * points[k].ux, px - 0.4f, px + 0.4f);
        const float y = std::clamp(W * points[k].sy + py * 0.5f * points[k].uy, py - 0.4f, py + 0.4f);
        EXPECT_NEAR(b->GetPoint(k).x, x, 1e-5f) << "point " << k;
        EXPECT_NEAR(b->GetPoint(k).y, y, 1e-5f) << "point " << k;
        EXPECT_NEAR(b->GetPoint(k).halfWidth, 0.1f + 0.2f * points[k].w, 1e-5f) << "point " << k;
        px = x, py = y;
    }
}

// The hit message tells of a bolt of this turn-on reaching its full length: bolts grown whole before
// the lightning was turned off and on again do not send it anew.
TEST_F(Fx, LightningTurnedOnAgainSendsItsHitOnlyOnceANewBoltIsWhole) {
    for (const char* duration : {"0", "0.1"}) {
        // The trail hears the hit and turns on; "calm" turns both off.
        const std::string name = std::string("arc") + duration;
        Archetype(name.c_str(), {{"l", "lightning", BoltFields("2", duration, "255 255 255 255", "")},
                                 {"ear",
                                  "trail",
                                  {{"startmessage", {"crc32", "struck"}},
                                   {"stopmessage", {"crc32", "calm"}},
                                   {"samplecount", {"int", "4"}},
                                   {"subdivisions", {"int", "1"}}}}});
        ComponentContainer* c = Place((name + "01").c_str(), name.c_str(), "none");
        auto* l = Get<LightningComponent>(c);
        auto* ear = Get<TrailComponent>(c);
        ASSERT_TRUE(l && ear);
        c->SendMsg(int(ItemKey("zap")), 0);
        Step(0.1025f, 12);
        ASSERT_EQ(l->Bolt(1)->GetSegmentLastNum(), 5) << duration;
        ASSERT_EQ(ear->Mode(), TrailComponent::MODE_ON) << "set-up: the first hit, duration " << duration;
        c->SendMsg(int(ItemKey("calm")), 0);
        Step(0.1025f, 12);
        c->SendMsg(int(ItemKey("zap")), 0);
        bool whole = false;
        for (int i = 0; i < 12 && !whole; ++i) {
            Step(0.1025f);
            for (int b = 0; b < 2; ++b)
                whole = whole || (l->Bolt(b)->IsFired() && l->Bolt(b)->GetSegmentLastNum() == 5);
            if (!whole) {
                EXPECT_EQ(ear->Mode(), TrailComponent::MODE_OFF)
                    << "duration " << duration << ", update " << i;
            }
        }
        EXPECT_TRUE(whole) << duration;
        EXPECT_EQ(ear->Mode(), TrailComponent::MODE_ON) << "duration " << duration;
    }
}

// Rates far beyond a frame's worth (data out of range) finish each update: a whole bolt at most.
TEST_F(Fx, LightningAtAbsurdRatesStillEndsEachUpdate) {
    Fx::Fields f = BoltFields("2", "0.1", "255 255 255 255", "fade");
    f[5] = {"gspd", {"float", "1e30"}};
    f[6] = {"sspd", {"float", "1e30"}};
    f[22] = {"firerate", {"float", "1e30"}};
    Archetype("wild", {{"l", "lightning", f}});
    ComponentContainer* c = Place("wild01", "wild", "none");
    auto* l = Get<LightningComponent>(c);
    c->SendMsg(int(ItemKey("zap")), 0);
    Step(0.05f);
    EXPECT_EQ(l->Bolt(0)->GetSegmentLastNum(), 5) << "grown whole at once";
    Step(0.1f, 3);
    SUCCEED();
}

} // namespace

// ---- water ----------------------------------------------------------------------------------------------

namespace {
Fx::Fields WaterFields(const char* sizex, const char* sizez, const char* cell, const char* speed, const char* fixed) {
    return {{"sizex", {"float", sizex}},        {"sizez", {"float", sizez}},       {"cellsize", {"float", cell}},
            {"wavespeed", {"float", speed}},    {"damping", {"float", "1"}},       {"leftfixed", {"int", fixed}},
            {"rightfixed", {"int", fixed}},     {"topfixed", {"int", fixed}},      {"bottomfixed", {"int", fixed}},
            {"dropinterval", {"float", "100"}}, {"dropheight", {"float", "0.5"}}, {"watercolor", {"color", "40 120 200 255"}}};
}
} // namespace

TEST_F(Fx, WaterGridHasItsBordersOnFreeEdgesAndDrawsTheSameCells) {
    const struct {
        const char* fixed;
        int columns, rows;
    } cases[] = {{"1", 11, 5}, {"0", 13, 7}};
    for (const auto& c : cases) {
        const std::string name = std::string("pool") + c.fixed;
        Archetype(name.c_str(), {{"w", "water", WaterFields("10", "4", "1", "1", c.fixed)}});
        auto* w = Get<WaterComponent>(Place((name + "01").c_str(), name.c_str(), "none"));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Columns(), c.columns) << "fixed " << c.fixed;
        EXPECT_EQ(w->Rows(), c.rows) << "fixed " << c.fixed;
        EXPECT_EQ(w->CellsDrawn(), 40) << "fixed " << c.fixed;
    }
}

TEST_F(Fx, WaterStepsAtSixtyASecondStaysInItsRangeAndHoldsStillBeyondItsStabilityLimit) {
    Archetype("calm", {{"w", "water", WaterFields("10", "4", "1", "50", "1")}});
    Archetype("wavy", {{"w", "water", WaterFields("10", "4", "1", "20", "1")}});
    auto* calm = Get<WaterComponent>(Place("calm01", "calm", "none"));
    auto* wavy = Get<WaterComponent>(Place("wavy01", "wavy", "none"));
    ASSERT_TRUE(calm && wavy);
    calm->Drop(2, 5, 0.5f);
    wavy->Drop(2, 5, 5.0f); // far beyond the range: clamped at the next step
    Step(0.04f);
    EXPECT_EQ(wavy->Steps(), 2);
    EXPECT_NEAR(wavy->Accumulator(), 0.04f - 2.0f / 60, 1e-5f);
    Step(0.015f);
    EXPECT_EQ(wavy->Steps(), 3);
    EXPECT_NEAR(wavy->Accumulator(), 0.055f - 3.0f / 60, 1e-5f);
    bool moved = false;
    for (int n = 0; n < 120; ++n) {
        Step(1.0f / 60);
        for (int i = 0; i < wavy->Rows(); ++i)
            for (int j = 0; j < wavy->Columns(); ++j) {
                const float h = wavy->Height(i, j);
                ASSERT_GE(h, -1.0f);
                ASSERT_LE(h, 1.0f);
                moved = moved || std::fabs(h) > 0.01f;
                EXPECT_EQ(calm->Height(i, j), 0.0f) << "wave speed 50 on a 1-unit grid is past the limit";
            }
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(wavy->Height(0, 5), 0.0f) << "the fixed edge stays at rest";
}

// A wave speed below zero is past the stability limit as a huge one is: the surface holds still.
TEST_F(Fx, WaterOfANegativeWaveSpeedHoldsStill) {
    for (const char* speed : {"-20", "-1e21"}) {
        const std::string name = std::string("pond") + speed;
        Archetype(name.c_str(), {{"w", "water", WaterFields("10", "4", "1", speed, "1")}});
        auto* w = Get<WaterComponent>(Place((name + "01").c_str(), name.c_str(), "none"));
        ASSERT_NE(w, nullptr);
        w->Drop(2, 5, 0.5f);
        Step(1.0f / 60, 30);
        for (int i = 0; i < w->Rows(); ++i)
            for (int j = 0; j < w->Columns(); ++j)
                EXPECT_EQ(w->Height(i, j), 0.0f) << speed << " at " << i << ", " << j;
    }
}

// Water moved with its object lies where the object now stands once the object's components update.
TEST_F(Fx, WaterFollowsItsMovedObject) {
    Archetype("raft", {{"w", "water", WaterFields("10", "4", "1", "1", "1")}});
    ComponentContainer* c = Place("raft01", "raft", "none");
    ASSERT_NE(Get<WaterComponent>(c), nullptr);
    MoveTo(c, 30.0f);
    Step(1.0f / 60);
    EXPECT_FLOAT_EQ(c->GetCompMtx()->m[3][0], 30.0f);
}

// A frame of any length ends: a huge one (a script's time scale of 1e30) takes a second's steps and
// carries nothing over.
TEST_F(Fx, AHugeFrameTakesASecondsStepsOfTheWater) {
    Archetype("pond", {{"w", "water", WaterFields("10", "4", "1", "1", "1")}});
    auto* w = Get<WaterComponent>(Place("pond01", "pond", "none"));
    ASSERT_NE(w, nullptr);
    for (float dt : {1.7e28f, std::numeric_limits<float>::infinity()}) {
        const int before = w->Steps();
        Step(dt);
        EXPECT_GE(w->Steps() - before, 59) << dt;
        EXPECT_LE(w->Steps() - before, 60) << dt;
        EXPECT_LT(w->Accumulator(), 1.0f / 60) << dt;
    }
}

TEST_F(Fx, WaterReflectsMoreAtGrazingAnglesAndShowsItsColour) {
    Archetype("pool", {{"w", "water", WaterFields("10", "4", "1", "1", "1")}});
    ComponentContainer* c = Place("pool01", "pool", "none");
    auto* w = Get<WaterComponent>(c);
    ASSERT_NE(w, nullptr);
    const int middle = 2 * w->Columns() + 5; // the point at the origin
    V_t above{{0, 50, 0}}, grazing{{0, 0.05f, 1000}};
    w->CalcReflectionMap(&above);
    EXPECT_EQ(w->VertexColour(middle)[3], 51) << "seen from straight above";
    w->CalcReflectionMap(&grazing);
    EXPECT_GT(w->VertexColour(middle)[3], 240);
    // The colour pass alone (no reflection texture) shows the water's colour.
    DrawFrame({c}, 0.0f, kBackground);
    EXPECT_TRUE(Near(Pixel(320, 240), {40, 120, 200, 255}, 4));
}

TEST_F(Fx, WaterWorksOutItsNormalsAndReflectionOnlyWhileSeen) {
    Fx::Fields f = WaterFields("10", "4", "1", "1", "1");
    f.push_back({"reflecttexture", {"texture", "white"}});
    Archetype("pool", {{"w", "water", f}});
    ComponentContainer* far = Place("pool02", "pool", "none", 0, 500, 0);
    ComponentContainer* near = Place("pool03", "pool", "none");
    auto* wf = Get<WaterComponent>(far);
    auto* wn = Get<WaterComponent>(near);
    ASSERT_NE(wf, nullptr);
    ASSERT_NE(wn, nullptr);
    const int beside = 2 * wn->Columns() + 6; // the point east of the drop
    wf->Drop(2, 5, 0.5f);
    wn->Drop(2, 5, 0.5f);
    Step(1.0f / 60, 3);
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    EXPECT_EQ(far->Render(1), 0) << "high above the view";
    EXPECT_GT(near->Render(1), 0);
    EXPECT_EQ(wf->Height(2, 6), wn->Height(2, 6)) << "both simulate";
    EXPECT_FLOAT_EQ(wf->Normal(beside).y, 1.0f) << "not worked out out of sight";
    EXPECT_GT(std::fabs(wn->Normal(beside).x), 1e-4f) << "tilted by the wave where seen";
}

// The reflection texture comes by streaming: the water asks for it when made, draws its reflection once
// the entry is ready, and gives its reference back when it goes.
TEST_F(Fx, WaterAsksTheStreamerForItsReflectionAndGivesItBack) {
    StreamFiles({{STREAM_TYPE_TEXTURE, "city_t", {{"sky", TexRomWriter_Build(TexRomWriter_Solid(8, 8, 200, 220, 255), {})}}}});
    const u32 sky = ItemKey("sky");
    Fx::Fields f = WaterFields("10", "4", "1", "1", "1");
    for (auto& field : f)
        if (field.first == "watercolor") field.second.second = "0 0 0 0"; // the reflection alone
    f.push_back({"reflecttexture", {"texture", "sky"}});
    Archetype("pool", {{"w", "water", f}});
    ComponentContainer* c = Place("pool01", "pool", "none");
    auto* w = Get<WaterComponent>(c);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->Reflection(), nullptr) << "asked for as the water is made";
    ASSERT_TRUE(env->RunUntil([&] { return w->Reflection()->isReady(); }));
    EXPECT_EQ(w->Reflection()->GetRefCount(), 1);
    DrawFrame({c}, 0.0f, kBackground);
    EXPECT_FALSE(Near(PixelAt(0, 0, 0), {0, 0, 64, 255}, 8)) << "the sky reflected";
    ComponentContainerMgr::DestroyContainer(c);
    const StreamDataEntry* e = StreamMgr::FindEntry(sky, STREAM_TYPE_TEXTURE);
    EXPECT_TRUE(!e || e->GetRefCount() == 0) << "the water's reference given back";
}

// A drop falls on the column of the first random draw and the row of the second.
TEST_F(Fx, AWaterDropTakesItsColumnFromTheFirstRandomDraw) {
    Fx::Fields f = WaterFields("10", "4", "1", "1", "1");
    for (auto& field : f)
        if (field.first == "dropinterval") field.second.second = "0"; // a drop every step
    Archetype("rain", {{"w", "water", f}});
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        ComponentContainer* c = Place(("rain0" + std::to_string(seed)).c_str(), "rain", "none");
        auto* w = Get<WaterComponent>(c);
        ASSERT_TRUE(w && !w->Inert());
        eng::srand(seed);
        const u32 first = u32(eng::rand()), second = u32(eng::rand());
        const int col = 1 + int(first % u32(w->Columns() - 2)), row = 1 + int(second % u32(w->Rows() - 2));
        eng::srand(seed);
        Step(1.0f / 60);
        EXPECT_NE(w->Height(row, col), 0.0f) << "the drop at column " << col << ", row " << row;
        ComponentContainerMgr::DestroyContainer(c);
    }
}

TEST_F(Fx, WaterOfNoSizeIsInertAndATinyGridTakesNoDrops) {
    Archetype("none", {{"w", "water", WaterFields("10", "4", "0", "1", "1")}});
    Archetype("nan", {{"w", "water", WaterFields("nan", "4", "1", "1", "1")}});
    Archetype("tiny", {{"w", "water",
                        {{"sizex", {"float", "0.5"}}, {"sizez", {"float", "0.5"}}, {"cellsize", {"float", "1"}},
                         {"wavespeed", {"float", "1"}}, {"damping", {"float", "1"}}, {"leftfixed", {"int", "1"}},
                         {"rightfixed", {"int", "1"}}, {"topfixed", {"int", "1"}}, {"bottomfixed", {"int", "1"}},
                         {"dropinterval", {"float", "0"}}, {"dropheight", {"float", "1"}}}}});
    auto* none = Get<WaterComponent>(Place("none01", "none", "none"));
    auto* nan = Get<WaterComponent>(Place("nan01", "nan", "none"));
    auto* tiny = Get<WaterComponent>(Place("tiny01", "tiny", "none"));
    ASSERT_TRUE(none && nan && tiny);
    EXPECT_TRUE(none->Inert());
    EXPECT_TRUE(nan->Inert());
    EXPECT_FALSE(tiny->Inert());
    EXPECT_EQ(tiny->Columns(), 2);
    Step(0.5f);
    EXPECT_EQ(tiny->Height(0, 0), 0.0f);
    EXPECT_EQ(none->Steps(), 0);
}

// ---- persistence ----------------------------------------------------------------------------------------

// Saved component words are big-endian whatever the host: a save from one machine loads on another.
TEST_F(Fx, EffectsSaveTheirStateAsBigEndianWordsAndLoadThemBack) {
    auto with = [](Fx::Fields f, const char* name, const char* type, const char* value) {
        f.push_back({name, {type, value}});
        return f;
    };
    const struct {
        const char* type;
        Fx::Fields fields;
        u8 on[4]; // the word saved after a reset that switches it on
    } cases[] = {
        {"trail", with(TrailFields("6", "4"), "isactive", "int", "1"), {0, 0, 0, 1}},
        {"lightning",
         with(BoltFields("1", "0.3", "200 220 255 255", ""), "isactive", "int", "1"),
         {0, 0, 0, 1}},
        {"hinticon", HintFields("0.4", "1", "0"), {0, 0, 0, 1}},
        {"meshblinking", {{"isactive", {"int", "1"}}, {"meshname", {"crc32", "box"}}}, {0, 1, 0, 0}},
        {"meshrotate", {{"isactive", {"int", "1"}}, {"meshname", {"crc32", "box"}}}, {0, 0, 0, 1}},
        {"meshshearing", {{"isactive", {"int", "1"}}, {"meshname", {"crc32", "box"}}}, {0, 0, 0, 1}},
        {"water", with(WaterFields("4", "4", "1", "1", "1"), "isactive", "int", "1"), {0, 0, 0, 1}},
        {"projecteddecal", {{"isactivestartup", {"int", "1"}}, {"range", {"float", "10"}}}, {0, 0, 0, 1}},
    };
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.type);
        const std::string arch = std::string("saved") + std::to_string(n++);
        Archetype(arch.c_str(), {{"e", k.type, k.fields}});
        ComponentContainer* c = Place((arch + "01").c_str(), arch.c_str(), "none");
        Component* e = c->GetComponent(0);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->PersistenceSize(), 4);
        e->PersistenceReset();
        Step(0.0f); // a start asked for takes effect at the next update
        u8 word[4] = {9, 9, 9, 9};
        EXPECT_EQ(e->PersistenceSave(word), word + 4);
        EXPECT_EQ(std::vector<u8>(word, word + 4), std::vector<u8>(k.on, k.on + 4));
        // A saved 0 switches it off, the saved word switches it on again.
        u8 off[4] = {0, 0, 0, 0}, again[4];
        EXPECT_EQ(e->PersistenceLoad(off), off + 4);
        Step(0.0f);
        e->PersistenceSave(again);
        EXPECT_NE(std::vector<u8>(again, again + 4), std::vector<u8>(k.on, k.on + 4));
        e->PersistenceLoad(word);
        Step(0.0f);
        e->PersistenceSave(again);
        EXPECT_EQ(std::vector<u8>(again, again + 4), std::vector<u8>(k.on, k.on + 4));
    }
}

// ---- projected decal ------------------------------------------------------------------------------------

namespace {
// A wall across the z axis, 4 units ahead, facing back along it.
int WallAhead(const V_t* from, const V_t* to, u32, float* fraction, V_t* normal) {
    const float dz = to->z - from->z;
    if (!(dz > 0) || from->z > 4 || to->z < 4) return 0;
    *fraction = (4 - from->z) / dz;
    *normal = V_t{{0, 0, -1}};
    return 1;
}
// A wall like WallAhead's that can be moved along the z axis or taken away.
float gWallZ = 4;
bool gWallThere = true;
int MovingWall(const V_t* from, const V_t* to, u32, float* fraction, V_t* normal) {
    const float dz = to->z - from->z;
    if (!gWallThere || !(dz > 0) || from->z > gWallZ || to->z < gWallZ) return 0;
    *fraction = (gWallZ - from->z) / dz;
    *normal = V_t{{0, 0, -1}};
    return 1;
}

Fx::Fields SpotFields(const char* startup) {
    return {{"conefootprint", {"int", "1"}},        {"texture", {"texture", "white"}},
            {"decalcolor", {"color", "255 255 255 255"}}, {"createmessage", {"crc32", "show"}},
            {"destroymessage", {"crc32", "hide"}},  {"fadeoutmessage", {"crc32", "fade"}},
            {"fadetime", {"float", "2"}},           {"decalsize", {"float", "2"}},
            {"isactivestartup", {"int", startup}},  {"range", {"float", "10"}}};
}
} // namespace

TEST_F(Fx, ProjectedDecalLiesOnTheSurfaceItsRayHitsSizedByItsCone) {
    ProjectedDecalComponent::SetRayCast(WallAhead);
    Archetype("spot", {{"d", "projecteddecal", SpotFields("1")}});
    ComponentContainer* c = Place("spot01", "spot", "none");
    auto* d = Get<ProjectedDecalComponent>(c);
    ASSERT_NE(d, nullptr);
    d->PersistenceReset();
    Step(0.0f);
    ASSERT_TRUE(d->Hit());
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(d->Extent()[i], 0.7f, 1e-4f) << "extent " << i;
    // flat on the wall, floating a little off it toward the ray's origin
    EXPECT_NEAR(d->DecalMtx().m[2][2], -1.0f, 1e-5f);
    EXPECT_NEAR(d->DecalMtx().m[3][2], 4 - 0.075f, 1e-5f);
    // Standing still, it follows the surface its ray hits: a surface that comes nearer carries the decal
    // with it, one that goes hides it until a ray hits again.
    ProjectedDecalComponent::SetRayCast(MovingWall);
    for (const float z : {2.0f, 3.0f}) {
        gWallZ = z;
        Step(0.0f);
        EXPECT_TRUE(d->Hit());
        EXPECT_NEAR(d->DecalMtx().m[3][2], z - 0.075f, 1e-5f) << "on the wall at z " << z;
    }
    gWallThere = false;
    Step(0.0f);
    EXPECT_FALSE(d->Hit()) << "the wall gone, nothing is drawn";
    gWallThere = true;
    Step(0.0f);
    EXPECT_TRUE(d->Hit()) << "back on the wall when it comes back";
    gWallZ = 4;
    ProjectedDecalComponent::SetRayCast(nullptr);
    // A ray grazing the surface: the cone's footprint is endless, nothing is laid.
    float e[4];
    EXPECT_FALSE(ProjectedDecalComponent::Extents(true, 4, -0.01f, 10, 2, e));
    // The fan of a steep hit far along the ray keeps finite extents.
    EXPECT_TRUE(ProjectedDecalComponent::Extents(false, 9.9f, -0.05f, 10, 0.1f, e));
}

TEST_F(Fx, ProjectedDecalFadesOutOnceAndIsThenDead) {
    ProjectedDecalComponent::SetRayCast(WallAhead);
    Archetype("spot", {{"d", "projecteddecal", SpotFields("0")}});
    ComponentContainer* c = Place("spot02", "spot", "none");
    auto* d = Get<ProjectedDecalComponent>(c);
    ASSERT_NE(d, nullptr);
    c->SendMsg(int(ItemKey("fade")), 0);
    EXPECT_FALSE(d->Fading()) << "a fade-out of a decal that does not exist does nothing";
    c->SendMsg(int(ItemKey("show")), 0);
    EXPECT_TRUE(d->Exists());
    c->SendMsg(int(ItemKey("fade")), 0);
    Step(0.5f);
    EXPECT_NEAR(d->GetFadeAlphaValue(), 0.75f, 1e-5f);
    c->SendMsg(int(ItemKey("fade")), 0);
    EXPECT_NEAR(d->GetFadeAlphaValue(), 0.75f, 1e-5f) << "a second fade-out does not make the alpha jump";
    Step(0.5f);
    EXPECT_NEAR(d->GetFadeAlphaValue(), 0.5f, 1e-5f);
    // A create during the fade stops it at full alpha.
    c->SendMsg(int(ItemKey("show")), 0);
    EXPECT_FALSE(d->Fading());
    EXPECT_FLOAT_EQ(d->GetFadeAlphaValue(), 1.0f);
    c->SendMsg(int(ItemKey("fade")), 0);
    Step(0.6f, 4);
    EXPECT_TRUE(d->IsDead());
    u32 saved = 7;
    d->PersistenceSave(&saved);
    EXPECT_EQ(saved, 0u);
    ProjectedDecalComponent::SetRayCast(nullptr);
}

TEST_F(Fx, ProjectedDecalThatFadesByItselfRunsItsWholeFadeAfterAResetOrACreate) {
    ProjectedDecalComponent::SetRayCast(WallAhead);
    Fx::Fields f = SpotFields("1");
    f.push_back({"autofadeout", {"int", "1"}});
    Archetype("spot", {{"d", "projecteddecal", f}});
    ComponentContainer* c = Place("spot04", "spot", "none");
    auto* d = Get<ProjectedDecalComponent>(c);
    ASSERT_NE(d, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "reset after the fade ran out" : "first reset");
        c->PersistenceReset();
        EXPECT_TRUE(d->Exists());
        EXPECT_FLOAT_EQ(d->GetFadeAlphaValue(), 1.0f);
        Step(0.5f, 2);
        EXPECT_TRUE(d->Exists());
        EXPECT_NEAR(d->GetFadeAlphaValue(), 0.5f, 1e-5f);
        Step(0.6f, 2);
        EXPECT_TRUE(d->IsDead());
    }
    // A create halfway through a fade shows it whole again; its own fade then starts from full.
    c->SendMsg(int(ItemKey("show")), 0);
    Step(0.5f, 2);
    c->SendMsg(int(ItemKey("show")), 0);
    EXPECT_FLOAT_EQ(d->GetFadeAlphaValue(), 1.0f);
    Step(0.5f);
    EXPECT_NEAR(d->GetFadeAlphaValue(), 0.75f, 1e-5f);
    // Saved and loaded in mid fade, it counts as gone.
    u8 word[4];
    d->PersistenceSave(word);
    EXPECT_EQ(word[0] | word[1] | word[2] | word[3], 0);
    ProjectedDecalComponent::SetRayCast(nullptr);
}

// Reset (without autofadeout) or loaded as existing in mid fade: the decal stands whole and its next
// fade-out runs its whole length.
TEST_F(Fx, ProjectedDecalResetOrLoadedInMidFadeStandsWhole) {
    ProjectedDecalComponent::SetRayCast(WallAhead);
    Archetype("spot", {{"d", "projecteddecal", SpotFields("1")}});
    for (const bool load : {false, true}) {
        SCOPED_TRACE(load ? "loaded" : "reset");
        ComponentContainer* c = Place(load ? "spot06" : "spot05", "spot", "none");
        auto* d = Get<ProjectedDecalComponent>(c);
        ASSERT_NE(d, nullptr);
        c->SendMsg(int(ItemKey("show")), 0);
        c->SendMsg(int(ItemKey("fade")), 0);
        Step(0.5f);
        if (load) {
            u8 exists[4] = {0, 0, 0, 1};
            d->PersistenceLoad(exists);
        } else {
            d->PersistenceReset();
        }
        EXPECT_TRUE(d->Exists());
        EXPECT_FALSE(d->Fading());
        c->SendMsg(int(ItemKey("fade")), 0);
        EXPECT_FLOAT_EQ(d->GetFadeAlphaValue(), 1.0f) << "the fade-out starts from full alpha";
    }
    ProjectedDecalComponent::SetRayCast(nullptr);
}

TEST_F(Fx, ProjectedDecalAddsItsTextureOntoTheWall) {
    ProjectedDecalComponent::SetRayCast(WallAhead);
    Archetype("spot", {{"d", "projecteddecal", SpotFields("1")}});
    ComponentContainer* c = Place("spot03", "spot", "none");
    auto* d = Get<ProjectedDecalComponent>(c);
    ASSERT_NE(d, nullptr);
    d->PersistenceReset();
    Step(0.0f);
    ASSERT_TRUE(d->Hit());
    ClearEfb(kBackground);
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    c->Render(1);
    RenderMgr::Render();
    // the white patch added onto the background where the wall lies
    bool lit = false;
    for (int x = 0; x < 640 && !lit; x += 2)
        for (int y = 0; y < 480 && !lit; y += 2)
            lit = Near(Pixel(x, y), {255, 255, 255, 255}, 8);
    EXPECT_TRUE(lit);
    EXPECT_TRUE(Near(Pixel(20, 20), {0, 0, 64, 255}, 4));
    ProjectedDecalComponent::SetRayCast(nullptr);
}

// ---- texture projection ---------------------------------------------------------------------------------

TEST_F(Fx, TextureProjectionAimsDownItsOwnAxisAndStopsAfterElevenUpdates) {
    // a projector at its container's origin, looking down its -y axis
    Archetype("gobo", {{"p", "textureprojection",
                        {{"isactive", {"int", "1"}}, {"textureid", {"texture", "white"}}, {"fov", {"float", "40"}},
                         {"widthratio", {"float", "2"}}, {"heightratio", {"float", "1"}},
                         {"startmessage", {"crc32", "on"}}, {"stopmessage", {"crc32", "off"}}}}});
    ComponentContainer* c = Place("gobo01", "gobo", "none", 1, 5, 1);
    auto* p = Get<TextureProjectionComponent>(c);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->Map(), nullptr);
    Step(0.0f);
    EXPECT_TRUE(ShadowMap_IsRendered(p->Map()));
    // straight down: the reference axis (0, 0, 1) unrotated against the container's z axis
    EXPECT_NEAR(p->Roll(), 0.0f, 1e-4f);
    // seen from the projector, the point 3 units below it lies straight ahead
    const V_t eye{{1, 5, 1}}, target{{1, 2, 1}};
    V_t e, t;
    Mtx_MulV(ShadowMap_GetMtx(p->Map()), &eye, &e);
    Mtx_MulV(ShadowMap_GetMtx(p->Map()), &target, &t);
    EXPECT_NEAR(V_Dot(&e, &e), 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(t.z), 3.0f, 1e-3f);
    c->SendMsg(int(ItemKey("off")), 0);
    ShadowMap* map = p->Map();
    for (int i = 0; i < 10; ++i) {
        Step(0.016f);
        ASSERT_EQ(p->Map(), map) << "update " << i + 1;
        EXPECT_FALSE(ShadowMap_IsRendered(map));
    }
    Step(0.016f);
    EXPECT_EQ(p->Map(), nullptr) << "deleted at the eleventh update";
    // A start while stopping keeps it on.
    c->SendMsg(int(ItemKey("on")), 0);
    c->SendMsg(int(ItemKey("off")), 0);
    c->SendMsg(int(ItemKey("on")), 0);
    Step(0.016f, 20);
    ASSERT_NE(p->Map(), nullptr);
    EXPECT_TRUE(p->Active());
    EXPECT_TRUE(ShadowMap_IsRendered(p->Map()));
}

// A projector whose texture is not loaded (its data set refused) leaves the meshes under it as they
// are; one whose texture is loaded shades them.
TEST_F(Fx, TextureProjectionOfATextureThatIsNotLoadedLeavesTheMeshesUnderItUnshaded) {
    MeshComponentFactoryForceLink();
    Archetype("crate", {{"look", "mesh", {{"isactive", {"int", "1"}}, {"meshname", {"crc32", "box"}}}}});
    const struct {
        const char* texture;
        bool shaded;
    } cases[] = {{"white", true}, {"nosuchgobo", false}};
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.texture);
        const std::string arch = std::string("proj") + std::to_string(n), inst = arch + "01";
        Archetype(arch.c_str(), {{"p",
                                  "textureprojection",
                                  {{"isactive", {"int", "1"}},
                                   {"textureid", {"texture", k.texture}},
                                   {"fov", {"float", "60"}},
                                   {"widthratio", {"float", "1"}},
                                   {"heightratio", {"float", "1"}}}}});
        ComponentContainer* box = Place((std::string("crate0") + std::to_string(n)).c_str(), "crate", "none");
        ComponentContainer* p = Place(inst.c_str(), arch.c_str(), "none", 0, 4, 0);
        ++n;
        DrawFrame({box, p}, 0.0f, kBackground);
        const Rgba top = PixelAt(0, 0.5f, 0);
        if (k.shaded)
            EXPECT_LT(top.r, 60) << "the projected texture falls on the box";
        else
            EXPECT_TRUE(Near(top, {255, 255, 255, 255}, 6)) << "not black";
        ComponentContainerMgr::DestroyContainer(p);
        ComponentContainerMgr::DestroyContainer(box);
    }
}

// A projected texture falls on every mesh its culling frustum meets, over the whole mesh: beyond its
// own cone its clamped edge shows (here an opaque white texture, which shades as much as its middle).
TEST_F(Fx, TextureProjectionShadesBeyondItsConeByItsClampedEdge) {
    MeshComponentFactoryForceLink();
    Archetype("crate", {{"look", "mesh", {{"isactive", {"int", "1"}}, {"meshname", {"crc32", "box"}}}}});
    // a narrow cone (10 degrees) from 4 units up: about 0.3 across the box's top under it
    Archetype("spot", {{"p", "textureprojection",
                        {{"isactive", {"int", "1"}}, {"textureid", {"texture", "white"}}, {"fov", {"float", "10"}},
                         {"widthratio", {"float", "1"}}, {"heightratio", {"float", "1"}}}}});
    ComponentContainer* spot = Place("spot01", "spot", "none", 0, 4, 0);
    // (the boxes share one mesh record, whose list the first drawing consumes: one box a frame)
    ComponentContainer* under = Place("crate01", "crate", "none");
    DrawFrame({under, spot}, 0.0f, kBackground);
    EXPECT_LT(PixelAt(0, 0.5f, 0).r, 60) << "in the cone";
    EXPECT_LT(PixelAt(0.4f, 0.5f, 0.4f).r, 60) << "the same box's corner, beyond the cone";
    ComponentContainerMgr::DestroyContainer(under);
    ComponentContainer* beside = Place("crate02", "crate", "none", 2, 0, 0);
    DrawFrame({beside, spot}, 0.0f, kBackground);
    EXPECT_LT(PixelAt(2, 0.5f, 0).r, 60) << "a box beside the cone, inside the culling frustum";
}

TEST_F(Fx, TextureProjectionRollsFromTheContainersZAxis) {
    Archetype("lamp", {{"p", "textureprojection",
                        {{"isactive", {"int", "1"}}, {"textureid", {"texture", "white"}},
                         {"fov", {"float", "40"}}, {"widthratio", {"float", "1"}}, {"heightratio", {"float", "1"}},
                         {"useortho", {"int", "1"}}}}});
    ComponentContainer* c = Place("lamp01", "lamp", "none", 0, 4, 0);
    auto* p = Get<TextureProjectionComponent>(c);
    ASSERT_NE(p, nullptr);
    // turned about y: the roll is the angle from (0, 0, 1) to the z axis, mirrored when z leans to -x
    for (float phi : {0.5f, -0.5f}) {
        Mtx_t w;
        PSMTX44Identity(&w);
        w.m[0][0] = std::cos(phi), w.m[0][2] = -std::sin(phi);
        w.m[2][0] = std::sin(phi), w.m[2][2] = std::cos(phi);
        w.m[3][1] = 4;
        c->SetLocalMtx(&w);
        c->ClearMtxSetFlag();
        Step(0.0f);
        EXPECT_NEAR(p->Roll(), phi > 0 ? 0.5f : 3.141592f - 0.5f, 1e-4f) << phi;
    }
    // orthographic: half extents widthratio by heightratio, no divide by depth
    const Mtx_t* tp = ShadowMap_GetTexProjection(p->Map());
    EXPECT_NEAR(tp->m[0][0], 0.5f, 1e-5f);
    EXPECT_NEAR(tp->m[2][3], 1.0f, 1e-5f);
}

} // namespace fx_components_test
