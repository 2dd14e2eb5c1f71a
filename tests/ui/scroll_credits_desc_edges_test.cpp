// The "scrollcredits" descriptor at the edges of its rows: the sample game's record (global/scripts/wii.ddf)
// with each numeric row in turn at 0, at its least and at its greatest value rolls a short credits text
// to its end, drawn as it goes; every line stays where numbers are, its fade between 0 and 1, and the
// credits end within the time their rate gives for the text and a screen of blank lines to pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "host/os/call_log.h"
#include "render/render_mgr.h"
#include "tests/support/desc_edges.h"
#include "tests/ui/text_fixture.h"
#include "ui/scroll_credits.h"
#include "ui/ui_descs.h"

namespace scroll_credits_desc_edges {

// Six lines: a left-aligned header, plain, right-aligned, small, blank, plain.
constexpr char kCredits[] = "\\h\\lCAST\r\nThe hero\r\n\\rthe right\r\n\\ssmall print\r\n\r\nThe end\r\n";
constexpr int kCreditLines = 6;
constexpr float kDt = 1.0f / 30;

class ScrollCreditsDescEdges : public TextTest {
  protected:
    void SetUp() override {
        TextTest::SetUp();
        if (HasFatalFailure()) return;
        HostCallLog_Enable(false); // the host's calls of the many frames drawn would pile up
        ScrollCreditsDesc_Register();
        const std::string xml = desc_edges::SampleRecord("wii.ddf", "scrollcredits");
        ASSERT_EQ(DescMgr::AddXML(xml.data(), int(xml.size()), int(Cinder::Crc32("wii.ddf").Value())), 1);
        DescMgr::Fixup();
    }
    void TearDown() override {
        ScrollCredits::Destroy();
        TextTest::TearDown();
    }
};

TEST_F(ScrollCreditsDescEdges, EveryRowAtItsEdgesRollsTheCreditsToTheirEndWhereNumbersAre) {
    const int type = int(Cinder::Crc32("scrollcredits").Value());
    auto* record = static_cast<ScrollCreditsDesc*>(DescMgr::FindName("scrollcredits", type));
    ASSERT_NE(record, nullptr) << "set-up: the sample game's credits";
    // (line slots outside their range are reported, into the fixture's reports, and bounded)
    int rolled = 0;
    desc_edges::ForEachEdge(
        record, DescMgr::FindType(type),
        [&](const std::string& what) {
            ScrollCredits::Create();
            ScrollCredits* c = ScrollCredits::mpInstance;
            ASSERT_NE(c, nullptr) << what;
            ScrollCredits::LoadCredits(kCredits, sizeof kCredits - 1);
            // the text and a screen of blank slots pass the top, a line step at a time, at the record's
            // rate (a record without one scrolls at the row's default)
            const float rate = record->scrollRate > 0 ? record->scrollRate : 0.2f;
            const float seconds =
                float(kCreditLines + c->mnLines + 2) / (float(c->mnLines - 2) * rate) + 1.0f;
            const int frames = int(seconds / kDt) + 1, drawEvery = frames / 12 + 1;
            int frame = 0;
            for (; frame < frames && !ScrollCredits::IsDone(); ++frame) {
                ScrollCredits::Update(nullptr, kDt);
                for (int i = 0; i < c->mnLines; ++i) {
                    const float y = c->maSlots[i].y, a = c->Alpha(y);
                    ASSERT_TRUE(std::isfinite(y)) << what << ": slot " << i << " at " << y;
                    ASSERT_TRUE(a >= 0.0f && a <= 1.0f + 1e-5f) << what << ": slot " << i << " at " << y << " fades " << a;
                }
                if (frame % drawEvery == 0) {
                    ScrollCredits::Render();
                    RenderMgr::RenderOverlay();
                }
            }
            EXPECT_TRUE(ScrollCredits::IsDone())
                << what << ": still rolling after " << seconds << " s (" << c->mnBlanks << " blank slots)";
            ScrollCredits::Destroy();
            ++rolled;
        },
        true);
    EXPECT_GT(rolled, 40) << "set-up: the rows swept";
}

} // namespace scroll_credits_desc_edges
