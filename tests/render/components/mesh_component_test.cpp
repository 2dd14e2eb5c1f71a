// The mesh component: shows its container's mesh where the container stands, queues it in the bin
// its parameters name, moves between the factory's lists, fades, shows and hides on messages, keeps
// its visibility through persistence and collects the shadows that fall on its mesh.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/endian.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "render/mesh3d_str.h"
#include "render/cam.h"
#include "render/gl/gl_context.h"
#include "render/light_mgr.h"
#include "render/components/mesh_component.h"
#include "render/shadow_map.h"
#include "render/viewport.h"
#include "tests/core/components/test_components.h"
#include "tests/core/stream/stream_items_fixture.h"
#include "tools/lib/archetype_writer.h"
#include "tools/lib/city_gen.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/script_asm.h"
#include "tools/lib/tex_rom_writer.h"

// Declared by hand because SetUp calls it next to the mesh factory's own link function; the call
// is a reference that makes the linker keep the test component's object file.
void TestComponentFactoryForceLink();

namespace {

// Far from the texture's red: the red channels alone differ by 220, so a tolerance of 30 in Near
// cannot take one for the other.
constexpr GXColor kBackground{0, 0, 64, 255};
constexpr Rgba kRed{220, 20, 20, 255};

using Fields = std::map<std::string, std::pair<std::string, std::string>>; // field: (keyword, value)

// Fixture with three box meshes (opaque, translucent, lit) that share one red texture, and a
// camera bound to viewport 0. The static helpers build archetypes and containers from them. The
// tests then go through the frame by hand: update the factory, let containers queue their meshes,
// look into the bins, draw.
class MeshComponents : public StreamItemsTest {
  protected:
    // The managers come up before any archetype or container exists, then the data set is loaded,
    // then the camera is bound. A test can therefore call Archetype and Make straight away and
    // find its meshes already resident.
    void SetUp() override {
        StreamItemsTest::SetUp();
        MeshComponentFactoryForceLink();
        TestComponentFactoryForceLink();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        ArchetypeMgr::Create();
        ComponentFactoryMgr::Create();
        // The log is a global shared by all tests of the program, so entries of an earlier test
        // must go before this one compares it.
        test_components::gLog.clear();
        test_components::Name("t");

        DatasetWriter ds;
        ds.Part(DATASET_TEXTURE)
            .Add(ItemKey("red"),
                 TexRomWriter_Build(TexRomWriter_Solid(8, 8, kRed.r, kRed.g, kRed.b), TexRomWriterOptions{}));
        MeshGenOptions o;
        o.texture = ItemKey("red");
        ds.Part(DATASET_MESH3DDATA).Add(ItemKey("box_data"), MeshWriter_BuildData(MeshGen_Box(2, 2, 2, o)));
        // Same shape and texture as the box; only the translucent flag differs, so a different bin
        // in the tests can come from that flag alone.
        MeshDataW glass = MeshGen_Box(2, 2, 2, o);
        glass.extraFlags |= MESHDATA_TRANSLUCENT;
        ds.Part(DATASET_MESH3DDATA).Add(ItemKey("glass_data"), MeshWriter_BuildData(glass));
        // Normals are needed for lighting. The generator writes them into the vertices, and the
        // flag set below states in the mesh data that they are there.
        MeshGenOptions lit = o;
        lit.normals = lit.lit = true;
        MeshDataW lamp = MeshGen_Box(2, 2, 2, lit);
        lamp.extraFlags |= MESHDATA_HAS_NORMALS;
        ds.Part(DATASET_MESH3DDATA).Add(ItemKey("lamp_data"), MeshWriter_BuildData(lamp));
        // Each mesh record points to its data by key: "box" refers to "box_data". Archetypes name
        // the record, never the data.
        for (const char* m : {"box", "glass", "lamp"}) {
            MeshRecordW r;
            r.meshData = ItemKey((std::string(m) + "_data").c_str());
            ds.Part(DATASET_MESH3D).Add(ItemKey(m), MeshWriter_BuildRecord(r));
        }
        ASSERT_NE(env->LoadDataset("sets/meshes", ds.Build()), nullptr);

        // The camera looks at the origin from 20 units away, slightly pitched. Its matrix is
        // computed from these fields, so CamGame_Mtx has to run after they change and before the
        // camera is set up.
        camera = CamGame_New(0, 0, 0);
        camera->cam.distance = 20;
        camera->cam.pitch = 0.3f;
        camera->cam.yaw = 0;
        CamGame_Mtx(camera, &camera->mtx);
        CameraManager::SetNumActiveViewports(1);
        CameraManager::BindCamera(camera, 0);
        CameraManager::SetCurrentViewport(0, 0);
        CameraManager::SetupActiveCamera();
    }
    // Takes things down in the reverse order of use: containers first, while the factories and
    // archetypes they were made from still exist, then the managers, and last the camera and the
    // base fixture's environment.
    void TearDown() override {
        // The first container may be a child, so the loop climbs to the root and destroys from
        // there. It asks for the first one afresh each time, because a destruction can take
        // several containers out of the manager's list.
        while (ComponentContainer* c = ComponentContainerMgr::GetFirst()) {
            while (c->GetParent())
                c = c->GetParent();
            ComponentContainerMgr::DestroyContainer(c);
        }
        ComponentContainer::ReleaseClassTable();
        ComponentFactoryMgr::Destroy();
        ArchetypeMgr::Destroy();
        DScriptMgr::Destroy();
        CamGame_Delete(camera);
        StreamItemsTest::TearDown();
    }

    // An archetype of a mesh component "m" with the fields (visible after the creation's persistence
    // reset unless isactive is given), and a test component "t" that logs the messages its container
    // receives.
    static void Archetype(const char* name, Fields fields) {
        // The fields come by value because one may be added below. A map's emplace leaves an
        // existing key alone: a test that gives isactive "0" keeps its 0, and one that gives none
        // gets 1.
        ArchetypeXmlWriter x;
        x.Begin(name);
        x.Component("m", "mesh");
        fields.emplace("isactive", std::make_pair("int", "1"));
        for (auto& [field, kv] : fields)
            x.Field(kv.first, field, kv.second);
        x.EndComponent();
        x.Component("t", "testcomp");
        x.EndComponent();
        x.End();
        const std::string xml = x.Finish();
        // A fatal assertion leaves only this helper, not the test that called it, so a failed
        // parse shows up again as a missing container in the test.
        ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
    }
    // Creates a container of an archetype already parsed, unrotated and unscaled. The position
    // goes into row 3 of the matrix, which is where this engine's matrices hold their translation.
    static ComponentContainer* Make(const char* archetype, float x = 0, float y = 0, float z = 0) {
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
        return ComponentContainerMgr::CreateContainer(&m, int(ItemKey(archetype)), 0, 0, 1, nullptr);
    }
    // The cast is unchecked and rests on the lookup by the mesh component's own type id.
    static MeshComponent* Mesh(ComponentContainer* c) {
        return static_cast<MeshComponent*>(c->GetComponentByType(int(MeshComponent::kTypeId)));
    }
    // Replaces the whole local matrix, so positions are absolute: two moves to x = 3 leave the
    // container at 3, not at 6.
    static void Move(ComponentContainer* c, float x, float y, float z) {
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
        c->SetLocalMtx(&m);
    }

    // One frame: the components updated, the containers queue their meshes, the bins drawn.
    void DrawFrame(std::initializer_list<ComponentContainer*> containers) {
        ClearEfb(kBackground);
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        // Components are updated before the containers render, so a mesh is queued with the state
        // of this frame.
        ComponentFactoryMgr::Update(1.0f / 60);
        for (ComponentContainer* c : containers)
            c->Render(1);
        RenderMgr::Render();
        for (ComponentContainer* c : containers)
            c->Update(0);
    }

    // Bins may hold objects from earlier calls, so the tests take the count before a Render(1) and
    // expect one more, not a fixed number.
    static int BinCount(int bin) { return RenderMgr::Bin(bin)->count; }
    // Null for an empty bin. A newly queued object stands at the end, so after a Render(1) this is
    // the one just added.
    static const RenderObj* LastIn(int bin) {
        const ObjBin* b = RenderMgr::Bin(bin);
        return b->count ? b->objs[b->count - 1] : nullptr;
    }

    // Made in SetUp and deleted in TearDown. A test may re-aim it, but must then compute its
    // matrix and set up the active camera again.
    CamGame* camera = nullptr;
};

// The clear colour in the type that PixelAt's results are compared with.
const Rgba kBack{kBackground.r, kBackground.g, kBackground.b, 255};

// The box is 2 units wide, so at x = -3 it covers -4 to -2 and leaves x = 3 free. Looking at both
// places shows that the mesh is drawn in the right one and, after the move, no longer in the old
// one.
TEST_F(MeshComponents, ShowsItsMeshWhereItsContainerStandsAndFollowsIt) {
    Archetype("crate", {{"meshname", {"crc32", "box"}}});
    ComponentContainer* c = Make("crate", -3, 0, 0);
    ASSERT_NE(c, nullptr);
    // Comes before the first frame because the container's matrix is changed after it.
    c->EnableMovable();
    MeshComponent* m = Mesh(c);
    ASSERT_NE(m, nullptr);
    // No factory update has run yet: the data set is resident, so the component finds its mesh
    // during creation.
    EXPECT_TRUE(m->IsLoaded()) << "the data set's mesh at once";
    DrawFrame({c});
    EXPECT_TRUE(Near(PixelAt(-3, 0, 0), kRed, 30)) << "the box where the container stands";
    EXPECT_TRUE(Near(PixelAt(3, 0, 0), kBack));
    Move(c, 3, 0, 0);
    DrawFrame({c});
    EXPECT_TRUE(Near(PixelAt(3, 0, 0), kRed, 30)) << "the box followed its container";
    EXPECT_TRUE(Near(PixelAt(-3, 0, 0), kBack));
    EXPECT_TRUE(Reports().empty()) << Reports();
}

// A steady mesh of the alpha bin drawn at once (an object shown in a menu) shows as it does in the
// world: its fade alpha counts only while it fades or is held faded.
TEST_F(MeshComponents, ASteadyAlphaBinMeshDrawnAtOnceShows) {
    Archetype("pane", {{"meshname", {"crc32", "box"}}, {"renderbin", {"crc32", "alpha"}}});
    ComponentContainer* c = Make("pane");
    ASSERT_NE(c, nullptr);
    DrawFrame({c});
    EXPECT_TRUE(Near(PixelAt(0, 0, 0), kRed, 30)) << "queued";
    // Wipes the queued draw's pixels. Without this the second check would pass on what the first
    // frame left behind.
    ClearEfb(kBackground);
    CameraManager::SetupActiveCamera();
    CameraManager::PreRenderActiveCamera();
    // With 0 the component draws within the call instead of queuing an object, so no
    // RenderMgr::Render follows before the pixel is read.
    EXPECT_EQ(Mesh(c)->Render(0), 1);
    EXPECT_TRUE(Near(PixelAt(0, 0, 0), kRed, 30)) << "drawn at once";
}

// An unknown bin name gives the same result as an automatic choice: the opaque box lands in bin 3.
// With no name the translucent mesh lands in bin 9. A known name decides for itself, even for an
// opaque mesh, and "finishing_move" also adds a sub-flag.
TEST_F(MeshComponents, RenderBinsByNameAndAutomatic) {
    Archetype("plain", {{"meshname", {"crc32", "box"}}, {"renderbin", {"crc32", "no_such_bin"}}});
    Archetype("clear", {{"meshname", {"crc32", "glass"}}});
    Archetype("decal", {{"meshname", {"crc32", "box"}}, {"renderbin", {"crc32", "ground_decal"}}});
    Archetype("finish", {{"meshname", {"crc32", "glass"}}, {"renderbin", {"crc32", "finishing_move"}}});
    struct Case {
        const char* archetype;
        int bin;
        u16 subFlags; // besides 1 for a mesh inside the view
    } cases[] = {{"plain", 3, 0}, {"clear", 9, 0}, {"decal", 5, 0}, {"finish", 9, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.archetype);
        ComponentContainer* c = Make(k.archetype);
        ComponentFactoryMgr::Update(1.0f / 60);
        const int before = BinCount(k.bin);
        EXPECT_EQ(c->Render(1), 1);
        ASSERT_EQ(BinCount(k.bin), before + 1);
        // For "finish" this is 2 | 1 = 3, for the other three 1: the inside-the-view flag adds to
        // the bin's own sub-flags and does not replace them.
        EXPECT_EQ(LastIn(k.bin)->subFlags, k.subFlags | 1);
        ComponentContainerMgr::DestroyContainer(c);
    }
    // Crossing the view's edge: queued without sub-flag 1.
    ComponentContainer* edge = Make("plain");
    const Viewport* vp = CameraManager::GetCurrentViewport();
    const FrustumPlane& side = vp->frustum.p[1];
    // Starts halfway between the points of planes 0 and 1 and shifts by 0.2 along plane 1's
    // normal. The shift is small against the box's half-width of 1, so the box is cut by the edge
    // and neither wholly inside nor culled.
    Move(edge, (vp->frustum.p[0].point.x + side.point.x) * 0.5f + side.normal.x * 0.2f,
         (vp->frustum.p[0].point.y + side.point.y) * 0.5f, (vp->frustum.p[0].point.z + side.point.z) * 0.5f);
    ComponentFactoryMgr::Update(1.0f / 60);
    const int before = BinCount(3);
    // Render's result tells the cases apart: 1 for a mesh inside the view, 2 for one crossing its
    // edge, 0 for one not drawn.
    EXPECT_EQ(edge->Render(1), 2);
    ASSERT_EQ(BinCount(3), before + 1);
    EXPECT_EQ(LastIn(3)->subFlags, 0);
    RenderMgr::Render();
}

TEST_F(MeshComponents, ALitMeshGetsALightStateThatItsLightsReachAndIsDrawnWithThem) {
    LightMgr::Create();
    // Registered and removed by the same address, so it has to outlive its stay in the light
    // manager; the removal at the end comes while it is still in scope.
    Light lamp{};
    // Three units above the box's centre: beyond the inner radius of 1 but well within the outer
    // radius of 10, so the light reaches the mesh.
    lamp.pos[0] = 0, lamp.pos[1] = 3, lamp.pos[2] = 0;
    lamp.color[0] = lamp.color[1] = lamp.color[2] = lamp.color[3] = 1;
    lamp.innerRadius = 1, lamp.outerRadius = 10;
    LightMgr::AddLight(&lamp);
    Archetype("lamp", {{"meshname", {"crc32", "lamp"}}});
    ComponentContainer* c = Make("lamp");
    MeshComponent* m = Mesh(c);
    ComponentFactoryMgr::Update(1.0f / 60);
    LightState* s = m->GetLightState();
    ASSERT_NE(s, nullptr);
    // The state's radius is the box's half-diagonal: half extents of 1 on three axes give sqrt(1 +
    // 1 + 1).
    EXPECT_FLOAT_EQ(s->Radius(), std::sqrt(3.0f));
    EXPECT_EQ(s->NumStatics(), 1);
    EXPECT_EQ(s->NumApplied(), 1) << "updated in its first ready frame";
    // Lit and opaque: a draw callback in bin 3 without a position.
    const int before = BinCount(3);
    c->Render(1);
    ASSERT_EQ(BinCount(3), before + 1);
    EXPECT_EQ(LastIn(3)->kind, RENDEROBJ_CALLBACK);
    // Cleared first, so that the bit found afterwards was set by this drawing and not by an
    // earlier one.
    __gl.lightMask = 0;
    RenderMgr::Render();
    EXPECT_EQ(__gl.lightMask & 0xFF, 1u) << "drawn with hardware light 0";
    // The mesh's destruction gives its state back.
    ComponentContainerMgr::DestroyContainer(c);
    EXPECT_EQ(LightMgr::NumStates(), 0);
    // The light leaves after the mesh that used it and before its manager is destroyed.
    LightMgr::RemoveLight(&lamp);
    LightMgr::Destroy();
}

// A fade time is set, but no message here starts a fade, so hiding and showing take effect at
// once. The shown box returns to bin 3, the opaque bin, and not to bin 9, where fading meshes go.
TEST_F(MeshComponents, RestingMeshStillShowsAndHidesOnItsMessages) {
    Archetype("statue", {{"meshname", {"crc32", "box"}},
                         {"createmessage", {"crc32", "show"}},
                         {"destroymessage", {"crc32", "hide"}},
                         {"fadetimer", {"float", "1"}}});
    ComponentContainer* c = Make("statue");
    MeshComponent* m = Mesh(c);
    // Two updates with nothing to do let the mesh come to rest before the first message; the
    // messages must work without a further update.
    ComponentFactoryMgr::Update(1.0f / 60);
    ComponentFactoryMgr::Update(1.0f / 60);
    c->SendMsg(int(ItemKey("hide")), 0);
    EXPECT_TRUE(m->IsDead());
    const int before = BinCount(3);
    // A hidden mesh returns 0 and queues nothing, which the unchanged count confirms.
    EXPECT_EQ(c->Render(1), 0);
    EXPECT_EQ(BinCount(3), before);
    c->SendMsg(int(ItemKey("show")), 0);
    EXPECT_FALSE(m->IsDead());
    EXPECT_EQ(c->Render(1), 1);
    EXPECT_EQ(BinCount(3), before + 1);
    RenderMgr::Render();
}

// The alpha follows the time left. Fading out over 4 seconds, it is the time left divided by 4;
// fading in over 2 seconds, it is 1 minus the time left divided by 2. A change of direction
// converts the time left so that the alpha does not jump.
TEST_F(MeshComponents, FadesRunTheirTimesAndTurnRoundAtTheSameAlpha) {
    Archetype("ghost", {{"meshname", {"crc32", "box"}},
                        {"createmessage", {"crc32", "show"}},
                        {"fadeoncreate", {"int", "1"}},
                        {"fadetimer", {"float", "4"}},
                        {"fadealpha", {"float", "0"}},
                        {"fadedonemessage", {"crc32", "gone"}},
                        {"fadeinstartmessage", {"crc32", "fadein"}},
                        {"fadestartmessage", {"crc32", "fadeout"}},
                        {"fadeintimer", {"float", "2"}}});
    ComponentContainer* c = Make("ghost");
    MeshComponent* m = Mesh(c);
    // With fadeoncreate the show message makes the mesh appear and at once begin its fade-out
    // towards fadealpha, here 0.
    c->SendMsg(int(ItemKey("show")), 0);
    EXPECT_EQ(m->FadeState(), MeshComponent::FADE_OUT);
    EXPECT_FLOAT_EQ(m->FadeAlpha(), 1.0f) << "appears at full alpha";
    // Bin 9 although the box is opaque and would go to bin 3 when steady.
    const int before = BinCount(9);
    c->Render(1);
    EXPECT_EQ(BinCount(9), before + 1) << "fading: drawn in bin 9";
    RenderMgr::Render();
    // Twenty steps of 0.1 are 2 of the 4 seconds, hence alpha 0.5. The component is updated
    // directly, so only these steps move its clock.
    for (int i = 0; i < 20; ++i)
        m->Update(0.1f);
    EXPECT_NEAR(m->FadeAlpha(), 0.5f, 1e-4f);
    test_components::gLog.clear();
    // One step more than the 2 seconds left need: the sum of many 0.1 steps is not exact in
    // floating point and could otherwise stop just short of the end.
    for (int i = 0; i < 21; ++i)
        m->Update(0.1f);
    EXPECT_TRUE(m->IsDead()) << "ends hidden";
    EXPECT_EQ(m->FadeState(), MeshComponent::FADE_STEADY);
    // Comparing the whole log also shows that the done message came exactly once and that nothing
    // else was sent.
    EXPECT_EQ(test_components::gLog,
              (std::vector<std::string>{"msg t " + test_components::NameOf(ItemKey("gone"))}));

    // A fade-out started halfway through a 2-second fade-in: 2 of its 4 seconds left, same alpha.
    c->SendMsg(int(ItemKey("fadein")), 0);
    EXPECT_EQ(m->FadeState(), MeshComponent::FADE_IN);
    m->Update(1.0f);
    const float alpha = m->FadeAlpha();
    EXPECT_NEAR(alpha, 0.5f, 1e-5f);
    c->SendMsg(int(ItemKey("fadeout")), 0);
    EXPECT_EQ(m->FadeState(), MeshComponent::FADE_OUT);
    // Alpha 0.5 on a 4-second fade-out means 0.5 * 4 = 2 seconds left.
    EXPECT_FLOAT_EQ(m->FadeTimeLeft(), 2.0f);
    EXPECT_NEAR(m->FadeAlpha(), alpha, 1e-5f);

    // A fade asked for again while it runs goes on from where it is, either way.
    m->Update(1.0f);
    EXPECT_NEAR(m->FadeAlpha(), 0.25f, 1e-5f);
    // A restart would put the alpha back to 1; it has to stay at 1 of 4 seconds left, 0.25.
    c->SendMsg(int(ItemKey("fadeout")), 0);
    EXPECT_NEAR(m->FadeAlpha(), 0.25f, 1e-5f);
    c->SendMsg(int(ItemKey("fadein")), 0);
    EXPECT_NEAR(m->FadeAlpha(), 0.25f, 1e-5f) << "turns round at the same alpha";
    // At alpha 0.25 the 2-second fade-in has 1.5 seconds left; half a second more leaves 1, which
    // is alpha 0.5.
    m->Update(0.5f);
    EXPECT_NEAR(m->FadeAlpha(), 0.5f, 1e-5f);
    c->SendMsg(int(ItemKey("fadein")), 0);
    EXPECT_EQ(m->FadeState(), MeshComponent::FADE_IN);
    EXPECT_NEAR(m->FadeAlpha(), 0.5f, 1e-5f);
}

// "Fade out, then remove yourself": the fade-done message's event script releases the container's
// last lock while the factory walks its list; the container goes at the manager's next update.
TEST_F(MeshComponents, AContainerRemovingItselfWhenItsFadeEndsGoesAtTheNextUpdate) {
    // The function gets the container in r0 and the message in r1. Messages other than "gone" jump
    // to the end, so the show message does not release anything; "gone" looks up release on the
    // container and calls it with the container as its argument.
    const std::vector<uint8_t> script = ScriptAsm_Build(R"(
.function ghost_event 2
    udata r2, gone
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
        DScriptMgr::LoadScript(reinterpret_cast<const char*>(script.data()), int(script.size()), "g.ds"), 1);
    // Written out here because the Archetype helper has no way to give the archetype an event
    // script.
    ArchetypeXmlWriter x;
    x.Begin("fader", {{"eventscript", "ghost_event"}});
    x.Component("m", "mesh");
    x.Field("crc32", "meshname", "box");
    x.Field("int", "isactive", "1");
    x.Field("int", "fadeoncreate", "1");
    x.Field("float", "fadetimer", "0.5");
    x.Field("crc32", "fadedonemessage", "gone");
    x.Field("crc32", "createmessage", "show");
    x.EndComponent();
    x.End();
    const std::string xml = x.Finish();
    ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
    Mtx_t at;
    PSMTX44Identity(&at);
    // The container gets a name so that the test can ask the manager whether it still exists,
    // without touching a pointer that may have gone.
    const int name = int(ItemKey("fader01"));
    ComponentContainer* c =
        ComponentContainerMgr::CreateContainer(&at, int(ItemKey("fader")), 1, name, 0, nullptr);
    ASSERT_NE(c, nullptr);
    Archetype("still", {{"meshname", {"crc32", "box"}}});
    ComponentContainer* other = Make("still"); // heads the factory's list: updated before the fader
    c->SendMsg(int(ItemKey("show")), 0);
    // The 0.5-second fade ends after about five steps. The limit of ten keeps the loop finite
    // should the lock never be released.
    for (int i = 0; i < 10 && c->GetLockCount(); ++i)
        ComponentFactoryMgr::Update(0.1f);
    // Zero locks alone do not destroy it: it must outlast the factory's walk, which is still using
    // its component when the script runs.
    ASSERT_EQ(ComponentContainerMgr::FindContainer(name), c);
    EXPECT_EQ(c->GetLockCount(), 0);
    ComponentContainerMgr::Update(0.1f);
    // Looked up by name, as c must not be used after the manager's update.
    EXPECT_EQ(ComponentContainerMgr::FindContainer(name), nullptr);
    EXPECT_NE(Mesh(other), nullptr);
}

// The saved state is one big-endian word, 1 for visible and 0 for hidden. It takes space only in a
// mesh that messages can change; the others always start from isactive and need no record.
TEST_F(MeshComponents, PersistenceKeepsVisibilityAndResetStartsFromIsActive) {
    Archetype("door", {{"meshname", {"crc32", "box"}},
                       {"createmessage", {"crc32", "show"}},
                       {"destroymessage", {"crc32", "hide"}},
                       {"isactive", {"int", "0"}}});
    Archetype("rock", {{"meshname", {"crc32", "box"}}, {"isactive", {"int", "1"}}});
    ComponentContainer* door = Make("door");
    MeshComponent* m = Mesh(door);
    EXPECT_EQ(m->PersistenceSize(), 4);
    EXPECT_EQ(Mesh(Make("rock"))->PersistenceSize(), 0) << "no show, hide or fade message: no state";
    EXPECT_TRUE(m->IsDead()) << "the creation's reset: isactive 0";
    // Neither 0 nor 1, so a save that wrote nothing would be noticed.
    u32 word = 7;
    // Save and load return the place just behind their word, from which the next component's data
    // can go on.
    EXPECT_EQ(m->PersistenceSave(&word), &word + 1);
    EXPECT_EQ(word, 0u);
    door->SendMsg(int(ItemKey("show")), 0);
    m->PersistenceSave(&word);
    // Looked at byte by byte, so the check holds on hosts of either byte order. The plain
    // comparisons with 0 need no such care.
    const u8* bytes = reinterpret_cast<const u8*>(&word);
    EXPECT_TRUE(bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1) << "big-endian, as every record";
    door->SendMsg(int(ItemKey("hide")), 0);
    m->PersistenceSave(&word);
    EXPECT_EQ(word, 0u);
    WriteBE32(&word, 1);
    EXPECT_EQ(m->PersistenceLoad(&word), &word + 1);
    EXPECT_FALSE(m->IsDead());
    // The word just loaded made the door visible; the reset goes back to the archetype's isactive
    // and forgets it.
    m->PersistenceReset();
    EXPECT_TRUE(m->IsDead()) << "isactive 0";
}

TEST_F(MeshComponents, ShadowListsOnlyForMeshesThatReceiveThem) {
    Archetype("lit", {{"meshname", {"crc32", "box"}}});
    // Uses another mesh than "lit" on purpose: the shadow flags and the list sit on the mesh,
    // which containers naming the same one share.
    Archetype("dark", {{"meshname", {"crc32", "glass"}},
                       {"receivesnoshadow", {"int", "1"}},
                       {"castsnoshadow", {"int", "1"}}});
    ShadowMap* depth = ShadowMap_New(SHADOWMAP_DEPTH);
    ShadowMap* proj = ShadowMap_New(SHADOWMAP_PROJECTED);
    ShadowMap* idle = ShadowMap_New(SHADOWMAP_DEPTH);
    ASSERT_TRUE(depth && proj && idle);
    // both aimed from 10 units above the origin, where the meshes stand
    const V_t light{{0, 10, 0.5f}}, target{{0, 0, 0}}, none{{0, 0, 0}};
    ShadowMap_SetLight(depth, &light, &target, 4, 1, 0, 0, 1);
    ShadowMap_SetLight(proj, &light, &target, 0, 1, 0.8f, 0, 1);
    // Light and target coincide, so this map has no direction to cast in. It must not count, which
    // is why one depth shadow is expected below although two depth maps exist.
    ShadowMap_SetLight(idle, &none, &target, 4, 1, 0, 0, 1);
    ComponentContainer* lit = Make("lit");
    ComponentContainer* dark = Make("dark");
    ComponentFactoryMgr::Update(1.0f / 60);
    lit->Render(1);
    dark->Render(1);
    const Mesh3d_Wii* litMesh = Mesh(lit)->MeshStr()->Mesh();
    const Mesh3d_Wii* darkMesh = Mesh(dark)->MeshStr()->Mesh();
    ASSERT_NE(litMesh->shadowList.get(), nullptr);
    EXPECT_EQ(litMesh->shadowList->GetShadowCount(), 1);
    EXPECT_EQ(litMesh->shadowList->GetProjTextureCount(), 1);
    // No list is even created for a mesh that refuses shadows, which is different from a list that
    // is empty.
    EXPECT_EQ(darkMesh->shadowList.get(), nullptr);
    EXPECT_NE(darkMesh->flags & MESH3D_NO_DEPTH_SHADOW, 0) << "marked when its mesh resolved";
    EXPECT_NE(darkMesh->flags & MESH3D_NO_SHADOWS, 0);
    RenderMgr::Render(); // the drawing consumes the lists
    for (ShadowMap* s : {depth, proj, idle})
        ShadowMap_Delete(s);
}

// A projected texture is handed to every mesh its culling frustum meets, also where its texture's
// own cone does not reach (its clamped edge shows there).
TEST_F(MeshComponents, AProjectedTextureFallsOnTheMeshesItsCullingFrustumMeets) {
    Archetype("lit", {{"meshname", {"crc32", "box"}}});
    ShadowMap* proj = ShadowMap_New(SHADOWMAP_PROJECTED);
    ASSERT_NE(proj, nullptr);
    // a spot 10 units up, aimed straight down with a narrow cone (0.3 radians): at the ground its
    // texture covers about 1.5 units round the origin. The culling frustum looks down from 49.9
    // units above the target, 55 deep, its sides at 1.25 times the field of view: about 19.6 units
    // round the origin at the ground.
    const struct {
        const char* where;
        float x, y, z;
        float spotY; // aimed 10 units below
        int count;
    } cases[] = {
        {"under the spot", 0, 0, 0, 10, 1},
        {"beside the texture's cone", 8, 0, 0, 10, 1},
        {"above the spot", 0, 0, 0, -6, 1},
        {"beside the frustum", 30, 0, 0, 10, 0},
        {"beyond the frustum's far end", 0, -12, 0, 10, 0},
    };
    // The frustum reaches from 49.9 above the target to about 5.1 below it. A box at y = -12 lies
    // past that end. With the spot at -6 the target is at -16 and the frustum starts at 33.9, so a
    // box at 0 is inside although it stands above the spot.
    for (const auto& c : cases) {
        const V_t light{{0, c.spotY, 0}}, target{{0, c.spotY - 10, 0}};
        ShadowMap_SetLight(proj, &light, &target, 0, 1, 0.3f, 0, 1);
        ComponentContainer* box = Make("lit", c.x, c.y, c.z);
        ComponentFactoryMgr::Update(1.0f / 60);
        box->Render(1); // the boxes share one mesh: its list is this box's
        const Mesh3d_Wii* mesh = Mesh(box)->MeshStr()->Mesh();
        // The list exists in the cases that expect 0 as well: a mesh that can receive shadows has
        // one, whatever falls on it.
        ASSERT_NE(mesh->shadowList.get(), nullptr) << c.where;
        EXPECT_EQ(mesh->shadowList->GetProjTextureCount(), c.count) << c.where;
        // Drawing uses up the list, so the next case, whose box shares this mesh, counts from
        // nothing.
        RenderMgr::Render();
    }
    ShadowMap_Delete(proj);
}

// A mesh's list is filled as its component queues the mesh and consumed by the mesh's first colour
// draw. A map deleted in between (its person gone in a frame whose drawing was skipped, say) is gone
// from the list that the next draw reads, and the maps still alive stay in it.
TEST_F(MeshComponents, AMapDeletedLeavesTheListsOfTheMeshesItFellOn) {
    Archetype("lit", {{"meshname", {"crc32", "box"}}});
    const V_t light{{0, 10, 0.5f}}, target{{0, 0, 0}};
    const struct {
        const char* what;
        int deleted; // which of the three maps goes
        int shadows, projected;
    } cases[] = {
        {"the depth shadow", 0, 0, 2},
        {"the first projected texture", 1, 1, 1},
        {"the last projected texture", 2, 1, 1},
    };
    for (const auto& c : cases) {
        // New maps for each case, as each case deletes one of them. Index 0 is the depth map, 1
        // and 2 are the projected ones, and the table's "deleted" refers to these indices.
        ShadowMap* maps[3] = {ShadowMap_New(SHADOWMAP_DEPTH), ShadowMap_New(SHADOWMAP_PROJECTED),
                              ShadowMap_New(SHADOWMAP_PROJECTED)};
        ASSERT_TRUE(maps[0] && maps[1] && maps[2]);
        ShadowMap_SetLight(maps[0], &light, &target, 4, 1, 0, 0, 1);
        for (int i : {1, 2})
            ShadowMap_SetLight(maps[i], &light, &target, 0, 1, 0.8f, 0, 1);
        ComponentContainer* box = Make("lit");
        ComponentFactoryMgr::Update(1.0f / 60);
        box->Render(1);
        // Taken before the deletion and read again after it without another Render: the deletion
        // itself has to clean the list that is already filled.
        const ShadowMapList* list = Mesh(box)->MeshStr()->Mesh()->shadowList;
        ASSERT_TRUE(list && list->GetShadowCount() == 1 && list->GetProjTextureCount() == 2) << c.what;

        ShadowMap_Delete(maps[c.deleted]);
        EXPECT_EQ(list->GetShadowCount(), c.shadows) << c.what;
        EXPECT_EQ(list->GetProjTextureCount(), c.projected) << c.what;
        for (int i = 0; i < 3; ++i) {
            if (i == c.deleted) continue;
            // Survivors are searched by address and not by position, since removing the first map
            // may move the other one up.
            const ShadowNodeList& kept = i == 0 ? list->Shadows() : list->ProjTextures();
            bool found = false;
            for (int k = 0; k < kept.Count(); ++k)
                found = found || kept.At(k) == maps[i];
            EXPECT_TRUE(found) << c.what << ": map " << i << " is still alive and stays";
        }
        RenderMgr::Render(); // the sanitizer's build sees any read of the map deleted
        for (int i = 0; i < 3; ++i)
            if (i != c.deleted) ShadowMap_Delete(maps[i]);
        ComponentContainerMgr::DestroyContainer(box);
    }
}

// The city's boxes and walls of one shape stand side by side: a shadow falling on one of them is
// drawn on that one and on no other, whichever of them queues itself first.
TEST_F(MeshComponents, ACityShadowFallsOnTheBoxOrWallUnderItAlone) {
    CityGenOptions o;
    o.cellsX = o.cellsZ = 2;
    o.edgeWalls = true;
    const CityGen city(o);
    DatasetWriter ds;
    std::set<uint32_t> added;
    // Many instances share a texture or a mesh, so each key is added once, and a key of 0, meaning
    // none, is skipped. One set serves all three parts, which relies on keys being distinct across
    // them.
    auto add = [&](int part, int type, uint32_t key) {
        if (key && added.insert(key).second) ds.Part(part).Add(key, city.Item(type, key));
    };
    const CityGenInstance* box[2] = {};
    const CityGenInstance* wall[2] = {};
    for (const CityGenInstance& i : city.Instances()) {
        add(DATASET_TEXTURE, 3, i.texture);
        add(DATASET_MESH3DDATA, 2, i.meshData);
        add(DATASET_MESH3D, 1, i.mesh);
        if (i.name == "city_box_0_0_0") box[0] = &i;
        if (i.name == "city_box_0_0_1") box[1] = &i;
        if (i.name == "city_wall_0_0_2") wall[0] = &i; // both on the -x border
        if (i.name == "city_wall_0_1_2") wall[1] = &i;
    }
    ASSERT_TRUE(box[0] && box[1] && wall[0] && wall[1]);
    ASSERT_NE(env->LoadDataset("sets/city", ds.Build()), nullptr);
    // Only the mesh's hashed key is known here, not a name to hash, so it goes in as an integer.
    // The field is signed: a key of 0xFFFFFFFF is written as -1 and keeps its bits.
    auto make = [](const CityGenInstance& i) {
        const std::string name = "at_" + i.name;
        Archetype(name.c_str(), {{"meshname", {"int", std::to_string(int32_t(i.mesh))}}});
        return Make(name.c_str(), i.position[0], i.position[1], i.position[2]);
    };

    ShadowMap* shadow = ShadowMap_New(SHADOWMAP_DEPTH);
    ASSERT_NE(shadow, nullptr);
    const struct {
        const char* what;
        const CityGenInstance* lit;   // under the light
        const CityGenInstance* other; // beside it
        bool litFirst;                // the lit one queues itself first
    } cases[] = {
        {"box, lit one first", box[1], box[0], true},
        {"box, lit one last", box[1], box[0], false},
        {"wall, lit one first", wall[1], wall[0], true},
        {"wall, lit one last", wall[1], wall[0], false},
    };
    for (const auto& c : cases) {
        ComponentContainer* lit = make(*c.lit);
        ComponentContainer* other = make(*c.other);
        ComponentFactoryMgr::Update(1.0f / 60);
        // the camera looks down on both from above their middle
        for (int a = 0; a < 3; ++a)
            (&camera->cam.target.x)[a] = (c.lit->position[size_t(a)] + c.other->position[size_t(a)]) / 2;
        // Farther than the fixture's 20 units, to have both neighbours in view; a culled mesh
        // would not queue itself and so would collect no shadow.
        camera->cam.distance = 80;
        CamGame_Mtx(camera, &camera->mtx);
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        const V_t light{{c.lit->position[0], c.lit->position[1] + 10, c.lit->position[2] + 0.5f}};
        const V_t target{{c.lit->position[0], c.lit->position[1], c.lit->position[2]}};
        // Aimed from 10 units above the lit instance at its own position, so the neighbour is
        // beside the light and not under it.
        ShadowMap_SetLight(shadow, &light, &target, 3, 1, 0, 0, 1);
        // Both orders are tried because lists are filled while queuing: were the list shared, the
        // result could depend on who comes first.
        for (ComponentContainer* k : c.litFirst ? std::array{lit, other} : std::array{other, lit})
            k->Render(1);
        // The two expectations below can hold together only if the neighbours have separate mesh
        // objects: one shared list could not count 1 and 0 at once.
        const ShadowMapList* onLit = Mesh(lit)->MeshStr()->Mesh()->shadowList;
        const ShadowMapList* onOther = Mesh(other)->MeshStr()->Mesh()->shadowList;
        EXPECT_TRUE(onLit && onLit->GetShadowCount() == 1) << c.what << ": the shadow is lost";
        // The neighbour may have no list or an empty one; both mean that nothing is drawn on it.
        EXPECT_TRUE(!onOther || onOther->GetShadowCount() == 0) << c.what << ": the shadow is drawn on its neighbour";
        RenderMgr::Render();
        // Both go before the next case, which makes containers at the same places again and must
        // not find these still standing there.
        ComponentContainerMgr::DestroyContainer(lit);
        ComponentContainerMgr::DestroyContainer(other);
    }
    ShadowMap_Delete(shadow);
}

} // namespace
