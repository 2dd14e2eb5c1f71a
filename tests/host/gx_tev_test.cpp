// The texture environment: every colour and alpha input, the operations with bias, scale and
// clamp, the compare operations, konstant selections, swap tables, the signed registers, two
// chained stages and an indirect offset. Expectations come from the TEV formula
// out = (d +/- ((1 - c) a + c b) + bias) x scale, with a, b and c taken as 8-bit values.
#include <algorithm>
#include <cmath>
#include <functional>

#include "host/os/call_log.h"
#include "tests/host/gx_tex_fixture.h"

namespace {
// These constants are both what the stages are fed and what the expected numbers are worked from.
// kRas is the vertex colour Run draws with, kTex fills the whole texture, and the others are
// loaded into registers by SetUp. Several tests write out results derived from them, so a changed
// value must be followed through to those tables.
constexpr Rgba kRas{200, 100, 50, 180};
constexpr Rgba kTex{40, 220, 128, 90};
constexpr Rgba kC0{10, 20, 30, 40};
constexpr Rgba kC1{255, 128, 0, 200};
constexpr Rgba kC2{60, 70, 80, 96};
constexpr Rgba kPrev{5, 6, 7, 8};
// KonstantSelections repeats these numbers literally, for example 111 for the green of kK[2], so
// the two must change together.
constexpr Rgba kK[4] = {{11, 22, 33, 44}, {55, 66, 77, 88}, {99, 111, 122, 133}, {144, 155, 166, 177}};

// The casts keep only the low eight bits, so channels must lie in 0..255: -90 would arrive as 166.
// Negative register values are set with GXSetTevColorS10 instead.
GXColor Gx(Rgba c) {
    return {(u8)c.r, (u8)c.g, (u8)c.b, (u8)c.a};
}

// Reference model of one TEV channel.
double Tev(int a, int b, int c, int d, bool sub, int bias, double scale, bool clamp) {
    // Only a, b and c lose their upper bits; d keeps its sign and full size. A register holding
    // -90 therefore counts as 166 when blended but as -90 when added.
    a &= 255, b &= 255, c &= 255;
    // Dividing by 255 makes the ends exact: c = 0 gives a alone and c = 255 gives b alone.
    double lerp = a * (1 - c / 255.0) + b * (c / 255.0);
    // Subtraction negates the blend but not the bias, and the scale is applied after both. With a
    // = 10, b = c = 0, d = 40, bias 128 and scale 2, this gives (40 - 10 + 128) x 2 = 316, which
    // the clamp cuts to 255.
    double v = (sub ? d - lerp : d + lerp) + bias;
    v *= scale;
    // Without the clamp a result is still held to the range of a signed 11-bit register,
    // -1024..1023.
    return clamp ? std::clamp(v, 0.0, 255.0) : std::clamp(v, -1024.0, 1023.0);
}

// A test describes stages 0 to n-1 with Stage, adjusts single settings afterwards if it needs to,
// then calls Run(n) for the resulting colour and alpha. Settings live in the global GX state and
// stay between calls. Run also takes over stage n, so a test that wants that stage later has to
// set it up again.
class GxTev : public GxTexTest {
  protected:
    // The base set-up goes first because it provides the texture coordinate generator that the
    // draws here depend on. The swap table test also calls this by hand after resetting the state.
    void SetUp() override {
        GxTexTest::SetUp();
        // a 4x4 texture of one colour in map 0; registers and konstants as above
        GxImage img = MakeImage(4, 4, [](u32, u32) { return kTex; });
        // The encoded bytes are a temporary, but LoadTexture copies them into storage that lives
        // as long as the test, so the texture object's pointer stays valid.
        LoadTexture(GxTextureWriter_Encode(img, GX_TF_RGBA8), 4, 4, GX_TF_RGBA8);
        // The previous-result register gets a known value too: a first stage that reads it sees
        // kPrev, and so does the output when no stage writes it.
        GXSetTevColor(GX_TEVPREV, Gx(kPrev));
        GXSetTevColor(GX_TEVREG0, Gx(kC0));
        GXSetTevColor(GX_TEVREG1, Gx(kC1));
        GXSetTevColor(GX_TEVREG2, Gx(kC2));
        for (u32 k = 0; k < 4; ++k)
            GXSetTevKColor((GXTevKColorID)k, Gx(kK[k]));
    }

    // One stage: colour and alpha inputs and operations into the previous-result register.
    void Stage(GXTevStageID st, const GXTevColorArg (&c)[4], const GXTevAlphaArg (&a)[4],
               GXTevOp op = GX_TEV_ADD, GXTevBias bias = GX_TB_ZERO, GXTevScale scale = GX_CS_SCALE_1,
               bool clamp = true, GXTevRegID out = GX_TEVPREV) {
        // Texture and vertex colour are both bound whatever the inputs select, so any input can be
        // chosen without further set-up. Konstant selections and swap modes are not touched here
        // and keep what an earlier call gave them.
        GXSetTevOrder(st, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevColorIn(st, c[0], c[1], c[2], c[3]);
        GXSetTevAlphaIn(st, a[0], a[1], a[2], a[3]);
        // Colour and alpha share one operation, bias, scale, clamp and output register. A test
        // that needs them to differ overrides one after calling Stage, since calling it later
        // would undo the override.
        GXSetTevColorOp(st, op, bias, scale, clamp, out);
        GXSetTevAlphaOp(st, op, bias, scale, clamp, out);
    }

    // Draws with stages 0 .. n-1 as set; answers the colour, and the alpha read through one more
    // stage that copies the previous alpha into the colour.
    Rgba Run(u32 n) {
        GXSetNumTevStages((u8)n);
        TexRect(0, 0, 32, 32, 0, 0, 1, 1, Gx(kRas));
        // The whole rectangle has one colour, so one pixel from its middle stands for all of it.
        // The alpha read here is replaced below.
        Rgba c = Pixel(16, 16);
        // The extra stage takes the slot after the last one used, so n can be at most 15 of the 16
        // stages. Whatever was set in that slot is overwritten.
        GXTevStageID last = (GXTevStageID)n;
        GXSetTevOrder(last, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        // With a, b and c zero, the output is d, and GX_CC_APREV puts the previous alpha in red,
        // green and blue alike. It reads the previous-result register, so an alpha written
        // elsewhere does not show up here.
        GXSetTevColorIn(last, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_APREV);
        GXSetTevAlphaIn(last, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        // This stage clamps, so an alpha that earlier stages left above 255 or below 0 is read as
        // 255 or 0.
        GXSetTevColorOp(last, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
        GXSetTevAlphaOp(last, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
        GXSetNumTevStages((u8)(n + 1));
        // The same rectangle is drawn again over the same pixels, now with the alpha as its
        // colour, so the red read back is the alpha wanted.
        TexRect(0, 0, 32, 32, 0, 0, 1, 1, Gx(kRas));
        c.a = Pixel(16, 16).r;
        return c;
    }
};

TEST_F(GxTev, EveryInputReachesTheOutput) {
    struct In {
        GXTevColorArg c;
        Rgba want;
    };
    // An alpha selected as a colour input spreads over all three channels. The 0 is a filler, as
    // the colour loop compares with alpha forced to 0 on both sides.
    auto rep = [](int v) { return Rgba{v, v, v, 0}; };
    const In colours[] = {
        {GX_CC_CPREV, kPrev},  {GX_CC_APREV, rep(kPrev.a)}, {GX_CC_C0, kC0},      {GX_CC_A0, rep(kC0.a)},
        {GX_CC_C1, kC1},       {GX_CC_A1, rep(kC1.a)},      {GX_CC_C2, kC2},      {GX_CC_A2, rep(kC2.a)},
        {GX_CC_TEXC, kTex},    {GX_CC_TEXA, rep(kTex.a)},   {GX_CC_RASC, kRas},   {GX_CC_RASA, rep(kRas.a)},
        {GX_CC_ONE, rep(255)}, {GX_CC_HALF, rep(128)},      {GX_CC_ZERO, rep(0)},
    };
    for (const In& in : colours) {
        // Each input is tried as d with the other three at zero, which reduces the formula to out
        // = d and leaves the input itself to compare.
        Stage(GX_TEVSTAGE0, {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, in.c},
              {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO});
        Rgba got = Run(1);
        EXPECT_TRUE(Near({got.r, got.g, got.b, 0}, {in.want.r, in.want.g, in.want.b, 0}, 1))
            << "colour input " << in.c;
    }
    struct AIn {
        GXTevAlphaArg a;
        int want;
    };
    const AIn alphas[] = {{GX_CA_APREV, kPrev.a}, {GX_CA_A0, kC0.a},    {GX_CA_A1, kC1.a}, {GX_CA_A2, kC2.a},
                          {GX_CA_TEXA, kTex.a},   {GX_CA_RASA, kRas.a}, {GX_CA_ZERO, 0}};
    for (const AIn& in : alphas) {
        Stage(GX_TEVSTAGE0, {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO},
              {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, in.a});
        EXPECT_NEAR(Run(1).a, in.want, 1) << "alpha input " << in.a;
    }
}

TEST_F(GxTev, OperationsWithBiasScaleAndClamp) {
    struct Case {
        GXTevOp op;
        GXTevBias bias;
        GXTevScale scale;
        GXTevColorArg a, b, c, d;
        GXTevAlphaArg aa, ab, ac, ad;
    };
    // The expected values are computed by Tev from the same arguments. For red in the first row:
    // 40 x (1 - 10/255) + 200 x 10/255 + 60 = 106.3, so 106.
    const Case cases[] = {
        // lerp between texture and rasterised colour by C0 / A0, plus C2
        {GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_CC_TEXC, GX_CC_RASC, GX_CC_C0, GX_CC_C2, GX_CA_TEXA,
         GX_CA_RASA, GX_CA_A0, GX_CA_A2},
        {GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_CC_RASC, GX_CC_TEXC, GX_CC_HALF, GX_CC_ZERO, GX_CA_RASA,
         GX_CA_TEXA, GX_CA_A1, GX_CA_ZERO},
        // modulate
        {GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_ZERO,
         GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO},
        {GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_CA_ZERO,
         GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA},
        {GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_CC_C2, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_CA_A2,
         GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA},
        {GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_1, GX_CC_C0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, GX_CA_A0,
         GX_CA_ZERO, GX_CA_ZERO, GX_CA_A2},
        {GX_TEV_ADD, GX_TB_SUBHALF, GX_CS_SCALE_1, GX_CC_C0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_CA_A0,
         GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA},
        {GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_CC_C0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, GX_CA_A0,
         GX_CA_ZERO, GX_CA_ZERO, GX_CA_A2},
        {GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_4, GX_CC_C0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0, GX_CA_A0,
         GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO},
        {GX_TEV_ADD, GX_TB_ZERO, GX_CS_DIVIDE_2, GX_CC_RASC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, GX_CA_RASA,
         GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA},
        {GX_TEV_SUB, GX_TB_ADDHALF, GX_CS_SCALE_2, GX_CC_C0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, GX_CA_A0,
         GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA},
    };
    // The index is the argument's enum value: each source takes two places, colour at the even one
    // and alpha at the odd one. Entries 12 to 15 are null, so the constant inputs must be answered
    // before the lookup, and a case using GX_CC_KONST would need a branch of its own.
    const Rgba* regs[16] = {&kPrev, &kPrev, &kC0, &kC0, &kC1, &kC1, &kC2, &kC2, &kTex, &kTex, &kRas, &kRas};
    auto colourOf = [&](GXTevColorArg arg, int ch) {
        if (arg == GX_CC_ONE) return 255;
        if (arg == GX_CC_HALF) return 128;
        if (arg == GX_CC_ZERO) return 0;
        const Rgba& r = *regs[arg];
        int v[4] = {r.r, r.g, r.b, r.a};
        // An odd argument gives the alpha for every channel: GX_CC_A0 is 3, which finds kC0 and
        // answers 40 whichever channel is asked for.
        return (arg & 1) ? r.a : v[ch];
    };
    auto alphaOf = [&](GXTevAlphaArg arg) {
        // Alpha arguments have one value per source, so this table has no pairs. Zero lies outside
        // it and is tested first.
        const Rgba* a[6] = {&kPrev, &kC0, &kC1, &kC2, &kTex, &kRas};
        return arg == GX_CA_ZERO ? 0 : a[arg]->a;
    };
    for (const Case& c : cases) {
        Stage(GX_TEVSTAGE0, {c.a, c.b, c.c, c.d}, {c.aa, c.ab, c.ac, c.ad}, c.op, c.bias, c.scale);
        Rgba got = Run(1);
        const int bias = c.bias == GX_TB_ADDHALF ? 128 : c.bias == GX_TB_SUBHALF ? -128 : 0;
        // Indexed by the GXTevScale value, whose order is 1, 2, 4 and then a half.
        const double scale[4] = {1, 2, 4, 0.5};
        bool sub = c.op == GX_TEV_SUB;
        int want[4];
        // The model works in fractions and is rounded once at the end, while the comparison below
        // allows 2 either way. In the halving row, red is (200 + 40) / 2 = 120.
        for (int ch = 0; ch < 3; ++ch)
            want[ch] = (int)std::lround(Tev(colourOf(c.a, ch), colourOf(c.b, ch), colourOf(c.c, ch),
                                            colourOf(c.d, ch), sub, bias, scale[c.scale], true));
        want[3] = (int)std::lround(
            Tev(alphaOf(c.aa), alphaOf(c.ab), alphaOf(c.ac), alphaOf(c.ad), sub, bias, scale[c.scale], true));
        EXPECT_TRUE(Near(got, {want[0], want[1], want[2], want[3]}, 2))
            << "op " << c.op << " bias " << c.bias << " scale " << c.scale << " inputs " << c.a << "," << c.b
            << "," << c.c << "," << c.d;
    }
}

// An unclamped stage keeps negative and large values for the next one; a clamped stage does not.
TEST_F(GxTev, UnclampedStageCarriesSignedValuesToTheNext) {
    for (bool clamp : {true, false}) {
        // stage 0: C0 - RAS = (10 - 200, 20 - 100, 30 - 50); alpha: A1 + RASA = 380
        Stage(GX_TEVSTAGE0, {GX_CC_RASC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0},
              {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A1}, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, clamp);
        // Stage has just set subtraction for alpha as well. This puts addition back for alpha
        // alone, so that 200 + 180 runs past 255 while the colours go below zero.
        GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, clamp, GX_TEVPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A1);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_RASA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A1);
        // stage 1: previous + 200 (colour), previous - 300 (alpha: - RASA - 120)
        Stage(GX_TEVSTAGE1, {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV},
              {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV});
        // Adding the vertex colour back shows what stage 0 passed on. For red, -190 + 200 = 10 if
        // the sign survived, and 0 + 200 = 200 if it was clamped.
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_RASC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_RASA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        // Only the alpha operation changes; the colour keeps Stage's addition. This stage clamps
        // in both rounds, so 255 - 180 - 128 = -53 comes out as 0.
        GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_SUB, GX_TB_SUBHALF, GX_CS_SCALE_1, 1, GX_TEVPREV);
        Rgba got = Run(2);
        if (clamp) { // (0, 0, 0) + ras; alpha 255 - 180 - 128 -> 0
            EXPECT_TRUE(Near(got, {200, 100, 50, 0}, 1));
        } else { // (-190, -80, -20) + ras; alpha 380 - 180 - 128 = 72
            EXPECT_TRUE(Near(got, {10, 20, 30, 72}, 1));
        }
    }
}

// Signed registers: as d they add their sign; as a, b or c only their low 8 bits count.
TEST_F(GxTev, SignedRegistersAsAddendAndAsEightBitInput) {
    GXSetTevColorS10(GX_TEVREG0, {-90, 0, -114, 135});
    // The register is read as d, where its sign counts. The stage is unclamped, so red leaves it
    // as -50 and only becomes 0 in the final output.
    Stage(GX_TEVSTAGE0, {GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0},
          {GX_CA_TEXA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, false);
    // (40 - 90, 220 + 0, 128 - 114), alpha 90 + 135; the final output clamps
    EXPECT_TRUE(Near(Run(1), {0, 220, 14, 225}, 1));
    // The same register is now read as a, where only the low eight bits count: -90 becomes 166,
    // -114 becomes 142, and 135 is unchanged.
    Stage(GX_TEVSTAGE0, {GX_CC_C0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO},
          {GX_CA_A0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO});
    EXPECT_TRUE(Near(Run(1), {166, 0, 142, 135}, 1));
    // out-of-range values are limited to the register's 11 bits
    GXSetTevColorS10(GX_TEVREG0, {2000, -2000, 0, 0});
    // Halving tells limiting from wrapping. Limited to 1023, red still gives 255 after the
    // division; wrapped to 11 bits, 2000 would be -48 and give 0, and -2000 would be 48 and give
    // 24.
    Stage(GX_TEVSTAGE0, {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0},
          {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_DIVIDE_2, true);
    EXPECT_TRUE(Near(Run(1), {255, 0, 0, 0}, 1));
}

// A comparison adds c to d where it holds and leaves d alone where it fails, so each channel has
// just two possible results.
TEST_F(GxTev, CompareOperations) {
    struct Case {
        GXTevOp op;
        Rgba a, b; // C1 and C2
        Rgba want; // d = C0 (10, 20, 30, 40), c = TEX (40, 220, 128, 90)
    };
    const Rgba t = kTex, d = kC0;
    // Gives the expected colour from which channels passed. All four passing gives (50, 240, 158,
    // 130); none gives C0 itself.
    auto plus = [&](bool r, bool g, bool b, bool a) {
        return Rgba{d.r + (r ? t.r : 0), d.g + (g ? t.g : 0), std::min(255, d.b + (b ? t.b : 0)),
                    d.a + (a ? t.a : 0)};
    };
    // Some rows differ only because of byte order. In the BGR24 row, blue 5 alone is 327680, while
    // 4, 255, 255 is 327679, so the comparison holds by one. In the first GR16 row, 200 x 256 + 10
    // beats 100 x 256 + 20 although its red is smaller.
    const Case cases[] = {
        // R8: red only decides for every channel; alpha compares the colour inputs' red too
        {GX_TEV_COMP_R8_GT, {11, 0, 0, 0}, {10, 99, 99, 99}, plus(1, 1, 1, 1)},
        {GX_TEV_COMP_R8_GT, {10, 99, 0, 0}, {10, 0, 0, 0}, plus(0, 0, 0, 0)},
        {GX_TEV_COMP_R8_EQ, {10, 1, 2, 3}, {10, 4, 5, 6}, plus(1, 1, 1, 1)},
        // GR16: green is the high byte
        {GX_TEV_COMP_GR16_GT, {10, 200, 0, 0}, {20, 100, 0, 0}, plus(1, 1, 1, 1)},
        {GX_TEV_COMP_GR16_GT, {20, 100, 0, 0}, {10, 200, 0, 0}, plus(0, 0, 0, 0)},
        {GX_TEV_COMP_GR16_EQ, {20, 100, 7, 0}, {20, 100, 9, 0}, plus(1, 1, 1, 1)},
        // BGR24: blue is the high byte
        {GX_TEV_COMP_BGR24_GT, {0, 0, 5, 0}, {255, 255, 4, 0}, plus(1, 1, 1, 1)},
        {GX_TEV_COMP_BGR24_EQ, {1, 2, 3, 0}, {1, 2, 4, 0}, plus(0, 0, 0, 0)},
        // RGB8 per channel; A8 compares the alphas
        {GX_TEV_COMP_RGB8_GT, {5, 50, 9, 70}, {4, 60, 9, 60}, plus(1, 0, 0, 1)},
        {GX_TEV_COMP_RGB8_EQ, {5, 50, 9, 70}, {4, 50, 9, 60}, plus(0, 1, 1, 0)},
    };
    for (const Case& c : cases) {
        // Both compared registers are rewritten for every case, so nothing carries over. C0 and
        // the texture stay as SetUp left them.
        GXSetTevColor(GX_TEVREG1, Gx(c.a));
        GXSetTevColor(GX_TEVREG2, Gx(c.b));
        // One operation serves colour and alpha: the per-channel RGB8 comparison has the same enum
        // value as the A8 one, which is why alpha is judged by the alphas in the last two rows.
        Stage(GX_TEVSTAGE0, {GX_CC_C1, GX_CC_C2, GX_CC_TEXC, GX_CC_C0},
              {GX_CA_A1, GX_CA_A2, GX_CA_TEXA, GX_CA_A0}, c.op);
        EXPECT_TRUE(Near(Run(1), c.want, 1))
            << "op " << c.op << " a " << c.a.r << "," << c.a.g << "," << c.a.b;
    }
}

TEST_F(GxTev, KonstantSelections) {
    struct Case {
        GXTevKColorSel kc;
        GXTevKAlphaSel ka;
        Rgba want;
    };
    // The fractions of 255 are written rounded down: 7/8 is 223.1 and gives 223, 1/8 is 31.9 and
    // gives 31. A selection of one konstant channel is repeated over red, green and blue.
    const Case cases[] = {
        {GX_TEV_KCSEL_1, GX_TEV_KASEL_1, {255, 255, 255, 255}},
        {GX_TEV_KCSEL_7_8, GX_TEV_KASEL_7_8, {223, 223, 223, 223}},
        {GX_TEV_KCSEL_3_4, GX_TEV_KASEL_5_8, {191, 191, 191, 159}},
        {GX_TEV_KCSEL_1_2, GX_TEV_KASEL_3_8, {127, 127, 127, 95}},
        {GX_TEV_KCSEL_1_4, GX_TEV_KASEL_1_8, {63, 63, 63, 31}},
        {GX_TEV_KCSEL_K0, GX_TEV_KASEL_K0_A, {11, 22, 33, 44}},
        {GX_TEV_KCSEL_K3, GX_TEV_KASEL_K3_R, {144, 155, 166, 144}},
        {GX_TEV_KCSEL_K1_R, GX_TEV_KASEL_K2_G, {55, 55, 55, 111}},
        {GX_TEV_KCSEL_K2_G, GX_TEV_KASEL_K1_B, {111, 111, 111, 77}},
        {GX_TEV_KCSEL_K3_B, GX_TEV_KASEL_K0_R, {166, 166, 166, 11}},
        {GX_TEV_KCSEL_K2_A, GX_TEV_KASEL_K3_A, {133, 133, 133, 177}},
    };
    for (const Case& c : cases) {
        Stage(GX_TEVSTAGE0, {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST},
              {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST});
        // Stage does not set the selections, so each case sets both before drawing.
        GXSetTevKColorSel(GX_TEVSTAGE0, c.kc);
        GXSetTevKAlphaSel(GX_TEVSTAGE0, c.ka);
        EXPECT_TRUE(Near(Run(1), c.want, 1)) << "selections " << c.kc << "," << c.ka;
    }
}

TEST_F(GxTev, SwapTablesReorderTextureAndRasterisedChannels) {
    // Each table names the source channel for red, green, blue and alpha in turn. Table 1 swaps
    // red and blue, turning the texture's (40, 220, 128, 90) into (128, 220, 40, 90).
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_BLUE, GX_CH_GREEN, GX_CH_RED, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_GREEN, GX_CH_RED);
    // texture through table 1, then rasterised colour through table 2
    Stage(GX_TEVSTAGE0, {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC},
          {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA});
    // The first table applies to the vertex colour and the second to the texture. Both are given
    // each time because the stage keeps its swap mode.
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP1);
    EXPECT_TRUE(Near(Run(1), {kTex.b, kTex.g, kTex.r, kTex.a}, 1));
    Stage(GX_TEVSTAGE0, {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC},
          {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA});
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP2, GX_TEV_SWAP0);
    EXPECT_TRUE(Near(Run(1), {kRas.a, kRas.a, kRas.g, kRas.r}, 1));
    // the start-up tables 1..3 spread red, green and blue
    GXHost_ResetState();
    // After the reset, the texture and registers have to be loaded again before anything can be
    // drawn with them.
    SetUp();
    Stage(GX_TEVSTAGE0, {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC},
          {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA});
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP2);
    EXPECT_TRUE(Near(Run(1), {kTex.g, kTex.g, kTex.g, kTex.a}, 1));
}

// Stage 0 writes REG0 (colour) and REG1 (alpha); stage 1 reads them, and the shortcuts of
// GXSetTevOp give their usual combinations.
TEST_F(GxTev, TwoStagesChainThroughRegistersAndShortcuts) {
    Stage(GX_TEVSTAGE0, {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO},
          {GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO});
    // Stage sends both results to the previous-result register, so the separate destinations have
    // to be set after it. REG0's alpha and REG1's colour keep their values from SetUp.
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVREG0);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVREG1);
    Stage(GX_TEVSTAGE1, {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0},
          {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A1});
    // With a and d zero the formula leaves b x c, here texture times vertex colour. Integer
    // division cuts the fraction: 40 x 200 / 255 gives 31.
    Rgba m{kTex.r * kRas.r / 255, kTex.g * kRas.g / 255, kTex.b * kRas.b / 255, kTex.a * kRas.a / 255};
    EXPECT_TRUE(Near(Run(2), m, 2));
    // the previous-result register keeps its value when no stage writes it
    Stage(GX_TEVSTAGE1, {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0},
          {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A1}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true,
          GX_TEVREG2);
    // Run's extra stage finds the untouched register as well, so the alpha comes back as 8.
    EXPECT_TRUE(Near(Run(2), kPrev, 1));

    struct Mode {
        GXTevMode mode;
        Rgba want;
    };
    // Blends in whole numbers, cutting the fraction. Decal red is (200 x 165 + 40 x 90) / 255 =
    // 143.
    auto mix = [](int a, int b, int t) { return (a * (255 - t) + b * t) / 255; };
    const Mode modes[] = {
        {GX_MODULATE, m},
        {GX_REPLACE, kTex},
        {GX_PASSCLR, kRas},
        {GX_DECAL,
         {mix(kRas.r, kTex.r, kTex.a), mix(kRas.g, kTex.g, kTex.a), mix(kRas.b, kTex.b, kTex.a), kRas.a}},
        {GX_BLEND, {mix(kRas.r, 255, kTex.r), mix(kRas.g, 255, kTex.g), mix(kRas.b, 255, kTex.b), m.a}},
    };
    for (const Mode& md : modes) {
        // The shortcut replaces the inputs and operations of stage 0 and sends its output back to
        // the previous-result register, which this test had redirected. The texture and colour
        // binding from Stage stays in force.
        GXSetTevOp(GX_TEVSTAGE0, md.mode);
        EXPECT_TRUE(Near(Run(1), md.want, 2)) << "mode " << md.mode;
    }
}
} // namespace

namespace {
// An indirect stage offsets the lookup of stage 0 by M (s, t, u) 2^e texels, with (s, t, u) the
// indirect texture's alpha, blue and green: the heat-haze set-up (bias on s, t and u) and a plain
// scaled matrix.
TEST_F(GxTexTest, IndirectStageOffsetsTheLookup) {
    // Each texel's colour holds its own position, so a pixel read back tells which texel was
    // sampled: (5, 7) is (88, 120).
    GxImage img = MakeImage(16, 16, [](u32 x, u32 y) {
        return Rgba{(int)(16 * x + 8), (int)(16 * y + 8), 0, 255};
    });
    LoadTexture(GxTextureWriter_Encode(img, GX_TF_RGBA8), 16, 16, GX_TF_RGBA8);
    GXSetNumTexGens(2);
    // The second coordinate is generated from the same vertex data as the first, since TexRect
    // sends only one.
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumIndStages(1);
    GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
    GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
    struct Case {
        Rgba ind; // IA8 texel: intensity in r, g, b; alpha
        f32 m[2][3];
        s8 exp;
        GXIndTexBiasSel bias;
        int dx, dy; // expected offset in texels
    };
    // The bias takes 128 from s, t and u before the matrix, and the exponent then divides by 16 or
    // 4. The leftover 0.006 of a texel is too small to reach the next one when sampling at texel
    // centres.
    const Case cases[] = {
        // s = 0 - 128, t = u = 32 - 128: ((128 - 95.9) / 16, (96 - 95.9) / 16) = (2.006, 0.006)
        {{32, 32, 32, 0}, {{-1.0f, 0, 0.999f}, {0, -1.0f, 0.999f}}, -4, GX_ITB_STU, 2, 0},
        // (0.5 x 16, 0.25 x 32) / 4
        {{32, 32, 32, 16}, {{0.5f, 0, 0}, {0, 0, 0.25f}}, -2, GX_ITB_NONE, 2, 2},
    };
    for (const Case& c : cases) {
        GxImage ind = MakeImage(4, 4, [&](u32, u32) { return c.ind; });
        // The indirect image has one colour throughout, so every pixel gets the same offset
        // wherever its lookup lands.
        LoadTexture(GxTextureWriter_Encode(ind, GX_TF_IA8), 4, 4, GX_TF_IA8, GX_TEXMAP1, GX_REPEAT,
                    GX_REPEAT);
        GXSetIndTexMtx(GX_ITM_0, c.m, c.exp);
        GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, c.bias, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, 0,
                         0, GX_ITBA_OFF);
        // Sixteen texels across 256 pixels makes each texel 16 pixels wide, with its centre near
        // pixel 16x + 8, where the checks below read.
        TexRect(0, 0, 256, 256, 0, 0, 1, 1);
        for (int x : {0, 5, 12})
            for (int y : {0, 7, 12}) {
                // The limit of 15 matches the clamped wrap of map 0. An offset of 2 from texel 5
                // lands on 7, which reads as 16 x 7 + 8 = 120.
                int sx = std::min(x + c.dx, 15), sy = std::min(y + c.dy, 15);
                EXPECT_TRUE(Near(Pixel(x * 16 + 8, y * 16 + 8), {16 * sx + 8, 16 * sy + 8, 0, 255}, 1))
                    << "exp " << (int)c.exp << " texel " << x << "," << y;
            }
    }
    // back to a direct lookup
    GXSetTevDirect(GX_TEVSTAGE0);
    TexRect(0, 0, 256, 256, 0, 0, 1, 1);
    EXPECT_TRUE(Near(Pixel(5 * 16 + 8, 7 * 16 + 8), {88, 120, 0, 255}, 1));
}
} // namespace

namespace {
TEST(GxTevState, SettersAreLoggedAndBadArgumentsReported) {
    GXHost_ResetState();
    HostCallLog_Enable(true);
    // Throws away entries left from before, so the exact comparison below sees only the calls made
    // from here on.
    HostCallLog_Take();
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD2, GX_TEXMAP3, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE1, GX_MODULATE);
    GXSetTexCoordGen(GX_TEXCOORD2, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX8);
    GXSetTevColorS10(GX_TEVREG0, {-90, 0, -114, 135});
    GXTexObj obj;
    GXInitTexObj(&obj, nullptr, 400, 400, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, 0);
    GXLoadTexObj(&obj, GX_TEXMAP6);
    std::vector<std::string> log = HostCallLog_Take();
    HostCallLog_Enable(false);
    // The log holds enum values, and GXSetTexCoordGen appears under GXSetTexCoordGen2 with two
    // further arguments, 0 and 125.
    const std::vector<std::string> want = {"GXSetTevOrder(1,2,3,4)",
                                           "GXSetTevOp(1,0)",
                                           "GXSetTexCoordGen2(2,0,0,54,0,125)",
                                           "GXSetTevColorS10(1,-90,0,-114,135)",
                                           "GXInitTexObj(400x400,6,0,0,0)",
                                           "GXLoadTexObj(6,400x400,6)"};
    EXPECT_EQ(log, want);

    // The hook is a plain function pointer, so its lambda cannot capture; a static string can be
    // used without capturing. It outlives the test and is therefore cleared before use.
    static std::string reports;
    reports.clear();
    OSHost_SetReportHook([](const char* t) { reports += t; });
    // Stage 16, map 8 and palette slot 20 are each one past the last valid value, and the light
    // call joins two light bits where one is expected.
    GXSetTevOrder((GXTevStageID)16, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXLoadLightObjImm(nullptr, (GXLightID)(GX_LIGHT0 | GX_LIGHT1));
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, 99, 0, GX_PTIDENTITY);
    GXLoadTexObj(&obj, (GXTexMapID)8);
    GXTlutObj tlut;
    GXInitTlutObj(&tlut, nullptr, GX_TL_IA8, 16);
    GXLoadTlut(&tlut, 20);
    OSHost_SetReportHook(nullptr);
    // Only the function names are looked for, so the wording of the reports may change freely.
    for (const char* fn :
         {"GXSetTevOrder", "GXLoadLightObjImm", "GXSetTexCoordGen2", "GXLoadTexObj", "GXLoadTlut"})
        EXPECT_NE(reports.find(fn), std::string::npos) << fn;
}

// A map loaded with an object that has no image samples white, with a report.
TEST_F(GxTexTest, TextureWithoutImageSamplesWhite) {
    static std::string reports;
    reports.clear();
    OSHost_SetReportHook([](const char* t) { reports += t; });
    GXTexObj obj;
    GXInitTexObj(&obj, nullptr, 16, 16, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, 0);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    // White times the vertex colour leaves the vertex colour, so (10, 20, 30) coming back shows
    // that white was sampled. The hook covers both the load and this draw.
    TexRect(0, 0, 16, 16, 0, 0, 1, 1, {10, 20, 30, 255});
    OSHost_SetReportHook(nullptr);
    EXPECT_TRUE(Near(Pixel(8, 8), {10, 20, 30, 255}, 1));
    EXPECT_NE(reports.find("no usable image"), std::string::npos);
}
} // namespace
