// Lights and materials: eye-space positions, attenuation, colours, ambient and material
// registers, the specular light.
#include "tests/render/gl/gl_fixture.h"

namespace {
class GlLight : public GlTest {};

// Column-major, as OpenGL loads it: the offset sits in elements 12 to 14.
std::vector<float> Translation(float x, float y, float z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

TEST_F(GlLight, PositionsGoToEyeSpaceWithTheirAttenuation) {
    glLoadInverseMatrixf(Translation(10, 0, 0).data()); // the view, as the camera loads it
    const float k[3] = {1.0f, 0.5f, 0.25f};
    glLightfv(2, GL_CONSTANT_ATTENUATION, &k[0]);
    glLightfv(2, GL_LINEAR_ATTENUATION, &k[1]);
    glLightfv(2, GL_QUADRATIC_ATTENUATION, &k[2]);
    // Setting the numerator does not touch the light; the positional GL_LIGHT_POSITION call below
    // stores it. With these values the light at distance 2 is scaled by 2 / (1 + 0.5 * 2 + 0.25 *
    // 4) = 2/3.
    wiiglSetAttenuationNumerator(2.0f);
    const float point[4] = {1, 2, 3, 1};
    GxCalls();
    glLightfv(2, GL_LIGHT_POSITION, point);
    // The light is named by its bit: 1 << 2 = 0x04.
    EXPECT_EQ(GxCalls("GXLoad"), std::vector<std::string>{"GXLoadLightObjImm(0x04)"});
    const GXLightObj& l = __gl.lights[2];
    // The matrix is applied as loaded, not inverted: 1 + 10 = 11.
    EXPECT_FLOAT_EQ(l.pos[0], 11.0f);
    EXPECT_FLOAT_EQ(l.pos[2], 3.0f);
    EXPECT_EQ(std::vector<float>(l.a, l.a + 3), (std::vector<float>{2, 0, 0}));
    EXPECT_EQ(std::vector<float>(l.k, l.k + 3), (std::vector<float>{1, 0.5f, 0.25f}));

    // directional: 100000 units along the eye-space direction; attenuation left alone
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float dir[4] = {0, 1, 0, 0};
    // Differs from the 2 stored before, so the a[0] check below would notice a directional light
    // overwriting it.
    wiiglSetAttenuationNumerator(1.0f);
    glLightfv(2, GL_LIGHT_POSITION, dir);
    EXPECT_FLOAT_EQ(__gl.lights[2].pos[1], 100000.0f);
    EXPECT_FLOAT_EQ(__gl.lights[2].pos[0], 0.0f);
    EXPECT_EQ(__gl.lights[2].a[0], 2.0f);

    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    glLightfv(2, GL_LIGHT_COLOR, colour);
    // 0.5 * 255 = 127.5 is cut to 127, not rounded.
    EXPECT_EQ(__gl.lights[2].color.g, 127);
    EXPECT_EQ(__gl.lights[2].color.a, 255);

    // Lights run from 0 to 7, so 8 is reported as an error.
    glLightfv(8, GL_LIGHT_COLOR, colour);
    EXPECT_NE(Reports().find("no light 8"), std::string::npos);
}

TEST_F(GlLight, AmbientAndMaterialRegisters) {
    const float ambient[4] = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1.0f};
    glLightModelfv(0, ambient);
    EXPECT_EQ(GxCalls(), std::vector<std::string>{"GXSetChanAmbColor(4,200,100,50,255)"});
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glMaterialfv(0, GL_MATERIAL_AMBIENT, half);
    // The material's ambient goes out multiplied by the light model's: 200, 100 and 50 halved.
    // Channel 0 is colour alone, where the call before set colour and alpha together (4).
    EXPECT_EQ(GxCalls(), std::vector<std::string>{"GXSetChanAmbColor(0,100,50,25,255)"});
    EXPECT_EQ(__gl.ambient.r, 200) << "the ambient colour itself stays";
    glMaterialfv(0, GL_MATERIAL_DIFFUSE, half);
    EXPECT_EQ(GxCalls(), std::vector<std::string>{"GXSetChanMatColor(0,127,127,127,255)"});
    glMaterialfv(0, 258, half);
    // A parameter the call does not handle reaches no register.
    EXPECT_TRUE(GxCalls().empty());
}

TEST_F(GlLight, SpecularLightDrivesTheAlphaChannel) {
    float dir[3] = {0, 0, 2};
    wiiglSetupSpecularLight(5, 0.5f, dir);
    EXPECT_EQ(__gl.specularMask, 1u << 5);
    const GXLightObj& l = __gl.lights[5];
    // The falloff follows from the shininess s as k = (s / 2, 0, 1 - s / 2): 128 gives 64 and -63,
    // and the 32 passed to ENABLE_SPECULAR below gives 16 and -15.
    EXPECT_EQ(std::vector<float>(l.k, l.k + 3), (std::vector<float>{64, 0, -63}));
    EXPECT_EQ(l.color.r, 127);
    EXPECT_EQ(l.color.a, 127);
    EXPECT_TRUE(InOrder(GxCalls(), {"GXSetChanAmbColor(2,0,0,0,0)", "GXSetChanMatColor(2,255,255,255,255)",
                                    "GXLoadLightObjImm(0x20)"}));
    ENABLE_SPECULAR(32);
    EXPECT_EQ(std::vector<float>(l.k, l.k + 3), (std::vector<float>{16, 0, -15}));
    // The 32 in the channel control is the light mask 1 << 5, equal to the shininess just passed
    // only by chance.
    EXPECT_TRUE(InOrder(GxCalls(), {"GXSetChanCtrl(2,1,0,0,32,0,0)", "GXLoadLightObjImm(0x20)"}));
    DISABLE_SPECULAR();
    EXPECT_EQ(GxCalls(), std::vector<std::string>{"GXSetChanCtrl(2,0,1,1,0,0,2)"});
    wiiglClearSpecularMask();
    EXPECT_EQ(__gl.specularMask, 0u);
}
} // namespace
