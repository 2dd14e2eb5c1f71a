// The root job over the sample disc built into a temporary folder: the graphics layer (headless),
// the disc layers and the controller manager as the system layer makes them, and frames of the jobs.
#pragma once
#include <string>

#include "core/boot_wii.h"
#include "core/dataset.h"
#include "core/components/factory_mgr.h"
#include "core/files/cdvd.h"
#include "core/files/content_mgr.h"
#include "startup/game_root.h"
#include "core/heap.h"
#include "core/job.h"
#include "core/stream/iop_streamer.h"
#include "host/dvd/dvd.h"
#include "host/gx/gx_host.h"
#include "host/movie/bink.h"
#include "host/os/call_log.h"
#include "core/input/controller_mgr.h"
#include "player/player_input_mgr.h"
#include "render/camera_manager.h"
#include "render/elysia.h"
#include "render/gl/gl_vertex.h"
#include "core/mem_outside.h"
#include "render/gl/rom_font.h"
#include "render/light_mgr.h"
#include "render/render_mgr.h"
#include "tests/render/gl/gl_fixture.h"
#include "tests/support/sample_disc_once.h"
#include "tests/support/temp_disc.h"
#include "tests/support/wait.h"
#include "tools/lib/sample_disc.h"
#include "ui/gl_text_mgr.h"

class GameRootTest : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        HostCallLog_Enable(false); // many frames of drawing
        // Frames here are not shown: nothing is rasterised unless a test draws the frame it reads.
        GXHost_SetDrawing(false);
        // The disc is the toolkit's work, not the game's: its buffers (whole movies among them) come
        // from the C library, not from heaps that the games of the earlier tests have cut up.
        std::string error;
        Mem_SetOutsideEngine(true);
        const bool built = SampleDisc_Copy(mDisc.Root(), &error);
        Mem_SetOutsideEngine(false);
        ASSERT_TRUE(built) << error;
        mDisc.Mount();
        DVDHost_ResetHooks();
        ContentMgr::Create();
        // the disc threads and the slot table, as the system layer makes them
        if (streamIsCreated()) streamDestroy();
        streamCreateEx(400, 16, 1, 0);
        CDVD_Create(1, 0);
        ControllerMgr::CreateInstance();
        ORTHO_W = Bravado_vScreenW = 640;
        ORTHO_H = Bravado_vScreenH = 480;
        CameraManager::Init(0, 0, 640, 480);
    }

    void TearDown() override {
        EXPECT_EQ(Reports().find("immediate vertices are used up"), std::string::npos)
            << "a frame dropped primitives";
        PaceFramesByDisc(false);
        DVDHost_ResetHooks();
        if (mJob) Job_Delete(mJob);
        Mem_Free(Elysia_pVtxHeapBase);
        Elysia_pVtxHeapBase = nullptr;
        RenderMgr::DestroyRenderMgr();
        ContentMgr::Destroy();
        FreeROMFont();
        Dataset_ResetFixTables(); // the readers' fix functions the root job registered
        FactoryMgr::RegisterActiveCB(nullptr); // and its mission check of placed objects
        if (ControllerMgr::mpInstance) {
            ControllerMgr::mpInstance->DestroyInternal();
            ControllerMgr::DestroyInstance();
        }
        GXHost_SetDrawing(true);
        GlTest::TearDown();
    }

    // The root job runs Game_New in its first frame.
    void Start() {
        mJob = Job__New(Game_New, 0);
        Frame();
    }
    GameRoot* Root() { return static_cast<GameRoot*>(mJob->user); }

    // Frames here are not shown: the frame's immediate vertices are released as the buffer swap
    // releases them, or a long run would use up the buffer and drop every later primitive.
    void Frame() {
        ++mFrame;
        JobLib_ExecuteUpdateJobs(1.0f / 60);
        _glVertexArray_Reset();
        if (mPaced) {
            DVDHost_WaitForReads();
            BinkHost_WaitForDemux();
        }
    }
    // Frames paced by the disc as the headless program paces them: a frame ends once the disc
    // threads and the drive have read what it handed them (and the movies read are demuxed). A
    // count of frames then measures the game alone, not how fast those threads ran on a busy machine.
    void PaceFramesByDisc(bool on) {
        streamSetLockstep(on);
        mPaced = on;
    }
    // A frame as the system loop runs it: the input step, then the jobs.
    void InputFrame() {
        PlayerInputMgr::Update(1.0f / 60);
        Frame();
    }

    // Runs frames until the predicate holds, giving the disc threads time between frames. The limit
    // is generous: a loaded machine or the sanitizer build runs several times slower.
    template <class F> bool RunUntil(F done) {
        return WaitFor(
            [&] {
                if (done()) return true;
                Frame();
                return false;
            },
            std::chrono::seconds(120));
    }

    bool Loaded() { return mJob->run == Game_RunJob; }

    // The frames from here on are rasterised, for a test that reads their pictures.
    static void DrawFrames() { GXHost_SetDrawing(true); }

    // The lines the text manager drew in the last frame.
    static std::string PrintedText() {
        std::string all;
        for (int i = 0; i < glTextMgr::NumDrawn(); ++i)
            all += std::string(glTextMgr::GetDrawn(i)->text) + "\n";
        return all;
    }

    TempDisc mDisc;
    Job* mJob = nullptr;
    int mFrame = 0;
    bool mPaced = false;
};
