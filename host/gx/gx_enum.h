// Constants of the console's graphics library, with its own numbering.
#pragma once
#include "host/os/types.h"

// ---- vertex input ---------------------------------------------------------------------------
enum GXAttr : u32 {
    // Values 0 to 20 are the per-vertex attributes in one run, so numbered ones can be reached by
    // adding: GX_VA_TEX0 + 3 is 16, GX_VA_TEX3.
    GX_VA_PNMTXIDX = 0,
    GX_VA_TEX0MTXIDX = 1,
    GX_VA_TEX1MTXIDX = 2,
    GX_VA_TEX2MTXIDX = 3,
    GX_VA_TEX3MTXIDX = 4,
    GX_VA_TEX4MTXIDX = 5,
    GX_VA_TEX5MTXIDX = 6,
    GX_VA_TEX6MTXIDX = 7,
    GX_VA_TEX7MTXIDX = 8,
    GX_VA_POS = 9,
    GX_VA_NRM = 10,
    GX_VA_CLR0 = 11,
    GX_VA_CLR1 = 12,
    GX_VA_TEX0 = 13,
    GX_VA_TEX1 = 14,
    GX_VA_TEX2 = 15,
    GX_VA_TEX3 = 16,
    GX_VA_TEX4 = 17,
    GX_VA_TEX5 = 18,
    GX_VA_TEX6 = 19,
    GX_VA_TEX7 = 20,
    // From here to GX_LIGHT_ARRAY the values name arrays of matrices and lights, not parts of a
    // vertex.
    GX_POS_MTX_ARRAY = 21,
    GX_NRM_MTX_ARRAY = 22,
    GX_TEX_MTX_ARRAY = 23,
    GX_LIGHT_ARRAY = 24,
    // Stands for the normal together with binormal and tangent, and lies outside the 0 to 20 run.
    GX_VA_NBT = 25,
    GX_VA_MAX_ATTR = 26,
    // Marks the end of an attribute list; it is no index, being far above GX_VA_MAX_ATTR.
    GX_VA_NULL = 0xff,
};

// Tells how an attribute appears in the vertex stream: absent, as the data itself, or as an 8-bit
// or 16-bit index into an array.
enum GXAttrType : u32 { GX_NONE = 0, GX_DIRECT = 1, GX_INDEX8 = 2, GX_INDEX16 = 3 };

// Values repeat, so one has meaning only together with its attribute: 1 is XYZ for a position, NBT
// for a normal, RGBA for a colour and ST for a texture coordinate.
enum GXCompCnt : u32 {
    GX_POS_XY = 0,
    GX_POS_XYZ = 1,
    GX_NRM_XYZ = 0,
    GX_NRM_NBT = 1,
    // Differs from GX_NRM_NBT in indexed data: three indices, one per vector, in place of one for
    // all.
    GX_NRM_NBT3 = 2,
    GX_CLR_RGB = 0,
    GX_CLR_RGBA = 1,
    GX_TEX_S = 0,
    GX_TEX_ST = 1,
};

// Two numberings share this enum, numbers first and colours after. The attribute decides which
// applies: 3 is GX_S16 for a position but GX_RGBA4 for a colour.
enum GXCompType : u32 {
    GX_U8 = 0,
    GX_S8 = 1,
    GX_U16 = 2,
    GX_S16 = 3,
    GX_F32 = 4,
    GX_RGB565 = 0,
    GX_RGB8 = 1,
    GX_RGBX8 = 2,
    GX_RGBA4 = 3,
    GX_RGBA6 = 4,
    GX_RGBA8 = 5,
};

// The eight formats fit in three bits, which is what lets a draw opcode carry one.
enum GXVtxFmt : u32 {
    GX_VTXFMT0 = 0,
    GX_VTXFMT1,
    GX_VTXFMT2,
    GX_VTXFMT3,
    GX_VTXFMT4,
    GX_VTXFMT5,
    GX_VTXFMT6,
    GX_VTXFMT7,
    GX_MAX_VTXFMT,
};

// The low three bits of each value are clear and take the vertex format: GX_TRIANGLES with
// GX_VTXFMT2 is 0x92. Masking with 0xF8 gives the primitive back, and with 7 the format.
enum GXPrimitive : u32 {
    GX_QUADS = 0x80,
    GX_QUADS2 = 0x88,
    GX_TRIANGLES = 0x90,
    GX_TRIANGLESTRIP = 0x98,
    GX_TRIANGLEFAN = 0xA0,
    GX_LINES = 0xA8,
    GX_LINESTRIP = 0xB0,
    GX_POINTS = 0xB8,
};

// Display-list opcodes besides the draws (primitive | vertex format).
enum : u8 { GX_NOP = 0x00, GX_CMD_INVL_VC = 0x48 };

// ---- transform ------------------------------------------------------------------------------
enum GXProjectionType : u32 { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };

// Values are row numbers in matrix memory and not matrix numbers. A matrix has three rows, so
// matrix n is at 3n and GX_PNMTX9 takes rows 27 to 29.
enum GXPosNrmMtx : u32 {
    GX_PNMTX0 = 0,
    GX_PNMTX1 = 3,
    GX_PNMTX2 = 6,
    GX_PNMTX3 = 9,
    GX_PNMTX4 = 12,
    GX_PNMTX5 = 15,
    GX_PNMTX6 = 18,
    GX_PNMTX7 = 21,
    GX_PNMTX8 = 24,
    GX_PNMTX9 = 27,
};

// Goes on from the position matrices in the same row numbering: texture matrix n is at 30 + 3n, so
// GX_TEXMTX9 takes 57 to 59 and the identity follows at 60.
enum GXTexMtx : u32 {
    GX_TEXMTX0 = 30,
    GX_TEXMTX1 = 33,
    GX_TEXMTX2 = 36,
    GX_TEXMTX3 = 39,
    GX_TEXMTX4 = 42,
    GX_TEXMTX5 = 45,
    GX_TEXMTX6 = 48,
    GX_TEXMTX7 = 51,
    GX_TEXMTX8 = 54,
    GX_TEXMTX9 = 57,
    GX_IDENTITY = 60,
};

// Post-transform matrices, numbered from 64 and again three rows apart: 64 + 4 * 3 is 76 for
// GX_PTTEXMTX4.
enum GXPTTexMtx : u32 {
    GX_PTTEXMTX0 = 64,
    GX_PTTEXMTX4 = 76,
    GX_PTIDENTITY = 125,
};

// Zero is the larger form with three rows, and one the form with two.
enum GXTexMtxType : u32 { GX_MTX3x4 = 0, GX_MTX2x4 = 1 };

// Enabled is 0 here, so the value must not be used as a truth value.
enum GXClipMode : u32 { GX_CLIP_ENABLE = 0, GX_CLIP_DISABLE = 1 };

// ---- pixel pipeline -------------------------------------------------------------------------
enum GXCompare : u32 {
    // Works as a bit set: 1 passes less, 2 equal, 4 greater. GX_LEQUAL is 1 + 2, GX_NEQUAL 1 + 4,
    // and GX_ALWAYS has all three.
    GX_NEVER = 0,
    GX_LESS = 1,
    GX_EQUAL = 2,
    GX_LEQUAL = 3,
    GX_GREATER = 4,
    GX_NEQUAL = 5,
    GX_GEQUAL = 6,
    GX_ALWAYS = 7,
};

// Joins the results of the two alpha comparisons into one pass or fail.
enum GXAlphaOp : u32 { GX_AOP_AND = 0, GX_AOP_OR = 1, GX_AOP_XOR = 2, GX_AOP_XNOR = 3 };

enum GXBlendMode : u32 { GX_BM_NONE = 0, GX_BM_BLEND = 1, GX_BM_LOGIC = 2, GX_BM_SUBTRACT = 3 };

// Factor 2 and 3 mean the destination colour as a source factor and the source colour as a
// destination factor.
enum GXBlendFactor : u32 {
    GX_BL_ZERO = 0,
    GX_BL_ONE = 1,
    GX_BL_SRCCLR = 2,
    GX_BL_INVSRCCLR = 3,
    GX_BL_SRCALPHA = 4,
    GX_BL_INVSRCALPHA = 5,
    GX_BL_DSTALPHA = 6,
    GX_BL_INVDSTALPHA = 7,
    // Same number as GX_BL_SRCCLR, so a switch cannot have a case for both; whether it is the
    // source or destination factor decides the colour meant.
    GX_BL_DSTCLR = GX_BL_SRCCLR,
    GX_BL_INVDSTCLR = GX_BL_INVSRCCLR,
};

enum GXLogicOp : u32 {
    // Each value is the truth table of its operation: bit 0 is the result for source 1 and
    // destination 1, bit 1 for 1 and 0, bit 2 for 0 and 1, bit 3 for 0 and 0. XOR is thus 2 + 4 =
    // 6. The order also matches GL's logic operations from GL_CLEAR up.
    GX_LO_CLEAR = 0,
    GX_LO_AND,
    GX_LO_REVAND,
    GX_LO_COPY,
    GX_LO_INVAND,
    GX_LO_NOOP,
    GX_LO_XOR,
    GX_LO_OR,
    GX_LO_NOR,
    GX_LO_EQUIV,
    GX_LO_INV,
    GX_LO_REVOR,
    GX_LO_INVCOPY,
    GX_LO_INVOR,
    GX_LO_NAND,
    GX_LO_SET,
};

// Front-facing primitives are the ones whose vertices run clockwise on the screen.
enum GXCullMode : u32 { GX_CULL_NONE = 0, GX_CULL_FRONT = 1, GX_CULL_BACK = 2, GX_CULL_ALL = 3 };

// Bit 0x08 marks the orthographic kinds and the low three bits choose the curve: GX_FOG_PERSP_EXP
// is 0x04 and GX_FOG_ORTHO_EXP 0x0C.
enum GXFogType : u32 {
    GX_FOG_NONE = 0x00,
    GX_FOG_PERSP_LIN = 0x02,
    GX_FOG_PERSP_EXP = 0x04,
    GX_FOG_PERSP_EXP2 = 0x05,
    GX_FOG_PERSP_REVEXP = 0x06,
    GX_FOG_PERSP_REVEXP2 = 0x07,
    GX_FOG_ORTHO_LIN = 0x0A,
    GX_FOG_ORTHO_EXP = 0x0C,
    GX_FOG_ORTHO_EXP2 = 0x0D,
    GX_FOG_ORTHO_REVEXP = 0x0E,
    GX_FOG_ORTHO_REVEXP2 = 0x0F,
    GX_FOG_LIN = GX_FOG_PERSP_LIN,
};

// ---- channels -------------------------------------------------------------------------------
enum GXChannelID : u32 {
    GX_COLOR0 = 0,
    GX_COLOR1 = 1,
    GX_ALPHA0 = 2,
    GX_ALPHA1 = 3,
    // This and the next value address colour and alpha of a channel together: GX_COLOR0A0 stands
    // for both GX_COLOR0 and GX_ALPHA0.
    GX_COLOR0A0 = 4,
    GX_COLOR1A1 = 5,
    GX_COLOR_ZERO = 6,
    GX_ALPHA_BUMP = 7,
    GX_ALPHA_BUMPN = 8,
    GX_COLOR_NULL = 0xff,
};

// Chooses between a register and the vertex colour; a zeroed state means the register.
enum GXColorSrc : u32 { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
enum GXDiffuseFn : u32 { GX_DF_NONE = 0, GX_DF_SIGN = 1, GX_DF_CLAMP = 2 };
// None is 2 and not 0, so a zeroed state would select specular attenuation.
enum GXAttnFn : u32 { GX_AF_SPEC = 0, GX_AF_SPOT = 1, GX_AF_NONE = 2 };

// ---- lights ---------------------------------------------------------------------------------
enum GXLightID : u32 {
    // One bit per light, so lights combine into a mask: GX_LIGHT0 with GX_LIGHT3 is 0x009. The
    // light's index is the bit's position.
    GX_LIGHT0 = 0x001,
    GX_LIGHT1 = 0x002,
    GX_LIGHT2 = 0x004,
    GX_LIGHT3 = 0x008,
    GX_LIGHT4 = 0x010,
    GX_LIGHT5 = 0x020,
    GX_LIGHT6 = 0x040,
    GX_LIGHT7 = 0x080,
    // First bit past the lights, not their count, which is 8.
    GX_MAX_LIGHT = 0x100,
    GX_LIGHT_NULL = 0x000,
};

enum GXSpotFn : u32 {
    GX_SP_OFF = 0,
    GX_SP_FLAT = 1,
    GX_SP_COS = 2,
    GX_SP_COS2 = 3,
    GX_SP_SHARP = 4,
    GX_SP_RING1 = 5,
    GX_SP_RING2 = 6,
};

enum GXDistAttnFn : u32 { GX_DA_OFF = 0, GX_DA_GENTLE = 1, GX_DA_MEDIUM = 2, GX_DA_STEEP = 3 };

// ---- textures -------------------------------------------------------------------------------
// Texture formats, copy-only colour formats (GX_CTF_*) and depth formats (GX_TF_Z*, GX_CTF_Z*).
enum GXTexFmt : u32 {
    // Two bits sort the formats: 0x10 is set in the depth formats and 0x20 in the copy-only ones.
    // GX_CTF_Z4 at 0x30 has both; the plain texture formats have neither.
    GX_TF_I4 = 0x0,
    GX_TF_I8 = 0x1,
    GX_TF_IA4 = 0x2,
    GX_TF_IA8 = 0x3,
    GX_TF_RGB565 = 0x4,
    GX_TF_RGB5A3 = 0x5,
    GX_TF_RGBA8 = 0x6,
    GX_TF_CMPR = 0xE,

    GX_CTF_R4 = 0x20,
    GX_CTF_RA4 = 0x22,
    GX_CTF_RA8 = 0x23,
    GX_CTF_YUVA8 = 0x26,
    GX_CTF_A8 = 0x27,
    GX_CTF_R8 = 0x28,
    GX_CTF_G8 = 0x29,
    GX_CTF_B8 = 0x2A,
    GX_CTF_RG8 = 0x2B,
    GX_CTF_GB8 = 0x2C,

    // Plain depth formats are the colour format of the same texel size plus 0x10: GX_TF_I8 0x1
    // gives 0x11, GX_TF_IA8 0x3 gives 0x13, GX_TF_RGBA8 0x6 gives 0x16.
    GX_TF_Z8 = 0x11,
    GX_TF_Z16 = 0x13,
    GX_TF_Z24X8 = 0x16,
    GX_CTF_Z4 = 0x30,
    GX_CTF_Z8M = 0x39,
    GX_CTF_Z8L = 0x3A,
    GX_CTF_Z16L = 0x3C,

    GX_TF_A8 = GX_CTF_A8,
};

// Palette-indexed formats, filling values 8 to 10 that GXTexFmt leaves free, so both enums can
// share one format field. GX_TF_C14X2 has 14-bit indices in 16-bit texels.
enum GXCITexFmt : u32 { GX_TF_C4 = 0x8, GX_TF_C8 = 0x9, GX_TF_C14X2 = 0xA };

// A numbering of its own: RGB565 is 1 here but 4 as a texture format, so the two must not be
// mixed.
enum GXTlutFmt : u32 { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2, GX_MAX_TLUTFMT = 3 };

enum GXTlut : u32 {
    GX_TLUT0 = 0,
    GX_TLUT1,
    GX_TLUT2,
    GX_TLUT3,
    GX_TLUT4,
    GX_TLUT5,
    GX_TLUT6,
    GX_TLUT7,
    GX_TLUT8,
    GX_TLUT9,
    GX_TLUT10,
    GX_TLUT11,
    GX_TLUT12,
    GX_TLUT13,
    GX_TLUT14,
    GX_TLUT15,
    // The big palettes continue the count, from 16 to 19.
    GX_BIGTLUT0,
    GX_BIGTLUT1,
    GX_BIGTLUT2,
    GX_BIGTLUT3,
};

enum GXTexWrapMode : u32 { GX_CLAMP = 0, GX_REPEAT = 1, GX_MIRROR = 2, GX_MAX_TEXWRAPMODE = 3 };

// In the mipmap names the first word is the filter within a level and the last the one between
// levels. Only the first two values make sense for magnification.
enum GXTexFilter : u32 {
    GX_NEAR = 0,
    GX_LINEAR = 1,
    GX_NEAR_MIP_NEAR = 2,
    GX_LIN_MIP_NEAR = 3,
    GX_NEAR_MIP_LIN = 4,
    GX_LIN_MIP_LIN = 5,
};

// Stores the power of two: 1 << 2 gives the 4 of GX_ANISO_4.
enum GXAnisotropy : u32 { GX_ANISO_1 = 0, GX_ANISO_2 = 1, GX_ANISO_4 = 2, GX_MAX_ANISOTROPY = 3 };

enum GXTexMapID : u32 {
    GX_TEXMAP0 = 0,
    GX_TEXMAP1,
    GX_TEXMAP2,
    GX_TEXMAP3,
    GX_TEXMAP4,
    GX_TEXMAP5,
    GX_TEXMAP6,
    GX_TEXMAP7,
    GX_MAX_TEXMAP,
    GX_TEXMAP_NULL = 0xff,
    // Lies above the 0xff range of map numbers, so it can be combined with one as a flag.
    GX_TEX_DISABLE = 0x100,
};

// ---- texture-coordinate generation ----------------------------------------------------------
enum GXTexCoordID : u32 {
    GX_TEXCOORD0 = 0,
    GX_TEXCOORD1,
    GX_TEXCOORD2,
    GX_TEXCOORD3,
    GX_TEXCOORD4,
    GX_TEXCOORD5,
    GX_TEXCOORD6,
    GX_TEXCOORD7,
    GX_MAX_TEXCOORD,
    GX_TEXCOORD_NULL = 0xff,
};

enum GXTexGenType : u32 {
    // The first two values agree with GXTexMtxType.
    GX_TG_MTX3x4 = 0,
    GX_TG_MTX2x4 = 1,
    // Bump types name a light as well: the light number is the type minus 2, up to GX_TG_BUMP7 at
    // 9, just before GX_TG_SRTG.
    GX_TG_BUMP0 = 2,
    GX_TG_BUMP1,
    GX_TG_BUMP2,
    GX_TG_BUMP3,
    GX_TG_BUMP4,
    GX_TG_BUMP5,
    GX_TG_BUMP6,
    GX_TG_BUMP7,
    GX_TG_SRTG = 10,
};

enum GXTexGenSrc : u32 {
    GX_TG_POS = 0,
    GX_TG_NRM = 1,
    GX_TG_BINRM = 2,
    GX_TG_TANGENT = 3,
    GX_TG_TEX0 = 4,
    GX_TG_TEX1,
    GX_TG_TEX2,
    GX_TG_TEX3,
    GX_TG_TEX4,
    GX_TG_TEX5,
    GX_TG_TEX6,
    GX_TG_TEX7,
    // Coordinates generated earlier, as bump types use them; they take 12 to 18, directly after
    // the vertex's own texture coordinates at 4 to 11.
    GX_TG_TEXCOORD0 = 12,
    GX_TG_TEXCOORD1,
    GX_TG_TEXCOORD2,
    GX_TG_TEXCOORD3,
    GX_TG_TEXCOORD4,
    GX_TG_TEXCOORD5,
    GX_TG_TEXCOORD6,
    GX_TG_COLOR0 = 19,
    GX_TG_COLOR1 = 20,
};

// ---- texture environment (TEV) --------------------------------------------------------------
enum GXTevStageID : u32 {
    GX_TEVSTAGE0 = 0,
    GX_TEVSTAGE1,
    GX_TEVSTAGE2,
    GX_TEVSTAGE3,
    GX_TEVSTAGE4,
    GX_TEVSTAGE5,
    GX_TEVSTAGE6,
    GX_TEVSTAGE7,
    GX_TEVSTAGE8,
    GX_TEVSTAGE9,
    GX_TEVSTAGE10,
    GX_TEVSTAGE11,
    GX_TEVSTAGE12,
    GX_TEVSTAGE13,
    GX_TEVSTAGE14,
    GX_TEVSTAGE15,
    GX_MAX_TEVSTAGE = 16,
};

// GXSetTevOp shortcuts.
enum GXTevMode : u32 { GX_MODULATE = 0, GX_DECAL = 1, GX_BLEND = 2, GX_REPLACE = 3, GX_PASSCLR = 4 };

enum GXTevColorArg : u32 {
    // Up to 11, even values are a colour and the odd value after each is the same input's alpha. A
    // register's colour is twice its GXTevRegID: GX_TEVREG2 is 3 and GX_CC_C2 is 6.
    GX_CC_CPREV = 0,
    GX_CC_APREV = 1,
    GX_CC_C0 = 2,
    GX_CC_A0 = 3,
    GX_CC_C1 = 4,
    GX_CC_A1 = 5,
    GX_CC_C2 = 6,
    GX_CC_A2 = 7,
    GX_CC_TEXC = 8,
    GX_CC_TEXA = 9,
    GX_CC_RASC = 10,
    GX_CC_RASA = 11,
    GX_CC_ONE = 12,
    GX_CC_HALF = 13,
    GX_CC_KONST = 14,
    GX_CC_ZERO = 15,
};

enum GXTevAlphaArg : u32 {
    // Numbered apart from the colour inputs: texture alpha is 4 here and 9 there. The first four
    // values equal the GXTevRegID of the register read.
    GX_CA_APREV = 0,
    GX_CA_A0 = 1,
    GX_CA_A1 = 2,
    GX_CA_A2 = 3,
    GX_CA_TEXA = 4,
    GX_CA_RASA = 5,
    GX_CA_KONST = 6,
    GX_CA_ZERO = 7,
};

// Operations: d + ((1 - c) a + c b) (add) or d - (...) (subtract); the compare operations answer
// d + (a OP b ? c : 0), comparing one channel, 16 or 24 bits (G high, B high), or each channel.
enum GXTevOp : u32 {
    GX_TEV_ADD = 0,
    GX_TEV_SUB = 1,
    // Compare operations start at 8, and the lowest bit separates equal from greater.
    GX_TEV_COMP_R8_GT = 8,
    GX_TEV_COMP_R8_EQ = 9,
    GX_TEV_COMP_GR16_GT = 10,
    GX_TEV_COMP_GR16_EQ = 11,
    GX_TEV_COMP_BGR24_GT = 12,
    GX_TEV_COMP_BGR24_EQ = 13,
    GX_TEV_COMP_RGB8_GT = 14,
    GX_TEV_COMP_RGB8_EQ = 15,
    // Shares its number with the RGB8 compare; which combiner it is given to decides whether alpha
    // or the colour channels are compared.
    GX_TEV_COMP_A8_GT = GX_TEV_COMP_RGB8_GT,
    GX_TEV_COMP_A8_EQ = GX_TEV_COMP_RGB8_EQ,
};

enum GXTevBias : u32 { GX_TB_ZERO = 0, GX_TB_ADDHALF = 1, GX_TB_SUBHALF = 2 };

// Not a plain shift count: 0 to 2 multiply by 1, 2 and 4, but 3 halves.
enum GXTevScale : u32 { GX_CS_SCALE_1 = 0, GX_CS_SCALE_2 = 1, GX_CS_SCALE_4 = 2, GX_CS_DIVIDE_2 = 3 };

// The previous-result register comes first, so register n is at n + 1.
enum GXTevRegID : u32 { GX_TEVPREV = 0, GX_TEVREG0 = 1, GX_TEVREG1 = 2, GX_TEVREG2 = 3, GX_MAX_TEVREG = 4 };

enum GXTevKColorID : u32 { GX_KCOLOR0 = 0, GX_KCOLOR1, GX_KCOLOR2, GX_KCOLOR3, GX_MAX_KCOLOR };

enum GXTevKColorSel : u32 {
    // Up to 0x07 the value v stands for the constant (8 - v) / 8: 0x03 gives 5/8.
    GX_TEV_KCSEL_8_8 = 0x00,
    GX_TEV_KCSEL_7_8 = 0x01,
    GX_TEV_KCSEL_6_8 = 0x02,
    GX_TEV_KCSEL_5_8 = 0x03,
    GX_TEV_KCSEL_4_8 = 0x04,
    GX_TEV_KCSEL_3_8 = 0x05,
    GX_TEV_KCSEL_2_8 = 0x06,
    GX_TEV_KCSEL_1_8 = 0x07,
    GX_TEV_KCSEL_1 = GX_TEV_KCSEL_8_8,
    GX_TEV_KCSEL_3_4 = GX_TEV_KCSEL_6_8,
    GX_TEV_KCSEL_1_2 = GX_TEV_KCSEL_4_8,
    GX_TEV_KCSEL_1_4 = GX_TEV_KCSEL_2_8,
    // Whole constant colours, which have no counterpart in GXTevKAlphaSel, since an alpha input
    // needs a single channel.
    GX_TEV_KCSEL_K0 = 0x0C,
    GX_TEV_KCSEL_K1 = 0x0D,
    GX_TEV_KCSEL_K2 = 0x0E,
    GX_TEV_KCSEL_K3 = 0x0F,
    // From here one channel is spread over the colour. The value is 0x10 + 4 * channel + register:
    // blue of K2 is 0x10 + 8 + 2 = 0x1A.
    GX_TEV_KCSEL_K0_R = 0x10,
    GX_TEV_KCSEL_K1_R = 0x11,
    GX_TEV_KCSEL_K2_R = 0x12,
    GX_TEV_KCSEL_K3_R = 0x13,
    GX_TEV_KCSEL_K0_G = 0x14,
    GX_TEV_KCSEL_K1_G = 0x15,
    GX_TEV_KCSEL_K2_G = 0x16,
    GX_TEV_KCSEL_K3_G = 0x17,
    GX_TEV_KCSEL_K0_B = 0x18,
    GX_TEV_KCSEL_K1_B = 0x19,
    GX_TEV_KCSEL_K2_B = 0x1A,
    GX_TEV_KCSEL_K3_B = 0x1B,
    GX_TEV_KCSEL_K0_A = 0x1C,
    GX_TEV_KCSEL_K1_A = 0x1D,
    GX_TEV_KCSEL_K2_A = 0x1E,
    GX_TEV_KCSEL_K3_A = 0x1F,
};

enum GXTevKAlphaSel : u32 {
    // Uses the fractions and single-channel values of GXTevKColorSel unchanged, with 0x0C to 0x0F
    // left out.
    GX_TEV_KASEL_8_8 = 0x00,
    GX_TEV_KASEL_7_8 = 0x01,
    GX_TEV_KASEL_6_8 = 0x02,
    GX_TEV_KASEL_5_8 = 0x03,
    GX_TEV_KASEL_4_8 = 0x04,
    GX_TEV_KASEL_3_8 = 0x05,
    GX_TEV_KASEL_2_8 = 0x06,
    GX_TEV_KASEL_1_8 = 0x07,
    GX_TEV_KASEL_1 = GX_TEV_KASEL_8_8,
    GX_TEV_KASEL_3_4 = GX_TEV_KASEL_6_8,
    GX_TEV_KASEL_1_2 = GX_TEV_KASEL_4_8,
    GX_TEV_KASEL_1_4 = GX_TEV_KASEL_2_8,
    GX_TEV_KASEL_K0_R = 0x10,
    GX_TEV_KASEL_K1_R = 0x11,
    GX_TEV_KASEL_K2_R = 0x12,
    GX_TEV_KASEL_K3_R = 0x13,
    GX_TEV_KASEL_K0_G = 0x14,
    GX_TEV_KASEL_K1_G = 0x15,
    GX_TEV_KASEL_K2_G = 0x16,
    GX_TEV_KASEL_K3_G = 0x17,
    GX_TEV_KASEL_K0_B = 0x18,
    GX_TEV_KASEL_K1_B = 0x19,
    GX_TEV_KASEL_K2_B = 0x1A,
    GX_TEV_KASEL_K3_B = 0x1B,
    GX_TEV_KASEL_K0_A = 0x1C,
    GX_TEV_KASEL_K1_A = 0x1D,
    GX_TEV_KASEL_K2_A = 0x1E,
    GX_TEV_KASEL_K3_A = 0x1F,
};

enum GXTevSwapSel : u32 { GX_TEV_SWAP0 = 0, GX_TEV_SWAP1, GX_TEV_SWAP2, GX_TEV_SWAP3, GX_MAX_TEVSWAP };

enum GXTevColorChan : u32 { GX_CH_RED = 0, GX_CH_GREEN = 1, GX_CH_BLUE = 2, GX_CH_ALPHA = 3 };

// ---- indirect texturing ---------------------------------------------------------------------
enum GXIndTexStageID : u32 {
    GX_INDTEXSTAGE0 = 0,
    GX_INDTEXSTAGE1,
    GX_INDTEXSTAGE2,
    GX_INDTEXSTAGE3,
    GX_MAX_INDTEXSTAGE,
};

// The suffix is the number of bits kept for each offset, and it falls as the value rises.
enum GXIndTexFormat : u32 { GX_ITF_8 = 0, GX_ITF_5 = 1, GX_ITF_4 = 2, GX_ITF_3 = 3 };

enum GXIndTexBiasSel : u32 {
    // A bit per component that gets the bias: S is 1, T is 2 and U is 4, so GX_ITB_SU is 5.
    GX_ITB_NONE = 0,
    GX_ITB_S = 1,
    GX_ITB_T = 2,
    GX_ITB_ST = 3,
    GX_ITB_U = 4,
    GX_ITB_SU = 5,
    GX_ITB_TU = 6,
    GX_ITB_STU = 7,
};

enum GXIndTexMtxID : u32 {
    // The low two bits hold the matrix number plus one; adding 4 picks the S form and 8 the T
    // form. GX_ITM_T2 is 8 + 3 = 11, and 4 and 8 stay unused.
    GX_ITM_OFF = 0,
    GX_ITM_0 = 1,
    GX_ITM_1 = 2,
    GX_ITM_2 = 3,
    GX_ITM_S0 = 5,
    GX_ITM_S1 = 6,
    GX_ITM_S2 = 7,
    GX_ITM_T0 = 9,
    GX_ITM_T1 = 10,
    GX_ITM_T2 = 11,
};

enum GXIndTexWrap : u32 {
    // No wrapping at all, unlike GX_ITW_0, which reduces the coordinate to zero. Between them
    // value n wraps at 256 >> (n - 1), so 5 gives 16.
    GX_ITW_OFF = 0,
    GX_ITW_256 = 1,
    GX_ITW_128 = 2,
    GX_ITW_64 = 3,
    GX_ITW_32 = 4,
    GX_ITW_16 = 5,
    GX_ITW_0 = 6,
};

enum GXIndTexAlphaSel : u32 { GX_ITBA_OFF = 0, GX_ITBA_S = 1, GX_ITBA_T = 2, GX_ITBA_U = 3 };

enum GXIndTexScale : u32 {
    // The value is the exponent: the scale is 1 << n, so 5 gives 32.
    GX_ITS_1 = 0,
    GX_ITS_2 = 1,
    GX_ITS_4 = 2,
    GX_ITS_8 = 3,
    GX_ITS_16 = 4,
    GX_ITS_32 = 5,
    GX_ITS_64 = 6,
    GX_ITS_128 = 7,
    GX_ITS_256 = 8,
};

// ---- frame buffers and copies ---------------------------------------------------------------
enum GXPixelFmt : u32 {
    // Both this and GX_PF_RGBA6_Z24 use 24 colour bits; the latter gives up two bits per colour
    // channel for six of alpha.
    GX_PF_RGB8_Z24 = 0,
    GX_PF_RGBA6_Z24 = 1,
    GX_PF_RGB565_Z16 = 2,
    GX_PF_Z24 = 3,
    GX_PF_Y8 = 4,
    GX_PF_U8 = 5,
    GX_PF_V8 = 6,
    GX_PF_YUV420 = 7,
};

enum GXZFmt16 : u32 { GX_ZC_LINEAR = 0, GX_ZC_NEAR = 1, GX_ZC_MID = 2, GX_ZC_FAR = 3 };

// A selector and not the exponent; GammaValue in the copy code turns it into 1.0, 1.7 or 2.2.
enum GXGamma : u32 { GX_GM_1_0 = 0, GX_GM_1_7 = 1, GX_GM_2_2 = 2 };

// ---- video modes ----------------------------------------------------------------------------
enum VITVMode : u32 {
    // Built as four times the video standard plus the scan mode: PAL is standard 1, so its modes
    // start at 4, and EURGB60 is 5, so its modes start at 20.
    VI_TVMODE_NTSC_INT = 0,
    VI_TVMODE_NTSC_DS = 1,
    VI_TVMODE_NTSC_PROG = 2,
    VI_TVMODE_PAL_INT = 4,
    VI_TVMODE_PAL_DS = 5,
    VI_TVMODE_EURGB60_INT = 20,
    VI_TVMODE_EURGB60_DS = 21,
};

// Tells whether an XFB holds the lines of a single field or of both.
enum VIXFBMode : u32 { VI_XFBMODE_SF = 0, VI_XFBMODE_DF = 1 };
