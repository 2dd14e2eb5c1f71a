// A drawn scene for the render tests: the graphics layer (headless), the camera manager, the render
// manager, and a stream environment (stream manager and file database over a temporary disc) whose
// data sets are fixed up by the render fix-ups. Helpers project world points through the current
// viewport to frame-buffer pixels.
#pragma once
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "render/camera_manager.h"
#include "render/mesh3d.h"
#include "render/render_mgr.h"
#include "tests/render/gl/gl_fixture.h"
#include "tests/support/stream_env.h"

inline u32 SceneKey(const char* name) {
    return Cinder::Crc32(name).Value();
}

class SceneTest : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        ORTHO_SD_W = 640, ORTHO_SD_H = 480;
        CameraManager::Init(0, 0, 640, 480);
        RenderMgr::DestroyRenderMgr();
        RenderMgr::CreateRenderMgr();
        Render_RegisterDatasetFixups();
    }

    void TearDown() override {
        env.reset();
        RenderMgr::DestroyRenderMgr();
        Dataset_ResetFixTables();
        GlTest::TearDown();
    }

    // Writes the file to the disc, starts the stream manager and the database (once) and loads it as
    // a data set.
    Dataset* LoadDataset(const std::string& name, const std::vector<u8>& bytes) {
        if (!env) env = std::make_unique<StreamEnv>();
        Dataset* ds = env->LoadDataset(name, bytes);
        EXPECT_NE(ds, nullptr) << name;
        return ds;
    }

    // The frame-buffer pixel (column, row from the top) a world point lands on through the
    // current viewport, after SetupActiveCamera.
    static bool Project(float x, float y, float z, int* col, int* row) {
        const Viewport* vp = CameraManager::GetCurrentViewport();
        const Mtx_t& w = vp->worldToCam;
        float c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = x * w.m[0][k] + y * w.m[1][k] + z * w.m[2][k] + w.m[3][k];
        const Mtx_t& p = vp->proj;
        const float clipW = p.m[3][2] * c[2];
        if (clipW <= 0) return false;
        const float nx = (p.m[0][0] * c[0]) / clipW, ny = (p.m[1][1] * c[1]) / clipW;
        *col = int(std::floor(vp->rect[0] + (nx + 1) * 0.5f * vp->rect[2]));
        *row = int(std::floor(480 - (vp->rect[1] + (ny + 1) * 0.5f * vp->rect[3])));
        return true;
    }

    Rgba PixelAt(float x, float y, float z) {
        int col, row;
        if (!Project(x, y, z, &col, &row) || col < 0 || col >= 640 || row < 0 || row >= 480)
            return {-1, -1, -1, -1};
        return Pixel((u32)col, (u32)row);
    }

    // Fog far away, and the current set at its target at once.
    static void FarFog() {
        const V_t black{{0, 0, 0}};
        RenderMgr::SetFog(0, 5000, 6000, &black);
        RenderMgr::Update(100.0f);
    }

    std::unique_ptr<StreamEnv> env; // made by the first LoadDataset
};
