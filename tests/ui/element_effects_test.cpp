// The element effects as scripts make and steer them through the elements' functions, and the
// texture and streamed-texture elements.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/eng_math.h"
#include "core/matrix.h"
#include "render/tex_rom_str.h"
#include "tests/render/scene_fixture.h"
#include "tests/ui/overlay_fixture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/tex_rom_writer.h"
#include "ui/element_effects.h"
#include "ui/overlay_callbacks.h"
#include "ui/texture_element.h"

namespace element_effects_test {
using Cinder::Crc32;
// Angles go to the script functions in degrees, while the effects' fields hold radians; this
// factor turns the one into the other, so 270 is compared as about 4.712.
constexpr float kDeg = 0.017453292f;
// The step nearly every update here takes, so update counts and seconds convert by 60: a
// one-second effect is over after about 60 updates.
constexpr float kStep = 1.0f / 60;

// A script argument: a number, a name key, a function, a boolean or nil.
struct A {
    // Tells Put which of the fields below to read; a BOOL has no field of its own and travels in n
    // as 1 or 0.
    enum Kind { NUM, KEY, FN, BOOL, NIL } kind = NUM;
    float n = 0;
    u32 key = 0;
    VM::VMObject* fn = nullptr;
    A(float v) : n(v) {}
    A(double v) : n(float(v)) {}
    // Needed besides the float and double ones: a literal 0 would otherwise convert equally well
    // to a number or to a null pointer, and the call would not compile.
    A(int v) : n(float(v)) {}
    // A string literal in an argument list is sent as the hash of its text, never as a string.
    A(const char* name) : kind(KEY), key(Crc32(name).Value()) {}
    A(VM::VMObject* f) : kind(FN), fn(f) {}
    // A named maker, because a bare true would be promoted to int and reach the script as the
    // number 1.
    static A Bool(bool b) {
        A a(0);
        a.kind = BOOL, a.n = b ? 1.0f : 0.0f;
        return a;
    }
    // A bare nullptr fits both pointer constructors and would be ambiguous, so nil has its own
    // maker too.
    static A Nil() {
        A a(0);
        a.kind = NIL;
        return a;
    }
};

// Writes the argument into a stack slot the caller has already chosen; it neither finds nor
// reserves the slot.
void Put(int slot, const A& a) {
    switch (a.kind) {
    case A::NUM: VM::SetNumber(slot, a.n); break;
    case A::KEY: VM::GetStack(slot)->Set(VM::TYPE_USERDATA, a.key); break;
    case A::FN: VM::SetFunction(VM::GetStack(slot), a.fn); break;
    case A::BOOL: VM::SetBool(slot, a.n != 0.0f); break;
    case A::NIL: VM::SetNil(slot); break;
    }
}

// Calls the function f (named fn) with the table self first; the result value.
VM::VarType CallWith(VM::VarType* f, const char* fn, VM::VMObject* self, std::initializer_list<A> args) {
    // EXPECT_TRUE records the failure but does not leave the function, so a null f needs the
    // return below before f->Object() is reached.
    EXPECT_TRUE(f && VM::IsFunction(f)) << fn;
    if (!f) return {};
    // The frame is self at safe, the arguments after it and the result behind them. With two
    // arguments n ends at 3: self at safe, arguments at safe + 1 and safe + 2, result at safe + 3.
    // The count passed to the call therefore includes self.
    const int safe = VM::GetSafeStackIndex();
    VM::SetTable(safe, self);
    int n = 1;
    for (const A& a : args)
        Put(safe + n++, a);
    // The result slot starts as nil, so whatever an earlier call left there cannot be read as this
    // call's result; tests that expect TYPE_NIL depend on it.
    VM::SetNil(safe + n);
    VM::Call(f->Object(), safe, n, safe + n);
    // Returned as a copy, since the next call may use the same slots again.
    return *VM::GetStack(safe + n);
}

// Calls the function of the object's class with the object first.
VM::VarType CallOn(KestrelObject* o, const char* fn, std::initializer_list<A> args = {}) {
    // The function comes from the class's table, but self is the object's own table.
    return CallWith(VM::GetTableVar(o->GetKestrelClass(), Crc32(fn)), fn, o->GetKestrelTable(), args);
}

// Calls the overlay's function with the overlay first.
VM::VarType CallOverlay(const char* fn, std::initializer_list<A> args) {
    // The overlay's functions are globals with a prefix: "addtexture" is looked up as
    // "overlay_addtexture".
    return CallWith(VM::GetVar(Crc32((std::string("overlay_") + fn).c_str())), fn,
                    VM::GetVar(Crc32("overlay"))->Object(), args);
}

// What the end functions saw: their calls and the element each was given.
int gEndCalls = 0;
OverlayElement* gEndElement = nullptr;
OverlayElement* ElementArg() {
    // A callback finds its first argument in slot 0. The type is checked before the cast, so
    // anything that is not an overlay element comes out as null.
    KestrelObject* k = KestrelObject::GetThis(VM::GetStack(0), int(OverlayElement::kTypeId));
    return k && k->IsKestrelType(int(OverlayElement::kTypeId)) ? static_cast<OverlayElement*>(k) : nullptr;
}
void Note(int, int) {
    ++gEndCalls;
    gEndElement = ElementArg();
}
// Clears the effects of the element it is given: the effect that called is deleted in its call.
void ClearAll(int, int) {
    // Counted before the element is looked at, so the call shows up in gEndCalls even if no
    // element was given.
    ++gEndCalls;
    if (OverlayElement* e = ElementArg()) e->ClearEffects();
}
// Removes the element it is given.
void RemoveIt(int, int) {
    ++gEndCalls;
    if (OverlayElement* e = ElementArg()) Overlay::RemoveElement(e);
}

// Makes three native functions callable from the script side and offers helpers to add an effect,
// step it and read what it does to its element. A test can name an end function in two ways: by
// key, as "fx_note", or as the function object that Fn fetches.
class ElementEffectsTest : public OverlayTest {
  protected:
    void SetUp() override {
        OverlayTest::SetUp();
        // These are globals and keep their values from one test to the next, so each test must
        // start them afresh.
        gEndCalls = 0;
        gEndElement = nullptr;
        DScriptMgr::AddFunction("fx_note", -1, Note, nullptr);
        DScriptMgr::AddFunction("fx_clear", -1, ClearAll, nullptr);
        DScriptMgr::AddFunction("fx_remove", -1, RemoveIt, nullptr);
    }
    // Dereferences the looked-up variable, so the name must have been registered first, as SetUp
    // does.
    static VM::VMObject* Fn(const char* name) { return VM::GetVar(Crc32(name))->Object(); }
    // A 40 by 20 element at (100, 100) in layer 1.
    static TestElement* Elem() { return Add(new TestElement(100, 100, 40, 20, 1)); }
    // Calls the adding function and checks that it answers a table and that the element has
    // exactly one effect more. The new effect is then the last entry of mapEffects. If none was
    // added the answer is null rather than an older effect, and a wrong type also gives null
    // through dynamic_cast.
    template <class T> static T* Effect(TestElement* e, const char* fn, std::initializer_list<A> args) {
        const int before = e->mnEffects;
        const VM::VarType v = CallOn(e, fn, args);
        EXPECT_TRUE(VM::IsTable(&v)) << fn;
        EXPECT_EQ(e->mnEffects, before + 1) << fn;
        return e->mnEffects > before ? dynamic_cast<T*>(e->mapEffects[e->mnEffects - 1]) : nullptr;
    }
    // Steps the element itself, not the overlay. The small allowance is for t being a rounded sum:
    // half a second should be 30 steps, and a sum just short of 0.5 must not add another.
    static void Run(OverlayElement* e, float seconds) {
        for (float t = 0; t < seconds - 1e-6f; t += kStep)
            e->Update(nullptr, kStep, 0);
    }
    // Starts from the identity, so the result holds the effects' share alone; for a scaling effect
    // m[0][0] and m[1][1] are the x and y scales.
    static Mtx_t EffectMtx(OverlayElement* e) {
        Mtx_t m;
        PSMTX44Identity(&m);
        e->GetPostEffectMtx(&m);
        return m;
    }
};

TEST_F(ElementEffectsTest, AnElasticElementStartsAtScaleZeroOvershootsAndGoesWhenSettled) {
    TestElement* e = Elem();
    ASSERT_NE(Effect<ElasticEffect>(e, "addelasticeffect", {20, 20, 0.05}), nullptr);
    EXPECT_EQ(EffectMtx(e).m[0][0], 0.0f) << "drawn at scale 0 on its first frame";
    EXPECT_EQ(EffectMtx(e).m[1][1], 0.0f);
    float most = 0;
    // The limit of 2000 updates, about 33 seconds, makes a spring that never settles fail the test
    // instead of hanging it.
    for (int i = 0; i < 2000 && e->mnEffects > 0; ++i) {
        e->Update(nullptr, kStep, 0);
        // After the update that deletes the effect the matrix is the plain identity; its 1 cannot
        // satisfy the strict check for more than 1 below.
        most = std::max(most, EffectMtx(e).m[0][0]);
    }
    EXPECT_GT(most, 1.0f) << "the spring overshoots";
    EXPECT_EQ(e->mnEffects, 0) << "settled: finished and deleted";
    EXPECT_EQ(gLiveEffects, 0);
}

TEST_F(ElementEffectsTest, AFadeRunsToItsTargetAndQueuesItsFunction) {
    // One update should change alpha by (target - start) * kStep / duration: from 0 to 1 in 0.5 s
    // that is 2 * kStep, from 0.5 to 0 in 1 s it is 0.5 * kStep.
    const struct {
        const char* what;
        float start;
        A duration, alpha;
        int steps;        // updates until it is over
        float at1, want; // alpha after one update, at the end
    } cases[] = {
        {"to the value it has", 1, 2.0, "in", 1, 1, 1},
        {"out in a second", 1, 1.0, "out", 60, 1 - kStep, 0},
        {"a number above 1 is 1", 0, 0.5, 3.0, 30, 2 * kStep, 1},
        {"another key is 0", 0.5f, 1.0, "sideways", 60, 0.5f - 0.5f * kStep, 0},
        {"no time: at once", 0.2f, 0.0, "in", 1, 1, 1},
    };
    for (const auto& c : cases) {
        TestElement* e = Elem();
        // Set before the effect is added, since the fade is expected to run from the alpha the
        // element has.
        e->mfAlpha = c.start;
        FadeEffect* fx = Effect<FadeEffect>(e, "addfadeeffect", {c.duration, c.alpha, A::Bool(false), Fn("fx_note")});
        ASSERT_NE(fx, nullptr) << c.what;
        e->Update(nullptr, kStep, 0);
        // A fade that is over in one update has no value on the way; its end value is checked
        // further down.
        if (c.steps > 1) {
            EXPECT_NEAR(e->mfAlpha, c.at1, 1e-5f) << c.what;
        }
        // Starts at 1 for the update already made above; the limit of 200 ends the loop if the
        // fade never finishes.
        int steps = 1;
        for (; steps < 200 && !fx->mbDone; ++steps)
            e->Update(nullptr, kStep, 0);
        // One step of leeway, because the summed sixtieths may land just before or just after the
        // duration.
        EXPECT_NEAR(steps, c.steps, 1) << c.what;
        EXPECT_EQ(fx->mbFinished, 1) << c.what;
        EXPECT_EQ(fx->mbDone, 1) << c.what;
        EXPECT_FLOAT_EQ(e->mfAlpha, c.want) << c.what;
        EXPECT_EQ(gEndCalls, 0) << "queued, not called: " << c.what;
        // The fade's function runs here and is handed the element, so the element may be removed
        // only after this call.
        DScriptMgr::ExecuteDelayedCalls();
        EXPECT_EQ(gEndCalls, 1) << c.what;
        EXPECT_EQ(gEndElement, e) << c.what;
        gEndCalls = 0;
        Overlay::RemoveElement(e);
    }
}

TEST_F(ElementEffectsTest, AnElementFadedOutWithItsRemoveFlagGoesOnceTheFadeIsDone) {
    TestElement* e = Elem();
    Effect<FadeEffect>(e, "addfadeeffect", {0.5, "out", A::Bool(true)});
    EXPECT_EQ(e->mbRemoveWhenDone, 1);
    Overlay::Update(0.3f);
    EXPECT_EQ(gLiveElements, 1);
    Overlay::Update(0.3f);
    // The first two updates add up to 0.6 s, past the fade's 0.5 s; this one gives the overlay a
    // further pass in which to remove the element.
    Overlay::Update(0.1f);
    EXPECT_EQ(gLiveElements, 0) << "removed when its only effect is done";
    // without the flag the element stays; a fade without it clears a flag set before
    TestElement* kept = Elem();
    // Set by hand to show that a fade given no flag argument writes 0 over it rather than leaving
    // it alone.
    kept->mbRemoveWhenDone = 1;
    Effect<FadeEffect>(kept, "addfadeeffect", {0.1, "out"});
    EXPECT_EQ(kept->mbRemoveWhenDone, 0);
}

TEST_F(ElementEffectsTest, ARotationToAnAngleLandsOnItUnwrappedWhileGotoAngleWrapsItOnce) {
    TestElement* e = Elem();
    RotationEffect* fx = Effect<RotationEffect>(e, "addrotationeffect", {270, 1.0, 0, 0, "toangle", "fx_note"});
    ASSERT_NE(fx, nullptr);
    Run(e, 0.5f);
    EXPECT_NEAR(fx->mfAngle, 135 * kDeg, 1e-3f);
    // At 0.95 s the turn has covered 256.5 degrees, which is held as 256.5 - 360 = -103.5.
    Run(e, 0.45f);
    EXPECT_LT(fx->mfAngle, 0.0f) << "past pi it turns on from -pi: the long way round";
    Run(e, 0.1f);
    EXPECT_FLOAT_EQ(fx->mfAngle, 270 * kDeg) << "lands on the target as given";
    EXPECT_EQ(fx->mbArrived, 1);
    // Unlike the fade's, this function is called from within the update: nothing in this test runs
    // the delayed calls.
    EXPECT_EQ(gEndCalls, 1);
    EXPECT_EQ(gEndElement, e);
    Run(e, 0.5f);
    EXPECT_EQ(gEndCalls, 1) << "once";
    // "gotoangle" brings the target once into -pi..pi
    CallOn(fx, "gotoangle", {270, 0.5});
    // 270 - 360 = -90, so this time the turn has a target inside the range.
    EXPECT_NEAR(fx->mfTarget, -90 * kDeg, 1e-5f);
    EXPECT_EQ(fx->mbArrived, 0);
    // "setmode" with the key "constant" does nothing; the value 1 spins for ever
    CallOn(fx, "setmode", {"constant"});
    EXPECT_EQ(fx->mbConstant, 0);
    CallOn(fx, "setmode", {1});
    EXPECT_EQ(fx->mbConstant, 1);
    CallOn(fx, "setspeed", {90});
    const float before = fx->mfAngle;
    Run(e, 0.5f);
    // The angle may have wrapped in between, so the plain difference can be a full turn off: from
    // 270 to -45 degrees is -315, which remainder brings back to 45, half a second at 90 degrees a
    // second.
    EXPECT_NEAR(std::remainder(fx->mfAngle - before, 6.2831853f), 45 * kDeg, 1e-3f) << "within -pi..pi";
    // pivots: "origin" is minus half the size, another key plus half
    CallOn(fx, "setpivot", {"origin", "centre"});
    // The element is 40 by 20, so minus half the width is -20 and plus half the height is 10.
    EXPECT_EQ(fx->mfPivotX, -20.0f);
    EXPECT_EQ(fx->mfPivotY, 10.0f);
}

TEST_F(ElementEffectsTest, AnExpandingElementGrowsShrinksAndGrowsBackFromItsCurrentSize) {
    TestElement* e = Elem();
    // Grows to twice the width and three times the height in 1 s and shrinks in 0.5 s. It starts
    // small and waits for "grow".
    ExpandEffect* fx = Effect<ExpandEffect>(e, "addexpandeffect", {2, 3, 1.0, 0.5, Fn("fx_note"), A::Nil()});
    ASSERT_NE(fx, nullptr);
    CallOn(fx, "shrink");
    EXPECT_EQ(fx->mnState, ExpandEffect::SMALL) << "shrinking while small does nothing";
    CallOn(fx, "grow");
    Run(e, 0.5f);
    // Half way the scales are 1 + 0.5 * (2 - 1) = 1.5 and 1 + 0.5 * (3 - 1) = 2; y covers twice
    // the range, so it gets twice the tolerance.
    EXPECT_NEAR(EffectMtx(e).m[0][0], 1.5f, 0.02f);
    EXPECT_NEAR(EffectMtx(e).m[1][1], 2.0f, 0.04f);
    Run(e, 0.6f);
    EXPECT_EQ(fx->mnState, ExpandEffect::GROWN);
    EXPECT_EQ(fx->mbDone, 1);
    EXPECT_EQ(gEndCalls, 1);
    EXPECT_EQ(gEndElement, e);
    EXPECT_FLOAT_EQ(EffectMtx(e).m[0][0], 2.0f);
    CallOn(fx, "shrink");
    EXPECT_EQ(fx->mbDone, 0);
    Run(e, 0.25f);
    const float mid = EffectMtx(e).m[0][0];
    EXPECT_GT(mid, 1.0f);
    EXPECT_LT(mid, 2.0f);
    // No update runs between this call and the check of the scale, so any jump would come from the
    // change of direction itself.
    CallOn(fx, "grow");
    EXPECT_EQ(fx->mnState, ExpandEffect::GROWING);
    EXPECT_FLOAT_EQ(EffectMtx(e).m[0][0], mid) << "grows back from where it is";
    // a nil callback clears
    CallOn(fx, "changecallbacks", {A::Nil(), A::Nil()});
    EXPECT_EQ(fx->mpGrown, nullptr);
    Run(e, 2.0f);
    EXPECT_EQ(fx->mnState, ExpandEffect::GROWN);
    // It has grown fully a second time, yet the count stays at 1 because the function was cleared.
    EXPECT_EQ(gEndCalls, 1);
}

TEST_F(ElementEffectsTest, AHighlightBlinksForEverOrShowsOnceAndSwapsTextureAndColour) {
    TestElement* e = Elem();
    HighlightEffect* blink =
        Effect<HighlightEffect>(e, "addhighlighteffect", {"lit", 0.1, 0.2, 0.3, 1, 0.2, 0.3, 1});
    ASSERT_NE(blink, nullptr);
    std::vector<int> phases;
    // 90 updates are 1.5 s, three cycles of 0.2 + 0.3 s, hence six phases. Only changes of phase
    // are recorded, not every update.
    for (int i = 0; i < 90; ++i) {
        e->Update(nullptr, kStep, 0);
        if (phases.empty() || phases.back() != blink->mnPhase) phases.push_back(blink->mnPhase);
    }
    EXPECT_EQ(phases, (std::vector<int>{0, 1, 0, 1, 0, 1})) << "0.2 s lit, 0.3 s plain, for ever";
    EXPECT_EQ(blink->mbFinished, 0);
    // lit: the texture and colour are the effect's; plain: the element's
    blink->mnPhase = 0;
    int tex = 7;
    float rgb[3] = {1, 1, 1};
    e->GetPostEffectTex(&tex, rgb);
    // The texture is passed as an int but holds an unsigned 32-bit key, hence the cast before
    // comparing.
    EXPECT_EQ(u32(tex), Crc32("lit").Value());
    EXPECT_FLOAT_EQ(rgb[1], 0.2f);
    blink->mnPhase = 1;
    tex = 7;
    e->GetPostEffectTex(&tex, rgb);
    EXPECT_EQ(tex, 7);
    // once: over after its time
    TestElement* f = Elem();
    HighlightEffect* once = Effect<HighlightEffect>(f, "addhighlighteffect", {"lit", 1, 1, 1, 1, 0.1, 0.3, 0});
    Run(f, 0.2f);
    // The finished effect has been deleted by now, so the element is asked and the pointer to the
    // effect is left alone.
    EXPECT_EQ(f->mnEffects, 0);
    (void)once;
}

TEST_F(ElementEffectsTest, UvOffsetsScrollAndWrapIntoZeroToOne) {
    TestElement* e = Elem();
    // The numbers are seconds for one whole pass, and a negative one runs backwards. After 1.5 s u
    // is 1.5 / 2 = 0.75 and v is -1.5 / 4 = -0.375, which wraps to 0.625.
    UVScrollEffect* fx = Effect<UVScrollEffect>(e, "adduvscrolleffect", {2.0, -4.0});
    ASSERT_NE(fx, nullptr);
    Run(e, 1.5f);
    EXPECT_NEAR(fx->mfOffsetU, 0.75f, 1e-3f);
    EXPECT_NEAR(fx->mfOffsetV, 0.625f, 1e-3f) << "below 0 it comes back from 1";
    Run(e, 1.0f);
    // After 2.5 s in all u is 1.25, and the whole part is dropped.
    EXPECT_NEAR(fx->mfOffsetU, 0.25f, 1e-3f);
    Mtx_t t;
    PSMTX44Identity(&t);
    e->GetPostEffectTexMtx(&t);
    EXPECT_FLOAT_EQ(t.m[3][0], fx->mfOffsetU);
    EXPECT_FLOAT_EQ(t.m[3][1], fx->mfOffsetV);
    // a period of 0 stands still
    UVScrollEffect* still = Effect<UVScrollEffect>(e, "adduvscrolleffect", {0, 0});
    Run(e, 1.0f);
    EXPECT_EQ(still->mfOffsetU, 0.0f);
}

TEST_F(ElementEffectsTest, AnAnimationMovesToItsPointOrByItsOffsetAndCallsItsFunction) {
    // x and y are fractions of a 640 by 480 screen: 0.5 and 0.25 mean 320 and 120. Mode 1 takes
    // them as the goal, mode 0 adds them to the start at (100, 100), giving 420 and 220.
    const struct {
        const char* what;
        float mode, x, y, wantX, wantY;
    } cases[] = {
        {"to a point", 1, 0.5f, 0.25f, 320, 120},
        {"by an offset", 0, 0.5f, 0.25f, 420, 220},
    };
    for (const auto& c : cases) {
        TestElement* e = Add(new TestElement(100, 100, 40, 20, 1, OverlayElement::ANCHOR_NONE));
        Effect<AnimationEffect>(e, "addanimationeffect", {c.mode, c.x, c.y, 1.0, "fx_note"});
        e->Update(nullptr, kStep, 0);
        EXPECT_EQ(e->mfX, 100.0f) << "the first update moves nothing: " << c.what;
        Run(e, 0.5f);
        // The unmoving first update puts the motion about a step off the clock, and the tolerance
        // of 1 has to leave room for rounding as well.
        EXPECT_NEAR(e->mfX, 100 + 0.5f * (c.wantX - 100), 1.0f) << c.what;
        Run(e, 0.6f);
        EXPECT_FLOAT_EQ(e->mfX, c.wantX) << c.what;
        EXPECT_FLOAT_EQ(e->mfY, c.wantY) << c.what;
        EXPECT_EQ(gEndCalls, 1) << c.what;
        gEndCalls = 0;
        Overlay::RemoveElement(e);
    }
}

TEST_F(ElementEffectsTest, WobblingCornersStayWithinTheAmplitudeAndNoSpeedGivesNoNonsense) {
    // A fixed seed gives the same sequence of random numbers on each run, so a failure can be
    // repeated.
    eng::srand(7);
    TestElement* e = Elem();
    Effect<WobbleEffect>(e, "addwobbleeffect", {10, 40});
    bool moved = false;
    for (int i = 0; i < 120; ++i) {
        e->Update(nullptr, kStep, 0);
        for (int k = 0; k < 4; ++k) {
            float x = 0, y = 0;
            e->GetPostEffectPos(k, &x, &y);
            EXPECT_LE(std::fabs(x), 10.0f);
            EXPECT_LE(std::fabs(y), 10.0f);
            moved |= x != 0.0f || y != 0.0f;
        }
    }
    EXPECT_TRUE(moved);
    TestElement* f = Elem();
    // With a speed of 0 only finite offsets are asked for, not particular values; a division by
    // the speed would show up here as infinity or NaN.
    Effect<WobbleEffect>(f, "addwobbleeffect", {10, 0});
    Run(f, 0.1f);
    float x = 0, y = 0;
    f->GetPostEffectPos(2, &x, &y);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
}

TEST_F(ElementEffectsTest, EndFunctionsMayClearTheEffectsOrRemoveTheElementThatCalledThem) {
    // runs under the sanitizer: nothing of a deleted effect or element is touched after its call
    TestElement* a = Elem();
    // The rotation's function deletes both of a's effects, the calling one included, while the
    // element is still in its update.
    Effect<RotationEffect>(a, "addrotationeffect", {90, 0.1, 0, 0, "toangle", "fx_clear"});
    Effect<UVScrollEffect>(a, "adduvscrolleffect", {1, 1});
    TestElement* b = Elem();
    Effect<AnimationEffect>(b, "addanimationeffect", {0, 0.1, 0.1, 0.1, "fx_remove"});
    Effect<RotationEffect>(b, "addrotationeffect", {90, 0.1, 0, 0, "toangle", "fx_remove"});
    TestElement* c = Elem();
    ExpandEffect* grow = Effect<ExpandEffect>(c, "addexpandeffect", {2, 2, 0.05, 0.05, Fn("fx_clear")});
    CallOn(grow, "grow");
    // Twenty updates are a third of a second, well past the longest duration of 0.1 s. The overlay
    // does the stepping, and b is not used again because its end functions remove it.
    for (int i = 0; i < 20; ++i)
        Overlay::Update(kStep);
    EXPECT_EQ(a->mnEffects, 0);
    EXPECT_EQ(c->mnEffects, 0);
    EXPECT_EQ(gLiveElements, 2) << "b is gone";
    EXPECT_EQ(gLiveEffects, 0);
    // One call comes from a, two from b and one from c.
    EXPECT_EQ(gEndCalls, 4) << "both of b's effects end in the update that removes it";
}

TEST_F(ElementEffectsTest, WrongArgumentCountsAreReportedAndTheEffectIsStillMade) {
    TestElement* e = Elem();
    // Effect itself checks that a table came back and that one effect was added, so these lines
    // test more than the pointer.
    EXPECT_NE(Effect<FadeEffect>(e, "addfadeeffect", {1.0}), nullptr);
    EXPECT_NE(Effect<AnimationEffect>(e, "addanimationeffect", {1, 0.5, 0.5}), nullptr);
    EXPECT_NE(Effect<ExpandEffect>(e, "addexpandeffect", {2, 2}), nullptr);
    RotationEffect* odd = Effect<RotationEffect>(e, "addrotationeffect", {90, 1, 0, 0, "sideways"});
    ASSERT_NE(odd, nullptr);
    Run(e, 0.5f);
    EXPECT_EQ(odd->mfAngle, 0.0f) << "an unknown mode stands still";
}

// ---- the texture elements, over loaded textures ----

class TextureElementsTest : public OverlayOver<SceneTest> {
  protected:
    void SetUp() override {
        OverlayOver::SetUp();
        DatasetWriter w;
        // Each texture is one solid colour, so a single pixel tells which of them was drawn.
        w.Part(DATASET_TEXTURE).Add(SceneKey("red"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 0, 0), {}));
        w.Part(DATASET_TEXTURE).Add(SceneKey("green"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 0, 255, 0), {}));
        ASSERT_NE(LoadDataset("sets/tex", w.Build()), nullptr);
        // A static member, so its count would otherwise carry over from the test before.
        gReady = 0;
        DScriptMgr::AddFunction("tex_ready", -1, [](int, int) {
            ++gReady;
            gReadyElement = ElementArg();
        }, nullptr);
    }
    // A 100 by 100 square at (100, 100) in layer 2.
    static VM::VarType Square(const char* fn, const char* tex, std::initializer_list<A> anchor = {}) {
        // Without an anchor the argument is left out altogether instead of being passed as nil, so
        // the function sees a shorter call. Of the list only the first entry is used.
        if (anchor.size() == 0)
            return CallOverlay(fn, {tex, 100.0 / 640, 100.0 / 480, 100.0 / 480, 100.0 / 640, 2, 1, A::Bool(true)});
        return CallOverlay(fn, {tex, 100.0 / 640, 100.0 / 480, 100.0 / 480, 100.0 / 640, 2, 1, A::Bool(true),
                                *anchor.begin()});
    }
    Rgba Draw(u32 x, u32 y) {
        // Opaque black shows through wherever nothing is drawn, so a black pixel can stand for an
        // element that was skipped.
        ClearEfb(GXColor{0, 0, 0, 255});
        Overlay_ElementsCB(Overlay::mpOverlay);
        // The row is counted from the other end here: y = 150 reads row 330.
        return Pixel(x, 480 - y);
    }
    static inline int gReady = 0;
    static inline OverlayElement* gReadyElement = nullptr;
};

TEST_F(TextureElementsTest, NoHdMakesNothingOnTheWideScreenAndAnElementWithoutAnchorOnFourByThree) {
    for (const char* fn : {"addtexture", "addtexturestr"}) {
        OverlayElement* e = Made<OverlayElement>(Square(fn, "red", {"nohd"}));
        ASSERT_NE(e, nullptr) << fn;
        EXPECT_EQ(e->mnAnchor, OverlayElement::ANCHOR_NOHD) << fn;
    }
    Bravado_isWideScreen = 1;
    ORTHO_W = 854;
    A mode8("none");
    // Replaces the hash made from the name above; what remains from the constructor is that the
    // argument is sent as a key.
    mode8.key = 0x333185DEu; // the anchor table's key of mode 8
    for (const char* fn : {"addtexture", "addtexturestr"}) {
        EXPECT_EQ(Square(fn, "red", {"nohd"}).type, VM::TYPE_NIL) << fn;
        OverlayElement* e = Made<OverlayElement>(Square(fn, "red", {mode8}));
        ASSERT_NE(e, nullptr) << fn << ": only \"nohd\" is refused";
        EXPECT_EQ(e->mnAnchor, 8) << fn;
    }
}

TEST_F(TextureElementsTest, ATextureModeWithoutASecondKeyTakesTheKeyOfTopBottomSeparate) {
    TextureElement* e = Made<TextureElement>(Square("addtexture", "red"));
    ASSERT_NE(e, nullptr);
    CallOn(e, "settexturemode", {"quad_mirror"});
    EXPECT_EQ(e->mnTextureMode, 1);
    EXPECT_EQ(e->mSecondKey, Crc32("topbottom_separate").Value());
    CallOn(e, "settexturemode", {"leftright_separate", "green"});
    EXPECT_EQ(e->mnTextureMode, 5);
    EXPECT_EQ(e->mSecondKey, Crc32("green").Value());
}

TEST_F(TextureElementsTest, AStreamedElementWaitsOutOfItsLayerUntilReadyThenTheReadyFunctionGetsIt) {
    // Registered before the elements are made, so the function is in place when the first of them
    // becomes ready.
    CallOverlay("registertexturestrreadycb", {VM::GetVar(Crc32("tex_ready"))->Object()});
    TextureStrElement* e = Made<TextureStrElement>(Square("addtexturestr", "red"));
    // No texture of this name is loaded in SetUp, so this element stays waiting for the whole
    // test.
    TextureStrElement* never = Made<TextureStrElement>(Square("addtexturestr", "missing"));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(never, nullptr);
    EXPECT_TRUE(Layer(2).empty()) << "waiting";
    EXPECT_FALSE(never->IsReady());
    never->RenderElement(); // draws nothing
    // Called for what it does, not for its answer: it puts elements that have become ready into
    // their layers and calls the ready function for them.
    Overlay::IsPreloadFinished();
    EXPECT_EQ(Layer(2), std::vector<OverlayElement*>{e});
    EXPECT_EQ(gReady, 1);
    EXPECT_EQ(gReadyElement, e);
    // mode 4 without a second texture is never ready and not drawn
    EXPECT_TRUE(Near(Draw(150, 150), Rgba{255, 0, 0, 255}, 3));
    CallOn(e, "settexturemode", {"topbottom_separate"});
    EXPECT_FALSE(e->IsReady());
    EXPECT_TRUE(Near(Draw(150, 150), Rgba{0, 0, 0, 255}, 3));
    CallOn(e, "settexturemode", {"topbottom_separate", "green"});
    EXPECT_TRUE(e->IsReady());
}

// A layer from a script that the overlay does not have places the element nowhere, however far past
// the layers it is: it is not wrapped into one of them.
TEST_F(TextureElementsTest, ALayerTheOverlayDoesNotHaveIsNotWrappedIntoOneItHas) {
    // 65538 is 65536 + 2 and -65534 is -65536 + 2, so both would become layer 2 if cut to 16 bits;
    // that is why layer 2 is the one checked for being empty.
    for (double layer : {65538.0, -65534.0, 11.0}) {
        EXPECT_EQ(CallOverlay("addtexture", {"red", 0.1, 0.1, 0.1, 0.1, layer, 1, A::Bool(true)}).type,
                  VM::TYPE_NIL)
            << layer;
        OverlayElement* streamed =
            Made<OverlayElement>(CallOverlay("addtexturestr", {"red", 0.1, 0.1, 0.1, 0.1, layer, 1, A::Bool(true)}));
        // A streamed element is placed only in this pass, so without it the checks below would
        // hold for any layer number.
        if (streamed) Overlay::IsPreloadFinished();
        EXPECT_FALSE(streamed && Overlay::HoldsElement(streamed)) << layer;
        EXPECT_TRUE(Layer(2).empty()) << layer;
    }
}

TEST_F(TextureElementsTest, AHighlightSwapsTheDrawnTextureAndColourWhileLit) {
    TextureElement* e = Made<TextureElement>(Square("addtexture", "red"));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(Near(Draw(150, 150), Rgba{255, 0, 0, 255}, 3));
    // The highlight's colour is white, so the green texture appears unchanged; it is lit from the
    // start, before any update.
    CallOn(e, "addhighlighteffect", {"green", 1, 1, 1, 1, 0.2, 0.2, 0});
    EXPECT_TRUE(Near(Draw(150, 150), Rgba{0, 255, 0, 255}, 3)) << "lit: the highlight texture";
    // Twenty updates are a third of a second, past the 0.2 s the highlight is lit.
    for (int i = 0; i < 20; ++i)
        e->Update(nullptr, kStep, 0);
    EXPECT_TRUE(Near(Draw(150, 150), Rgba{255, 0, 0, 255}, 3)) << "over: its own texture again";
    CallOn(e, "setcolor", {0, 255, 0});
    EXPECT_TRUE(Near(Draw(150, 150), Rgba{0, 0, 0, 255}, 3)) << "red times green";
}

TEST_F(TextureElementsTest, InnerPointsOfTheModesAreMidpointsOfTheMovedCorners) {
    // corners pulled out of square as a wobble would
    const vec2f c[4] = {{-10, -12}, {14, -8}, {-6, 10}, {12, 16}};
    auto mid = [](vec2f a, vec2f b) { return vec2f{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    vec2f p[9];
    // Mode 1 gives a grid of three by three, row by row: 0 and 8 are corners, 4 is the centre and
    // 5 the middle of the right edge.
    ASSERT_EQ(TextureMode_Points(1, c, p), 9);
    EXPECT_EQ(p[0].x, c[0].x);
    EXPECT_EQ(p[8].y, c[3].y);
    EXPECT_EQ(p[4].x, mid(c[0], c[3]).x);
    EXPECT_EQ(p[4].y, mid(c[0], c[3]).y);
    EXPECT_EQ(p[5].x, mid(c[1], c[3]).x);
    // Mode 2 gives three rows of two, so points 2 and 3 are the middles of the left and right
    // edges.
    ASSERT_EQ(TextureMode_Points(2, c, p), 6);
    EXPECT_EQ(p[2].y, mid(c[0], c[2]).y);
    EXPECT_EQ(p[3].x, mid(c[1], c[3]).x);
    // Mode 5 gives two rows of three, so points 1 and 4 are the middles of the top and bottom
    // edges.
    ASSERT_EQ(TextureMode_Points(5, c, p), 6);
    EXPECT_EQ(p[1].x, mid(c[0], c[1]).x);
    EXPECT_EQ(p[4].y, mid(c[2], c[3]).y);
    EXPECT_EQ(TextureMode_Points(7, c, p), 0);
}
} // namespace element_effects_test
