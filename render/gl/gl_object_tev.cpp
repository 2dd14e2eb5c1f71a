/*
 * Adds texture effects on top of a material by appending TEV stages and coordinate generators
 * after those it recorded. Each effect reserves its slots through Take, blends over the colour in
 * the previous-stage register and passes that register's alpha through, so effects chain in call
 * order. SetupMaterial must therefore come first. Textures and matrices are set apart from the
 * stages: SetupProjectedTexture has to run for an index before SetupProjectedTextureTev, and the
 * object matrix must be current before the shadow matrices are built.
 */
#include "render/gl/gl_object_tev.h"

#include <cstring>

#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/mtx/mtx.h"
#include "host/os/os.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_material.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_texture.h"
#include "render/gl_texture_mgr.h"
#include "render/shadow_map.h"

namespace {
Mtx_t sObjectMatrix, sObjectMatrixT;
bool sHasObjectMatrix = false;

struct ProjEntry {
    u32 texture;
    u32 map;
};
ProjEntry sProj[kProjTexIndices] = {{0, kProjTexMapFirst}, {0, kProjTexMapFirst}, {0, kProjTexMapFirst},
                                    {0, kProjTexMapFirst}, {0, kProjTexMapFirst}, {0, kProjTexMapFirst},
                                    {0, kProjTexMapFirst}};
// Maps handed out since the last ClearProjTextureCount; the next one is kProjTexMapFirst plus
// this.
u32 sUniqueProj = 0;

// The next free stage and generator; both counts advance and reach GX. Past GX's 16 stages or 8
// generators nothing is appended (ok false).
struct Appended {
    u32 stage, gen;
    bool ok;
};
Appended Take(u32 stages, u32 gens) {
    // The counts before the increase are the first free indices: with 2 stages and 1 generator in
    // use, Take(3, 2) answers stage 2 and generator 1 and leaves 5 and 3. Both limits are tested
    // before anything changes, so a refused effect leaves the material as it was.
    Appended a{gCurrentNumTevStages, gCurrentNumTexCoordGens, true};
    if (a.stage + stages > GX_MAX_TEVSTAGE || a.gen + gens > GX_MAX_TEXCOORD) {
        OSReport("wiigl: no room for %u more texture stages\n", stages);
        a.ok = false;
        return a;
    }
    gCurrentNumTevStages += stages;
    gCurrentNumTexCoordGens += gens;
    GXSetNumTevStages((u8)gCurrentNumTevStages);
    GXSetNumTexGens((u8)gCurrentNumTexCoordGens);
    return a;
}

GXTevStageID Stage(u32 s) {
    return (GXTevStageID)s;
}
GXTexCoordID Coord(u32 g) {
    return (GXTexCoordID)g;
}

// The object's texture goes to a map, rebuilt when it moves there, and is made current on GX.
void ToMap(TextureObject_t* t, u32 map) {
    if (!t) return;
    if (t->mapSlot != map) {
        t->mapSlot = map;
        t->reload = 1;
    }
    t->Flush();
}

TextureObject_t* Texture(u32 name) {
    return static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(name));
}

// 3x4 rows of a 4x4 hardware-layout matrix.
void Rows(const f32 (*m)[4], Mtx out) {
    std::memcpy(out, m, sizeof(Mtx));
}

// Stage colour = (1 - R0) x prev + R0 x tex (+ R0.a with vertex alpha); alpha = prev.a.
void MaskBlend(u32 s, bool vertexAlpha) {
    // R0 must hold the factor from an earlier stage. With R0 at a quarter, a previous 200 and a
    // texel of 100 give 150 + 25 = 175.
    GXSetTevColorIn(Stage(s), GX_CC_CPREV, GX_CC_TEXC, GX_CC_C0, vertexAlpha ? GX_CC_A0 : GX_CC_ZERO);
    GXSetTevColorOp(Stage(s), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaIn(Stage(s), GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevAlphaOp(Stage(s), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
}

// The mask's red in all channels into R0: generator g from texture coordinate 0, generator g + 1
// the sphere map; stage s reads the mask.
void MaskStage(const Appended& a, bool vertexAlpha) {
    GXSetTexCoordGen2(Coord(a.gen), GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, 0, GX_PTIDENTITY);
    // Normalizing before the post matrix keeps a scaled model-view from stretching the lookup.
    GXSetTexCoordGen2(Coord(a.gen + 1), GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX4, 1, GX_PTTEXMTX4);
    GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
    const u32 s = a.stage;
    GXSetTevSwapMode(Stage(s), GX_TEV_SWAP0, GX_TEV_SWAP3);
    GXSetTevOrder(Stage(s), Coord(a.gen), (GXTexMapID)kEnvMaskTexMap,
                  vertexAlpha ? GX_COLOR0A0 : GX_COLOR_NULL);
    GXSetTevColorIn(Stage(s), GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    // Written to R0, not to the previous-stage register, so the material's colour is still there
    // for MaskBlend.
    GXSetTevColorOp(Stage(s), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVREG0);
    // Swap table 3 puts red in alpha too, so the alpha here is mask x vertex alpha: 128 and 128
    // give about 64, which MaskBlend then adds.
    if (vertexAlpha)
        GXSetTevAlphaIn(Stage(s), GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
    else
        GXSetTevAlphaIn(Stage(s), GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    GXSetTevAlphaOp(Stage(s), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVREG0);
}

// One stage blending the sphere map over prev by a factor (konstant 2 or the map's alpha).
int EnvStage(GXTevColorArg factor, GXTevColorArg add, GXChannelID chan) {
    // The generator index is returned even on refusal, so it is no sign of success.
    const Appended a = Take(1, 1);
    if (!a.ok) return (int)a.gen;
    GXSetTexCoordGen2(Coord(a.gen), GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX4, 1, GX_PTTEXMTX4);
    const GXTevStageID s = Stage(a.stage);
    GXSetTevSwapMode(s, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevKColorSel(s, GX_TEV_KCSEL_K2);
    GXSetTevOrder(s, Coord(a.gen), (GXTexMapID)kEnvTexMap, chan);
    GXSetTevColorIn(s, GX_CC_CPREV, GX_CC_TEXC, factor, add);
    GXSetTevColorOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaIn(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    return (int)a.gen;
}

u8 Byte(unsigned int v) {
    // Held at the limit, where a plain cast would turn 300 into 44.
    return (u8)(v > 255 ? 255 : v);
}
} // namespace

void wiiglSetCurrentObjectMatrix(const Mtx_t* m) {
    // The matrix is copied, along with its transpose for GX's layout. Null means no object
    // transform, and the matrix builders then take identity.
    sHasObjectMatrix = m != nullptr;
    if (!m) return;
    sObjectMatrix = *m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            sObjectMatrixT.m[r][c] = m->m[c][r];
}

const Mtx_t* wiiglGetCurrentObjectMatrixTransposed() {
    return sHasObjectMatrix ? &sObjectMatrixT : nullptr;
}

void ClearProjTextureCount() {
    // The entries themselves stay, so indices must be set up again in rising order from 0: the
    // search for duplicates looks at lower indices and would otherwise match old ones.
    sUniqueProj = 0;
}

// ---- environment maps -----------------------------------------------------------------------------

void SetupEnvMapTexMat(TextureObject_t* env, TextureObject_t* mask, unsigned int strength) {
    Mtx mv, inv;
    Rows(__gl.modelView->Top(), mv);
    // The inverse transpose keeps normals perpendicular to the surface under uneven scaling. It is
    // worked out from the stack top here, so it does not depend on _glMatrix_UpdateModelViewInv
    // having run.
    if (!PSMTXInvXpose(mv, inv)) PSMTXIdentity(inv);
    GXLoadTexMtxImm(inv, GX_TEXMTX4, GX_MTX3x4);
    ToMap(env, kEnvTexMap);
    ToMap(mask, kEnvMaskTexMap);
    const u8 k = Byte(strength);
    GXSetTevKColor(GX_KCOLOR2, GXColor{k, k, k, k});
}

int SetupEnvMapShadersConstantAlpha(GXTevColorArg add, GXChannelID chan) {
    return EnvStage(GX_CC_KONST, add, chan);
}

int SetupEnvMapShadersIA8(GXTevColorArg add, GXChannelID chan) {
    return EnvStage(GX_CC_TEXA, add, chan);
}

int SetupEnvMapShadersMask(bool vertexAlpha) {
    const Appended a = Take(2, 2);
    if (!a.ok) return (int)a.gen;
    MaskStage(a, vertexAlpha);
    const u32 s = a.stage + 1;
    GXSetTevSwapMode(Stage(s), GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevOrder(Stage(s), Coord(a.gen + 1), (GXTexMapID)kEnvTexMap, GX_COLOR_NULL);
    MaskBlend(s, vertexAlpha);
    return (int)a.gen;
}

int SetupEnvMapShadersMask_IA8(bool vertexAlpha) {
    const Appended a = Take(3, 2);
    if (!a.ok) return (int)a.gen;
    MaskStage(a, vertexAlpha);
    u32 s = a.stage + 1;
    GXSetTevSwapMode(Stage(s), GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevOrder(Stage(s), Coord(a.gen + 1), (GXTexMapID)kEnvTexMap, GX_COLOR_NULL);
    // Scales the mask by the sphere map's alpha: 128 by 128 gives about 64. The alpha half writes
    // the previous-stage register, so A0 from the mask stage is still there for MaskBlend.
    GXSetTevColorIn(Stage(s), GX_CC_ZERO, GX_CC_TEXA, GX_CC_C0, GX_CC_ZERO);
    GXSetTevColorOp(Stage(s), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVREG0);
    GXSetTevAlphaIn(Stage(s), GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevAlphaOp(Stage(s), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    s = a.stage + 2;
    GXSetTevOrder(Stage(s), Coord(a.gen + 1), (GXTexMapID)kEnvTexMap, GX_COLOR_NULL);
    MaskBlend(s, vertexAlpha);
    return (int)a.gen;
}

// ---- projected textures ---------------------------------------------------------------------------

void SetupProjectedTexture(unsigned int texture, int index) {
    if (index < 0 || index >= kProjTexIndices) return;
    // A texture given again shares the map of its lower index: names 5, 9, 5 at indices 0 to 2
    // take the first map, the second and the first again, and count as two. Entries without a map
    // are passed over.
    for (int i = 0; i < index; ++i)
        if (sProj[i].texture == texture && sProj[i].map != GX_TEXMAP_NULL) {
            sProj[index] = {texture, sProj[i].map};
            return;
        }
    // A texture that is not loaded takes no map: its stage is left out (an empty map would draw the
    // mesh black).
    TextureObject_t* t = Texture(texture);
    if (!t || sUniqueProj >= (u32)kProjTexMaps) {
        sProj[index] = {texture, GX_TEXMAP_NULL};
        return;
    }
    sProj[index] = {texture, kProjTexMapFirst + sUniqueProj};
    ++sUniqueProj;
    if (t->mapSlot != sProj[index].map) {
        t->mapSlot = sProj[index].map;
        t->reload = 1;
    }
    // Clamped so the image does not tile across the mesh; set before Flush, which builds from
    // these fields when a reload is due.
    t->wrapS = GX_CLAMP;
    t->wrapT = GX_CLAMP;
    t->Flush();
}

// Answers false at once for a missing texture, one showing another animation frame, or GX_TF_C8.
// The tested object is a copy, so neither the texture nor its reload flag changes.
bool wiiglProjectedTextureClearBeyondImage(unsigned int texture) {
    const TextureObject_t* t = Texture(texture);
    if (!t || (t->animFrame && t->animFrame != t) || t->format == GX_TF_C8) return false;
    // as Flush loads it: built again from the fields (clamped by the set-up) when a reload is due
    GXTexObj o = t->texObj[0];
    if (t->reload) {
        GXInitTexObj(&o, t->image, t->width, t->height, (GXTexFmt)t->format, GX_CLAMP, GX_CLAMP, t->mipmap);
        GXInitTexObjLOD(&o, (GXTexFilter)t->minFilter, (GXTexFilter)t->magFilter, 0.0f, 0.0f, 0.0f, 0, 0,
                        GX_ANISO_1);
    }
    return GXHost_TexObjClearBeyondEdge(&o);
}

u32 wiiglGetProjectedTextureMap(int index) {
    return index >= 0 && index < kProjTexIndices ? sProj[index].map : (u32)GX_TEXMAP_NULL;
}

void SetupProjectedTextureMatrices(const Mtx_t* view, const Mtx_t* projection, int index) {
    if (index < 0 || index >= kProjTexIndices || !view || !projection) return;
    const Mtx_t* obj = wiiglGetCurrentObjectMatrixTransposed();
    Mtx v, o, m, p, t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            v[r][c] = view->m[c][r];
    if (obj)
        Rows(obj->m, o);
    else
        PSMTXIdentity(o);
    // Vertex positions reach the generator in object space, so the order is object, view,
    // projection. The view was transposed above; the projection's rows are used as they stand.
    PSMTXConcat(v, o, m);
    Rows(projection->m, p);
    PSMTXConcat(p, m, t);
    // A GX matrix id counts rows and each matrix takes three, so index 1 loads GX_TEXMTX3.
    GXLoadTexMtxImm(t, (u32)(GX_TEXMTX2 + 3 * index), GX_MTX3x4);
}

void SetupProjectedTextureColor(unsigned int, unsigned int, unsigned int, int) {
    unsigned int r, g, b, a;
    ShadowMapMgr_GetShadowColor(r, g, b, a);
    // Konstant 2 is also written by SetupEnvMapTexMat, so a draw sees the value set last.
    GXSetTevKColor(GX_KCOLOR2, GXColor{Byte(r), Byte(g), Byte(b), 255});
}

void SetupProjectedTextureTev(int index) {
    if (index < 0 || index >= kProjTexIndices || sProj[index].map == GX_TEXMAP_NULL) return;
    const Appended a = Take(1, 1);
    if (!a.ok) return;
    GXSetTexCoordGen2(Coord(a.gen), GX_TG_MTX3x4, GX_TG_POS, (u32)(GX_TEXMTX2 + 3 * index), 0, GX_PTIDENTITY);
    const GXTevStageID s = Stage(a.stage);
    GXSetTevSwapMode(s, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevKColorSel(s, GX_TEV_KCSEL_K2);
    GXSetTevOrder(s, Coord(a.gen), (GXTexMapID)sProj[index].map, GX_COLOR_NULL);
    // Texture alpha moves the colour towards konstant 2: half alpha turns a previous 200 with a
    // shadow colour of 0 into 100.
    GXSetTevColorIn(s, GX_CC_CPREV, GX_CC_KONST, GX_CC_TEXA, GX_CC_ZERO);
    GXSetTevColorOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaIn(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
}

// ---- depth shadow ---------------------------------------------------------------------------------

void SetupDepthShadowMapTextures() {
    ToMap(Texture(GL_TEX_DEPTH_RAMP), kDepthRampTexMap);
    ToMap(Texture(GL_TEX_SHADOW), kShadowTargetTexMap);
}

void SetupDepthShadowMapMatrices() {
    const Mtx_t* obj = wiiglGetCurrentObjectMatrixTransposed();
    Mtx o, m, t;
    if (obj)
        Rows(obj->m, o);
    else
        PSMTXIdentity(o);
    // Both lookups start from this product. Matrix 8 then serves the ramp and 9 the shadow target,
    // matching the generators in SetupDepthShadowMapTev.
    PSMTXConcat(__gl.shadowSavedModelView, o, m);
    PSMTXConcat(__gl.depthMatrix, m, t);
    GXLoadTexMtxImm(t, GX_TEXMTX8, GX_MTX3x4);
    PSMTXConcat(__gl.lightProjection, m, t);
    GXLoadTexMtxImm(t, GX_TEXMTX9, GX_MTX3x4);
}

void SetupDepthShadowMapTev() {
    const Appended a = Take(3, 2);
    if (!a.ok) return;
    GXSetTexCoordGen2(Coord(a.gen), GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX8, 0, GX_PTIDENTITY);
    GXSetTexCoordGen2(Coord(a.gen + 1), GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX9, 0, GX_PTIDENTITY);
    // The same contents as in MaskStage, since all stages of a draw share one copy of the table.
    GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
    unsigned int r, g, b, al;
    ShadowMapMgr_GetShadowColor(r, g, b, al);
    GXSetTevColor(GX_TEVREG2, GXColor{Byte(r), Byte(g), Byte(b), Byte(al)});

    // The fragment's depth from the light, from the ramp.
    GXTevStageID s = Stage(a.stage);
    GXSetTevSwapMode(s, GX_TEV_SWAP0, GX_TEV_SWAP3);
    GXSetTevOrder(s, Coord(a.gen), (GXTexMapID)kDepthRampTexMap, GX_COLOR_NULL);
    GXSetTevColorIn(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevColorOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVREG0);
    GXSetTevAlphaIn(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    // Alpha goes to R0 as well, so the material's alpha in the previous-stage register survives
    // until the last stage.
    GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVREG0);

    // Shadow strength where it lies beyond the nearest depth the light saw.
    s = Stage(a.stage + 1);
    GXSetTevSwapMode(s, GX_TEV_SWAP0, GX_TEV_SWAP3);
    GXSetTevOrder(s, Coord(a.gen + 1), (GXTexMapID)kShadowTargetTexMap, GX_COLOR_NULL);
    // The compare gives A2 only where R0's red is greater: fragment depth 120 against a stored 100
    // with A2 = 128 gives 128, while 90 or an equal 100 gives 0.
    GXSetTevColorIn(s, GX_CC_C0, GX_CC_TEXC, GX_CC_A2, GX_CC_ZERO);
    GXSetTevColorOp(s, GX_TEV_COMP_R8_GT, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVREG0);
    GXSetTevAlphaIn(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVREG0);

    // Towards the shadow colour by that strength.
    s = Stage(a.stage + 2);
    // This stage needs no texture, only registers: R0 at 128 turns a previous 200 and a shadow
    // colour of 0 into about 100.
    GXSetTevOrder(s, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(s, GX_CC_CPREV, GX_CC_C2, GX_CC_C0, GX_CC_ZERO);
    GXSetTevColorOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaIn(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
}
