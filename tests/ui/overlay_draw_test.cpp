// What the overlay queues into the bins 12 to 16 and what its callbacks draw: the layers in order
// with the darkening just before its layer, the frame-buffer effects, the fade and the
// picture-in-picture border.
#include <cstring>
#include <string>
#include <vector>

#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "host/os/call_log.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_matrix.h"
#include "platform/movie.h"
#include "render/camera_manager.h"
#include "tests/render/scene_fixture.h"
#include "tests/ui/overlay_fixture.h"
#include "ui/overlay_callbacks.h"

namespace {
// Adds two helpers to the scene fixture: one reads back what Overlay::Render queued, the other
// draws a plain quad for test elements to show themselves with.
class OverlayDrawTest : public OverlayOver<SceneTest> {
  protected:
    // The callbacks queued in the overlay bins, as "bin:name/subflags".
    static std::vector<std::string> Queued() {
        // Callbacks are told apart by their function pointers. One that is missing from this table
        // comes out as "?", so a newly queued callback fails the comparison until it is named
        // here.
        const struct {
            void (*cb)(void*);
            const char* name;
        } names[] = {{Overlay_MessageCB, "message"},
                     {Overlay_ElementsCB, "elements"},
                     {Overlay_SystemElementsCB, "system"},
                     {Overlay_EffectsCB, "effects"},
                     {Overlay_FadeCB, "fade"},
                     {Overlay_MovieCB, "movie"},
                     {Overlay_ViewportDividerCB, "dividers"},
                     {Overlay_PipBorderCB, "pip"},
                     {Overlay_CutsceneBarsCB, "bars"},
                     {Overlay_CutsceneCB, "cutscene"},
                     {Overlay_LoadingIconCB, "icon"},
                     {Overlay_PromptCB, "prompt"},
                     {Overlay_HbmBanCB, "hbmban"},
                     {Overlay_CursorCB, "cursor"}};
        std::vector<std::string> out;
        // Bins are walked upwards and each in its stored order, so the list also checks the order
        // within a bin, on which depends what covers what.
        for (int b = 12; b <= 16; ++b) {
            const ObjBin* bin = RenderMgr::Bin(b);
            for (int i = 0; i < bin->count; ++i) {
                const RenderObj* o = bin->objs[i];
                std::string name = "?";
                for (const auto& n : names)
                    if (o->kind == RENDEROBJ_CALLBACK && o->callback == n.cb) name = n.name;
                out.push_back(std::to_string(b) + ":" + name + "/" + std::to_string(o->subFlags));
            }
        }
        return out;
    }

    // Draws an untextured white quad as a strip, in the order left and right of the first edge,
    // then left and right of the second. Texturing is switched off first, or a texture left bound
    // would tint it.
    static void Rect(float x0, float y0, float x1, float y1) {
        glDisable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
        glBegin(GX_TRIANGLESTRIP);
        glVertex3f(x0, y0, 0), glVertex3f(x1, y0, 0), glVertex3f(x0, y1, 0), glVertex3f(x1, y1, 0);
        glEnd();
    }
};

TEST_F(OverlayDrawTest, RenderQueuesItsCallbacksByTheFramesConditions) {
    using V = std::vector<std::string>;
    // Each case names a condition, the call that brings it about and the full list expected. The
    // first case changes nothing, so the others can be read as differences from it: a system
    // condition, for one, drops the effects and adds the system elements in bin 16.
    const struct {
        const char* what;
        std::function<void()> set;
        V want;
    } cases[] = {
        {"the HUD", [] {}, V{"12:effects/4", "13:message/0", "13:elements/4", "13:cutscene/0"}},
        {"a system condition", [] { Overlay::SetSystemCondition(1); },
         V{"13:message/0", "13:elements/4", "13:cutscene/0", "16:system/4"}},
        {"a fade", [] { Overlay::SetFadeAmount(0.5f, 0, 0, 0); },
         V{"12:effects/4", "13:message/0", "13:elements/4", "13:cutscene/0", "13:fade/4"}},
        {"the display off", [] { Overlay::SetOn(0); }, V{"12:effects/4", "13:cutscene/0"}},
        {"the descriptor known",
         [] {
             // This is the only case with an overlay record loaded, and the only one that expects
             // the cursor. An empty group is enough, as the defaults fill the rest.
             DescXmlWriter w;
             w.Begin("overlay", "overlay");
             w.End();
             const std::string xml = w.Finish();
             DescMgr::AddXML(xml.c_str(), int(xml.size()), 1);
             Overlay::SafeDesc();
         },
         V{"12:effects/4", "13:message/0", "13:elements/4", "13:cutscene/0", "16:cursor/4"}},
        {"the letterbox bars", [] { Overlay::SetCutsceneRenderBar(0.5f); },
         V{"12:effects/4", "13:bars/0", "13:message/0", "13:elements/4", "13:cutscene/0"}},
        {"a picture-in-picture view", [] { CameraManager::SetPipActive(1); },
         V{"12:effects/4", "13:pip/4", "13:message/0", "13:elements/4", "13:cutscene/0"}},
        {"two viewports and a picture-in-picture view",
         [] {
             // With both conditions set the dividers have to come before the inset's border, so
             // that the border is drawn over them.
             CameraManager::SetNumActiveViewports(2);
             CameraManager::SetPipActive(1);
         },
         V{"12:effects/4", "13:dividers/4", "13:pip/4", "13:message/0", "13:elements/4", "13:cutscene/0"}},
    };
    for (const auto& c : cases) {
        // Each case starts from a new overlay, which drops the fade, the bars and the conditions
        // set by the case before.
        Overlay::Destroy();
        // Without this the record loaded by the descriptor case would stay for the later ones, and
        // they would queue a cursor too.
        DescMgr::FlushAll();
        Overlay::Create(nullptr);
        // Making the render manager anew empties the bins, so Queued sees the work of a single
        // Render call.
        RenderMgr::DestroyRenderMgr();
        RenderMgr::CreateRenderMgr();
        c.set();
        Overlay::Render();
        EXPECT_EQ(Queued(), c.want) << c.what;
        // The camera manager's settings do not go with the overlay, so they are put back by hand.
        CameraManager::SetPipActive(0);
        CameraManager::SetNumActiveViewports(1);
    }
}

// A stand-in for the overlay's own movie: one that opened, or one that could not.
class StandInMovie : public CMovie {
  public:
    // The flag is the one thing that differs between the two runs. All other members do nothing,
    // and isDone stays 0, so the movie does not count as finished.
    explicit StandInMovie(bool failed) { mbFailed = failed ? 1 : 0; }
    void Update(const Input*, float, int) override {}
    void SetVolume(float) override {}
    int isDone() override { return 0; }
    void Render() override {}
    void Abort() override {}
    int BranchTo(const char*) override { return 0; }
    void Stop() override {}
    void EnableLooping() override {}
};

// A movie that plays leaves itself as the only thing queued, without HUD or effects. One that
// failed to open leaves the bins empty: the HUD does not come back in its place.
TEST_F(OverlayDrawTest, AMovieOfItsOwnTakesTheScreenUnlessItCouldNotOpen) {
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "it could not open" : "it plays");
        RenderMgr::DestroyRenderMgr();
        RenderMgr::CreateRenderMgr();
        StandInMovie movie(failed);
        Overlay::mpOverlay->mpMoviePlayer = &movie;
        Overlay::Render();
        // The movie lives on the stack of this pass, so the overlay has to let go of it before the
        // pass ends.
        Overlay::mpOverlay->mpMoviePlayer = nullptr;
        EXPECT_EQ(Queued(), failed ? std::vector<std::string>{} : std::vector<std::string>{"13:movie/0"});
    }
}

// The bars and the HUD share bin 13, so only their order in it decides which is in front. The test
// runs the queued callbacks in that order and looks at the pixels.
TEST_F(OverlayDrawTest, TheHudStaysInFrontOfTheLetterboxBars) {
    // a HUD element at the top and one at the bottom, each inside its bar's height (15% of 480)
    auto* top = new TestElement(40, 20, 200, 30, 3);
    auto* bottom = new TestElement(40, 430, 200, 30, 3);
    for (TestElement* e : {top, bottom}) {
        e->onRender = [](TestElement* self) {
            Rect(self->mfX, self->mfY, self->mfX + self->mfWidth, self->mfY + self->mfHeight);
        };
        ASSERT_NE(Overlay::AddElement(e), nullptr);
    }
    Overlay::SetCutsceneRenderBar(1.0f);
    RenderMgr::DestroyRenderMgr();
    RenderMgr::CreateRenderMgr();
    Overlay::Render();
    // Render has only queued so far; the drawing starts with the loop below, so the clear can come
    // after it. Red at 200 is neither the bars' 0 nor the elements' 255, so the three can be told
    // apart.
    ClearEfb(GXColor{200, 0, 0, 255});
    const ObjBin* bin = RenderMgr::Bin(13);
    for (int i = 0; i < bin->count; ++i)
        if (bin->objs[i]->kind == RENDEROBJ_CALLBACK) bin->objs[i]->callback(bin->objs[i]->cb.arg);
    const struct {
        int x, y;
        int r;
        const char* what;
    } points[] = {{100, 35, 255, "the top element"},     {100, 445, 255, "the bottom element"},
                  {400, 35, 0, "the top bar beside it"}, {400, 445, 0, "the bottom bar beside it"},
                  {400, 240, 200, "the picture between the bars"}};
    // Pixel counts rows the other way from the y used for drawing, so a point at y 35 is read at
    // row 445.
    for (const auto& p : points) EXPECT_NEAR(Pixel(u32(p.x), u32(480 - p.y)).r, p.r, 3) << p.what;
}

TEST_F(OverlayDrawTest, ThePictureInPictureBorderFramesTheInsetWithMitredCorners) {
    // The arguments are x, y, width and height: the inset spans 100 to 300 across and 100 to 250
    // up. With 10 units of border the outer edge runs from 90 to 310 and from 90 to 260.
    Overlay::SetPipRect(100, 100, 200, 150);
    // the border's texture: plain white
    alignas(32) static u8 white[64];
    std::memset(white, 0xFF, sizeof white);
    glBindTexture(GL_TEXTURE_2D, kPipBorderTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, 0, 8, 8, 0, GX_TF_I8, 1, white, 0);
    ClearEfb(GXColor{0, 0, 0, 255});
    Overlay_PipBorderCB(Overlay::mpOverlay);
    // screen points with y up; the border is 10 units wide outside the rectangle, corners filled
    const struct {
        int x, y;
        bool border;
    } points[] = {
        {95, 175, true},   {305, 175, true},  {200, 95, true},   {200, 255, true}, // each edge
        {92, 95, true},    {308, 255, true},  {95, 258, true},   {305, 92, true},  // each corner
        {200, 175, false}, {105, 105, false}, {295, 245, false},                   // inside
        {85, 175, false},  {315, 175, false}, {200, 85, false},  {200, 265, false}, // past the border
    };
    for (const auto& p : points) {
        // The y is turned over for Pixel here too. The border is white on black, so any threshold
        // between would do; 200 leaves room for rounding.
        const Rgba got = Pixel(u32(p.x), u32(480 - p.y));
        EXPECT_EQ(got.r > 200, p.border) << p.x << "," << p.y << ": " << got.r;
    }
}

// Three elements, on layers 1, 3 and 3 with the last one hidden, are drawn with the darkening
// placed at different layers. What is drawn before it is halved, and what comes after keeps its
// full white.
TEST_F(OverlayDrawTest, DarkeningIsDrawnJustBeforeItsLayer) {
    auto* low = new TestElement(100, 100, 100, 100, 1);
    auto* high = new TestElement(300, 100, 100, 100, 3);
    auto* hidden = new TestElement(500, 100, 100, 100, 3);
    for (TestElement* e : {low, high, hidden}) {
        e->onRender = [](TestElement* self) {
            Rect(self->mfX, self->mfY, self->mfX + self->mfWidth, self->mfY + self->mfHeight);
        };
        ASSERT_NE(Overlay::AddElement(e), nullptr);
    }
    hidden->mbVisible = 0;
    // At an amount of 0.5 the background goes from 200 to 100 and a white element from 255 to
    // about 128. With the darkening at layer 3, the element on layer 1 is halved and the one on
    // layer 3 is not; at layer 8 both are.
    const struct {
        const char* what;
        int layer;
        bool condition;
        int background, low, high;
    } cases[] = {
        {"below layer 3", 3, false, 100, 128, 255},
        {"above every layer", 8, false, 100, 128, 128},
        {"off", -1, false, 200, 255, 255},
        {"not during a system condition", 3, true, 200, 255, 255},
    };
    for (const auto& c : cases) {
        // A layer of -1 turns the darkening off through the first argument. The system condition
        // case keeps it enabled at layer 3, so there it is the condition alone that holds it back.
        Overlay::EnableDarkenFrame(c.layer >= 0, 0, char(c.layer), 0.5f);
        Overlay::SetSystemCondition(c.condition);
        ClearEfb(GXColor{200, 200, 200, 255});
        Overlay_ElementsCB(Overlay::mpOverlay);
        EXPECT_TRUE(Near(Pixel(50, 480 - 50), Rgba{c.background, c.background, c.background, 255}, 3))
            << c.what;
        EXPECT_TRUE(Near(Pixel(150, 480 - 150), Rgba{c.low, c.low, c.low, 255}, 3)) << c.what;
        EXPECT_TRUE(Near(Pixel(350, 480 - 150), Rgba{c.high, c.high, c.high, 255}, 3)) << c.what;
        EXPECT_TRUE(Near(Pixel(550, 480 - 150), Rgba{c.background, c.background, c.background, 255}, 3))
            << c.what << ": a hidden element is not drawn";
        // Cleared within the pass, so no later case starts with the condition on.
        Overlay::SetSystemCondition(0);
    }
    // The pixels show only that nothing appeared; the count shows that the hidden element was not
    // even asked to draw in any of the four passes.
    EXPECT_EQ(hidden->renders, 0);
}

TEST_F(OverlayDrawTest, TheEffectsCallbackDrawsEachEffectAboveZeroWithItsCode) {
    // Each entry gives type, technique and strength, then two numbers that stay 0, then the colour
    // and the fade colour. The order is mixed on purpose of the test: skipped entries stand
    // between drawn ones, so a loop that stopped at the first skipped entry would be caught.
    EffectDesc fx[] = {
        {1, 2, 0.5f, 0, 0, {1, 0, 0}, {}},      // mono: its colour first
        {2, 0, 0.0f, 0, 0, {}, {}},             // blur at 0: skipped
        {5, 1, 1.0f, 0, 0, {0, 1, 0}, {0, 0, 1}}, // gel: colour and fade colour
        {6, 3, 2.0f, 0, 0, {}, {}},             // bloom draws code 8
        {7, 0, 1.0f, 0, 0, {}, {}},             // strobe draws code 9
        {8, 0, 1.0f, 0, 0, {}, {}},             // glow ramps but is never drawn
        {0, 0, 1.0f, 0, 0, {}, {}},             // no type: skipped
        {4, 5, 0.25f, 0, 0, {}, {}},            // depth blur
    };
    for (int i = 0; i < int(std::size(fx)); ++i)
        Overlay::mpOverlay->mapEffectDescs[i] = &fx[i];
    // These three states are set to the opposite of what the checks at the end expect, so they
    // pass only if the callback sets them itself.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    HostCallLog_Enable(true);
    // Taking the log once throws away the calls recorded so far, which leaves the callback's own.
    HostCallLog_Take();
    Overlay_EffectsCB(Overlay::mpOverlay);
    // Strength and technique go out before each draw. The code drawn equals the type except for
    // bloom, 6 to 8, and strobe, 7 to 9. Glow sets its two values but has no draw after them; blur
    // at 0 and the entry without a type leave no call at all.
    const std::vector<std::string> want = {
        "glFrameBufferEffectSetStrengthExt(0.5)", "glFrameBufferEffectSetTechniqueExt(2)",
        "glFrameBufferEffectExt(1)",
        "glFrameBufferEffectSetStrengthExt(1)", "glFrameBufferEffectSetTechniqueExt(1)",
        "glFrameBufferEffectSetFadeColorExt(0, 0, 1, 1)", "glFrameBufferEffectExt(5)",
        "glFrameBufferEffectSetStrengthExt(2)", "glFrameBufferEffectSetTechniqueExt(3)",
        "glFrameBufferEffectExt(8)",
        "glFrameBufferEffectSetStrengthExt(1)", "glFrameBufferEffectSetTechniqueExt(0)",
        "glFrameBufferEffectExt(9)",
        "glFrameBufferEffectSetStrengthExt(1)", "glFrameBufferEffectSetTechniqueExt(0)", // glow
        "glFrameBufferEffectSetStrengthExt(0.25)", "glFrameBufferEffectSetTechniqueExt(5)",
        "glFrameBufferEffectExt(4)",
    };
    std::vector<std::string> got;
    // Only calls whose names begin with glFrameBufferEffect are kept, so colours and states set
    // through other calls are not compared. The motion blur calls share that beginning and are
    // left out by name.
    for (const std::string& c : HostCallLog_Take())
        if (c.rfind("glFrameBufferEffect", 0) == 0 && c.find("MotionBlur") == std::string::npos) got.push_back(c);
    HostCallLog_Enable(false);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    // The records are on this function's stack, so every slot is cleared before it returns;
    // otherwise the overlay would keep pointers to dead memory.
    for (EffectDesc*& e : Overlay::mpOverlay->mapEffectDescs)
        e = nullptr;
}

TEST_F(OverlayDrawTest, TheFadeCoversTheScreenInItsColourByItsAmount) {
    // The fade is a plain blend over a grey of 200. Half way to red gives 200 * 0.5 + 255 * 0.5 =
    // 227.5 for red and 200 * 0.5 = 100 for green and blue. An amount of 0 must leave the picture
    // as it was.
    const struct {
        const char* what;
        float amount, r, g, b;
        Rgba want;
    } cases[] = {
        {"the end of a fade to black", 1.0f, 0, 0, 0, Rgba{0, 0, 0, 255}},
        {"half way to red", 0.5f, 1, 0, 0, Rgba{227, 100, 100, 255}},
        {"no fade", 0.0f, 0, 0, 0, Rgba{200, 200, 200, 255}},
    };
    for (const auto& c : cases) {
        Overlay::SetFadeAmount(c.amount, c.r, c.g, c.b);
        ClearEfb(GXColor{200, 200, 200, 255});
        Overlay_FadeCB(Overlay::mpOverlay);
        // Two points near opposite corners and the centre show that the quad reaches across the
        // screen. The colour is the same everywhere, so y needs no turning over here.
        for (auto [x, y] : {std::pair{5, 5}, std::pair{320, 240}, std::pair{630, 470}})
            EXPECT_TRUE(Near(Pixel(x, y), c.want, 3)) << c.what << " at " << x << "," << y;
    }
}
} // namespace
