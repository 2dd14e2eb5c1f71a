// The "overlay" and "effect" descriptors at the edges of their rows: the sample game's records
// (global/scripts/universe.ddf) with each numeric row in turn at 0, at its least and at its greatest
// value run the overlay: a message fades in and out, the loading icon turns, the prompt blinks, a
// subtitle shows, the cursors are placed, the frame-buffer effects ramp and draw. Every level, place and size
// stays where numbers are, a message fade with a rate ends within the time its rate gives, and nothing
// crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "host/os/call_log.h"
#include "render/render_mgr.h"
#include "tests/render/scene_fixture.h"
#include "tests/support/desc_edges.h"
#include "tests/support/report_capture.h"
#include "tests/ui/overlay_fixture.h"
#include "ui/overlay.h"
#include "ui/overlay_callbacks.h"
#include "ui/overlay_desc.h"
#include "ui/subtitle_mgr.h"

namespace overlay_desc_edges {

constexpr float kDt = 1.0f / 30;

class OverlayDescEdges : public OverlayOver<SceneTest> {
  protected:
    void SetUp() override {
        OverlayOver<SceneTest>::SetUp();
        if (HasFatalFailure()) return;
        HostCallLog_Enable(false); // the host's calls of the many frames drawn would pile up
        Overlay::Destroy();
        LoadDescriptors(desc_edges::SampleRecord("universe.ddf", "overlay") +
                        desc_edges::SampleRecord("universe.ddf", "effect"));
    }

    void TearDown() override {
        SubtitleMgr::Destroy();
        SubtitleMgr::DestroyKestrelClass();
        SubtitleMgr::SetSubtitles(0);
        OverlayOver<SceneTest>::TearDown();
    }

    // A fresh overlay over the records as they are, in its normal state with its effects found, and
    // a subtitle of two lines showing.
    static void Fresh() {
        Overlay::Destroy();
        Overlay::Create(nullptr);
        Overlay::Update(kDt);
        Overlay::Update(kDt);
        SubtitleMgr::Destroy();
        SubtitleMgr::Create();
        SubtitleMgr::SetSubtitles(1);
        SubtitleMgr::StartText("the radio warns of the police lights coming up the street{2}and the second line");
    }

    // One frame: the update, then (when asked) what the overlay draws: its bins, the loading icon, the
    // prompt (shown with the icon's texture: the sample shows none of its own) and the subtitle.
    static void Frame(bool draw) {
        Overlay::Update(kDt);
        SubtitleMgr::Update(kDt);
        if (!draw) return;
        Overlay::Render();
        RenderMgr::RenderOverlay();
        Overlay_LoadingIconCB(O());
        Overlay_PromptCB(O());
        SubtitleMgr::RenderCB(nullptr);
    }

    // Where every number the overlay took from its record stands.
    static bool Finite(std::string* what) {
        const Overlay* o = O();
        const Overlay::InteractText t = Overlay::GetInteractText();
        const struct {
            const char* name;
            float v;
        } all[] = {{"message level", o->mfMessageLevel}, {"icon timer", o->mfIconTimer},
                   {"subtitle x", o->mfSubtitleX},      {"subtitle y", o->mfSubtitleY},
                   {"subtitle width", o->mfSubtitleWidth}, {"cursor size", o->mfCursorSize},
                   {"cursor x offset", o->mfCursorOffsetX}, {"cursor y offset", o->mfCursorOffsetY},
                   {"interaction x", t.x},               {"interaction y", t.y},
                   {"interaction size", t.size},         {"interaction width", t.width},
                   {"interaction height", t.height}};
        for (const auto& n : all)
            if (!std::isfinite(n.v)) {
                *what = std::string(n.name) + " " + std::to_string(n.v);
                return false;
            }
        for (int i = 0; i < o->mnEffectDescs; ++i)
            if (!std::isfinite(o->mapEffectDescs[i]->strength)) {
                *what = "effect strength";
                return false;
            }
        return o->mfMessageLevel >= 0.0f && o->mfMessageLevel <= 1.0f;
    }

    // A message shown and gone: each fade with a rate ends within 1/rate seconds (and a frame); a rate
    // of 0 holds the level where it is (the record's meaning: no fade that way).
    static void PlayMessage(const std::string& what, const OverlayDesc* d) {
        struct Leg {
            int count;
            float rate, to;
        } legs[] = {{1, d->fadeInRate, 1.0f}, {-1, d->fadeOutRate, 0.0f}};
        for (const Leg& leg : legs) {
            Overlay::ChangeMessageCount(leg.count);
            const float from = O()->mfMessageLevel;
            // (a hundredth more for the rounding of many small steps)
            const float seconds = leg.rate != 0.0f ? 1.01f / std::fabs(leg.rate) + kDt : 1.0f;
            const int frames = int(seconds / kDt) + 1, drawEvery = frames / 8 + 1;
            std::string bad;
            for (int f = 0; f < frames && O()->mfMessageLevel != leg.to; ++f) {
                Frame(f % drawEvery == 0);
                ASSERT_TRUE(Finite(&bad)) << what << ": " << bad << " at frame " << f;
            }
            EXPECT_EQ(O()->mfMessageLevel, leg.rate != 0.0f ? leg.to : from)
                << what << ": the message's fade at rate " << leg.rate;
        }
    }
};

TEST_F(OverlayDescEdges, EveryRowOfTheOverlayAtItsEdgesFadesTurnsAndPlacesWhereNumbersAre) {
    const int type = int(Cinder::Crc32("overlay").Value());
    auto* record = static_cast<OverlayDesc*>(DescMgr::FindName("overlay", type));
    ASSERT_NE(record, nullptr) << "set-up: the sample game's overlay";
    record->promptTexture = record->loadIconTexture;
    int played = 0;
    desc_edges::ForEachEdge(
        record, DescMgr::FindType(type),
        [&](const std::string& what) {
            Fresh();
            ASSERT_EQ(O()->mpDesc, record) << what;
            PlayMessage(what, record);
            ++played;
        },
        true);
    EXPECT_GT(played, 150) << "set-up: the rows swept";
}

TEST_F(OverlayDescEdges, EveryRowOfAnEffectAtItsEdgesRampsAndDrawsWhereNumbersAre) {
    const int type = int(Cinder::Crc32("effect").Value());
    Fresh(); // once: an overlay that goes clears the effects it found
    ASSERT_EQ(O()->mnEffectDescs, 2) << "set-up: the sample game's effects found";
    int played = 0;
    for (const char* name : {"mono", "bloom"}) {
        auto* record = static_cast<EffectDesc*>(DescMgr::FindName(name, type));
        ASSERT_NE(record, nullptr) << "set-up: the sample game's " << name;
        desc_edges::ForEachEdge(record, DescMgr::FindType(type), [&](const std::string& what) {
            std::string bad;
            for (int f = 0; f < 3; ++f) {
                Frame(f == 2);
                ASSERT_TRUE(Finite(&bad)) << name << " " << what << ": " << bad;
            }
            ++played;
        });
    }
    EXPECT_GT(played, 30) << "set-up: the rows swept";
}

} // namespace overlay_desc_edges
