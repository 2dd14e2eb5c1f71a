// The tracked state switches: what each setter makes the next commit program, the dirty-list
// rules, re-programming after foreign GX use, the alpha-test stack and the queries.
#include <cmath>
#include <functional>

#include "tests/render/gl/gl_fixture.h"

namespace {
// Sets render state through the GL-style calls and compares the GX calls that follow. A tracked
// switch has a wanted and an applied value: setters change the wanted one and put the switch on a
// dirty list, glState_Commit() programs what is on the list and empties it, and glState_FlushAll()
// sends the applied values again without touching the list. Reading GxCalls() also empties the
// log, so the tests read it to discard set-up calls before the part they measure. Parameters such
// as the alpha reference sit in globals that are checked directly.
class GlState : public GlTest {};

// One row of the table: act makes the changes, and commit lists exactly what the following
// glState_Commit() has to send. An empty list means that it sends nothing.
struct SwitchCase {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> commit; // GX calls of the commit, in order
};

// Rows that turn off a switch which is off by default first enable it, commit and drain the log
// inside act; without that commit, on and off would cancel out.
TEST_F(GlState, EachSwitchCommitsItsGxCalls) {
    // Expected arguments follow from the inputs: an alpha reference of 0.5 is 0.5 * 255 = 127.5,
    // cut to 127; light 3 is mask bit 1 << 3 = 8; the scissor box counts from the bottom, so its
    // GX top is 480 - 20 - 50 = 410. With the alpha test on, GXSetZCompLoc(0) moves the depth
    // compare behind texturing, because a pixel that the alpha test discards must not write depth.
    const SwitchCase cases[] = {
        {"alpha test on",
         [] { glAlphaFunc(GX_GREATER, 0.5f), glEnable(GL_ALPHA_TEST); },
         {"GXSetAlphaCompare(4,127,0,4,127)", "GXSetZCompLoc(0)"}},
        {"alpha test off",
         [] { glEnable(GL_ALPHA_TEST), glState_Commit(), GxCalls(), glDisable(GL_ALPHA_TEST); },
         {"GXSetAlphaCompare(7,0,0,7,0)", "GXSetZCompLoc(1)"}},
        {"blend on",
         [] { glBlendFunc(GX_BL_ONE, GX_BL_ONE), glEnable(GL_BLEND); },
         {"GXSetBlendMode(1,1,1,5)"}},
        {"blend off",
         [] { glEnable(GL_BLEND), glState_Commit(), GxCalls(), glDisable(GL_BLEND); },
         {"GXSetBlendMode(0,4,5,5)"}},
        {"cull mode", [] { glCullFace(GX_CULL_BACK); }, {"GXSetCullMode(2)"}},
        {"cull off", [] { glDisable(GL_CULL_FACE); }, {"GXSetCullMode(0)"}},
        {"depth compare and mask", [] { glDepthFunc(GX_LESS), glDepthMask(0); }, {"GXSetZMode(1,1,0)"}},
        {"depth test off", [] { glDisable(GL_DEPTH_TEST); }, {"GXSetZMode(0,3,1)"}},
        {"fog on",
         [] {
             const float rgb[3] = {1.0f, 0.5f, 0.0f};
             // GXSetFog also wants the projection's near and far planes. No perspective matrix is
             // loaded here, so they are set by hand and must come out as the fourth and fifth
             // arguments.
             glsFogNear = 1, glsFogFar = 1000;
             glFogi(0, 0), glFogf(GL_FOG_START, 10), glFogf(GL_FOG_END, 100), glFogfv(0, rgb);
             glEnable(GL_FOG);
         },
         {"GXSetFog(2,10,100,1,1000,255,127,0)"}},
        {"fog off",
         [] { glEnable(GL_FOG), glState_Commit(), GxCalls(), glDisable(GL_FOG); },
         {"GXSetFog(0,0,0,0,0,0,0,0)"}},
        {"lighting with light 3",
         [] { wiiglEnableLight(3), glEnable(GL_LIGHTING); },
         {"GXSetChanCtrl(0,1,0,0,8,2,1)"}},
        {"lighting off",
         [] { glEnable(GL_LIGHTING), glState_Commit(), GxCalls(), glDisable(GL_LIGHTING); },
         {"GXSetChanCtrl(0,0,1,1,0,0,2)"}},
        {"polygon offset",
         [] { glPolygonOffset(-1.0f, 7.0f), glEnable(GL_POLYGON_OFFSET_FILL); },
         {"GXSetZScaleOffset(1,-0.0002)"}},
        {"polygon offset off",
         [] {
             glEnable(GL_POLYGON_OFFSET_FILL), glState_Commit(), GxCalls(), glDisable(GL_POLYGON_OFFSET_FILL);
         },
         {"GXSetZScaleOffset(1,0)"}},
        {"scissor box",
         [] { glScissor(10, 20, 100, 50), glEnable(GL_SCISSOR_TEST); },
         {"GXSetScissor(10,410,100,50)"}},
        {"scissor off follows the viewport",
         [] { glEnable(GL_SCISSOR_TEST), glState_Commit(), GxCalls(), glDisable(GL_SCISSOR_TEST); },
         {"GXSetScissor(0,0,640,480)"}},
        {"texture 2D programs nothing", [] { glEnable(GL_TEXTURE_2D); }, {}},
        {"on and off again is no change", [] { glEnable(GL_BLEND), glDisable(GL_BLEND); }, {}},
        {"same alpha compare re-applied while on",
         [] { glEnable(GL_ALPHA_TEST), glState_Commit(), GxCalls(), glAlphaFunc(GX_ALWAYS, 0.0f); },
         {"GXSetAlphaCompare(7,0,0,7,0)", "GXSetZCompLoc(0)"}},
        {"alpha parameters while off re-apply the disable",
         [] { glAlphaFunc(GX_LESS, 1.0f); },
         {"GXSetAlphaCompare(7,0,0,7,0)", "GXSetZCompLoc(1)"}},
        {"a switch is programmed once per commit",
         [] { glBlendFunc(1, 1), glEnable(GL_BLEND), glBlendFunc(2, 3), glBlendFunc(4, 5); },
         {"GXSetBlendMode(1,4,5,5)"}},
        {"switches in the order of their first change",
         [] { glDisable(GL_CULL_FACE), glEnable(GL_BLEND), glCullFace(GX_CULL_ALL), glDepthMask(0); },
         {"GXSetCullMode(0)", "GXSetBlendMode(1,4,5,5)", "GXSetZMode(1,3,0)"}},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultState();
        GxCalls();
        c.act();
        EXPECT_TRUE(GxCalls().empty()) << "setters record only";
        glState_Commit();
        EXPECT_EQ(GxCalls(), c.commit);
        glState_Commit();
        EXPECT_TRUE(GxCalls().empty()) << "a second commit has nothing to do";
    }
    DefaultState();
    EXPECT_EQ(__gl.texture2D, 0);
    glEnable(GL_TEXTURE_2D);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), 1) << "wanted state before the commit";
    EXPECT_EQ(__gl.texture2D, 0);
    glState_Commit();
    EXPECT_EQ(__gl.texture2D, 1);
}

TEST_F(GlState, DefaultStateAndReprogrammingAfterForeignUse) {
    for (unsigned s : {GL_DEPTH_TEST, GL_CULL_FACE})
        EXPECT_EQ(glIsEnabled(s), 1) << s;
    for (unsigned s : {GL_ALPHA_TEST, GL_BLEND, GL_FOG, GL_LIGHTING, GL_SCISSOR_TEST})
        EXPECT_EQ(glIsEnabled(s), 0);
    EXPECT_EQ(glGetFixedAlphaEXT(), -1.0f);

    // FlushAll re-applies the applied states, not the wanted ones, and leaves the list.
    glEnable(GL_BLEND);
    glState_FlushAll();
    std::vector<std::string> flushed = GxCalls();
    EXPECT_TRUE(
        InOrder(flushed, {"GXSetAlphaCompare(7,0,0,7,0)", "GXSetBlendMode(0,4,5,5)", "GXSetCullMode(1)",
                          "GXSetZMode(1,3,1)", "GXSetFog(0,0,0,0,0,0,0,0)", "GXSetChanCtrl(0,0,1,1,0,0,2)",
                          "GXSetZScaleOffset(1,0)", "GXSetScissor(0,0,640,480)"}));
    glState_Commit();
    EXPECT_EQ(GxCalls(), std::vector<std::string>{"GXSetBlendMode(1,4,5,5)"});

    // Blending has been committed by now, so the reset sends GXSetBlendMode(1,4,5,5) where the
    // flush above sent 0.
    wiigl_HomeMenu_Reset();
    std::vector<std::string> reset = GxCalls();
    EXPECT_TRUE(InOrder(
        reset,
        {"GXSetCopyClear(0,0,0,0,0xFFFFFF)", "GXSetColorUpdate(1)", "GXSetAlphaUpdate(1)",
         "GXSetDispCopyGamma(0)", "GXSetChanAmbColor(4,0,0,0,0)", "GXSetChanCtrl(4,0,1,1,0,0,2)",
         "GXSetNumIndStages(0)", "GXClearVtxDesc()", "GXSetVtxDesc(9,3)", "GXLoadTexMtxImm(76,0)",
         "GXSetTevSwapModeTable(0,0,1,2,3)", "GXSetTevSwapModeTable(1,0,3,3,3)",
         "GXSetTevSwapModeTable(2,2,2,2,3)", "GXSetTexCoordGen2(7,0,4,30,0,125)", "GXSetTevSwapMode(7,0,0)",
         "GXSetChanCtrl(5,0,1,1,0,0,2)", "GXSetBlendMode(1,4,5,5)", "GXSetVtxAttrFmt(1,13,1,4,0)"}));
    // the next draw reloads the projection and the model-view matrix
    glBegin(GX_POINTS);
    glVertex3f(0, 0, 0);
    glEnd();
    std::vector<std::string> draw = GxCalls();
    EXPECT_TRUE(Contains(draw, "GXSetProjection(1)")) << "an identity projection draws as the unit box";
    EXPECT_TRUE(Contains(draw, "GXLoadPosMtxImm(0)"));
}

TEST_F(GlState, SettersStoreWhatTheSwitchesApply) {
    glScissor(0, 0, 640, 480);
    EXPECT_EQ(std::vector<s32>(glsScissor, glsScissor + 4), (std::vector<s32>{0, 0, 640, 480}));
    glScissor(0, 0, 640, 240);
    EXPECT_EQ(glsScissor[1], 240);

    glForceFixedAlphaEXT(0.5f);
    EXPECT_EQ(__gl.fixedAlphaByte, 127);
    glForceFixedAlphaEXT(-1.0f);
    EXPECT_EQ(__gl.fixedAlphaByte, 255);
    EXPECT_EQ(glGetFixedAlphaEXT(), -1.0f);

    glBlendColorEXT(0.1f, 0.2f, 0.3f, 0.5f);
    float c[4];
    // Red still reads 1 although 0.1 was passed, while alpha comes back by way of its byte: 0.5
    // becomes 127, and 127 / 255 is about 0.498.
    glGetFloatv(GL_CURRENT_COLOR_QUERY, c);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[3], 127 / 255.0f);

    glFogf(99, 5.0f); // unknown parameter: nothing but the dirty mark
    EXPECT_EQ(glsFogStart, 0.0f);
    EXPECT_EQ(glsFogEnd, 0.0f);

    // Goes straight to GX without a commit. GX has one switch for the three colour channels
    // together, so masking red alone stops colour writes here.
    glColorMask(0, 1, 1, 1);
    EXPECT_EQ(GxCalls(), (std::vector<std::string>{"GXSetColorUpdate(0)", "GXSetAlphaUpdate(1)"}));

    glForceDepthWriteEXT(1);
    EXPECT_EQ(doForceDepthWriteEXT(), 1);
    glForceDepthWriteEXT(0);
    EXPECT_FALSE(pglGetGlowOnlyObjectRendering());
    EXPECT_FALSE(pglIsColorOverridden());

    glEnable(12); // no such switch
    EXPECT_NE(Reports().find("no state switch 12"), std::string::npos);
    EXPECT_EQ(glIsEnabled(12), 0);
}

// Colours past 0..1 (a fade that overshoots, an overbright light or ambient from data) are held at
// the nearer end: never wrapped round to the other.
TEST_F(GlState, ColourChannelsPastTheirRangeAreHeldAtItsEnds) {
    struct Case {
        float value;
        u8 byte;
    };
    // Values are cut, not rounded: 0.5 * 255 = 127.5 gives 127. Without the limit, 1.01 would give
    // 257, which wraps to 1 in a byte. NaN must end at 0; it fails ordered comparisons, so a clamp
    // has to be written with that in mind.
    const Case cases[] = {{0.5f, 127},  {1.0f, 255}, {1.01f, 255}, {1.5f, 255},
                          {20.0f, 255}, {-0.1f, 0},  {-3.0f, 0},   {std::nanf(""), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        glColor4f(c.value, 0, 0, c.value);
        EXPECT_EQ(__gl.vertexColor.r, c.byte);
        EXPECT_EQ(__gl.vertexColor.a, c.byte);
        const float rgba[4] = {c.value, c.value, c.value, 1};
        glLightModelfv(0, rgba);
        EXPECT_EQ(__gl.ambient.g, c.byte);
        glFogfv(0, rgba);
        EXPECT_EQ(glsFogColor.b, c.byte);
        glForceFixedAlphaEXT(c.value);
        EXPECT_EQ(__gl.fixedAlphaByte, c.byte);
        glAlphaFunc(GX_GREATER, c.value);
        EXPECT_EQ(glsAlphaRef, c.byte);
    }
    // The loop ended with the fixed alpha at 0, which would still be in force for the quad drawn
    // next. Exactly -1 lifts it, whereas -0.1 and -3 above counted as alphas and were held at 0.
    glForceFixedAlphaEXT(-1.0f);

    // drawn: full red, half green, no blue
    PixelOrtho();
    ClearEfb({0, 0, 0, 255});
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glColor4f(1.2f, 0.5f, -0.1f, 1.0f);
    Quad(10, 10, 50, 50);
    // 479 - 30 flips the row, as the quad and the read-back count rows from opposite ends of 480
    // lines; the point lies well inside the quad.
    EXPECT_TRUE(Near(Pixel(30, 479 - 30), {255, 127, 0, 255}));
    glColor4f(1, 1, 1, 1);
}

// A push saves the enable flag along with the function and reference. Push and pop return 1 on
// success and 0 when the stack is full or empty.
TEST_F(GlState, AlphaTestStackRestoresAndRefusesAFifthPush) {
    // pushed while off, popped: stays off
    EXPECT_EQ(glAlphaTestPushEXT(), 1);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GX_GREATER, 0.25f);
    EXPECT_EQ(glAlphaTestPopEXT(), 1);
    EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), 0);

    // pushed while on: the function and reference come back
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GX_GEQUAL, 0.5f);
    EXPECT_EQ(glAlphaTestPushEXT(), 1);
    glAlphaFunc(GX_LESS, 1.0f);
    EXPECT_EQ(glAlphaTestPopEXT(), 1);
    EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), 1);
    int func = 0;
    glGetIntegerv(GL_ALPHA_TEST_FUNC_QUERY, &func);
    EXPECT_EQ(func, GX_GEQUAL);
    EXPECT_EQ(glsAlphaRef, 127);

    EXPECT_EQ(glAlphaTestPopEXT(), 0) << "empty stack";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(glAlphaTestPushEXT(), 1);
    EXPECT_EQ(glAlphaTestPushEXT(), 0);
    EXPECT_NE(Reports().find("alpha-test stack is full"), std::string::npos);
    EXPECT_EQ(vAlphaTestStackDepth, 4u);
    // Pops until the call returns 0, so the four entries do not stay behind in the global stack.
    while (glAlphaTestPopEXT()) {
    }
}

TEST_F(GlState, QueriesAnswerTheirCodesAndLeaveOthersAlone) {
    int v[4] = {-1, -1, -1, -1};
    glEnable(GL_FOG);
    glGetIntegerv(GL_FOG_QUERY, v);
    EXPECT_EQ(v[0], 1);
    glGetIntegerv(GL_BLEND_QUERY, v);
    EXPECT_EQ(v[0], 0);
    glGetIntegerv(GL_MAX_LIGHTS_QUERY, v);
    EXPECT_EQ(v[0], 8);
    glGetIntegerv(GL_TEXTURE_COORDS_QUERY, v);
    EXPECT_EQ(v[0], 3);
    glViewport(10, 20, 300, 200);
    glGetIntegerv(GL_VIEWPORT_QUERY, v);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{10, 20, 300, 200}));

    glBindTexture(8, 4321);
    glTexParameteri(8, GL_TEXTURE_WRAP_T, GX_MIRROR);
    glGetIntegerv(GL_TEXTURE_WIDTH_QUERY, v);
    EXPECT_EQ(v[0], 8);
    glGetIntegerv(GL_TEXTURE_WRAP_T_QUERY, v);
    EXPECT_EQ(v[0], GX_MIRROR);
    // The temporary vector lives until the end of the full expression, so the pointer is valid for
    // the whole call.
    glDeleteTextures(1, std::vector<unsigned long>{4321}.data());

    float m[16];
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 2, 3);
    glGetFloatv(GL_MODELVIEW_MATRIX_QUERY, m);
    // The matrix comes back in the stack's row order, with the offset at 3, 7 and 11; a model-view
    // glLoadMatrixf takes it at 12 to 14, so the result cannot be loaded again as it is.
    EXPECT_EQ(m[3], 1.0f);
    EXPECT_EQ(m[7], 2.0f);
    EXPECT_EQ(m[11], 3.0f);
    EXPECT_EQ(m[15], 1.0f);

    int untouched = 77;
    glGetIntegerv(20, &untouched); // a float-only code
    glGetIntegerv(999, &untouched);
    EXPECT_EQ(untouched, 77);
}
} // namespace
