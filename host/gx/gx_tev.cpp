// Texture environment (TEV) and indirect-stage state, and texture-coordinate generation. The
// setters record; each draw turns the state into the generated program (gx_shader.cpp).
#include <cstring>

#include "host/gx/gx_internal.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

namespace {
// Records how each TEV stage combines its inputs, how texture coordinates are generated and how
// indirect lookups bend them. Per-stage setters fetch their record through Stage, which reports a
// bad index and returns null, so the result must be tested before use. Arguments are masked,
// clamped or refused before they are stored in narrow fields, and none of the setters here raises
// a dirty flag. SetOp and Direct work on a bare stage pointer, which lets GXTev_SetDefaults use
// them while the shared state is still being filled and GXState_Get must not be called.
GXTevStage* Stage(u32 stage, const char* fn) {
    if (stage >= GX_MAX_TEVSTAGE) {
        OSReport("%s: TEV stage %u is out of range\n", fn, stage);
        return nullptr;
    }
    return &GXState_Get().tev[stage];
}

// Writes the operation of one half of a stage, alpha or colour, and leaves the other half alone.
// The operation keeps four bits so that the compare kinds survive the mask, and reg keeps two,
// choosing one of the four registers in tevReg.
void SetOp(GXTevStage* st, bool alpha, GXTevOp op, GXTevBias bias, GXTevScale scale, u8 clamp,
           GXTevRegID reg) {
    // Compare operations carry no bias or scale: the fields hold the compare's kind instead.
    u8 o = (u8)(op & 15), b = (u8)(bias & 3), sc = (u8)(scale & 3), c = clamp ? 1 : 0, r = (u8)(reg & 3);
    if (alpha)
        st->alphaOp = o, st->alphaBias = b, st->alphaScale = sc, st->alphaClamp = c, st->alphaReg = r;
    else
        st->colorOp = o, st->colorBias = b, st->colorScale = sc, st->colorClamp = c, st->colorReg = r;
}

// Switches indirect texturing off for a stage by resetting the same fields GXSetTevIndirect
// writes, so no bias, wrap or matrix choice from an earlier setup lingers.
void Direct(GXTevStage* t) {
    t->indStage = 0;
    t->indFormat = GX_ITF_8;
    t->indBias = GX_ITB_NONE;
    t->indMtx = GX_ITM_OFF;
    t->indWrapS = t->indWrapT = GX_ITW_OFF;
    t->indAddPrev = t->indUtcLod = 0;
    t->indAlpha = GX_ITBA_OFF;
}
} // namespace

// Start-up values: one texture coordinate from TEX0 through the identity; one TEV stage passing
// the rasterised colour (stages 0..7 read coordinate and map i and channel COLOR0A0); swap
// tables RGBA, RRRA, GGGA, BBBA; no indirect stages.
void GXTev_SetDefaults(GXState* s) {
    s->numTexGens = 1;
    // All eight generators are filled although one is active, so raising the count later exposes
    // working ones: generator 3 reads TEX3.
    for (u32 i = 0; i < 8; ++i)
        s->texGen[i] = {GX_TG_MTX2x4, (u8)(GX_TG_TEX0 + i), GX_IDENTITY, 0, GX_PTIDENTITY};
    s->numTevStages = 1;
    for (u32 i = 0; i < GX_MAX_TEVSTAGE; ++i) {
        GXTevStage& t = s->tev[i];
        // Zeroes the fields not named below: mapDisabled, so the map counts as enabled, and both
        // swap selectors, which then pick table 0, the unchanged RGBA order.
        std::memset(&t, 0, sizeof t);
        // Stages 8 and up start without coordinate, map or channel, and need GXSetTevOrder before
        // they can read a texture or the rasterised colour.
        t.coord = i < 8 ? (u8)i : (u8)GX_TEXCOORD_NULL;
        t.map = i < 8 ? (u8)i : (u8)GX_TEXMAP_NULL;
        t.chan = i < 8 ? (u8)GX_COLOR0A0 : (u8)GX_COLOR_NULL;
        // A stage computes d + (1 - c) * a + c * b with the add operation, zero bias and scale 1.
        // With a, b and c zero, the result is just d, here the rasterised value.
        const u8 cin[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC};
        const u8 ain[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA};
        std::memcpy(t.colorIn, cin, 4);
        std::memcpy(t.alphaIn, ain, 4);
        SetOp(&t, false, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
        SetOp(&t, true, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
        t.kcsel = GX_TEV_KCSEL_1_4;
        t.kasel = GX_TEV_KASEL_1;
        Direct(&t);
    }
    std::memset(s->tevReg, 0, sizeof s->tevReg);
    for (auto& k : s->kColor)
        k = {0, 0, 0, 0};
    // Rows are tables and columns are output channels, each entry naming the source channel. Row 1
    // feeds red, channel 0, to all three colour outputs and keeps alpha.
    const u8 swaps[4][4] = {{0, 1, 2, 3}, {0, 0, 0, 3}, {1, 1, 1, 3}, {2, 2, 2, 3}};
    std::memcpy(s->swapTable, swaps, sizeof swaps);
    s->numIndStages = 0;
    // Indirect stage i reads coordinate i and map i, unscaled. The entries take effect only once
    // GXSetNumIndStages raises the count from 0.
    for (u32 i = 0; i < 4; ++i)
        s->indOrder[i] = {(u8)i, (u8)i, GX_ITS_1, GX_ITS_1};
    std::memset(s->indMtx, 0, sizeof s->indMtx);
}

// ---- texture-coordinate generation ----------------------------------------------------------
void GXSetNumTexGens(u8 nTexGens) {
    GX_LOG("GXSetNumTexGens(%u)", nTexGens);
    // Larger counts are cut to the eight entries of texGen, so 12 becomes 8. Zero is accepted,
    // unlike in GXSetNumTevStages.
    GXState_Get().numTexGens = nTexGens <= 8 ? nTexGens : 8;
    GXFifo_Write(10);
}

void GXSetTexCoordGen2(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, u32 mtx, u8 normalize,
                       u32 postMtx) {
    GX_LOG("GXSetTexCoordGen2(%u,%u,%u,%u,%u,%u)", (u32)dst, (u32)func, (u32)src, mtx, normalize ? 1 : 0,
           postMtx);
    // One bad argument refuses the whole call, so the old generator stays complete. The check on
    // dst also protects the array index, and the upper limits keep the values within the byte
    // fields they are cast to.
    if (dst >= GX_MAX_TEXCOORD || func > GX_TG_SRTG || src > GX_TG_COLOR1 || mtx > GX_IDENTITY ||
        postMtx < GX_PTTEXMTX0 || postMtx > GX_PTIDENTITY) {
        OSReport("GXSetTexCoordGen2: bad coordinate %u, function %u, source %u or matrix %u/%u\n", (u32)dst,
                 (u32)func, (u32)src, mtx, postMtx);
        return;
    }
    GXState_Get().texGen[dst] = {(u8)func, (u8)src, (u8)mtx, (u8)(normalize ? 1 : 0), (u8)postMtx};
    GXFifo_Write(10);
}

// ---- TEV ------------------------------------------------------------------------------------
void GXSetNumTevStages(u8 nStages) {
    GX_LOG("GXSetNumTevStages(%u)", nStages);
    // At least one stage stays active, as the last stage's output is the pixel: 0 becomes 1, and
    // 20 becomes 16.
    GXState_Get().numTevStages = nStages < 1 ? 1 : nStages > 16 ? 16 : nStages;
    GXFifo_Write(5);
}

void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, u32 map, GXChannelID color) {
    GX_LOG("GXSetTevOrder(%u,%u,%u,%u)", (u32)stage, (u32)coord, map, (u32)color);
    GXTevStage* t = Stage(stage, "GXSetTevOrder");
    if (!t) return;
    // A coordinate out of range means no coordinate here, rather than an error as in
    // GXSetIndTexOrder.
    t->coord = coord < GX_MAX_TEXCOORD ? (u8)coord : (u8)GX_TEXCOORD_NULL;
    // The disable flag travels in the same argument as the map number, above its low byte. It is
    // stored apart and then masked off; without the mask, a disabled map would fail the range test
    // and lose its number.
    t->mapDisabled = (map & GX_TEX_DISABLE) != 0;
    u32 m = map & 0xff;
    t->map = m < GX_MAX_TEXMAP ? (u8)m : (u8)GX_TEXMAP_NULL;
    t->chan = (u8)color;
    GXFifo_Write(5);
}

void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d) {
    GX_LOG("GXSetTevColorIn(%u,%u,%u,%u,%u)", (u32)stage, (u32)a, (u32)b, (u32)c, (u32)d);
    GXTevStage* t = Stage(stage, "GXSetTevColorIn");
    if (!t) return;
    // Slots 0 to 3 are a, b, c and d, the order the start-up values and GXSetTevOp also use.
    // Colour arguments need four bits.
    t->colorIn[0] = (u8)(a & 15), t->colorIn[1] = (u8)(b & 15), t->colorIn[2] = (u8)(c & 15);
    t->colorIn[3] = (u8)(d & 15);
    GXFifo_Write(5);
}

void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d) {
    GX_LOG("GXSetTevAlphaIn(%u,%u,%u,%u,%u)", (u32)stage, (u32)a, (u32)b, (u32)c, (u32)d);
    GXTevStage* t = Stage(stage, "GXSetTevAlphaIn");
    if (!t) return;
    // Alpha has fewer possible inputs than colour, so three bits are enough.
    t->alphaIn[0] = (u8)(a & 7), t->alphaIn[1] = (u8)(b & 7), t->alphaIn[2] = (u8)(c & 7);
    t->alphaIn[3] = (u8)(d & 7);
    GXFifo_Write(5);
}

void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, u8 clamp,
                     GXTevRegID outReg) {
    GX_LOG("GXSetTevColorOp(%u,%u,%u,%u,%u,%u)", (u32)stage, (u32)op, (u32)bias, (u32)scale, clamp ? 1 : 0,
           (u32)outReg);
    // A stage Stage has refused is skipped, after its report.
    if (GXTevStage* t = Stage(stage, "GXSetTevColorOp")) SetOp(t, false, op, bias, scale, clamp, outReg);
    GXFifo_Write(5);
}

void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, u8 clamp,
                     GXTevRegID outReg) {
    GX_LOG("GXSetTevAlphaOp(%u,%u,%u,%u,%u,%u)", (u32)stage, (u32)op, (u32)bias, (u32)scale, clamp ? 1 : 0,
           (u32)outReg);
    if (GXTevStage* t = Stage(stage, "GXSetTevAlphaOp")) SetOp(t, true, op, bias, scale, clamp, outReg);
    GXFifo_Write(5);
}

// The shortcuts write inputs and operations of one stage; the output is the previous-result
// register. A first stage reads the rasterised colour where later stages read the previous one.
void GXSetTevOp(GXTevStageID stage, GXTevMode mode) {
    GX_LOG("GXSetTevOp(%u,%u)", (u32)stage, (u32)mode);
    GXTevStage* t = Stage(stage, "GXSetTevOp");
    if (!t) return;
    // Stage 0 has no earlier result to read, so the rasterised colour and alpha take its place.
    u8 cprev = stage == GX_TEVSTAGE0 ? GX_CC_RASC : GX_CC_CPREV;
    u8 aprev = stage == GX_TEVSTAGE0 ? GX_CA_RASA : GX_CA_APREV;
    // Copies four colour and four alpha inputs into the stage, so that each mode below reads as
    // its a, b, c, d lists.
    auto in = [t](const u8(&c)[4], const u8(&a)[4]) {
        std::memcpy(t->colorIn, c, 4);
        std::memcpy(t->alphaIn, a, 4);
    };
    switch (mode) {
    // With a and d zero, the result is b * c, texture times previous: 0.5 and 0.5 give 0.25. Alpha
    // is multiplied the same way.
    case GX_MODULATE:
        in({GX_CC_ZERO, GX_CC_TEXC, cprev, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_TEXA, aprev, GX_CA_ZERO});
        break;
    // Texture alpha mixes the previous colour with the texture: at 0.25 the result is three
    // quarters previous and one quarter texture. Alpha passes through unchanged.
    case GX_DECAL:
        in({cprev, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, aprev});
        break;
    // The texture colour, channel by channel, moves the previous colour towards white: previous
    // 0.5 and texture 0.5 give 0.75. Alpha is multiplied as in GX_MODULATE.
    case GX_BLEND:
        in({cprev, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_TEXA, aprev, GX_CA_ZERO});
        break;
    // Only d is nonzero, so the texture's colour and alpha replace the earlier result.
    case GX_REPLACE:
        in({GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC},
           {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA});
        break;
    // Any mode not matched above also lands here and hands the previous result on.
    default: // GX_PASSCLR
        in({GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, cprev}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, aprev});
        break;
    }
    // The modes differ only in their inputs, so one plain clamped add serves them all. It also
    // clears any compare, bias or scale left by an earlier GXSetTevColorOp or GXSetTevAlphaOp.
    SetOp(t, false, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    SetOp(t, true, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXFifo_Write(10);
}

void GXSetTevColor(GXTevRegID reg, GXColor color) {
    GX_LOG("GXSetTevColor(%u,%u,%u,%u,%u)", (u32)reg, color.r, color.g, color.b, color.a);
    // Registers are signed 16-bit, so the byte components widen to 0 .. 255 without change.
    // Negative values need GXSetTevColorS10.
    s16* r = GXState_Get().tevReg[reg & 3];
    r[0] = color.r, r[1] = color.g, r[2] = color.b, r[3] = color.a;
    GXFifo_Write(20);
}

// Signed registers hold 11 bits: -1024 .. 1023.
void GXSetTevColorS10(GXTevRegID reg, GXColorS10 color) {
    GX_LOG("GXSetTevColorS10(%u,%d,%d,%d,%d)", (u32)reg, color.r, color.g, color.b, color.a);
    // Values outside the range stick to its ends instead of wrapping: 1500 becomes 1023 and -2000
    // becomes -1024.
    auto clip = [](s16 v) { return (s16)(v < -1024 ? -1024 : v > 1023 ? 1023 : v); };
    s16* r = GXState_Get().tevReg[reg & 3];
    r[0] = clip(color.r), r[1] = clip(color.g), r[2] = clip(color.b), r[3] = clip(color.a);
    GXFifo_Write(20);
}

void GXSetTevKColor(GXTevKColorID id, GXColor color) {
    GX_LOG("GXSetTevKColor(%u,%u,%u,%u,%u)", (u32)id, color.r, color.g, color.b, color.a);
    // Constant colours live in their own array, so writing them leaves the TEV registers alone. A
    // stage picks among them through kcsel and kasel.
    GXState_Get().kColor[id & 3] = color;
    GXFifo_Write(10);
}

void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel) {
    GX_LOG("GXSetTevKColorSel(%u,%u)", (u32)stage, (u32)sel);
    // Five bits hold the selector. It sets the colour half's constant only; alpha has its own in
    // GXSetTevKAlphaSel.
    if (GXTevStage* t = Stage(stage, "GXSetTevKColorSel")) t->kcsel = (u8)(sel & 31);
    GXFifo_Write(5);
}

void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel) {
    GX_LOG("GXSetTevKAlphaSel(%u,%u)", (u32)stage, (u32)sel);
    if (GXTevStage* t = Stage(stage, "GXSetTevKAlphaSel")) t->kasel = (u8)(sel & 31);
    GXFifo_Write(5);
}

void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue,
                           GXTevColorChan alpha) {
    GX_LOG("GXSetTevSwapModeTable(%u,%u,%u,%u,%u)", (u32)table, (u32)red, (u32)green, (u32)blue, (u32)alpha);
    // Each slot names the source channel for one output, so red and blue are exchanged by passing
    // 2, 1, 0, 3. Every stage that selects this table sees the change.
    u8* t = GXState_Get().swapTable[table & 3];
    t[0] = (u8)(red & 3), t[1] = (u8)(green & 3), t[2] = (u8)(blue & 3), t[3] = (u8)(alpha & 3);
    GXFifo_Write(10);
}

void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel) {
    GX_LOG("GXSetTevSwapMode(%u,%u,%u)", (u32)stage, (u32)rasSel, (u32)texSel);
    // Both values are row numbers into swapTable, chosen separately for the rasterised colour and
    // the texture colour.
    if (GXTevStage* t = Stage(stage, "GXSetTevSwapMode"))
        t->rasSwap = (u8)(rasSel & 3), t->texSwap = (u8)(texSel & 3);
    GXFifo_Write(5);
}

// ---- indirect texturing ---------------------------------------------------------------------
void GXSetNumIndStages(u8 nStages) {
    GX_LOG("GXSetNumIndStages(%u)", nStages);
    // Cut to the four entries of indOrder. Zero is valid and is the start-up value.
    GXState_Get().numIndStages = nStages <= 4 ? nStages : 4;
    GXFifo_Write(5);
}

void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, GXTexMapID map) {
    GX_LOG("GXSetIndTexOrder(%u,%u,%u)", (u32)stage, (u32)coord, (u32)map);
    // An indirect lookup needs a real coordinate and map, so null ids are refused here, and the
    // earlier order stays in place.
    if (stage >= GX_MAX_INDTEXSTAGE || coord >= GX_MAX_TEXCOORD || map >= GX_MAX_TEXMAP) {
        OSReport("GXSetIndTexOrder: bad stage %u, coordinate %u or map %u\n", (u32)stage, (u32)coord,
                 (u32)map);
        return;
    }
    // Writes coordinate and map only. The scales in the same record belong to
    // GXSetIndTexCoordScale, so the two calls can come in either order.
    GXIndOrder& o = GXState_Get().indOrder[stage];
    o.coord = (u8)coord;
    o.map = (u8)map;
    GXFifo_Write(5);
}

void GXSetIndTexCoordScale(GXIndTexStageID stage, GXIndTexScale scaleS, GXIndTexScale scaleT) {
    GX_LOG("GXSetIndTexCoordScale(%u,%u,%u)", (u32)stage, (u32)scaleS, (u32)scaleT);
    if (stage >= GX_MAX_INDTEXSTAGE) return;
    GXIndOrder& o = GXState_Get().indOrder[stage];
    // Too large a scale is limited to GX_ITS_256; masking it could turn it into an unrelated small
    // one.
    o.scaleS = (u8)(scaleS <= GX_ITS_256 ? scaleS : GX_ITS_256);
    o.scaleT = (u8)(scaleT <= GX_ITS_256 ? scaleT : GX_ITS_256);
    GXFifo_Write(5);
}

void GXSetIndTexMtx(GXIndTexMtxID id, const f32 offset[2][3], s8 scaleExp) {
    GX_LOG("GXSetIndTexMtx(%u,%d)", (u32)id, scaleExp);
    // The low two bits number the matrix from 1, so ids 1 and 5 both reach indMtx[0], and id 3
    // reaches indMtx[2]. Ids 0, 4 and 8 leave 0 and are refused, as the i - 1 below would
    // otherwise wrap round.
    u32 i = (id & 3);
    if (i == 0 || i > 3) {
        OSReport("GXSetIndTexMtx: bad matrix %u\n", (u32)id);
        return;
    }
    GXIndMtx& m = GXState_Get().indMtx[i - 1];
    // The size is taken from the stored array, because offset is a pointer inside the function.
    // The exponent is kept beside the matrix and not multiplied in.
    std::memcpy(m.m, offset, sizeof m.m);
    m.scaleExp = scaleExp;
    GXFifo_Write(15);
}

void GXSetTevIndirect(GXTevStageID stage, GXIndTexStageID indStage, GXIndTexFormat format,
                      GXIndTexBiasSel biasSel, GXIndTexMtxID matrix, GXIndTexWrap wrapS, GXIndTexWrap wrapT,
                      u8 addPrev, u8 utcLod, GXIndTexAlphaSel alphaSel) {
    GX_LOG("GXSetTevIndirect(%u,%u,%u,%u,%u,%u,%u,%u,%u,%u)", (u32)stage, (u32)indStage, (u32)format,
           (u32)biasSel, (u32)matrix, (u32)wrapS, (u32)wrapT, addPrev ? 1 : 0, utcLod ? 1 : 0, (u32)alphaSel);
    GXTevStage* t = Stage(stage, "GXSetTevIndirect");
    if (!t) return;
    t->indStage = (u8)(indStage & 3);
    t->indFormat = (u8)(format & 3);
    t->indBias = (u8)(biasSel & 7);
    // Four bits are kept, two more than GXSetIndTexMtx uses to find its slot, so ids 1 and 5 stay
    // distinct in the stage although they name the same stored matrix.
    t->indMtx = (u8)(matrix & 15);
    // An unknown wrap value turns wrapping off; a mask could select some other wrap size instead.
    t->indWrapS = (u8)(wrapS <= GX_ITW_0 ? wrapS : GX_ITW_OFF);
    t->indWrapT = (u8)(wrapT <= GX_ITW_0 ? wrapT : GX_ITW_OFF);
    t->indAddPrev = addPrev ? 1 : 0;
    t->indUtcLod = utcLod ? 1 : 0;
    t->indAlpha = (u8)(alphaSel & 3);
    GXFifo_Write(5);
}

void GXSetTevDirect(GXTevStageID stage) {
    GX_LOG("GXSetTevDirect(%u)", (u32)stage);
    // Affects this stage alone: the matrices, the indirect orders and the indirect stage count
    // keep their values for other stages.
    if (GXTevStage* t = Stage(stage, "GXSetTevDirect")) Direct(t);
    GXFifo_Write(5);
}
