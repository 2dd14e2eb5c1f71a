// Skinning: the cost per vertex of a 2,000-vertex figure over 30 bones (half one-bone, a third
// two-bone, the rest four-bone vertices, with normals), and a 640x480 frame of 30 skinned sample
// figures (each skinned and drawn lit) on Mesa's software renderer, headless.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "anim/bone_array.h"
#include "core/heap.h"
#include "core/matrix.h"
#include "host/app/surface.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "render/gl/gl_light.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/wiigl.h"
#include "render/gl_texture_mgr.h"
#include "render/mesh3d.h"
#include "render/skin4.h"
#include "render/skin_mesh.h"
#include "render/tex_rom.h"
#include "tools/lib/figure_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/skin_figure_gen.h"
#include "tools/lib/skin_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

// Loaded bytes in engine memory, 32-byte aligned.
struct Loaded {
    // This stays null when the allocation fails, and the destructor then frees nothing. Structures
    // read in place from this memory are valid only as long as the Loaded object lives.
    u8* p = nullptr;
    u32 size = 0;
    explicit Loaded(const std::vector<u8>& b) : size(u32(b.size())) {
        p = static_cast<u8*>(_Mem_AllocAlign(size, ALIGN_32));
        if (p) std::memcpy(p, b.data(), size);
    }
    ~Loaded() {
        if (p) Mem_Free(p);
    }
};

// The phase picks the pose: the same phase gives the same matrices on each run, and the caller
// uses 0 for the bind and 1 for the pose.
std::vector<Mtx_t> Bones(int n, float phase) {
    std::vector<Mtx_t> m(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Mtx_Euler(&m[size_t(i)], 0.2f * std::sin(phase + float(i)), 0.3f * std::cos(phase + 0.5f * float(i)),
                  0.1f);
        // The height is written after Mtx_Euler has filled the matrix. It rises by 0.05 a bone, to
        // 1.45 for bone 29.
        m[size_t(i)].m[3][1] = 0.05f * float(i);
    }
    return m;
}

void BM_SkinPerVertex(benchmark::State& state) {
    constexpr int kVerts = 2000, kBones = 30;
    SkinW s;
    s.normals = true;
    for (int i = 0; i < kVerts; ++i) {
        SkinVertexW v;
        v.pos[0] = float(i % 13) * 0.1f, v.pos[1] = float(i % 31) * 0.05f, v.pos[2] = float(i % 7) * 0.1f;
        v.nrm[0] = 0.6f, v.nrm[1] = 0.8f, v.nrm[2] = 0;
        // With 2,000 vertices the bounds are 1,000 and 2000 * 5 / 6 = 1,666, which gives 1,000
        // one-bone, 666 two-bone and 334 four-bone vertices, in that order.
        v.influences = i < kVerts / 2 ? 1 : i < kVerts * 5 / 6 ? 2 : 4;
        // The bones of a vertex are 7 apart, wrapped at 30. At most 4 are used, so the offsets
        // stop at 21 and no bone comes twice: vertex 1999 gets 19, 26, 3 and 10. The equal weights
        // add up to 1.
        for (u32 k = 0; k < v.influences; ++k)
            v.bones[k] = u32(i + 7 * int(k)) % kBones, v.weights[k] = 1.0f / float(v.influences);
        s.vertices.push_back(v);
    }
    Loaded block(SkinWriter_Build(s));
    // Skin4Rom_Fix has to accept the block before it may be read as a Skin4Rom_Wii.
    if (!block.p || !Skin4Rom_Fix(block.p, block.size, "bench")) return state.SkipWithError("no skin");
    const std::vector<Mtx_t> bind = Bones(kBones, 0), bones = Bones(kBones, 1);
    Skin4* skin = Skin4_New(reinterpret_cast<Skin4Rom_Wii*>(block.p), bind.data());
    std::vector<V_t> pos(kVerts), nrm(kVerts);
    for (auto _ : state) {
        Skin4_Xform(skin, kBones, bones.data(), nullptr, pos.data(), nrm.data());
        // Handing out the pointer and then clobbering memory forces the transformed vertices to be
        // written, so the compiler cannot drop the work.
        benchmark::DoNotOptimize(pos.data());
        benchmark::ClobberMemory();
    }
    // Items are vertices, so the reported rate is vertices per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * kVerts);
    // The skin is freed with Mem_Free, not delete, and before the block it was made from goes out
    // of scope.
    Mem_Free(skin);
}
BENCHMARK(BM_SkinPerVertex);

// GXCopyDisp is given this as its destination; the result of a frame is read from the EFB, not
// from here.
alignas(32) u8 sXfb[32];

void BM_FrameOfThirtySkinnedFigures(benchmark::State& state) {
    if (!Surface_OpenHeadless(nullptr)) return state.SkipWithError("no GL context");
    // Google Benchmark may call this function several times to find its iteration count, so the
    // renderer is set up on the first call alone.
    if (!wiiglIsInitialized()) {
        GLTextureMgr::Create();
        wiiglInit();
    }
    // This key ties the texture to the figure: the texture is registered under it and the figure's
    // data is built with it. The registration has to come before Mesh3dData_BindTextures.
    constexpr u32 kTex = 0x5C1A;
    Loaded tex(TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 255, 255), {}));
    if (!TexRom_Fix(tex.p, tex.size, "white")) return state.SkipWithError("no texture");
    TexRom_Resolve(reinterpret_cast<TexRom*>(tex.p));
    GL_AddTexRom(reinterpret_cast<TexRom*>(tex.p), kTex);
    const SkinFigure f = SkinFigureGen_Build(kTex);
    Loaded data(MeshWriter_BuildData(f.data)), record(MeshWriter_BuildRecord({})),
        block(SkinWriter_Build(f.skin));
    if (!Mesh3dData_Fix(data.p, data.size, "figure") || !Mesh3d_Fix(record.p, record.size, "figure") ||
        !Skin4Rom_Fix(block.p, block.size, "figure"))
        return state.SkipWithError("no figure");
    Mesh3dData_BindTextures(reinterpret_cast<Mesh3dData_Wii*>(data.p));
    auto* mesh = reinterpret_cast<Mesh3d_Wii*>(record.p);
    Mesh3d_AttachMeshData(mesh, record.size, reinterpret_cast<Mesh3dData_Wii*>(data.p), "figure");
    // The element count sizes the position and normal arrays that the skinning fills and the
    // drawing reads.
    const int n = Mesh3d_NumElements(mesh);

    // The figure's skeleton at rest, its inverse for the bind, and a pose per figure.
    std::vector<Mtx_t> bind(kFigureNumBones);
    {
        std::vector<BoneW> bw = FigureGen_Bones();
        std::vector<V_t> at(bw.size());
        // Bone positions are relative to the parent, so the parent's finished position is added;
        // this needs parents to come before their children in the list. A parent of 0xFF marks a
        // root. A child 0.3 above a parent at height 1 ends at 1.3.
        for (size_t i = 0; i < bw.size(); ++i) {
            at[i] = bw[i].pos;
            if (bw[i].parent != 0xFF)
                at[i].x += at[bw[i].parent].x, at[i].y += at[bw[i].parent].y, at[i].z += at[bw[i].parent].z;
            PSMTX44Identity(&bind[i]);
            // The rest pose has no rotation, so its inverse is just the negated position.
            bind[i].m[3][0] = -at[i].x, bind[i].m[3][1] = -at[i].y, bind[i].m[3][2] = -at[i].z;
        }
    }
    Skin4* skin = Skin4_New(reinterpret_cast<Skin4Rom_Wii*>(block.p), bind.data());
    constexpr int kFigures = 30;
    // Each figure has its own buffers, so skinning one does not overwrite vertices that another is
    // still to be drawn from.
    std::vector<std::vector<V_t>> pos(kFigures, std::vector<V_t>(size_t(n))), nrm = pos;
    std::vector<SkinMesh> skins(kFigures);
    std::vector<std::vector<Mtx_t>> poses;
    for (int k = 0; k < kFigures; ++k) {
        skins[size_t(k)].SetRenderingGroupWithTexture(0, 1, mesh);
        std::vector<Mtx_t> p(kFigureNumBones);
        for (int i = 0; i < kFigureNumBones; ++i) {
            // The angles depend on the figure and the bone, so the figures differ but repeat from
            // run to run. Figure 0's bone 0 has angles of 0, and its bind matrix then cancels
            // against the inverse below.
            Mtx_Euler(&p[size_t(i)], 0.1f * std::sin(float(k + i)), 0.2f * float(k % 5), 0);
            PSMTX44Concat(&p[size_t(i)], &bind[size_t(i)], &p[size_t(i)]); // stays near the rest pose
            Mtx_t inv;
            Mtx_Inverse(&inv, &bind[size_t(i)]);
            PSMTX44Concat(&inv, &p[size_t(i)], &p[size_t(i)]);
        }
        poses.push_back(p);
    }
    const float ambient[4] = {0.5f, 0.5f, 0.5f, 1}, white[4] = {0.8f, 0.8f, 0.8f, 1},
                dir[4] = {0.5f, 0.6f, 0.6f, 0};
    for (auto _ : state) {
        GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
        // The second argument clears the EFB as it is copied, with the colour and depth set above,
        // so each frame starts from an empty picture.
        GXCopyDisp(sXfb, 1);
        GL_PushOrtho(-4, -0.5f, 4, 5.5f, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glLightModelfv(0, ambient);
        glLightfv(0, GL_LIGHT_COLOR, white);
        glLightfv(0, GL_LIGHT_POSITION, dir);
        wiiglEnableLight(0);
        glEnable(GL_DEPTH_TEST);
        for (int k = 0; k < kFigures; ++k) {
            SkinMesh& sm = skins[size_t(k)];
            // Skinning is done anew for each figure in each frame and writes into that figure's
            // buffers, so it must come before Render draws from them.
            sm.SetBoneMatrix(kFigureNumBones, poses[size_t(k)].data(), skin, nullptr, &pos[size_t(k)][0].x,
                             &nrm[size_t(k)][0].x, 0);
            Mtx_t at;
            PSMTX44Identity(&at);
            // Six figures stand in a row, 1.2 apart, and the rows are 2.0 - 0.3 = 1.7 apart.
            // Figure 8 is column 2, row 1, at (-1.1, 1.7).
            at.m[3][0] = -3.5f + 1.2f * float(k % 6);
            at.m[3][1] = 2.0f * float(k / 6) - 0.3f * float(k / 6);
            // The push and the pop below keep one figure's offset from adding to the next one's.
            glPushMultMatrixf(&at.m[0][0]);
            sm.Render(mesh, 1.0f, 0);
            glPopMatrix();
        }
        // Depth test, light and projection are put back so that the next iteration starts from the
        // same state and the projection stack does not grow.
        glDisable(GL_DEPTH_TEST);
        wiiglDisableLight(0);
        GL_PopOrtho();
        std::vector<u8> px;
        GXHost_ReadEFB(320, 240, 1, 1, &px); // waits for the frame
        benchmark::DoNotOptimize(px.data());
    }
    state.counters["vertices"] = double(n * kFigures);
    Mem_Free(skin);
    // The texture is taken out of the registry before tex frees its memory at the end of the
    // scope. That also leaves the key free for the next call of this function.
    GL_RemoveTex(reinterpret_cast<TexRom*>(tex.p), kTex);
}
BENCHMARK(BM_FrameOfThirtySkinnedFigures)->Unit(benchmark::kMillisecond);

} // namespace
