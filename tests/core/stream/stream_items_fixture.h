// Streamed items over a temporary disc: the graphics layer (headless), the camera and render
// managers, the render and instance data-set fix-ups, and a stream environment (stream manager and
// file database) whose stream files and data sets the tests write with the toolkit.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/rom_instance.h"
#include "core/stream/stream_mgr.h"
#include "render/camera_manager.h"
#include "render/mesh3d.h"
#include "render/render_mgr.h"
#include "tests/render/gl/gl_fixture.h"
#include "tests/support/stream_env.h"
#include "tools/lib/stream_file_writer.h"

inline u32 ItemKey(const char* name) {
    return Cinder::Crc32(name).Value();
}

class StreamItemsTest : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        ORTHO_SD_W = 640, ORTHO_SD_H = 480;
        CameraManager::Init(0, 0, 640, 480);
        RenderMgr::DestroyRenderMgr();
        RenderMgr::CreateRenderMgr();
        Render_RegisterDatasetFixups();
        RomInstance_RegisterDatasetFixups();
        env = std::make_unique<StreamEnv>();
    }
    void TearDown() override {
        env.reset();
        RenderMgr::DestroyRenderMgr();
        Dataset_ResetFixTables();
        GlTest::TearDown();
    }

    struct StreamFileDesc {
        int type;
        std::string name;
        std::vector<std::pair<const char*, std::vector<u8>>> items;
        int priority = 100;
    };
    // Writes the stream files (each holding its items under their names' keys), registers them and
    // waits for their indexes.
    void StreamFiles(const std::vector<StreamFileDesc>& files) {
        for (const StreamFileDesc& f : files) {
            StreamFileWriter w{u32(f.type)};
            for (auto& [name, bytes] : f.items)
                w.Add(ItemKey(name), bytes);
            env->Write(f.name, w.Build());
        }
        for (const StreamFileDesc& f : files)
            ASSERT_EQ(env->AddStreamFile(f.type, f.name, f.priority), 1) << f.name;
        ASSERT_TRUE(env->Settle());
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            env->Frame();
    }

    std::unique_ptr<StreamEnv> env;
};
