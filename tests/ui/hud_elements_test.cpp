// The heads-up display's gauges made through the overlay's script functions: the bar and tick bar,
// the counter and rolling score, the circular gauge and the digital timer.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "render/tex_rom_str.h"
#include "tests/render/scene_fixture.h"
#include "tests/ui/overlay_fixture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/tex_rom_writer.h"
#include "ui/bar_element.h"
#include "ui/circular_element.h"
#include "ui/counter_element.h"
#include "ui/digital_timer_element.h"

namespace {
using Cinder::Crc32;

// A script argument: a number or a name key.
struct A {
    // Used when key is 0; otherwise CallOverlay passes the key and ignores this number.
    float n = 0;
    // Zero marks the argument as a number, so a key of value 0 could not be passed as a key.
    u32 key = 0;
    A(float v) : n(v) {}
    A(double v) : n(float(v)) {}
    A(int v) : n(float(v)) {}
    // Left implicit, like the number constructors, so that a braced argument list can mix names
    // and numbers, as in {"frame", 0.1, 1}.
    A(const char* name) : key(Crc32(name).Value()) {}
};

// Drives the gauges as a script would: CallOverlay makes an element through a global overlay
// function, Made turns the result into its C++ type, and Call runs the element's own script
// methods. The tests then compare what the script reads back with the element's fields.
class HudElementsTest : public OverlayTest {
  protected:
    // Calls the overlay's function with the overlay first; the result value.
    static VM::VarType CallOverlay(const char* fn, std::initializer_list<A> args) {
        // The creators are globals named with a prefix: "addbar" is looked up as "overlay_addbar".
        VM::VarType* f = VM::GetVar(Crc32((std::string("overlay_") + fn).c_str()));
        EXPECT_TRUE(f && VM::IsFunction(f)) << fn;
        // Stack layout from here: the overlay's table at safe, the arguments from safe + 1, and
        // the result in the slot after the last argument. With two arguments n ends at 3, so the
        // result is read from safe + 3.
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, VM::GetVar(Crc32("overlay"))->Object());
        int n = 1;
        for (const A& a : args) {
            if (a.key) VM::GetStack(safe + n)->Set(VM::TYPE_USERDATA, a.key);
            else VM::SetNumber(safe + n, a.n);
            ++n;
        }
        // Cleared before the call so that a function which writes no result reads as nil and not
        // as whatever the slot held before.
        VM::SetNil(safe + n);
        VM::Call(f->Object(), safe, n, safe + n);
        return *VM::GetStack(safe + n);
    }
    // A value that is no number becomes -999, which none of the tests expects, so a missing result
    // fails its comparison where 0 could pass unnoticed.
    static float Number(const VM::VarType& v) { return VM::IsNumber(&v) ? v.Number() : -999.0f; }

    // A bar 100 wide and 20 high at (100, 100), its fill the same size, growing by the key.
    static BarElement* Bar(const char* grow) {
        // Places and sizes are fractions of a 640 by 480 screen, so 100.0 / 640 gives 100 units.
        // The frame takes its height before its width, while the fill takes width before height.
        // The 1 before "fill" is the layer.
        const VM::VarType v = CallOverlay("addbar", {"frame", 100.0 / 640, 100.0 / 480, 20.0 / 480, 100.0 / 640, 1,
                                                     "fill", grow, 0, 0, 100.0 / 640, 20.0 / 480, 1, 1});
        return Made<BarElement>(v);
    }
};

TEST_F(HudElementsTest, ANewBarIsFullAndItsValueStaysWithinItsMaximum) {
    BarElement* b = Bar("grow_right");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Number(Call(b, "getscale")), 1.0f);
    EXPECT_EQ(Number(Call(b, "getmaxvalue")), 1.0f);
    const struct {
        const char* fn;
        float arg, want;
    } cases[] = {{"setscale", -3, 0}, {"setscale", 7, 1}, {"setscale", 0.25f, 0.25f}, {"addscale", 0.5f, 0.75f},
                 {"addscale", 9, 1}, {"addscale", -4, 0}};
    // The cases share one bar and their order matters: 0.25 plus 0.5 gives 0.75, adding 9 stops at
    // the maximum 1, and taking 4 from that stops at 0.
    for (const auto& c : cases) {
        Call(b, c.fn, {c.arg});
        EXPECT_FLOAT_EQ(Number(Call(b, "getscale")), c.want) << c.fn << " " << c.arg;
    }
}

// A quarter of the fill is shown: 25 of its 100 width or 5 of its 20 height. The texture is cut by
// the same share, not squeezed, so grow_left shows s from 0.75 to 1. The t coordinate runs from 1
// at the bottom to 0 at the top.
TEST_F(HudElementsTest, TheFillUncoversItsRectangleAndTextureFromTheFixedEdge) {
    const struct {
        const char* grow;
        float x0, x1, y0, y1; // the fill's corners after value 1 of maximum 4 (element-centred)
        float s0, s1, t0, t1; // texture coordinates of lower-left and upper-right
    } cases[] = {
        {"grow_right", -50, -25, -10, 10, 0, 0.25f, 1, 0},
        {"grow_left", 25, 50, -10, 10, 0.75f, 1, 1, 0},
        {"grow_up", -50, 50, -10, -5, 0, 1, 1, 0.75f},
        {"grow_down", -50, 50, 5, 10, 0, 1, 0.25f, 0},
    };
    for (const auto& c : cases) {
        BarElement* b = Bar(c.grow);
        ASSERT_NE(b, nullptr) << c.grow;
        // Set directly because setmaxvalue would also widen the bar, and the expected corners are
        // those of a fill still 100 wide.
        b->mfMax = 4;
        Call(b, "setscale", {1});
        vec2f q[4], st[4];
        b->GrownFillQuad(q, st);
        // Corner 0 is the lower left and corner 3 the upper right, so these two are enough to give
        // the whole rectangle.
        EXPECT_FLOAT_EQ(q[0].x, c.x0) << c.grow;
        EXPECT_FLOAT_EQ(q[3].x, c.x1) << c.grow;
        EXPECT_FLOAT_EQ(q[0].y, c.y0) << c.grow;
        EXPECT_FLOAT_EQ(q[3].y, c.y1) << c.grow;
        EXPECT_FLOAT_EQ(st[0].x, c.s0) << c.grow;
        EXPECT_FLOAT_EQ(st[3].x, c.s1) << c.grow;
        EXPECT_FLOAT_EQ(st[0].y, c.t0) << c.grow;
        EXPECT_FLOAT_EQ(st[3].y, c.t1) << c.grow;
    }
}

// Doubling the maximum doubles the width from 100 to 200. A bar growing left is fixed at its right
// edge, so x must go from 100 to 0 to leave that edge at 200.
TEST_F(HudElementsTest, ANewMaximumKeepsTheEdgeTheBarGrowsFrom) {
    BarElement* b = Bar("grow_left");
    ASSERT_NE(b, nullptr);
    const float right = b->mfX + b->mfWidth;
    Call(b, "setmaxvalue", {2});
    EXPECT_FLOAT_EQ(b->mfX, 0.0f) << "moved left by the old width";
    EXPECT_FLOAT_EQ(b->mfWidth, 200.0f);
    EXPECT_FLOAT_EQ(b->mafFill[2], 200.0f);
    EXPECT_FLOAT_EQ(b->mfX + b->mfWidth, right);
    EXPECT_EQ(Number(Call(b, "getmaxvalue")), 2.0f);
    Call(b, "setmaxvalue", {0});
    EXPECT_EQ(Number(Call(b, "getmaxvalue")), 2.0f) << "a maximum of 0 is refused";
}

TEST_F(HudElementsTest, AHighlightIsShownOnlyWithItsTexture) {
    BarElement* b = Bar("grow_up");
    ASSERT_NE(b, nullptr);
    Call(b, "sethighlight", {});
    const int safe = VM::GetSafeStackIndex();
    // Passes its argument as a name key in a userdata slot, with the element's own table first as
    // the method's self. No result slot is given: -1 stands in its place.
    auto highlight = [&](const char* key) {
        VM::VarType* f = VM::GetTableVar(b->GetKestrelClass(), Crc32("sethighlight"));
        VM::SetTable(safe, b->GetKestrelTable());
        VM::GetStack(safe + 1)->Set(VM::TYPE_USERDATA, Crc32(key).Value());
        VM::Call(f->Object(), safe, 2, -1);
    };
    highlight("show");
    EXPECT_EQ(b->mbHighlightShown, 0) << "no highlight texture was given";
}

TEST_F(HudElementsTest, TheBarWaitsForItsTexturesAndAFullWaitingListRefusesMore) {
    ASSERT_NE(Bar("grow_up"), nullptr);
    EXPECT_EQ(O()->mnWaiting, 1) << "a bar waits in the list of streamed elements";
    // Called for its effect, not its answer: it moves waiting elements whose textures are ready
    // out of the waiting list and into their layers.
    Overlay::IsPreloadFinished();
    EXPECT_EQ(O()->manLayerCount[1], 1) << "no texture to wait for: it goes into its layer";
    // The count is forced to the limit in place of making that many bars; the creator must then
    // return nothing.
    O()->mnWaiting = Overlay::kStreamedMax;
    EXPECT_EQ(Bar("grow_up"), nullptr);
    // Emptied again so that the next refusal can come only from layer 11 and not from a full list.
    O()->mnWaiting = 0;
    EXPECT_EQ(Made<BarElement>(CallOverlay("addbar", {"frame", 0, 0, 0.1, 0.1, 11, "fill", "grow_up", 0, 0, 0.1,
                                                      0.1, 1, 1})),
              nullptr)
        << "a layer the overlay does not have";
}

// On a wide screen the gauges' creators refuse "nohd" only: the further key of the anchor table makes
// its element, with mode 8.
TEST_F(HudElementsTest, OnTheWideScreenOnlyNohdIsRefusedAndTheKeyOfModeEightMakesItsGauge) {
    Bravado_isWideScreen = 1;
    ORTHO_W = 854;
    A mode8(0);
    // Set by value over a number argument. CallOverlay looks at the key first, so the 0 given to
    // the constructor is never passed.
    mode8.key = 0x333185DEu;
    const struct {
        const char* fn;
        // Takes only the anchor, the creator's last argument, so that the same call can be made
        // once with the refused key and once with the accepted one.
        VM::VarType (*make)(A anchor);
    } creators[] = {
        {"addbar",
         [](A anchor) {
             return CallOverlay(
                 "addbar", {"frame", 0.1, 0.1, 0.1, 0.1, 1, "fill", "grow_up", 0, 0, 0.1, 0.1, 1, 1, anchor});
         }},
        {"addtickbar",
         [](A anchor) {
             return CallOverlay("addtickbar", {"cap", "tick", "back", 0.1, 0.1, 0.01, 0.02, 0.01, 0.1, 0.05,
                                               5, 1, 2, 1, anchor});
         }},
        {"addrollerscore",
         [](A anchor) {
             return CallOverlay("addrollerscore",
                                {"strip", "strip", 0.01, 4, "glass", 0.1, 0.1, 0.05, 0.2, 1, 1, 1, anchor});
         }},
        {"addcircularelement",
         [](A anchor) {
             return CallOverlay("addcircularelement",
                                {"ring", "fill", "back", 0.5, 0.5, 0.1, 0.2, 90, -270, 1, 1, 1, anchor});
         }},
    };
    for (const auto& c : creators) {
        SCOPED_TRACE(c.fn);
        EXPECT_EQ(c.make("nohd").type, VM::TYPE_NIL);
        OverlayElement* e = Made<OverlayElement>(c.make(mode8));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mnAnchor, 8);
    }
}

TEST_F(HudElementsTest, TheTickBarLightsAsManyTicksAsItsValue) {
    auto* t = Made<TickBarElement>(CallOverlay("addtickbar", {"cap", "tick", "back", 0.1, 0.1, 10.0 / 640, 20.0 / 640,
                                                              5.0 / 640, 0.1, 0.05, 5, 1, 2, 1}));
    ASSERT_NE(t, nullptr);
    // Five ticks of 20 with gaps of 5 only between them make 120; the two end caps of 10 then
    // bring the element to 140.
    EXPECT_FLOAT_EQ(t->mfTickAreaWidth, 5 * 20 + 4 * 5);
    EXPECT_FLOAT_EQ(t->mfWidth, 2 * 10 + 120);
    const struct {
        float set;
        int want;
    } cases[] = {{3, 3}, {9, 5}, {-2, -2}};
    // The value is limited at the top only: 9 becomes the maximum 5, but -2 is kept as it is.
    for (const auto& c : cases) {
        Call(t, "setvalue", {c.set});
        EXPECT_EQ(t->mnValue, c.want) << c.set;
    }
    const float width = t->mfWidth, right = t->RightCapX();
    Call(t, "setmaxvalue", {8});
    // Three more ticks, each 20 wide with a gap of 5, push the cap out by 75.
    EXPECT_FLOAT_EQ(t->RightCapX(), right + 3 * 25) << "the right cap moves out";
    EXPECT_FLOAT_EQ(t->mfWidth, width) << "the element's width stays";
    // no more ticks than the creator takes: each is drawn one by one
    for (float huge : {1025.0f, 2e7f}) {
        // A refused maximum must do both: raise a script error and leave the earlier maximum of 8
        // in place. 1025 is the first whole number past the limit.
        const unsigned errors = VM::ErrorCount();
        Call(t, "setmaxvalue", {huge});
        EXPECT_EQ(t->mnMax, 8) << huge;
        EXPECT_GT(VM::ErrorCount(), errors) << huge;
    }
    // The limit itself is still accepted.
    Call(t, "setmaxvalue", {1024});
    EXPECT_EQ(t->mnMax, 1024);
}

TEST_F(HudElementsTest, TheCounterAddsAndASimpleCounterStartsHidden) {
    auto* c = Made<CounterElement>(CallOverlay("addcounter", {1, "back", 0.1, 0.1, 0.2, 0.1, "no_text", 0, 0,
                                                              "align_left", 255, 255, 255, 1, 1}));
    ASSERT_NE(c, nullptr);
    Call(c, "setcounter", {12});
    Call(c, "incrcounter", {3});
    EXPECT_EQ(Number(Call(c, "getcounter")), 15.0f);
    EXPECT_EQ(c->mAlign, 2u);
    auto* s = Made<CounterElement>(
        CallOverlay("addcountersimple", {1, "back", 0.1, 0.1, 0.2, 0.1, "no_text", 0, 0, "align_left"}));
    // The simple creator takes no colour or alpha. The element starts white with alpha 0, so a
    // script has to show it.
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->IsVisisble());
    EXPECT_EQ(s->mfAlpha, 0.0f);
    EXPECT_FLOAT_EQ(s->mafColor[0], 1.0f);
    // formats: one number conversion is a format; anything else is shown as it stands
    const struct {
        const char* format;
        bool number;
    } formats[] = {{"%.0f", true}, {"Score %06.1f", true}, {"plain", true}, {"%d", false}, {"%s", false},
                   {"%f %f", false}, {"%n", false}};
    // Accepted is text that uses up at most one floating-point argument. An integer or string
    // conversion, or a second %f, would make printf read an argument of the wrong type or one that
    // was not given.
    for (const auto& f : formats) {
        std::snprintf(c->maFormat, sizeof c->maFormat, "%s", f.format);
        EXPECT_EQ(c->IsNumberFormat(), f.number) << f.format;
    }
}

// The ring has 66 points in 33 pairs, the last pair closing the arc. The fill takes an even number
// of them: half of the maximum gives 34, and 1.9 of 66, less than one pair, gives none.
TEST_F(HudElementsTest, TheCircularFillCoversWholePairsOfItsRing) {
    auto* c = Made<CircularElement>(
        CallOverlay("addcircularelement", {"ring", "fill", "back", 0.5, 0.5, 0.1, 0.2, 90, -270, 1, 1, 1, "none"}));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->FillPoints(), CircularElement::kPoints) << "a new element is full";
    Call(c, "setmaxvalue", {0});
    Call(c, "setcurrentvalue", {5});
    EXPECT_EQ(c->FillPoints(), 0) << "no maximum: nothing to divide by, no fill";
    const struct {
        float max, current;
        int points;
        float stored;
    } cases[] = {{10, 5, 34, 5}, {66, 1.9f, 0, 1.9f}, {10, -3, 0, 0}, {10, 25, 66, 25}, {10, 10, 66, 10}};
    for (const auto& k : cases) {
        Call(c, "setmaxvalue", {k.max});
        Call(c, "setcurrentvalue", {k.current});
        EXPECT_EQ(c->FillPoints(), k.points) << k.max << " " << k.current;
        // What is stored is not held to the maximum: 25 of 10 fills the ring but still reads back
        // as 25. A negative value is stored as 0.
        EXPECT_FLOAT_EQ(Number(Call(c, "getcurrentvalue")), k.stored);
    }
    // 90 to -270 degrees: a full circle from the top, clockwise
    const float cx = 0.5f * 640, cy = 0.5f * 480, r0 = 0.1f * 480;
    // Even indices lie on the first radius, 0.1 of the screen height or 48. The 32 steps between
    // pairs are 11.25 degrees each, so index 16, eight steps on, is a quarter turn and index 64 is
    // back at the start.
    EXPECT_NEAR(c->mpPoints[0].x, cx, 1e-3);
    EXPECT_NEAR(c->mpPoints[0].y, cy + r0, 1e-3);
    EXPECT_NEAR(c->mpPoints[16].x, cx + r0, 1e-3) << "a quarter on: the right";
    EXPECT_NEAR(c->mpPoints[64].y, cy + r0, 1e-3);
    auto* bare = Made<CircularElement>(
        CallOverlay("addcircularelement", {"ring", "fill", 7, 0.5, 0.5, 0.1, 0.2, 0, 90, 1, 1, 1, "none"}));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->mBackgroundKey, 0u) << "a background that is no key draws none";
}

TEST_F(HudElementsTest, TheTimerShowsMinutesAndSecondsOrItsDigits) {
    // Without the last three arguments the element is a clock of minutes and seconds; with them,
    // as below, it is a plain counter with a digit count and a layer.
    auto* clock = Made<DigitalTimerElement>(CallOverlay("adddigitaltimer", {"digits", "colon", 0.1, 0.1, 0.03, 0.05, 0.005}));
    auto* counter = Made<DigitalTimerElement>(
        CallOverlay("adddigitaltimer", {"digits", "colon", 0.1, 0.3, 0.03, 0.05, 0.005, 1, 3, 2}));
    ASSERT_NE(clock, nullptr);
    ASSERT_NE(counter, nullptr);
    const struct {
        DigitalTimerElement* e;
        float time;
        std::vector<int> digits;
    } cases[] = {{clock, 125.7f, {0, 2, 0, 5}},   {clock, 59.99f, {0, 0, 5, 9}}, {clock, 3600, {6, 0, 0, 0}},
                 {clock, 7200000, {9, 9, 5, 9}},   {counter, 123, {1, 2, 3}},     {counter, 7, {0, 0, 7}},
                 {counter, 12345, {3, 4, 5}}};
    // Fractions are dropped, so 59.99 shows 00:59. Minutes are not carried into hours: 3600
    // seconds show 60:00, and a time too long for two minute digits shows 99:59. The counter keeps
    // its low digits, 345 of 12345.
    for (const auto& c : cases) {
        c.e->mfTime = c.time;
        int d[16];
        const int n = c.e->ShownDigits(d);
        EXPECT_EQ(std::vector<int>(d, d + n), c.digits) << c.time;
    }
    // down from 3 to 0, where it stays while running; paused, it stands still
    Call(clock, "settime", {3});
    Call(clock, "onoff");
    // Five seconds pass for a time of three, so the last two updates show that the clock rests at
    // 0 and does not turn to counting up.
    for (int i = 0; i < 5; ++i)
        clock->Update(nullptr, 1.0f, 0);
    EXPECT_EQ(Number(Call(clock, "gettime")), 0.0f);
    // The time is 0 already, but setting it to 0 changes the direction: the clock now counts up,
    // where the countdown that arrived at 0 stood still.
    Call(clock, "settime", {0});
    clock->Update(nullptr, 1.5f, 0);
    EXPECT_FLOAT_EQ(clock->mfTime, 1.5f) << "from 0 it counts up";
    clock->Update(nullptr, 1.0f, 1);
    EXPECT_FLOAT_EQ(clock->mfTime, 1.5f) << "paused";
    EXPECT_EQ(Made<DigitalTimerElement>(
                  CallOverlay("adddigitaltimer", {"digits", "colon", 0.1, 0.3, 0.03, 0.05, 0.005, 1, 3, 12})),
              nullptr)
        << "a layer the overlay does not have";
}

// A counter has 1 to 10 digits; each shows its places of the value, the lowest when it has more.
TEST_F(HudElementsTest, ACounterOfOneToTenDigitsShowsItsPlaces) {
    // Near this value floats are 128 apart, so 1234567890 is held as 1234567936 and the expected
    // digits end in 936.
    const struct {
        int count;
        const char* places; // of 1234567936 (1234567890 as a float); null: refused
    } cases[] = {{1, "6"}, {3, "936"}, {9, "234567936"}, {10, "1234567936"}, {0, nullptr}, {11, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto* e = Made<DigitalTimerElement>(
            CallOverlay("adddigitaltimer", {"digits", "colon", 0.1, 0.3, 0.03, 0.05, 0.005, 1, c.count, 2}));
        // The element must exist exactly when places are listed, so counts of 0 and 11 have to be
        // refused.
        ASSERT_EQ(e != nullptr, c.places != nullptr);
        if (!e) continue;
        e->mfTime = 1234567890.0f;
        int d[16];
        const int n = e->ShownDigits(d);
        std::string shown;
        for (int i = 0; i < n; ++i)
            shown += char('0' + d[i]);
        EXPECT_EQ(shown, c.places);
    }
}

// The rolling score over a loaded digit strip: 11 cells of 10 texels.
class RollingScoreTest : public OverlayOver<SceneTest> {
  protected:
    // The base is set up first, then the textures are loaded. The strip is 110 texels high so that
    // its 11 cells, a blank followed by 0 to 9, are 10 texels each.
    void SetUp() override {
        OverlayOver::SetUp();
        DatasetWriter w;
        w.Part(DATASET_TEXTURE).Add(SceneKey("strip"), TexRomWriter_Build(TexRomWriter_Solid(8, 110, 200, 200, 200), {}));
        w.Part(DATASET_TEXTURE).Add(SceneKey("glass"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 0, 0, 0), {}));
        ASSERT_NE(LoadDataset("sets/hud", w.Build()), nullptr);
    }
    RollingScoreElement* Make(int digits, const char* strip = "strip") {
        Cinder::Crc32 s(strip), g("glass");
        auto* e = new RollingScoreElement(&s, &s, 0.0f, digits, &g, 100, 100, 20, 120, 1, 1, 1, 0);
        EXPECT_NE(Overlay::AddElement(e), nullptr);
        return e;
    }
    // Targets are texel offsets down the strip, the lowest digit first: digit d rests at (d + 1)
    // cell heights and a blank at 0.
    static std::vector<float> Targets(const RollingScoreElement* e) {
        std::vector<float> t;
        for (int i = 0; i < e->mnCount; ++i)
            t.push_back(e->maDigits[i].target);
        return t;
    }
};

TEST_F(RollingScoreTest, DigitsRollToTheNumberAndRest) {
    RollingScoreElement* e = Make(4);
    ASSERT_FLOAT_EQ(e->DigitHeight(), 10.0f);
    e->SpinToDesiredNum(0, 100);
    EXPECT_EQ(e->mnInUse, 1);
    EXPECT_EQ(Targets(e), (std::vector<float>{10, 0, 0, 0})) << "the cell of 0, then blanks";
    // Ends the first spin at once, so the next one starts from wheels standing on 0 and the
    // blanks.
    e->StopSpinAndSnap();
    e->SpinToDesiredNum(205, 100);
    // 205 from its lowest digit: 5 is at 60, 0 at 10 and 2 at 30, while the unused fourth wheel
    // stays blank at 0.
    EXPECT_EQ(Targets(e), (std::vector<float>{60, 10, 30, 0}));
    EXPECT_GT(e->mfSpeed, 0.0f) << "a higher number rolls forward";
    // Limited to 200 frames, a little over three seconds, so that wheels which never come to rest
    // fail the test and do not hang it.
    for (int i = 0; i < 200 && e->mnState != RollingScoreElement::STATE_REST; ++i)
        e->Update(nullptr, 1.0f / 60, 0);
    EXPECT_EQ(e->mnState, RollingScoreElement::STATE_REST);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(e->maDigits[i].position, e->maDigits[i].target) << i;
    e->SpinToDesiredNum(31, 100);
    EXPECT_LT(e->mfSpeed, 0.0f) << "a lower number rolls backward";
    // a digit within 15 texels of its target snaps onto it
    e->maDigits[0].position = e->maDigits[0].target - 12;
    e->Update(nullptr, 1.0f / 60, 0);
    EXPECT_EQ(e->maDigits[0].position, e->maDigits[0].target);
}

// Three wheels show 765 of 98765, lowest first: 5 at 60, 6 at 70 and 7 at 80. The digits above
// them are dropped, and the count in use stops at the number of wheels.
TEST_F(RollingScoreTest, ANumberLongerThanTheWheelsShowsItsLowDigits) {
    RollingScoreElement* e = Make(3);
    e->SpinToDesiredNum(98765, 100);
    EXPECT_EQ(e->mnInUse, 3);
    EXPECT_EQ(Targets(e), (std::vector<float>{60, 70, 80}));
}

TEST_F(RollingScoreTest, WheelsWaitForAStripThatHasNotArrived) {
    RollingScoreElement* e = Make(3, "missing");
    // The cell height comes from the strip's texture, so it is 0 while that is not loaded, and
    // spinning, updating and drawing must all cope with that.
    EXPECT_EQ(e->DigitHeight(), 0.0f);
    e->SpinToDesiredNum(42, 100);
    for (int i = 0; i < 10; ++i)
        e->Update(nullptr, 1.0f / 60, 0);
    EXPECT_EQ(Targets(e), (std::vector<float>{0, 0, 0})) << "nothing to aim at without the strip's cells";
    e->RenderElement(); // draws nothing
}
} // namespace
