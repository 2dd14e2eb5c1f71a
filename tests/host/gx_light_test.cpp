// Colour channels and lights: per-vertex lighting with the diffuse functions, spot and distance
// attenuation and specular attenuation, compared with the formulas
// colour = material x clamp(ambient + sum of light colour x diffuse x attenuation), evaluated at
// the vertices and interpolated to the pixel as the rasteriser does.
#include <cmath>
#include <functional>

#include "tests/host/gx_fixture.h"

namespace {
struct V3 {
    f64 x, y, z;
};
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
f64 Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Norm(V3 a) {
    f64 l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// Light value (0..1 per channel) at an eye-space position and normal.
using LightFn = std::function<f64(V3 pos, V3 nrm, int ch)>;

class GxLight : public GxTest {
  protected:
    void SetUp() override {
        GxTest::SetUp();
        GXSetChanCtrl(GX_ALPHA0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
        GXSetChanMatColor(GX_COLOR0A0, {255, 255, 255, 255});
    }

    // A 4x4 quad at (x, y) in the z = 0 plane (eye space = pixels) with one normal for all corners.
    void Quad(f32 x, f32 y, V3 n) {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
        const f32 c[4][2] = {{x, y}, {x + 4, y}, {x + 4, y + 4}, {x, y + 4}};
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (auto& p : c) {
            GXPosition3f32(p[0], p[1], 0);
            GXNormal3f32((f32)n.x, (f32)n.y, (f32)n.z);
        }
        GXEnd();
    }

    // The expected channel value at pixel (x + 1, y + 1) of Quad(x, y, n): the vertex values of
    // the triangle (0, 1, 2) interpolated at the pixel centre.
    static int Expected(f32 x, f32 y, V3 n, const LightFn& f, int ch) {
        V3 p0{x, y, 0}, p1{x + 4.0, y, 0}, p2{x + 4.0, y + 4.0, 0};
        // centre (x + 1.5, y + 1.5): p0 + 0.375 (p1 - p0)... barycentric in (0, 1, 2)
        f64 u = 1.5 / 4, v = 1.5 / 4; // along x and y from p0
        f64 w1 = u - v, w2 = v, w0 = 1 - w1 - w2;
        f64 val = w0 * f(p0, n, ch) + w1 * f(p1, n, ch) + w2 * f(p2, n, ch);
        return (int)std::lround(std::clamp(val, 0.0, 1.0) * 255);
    }

    void Check(f32 x, f32 y, V3 n, const LightFn& f, bool alpha = false) {
        Rgba got = Pixel((u32)x + 1, (u32)y + 1);
        Rgba want =
            alpha ? Rgba{Expected(x, y, n, f, 3), Expected(x, y, n, f, 3), Expected(x, y, n, f, 3), 255}
                  : Rgba{Expected(x, y, n, f, 0), Expected(x, y, n, f, 1), Expected(x, y, n, f, 2), 255};
        EXPECT_TRUE(Near(got, want, 2))
            << "quad at " << x << "," << y << " normal " << n.x << "," << n.y << "," << n.z;
    }
};

const V3 kNormals[] = {{0, 0, 1}, {0.6, 0, 0.8}, {0, -0.6, 0.8}, {-0.8, 0.36, 0.48}, {1, 0, 0}, {0, 0, -1}};

TEST_F(GxLight, DiffuseWithoutAttenuation) {
    const V3 lp{300, 200, 150};
    const f64 col[3] = {200 / 255.0, 150 / 255.0, 100 / 255.0}, amb[3] = {20 / 255.0, 30 / 255.0, 40 / 255.0};
    GXLightObj lt;
    std::memset(&lt, 0, sizeof lt);
    GXInitLightPos(&lt, (f32)lp.x, (f32)lp.y, (f32)lp.z);
    GXInitLightColor(&lt, {200, 150, 100, 255});
    GXInitLightAttn(&lt, 1, 0, 0, 1, 0, 0);
    GXLoadLightObjImm(&lt, GX_LIGHT2);
    GXSetChanAmbColor(GX_COLOR0, {20, 30, 40, 255});
    GXSetChanMatColor(GX_COLOR0, {255, 128, 255, 255});
    const f64 mat[3] = {1, 128 / 255.0, 1};
    for (GXDiffuseFn df : {GX_DF_CLAMP, GX_DF_SIGN, GX_DF_NONE}) {
        GXSetChanCtrl(GX_COLOR0, 1, GX_SRC_REG, GX_SRC_REG, GX_LIGHT2, df, GX_AF_NONE);
        LightFn f = [&](V3 p, V3 n, int ch) {
            f64 nl = Dot(n, Norm(lp - p));
            f64 d = df == GX_DF_NONE ? 1 : df == GX_DF_SIGN ? nl : std::max(nl, 0.0);
            return mat[ch] * std::clamp(amb[ch] + col[ch] * d, 0.0, 1.0);
        };
        Clear({0, 0, 0, 255});
        f32 x = 40;
        for (V3 n : kNormals) {
            for (f32 y : {20.0f, 200.0f, 420.0f}) {
                Quad(x, y, n);
                Check(x, y, n, f);
            }
            x += 100;
        }
    }
    // a light outside the mask does not count; material and ambient can come from the vertex
    GXSetChanCtrl(GX_COLOR0, 1, GX_SRC_VTX, GX_SRC_VTX, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    DirectPosColor();
    Rect(10, 10, 20, 20, {100, 50, 200, 255});
    // lit = vertex x clamp(vertex): 100 x 100 / 255 ...
    EXPECT_TRUE(Near(Pixel(15, 15), {100 * 100 / 255, 50 * 50 / 255, 200 * 200 / 255, 255}, 1));
}

// A spot light looking down onto the plane from z = 200: cos angle to its axis = 200 / distance;
// the cosine spot function gives (cos - cos cutoff) / (1 - cos cutoff), the medium distance
// function 1 / (1 + 0.5 d / r + 0.5 (d / r)^2), reaching half brightness at r.
TEST_F(GxLight, SpotAndDistanceAttenuation) {
    const V3 lp{320, 240, 200};
    const f64 cutoff = 40 * 3.14159265358979 / 180;
    GXLightObj lt;
    std::memset(&lt, 0, sizeof lt);
    GXInitLightPos(&lt, (f32)lp.x, (f32)lp.y, (f32)lp.z);
    GXInitLightDir(&lt, 0, 0, -1);
    GXInitLightColor(&lt, {255, 255, 255, 255});
    GXInitLightSpot(&lt, 40, GX_SP_COS);
    GXInitLightDistAttn(&lt, 250, 0.5f, GX_DA_MEDIUM);
    GXLoadLightObjImm(&lt, GX_LIGHT5);
    GXSetChanAmbColor(GX_COLOR0, {0, 0, 0, 255});
    GXSetChanCtrl(GX_COLOR0, 1, GX_SRC_REG, GX_SRC_REG, GX_LIGHT5, GX_DF_CLAMP, GX_AF_SPOT);
    LightFn f = [&](V3 p, V3 n, int) {
        V3 l = lp - p;
        f64 d = std::sqrt(Dot(l, l));
        f64 cs = l.z / d;
        f64 spot = std::max(0.0, (cs - std::cos(cutoff)) / (1 - std::cos(cutoff)));
        f64 dist = 1 / (1 + 0.5 * d / 250 + 0.5 * (d / 250) * (d / 250));
        return std::max(Dot(n, Norm(l)), 0.0) * spot * dist;
    };
    for (f32 x : {60.0f, 200.0f, 300.0f, 318.0f, 400.0f, 470.0f})
        for (f32 y : {100.0f, 238.0f, 300.0f}) {
            Quad(x, y, {0, 0, 1});
            Check(x, y, {0, 0, 1}, f);
        }
    // outside the cone: dark
    Quad(600, 20, {0, 0, 1});
    EXPECT_TRUE(Near(Pixel(601, 21), {0, 0, 0, 255}, 0));

    // a point light as the graphics layer sets one: constant angle term, distance terms k0..k2
    GXInitLightAttn(&lt, 1.0f, 0, 0, 0.5f, 0.002f, 0.00001f);
    GXLoadLightObjImm(&lt, GX_LIGHT5);
    LightFn point = [&](V3 p, V3 n, int) {
        V3 l = lp - p;
        f64 d = std::sqrt(Dot(l, l));
        return std::max(Dot(n, Norm(l)), 0.0) / (0.5 + 0.002 * d + 0.00001 * d * d);
    };
    for (f32 x : {30.0f, 300.0f, 600.0f}) {
        Quad(x, 400, {0.6, 0, 0.8});
        Check(x, 400, {0.6, 0, 0.8}, point);
    }
}

// The specular light of the alpha channel: half-angle vector H between the direction toward the
// light and the viewer (+z); attenuation (0, 0, 1, s/2, 0, 1 - s/2) gives
// c^2 / (s/2 + (1 - s/2) c^2) with c = N.H, and 0 where the surface faces away from the light.
TEST_F(GxLight, SpecularAttenuationInTheAlphaChannel) {
    const f64 s = 16;
    V3 dir = Norm({0.3, -0.2, -1}); // the direction the light travels
    V3 toLight{-dir.x, -dir.y, -dir.z};
    V3 h = Norm({toLight.x, toLight.y, toLight.z + 1});
    GXLightObj lt;
    std::memset(&lt, 0, sizeof lt);
    GXInitSpecularDir(&lt, (f32)dir.x, (f32)dir.y, (f32)dir.z);
    GXInitLightAttn(&lt, 0, 0, 1, (f32)(s / 2), 0, (f32)(1 - s / 2));
    GXInitLightColor(&lt, {255, 255, 255, 255});
    GXLoadLightObjImm(&lt, GX_LIGHT7);
    GXSetChanAmbColor(GX_ALPHA0, {0, 0, 0, 0});
    GXSetChanMatColor(GX_ALPHA0, {255, 255, 255, 255});
    GXSetChanCtrl(GX_ALPHA0, 1, GX_SRC_REG, GX_SRC_REG, GX_LIGHT7, GX_DF_NONE, GX_AF_SPEC);
    // show the alpha channel as grey
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASA);
    LightFn f = [&](V3, V3 n, int) {
        if (Dot(n, toLight) <= 0) return 0.0;
        f64 c = std::max(Dot(n, h), 0.0);
        return c * c / (s / 2 + (1 - s / 2) * c * c);
    };
    f32 x = 20;
    for (V3 n : {V3{0, 0, 1}, Norm({0.1, -0.1, 1}), Norm({-0.15, 0.1, 1}), Norm({0.3, 0, 1}),
                 Norm({-0.3, 0, 1}), V3{0, 0, -1}, h}) {
        Quad(x, 100, n);
        Check(x, 100, n, f, true);
        x += 60;
    }
    // the brightest normal is the half-angle vector itself
    EXPECT_TRUE(Near(Pixel((u32)x - 60 + 1, 101), {255, 255, 255, 255}, 1));
}
} // namespace
