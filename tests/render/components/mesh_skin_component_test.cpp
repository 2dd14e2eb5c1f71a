// The skinned mesh component over the sample figure: it plays its animation and skins into the two
// banks in turn, drawing the last; hidden or paused it neither advances nor skins; play continues
// where it stopped and a reset while paused only rewinds; a missing skeleton or skin block skins
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "anim/anim_dataset.h"
#include "anim/anim_table.h"
#include "anim/anim_tree.h"
#include "anim/skel_anim_cache.h"
#include "core/files/database.h"
#include "anim/mesh_skin_component.h"
#include "render/gl/gl_texture.h"
#include "render/mesh3d.h"
#include "render/mesh3d_str.h"
#include "render/skin_mesh.h"
#include "tests/anim/anim_fixture.h"
#include "tests/render/components/component_scene_fixture.h"
#include "tools/lib/figure_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/skin_figure_gen.h"
#include "tools/lib/tex_rom_writer.h"

namespace mesh_skin_component_test {

namespace {

// The same colour clears the frame and serves as the reference in the pixel checks, so a pixel
// that still has it was not drawn over.
constexpr GXColor kBackground{90, 90, 90, 255};

// Fixture that loads the generated figures as one data set, so a test only has to declare an
// archetype with Skinned, place it on a mesh name and step the factories by hand.
class MeshSkin : public ComponentScene {
  protected:
    // The order matters: the base scene makes the env that loads the data, both animation managers
    // exist before the data set arrives, and CollectAnim runs last because it has nothing to
    // gather until the load is done.
    void SetUp() override {
        ComponentScene::SetUp();
        MeshSkinComponentFactoryForceLink();
        Anim_RegisterDatasetFixups();
        AnimTableMgr::Create();
        SkelAnimCache::Create();
        DatasetWriter ds;
        FigureGen_AddToDataset(ds);
        SkinFigureGen_AddToDataset(ds);
        ASSERT_NE(env->LoadDataset("sets/figure", ds.Build()), nullptr);
        SkelAnimCache::CollectAnim(); // the data set's animations
    }
    void TearDown() override {
        ComponentScene::TearDown(); // the components give their animations back first
        SkelAnimCache::Destroy();
        AnimTableMgr::Destroy();
    }
    // Declares an archetype with one looping skin component that starts visible and playing. The
    // message names set here (show, hide, play, pause, rewind) are the strings the tests hash with
    // ItemKey and send, so both sides must change together.
    static void Skinned(const char* name, const char* skeleton = "figure", const char* anim = "figure_walk") {
        Archetype(name, {{"s",
                          "meshskin",
                          {{"skeletonname", {"crc32", skeleton}},
                           {"animationname", {"crc32", anim}},
                           {"looping", {"int", "1"}},
                           {"meshisactive", {"int", "1"}},
                           {"animisactive", {"int", "1"}},
                           {"createmessage", {"crc32", "show"}},
                           {"destroymessage", {"crc32", "hide"}},
                           {"playanim", {"crc32", "play"}},
                           {"stopanim", {"crc32", "pause"}},
                           {"resetanim", {"crc32", "rewind"}}}}});
    }
    // The cast is unchecked and relies on the type id alone; the container must not be null.
    static MeshSkinComponent* Get(ComponentContainer* c) {
        return static_cast<MeshSkinComponent*>(c->GetComponentByType(int(MeshSkinComponent::kTypeId)));
    }
    // Returns a copy of 3 * n floats, x, y and z for each element, so that a later skinning pass
    // cannot change what a test compares against. The bank must exist and n must not exceed the
    // mesh's element count.
    static std::vector<float> Bank(const MeshSkinComponent* s, int b, int n) {
        return std::vector<float>(s->Positions(b), s->Positions(b) + 3 * n);
    }
};

TEST_F(MeshSkin, PlaysAndSkinsIntoAlternateBanksDrawingTheLast) {
    Skinned("walker");
    ComponentContainer* c = Place("walker01", "walker", kSkinFigureName);
    ASSERT_NE(c, nullptr);
    MeshSkinComponent* s = Get(c);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->Anim(), nullptr) << "a data-set animation arrives at once";
    ASSERT_NE(s->Positions(0), nullptr) << "the mesh was there at creation";
    EXPECT_TRUE(s->IsVisible() && s->IsPlaying());
    const int n = Mesh3d_NumElements(static_cast<Mesh3d_Wii*>(DB_GetMesh3d(ItemKey(kSkinFigureName))));

    ComponentFactoryMgr::Update(0.25f);
    const int first = s->Bank();
    // Copied before the second update; comparing through the live pointer would compare the bank
    // with itself.
    const std::vector<float> a = Bank(s, first, n);
    ComponentFactoryMgr::Update(0.25f);
    const int second = s->Bank();
    EXPECT_NE(first, second) << "two updates write different banks";
    EXPECT_NE(Bank(s, second, n), a) << "the walk moved on";
    EXPECT_EQ(Bank(s, first, n), a) << "the earlier bank is kept";
    // Compares addresses, not contents: the skin mesh must point at the very bank that was just
    // written.
    EXPECT_EQ(s->GetSkinMesh()->Positions(), reinterpret_cast<const V_t*>(s->Positions(second)))
        << "the draw uses the bank written last";
    EXPECT_GT(s->Tree()->mfTime, 0.0f);

    // Drawn where the container stands: the skinned body covers the middle of the torso.
    ClearEfb(kBackground);
    // The camera must be set up before the container is queued with Render(1), and nothing reaches
    // the frame until RenderMgr::Render runs.
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    EXPECT_EQ(c->Render(1), 1);
    RenderMgr::Render();
    // Both samples lie at height 1.3. The one 2.5 to the side must stay background, which rules
    // out a draw that simply floods the frame.
    const Rgba torso = PixelAt(0, 1.3f, 0), beside = PixelAt(2.5f, 1.3f, 0);
    EXPECT_FALSE(Near(torso, {kBackground.r, kBackground.g, kBackground.b, 255}));
    EXPECT_TRUE(Near(beside, {kBackground.r, kBackground.g, kBackground.b, 255}));
    EXPECT_TRUE(Reports().empty()) << Reports();
}

TEST_F(MeshSkin, HiddenOrPausedNeitherAdvancesNorSkins) {
    Skinned("walker");
    ComponentContainer* c = Place("walker01", "walker", kSkinFigureName);
    MeshSkinComponent* s = Get(c);
    const int n = Mesh3d_NumElements(static_cast<Mesh3d_Wii*>(DB_GetMesh3d(ItemKey(kSkinFigureName))));
    ComponentFactoryMgr::Update(0.2f);
    // Hide goes first because its pass ends by showing the component again, leaving it playing for
    // the pause pass.
    for (const char* stop : {"hide", "pause"}) {
        SCOPED_TRACE(stop);
        const float t = s->Tree()->mfTime;
        const int bank = s->Bank();
        // With two banks used in turn, two unwanted skinning passes would bring Bank() back to its
        // old value, so the index alone proves little. The copies of both banks and the time catch
        // that case.
        const std::vector<float> b0 = Bank(s, 0, n), b1 = Bank(s, 1, n);
        c->SendMsg(int(ItemKey(stop)), 0);
        ComponentFactoryMgr::Update(0.2f);
        ComponentFactoryMgr::Update(0.2f);
        EXPECT_EQ(s->Tree()->mfTime, t);
        EXPECT_EQ(s->Bank(), bank);
        EXPECT_EQ(Bank(s, 0, n), b0);
        EXPECT_EQ(Bank(s, 1, n), b1);
        if (std::strcmp(stop, "hide") == 0) {
            EXPECT_EQ(c->Render(1), 0);
            c->SendMsg(int(ItemKey("show")), 0);
            continue;
        }
        // Rewound while paused: the time goes to 0, nothing is skinned until it plays.
        c->SendMsg(int(ItemKey("rewind")), 0);
        // Checked before any update, so the rewind has to act on the message itself.
        EXPECT_EQ(s->Tree()->mfTime, 0.0f);
        ComponentFactoryMgr::Update(0.2f);
        // The bank drawn last must keep its old pose even though the time is now 0.
        EXPECT_EQ(Bank(s, bank, n), bank == 0 ? b0 : b1);
        c->SendMsg(int(ItemKey("play")), 0);
        ComponentFactoryMgr::Update(0.2f);
        EXPECT_GT(s->Tree()->mfTime, 0.0f) << "continues";
        // One playing update skins once, so the index must have moved to the other bank.
        EXPECT_NE(s->Bank(), bank);
    }
}

TEST_F(MeshSkin, WithoutSkeletonOrSkinNothingIsSkinned) {
    Skinned("ghost", "nobody");
    ComponentContainer* c = Place("ghost01", "ghost", kSkinFigureName);
    MeshSkinComponent* s = Get(c);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(Reports().find("no skeleton"), std::string::npos) << Reports();
    ComponentFactoryMgr::Update(0.2f);
    ComponentFactoryMgr::Update(0.2f);
    // Two updates have run by now, enough to reach both banks if skinning took place.
    EXPECT_EQ(s->BoneMatrices(), nullptr);
    ASSERT_NE(s->Positions(0), nullptr);
    // Thirty floats are the first ten positions of each bank.
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(s->Positions(b)[i], 0.0f) << "the banks keep their zero fill";
    EXPECT_EQ(c->Render(0), 1) << "the immediate pass draws the unskinned mesh";

    // A mesh with no skin block of its name: the same.
    Skinned("boxy");
    // An animation's name is passed as the mesh name, so the mesh lookup finds nothing. Unlike the
    // ghost, whose mesh exists and which therefore has zero-filled banks, this component has none
    // at all.
    ComponentContainer* b = Place("boxy01", "boxy", "figure_walk");
    ASSERT_NE(b, nullptr);
    ComponentFactoryMgr::Update(0.2f);
    EXPECT_EQ(Get(b)->Positions(0), nullptr) << "no mesh of that name: no banks";
}

// The texture named like the mesh is drawn on its first material; when the component goes, the
// mesh, shared with another user, shows its own texture again.
TEST_F(MeshSkin, AComponentThatGoesLeavesTheSharedMeshItsOwnTexture) {
    // The figure's material names bob_own, while the mesh, its data and its skin block are all
    // stored as bob. A texture called bob exists too, so the component has something to swap in.
    const SkinFigure f = SkinFigureGen_Build(ItemKey("bob_own"));
    DatasetWriter ds;
    for (const char* t : {"bob_own", "bob"})
        ds.Part(DATASET_TEXTURE).Add(ItemKey(t), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 9, 9, 9), {}));
    MeshRecordW r;
    r.meshData = ItemKey("bob");
    ds.Part(DATASET_MESH3DDATA).Add(ItemKey("bob"), MeshWriter_BuildData(f.data));
    ds.Part(DATASET_MESH3D).Add(ItemKey("bob"), MeshWriter_BuildRecord(r));
    ds.Part(DATASET_SKIN).Add(ItemKey("bob"), SkinWriter_Build(f.skin));
    ASSERT_NE(env->LoadDataset("sets/bob", ds.Build()), nullptr);
    // Looks the mesh up afresh on each call and reads the texture id on its first material, which
    // is the state shared by all users of the mesh.
    const auto shown = [] {
        const auto* mesh = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(ItemKey("bob")));
        return static_cast<TextureObject_t*>(Mesh3dMaterial_Map(mesh->meshData->materials, 0)->texture.get())
            ->id;
    };
    ASSERT_EQ(shown(), ItemKey("bob_own"));
    Skinned("bobs");
    ComponentContainer* c = Place("bob01", "bobs", "bob");
    ASSERT_NE(c, nullptr);
    // A second user keeps the mesh in use after the container is destroyed, so the restored
    // texture can still be read.
    Mesh3dStr* other = Mesh3dStr::Create(ItemKey("bob"), 0, 0);
    DrawFrame({c}, 0.1f, kBackground);
    EXPECT_EQ(shown(), ItemKey("bob"));
    ComponentContainerMgr::DestroyContainer(c);
    EXPECT_EQ(shown(), ItemKey("bob_own"));
    other->Delete(0);
}

TEST_F(MeshSkin, ARefusedAnimationRequestIsNeverGivenBack) {
    // The cache full of streamed animations in use; the component asks for one more.
    std::vector<std::string> names;
    // The bound is inclusive and gives kNumEntries + 1 names: the first kNumEntries fill the cache
    // and the last is the one too many.
    for (int i = 0; i <= SkelAnimCache::kNumEntries; ++i)
        names.push_back("stream" + std::to_string(i));
    SkelAnimW a;
    a.end = 4800;
    a.slots = {{0, -1, -1, 31}};
    const std::vector<u8> bytes =
        LoadedAnim::Streamed(a, {AnimTrackWriter(KEY_LINV).KeyV(0, {}).KeyV(4800, {{0, 1, 0}})});
    StreamFileDesc f{STREAM_TYPE_SKELANIM, "mission_anims", {}, 200};
    for (const std::string& n : names)
        f.items.push_back({n.c_str(), bytes});
    StreamFiles({f});
    const auto key = [&](int i) { return int(ItemKey(names[size_t(i)].c_str())); };
    for (int i = 0; i < SkelAnimCache::kNumEntries; ++i)
        ASSERT_TRUE(SkelAnimCache::GetAnim(key(i), nullptr, nullptr));
    Skinned("late", "figure", names.back().c_str());
    // Read after the cache is filled, so the check below counts only the refusal caused by placing
    // the component.
    const int refused = SkelAnimCache::mnRefused;
    ComponentContainer* c = Place("late01", "late", kSkinFigureName);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SkelAnimCache::mnRefused, refused + 1);
    // Room is made and another user gets that animation; then the component goes.
    SkelAnimCache::ReleaseAnim(key(0), nullptr, nullptr, 1);
    // Receives the animation through the user pointer. It lives on the test's stack, so the
    // request has to complete before the test ends.
    struct Other {
        SkelAnim* anim = nullptr;
        static void Ready(void* user, SkelAnim* anim) { static_cast<Other*>(user)->anim = anim; }
    } other;
    // The same animation the component was refused. If the component released it on destruction,
    // it would take away this user's hold.
    const int last = key(SkelAnimCache::kNumEntries);
    ASSERT_TRUE(SkelAnimCache::GetAnim(last, Other::Ready, &other));
    ASSERT_TRUE(env->RunUntil([&] { return other.anim != nullptr; }));
    ComponentContainerMgr::DestroyContainer(c);
    SkelAnimCache::DPrintStats(0, -1);
    EXPECT_EQ(SkelAnimCache::mnIdle, 0) << "the other user's animation stays in use";
    // One entry was released and one taken: kNumEntries - 1 + 1, so the cache is full again.
    EXPECT_EQ(SkelAnimCache::mnInUse, SkelAnimCache::kNumEntries);
    SkelAnimCache::ReleaseAnim(last, nullptr, nullptr, 1);
    // Starts at 1 because key 0 was released earlier; each successful request is thus given back
    // once.
    for (int i = 1; i < SkelAnimCache::kNumEntries; ++i)
        SkelAnimCache::ReleaseAnim(key(i), nullptr, nullptr, 1);
}

} // namespace

} // namespace mesh_skin_component_test
