// A data set written by the toolkit — a textured box on a ground grid — loaded through the file
// database and drawn through the render manager from a camera, in one and in four viewports; the
// frame buffer shows the box, the ground and the background where the camera puts them.
#include "core/files/database.h"
#include "core/matrix.h"
#include "tests/render/scene_fixture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

constexpr Rgba kCrate{200, 30, 30, 255};
constexpr GXColor kBackground{0, 0, 64, 255};

std::vector<u8> SceneSet() {
    DatasetWriter w;
    TexRomWriterOptions rgba;
    w.Part(DATASET_TEXTURE)
        .Add(SceneKey("crate_tex"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 200, 30, 30), rgba));
    // The ground: a two-palette colour-index checker of two greens.
    GxImage checker = TexRomWriter_Solid(8, 8, 40, 200, 40);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            if ((x / 4 + y / 4) & 1) {
                checker.rgba[(y * 8 + x) * 4 + 0] = 20;
                checker.rgba[(y * 8 + x) * 4 + 1] = 120;
                checker.rgba[(y * 8 + x) * 4 + 2] = 20;
            }
    TexRomWriterOptions c8;
    c8.pixelType = TexRomPixel::kC8;
    c8.flags = 0x18; // repeat both ways
    w.Part(DATASET_TEXTURE).Add(SceneKey("ground_tex"), TexRomWriter_Build(checker, c8));

    MeshGenOptions box;
    box.texture = SceneKey("crate_tex");
    MeshGenOptions ground;
    ground.texture = SceneKey("ground_tex");
    w.Part(DATASET_MESH3DDATA).Add(SceneKey("crate_data"), MeshWriter_BuildData(MeshGen_Box(4, 4, 4, box)));
    w.Part(DATASET_MESH3DDATA)
        .Add(SceneKey("ground_data"), MeshWriter_BuildData(MeshGen_Grid(40, 8, ground)));
    MeshRecordW crate, floor;
    crate.meshData = SceneKey("crate_data");
    floor.meshData = SceneKey("ground_data");
    w.Part(DATASET_MESH3D).Add(SceneKey("crate"), MeshWriter_BuildRecord(crate));
    w.Part(DATASET_MESH3D).Add(SceneKey("ground"), MeshWriter_BuildRecord(floor));
    return w.Build();
}

bool Green(const Rgba& c) {
    return c.g > c.r + 50 && c.g > c.b + 50;
}

class Scene : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        ds = LoadDataset("sets/scene", SceneSet());
        ASSERT_NE(ds, nullptr);
        crate = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(SceneKey("crate")));
        ground = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(SceneKey("ground")));
        ASSERT_TRUE(crate && crate->meshData);
        ASSERT_TRUE(ground && ground->meshData);
        camera = CamGame_New(0, 2, 0);
        camera->cam.distance = 30;
        camera->cam.pitch = 1.15f;
        camera->cam.yaw = 0.5f;
        CamGame_Mtx(camera, &camera->mtx);
        PSMTX44Identity(&crateAt);
        crateAt.m[3][1] = 2; // resting on the ground
        PSMTX44Identity(&groundAt);
        FarFog();
    }
    void TearDown() override {
        CamGame_Delete(camera);
        SceneTest::TearDown();
    }

    // One frame as the root job draws it: each viewport bound to the camera, set up, its scene
    // queued and drawn; then the overlay.
    void Frame(unsigned int viewports) {
        ClearEfb(kBackground);
        CameraManager::SetNumActiveViewports(viewports);
        for (unsigned int v = 0; v < CameraManager::GetNumActiveViewports(); ++v) {
            CameraManager::BindCamera(camera, v);
            CameraManager::SetCurrentViewport(v, 0);
            CameraManager::SetupActiveCamera();
            CameraManager::PreRenderActiveCamera();
            RenderObj_AddMtx(3, RENDEROBJ_WORLD, ground, &groundAt);
            RenderObj_AddMtx(3, RENDEROBJ_WORLD, crate, &crateAt);
            RenderMgr::Render();
        }
        glViewport(0, 0, 640, 480);
        glScissor(0, 0, 640, 480);
        RenderMgr::RenderOverlay();
    }

    // The box, the ground and the background where the current viewport's camera puts them.
    void CheckViewport(unsigned int v) {
        SCOPED_TRACE("viewport " + std::to_string(v));
        CameraManager::SetCurrentViewport(v, 0);
        const Viewport* vp = CameraManager::GetCurrentViewport();
        int col, row;
        ASSERT_TRUE(Project(0, 2, 0, &col, &row));
        EXPECT_GE(col, vp->rect[0]);
        EXPECT_LT(col, vp->rect[0] + vp->rect[2]);
        EXPECT_TRUE(Near(PixelAt(0, 2, 0), kCrate)) << "the box's middle";
        EXPECT_TRUE(Near(PixelAt(1.5f, 3.5f, 1.5f), kCrate)) << "near the box's top corner";
        EXPECT_TRUE(Green(PixelAt(-8, 0, 8))) << "the ground left of the box";
        EXPECT_TRUE(Green(PixelAt(8, 0, -6))) << "the ground behind the box";
        // Ground behind the box is hidden by it; ground past its corner is not.
        EXPECT_TRUE(Near(PixelAt(0, 0, -4.5f), kCrate)) << "hidden ground";
        EXPECT_TRUE(Green(PixelAt(4, 0, -4))) << "the ground past the box's corner";
        // The top row of the viewport shows the background: the grid ends before the horizon.
        const u32 top = 480 - (vp->rect[1] + vp->rect[3]);
        EXPECT_TRUE(Near(Pixel(vp->rect[0] + vp->rect[2] / 2, top + 1),
                         {kBackground.r, kBackground.g, kBackground.b, 255}));
    }

    Dataset* ds = nullptr;
    Mesh3d_Wii* crate = nullptr;
    Mesh3d_Wii* ground = nullptr;
    CamGame* camera = nullptr;
    Mtx_t crateAt, groundAt;
};

TEST_F(Scene, OneViewportShowsTheBoxOnTheGround) {
    Frame(1);
    EXPECT_TRUE(Reports().empty()) << Reports();
    CheckViewport(0);
    EXPECT_EQ(RenderMgr::mpInstance->mCount, 0u) << "the pool is reset after the overlay";
}

TEST_F(Scene, FourViewportsShowItInEachQuarter) {
    Frame(4);
    EXPECT_TRUE(Reports().empty()) << Reports();
    for (unsigned int v = 0; v < 4; ++v)
        CheckViewport(v);
    // The bands between the viewports stay background.
    const Rgba band = Pixel(320, 100), across = Pixel(100, 240);
    EXPECT_TRUE(Near(band, {kBackground.r, kBackground.g, kBackground.b, 255}));
    EXPECT_TRUE(Near(across, {kBackground.r, kBackground.g, kBackground.b, 255}));
    CameraManager::SetNumActiveViewports(1);
}

} // namespace
