// The halo, tree, decal and shadow components: the halo's fades and its reflection's ground, the
// tree switched on and off with its texture held, the decal's fade (drawn: it lands on the ground
// where it was placed and fades), and the blob shadow on the ground below.
#include "core/rom_instance.h"
#include "core/script/desc_mgr.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "render/components/decal_component.h"
#include "render/components/halo_component.h"
#include "render/components/shadow_component.h"
#include "render/components/tree_component.h"
#include "render/world_effects.h"
#include "tests/render/components/component_scene_fixture.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

// Tests four components that put effects into the world: halos, trees, decals and blob shadows.
// The fixture creates the descriptor, halo and tree managers, and the tests place a container,
// send it messages and step the component factory. State is mostly read from the component or its
// manager, while two decal tests draw a frame and read pixels back. Persistence is checked next to
// messages, since both can switch an effect on or off. Containers must be destroyed before the
// managers, because the components' halos and trees are entries in them.
class WorldEffectComponents : public ComponentScene {
  protected:
    // The halo descriptor type is registered before the XML that uses it is added, and the fixup
    // runs once the XML is in. Halo components in the tests name "lamp" as their type, so this
    // must be complete before a container is placed.
    void SetUp() override {
        ComponentScene::SetUp();
        HaloComponentFactoryForceLink();
        TreeComponentFactoryForceLink();
        DecalComponentFactoryForceLink();
        ShadowComponentFactoryForceLink();
        DescMgr::Create(64 * 1024);
        HaloDesc_Register();
        const std::string xml = "<descriptors><halodesc name=\"lamp\"><settings texture=\"glow\" "
                                "reflectiontexture=\"streak\" radius=\"1\" fade_max=\"40\"/></halodesc>"
                                "</descriptors>";
        ASSERT_GT(DescMgr::AddXML(xml.data(), int(xml.size()), 1), 0);
        DescMgr::Fixup();
        HaloMgr::Create();
        TreeMgr::Create();
    }
    void TearDown() override {
        ComponentScene::TearDown(); // the containers go first
        TreeMgr::Destroy();
        HaloMgr::Destroy();
        DescMgr::Destroy();
        // The fixture does not create a physics world itself; the shadow test does. Destroying it
        // here also covers a test that stopped early on a failed assertion.
        if (HavokPhysics::GetWorld()) HavokPhysics::Destroy();
    }

    // Passes a null container through as a null component, so a single assertion on the result can
    // catch either. The cast relies on the type id lookup returning a T.
    template <typename T> static T* Of(ComponentContainer* c) {
        return c ? static_cast<T*>(c->GetComponentByType(int(T::kTypeId))) : nullptr;
    }
    // Writes the same matrix as the local and the component matrix, so both give the new place
    // without a container update in between.
    static void MoveTo(ComponentContainer* c, const Mtx_t& m) {
        c->SetLocalMtx(&m);
        c->SetCompMtx(&m);
        c->ClearMtxSetFlag();
    }
    // Updates the whole component factory n times, not just the container passed in, which is
    // named at the call for the reader and otherwise unused. The time that passes is n * dt, so
    // Step(c, 0.1f, 6) runs 0.6 s.
    static void Step(ComponentContainer* c, float dt, int n = 1) {
        for (int i = 0; i < n; ++i)
            ComponentFactoryMgr::Update(dt);
        (void)c;
    }
};

// ---- halo -----------------------------------------------------------------------------------------

TEST_F(WorldEffectComponents, HaloFadesAndFollowsTheContainersRendering) {
    Archetype("lamp", {{"glow", "halo",
                        {{"isactive", {"int", "0"}},
                         {"startmessage", {"crc32", "lamp_on"}},
                         {"stopmessage", {"crc32", "lamp_off"}},
                         {"type", {"crc32", "lamp"}}}}});
    ComponentContainer* c = Place("lamp_1", "lamp", "nomesh", 0, 3, 0);
    ASSERT_NE(c, nullptr);
    HaloComponent* h = Of<HaloComponent>(c);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->Halo(), nullptr);
    // Dark at first because isactive is 0. The halo is still created and counted in its group, so
    // on and off change its intensity and not its membership.
    EXPECT_EQ(h->Halo()->intensity, 0.0f);
    ASSERT_NE(HaloMgr::GetInstance()->FindGroup(ItemKey("lamp")), nullptr);
    EXPECT_EQ(HaloMgr::GetInstance()->FindGroup(ItemKey("lamp"))->Count(), 1);

    c->SendMsg(int(ItemKey("lamp_on")), 0);
    // A fade runs at 2 per second, so two updates of 0.1 s add 0.2 each and reach 0.4. The same
    // time after the stop message brings it back to 0, as it falls from 0.4 and not from 1.
    Step(c, 0.1f, 2);
    EXPECT_NEAR(h->Halo()->intensity, 0.4f, 1e-4f);
    // switched off while fading in: down from where it is at 2 per second, under half a second
    c->SendMsg(int(ItemKey("lamp_off")), 0);
    Step(c, 0.1f, 2);
    EXPECT_NEAR(h->Halo()->intensity, 0.0f, 1e-4f);

    c->SendMsg(int(ItemKey("lamp_on")), 0);
    // 0.6 s at 2 per second would give 1.2, and the intensity is held at exactly 1.
    Step(c, 0.1f, 6);
    EXPECT_EQ(h->Halo()->intensity, 1.0f);
    c->SendMsg(int(ItemKey("lamp_on")), 0); // already on: stays at 1
    Step(c, 0.1f);
    EXPECT_EQ(h->Halo()->intensity, 1.0f);
    c->EnableRendering(0);
    // At the fade rate 0.01 s would change the intensity by just 0.02. Reaching 0 here, and 1
    // again below, shows that switching the rendering bypasses the fade.
    Step(c, 0.01f);
    EXPECT_EQ(h->Halo()->intensity, 0.0f) << "render-off hides an on halo at once";
    c->EnableRendering(1);
    Step(c, 0.01f);
    EXPECT_EQ(h->Halo()->intensity, 1.0f) << "render-on shows it at once";
    c->SendMsg(int(ItemKey("lamp_off")), 0);
    // One second is twice what a full fade-out needs, so the halo is at 0 before rendering is
    // enabled again. The enable must not light a halo that was switched off by message.
    Step(c, 1);
    c->EnableRendering(1);
    Step(c, 0.01f);
    EXPECT_EQ(h->Halo()->intensity, 0.0f) << "nothing for an off halo";

    // persistence: the on flag
    u32 word = 7;
    h->PersistenceSave(&word);
    EXPECT_EQ(word, 0u);
    // The group itself stays in the manager when its last halo goes, so it can still be looked up
    // and asked for its count.
    ComponentContainerMgr::DestroyContainer(c);
    EXPECT_EQ(HaloMgr::GetInstance()->FindGroup(ItemKey("lamp"))->Count(), 0) << "removed with its component";
}

TEST_F(WorldEffectComponents, AMovingHaloWithAReflectionOverEmptySpaceStands502Below) {
    Archetype("lamp", {{"glow", "halo", {{"isactive", {"int", "1"}}, {"type", {"crc32", "lamp"}}}}});
    ComponentContainer* c = Place("lamp_2", "lamp", "nomesh", 1, 4, 2);
    ASSERT_NE(c, nullptr);
    HaloComponent* h = Of<HaloComponent>(c);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->ReflectionHeight(), 0.0f) << "not movable: the height set at start-up";
    // The reflection's height is worked out again once the container is movable and has been
    // updated. With nothing below, it is a world height of 4 - 5.02 = -1.02, not a distance from
    // the halo.
    c->EnableMovable();
    Step(c, 0.016f);
    EXPECT_NEAR(h->ReflectionHeight(), 4 - 5.02f, 1e-4f);
    EXPECT_NEAR(h->HaloMtx().m[3][0], 1.0f, 1e-5f);
}

// ---- tree -----------------------------------------------------------------------------------------

TEST_F(WorldEffectComponents, ATreeComponentSwitchesItsTreeAndSavesItsState) {
    Archetype("tree", {{"t", "tree",
                        {{"isactive", {"int", "1"}},
                         {"createmessage", {"crc32", "grow"}},
                         {"destroymessage", {"crc32", "fell"}}}}});
    // The instance is written by hand because it has to carry tree particles, which the instance
    // behind Place() in the last part of this test lacks. Two sets of eight numbers make the two
    // particles counted below.
    RomInstanceWriter w;
    w.key = ItemKey("tree_1");
    w.archetype = ItemKey("tree");
    w.Tree(ItemKey("leaves"), {{0, 16, 0, 2048, 4096, 4096, 4096, 2048}, {16, 32, 0, 2048, 4096, 4096, 4096, 2048}});
    DatasetWriter ds;
    ds.Part(DATASET_INSTANCE).Add(w.key, w.Take());
    ds.Part(DATASET_TEXTURE).Add(ItemKey("leaves"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 40, 160, 40), {}));
    ASSERT_NE(env->LoadDataset("inst/tree_1", ds.Build()), nullptr);
    RomInstanceStr* e = RomInstanceStr::Create(ItemKey("tree_1"), 0, 0);
    ASSERT_NE(e, nullptr);
    instances.push_back(e);
    Mtx_t m;
    PSMTX44Identity(&m);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, e, 0, 1, nullptr);
    ASSERT_NE(c, nullptr);
    TreeComponent* t = Of<TreeComponent>(c);
    ASSERT_NE(t, nullptr);
    // Applies the start-up state, so isactive 1 brings the tree into being. The checks on the
    // tree, its texture and the manager's count follow this call.
    t->PersistenceReset();
    ASSERT_NE(t->Tree(), nullptr);
    EXPECT_NE(t->TextureRef(), nullptr) << "its texture is held";
    EXPECT_EQ(TreeMgr::GetInstance()->Count(), 1);
    EXPECT_EQ(t->Tree()->GetParticles()->count, 2u);
    u32 word = 0;
    t->PersistenceSave(&word);
    // The state is saved as a big-endian word and has to be read as one. The 0 loaded next has the
    // same bytes in either order, so it needs no conversion.
    EXPECT_EQ(ReadBE32(&word), 1u);
    word = 0;
    t->PersistenceLoad(&word);
    EXPECT_EQ(t->Tree(), nullptr);
    EXPECT_EQ(t->TextureRef(), nullptr) << "its texture is released";
    EXPECT_EQ(TreeMgr::GetInstance()->Count(), 0);
    t->Render(1); // off: nothing to cull
    // The tree and its texture were let go by the load above, so this message has to build them
    // anew and not just unhide something.
    c->SendMsg(int(ItemKey("grow")), 0);
    ASSERT_NE(t->Tree(), nullptr);
    // culled each frame against the viewport: the camera looks at the origin
    t->Render(1);
    EXPECT_TRUE(t->Tree()->IsVisible());
    // Moving the target alone changes nothing yet: the camera matrix is computed from it, and the
    // camera is then set up as the active one. Render() culls against that, so both calls must
    // come before it.
    camera->cam.target.x += 300; // looking at a place far off
    CamGame_Mtx(camera, &camera->mtx);
    CameraManager::SetupActiveCamera();
    t->Render(1);
    EXPECT_FALSE(t->Tree()->IsVisible());
    c->SendMsg(int(ItemKey("fell")), 0);
    EXPECT_EQ(TreeMgr::GetInstance()->Count(), 0);

    // an instance without tree particles never shows a tree
    Archetype("bare", {{"t", "tree", {{"isactive", {"int", "1"}}}}});
    ComponentContainer* bare = Place("bare_1", "bare", "nomesh");
    ASSERT_NE(bare, nullptr);
    Of<TreeComponent>(bare)->PersistenceReset();
    EXPECT_EQ(Of<TreeComponent>(bare)->Tree(), nullptr);
}

// ---- decal ----------------------------------------------------------------------------------------

const char* kFlat = "flat";

TEST_F(WorldEffectComponents, ADecalFadingOnCreateIsHalfGoneAfterOneSecondAndDeadAfterTwo) {
    Archetype("scorch", {{"d", "decal",
                          {{"isfadeoncreate", {"int", "1"}},
                           {"texture", {"crc32", "white"}},
                           {"vertcolor", {"int", "-1"}},
                           {"createmessage", {"crc32", "burn"}},
                           {"destroymessage", {"crc32", "wipe"}},
                           {"fadeoutmessage", {"crc32", "fade"}},
                           {"fadetime", {"float", "2"}},
                           {"decalsize", {"float", "1"}}}}});
    ComponentContainer* c = Place("scorch_1", "scorch", kFlat);
    ASSERT_NE(c, nullptr);
    DecalComponent* d = Of<DecalComponent>(c);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->IsAlive());
    // The timer is compared with its own earlier value, so the test does not depend on what a dead
    // decal's timer holds. A fade message must leave it as it was.
    const float timer = d->Timer();
    c->SendMsg(int(ItemKey("fade")), 0); // to a dead decal: nothing
    EXPECT_EQ(d->Timer(), timer);
    c->SendMsg(int(ItemKey("burn")), 0);
    EXPECT_TRUE(d->IsAlive());
    EXPECT_FLOAT_EQ(d->GetFadeAlphaValue(), 1.0f) << "fully visible when created";
    // The timer counts down from the fade time, 2 - 0.5 = 1.5. If the second fade message were
    // obeyed it would go back to 2, and the decal would last longer than its two seconds.
    Step(c, 0.5f);
    c->SendMsg(int(ItemKey("fade")), 0); // a second fade-out is ignored
    EXPECT_FLOAT_EQ(d->Timer(), 1.5f);
    // Alpha is the time left over the fade time: 1.0 / 2 = 0.5.
    Step(c, 0.5f);
    EXPECT_NEAR(d->GetFadeAlphaValue(), 0.5f, 1e-5f) << "half transparent after a second";
    // The steps add up to 1.99 s here and 2.01 s after the next one, so the end of the fade is
    // checked from both sides. Landing on exactly 2 would leave the result to float rounding.
    Step(c, 0.99f);
    EXPECT_TRUE(d->IsAlive());
    Step(c, 0.02f);
    EXPECT_FALSE(d->IsAlive()) << "dead just after two seconds";
    EXPECT_TRUE(d->IsDead());

    // the destroy message removes it at once; persistence keeps alive and not fading
    c->SendMsg(int(ItemKey("burn")), 0);
    u32 word = 9;
    d->PersistenceSave(&word);
    EXPECT_EQ(word, 0u) << "a fading decal is not saved as alive";
    c->SendMsg(int(ItemKey("wipe")), 0);
    EXPECT_FALSE(d->IsAlive());
    EXPECT_EQ(d->Timer(), 0.0f);
}

// A create message to a decal in mid fade shows it whole again, and the fade that follows (a fade-out
// message, or at once with isfadeoncreate) runs its whole length from full alpha.
TEST_F(WorldEffectComponents, ADecalCreatedAgainInMidFadeStartsItsNextFadeWhole) {
    // Covers both ways into a fade: with "0" the test sends the fade message itself, with "1" the
    // create message starts the fade. Apart from that, both runs expect the same alpha at the same
    // times.
    for (const char* onCreate : {"0", "1"}) {
        SCOPED_TRACE(std::string("isfadeoncreate ") + onCreate);
        const std::string name = std::string("mark_") + onCreate;
        Archetype(name.c_str(), {{"d", "decal",
                                  {{"isfadeoncreate", {"int", onCreate}},
                                   {"vertcolor", {"int", "-1"}},
                                   {"createmessage", {"crc32", "burn"}},
                                   {"fadeoutmessage", {"crc32", "fade"}},
                                   {"fadetime", {"float", "2"}},
                                   {"decalsize", {"float", "1"}}}}});
        ComponentContainer* c = Place((name + "_1").c_str(), name.c_str(), kFlat);
        ASSERT_NE(c, nullptr);
        DecalComponent* d = Of<DecalComponent>(c);
        ASSERT_NE(d, nullptr);
        const bool fadesOnCreate = onCreate[0] == '1';
        c->SendMsg(int(ItemKey("burn")), 0);
        if (!fadesOnCreate) c->SendMsg(int(ItemKey("fade")), 0);
        // 0.5 s of a 2 s fade leaves 1.5 / 2 = 0.75. The second create message arrives in this
        // state, and nothing of the elapsed half second may carry over.
        Step(c, 0.5f);
        EXPECT_NEAR(d->GetFadeAlphaValue(), 0.75f, 1e-5f) << "a quarter into its fade";
        c->SendMsg(int(ItemKey("burn")), 0);
        if (!fadesOnCreate) {
            EXPECT_FLOAT_EQ(d->GetFadeAlphaValue(), 1.0f) << "shown whole";
            c->SendMsg(int(ItemKey("fade")), 0);
        }
        EXPECT_FLOAT_EQ(d->GetFadeAlphaValue(), 1.0f) << "the new fade starts from full alpha";
        Step(c, 1.0f);
        EXPECT_NEAR(d->GetFadeAlphaValue(), 0.5f, 1e-5f) << "half gone a second later";
        // 1.9 s into the new fade, 0.1 s is left and the decal lives. If the first fade's timer
        // had been kept, with 1.5 s on it, the decal would be dead by now.
        Step(c, 0.9f);
        EXPECT_TRUE(d->IsAlive()) << "alive until its whole fade has run";
        Step(c, 0.2f);
        EXPECT_FALSE(d->IsAlive());
    }
}

// A decal in mid fade that is reset (made to exist at start-up) or loaded as standing stands whole, and
// a fade-out that follows runs its whole length.
TEST_F(WorldEffectComponents, ADecalResetOrLoadedInMidFadeStandsWholeAndFadesItsWholeLength) {
    Archetype("stain", {{"d", "decal",
                         {{"vertcolor", {"int", "-1"}},
                          {"createmessage", {"crc32", "burn"}},
                          {"fadeoutmessage", {"crc32", "fade"}},
                          {"fadetime", {"float", "2"}},
                          {"decalsize", {"float", "1"}},
                          {"isactivestartup", {"int", "1"}}}}});
    // Two ways back to a standing decal from the same mid-fade state: a load of a saved word, or a
    // reset, which revives it through isactivestartup. A separate container is placed for each.
    for (const bool load : {false, true}) {
        SCOPED_TRACE(load ? "loaded" : "reset");
        ComponentContainer* c = Place(load ? "stain_l" : "stain_r", "stain", kFlat);
        ASSERT_NE(c, nullptr);
        DecalComponent* d = Of<DecalComponent>(c);
        ASSERT_NE(d, nullptr);
        c->SendMsg(int(ItemKey("burn")), 0);
        c->SendMsg(int(ItemKey("fade")), 0);
        Step(c, 0.5f);
        if (load) {
            // The word 1 with its high byte first, as a standing decal is saved.
            u8 standing[4] = {0, 0, 0, 1};
            d->PersistenceLoad(standing);
        } else {
            d->PersistenceReset();
        }
        EXPECT_TRUE(d->IsAlive());
        EXPECT_FLOAT_EQ(d->GetFadeAlphaValue(), 1.0f) << "whole";
        // 1.5 s of the interrupted fade was left, so 1.6 s is long enough to kill the decal if
        // that fade were still running.
        Step(c, 1.6f);
        EXPECT_TRUE(d->IsAlive()) << "no fade goes on";
        c->SendMsg(int(ItemKey("fade")), 0);
        EXPECT_FLOAT_EQ(d->GetFadeAlphaValue(), 1.0f) << "the fade-out starts from full alpha";
        Step(c, 1.0f);
        EXPECT_NEAR(d->GetFadeAlphaValue(), 0.5f, 1e-5f);
    }
}

TEST_F(WorldEffectComponents, ADecalLandsOnTheGroundWhereItWasPlacedAndFades) {
    DatasetWriter tex;
    tex.Part(DATASET_TEXTURE).Add(ItemKey("white"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 255, 255), {}));
    ASSERT_NE(env->LoadDataset("tex/white", tex.Build()), nullptr);
    Archetype("spill", {{"d", "decal",
                         {{"texture", {"crc32", "white"}},
                          {"vertcolor", {"int", "-1"}},
                          {"createmessage", {"crc32", "spill"}},
                          {"fadeoutmessage", {"crc32", "dry"}},
                          {"fadetime", {"float", "1"}},
                          {"decalsize", {"float", "2"}}}}});
    ComponentContainer* c = Place("spill_1", "spill", kFlat);
    ASSERT_NE(c, nullptr);
    // lying on the ground at (3, 0, 1): its x-y plane turned onto the x-z plane
    Mtx_t m;
    PSMTX44Identity(&m);
    // Row 1 sends the decal's y axis to world -z and row 2 sends its z axis to world +y, so it
    // lies flat and faces up. Row 3 is the position. The move comes before the create message, so
    // the decal is made at this place.
    m.m[1][1] = 0, m.m[1][2] = -1, m.m[2][1] = 1, m.m[2][2] = 0;
    m.m[3][0] = 3, m.m[3][1] = 0, m.m[3][2] = 1;
    MoveTo(c, m);
    c->SendMsg(int(ItemKey("spill")), 0);
    const GXColor ground{40, 60, 40, 255};
    // Draws one frame with the given time step, then commits the graphics state before any pixel
    // is read back.
    auto frame = [&](float dt) {
        DrawFrame({c}, dt, ground);
        glState_Commit();
    };
    frame(0.016f);
    EXPECT_TRUE(Near(PixelAt(3, 0, 1), {255, 255, 255, 255}, 8)) << "on the ground where it was placed";
    // This point is 0.6 from the centre on both axes and is covered. The next one is 2 away on x
    // and must still show plain ground.
    EXPECT_TRUE(Near(PixelAt(3.6f, 0, 1.6f), {255, 255, 255, 255}, 8));
    EXPECT_TRUE(Near(PixelAt(5, 0, 1), {40, 60, 40, 255})) << "and not beyond its size";
    EXPECT_TRUE(Near(PixelAt(-3, 0, 1), {40, 60, 40, 255}));
    c->SendMsg(int(ItemKey("dry")), 0);
    frame(0.5f);
    const Rgba half = PixelAt(3, 0, 1);
    // Half way between white and the ground's red: (255 + 40) / 2 is 147 in integer arithmetic.
    // The tolerance of 6 leaves room for rounding in the blend and in the colour format.
    EXPECT_NEAR(half.r, (255 + 40) / 2, 6) << "half faded";
    // 0.5 s and 0.6 s together pass the 1 s fade. One more frame follows so that the pixel comes
    // from a frame that began with the decal already dead.
    frame(0.6f);
    frame(0.016f);
    EXPECT_TRUE(Near(PixelAt(3, 0, 1), {40, 60, 40, 255})) << "gone";
}

// A mark of the decal manager on a ground queued as the world's ground is (its bin, its position):
// the mark shows over it.
void DrawGroundSquare(void*) {
    // Texture and blending are switched off because the callback runs among other drawing and must
    // not take on its state. The plain colour is the one the test compares against.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(40 / 255.0f, 60 / 255.0f, 40 / 255.0f, 1);
    glBegin(GX_QUADS);
    glVertex3f(-20, 0, -20), glVertex3f(-20, 0, 20), glVertex3f(20, 0, 20), glVertex3f(20, 0, -20);
    glEnd();
}

TEST_F(WorldEffectComponents, AMarkOfTheDecalManagerShowsOverTheGroundItLiesOn) {
    DatasetWriter tex;
    tex.Part(DATASET_TEXTURE).Add(ItemKey("white"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 255, 255), {}));
    ASSERT_NE(env->LoadDataset("tex/white", tex.Build()), nullptr);
    // The fixture does not create this manager, so the test creates it and destroys it at its end.
    DecalMgr::Create();
    const V_t at{{3, 0.01f, 1}}, up{{0, 1, 0}}, centre{{0, 0, 0}};
    ASSERT_EQ(DecalMgr::AddDecal(&at, &up, nullptr, 2, ItemKey("white"), 0, 0, 0, 0), 1);
    // Cleared to black, unlike the ground's colour, so the pixel beside the mark also proves that
    // the ground was drawn.
    ClearEfb({0, 0, 0, 255});
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    // This puts the ground in the queue; the callback draws it when RenderMgr::Render() runs. The
    // mark lies 0.01 above the square's y = 0.
    RenderObj_AddCB(3, 0, DrawGroundSquare, nullptr, &centre, 0.0f);
    DecalMgr::Render();
    RenderMgr::Render();
    glState_Commit();
    EXPECT_TRUE(Near(PixelAt(3, 0, 1), {255, 255, 255, 255}, 8)) << "the mark over the ground";
    EXPECT_TRUE(Near(PixelAt(-3, 0, 1), {40, 60, 40, 255}, 8)) << "the ground beside it";
    DecalMgr::Destroy();
}

// ---- shadow ---------------------------------------------------------------------------------------

TEST_F(WorldEffectComponents, ABlobShadowShrinksAndFadesWithHeight) {
    HavokPhysics::Create(5000, -9.8f);
    // The box takes half extents, so it is 1 unit thick, and centred at y = -0.5 it has its top at
    // y = 0. The container's height of 2.5 is then also its distance from the ground.
    auto* shape = new hkpBoxShape(hkVector4(20, 0.5f, 20), 0);
    const V_t at{{0, -0.5f, 0}};
    const Q_t none{0, 0, 0, 1};
    hkpRigidBody* ground = HavokPhysics::CreateRigidBody(shape, &at, &none,
                                                         HavokPhysics::GetCollisionFilter(LAYER_STATIC, 0),
                                                         hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
    // Drops the reference from the new; the body holds its own and keeps the shape alive.
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(ground, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    HavokPhysics::Update(1.0f / 60);

    Archetype("blob", {{"s", "shadow",
                        {{"isactive", {"int", "1"}},
                         {"startmessage", {"crc32", "show"}},
                         {"stopmessage", {"crc32", "hide"}},
                         {"blobsize", {"float", "2"}},
                         {"blobtexture", {"crc32", "blob"}}}}});
    ComponentContainer* c = Place("blob_1", "blob", kFlat, 1, 2.5f, 0);
    ASSERT_NE(c, nullptr);
    ShadowComponent* s = Of<ShadowComponent>(c);
    ASSERT_NE(s, nullptr);
    // Applies isactive, so the shadow is on for the update that follows.
    s->PersistenceReset();
    Step(c, 0.016f);
    // At 2.5 up, half of the 5 unit limit, the factor is 1 - 2.5 / 5 = 0.5. It scales the blob
    // size of 2 to 1 and gives the alpha directly.
    EXPECT_NEAR(s->Size(), 1.0f, 0.01f) << "half the blob size";
    EXPECT_NEAR(s->Alpha(), 0.5f, 0.01f);
    EXPECT_NEAR(s->Position().y, 2.5f - 2.55f, 0.01f);
    EXPECT_EQ(s->Render(0), 2);
    // more than 5 units up: the last values stay
    Mtx_t m = *c->GetCompMtx();
    // 8 is past the 5 unit limit, where the same formula would go negative. The update leaves size
    // and alpha alone, so the old 0.5 is still expected.
    m.m[3][1] = 8;
    MoveTo(c, m);
    Step(c, 0.016f);
    EXPECT_NEAR(s->Alpha(), 0.5f, 0.01f);
    c->SendMsg(int(ItemKey("hide")), 0);
    EXPECT_EQ(s->Render(1), 0);

    // The body is taken out of the world and the test's reference released while the world still
    // exists, since the fixture destroys it in TearDown().
    HavokPhysics::GetWorld()->removeEntity(ground);
    ground->removeReference();
}

} // namespace
