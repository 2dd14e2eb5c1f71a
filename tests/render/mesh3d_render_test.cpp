// Mesh drawing: materials drawn with their alpha and blend modes, hidden and undrawn types, baked
// colour sets, translucent meshes sorted far to near in their bin, shadows and projected textures
// consumed by the drawing, and the skinned-mesh path with a fixed alpha.
#include <cstring>
#include <memory>

#include "core/matrix.h"
#include "render/mesh3d_render.h"
#include "render/shadow_map.h"
#include "render/tex_rom.h"
#include "tests/render/scene_fixture.h"
#include "tests/support/engine_bytes.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

constexpr GXColor kBg{0, 0, 200, 255};
constexpr u32 kWhiteTex = 0x7E57;

using Block = EngineBytes;

// A mesh of one material: a quad over pixels [x0, x1) x [y0, y1) (y up) in the pixel projection.
struct TestMesh {
    std::unique_ptr<Block> data, record;
    Mesh3d_Wii* mesh() const { return reinterpret_cast<Mesh3d_Wii*>(record->p); }
    Mesh3dMaterial* material() const { return mesh()->meshData->materials; }
};

MeshDataW QuadMesh(float x0, float y0, float x1, float y1, u32 type, u16 flags, Rgba c,
                   bool normals = false) {
    MeshDataW s;
    s.positions = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
    s.texSets = {{0, 1, 1, 1, 1, 0, 0, 0}};
    if (normals) s.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    MeshMaterialW m;
    m.type = type;
    m.flags = flags;
    MeshMapW map;
    map.texture = kWhiteTex;
    map.r = u8(c.r), map.g = u8(c.g), map.b = u8(c.b), map.a = u8(c.a);
    MeshMapW param;
    param.texture = kWhiteTex;
    param.isParam = true;
    param.param = 0.5f; // specular intensity, environment strength
    m.maps = {map, param, param, map};
    m.triangles = {0, 1, 2, 0, 2, 3};
    s.materials = {m};
    return s;
}

TestMesh Load(const MeshDataW& layout, const MeshRecordW& rec = {}) {
    TestMesh t;
    t.data = std::make_unique<Block>(MeshWriter_BuildData(layout));
    t.record = std::make_unique<Block>(MeshWriter_BuildRecord(rec));
    EXPECT_TRUE(Mesh3dData_Fix(t.data->p, t.data->size, "test"));
    Mesh3dData_BindTextures(reinterpret_cast<Mesh3dData_Wii*>(t.data->p));
    EXPECT_TRUE(Mesh3d_Fix(t.record->p, t.record->size, "test"));
    EXPECT_TRUE(Mesh3d_AttachMeshData(t.mesh(), t.record->size, reinterpret_cast<Mesh3dData_Wii*>(t.data->p),
                                      "test"));
    return t;
}

int Blend(int src, int dst, float a) {
    return int(src * a + dst * (1 - a) + 0.5f);
}

class MeshDraw : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        white = std::make_unique<Block>(TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 255, 255), {}));
        ASSERT_TRUE(TexRom_Fix(white->p, white->size, "white"));
        TexRom_Resolve(reinterpret_cast<TexRom*>(white->p));
        GL_AddTexRom(reinterpret_cast<TexRom*>(white->p), kWhiteTex);
        ClearEfb(kBg);
        Pixels();
    }
    void TearDown() override {
        GL_RemoveTex(reinterpret_cast<TexRom*>(white->p), kWhiteTex);
        SceneTest::TearDown();
    }
    // Pixel units, y up, deep enough for the sort test's depths.
    static void Pixels() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 640, 0, 480, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_FOG);
        glDisable(GL_LIGHTING);
    }
    // The pixel at (x, y), y up.
    Rgba At(int x, int y) { return Pixel(u32(x), u32(479 - y)); }
    std::unique_ptr<Block> white;
};

TEST_F(MeshDraw, MaterialsDrawWithTheirAlphaAndBlendMode) {
    struct Case {
        const char* what;
        u32 type;
        u16 flags;
        Rgba colour;
        Rgba want;
    };
    const Rgba c{200, 100, 50, 255}, half{200, 100, 50, 128};
    const float a99 = 252 / 255.0f, a50 = 126 / 255.0f; // 0.99 and 128 / 255 x 0.99 as bytes
    const Case cases[] = {
        {"opaque", 2, MTL_OPAQUE, c, {200, 100, 50, 255}},
        {"translucent without the opaque flag",
         2,
         0,
         c,
         {Blend(200, 0, a99), Blend(100, 0, a99), Blend(50, 200, a99), 255}},
        {"half alpha", 2, 0, half, {Blend(200, 0, a50), Blend(100, 0, a50), Blend(50, 200, a50), 255}},
        {"additive",
         2,
         MTL_BLEND_ADDITIVE,
         half,
         {int(200 * a50 + 0.5f), int(100 * a50 + 0.5f), std::min(255, int(200 + 50 * a50 + 0.5f)), 255}},
        {"darkening", 2, MTL_BLEND_DARKEN, c, {0, 0, int(200 * (1 - 50 / 255.0f) + 0.5f), 255}},
        {"hidden", 2, MTL_OPAQUE | MTL_HIDDEN, c, {0, 0, 200, 255}},
        {"a type that draws nothing", 0, MTL_OPAQUE, c, {0, 0, 200, 255}},
        {"second layer without a second set", 6, MTL_OPAQUE, c, {200, 100, 50, 255}},
        // Texture times the colour channel (white vertices, no lights) plus the specular alpha.
        {"specular", 34, MTL_OPAQUE, c, {255, 255, 255, 255}},
        // The white map blended over the colour by the strength 0.5 (127 as a byte).
        {"environment map",
         130,
         MTL_OPAQUE,
         c,
         {Blend(255, 200, 127 / 255.0f), Blend(255, 100, 127 / 255.0f), Blend(255, 50, 127 / 255.0f), 255}},
        // A white mask (red 255 in all channels) shows the white map whole.
        {"environment map through a mask", 642, MTL_OPAQUE, c, {255, 255, 255, 255}},
    };
    int x = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestMesh t = Load(QuadMesh(float(x), 10, float(x + 40), 50, k.type, k.flags, k.colour));
        glColor4f(0.25f, 0.5f, 0.75f, 1);
        glEnable(GL_FOG);
        Mesh3d_Render(t.mesh());
        EXPECT_TRUE(Near(At(x + 20, 30), k.want, 3));
        EXPECT_TRUE(glIsEnabled(GL_FOG)) << "fog is restored after each material";
        if (k.type == 0) {
            // The material set-up leaves the colour and the fog as they were.
            glColor4f(0.25f, 0.5f, 0.75f, 1);
            glDisable(GL_FOG);
            SetupAndRenderWiiMaterial(t.material(), t.mesh(), 0, 0, MESH_FMT_TEX0, Mesh3dInitMaterial,
                                      t.mesh()->meshData->displayLists);
            EXPECT_EQ(__gl.vertexColor.r, 63);
            EXPECT_FALSE(glIsEnabled(GL_FOG));
            glEnable(GL_FOG);
        }
        glDisable(GL_FOG);
        EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "blending off after the walk";
        x += 50;
    }
    EXPECT_TRUE(Reports().empty()) << Reports();
}

TEST_F(MeshDraw, InitialiserStatesAndPresets) {
    TestMesh t = Load(QuadMesh(0, 0, 10, 10, 2, 0, {255, 255, 255, 255}));
    Mesh3dMaterial* m = t.material();
    // Not opaque, alpha byte 255: blended at 0.99, alpha test off, depth writes as forced.
    glForceDepthWriteEXT(0);
    float saved[4];
    EXPECT_EQ(Mesh3dInitMaterial(m, false, saved, 0), 1u);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(glsDepthMask, 0);
    EXPECT_EQ(__gl.vertexColor.a, 252);
    EXPECT_EQ(glsSrcBlendFunc, (u32)GX_BL_SRCALPHA);
    EXPECT_EQ(glsDstBlendFunc, (u32)GX_BL_INVSRCALPHA);
    // Opaque: no blending, depth writes, alpha test, fog back on when it was.
    m->flags = MTL_OPAQUE | MTL_TWO_SIDED;
    m->depthBias = 0.5f;
    Mesh3dInitMaterial(m, true, saved, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    // A forced alpha replaces it; vertex alpha blends an opaque material; no-fog switches fog off.
    glForceFixedAlphaEXT(0.5f);
    m->flags = MTL_OPAQUE | MTL_NO_FOG;
    Mesh3dInitMaterial(m, true, saved, 0);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(__gl.vertexColor.a, 127);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    glForceFixedAlphaEXT(-1.0f);
    Mesh3dInitMaterial(m, false, saved, 1);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));

    // A type-6 material on one coordinate set is drawn as a plain textured material: preset 7.
    m->type = 6;
    m->flags = MTL_OPAQUE;
    Mesh3d_Render(t.mesh());
    EXPECT_EQ(GetCurrentMaterialType(), 7u);
    EXPECT_EQ(gCurrentMaterial, 7);
    glDisable(GL_FOG);
}

TEST_F(MeshDraw, BakedColourSetsFollowTheExternalLights) {
    MeshRecordW rec;
    rec.extLightNames = {0x1234};
    rec.colorSets = {std::vector<u8>(16, 0), std::vector<u8>(16, 0)};
    for (int v = 0; v < 4; ++v) {
        const u8 off[4] = {255, 128, 0, 255}, on[4] = {0, 255, 255, 255};
        std::memcpy(&rec.colorSets[0][v * 4], off, 4);
        std::memcpy(&rec.colorSets[1][v * 4], on, 4);
    }
    TestMesh t = Load(QuadMesh(100, 100, 200, 200, 2, MTL_OPAQUE, {255, 255, 255, 255}), rec);
    Mesh3d_Render(t.mesh());
    EXPECT_TRUE(Near(At(150, 150), {255, 128, 0, 255}, 3));
    EXPECT_EQ(gCurrentMaterial, 8) << "the colour channel's preset";
    Mesh3d_SetExtLightState(t.mesh(), 0, 1);
    Mesh3d_Render(t.mesh());
    EXPECT_TRUE(Near(At(150, 150), {0, 255, 255, 255}, 3));
    // A material colour below white takes the modulating preset.
    Mesh3dMaterial_Map(t.material(), 0)->color[3] = 128; // red
    Mesh3d_Render(t.mesh());
    EXPECT_EQ(gCurrentMaterial, 11);
    EXPECT_TRUE(Near(At(150, 150), {0, 255, 255, 255}, 3));
}

// Two translucent meshes over the same pixels in bin 9: the farther is drawn first.
TEST_F(MeshDraw, TranslucentMeshesSortFarToNear) {
    TestMesh red = Load(QuadMesh(0, 0, 100, 100, 2, 0, {255, 0, 0, 128}));
    TestMesh blue = Load(QuadMesh(0, 0, 100, 100, 2, 0, {0, 0, 255, 128}));
    const V_t eye = *CameraManager::GetCamEye();
    Mtx_t nearer, farther;
    PSMTX44Identity(nearer.m);
    PSMTX44Identity(farther.m);
    // Same screen place (x, y); the depth only sets the distance from the camera.
    nearer.m[3][0] = farther.m[3][0] = 300;
    nearer.m[3][1] = farther.m[3][1] = 200;
    nearer.m[3][2] = eye.z - 100;
    farther.m[3][2] = eye.z - 900;
    ClearEfb({0, 0, 0, 255});
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        ClearEfb({0, 0, 0, 255});
        if (order == 0) {
            RenderObj_AddMtx(9, 0, red.mesh(), &nearer);
            RenderObj_AddMtx(9, 0, blue.mesh(), &farther);
        } else {
            RenderObj_AddMtx(9, 0, blue.mesh(), &farther);
            RenderObj_AddMtx(9, 0, red.mesh(), &nearer);
        }
        RenderMgr::Render();
        RenderMgr::RenderOverlay();
        const float a = 126 / 255.0f;
        const int b = Blend(255, 0, a);
        EXPECT_TRUE(Near(At(350, 250), {Blend(255, 0, a), 0, Blend(0, b, a), 255}, 3));
    }
}

TEST_F(MeshDraw, ShadowsAndProjectedTexturesAreConsumed) {
    TestMesh t = Load(QuadMesh(0, 0, 10, 10, 2, MTL_OPAQUE, {255, 255, 255, 255}));
    auto* list = new ShadowMapList;
    t.mesh()->shadowList = list;
    ShadowMap* proj = ShadowMap_New(SHADOWMAP_PROJECTED);
    ShadowMap* depth = ShadowMap_New(SHADOWMAP_DEPTH);
    ASSERT_TRUE(proj && depth);
    for (int i = 0; i < 3; ++i)
        list->AddProjTexture(proj);
    list->AddShadow(depth);
    glColorMask(0, 0, 0, 0);
    Mesh3d_Render(t.mesh());
    EXPECT_EQ(list->GetProjTextureCount(), 3) << "not consumed without colour writes";
    glColorMask(1, 1, 1, 1);
    Mesh3d_Render(t.mesh());
    EXPECT_EQ(list->GetProjTextureCount(), 0);
    EXPECT_EQ(list->GetShadowCount(), 0);
    // A shadow without an object matrix does not apply, and is kept.
    list->AddShadow(depth);
    Mesh3d_Render(t.mesh());
    EXPECT_EQ(list->GetShadowCount(), 1);
    Mesh3d_Cleanup(t.mesh());
    ShadowMap_Delete(proj);
    ShadowMap_Delete(depth);
    EXPECT_EQ(t.mesh()->shadowList.get(), nullptr);
}

TEST_F(MeshDraw, TextureOffsetAndSkinnedDrawing) {
    MeshDataW layout = QuadMesh(300, 300, 400, 400, 2, MTL_OPAQUE, {255, 255, 255, 255}, true);
    layout.texOffsetU = 0.5f;
    TestMesh t = Load(layout);
    const s8 top = __gl.texture->top;
    Mesh3d_Render(t.mesh());
    EXPECT_EQ(__gl.texture->top, top) << "the texture matrix is popped";
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));

    // Caller positions, a fixed alpha of one half: the unlit quad darkens the background by half.
    ClearEfb(kBg);
    std::vector<V_t> positions(4), normals(4, V_t{{0, 0, 1}});
    const float p[4][2] = {{300, 300}, {400, 300}, {400, 400}, {300, 400}};
    for (int i = 0; i < 4; ++i)
        positions[i] = V_t{{p[i][0], p[i][1], 0}};
    Mesh3d_RenderAlpha_v(t.mesh(), positions.data(), normals.data(), 0.5f, 0);
    EXPECT_TRUE(Near(At(350, 350), {0, 0, Blend(0, 200, 127 / 255.0f), 255}, 3));
    EXPECT_EQ(glGetFixedAlphaEXT(), -1.0f);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

} // namespace
