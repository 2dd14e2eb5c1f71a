// GX state: start-up values, transform, viewport and pixel-pipeline setters. The setters only
// record; the draw turns the dirty groups into GL state.
#include <cmath>
#include <cstring>

#include "host/gx/gx_internal.h"
#include "host/gx/gx_texture.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

namespace {
// Keeps the one shared GX state and records in it what callers set. GXState_Get fills it with
// start-up values on first use, and GXHost_ResetState refills it on demand. A typical setter masks
// or range-checks its arguments, writes the fields, raises its group's dirty flag where it has
// one, and passes a number to GXFifo_Write. Matrix loads instead mark a range in a single row
// numbering that covers three tables: xf from row 0, nrm from row 64, post from row 94. GXProject
// stands apart, computing from its arguments alone without touching the state.
GXState sState;
// False until sState holds start-up values. Both places that fill sState must set it, or the next
// GXState_Get would wipe what has been recorded since.
bool sStateReady = false;

// Fills n rows with stacked 3x4 identities: row r gets its 1 in column r % 3, so a matrix read
// from any row that is a multiple of three is an identity. Row 7, for example, is 0 1 0 0.
void Identity3x4(f32 (*rows)[4], int n) {
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r][c] = (r % 3) == c ? 1.0f : 0.0f;
}

// Finds the control record for one half of a channel. Colour records sit at chan[0] and chan[1],
// alpha records at chan[2] and chan[3]; a combined id answers for both parts, so GX_COLOR1A1 with
// part 1 gives chan[3]. Null means the channel has no such part, and the caller has to test for
// it.
GXChanCtrl* ChanFor(u32 chan, int part) { // part 0 colour, 1 alpha
    GXState& s = sState;
    switch (chan) {
    case GX_COLOR0:
        return part == 0 ? &s.chan[0] : nullptr;
    case GX_COLOR1:
        return part == 0 ? &s.chan[1] : nullptr;
    case GX_ALPHA0:
        return part == 1 ? &s.chan[2] : nullptr;
    case GX_ALPHA1:
        return part == 1 ? &s.chan[3] : nullptr;
    case GX_COLOR0A0:
        return part == 0 ? &s.chan[0] : &s.chan[2];
    case GX_COLOR1A1:
        return part == 0 ? &s.chan[1] : &s.chan[3];
    default:
        return nullptr;
    }
}
} // namespace

GXState& GXState_Get() {
    if (!sStateReady) {
        // The defaults are written through the pointer because the ready flag is still false here.
        // If GXState_SetDefaults or anything it calls came back through GXState_Get, the two would
        // recurse without end.
        GXState_SetDefaults(&sState);
        sStateReady = true;
    }
    return sState;
}

void GXState_SetDefaults(GXState* s) {
    // Clearing comes first because the lines below set mainly what differs from zero. Scissor
    // origin, fog, alpha references and channel count get their start-up values only from this.
    std::memset(s, 0, sizeof *s);
    for (u32 f = 0; f < GX_MAX_VTXFMT; ++f) {
        for (u32 a = 0; a < GX_VA_MAX_ATTR; ++a)
            s->vtxFmt[f][a] = {1, GX_F32, 0};
        // Normals and the two colours replace the general entry just written by the loop, so these
        // lines have to follow it.
        s->vtxFmt[f][GX_VA_NRM] = {GX_NRM_XYZ, GX_F32, 0};
        s->vtxFmt[f][GX_VA_CLR0] = {GX_CLR_RGBA, GX_RGBA8, 0};
        s->vtxFmt[f][GX_VA_CLR1] = {GX_CLR_RGBA, GX_RGBA8, 0};
    }
    // 63 rows make 21 whole matrices. Row 63 is left over and stays zero, though a load at id 61
    // can still write it.
    Identity3x4(s->xf, 63);
    s->xf[63][0] = s->xf[63][1] = s->xf[63][2] = s->xf[63][3] = 0;
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 3; ++c)
            s->nrm[r][c] = (r % 3) == c ? 1.0f : 0.0f;
    // The same pattern covers post rows 0 to 62, but the identity at GX_PTIDENTITY starts at row
    // 61, which is not a multiple of three. Its rows are therefore rewritten below; left alone,
    // row 61 would hold 0 1 0 0 instead of 1 0 0 0.
    Identity3x4(s->post, 63);
    for (int r = 0; r < 3; ++r) // GX_PTIDENTITY: rows 61 .. 63
        for (int c = 0; c < 4; ++c)
            s->post[GX_PTIDENTITY - GX_PTTEXMTX0 + r][c] = r == c ? 1.0f : 0.0f;
    // With the orthographic type, proj[0], proj[2] and proj[4] are the x, y and z scales and the
    // other three are offsets. Ones and zeros therefore pass coordinates through unchanged.
    s->projType = GX_ORTHOGRAPHIC;
    s->proj[0] = 1;
    s->proj[2] = 1;
    s->proj[4] = 1;
    const f32 vp[6] = {0, 0, (f32)kGXEfbWidth, (f32)kGXEfbHeight, 0, 1};
    std::memcpy(s->viewport, vp, sizeof vp);
    s->scissor[2] = kGXEfbWidth;
    s->scissor[3] = kGXEfbHeight;
    s->cullMode = GX_CULL_BACK;
    s->zEnable = true;
    s->zFunc = GX_LEQUAL;
    s->zUpdate = true;
    s->zCompBeforeTex = true;
    s->colorUpdate = s->alphaUpdate = true;
    s->blendType = GX_BM_NONE;
    s->blendSrc = GX_BL_SRCALPHA;
    s->blendDst = GX_BL_INVSRCALPHA;
    s->logicOp = GX_LO_CLEAR;
    s->alphaComp0 = s->alphaComp1 = GX_ALWAYS;
    s->zScale = 1;
    s->lineWidth = s->pointSize = 6;
    // The values are positional and follow the order GXSetChanCtrl uses: enable, ambient source,
    // material source, light mask, diffuse function, attenuation function.
    for (GXChanCtrl& c : s->chan)
        c = {false, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE};
    s->matColor[0] = s->matColor[1] = {255, 255, 255, 255};
    s->ambColor[0] = s->ambColor[1] = {0, 0, 0, 255};
    s->pixelFmt = GX_PF_RGB8_Z24;
    s->clearColor = {0, 0, 0, 255};
    s->clearZ = 0xFFFFFF;
    s->dispSrc[2] = kGXEfbWidth;
    s->dispSrc[3] = kGXEfbHeight;
    s->dispDstW = kGXEfbWidth;
    s->dispDstH = kGXEfbHeight;
    s->yScale = 1;
    s->gamma = GX_GM_1_0;
    for (auto& p : s->samplePattern)
        p[0] = p[1] = 6;
    const u8 vf[7] = {0, 0, 21, 22, 21, 0, 0};
    std::memcpy(s->vfilter, vf, sizeof vf);
    s->texCopySrc[2] = kGXEfbWidth;
    s->texCopySrc[3] = kGXEfbHeight;
    s->texCopyDstW = kGXEfbWidth;
    s->texCopyDstH = kGXEfbHeight;
    s->texCopyFmt = GX_TF_RGBA8;
    // Needs the cleared structure from above and must write through s, since the shared state may
    // not be marked ready yet.
    GXTev_SetDefaults(s);
    // Marks every group and the whole matrix row range as changed, so nothing set up before a
    // reset is taken as still current.
    s->dirty = kGXDirtyAll;
    s->xfDirtyLo = 0, s->xfDirtyHi = kGXXfRows;
}

void GXHost_ResetState() {
    GXState_SetDefaults(&sState);
    // Without this, a reset before the first GXState_Get would be followed by a second fill that
    // discards the settings made in between.
    sStateReady = true;
    GXTexture_InvalidateAll();
    GXTexture_ResetReports();
    GXCopyTargets_Forget();
}

// ---- transform ------------------------------------------------------------------------------
void GXLoadPosMtxImm(const Mtx m, u32 id) {
    GX_LOG("GXLoadPosMtxImm(%u)", id);
    // A position matrix takes three rows, so 61 is the last start that fits: it fills rows 61, 62
    // and 63 of the 64.
    if (id > 61) {
        OSReport("GXLoadPosMtxImm: matrix id %u is out of range\n", id);
        return;
    }
    GXState& s = GXState_Get();
    // The size comes from the type Mtx, not from m, because an array parameter is really a pointer
    // and sizeof m would give the pointer's size.
    std::memcpy(s.xf[id], m, sizeof(Mtx));
    GXState_MarkXF(s, id, 3);
    GXFifo_Write(53);
}

void GXLoadNrmMtxImm(const Mtx m, u32 id) {
    GX_LOG("GXLoadNrmMtxImm(%u)", id);
    // The normal table has 30 rows, so 27 is the last start, filling rows 27 to 29.
    if (id > 27) {
        OSReport("GXLoadNrmMtxImm: matrix id %u is out of range\n", id);
        return;
    }
    GXState& s = GXState_Get();
    // Copied element by element because the source rows have four columns and the stored rows
    // three. The translation column is dropped, and a plain memcpy would shift each later row.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            s.nrm[id + r][c] = m[r][c];
    // Normal rows follow the 64 xf rows in the dirty numbering, so id 27 marks rows 91 to 93.
    GXState_MarkXF(s, 64 + id, 3);
    GXFifo_Write(41);
}

void GXLoadTexMtxImm(const f32 m[][4], u32 id, GXTexMtxType type) {
    GX_LOG("GXLoadTexMtxImm(%u,%u)", id, (u32)type);
    // Any type other than GX_MTX2x4 is taken as three rows. A two-row load leaves the third row of
    // the slot as it was.
    u32 rows = type == GX_MTX2x4 ? 2 : 3;
    GXState& s = GXState_Get();
    f32(*dst)[4] = nullptr;
    // Ids from 64 up address the post table, lower ones xf, and the whole matrix must fit inside
    // its table. Three rows may start no later than 61 or 125, two rows no later than 62 or 126.
    if (id >= 64 && id - 64 + rows <= 64)
        dst = &s.post[id - 64];
    else if (id < 64 && id + rows <= 64)
        dst = &s.xf[id];
    if (!dst) {
        OSReport("GXLoadTexMtxImm: matrix id %u is out of range\n", id);
        return;
    }
    std::memcpy(dst, m, rows * sizeof(f32[4]));
    // Post rows begin at 94 in the dirty numbering, after 64 xf and 30 normal rows. Id 67 is post
    // row 3 and marks from row 97.
    GXState_MarkXF(s, id >= 64 ? 94 + id - 64 : id, rows);
    // Gives 37 for two rows and 53 for three, the latter matching GXLoadPosMtxImm.
    GXFifo_Write(5 + rows * 16);
}

void GXSetCurrentMtx(u32 id) {
    GX_LOG("GXSetCurrentMtx(%u)", id);
    // An id whose three rows would run past the table falls back to matrix 0 without a report.
    GXState_Get().currentMtx = id <= 61 ? id : 0;
    GXFifo_Write(5);
}

void GXSetProjection(const Mtx44 m, GXProjectionType type) {
    GX_LOG("GXSetProjection(%u)", (u32)type);
    GXState& s = GXState_Get();
    // Any value other than GX_ORTHOGRAPHIC is stored as perspective, so later tests see just these
    // two.
    s.projType = type == GX_ORTHOGRAPHIC ? GX_ORTHOGRAPHIC : GX_PERSPECTIVE;
    s.proj[0] = m[0][0];
    s.proj[2] = m[1][1];
    s.proj[4] = m[2][2];
    s.proj[5] = m[2][3];
    // Only six matrix elements are kept. Entries 1 and 3 come from the translation column for an
    // orthographic matrix, but from the z column for a perspective one, where the offset grows
    // with depth.
    s.proj[1] = s.projType == GX_ORTHOGRAPHIC ? m[0][3] : m[0][2];
    s.proj[3] = s.projType == GX_ORTHOGRAPHIC ? m[1][3] : m[1][2];
    GXFifo_Write(33);
}

void GXSetProjectionv(const f32* p) {
    GX_LOG("GXSetProjectionv(%u)", (u32)p[0]);
    GXState& s = GXState_Get();
    // p[0] is the type and the values after it go straight into proj. GXGetProjectionv writes the
    // same layout, so its result can be handed back here or passed to GXProject as pm.
    s.projType = p[0] != 0 ? GX_ORTHOGRAPHIC : GX_PERSPECTIVE;
    std::memcpy(s.proj, p + 1, sizeof s.proj);
    GXFifo_Write(33);
}

void GXGetProjectionv(f32* p) {
    const GXState& s = GXState_Get();
    p[0] = (f32)s.projType;
    std::memcpy(p + 1, s.proj, sizeof s.proj);
}

// Takes a point through the model matrix to eye space, then through the packed projection and the
// viewport to screen coordinates. Screen y grows downward, hence the minus sign in sy. With
// perspective, ex = 1, ez = -2, pm[1] = 1, pm[2] = 0 and a 640 wide viewport at 0, xc is 1 and wc
// 0.5, so sx = 320 + 160 = 480.
void GXProject(f32 x, f32 y, f32 z, const Mtx mtx, const f32* pm, const f32* vp, f32* sx, f32* sy, f32* sz) {
    f32 ex = mtx[0][0] * x + mtx[0][1] * y + mtx[0][2] * z + mtx[0][3];
    f32 ey = mtx[1][0] * x + mtx[1][1] * y + mtx[1][2] * z + mtx[1][3];
    f32 ez = mtx[2][0] * x + mtx[2][1] * y + mtx[2][2] * z + mtx[2][3];
    f32 xc, yc, zc, wc;
    if (pm[0] == (f32)GX_PERSPECTIVE) {
        xc = ex * pm[1] + ez * pm[2];
        yc = ey * pm[3] + ez * pm[4];
        zc = ez * pm[5] + pm[6];
        // The eye looks down negative z, so the divisor is -ez. At ez = 0 the factor becomes 0
        // instead of dividing by zero, which puts the point at the viewport centre with depth
        // vp[5].
        wc = ez != 0 ? 1.0f / -ez : 0.0f;
    } else {
        xc = ex * pm[1] + pm[2];
        yc = ey * pm[3] + pm[4];
        zc = ez * pm[5] + pm[6];
        wc = 1.0f;
    }
    *sx = vp[2] / 2 + vp[0] + wc * xc * vp[2] / 2;
    *sy = vp[3] / 2 + vp[1] - wc * yc * vp[3] / 2;
    *sz = vp[5] + wc * zc * (vp[5] - vp[4]);
}

void GXSetViewport(f32 left, f32 top, f32 wd, f32 ht, f32 nearz, f32 farz) {
    GX_LOG("GXSetViewport(%g,%g,%g,%g,%g,%g)", left, top, wd, ht, nearz, farz);
    GXState& s = GXState_Get();
    const f32 v[6] = {left, top, wd, ht, nearz, farz};
    std::memcpy(s.viewport, v, sizeof v);
    // Tells the next draw that the group changed; values written without the flag could leave the
    // old viewport in force.
    s.dirty |= kGXDirtyViewport;
    GXFifo_Write(29);
}

// The half-line jitter of field rendering is not reproduced: the viewport is set as given.
void GXSetViewportJitter(f32 left, f32 top, f32 wd, f32 ht, f32 nearz, f32 farz, u32 field) {
    GXSetViewport(left, top, wd, ht, nearz, farz);
}

void GXGetViewportv(f32* vp) {
    std::memcpy(vp, GXState_Get().viewport, sizeof(f32) * 6);
}

void GXSetScissor(u32 left, u32 top, u32 wd, u32 ht) {
    GX_LOG("GXSetScissor(%u,%u,%u,%u)", left, top, wd, ht);
    GXState& s = GXState_Get();
    s.scissor[0] = left;
    s.scissor[1] = top;
    s.scissor[2] = wd;
    s.scissor[3] = ht;
    s.dirty |= kGXDirtyScissor;
    GXFifo_Write(10);
}

void GXGetScissor(u32* left, u32* top, u32* wd, u32* ht) {
    const GXState& s = GXState_Get();
    *left = s.scissor[0];
    *top = s.scissor[1];
    *wd = s.scissor[2];
    *ht = s.scissor[3];
}

void GXSetClipMode(GXClipMode mode) {
    GX_LOG("GXSetClipMode(%u)", (u32)mode);
    GXState_Get().clipMode = mode;
    GXState_Get().dirty |= kGXDirtyClip;
    GXFifo_Write(5);
}

// ---- pixel pipeline -------------------------------------------------------------------------
void GXSetCullMode(GXCullMode mode) {
    GX_LOG("GXSetCullMode(%u)", (u32)mode);
    // Two bits are kept, so an argument of 5 is stored as 1, and GXGetCullMode returns the stored
    // value rather than the one passed.
    GXState_Get().cullMode = mode & 3;
    GXState_Get().dirty |= kGXDirtyCull;
    GXFifo_Write(5);
}

void GXGetCullMode(GXCullMode* mode) {
    *mode = (GXCullMode)GXState_Get().cullMode;
}

void GXSetZMode(u8 compareEnable, GXCompare func, u8 updateEnable) {
    GX_LOG("GXSetZMode(%u,%u,%u)", compareEnable ? 1 : 0, (u32)func, updateEnable ? 1 : 0);
    GXState& s = GXState_Get();
    // Flags are reduced to true or false so that any nonzero byte counts as on. The compare
    // function keeps three bits, enough for its eight values.
    s.zEnable = compareEnable != 0;
    s.zFunc = func & 7;
    s.zUpdate = updateEnable != 0;
    s.dirty |= kGXDirtyDepth;
    GXFifo_Write(5);
}

// Depth before or after texturing only matters for early depth; the host always tests after
// the fragment's alpha compare (discard), as the layers above use it.
void GXSetZCompLoc(u8 beforeTex) {
    GX_LOG("GXSetZCompLoc(%u)", beforeTex ? 1 : 0);
    GXState_Get().zCompBeforeTex = beforeTex != 0;
    GXFifo_Write(5);
}

void GXSetColorUpdate(u8 updateEnable) {
    GX_LOG("GXSetColorUpdate(%u)", updateEnable ? 1 : 0);
    GXState_Get().colorUpdate = updateEnable != 0;
    GXState_Get().dirty |= kGXDirtyMask;
    GXFifo_Write(5);
}

void GXSetAlphaUpdate(u8 updateEnable) {
    GX_LOG("GXSetAlphaUpdate(%u)", updateEnable ? 1 : 0);
    GXState_Get().alphaUpdate = updateEnable != 0;
    GXState_Get().dirty |= kGXDirtyMask;
    GXFifo_Write(5);
}

void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op) {
    GX_LOG("GXSetBlendMode(%u,%u,%u,%u)", (u32)type, (u32)src, (u32)dst, (u32)op);
    GXState& s = GXState_Get();
    // Each argument is cut to its field's width: two bits for the type, three for each factor,
    // four for the logic operation.
    s.blendType = type & 3;
    s.blendSrc = src & 7;
    s.blendDst = dst & 7;
    s.logicOp = op & 15;
    s.dirty |= kGXDirtyBlend;
    GXFifo_Write(5);
}

void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1) {
    GX_LOG("GXSetAlphaCompare(%u,%u,%u,%u,%u)", (u32)comp0, ref0, (u32)op, (u32)comp1, ref1);
    GXState& s = GXState_Get();
    // Holds two comparisons and the operation joining them. The references use the full byte and
    // need no mask, and at start-up both comparisons are GX_ALWAYS.
    s.alphaComp0 = comp0 & 7;
    s.alphaRef0 = ref0;
    s.alphaOp = op & 3;
    s.alphaComp1 = comp1 & 7;
    s.alphaRef1 = ref1;
    GXFifo_Write(5);
}

void GXSetFog(GXFogType type, f32 startz, f32 endz, f32 nearz, f32 farz, GXColor color) {
    GX_LOG("GXSetFog(%u,%g,%g,%g,%g,%u,%u,%u)", (u32)type, startz, endz, nearz, farz, color.r, color.g,
           color.b);
    GXState& s = GXState_Get();
    s.fogType = type;
    s.fogStart = startz;
    s.fogEnd = endz;
    s.fogNear = nearz;
    s.fogFar = farz;
    // The colour is stored whole, alpha included, although the log line shows only red, green and
    // blue.
    s.fogColor = color;
    GXFifo_Write(25);
}

// The horizontal range adjustment of fog is not reproduced.
void GXSetFogRangeAdj(u8 enable, u16 center, const void* table) {
    // The call is logged and has no other effect: state, dirty flags and GXFifo_Write are left
    // alone, and table is never read.
    GX_LOG("GXSetFogRangeAdj(%u,%u)", enable ? 1 : 0, center);
}

void GXSetZScaleOffset(f32 scale, f32 offset) {
    GX_LOG("GXSetZScaleOffset(%g,%g)", scale, offset);
    GXState& s = GXState_Get();
    // Start-up values are scale 1 and offset 0, the offset coming from the clearing memset.
    s.zScale = scale;
    s.zOffset = offset;
    GXFifo_Write(10);
}

// Lines are drawn one pixel wide (the core profile has no wide lines); points take the size.
void GXSetLineWidth(u8 width, u32 texOffsets) {
    GX_LOG("GXSetLineWidth(%u,%u)", width, texOffsets);
    GXState_Get().lineWidth = width;
    GXFifo_Write(5);
}

void GXSetPointSize(u8 size, u32 texOffsets) {
    GX_LOG("GXSetPointSize(%u,%u)", size, texOffsets);
    GXState_Get().pointSize = size;
    GXFifo_Write(5);
}

// ---- channels -------------------------------------------------------------------------------
void GXSetNumChans(u8 nChans) {
    GX_LOG("GXSetNumChans(%u)", nChans);
    GXState_Get().numChans = nChans;
    GXFifo_Write(10);
}

void GXSetChanCtrl(GXChannelID chan, u8 enable, GXColorSrc ambSrc, GXColorSrc matSrc, u32 lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn) {
    GX_LOG("GXSetChanCtrl(%u,%u,%u,%u,%u,%u,%u)", (u32)chan, enable ? 1 : 0, (u32)ambSrc, (u32)matSrc,
           lightMask, (u32)diffFn, (u32)attnFn);
    // Tries both halves of the channel: a combined id writes a colour and an alpha record, a
    // single id writes one, and an id ChanFor does not know writes none.
    for (int part = 0; part < 2; ++part)
        if (GXChanCtrl* c = ChanFor(chan, part))
            *c = {enable != 0, (u8)(ambSrc & 1), (u8)(matSrc & 1), lightMask & 0xff, (u8)diffFn, (u8)attnFn};
    GXFifo_Write(5);
}

void GXSetChanAmbColor(GXChannelID chan, GXColor color) {
    GX_LOG("GXSetChanAmbColor(%u,%u,%u,%u,%u)", (u32)chan, color.r, color.g, color.b, color.a);
    GXState& s = GXState_Get();
    // Colours are stored as two RGBA entries, unlike the four control records, so colour and alpha
    // ids of one channel share an entry.
    int i = (chan == GX_COLOR1 || chan == GX_ALPHA1 || chan == GX_COLOR1A1) ? 1 : 0;
    // A colour id keeps the stored alpha and an alpha id keeps the stored colour. From the
    // start-up value 0, 0, 0, 255, setting GX_COLOR0 to 10, 20, 30, 0 gives 10, 20, 30, 255.
    if (chan == GX_ALPHA0 || chan == GX_ALPHA1)
        s.ambColor[i].a = color.a;
    else if (chan == GX_COLOR0 || chan == GX_COLOR1)
        s.ambColor[i] = {color.r, color.g, color.b, s.ambColor[i].a};
    else
        s.ambColor[i] = color;
    GXFifo_Write(5);
}

void GXSetChanMatColor(GXChannelID chan, GXColor color) {
    GX_LOG("GXSetChanMatColor(%u,%u,%u,%u,%u)", (u32)chan, color.r, color.g, color.b, color.a);
    GXState& s = GXState_Get();
    int i = (chan == GX_COLOR1 || chan == GX_ALPHA1 || chan == GX_COLOR1A1) ? 1 : 0;
    // Merges as GXSetChanAmbColor does: separate colour and alpha calls build up one entry in
    // either order, and a combined id replaces all four components.
    if (chan == GX_ALPHA0 || chan == GX_ALPHA1)
        s.matColor[i].a = color.a;
    else if (chan == GX_COLOR0 || chan == GX_COLOR1)
        s.matColor[i] = {color.r, color.g, color.b, s.matColor[i].a};
    else
        s.matColor[i] = color;
    GXFifo_Write(5);
}
