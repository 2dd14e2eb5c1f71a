/*
 * Draws quads that show the rendered scene slightly displaced. An indirect stage reads a wave
 * image filled by the CPU, and its result shifts the lookup into the frame copy. Set-up loads both
 * textures, advances the scroll and saves the vertex descriptors in attr_list; each quad projects
 * its own corners to find the part of the copy behind it; the reset puts the descriptors back.
 * CreateHeatIndirectTexture and Heat_InitAttrList have to run before the first set-up.
 */
#include "render/gl/gl_heat.h"

#include <cmath>
#include <cstring>

#include "core/heap.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_effect.h"
#include "render/gl/gl_effect_draw.h"
#include "render/gl/gl_material.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"

u8* pIndirectData = nullptr;
GXTexObj* pIndirectTexObj = nullptr;
double gHeatScroll = 0.0;
GXVtxDescList* attr_list = nullptr;

// Squaring bends each half of the sine but keeps f within 0 to 1. Row 0 gives x = 0.54, w = 0.515,
// f = 0.764 and so 19 + 16 = 35; row 255 wraps to x = 0, takes the first branch with f = 1 and
// gives 42.
u8 Heat_RowValue(u32 row) {
    const double x = double((row + 1) % 256) / 1.85;
    const double w = std::sin(x);
    const double f = w <= 0.0 ? (1.0 + w) * (1.0 + w) : 1.0 - (1.0 - w) * (1.0 - w);
    return (u8)((s32)(f * kHeatWaveSize) + 16);
}

void CreateHeatIndirectTexture() {
    const u32 bytes = kHeatTextureSize * kHeatTextureSize * 2;
    Mem_SetHeap(__gl.heap);
    // Both allocations are kept, so a second call refills the same image.
    if (!pIndirectData) pIndirectData = static_cast<u8*>(_Mem2_AllocAlign(bytes, ALIGN_32));
    if (!pIndirectTexObj) pIndirectTexObj = new GXTexObj();
    Mem_SetHeap(nullptr);
    if (!pIndirectData || !pIndirectTexObj) {
        OSReport("CreateHeatIndirectTexture: no memory for the heat texture\n");
        return;
    }
    // Stale cache lines are dropped before the fill; the store at the end pushes the texels to
    // main memory, where the graphics processor reads them.
    DCInvalidateRange(pIndirectData, bytes);
    GXInitTexObj(pIndirectTexObj, pIndirectData, kHeatTextureSize, kHeatTextureSize, GX_TF_IA8, GX_REPEAT,
                 GX_REPEAT, 0);
    GXInitTexObjLOD(pIndirectTexObj, GX_NEAR, GX_NEAR, 0, 0, 0, 0, 0, GX_ANISO_1);
    // IA8 in 4x4 tiles of 32 bytes, each texel alpha then intensity
    const u32 tilesPerRow = kHeatTextureSize / 4;
    for (u32 r = 0; r < kHeatTextureSize; ++r) {
        const u8 v = Heat_RowValue(r);
        for (u32 c = 0; c < kHeatTextureSize; ++c) {
            // Tile index times 16 texels, plus the texel within the tile, times two bytes. Row 5,
            // column 6 lies in tile 65 at texel 6, so at byte (1040 + 6) * 2 = 2092.
            u8* t = pIndirectData + ((r / 4 * tilesPerRow + c / 4) * 16 + (r % 4) * 4 + c % 4) * 2;
            t[0] = 0;
            t[1] = v;
        }
    }
    DCStoreRange(pIndirectData, bytes);
}

void Heat_InitAttrList() {
    if (attr_list) return;
    Mem_SetHeap(__gl.heap);
    // GXGetVtxDescv fills one entry per attribute and a terminator, hence the extra one.
    attr_list = static_cast<GXVtxDescList*>(_Mem2_AllocAlign(sizeof(GXVtxDescList) * (GX_VA_MAX_ATTR + 1), ALIGN_32));
    Mem_SetHeap(nullptr);
    if (attr_list) std::memset(attr_list, 0, sizeof(GXVtxDescList) * (GX_VA_MAX_ATTR + 1));
}

void glEffectResetFrameBufferEXT() {
    __gl.frameAcquired = 0;
}

// Copies at most once between resets; the texture is bound even when the copy is skipped.
void glEffectAcquireFameBufferEXT() {
    glBindTexture(8, GL_TEX_EFFECT);
    if (__gl.frameAcquired) return;
    HostCallLog_Add("glEffectAcquireFameBufferEXT: copy");
    Effect_CopyFrame(GX_TF_RGBA8, 0);
    __gl.frameAcquired = 1;
}

// Leaves frameAcquired alone, so this copy does not stop a later acquire from making its own.
void wglCopyToEffectBuffer() {
    glDepthMask(1);
    glState_Commit();
    if (!pEffectTextureObject || !pEffectTextureObject->image) return;
    const GXRenderModeObj* rm = __gl.renderMode;
    const u16 w = (u16)_glFrameBufferWidth(), h = (u16)_glFrameBufferHeight();
    GXSetCopyFilter(0, rm ? rm->sample_pattern : nullptr, 0, rm ? rm->vfilter : nullptr);
    GXSetTexCopySrc(0, 0, w, h);
    GXSetTexCopyDst(w, h, GX_TF_RGBA8, 0);
    GXCopyTex(pEffectTextureObject->image, 0);
    if (rm) GXSetCopyFilter(rm->aa, rm->sample_pattern, 1, rm->vfilter);
    // The texture cache may still hold texels of the image's previous contents.
    GXInvalidateTexAll();
}

void wglSetupIndirectTexturing() {
    SetupMaterial(0);
    GXSetNumIndStages(1);
    GXSetNumTevStages(1);
    GXSetNumTexGens(2);
    GXSetNumChans(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    if (pEffectTextureObject) {
        glBindTexture(8, GL_TEX_EFFECT);
        pEffectTextureObject->Flush();
        GXLoadTexObj(&pEffectTextureObject->texObj[0], GX_TEXMAP0);
    }
    if (pIndirectTexObj) GXLoadTexObj(pIndirectTexObj, GX_TEXMAP1);

    // The offsets are the image's alpha and intensity less 128, scaled by 1/16. With alpha 0, s
    // moves by (128 + 0.999 * (v - 128)) / 16 texels, about 1.0 for v = 16 and 2.6 for v = 42,
    // while the terms for t nearly cancel: rows slide sideways.
    const f32 ind[2][3] = {{-1.0f, 0.0f, 0.999f}, {0.0f, -1.0f, 0.999f}};
    GXSetIndTexMtx(GX_ITM_0, ind, -4);
    GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
    GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_STU, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, 0, 0,
                     GX_ITBA_OFF);

    // Advances per set-up call, not by time. The image repeats, so falling back from 1 to -1 skips
    // whole repeats and shows no jump.
    gHeatScroll += 0.001;
    if (gHeatScroll > 1.0) gHeatScroll = -1.0;
    const f32 o = (f32)gHeatScroll;
    const f32 scroll[3][4] = {{1, 0, 0, o}, {0, 1, 0, o}, {0, 0, 1, 0}};
    GXLoadTexMtxImm(scroll, GX_TEXMTX1, GX_MTX3x4);
    // the screen coordinates as they are: texture matrix 0 may still hold a mesh's scroll
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
    GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX1, GX_TEXMTX1, 0, GX_PTIDENTITY);

    // Must precede the clear, since wglResetIndirectTexturing restores from this list.
    if (attr_list) GXGetVtxDescv(attr_list);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);

    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    // The palette presets leave stage 0 reading its texture through swap table 1, which would
    // scramble the copy's colours.
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

// Corners must run round the quad, because 0 and 2 are taken as a diagonal. The viewport spans the
// whole frame buffer, so a projected x of 320 on a width of 640 becomes coordinate 0.5.
void glEffectRenderHeatQuadEXT(const float* quad, float) {
    if (!quad) return;
    glDepthMask(1);
    glState_Commit();
    _glMatrix_UpdateProjection();
    _glMatrix_UpdateModelViewMtx();
    f32 proj[7];
    GXGetProjectionv(proj);
    const f32 vp[6] = {0, 0, (f32)_glFrameBufferWidth(), (f32)_glFrameBufferHeight(), 0, 1};
    const f32(*mv)[4] = __gl.modelView->Top();
    Mtx m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = mv[r][c];
    f32 st[4][2];
    for (int i = 0; i < 4; ++i) {
        f32 sx, sy, sz;
        GXProject(quad[i * 3], quad[i * 3 + 1], quad[i * 3 + 2], m, proj, vp, &sx, &sy, &sz);
        st[i][0] = sx / vp[2];
        st[i][1] = sy / vp[3];
    }
    const f32 mid[3] = {(quad[0] + quad[6]) * 0.5f, (quad[1] + quad[7]) * 0.5f, (quad[2] + quad[8]) * 0.5f};
    const f32 tm[2] = {(st[0][0] + st[2][0]) * 0.5f, (st[0][1] + st[2][1]) * 0.5f};
    auto corner = [&](int i) {
        // in GX's attribute order: position, colour, texture coordinates
        GXPosition3f32(quad[i * 3], quad[i * 3 + 1], quad[i * 3 + 2]);
        // Alpha falls from 255 in the centre to 32 at the corners, so under alpha blending the
        // effect fades outwards.
        GXColor4u8(255, 255, 255, 32);
        GXTexCoord2f32(st[i][0], st[i][1]);
        GXTexCoord2f32(st[i][0], st[i][1]);
    };
    auto centre = [&]() {
        GXPosition3f32(mid[0], mid[1], mid[2]);
        GXColor4u8(255, 255, 255, 255);
        GXTexCoord2f32(tm[0], tm[1]);
        GXTexCoord2f32(tm[0], tm[1]);
    };
    // Two strips make four triangles that meet at the centre vertex.
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT3, 4);
    corner(2), centre(), corner(1), corner(0);
    GXEnd();
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT3, 4);
    corner(0), centre(), corner(3), corner(2);
    GXEnd();
}

void wglResetIndirectTexturing() {
    GXSetNumTexGens(0);
    GXSetNumChans(1);
    GXSetNumIndStages(0);
    // Without this, stage 0 would go on adding the indirect offset to later lookups.
    GXSetTevDirect(GX_TEVSTAGE0);
    GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY, 0, GX_PTIDENTITY);
    // coordinate 0 through the texture matrix again, as the layer's drawing reads it
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, 0, GX_PTIDENTITY);
    if (attr_list) GXSetVtxDescv(attr_list);
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP1);
    // the layer's own material set-up programs GX afresh at its next draw
    SetCurrentMaterialType(~0u);
}
