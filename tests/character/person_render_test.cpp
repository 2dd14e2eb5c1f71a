// A person of the sample figure drawn through the render bins: which bin its callbacks go to, the
// view test that decides one frame late, the blob shadow, the shadow map, the switches of what is
// drawn, and the figure on screen where the person stands.
#include <gtest/gtest.h>

#include "character/person_sim.h"
#include "core/components/component_container.h"
#include "objects/zone_properties.h"
#include "render/cam.h"
#include "render/obj_bin.h"
#include "render/mesh3d.h"
#include "render/shadow_map.h"
#include "render/skin_mesh.h"
#include "tests/character/person_state_fixture.h"

namespace person_states {
namespace {

class PersonRenderTest : public PersonStateTest {
  protected:
    void SetUp() override {
        PersonStateTest::SetUp();
        camera = CamGame_New(0, 0, 0);
        camera->cam.distance = 20;
        camera->cam.pitch = 0.2f;
        camera->cam.yaw = 0;
        CamGame_Mtx(camera, &camera->mtx);
        CameraManager::SetNumActiveViewports(1);
        CameraManager::BindCamera(camera, 0);
        CameraManager::SetCurrentViewport(0, 0);
        CameraManager::SetupActiveCamera();
    }
    void TearDown() override {
        EmptyBins();
        PersonStateTest::TearDown();
        CamGame_Delete(camera);
    }

    static int Count(int bin) { return RenderMgr::Bin(bin)->count; }
    // The callbacks filed for p in a bin, with their flags.
    static std::vector<u16> Filed(int bin, const PersonSim* p) {
        std::vector<u16> flags;
        const ObjBin* b = RenderMgr::Bin(bin);
        for (int i = 0; i < b->count; ++i)
            if (b->objs[i]->kind == RENDEROBJ_CALLBACK && b->objs[i]->cb.arg == p)
                flags.push_back(b->objs[i]->subFlags);
        return flags;
    }
    // Drops this frame's render objects without drawing them.
    static void EmptyBins() {
        for (u32 i = 0; i < kRenderBins; ++i)
            if (ObjBin* b = RenderMgr::Bin(int(i))) b->count = 0;
        RenderMgr::mpInstance->mCount = 0;
    }
    static void Place(PersonSim* p, float x) {
        p->mvPos = V_t{{x, 0, 0}};
        p->CalcPlayerMtx();
    }

    CamGame* camera = nullptr;
};

TEST_F(PersonRenderTest, AViewTestDecidesTheNextFrameAndDontCullAlwaysDraws) {
    for (const bool dontCull : {false, true}) {
        SCOPED_TRACE(dontCull ? "never culled" : "culled");
        PersonSim* p = Make();
        if (dontCull) p->SetFlag(PSF_DONT_CULL);
        const auto frame = [&] {
            EmptyBins();
            p->Render();
            return Filed(3, p).size();
        };
        EXPECT_EQ(frame(), 1u);
        EXPECT_FALSE(p->TstFlag(PSF_CULLED));
        Place(p, 1000); // behind the far plane and far off to the side
        EXPECT_EQ(frame(), 1u) << "drawn once more: the test decides the next frame";
        EXPECT_EQ(p->TstFlag(PSF_CULLED), !dontCull);
        EXPECT_EQ(frame(), dontCull ? 1u : 0u);
        Place(p, 1);
        EXPECT_EQ(frame(), dontCull ? 1u : 0u) << "seen again, drawn from the next frame on";
        EXPECT_FALSE(p->TstFlag(PSF_CULLED));
        EXPECT_EQ(frame(), 1u);
        p->Destroy();
        RenderMgr::Render(); // filed before the person ended: its callback draws nothing
    }
}

TEST_F(PersonRenderTest, AlphaAndTranslucentSkinChooseTheAlphaBin) {
    PersonSim* p = Make();
    const struct {
        float alpha;
        int bin;
    } cases[] = {{1.0f, 3}, {0.981f, 3}, {0.98f, 9}, {0.5f, 9}, {0.0f, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        EmptyBins();
        p->SetAlpha(c.alpha);
        EXPECT_FLOAT_EQ(p->GetAlpha(), c.alpha);
        p->Render();
        EXPECT_EQ(Filed(c.bin, p), std::vector<u16>{1});
        EXPECT_TRUE(Filed(c.bin == 3 ? 9 : 3, p).empty());
    }
    // An opaque alpha, but the skin's mesh data is marked translucent.
    p->SetAlpha(1);
    Mesh3dData_Wii* data = p->mpCharacter->mpSkinMesh->GetMesh()->meshData;
    const u32 was = data->flags;
    data->flags |= MESHDATA_TRANSLUCENT;
    EmptyBins();
    p->Render();
    data->flags = was;
    EXPECT_EQ(Filed(9, p).size(), 1u);
    // The death scene adds its flag, also to the shadow-map callback (bin 0).
    p->SetFlag(PSF_RENDER_IN_DEATH_SCENE);
    p->SetShadowType(2);
    EmptyBins();
    p->Render();
    EXPECT_EQ(Filed(3, p), std::vector<u16>{5});
    EXPECT_EQ(Filed(0, p), std::vector<u16>{4});
    p->ClrFlag(PSF_RENDER_IN_DEATH_SCENE);
    EmptyBins();
    p->Render();
    EXPECT_EQ(Filed(0, p), std::vector<u16>{0});
    // Without a Character the alpha is 1 and setting it is ignored.
    Character* c = p->mpCharacter;
    p->mpCharacter = nullptr;
    p->SetAlpha(0.2f);
    EXPECT_FLOAT_EQ(p->GetAlpha(), 1.0f);
    p->mpCharacter = c;
}

TEST_F(PersonRenderTest, MirrorCallbackNeedsTheDescriptorTheZoneAndTheFlag) {
    PersonSim* p = Make();
    PersonSimDesc desc = *p->mpDesc;
    p->mpDesc = &desc;
    MirrorZoneComponent zone(V_t{{0, 0, -2}}, V_t{{0, 0, 1}});
    const struct {
        int mirrorcharacter;
        bool zone, flag;
        size_t filed;
    } cases[] = {{1, true, true, 1}, {0, true, true, 0}, {1, false, true, 0}, {1, true, false, 0}};
    for (const auto& c : cases) {
        desc.mirrorcharacter = c.mirrorcharacter;
        p->SetMirror(c.zone ? &zone : nullptr);
        c.flag ? p->SetFlag(PSF_MIRROR) : p->ClrFlag(PSF_MIRROR);
        EmptyBins();
        p->Render();
        EXPECT_EQ(Filed(4, p).size(), c.filed) << c.mirrorcharacter << c.zone << c.flag;
    }
    p->SetMirror(nullptr);
}

TEST_F(PersonRenderTest, TheWebLineIsFiledInTheWebShotForAPersonInViewOnly) {
    PersonSim* p = Make();
    const auto webLines = [p] {
        int n = 0;
        const ObjBin* b = RenderMgr::Bin(9);
        for (int i = 0; i < b->count; ++i)
            n += b->objs[i]->kind == RENDEROBJ_CALLBACK && b->objs[i]->cb.arg == p &&
                 b->objs[i]->callback == &PersonSim::WebRenderCB;
        return n;
    };
    const struct {
        int state;
        bool culled;
        int filed;
    } cases[] = {{PS_WEBSHOT, false, 1}, {PS_WEBSHOT, true, 0}, {PS_IDLE, false, 0}};
    for (const auto& c : cases) {
        p->mnState = c.state;
        c.culled ? p->SetFlag(PSF_CULLED) : p->ClrFlag(PSF_CULLED);
        EmptyBins();
        p->Render();
        EXPECT_EQ(webLines(), c.filed) << "state " << c.state << " culled " << c.culled;
    }
    p->mnState = PS_IDLE;
}

TEST_F(PersonRenderTest, BlobFadesWithHeightAndVanishesAtOneAboveMaxGroundDist) {
    PersonSim* p = Make();
    PersonSimDesc desc = *p->mpDesc;
    desc.maxgrounddist = 3, desc.scaleX = 2, desc.scaleZ = 1, desc.offsetY = 0.01f;
    p->mpDesc = &desc;
    p->mfBlobOffsetX = 0.1f, p->mfBlobOffsetZ = -0.2f;
    p->SetFlag(PSF_PHYSICS_ACTIVE);
    const struct {
        float height, alpha, size, y;
    } cases[] = {
        {0, 1, 0.7f, 0.01f},         {1, 0.75f, 0.35f, -0.99f},
        {2, 0.5f, 0.7f / 3, -1.99f}, {4, 0, 0.7f / 5, -3.99f}, // 1 + maxgrounddist above the ground: gone
        {6, 0, 0.1f, -5.99f},                                  // and stays gone
        {-0.5f, 1, 0.7f, 0.01f},                               // below the ground: full size at the feet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        p->mfGroundY = 2;
        p->mvPos.y = 2 + c.height;
        PersonSim::BlobShadow b;
        p->CalcBlobShadow(&b);
        EXPECT_NEAR(b.alpha, c.alpha, 1e-5f);
        EXPECT_NEAR(b.halfX, 2 * c.size, 1e-5f);
        EXPECT_NEAR(b.halfZ, c.size, 1e-5f);
        EXPECT_NEAR(b.y, c.y, 1e-5f);
        EXPECT_FLOAT_EQ(b.x, 0.1f);
        EXPECT_FLOAT_EQ(b.z, -0.2f);
    }
    // Without physics the blob sits 0.03 lower.
    p->ClrFlag(PSF_PHYSICS_ACTIVE);
    p->mvPos.y = 2;
    PersonSim::BlobShadow b;
    p->CalcBlobShadow(&b);
    EXPECT_NEAR(b.y, 0.01f - 0.03f, 1e-5f);
}

TEST_F(PersonRenderTest, ShadowTypeTwoOwnsOneMapUntilLeft) {
    PersonSim* p = Make();
    const int before = ShadowMapMgr_GetNumMaps();
    p->SetShadowType(2);
    ShadowMap* map = p->mpShadowMap;
    ASSERT_NE(map, nullptr);
    p->mbShadowLit = 1;
    p->SetShadowType(2);
    EXPECT_EQ(p->mpShadowMap, map) << "the same map is kept";
    EXPECT_EQ(p->mbShadowLit, 1);
    EXPECT_EQ(ShadowMapMgr_GetNumMaps(), before + 1);
    p->SetShadowType(1);
    EXPECT_EQ(p->mpShadowMap, nullptr);
    EXPECT_EQ(ShadowMapMgr_GetNumMaps(), before) << "freed";
    EXPECT_EQ(p->mnShadowType, 1);
    // A fresh map is not drawn into until the frame update has lit it.
    p->SetShadowType(2);
    EXPECT_EQ(p->mbShadowLit, 0);
    ShadowMapMgr_areMapsRendered = 0;
    PersonSim::RenderCreateShadowMapCB(p);
    EXPECT_EQ(ShadowMapMgr_areMapsRendered, 0);
    p->mbShadowLit = 1;
    PersonSim::RenderCreateShadowMapCB(p);
    EXPECT_EQ(ShadowMapMgr_areMapsRendered, 1);
    // Lit, but no map to be had (all in use): nothing is drawn.
    ShadowMapMgr_areMapsRendered = 0;
    ShadowMap* own = p->mpShadowMap;
    p->mpShadowMap = nullptr;
    PersonSim::RenderCreateShadowMapCB(p);
    EXPECT_EQ(ShadowMapMgr_areMapsRendered, 0);
    p->mpShadowMap = own;
    p->SetShadowType(0);
}

// A person casts a shadow once a shadow type is chosen for it (the AI's persons take the blob, the
// player its own map); a fresh person and type 0 cast none.
TEST_F(PersonRenderTest, ChoosingAShadowTypeSwitchesTheShadowOn) {
    PersonSim* p = Make();
    EXPECT_EQ(p->mbShadowEnabled, 0) << "nothing chosen yet";
    const struct {
        int type;
        bool on;
    } cases[] = {{1, true}, {2, true}, {3, true}, {0, false}, {1, true}, {7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        p->SetShadowType(c.type);
        EXPECT_EQ(p->mbShadowEnabled != 0, c.on);
        if (c.type == 3) p->mpShadowMap = nullptr; // a map owned elsewhere: none of its own
    }
    p->SetShadowType(2);
    EXPECT_NE(p->mpShadowMap, nullptr);
    p->SetShadowType(0);
    EXPECT_EQ(p->mpShadowMap, nullptr);
}

TEST_F(PersonRenderTest, DontRenderHidesThePersonItsRightHandWeaponAndAccessoriesOnly) {
    PersonSim* p = Make();
    HookContainer* slots[5];
    for (int i = 0; i < 5; ++i)
        p->mapWeapons[i] = slots[i] = Container();
    HookContainer* accessories[2] = {Container(), Container()};
    for (int i = 0; i < 2; ++i)
        p->maAccessories[i] = {accessories[i], 0, 0, 0};
    p->mnNumAccessories = 2;
    const auto rendering = [](HookContainer* c) {
        return (c->GetFlags() & ComponentContainer::RENDERING) != 0;
    };

    p->SetDontRender(1);
    EXPECT_TRUE(p->TstFlag(PSF_DONT_RENDER));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rendering(slots[i]), i != 1) << "slot " << i;
    for (HookContainer* a : accessories)
        EXPECT_FALSE(rendering(a));
    EmptyBins();
    p->SetShadowType(2);
    p->Render();
    EXPECT_TRUE(Filed(3, p).empty());
    EXPECT_TRUE(Filed(0, p).empty());

    p->SetDontRender(0);
    EXPECT_FALSE(p->TstFlag(PSF_DONT_RENDER));
    for (HookContainer* c : {slots[1], accessories[0], accessories[1]})
        EXPECT_TRUE(rendering(c));
    EmptyBins();
    p->Render();
    EXPECT_EQ(Filed(3, p).size(), 1u);
    p->SetShadowType(0);
    for (auto& w : p->mapWeapons)
        w = nullptr;
    p->mnNumAccessories = 0;
}

// The containers hear the switch while the person walks them: one may take the accessories away
// (itself among them) or end the person.
TEST_F(PersonRenderTest, DontRenderSurvivesAListenerThatRemovesContainersOrEndsThePerson) {
    for (const bool endPerson : {false, true}) {
        SCOPED_TRACE(endPerson ? "ends the person" : "removes the accessories");
        PersonSim* p = Make();
        Mtx_t m;
        PSMTX44Identity(&m);
        // Owned by the person, as carried containers are: released by it.
        auto* right = new HookContainer(&m);
        auto* first = new HookContainer(&m);
        auto* second = new HookContainer(&m);
        p->mapWeapons[1] = right;
        p->maAccessories[0] = {first, 0, 0, 0};
        p->maAccessories[1] = {second, 0, 0, 0};
        p->mnNumAccessories = 2;
        int heard = 0;
        const auto once = [&](std::function<void()> act) {
            return [&heard, act](u32 msg) {
                if (msg == u32(ComponentContainer::kMsgRenderOff) && heard++ == 0) act();
            };
        };
        if (endPerson)
            right->comp.hook = once([p] { p->Destroy(); });
        else
            first->comp.hook = once([p] { p->RemoveAttachedObject(0, 0); });
        p->SetDontRender(1);
        EXPECT_EQ(p->mnNumAccessories, 0);
        EXPECT_EQ(bool(p->mbCreated), !endPerson);
        if (p->mbCreated) {
            p->mapWeapons[1] = nullptr;
            right->Release();
            p->Destroy();
        }
    }
}

TEST_F(PersonRenderTest, TheFigureIsDrawnWhereThePersonStandsAndNotAtLevelOfDetailTwo) {
    PersonSim* p = Make("walker", V_t{{1, 0, 0}});
    Frame(p); // poses and skins the Character
    ASSERT_NE(p->mpCharacter->mpSkinMesh->GetSkin(), nullptr);
    const GXColor bg{90, 90, 90, 255};
    const auto isBg = [&](const Rgba& c) { return c.r == bg.r && c.g == bg.g && c.b == bg.b; };
    const auto draw = [&] {
        ClearEfb(bg);
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        p->Render();
        RenderMgr::Render();
    };
    draw();
    EXPECT_FALSE(isBg(PixelAt(1, 1.3f, 0))) << "the body at the person's place";
    EXPECT_TRUE(isBg(PixelAt(-0.5f, 1.3f, 0)));
    EXPECT_TRUE(isBg(PixelAt(2.5f, 1.3f, 0)));

    // In a mirror zone whose plane stands at x 2.5 the reflection appears at x 4.
    PersonSimDesc desc = *p->mpDesc;
    desc.mirrorcharacter = 1;
    p->mpDesc = &desc;
    MirrorZoneComponent zone(V_t{{2.5f, 0, 0}}, V_t{{1, 0, 0}});
    p->SetMirror(&zone);
    ASSERT_TRUE(p->TstFlag(PSF_MIRROR));
    draw();
    EXPECT_FALSE(isBg(PixelAt(1, 1.3f, 0)));
    EXPECT_FALSE(isBg(PixelAt(4, 1.3f, 0))) << "the reflection";
    EXPECT_TRUE(isBg(PixelAt(2.5f, 1.3f, 0)));

    // Set 2 made to draw like set 0: still nothing at level of detail 2, nor in the mirror.
    Character* c = p->mpCharacter;
    Mesh3dStr* mesh2 = c->mapMesh[2];
    Skin4* skin2 = c->mapSkin[2];
    c->mapMesh[2] = c->mapMesh[0], c->mapSkin[2] = c->mapSkin[0];
    c->mnLod = 2;
    draw();
    EXPECT_TRUE(isBg(PixelAt(1, 1.3f, 0)));
    EXPECT_TRUE(isBg(PixelAt(4, 1.3f, 0)));
    p->SetMirror(nullptr);
    // The preview draws whatever the level of detail: set 2 does draw.
    ClearEfb(bg);
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    RenderObj_AddCB(
        3, 1, [](void* person) { PersonSim::RenderCBForCustomizationUI(static_cast<PersonSim*>(person)); }, p,
        nullptr, 0);
    RenderMgr::Render();
    EXPECT_FALSE(isBg(PixelAt(1, 1.3f, 0)));
    c->mnLod = 0;
    c->mapMesh[2] = mesh2, c->mapSkin[2] = skin2;
}

TEST_F(PersonRenderTest, TheWebLineIsDrawnAcrossItsSpanAndNotForAPersonEndedAfterFiling) {
    PersonSim* p = Make();
    Place(p, -3); // the body out of the way of the line
    PersonSimDesc desc = *p->mpDesc;
    desc.webRadius = 0.2f;
    p->mpDesc = &desc;
    p->mvWebStart = V_t{{0, 1.3f, 0}};
    p->mvWebEnd = V_t{{3, 1.3f, 0}};
    p->mvWebStartCtrl = V_t{{0, 2.3f, 0}};
    p->mvWebEndCtrl = V_t{{3, 2.3f, 0}};
    const GXColor bg{90, 90, 90, 255};
    const auto isBg = [&](const Rgba& c) { return c.r == bg.r && c.g == bg.g && c.b == bg.b; };
    const auto draw = [&](bool end) {
        ClearEfb(bg);
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        p->RenderWebShot();
        if (end) p->Destroy();
        RenderMgr::Render();
        return PixelAt(1.5f, 1.3f, 0);
    };
    EXPECT_FALSE(isBg(draw(false))) << "the line between the hand and its far end";
    EXPECT_TRUE(isBg(draw(true))) << "filed before the person ended: nothing is drawn";
}

} // namespace
} // namespace person_states
