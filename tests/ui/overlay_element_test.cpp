// The element base: wide-screen anchors through the constructor, setters and getters, layers,
// effects, the matrix helpers and the number formats of element texts.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "tests/ui/overlay_fixture.h"

namespace {
// Makes the screen 854 wide against a standard 640, so a remapped x or width shrinks by 640/854
// while y stays as it is. A test that calls this need not undo it: the fixture's TearDown puts the
// screen values back.
void Wide() {
    Bravado_isWideScreen = 1;
    ORTHO_W = 854, ORTHO_H = 480, ORTHO_SD_W = 640, ORTHO_SD_H = 480;
}

// A wrong type is recorded as a failure but does not stop the test, so the value is still read.
float Num(const VM::VarType& v) {
    EXPECT_EQ(v.type, VM::TYPE_NUMBER);
    return v.Number();
}

TEST_F(OverlayTest, AnchorsPlaceElementsOnTheWideScreenAndTheGettersGiveTheFractionBack) {
    Wide();
    // All cases start from x = 0.5 * 854 = 427. The left anchor scales it to 427 * 640 / 854 =
    // 320, the right anchor scales the distance to the right edge, 854 - 320 = 534, and the others
    // leave x alone.
    const struct {
        int anchor;
        float x;
    } cases[] = {{OverlayElement::ANCHOR_NONE, 427},          {OverlayElement::ANCHOR_LEFT, 320},
                 {OverlayElement::ANCHOR_RIGHT, 534},         {OverlayElement::ANCHOR_TOP, 427},
                 {OverlayElement::ANCHOR_STRETCH_NOPOS, 427}, {OverlayElement::ANCHOR_STRETCH, 427},
                 {OverlayElement::ANCHOR_NOHD, 427},          {OverlayElement::ANCHOR_KEEP_ASPECT, 427}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.anchor);
        TestElement* e = Add(new TestElement(0.5f * 854, 0.5f * 480, 0.25f * 854, 0.1f * 480, 0, c.anchor));
        EXPECT_FLOAT_EQ(e->mfX, c.x);
        // The getter has to invert the anchor's mapping: a stored 320, 427 or 534 must all come
        // back as the same half of the screen.
        EXPECT_NEAR(Num(Call(e, "getxpos")), 0.5f, 1e-6f);
        EXPECT_NEAR(Num(Call(e, "getypos")), 0.5f, 1e-6f);
        // "setpos" remaps as the constructor did
        Call(e, "setpos", {0.5f, 0.5f});
        EXPECT_FLOAT_EQ(e->mfX, c.x);
    }
    // sizes: scaled to the standard screen except in the stretch modes
    TestElement* scaled = Add(new TestElement(0, 0, 0.25f * 854, 0.1f * 480, 0, OverlayElement::ANCHOR_NONE));
    // 0.25 * 854 = 213.5 pixels, times 640 / 854, is 160. The getter divides by the standard width
    // again: 160 / 640 = 0.25.
    EXPECT_FLOAT_EQ(scaled->mfWidth, 160);
    EXPECT_NEAR(Num(Call(scaled, "getwidth")), 0.25f, 1e-6f);
    TestElement* stretched =
        Add(new TestElement(0, 0, 0.25f * 854, 0.1f * 480, 0, OverlayElement::ANCHOR_STRETCH_NOPOS));
    EXPECT_FLOAT_EQ(stretched->mfWidth, 0.25f * 854);
    Call(stretched, "setheight", {0.25f});
    EXPECT_FLOAT_EQ(stretched->mfHeight, 0.25f * 480) << "unscaled";
    // bottom and top anchors on the y axis of a taller wide screen
    ORTHO_H = 600;
    // With 600 against a standard 480, y = 300 becomes 300 * 480 / 600 = 240 from the top. The
    // bottom anchor keeps that scaled distance from the lower edge instead, giving 360.
    TestElement* top = Add(new TestElement(0, 0.5f * 600, 10, 10, 0, OverlayElement::ANCHOR_TOP));
    TestElement* bottom = Add(new TestElement(0, 0.5f * 600, 10, 10, 0, OverlayElement::ANCHOR_BOTTOM));
    EXPECT_FLOAT_EQ(top->mfY, 240);
    EXPECT_FLOAT_EQ(bottom->mfY, 600 - 240);
    EXPECT_NEAR(Num(Call(top, "getypos")), 0.5f, 1e-6f);
    EXPECT_NEAR(Num(Call(bottom, "getypos")), 0.5f, 1e-6f);
}

// Runs on the plain 640 by 480 screen, where even the right anchor must leave position and size as
// given. Width and height differ so that a swap of the two would show.
TEST_F(OverlayTest, WithoutAWideScreenNothingIsRemapped) {
    TestElement* e = Add(new TestElement(100, 200, 30, 40, 0, OverlayElement::ANCHOR_RIGHT));
    EXPECT_EQ(e->mfX, 100);
    EXPECT_EQ(e->mfWidth, 30);
    EXPECT_NEAR(Num(Call(e, "getxpos")), 100.0f / 640, 1e-6f);
    EXPECT_NEAR(Num(Call(e, "getheight")), 40.0f / 480, 1e-6f);
    EXPECT_EQ(OverlayElement::AnchorFromKey(Cinder::Crc32("keep_aspect")),
              OverlayElement::ANCHOR_KEEP_ASPECT);
    EXPECT_EQ(OverlayElement::AnchorFromKey(Cinder::Crc32("nohd")), OverlayElement::ANCHOR_NOHD);
}

TEST_F(OverlayTest, SetLayerMovesWithinTheFirstNineLayersOnly) {
    TestElement* e = Add(new TestElement(2));
    Call(e, "setlayer", {9});
    EXPECT_EQ(e->mnLayer, 2);
    Call(e, "setlayer", {-1});
    EXPECT_EQ(e->mnLayer, 2);
    // The fraction is cut, not rounded: 8.7 becomes 8, the last layer accepted. Rounding would
    // give 9, which is refused as above.
    Call(e, "setlayer", {8.7f});
    EXPECT_EQ(e->mnLayer, 8);
    EXPECT_EQ(Layer(8), (std::vector<OverlayElement*>{e}));
    EXPECT_TRUE(Layer(2).empty());
    EXPECT_EQ(Num(Call(e, "getlayer")), 8.0f);
}

// An element whose storage outlives it, filled with a mark as it is deleted: a write to it after
// its deletion shows as a broken mark. One at a time.
class MarkedElement : public TestElement {
  public:
    using TestElement::TestElement;
    static void* operator new(std::size_t) { return store; }
    // The base destructor is virtual, so a delete through a base pointer also ends here, after the
    // destructors have run, with n the size of the whole MarkedElement.
    static void operator delete(void* p, std::size_t n) { std::memset(p, 0xA5, n); }
    alignas(std::max_align_t) static inline unsigned char store[2048];
};
// operator new ignores the size it is asked for, so this is the only check that the element fits
// its storage.
static_assert(sizeof(MarkedElement) <= sizeof MarkedElement::store);

TEST_F(OverlayTest, SetLayerIntoAFullLayerRemovesTheElementAndTouchesNothingOfItAfter) {
    for (int i = 0; i < Overlay::kLayerSize; ++i)
        Add(new TestElement(5));
    MarkedElement* e = new MarkedElement(2);
    Add(e);
    // Call reads the element's table and function before the script runs and only the stack
    // afterwards, so the helper itself never touches the deleted element.
    Call(e, "setlayer", {5});
    EXPECT_TRUE(Layer(2).empty());
    EXPECT_EQ(Layer(5).size(), std::size_t(Overlay::kLayerSize));
    EXPECT_EQ(gLiveElements, Overlay::kLayerSize) << "a full layer has no room: the element goes";
    // Only the bytes of the object were marked, so the rest of the store is not compared.
    for (std::size_t i = 0; i < sizeof(MarkedElement); ++i)
        ASSERT_EQ(MarkedElement::store[i], 0xA5) << "written at byte " << i << " after its deletion";
}

TEST_F(OverlayTest, EffectsAreRemovedInOrderAtTheNextUpdateAndAFifthIsRefused) {
    TestElement* e = Add(new TestElement(1));
    TestEffect* fx[4];
    for (TestEffect*& f : fx) {
        f = new TestEffect;
        ASSERT_TRUE(e->AddEffect(f));
    }
    // The refused effect is deleted by AddEffect: five were made, yet four are alive on the next
    // line. A caller must not use or delete it after a refusal.
    EXPECT_FALSE(e->AddEffect(new TestEffect)) << "four slots";
    EXPECT_EQ(gLiveEffects, 4);
    EXPECT_EQ(e->mnLayer, 1) << "the fields after the slots are intact";
    EXPECT_EQ(e->mnAnchor, OverlayElement::ANCHOR_NOHD);
    // Script indices start at 1, so 2 is the second slot, fx[1].
    EXPECT_EQ(Call(e, "geteffect", {2}).Object(), fx[1]->GetKestrelTable());
    EXPECT_EQ(Call(e, "geteffect", {5}).type, VM::TYPE_NIL);
    Call(e, "removeeffect", {1});
    EXPECT_EQ(gLiveEffects, 4) << "deleted at the next update";
    // by its table
    {
        // Call passes numbers only, so the stack is laid out by hand here: the element's table
        // first, then the effect's.
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, e->GetKestrelTable());
        VM::SetTable(safe + 1, fx[2]->GetKestrelTable());
        VM::Call(VM::GetTableVar(e->GetKestrelClass(), Cinder::Crc32("removeeffect"))->Object(), safe, 2, -1);
    }
    // Drops fx[0] and fx[2] and closes the gaps, so fx[1] and fx[3] move to slots 0 and 1.
    Overlay::Update(0.5f);
    EXPECT_EQ(gLiveEffects, 2);
    ASSERT_EQ(e->mnEffects, 2);
    EXPECT_EQ(e->mapEffects[0], fx[1]);
    EXPECT_EQ(e->mapEffects[1], fx[3]);
    // Exactly one step of 0.5: moving down a slot neither skips the effect's update nor runs it
    // twice.
    EXPECT_EQ(fx[3]->time, 0.5f);
    EXPECT_EQ(Call(e, "geteffect", {3}).type, VM::TYPE_NIL);
    // Unlike "removeeffect", this deletes at once, without waiting for an update.
    Call(e, "cleareffects");
    EXPECT_EQ(gLiveEffects, 0);
    // a made effect comes back as its table
    EXPECT_EQ(Call(e, "addwobbleeffect", {1, 1}).type, VM::TYPE_TABLE);
    Call(e, "cleareffects");
}

TEST_F(OverlayTest, TheGettersOfAGoneElementGiveNilAndTheSettersChangeNothing) {
    TestElement* e = Add(new TestElement(1));
    // Table and class are fetched while the element still exists, as a script might hold them; e
    // is not used once it is removed.
    VM::VMObject* table = e->GetKestrelTable();
    VM::VMObject* cls = e->GetKestrelClass();
    Overlay::RemoveElement(e);
    for (const char* fn :
         {"getxpos", "getname", "getalpha", "setpos", "setlayer", "remove", "show", "setparent"}) {
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, table);
        VM::SetNumber(safe + 1, 1);
        VM::SetNumber(safe + 2, 1);
        // The result slot starts as a number, so the nil found there afterwards must have been
        // written by the call and is not a leftover.
        VM::SetNumber(safe + 3, 7);
        VM::Call(VM::GetTableVar(cls, Cinder::Crc32(fn))->Object(), safe, 3, safe + 3);
        EXPECT_EQ(VM::GetStack(safe + 3)->type, VM::TYPE_NIL) << fn;
    }
}

TEST_F(OverlayTest, RotationTurnsTheCornersAndTheMatrixKeepsItsSixEntries) {
    TestElement* e = Add(new TestElement(1));
    Call(e, "setrotation", {90});
    float x = 1, y = 0;
    e->GetPostEffectPos(0, &x, &y);
    EXPECT_NEAR(x, 0, 1e-6f);
    EXPECT_NEAR(y, -1, 1e-6f);
    Mtx_t m;
    // Each entry spells its own row and column, so 31 can only come from row 3, column 1. This
    // shows that the translation sits in row 3.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = float(10 * r + c);
    Mtx2D m2;
    MtxToMtx2D(&m2, &m);
    EXPECT_EQ(m2.a, 0);
    EXPECT_EQ(m2.d, 11);
    EXPECT_EQ(m2.tx, 30);
    EXPECT_EQ(m2.ty, 31);
    // Starts as a copy of m so that entries the conversion leaves alone keep their old number,
    // while [0][2] goes from 2 to 0 and [3][3] from 33 to 1.
    Mtx_t back = m;
    m2.a = -1;
    Mtx2DToMtx(&back, &m2);
    EXPECT_EQ(back.m[0][0], -1);
    EXPECT_EQ(back.m[0][2], 0);
    EXPECT_EQ(back.m[2][1], 21) << "row 2 stays";
    EXPECT_EQ(back.m[3][3], 1);
}

// "@1%03d" prints values[1] with the format that follows, turning the float 42 into an integer for
// "042". The size counts the terminator: 8 leaves seven characters, and 4 cuts "3.142" to "3.1".
TEST_F(OverlayTest, ParseStringPrintsNumbersAndKeepsEverythingElseAsText) {
    const float values[2] = {3.14159f, 42};
    const struct {
        const char* format;
        int size;
        const char* out;
    } cases[] = {
        {"Score @1%03d!", 64, "Score 042!"},
        {"@0%.2f m", 64, "3.14 m"},
        {"@1%s and @0%n", 64, "@1%s and @0%n"}, // not number formats: plain text
        {"@2%.1f", 64, "@2%.1f"},               // no value 2
        {"@0%.1", 64, "@0%.1"},                 // too short
        {"100% sure", 64, "100% sure"},
        {"long text that is cut", 8, "long te"},
        {"@0%.3f", 4, "3.1"},
    };
    for (const auto& c : cases) {
        char out[64];
        // The filler makes a missing terminator show, as the text would run on into x's.
        std::memset(out, 'x', sizeof out);
        ParseString(out, c.size, c.format, values, 2);
        EXPECT_STREQ(out, c.out) << c.format;
    }
}

TEST_F(OverlayTest, TextureModeNames) {
    // The order matters: a name's position is the enum value expected for it, from 0 for
    // "mode_default" to 7 for "mirror".
    const char* names[] = {"mode_default",       "quad_mirror",        "vert_mirror", "horz_mirror",
                           "topbottom_separate", "leftright_separate", "tiles",       "mirror"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ModeCrc2Enum(int(Cinder::Crc32(names[i]).Value())), i) << names[i];
}
} // namespace
