// Generated GLSL programs for the GX pipeline, cached by a key of the state that shapes the
// code: vertex content, colour channels and their lights, texture-coordinate generation, the
// TEV stages with their inputs, operations, konstant selections and swaps, indirect stages,
// alpha compare and fog. Values that only feed arithmetic (matrices, colours, registers, light
// parameters, texture sizes) are uniforms.
//
// The vertex shader transforms, lights (per vertex, as the hardware does) and generates texture
// coordinates; the fragment shader runs the TEV stages in integer arithmetic: 8-bit inputs a, b
// and c, a signed 11-bit d, c widened to 0..256, bias, scale with rounding, and a clamp to 0..255
// or to the signed 11-bit range.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/gx/gx_program_cache.h"
#include "host/gx/gx_texture.h"
#include "host/os/os.h"

namespace {
// Twenty words of shared state and five for each of sixteen stages: 100 words, 400 bytes. The
// width is written into the cache file and checked on reading, so a wider key makes older files
// unreadable. A field that changes its meaning at the same width is not caught by that test.
constexpr u32 kKeyWords = 20 + 16 * 5;
// The uniform block binding point where Build attaches XFMemory of a program and GXShader_UploadXF
// attaches the buffer, so one upload serves all programs.
constexpr GLuint kXfBinding = 0;

// Keys are compared as raw words, so unused fields must hold the same value in both, which MakeKey
// ensures by starting from zero. State that changes the generated text has to be in here;
// otherwise two different shaders would share one program.
struct Key {
    u32 w[kKeyWords];
    bool operator==(const Key& o) const { return std::memcmp(w, o.w, sizeof w) == 0; }
};

// The words a key uses: those of its TEV stages end it, every word after them is zero.
u32 UsedWords(const Key& k);

// Four lanes of two words each side by side, so that their multiplies overlap; only the words the
// key uses (equal keys use the same).
struct KeyHash {
    size_t operator()(const Key& k) const {
        constexpr u64 kPrime = 1099511628211ull;
        u64 lane[4] = {1469598103934665603ull, 0x84222325cbf29ce4ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull};
        // A key with one stage uses 25 words: three rounds of eight fill the lanes, and word 24 is
        // left for the loop below, which puts it into lane 0.
        const u32 n = UsedWords(k);
        u32 i = 0;
        for (; i + 8 <= n; i += 8)
            for (u32 l = 0; l < 4; ++l) {
                lane[l] = (lane[l] ^ ((u64)k.w[i + 2 * l] | (u64)k.w[i + 2 * l + 1] << 32)) * kPrime;
                // A multiply carries changes only towards the higher bits; the shift brings them
                // back down to the bits a hash table picks its bucket from.
                lane[l] ^= lane[l] >> 29;
            }
        for (; i < n; ++i)
            lane[i & 3] = (lane[i & 3] ^ k.w[i]) * kPrime;
        u64 h = lane[0];
        // The lanes are folded in one after the other, with a multiply between them, so that the
        // same values in other lanes give another hash.
        for (u32 l = 1; l < 4; ++l) {
            h = (h ^ lane[l]) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 31;
        }
        return (size_t)h;
    }
};

// Key words.
enum {
    // Bit 0 is the normal, bits 1 and 2 the two vertex colours, bits 8 to 15 the mask of texture
    // coordinates.
    kWVertex = 0,
    // Channels in bits 0 to 3, coordinate generators in 4 to 7, stages in 8 to 15, indirect stages
    // from 16 up. UsedWords takes the length of the key from here.
    kWCounts = 1,
    kWChan = 2, // 4 words: COLOR0, COLOR1, ALPHA0, ALPHA1
    // First function in bits 0 to 2, second in 3 to 5, the operation joining them in 6 and 7. The
    // reference values are uniforms and stay out of the key.
    kWAlphaCmp = 6,
    kWFog = 7,
    kWTexGen = 8, // 8 words
    // Eight bits per table, two per component: component 1 of table 2 lies at bits 18 and 19.
    kWSwap = 16,
    // Sixteen bits per order, the odd ones in the upper half: order 3 is the upper half of the
    // second word.
    kWIndOrder = 17, // 2 words
    kWMapsUsed = 19,
    // In order: the inputs; the operations with their destination registers; coordinate, map,
    // channel and the texture flag; the konstant and swap selections; the indirect settings, zero
    // for a stage without them.
    kWTev = 20, // 5 words per stage
};

// Uniform locations of one program. GL answers -1 for a uniform the linked program does not use,
// and GXShader_Use tests for this to skip the work of preparing such values.
struct Uniforms {
    GLint proj, zso, pointSize, mat, amb, alphaRef, fog, fogColor;
    GLint lightPos, lightDir, lightCol, lightA, lightK;
    GLint texMtx, postMtx;
    GLint reg, konst, texSize, indMtx, indScale;
};
} // namespace

// The values last given to a program's uniforms: unchanged ones are not sent again.
struct UniformCache {
    // Some arrays hold two uniforms that are sent together: `ind` has 18 matrix entries and then
    // three scales, `fog` four parameters and then the colour. In the same way `texMtx` below has
    // eight texture rows and then eight post-transform rows.
    f32 proj[16], zso[2], pointSize[1], mat[8], amb[8], texSize[16], ind[21], fog[7];
    GLint texMtx[16], reg[16], konst[16], alphaRef[2];
};

// Made with malloc and placement new and released with plain free, without a destructor call, so
// members must not own anything that needs one.
struct GXProgram {
    GLuint program;
    Uniforms u;
    UniformCache c;
    // Starts at 0 while sLightVersion starts at 1, so a new program loads the lights at its first
    // use.
    u32 lightVersion;
    u32 mapsUsed;
};

namespace {
using Cache = std::unordered_map<Key, GXProgram*, KeyHash, std::equal_to<Key>,
                                 HostAlloc<std::pair<const Key, GXProgram*>>>;
// Owns the programs. The map holds pointers, so a GXProgram handed out stays where it is while the
// map grows, until GXShader_ForgetPrograms frees it.
Cache* sCache;
// The program this code last made current in GL; null makes the next GXShader_Use bind whatever it
// is given.
GXProgram* sCurrent = nullptr;
Key sLastKey;
GXProgram* sLast = nullptr; // the program of the last key looked up (sLastKey)
GLuint sXfBuffer = 0;
u32 sLightVersion = 1;
// Counts programs built, at the start or later; forgetting programs does not lower it.
u32 sBuilt = 0;
u32 sLookups = 0;
u32 sMisses = 0;
// The program cache file (none unset) and the keys it holds.
std::string* sCachePath;
// Flat, kKeyWords words to a key. It also holds keys that were read and found sound but not built
// yet.
HostVector<u32>* sCachedKeys;
// Set once the file has been read; GXHost_SetProgramCache clears it so that a new path is read in
// its turn.
bool sWarmed = false;
bool sBuildListed = true; // the start builds the programs the cache file names (GXHost_SetListsDrawnAtStart)

// ---- key --------------------------------------------------------------------------------------
u32 ChanWord(const GXChanCtrl& c) {
    // Enable in bit 0, the two sources in bits 1 and 2, diffuse in 3 and 4, attenuation in 5 and
    // 6, lights from bit 8. An enabled channel with lights 0 and 2 and all else zero is 0x0501.
    // Bit 7 stays clear, which KeyIsSound relies on.
    return (c.enable ? 1u : 0u) | (u32)c.ambSrc << 1 | (u32)c.matSrc << 2 | (u32)(c.diffFn & 3) << 3 |
           (u32)(c.attnFn & 3) << 5 | (c.lightMask & 0xff) << 8;
}

bool UsesTexture(const GXTevStage& t) {
    // Only the inputs decide: a stage that names a map but does not read it samples nothing.
    for (int k = 0; k < 4; ++k)
        if (t.colorIn[k] == GX_CC_TEXC || t.colorIn[k] == GX_CC_TEXA || t.alphaIn[k] == GX_CA_TEXA)
            return true;
    return false;
}

bool HasIndirect(const GXTevStage& t) {
    // True when a setting can move the coordinate or give a bump alpha. The format and the
    // level-of-detail flag alone do neither and are not asked about.
    return t.indMtx != GX_ITM_OFF || t.indBias != GX_ITB_NONE || t.indWrapS != GX_ITW_OFF ||
           t.indWrapT != GX_ITW_OFF || t.indAddPrev || t.indAlpha != GX_ITBA_OFF;
}

// The alpha the TEV stages end with when no stage's alpha takes a per-fragment input (texture,
// rasterised alpha) or the colour inputs: the konstants and registers give it for the whole draw.
// -1 when it varies.
int ConstantAlpha(const GXState& s) {
    // Runs the alpha half of the stages on the CPU with the arithmetic OpCode writes into the
    // shader. The two must agree bit for bit, or a draw would be dropped, or its compare left out,
    // on a wrong alpha.
    int reg[4];
    bool known[4];
    for (int r = 0; r < 4; ++r)
        reg[r] = s.tevReg[r][3], known[r] = true;
    for (u32 i = 0; i < s.numTevStages && i < 16; ++i) {
        const GXTevStage& t = s.tev[i];
        // The same test as in MakeKey. A stage without a usable texture reads 255 here because the
        // fragment shader then sets tex to 255.
        bool tex = UsesTexture(t) && !t.mapDisabled && t.map < GX_MAX_TEXMAP;
        // Without a channel the rasterised colour is zero in the shader as well, so it is a known
        // value; the bump channels count as varying.
        bool ras = t.chan != GX_COLOR_ZERO && t.chan != GX_COLOR_NULL;
        int in[4];
        bool ok = true;
        for (int k = 0; k < 4 && ok; ++k) {
            u32 a = t.alphaIn[k] & 7;
            if (a <= GX_CA_A2) {
                ok = known[a];
                in[k] = reg[a];
            } else if (a == GX_CA_TEXA) {
                ok = !tex;
                in[k] = 255;
            } else if (a == GX_CA_RASA) {
                ok = !ras;
                in[k] = 0;
            } else if (a == GX_CA_KONST) {
                // Selections 0 to 7 are eighths of full scale and 8 to 15 give zero. From 16 up
                // the low two bits pick the konstant and the rest its component: 22 is konstant 2,
                // (22 - 16) / 4 = 1, green. KonstCode decodes the same numbers.
                static const int kFrac[8] = {255, 223, 191, 159, 127, 95, 63, 31};
                u32 ka = t.kasel;
                const GXColor& kc = s.kColor[ka & 3];
                const u8 ch[4] = {kc.r, kc.g, kc.b, kc.a};
                in[k] = ka < 8 ? kFrac[ka] : ka < 16 ? 0 : ch[((ka - 16) / 4) & 3];
            } else {
                in[k] = 0;
            }
        }
        const u32 op = t.alphaOp, out = t.alphaReg & 3;
        if (ok && op != GX_TEV_ADD && op != GX_TEV_SUB && op != GX_TEV_COMP_A8_GT && op != GX_TEV_COMP_A8_EQ)
            ok = false; // the other compares read the colour inputs
        // An unknown result spoils only the register it is written to; a later stage that
        // overwrites it from known inputs makes it known again.
        if (!ok) {
            known[out] = false;
            continue;
        }
        // a, b and c keep their low eight bits while d keeps its sign: a register holding -1 reads
        // as 255 in the first three and as -1 in d.
        const int a = in[0] & 255, b = in[1] & 255, c = in[2] & 255, d = in[3];
        int r;
        if (op <= GX_TEV_SUB) {
            static const int kBias[4] = {0, 32768, -32768, 0};
            static const int kRound[4] = {128, 64, 32, 256}, kShift[4] = {8, 7, 6, 9};
            // Widening c lets 255 become 256 and select b fully. With a = 0, b = 255, c = 128, d =
            // 0, no bias and scale 1: cw is 129, m is 32895, and (32895 + 128) >> 8 gives 128.
            const int cw = c + (c >> 7), m = a * (256 - cw) + b * cw;
            r = (d << 8) + (op == GX_TEV_SUB ? -m : m) + kBias[t.alphaBias & 3];
            r = (r + kRound[t.alphaScale & 3]) >> kShift[t.alphaScale & 3];
        } else {
            r = d + ((op == GX_TEV_COMP_A8_EQ ? a == b : a > b) ? c : 0);
        }
        r = t.alphaClamp ? std::clamp(r, 0, 255) : std::clamp(r, -1024, 1023);
        reg[out] = r, known[out] = true;
    }
    // Register 0 is what the fragment shader outputs, clamped in the same way before its alpha
    // test.
    return known[0] ? std::clamp(reg[0], 0, 255) : -1;
}

bool Compare(u32 comp, int a, int ref) {
    switch (comp & 7) {
    case GX_NEVER: return false;
    case GX_LESS: return a < ref;
    case GX_EQUAL: return a == ref;
    case GX_LEQUAL: return a <= ref;
    case GX_GREATER: return a > ref;
    case GX_NEQUAL: return a != ref;
    case GX_GEQUAL: return a >= ref;
    default: return true;
    }
}

// Whether the alpha compare passes (1), fails (0) for every fragment of a draw, or depends on the
// fragment (-1).
int AlphaCompareForAll(const GXState& s) {
    const int a = ConstantAlpha(s);
    // A varying alpha is answered with -1 even where the functions ignore it, as GX_ALWAYS does.
    // Both callers therefore deal with a pair of GX_ALWAYS before they ask.
    if (a < 0) return -1;
    const bool r0 = Compare(s.alphaComp0, a, s.alphaRef0), r1 = Compare(s.alphaComp1, a, s.alphaRef1);
    switch (s.alphaOp & 3) {
    case GX_AOP_AND: return r0 && r1;
    case GX_AOP_OR: return r0 || r1;
    case GX_AOP_XOR: return r0 != r1;
    default: return r0 == r1;
    }
}

u32 UsedWords(const Key& k) {
    // One stage gives 25 words and sixteen give 100. The count field can hold up to 255, so the
    // cap keeps hashing and comparing inside the array.
    const u32 stages = k.w[kWCounts] >> 8 & 255;
    return kWTev + 5 * (stages < 16 ? stages : 16);
}

Key MakeKey(const GXState& s, const GXVertexInfo& info) {
    Key k;
    // Needed for more than comparing: the indirect orders and swap tables are ORed into their
    // words, and words past the counts must be zero for UsedWords and KeyIsSound to hold.
    std::memset(&k, 0, sizeof k);
    u32 nChans = s.numChans < 2 ? s.numChans : 2;
    u32 nGens = s.numTexGens;
    u32 nStages = s.numTevStages;
    u32 nInd = s.numIndStages;
    k.w[kWVertex] = (info.hasNrm ? 1u : 0u) | (info.hasClr[0] ? 2u : 0u) | (info.hasClr[1] ? 4u : 0u) |
                    (u32)info.texMask << 8;
    k.w[kWCounts] = nChans | nGens << 4 | nStages << 8 | nInd << 16;
    for (u32 c = 0; c < nChans; ++c) {
        k.w[kWChan + c] = ChanWord(s.chan[c]);
        // The two alpha controls follow the two colour controls in the state, and the key keeps
        // that order.
        k.w[kWChan + 2 + c] = ChanWord(s.chan[2 + c]);
    }
    // an alpha that passes for the whole draw needs no compare: without a discard the renderer
    // tests depth before shading
    const bool passes = (s.alphaComp0 != GX_ALWAYS || s.alphaComp1 != GX_ALWAYS) && AlphaCompareForAll(s) == 1;
    // The outcome rests on registers, konstants and reference values that are otherwise only
    // uniforms, so a change of those alone can move a draw to another program. The fixed word lets
    // draws with different compares that all pass share one.
    k.w[kWAlphaCmp] = passes ? GX_ALWAYS | GX_ALWAYS << 3 | GX_AOP_AND << 6
                             : s.alphaComp0 | s.alphaComp1 << 3 | s.alphaOp << 6;
    // The low three bits choose the curve, bit 3 the orthographic form.
    k.w[kWFog] = s.fogType & 15;
    for (u32 i = 0; i < nGens; ++i) {
        // Only whether a post-transform matrix applies shapes the code; which matrix it is goes
        // out as a row number in uPostMtx.
        const GXTexGen& g = s.texGen[i];
        k.w[kWTexGen + i] =
            g.func | (u32)g.src << 4 | (u32)g.normalize << 9 | (g.postMtx != GX_PTIDENTITY ? 1u : 0u) << 10;
    }
    for (u32 i = 0; i < nInd; ++i) {
        const GXIndOrder& o = s.indOrder[i];
        u32 v = (u32)(o.coord & 7) | (u32)(o.map & 7) << 3 | (u32)(o.scaleS & 15) << 6 |
                (u32)(o.scaleT & 15) << 10;
        k.w[kWIndOrder + i / 2] |= v << (16 * (i & 1));
    }
    u32 maps = 0;
    for (u32 i = 0; i < nStages; ++i) {
        const GXTevStage& t = s.tev[i];
        u32* w = &k.w[kWTev + i * 5];
        w[0] = (u32)t.colorIn[0] | (u32)t.colorIn[1] << 4 | (u32)t.colorIn[2] << 8 | (u32)t.colorIn[3] << 12 |
               (u32)t.alphaIn[0] << 16 | (u32)t.alphaIn[1] << 19 | (u32)t.alphaIn[2] << 22 |
               (u32)t.alphaIn[3] << 25;
        w[1] = (u32)t.colorOp | (u32)t.colorBias << 4 | (u32)t.colorScale << 6 | (u32)t.colorClamp << 8 |
               (u32)t.colorReg << 9 | (u32)t.alphaOp << 11 | (u32)t.alphaBias << 15 |
               (u32)t.alphaScale << 17 | (u32)t.alphaClamp << 19 | (u32)t.alphaReg << 20;
        // Both flags are worked out first because a stage may need a map without sampling it: an
        // indirect stage takes the size of its map to work in texels.
        bool tex = UsesTexture(t) && !t.mapDisabled && t.map < GX_MAX_TEXMAP;
        bool ind = i < 16 && nInd > 0 && HasIndirect(t);
        // 0xff marks an absent coordinate. It is past any generator count, so FragmentSource falls
        // back to a zero coordinate for it.
        u32 coord = (tex || ind) && t.coord < nGens ? t.coord : 0xff;
        w[2] = coord | (u32)(tex || ind ? t.map : 0xff) << 8 | (u32)t.chan << 16 | (tex ? 1u : 0u) << 24;
        w[3] = (u32)t.kcsel | (u32)t.kasel << 5 | (u32)t.rasSwap << 10 | (u32)t.texSwap << 12;
        // Bit 31 marks an indirect stage. For other stages the word stays zero, so leftover
        // indirect settings do not split draws over several programs.
        if (ind)
            w[4] = (u32)t.indStage | (u32)t.indFormat << 2 | (u32)t.indBias << 4 | (u32)t.indMtx << 7 |
                   (u32)t.indWrapS << 11 | (u32)t.indWrapT << 14 | (u32)t.indAddPrev << 17 |
                   (u32)t.indUtcLod << 18 | (u32)t.indAlpha << 19 | 1u << 31;
        // An indirect stage counts even when it samples nothing, and MapsOf has to follow the same
        // rule to find a stored mask valid.
        if (tex || ind) maps |= 1u << (t.map & 7);
    }
    for (u32 i = 0; i < nInd; ++i)
        maps |= 1u << (s.indOrder[i].map & 7);
    // swap tables shape the code of every stage (table 0 too: it can be rewritten)
    for (u32 t = 0; t < 4; ++t)
        for (u32 c = 0; c < 4; ++c)
            k.w[kWSwap] |= (u32)s.swapTable[t][c] << (t * 8 + c * 2);
    k.w[kWMapsUsed] = maps;
    return k;
}

// ---- vertex shader ------------------------------------------------------------------------------
std::string N(u32 v) {
    return std::to_string(v);
}

// The code of one channel part (colour or alpha): material and ambient sources, lights.
std::string ChannelCode(u32 word, u32 c, bool hasClr, const char* out) {
    // Undoes ChanWord. The caller runs this once for colour and once for alpha; each run works on
    // a whole vec4, and VertexSource keeps the rgb of one and the a of the other.
    bool enable = word & 1, ambVtx = word >> 1 & 1, matVtx = word >> 2 & 1;
    u32 diff = word >> 3 & 3, attn = word >> 5 & 3, mask = word >> 8 & 0xff;
    // A vertex without this colour reads as opaque white.
    std::string vtx = hasClr ? "aClr" + N(c) : "vec4(1.0)";
    std::string mat = matVtx ? vtx : "uMat[" + N(c) + "]";
    std::string s = "    {\n        vec4 mat = " + mat + ";\n";
    // A disabled channel passes its material through, and neither ambient nor lights are written
    // into the code.
    if (!enable) return s + "        " + out + " = mat;\n    }\n";
    // The sum starts at the ambient colour, so a channel with an empty light mask still gives
    // material times ambient.
    s += "        vec4 lit = " + (ambVtx ? vtx : "uAmb[" + N(c) + "]") + ";\n";
    for (u32 i = 0; i < 8; ++i) {
        if (!(mask & (1u << i))) continue;
        std::string I = N(i);
        s += "        {\n"
             "            vec3 L = uLightPos[" +
             I +
             "] - eyePos;\n"
             "            float d2 = dot(L, L);\n"
             "            float d = sqrt(d2);\n"
             "            vec3 Ln = d > 0.0 ? L / d : vec3(0.0);\n"
             "            float nl = dot(nrm, Ln);\n";
        if (diff == GX_DF_NONE)
            s += "            float df = 1.0;\n";
        else if (diff == GX_DF_SIGN)
            s += "            float df = nl;\n";
        else
            s += "            float df = max(nl, 0.0);\n";
        // L points to the light, and so does uLightDir, so cs is the cosine off the spot axis.
        // GX_SP_COS with a 60 degree cut-off has a0 = -1 and a1 = 2: full strength at cs = 1, none
        // at cs = 0.5. A zero distance sum gives no light instead of a division by zero.
        if (attn == GX_AF_SPOT) {
            s += "            float cs = dot(Ln, uLightDir[" + I +
                 "]);\n"
                 "            float aa = max(0.0, dot(uLightA[" +
                 I +
                 "], vec3(1.0, cs, cs * cs)));\n"
                 "            float da = dot(uLightK[" +
                 I +
                 "], vec3(1.0, d, d2));\n"
                 "            float at = da != 0.0 ? aa / da : 0.0;\n";
        } else if (attn == GX_AF_SPEC) {
            // Here uLightDir holds the half-angle vector, and both polynomials run over its cosine
            // with the normal; distance plays no part. A surface turned away from the light gets
            // cs = 0.
            s += "            float cs = nl > 0.0 ? max(0.0, dot(nrm, uLightDir[" + I +
                 "])) : 0.0;\n"
                 "            float aa = max(0.0, dot(uLightA[" +
                 I +
                 "], vec3(1.0, cs, cs * cs)));\n"
                 "            float da = dot(uLightK[" +
                 I +
                 "], vec3(1.0, cs, cs * cs));\n"
                 "            float at = da != 0.0 ? aa / da : 0.0;\n";
        } else {
            s += "            float at = 1.0;\n";
        }
        // Lights are added without a clamp, so a signed diffuse term can take light away; the one
        // clamp comes after the whole sum.
        s += "            lit += uLightCol[" + I + "] * (df * at);\n        }\n";
    }
    return s + "        " + out + " = mat * clamp(lit, 0.0, 1.0);\n    }\n";
}

std::string VertexSource(const Key& k) {
    // The text depends on the key alone, so equal keys give equal shaders. Attribute locations are
    // fixed, and all of them are declared whatever the draw supplies: position 0, normal 1,
    // colours 2 and 3, matrix row 4, texture coordinates from 5.
    u32 v = k.w[kWVertex];
    u32 nChans = k.w[kWCounts] & 15, nGens = k.w[kWCounts] >> 4 & 15;
    bool hasClr[2] = {(v & 2) != 0, (v & 4) != 0};
    std::string s = "#version 330 core\n"
                    "layout(location = 0) in vec3 aPos;\n"
                    "layout(location = 1) in vec3 aNrm;\n"
                    "layout(location = 2) in vec4 aClr0;\n"
                    "layout(location = 3) in vec4 aClr1;\n"
                    "layout(location = 4) in float aPnMtx;\n";
    for (u32 t = 0; t < kGXMaxTexCoords; ++t)
        s += "layout(location = " + N(5 + t) + ") in vec2 aTex" + N(t) + ";\n";
    // the transform memory, shared by every program (normal matrix rows padded to four)
    s += "layout(std140) uniform XFMemory {\n"
         "    vec4 uXF[64];\n"
         "    vec4 uNrm[30];\n"
         "    vec4 uPost[64];\n"
         "};\n"
         "uniform mat4 uProj;\n"
         "uniform vec2 uZScaleOffset;\n"
         "uniform float uPointSize;\n"
         "uniform vec4 uMat[2];\n"
         "uniform vec4 uAmb[2];\n"
         "uniform vec3 uLightPos[8];\n"
         "uniform vec3 uLightDir[8];\n"
         "uniform vec4 uLightCol[8];\n"
         "uniform vec3 uLightA[8];\n"
         "uniform vec3 uLightK[8];\n"
         "uniform int uTexMtx[8];\n"
         "uniform int uPostMtx[8];\n"
         "out vec4 vColor0;\n"
         "out vec4 vColor1;\n";
    for (u32 t = 0; t < nGens; ++t)
        s += "out vec3 vTex" + N(t) + ";\n";
    // The matrix index arrives as a float row number and is rounded; the normal row stops at 27
    // because three rows are read from thirty. vDepth runs from 0 at the near plane to 1 at the
    // far one and feeds the fog. With depth scale 1 and offset 0 the position gets 2z + w, which
    // takes z = -w to -w and z = 0 to w.
    s += "noperspective out float vDepth;\n"
         "void main() {\n"
         "    int m = int(aPnMtx + 0.5);\n"
         "    vec4 p = vec4(aPos, 1.0);\n"
         "    vec3 eyePos = vec3(dot(uXF[m], p), dot(uXF[m + 1], p), dot(uXF[m + 2], p));\n"
         "    int nm = min(m, 27);\n"
         "    vec3 nrm = vec3(dot(uNrm[nm].xyz, aNrm), dot(uNrm[nm + 1].xyz, aNrm),\n"
         "                    dot(uNrm[nm + 2].xyz, aNrm));\n"
         "    vec4 c = uProj * vec4(eyePos, 1.0);\n"
         "    vDepth = c.z / c.w + 1.0;\n"
         // GX clip depth runs from -w (near) to 0 (far); GL's from -w to w. The EFB is stored
         // top row first, so y is mirrored here and once more when the frame is shown.
         "    float zs = uZScaleOffset.x, zo = uZScaleOffset.y;\n"
         "    gl_Position = vec4(c.x, -c.y, 2.0 * zs * c.z + (2.0 * zs + 2.0 * zo - 1.0) * c.w, c.w);\n"
         "    gl_PointSize = uPointSize;\n"
         "    vec4 col, alp;\n";
    // Both colours are written even when the draw has fewer channels, because the fragment shader
    // reads both.
    for (u32 c = 0; c < 2; ++c) {
        std::string out = "vColor" + N(c);
        if (c >= nChans) {
            s += "    " + out + " = vec4(0.0);\n";
            continue;
        }
        s += ChannelCode(k.w[kWChan + c], c, hasClr[c], "col");
        s += ChannelCode(k.w[kWChan + 2 + c], c, hasClr[c], "alp");
        s += "    " + out + " = vec4(col.rgb, alp.a);\n";
    }
    for (u32 t = 0; t < nGens; ++t) {
        u32 g = k.w[kWTexGen + t];
        u32 func = g & 15, src = g >> 4 & 31;
        bool normalize = (g >> 9) & 1, post = (g >> 10) & 1;
        std::string T = N(t), in;
        if (src == GX_TG_POS)
            in = "vec4(aPos, 1.0)";
        else if (src <= GX_TG_TANGENT)
            in = "vec4(aNrm, 1.0)";
        else if (src <= GX_TG_TEX7)
            in = "vec4(aTex" + N(src - GX_TG_TEX0) + ", 1.0, 1.0)";
        else
            in = "vec4(0.0, 0.0, 1.0, 1.0)";
        s += "    {\n        vec3 t;\n";
        // The 2x4 form sets the third component to 1, so the later division by it changes nothing;
        // the 3x4 form keeps it as the divisor of a projected texture.
        if (func == GX_TG_MTX2x4 || func == GX_TG_MTX3x4) {
            s += "        vec4 src = " + in + ";\n        int tm = uTexMtx[" + T + "];\n";
            if (func == GX_TG_MTX2x4)
                s += "        t = vec3(dot(uXF[tm], src), dot(uXF[tm + 1], src), 1.0);\n";
            else
                s += "        t = vec3(dot(uXF[tm], src), dot(uXF[tm + 1], src), dot(uXF[tm + 2], src));\n";
        } else if (func == GX_TG_SRTG) {
            // Reads the finished channel colour, so the channels have to come before the
            // coordinates in main.
            s += "        t = vec3(vColor0.r, vColor0.g, 1.0);\n";
        } else {
            // emboss: the source coordinate, without the light-direction shift
            u32 from = src >= GX_TG_TEXCOORD0 && src <= GX_TG_TEXCOORD6 ? src - GX_TG_TEXCOORD0 : 0;
            // A coordinate can copy only one written before it: coordinate 1 may take 0, while
            // coordinate 0 has no source and gets the constant.
            s += from < t ? "        t = vTex" + N(from) + ";\n" : "        t = vec3(0.0, 0.0, 1.0);\n";
        }
        // Normalising comes ahead of the post-transform matrix, which then works on a unit vector.
        if (normalize) s += "        t = normalize(t);\n";
        if (post)
            s += "        int pm = uPostMtx[" + T +
                 "];\n"
                 "        vec4 q = vec4(t, 1.0);\n"
                 "        t = vec3(dot(uPost[pm], q), dot(uPost[pm + 1], q), dot(uPost[pm + 2], q));\n";
        s += "        vTex" + T + " = t;\n    }\n";
    }
    s += "}\n";
    return s;
}

// ---- fragment shader ----------------------------------------------------------------------------
const char* kColorArg[16] = {"R0.rgb",     "R0.aaa",     "R1.rgb",  "R1.aaa",  "R2.rgb",  "R2.aaa",
                             "R3.rgb",     "R3.aaa",     "tex.rgb", "tex.aaa", "ras.rgb", "ras.aaa",
                             "ivec3(255)", "ivec3(128)", "kon.rgb", "ivec3(0)"};
// Indexed by the three-bit alpha input: four registers, texture, rasterised, konstant, zero.
// ConstantAlpha reads the same numbers, so the two must change together.
const char* kAlphaArg[8] = {"R0.a", "R1.a", "R2.a", "R3.a", "tex.a", "ras.a", "kon.a", "0"};

// A table byte of 0xE4 holds 0, 1, 2, 3 from the low bits up and gives "rgba", which leaves the
// colour as it is.
std::string Swizzle(u32 swapWord, u32 table) {
    static const char kCh[4] = {'r', 'g', 'b', 'a'};
    std::string s;
    for (u32 c = 0; c < 4; ++c)
        s += kCh[swapWord >> (table * 8 + c * 2) & 3];
    return s;
}

// The capital R stands for the reference, which AlphaTest replaces with a uniform's name; `a` is
// the variable FragmentSource declares just before the test.
std::string CompareExpr(u32 comp) {
    static const char* kExpr[8] = {"false", "a < R", "a == R", "a <= R", "a > R", "a != R", "a >= R", "true"};
    return kExpr[comp & 7];
}

std::string AlphaTest(const char* r, u32 comp) {
    std::string e = CompareExpr(comp);
    size_t p = e.find('R');
    // The two constant results have no reference to replace.
    if (p != std::string::npos) e.replace(p, 1, r);
    return "(" + e + ")";
}

// The konstant of a stage: colour and alpha selections.
std::string KonstCode(u32 kc, u32 ka) {
    // Colour selections 12 to 15 take a whole konstant; from 16 up one component fills all three
    // channels: 29 is konstant 1, (29 - 16) / 4 = 3, its alpha. Alpha has no whole-konstant form,
    // so its 8 to 15 are all zero.
    static const char* kFrac[8] = {"255", "223", "191", "159", "127", "95", "63", "31"};
    static const char kCh[4] = {'r', 'g', 'b', 'a'};
    std::string c, a;
    if (kc < 8)
        c = std::string("ivec3(") + kFrac[kc] + ")";
    else if (kc < 12)
        c = "ivec3(0)";
    else if (kc < 16)
        c = "uKonst[" + N(kc - 12) + "].rgb";
    else
        c = "ivec3(uKonst[" + N(kc & 3) + "]." + kCh[(kc - 16) / 4] + ")";
    if (ka < 8)
        a = kFrac[ka];
    else if (ka < 16)
        a = "0";
    else
        a = "uKonst[" + N(ka & 3) + "]." + kCh[(ka - 16) / 4];
    return "ivec4(" + c + ", " + a + ")";
}

// Colour (alpha = false) or alpha part of a stage's operation; inputs are ca..cd or aa..ad.
std::string OpCode(u32 op, u32 bias, u32 scale, bool clamp, bool alpha) {
    std::string T = alpha ? "int" : "ivec3";
    std::string a = alpha ? "aa" : "ca", b = alpha ? "ab" : "cb", c = alpha ? "ac" : "cc",
                d = alpha ? "ad" : "cd";
    std::string r = alpha ? "ar" : "cr";
    std::string s;
    if (op <= GX_TEV_SUB) {
        static const char* kBias[4] = {"0", "32768", "-32768", "0"};
        // rounded to the scale: 1, 2, 4, 1/2
        static const char* kRound[4] = {"128) >> 8", "64) >> 7", "32) >> 6", "256) >> 9"};
        s += "        " + T + " " + c + "w = " + c + " + (" + c + " >> 7);\n";
        // The sum is kept 256 times too large, so bias and rounding are added before any bits are
        // lost. The bias of 32768 is 128 in colour units.
        s += "        " + T + " " + r + " = (" + d + " << 8) " + (op == GX_TEV_SUB ? "-" : "+") + " (" + a +
             " * (256 - " + c + "w) + " + b + " * " + c + "w) + " + kBias[bias & 3] + ";\n";
        // The table text closes the parenthesis opened here, and its shift does the scaling too.
        // With d = 100 and the rest zero, scale 2 gives (25600 + 64) >> 7 = 200 and scale 1/2
        // gives (25600 + 256) >> 9 = 50.
        s += "        " + r + " = (" + r + " + " + kRound[scale & 3] + ";\n";
    } else {
        // compare: R8, GR16, BGR24 on the colour inputs; per channel (or the alpha) for RGB8/A8
        bool eq = op & 1;
        // The compares come in pairs, greater-than and then equal, so the low bit picks the
        // operator and the halved distance the width.
        u32 kind = (op - GX_TEV_COMP_R8_GT) / 2;
        std::string cmp = eq ? " == " : " > ";
        std::string cond;
        if (kind == 0) cond = "ca.r" + cmp + "cb.r";
        if (kind == 1) cond = "((ca.g << 8) | ca.r)" + cmp + "((cb.g << 8) | cb.r)";
        if (kind == 2)
            cond = "((ca.b << 16) | (ca.g << 8) | ca.r)" + cmp + "((cb.b << 16) | (cb.g << 8) | cb.r)";
        // These three look at ca and cb even for the alpha part, so the colour inputs must still
        // be in scope when that part is emitted. Bias and scale do not enter into any compare.
        if (kind < 3) {
            s += "        " + T + " " + r + " = " + d + " + ((" + cond + ") ? " + c + " : " + T + "(0));\n";
        } else if (alpha) {
            s += "        int ar = ad + ((aa" + cmp + "ab) ? ac : 0);\n";
        } else {
            // The component test becomes 0 or 1 in each channel and multiplies c, so every channel
            // decides for itself.
            s += std::string("        ivec3 cr = cd + ivec3(") + (eq ? "equal" : "greaterThan") +
                 "(ca, cb)) * cc;\n";
        }
    }
    // Registers thus hold either 0 to 255 or -1024 to 1023, and the next stage can count on that
    // range.
    s += "        " + r + " = clamp(" + r + ", " + (clamp ? "0, 255" : "-1024, 1023") + ");\n";
    return s;
}

std::string FragmentSource(const Key& k) {
    // Takes its counts from the same key as the vertex shader, so the vTex variables of the two
    // shaders match and the program links.
    u32 nGens = k.w[kWCounts] >> 4 & 15, nStages = k.w[kWCounts] >> 8 & 31, nInd = k.w[kWCounts] >> 16 & 7;
    u32 comp0 = k.w[kWAlphaCmp] & 7, comp1 = k.w[kWAlphaCmp] >> 3 & 7, aop = k.w[kWAlphaCmp] >> 6 & 3;
    u32 fog = k.w[kWFog];
    u32 swaps = k.w[kWSwap];
    u32 maps = k.w[kWMapsUsed];
    std::string s = "#version 330 core\n"
                    "in vec4 vColor0;\n"
                    "in vec4 vColor1;\n";
    for (u32 t = 0; t < nGens; ++t)
        s += "in vec3 vTex" + N(t) + ";\n";
    // Only the maps in the mask get a sampler. A map sampled below but absent from the mask would
    // leave the shader without a declaration, which is why KeyIsSound recomputes the mask.
    for (u32 m = 0; m < 8; ++m)
        if (maps & (1u << m)) s += "uniform sampler2D uTex" + N(m) + ";\n";
    s += "noperspective in float vDepth;\n"
         "uniform ivec2 uAlphaRef;\n"
         "uniform vec4 uFog;\n"
         "uniform vec3 uFogColor;\n"
         "uniform ivec4 uReg[4];\n"
         "uniform ivec4 uKonst[4];\n"
         "uniform vec2 uTexSize[8];\n"
         "uniform vec3 uIndMtx[6];\n"
         "uniform float uIndScale[3];\n"
         "out vec4 oColor;\n"
         "ivec4 to8(vec4 c) { return ivec4(floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5)); }\n"
         // textures hold 8-bit texels: their samples lie in 0..1, a truncation rounds them
         "ivec4 tex8(vec4 c) { return ivec4(c * 255.0 + 0.5); }\n"
         "vec2 proj(vec3 t) { return t.z != 0.0 ? t.xy / t.z : t.xy; }\n"
         "void main() {\n"
         "    ivec4 R0 = uReg[0], R1 = uReg[1], R2 = uReg[2], R3 = uReg[3];\n"
         "    ivec4 ras0 = to8(vColor0), ras1 = to8(vColor1);\n"
         "    vec2 prevTc = vec2(0.0);\n";
    // indirect lookups: s, t, u from the texture's alpha, blue and green
    for (u32 i = 0; i < nInd; ++i) {
        // Undoes the packing of MakeKey: coordinate, map, and a power of two for each axis.
        u32 o = k.w[kWIndOrder + i / 2] >> (16 * (i & 1)) & 0xffff;
        u32 coord = o & 7, map = o >> 3 & 7, ss = o >> 6 & 15, st = o >> 10 & 15;
        std::string I = N(i);
        std::string tc = coord < nGens ? "proj(vTex" + N(coord) + ")" : "vec2(0.0)";
        // The scale divides the coordinate: a shift of 3 writes a division by 8.0.
        s += "    ivec4 it" + I + " = tex8(texture(uTex" + N(map) + ", " + tc + " / vec2(" + N(1u << ss) +
             ".0, " + N(1u << st) + ".0)));\n";
        s += "    ivec3 ind" + I + " = ivec3(it" + I + ".a, it" + I + ".b, it" + I + ".g);\n";
    }
    for (u32 i = 0; i < nStages; ++i) {
        const u32* w = &k.w[kWTev + i * 5];
        u32 coord = w[2] & 0xff, map = w[2] >> 8 & 0xff, chan = w[2] >> 16 & 0xff;
        bool tex = (w[2] >> 24) & 1;
        u32 kc = w[3] & 31, ka = w[3] >> 5 & 31, rasSwap = w[3] >> 10 & 3, texSwap = w[3] >> 12 & 3;
        bool ind = (w[4] >> 31) & 1;
        std::string S = N(i);
        // The braces let each stage reuse the same local names; only the registers R0 to R3 and
        // prevTc carry over to the next stage.
        s += "    { // stage " + S + "\n";
        // rasterised colour
        std::string ras;
        // A colour, an alpha or a combined channel id picks the same four-component value; the
        // swap table and the inputs take what they need from it.
        if (chan == GX_COLOR0 || chan == GX_ALPHA0 || chan == GX_COLOR0A0)
            ras = "ras0";
        else if (chan == GX_COLOR1 || chan == GX_ALPHA1 || chan == GX_COLOR1A1)
            ras = "ras1";
        else if (chan == GX_ALPHA_BUMP)
            ras = "ivec4(bump)";
        else if (chan == GX_ALPHA_BUMPN)
            ras = "ivec4(bump | (bump >> 5))";
        else
            ras = "ivec4(0)";
        if (ind) {
            u32 indStage = w[4] & 3, fmt = w[4] >> 2 & 3, bias = w[4] >> 4 & 7, mtx = w[4] >> 7 & 15;
            u32 wrapS = w[4] >> 11 & 7, wrapT = w[4] >> 14 & 7, addPrev = w[4] >> 17 & 1,
                alphaSel = w[4] >> 19 & 3;
            static const char* kMask[4] = {"255", "31", "15", "7"};
            static const char* kBumpMask[4] = {"0xF8", "0xE0", "0xF0", "0xF8"};
            // A stage naming an indirect lookup the draw does not make works with zeros.
            s += "        ivec3 stu = " + (indStage < nInd ? "ind" + N(indStage) : std::string("ivec3(0)")) +
                 ";\n";
            s += "        int bump = 0;\n";
            // The bump bits are taken before the mask below clears them: with the second format
            // the top three bits go to the bump and the low five to the offset.
            if (alphaSel != GX_ITBA_OFF)
                s +=
                    std::string("        bump = stu.") + "xyz"[alphaSel - 1] + " & " + kBumpMask[fmt] + ";\n";
            s += std::string("        stu &= ivec3(") + kMask[fmt] + ");\n";
            // For the 8-bit format the bias turns 0..255 into -128..127; the shorter formats get 1
            // added instead.
            int b = fmt == GX_ITF_8 ? -128 : 1;
            for (int c = 0; c < 3; ++c)
                if (bias & (1u << c))
                    s += std::string("        stu.") + "xyz"[c] + " += " + std::to_string(b) + ";\n";
            // Offsets are in texels, so the coordinate is multiplied by the size of the map here
            // and divided by it again at the end.
            std::string size = "uTexSize[" + N(map & 7) + "]";
            s += "        vec2 tc = " +
                 (coord < nGens ? "proj(vTex" + N(coord) + ")" : std::string("vec2(0.0)")) + " * " + size +
                 ";\n";
            // the periods of GX_ITW_256 .. GX_ITW_16; GX_ITW_0 and past it: 0
            static const char* kWrap[5] = {"256.0", "128.0", "64.0", "32.0", "16.0"};
            // Only the regular coordinate is wrapped; the indirect offset is added afterwards and
            // may leave the period.
            if (wrapS != GX_ITW_OFF)
                s += wrapS >= GX_ITW_0 ? "        tc.x = 0.0;\n"
                                       : std::string("        tc.x = mod(tc.x, ") + kWrap[wrapS - 1] + ");\n";
            if (wrapT != GX_ITW_OFF)
                s += wrapT >= GX_ITW_0 ? "        tc.y = 0.0;\n"
                                       : std::string("        tc.y = mod(tc.y, ") + kWrap[wrapT - 1] + ");\n";
            // The low two bits number the matrix from 1, and zero adds no offset. The comparisons
            // below choose between the full matrix and the two forms that scale the coordinate
            // itself.
            u32 m = mtx & 3;
            if (m >= 1 && m <= 3) {
                std::string M = N(m - 1);
                // Matrix m has two rows of three in uIndMtx: matrix 2 uses entries 2 and 3 and the
                // second scale.
                if (mtx <= GX_ITM_2)
                    s += "        tc += vec2(dot(uIndMtx[" + N(2 * (m - 1)) + "], vec3(stu)), dot(uIndMtx[" +
                         N(2 * (m - 1) + 1) + "], vec3(stu))) * uIndScale[" + M + "];\n";
                else if (mtx <= GX_ITM_S2)
                    s += "        tc += tc * float(stu.x) / 256.0 * uIndScale[" + M + "];\n";
                else
                    s += "        tc += tc * float(stu.y) / 256.0 * uIndScale[" + M + "];\n";
            }
            // prevTc is the finished coordinate of the last indirect stage, its own carried sum
            // included; stages without indirect settings leave it alone.
            if (addPrev) s += "        tc += prevTc;\n";
            s += "        prevTc = tc;\n";
            s += "        vec2 uv = tc / " + size + ";\n";
        } else {
            // Declared here too because the rasterised colour may name it.
            s += "        int bump = 0;\n";
            s += "        vec2 uv = " +
                 (coord < nGens ? "proj(vTex" + N(coord) + ")" : std::string("vec2(0.0)")) + ";\n";
        }
        s += "        ivec4 ras = " + ras + "." + Swizzle(swaps, rasSwap) + ";\n";
        // Without a texture the inputs read 255 in all components, the value ConstantAlpha counts
        // on.
        if (tex)
            s +=
                "        ivec4 tex = tex8(texture(uTex" + N(map) + ", uv))." + Swizzle(swaps, texSwap) + ";\n";
        else
            s += "        ivec4 tex = ivec4(255);\n";
        s += "        ivec4 kon = " + KonstCode(kc, ka) + ";\n";
        // Four colour inputs of four bits, then four alpha inputs of three bits from bit 16.
        u32 cin = w[0] & 0xffff, ain = w[0] >> 16;
        // The mask covers a, b and c alone; d is added with its sign and full range.
        s += std::string("        ivec3 ca = ") + kColorArg[cin & 15] +
             " & 255, cb = " + kColorArg[cin >> 4 & 15] + " & 255, cc = " + kColorArg[cin >> 8 & 15] +
             " & 255, cd = " + kColorArg[cin >> 12 & 15] + ";\n";
        s += std::string("        int aa = ") + kAlphaArg[ain & 7] +
             " & 255, ab = " + kAlphaArg[ain >> 3 & 7] + " & 255, ac = " + kAlphaArg[ain >> 6 & 7] +
             " & 255, ad = " + kAlphaArg[ain >> 9 & 7] + ";\n";
        u32 o = w[1];
        s += OpCode(o & 15, o >> 4 & 3, o >> 6 & 3, (o >> 8) & 1, false);
        s += OpCode(o >> 11 & 15, o >> 15 & 3, o >> 17 & 3, (o >> 19) & 1, true);
        // Both results are ready before either register is written, so the alpha part still sees
        // the old values when both parts go to one register.
        s += "        R" + N(o >> 9 & 3) + ".rgb = cr;\n";
        s += "        R" + N(o >> 20 & 3) + ".a = ar;\n";
        s += "    }\n";
    }
    s += "    ivec4 outc = clamp(R0, 0, 255);\n"
         "    vec4 prev = vec4(outc) / 255.0;\n";
    // The test is left out only where it cannot fail: two GX_ALWAYS joined by AND or OR, or one of
    // them under OR. XOR and XNOR keep it, since two passing compares make XOR fail.
    bool always = (comp0 == GX_ALWAYS && comp1 == GX_ALWAYS && (aop == GX_AOP_AND || aop == GX_AOP_OR)) ||
                  (aop == GX_AOP_OR && (comp0 == GX_ALWAYS || comp1 == GX_ALWAYS));
    if (!always) {
        std::string r0 = AlphaTest("uAlphaRef.x", comp0), r1 = AlphaTest("uAlphaRef.y", comp1);
        static const char* kOps[4] = {" && ", " || ", " != ", " == "};
        s += "    int a = outc.a;\n";
        s += "    if (!(" + r0 + kOps[aop] + r1 + ")) discard;\n";
    }
    // Curve numbers below 2 write no fog code.
    if ((fog & 7) >= 2) {
        bool ortho = (fog & 8) != 0;
        // The orthographic form is linear in depth; the perspective one first turns depth back
        // into eye distance. GXShader_Use fills uFog to suit the same bit.
        s += ortho ? "    float f = uFog.x * vDepth - uFog.z;\n"
                   : "    float f = uFog.x / (uFog.y - vDepth) - uFog.z;\n";
        s += "    f = clamp(f, 0.0, 1.0);\n";
        // Number 2 stays linear. At f = 0.5 number 4 gives 1 - 2^-4 = 0.9375, number 5 gives 1 -
        // 2^-2 = 0.75, and number 6 gives 2^-4 = 0.0625.
        switch (fog & 7) {
        case 4:
            s += "    f = 1.0 - exp2(-8.0 * f);\n";
            break;
        case 5:
            s += "    f = 1.0 - exp2(-8.0 * f * f);\n";
            break;
        case 6:
            s += "    f = exp2(-8.0 * (1.0 - f));\n";
            break;
        case 7:
            s += "    f = exp2(-8.0 * (1.0 - f) * (1.0 - f));\n";
            break;
        default:
            break;
        }
        // Fog changes the colour only; alpha goes on to blending as the stages left it.
        s += "    prev.rgb = mix(prev.rgb, uFogColor, f);\n";
    }
    s += "    oColor = prev;\n}\n";
    return s;
}

// A shader that does not compile panics, or answers 0 when `quiet`.
GLuint Compile(const char* what, GLenum type, const char* src, bool quiet = false) {
    GLuint sh = glCreateShader(type);
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok && quiet) {
        glDeleteShader(sh);
        return 0;
    }
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(sh, sizeof log, nullptr, log);
        OSPanic("gx_shader.cpp", __LINE__, "GX: %s shader does not compile:\n%s\n%s", what, log, src);
    }
    return sh;
}

GLuint Link(const char* what, const char* vs, const char* fs, bool quiet);

// The program of a key; with `quiet` null when it does not build (a key from the cache file).
GXProgram* Build(const Key& k, bool quiet = false) {
    // Both source strings live until this statement ends, so the pointers stay good through the
    // compile.
    GLuint prog = Link("generated", VertexSource(k).c_str(), FragmentSource(k).c_str(), quiet);
    if (!prog) return nullptr;
    // Value-initialised, which sets lightVersion to 0 and so forces the first light upload.
    GXProgram* p = new (std::malloc(sizeof(GXProgram))) GXProgram{};
    p->program = prog;
    // As floats these bytes are NaN, a pattern ordinary values do not have, so the first
    // comparison finds a change and sends them.
    std::memset(&p->c, 0xFF, sizeof p->c);
    p->mapsUsed = k.w[kWMapsUsed];
    Uniforms& u = p->u;
    auto loc = [prog](const char* name) { return glGetUniformLocation(prog, name); };
    GLuint block = glGetUniformBlockIndex(prog, "XFMemory");
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(prog, block, kXfBinding);
    u.proj = loc("uProj");
    u.zso = loc("uZScaleOffset");
    u.pointSize = loc("uPointSize");
    u.mat = loc("uMat");
    u.amb = loc("uAmb");
    u.alphaRef = loc("uAlphaRef");
    u.fog = loc("uFog");
    u.fogColor = loc("uFogColor");
    u.lightPos = loc("uLightPos");
    u.lightDir = loc("uLightDir");
    u.lightCol = loc("uLightCol");
    u.lightA = loc("uLightA");
    u.lightK = loc("uLightK");
    u.texMtx = loc("uTexMtx");
    u.postMtx = loc("uPostMtx");
    u.reg = loc("uReg");
    u.konst = loc("uKonst");
    u.texSize = loc("uTexSize");
    u.indMtx = loc("uIndMtx");
    u.indScale = loc("uIndScale");
    glUseProgram(prog);
    // Sampler uTexN reads texture unit N for the life of the program, so GXShader_Use only has to
    // bind textures. Setting a sampler needs the program to be current.
    for (u32 m = 0; m < 8; ++m) {
        char name[8] = {'u', 'T', 'e', 'x', (char)('0' + m), 0};
        GLint l = loc(name);
        if (l >= 0) glUniform1i(l, (GLint)m);
    }
    // The program was made current above, and this must say so, or the next GXShader_Use could
    // skip a bind it needs.
    sCurrent = p;
    ++sBuilt;
    return p;
}

void Colors(const GXColor* c, f32* v) {
    for (int i = 0; i < 2; ++i)
        v[i * 4] = c[i].r / 255.0f, v[i * 4 + 1] = c[i].g / 255.0f, v[i * 4 + 2] = c[i].b / 255.0f,
              v[i * 4 + 3] = c[i].a / 255.0f;
}

// Compares bits, not numbers: 0.0 and -0.0 count as different and cost one upload more. The new
// values are stored at once, so a caller that gets true has to send them, and the location is best
// tested first.
template <class T, size_t N> bool Changed(T (&cache)[N], const T* v) {
    if (std::memcmp(cache, v, sizeof cache) == 0) return false;
    std::memcpy(cache, v, sizeof cache);
    return true;
}

void LoadLights(const Uniforms& u, const GXState& s) {
    // A program whose channels use no light has neither uniform, and packing all eight lights
    // would be wasted.
    if (u.lightPos < 0 && u.lightCol < 0) return;
    f32 pos[24], dir[24], col[32], a[24], k[24];
    for (int i = 0; i < 8; ++i) {
        // All eight lights go out together, since one version number covers them and does not tell
        // which one changed.
        const GXLightObj& l = s.lights[i];
        for (int c = 0; c < 3; ++c)
            pos[i * 3 + c] = l.pos[c], dir[i * 3 + c] = l.dir[c], a[i * 3 + c] = l.a[c],
                        k[i * 3 + c] = l.k[c];
        col[i * 4] = l.color.r / 255.0f, col[i * 4 + 1] = l.color.g / 255.0f;
        col[i * 4 + 2] = l.color.b / 255.0f, col[i * 4 + 3] = l.color.a / 255.0f;
    }
    if (u.lightPos >= 0) glUniform3fv(u.lightPos, 8, pos);
    if (u.lightDir >= 0) glUniform3fv(u.lightDir, 8, dir);
    if (u.lightCol >= 0) glUniform4fv(u.lightCol, 8, col);
    if (u.lightA >= 0) glUniform3fv(u.lightA, 8, a);
    if (u.lightK >= 0) glUniform3fv(u.lightK, 8, k);
}
} // namespace

namespace {
GLuint Link(const char* what, const char* vs, const char* fs, bool quiet) {
    GLuint v = Compile(what, GL_VERTEX_SHADER, vs, quiet), f = Compile(what, GL_FRAGMENT_SHADER, fs, quiet);
    // When only one of the two compiled, that one has to be deleted here.
    if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return 0;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, v);
    glAttachShader(prog, f);
    glLinkProgram(prog);
    // A shader attached to a program stays alive until the program goes, so deleting it now leaves
    // the program as its only holder.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok && quiet) {
        glDeleteProgram(prog);
        return 0;
    }
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(prog, sizeof log, nullptr, log);
        OSPanic("gx_shader.cpp", __LINE__, "GX: %s program does not link:\n%s", what, log);
    }
    return prog;
}

// The texture maps a key's stages and indirect orders sample, as MakeKey lists them.
u32 MapsOf(const Key& k) {
    // Worked out from the stage words alone, so it can prove a stored mask. The loop limits keep
    // it inside the array whatever the counts say.
    const u32 nStages = k.w[kWCounts] >> 8 & 255, nInd = k.w[kWCounts] >> 16 & 7;
    u32 maps = 0;
    for (u32 i = 0; i < nStages && i < 16; ++i) {
        const u32* w = &k.w[kWTev + i * 5];
        if ((w[2] >> 24 & 1) || (w[4] >> 31)) maps |= 1u << (w[2] >> 8 & 7);
    }
    for (u32 i = 0; i < nInd && i < 4; ++i)
        maps |= 1u << (k.w[kWIndOrder + i / 2] >> (16 * (i & 1) + 3) & 7);
    return maps;
}

// A key as MakeKey makes them: counts within the state's limits, every field within what the state
// can hold (no bit outside the fields), nothing past the counts. A key read back from a file is held
// to this before any of its fields is used.
bool KeyIsSound(const Key& k) {
    const u32 counts = k.w[kWCounts];
    // The indirect count is taken with all bits above it, so a stray high bit fails the limit too.
    const u32 nChans = counts & 15, nGens = counts >> 4 & 15, nStages = counts >> 8 & 255, nInd = counts >> 16;
    if (nChans > 2 || nGens > 8 || nStages < 1 || nStages > 16 || nInd > 4 || (counts & 0xF000)) return false;
    if (k.w[kWVertex] & ~0xFF07u) return false;
    for (u32 c = 0; c < 2; ++c) {
        // The one gap in the allowed bits is bit 7, which ChanWord leaves clear. A channel past
        // the count must be zero.
        const u32 mask = c < nChans ? 0xFF7Fu : 0;
        if ((k.w[kWChan + c] & ~mask) || (k.w[kWChan + 2 + c] & ~mask)) return false;
    }
    if ((k.w[kWAlphaCmp] & ~0xFFu) || (k.w[kWFog] & ~0xFu)) return false;
    for (u32 i = 0; i < 8; ++i) {
        const u32 g = k.w[kWTexGen + i];
        // A generator past the count must be zero; one in use must have a function and source that
        // the code generator knows.
        if (i >= nGens ? g != 0 : (g & ~0x7FFu) || (g & 15) > GX_TG_SRTG || (g >> 4 & 31) > GX_TG_COLOR1)
            return false;
    }
    for (u32 i = 0; i < 4; ++i) {
        const u32 o = k.w[kWIndOrder + i / 2] >> (16 * (i & 1)) & 0xFFFF;
        // The scale is used as a shift when the divisor is written, so it is held to the largest
        // scale there is.
        if (i >= nInd ? o != 0 : (o & ~0x3FFFu) || (o >> 6 & 15) > GX_ITS_256 || (o >> 10 & 15) > GX_ITS_256)
            return false;
    }
    for (u32 i = 0; i < nStages; ++i) {
        const u32* w = &k.w[kWTev + i * 5];
        // A coordinate of 0xFF is accepted on a stage in use because MakeKey writes it for one
        // past the generator count. A map of 0xFF passes only on an indirect stage that samples
        // nothing.
        const u32 coord = w[2] & 0xFF, map = w[2] >> 8 & 0xFF;
        const bool tex = w[2] >> 24 & 1, ind = w[4] >> 31;
        // The fields fill 28, 22, 25 and 14 bits of these words; anything above them did not come
        // from MakeKey.
        if ((w[0] >> 28) || (w[1] >> 22) || (w[2] >> 25) || (w[3] >> 14)) return false;
        // a stage samples a map through a coordinate of its own, or names neither
        if (tex || ind ? (coord >= nGens && coord != 0xFF) || (map >= GX_MAX_TEXMAP && (tex || map != 0xFF))
                       : coord != 0xFF || map != 0xFF)
            return false;
        // An indirect stage needs at least one indirect lookup, and bits 21 to 30 are unused. The
        // wrap limit keeps FragmentSource within its table of periods.
        if (ind ? nInd == 0 || (w[4] & 0x7FE00000u) || (w[4] >> 11 & 7) > GX_ITW_0 || (w[4] >> 14 & 7) > GX_ITW_0
                : w[4] != 0)
            return false;
    }
    // The hash and the quick comparison in GXShader_Get stop at the last used word, so two keys
    // differing only past it would be taken for one.
    for (u32 w = kWTev + nStages * 5; w < kKeyWords; ++w)
        if (k.w[w]) return false;
    // The mask decides which samplers are declared and which textures are bound, so it has to be
    // exactly what the stages and orders use.
    return k.w[kWMapsUsed] == MapsOf(k);
}

// Whether the program cache file's keys hold `k` (a key listed but not built at the start).
bool Listed(const Key& k) {
    // A plain walk over the list is enough: it runs for keys read from the file and for newly
    // built programs, not on each draw.
    for (size_t j = 0; j < sCachedKeys->size(); j += kKeyWords)
        if (std::memcmp(sCachedKeys->data() + j, k.w, sizeof k.w) == 0) return true;
    return false;
}

void SaveCache() {
    std::string error;
    // The whole list is written each time, not only the new key. A list longer than the file
    // allows counts as a failure too, and the cleared path then stops both further writes and
    // further messages.
    if (!GXProgramCache_Write(*sCachePath, kKeyWords, std::vector<u32>(sCachedKeys->begin(), sCachedKeys->end()),
                              &error, "program cache")) {
        OSReport("GX: %s; it is not kept this run\n", error.c_str());
        sCachePath->clear(); // said once
    }
}
} // namespace

GLuint GXShader_Link(const char* what, const char* vs, const char* fs) {
    return Link(what, vs, fs, false);
}

void GXHost_SetProgramCache(const char* path) {
    // Made on the first call and kept from then on; a null or empty path leaves the file out of
    // use. Programs already built stay in the map.
    if (!sCachePath) sCachePath = new (std::malloc(sizeof(std::string))) std::string();
    if (!sCachedKeys) sCachedKeys = new (std::malloc(sizeof(*sCachedKeys))) HostVector<u32>();
    *sCachePath = path ? path : "";
    sCachedKeys->clear();
    sWarmed = false;
}

void GXShader_BuildListedAtStart(bool on) {
    sBuildListed = on;
}

void GXShader_Warm() {
    // GXShader_Get comes here on every lookup until the file has been read, so this has to be
    // cheap when no path is set.
    if (sWarmed || !sCachePath || sCachePath->empty()) return;
    sWarmed = true;
    if (!sCache) sCache = new (std::malloc(sizeof(Cache))) Cache();
    bool damaged = false, unusable = false;
    const std::vector<u32> words =
        GXProgramCache_ReadOrReport(*sCachePath, kKeyWords, "program cache", &damaged, &unusable);
    // With the path cleared, later misses do not try to write over the folder.
    if (unusable) sCachePath->clear();
    u32 refused = 0;
    for (size_t at = 0; at + kKeyWords <= words.size(); at += kKeyWords) {
        Key k;
        std::memcpy(k.w, &words[at], sizeof k.w);
        if (Listed(k)) continue; // named twice
        // not built at the start: the key is held to what a draw gives, the program is built at its first draw
        bool sound = KeyIsSound(k);
        // A program already in the map is not built a second time, but its key is still listed
        // below.
        if (sound && sBuildListed && !sCache->count(k)) {
            GXProgram* p = Build(k, true);
            if (p) sCache->emplace(k, p);
            sound = p != nullptr;
        }
        if (!sound) {
            OSReport("GX: program cache '%s': key %zu is not a program of this build; dropped\n", sCachePath->c_str(),
                     at / kKeyWords);
            ++refused;
            continue;
        }
        sCachedKeys->insert(sCachedKeys->end(), k.w, k.w + kKeyWords);
    }
    // After a damaged read the list is empty, and writing it replaces the bad file. Keys named
    // twice do not by themselves cause a rewrite.
    if (damaged || refused) SaveCache();
    // Build leaves the last program current, so both GL and the record of it are put back to none.
    sCurrent = nullptr;
    glUseProgram(0);
}

void GXShader_UploadXF(GXState* s, bool rebind) {
    // A new buffer has no defined contents, so all rows are marked dirty and sent, and the binding
    // is made even if the caller did not ask for it.
    if (!sXfBuffer) {
        glGenBuffers(1, &sXfBuffer);
        glBindBuffer(GL_UNIFORM_BUFFER, sXfBuffer);
        glBufferData(GL_UNIFORM_BUFFER, kGXXfRows * 16, nullptr, GL_DYNAMIC_DRAW);
        s->xfDirtyLo = 0, s->xfDirtyHi = kGXXfRows;
        rebind = true;
    }
    if (rebind) glBindBufferBase(GL_UNIFORM_BUFFER, kXfBinding, sXfBuffer);
    u32 lo = s->xfDirtyLo, hi = s->xfDirtyHi < kGXXfRows ? s->xfDirtyHi : kGXXfRows;
    // An empty range is written as low = end and high = 0, so that the next change can widen it
    // with a plain minimum and maximum.
    s->xfDirtyLo = kGXXfRows, s->xfDirtyHi = 0;
    if (lo >= hi) return;
    f32 rows[kGXXfRows][4];
    // The rows follow the XFMemory block: 0 to 63 position and texture matrices, 64 to 93 normals,
    // then the post-transform rows. Row 70 is normal row 6; its three floats are padded to the
    // four that std140 gives a vec4.
    for (u32 r = lo; r < hi; ++r) {
        if (r < 64) {
            std::memcpy(rows[r], s->xf[r], 16);
        } else if (r < 94) {
            std::memcpy(rows[r], s->nrm[r - 64], 12);
            rows[r][3] = 0;
        } else {
            std::memcpy(rows[r], s->post[r - 94], 16);
        }
    }
    glBindBuffer(GL_UNIFORM_BUFFER, sXfBuffer);
    // Only rows from lo up to hi were filled, so the copy has to start at rows[lo].
    glBufferSubData(GL_UNIFORM_BUFFER, (GLintptr)lo * 16, (GLsizeiptr)(hi - lo) * 16, rows[lo]);
}

void GXShader_ContextCreated() {
    // The old name belonged to the former context, so it is dropped, not deleted; the next
    // GXShader_UploadXF makes a buffer and fills it.
    sXfBuffer = 0;
}

void GXShader_LightsChanged() {
    // Every program compares its own number with this one when used, so each reloads the lights
    // once, and programs not in use cost nothing.
    ++sLightVersion;
}

bool GXShader_DrawsNothing(const GXState& s) {
    // True only when the compare fails for the whole draw; an alpha that may vary answers false.
    return (s.alphaComp0 != GX_ALWAYS || s.alphaComp1 != GX_ALWAYS) && AlphaCompareForAll(s) == 0;
}

GXProgram* GXShader_Get(const GXState& s, const GXVertexInfo& info) {
    if (!sWarmed) GXShader_Warm();
    if (!sCache) sCache = new (std::malloc(sizeof(Cache))) Cache();
    Key k = MakeKey(s, info);
    ++sLookups;
    // draws in a row mostly share their program
    // (the counts are among the words compared, and the words past them are zero in both)
    if (sLast && std::memcmp(sLastKey.w, k.w, UsedWords(k) * sizeof(u32)) == 0) return sLast;
    auto it = sCache->find(k);
    if (it != sCache->end()) {
        // Remembered for the quick path above. A newly built program is not remembered here, so
        // its second draw goes through the map once.
        sLastKey = k;
        sLast = it->second;
        return sLast;
    }
    ++sMisses;
    // Not quiet: a key made from live state has to build, and a failure panics with the source.
    GXProgram* p = Build(k);
    sCache->emplace(k, p);
    // A key that was listed but not built at the start is in the file already, so its first draw
    // does not rewrite it.
    if (sCachePath && !sCachePath->empty() && !Listed(k)) {
        sCachedKeys->insert(sCachedKeys->end(), k.w, k.w + kKeyWords);
        SaveCache();
    }
    return p;
}

namespace {
bool IsPow2(u32 v) {
    // Clearing the lowest set bit leaves zero for a power of two: 64 & 63 is 0, 48 & 47 is 32.
    // Zero itself is refused.
    return v && !(v & (v - 1));
}
} // namespace

void GXShader_DrawWords(const GXState& s, const GXVertexInfo& info, u32 modes, u32* w) {
    // The layout is the program key, the caller's modes, two words of fixed GL state and eight
    // texture words: 111 in all. Callers size their arrays by kGXDrawWords.
    static_assert(kGXDrawWords == kKeyWords + 3 + 8);
    const Key k = MakeKey(s, info);
    std::memcpy(w, k.w, sizeof k.w);
    // the GL state the renderer builds its code for, besides the program
    w[kKeyWords] = modes;
    // Alpha writes count only when the pixel format has alpha, so draws that differ in a setting
    // without effect get the same words.
    w[kKeyWords + 1] = s.cullMode | (s.zEnable ? 1u : 0u) << 4 | s.zFunc << 5 | (s.zUpdate ? 1u : 0u) << 9 |
                       (s.colorUpdate ? 1u : 0u) << 10 |
                       (s.alphaUpdate && GXPixelFmt_HasAlpha(s.pixelFmt) ? 1u : 0u) << 11 |
                       (s.clipMode == GX_CLIP_DISABLE ? 1u : 0u) << 12;
    w[kKeyWords + 2] = s.blendType | s.blendSrc << 4 | s.blendDst << 8 | s.logicOp << 12;
    for (u32 m = 0; m < 8; ++m) {
        const GXTexObj& t = s.texMaps[m].obj;
        // Bit 31 keeps the word of a used map from being zero even if its fields are, and
        // GXShader_WordsAreSound tests for just that. The size goes in only as whether each side
        // is a power of two.
        w[kKeyWords + 3 + m] = k.w[kWMapsUsed] & (1u << m)
                                   ? 1u << 31 | (u32)t.format | (u32)t.colorIndex << 8 | (u32)t.wrapS << 9 |
                                         (u32)t.wrapT << 11 | (u32)t.minFilter << 13 | (u32)t.magFilter << 16 |
                                         (u32)t.mipmap << 17 | (IsPow2(t.width) ? 0u : 1u << 18) |
                                         (IsPow2(t.height) ? 0u : 1u << 19)
                                   : 0;
    }
}

u64 GXShader_WordsKey(const u32* w) {
    // Hashes whole words in order, so the result matches GXShader_DrawKey for the words
    // GXShader_DrawWords gives.
    u64 h = 1469598103934665603ull;
    for (u32 i = 0; i < kGXDrawWords; ++i)
        h = (h ^ w[i]) * 1099511628211ull;
    return h;
}

u64 GXShader_DrawKey(const GXState& s, const GXVertexInfo& info, u32 modes) {
    u32 w[kGXDrawWords];
    GXShader_DrawWords(s, info, modes, w);
    return GXShader_WordsKey(w);
}

bool GXShader_WordsAreSound(const u32* w) {
    Key k;
    std::memcpy(k.w, w, sizeof k.w);
    for (u32 m = 0; m < 8; ++m)
        if ((w[kKeyWords + 3 + m] != 0) != ((k.w[kWMapsUsed] >> m & 1) != 0)) return false;
    return KeyIsSound(k);
}

GXProgram* GXShader_ForWords(const u32* w) {
    if (!sCache) sCache = new (std::malloc(sizeof(Cache))) Cache();
    Key k;
    std::memcpy(k.w, w, sizeof k.w);
    // The check comes before the lookup because hashing and code generation take the fields at
    // their word.
    if (!GXShader_WordsAreSound(w)) return nullptr;
    auto it = sCache->find(k);
    if (it != sCache->end()) return it->second;
    // Quiet, so words that give no working program answer null. The program joins the map, where
    // draws will find it, but its key is not added to the cache file.
    GXProgram* p = Build(k, true);
    if (p) sCache->emplace(k, p);
    return p;
}

void GXShader_ForgetPrograms() {
    if (!sCache) return;
    for (auto& [key, p] : *sCache) {
        // Needs the context that made the programs to be current. The keys for the cache file are
        // kept.
        glDeleteProgram(p->program);
        std::free(p);
    }
    sCache->clear();
    // Both pointers would otherwise lead to freed memory: GXShader_Get returns sLast without
    // asking the map.
    sCurrent = sLast = nullptr;
    glUseProgram(0);
}

u32 GXShader_ProgramCount() {
    return sBuilt;
}

void GXShader_CacheCounts(u32* lookups, u32* misses) {
    *lookups = sLookups;
    *misses = sMisses;
}

void GXShader_Use(GXProgram* p, const GXState& s) {
    if (sCurrent != p) {
        glUseProgram(p->program);
        sCurrent = p;
    }
    const Uniforms& u = p->u;
    // Kept per program because uniform values belong to the program object; lights loaded into one
    // are unknown to the others.
    if (p->lightVersion != sLightVersion) {
        LoadLights(u, s);
        p->lightVersion = sLightVersion;
    }
    UniformCache& c = p->c;
    const f32* q = s.proj;
    // column-major for GL
    f32 m[16] = {0};
    // The six stored values are spread over a column-major matrix. The orthographic form puts the
    // offsets into the last column and leaves w at 1; the perspective form puts -1 into m[11], so
    // that w is the negated eye z.
    if (s.projType == GX_ORTHOGRAPHIC) {
        m[0] = q[0], m[12] = q[1], m[5] = q[2], m[13] = q[3], m[10] = q[4], m[14] = q[5], m[15] = 1;
    } else {
        m[0] = q[0], m[8] = q[1], m[5] = q[2], m[9] = q[3], m[10] = q[4], m[14] = q[5], m[11] = -1;
    }
    if (Changed(c.proj, m)) glUniformMatrix4fv(u.proj, 1, GL_FALSE, m);
    const f32 zso[2] = {s.zScale, s.zOffset};
    if (Changed(c.zso, zso)) glUniform2fv(u.zso, 1, zso);
    // The size is in sixths of a pixel and at least one pixel before the output scale: 12 gives 2
    // pixels, 3 gives 1.
    const f32 ps[1] = {std::fmax(1.0f, s.pointSize / 6.0f) * (f32)GXHost_Scale()};
    if (Changed(c.pointSize, ps)) glUniform1f(u.pointSize, ps[0]);
    f32 mat[8], amb[8];
    Colors(s.matColor, mat);
    Colors(s.ambColor, amb);
    if (u.mat >= 0 && Changed(c.mat, mat)) glUniform4fv(u.mat, 2, mat);
    if (u.amb >= 0 && Changed(c.amb, amb)) glUniform4fv(u.amb, 2, amb);
    if (u.texMtx >= 0) {
        GLint tm[16];
        for (int i = 0; i < 8; ++i) {
            u32 id = s.texGen[i].mtx;
            // The shader reads up to three rows from this one, so 61 is the last start within 64
            // rows; larger numbers fall back to row 60.
            tm[i] = (GLint)(id <= 61 ? id : 60);
            u32 pid = s.texGen[i].postMtx;
            // Post-transform matrices are numbered from GX_PTTEXMTX0, so that is taken off to get
            // a row; a number outside the range gets row 61, the last that leaves three rows.
            tm[8 + i] = (GLint)(pid >= GX_PTTEXMTX0 && pid <= GX_PTIDENTITY ? pid - GX_PTTEXMTX0 : 61);
        }
        if (Changed(c.texMtx, tm)) {
            glUniform1iv(u.texMtx, 8, tm);
            if (u.postMtx >= 0) glUniform1iv(u.postMtx, 8, tm + 8);
        }
    }
    if (u.reg >= 0) {
        GLint r[16];
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                r[i * 4 + k] = s.tevReg[i][k];
        if (Changed(c.reg, r)) glUniform4iv(u.reg, 4, r);
    }
    if (u.konst >= 0) {
        GLint kc[16];
        for (int i = 0; i < 4; ++i)
            kc[i * 4] = s.kColor[i].r, kc[i * 4 + 1] = s.kColor[i].g, kc[i * 4 + 2] = s.kColor[i].b,
                   kc[i * 4 + 3] = s.kColor[i].a;
        if (Changed(c.konst, kc)) glUniform4iv(u.konst, 4, kc);
    }
    if (u.texSize >= 0) {
        f32 sz[16];
        for (int i = 0; i < 8; ++i) {
            const GXTexMapSlot& t = s.texMaps[i];
            // A size of 1 stands in for a map that is not loaded, because the indirect code
            // divides by it.
            sz[i * 2] = t.loaded && t.obj.width ? t.obj.width : 1.0f;
            sz[i * 2 + 1] = t.loaded && t.obj.height ? t.obj.height : 1.0f;
        }
        if (Changed(c.texSize, sz)) glUniform2fv(u.texSize, 8, sz);
    }
    if (u.indMtx >= 0) {
        // the hardware keeps the entries in 1.10 fixed point
        f32 im[21];
        // An entry of 0.3 becomes 307 / 1024, about 0.2998. The scale is a power of two and
        // travels in the last three places.
        for (int i = 0; i < 3; ++i) {
            for (int r = 0; r < 2; ++r)
                for (int k = 0; k < 3; ++k)
                    im[i * 6 + r * 3 + k] = std::round(s.indMtx[i].m[r][k] * 1024.0f) / 1024.0f;
            im[18 + i] = std::ldexp(1.0f, s.indMtx[i].scaleExp);
        }
        if (Changed(c.ind, im)) {
            glUniform3fv(u.indMtx, 6, im);
            if (u.indScale >= 0) glUniform1fv(u.indScale, 3, im + 18);
        }
    }
    const GLint aref[2] = {s.alphaRef0, s.alphaRef1};
    if (u.alphaRef >= 0 && Changed(c.alphaRef, aref)) glUniform2iv(u.alphaRef, 1, aref);
    if (u.fog >= 0) {
        f32 n = s.fogNear, f = s.fogFar, st = s.fogStart, en = s.fogEnd;
        // Equal ends would divide by zero; the tiny range turns the fog into a sharp step instead.
        f32 range = en - st != 0 ? en - st : 1e-6f;
        f32 depth = f - n != 0 ? f - n : 1e-6f;
        f32 fog[7] = {0, 0, 0, 0, s.fogColor.r / 255.0f, s.fogColor.g / 255.0f, s.fogColor.b / 255.0f};
        // The orthographic case needs only a factor and an offset. The perspective case rebuilds
        // eye distance as (f * n / depth) / (f / depth - vDepth): with near 1 and far 2 that is 2
        // / (2 - 0) = 1 at the near plane and 2 / (2 - 1) = 2 at the far one.
        if (s.fogType & 8)
            fog[0] = depth / range, fog[2] = (st - n) / range;
        else
            fog[0] = f * n / (depth * range), fog[1] = f / depth, fog[2] = st / range;
        if (Changed(c.fog, fog)) {
            glUniform4fv(u.fog, 1, fog);
            glUniform3fv(u.fogColor, 1, fog + 4);
        }
    }
    // Done at each use, even when the program has not changed, since the textures can change
    // without it.
    for (u32 m = 0; m < 8; ++m)
        if (p->mapsUsed & (1u << m)) GXTexture_Bind(m, s.texMaps[m]);
}

void GXShader_Forget() {
    // The next GXShader_Use then binds its program even if it was the last one used. The cached
    // uniform values stay valid, because they live in the program and not in the binding.
    sCurrent = nullptr;
}
