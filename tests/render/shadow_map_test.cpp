// Shadow maps and the stages that show them: aiming (field of view, range, culling camera), the
// manager's array and the per-mesh lists; then drawn scenes — a box's depth shadow falls on the
// ground away from the light and nowhere else, a projected texture lands where its projector
// points, and an environment-mapped sphere shows its map by its eye-space normals.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/files/database.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "host/gx/gx_host.h"
#include "render/cam.h"
#include "render/mesh3d_receivers.h"
#include "render/mesh3d_render.h"
#include "render/gl/gl_object_tev.h"
#include "render/gl/gl_shadow_map.h"
#include "render/gl/gl_texture.h"
#include "render/gl_texture_mgr.h"
#include "render/shadow_map.h"
#include "tests/render/scene_fixture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace shadow_map_test {

namespace {

constexpr float kPi = 3.14159265f;

// ---- aiming, the array and the lists ----------------------------------------------------------------

class ShadowMaps : public GlTest {
  protected:
    void TearDown() override {
        while (ShadowMapMgr_GetNumMaps() > 0)
            ShadowMap_Delete(ShadowMapMgr_GetMap(0));
        GlTest::TearDown();
    }
};

TEST_F(ShadowMaps, AimingSetsFieldOfViewRangeAndCullingCamera) {
    struct Case {
        const char* what;
        int type;
        V_t light;
        float size, fov;
        float wantFov, wantNear, wantFar, wantCullHeight;
    };
    const float asin02 = 2 * std::asin(0.2f) * 57.2957763671875f; // about 23.07 degrees
    const Case cases[] = {
        {"depth shadow from 20 units, radius 4", SHADOWMAP_DEPTH, {{0, 20, 0}}, 4, 0, asin02, 0.9f, 40, 3},
        {"a radius of 15 counts as 10",
         SHADOWMAP_DEPTH,
         {{0, 20, 0}},
         15,
         0,
         2 * std::asin(0.5f) * 57.2957763671875f,
         0.9f,
         40,
         3},
        {"projected texture over 5 units",
         SHADOWMAP_PROJECTED,
         {{3, 4, 0}},
         0,
         0.5f,
         0.5f * 57.2957763671875f,
         0.1f,
         40,
         34.9f},
    };
    const V_t target{{0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShadowMap* m = ShadowMap_New(c.type);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(ShadowMap_IsRendered(m), 0) << "inactive until aimed";
        ShadowMap_SetLight(m, &c.light, &target, c.size, 1, c.fov, 0, 1);
        EXPECT_EQ(ShadowMap_IsRendered(m), 1);
        float fov, n, f;
        ShadowMap_GetRange(m, &fov, &n, &f);
        EXPECT_NEAR(fov, c.wantFov, 0.01f);
        EXPECT_FLOAT_EQ(n, c.wantNear);
        EXPECT_FLOAT_EQ(f, c.wantFar);
        EXPECT_NEAR(ShadowMap_GetCullEye(m).y, c.wantCullHeight, 1e-4f);
        // the target lies in front of the light: its view-space z is minus the distance
        const Mtx_t* v = ShadowMap_GetMtx(m);
        const float dist = std::sqrt(V_Dot(&c.light, &c.light));
        EXPECT_NEAR(v->m[3][2], -dist, 1e-4f);
        // and projects to the middle of the light's texture
        const Mtx_t* t = ShadowMap_GetTextureMtx(m);
        const float q = t->m[3][2];
        EXPECT_NEAR(t->m[3][0] / q, 0.5f, 1e-5f);
        EXPECT_NEAR(t->m[3][1] / q, 0.5f, 1e-5f);
        ShadowMap_Delete(m);
    }
}

// A projected texture of field of view 0 is the narrowest one, as a camera's: its matrices stay finite and
// the target still projects to the middle of the texture.
TEST_F(ShadowMaps, AProjectedTextureOfFieldOfView0IsTheNarrowest) {
    ShadowMap* m = ShadowMap_New(SHADOWMAP_PROJECTED);
    ASSERT_NE(m, nullptr);
    const V_t light{{3, 4, 0}}, target{{0, 0, 0}};
    ShadowMap_SetLight(m, &light, &target, 0, 1, 0, 0, 1);
    float fov, n, f;
    ShadowMap_GetRange(m, &fov, &n, &f);
    EXPECT_FLOAT_EQ(fov, kCamMinFov);
    const Mtx_t* t = ShadowMap_GetTextureMtx(m);
    for (const auto& row : t->m)
        for (float v : row)
            EXPECT_TRUE(std::isfinite(v));
    const float q = t->m[3][2];
    EXPECT_NEAR(t->m[3][0] / q, 0.5f, 1e-4f);
    EXPECT_NEAR(t->m[3][1] / q, 0.5f, 1e-4f);
    ShadowMap_Delete(m);
}

// However wide a map's cone, its culling frustum meets the meshes under the target and beside it.
TEST_F(ShadowMaps, WideConesStillMeetTheMeshesUnderThem) {
    struct Case {
        int type;
        float size, fovDeg, aspect;
    };
    const Case cases[] = {
        {SHADOWMAP_DEPTH, 3, 0, 1},        {SHADOWMAP_DEPTH, 7, 0, 1},        {SHADOWMAP_PROJECTED, 0, 30, 1},
        {SHADOWMAP_PROJECTED, 0, 74, 1},   {SHADOWMAP_PROJECTED, 0, 40, 2},   {SHADOWMAP_PROJECTED, 0, 60, 2},
        {SHADOWMAP_PROJECTED, 0, 80, 0.5f}, {SHADOWMAP_PROJECTED, 0, 150, 1},
    };
    const V_t light{{0, 10, 0}}, target{{0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.size << " fov " << c.fovDeg
                                        << " aspect " << c.aspect);
        ShadowMap* m = ShadowMap_New(c.type);
        ASSERT_NE(m, nullptr);
        ShadowMap_SetLight(m, &light, &target, c.size, 1, c.fovDeg * kPi / 180, 0, c.aspect);
        for (const V_t& at : {target, V_t{{1.5f, 0, 0}}, V_t{{0, 0, -1.5f}}}) {
            const Sphere s{at, 0.5f};
            EXPECT_NE(Frustum6_x_Sphere(ShadowMap_GetFrustum6(m), &s), 0) << at.x << " " << at.z;
        }
        ShadowMap_Delete(m);
    }
}

TEST_F(ShadowMaps, AimingOffOrFromInsideKeepsTheMatricesAndAThirtyFirstMapIsRefused) {
    ShadowMap* m = ShadowMap_New(SHADOWMAP_DEPTH);
    const V_t light{{5, 10, 0}}, target{{0, 0, 0}}, origin{{0, 0, 0}};
    ShadowMap_SetLight(m, &light, &target, 2, 1, 0, 0, 1);
    const Mtx_t view = *ShadowMap_GetMtx(m);
    ShadowMap_SetLight(m, &light, &target, 2, 0, 0, 0, 1);
    EXPECT_EQ(ShadowMap_IsRendered(m), 0);
    EXPECT_EQ(std::memcmp(&view, ShadowMap_GetMtx(m), sizeof view), 0);
    ShadowMap_SetLight(m, &light, &target, 2, 1, 0, 0, 1);
    ShadowMap_SetLight(m, &origin, &target, 2, 1, 0, 0, 1);
    EXPECT_EQ(ShadowMap_IsRendered(m), 0) << "a light at the origin is no light";
    // a light within the caster's radius has no field of view that holds it
    const V_t inside{{0.5f, 1, 0}};
    ShadowMap_SetLight(m, &light, &target, 2, 1, 0, 0, 1);
    ShadowMap_SetLight(m, &inside, &target, 2, 1, 0, 0, 1);
    EXPECT_EQ(ShadowMap_IsRendered(m), 0);
    EXPECT_EQ(std::memcmp(&view, ShadowMap_GetMtx(m), sizeof view), 0);

    std::vector<ShadowMap*> all{m};
    while (ShadowMapMgr_GetNumMaps() < kShadowMapsMax)
        all.push_back(ShadowMap_New(SHADOWMAP_PROJECTED));
    EXPECT_EQ(ShadowMap_New(SHADOWMAP_DEPTH), nullptr);
    // deleting the second of three leaves the first and the third in order
    while (all.size() > 3) {
        ShadowMap_Delete(all.back());
        all.pop_back();
    }
    ShadowMap_Delete(all[1]);
    EXPECT_EQ(ShadowMapMgr_GetNumMaps(), 2);
    EXPECT_EQ(ShadowMapMgr_GetMap(0), all[0]);
    EXPECT_EQ(ShadowMapMgr_GetMap(1), all[2]);
    // a depth shadow's own texture goes with it; a projected texture's belongs to its owner
    const u32 own = ShadowMap_GetTexture(all[0]);
    EXPECT_TRUE(glIsTexture(own));
    ShadowMap_Delete(all[0]);
    EXPECT_FALSE(glIsTexture(own));
}

TEST_F(ShadowMaps, ListsKeepTheirNodes) {
    ShadowMap* a = ShadowMap_New(SHADOWMAP_DEPTH);
    ShadowMap* b = ShadowMap_New(SHADOWMAP_PROJECTED);
    ShadowMapList list;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.AddShadow(i % 2 ? b : a), i);
    list.Clear();
    EXPECT_EQ(list.GetShadowCount(), 0);
    for (int i = 0; i < 3; ++i)
        list.AddShadow(b);
    EXPECT_EQ(list.Shadows().Nodes(), 5) << "three maps in a list that held five allocate nothing";
    EXPECT_EQ(list.Shadows().At(2), b);
    EXPECT_EQ(list.AddProjTexture(a), 0);
    EXPECT_EQ(list.GetProjTextureCount(), 1);
}

// A map deleted leaves every list that holds it, however often; a list that went before (its mesh
// record unloaded) is not touched (the sanitizer's build sees it).
TEST_F(ShadowMaps, AMapDeletedLeavesEveryListAndListsGoneAreNotTouched) {
    for (int gone = 0; gone < 3; ++gone) {
        ShadowMap* a = ShadowMap_New(SHADOWMAP_DEPTH);
        ShadowMap* b = ShadowMap_New(SHADOWMAP_PROJECTED);
        ShadowMapList* lists[3];
        for (ShadowMapList*& l : lists) {
            l = new ShadowMapList;
            l->AddShadow(a);
            l->AddProjTexture(b);
            l->AddShadow(a);
            l->AddProjTexture(a);
        }
        delete lists[gone];
        ShadowMap_Delete(a);
        for (int i = 0; i < 3; ++i) {
            if (i == gone) continue;
            EXPECT_EQ(lists[i]->GetShadowCount(), 0) << "list " << i << ", list " << gone << " gone";
            ASSERT_EQ(lists[i]->GetProjTextureCount(), 1) << "list " << i << ", list " << gone << " gone";
            EXPECT_EQ(lists[i]->ProjTextures().At(0), b);
        }
        ShadowMap_Delete(b);
        for (int i = 0; i < 3; ++i)
            if (i != gone) {
                EXPECT_EQ(lists[i]->GetProjTextureCount(), 0);
                delete lists[i];
            }
    }
}

// Projected textures: one texture under two indices shares a map; distinct textures take maps 4 and
// 5 and a third gets none (maps 6 and 7 hold the depth shadow), so its stage is left out; index 7
// changes nothing. Stages that do not fit GX's counts are refused.
TEST_F(ShadowMaps, ProjectedTexturesShareMapsAndStayOffTheShadowMapsAndStagesFitGX) {
    unsigned long names[3];
    glGenTextures(3, names);
    for (unsigned long n : names)
        glBindTexture(8, n); // texture objects of their own
    ClearProjTextureCount();
    SetupProjectedTexture(u32(names[0]), 0);
    SetupProjectedTexture(u32(names[0]), 1);
    SetupProjectedTexture(u32(names[1]), 2);
    SetupProjectedTexture(u32(names[2]), 3);
    EXPECT_EQ(wiiglGetProjectedTextureMap(0), 4u);
    EXPECT_EQ(wiiglGetProjectedTextureMap(1), 4u);
    EXPECT_EQ(wiiglGetProjectedTextureMap(2), 5u);
    EXPECT_EQ(wiiglGetProjectedTextureMap(3), (u32)GX_TEXMAP_NULL);
    gCurrentNumTevStages = 1, gCurrentNumTexCoordGens = 1;
    SetupProjectedTextureTev(0);
    SetupProjectedTextureTev(3);
    EXPECT_EQ(gCurrentNumTevStages, 2u);
    EXPECT_EQ(gCurrentNumTexCoordGens, 2u);
    // past GX's sixteen stages or eight generators nothing is appended
    gCurrentNumTevStages = 14, gCurrentNumTexCoordGens = 2;
    SetupDepthShadowMapTev();
    gCurrentNumTevStages = 2, gCurrentNumTexCoordGens = 7;
    EXPECT_EQ(SetupEnvMapShadersMask(false), 7);
    EXPECT_EQ(gCurrentNumTevStages, 2u);
    EXPECT_EQ(gCurrentNumTexCoordGens, 7u);
    EXPECT_NE(Reports().find("no room for 3 more texture stages"), std::string::npos) << Reports();
    EXPECT_NE(Reports().find("no room for 2 more texture stages"), std::string::npos) << Reports();
    // after a clear the count starts again; index 7 takes no map
    ClearProjTextureCount();
    SetupProjectedTexture(u32(names[1]), 7);
    SetupProjectedTexture(u32(names[2]), 0);
    EXPECT_EQ(wiiglGetProjectedTextureMap(0), 4u);
    // A texture that is not loaded (its data set refused) takes no map and its stage is left out;
    // the next loaded texture still gets the first map.
    ClearProjTextureCount();
    SetupProjectedTexture(0x5EB0DEADu, 0);
    SetupProjectedTexture(u32(names[1]), 1);
    EXPECT_EQ(wiiglGetProjectedTextureMap(0), (u32)GX_TEXMAP_NULL);
    EXPECT_EQ(wiiglGetProjectedTextureMap(1), 4u);
    gCurrentNumTevStages = 1, gCurrentNumTexCoordGens = 1;
    SetupProjectedTextureTev(0);
    EXPECT_EQ(gCurrentNumTevStages, 1u);
    EXPECT_EQ(gCurrentNumTexCoordGens, 1u);
    glDeleteTextures(3, names);
}

// ---- drawn scenes -----------------------------------------------------------------------------------

constexpr GXColor kBackground{0, 0, 64, 255};
constexpr int kGroundGrey = 160;
constexpr float kBoxHalf = 2;

std::vector<u8> ShadowSet() {
    DatasetWriter w;
    TexRomWriterOptions rgba;
    w.Part(DATASET_TEXTURE)
        .Add(SceneKey("sh_crate_tex"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 200, 30, 30), rgba));
    w.Part(DATASET_TEXTURE)
        .Add(SceneKey("sh_ground_tex"),
             TexRomWriter_Build(TexRomWriter_Solid(8, 8, kGroundGrey, kGroundGrey, kGroundGrey), rgba));
    w.Part(DATASET_TEXTURE)
        .Add(SceneKey("sh_white"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 255, 255), rgba));
    // The projector's texture: opaque in its middle half, clear around it.
    GxImage spot = TexRomWriter_Solid(16, 16, 255, 255, 255, 0);
    for (u32 y = 4; y < 12; ++y)
        for (u32 x = 4; x < 12; ++x)
            spot.rgba[(y * 16 + x) * 4 + 3] = 255;
    w.Part(DATASET_TEXTURE).Add(SceneKey("sh_spot"), TexRomWriter_Build(spot, rgba));
    // The same with an opaque rim: what lies beyond its cone reads the rim.
    for (u32 i = 0; i < 16; ++i)
        for (u32 k : {0u, 15u})
            spot.rgba[(i * 16 + k) * 4 + 3] = spot.rgba[(k * 16 + i) * 4 + 3] = 255;
    w.Part(DATASET_TEXTURE).Add(SceneKey("sh_rim"), TexRomWriter_Build(spot, rgba));
    // The sphere map: red grows with s, green with t.
    GxImage env = TexRomWriter_Solid(64, 64, 0, 0, 0);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x)
            env.rgba[(y * 64 + x) * 4 + 0] = u8(4 * x + 2), env.rgba[(y * 64 + x) * 4 + 1] = u8(4 * y + 2);
    w.Part(DATASET_TEXTURE).Add(SceneKey("sh_env"), TexRomWriter_Build(env, rgba));

    MeshGenOptions box, ground, ball, litBox;
    box.texture = SceneKey("sh_crate_tex");
    ground.texture = SceneKey("sh_ground_tex");
    ball.texture = SceneKey("sh_white");
    litBox.texture = SceneKey("sh_crate_tex");
    litBox.normals = true;
    ball.normals = true;
    ball.materialType = 130;
    MeshDataW sphere = MeshGen_Sphere(3, 24, 32, ball);
    MeshMapW envMap;
    envMap.texture = SceneKey("sh_env");
    envMap.isParam = true;
    envMap.param = 1.0f;
    sphere.materials[0].maps.push_back(envMap);
    w.Part(DATASET_MESH3DDATA)
        .Add(SceneKey("sh_crate_data"),
             MeshWriter_BuildData(MeshGen_Box(2 * kBoxHalf, 2 * kBoxHalf, 2 * kBoxHalf, box)));
    w.Part(DATASET_MESH3DDATA)
        .Add(SceneKey("sh_ground_data"), MeshWriter_BuildData(MeshGen_Grid(40, 8, ground)));
    w.Part(DATASET_MESH3DDATA).Add(SceneKey("sh_ball_data"), MeshWriter_BuildData(sphere));
    w.Part(DATASET_MESH3DDATA)
        .Add(SceneKey("sh_skin_data"),
             MeshWriter_BuildData(MeshGen_Box(2 * kBoxHalf, 2 * kBoxHalf, 2 * kBoxHalf, litBox)));
    for (const char* n : {"sh_crate", "sh_ground", "sh_ball", "sh_skin"}) {
        MeshRecordW r;
        r.meshData = SceneKey((std::string(n) + "_data").c_str());
        w.Part(DATASET_MESH3D).Add(SceneKey(n), MeshWriter_BuildRecord(r));
    }
    return w.Build();
}

// Whether the segment from a to b passes through the box [lo, hi].
bool SegmentHitsBox(const V_t& a, const V_t& b, const V_t& lo, const V_t& hi) {
    float t0 = 0, t1 = 1;
    const float A[3] = {a.x, a.y, a.z}, B[3] = {b.x, b.y, b.z}, L[3] = {lo.x, lo.y, lo.z},
                H[3] = {hi.x, hi.y, hi.z};
    for (int k = 0; k < 3; ++k) {
        const float d = B[k] - A[k];
        if (std::fabs(d) < 1e-6f) {
            if (A[k] < L[k] || A[k] > H[k]) return false;
            continue;
        }
        float u0 = (L[k] - A[k]) / d, u1 = (H[k] - A[k]) / d;
        if (u0 > u1) std::swap(u0, u1);
        t0 = std::fmax(t0, u0), t1 = std::fmin(t1, u1);
        if (t0 > t1) return false;
    }
    return true;
}

// The box as seen through a margin: grown (m > 0) or shrunk (m < 0).
bool HitsCrate(const V_t& a, const V_t& b, float m) {
    const float h = kBoxHalf + m;
    return SegmentHitsBox(a, b, {{-h, kBoxHalf - h, -h}}, {{h, kBoxHalf + h, h}});
}

class ShadowScene : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        ds = LoadDataset("sets/shadow", ShadowSet());
        ASSERT_NE(ds, nullptr);
        crate = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(SceneKey("sh_crate")));
        ground = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(SceneKey("sh_ground")));
        ball = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(SceneKey("sh_ball")));
        skin = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(SceneKey("sh_skin")));
        ASSERT_TRUE(crate && ground && ball && skin && crate->meshData && ground->meshData && ball->meshData &&
                    skin->meshData);
        camera = CamGame_New(0, 2, 0);
        camera->cam.distance = 30;
        camera->cam.pitch = 1.15f;
        camera->cam.yaw = 0.5f;
        CamGame_Mtx(camera, &camera->mtx);
        PSMTX44Identity(&crateAt);
        crateAt.m[3][1] = kBoxHalf; // resting on the ground
        PSMTX44Identity(&groundAt);
        FarFog();
    }
    void TearDown() override {
        while (ShadowMapMgr_GetNumMaps() > 0)
            ShadowMap_Delete(ShadowMapMgr_GetMap(0));
        CamGame_Delete(camera);
        SceneTest::TearDown();
    }

    // One frame through one viewport: queue() adds what the frame draws.
    void Frame(const std::function<void()>& queue) {
        ClearEfb(kBackground);
        CameraManager::SetNumActiveViewports(1);
        CameraManager::BindCamera(camera, 0);
        CameraManager::SetCurrentViewport(0, 0);
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        queue();
        RenderMgr::Render();
        glViewport(0, 0, 640, 480);
        glScissor(0, 0, 640, 480);
        RenderMgr::RenderOverlay();
    }

    V_t Eye() const { return {{camera->mtx.m[3][0], camera->mtx.m[3][1], camera->mtx.m[3][2]}}; }

    // The caster drawn into the map from the shadow bin, as a person draws itself.
    static void DrawCaster(void* self) {
        auto* t = static_cast<ShadowScene*>(self);
        ShadowMap_CreatePreRender(t->map);
        if (t->casterSaysNothing) _glShadowMap_AddCasterUnbounded();
        glPushMultMatrixf(&t->crateAt.m[0][0]);
        wiiglSetCurrentObjectMatrix(&t->crateAt);
        if (t->skinned.empty()) {
            Mesh3d_Render(t->crate);
        } else {
            std::vector<V_t> normals(t->skinned.size());
            std::memcpy(normals.data(), t->skin->meshData->normals.get(), normals.size() * sizeof(V_t));
            Mesh3d_RenderAlpha_v(t->skin, t->skinned.data(), normals.data(), 1.0f, 0);
        }
        wiiglSetCurrentObjectMatrix(nullptr);
        glPopMatrix();
        ShadowMap_CreatePostRender(t->map);
    }

    void QueueBoxOnGround(bool withShadow) {
        if (withShadow) {
            if (!ground->shadowList) ground->shadowList = new ShadowMapList;
            ground->shadowList->Clear();
            if (ShadowMap_GetType(map) == SHADOWMAP_DEPTH) {
                RenderObj_AddCB(0, 0, DrawCaster, this, nullptr, 0.0f);
                ground->shadowList->AddShadow(map);
            } else {
                ground->shadowList->AddProjTexture(map);
            }
        }
        RenderObj_AddMtx(3, RENDEROBJ_WORLD, ground, &groundAt);
        RenderObj_AddMtx(3, RENDEROBJ_WORLD, crate, &crateAt);
    }

    // Ground pixels on a grid of points with the box hidden behind nothing: the plain frame's pixel
    // and this frame's.
    struct Sample {
        V_t p;
        Rgba plain;
    };
    std::vector<Sample> GroundSamples() {
        std::vector<Sample> out;
        for (float x = -14; x <= 14; x += 1.25f)
            for (float z = -14; z <= 14; z += 1.25f) {
                const V_t p{{x, 0, z}};
                if (HitsCrate(Eye(), p, 0.3f)) continue; // hidden by the box, or at its outline
                const Rgba c = PixelAt(x, 0, z);
                if (c.r < 0) continue;
                out.push_back({p, c});
            }
        return out;
    }

    Dataset* ds = nullptr;
    Mesh3d_Wii *crate = nullptr, *ground = nullptr, *ball = nullptr, *skin = nullptr;
    // the caster drawn as a skin (these positions, not its mesh's), or telling the map nothing
    std::vector<V_t> skinned;
    bool casterSaysNothing = false;
    CamGame* camera = nullptr;
    ShadowMap* map = nullptr;
    Mtx_t crateAt, groundAt;
};

int Darkened(int c) {
    // (1 - a) x c + a x 0 with the shadow colour's alpha 96, as the stage rounds it
    const int a = 96 + (96 >> 7);
    return (c * (256 - a) + 128) >> 8;
}

TEST_F(ShadowScene, DepthShadowDarkensTheGroundBeyondTheBoxAwayFromTheLight) {
    Frame([&] { QueueBoxOnGround(false); });
    const std::vector<Sample> samples = GroundSamples();
    ASSERT_GT(samples.size(), 200u);
    for (const Sample& s : samples)
        ASSERT_TRUE(Near(s.plain, {kGroundGrey, kGroundGrey, kGroundGrey, 255}, 2)) << s.p.x << "," << s.p.z;

    struct Case {
        const char* what;
        V_t light;
    };
    const Case cases[] = {
        {"light from the left and behind", {{-12, 20, -4}}},
        {"light from the right, low", {{14, 10, 3}}},
        {"light from behind", {{-3, 16, -14}}},
    };
    const V_t target{{0, kBoxHalf, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        map = ShadowMap_New(SHADOWMAP_DEPTH);
        ASSERT_NE(map, nullptr);
        ShadowMap_SetLight(map, &c.light, &target, 4, 1, 0, 0, 1);
        Frame([&] { QueueBoxOnGround(true); });
        EXPECT_TRUE(Reports().empty()) << Reports();
        int shadowed = 0;
        for (const Sample& s : samples) {
            const Rgba now = PixelAt(s.p.x, 0, s.p.z);
            if (HitsCrate(c.light, s.p, -0.3f)) {
                ++shadowed;
                const int d = Darkened(kGroundGrey);
                EXPECT_TRUE(Near(now, {d, d, d, 255}, 2)) << "in the shadow at " << s.p.x << "," << s.p.z;
            } else if (!HitsCrate(c.light, s.p, 0.3f)) {
                EXPECT_TRUE(Near(now, s.plain, 2)) << "in the light at " << s.p.x << "," << s.p.z;
            }
        }
        EXPECT_GT(shadowed, 3);
        // the box itself is drawn as before
        EXPECT_TRUE(Near(PixelAt(0, 2 * kBoxHalf, 0), {200, 30, 30, 255}, 2));
        ShadowMap_Delete(map);
        map = nullptr;
    }
}

// The depth shadow's map stays on the graphics side: the picture is the one the map gives when it
// goes through memory (read back, encoded, decoded and uploaded), and nothing is read back.
TEST_F(ShadowScene, DepthShadowMapKeptOnTheGraphicsSideGivesThePictureOfTheCopyThroughMemory) {
    const V_t light{{-12, 20, -4}}, target{{0, kBoxHalf, 0}};
    map = ShadowMap_New(SHADOWMAP_DEPTH);
    ASSERT_NE(map, nullptr);
    ShadowMap_SetLight(map, &light, &target, 4, 1, 0, 0, 1);
    std::vector<u8> pictures[2];
    GXHostStats stats[2];
    for (int throughMemory = 0; throughMemory < 2; ++throughMemory) {
        GXHost_SetCopiesThroughMemory(throughMemory != 0);
        const GXHostStats before = GXHost_GetStats();
        Frame([&] { QueueBoxOnGround(true); });
        ASSERT_TRUE(GXHost_ReadEFB(0, 0, 640, 480, &pictures[throughMemory]));
        stats[throughMemory] = GXHost_GetStats();
        stats[throughMemory].textureCopies -= before.textureCopies;
        stats[throughMemory].copyReadBacks -= before.copyReadBacks;
    }
    GXHost_SetCopiesThroughMemory(false);
    EXPECT_TRUE(Reports().empty()) << Reports();
    EXPECT_EQ(stats[0].textureCopies, 1u);
    EXPECT_EQ(stats[0].copyReadBacks, 0u);
    EXPECT_EQ(stats[1].copyReadBacks, 1u);
    int differ = 0, shadowed = 0;
    for (size_t i = 0; i < pictures[0].size(); i += 4) {
        const Rgba a{pictures[0][i], pictures[0][i + 1], pictures[0][i + 2], pictures[0][i + 3]};
        const Rgba b{pictures[1][i], pictures[1][i + 1], pictures[1][i + 2], pictures[1][i + 3]};
        differ += !Close(a, b, 2);
        const int d = Darkened(kGroundGrey);
        shadowed += Close(a, {d, d, d, 255}, 2);
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(shadowed, 100) << "the shadow is in the picture";
}

// A map aimed wide round a small caster is copied from the caster's part only; the ground's shadow
// is the one the whole map gives, wherever in the map the caster lies and however it is drawn.
TEST_F(ShadowScene, DepthShadowFromTheCastersPartOfTheMapFallsAsFromTheWholeMap) {
    struct Case {
        const char* what;
        V_t light;
        float radius;
        V_t skinShift; // drawn as a skin moved by this much (none: the box mesh)
        bool asSkin;
        bool cornerAtTheLight = false; // one skin corner pulled to just ahead of the light, off to a side
    };
    const Case cases[] = {
        {"box mesh, light from the left", {{-12, 20, -4}}, 9, {}, false},
        {"box mesh, light high on the right", {{7, 22, 5}}, 8, {}, false},
        {"skin beside its mesh's box, light from the right", {{14, 16, 3}}, 9, {{0, 0, 3}}, true},
        {"skin with a corner by the light", {{14, 16, 3}}, 9, {}, true, true},
    };
    const V_t target{{0, kBoxHalf, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        skinned.clear();
        if (c.asSkin) {
            const Mesh3dData_Wii* d = skin->meshData;
            skinned.resize(d->vertexCount);
            std::memcpy(skinned.data(), d->positions.get(), skinned.size() * sizeof(V_t));
            for (V_t& p : skinned)
                V_AddV(&p, &p, &c.skinShift);
            if (c.cornerAtTheLight) { // in the box's space: a hundredth ahead of the light, 3 to its side
                V_t dir;
                V_SubV(&dir, &target, &c.light);
                V_Scale(&dir, 0.01f / std::sqrt(V_Dot(&dir, &dir)));
                skinned[0] = {{c.light.x + dir.x, c.light.y + dir.y - kBoxHalf, c.light.z + dir.z + 3}};
            }
        }
        map = ShadowMap_New(SHADOWMAP_DEPTH);
        ASSERT_NE(map, nullptr);
        std::vector<u8> pictures[2];
        u16 copied[2][2];
        for (int whole = 0; whole < 2; ++whole) {
            casterSaysNothing = whole != 0;
            ShadowMap_SetLight(map, &c.light, &target, c.radius, 1, 0, 0, 1);
            Frame([&] { QueueBoxOnGround(true); });
            ASSERT_TRUE(GXHost_ReadEFB(0, 0, 640, 480, &pictures[whole]));
            auto* t = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(GL_TEX_SHADOW));
            ASSERT_NE(t, nullptr);
            copied[whole][0] = t->width, copied[whole][1] = t->height;
        }
        casterSaysNothing = false;
        EXPECT_TRUE(Reports().empty()) << Reports();
        EXPECT_EQ(copied[1][0], kShadowTargetSize);
        if (!c.cornerAtTheLight) {
            EXPECT_LT(copied[0][0] * copied[0][1], kShadowTargetSize * kShadowTargetSize / 4) << "the caster's part";
        }
        // The scene's pixels (the whole target's copy also clears its square of the background, to
        // the copy's clear colour, which a game frame covers and this one does not).
        auto background = [](const Rgba& c) {
            return Close(c, {kBackground.r, kBackground.g, kBackground.b, 255}, 0) || Close(c, {0, 0, 0, 0}, 0) ||
                   Close(c, {0, 0, 0, 255}, 0);
        };
        int differ = 0, shadowed = 0;
        for (size_t i = 0; i < pictures[0].size(); i += 4) {
            const Rgba a{pictures[0][i], pictures[0][i + 1], pictures[0][i + 2], pictures[0][i + 3]};
            const Rgba b{pictures[1][i], pictures[1][i + 1], pictures[1][i + 2], pictures[1][i + 3]};
            if (background(a) || background(b)) continue;
            differ += !Close(a, b, 2);
            const int d = Darkened(kGroundGrey);
            shadowed += Close(b, {d, d, d, 255}, 2);
        }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(shadowed, 100) << "the shadow is in the picture";
        ShadowMap_Delete(map);
        map = nullptr;
    }
    skinned.clear();
}

TEST_F(ShadowScene, ProjectedTextureLandsWhereTheProjectorPoints) {
    Frame([&] { QueueBoxOnGround(false); });
    const std::vector<Sample> samples = GroundSamples();
    // full texture over +/- 4 units at 10 units: its opaque middle covers +/- 2
    const float fov = 2 * std::atan(0.4f);
    const float spots[][2] = {{7, 7}, {-8, 5}, {6, -9}};
    for (const auto& at : spots) {
        SCOPED_TRACE(std::to_string(at[0]) + "," + std::to_string(at[1]));
        map = ShadowMap_New(SHADOWMAP_PROJECTED);
        ASSERT_NE(map, nullptr);
        ShadowMap_SetTexture(map, SceneKey("sh_spot"));
        const V_t light{{at[0], 10, at[1]}}, target{{at[0], 0, at[1]}};
        ShadowMap_SetLight(map, &light, &target, 0, 1, fov, 0, 1);
        Frame([&] { QueueBoxOnGround(true); });
        EXPECT_TRUE(Reports().empty()) << Reports();
        int inside = 0;
        for (const Sample& s : samples) {
            const float d = std::fmax(std::fabs(s.p.x - at[0]), std::fabs(s.p.z - at[1]));
            const Rgba now = PixelAt(s.p.x, 0, s.p.z);
            if (d < 1.7f) {
                ++inside;
                EXPECT_TRUE(Near(now, {0, 0, 0, 255}, 2)) << s.p.x << "," << s.p.z;
            } else if (d > 2.3f) {
                EXPECT_TRUE(Near(now, s.plain, 2)) << s.p.x << "," << s.p.z;
            }
        }
        EXPECT_GE(inside, 4);
        ShadowMap_Delete(map);
        map = nullptr;
    }
}

// Beyond its cone a projected texture reads its clamped edge. A clear edge leaves the ground as it is
// (to the byte: the stage is left out of a mesh out of its reach); an edge that is not clear shades
// the ground beyond the cone, here to the map's black.
TEST_F(ShadowScene, BeyondItsConeAProjectedTextureShowsTheEdgeOfItsImage) {
    Frame([&] { QueueBoxOnGround(false); });
    const std::vector<Sample> samples = GroundSamples();
    ASSERT_GT(samples.size(), 200u);
    const float fov = 2 * std::atan(0.4f);
    const struct {
        const char* texture;
        float x; // where the projector points, 10 units up: the ground spans -20 to 20
        bool clear;
        u32 beyond; // the stages left out of the ground
    } cases[] = {{"sh_spot", 30, true, 1}, {"sh_rim", 30, false, 0}, {"sh_spot", 0, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.texture) + " at " + std::to_string(c.x));
        map = ShadowMap_New(SHADOWMAP_PROJECTED);
        ASSERT_NE(map, nullptr);
        ShadowMap_SetTexture(map, SceneKey(c.texture));
        const V_t light{{c.x, 10, 0}}, target{{c.x, 0, 0}};
        ShadowMap_SetLight(map, &light, &target, 0, 1, fov, 0, 1);
        EXPECT_EQ(ShadowMap_ClearBeyondImage(map), c.clear);
        Frame([&] { QueueBoxOnGround(true); });
        // (drawing the ground used its list up)
        ground->shadowList->AddProjTexture(map);
        wiiglSetCurrentObjectMatrix(&groundAt);
        EXPECT_EQ(Mesh3d_ProjectedBeyondReach(ground->meshData, ground->shadowList), c.beyond);
        wiiglSetCurrentObjectMatrix(nullptr);
        ground->shadowList->Clear();
        int beyond = 0, same = 0, black = 0;
        for (const Sample& s : samples) {
            if (std::fabs(s.p.x - c.x) < 5) continue; // under the projector
            const Rgba now = PixelAt(s.p.x, 0, s.p.z);
            ++beyond;
            same += now.r == s.plain.r && now.g == s.plain.g && now.b == s.plain.b;
            black += Near(now, {0, 0, 0, 255}, 2);
        }
        ASSERT_GT(beyond, 100);
        EXPECT_EQ(same, c.clear ? beyond : 0);
        EXPECT_EQ(black, c.clear ? 0 : beyond);
        ShadowMap_Delete(map);
        map = nullptr;
    }
}

TEST_F(ShadowScene, EnvironmentMappedSphereShowsItsMapByItsNormals) {
    Mtx_t at;
    PSMTX44Identity(&at);
    at.m[3][1] = 3;
    Frame([&] { RenderObj_AddMtx(3, RENDEROBJ_WORLD, ball, &at); });
    EXPECT_TRUE(Reports().empty()) << Reports();
    const Mtx_t& w = CameraManager::GetCurrentViewport()->worldToCam;
    const V_t eye = Eye();
    int checked = 0;
    for (float th = 0; th < 2 * kPi; th += kPi / 7)
        for (float ph = 0.3f; ph < kPi - 0.3f; ph += kPi / 9) {
            const V_t n{{std::sin(ph) * std::sin(th), std::cos(ph), std::sin(ph) * std::cos(th)}};
            const V_t p{{3 * n.x, 3 + 3 * n.y, 3 * n.z}};
            V_t toEye;
            V_SubV(&toEye, &eye, &p);
            V_Norm(&toEye);
            if (V_Dot(&n, &toEye) < 0.35f) continue; // facing away or near the outline
            // the eye-space normal gives the sphere-map coordinates
            const float ex = n.x * w.m[0][0] + n.y * w.m[1][0] + n.z * w.m[2][0];
            const float ey = n.x * w.m[0][1] + n.y * w.m[1][1] + n.z * w.m[2][1];
            const float s = 0.5f * ex + 0.5f, t = 0.5f - 0.5f * ey;
            const Rgba want{int(256 * s), int(256 * t), 0, 255};
            EXPECT_TRUE(Near(PixelAt(p.x, p.y, p.z), want, 12))
                << "normal " << n.x << "," << n.y << "," << n.z;
            ++checked;
        }
    EXPECT_GT(checked, 20);
}

} // namespace

} // namespace shadow_map_test
