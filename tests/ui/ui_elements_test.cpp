// The option and frame elements and the credits: check boxes and sliders with their creators, the
// component-container and character frame elements, and the scrolling credits' timing, lines and
// fading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "tests/ui/overlay_fixture.h"
#include "tools/lib/desc_writer.h"
#include "ui/character_frame_element.h"
#include "ui/check_box_slider.h"
#include "ui/comp_container_element.h"
#include "ui/scroll_credits.h"
#include "ui/ui_descs.h"

namespace {

class UiElements : public OverlayTest {
  protected:
    void TearDown() override {
        ScrollCredits::Destroy();
        OverlayTest::TearDown();
    }
    // Calls an overlay function with the given values after the overlay; the result.
    static VM::VarType CallOverlay(const char* fn, std::initializer_list<VM::VarType> args) {
        VM::VarType* overlay = VM::GetVar(Cinder::Crc32("overlay"));
        EXPECT_TRUE(overlay && VM::IsTable(overlay));
        VM::VarType* f = VM::GetTableVar(overlay->Object(), Cinder::Crc32(fn));
        EXPECT_TRUE(f && VM::IsFunction(f)) << fn;
        const int safe = VM::GetSafeStackIndex();
        *VM::GetStack(safe) = *overlay;
        int n = 1;
        for (const VM::VarType& a : args)
            *VM::GetStack(safe + n++) = a;
        VM::SetNil(safe + n);
        VM::Call(f->Object(), safe, n, safe + n);
        return *VM::GetStack(safe + n);
    }
    static VM::VarType N(float f) {
        VM::VarType v;
        v.SetNumber(f);
        return v;
    }
    static VM::VarType Key(const char* name) {
        VM::VarType v;
        v.Set(VM::TYPE_USERDATA, Cinder::Crc32(name).Value());
        return v;
    }
    static VM::VarType B(bool b) {
        VM::VarType v;
        v.Set(VM::TYPE_BOOLEAN, b ? 1 : 0);
        return v;
    }
    template <class T> static T* Last(int layer) {
        const int n = O()->manLayerCount[layer];
        return n > 0 ? dynamic_cast<T*>(O()->maLayers[layer][n - 1]) : nullptr;
    }
};

TEST_F(UiElements, CheckBoxesToggleAndSlidersHoldTheirValueWithinTheTrack) {
    const VM::VarType box = CallOverlay("addcheckbox", {Key("box"), N(0.1f), N(0.2f), N(0.05f), N(0.04f), N(2),
                                                        Key("check"), N(5), N(1), B(true)});
    ASSERT_TRUE(VM::IsTable(&box));
    CheckBoxElement* c = Last<CheckBoxElement>(2);
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->mfX, 0.1f * 640, 1e-3f);
    EXPECT_TRUE(VM::GetAsBool(&(*VM::GetStack(0) = Call(c, "ison"))));
    Call(c, "toggle");
    EXPECT_EQ(c->mnChecked, 0) << "a check box made with 5 toggles off";
    Call(c, "set", {3});
    EXPECT_NE(c->mnChecked, 0);

    CallOverlay("addslider", {Key("track"), N(0.1f), N(0.3f), N(0.04f), N(0.2f), N(2), Key("knob"), N(1.5f), N(6), N(1), B(true)});
    SliderElement* s = Last<SliderElement>(2);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->mfValue, 1.5f) << "the knob past the track's end until a script sets it";
    EXPECT_FLOAT_EQ(Call(s, "getscale").Number(), 1.5f);
    Call(s, "setscale", {0.3f});
    Call(s, "addscale", {-2});
    EXPECT_FLOAT_EQ(s->mfValue, 0.0f);
    Call(s, "addscale", {0.25f});
    Call(s, "setscale", {7});
    EXPECT_FLOAT_EQ(s->mfValue, 1.0f);
    Call(s, "setscale", {std::nanf("")});
    EXPECT_FLOAT_EQ(s->mfValue, 0.0f);
    // a layer the overlay has not: nothing is made
    const VM::VarType none = CallOverlay("addcheckbox", {Key("box"), N(0), N(0), N(0.05f), N(0.04f), N(40), Key("check"),
                                                         N(0), N(1), B(true)});
    EXPECT_TRUE(VM::IsNil(&none));
}

// A container with no components, for the element to show.
class Bare : public ComponentContainer {
  public:
    explicit Bare(const Mtx_t* m) : ComponentContainer(m, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0) {}
    u32 GetNumComponents() override { return 0; }
    Component* GetComponent(unsigned) override { return nullptr; }
};

TEST_F(UiElements, AComponentContainerAtTheScreenCentreKeepsItsPlaceAndScalesAreClampedOnlyAtCreation) {
    Mtx_t m;
    PSMTX44Identity(&m);
    m.m[3][0] = 1.5f, m.m[3][1] = -0.5f, m.m[3][2] = 7;
    Bare* world = new Bare(&m);
    world->SetCompMtx(&m);
    world->Lock();
    auto* e = new CompContainerElement(world, 320, 240, 100, 100, 1.5f, -0.2f, 2, 1, 1);
    ASSERT_NE(Overlay::AddElement(e), nullptr);
    EXPECT_EQ(e->mfScaleX, 1.0f);
    EXPECT_EQ(e->mfScaleY, 0.0f);
    Mtx_t box;
    e->BoxMatrix(&box);
    EXPECT_FLOAT_EQ(box.m[3][0], 1.5f);
    EXPECT_FLOAT_EQ(box.m[3][1], -0.5f);
    EXPECT_FLOAT_EQ(box.m[3][2], 7.0f);
    Call(e, "setobjectscale", {1.5f, -0.2f});
    EXPECT_FLOAT_EQ(Call(e, "getobjectscalex").Number(), 1.5f);
    EXPECT_FLOAT_EQ(Call(e, "getobjectscaley").Number(), -0.2f);
    // the element holds the container while it shows it; destroyed, it gives it back to the world
    EXPECT_EQ(world->GetLockCount(), 2);
    world->EnableRendering(0);
    Overlay::RemoveElement(e);
    EXPECT_EQ(world->GetLockCount(), 1);
    world->Release();
    delete world;
    // a number is neither an archetype nor a container
    EXPECT_TRUE(VM::IsNil(&(*VM::GetStack(0) = CallOverlay("addcompcontainer", {N(3), N(0.5f), N(0.5f), N(0.1f),
                                                                                    N(0.1f), N(1), N(1), N(2), N(1),
                                                                                    B(true)}))));
}

// A container the element shows is deleted despite the element's lock, by the world's teardown outside a
// menu or by the unload of its data file: the element lets go of it, draws nothing and removes itself at
// its next update.
TEST_F(UiElements, AComponentContainerDeletedDespiteTheElementsLockIsLetGoAndTheElementRemoved) {
    for (bool teardown : {true, false}) {
        SCOPED_TRACE(teardown ? "the world's teardown" : "its data file unloaded");
        Mtx_t m;
        PSMTX44Identity(&m);
        Bare* world = new Bare(&m);
        world->SetCompMtx(&m);
        ComponentContainerMgr::AddContainerForTest(world);
        auto* e = new CompContainerElement(world, 320, 240, 100, 100, 1, 1, 2, 1, 1);
        ASSERT_NE(Overlay::AddElement(e), nullptr);
        ASSERT_NE(Overlay::GetState(), int(Overlay::STATE_MENU));
        ASSERT_EQ(world->GetLockCount(), 1);
        const auto shown = [&] {
            const int n = O()->manLayerCount[2];
            return std::find(O()->maLayers[2], O()->maLayers[2] + n, e) != O()->maLayers[2] + n;
        };
        ASSERT_TRUE(shown());
        if (teardown) {
            CharacterFrameElement::ReleaseWorldCharacters();
            ComponentContainerMgr::Destroy();
        } else {
            ComponentContainerMgr::DestroyContainer(world);
        }
        EXPECT_EQ(e->mpContainer.Get(), nullptr);
        e->RenderElement(); // nothing to draw
        Overlay::Update(0.016f);
        EXPECT_FALSE(shown());
    }
}

TEST_F(UiElements, TheCharacterFrameSettlesAtItsTargetAndStandsStillInAPauseItWasNotMadeIn) {
    Mtx_t p;
    CharacterFrameElement::SetPerspFOV(&p, CharacterFrameElement::kQuarterPi, 0.6f, 1.0f, 1000.0f);
    EXPECT_NEAR(p.m[1][1], 1.0f / std::tan(CharacterFrameElement::kQuarterPi), 1e-5f);
    EXPECT_NEAR(p.m[0][0], p.m[1][1] / 0.6f, 1e-5f);
    EXPECT_NEAR(p.m[2][3], -1000.0f / 999.0f, 1e-5f);
    EXPECT_EQ(p.m[3][2], -1.0f);

    auto* f = new CharacterFrameElement(0, 0, 0.5f, 0.2f, 0.3f, 0.5f, 0, 0.01f, 0.01f, 0.28f, 0.48f, 0, 2);
    ASSERT_NE(Overlay::AddElement(f), nullptr);
    // the first update runs the 0.01-second zoom; the next one settles at the target
    f->Update(nullptr, 1.0f / 60, 0);
    f->Update(nullptr, 1.0f / 60, 0);
    EXPECT_FLOAT_EQ(f->mModel.m[3][1], -0.8f);
    EXPECT_FLOAT_EQ(f->mModel.m[3][2], -1.2f);
    EXPECT_EQ(f->mbZooming, 0);
    // made while the game ran, it turns only while the game runs
    Call(f, "setcharacterrotationrate", {90});
    ASSERT_TRUE(f->mbPausable);
    f->Update(nullptr, 0.5f, 1);
    EXPECT_EQ(f->mfRotation, 0.0f);
    f->Update(nullptr, 0.5f, 0);
    EXPECT_NEAR(f->mfRotation, 0.7853982f, 1e-5f);
    // a zoom eases out to its target over its time
    Call(f, "setzoom", {0, -1, -3, 2, 1});
    f->Update(nullptr, 0.5f, 0);
    f->Update(nullptr, 0.0f, 0);
    EXPECT_NEAR(f->mModel.m[3][2], -1.2f + std::sin(0.7853982f) * (-3 + 1.2f), 1e-4f);
}

class Credits : public UiElements {
  protected:
    void SetUp() override {
        UiElements::SetUp();
        ScrollCreditsDesc_Register();
    }
    // The descriptor with the line slots and rate given (default fading); created with a text.
    void Make(int lines, float rate, const std::string& text) {
        DescXmlWriter w;
        w.Begin("scrollcredits", "scrollcredits");
        w.Row("settings", {{"numlines", std::to_string(lines)}, {"scrollrate", std::to_string(rate)},
                           {"textcolor", "255 255 255"}});
        w.End();
        LoadDescriptors(w.Finish());
        ScrollCredits::Create();
        ASSERT_NE(ScrollCredits::mpInstance, nullptr);
        ScrollCredits::LoadCredits(text.data(), unsigned(text.size()));
    }
    static float Seconds(float s) {
        // in frames of a sixtieth
        for (int i = 0; i < int(std::lround(s * 60)); ++i)
            ScrollCredits::Update(nullptr, 1.0f / 60);
        return s;
    }
};

TEST_F(Credits, LinesEnterAtTheBottomCrossInTheirTimeAndTheCreditsEndAfterTheirLastLine) {
    Make(27, 0.2f, "\\h\\lCAST\r\nline\r\n\\\\\r\nx\\xy\r\n\r\nlast");
    ScrollCredits* s = ScrollCredits::mpInstance;
    EXPECT_FLOAT_EQ(s->mfStep, 480.0f / 25);
    EXPECT_FLOAT_EQ(s->maSlots[26].y, 480 - 26 * 480.0f / 25) << "slot 26 starts just below the bottom edge";
    EXPECT_LT(s->maSlots[26].y, 0.0f);
    // the first update fills slot 0 (at the top edge) with the first line
    ScrollCredits::Update(nullptr, 1.0f / 60);
    EXPECT_STREQ(s->maSlots[0].text, "CAST");
    EXPECT_EQ(s->maSlots[0].flags, ScrollCredits::HEADER | ScrollCredits::LEFT);
    const float y0 = s->maSlots[0].y;
    Seconds(5);
    EXPECT_NEAR(s->maSlots[0].y - y0, 480, 2) << "0.2 screens a second: 480 units in 5 seconds";
    // the parsed lines: a literal backslash, an unknown code dropped, the last line without its ending
    EXPECT_STREQ(s->maSlots[2].text, "\\");
    EXPECT_STREQ(s->maSlots[3].text, "xy");
    EXPECT_STREQ(s->maSlots[4].text, "");
    EXPECT_STREQ(s->maSlots[5].text, "last");
    // fading: a line at a tenth of the height has a third of its alpha
    EXPECT_NEAR(s->Alpha(0.1f * 480), 1.0f / 3, 1e-5f);
    EXPECT_EQ(s->Alpha(0.5f * 480), 1.0f);
    EXPECT_EQ(s->Alpha(0.97f * 480), 0.0f);
    // done only once numlines + 1 blank slots have followed the text
    while (s->mnBlanks <= 27) {
        EXPECT_FALSE(ScrollCredits::IsDone()) << s->mnBlanks;
        ScrollCredits::Update(nullptr, 1.0f / 60);
    }
    EXPECT_TRUE(ScrollCredits::IsDone());
}

// Rates just above the 0 that rolls at the default: each rolls at its own rate, however slow (the line
// entering at the bottom, in whole units).
TEST_F(Credits, RatesJustAboveZeroRollAtTheirOwnRate) {
    for (float rate : {0.001f, 0.02f, 0.05f}) {
        SCOPED_TRACE(rate);
        Make(27, rate, "line\r\n");
        const float y0 = ScrollCredits::mpInstance->maSlots[26].y;
        Seconds(5);
        EXPECT_NEAR(ScrollCredits::mpInstance->maSlots[26].y - y0, 480 * rate * 5, 1.0f);
        ScrollCredits::Destroy();
        DescMgr::FlushAll();
    }
}

// The file of the credits' record is flushed while they roll (a script loaded and unloaded it) and
// another read into the freed memory: they fade and draw as the record gave them.
TEST_F(Credits, AFileFlushedUnderTheCreditsLeavesTheirRecordAsItWas) {
    Make(27, 0.2f, "line\r\n");
    DescMgr::FlushAll();
    DescXmlWriter w;
    w.Begin("scrollcredits", "scrollcredits");
    w.Row("settings", {{"numlines", "3"}});
    w.Row("fading", {{"fadeinstarty", "0.5"}, {"fadeinendy", "0.6"}});
    w.End();
    LoadDescriptors(w.Finish());
    ScrollCredits::Update(nullptr, 1.0f / 60);
    ScrollCredits::Render();
    EXPECT_NEAR(ScrollCredits::mpInstance->Alpha(0.1f * 480), 1.0f / 3, 1e-5f);
    EXPECT_EQ(ScrollCredits::mpInstance->Alpha(0.5f * 480), 1.0f);
}

TEST_F(Credits, TooManySlotsAreBoundedAndWithoutItsDescriptorThereAreNoCredits) {
    Make(40, 0.2f, "a\r\n");
    EXPECT_EQ(ScrollCredits::mpInstance->mnLines, ScrollCredits::kSlots);
    ScrollCredits::Destroy();
    // a line longer than a slot is cut
    ScrollCredits::Slot slot{};
    const std::string longLine(1000, 'w');
    ScrollCredits::ParseLine(longLine.data(), int(longLine.size()), &slot);
    EXPECT_EQ(std::string(slot.text).size(), size_t(ScrollCredits::kSlotText - 1));
}

TEST_F(UiElements, NoCreditsDescriptorMeansNoCreditsAndTheyAreDone) {
    ScrollCredits::Create();
    EXPECT_EQ(ScrollCredits::mpInstance, nullptr);
    EXPECT_TRUE(ScrollCredits::IsDone());
}

} // namespace
