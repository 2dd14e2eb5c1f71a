/*
 * Programs GX's texture environment (TEV) from a table of numbered presets. SetupMaterial runs the
 * chosen row's function and publishes its stage and coordinate counts. The presets lean on state
 * set elsewhere: SetupGeometryFormat selects the constants for stages 0 and 1,
 * SetupPalettizedSwapTables defines the channel swaps, and SetCurrentMaterialType resets the
 * coordinate generators. Palette presets rebuild a 32-bit colour from two textures that carry two
 * channels each.
 */
#include "render/gl/gl_material.h"

#include "host/gx/gx.h"
#include "host/os/os.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_texture.h"

// -1 until the first successful SetupMaterial; kept apart from gCurrentMaterialType, which
// SetupMaterial does not touch.
s32 gCurrentMaterial = -1;
u32 gCurrentMaterialType = 0;
u32 gCurrentNumTevStages = 0;
u32 gCurrentNumTexCoordGens = 0;
// Read while a preset runs, so a change shows only after presets 4 or 11 are set up again.
u32 gbVertexAlphaEnabled = 1;

namespace {
using S = GXTevStageID;

void Order(u32 stage, u32 coord, u32 map, u32 chan) {
    GXSetTevOrder((S)stage, (GXTexCoordID)coord, map, (GXChannelID)chan);
}
void Swap(u32 stage, u32 ras, u32 tex) {
    GXSetTevSwapMode((S)stage, (GXTevSwapSel)ras, (GXTevSwapSel)tex);
}
// A stage yields d + (1 - c) * a + c * b. With a and d zero it is the product b * c, and with d
// zero it blends from a to b by c.
void ColorIn(u32 stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d) {
    GXSetTevColorIn((S)stage, a, b, c, d);
}
void AlphaIn(u32 stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d) {
    GXSetTevAlphaIn((S)stage, a, b, c, d);
}
// Add, no bias, scale 1, clamp, for colour and alpha.
void Ops(u32 stage, GXTevRegID reg = GX_TEVPREV) {
    GXSetTevColorOp((S)stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, reg);
    GXSetTevAlphaOp((S)stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, reg);
}
void Konst(u32 stage, GXTevKColorSel c, GXTevKAlphaSel a) {
    GXSetTevKColorSel((S)stage, c);
    GXSetTevKAlphaSel((S)stage, a);
}

// The two stages of the 32-bit palette scheme.
void P0(u32 stage, u32 coord, u32 map) {
    Order(stage, coord, map, GX_COLOR_NULL);
    Swap(stage, GX_TEV_SWAP0, GX_TEV_SWAP1);
    ColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO);
    AlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    Ops(stage);
}
// Second half: swap table 2 spreads the map's blue, constant 1 keeps it in blue alone, and the
// texel's alpha becomes the alpha. Texels with R 200, A 100 in the first map and B 50, A 255 in
// the second give (200, 100, 50, 255). It has to follow P0 directly, as it adds to the previous
// result.
void P1(u32 stage, u32 coord, u32 map, GXTevRegID reg = GX_TEVPREV) {
    Order(stage, coord, map, GX_COLOR_NULL);
    Swap(stage, GX_TEV_SWAP0, GX_TEV_SWAP2);
    ColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV);
    AlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
    Ops(stage, reg);
}
// Channel masks for P0 and P1. They replace whatever the two constants held, so a tint kept there
// has to be loaded again for presets such as 7, 8 or 11.
void PaletteConstants() {
    GXSetTevKColor(GX_KCOLOR0, GXColor{255, 255, 0, 0});
    GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, 255, 255});
}
// Both maps are read at the same coordinate, so their texels must correspond one to one.
void PalettePair(u32 coord, u32 map) {
    P0(0, coord, map);
    P1(1, coord, map + 1);
}

void Counts(u32 stages, u32 gens) {
    GXSetNumTevStages((u8)stages);
    GXSetNumTexGens((u8)gens);
}

// Stage: previous result times the lit colour; alpha times the lit alpha or kept.
void ModulateByChannel(u32 stage, bool alphaToo) {
    Order(stage, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    Swap(stage, GX_TEV_SWAP0, GX_TEV_SWAP0);
    ColorIn(stage, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, GX_CC_ZERO);
    if (alphaToo)
        AlphaIn(stage, GX_CA_ZERO, GX_CA_APREV, GX_CA_RASA, GX_CA_ZERO);
    else
        AlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    Ops(stage);
}

// Stage: the mask (map 3 on coordinate 1) times the lit alpha, added.
void SpecularMask(u32 stage) {
    Order(stage, GX_TEXCOORD1, GX_TEXMAP3, GX_COLOR0A0);
    Swap(stage, GX_TEV_SWAP0, GX_TEV_SWAP0);
    ColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASA, GX_CC_CPREV);
    AlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    Ops(stage);
}

// Shares texture matrix 0 with coordinate 0, so a scroll moves both layers. SetCurrentMaterialType
// points this generator back at the first coordinate set, so it must not run between the preset
// and the draw.
void SecondCoordinateFromTex1() {
    GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX3x4, GX_TG_TEX1, GX_TEXMTX0, 0, GX_PTIDENTITY);
}

// Lets SetupMaterial(0) zero the published counts without touching GX, as the heat quads do before
// programming their own stage.
void Unset() {}
} // namespace

// The row index is the material type. Each row's counts must equal those its function passes to
// Counts, because SetupMaterial publishes the table's numbers rather than reading them back.
const GLMaterial gMaterials[kMaterialTypes] = {
    {0, 0, Unset},
    {1, 1, SetupGLTextureVertexColorMaterial},
    {3, 1, SetupGLPalTextureVertexColorMaterial},
    {2, 1, SetupPalTextureMaterial},
    {3, 1, SetupPalTextureVertexColorMaterial},
    {3, 1, SetupPalTextureVertexColorMaterial_Specular},
    {4, 2, SetupPalTextureVertexColorMaterial_Specular_Mask},
    {1, 1, SetupTextureMaterial},
    {1, 1, SetupTextureVertexColorMaterial},
    {1, 1, SetupTextureVertexColorMaterial_Specular},
    {2, 2, SetupTextureVertexColorMaterial_Specular_Mask},
    {2, 1, SetupTextureVertexColorMaterial_ModulateColor},
    {3, 2, SetupMultiUVMaterial_RGB_RGBA},
    // Five stages: the fifth blends the two layers, and stages appended after the preset must
    // not overwrite it.
    {5, 2, SetupMultiUVMaterial_RGBA_RGBA},
    {4, 2, SetupTHPMaterial},
};

// An unknown type is reported and leaves the previous material and counts in force. A repeated
// type is programmed again, which presets depending on gbVertexAlphaEnabled need.
void SetupMaterial(unsigned int type) {
    if (type >= kMaterialTypes) {
        OSReport("SetupMaterial: no material type %u\n", type);
        return;
    }
    gCurrentMaterial = (s32)type;
    gMaterials[type].setup();
    gCurrentNumTevStages = gMaterials[type].tevStages;
    gCurrentNumTexCoordGens = gMaterials[type].texCoordGens;
}

void SetCurrentMaterialType(unsigned int type) {
    gCurrentMaterialType = type;
    // All ones marks no type as current and leaves the generators as they are;
    // wglResetIndirectTexturing relies on that to keep its own coordinate set-up.
    if (type == 0xFFFFFFFFu) return;
    for (u32 i = 0; i < 8; ++i)
        GXSetTexCoordGen2((GXTexCoordID)i, GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, 0, GX_PTIDENTITY);
}

unsigned int GetCurrentMaterialType() {
    return gCurrentMaterialType;
}

// Vertices carry either normals or colours, not both: with normals the colour attribute is
// switched off and the normal matrix is brought up to date. The second coordinate set needs no
// else branch, since the clear has already removed it.
void SetupGeometryFormat(unsigned int flags) {
    __gl.geometryBytes[0] = __gl.geometryBytes[1] = __gl.geometryBytes[2] = 255;
    GXClearVtxDesc();
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_TEX0, (flags & GL_GEOM_TEXCOORD0) ? GX_INDEX16 : GX_NONE);
    if (flags & GL_GEOM_TEXCOORD1) {
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);
        GXSetVtxDesc(GX_VA_TEX1, GX_INDEX16);
    }
    if (flags & GL_GEOM_NORMALS) {
        GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
        GXSetVtxDesc(GX_VA_CLR0, GX_NONE);
        _glMatrix_UpdateNormalMtx();
    } else {
        GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
        GXSetVtxDesc(GX_VA_NRM, GX_NONE);
    }
    _glMatrix_UpdateProjection();
    _glMatrix_UpdateModelViewMtx();
    _glMatrix_UpdateTextureMatrix();
    // P0 needs constant 0 in stage 0 and P1 needs constant 1 in stage 1. Stage 0's choice also
    // feeds the tint of the single-texture presets.
    Konst(0, GX_TEV_KCSEL_K0, GX_TEV_KASEL_K0_A);
    Konst(1, GX_TEV_KCSEL_K1, GX_TEV_KASEL_K1_A);
}

// Table 0 is the identity. Table 1 moves alpha into green for P0, and table 2 copies blue into the
// three colour channels for P1. The palette presets only select these tables, so this has to have
// run before they draw.
void SetupPalettizedSwapTables() {
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
    Swap(0, GX_TEV_SWAP0, GX_TEV_SWAP1);
    Swap(1, GX_TEV_SWAP0, GX_TEV_SWAP2);
    Swap(2, GX_TEV_SWAP0, GX_TEV_SWAP0);
    Swap(3, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

// Brings back the colour channel that presets 7, 12, 13 and 14 switch off; the argument is
// ignored.
void ResetGXStates(bool) {
    GXSetNumChans(1);
}

// ---- the presets ------------------------------------------------------------------------------

// 1: texture times vertex colour.
void SetupGLTextureVertexColorMaterial() {
    Counts(1, 1);
    GXSetNumChans(1);
    Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    Swap(0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    // Stage 1 is unused here, but a palette preset may have left it on swap table 2, which would
    // distort a stage appended after this one.
    Swap(1, GX_TEV_SWAP0, GX_TEV_SWAP0);
    ColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    AlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
    Ops(0);
}

// 2: two-palette texture times vertex colour and alpha.
void SetupGLPalTextureVertexColorMaterial() {
    Counts(3, 1);
    GXSetNumChans(1);
    PaletteConstants();
    PalettePair(GX_TEXCOORD0, GX_TEXMAP0);
    ModulateByChannel(2, true);
}

// 3: two-palette texture alone; the caller provides the constants and the channel count.
void SetupPalTextureMaterial() {
    Counts(2, 1);
    PalettePair(GX_TEXCOORD0, GX_TEXMAP0);
}

// 4: two-palette texture times vertex colour, and the vertex alpha when enabled.
void SetupPalTextureVertexColorMaterial() {
    Counts(3, 1);
    GXSetNumChans(1);
    // The two constants are not loaded here; they must already hold the masks from
    // PaletteConstants.
    PalettePair(GX_TEXCOORD0, GX_TEXMAP0);
    ModulateByChannel(2, gbVertexAlphaEnabled != 0);
}

// 5: as 4 plus the specular alpha channel added to the colour.
void SetupPalTextureVertexColorMaterial_Specular() {
    Counts(3, 1);
    GXSetNumChans(1);
    PalettePair(GX_TEXCOORD0, GX_TEXMAP0);
    Order(2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    Swap(2, GX_TEV_SWAP0, GX_TEV_SWAP0);
    // Texture times lit colour, plus the alpha channel as the highlight, clamped. If specular is
    // disabled that channel carries vertex alpha, which would be added instead.
    ColorIn(2, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, GX_CC_RASA);
    AlphaIn(2, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    Ops(2);
}

// 6: as 4 without vertex alpha, plus the specular through a mask (map 3).
void SetupPalTextureVertexColorMaterial_Specular_Mask() {
    // Coordinate 1 keeps the generator last programmed for it; after SetCurrentMaterialType the
    // mask is read with the first coordinate set.
    Counts(4, 2);
    GXSetNumChans(1);
    PalettePair(GX_TEXCOORD0, GX_TEXMAP0);
    ModulateByChannel(2, false);
    SpecularMask(3);
}

// 7: texture times the constant colour, constant alpha; no colour channel.
void SetupTextureMaterial() {
    Counts(1, 1);
    GXSetNumChans(0);
    Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    Swap(0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    Swap(1, GX_TEV_SWAP0, GX_TEV_SWAP0);
    ColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO);
    AlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    Ops(0);
}

namespace {
// add goes into the sum after the product. alphaB only selects a case: GX_CA_TEXA multiplies
// texture alpha by the constant, and other values give the constant alpha alone.
void TextureTimesChannel(GXTevColorArg add, GXTevAlphaArg alphaB) {
    Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    Swap(0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    Swap(1, GX_TEV_SWAP0, GX_TEV_SWAP0);
    ColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, add);
    if (alphaB == GX_CA_TEXA)
        AlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
    else
        AlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    Ops(0);
}
} // namespace

// 8: texture times vertex colour; texture alpha times the constant alpha.
void SetupTextureVertexColorMaterial() {
    Counts(1, 1);
    GXSetNumChans(1);
    TextureTimesChannel(GX_CC_ZERO, GX_CA_TEXA);
}

// 9: texture times vertex colour plus the specular alpha channel; constant alpha.
void SetupTextureVertexColorMaterial_Specular() {
    Counts(1, 1);
    GXSetNumChans(1);
    TextureTimesChannel(GX_CC_RASA, GX_CA_KONST);
}

// 10: texture times vertex colour, constant alpha, plus the specular through a mask (map 3).
void SetupTextureVertexColorMaterial_Specular_Mask() {
    Counts(2, 2);
    GXSetNumChans(1);
    TextureTimesChannel(GX_CC_ZERO, GX_CA_KONST);
    SpecularMask(1);
}

// 11: constant colour times vertex colour, then times the texture.
void SetupTextureVertexColorMaterial_ModulateColor() {
    Counts(2, 1);
    GXSetNumChans(1);
    Order(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    Swap(0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    // A stage multiplies two inputs, so three factors take two stages. Constant 128, vertex 255
    // and texture 200 give 128, then about 100.
    ColorIn(0, GX_CC_ZERO, GX_CC_KONST, GX_CC_RASC, GX_CC_ZERO);
    if (gbVertexAlphaEnabled)
        AlphaIn(0, GX_CA_ZERO, GX_CA_RASA, GX_CA_KONST, GX_CA_ZERO);
    else
        AlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    Ops(0);
    Order(1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    Swap(1, GX_TEV_SWAP0, GX_TEV_SWAP0);
    ColorIn(1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO);
    AlphaIn(1, GX_CA_ZERO, GX_CA_TEXA, GX_CA_APREV, GX_CA_ZERO);
    Ops(1);
}

// 12: an RGB texture (map 0) under a two-palette RGBA layer (maps 1 and 2 on coordinate 1),
// blended by the layer's alpha.
void SetupMultiUVMaterial_RGB_RGBA() {
    Counts(3, 2);
    GXSetNumChans(0);
    SecondCoordinateFromTex1();
    PaletteConstants();
    // The layer is decoded first so that its colour and alpha are both in the previous register
    // when stage 2 blends.
    PalettePair(GX_TEXCOORD1, GX_TEXMAP1);
    Order(2, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    Swap(2, GX_TEV_SWAP0, GX_TEV_SWAP0);
    // Base * (1 - alpha) + layer * alpha: base 200, layer 100 and alpha 64 give 175. The output
    // alpha is the base texture's.
    ColorIn(2, GX_CC_TEXC, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO);
    AlphaIn(2, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    Ops(2);
}

// 13: two two-palette RGBA layers (maps 0/1 on coordinate 0 into R0, maps 2/3 on coordinate 1
// into R1), the second over the first by its alpha.
void SetupMultiUVMaterial_RGBA_RGBA() {
    Counts(5, 2);
    GXSetNumChans(0);
    SecondCoordinateFromTex1();
    PaletteConstants();
    P0(0, GX_TEXCOORD0, GX_TEXMAP0);
    // The first layer is parked in register 0, because the second layer's P0 overwrites the
    // previous result.
    P1(1, GX_TEXCOORD0, GX_TEXMAP1, GX_TEVREG0);
    P0(2, GX_TEXCOORD1, GX_TEXMAP2);
    // SetupGeometryFormat selects constants for stages 0 and 1 only, so stages 2 and 3 choose
    // theirs here.
    Konst(2, GX_TEV_KCSEL_K0, GX_TEV_KASEL_K0_A);
    P1(3, GX_TEXCOORD1, GX_TEXMAP3, GX_TEVREG1);
    Konst(3, GX_TEV_KCSEL_K1, GX_TEV_KASEL_K1_A);
    Order(4, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    Swap(4, GX_TEV_SWAP0, GX_TEV_SWAP0);
    // Blends from register 0 to register 1 by the second layer's alpha, then outputs the first
    // layer's alpha.
    ColorIn(4, GX_CC_C0, GX_CC_C1, GX_CC_A1, GX_CC_ZERO);
    AlphaIn(4, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
    Ops(4);
}

// 14: the movie material: Y (texture 15, map 0), U (16, map 1) and V (17, map 2) to RGB.
void SetupTHPMaterial() {
    const u32 names[3] = {15, 16, 17};
    for (u32 k = 0; k < 3; ++k) {
        auto* t = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(names[k]));
        if (!t) {
            OSReport("SetupTHPMaterial: no texture %u\n", names[k]);
            continue;
        }
        // The slots must match the maps the stages read. The reload flag is raised just when a
        // texture changes slot.
        if (t->mapSlot != k) t->mapSlot = k, t->reload = 1;
        t->Flush();
    }
    GXSetNumChans(0);
    Counts(4, 2);
    // GX scales a coordinate by the size of the map it is ordered with, so luma and chroma each
    // get a generator and may differ in size.
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
    GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    for (u32 i = 0; i < 4; ++i)
        Swap(i, GX_TEV_SWAP0, GX_TEV_SWAP0);
    // Signed offsets that centre the chroma: with U and V at 128 the products below cancel them to
    // about zero, leaving plain Y. Green is computed in the alpha channel, where both chroma terms
    // are subtracted.
    GXSetTevColorS10(GX_TEVREG0, GXColorS10{-90, 0, -114, 135});
    GXSetTevKColor(GX_KCOLOR0, GXColor{0, 0, 226, 88});
    GXSetTevKColor(GX_KCOLOR1, GXColor{179, 0, 0, 182});
    GXSetTevKColor(GX_KCOLOR2, GXColor{255, 0, 255, 128});

    Order(0, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL);
    Konst(0, GX_TEV_KCSEL_K0, GX_TEV_KASEL_K0_A);
    ColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_C0);
    AlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_A0);
    // No clamp here or in stage 1, because the partial sums go negative. For U = 128, blue is -114
    // + 113 and alpha is 135 - 44 = 91.
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 0, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, 0, GX_TEVPREV);

    Order(1, GX_TEXCOORD1, GX_TEXMAP2, GX_COLOR_NULL);
    Konst(1, GX_TEV_KCSEL_K1, GX_TEV_KASEL_K1_A);
    ColorIn(1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV);
    AlphaIn(1, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_APREV);
    // Doubling the colour reaches factors above one, which a constant cannot hold: 2 * 179 / 256
    // is about 1.4 for V in red. Alpha is not doubled, as green's factors are below one.
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, 0, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, 0, GX_TEVPREV);

    Order(2, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    // Y enters through a and the signed sum through d, the input that accepts negative values. The
    // clamp then brings the result into 0 to 255 for stage 3, which reads it through a and b.
    ColorIn(2, GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
    AlphaIn(2, GX_CA_TEXA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    Ops(2);

    Order(3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    Konst(3, GX_TEV_KCSEL_K2, GX_TEV_KASEL_K2_A);
    // Constant 2 is 255 in red and blue and 0 in green, so red and blue come from the colour and
    // green from the alpha.
    ColorIn(3, GX_CC_APREV, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO);
    AlphaIn(3, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    Ops(3);
}
