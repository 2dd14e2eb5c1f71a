// libFuzzer target: the texture list (gx-textures) as a start reads it, the storage of each shape it
// holds made as a spare, and a texture of the first shape drawn, filling its spare in place
// (gx_cache_start.h).
#include <cstring>

#include "fuzz/gx_cache_start.h"
#include "host/gx/gx_internal.h"
#include "host/gx/gx_texture.h"

namespace {
// An intensity texture of w x h (one level) drawn as a small quad.
void DrawTexture(u32 w, u32 h) {
    alignas(32) static u8 texels[1024 * 1024];
    GXTexObj obj;
    GXInitTexObj(&obj, texels, u16(w), u16(h), GX_TF_I8, GX_CLAMP, GX_CLAMP, 0);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXSetNumChans(1);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(-0.5f, -0.5f, 0), GXTexCoord2f32(0, 0);
    GXPosition3f32(0.5f, -0.5f, 0), GXTexCoord2f32(1, 0);
    GXPosition3f32(0.5f, 0.5f, 0), GXTexCoord2f32(1, 1);
    GXPosition3f32(-0.5f, 0.5f, 0), GXTexCoord2f32(0, 1);
    GXEnd();
    GXDrawDone();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = gx_cache_start::Path("gx_textures");
    if (!gx_cache_start::sOpen || size > 1 + 16 * 12) return 0;
    gx_cache_start::Write(path, 3, data, size, "texture list");
    auto start = [] {
        GXTexture_ForgetSpares();
        GXHost_SetTextureList(path.c_str());
        GXTexShapes_MakeSpares();
    };
    start();
    gx_cache_start::CheckSecondStart(path, 3, "texture list", start);
    // the first shape kept, of one level, drawn: its texture fills the spare
    std::vector<u32> words;
    std::string error;
    if (!GXProgramCache_Read(path, 3, &words, &error, "texture list")) std::abort();
    if (words.size() >= 3 && words[2] == 1) DrawTexture(words[0], words[1]);
    GXHost_SetTextureList(nullptr);
    std::remove(path.c_str());
    return 0;
}
