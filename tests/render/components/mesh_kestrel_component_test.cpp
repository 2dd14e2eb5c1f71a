// The script mesh component: the private copy of a shared mesh, recolouring, hiding and retexturing
// through its script functions and messages, the glow fades, and the shared mesh given back before the
// mesh component is deleted.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "core/script/vm.h"
#include "core/stream/stream_mgr.h"
#include "render/mesh3d_str.h"
#include "render/components/mesh_component.h"
#include "render/components/mesh_kestrel_component.h"
#include "render/components/mesh_shockwave_component.h"
#include "render/gl_texture_mgr.h"
#include "render/mesh3d.h"
#include "render/shadow_map.h"
#include "render/tex_rom_str.h"
#include "tests/render/components/component_scene_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

constexpr GXColor kNight{0, 0, 64, 255};

class MeshKestrel : public ComponentScene {
  protected:
    void SetUp() override {
        ComponentScene::SetUp();
        MeshComponentFactoryForceLink();
        MeshKestrelComponentFactoryForceLink();
        DatasetWriter ds;
        AddWhiteBox(ds);
        ASSERT_NE(env->LoadDataset("sets/kestrel", ds.Build()), nullptr);
        FarFog();
        Archetype("tinted", {{"look", "mesh", {{"isactive", {"int", "1"}}, {"meshname", {"crc32", "box"}}}},
                             {"tint", "meshkestrel", {}}});
    }
    void TearDown() override {
        MeshKestrelComponent::DestroyKestrelClass();
        ComponentScene::TearDown();
    }
    static MeshKestrelComponent* Tint(ComponentContainer* c) {
        return static_cast<MeshKestrelComponent*>(c->GetComponentByType(int(MeshKestrelComponent::kTypeId)));
    }
    static MeshComponent* Look(ComponentContainer* c) {
        return static_cast<MeshComponent*>(c->GetComponentByType(int(MeshComponent::kTypeId)));
    }
    // The first material's first map colour bytes (alpha, blue, green, red) of what the container draws.
    static const u8* FirstColor(ComponentContainer* c) {
        Mesh3d_Wii* m = Look(c)->MeshStr()->Mesh();
        return Mesh3dMaterial_Map(m->meshData->materials, 0)->color;
    }
    // Calls a script function of the container's "tint" through its class table; arguments are
    // numbers, or texture keys when given as keys.
    struct Arg {
        bool key;
        float number;
        u32 value;
        Arg(float f) : key(false), number(f), value(0) {}
        Arg(int i) : key(false), number(float(i)), value(0) {}
        Arg(const char* k) : key(true), number(0), value(ItemKey(k)) {}
    };
    static void Call(ComponentContainer* c, const char* fn, std::initializer_list<Arg> args) {
        VM::VarType container{};
        VM::SetTable(&container, c->GetKestrelTable());
        const VM::VarType* self = VM::GetTableVar(container.Object(), ItemKey("tint"));
        ASSERT_NE(self, nullptr);
        const VM::VarType me = *self;
        VM::VarType* fv = VM::GetTableVar(Tint(c)->GetKestrelClass(), Cinder::Crc32(fn).Value());
        ASSERT_NE(fv, nullptr) << fn;
        *VM::GetStack(0) = me;
        int i = 1;
        for (const Arg& a : args) {
            if (a.key)
                VM::GetStack(i++)->Set(VM::TYPE_USERDATA, a.value);
            else
                VM::GetStack(i++)->SetNumber(a.number);
        }
        DScriptMgr::Call(fv->Object(), int(args.size()) + 1, 30);
    }
};

TEST_F(MeshKestrel, RecolouringOneObjectLeavesTheOtherSharingItsMeshAsItWas) {
    ComponentContainer* a = Place("tinted01", "tinted", "none", -1.5f);
    ComponentContainer* b = Place("tinted02", "tinted", "none", 1.5f);
    Mesh3dStr* shared = Look(a)->MeshStr();
    ASSERT_EQ(shared, Look(b)->MeshStr());
    ASSERT_TRUE(shared->isReady());
    Call(a, "setmodulatecolor", {0.0f, 255.0f, 0.0f});
    ASSERT_TRUE(Tint(a)->HasCopy());
    EXPECT_NE(Look(a)->MeshStr(), shared) << "the mesh component draws the private copy";
    Call(a, "setmodulatecolor", {255.0f, 128.0f, 0.0f});
    const u8* ca = FirstColor(a);
    EXPECT_EQ(ca[0], 255);
    EXPECT_EQ(ca[1], 0);
    EXPECT_EQ(ca[2], 128);
    EXPECT_EQ(ca[3], 255);
    EXPECT_TRUE(Tint(a)->MeshCopy()->flags & MESH3D_CHANGED);
    const u8* cb = FirstColor(b);
    EXPECT_EQ(cb[1], 255) << "the shared mesh keeps its blue";
    // Read back: the recoloured box shows orange, the other stays white.
    Call(a, "setmodulatecolor", {0.0f, 255.0f, 0.0f});
    DrawFrame({a, b}, 0.0f, kNight);
    const Rgba left = PixelAt(-1.5f, 0, 0.5f), right = PixelAt(1.5f, 0, 0.5f);
    EXPECT_GT(left.g, 200);
    EXPECT_LT(left.r, 40);
    EXPECT_LT(left.b, 40);
    EXPECT_GT(right.r, 200);
    EXPECT_GT(right.b, 200);

    // Destroying the recoloured object gives its mesh component the shared mesh back before it is
    // deleted: the shared mesh loses only that component's reference.
    const int refs = shared->GetRefCount();
    ComponentContainerMgr::DestroyContainer(a);
    EXPECT_EQ(shared->GetRefCount(), refs - 1);
    EXPECT_EQ(Look(b)->MeshStr(), shared);
    DrawFrame({b}, 0.0f, kNight);
    EXPECT_GT(PixelAt(1.5f, 0, 0.5f).r, 200);
}

// The private copy collects the shadows and projected textures that fall on it in a list of its own,
// which goes with the copy.
TEST_F(MeshKestrel, APrivateCopyKeepsItsOwnShadowListAndTakesItAlong) {
    ShadowMap* map = ShadowMap_New(SHADOWMAP_PROJECTED);
    ASSERT_NE(map, nullptr);
    const V_t light{{0, 10, 0}}, target{{0, 0, 0}};
    ShadowMap_SetLight(map, &light, &target, 0, 1, 0.5f, 0, 1);
    const int lists = ShadowMapMgr_GetNumLists();
    for (const bool sharedFirst : {false, true}) {
        SCOPED_TRACE(sharedFirst ? "the shared mesh drawn first" : "the copy made first");
        ComponentContainer* a = Place(sharedFirst ? "tinted10" : "tinted09", "tinted", "none");
        const Mesh3d_Wii* shared = Look(a)->MeshStr()->Mesh();
        if (sharedFirst) DrawFrame({a}, 0.0f, kNight);
        Call(a, "setmodulatecolor", {255.0f, 0.0f, 0.0f});
        ASSERT_TRUE(Tint(a)->HasCopy());
        DrawFrame({a}, 0.0f, kNight);
        const ShadowMapList* own = Tint(a)->MeshCopy()->shadowList;
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own, shared->shadowList.get());
        ComponentContainerMgr::DestroyContainer(a);
        EXPECT_EQ(ShadowMapMgr_GetNumLists(), lists + (shared->shadowList ? 1 : 0));
    }
    ShadowMap_Delete(map);
}

TEST_F(MeshKestrel, HidingAndRetexturingActOnTheCopyByTexture) {
    ComponentContainer* a = Place("tinted03", "tinted", "none");
    Mesh3dStr* shared = Look(a)->MeshStr();
    Mesh3dMaterial* sharedFirst = shared->Mesh()->meshData->materials;
    Call(a, "setrenderinggroupwithtexture", {"white", 0});
    Mesh3dMaterial* first = Tint(a)->MeshCopy()->meshData->materials;
    EXPECT_TRUE(first->flags & MTL_HIDDEN);
    EXPECT_FALSE(sharedFirst->flags & MTL_HIDDEN);
    Call(a, "setrenderinggroupwithtexture", {"white", 1});
    EXPECT_FALSE(first->flags & MTL_HIDDEN);
    Call(a, "setmodulatecolorbymaterial", {"white", 0.0f, 0.0f, 255.0f});
    EXPECT_EQ(Mesh3dMaterial_Map(first, 0)->color[1], 255);
    EXPECT_EQ(Mesh3dMaterial_Map(first, 0)->color[3], 0);
    Call(a, "setmodulatecolorbymaterial", {"nosuchtexture", 255.0f, 255.0f, 255.0f});
    EXPECT_EQ(Mesh3dMaterial_Map(first, 0)->color[3], 0) << "a texture no material uses changes nothing";
    Call(a, "settexture", {"nosuchtexture"});
    EXPECT_EQ(Mesh3dMaterial_Map(first, 0)->texture.get(), nullptr);
    EXPECT_NE(Mesh3dMaterial_Map(sharedFirst, 0)->texture.get(), nullptr);
    Call(a, "settexture", {"white"});
    EXPECT_EQ(Mesh3dMaterial_Map(first, 0)->texture.get(), GLTextureMgr::FindTexture(ItemKey("white")));
}

TEST_F(MeshKestrel, GlowFadesFromTheLastCompletedTargetAndNeverCompounds) {
    ComponentContainer* a = Place("tinted04", "tinted", "none");
    MeshKestrelComponent* k = Tint(a);
    auto step = [](float dt, int n) {
        for (int i = 0; i < n; ++i)
            ComponentFactoryMgr::Update(dt);
    };
    Call(a, "setglowintensityformesh", {1.0f, 2.0f});
    EXPECT_EQ(k->GlowTarget(), MeshKestrelComponent::kGlowWholeMesh);
    step(0.5f, 1);
    EXPECT_NEAR(k->GlowIntensity(), 0.25f, 1e-5f);
    step(0.5f, 3);
    EXPECT_NEAR(k->GlowIntensity(), 1.0f, 1e-5f);
    step(0.5f, 2);
    EXPECT_NEAR(k->GlowIntensity(), 1.0f, 1e-5f) << "held";
    ASSERT_TRUE(k->HasCopy());
    RGBA_t base{};
    GetGlowColorForMaterialReset(k->MeshCopy(), 0, base);
    // Time 0 jumps; the glow colour is the base times the intensity however long it is held.
    Call(a, "setglowintensityformesh", {0.5f, 0.0f});
    EXPECT_NEAR(k->GlowIntensity(), 0.5f, 1e-5f);
    step(1.0f / 60, 10);
    RGBA_t now{};
    GetGlowColorForMaterialReset(k->MeshCopy(), 0, now);
    EXPECT_EQ(now.r, u8(s32(base.r / 255.0f * 0.5f * 255.0f)));
    EXPECT_EQ(now.g, u8(s32(base.g / 255.0f * 0.5f * 255.0f)));
    // Zero and back: the colour returns (a glow of 0 does not stay black).
    Call(a, "setglowintensityformesh", {0.0f, 0.0f});
    step(1.0f / 60, 2);
    Call(a, "setglowintensityformesh", {1.0f, 0.0f});
    step(1.0f / 60, 2);
    GetGlowColorForMaterialReset(k->MeshCopy(), 0, now);
    EXPECT_EQ(now.r, base.r);
    // A fade after jumps starts from the target of the last completed fade (1), not the value reached.
    Call(a, "setglowintensityformesh", {0.0f, 0.0f});
    Call(a, "setglowintensityformesh", {0.0f, 1.0f});
    step(0.5f, 1);
    EXPECT_NEAR(k->GlowIntensity(), 0.5f, 1e-5f);
}

// A material number is an unsigned 32-bit one: a number past that range, or below 0, is reported and
// changes nothing.
TEST_F(MeshKestrel, AGlowMaterialNumberOutsideTheUnsignedRangeIsRefused) {
    ComponentContainer* a = Place("tinted06", "tinted", "none");
    MeshKestrelComponent* k = Tint(a);
    Call(a, "setglowintensitybymaterial", {3.0f, 0.5f, 0.0f});
    EXPECT_EQ(k->GlowTarget(), 3);
    EXPECT_NEAR(k->GlowIntensity(), 0.5f, 1e-5f);
    for (const float bad : {4294967296.0f, 1e10f, -1.0f}) {
        SCOPED_TRACE(bad);
        ReportCapture reports;
        Call(a, "setglowintensitybymaterial", {bad, 1.0f, 0.0f});
        EXPECT_EQ(k->GlowTarget(), 3);
        EXPECT_NEAR(k->GlowIntensity(), 0.5f, 1e-5f);
        EXPECT_NE(gReports.find("glow material"), std::string::npos) << gReports;
    }
}

// A streamed texture whose memory is lent and read again gets a new texture object: the recoloured
// object's private copy of the mesh draws with it, as the shared mesh does.
TEST_F(MeshKestrel, APrivateCopyDrawsTheTextureObjectOfATextureReadAgain) {
    const std::vector<u8> sky = TexRomWriter_Build(TexRomWriter_Solid(8, 8, 90, 120, 250), {});
    MeshGenOptions o;
    o.texture = ItemKey("sky");
    MeshRecordW r;
    r.meshData = ItemKey("sky_data");
    StreamFiles({{STREAM_TYPE_TEXTURE, "city_t", {{"sky", sky}}},
                 {STREAM_TYPE_MESHDATA, "city_d", {{"sky_data", MeshWriter_BuildData(MeshGen_Box(1, 1, 1, o))}}},
                 {STREAM_TYPE_MESH, "city_m", {{"skybox", MeshWriter_BuildRecord(r)}}}});
    Archetype("tintedsky", {{"look", "mesh", {{"isactive", {"int", "1"}}, {"meshname", {"crc32", "skybox"}}}},
                            {"tint", "meshkestrel", {}}});
    ComponentContainer* c = Place("tinted08", "tintedsky", "none");
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(env->RunUntil([&] { return Look(c)->IsLoaded(); }));
    Tint(c)->SetModulateColor(1, 0, 0);
    ASSERT_TRUE(Tint(c)->HasCopy());
    auto drawn = [&] { return Mesh3dMaterial_Map(Tint(c)->MeshCopy()->meshData->materials, 0)->texture.get(); };
    ASSERT_EQ(drawn(), GLTextureMgr::FindTexture(ItemKey("sky")));

    auto* t = static_cast<TexRomStr*>(StreamMgr::FindEntry(ItemKey("sky"), STREAM_TYPE_TEXTURE));
    ASSERT_NE(t, nullptr);
    t->OnFlushData(); // its memory is lent
    GLTextureMgr::AddTexture(ItemKey("meanwhile"), nullptr); // another texture is set up meanwhile
    std::memcpy(t->Data(), sky.data(), sky.size()); // and read again
    StreamDataEntry_ReloadedCB(t);
    ComponentFactoryMgr::Update(1.0f / 60);
    EXPECT_EQ(drawn(), GLTextureMgr::FindTexture(ItemKey("sky")));
    GLTextureMgr::DeleteTexture(ItemKey("meanwhile"), nullptr);
}

TEST_F(MeshKestrel, ColourMessagesActOnceTheCopyExistsAndWithoutASiblingNothingHappens) {
    ComponentContainer* a = Place("tinted05", "tinted", "none");
    // An instance's block: green, not applied at once, with its set and clear messages.
    const MeshKestrelParams p{0xFF00FF00u, 0, ItemKey("go_green"), ItemKey("go_white")};
    MeshKestrelComponent k(int(ItemKey("own")), a, &p);
    Tint(a)->PreDestroy(); // the archetype's own component steps aside
    k.Init();
    k.Message(int(ItemKey("go_green")));
    EXPECT_FALSE(k.HasCopy()) << "messages need the copy";
    ASSERT_TRUE(k.CopyMeshStr());
    const u8* c = Mesh3dMaterial_Map(k.MeshCopy()->meshData->materials, 0)->color;
    EXPECT_EQ(c[0] & c[1] & c[2] & c[3], 255) << "white until the message";
    k.Message(int(ItemKey("go_green")));
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 255);
    EXPECT_EQ(c[3], 0);
    k.Message(int(ItemKey("go_white")));
    EXPECT_EQ(c[1] & c[2] & c[3], 255);
    k.PreDestroy();
    EXPECT_FALSE(Look(a)->MeshStr() == nullptr);

    // A container without a mesh-drawing component: every call does nothing.
    Archetype("bare", {{"tint", "meshkestrel", {}}});
    ComponentContainer* bare = Place("bare01", "bare", "none");
    Call(bare, "setmodulatecolor", {255.0f, 0.0f, 0.0f});
    Call(bare, "setglowintensityformesh", {1.0f, 0.0f});
    ComponentFactoryMgr::Update(0.1f);
    EXPECT_FALSE(Tint(bare)->HasCopy());
}

} // namespace
