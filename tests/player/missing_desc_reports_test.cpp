// A descriptor the disc does not hold (the player input's thresholds, the aim and rail cameras) is
// told once a game when its defaults are used, however often they are, and told again in the next game.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "character/player_input.h"
#include "core/script/desc_mgr.h"
#include "player/camera_aim.h"
#include "player/camera_rail.h"
#include "tests/support/report_capture.h"

namespace missing_desc_reports_test {

TEST(MissingDescriptorReports, EachIsToldOnceAGame) {
    const struct {
        const char* report;
        std::function<void()> use;
    } cases[] = {
        {"no \"playerinput\" descriptor", [] { PlayerInput pi; }},
        {"cameraaim descriptor \"cameraaim\" is not loaded", [] { CamAimDesc_Find(); }},
        {"railcamera descriptor \"railcamera\" is not loaded", [] { RailCamDesc_Find("railcamera"); }},
    };
    for (const auto& c : cases) {
        ReportCapture capture;
        for (int game = 1; game <= 2; ++game) {
            DescMgr::Create(0x10000);
            for (int i = 0; i < 3; ++i)
                c.use();
            DescMgr::Destroy();
            EXPECT_EQ(CountIn(gReports, c.report), size_t(game)) << c.report << " by the end of game " << game;
        }
    }
}

} // namespace missing_desc_reports_test
