// The character component: script animations with their loop counts and end callbacks, the start,
// stop, create and destroy messages, and objects hung on the character's markers.
#include "core/boot_wii.h"
#include "core/hud_query.h"
#include "host/gx/gx_enum.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "render/gl_texture_mgr.h"
#include "render/mesh3d_str.h"
#include "render/tex_rom.h"
#include "render/tex_swizzle.h"
#include "tools/lib/gx_texture_writer.h"
#include "tools/lib/tex_rom_writer.h"
#include "tests/objects/character_fixture.h"

namespace character_component_test {
namespace {
using namespace character_fixture;
using CharacterComponentTest = CharacterObjectTest;
} // namespace

TEST_F(CharacterComponentTest, AScriptAnimationPlaysItsLoopsCallingBackAfterEachAndLoopsForEverForZeroOrAboveAHundred) {
    const struct {
        float loops;
        int plays; // 0: for ever
    } cases[] = {{1, 1}, {2, 2}, {258, 2}, {0, 0}, {101, 0}, {255, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loops);
        gEnds.clear();
        CharacterComponent* cc = Actor();
        ASSERT_NE(cc, nullptr);
        PlayAnim(cc, "wave", c.loops, true);
        Run(30); // half a second in: nothing has ended
        EXPECT_TRUE(gEnds.empty());
        EXPECT_TRUE(cc->IsAnimPlaying());
        Run(60 * 4); // four seconds on: four passes of the one-second animation had time to end
        const size_t ends = c.plays ? size_t(c.plays) : 4;
        ASSERT_EQ(gEnds.size(), ends);
        for (size_t i = 0; i < ends; ++i) {
            EXPECT_EQ(gEnds[i].table, cc->GetContainer()->GetKestrelTable());
            EXPECT_EQ(gEnds[i].count, float(i + 1));
        }
        EXPECT_EQ(cc->IsAnimPlaying(), c.plays == 0) << "a counted animation is over, a looping one goes on";
        if (c.plays) {
            EXPECT_EQ(cc->GetAnimKey(), 0);
        }
        ComponentContainerMgr::DestroyContainer(cc->GetContainer());
    }
}

TEST_F(CharacterComponentTest, MessagesStartStopCreateAndDestroyAndTheAttachmentsHearStartAndStop) {
    CharacterComponent* cc = Actor();
    ASSERT_NE(cc, nullptr);
    ComponentContainer* actor = cc->GetContainer();
    ASSERT_TRUE(cc->AttachObject(int(kHand), int(K("hat01")), 0, nullptr));
    Run(3);
    ASSERT_EQ(cc->GetAttachCount(), 1);
    EXPECT_FALSE(cc->GetFlags() & CharacterComponent::F_STARTED);
    Send(actor, "show");
    EXPECT_TRUE(cc->GetFlags() & CharacterComponent::F_STARTED);
    EXPECT_EQ(Told(), std::vector<std::string>{"start"});
    Send(actor, "hide");
    EXPECT_FALSE(cc->GetFlags() & CharacterComponent::F_STARTED);
    EXPECT_TRUE(cc->GetFlags() & CharacterComponent::F_ACTIVE) << "hidden, still updated";
    EXPECT_EQ(Told(), (std::vector<std::string>{"start", "stop"}));
    Send(actor, "unmake");
    EXPECT_EQ(cc->GetCharacter(), nullptr);
    EXPECT_FALSE(cc->GetFlags() & CharacterComponent::F_ACTIVE);
    EXPECT_EQ(cc->GetAttachCount(), 0) << "the attachments go with the character";
    // Stopped as the character goes, and again as it is detached.
    EXPECT_EQ(Told(), (std::vector<std::string>{"start", "stop", "stop", "stop"}));
    Send(actor, "make");
    EXPECT_NE(cc->GetCharacter(), nullptr);
}

TEST_F(CharacterComponentTest, AnAttachmentFollowsItsMarkerOrThePelvisAndDetachingByMarkerLetsOnlyThoseGo) {
    Mtx_t at = At(5, 0, 2);
    CharacterComponent* cc = Actor(at);
    ASSERT_NE(cc, nullptr);
    cc->GetContainer()->SetFlags(0x80); // drawn: its pose is evaluated every frame
    PlayAnim(cc, "wave", 0, false);
    ASSERT_TRUE(cc->AttachObject(int(kHand), int(K("hat01")), 0, nullptr));
    ASSERT_TRUE(cc->AttachObject(int(CharacterComponent::kPelvisMarker), int(K("hat01")), 0, nullptr));
    Run(3);
    ASSERT_EQ(cc->GetAttachCount(), 2);
    std::vector<ComponentContainer*> hats;
    for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = c->GetNext())
        if (c != cc->GetContainer()) hats.push_back(c);
    ASSERT_EQ(hats.size(), 2u);
    // The hand: half a unit above the pelvis, a unit above the object's place; the pelvis hat at the
    // pelvis. Which hat came first is the stream's business: sort them by height.
    if (hats[0]->GetCompMtx()->m[3][1] < hats[1]->GetCompMtx()->m[3][1]) std::swap(hats[0], hats[1]);
    const Mtx_t* hand = hats[0]->GetCompMtx();
    const Mtx_t* pelvis = hats[1]->GetCompMtx();
    EXPECT_NEAR(hand->m[3][0], 5, 1e-4f);
    EXPECT_NEAR(hand->m[3][1], 1.5f, 1e-4f);
    EXPECT_NEAR(hand->m[3][2], 2, 1e-4f);
    EXPECT_NEAR(pelvis->m[3][0], 5, 1e-4f);
    EXPECT_NEAR(pelvis->m[3][1], 1, 1e-4f);
    // The object moves: the hats follow.
    Mtx_t moved = At(-3, 0, 0);
    cc->GetContainer()->SetLocalMtx(&moved);
    cc->GetContainer()->SetCompMtx(&moved);
    Run(2);
    EXPECT_NEAR(hats[0]->GetCompMtx()->m[3][0], -3, 1e-4f);
    EXPECT_NEAR(hats[1]->GetCompMtx()->m[3][0], -3, 1e-4f);
    // A scaled character carries the hand's hat as far up again; the pelvis's hat is at the pelvis.
    Script(cc, "setscale", {2});
    Run(2);
    EXPECT_NEAR(hats[0]->GetCompMtx()->m[3][1], 3, 1e-4f);
    EXPECT_NEAR(hats[1]->GetCompMtx()->m[3][1], 1, 1e-4f);
    // Detaching at the hand lets the hand's hat go and keeps the pelvis's.
    cc->DettachObject(int(kHand), 0);
    EXPECT_EQ(cc->GetAttachCount(), 1);
    Run(2);
    EXPECT_NEAR(hats[1]->GetCompMtx()->m[3][1], 1, 1e-4f);
    // The pelvis hat deleted under the character (the world goes newest first): the character lets
    // go of it and touches it no more, neither updating nor going itself.
    ComponentContainerMgr::DestroyContainer(hats[1]);
    EXPECT_EQ(cc->GetAttachCount(), 0);
    Run(2);
    ComponentContainerMgr::DestroyContainer(cc->GetContainer());
}

} // namespace character_component_test

namespace character_component_test {
// The class table of the component's script functions lives in a script machine: a machine made after
// the first one ended gets a table of its own, holding the functions.
TEST_F(CharacterComponentTest, AScriptMachineMadeAgainGetsTheClassAfresh) {
    CharacterComponent* first = Actor();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->GetKestrelClass(), nullptr);
    ComponentContainerMgr::DestroyContainer(first->GetContainer());
    DScriptMgr::Destroy();
    ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
    // the new machine's objects take the memory of the old one's
    for (int i = 0; i < 64; ++i) {
        VM::VarType n{};
        n.SetNumber(float(i));
        VM::SetTableVar(VM::NewTable(nullptr), Crc32("setbrushsize"), &n);
    }
    CharacterComponent* again = Actor();
    ASSERT_NE(again, nullptr);
    VM::VMObject* table = again->GetKestrelClass();
    ASSERT_NE(table, nullptr);
    for (const char* name : {"playanim", "setbrushsize", "setrender"}) {
        const VM::VarType* f = VM::GetTableVar(table, Crc32(name));
        EXPECT_TRUE(f && VM::IsFunction(f)) << name;
    }
}
} // namespace character_component_test

namespace character_component_test {

// Each frame the meshes of the character's ready sets are marked as drawn skinned: no depth shadows
// on them, and their data marked skinned.
TEST_F(CharacterComponentTest, TheCharactersReadyMeshesAreMarkedSkinnedEachFrame) {
    CharacterComponent* cc = Actor();
    ASSERT_NE(cc, nullptr);
    Mesh3dStr* s = cc->GetCharacter()->mapMesh[0];
    ASSERT_TRUE(s && s->isReady() && s->Mesh() && s->Mesh()->meshData.get());
    Mesh3d_Wii* m = s->Mesh();
    m->flags = u16((m->flags | MESH3D_UNSKINNED) & ~MESH3D_NO_DEPTH_SHADOW);
    m->meshData.get()->flags &= ~u32(MESHDATA_SKINNED);
    Run(1);
    EXPECT_TRUE(m->flags & MESH3D_NO_DEPTH_SHADOW);
    EXPECT_FALSE(m->flags & MESH3D_UNSKINNED);
    EXPECT_TRUE(m->meshData.get()->flags & MESHDATA_SKINNED);
}

} // namespace character_component_test

namespace character_component_test {

// "setglowintensityformesh" glows every glowing material of the mesh, at once or fading over its time;
// "setglowintensitybymaterial" one material.
TEST_F(CharacterComponentTest, TheMeshGlowReachesEveryGlowingMaterialAtOnceOrOverItsTime) {
    CharacterComponent* cc = Actor();
    ASSERT_NE(cc, nullptr);
    Character* ch = cc->GetCharacter();
    Script(cc, "setglowintensityformesh", {0.5f, 0.0f});
    EXPECT_EQ(ch->mnGlowMaterial, -1) << "every glowing material";
    EXPECT_FLOAT_EQ(ch->mfGlowIntensity, 0.5f);
    Script(cc, "setglowintensityformesh", {1.0f, 1.0f});
    Run(30);
    EXPECT_EQ(ch->mnGlowMaterial, -1);
    EXPECT_NEAR(ch->mfGlowIntensity, 0.75f, 0.02f) << "half way from 0.5 to 1 in half the time";
    Run(40);
    EXPECT_FLOAT_EQ(ch->mfGlowIntensity, 1.0f);
    Script(cc, "setglowintensitybymaterial", {3.0f, 0.25f, 0.0f});
    EXPECT_EQ(ch->mnGlowMaterial, 3);
    EXPECT_FLOAT_EQ(ch->mfGlowIntensity, 0.25f);
    // A fade asked for while another runs starts from the target the running one had.
    Script(cc, "setglowintensityformesh", {0.0f, 0.0f});
    Script(cc, "setglowintensityformesh", {1.0f, 1.0f});
    Run(30);
    Script(cc, "setglowintensityformesh", {0.5f, 1.0f});
    Run(1);
    EXPECT_NEAR(ch->mfGlowIntensity, 1.0f, 0.02f) << "from 1, the target of the fade it replaced";
    Run(29);
    EXPECT_NEAR(ch->mfGlowIntensity, 0.75f, 0.02f);
    Run(40);
    EXPECT_FLOAT_EQ(ch->mfGlowIntensity, 0.5f);
}

} // namespace character_component_test

namespace character_component_test {

// A character taken over by "clone" outlives the object it came from: the borrower plays on with it.
// A borrower that goes first gives it back: its notes reach the owner again.
TEST_F(CharacterComponentTest, AClonedCharacterOutlivesEitherOfItsTwoObjects) {
    {
        CharacterComponent* a = Actor();
        ASSERT_NE(a, nullptr);
        ComponentContainer* bc = Make("actor", int(K("actor2")), 0, nullptr, At(2, 0, 0));
        auto* b = Get<CharacterComponent>(bc);
        Run(3);
        Character* shared = a->GetCharacter();
        b->Clone(a);
        ASSERT_EQ(b->GetCharacter(), shared);
        ComponentContainerMgr::DestroyContainer(a->GetContainer());
        ComponentContainerMgr::Flush();
        ASSERT_EQ(b->GetCharacter(), shared) << "the borrower keeps it";
        gEnds.clear();
        PlayAnim(b, "wave", 1, true);
        Run(90);
        EXPECT_EQ(gEnds.size(), 1u) << "and plays on with it";
        ComponentContainerMgr::DestroyContainer(bc);
        ComponentContainerMgr::Flush();
    }
    {
        CharacterComponent* a = Actor();
        ASSERT_NE(a, nullptr);
        ComponentContainer* bc = Make("actor", int(K("actor2")), 0, nullptr, At(2, 0, 0));
        auto* b = Get<CharacterComponent>(bc);
        Run(3);
        b->Clone(a);
        ComponentContainerMgr::DestroyContainer(bc);
        ComponentContainerMgr::Flush();
        ASSERT_NE(a->GetCharacter(), nullptr);
        EXPECT_EQ(a->GetCharacter()->mpNoteCBData, static_cast<void*>(a)) << "its notes reach the owner again";
        a->TurnOn();
        PlayAnim(a, "wave", 1, false);
        Run(10);
        EXPECT_TRUE(a->IsAnimPlaying());
    }
}

} // namespace character_component_test

namespace character_component_test {

namespace {
// An 8-bit colour-index canvas of w x h texels, all of index 1.
std::vector<u8> Canvas(int w, int h) {
    std::vector<u8> palette;
    for (int i = 0; i < 256; ++i)
        palette.insert(palette.end(), {u8(i), 0, 0, 255});
    TexRomWriterOptions c8;
    c8.pixelType = TexRomPixel::kC8;
    return TexRomWriter_BuildIndexed(std::vector<u16>(size_t(w * h), 1), u32(w), u32(h), palette, c8);
}

// "painttotexture" for a player: the canvas fills the screen (scales 1, offsets 0).
void PaintToTexture(CharacterComponent* cc, float player, u32 texture) {
    VM::VarType* paint = VM::GetTableVar(cc->GetKestrelClass(), Crc32("painttotexture"));
    ASSERT_TRUE(paint && VM::IsFunction(paint));
    const int safe = VM::GetSafeStackIndex();
    VM::SetTable(safe, cc->GetKestrelTable());
    VM::SetNumber(safe + 1, player);
    VM::GetStack(safe + 2)->Set(VM::TYPE_USERDATA, texture);
    for (int i = 0; i < 4; ++i)
        VM::SetNumber(safe + 3 + i, i < 2 ? 1.0f : 0.0f);
    VM::SetNil(safe + 7);
    VM::Call(paint->Object(), safe, 7, safe + 7);
}

// A game camera looking at the actor, bound to viewport 0 while it lives.
struct ActorCamera {
    CamGame* camera;
    ActorCamera() {
        CameraManager::Init(0, 0, 640, 480);
        camera = CamGame_New(0, 0, 0);
        camera->cam.distance = 20;
        CamGame_Mtx(camera, &camera->mtx);
        CameraManager::BindCamera(camera, 0);
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
    }
    ~ActorCamera() {
        CameraManager::BindCamera(nullptr, 0);
        CamGame_Delete(camera);
    }
};
} // namespace

// Each player's brush paints under that player's own pointer (players 1 to 4): a number that names
// no player has no pointer.
TEST_F(CharacterComponentTest, EachPlayersBrushPaintsUnderThatPlayersPointer) {
    DatasetWriter w;
    w.Part(DATASET_TEXTURE).Add(K("canvas"), Canvas(8, 8));
    ASSERT_NE(Streams()->LoadDataset("canvas.wii", w.Build()), nullptr);
    const HudQueries saved = Hud_GetQueries();
    HudQueries pointers = saved;
    pointers.cursorPos = [](float* x, float* y, int player) {
        // player 1 over texel (2, 2), player 2 over texel (5, 5); anything else is no player
        *x = player == 1 ? ORTHO_W * 0.25f : player == 2 ? ORTHO_W * 0.625f : -1.0f;
        *y = player == 1 ? ORTHO_H * 0.75f : player == 2 ? ORTHO_H * 0.375f : -1.0f;
    };
    Hud_SetQueries(pointers);
    CharacterComponent* cc = Actor();
    ASSERT_NE(cc, nullptr);
    for (float player : {1.0f, 2.0f}) {
        Script(cc, "setbrushsize", {player, 2.0f});
        PaintToTexture(cc, player, K("canvas"));
    }
    Send(cc->GetContainer(), "show");
    {
        ActorCamera camera;
        EXPECT_EQ(cc->Render(0), 1);
    }
    Hud_SetQueries(saved);
    const TexRom* t = static_cast<const TexRom*>(GLTextureMgr::FindTexture(K("canvas"))->mTracker.records[0]);
    std::vector<u8> tiled(TexRom_Image(t), TexRom_Image(t) + 64), texels(64);
    SwizzlePalettizedRGB565(8, 8, reinterpret_cast<char*>(tiled.data()),
                            reinterpret_cast<char*>(texels.data()), 0);
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            const int expected = row >= 2 && row < 4 && col >= 2 && col < 4   ? 2
                                 : row >= 5 && row < 7 && col >= 5 && col < 7 ? 3
                                                                              : 1;
            EXPECT_EQ(texels[size_t(row) * 8 + size_t(col)], expected) << "row " << row << ", column " << col;
        }
}

namespace {
// Where player 1's pointer stands, in texels of the canvas being painted.
int gPaintCol, gPaintRow, gPaintW, gPaintH;
} // namespace

// One component paints canvases of several sizes in turn, one narrower than a tile and one not a whole
// number of tiles wide among them: each time the texels under the brush alone take the player's
// index, where the hardware reads them; "flush" then gives the first canvas back its own picture.
TEST_F(CharacterComponentTest, CanvasesOfAnySizePaintedInTurnTakeTheBrushUnderThePointerOnly) {
    const struct {
        const char* name;
        int w, h, col, row; // the brush's 2 x 2 texels start at column col, row row
    } canvases[] = {{"canvas8x8", 8, 8, 2, 5},
                    {"canvas16x16", 16, 16, 13, 14},
                    {"canvas4x8", 4, 8, 1, 5},
                    {"canvas12x8", 12, 8, 9, 6},
                    {"canvas8x8b", 8, 8, 4, 1}};
    DatasetWriter w;
    for (const auto& k : canvases)
        w.Part(DATASET_TEXTURE).Add(K(k.name), Canvas(k.w, k.h));
    ASSERT_NE(Streams()->LoadDataset("canvases.wii", w.Build()), nullptr);
    const HudQueries saved = Hud_GetQueries();
    HudQueries pointers = saved;
    pointers.cursorPos = [](float* x, float* y, int player) {
        *x = player == 1 ? ORTHO_W * (float(gPaintCol) + 0.5f) / float(gPaintW) : -1.0f;
        *y = player == 1 ? ORTHO_H * (1.0f - (float(gPaintRow) + 0.5f) / float(gPaintH)) : -1.0f;
    };
    Hud_SetQueries(pointers);
    CharacterComponent* cc = Actor();
    ASSERT_NE(cc, nullptr);
    Script(cc, "setbrushsize", {1.0f, 2.0f});
    Send(cc->GetContainer(), "show");
    auto image = [](const char* name) {
        return TexRom_Image(
            static_cast<const TexRom*>(GLTextureMgr::FindTexture(K(name))->mTracker.records[0]));
    };
    auto tiled = [](int w, int h, int col, int row) {
        std::vector<u16> texels(size_t(w * h), 1);
        for (int r = row; r < row + 2 && col >= 0; ++r)
            for (int c = col; c < col + 2; ++c)
                texels[size_t(r * w + c)] = 2;
        return GxTextureWriter_EncodeIndices(texels, u32(w), u32(h), GX_TF_C8);
    };
    {
        ActorCamera camera;
        for (const auto& k : canvases) {
            gPaintCol = k.col, gPaintRow = k.row, gPaintW = k.w, gPaintH = k.h;
            PaintToTexture(cc, 1.0f, K(k.name));
            EXPECT_EQ(cc->Render(0), 1) << k.name;
            const std::vector<u8> expected = tiled(k.w, k.h, k.col, k.row);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image(k.name))) << k.name;
            EXPECT_EQ(cc->CountPixel(0), 4) << k.name;
        }
    }
    Hud_SetQueries(saved);
    Script(cc, "flush", {});
    const std::vector<u8> clean = tiled(8, 8, -1, -1), painted = tiled(8, 8, 4, 1);
    EXPECT_TRUE(std::equal(clean.begin(), clean.end(), image("canvas8x8"))) << "the first canvas comes back";
    EXPECT_TRUE(std::equal(painted.begin(), painted.end(), image("canvas8x8b")))
        << "the last keeps its paint";
}

} // namespace character_component_test

namespace character_component_test {

// An object that takes over another's character lets go of what hung on its own, and taking it over
// again holds the other's attachments once: when both objects go, nothing they hung is left.
TEST_F(CharacterComponentTest, TakingOverACharacterLetsGoOfTheOwnAttachmentsAndLeavesNoneBehind) {
    CharacterComponent* a = Actor();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->AttachObject(int(kHand), int(K("hat01")), 0, nullptr));
    ComponentContainer* bc = Make("actor", int(K("actor2")), 0, nullptr, At(2, 0, 0));
    auto* b = Get<CharacterComponent>(bc);
    Run(3);
    ASSERT_TRUE(b->AttachObject(int(kHand), int(K("hat01")), 0, nullptr));
    Run(3);
    ASSERT_EQ(b->GetAttachCount(), 1);
    const auto count = [] {
        int n = 0;
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = c->GetNext())
            ++n;
        return n;
    };
    ASSERT_EQ(count(), 4);
    b->Clone(a);
    ComponentContainerMgr::Flush();
    EXPECT_EQ(count(), 3) << "its own hat goes";
    EXPECT_EQ(b->GetAttachCount(), 1) << "the other's hat is held in its place";
    EXPECT_EQ(Told(), std::vector<std::string>{"stop"}) << "its own hat is stopped";
    b->Clone(a);
    EXPECT_EQ(b->GetAttachCount(), 1);
    EXPECT_EQ(Told(), std::vector<std::string>{"stop"}) << "the other's hat goes on";
    ComponentContainerMgr::DestroyContainer(bc);
    ComponentContainerMgr::DestroyContainer(a->GetContainer());
    ComponentContainerMgr::Flush();
    EXPECT_EQ(count(), 0);
}

} // namespace character_component_test
