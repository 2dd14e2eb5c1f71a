// The render manager: the pool and the bins' capacities, the order in which the passes draw the
// bins, the sort orders and their keys, the sub-flag modes, and the fog sets with their fading.
#include <string>
#include <vector>

#include "render/render_pass.h"
#include "tests/render/scene_fixture.h"

namespace {

// What the draw callbacks saw.
struct Drawn {
    int id;
    bool fog;
    bool forcedDepth;
    float fogStart, fogEnd;
};
std::vector<Drawn> gDrawn;

void Record(void* arg) {
    gDrawn.push_back({int(reinterpret_cast<intptr_t>(arg)), glIsEnabled(GL_FOG) != 0,
                      doForceDepthWriteEXT() != 0, glsFogStart, glsFogEnd});
}

void* Id(int id) {
    return reinterpret_cast<void*>(intptr_t(id));
}

std::vector<int> Ids() {
    std::vector<int> ids;
    for (const Drawn& d : gDrawn)
        ids.push_back(d.id);
    return ids;
}

class RenderMgrTest : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        gDrawn.clear();
        // The default camera looks at the origin from (-50, 70.71, 50).
        CameraManager::SetCurrentViewport(0, 0);
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        eye = *CameraManager::GetCamEye();
    }
    // A callback queued at a given distance from the camera (null position: key 0).
    void At(unsigned int bin, int id, float distance, unsigned int sub = 0) {
        V_t p{{eye.x, eye.y, eye.z + distance}};
        RenderObj_AddCB(bin, sub, Record, Id(id), distance >= 0 ? &p : nullptr, 0);
    }
    V_t eye;
};

TEST_F(RenderMgrTest, PassesDrawTheBinsInOrder) {
    // Queued in reverse bin order, one object each; bin 1 is never drawn. The sky domes' bin 2 comes
    // before the opaque world's bin 3, so the world lies over the sky.
    for (int bin = 16; bin >= 0; --bin)
        RenderObj_AddCB(unsigned(bin), 0, Record, Id(bin), nullptr, 0);
    RenderMgr::Render();
    EXPECT_EQ(Ids(), (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    gDrawn.clear();
    RenderMgr::RenderOverlay();
    EXPECT_EQ(Ids(), (std::vector<int>{12, 13, 14, 15, 16}));

    // Fog is on for the world bins with the current set, off in bins 4, 7 and 13 to 15 and after;
    // bin 3 forces depth writes.
    for (int bin : {3, 4, 5, 7, 9})
        RenderObj_AddCB(unsigned(bin), 0, Record, Id(bin), nullptr, 0);
    gDrawn.clear();
    RenderMgr::Render();
    ASSERT_EQ(gDrawn.size(), 5u);
    EXPECT_TRUE(gDrawn[0].fog && gDrawn[0].forcedDepth);
    EXPECT_FLOAT_EQ(gDrawn[0].fogStart, 10);
    EXPECT_FLOAT_EQ(gDrawn[0].fogEnd, 400);
    EXPECT_FALSE(gDrawn[1].fog);
    EXPECT_FALSE(gDrawn[1].forcedDepth);
    EXPECT_TRUE(gDrawn[2].fog);
    EXPECT_FALSE(gDrawn[3].fog);
    EXPECT_TRUE(gDrawn[4].fog);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_FALSE(doForceDepthWriteEXT());
    EXPECT_EQ(glsFogMode, (u32)GX_FOG_PERSP_LIN);
}

TEST_F(RenderMgrTest, PoolAndBinCapacities) {
    // Bin 3 holds 875: the 876th is dropped but takes a pool record.
    for (int i = 0; i < 876; ++i)
        RenderObj_AddCB(3, 0, Record, Id(i), nullptr, 0);
    EXPECT_EQ(RenderMgr::Bin(3)->count, 875);
    EXPECT_EQ(RenderMgr::mpInstance->mCount, 876u);
    for (int i = 0; i < 124; ++i)
        RenderObj_AddCB(9, 0, Record, Id(i), nullptr, 0);
    EXPECT_EQ(RenderMgr::mpInstance->mCount, 1000u);
    RenderObj_AddCB(12, 0, Record, Id(1), nullptr, 0); // the 1001st: refused though bin 12 has room
    EXPECT_EQ(RenderMgr::Bin(12)->count, 0);
    RenderObj_AddCB(17, 0, Record, Id(1), nullptr, 0); // no such bin
    RenderMgr::Render();
    EXPECT_EQ(RenderMgr::Bin(3)->count, 0) << "the world bins are emptied after drawing";
    RenderObj_AddCB(12, 0, Record, Id(1), nullptr, 0);
    EXPECT_EQ(RenderMgr::Bin(12)->count, 0) << "still no pool record before the overlay";
    RenderMgr::RenderOverlay();
    EXPECT_EQ(RenderMgr::mpInstance->mCount, 0u);
    RenderObj_AddCB(12, 0, Record, Id(1), nullptr, 0);
    EXPECT_EQ(RenderMgr::Bin(12)->count, 1);
}

TEST_F(RenderMgrTest, TwoViewportsDrawTheWorldBinsTwiceAndTheOverlayOnce) {
    for (int v = 0; v < 2; ++v) {
        At(3, 3, 10);
        At(13, 13, -1);
        RenderMgr::Render();
    }
    RenderMgr::RenderOverlay();
    EXPECT_EQ(Ids(), (std::vector<int>{3, 3, 13, 13}));
}

TEST_F(RenderMgrTest, BinsSortByDistance) {
    // Bin 9 far to near, bin 3 near to far, bin 5 in queueing order.
    At(9, 1, 20), At(9, 2, -1), At(9, 3, 100), At(9, 4, 50);
    At(3, 11, 20), At(3, 12, -1), At(3, 13, 100), At(3, 14, 50);
    At(5, 21, 100), At(5, 22, 20);
    RenderMgr::Render();
    EXPECT_EQ(Ids(), (std::vector<int>{12, 11, 14, 13, 21, 22, 3, 4, 1, 2}));

    // Keys compare in whole hundredths: 0.005 apart is equal; far apart does not overflow.
    RenderObj a{}, b{};
    RenderObj *pa = &a, *pb = &b;
    a.key = 2.001f, b.key = 2.006f;
    EXPECT_EQ(RenderHdr_Cmp1(&pa, &pb), 0);
    EXPECT_EQ(RenderHdr_Cmp1_Opa(&pa, &pb), 0);
    a.key = 0, b.key = 1.0e12f; // 100 x the difference is far past a 32-bit integer
    EXPECT_GT(RenderHdr_Cmp1(&pa, &pb), 0);
    EXPECT_LT(RenderHdr_Cmp1_Opa(&pa, &pb), 0);
    a.key = 3.0e38f, b.key = -3.0e38f;
    EXPECT_LT(RenderHdr_Cmp1(&pa, &pb), 0);

    // The keys: squared distance to a matrix's translation, and to a position less the radius.
    Mtx_t at;
    PSMTX44Identity(at.m);
    at.m[3][0] = eye.x + 3, at.m[3][1] = eye.y + 4, at.m[3][2] = eye.z;
    RenderObj_AddMtx(9, 0, nullptr, &at);
    V_t p{{eye.x, eye.y + 10, eye.z}};
    RenderObj_AddCB(9, 0, Record, Id(0), &p, 2);
    ObjBin* bin = RenderMgr::Bin(9);
    ASSERT_EQ(bin->count, 2);
    EXPECT_FLOAT_EQ(bin->objs[0]->key, 25);
    EXPECT_FLOAT_EQ(bin->objs[1]->key, 98);
    EXPECT_EQ(bin->objs[1]->cb.second, 0u);
    ObjBin_Flush(bin);
}

TEST_F(RenderMgrTest, SubFlagModes) {
    At(3, 1, 10, 0);
    At(3, 2, 11, RENDEROBJ_FINISH_MOVE);
    At(3, 3, 12, RENDEROBJ_DEATH_SEQ);
    At(3, 4, 13, RENDEROBJ_WORLD);
    RenderMgr::Render();
    EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 4})) << "finishing-move objects are not drawn";
    EXPECT_FALSE(RenderMgr::IsFinishMove());

    gDrawn.clear();
    RenderMgr::mpInstance->mModes |= RENDERMGR_FINISH_MOVE | RENDERMGR_DEATH_SEQ;
    At(3, 1, 10, 0);
    At(3, 2, 11, RENDEROBJ_FINISH_MOVE | RENDEROBJ_DEATH_SEQ);
    At(3, 3, 12, RENDEROBJ_DEATH_SEQ);
    RenderMgr::Render();
    EXPECT_EQ(Ids(), (std::vector<int>{2, 3}));
    EXPECT_TRUE(RenderMgr::IsFinishMove());
}

TEST_F(RenderMgrTest, WithoutAManagerNothingIsQueued) {
    RenderMgr::DestroyRenderMgr();
    RenderObj_AddCB(3, 0, Record, Id(1), nullptr, 0);
    RenderObj_AddMtx(3, 0, nullptr, CameraManager::GetCamToWorldMtx());
    RenderMgr::Render();
    RenderMgr::Update(0.1f);
    EXPECT_TRUE(gDrawn.empty());
}

TEST(RenderFog, SetsFadeTowardTheirTargets) {
    RenderMgr::DestroyRenderMgr();
    RenderMgr::CreateRenderMgr();
    // Set 0 faded to (start 50, end 200) and a colour.
    const V_t grey{{0.5f, 0.5f, 0.5f}}, blue{{0, 0, 1}};
    RenderMgr::SetFog(0, 50, 200, &grey);
    for (int i = 0; i < 10; ++i)
        RenderMgr::Update(0.5f);
    EXPECT_FLOAT_EQ(gFogSets[0].start, 50);
    EXPECT_FLOAT_EQ(gFogSets[0].end, 200);
    EXPECT_NEAR(gFogSets[0].color[0], 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(gFogSets[0].color[3], 1.0f) << "the target alpha is not set";

    // Carried into set 1, which fades from there toward its own target at 300 units a second.
    RenderMgr::SetFog(1, 500, 100, &blue);
    RenderMgr::ChooseFogSet(1, 1);
    EXPECT_EQ(RenderMgr::mpInstance->mFogSet, 1u);
    EXPECT_FLOAT_EQ(gFogSets[1].start, 50);
    EXPECT_FLOAT_EQ(gFogSets[1].end, 200);
    RenderMgr::Update(0.1f);
    EXPECT_FLOAT_EQ(gFogSets[1].start, 80);
    EXPECT_FLOAT_EQ(gFogSets[1].end, 170);
    // The colour closes dt / 0.5 s of the remaining gap each update.
    EXPECT_NEAR(gFogSets[1].color[2], 0.5f + 0.5f * 0.2f, 1e-5f);
    EXPECT_NEAR(gFogSets[1].color[0], 0.5f - 0.5f * 0.2f, 1e-5f);
    RenderMgr::Update(1.0f); // a step past the target stops at it
    EXPECT_FLOAT_EQ(gFogSets[1].start, 380);
    EXPECT_FLOAT_EQ(gFogSets[1].end, 100);
    EXPECT_FLOAT_EQ(gFogSets[1].color[2], 1.0f);
    RenderMgr::Update(1.0f);
    EXPECT_FLOAT_EQ(gFogSets[1].start, 500);

    // Choosing the current set does nothing; without carry the set keeps its own values.
    RenderMgr::ChooseFogSet(1, 1);
    RenderMgr::ChooseFogSet(0, 0);
    EXPECT_FLOAT_EQ(gFogSets[0].start, 50);
    // A faster fade, and a fade time of 0 that closes the gap at once.
    RenderMgr::SetFog(0, 50, 200, &blue);
    RenderMgr::SetFogFadeSpeed(0.25f);
    RenderMgr::Update(0.1f);
    EXPECT_NEAR(gFogSets[0].color[2], 0.5f + 0.5f * 0.4f, 1e-5f);
    RenderMgr::SetFogFadeSpeed(0);
    RenderMgr::Update(0.1f);
    EXPECT_FLOAT_EQ(gFogSets[0].color[2], 1.0f);
    RenderMgr::ChooseFogSet(2, 0); // no such set
    EXPECT_EQ(RenderMgr::mpInstance->mFogSet, 0u);
    RenderMgr::DestroyRenderMgr();
}

} // namespace
