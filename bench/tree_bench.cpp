// A tree seen from close by on the headless renderer: the sample tree's crown (the toolkit's
// particles, an opaque leaf texture) filling most of a 640x480 frame, per frame. Its leaves are
// alpha-tested and drawn in their stored order.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "bench/bench_world.h"
#include "core/heap.h"
#include "core/matrix.h"
#include "host/gx/gx.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_vertex.h"
#include "render/gl/wiigl.h"
#include "render/gl/gl_texture.h"
#include "render/tex_rom.h"
#include "render/tree_mgr.h"
#include "tools/lib/sample_world_effects.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

// Times the drawing of one tree and nothing else. Texture, particle block, camera and tree are all
// built before the timed loop, and each iteration then clears the frame, sets up the camera,
// renders the tree and waits for the drawing to end. The texture is registered under the same key
// that the particle block carries, which ties the two together.
alignas(32) u8 sXfb[32];

void BM_TreeCrownFillingTheFrame(benchmark::State& state) {
    if (!BenchWorld_OpenDrawing()) return state.SkipWithError("no headless surface");
    constexpr u32 kTex = 0x7EAF;
    const std::vector<u8> texBytes = TexRomWriter_Build(TexRomWriter_Solid(8, 8, 90, 160, 70), {});
    auto* tex = static_cast<u8*>(_Mem_AllocAlign(u32(texBytes.size()), ALIGN_32));
    std::memcpy(tex, texBytes.data(), texBytes.size());
    if (!TexRom_Fix(tex, u32(texBytes.size()), "leaves")) return state.SkipWithError("no texture");
    TexRom_Resolve(reinterpret_cast<TexRom*>(tex));
    GL_AddTexRom(reinterpret_cast<TexRom*>(tex), kTex);

    const std::vector<std::array<int16_t, 8>> particles = SampleWorldEffects_Tree(1, 4.2f);
    std::vector<u8> block(sizeof(RomTreeParticles) + particles.size() * sizeof(RomTreeParticle));
    auto* rom = reinterpret_cast<RomTreeParticles*>(block.data());
    rom->count = u32(particles.size());
    rom->texture = kTex;
    // The source elements are eight int16_t, 16 bytes each, while the byte count uses
    // RomTreeParticle, so both must stay the same size or the copy misreads or overruns the
    // source.
    std::memcpy(rom->particles, particles.data(), particles.size() * sizeof(RomTreeParticle));

    CamGame* camera = CamGame_New(0, 2.9f, 0); // the crown's middle
    camera->cam.distance = 4;
    camera->cam.pitch = 1.4f;
    camera->cam.yaw = 0.3f;
    CamGame_Mtx(camera, &camera->mtx);
    CameraManager::SetNumActiveViewports(1);
    CameraManager::BindCamera(camera, 0);
    CameraManager::SetCurrentViewport(0, 0);
    CameraManager::SetupActiveCamera();
    TreeMgr::Create();
    Mtx_t m;
    PSMTX44Identity(&m);
    TreeBase* tree = TreeMgr::AddTree(&m, rom);
    for (auto _ : state) {
        // The clear values have to be set before the copy that applies them; 0xFFFFFF is the
        // farthest 24-bit depth, so leaves aren't tested against the previous iteration's.
        GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
        GXCopyDisp(sXfb, 1); // clears colour and depth
        CameraManager::PreRenderActiveCamera();
        tree->Render();
        glState_Commit();
        GXDrawDone();
        // No buffer swap happens in this loop, so the vertices are reset here, after GXDrawDone
        // has waited for the drawing that reads them.
        _glVertexArray_Reset();
    }
    // The tree goes before its texture is unregistered and freed, and the camera is unbound before
    // it is deleted.
    TreeMgr::Destroy();
    CameraManager::BindCamera(nullptr, 0);
    CamGame_Delete(camera);
    GL_RemoveTex(reinterpret_cast<TexRom*>(tex), kTex);
    Mem_Free(tex);
    BenchWorld_CloseDrawing();
}
// Wall time is measured, so work done off this thread and the wait in GXDrawDone count too.
BENCHMARK(BM_TreeCrownFillingTheFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
