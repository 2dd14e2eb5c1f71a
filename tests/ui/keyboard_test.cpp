// The on-screen keyboard: typing with shift and an initial text, the layouts' navigation, the word
// filter and the excluded names, what the drawing shows, and a filter file arriving after its
// keyboard has gone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/files/database.h"
#include "core/heap.h"
#include "core/input/controller_mgr.h"
#include "host/os/call_log.h"
#include "core/input/input.h"
#include "render/gl/gl_vertex.h"
#include "tests/ui/overlay_fixture.h"
#include "tools/lib/desc_writer.h"
#include "ui/gl_text_mgr.h"
#include "ui/ui_descs.h"
#include "ui/virtual_keyboard.h"

namespace {

class Keyboard : public OverlayTest {
  protected:
    void SetUp() override {
        OverlayTest::SetUp();
        VirtualKeyboardElementDesc_Register();
        DescXmlWriter w;
        w.Begin("virtualkeyboardelement", "virtualkeyboardelement");
        w.Row("settings", {{"keyalpha", "100"}, {"keyalphahighlight", "200"}, {"showlength", "true"}});
        w.Row("keys", {{"startx", "0.1"}, {"starty", "0.6"}, {"w", "0.07"}, {"h", "0.07"}, {"keygap", "0.01"},
                       {"linegap", "0.01"}, {"offsetx3", "0.1"}});
        w.Row("shift", {{"x", "0.1"}, {"y", "0.36"}});
        w.Row("backspace", {{"x", "0.7"}, {"y", "0.36"}});
        w.Row("cancel", {{"x", "0.1"}, {"y", "0.28"}});
        w.Row("enter", {{"x", "0.7"}, {"y", "0.28"}});
        w.Row("space", {{"x", "0.3"}, {"y", "0.28"}});
        w.End();
        LoadDescriptors(w.Finish());
        std::memset(&in, 0, sizeof in);
        in.connected = 1;
    }
    void TearDown() override {
        VirtualKeyboardElement::DestroyKestrelClass();
        OverlayTest::TearDown();
    }

    // A keyboard in layer 3 with the filter as asked, prompting for player 1 (the filter file never
    // arrives here: its table is built by hand).
    VirtualKeyboardElement* Make(bool filter, unsigned maxLength = 64, const char* initial = nullptr) {
        auto* k = new VirtualKeyboardElement(0, 0, 1, 1, 3, 0, 0, 1, 1, 1, 1, 1, filter ? 1 : 0);
        EXPECT_NE(Overlay::AddElement(k), nullptr);
        k->PromptInput(maxLength, nullptr, 0, 0, 1, initial);
        return k;
    }
    // One frame with the buttons pressed.
    void Press(VirtualKeyboardElement* k, u32 bits) {
        in.pressed = in.repeat = bits;
        k->Update(&in, 1.0f / 60, 0);
        in.pressed = in.repeat = 0;
    }
    void Go(VirtualKeyboardElement* k, u16 code) { k->mHighlighted = code; }
    static std::string Filter(const std::vector<std::string>& words, int number) {
        std::string t = ":number " + std::to_string(number) + "\r\n:entries\r\n(\r\n";
        for (const std::string& w : words)
            t += w + "\r\n";
        return t + ")\r\n";
    }

    Input in;
};

TEST_F(Keyboard, ShiftTypesOneCapitalAndTheInitialTextGivesWayToTheFirstKey) {
    VirtualKeyboardElement* k = Make(false);
    Go(k, 'a');
    k->mbShift = 1;
    EXPECT_TRUE(k->IsKeyHighlighted('A')) << "the capital's label counts as the highlighted key";
    Press(k, INPUT_BTN_A);
    EXPECT_STREQ(k->Entry(), "A");
    EXPECT_EQ(k->mbShift, 0);
    EXPECT_EQ(k->mHighlighted, 'a');
    Go(k, '5');
    k->mbShift = 1;
    Press(k, INPUT_BTN_A);
    EXPECT_STREQ(k->Entry(), "A5") << "digits never change with shift";

    struct Case {
        u16 first;
        const char* entry;
        int pending;
    } cases[] = {{'x', "x", 0}, {VirtualKeyboardElement::KEY_BACKSPACE, "ab", 0}, {VirtualKeyboardElement::KEY_SHIFT, "abc", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        VirtualKeyboardElement* e = Make(false, 64, "abc");
        Go(e, c.first);
        Press(e, INPUT_BTN_A);
        EXPECT_STREQ(e->Entry(), c.entry);
        EXPECT_EQ(e->mbInitialPending, c.pending);
    }
}

TEST_F(Keyboard, DirectionsFollowTheLayoutAndReturnTheWayTheyCame) {
    VirtualKeyboardElement* k = Make(false);
    using K = VirtualKeyboardElement;
    struct Step {
        u16 from;
        u32 dir;
        u16 to;
    };
    // alphabetical: l down to shift and back up to l (not k); 5 up to space and back down to 5 (not
    // 3); left from 1 wraps to 0; right from done wraps to cancel
    const Step steps[][2] = {
        {{'l', INPUT_DIR_DOWN, K::KEY_SHIFT}, {K::KEY_SHIFT, INPUT_DIR_UP, 'l'}},
        {{'5', INPUT_DIR_UP, K::KEY_SPACE}, {K::KEY_SPACE, INPUT_DIR_DOWN, '5'}},
        {{'1', INPUT_DIR_LEFT, '0'}, {'0', INPUT_DIR_RIGHT, '1'}},
        {{K::KEY_DONE, INPUT_DIR_RIGHT, K::KEY_CANCEL}, {K::KEY_CANCEL, INPUT_DIR_LEFT, K::KEY_DONE}},
        {{'r', INPUT_DIR_DOWN, 'z'}, {'z', INPUT_DIR_UP, 'r'}},
    };
    for (const auto& pair : steps) {
        Go(k, pair[0].from);
        k->mPrevHighlighted = pair[0].from;
        for (const Step& s : pair) {
            SCOPED_TRACE(::testing::Message() << s.from << " -> " << s.to);
            ASSERT_EQ(k->mHighlighted, s.from);
            Press(k, s.dir);
            EXPECT_EQ(k->mHighlighted, s.to);
        }
    }
    // QWERTY: p and o go down to l; the rows below the letters meet the keys under them
    k->SetLanguage(VKE_QWERTY);
    k->SetLayout(VKE_QWERTY);
    const Step qwerty[] = {
        {'p', INPUT_DIR_DOWN, 'l'},           {'o', INPUT_DIR_DOWN, 'l'},
        {'a', INPUT_DIR_DOWN, K::KEY_SHIFT},  {'l', INPUT_DIR_DOWN, K::KEY_BACKSPACE},
        {'z', INPUT_DIR_DOWN, K::KEY_CANCEL}, {'m', INPUT_DIR_DOWN, K::KEY_DONE},
        {'b', INPUT_DIR_DOWN, K::KEY_SPACE},  {'b', INPUT_DIR_UP, 'h'},
        {K::KEY_SPACE, INPUT_DIR_UP, 'x'},    {K::KEY_SHIFT, INPUT_DIR_UP, 'a'},
    };
    for (const Step& s : qwerty) {
        SCOPED_TRACE(::testing::Message() << s.from << " -> " << s.to);
        Go(k, s.from);
        k->mPrevHighlighted = s.from;
        Press(k, s.dir);
        EXPECT_EQ(k->mHighlighted, s.to);
    }
    // "setlanguage" truncates: 2.7 is the kana layout (every key disabled: nothing is typed), 7 the
    // alphabetical one
    Call(k, "setlanguage", {2.7f});
    EXPECT_EQ(k->mLayout, VKE_KANA);
    Go(k, k->maKeys[15].GetChar());
    Press(k, INPUT_BTN_A);
    Press(k, INPUT_DIR_RIGHT);
    EXPECT_STREQ(k->Entry(), "") << "the kana layout takes no key";
    Call(k, "setlanguage", {7.0f});
    EXPECT_EQ(k->mLayout, VKE_ALPHA);
    EXPECT_TRUE(k->maKeys[41].IsDisabled()) << "the kana slots stay disabled";
}

// A keyboard prompting under a pointer that rests over one of its keys keeps the key chosen with the
// direction buttons (Done at first); the pointer takes a key once it moves, or clicks one.
TEST_F(Keyboard, APointerRestingAsThePromptBeginsTakesAKeyOnlyOnceItMovesOrClicks) {
    using K = VirtualKeyboardElement;
    struct Step {
        bool on;     // the pointer on the screen, over q (moved right by dx pixels)
        float dx;
        u32 pressed;
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
        u16 highlighted;
        const char* entry;
    } cases[] = {
        {"resting over q", {{true, 0, 0}, {true, 0, 0}, {true, 0, 0}}, K::KEY_DONE, ""},
        {"resting, then A from the keys (the pointer sent away)", {{true, 0, 0}, {false, 0, 0}, {false, 0, INPUT_BTN_A}},
         K::KEY_DONE, ""},
        {"moved a little over q", {{true, 0, 0}, {true, 1, 0}}, 'q', ""},
        {"clicked where it rests", {{true, 0, 0}, {true, 0, INPUT_BTN_A}}, 'q', "q"},
    };
    O()->maCursor[0].pointerOnFrames = 2; // player 1's pointer has been on for frames
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualKeyboardElement* k = Make(false);
        const VirtualKeyboardElementKey* q = nullptr;
        for (const VirtualKeyboardElementKey& key : k->maKeys)
            if (key.GetChar() == 'q') q = &key;
        ASSERT_NE(q, nullptr);
        const float x = k->mfX + (q->GetX() + q->GetW() * 0.5f) * ORTHO_SD_W;
        const float y = (q->GetY() + q->GetH() * 0.5f) * ORTHO_SD_H; // up from the foot of the screen
        for (const Step& st : c.steps) {
            in.flags = s16(st.on ? INPUT_POINTER_VALID : 0);
            in.pointerX = 2.0f * (x + st.dx) / ORTHO_W - 1.0f;
            in.pointerY = 1.0f - 2.0f * y / ORTHO_SD_H;
            Press(k, st.pressed);
        }
        EXPECT_EQ(k->mHighlighted, c.highlighted);
        EXPECT_STREQ(k->Entry(), c.entry);
    }
    in.flags = 0;
}

TEST_F(Keyboard, TheWordFilterAndTheExcludedNamesRefuseEntries) {
    VirtualKeyboardElement* k = Make(true);
    const std::string file = Filter({"abc", "zzz", "qqq"}, 2);
    k->BuildFilterTable(file.c_str(), unsigned(file.size()));
    struct Case {
        const char* entry;
        int rejected;
    } cases[] = {{"xabcx", 1}, {"a b c", 1}, {"ABC", 1}, {"ab", 0}, {"   ", 1}, {"", 1},
                 {"zzz", 1},   {"qqq", 0} /* only the first two words count */};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::strcpy(k->maEntry.data(), c.entry);
        EXPECT_EQ(k->SequenceFilter(), c.rejected);
    }
    // names: exact and case-sensitive
    k->SetExclusionList({"Kai"});
    std::strcpy(k->maEntry.data(), "kai");
    EXPECT_FALSE(k->IsExcluded());
    std::strcpy(k->maEntry.data(), "Kai");
    EXPECT_TRUE(k->IsExcluded());
    // done on a refused entry keeps prompting and calls nothing
    int calls = 0;
    k->mpfCompletion = [](const char*, void* n) { ++*static_cast<int*>(n); };
    k->mpCompletionUser = &calls;
    Go(k, VirtualKeyboardElement::KEY_DONE);
    Press(k, INPUT_BTN_A);
    EXPECT_EQ(k->mbPrompting, 1);
    EXPECT_EQ(calls, 0);
    std::strcpy(k->maEntry.data(), "abd");
    Press(k, INPUT_BTN_A);
    EXPECT_EQ(k->mbPrompting, 0);
    EXPECT_EQ(calls, 1);
    // the filter off: every entry passes the words, an empty one too
    VirtualKeyboardElement* open = Make(false);
    EXPECT_EQ(open->SequenceFilter(), 0);
}

TEST_F(Keyboard, LongNamesAndLongInitialTextsStayInsideTheEntry) {
    // a maximum length past the keyboard's bound is cut; the initial text and the names to it
    VirtualKeyboardElement* k = Make(false, 100000, std::string(5000, 'x').c_str());
    EXPECT_EQ(k->mnMaxLength, VirtualKeyboardElement::kMaxLength);
    EXPECT_EQ(k->EntryLength(), VirtualKeyboardElement::kMaxLength);
    VirtualKeyboardElement* s = Make(false, 4);
    s->SetExclusionList({"Kaiserin", "Kai"});
    // the list keeps the stride it was made with when a later entry has another maximum length
    s->PromptInput(20, nullptr, 0, 0, 1, nullptr);
    std::strcpy(s->maEntry.data(), "Kai");
    EXPECT_TRUE(s->IsExcluded());
    std::strcpy(s->maEntry.data(), "Kais");
    EXPECT_TRUE(s->IsExcluded()) << "the long name was cut to the maximum length of its list";
    // typing stops at the maximum length
    Go(s, 'a');
    for (int i = 0; i < 30; ++i)
        Press(s, INPUT_BTN_A);
    EXPECT_EQ(s->EntryLength(), 20u);
}

TEST_F(Keyboard, AFilterFileArrivingAfterItsKeyboardHasGoneTouchesNothing) {
    VirtualKeyboardElement* k = Make(true);
    const u32 handle = k->mnHandle;
    EXPECT_EQ(VirtualKeyboardElement::FindByHandle(handle), k);
    Overlay::RemoveElement(k);
    EXPECT_EQ(VirtualKeyboardElement::FindByHandle(handle), nullptr);
    // the database's completion with the gone keyboard's user data (run under the sanitizer)
    const std::string file = Filter({"abc"}, 1);
    void* data = _Mem_Alloc(u32(file.size()));
    std::memcpy(data, file.data(), file.size());
    VirtualKeyboardElement::GetInputCB(nullptr, data, unsigned(file.size()),
                                       reinterpret_cast<void*>(uintptr_t(handle)), 1);
    // a live one gets its table, is shown and takes cancel
    VirtualKeyboardElement* live = Make(true);
    live->mbVisible = 0;
    data = _Mem_Alloc(u32(file.size()));
    std::memcpy(data, file.data(), file.size());
    VirtualKeyboardElement::GetInputCB(nullptr, data, unsigned(file.size()),
                                       reinterpret_cast<void*>(uintptr_t(live->mnHandle)), 1);
    EXPECT_EQ(live->mbReady, 1);
    EXPECT_EQ(live->mbVisible, 1);
    EXPECT_EQ(live->mnFilterWords, 1u);
    // a file that lacks its brackets filters nothing and is reported
    const std::string bad = ":number 1\r\nabc\r\n";
    live->BuildFilterTable(bad.c_str(), unsigned(bad.size()));
    EXPECT_EQ(live->mnFilterWords, 0u);
}

TEST_F(Keyboard, TheCompletionMayRemoveTheKeyboardItRunsFrom) {
    VirtualKeyboardElement* k = Make(false);
    std::strcpy(k->maEntry.data(), "name");
    k->mpfCompletion = [](const char* text, void* e) {
        EXPECT_STREQ(text, "name");
        Overlay::RemoveElement(static_cast<VirtualKeyboardElement*>(e));
    };
    k->mpCompletionUser = k;
    Go(k, VirtualKeyboardElement::KEY_DONE);
    Press(k, INPUT_BTN_A); // runs under the sanitizer: nothing of the keyboard is touched afterwards
    EXPECT_TRUE(Layer(3).empty());
}

// The A press with which a menu opens the keyboard is the menu's: in that frame it types nothing,
// confirms nothing and leaves the new entry unrefused; the next press is the keyboard's.
TEST_F(Keyboard, ThePressThatOpensTheKeyboardIsTheMenusNotAKeystroke) {
    ControllerMgr::CreateInstance();
    ControllerMgr::mpInstance->maPlayerInput[0] = &in; // player 1's remote
    static int completions;
    for (const char* initial : {static_cast<const char*>(nullptr), "abc"}) {
        SCOPED_TRACE(initial ? initial : "empty");
        completions = 0;
        in.pressed = INPUT_BTN_A; // the menu takes this frame's press and opens the keyboard
        VirtualKeyboardElement* k = Make(true, 12, initial);
        k->mpfCompletion = [](const char*, void*) { ++completions; };
        k->Update(&in, 1.0f / 60, 0); // the same frame's element pass
        in.pressed = 0;
        EXPECT_EQ(k->mbRejected, 0) << "not drawn red before anything is typed";
        EXPECT_EQ(completions, 0);
        EXPECT_EQ(k->mbPrompting, 1);
        EXPECT_STREQ(k->Entry(), initial ? initial : "");
        k->Update(&in, 1.0f / 60, 0); // the button held
        Press(k, INPUT_BTN_A); // pressed again, on done
        EXPECT_EQ(completions, initial ? 1 : 0);
        EXPECT_EQ(k->mbRejected, initial ? 0 : 1) << "done on the empty entry is refused";
        Overlay::RemoveElement(k);
    }
    ControllerMgr::mpInstance->maPlayerInput[0] = nullptr;
    ControllerMgr::DestroyInstance();
}

// A completion that asks again (a name it will not take) gets a keyboard that is prompting.
TEST_F(Keyboard, ACompletionMayStartTheNextEntry) {
    for (u16 key : {VirtualKeyboardElement::KEY_DONE, VirtualKeyboardElement::KEY_CANCEL}) {
        SCOPED_TRACE(key);
        VirtualKeyboardElement* k = Make(false);
        std::strcpy(k->maEntry.data(), "name");
        k->mpfCompletion = [](const char*, void* e) {
            static_cast<VirtualKeyboardElement*>(e)->PromptInput(8, nullptr, 0, 0, 1, "again");
        };
        k->mpCompletionUser = k;
        Go(k, key);
        Press(k, INPUT_BTN_A);
        EXPECT_EQ(k->mbPrompting, 1);
        EXPECT_STREQ(k->Entry(), "again");
        Overlay::RemoveElement(k);
    }
}

TEST_F(Keyboard, TheHighlightFadesInThreeStepsAndTheEntryShowsMaskedOrPadded) {
    VirtualKeyboardElement* k = Make(false, 8);
    const VirtualKeyboardElementDesc* d = k->mpDesc;
    ASSERT_NE(d, nullptr);
    EXPECT_NEAR(d->keyAlpha, 100.0f / 255, 1e-6f);
    // the highlight leaves 'a': its timer runs down from 0.3 through the three steps
    Go(k, 'a');
    k->RenderElement();
    EXPECT_FLOAT_EQ(k->mafTimers[VirtualKeyboardElement::GetKeyArray('a')], 0.3f);
    Go(k, 'b');
    k->AdjustTimers(0.05f);
    EXPECT_NEAR(k->mafTimers[VirtualKeyboardElement::GetKeyArray('a')], 0.25f, 1e-6f);
    k->AdjustTimers(0.3f);
    EXPECT_EQ(k->mafTimers[VirtualKeyboardElement::GetKeyArray('a')], 0.0f);
    // nothing drawn while prompting is off; an empty entry of maximum 8 shows eight underscores
    glTextMgr::Create();
    k->RenderElement();
    k->mbMasked = 1;
    std::strcpy(k->maEntry.data(), "abcde");
    k->mbRejected = 1;
    k->RenderElement();
    EXPECT_STREQ(k->maMasked.data(), "*****") << "masked, even when rejected";
    glTextMgr::Destroy();
}

// The keyboard's file is flushed while it prompts (a script loaded and unloaded it) and another read into
// the freed memory, with a record of another type under the keyboard's name: the keyboard goes on with
// its record as it was, and a new one finds no record of its own type.
TEST_F(Keyboard, AFileFlushedUnderTheKeyboardLeavesItsRecordAsItWas) {
    VirtualKeyboardElement* k = Make(false, 8);
    DescMgr::FlushFile(1);
    DescXmlWriter w;
    w.Begin("effect", "virtualkeyboardelement");
    w.Row("strength", {{"strength", "9"}});
    w.End();
    const std::string text = w.Finish();
    ASSERT_EQ(DescMgr::AddXML(text.c_str(), int(text.size()), 2), 1);
    Go(k, 'a');
    k->RenderElement();
    k->SetLayout(VKE_QWERTY);
    ASSERT_NE(k->mpDesc, nullptr);
    EXPECT_NEAR(k->mpDesc->keyAlpha, 100.0f / 255, 1e-6f);
    EXPECT_NEAR(k->mpDesc->startX, 0.1f, 1e-6f);
    auto* fresh = new VirtualKeyboardElement(0, 0, 1, 1, 3, 0, 0, 1, 1, 1, 1, 1, 0);
    EXPECT_EQ(fresh->mpDesc, nullptr);
    delete fresh;
}

// Under shift a highlighted letter is drawn as its capital, and it is still its own key that lights
// and fades: the shift key, never pointed at, stays plain.
TEST_F(Keyboard, UnderShiftTheHighlightedCapitalFadesItsOwnKeyNotTheShiftKey) {
    VirtualKeyboardElement* k = Make(false);
    const int a = VirtualKeyboardElement::GetKeyArray('a'), shift = VirtualKeyboardElement::SLOT_SHIFT;
    k->mbShift = 1;
    Go(k, 'a');
    k->RenderElement();
    EXPECT_FLOAT_EQ(k->mafTimers[a], 0.3f);
    EXPECT_EQ(k->mafTimers[shift], 0.0f);
    Go(k, 'b');
    k->AdjustTimers(0.05f);
    k->RenderElement();
    EXPECT_NEAR(k->mafTimers[a], 0.25f, 1e-6f) << "'a' fades out";
    EXPECT_FLOAT_EQ(k->mafTimers[VirtualKeyboardElement::GetKeyArray('b')], 0.3f);
    EXPECT_EQ(k->mafTimers[shift], 0.0f);
}

// The keyboard takes the cursors for its player and gives each player's back as it found them: on or
// off, with the number beside it or without (the 3D cursor has no say in it).
TEST_F(Keyboard, ThePromptGivesBackEachPlayersCursorAndItsNumber) {
    for (int c = 0; c < 2; ++c) {
        O()->maCursor[c] = {};
        O()->maCursor[c].text = 1;
    }
    O()->maCursor[1].enabled2D = 1; // player 2: the cursor with its number; player 1: off
    VirtualKeyboardElement* k = Make(false);
    EXPECT_EQ(O()->maCursor[0].enabled2D, 1) << "the prompting player's";
    EXPECT_EQ(O()->maCursor[0].text, 1) << "with its own number flag";
    EXPECT_EQ(O()->maCursor[1].enabled2D, 0);
    Overlay::RemoveElement(k);
    EXPECT_EQ(O()->maCursor[0].enabled2D, 0);
    EXPECT_EQ(O()->maCursor[1].enabled2D, 1);
    EXPECT_EQ(O()->maCursor[1].text, 1) << "player 2's number is back";

    // a second entry on the same keyboard finds the cursors as the first left them: what comes back
    // is still what was there before the keyboard
    auto overlayUpdate = [] {
        for (auto& c : O()->maCursor)
            c.pointerRequest2D = 0; // the pointers have been turned on and off
    };
    overlayUpdate();
    VirtualKeyboardElement* twice = Make(false);
    overlayUpdate();
    twice->PromptInput(12, nullptr, 0, 0, 1, nullptr);
    EXPECT_EQ(O()->maCursor[0].enabled2D, 1);
    EXPECT_EQ(O()->maCursor[1].enabled2D, 0);
    Overlay::RemoveElement(twice);
    EXPECT_EQ(O()->maCursor[0].enabled2D, 0) << "player 1's cursor was off before the keyboard";
    EXPECT_EQ(O()->maCursor[1].enabled2D, 1) << "player 2's cursor was on before the keyboard";
    for (int c = 0; c < 2; ++c)
        O()->maCursor[c] = {};
}
} // namespace
