// Texture-coordinate generation: matrices from texture coordinates, positions and normals,
// 2x4 and 3x4 forms with the division by q, normalisation and post-transform matrices (a sphere
// map), and a texture projected from the camera onto a tilted plane.
#include <cmath>

#include "tests/host/gx_tex_fixture.h"

namespace {
class GxTexGen : public GxTexTest {
  protected:
    void SetUp() override {
        GxTexTest::SetUp();
        // 64x64 gradient: red = 4 x + 2, green = 4 y + 2, sampled linearly: 256 s and 256 t
        GxImage img = MakeImage(64, 64, [](u32 x, u32 y) {
            return Rgba{(int)(4 * x + 2), (int)(4 * y + 2), 0, 255};
        });
        LoadTexture(GxTextureWriter_Encode(img, GX_TF_RGBA8), 64, 64, GX_TF_RGBA8, GX_TEXMAP0, GX_CLAMP,
                    GX_CLAMP, GX_LINEAR);
    }
    static Rgba St(f64 s, f64 t) {
        auto v = [](f64 x) { return (int)std::lround(std::clamp(256 * x, 2.0, 254.0)); };
        return {v(s), v(t), 0, 255};
    }
};

// A 2x4 matrix scales and offsets TEX0: s' = 0.5 s + 0.25, t' = 2 t - 0.5.
TEST_F(GxTexGen, TextureMatrixOnTexCoords) {
    const f32 m[2][4] = {{0.5f, 0, 0, 0.25f}, {0, 2, 0, -0.5f}};
    GXLoadTexMtxImm(m, GX_TEXMTX2, GX_MTX2x4);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX2);
    TexRect(0, 0, 256, 256, 0, 0, 1, 1);
    for (u32 x : {10u, 128u, 250u})
        for (u32 y : {70u, 128u, 180u}) {
            f64 s = (x + 0.5) / 256, t = (y + 0.5) / 256;
            EXPECT_TRUE(Near(Pixel(x, y), St(0.5 * s + 0.25, 2 * t - 0.5), 2)) << x << "," << y;
        }
}

// Sphere map: the normal through a 3x4 matrix, normalised, then post-transform matrix 76
// (scale 0.5, -0.5, offset 0.5, 0.5, 1): s = 0.5 nx + 0.5, t = 0.5 - 0.5 ny per vertex.
TEST_F(GxTexGen, SphereMapFromNormals) {
    const f32 post[3][4] = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 0, 1}};
    GXLoadTexMtxImm(post, GX_PTTEXMTX4, GX_MTX3x4);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_NRM, GX_IDENTITY, 1, GX_PTTEXMTX4);
    // normals (not unit length) at the corners of a 200x200 quad
    const f32 nrm[4][3] = {
        {-1.2f, 0.6f, 1.6f}, {2.4f, 0.6f, 1.8f}, {2.4f, -0.9f, 1.8f}, {-1.2f, -0.9f, 1.6f}};
    const f32 pos[4][2] = {{0, 0}, {200, 0}, {200, 200}, {0, 200}};
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    f64 s[4], t[4];
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int i = 0; i < 4; ++i) {
        GXPosition3f32(pos[i][0], pos[i][1], 0);
        GXNormal3f32(nrm[i][0], nrm[i][1], nrm[i][2]);
        f64 len = std::sqrt(nrm[i][0] * nrm[i][0] + nrm[i][1] * nrm[i][1] + nrm[i][2] * nrm[i][2]);
        s[i] = 0.5 * nrm[i][0] / len + 0.5;
        t[i] = 0.5 - 0.5 * nrm[i][1] / len;
    }
    GXEnd();
    // along the top edge s and t run linearly from corner 0 to corner 1, and so on
    for (u32 x : {5u, 100u, 195u}) {
        f64 f = (x + 0.5) / 200;
        EXPECT_TRUE(Near(Pixel(x, 0), St(s[0] + (s[1] - s[0]) * f, t[0] + (t[1] - t[0]) * f), 2)) << x;
        EXPECT_TRUE(Near(Pixel(x, 199), St(s[3] + (s[2] - s[3]) * f, t[3] + (t[2] - t[3]) * f), 2)) << x;
    }
}

// The camera's own projection as a 3x4 texture matrix on positions: a plane tilted away from the
// camera shows the texture screen-aligned, which needs the division by q at each pixel.
TEST_F(GxTexGen, ProjectedTextureDividesByQ) {
    Mtx44 proj;
    GxPerspective(proj, 90, 640.0f / 480.0f, 1, 100);
    GXSetProjection(proj, GX_PERSPECTIVE);
    f32 a = 640.0f / 480.0f;
    const f32 light[3][4] = {{0.5f / a, 0, -0.5f, 0}, {0, -0.5f, -0.5f, 0}, {0, 0, -1, 0}};
    GXLoadTexMtxImm(light, GX_TEXMTX0, GX_MTX3x4);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    // floor-like plane from z = -1.1 (bottom of the screen) to z = -40 (far)
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(-40, -1, -40);
    GXPosition3f32(40, -1, -40);
    GXPosition3f32(2, -1, -1.1f);
    GXPosition3f32(-2, -1, -1.1f);
    GXEnd();
    for (u32 x : {100u, 320u, 500u})
        for (u32 y : {250u, 300u, 400u, 450u}) {
            f64 s = (x + 0.5) / 640, t = (y + 0.5) / 480;
            EXPECT_TRUE(Near(Pixel(x, y), St(s, t), 2)) << x << "," << y;
        }
}
} // namespace
