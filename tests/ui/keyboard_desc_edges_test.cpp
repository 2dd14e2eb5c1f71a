// The "virtualkeyboardelement" descriptor at the edges of its rows: the on-screen keyboard over the sample
// game's record (global/scripts/wii.ddf) with each numeric row in turn at 0, at its least and at its
// greatest value is typed into with the pad and the pointer, drawn each frame; every key stays where
// numbers are, the highlight a key leaves fades within its 0.3 seconds, and the pad's letters are typed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/crc32.h"
#include "core/input/input.h"
#include "core/script/desc_mgr.h"
#include "host/os/call_log.h"
#include "tests/render/scene_fixture.h"
#include "tests/support/desc_edges.h"
#include "tests/ui/overlay_fixture.h"
#include "ui/gl_text_mgr.h"
#include "ui/ui_descs.h"
#include "ui/virtual_keyboard.h"

namespace keyboard_desc_edges {

constexpr float kDt = 1.0f / 30;

class KeyboardDescEdges : public OverlayOver<SceneTest> {
  protected:
    void SetUp() override {
        OverlayOver<SceneTest>::SetUp();
        if (HasFatalFailure()) return;
        VirtualKeyboardElementDesc_Register();
        LoadDescriptors(desc_edges::SampleRecord("wii.ddf", "virtualkeyboardelement"));
        glTextMgr::Create();
        HostCallLog_Enable(false); // the host's calls of a hundred drawn keyboards would pile up
        std::memset(&in, 0, sizeof in);
        in.connected = 1;
    }
    void TearDown() override {
        VirtualKeyboardElement::DestroyKestrelClass();
        OverlayOver<SceneTest>::TearDown();
    }

    // One frame with the buttons pressed (and the pointer where it is), then the drawing; every key's
    // place and its highlight's timer are numbers.
    void Press(const std::string& what, VirtualKeyboardElement* k, u32 bits) {
        in.pressed = in.repeat = bits;
        k->Update(&in, kDt, 0);
        in.pressed = in.repeat = 0;
        k->RenderElement();
        for (int i = 0; i < VirtualKeyboardElement::kKeys; ++i) {
            const VirtualKeyboardElementKey& key = k->maKeys[i];
            ASSERT_TRUE(std::isfinite(key.GetX()) && std::isfinite(key.GetY()) && std::isfinite(key.GetW()) &&
                        std::isfinite(key.GetH()) && std::isfinite(k->mafTimers[i]))
                << what << ": key " << i << " at " << key.GetX() << " " << key.GetY() << " timer "
                << k->mafTimers[i];
        }
    }

    Input in;
};

TEST_F(KeyboardDescEdges, EveryRowAtItsEdgesTypesAndDrawsWhereNumbersAre) {
    const int type = int(Cinder::Crc32("virtualkeyboardelement").Value());
    auto* record = static_cast<VirtualKeyboardElementDesc*>(DescMgr::FindName("virtualkeyboardelement", type));
    ASSERT_NE(record, nullptr) << "set-up: the sample game's keyboard";
    int typed = 0;
    desc_edges::ForEachEdge(
        record, DescMgr::FindType(type),
        [&](const std::string& what) {
            auto* k = new VirtualKeyboardElement(0, 0, 1, 1, 3, 0, 0, 1, 1, 1, 1, 1, 0);
            ASSERT_NE(Overlay::AddElement(k), nullptr);
            k->PromptInput(12, nullptr, 0, 0, 1, nullptr);
            ASSERT_EQ(k->mpDesc, record) << what;
            // the pad: from 'a' right along the row, down and back up, typing on the way
            k->mHighlighted = 'a';
            for (u32 step : {u32(INPUT_BTN_A), u32(INPUT_DIR_RIGHT), u32(INPUT_BTN_A), u32(INPUT_DIR_DOWN),
                             u32(INPUT_BTN_A), u32(INPUT_DIR_UP), u32(INPUT_DIR_LEFT)}) {
                Press(what, k, step);
                if (HasFatalFailure()) return;
            }
            EXPECT_EQ(std::strlen(k->Entry()), 3u) << what << ": typed " << k->Entry();
            // the pointer across the screen, clicking as it goes
            for (float px = -0.9f; px < 1.0f; px += 0.3f) {
                in.pointerX = px, in.pointerY = 0.2f;
                in.flags = s16(in.flags | INPUT_POINTER_VALID);
                Press(what, k, INPUT_BTN_A);
                if (HasFatalFailure()) return;
            }
            in.flags = s16(in.flags & ~INPUT_POINTER_VALID);
            // the highlight a key leaves fades within its 0.3 seconds
            for (int f = 0; f < int(0.3f / kDt) + 2; ++f)
                k->AdjustTimers(kDt);
            const int lit = VirtualKeyboardElement::GetKeyArray(short(k->mHighlighted));
            for (int i = 0; i < VirtualKeyboardElement::kKeys; ++i) {
                if (i == lit) continue;
                ASSERT_EQ(k->mafTimers[i], 0.0f) << what << ": key " << i << " still fading";
            }
            Overlay::RemoveElement(k);
            ++typed;
        },
        true);
    EXPECT_GT(typed, 100) << "set-up: the rows swept";
}

} // namespace keyboard_desc_edges
