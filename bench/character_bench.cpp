// A frame of 30 sample figures as characters (global/global.wii of the sample disc): each takes its
// requests, evaluates its tree, builds its bone matrices and skins its body, and is drawn skinned on
// Mesa's software renderer, headless. A third of them are reported out of view (neither evaluated
// nor skinned), as a crowd with some behind the camera is.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "anim/anim_dataset.h"
#include "bench/bench_world.h"
#include "anim/anim_descs.h"
#include "anim/anim_table.h"
#include "anim/skel_anim_cache.h"
#include "anim/character.h"
#include "anim/character_desc.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/files/cdvd.h"
#include "core/files/content_mgr.h"
#include "core/files/database.h"
#include "core/files/file.h"
#include "core/job.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_mgr.h"
#include "host/app/surface.h"
#include "host/dvd/dvd.h"
#include "host/gx/gx_host.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "render/gl/wiigl.h"
#include "render/gl_texture_mgr.h"
#include "render/mesh3d.h"
#include "render/render_mgr.h"
#include "tools/lib/sample_disc.h"

namespace {
constexpr float kDt = 1.0f / 60;
constexpr int kCrowd = 30;

const char* const kDescriptors = R"(<descriptors>
  <animtablemgr name="animtablemgr"><referance skeleton="figure"/></animtablemgr>
  <animtable name="figure">
    <set move="idle" anim="figure_idle" blendtime="6"/>
    <set move="walkfwd" anim="figure_walk" blendtime="6" velocity="1.5"/>
    <set move="runfwd" anim="figure_run" blendtime="6" velocity="4"/>
  </animtable>
  <character name="samplefigure" mesh="skinfigure" skeleton="figure" defaultanimtable="figure"/>
</descriptors>)";

// Builds the whole scene in its constructor, which returns early at the first step that fails. The
// flag ok is set only at the very end, and stage tells the destructor how much there is to undo,
// so a half-built crowd can still be destroyed.
struct Crowd {
    bool ok = false;
    // 0: nothing is open; 1: drawing is open, and the descriptors go with it; 2: streaming is open
    // too.
    int stage = 0;
    std::string root;
    CamGame* camera = nullptr;
    std::vector<Character*> people;
    std::vector<Mtx_t> places;

    Crowd() {
        if (!BenchWorld_OpenDrawing()) return;
        stage = 1;
        Render_RegisterDatasetFixups();
        Anim_RegisterDatasetFixups();
        DescMgr::Create(0x80000);
        CharacterDesc_Register();
        AnimTableDesc_Register();
        DescMgr::AddXML(kDescriptors, int(std::string(kDescriptors).size()), 1);
        DescMgr::Fixup();
        root = BenchWorld_WriteDisc("zorix_character_bench",
                                    {{"global/global.wii", SampleDisc_GlobalDataset()}});
        if (root.empty()) return;
        BenchWorld_OpenStreaming(root);
        stage = 2;
        int code = 0;
        // The load only makes progress while Frame is called. The callback stores its result in
        // code, where 0 means still waiting.
        DB_QFile(
            20, "global/global",
            [](Database*, void*, unsigned, void* user, int c) { *static_cast<int*>(user) = c; }, &code);
        // Gives up after 2000 steps, about 33 seconds of engine time at 60 steps a second; code is
        // then still 0 and the check below ends the setup.
        for (int i = 0; i < 2000 && !code; ++i)
            Frame();
        if (code != DB_LOADED) return;
        SkelAnimCache::Create();
        AnimTableMgr::Create();
        camera = CamGame_New(0, 0, 0);
        camera->cam.distance = 20;
        camera->cam.pitch = 0.3f;
        camera->cam.yaw = 0;
        CamGame_Mtx(camera, &camera->mtx);
        CameraManager::SetNumActiveViewports(1);
        CameraManager::BindCamera(camera, 0);
        CameraManager::SetCurrentViewport(0, 0);
        const auto* desc = static_cast<const CharacterDesc*>(DescMgr::FindName("samplefigure", -1));
        if (!desc) return;
        // Dealt out by i % 3, the same split DrawFrame uses for visibility: the figures with the
        // third move are exactly the ones reported out of view, so the move changes nothing about
        // the drawn picture.
        const int moves[3] = {1, 5, 9};
        for (int i = 0; i < kCrowd; ++i) {
            auto* c = new Character(desc, int(desc->defaultAnimTable), nullptr, nullptr, 0);
            c->Loaded();
            c->PlayAnim(moves[i % 3], 0, 0, nullptr, nullptr, nullptr, nullptr);
            people.push_back(c);
            Mtx_t m;
            PSMTX44Identity(&m);
            // Rows of six, 1.5 apart both ways, with the translation in the fourth row of the
            // matrix. Figure 8 is third in the second row: x = 2 * 1.5 - 4 = -1, z = -1.5.
            m.m[3][0] = float(i % 6) * 1.5f - 4, m.m[3][2] = float(i / 6) * -1.5f;
            places.push_back(m);
        }
        ok = people[0]->IsLoaded();
    }

    // The characters go before the managers and data they were built on, and streaming closes
    // before the folder it reads from is removed.
    ~Crowd() {
        for (Character* c : people)
            delete c;
        if (camera) CamGame_Delete(camera);
        AnimTableMgr::Destroy();
        SkelAnimCache::Destroy();
        if (stage >= 2) BenchWorld_CloseStreaming();
        if (stage >= 1) {
            DescMgr::Destroy();
            BenchWorld_CloseDrawing();
        }
        BenchWorld_RemoveDisc(root);
    }

    // One step of loading without real threads, which BenchWorld_OpenStreaming switched to manual.
    // The request side runs first, then again after each piece of work the disc side reports,
    // until the disc side has nothing left.
    static void Frame() {
        StreamMgr::Update(kDt);
        JobLib_ExecuteUpdateJobs(kDt);
        streamHost_RunRequestThread();
        while (streamHost_RunDiscThread())
            streamHost_RunRequestThread();
    }

    // The render callback is a lambda without captures and is registered with a null argument, so
    // it finds its crowd here. DrawFrame sets it before rendering.
    static Crowd* sDrawing;
    void DrawFrame(bool draw) {
        for (size_t i = 0; i < people.size(); ++i)
            people[i]->Update(&places[i], kDt, 1.5f, i % 3 == 2);
        if (!draw) return;
        CameraManager::SetupActiveCamera();
        CameraManager::PreRenderActiveCamera();
        sDrawing = this;
        // Registered anew for each drawn frame, after the camera is set up and before Render,
        // which runs it. The first figure's position stands for the whole crowd.
        RenderObj_AddCB(
            3, 1,
            [](void*) {
                for (size_t i = 0; i < sDrawing->people.size(); ++i)
                    if (i % 3 != 2) sDrawing->people[i]->Render(&sDrawing->places[i], 0);
            },
            nullptr, reinterpret_cast<const V_t*>(places[0].m[3]), 0.0f);
        RenderMgr::Render();
        std::vector<u8> px;
        GXHost_ReadEFB(320, 240, 1, 1, &px); // waits for the frame
        benchmark::DoNotOptimize(px.data());
    }
};
Crowd* Crowd::sDrawing = nullptr;

// Builds a new crowd on each call, outside the timed loop, so loading is not measured. The crowd
// is destroyed on return, also when the setup failed, which leaves the engine closed for the next
// benchmark.
void BM_CharacterCrowdFrame(benchmark::State& state) {
    Crowd crowd;
    if (!crowd.ok) {
        state.SkipWithError("the crowd could not be set up");
        return;
    }
    for (auto _ : state)
        crowd.DrawFrame(state.range(0) != 0);
    state.counters["characters"] = kCrowd;
    // As a rate, the count is divided by the elapsed time; each iteration is one frame of the
    // whole crowd.
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// draw:0 the updates alone (requests, tree, bone matrices, skinning), draw:1 with the drawing.
BENCHMARK(BM_CharacterCrowdFrame)->ArgName("draw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
