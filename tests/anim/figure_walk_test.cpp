// The sample figure of the sample disc, loaded as the game loads it, walking through a character's
// animation tree; drawn side-on as one box per bone placed by the bone matrices.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "anim/anim_dataset.h"
#include "anim/anim_table.h"
#include "anim/anim_tree.h"
#include "core/files/database.h"
#include "core/script/script_mgr.h"
#include "game/figure_boxes.h"
#include "game/figure_skin.h"
#include "render/skin4.h"
#include "tests/anim/anim_fixture.h"
#include "tests/render/scene_fixture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/figure_gen.h"
#include "tools/lib/sample_disc.h"

namespace {

// Indices into the figure's bone order, used to pick matrices out of arrays filled by
// BoneArray_MakeMtx. They must move with the skeleton if its bones are ever reordered.
constexpr int kLFoot = 17, kRFoot = 21;

// Fixture that adds the animation managers to the scene set-up and owns the cloned poses. Tests
// load a data set, look assets up by name, pose a clone rather than the shared skeleton, then turn
// it into matrices to measure or draw.
class FigureTest : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        Anim_RegisterDatasetFixups();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        AnimTableMgr::Create();
    }
    // Undoes SetUp in reverse, with the poses released first. Unused slots are still null and are
    // skipped, so a test may clone one pose, four or none.
    void TearDown() override {
        for (BoneArray* p : poses)
            if (p) BoneArray_Delete(p);
        AnimTableMgr::Destroy();
        DScriptMgr::Destroy();
        SceneTest::TearDown();
    }

    static int Col(const Mtx_t& m) { return FigureBoxes_Col(m); }
    static int Row(const Mtx_t& m) { return FigureBoxes_Row(m); }

    // Clears to opaque black first, so a colour read back can only come from the pose just drawn.
    // Pixels needed from an earlier pose must be read before the next call.
    void Draw(const BoneArray* pose, const Mtx_t* mtx) {
        ClearEfb({0, 0, 0, 255});
        FigureBoxes_Draw(pose, mtx);
    }

    // Slot 0 receives a tree's result and the other three are handed over as its extra poses.
    // Starting at null keeps TearDown valid when a test stops before cloning.
    BoneArray* poses[4] = {};
};

} // namespace

TEST_F(FigureTest, SampleDiscCarriesTheFigureAndItsAnimations) {
    ASSERT_NE(LoadDataset("global/global.wii", SampleDisc_GlobalDataset()), nullptr);
    const auto* skel = static_cast<const BoneArray*>(DB_GetBones(SceneKey("figure")));
    ASSERT_NE(skel, nullptr);
    EXPECT_EQ(BoneArray_NumBones(skel), kFigureNumBones);
    EXPECT_EQ(BoneArray_NumMarkers(skel), 5); // hands, head and the hands' weapon points
    for (const char* name :
         {"figure_idle", "figure_walk", "figure_run", "figure_jump", "figure_fall", "figure_land",
          "figure_turnleft", "figure_turnright", "figure_hit", "figure_death"}) {
        const auto* a = static_cast<const SkelAnim*>(DB_GetSkelAnim(SceneKey(name)));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(SkelAnim_NumAnims(a), kFigureNumBones) << name;
        EXPECT_GT(SkelAnim_Duration(a), 0.0f) << name;
        // Every bone needs its own rotation track, even in animations that hardly move it.
        for (int s = 0; s < SkelAnim_NumAnims(a); ++s)
            EXPECT_NE(SkelAnim_RotAnim(a, s), nullptr) << name << s;
    }
    // Its skinned body: every vertex of the mesh skinned, over the figure's bones, in all three groups.
    auto* mesh = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(SceneKey("skinfigure")));
    const auto* skin = static_cast<const Skin4Rom_Wii*>(DB_GetSkin4Rom(SceneKey("skinfigure")));
    ASSERT_TRUE(mesh && mesh->meshData && skin);
    EXPECT_EQ(int(skin->vertexCount), Mesh3d_NumElements(mesh));
    // The span may not exceed the bone count, since the body is drawn with an array of exactly
    // kFigureNumBones matrices.
    EXPECT_LE(skin->boneSpan, u32(kFigureNumBones));
    EXPECT_TRUE(skin->blocks[SKIN4_GROUP1] && skin->blocks[SKIN4_GROUP2] && skin->blocks[SKIN4_GROUP4]);
    EXPECT_NE(mesh->meshData->materials->mapCount, 0);
    EXPECT_NE(Mesh3dMaterial_Map(mesh->meshData->materials, 0)->texture.get(), nullptr) << "textured";
}

// The skinned body follows the pose: in the rest pose it skins to its mesh's own positions; with the
// left knee bent only vertices below the left thigh's middle move.
TEST_F(FigureTest, SkinnedBodyFollowsThePose) {
    ASSERT_NE(LoadDataset("global/global.wii", SampleDisc_GlobalDataset()), nullptr);
    const auto* skel = static_cast<const BoneArray*>(DB_GetBones(SceneKey("figure")));
    ASSERT_NE(skel, nullptr);
    FigureSkin body;
    ASSERT_TRUE(body.Load(skel, "skinfigure"));
    BoneArray* pose = poses[0] = BoneArray_Clone(skel);
    ASSERT_NE(pose, nullptr);
    Mtx_t mtx[kFigureNumBones];
    BoneArray_MakeMtx(pose, 0, mtx, nullptr, 0);
    body.Draw(mtx, kFigureNumBones);
    auto* mesh = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(SceneKey("skinfigure")));
    const int n = Mesh3d_NumElements(mesh);
    // Flat array of three floats per vertex, so the height of vertex 2 is at index 7.
    const f32* rest = mesh->meshData->positions;
    // Taken once and read again after the second Draw, so this relies on the skinned positions
    // staying in the same buffer.
    const V_t* p = body.Skinned().Positions();
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(p[i].y, rest[3 * i + 1], 1e-4f) << i;
    const float kneeAngle = 1.2f;
    SkelBone* calf = BoneArray_Bone(pose, 16); // left calf
    // Unit quaternion about the x axis, built from half the angle: 1.2 radians gives roughly
    // (0.565, 0, 0, 0.825). It replaces the calf's rotation, and the matrices have to be made
    // again before it shows.
    calf->rot = Q_t{std::sin(kneeAngle / 2), 0, 0, std::cos(kneeAngle / 2)};
    BoneArray_MakeMtx(pose, 0, mtx, nullptr, 0);
    body.Draw(mtx, kFigureNumBones);
    int moved = 0;
    for (int i = 0; i < n; ++i) {
        const float dx = p[i].x - rest[3 * i], dy = p[i].y - rest[3 * i + 1], dz = p[i].z - rest[3 * i + 2];
        // Compares squared distance, so 1e-8 means 1e-4 in length, the same tolerance as the rest
        // pose check. A shift of 0.00005 squares to 2.5e-9 and counts as unmoved.
        if (dx * dx + dy * dy + dz * dz < 1e-8f) continue;
        ++moved;
        EXPECT_GT(rest[3 * i], 0.0f) << "only the left leg: vertex " << i;
        EXPECT_LT(rest[3 * i + 1], 0.75f) << "below the thigh's middle: vertex " << i;
    }
    // Without a minimum count the two checks above would pass on a body that never moved.
    EXPECT_GT(moved, 40);
}

TEST_F(FigureTest, WalkCycleThroughTheTreeSwapsTheLegsHalfACycleApart) {
    ASSERT_NE(LoadDataset("global/global.wii", SampleDisc_GlobalDataset()), nullptr);
    const auto* skel = static_cast<const BoneArray*>(DB_GetBones(SceneKey("figure")));
    const auto* walk = static_cast<const SkelAnim*>(DB_GetSkelAnim(SceneKey("figure_walk")));
    ASSERT_TRUE(skel && walk);
    for (BoneArray*& p : poses)
        ASSERT_NE(p = BoneArray_Clone(skel), nullptr);

    // The character's tree: Transition(Adder(BoneManipulator(Masker(main, mask)), additive)).
    int steps = 0;
    // The callback adds the comparison's 0 or 1 to the counter passed as user data, so notes other
    // than footsteps leave it unchanged.
    auto main = std::make_unique<AnimTreeSkelAnim>(
        [](KeyNote* n, void* user) { *static_cast<int*>(user) += n->sound == SceneKey("footstep"); }, &steps);
    // The mask and additive inputs never get an animation, so the walk has to come through those
    // nodes unaltered.
    auto mask = std::make_unique<AnimTreeSkelAnim>(nullptr, nullptr);
    auto additive = std::make_unique<AnimTreeSkelAnim>(nullptr, nullptr);
    auto masker = std::make_unique<AnimTreeMasker>(main.get(), mask.get());
    auto manip = std::make_unique<AnimTreeBoneManipulator>(masker.get());
    auto adder = std::make_unique<AnimTreeAdder>(manip.get(), additive.get());
    // Nodes receive plain pointers while these locals keep ownership. Locals are destroyed in
    // reverse order, so each parent goes before the children it points to.
    auto root = std::make_unique<AnimTreeTransition>(adder.get());
    root->SetDestBones(poses[0], poses + 1, 3, nullptr);
    main->SetAnim(walk);
    main->mvFlags |= ANIMTREE_LOOP;

    Mtx_t a[kFigureNumBones], b[kFigureNumBones];
    // Update advances time and CalcBones then writes the pose into poses[0]. The two samples fall
    // at 0.25 and 0.75, half a cycle apart, where the legs should have traded places.
    root->Update(0.25f);
    ASSERT_EQ(root->CalcBones(nullptr, 0), 1);
    BoneArray_MakeMtx(poses[0], 0, a, nullptr, 0);
    Draw(poses[0], a);
    // Rows are flipped for the pixel read: row 100 is read at 379. This must happen before the
    // second Draw clears the picture.
    const Rgba atA = Pixel(u32(Col(a[kLFoot])), u32(479 - Row(a[kLFoot])));
    root->Update(0.5f);
    ASSERT_EQ(root->CalcBones(nullptr, 0), 1);
    BoneArray_MakeMtx(poses[0], 0, b, nullptr, 0);
    Draw(poses[0], b);
    // Deliberately uses the first pose's position on the second picture, to see which foot now
    // stands where the left one was.
    const Rgba atB = Pixel(u32(Col(a[kLFoot])), u32(479 - Row(a[kLFoot])));

    EXPECT_EQ(steps, 2); // the footsteps at the start and half-way
    // Row 3 of a bone matrix holds its position, and element 2 is z. The gap matters because feet
    // side by side would satisfy the swap checks below without any stride.
    EXPECT_GT(std::fabs(a[kLFoot].m[3][2] - a[kRFoot].m[3][2]), 0.3f) << "the feet are apart";
    EXPECT_NEAR(a[kLFoot].m[3][2], b[kRFoot].m[3][2], 0.01f);
    EXPECT_NEAR(a[kRFoot].m[3][2], b[kLFoot].m[3][2], 0.01f);
    EXPECT_TRUE(Near(atA, {255, 0, 0, 255})) << "the left foot";
    EXPECT_TRUE(Near(atB, {0, 0, 255, 255})) << "the right foot where the left was";
    EXPECT_TRUE(Near(Pixel(u32(Col(b[kLFoot])), u32(479 - Row(b[kLFoot]))), {255, 0, 0, 255}));
}

TEST_F(FigureTest, MalformedBonesInADataSetAreRefusedNamingIt) {
    std::vector<BoneW> bones = FigureGen_Bones();
    // Gives bone 4 a parent that comes later in the list, which the load must report as out of
    // range.
    bones[4].parent = 9;
    DatasetWriter w;
    w.Part(DATASET_BONES).Add(SceneKey("broken"), AnimW_BoneArray(bones));
    // The keys run backwards, 3 before 1, to provoke the second report.
    w.Part(DATASET_ANIMTRACK).Add(1, AnimTrackWriter(KEY_LINV).KeyV(3, {}).KeyV(1, {}).Bytes());
    // Drops earlier messages so the searches below see only what this load reports.
    Reports().clear();
    ASSERT_NE(LoadDataset("chars/broken.wii", w.Build()), nullptr);
    const auto* b = static_cast<const BoneArray*>(DB_GetBones(SceneKey("broken")));
    ASSERT_NE(b, nullptr);
    // The load itself succeeds and the entry can still be found, but a refused skeleton is left
    // with no bones.
    EXPECT_EQ(BoneArray_NumBones(b), 0);
    EXPECT_NE(Reports().find("broken.wii"), std::string::npos) << Reports();
    EXPECT_NE(Reports().find("parent out of range at bone 4"), std::string::npos);
    EXPECT_NE(Reports().find("out of order"), std::string::npos);
}

// The death lays the figure down by itself: at its end the head lies near the ground, also with the
// root bone at rest (the person's matrix turns the root, so a fall left to the root's turn would
// leave the dead figure standing, sunk into the ground).
TEST_F(FigureTest, TheDeathLaysTheFigureDownAboutItsHips) {
    ASSERT_NE(LoadDataset("global/global.wii", SampleDisc_GlobalDataset()), nullptr);
    const auto* skel = static_cast<const BoneArray*>(DB_GetBones(SceneKey("figure")));
    const auto* death = static_cast<const SkelAnim*>(DB_GetSkelAnim(SceneKey("figure_death")));
    ASSERT_TRUE(skel && death);
    for (BoneArray*& p : poses)
        ASSERT_NE(p = BoneArray_Clone(skel), nullptr);
    auto anim = std::make_unique<AnimTreeSkelAnim>(nullptr, nullptr);
    anim->SetDestBones(poses[0], poses + 1, 3, nullptr);
    anim->SetAnim(death);
    // Steps half a second past the end without the loop flag, so the pose examined is the final
    // one.
    anim->Update(SkelAnim_Duration(death) + 0.5f);
    ASSERT_EQ(anim->CalcBones(nullptr, 0), 1);
    // Has to come after CalcBones, which would otherwise write over it, and before the matrices
    // are made. With the root's turn set to identity, only the other bones can bring the head
    // down.
    BoneArray_Bone(poses[0], figure_bones::ROOT)->rot = Q_t{0, 0, 0, 1};
    Mtx_t m[kFigureNumBones];
    BoneArray_MakeMtx(poses[0], 0, m, nullptr, 0);
    EXPECT_LT(m[figure_bones::HEAD].m[3][1], 0.5f) << "the head";
    EXPECT_LT(m[figure_bones::NECK].m[3][1], 0.5f) << "the neck";
    // Checks the other end of the body: feet may dip slightly below zero height, but not past
    // -0.3.
    for (int foot : {kLFoot, kRFoot})
        EXPECT_GT(m[foot].m[3][1], -0.3f) << "a foot sunk into the ground";
}
