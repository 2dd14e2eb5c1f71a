// A drawn scene for the render tests: the graphics layer (headless), the camera manager, the render
// manager, and the file database over a temporary disc whose data sets are fixed up by the render
// fix-ups. Helpers project world points through the current viewport to frame-buffer pixels.
#pragma once
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/files/cdvd.h"
#include "core/files/content_mgr.h"
#include "core/files/database.h"
#include "core/files/file.h"
#include "core/job.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_mgr.h"
#include "host/dvd/dvd.h"
#include "render/camera_manager.h"
#include "render/mesh3d.h"
#include "render/render_mgr.h"
#include "tests/render/gl/gl_fixture.h"
#include "tests/support/temp_disc.h"
#include "tests/support/wait.h"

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
        if (mDatabase) {
            DB_Delete();
            StreamMgr::Destroy();
            mStreamer = nullptr;
            CFile::Destroy();
            ContentMgr::Destroy();
            DVDHost_ResetHooks();
        }
        RenderMgr::DestroyRenderMgr();
        Dataset_ResetFixTables();
        GlTest::TearDown();
    }

    // Writes the file to the disc, starts the database and loads it as a data set.
    Dataset* LoadDataset(const std::string& name, const std::vector<u8>& bytes) {
        mDisc.Write(name + ".wii", bytes);
        mDisc.Mount();
        if (!mDatabase) {
            DVDHost_ResetHooks();
            ContentMgr::Create();
            CFile::Create();
            if (streamIsCreated()) streamDestroy();
            EXPECT_EQ(streamCreateEx(400, 16, 1, 0), 0);
            EXPECT_TRUE(StreamMgr::Create(4096, 1024, aDataInfo));
            mStreamer = StreamMgr::GetIopStreamer();
            CDVD_Create(1, 0);
            DB_New(Dataset_Fixup, Dataset_Fixdown);
            mDatabase = true;
        }
        struct Done {
            int code = 0;
            Dataset* ds = nullptr;
        } done;
        DB_QFile(
            20, name.c_str(),
            [](Database*, void* data, unsigned, void* user, int code) {
                auto* d = static_cast<Done*>(user);
                d->code = code;
                d->ds = static_cast<Dataset*>(data);
            },
            &done);
        const bool settled = WaitFor([&] {
            mStreamer->ReceiveRequests();
            JobLib_ExecuteUpdateJobs(1.0f / 60);
            mStreamer->SendRequests();
            return done.code != 0 && DB_Pending() == 0;
        });
        EXPECT_TRUE(settled);
        EXPECT_EQ(done.code, DB_LOADED);
        return done.code == DB_LOADED ? done.ds : nullptr;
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

    TempDisc mDisc;
    IopStreamer* mStreamer = nullptr; // the stream manager's
    bool mDatabase = false;
};
