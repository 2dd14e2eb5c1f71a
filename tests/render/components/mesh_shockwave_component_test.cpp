// The shockwave component: a fired wave grows at its speed and ends at its end range (its container
// may then go), fades over its last stretch, is drawn scaled from its container's mesh, and keeps its
// alive flag through persistence.
#include <gtest/gtest.h>

#include <cmath>

#include "render/components/mesh_shockwave_component.h"
#include "core/endian.h"
#include "tests/render/components/component_scene_fixture.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace mesh_shockwave_component_test {

namespace {

constexpr GXColor kBackground{0, 0, 64, 255};
constexpr Rgba kRed{220, 20, 20, 255};

class Shockwave : public ComponentScene {
  protected:
    void SetUp() override {
        ComponentScene::SetUp();
        MeshShockwaveComponentFactoryForceLink();
        DatasetWriter ds;
        ds.Part(DATASET_TEXTURE)
            .Add(ItemKey("red"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, kRed.r, kRed.g, kRed.b), {}));
        MeshGenOptions o;
        o.texture = ItemKey("red");
        o.materialFlags = MTL_OPAQUE | MTL_TWO_SIDED;
        ds.Part(DATASET_MESH3DDATA).Add(ItemKey("ring_data"), MeshWriter_BuildData(MeshGen_Box(2, 2, 2, o)));
        MeshRecordW r;
        r.meshData = ItemKey("ring_data");
        ds.Part(DATASET_MESH3D).Add(ItemKey("ring"), MeshWriter_BuildRecord(r));
        ASSERT_NE(env->LoadDataset("sets/ring", ds.Build()), nullptr);
    }
    // A wave archetype: start 1, speed 10, end 5 unless the fields say otherwise.
    static void Wave(const char* name, Fields more) {
        Fields f = {{"startrange", {"float", "1"}},    {"wavespeed", {"float", "10"}},
                    {"endrange", {"float", "5"}},      {"faderange", {"float", "3"}},
                    {"height", {"float", "2"}},        {"startmessage", {"crc32", "boom"}},
                    {"stopmessage", {"crc32", "hush"}}};
        for (auto& m : more)
            f.push_back(m);
        Archetype(name, {{"w", "meshshockwave", f}});
    }
    static MeshShockwaveComponent* Get(ComponentContainer* c) {
        return static_cast<MeshShockwaveComponent*>(
            c->GetComponentByType(int(MeshShockwaveComponent::kTypeId)));
    }
};

TEST_F(Shockwave, GrowsAtItsSpeedFadesAndEndsAtItsRange) {
    Wave("wave", {});
    ComponentContainer* c = Place("wave01", "wave", "ring");
    ASSERT_NE(c, nullptr);
    MeshShockwaveComponent* w = Get(c);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->IsAlive());
    EXPECT_EQ(c->Render(1), 0) << "an idle wave draws nothing";
    c->SendMsg(int(ItemKey("boom")), 0);
    EXPECT_TRUE(w->IsAlive());
    EXPECT_EQ(w->GetRadius(), 1.0f);
    const float radii[] = {2, 3, 4};
    const float alphas[] = {1, 1, 0.5f};
    for (int i = 0; i < 3; ++i) {
        ComponentFactoryMgr::Update(0.1f);
        ASSERT_TRUE(w->IsAlive()) << i;
        EXPECT_NEAR(w->GetRadius(), radii[i], 1e-5f);
        EXPECT_NEAR(w->GetHeight(), 2.0f * radii[i] / 5.0f, 1e-5f);
        EXPECT_NEAR(w->Alpha(), alphas[i], 1e-5f);
    }
    ComponentFactoryMgr::Update(0.1f); // 0.4 s after firing: the radius reaches 5
    EXPECT_FALSE(w->IsAlive());
    EXPECT_EQ(w->GetRadius(), 0.0f);
    EXPECT_TRUE(w->IsDead());
    // Firing while alive starts again; the stop message ends it.
    c->SendMsg(int(ItemKey("boom")), 0);
    ComponentFactoryMgr::Update(0.1f);
    c->SendMsg(int(ItemKey("boom")), 0);
    EXPECT_EQ(w->GetRadius(), 1.0f);
    c->SendMsg(int(ItemKey("hush")), 0);
    EXPECT_FALSE(w->IsAlive());
    // A container holding only a finished wave goes.
    const int name = c->GetName();
    c->Release();
    ComponentContainerMgr::Update(0.1f);
    EXPECT_EQ(ComponentContainerMgr::FindContainer(name), nullptr);
}

TEST_F(Shockwave, DrawnScaledFromTheMeshWithItsHeightRule) {
    Wave("flat", {{"faderange", {"float", "5"}}}); // wavescale 0: the mesh's own size at the end range
    Wave("tall", {{"scaley", {"int", "1"}}, {"wavescale", {"float", "2"}}});
    ComponentContainer* flat = Place("flat01", "flat", "ring");
    ComponentContainer* tall = Place("tall01", "tall", "ring");
    MeshShockwaveComponent* w = Get(flat);
    flat->SendMsg(int(ItemKey("boom")), 0);
    tall->SendMsg(int(ItemKey("boom")), 0);
    ComponentFactoryMgr::Update(0.15f); // radius 2.5: half the end range
    // The ring box of half-size 1 drawn at half its size.
    ClearEfb(kBackground);
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    EXPECT_EQ(flat->Render(1), 1);
    RenderMgr::Render();
    EXPECT_TRUE(Near(PixelAt(0.3f, 0, 0), kRed, 30));
    EXPECT_TRUE(Near(PixelAt(0.8f, 0, 0), {kBackground.r, kBackground.g, kBackground.b, 255}));
    EXPECT_FLOAT_EQ(w->DisplayMtx().m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(w->DisplayMtx().m[1][1], 1.0f) << "scaley 0 keeps the mesh's height";
    EXPECT_FLOAT_EQ(w->DisplayMtx().m[2][2], 0.5f);
    EXPECT_EQ(tall->Render(1), 1);
    EXPECT_FLOAT_EQ(Get(tall)->DisplayMtx().m[1][1], 1.0f) << "2 x 2.5 / 5";
    EXPECT_FLOAT_EQ(Get(tall)->DisplayMtx().m[0][0], 1.0f);
    ComponentFactoryMgr::Update(0.2f); // radius 4.5: flat does not fade (fade range = end range)
    ClearEfb(kBackground);
    flat->Render(1);
    RenderMgr::Render();
    EXPECT_TRUE(Near(PixelAt(0.8f, 0, 0), kRed, 30));
    EXPECT_EQ(Get(tall)->Alpha(), 0.25f);
}

// An end range of 0 holds no wave (it would divide by it); persistence keeps the alive flag and a
// reset fires an active wave.
TEST_F(Shockwave, NoEndRangeIsInertAndPersistenceKeepsTheFlag) {
    Wave("dud", {{"endrange", {"float", "0"}}});
    Wave("live", {{"isactive", {"int", "1"}}});
    ComponentContainer* dud = Place("dud01", "dud", "ring");
    MeshShockwaveComponent* d = Get(dud);
    dud->SendMsg(int(ItemKey("boom")), 0);
    EXPECT_EQ(dud->Render(1), 0);
    ComponentFactoryMgr::Update(0.1f);
    EXPECT_FALSE(d->IsAlive());
    EXPECT_FALSE(std::isnan(d->GetHeight()));

    ComponentContainer* live = Place("live01", "live", "ring");
    MeshShockwaveComponent* w = Get(live);
    EXPECT_TRUE(w->IsAlive()) << "isactive: alive from creation";
    u32 word = 9;
    EXPECT_EQ(w->PersistenceSize(), 4);
    w->PersistenceSave(&word);
    EXPECT_EQ(ReadBE32(&word), 1u) << "a big-endian word";
    word = 0;
    w->PersistenceLoad(&word);
    EXPECT_FALSE(w->IsAlive());
    w->PersistenceReset();
    EXPECT_TRUE(w->IsAlive());
    EXPECT_EQ(w->GetRadius(), 1.0f);
    EXPECT_TRUE(Reports().empty()) << Reports();
}

} // namespace

} // namespace mesh_shockwave_component_test
