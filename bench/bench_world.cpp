/*
 * Brings the engine's subsystems up and down for benchmarks in two independent halves, drawing and
 * streaming. The state lives in the engine's own managers, so nothing is returned but success or a
 * folder name. For streaming, the folder is written first, opened as the disc root, closed and
 * only then removed.
 */
#include "bench/bench_world.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/dataset.h"
#include "core/files/cdvd.h"
#include "core/files/content_mgr.h"
#include "core/files/database.h"
#include "core/files/file.h"
#include "core/script/script_mgr.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_mgr.h"
#include "host/app/surface.h"
#include "host/dvd/dvd.h"
#include "render/camera_manager.h"
#include "render/gl/wiigl.h"
#include "render/gl_texture_mgr.h"
#include "render/render_mgr.h"

bool BenchWorld_OpenDrawing() {
    if (!Surface_OpenHeadless(nullptr)) return false;
    // The GL layer is set up once and closing the drawing leaves it up, so a later open skips this
    // step.
    if (!wiiglIsInitialized()) {
        GLTextureMgr::Create();
        wiiglInit();
    }
    CameraManager::Init(0, 0, 640, 480);
    RenderMgr::CreateRenderMgr();
    // On failure the render manager just made is taken down again, so a caller that gets false has
    // no close to call.
    if (!DScriptMgr::Create(5120, 1536, 5120)) {
        RenderMgr::DestroyRenderMgr();
        return false;
    }
    return true;
}

void BenchWorld_CloseDrawing() {
    DScriptMgr::Destroy();
    RenderMgr::DestroyRenderMgr();
    Dataset_ResetFixTables();
}

std::string BenchWorld_WriteDisc(const char* name,
                                 const std::vector<std::pair<std::string, std::vector<u8>>>& files) {
    std::string root = (std::filesystem::temp_directory_path() / (std::string(name) + "_XXXXXX")).string();
    // Replaces the six X in place, so root holds the real folder name from here on.
    if (!mkdtemp(root.data())) return {};
    for (const auto& [file, bytes] : files) {
        const std::filesystem::path p = std::filesystem::path(root) / file;
        std::filesystem::create_directories(p.parent_path());
        // The stream is a temporary, so the file is flushed and closed by the end of the
        // statement.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    return root;
}

void BenchWorld_RemoveDisc(const std::string& root) {
    if (!root.empty()) std::filesystem::remove_all(root);
}

void BenchWorld_OpenStreaming(const std::string& root) {
    DVDHost_SetRoot(root.c_str());
    ContentMgr::Create();
    CFile::Create();
    streamHost_SetManualThreads(true);
    streamCreateEx(400, 16, 1, 0);
    CDVD_Create(1, 0);
    StreamMgr::Create(18432, 10240, aDataInfo);
    DB_New(Dataset_Fixup, Dataset_Fixdown);
}

void BenchWorld_CloseStreaming() {
    DB_Delete();
    StreamMgr::Destroy();
    if (streamIsCreated()) streamDestroy();
    streamHost_SetManualThreads(false);
    CFile::Destroy();
    ContentMgr::Destroy();
}
