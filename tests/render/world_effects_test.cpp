// The world effects' managers: the decal rings and drips, the tree list and its swaying particles,
// the halo groups, passes and camera history, and the underwater effect's wobbling grid; what they
// draw is read from the graphics layer's immediate-mode buffer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/eng_math.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "render/gl/gl_heat.h"
#include "render/underwater_effect.h"
#include "render/world_effects.h"
#include "tests/render/scene_fixture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

// One vertex as read back from the buffer. Colours are widened to int so that they print as
// numbers and can be compared with a tolerance.
struct Vertex {
    float x, y, z;
    int r, g, b, a;
};

// Gives each test a camera 20 units from the origin, bound to viewport 0 as the single active
// viewport. Tests create the managers they need themselves, and TearDown removes them whether or
// not the test got that far.
class WorldEffects : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        camera = CamGame_New(0, 0, 0);
        camera->cam.distance = 20;
        camera->cam.pitch = 0;
        camera->cam.yaw = 0;
        // The matrix is worked out from distance, pitch and yaw, so it has to be rebuilt after any
        // of them changes, and SetupActiveCamera run again after that. Tests that move the camera
        // repeat these two steps.
        CamGame_Mtx(camera, &camera->mtx);
        CameraManager::SetNumActiveViewports(1);
        CameraManager::BindCamera(camera, 0);
        CameraManager::SetCurrentViewport(0, 0);
        CameraManager::SetupActiveCamera();
    }
    void TearDown() override {
        // These four run after tests that never created the manager, so Destroy has to accept
        // that. The description manager is checked first instead. The camera goes after the
        // managers, and the base fixture last.
        DecalMgr::Destroy();
        TreeMgr::Destroy();
        HaloMgr::Destroy();
        UnderwaterEffect::Destroy();
        if (DescMgr::mpMgr) DescMgr::Destroy();
        CamGame_Delete(camera);
        SceneTest::TearDown();
    }

    // The vertices an immediate-mode drawing writes.
    template <typename F> std::vector<Vertex> Drawn(F draw) {
        // Notes where the buffer stands, runs the drawing and copies what was added since. If the
        // drawing moves on to another vertex set, the loop ends at once and the result is empty,
        // so a drawing should fit into the current set.
        const u16 set = __gl.vertexSet, from = __gl.writePosition;
        draw();
        std::vector<Vertex> out;
        const GLVertexBufferSet& s = __gl.vertexSets[set];
        for (u32 i = from; i < __gl.writePosition && __gl.vertexSet == set; ++i)
            out.push_back({s.positions[3 * i], s.positions[3 * i + 1], s.positions[3 * i + 2], s.colors[4 * i],
                           s.colors[4 * i + 1], s.colors[4 * i + 2], s.colors[4 * i + 3]});
        return out;
    }

    // Halo descriptions: "lamp" with a reflection and a trail, "plain" without either.
    static void HaloDescs() {
        // The halo description type is registered before the XML that uses it is read, and Fixup
        // follows the reading. The ASSERT leaves this helper alone, not the test that called it.
        // The 1 passed to AddXML is the file number that FlushFile takes later.
        DescMgr::Create(64 * 1024);
        HaloDesc_Register();
        const std::string xml =
            "<descriptors>"
            "<halodesc name=\"lamp\"><settings texture=\"glow\" reflectiontexture=\"streak\" "
            "trailtexture=\"trail\" view_angle=\"2\" light_angle=\"2\" fade_max=\"40\" fade_min=\"2\" "
            "fade_size=\"1\" color=\"255 128 0\" radius=\"1\"/></halodesc>"
            "<halodesc name=\"plain\"><settings texture=\"glow\" view_angle=\"2\" light_angle=\"2\" "
            "fade_max=\"40\" fade_min=\"2\" color=\"255 255 255\" radius=\"1\"/></halodesc>"
            "</descriptors>";
        ASSERT_GT(DescMgr::AddXML(xml.data(), int(xml.size()), 1), 0);
        DescMgr::Fixup();
    }

    static RomHalo Halo(const char* desc, float x, float y, float z, float intensity = 1) {
        // Fields not set here stay zero. The manager keeps the address of a halo, not a copy, so
        // the object a test stores the result in must outlive its use by the manager.
        RomHalo h{};
        h.offset = V_t{{x, y, z}};
        h.intensity = intensity;
        h.direction = V_t{{0, 0, 1}};
        h.descId = SceneKey(desc);
        return h;
    }

    // Made in SetUp and deleted in TearDown; tests change it in place.
    CamGame* camera = nullptr;
};

// ---- decals ---------------------------------------------------------------------------------------

const V_t kUp{{0, 1, 0}}, kWall{{1, 0, 0}};

TEST_F(WorldEffects, TheHundredAndFirstMarkOfATextureReplacesTheFirst) {
    DecalMgr::Create();
    const DecalMgr& m = *DecalMgr::GetInstance();
    // Each mark lies one unit further along x, so a mark's centre tells which call made it.
    for (int i = 0; i < 101; ++i) {
        const V_t p{{float(i), 0, 0}};
        DecalMgr::AddDecal(&p, &kUp, nullptr, 1, 7, 0, 0, 0, 0);
    }
    // The ring is full at 100 marks. The 101st wraps to place 0, and the next one will go to place
    // 1.
    EXPECT_EQ(m.GetSlot(0).count, 100);
    EXPECT_EQ(m.GetSlot(0).next, 1);
    // the first mark's place (centred at x = 0) now holds the 101st (at x = 100)
    const DecalMgr::Mark& first = m.GetSlot(0).marks[0];
    // A mark is stored as a corner and two edges, so its centre is the corner plus half of both
    // edges.
    EXPECT_NEAR(first.corner.x + 0.5f * (first.edge0.x + first.edge1.x), 100.0f, 1e-4f);
    EXPECT_NEAR(first.corner.y, 0.015f, 1e-5f) << "lifted off the surface";
    EXPECT_NEAR(first.corner.z + 0.5f * (first.edge0.z + first.edge1.z), 0.0f, 1e-4f);
    const f32* quad = m.SlotVertices(0);
    // Positions take three floats a vertex, so 0 and 6 are the x of the first and third vertices,
    // which are opposite corners; their mean is the centre of the quad.
    EXPECT_NEAR((quad[0] + quad[6]) * 0.5f, 100.0f, 1e-4f) << "its quad too";
}

TEST_F(WorldEffects, ANinthTextureIsDroppedAndFlushKeepsTheSlots) {
    DecalMgr::Create();
    const DecalMgr& m = *DecalMgr::GetInstance();
    const V_t p{{0, 0, 0}};
    for (u32 t = 1; t <= 8; ++t)
        EXPECT_EQ(DecalMgr::AddDecal(&p, &kUp, nullptr, 1, t, 0, 0, 0, 0), 1);
    // The eight slots are taken by textures 1 to 8, and a mark whose texture finds no slot returns
    // 0.
    EXPECT_EQ(DecalMgr::AddDecal(&p, &kUp, nullptr, 1, 9, 0, 0, 0, 0), 0);
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(m.GetSlot(s).texture, u32(s + 1));
        EXPECT_EQ(m.GetSlot(s).count, 1);
    }
    // Flushing empties the rings but does not free the slots, so texture 5 returns to slot 4 and
    // texture 9 is still turned away.
    DecalMgr::Flush();
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(m.GetSlot(s).count, 0);
        EXPECT_EQ(m.GetSlot(s).texture, u32(s + 1)) << "a slot keeps its texture";
    }
    DecalMgr::AddDecal(&p, &kUp, nullptr, 1, 5, 0, 0, 0, 0);
    EXPECT_EQ(m.GetSlot(4).count, 1) << "back to its own slot";
    EXPECT_EQ(DecalMgr::AddDecal(&p, &kUp, nullptr, 1, 9, 0, 0, 0, 0), 0) << "still no free slot";
}

TEST_F(WorldEffects, DripsStartOnlyOnWallsAndRunDownToTheirLimit) {
    DecalMgr::Create();
    const DecalMgr& m = *DecalMgr::GetInstance();
    const V_t p{{0, 2, 0}};
    // Drip texture 2, drip size 0.5 and limit 3 are the same in both calls; the normal is what
    // differs, up for a floor and sideways for a wall.
    DecalMgr::AddDecal(&p, &kUp, nullptr, 1, 1, 2, 0.5f, 1, 3);
    EXPECT_EQ(m.DripCount(), 0) << "a mark on a floor starts no drip";
    DecalMgr::AddDecal(&p, &kWall, nullptr, 1, 1, 2, 0.5f, 1, 3);
    ASSERT_EQ(m.DripCount(), 1);
    // A reference into the manager, so the checks after the updates see the points as they have
    // moved.
    const DecalMgr::Drip& d = m.GetDrip(0);
    EXPECT_FLOAT_EQ(d.limit, 1.0f) << "a limit above 1 is stored as 1";
    EXPECT_EQ(d.texture, 2u);
    // the run direction is straight up or down; its length the drip size
    EXPECT_NEAR(std::fabs(d.points[7].y - d.points[1].y), 0.5f, 1e-4f);
    for (int i = 0; i < 200; ++i)
        DecalMgr::Update(0.05f);
    // the top row moved down until the span reached the limit
    EXPECT_GE(d.points[7].y - d.points[0].y, 1.0f - 1e-3f);
    // The span is allowed to pass the limit by a little, as the step that reaches it is taken
    // whole.
    EXPECT_LT(d.points[7].y - d.points[0].y, 1.0f + 0.05f + 1e-3f);
    EXPECT_FLOAT_EQ(d.points[4].y, d.points[5].y) << "the lower rows stay";
}

// ---- trees ----------------------------------------------------------------------------------------

struct TreeData {
    // The particles are indexed from the head on, up to 2, and the array after it provides the
    // room for the second and third. The two members must stay in this order.
    RomTreeParticles head;
    RomTreeParticle more[2];
};

TreeData Particles(u32 texture) {
    TreeData t{};
    t.head.count = 3;
    t.head.texture = texture;
    // Positions are in sixteenths of a unit, so 16 is a height of 1 and 64 a height of 4. The x
    // step of 32 sets the particles 2 units apart.
    const s16 heights[3] = {0, 16, 64}; // y 0, 1 and 4
    RomTreeParticle* p = t.head.particles;
    for (int i = 0; i < 3; ++i) {
        p[i].x = s16(32 * i);
        p[i].y = heights[i];
        p[i].z = 0;
        p[i].halfWidth = p[i].halfHeight = 2048;
        // 4096 stands for full colour: 1024 is drawn as about 63 and 2048 as about 127 of 255.
        p[i].red = p[i].green = p[i].blue = 4096;
    }
    return t;
}

TEST_F(WorldEffects, ATreeSwaysByTheSquareOfItsParticlesHeights) {
    TreeMgr::Create();
    TreeData data = Particles(SceneKey("leaves"));
    Mtx_t m;
    PSMTX44Identity(&m);
    TreeBase* tree = TreeMgr::AddTree(&m, &data.head);
    ASSERT_NE(tree, nullptr);
    // the centre of each particle's first quad, at sway s, lowest particle first (the sway moves
    // them across, never up)
    auto centres = [&](float clock) {
        // The manager is made anew each time so that its clock starts at zero and the single
        // Update sets it to the wanted value. This also ends the life of trees added before, so
        // the outer tree pointer must not be used after the first call.
        TreeMgr::Destroy();
        TreeMgr::Create();
        TreeBase* t = TreeMgr::AddTree(&m, &data.head);
        TreeMgr::Update(clock);
        const std::vector<Vertex> v = Drawn([&] { t->Render(); });
        std::vector<std::pair<float, float>> yx;
        // Each particle writes 8 vertices. The mean x of the first two is the centre of its quad,
        // and sorting by y puts the results in order of height, whatever order they were drawn in.
        for (size_t i = 0; i + 8 <= v.size(); i += 8)
            yx.push_back({v[i].y, (v[i].x + v[i + 1].x) * 0.5f});
        std::sort(yx.begin(), yx.end());
        std::vector<float> x;
        for (const auto& p : yx)
            x.push_back(p.second);
        return x;
    };
    const std::vector<float> still = centres(3.14159265f / 2); // cos = 0: no sway
    const std::vector<float> swayed = centres(0);             // cos = 1: s = 1 / 343
    ASSERT_EQ(still.size(), 3u);
    ASSERT_EQ(swayed.size(), 3u);
    EXPECT_NEAR(swayed[0] - still[0], 0.0f, 1e-5f) << "height 0 never sways";
    // Taking away the still position leaves the sway alone. Its size is the height squared over
    // 343 at full swing: about 0.0029 for height 1 and 0.0466 for height 4.
    const float one = swayed[1] - still[1], four = swayed[2] - still[2];
    EXPECT_NEAR(one, 1.0f / 343, 1e-5f);
    EXPECT_NEAR(four, 16.0f / 343, 1e-4f) << "height 4 sways 16 times as far as height 1";
    const std::vector<float> again = centres(2 * 3.14159265f);
    EXPECT_NEAR(again[2], swayed[2], 1e-4f) << "the sway repeats every 2 pi seconds";
}

TEST_F(WorldEffects, ATreesLeavesAreDrawnInTheirStoredOrderEachOnce) {
    TreeMgr::Create();
    // the camera level with the tree, 20 units out along +x
    camera->cam.pitch = 3.14159265f / 2;
    camera->cam.yaw = 3.14159265f / 2;
    CamGame_Mtx(camera, &camera->mtx);
    CameraManager::SetupActiveCamera();
    // Confirms that the angles put the eye out along +x, without which near and far particles
    // would not be what the test takes them for.
    ASSERT_GT(CameraManager::GetCamEye()->x, 19.0f);
    // three particles along x, stored middle, far side, near side, told apart by their red
    TreeData data = Particles(1);
    const float xs[3] = {0, -4, 4};
    const int reds[3] = {1024, 2048, 4095};
    for (int i = 0; i < 3; ++i) {
        RomTreeParticle& p = data.head.particles[i];
        p.x = s16(16 * xs[i]), p.y = 0, p.z = 0;
        p.red = s16(reds[i]);
    }
    // Red is scaled by 255 / 4096 and cut to a whole number: 1024 gives 63.75, so 63. The
    // comparison allows 1 either way.
    const int stored[3] = {63, 127, 255}; // the reds as drawn
    // whichever way the tree is turned, and so whichever particle is nearest the camera
    for (float cosine : {1.0f, -1.0f}) {
        Mtx_t m;
        PSMTX44Identity(&m);
        // With -1 in both places the tree is turned half round the y axis, which swaps the
        // particles at x = -4 and x = 4 and so the one nearest the camera.
        m.m[0][0] = m.m[2][2] = cosine;
        TreeBase* tree = TreeMgr::AddTree(&m, &data.head);
        ASSERT_NE(tree, nullptr);
        // A second drawing shows that the first left the stored order as it was.
        for (int frame = 0; frame < 2; ++frame) {
            const std::vector<Vertex> v = Drawn([&] { tree->Render(); });
            ASSERT_EQ(v.size(), 24u) << cosine;
            // The first vertex of particle i is at 8 times i, so its red says which particle was
            // drawn there.
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(v[size_t(8 * i)].r, stored[i], 1) << "turn " << cosine << ", frame " << frame
                                                              << ", particle " << i;
        }
        TreeMgr::RemoveTree(tree);
    }
}

TEST_F(WorldEffects, TreesOfOneTextureStayTogetherAndAnInvisibleTreeDrawsNothing) {
    TreeMgr::Create();
    TreeData a = Particles(1), b = Particles(2), c = Particles(2), d = Particles(3);
    Mtx_t m;
    PSMTX44Identity(&m);
    TreeBase* ta = TreeMgr::AddTree(&m, &a.head);
    TreeBase* tb = TreeMgr::AddTree(&m, &b.head);
    TreeBase* td = TreeMgr::AddTree(&m, &d.head);
    // Texture 2 is already in the middle of the list when this tree comes, so it has to be
    // inserted there rather than added at the end.
    TreeBase* tc = TreeMgr::AddTree(&m, &c.head);
    const TreeMgr& mgr = *TreeMgr::GetInstance();
    ASSERT_EQ(mgr.Count(), 4);
    EXPECT_EQ(mgr.Tree(0), ta);
    EXPECT_EQ(mgr.Tree(1), tc) << "before the mid-list tree of its texture";
    EXPECT_EQ(mgr.Tree(2), tb);
    EXPECT_EQ(mgr.Tree(3), td);
    TreeMgr::RemoveTree(tb);
    EXPECT_EQ(mgr.Count(), 3);
    EXPECT_EQ(mgr.Tree(2), td) << "later trees move down";
    // Built directly and never given to the manager, so removing it must leave the count alone.
    TreeBase stray(&m, &a.head);
    TreeMgr::RemoveTree(&stray); // not in the list: ignored
    EXPECT_EQ(mgr.Count(), 3);

    tc->SetVisible(0);
    // The depth of the matrix stack is noted first, because an invisible tree that pushed without
    // popping would shift whatever is drawn after it.
    const s8 top = __gl.modelView->top;
    EXPECT_TRUE(Drawn([&] { tc->Render(); }).empty());
    EXPECT_EQ(__gl.modelView->top, top) << "pushed and popped";
    tc->SetVisible(1);
    EXPECT_EQ(Drawn([&] { tc->Render(); }).size(), 24u);
}

TEST_F(WorldEffects, EveryTreeIsQueuedOnTheScreenOrOff) {
    TreeMgr::Create();
    TreeData data = Particles(1);
    // The eye is 20 units from the origin, so a point at 1.5 times its position is 10 units behind
    // it.
    const V_t eye = *CameraManager::GetCamEye();
    // the camera looks at the origin from 20 units away
    const V_t back{{eye.x * 1.5f, eye.y * 1.5f, eye.z * 1.5f}};
    const Mtx_t& view = CameraManager::GetActiveCamera()->mtx; // rows: right, up, back, eye
    // Row 0 of the camera matrix is its right axis, so this is 60 units to the side of the point
    // it looks at.
    const V_t side{{60 * view.m[0][0], 60 * view.m[0][1], 60 * view.m[0][2]}}; // far outside the view
    const struct {
        const char* where;
        V_t at;
    } cases[] = {{"before the camera", {{0, 0, 0}}}, {"behind the camera", back}, {"off to the side", side}};
    for (const auto& c : cases) {
        Mtx_t m;
        PSMTX44Identity(&m);
        // Row 3 holds the translation.
        m.m[3][0] = c.at.x, m.m[3][1] = c.at.y, m.m[3][2] = c.at.z;
        TreeBase* tree = TreeMgr::AddTree(&m, &data.head);
        ASSERT_NE(tree, nullptr);
        // The bin is not emptied between cases, so the difference is counted. One entry each time
        // shows that trees are queued without a test against the view.
        const int before = RenderMgr::Bin(3)->count;
        TreeMgr::Render();
        EXPECT_EQ(RenderMgr::Bin(3)->count - before, 1) << c.where;
        TreeMgr::RemoveTree(tree);
    }
}

TEST_F(WorldEffects, TheTreeListHoldsFiveHundred) {
    TreeMgr::Create();
    TreeData a = Particles(1);
    Mtx_t m;
    PSMTX44Identity(&m);
    for (int i = 0; i < TreeMgr::kMaxTrees; ++i)
        ASSERT_NE(TreeMgr::AddTree(&m, &a.head), nullptr);
    // The list is full, so the next tree is refused with a null pointer and a report, and the
    // trees already held stay.
    EXPECT_EQ(TreeMgr::AddTree(&m, &a.head), nullptr);
    EXPECT_NE(Reports().find("500 trees"), std::string::npos) << Reports();
}

// ---- halos ----------------------------------------------------------------------------------------

TEST_F(WorldEffects, AHaloOfIntensityZeroDrawsNoHaloReflectionOrTrail) {
    HaloDescs();
    HaloMgr::Create();
    // Both halos have the same description and so the same passes; intensity is what sets them
    // apart.
    RomHalo lit = Halo("lamp", 0, 0, 0), dark = Halo("lamp", 2, 0, 0, 0);
    const float ground = -1;
    HaloMgr::AddHalo(&lit, nullptr, &ground);
    HaloMgr::AddHalo(&dark, nullptr, &ground);
    HaloMgr::Update(1);
    HaloMgr::Render();
    // The callbacks are called directly here, so each pass can be counted apart. The counts are
    // those of a single halo: 8 vertices for the halo, 4 for the reflection and 28 for the trail.
    EXPECT_EQ(Drawn([] { HaloMgr::RenderCB_Halo(HaloMgr::GetInstance()); }).size(), 8u);
    EXPECT_EQ(Drawn([] { HaloMgr::RenderCB_Reflect(HaloMgr::GetInstance()); }).size(), 4u);
    EXPECT_EQ(Drawn([] { HaloMgr::RenderCB_Trail(HaloMgr::GetInstance()); }).size(), 28u);
    // Changed in the object the manager points to, so it counts in the next drawing without adding
    // the halo again.
    lit.intensity = 0.01f; // any other intensity draws at full colour
    const std::vector<Vertex> v = Drawn([] { HaloMgr::RenderCB_Halo(HaloMgr::GetInstance()); });
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0].r, 255);
    EXPECT_NEAR(v[0].g, 128, 1) << "the colour 255 128 0";
    EXPECT_EQ(v[0].b, 0);
}

// The halo file is flushed under the manager (a script loaded and unloaded it) and another read into the
// freed memory: the halos shown and those added later draw as their descriptions gave them.
TEST_F(WorldEffects, AHaloFileFlushedUnderTheManagerLeavesItsDescriptionsAsTheyWere) {
    HaloDescs();
    HaloMgr::Create();
    RomHalo shown = Halo("lamp", 0, 0, 0), later = Halo("plain", 2, 0, 0);
    const float ground = -1;
    HaloMgr::AddHalo(&shown, nullptr, &ground);
    // Flushed after one halo was added and before the other, which covers a group already in use
    // and one that is first needed later.
    DescMgr::FlushFile(1);
    const std::string xml = "<descriptors><halodesc name=\"other\"><settings texture=\"x\" "
                            "color=\"0 0 255\" radius=\"5\"/></halodesc></descriptors>";
    ASSERT_EQ(DescMgr::AddXML(xml.data(), int(xml.size()), 2), 1);
    // The file that described "plain" is gone by now, yet the halo is accepted, so the manager
    // cannot be relying on the flushed memory.
    EXPECT_EQ(HaloMgr::AddHalo(&later, nullptr, nullptr), 1);
    HaloMgr::Update(1);
    HaloMgr::Render();
    const std::vector<Vertex> v = Drawn([] { HaloMgr::RenderCB_Halo(HaloMgr::GetInstance()); });
    // Two halos of 8 vertices. The first must keep the orange of "lamp" and not take the blue of
    // the file read since.
    ASSERT_EQ(v.size(), 16u);
    EXPECT_EQ(v[0].r, 255);
    EXPECT_NEAR(v[0].g, 128, 1) << "the colour 255 128 0";
    EXPECT_EQ(v[0].b, 0);
    EXPECT_EQ(Drawn([] { HaloMgr::RenderCB_Reflect(HaloMgr::GetInstance()); }).size(), 4u);
}

TEST_F(WorldEffects, AHaloDimsLinearlyCloserThanFiveUnits) {
    HaloDescs();
    HaloMgr::Create();
    // seen from 20, 2.5 and 1 units in front of the eye
    HaloMgr::Frame f;
    ASSERT_TRUE(HaloMgr::CurrentFrame(&f));
    auto ahead = [&](float d) {
        // The back axis points away from the view, so going d along its negative from the eye
        // gives a point d units ahead.
        return Halo("plain", f.eye.x - f.back.x * d, f.eye.y - f.back.y * d, f.eye.z - f.back.z * d);
    };
    RomHalo far = ahead(20), mid = ahead(2.5f), close = ahead(1);
    for (RomHalo* h : {&far, &mid, &close})
        HaloMgr::AddHalo(h, nullptr, nullptr);
    HaloMgr::Update(1);
    HaloMgr::Render();
    const std::vector<Vertex> v = Drawn([] { HaloMgr::RenderCB_Halo(HaloMgr::GetInstance()); });
    // The halos are drawn in the order they were added, so the three start at vertices 0, 8 and
    // 16. Below 5 units the colour is scaled by distance over 5: 2.5 gives 127.5 and 1 gives 51.
    ASSERT_EQ(v.size(), 24u);
    EXPECT_EQ(v[0].r, 255);
    EXPECT_NEAR(v[8].r, 127, 2) << "at 2.5 units, half";
    EXPECT_NEAR(v[16].r, 51, 2) << "at 1 unit, a fifth";
    EXPECT_EQ(Drawn([] { HaloMgr::RenderCB_Reflect(HaloMgr::GetInstance()); }).size(), 0u)
        << "no reflection without a reflection texture";
    EXPECT_EQ(Drawn([] { HaloMgr::RenderCB_Trail(HaloMgr::GetInstance()); }).size(), 0u);
}

TEST_F(WorldEffects, AViewportIndexOfFourOrMoreQueuesNoHalos) {
    HaloDescs();
    HaloMgr::Create();
    RomHalo h = Halo("lamp", 0, 0, 0);
    HaloMgr::AddHalo(&h, nullptr, nullptr);
    HaloMgr::Update(1);
    // Set directly in the camera manager to reach an index with no viewport behind it.
    CameraManager::mpMgr->mCurrentIndex = 4;
    const std::vector<Vertex> v = Drawn([] {
        HaloMgr::Render();
        RenderMgr::Render();
    });
    // With the index put back, the same halo draws its halo, reflection and trail, which shows
    // that the index alone kept the first drawing empty. No update is needed in between.
    CameraManager::mpMgr->mCurrentIndex = 0;
    EXPECT_TRUE(v.empty());
    const std::vector<Vertex> w = Drawn([] {
        HaloMgr::Render();
        RenderMgr::Render();
    });
    // Here the render manager runs the queued passes, so their vertices add up to 40.
    EXPECT_EQ(w.size(), 8u + 4u + 28u);
}

TEST_F(WorldEffects, TheTrailHistoryStartsAtZeroLengthAndFollowsTheCamera) {
    HaloDescs();
    HaloMgr::Create();
    HaloMgr& m = *HaloMgr::GetInstance();
    // After a reset the first frame fills the history with the present camera position, so no
    // sample differs from the newest and the trails have no length.
    HaloMgr::ResetHaloTrailHistory();
    HaloMgr::Update(0.02f);
    HaloMgr::Render();
    for (int k = 0; k < 8; ++k)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(m.NearOffsets(0)[k][c], 0.0f);
            EXPECT_EQ(m.FarOffsets(0)[k][c], 0.0f);
        }
    // the camera moves 1 unit to +x: the sample one step old lies 0.35 behind, toward -x
    camera->cam.target.x += 1;
    CamGame_Mtx(camera, &camera->mtx);
    CameraManager::SetupActiveCamera();
    HaloMgr::Update(0.02f);
    HaloMgr::Render();
    EXPECT_EQ(m.NearOffsets(0)[0][0], 0.0f) << "the newest sample";
    EXPECT_NEAR(m.NearOffsets(0)[1][0], -0.35f, 1e-4f);
    // The oldest sample also dates from before the move, so it lies just as far behind as the one
    // before it: the full step of 1 times 0.35.
    EXPECT_NEAR(m.NearOffsets(0)[7][0], -0.35f, 1e-4f);
    EXPECT_EQ(m.HistoryIndex(1), 0) << "another viewport keeps its own history";
}

TEST_F(WorldEffects, RemovingAMiddleHaloMovesTheLastIntoItsPlace) {
    HaloDescs();
    HaloMgr::Create();
    RomHalo a = Halo("lamp", 0, 0, 0), b = Halo("lamp", 1, 0, 0), c = Halo("lamp", 2, 0, 0);
    for (RomHalo* h : {&a, &b, &c})
        EXPECT_EQ(HaloMgr::AddHalo(h, nullptr, nullptr), 1);
    HaloGroup* g = HaloMgr::GetInstance()->FindGroup(SceneKey("lamp"));
    ASSERT_NE(g, nullptr);
    // The gap is closed by the last entry, so order within a group is not kept and an index does
    // not stay with its halo.
    HaloMgr::RemoveHalo(&b);
    ASSERT_EQ(g->Count(), 2);
    EXPECT_EQ(g->Entry(0)->halo, &a);
    EXPECT_EQ(g->Entry(1)->halo, &c);
    HaloMgr::RemoveHalo(&b); // not held: nothing changes
    EXPECT_EQ(g->Count(), 2);
    // No description has this name, so there is no group for the halo and adding it returns 0.
    RomHalo unknown = Halo("nosuch", 0, 0, 0);
    EXPECT_EQ(HaloMgr::AddHalo(&unknown, nullptr, nullptr), 0);
    // a group holds 192
    std::vector<RomHalo> many(HaloGroup::kMaxHalos, Halo("plain", 0, 0, 0));
    // The vector got its full size when it was made. It must not grow while the manager holds the
    // addresses of its elements.
    for (RomHalo& h : many)
        EXPECT_EQ(HaloMgr::AddHalo(&h, nullptr, nullptr), 1);
    // The halo past the 192nd is refused with a report. The "lamp" halos do not count here, as
    // they sit in a group of their own.
    RomHalo extra = Halo("plain", 0, 0, 0);
    EXPECT_EQ(HaloMgr::AddHalo(&extra, nullptr, nullptr), 0);
    EXPECT_NE(Reports().find("192 halos"), std::string::npos) << Reports();
}

// A halo seen in the picture: it shows at its lamp, and a box in front of the lamp hides it.
struct Occluder {
    // The four corners in world space. Drawing happens when the render manager runs its queue, so
    // the object passed as the argument has to live until then.
    float c[4][3];
    static void Draw(void* arg) {
        auto* o = static_cast<Occluder*>(arg);
        // Texture and blending are off so that the quad comes out in its plain colour, and culling
        // is off so that the winding of the corners does not matter. Culling is turned on again at
        // the end.
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glColor4ub(90, 90, 100, 255);
        glBegin(GX_QUADS);
        for (auto& v : o->c)
            glVertex3f(v[0], v[1], v[2]);
        glEnd();
        glEnable(GL_CULL_FACE);
    }
};

TEST_F(WorldEffects, AHaloShowsAtItsLampAndHidesBehindABox) {
    DatasetWriter w;
    // A white texture under the name the description uses, so the colour seen is that of the halo
    // alone.
    w.Part(DATASET_TEXTURE).Add(SceneKey("glow"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 255, 255), {}));
    ASSERT_NE(LoadDataset("sets/glow", w.Build()), nullptr);
    HaloDescs();
    HaloMgr::Create();
    FarFog();
    HaloMgr::Frame f;
    ASSERT_TRUE(HaloMgr::CurrentFrame(&f));
    auto ahead = [&](float d, int k) { return (&f.eye.x)[k] - (&f.back.x)[k] * d; };
    RomHalo lamp = Halo("plain", ahead(20, 0), ahead(20, 1), ahead(20, 2));
    HaloMgr::AddHalo(&lamp, nullptr, nullptr);
    Occluder box{};
    // Offsets along the camera's right and up axes. They make a 4 by 4 quad facing the camera at
    // 10 units, halfway to the lamp, which it covers from the eye.
    const float corner[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            box.c[i][k] = ahead(10, k) + f.camToWorld[0][k] * corner[i][0] + f.camToWorld[1][k] * corner[i][1];
    // Draws one whole frame from a cleared picture, so the second frame shows nothing left over
    // from the first.
    auto frame = [&](bool withBox) {
        ClearEfb({10, 10, 20, 255});
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        HaloMgr::Update(1.0f / 60);
        HaloMgr::Render();
        if (withBox) RenderObj_AddCB(3, 0, Occluder::Draw, &box, nullptr, 0.0f);
        RenderMgr::Render();
        glState_Commit();
    };
    frame(false);
    const Rgba at = PixelAt(lamp.offset.x, lamp.offset.y, lamp.offset.z);
    EXPECT_GT(at.r, 200) << "the halo shows at its lamp";
    EXPECT_GT(at.g, 200);
    // beyond its radius the night stays dark
    const Rgba off = PixelAt(lamp.offset.x + 6 * f.right.x, lamp.offset.y + 6 * f.right.y, lamp.offset.z + 6 * f.right.z);
    // The point is 6 units to the right of a halo of radius 1, so the clear colour is expected
    // unchanged.
    EXPECT_TRUE(Near(off, {10, 10, 20, 255}));
    frame(true);
    // The exact colour of the quad, with no light of the halo added to it.
    EXPECT_TRUE(Near(PixelAt(lamp.offset.x, lamp.offset.y, lamp.offset.z), {90, 90, 100, 255}))
        << "hidden behind the box";
}

// A heat quad in the world samples the frame at its own place on the screen.
TEST_F(WorldEffects, AHeatQuadInTheWorldShowsWhatLiesBehindIt) {
    HaloMgr::Frame f;
    ASSERT_TRUE(HaloMgr::CurrentFrame(&f));
    // Gives the point d units ahead of the eye, r to the right and u up, so the scene is laid out
    // as the camera sees it.
    auto at = [&](float d, float r, float u, float* out) {
        for (int k = 0; k < 3; ++k)
            out[k] = (&f.eye.x)[k] - (&f.back.x)[k] * d + f.camToWorld[0][k] * r + f.camToWorld[1][k] * u;
    };
    ClearEfb({0, 0, 0, 255});
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    auto wall = [&](float r0, float r1, float u0, float u1, u8 red, u8 green, u8 blue) {
        float c[4][3];
        // The walls stand at 30 units, behind the quad at 20, with corners given in order around
        // the edge.
        at(30, r0, u0, c[0]), at(30, r1, u0, c[1]), at(30, r1, u1, c[2]), at(30, r0, u1, c[3]);
        glColor4ub(red, green, blue, 255);
        glBegin(GX_QUADS);
        for (auto& v : c)
            glVertex3fv(v);
        glEnd();
    };
    // red left, blue upper right, yellow lower right
    wall(-40, 0, -20, 20, 200, 40, 40);
    wall(0, 40, 0, 20, 90, 120, 150);
    wall(0, 40, -20, 0, 220, 200, 30);
    float quad[12];
    // The quad spans 2 to 6 units to the right and 1 to 5 up, wholly in front of the blue wall.
    at(20, 2, 1, quad), at(20, 6, 1, quad + 3), at(20, 6, 5, quad + 6), at(20, 2, 5, quad + 9);
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glEffectResetFrameBufferEXT();
    // The frame is copied after the walls are drawn and before the quad, which samples this copy.
    // An earlier copy would not hold the walls.
    glEffectAcquireFameBufferEXT();
    wglSetupIndirectTexturing();
    glEffectRenderHeatQuadEXT(quad, 0);
    wglResetIndirectTexturing();
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glState_Commit();
    float centre[3];
    // The middle of the quad. The line from the eye through (4, 3) at 20 units meets the walls at
    // (6, 4.5), which is blue. Sampling upside down would give yellow, and mirrored sampling red.
    at(20, 4, 3, centre);
    EXPECT_TRUE(Near(PixelAt(centre[0], centre[1], centre[2]), {90, 120, 150, 255}, 3));
    // This point and the next lie outside the quad and must keep the colour of the wall behind
    // them.
    at(20, 4, -3, centre);
    EXPECT_TRUE(Near(PixelAt(centre[0], centre[1], centre[2]), {220, 200, 30, 255}, 3));
    at(20, -4, 0, centre);
    EXPECT_TRUE(Near(PixelAt(centre[0], centre[1], centre[2]), {200, 40, 40, 255}, 3));
}

// ---- the underwater effect ------------------------------------------------------------------------

TEST_F(WorldEffects, UnderwaterGridWobblesWithinTheFrameCopy) {
    // A fixed seed makes the grid's random offsets the same on each run.
    eng::srand(7);
    UnderwaterEffect* e = UnderwaterEffect::Create();
    EXPECT_EQ(UnderwaterEffect::Create(), e) << "creating it twice keeps the first";
    const float dt = 0.001f;
    e->Update(dt);
    const f32* uv = e->TexCoords();
    const f32* o = e->Offsets();
    int withZero = -1;
    // The grid has 16 by 12 vertices. The loops leave out the outermost ones, whose coordinates
    // are not compared with this formula.
    for (int j = 1; j < 11; ++j)
        for (int i = 1; i < 15; ++i) {
            const int k = j * 16 + i;
            const float ox = o[2 * k], oy = o[2 * k + 1];
            // At rest u is i / 15 and v runs down from 1 as j / 11 grows. Just after the start the
            // shift falls almost wholly on u: for i = 3 and oy = 0 it gives 0.2 + 0.0025 = 0.2025.
            EXPECT_NEAR(uv[2 * k], float(i) / 15 + (0.002f * oy + 0.0025f), 1e-4f) << "u: almost the full shift";
            EXPECT_NEAR(uv[2 * k + 1], 1 - float(j) / 11, 1e-4f) << "v: almost unshifted";
            // Remembers the first vertex whose first offset is zero. If there is none the index
            // stays -1 and the last check on the grid is skipped.
            if (ox == 0.0f && withZero < 0) withZero = k;
        }
    // Runs the effect for 18.5 seconds, long enough for the vertices to drift apart in phase.
    for (int s = 0; s < 500; ++s)
        e->Update(0.037f);
    // Here the border counts too: a coordinate outside 0 to 1 would sample beyond the edge of the
    // frame copy.
    for (int k = 0; k < UnderwaterEffect::kVertices; ++k) {
        EXPECT_GE(uv[2 * k], 0.0f);
        EXPECT_LE(uv[2 * k], 1.0f);
        EXPECT_GE(uv[2 * k + 1], 0.0f);
        EXPECT_LE(uv[2 * k + 1], 1.0f);
    }
    if (withZero >= 0) {
        const int i = withZero % 16;
        // The first offset acts as the rate of the wobble, so a vertex where it is 0 has the same
        // u after 500 updates as after the first.
        EXPECT_NEAR(uv[2 * withZero], float(i) / 15 + 0.002f * o[2 * withZero + 1] + 0.0025f, 1e-4f)
            << "ox = 0 keeps a constant shift";
    }
    // drawn: the frame copy over the screen the right way up (blue above, red below)
    ClearEfb({30, 90, 160, 255});
    PixelOrtho();
    glDisable(GL_TEXTURE_2D);
    glColor4ub(200, 40, 40, 255);
    // Covers the lower part of the screen, as y runs up from the bottom here, while Pixel counts
    // rows from the top: row 420 falls in the red and row 100 in the blue. An upside-down copy
    // would swap the two.
    Quad(0, 0, 640, 200);
    glState_Commit();
    // This queues the effect, and the render manager then draws it over the committed picture.
    e->Render();
    RenderMgr::Render();
    EXPECT_TRUE(Near(Pixel(320, 100), {30, 90, 160, 255}, 3));
    EXPECT_TRUE(Near(Pixel(320, 420), {200, 40, 40, 255}, 3));
}

} // namespace
