// The "titlescreenworld" descriptor at the edges of its rows, over the sample disc: with each numeric row
// of the sample game's title world (global/scripts/wii.ddf) in turn at 0, at its least and at its greatest
// value, the title world is loaded again from the record and runs (the credits world, whose record holds
// no numbers, rolls once before); the light it sets and the hero standing in it stay where numbers are,
// and the title comes back each time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/crc32.h"
#include "core/files/database.h"
#include "core/input/input.h"
#include "core/script/desc_mgr.h"
#include "game/game_descs.h"
#include "player/player_mgr.h"
#include "character/person_sim.h"
#include "render/light_mgr.h"
#include "tests/game/ut_game_fixture.h"
#include "tests/support/desc_edges.h"

namespace screen_world_desc_edges {

class ScreenWorldDescEdges : public UTGameTest {
  protected:
    void SetUp() override {
        UTGameTest::SetUp();
        std::copy_n(LightMgr::GetAmbientColorPtr(), 3, mAmbient);
    }
    void TearDown() override {
        UTGameTest::TearDown();
        LightMgr::SetAmbientColor(mAmbient);
    }
    // Loads and runs the title: the static data in, the warnings and logos skipped.
    void BootToTitle() {
        Boot();
        mGame.mStatusScriptLoaded = 1;
        mGame.LoadStaticData();
        ASSERT_TRUE(RunUntil([] { return DB_Pending() == 0; }));
        DescMgr::Fixup();
        mGame.SwitchState(UTGame::STATE_TITLE_LOAD_TITLE, 0);
        ASSERT_TRUE(RunToState(UTGame::STATE_TITLE_RUN_MISSION));
    }
    // The light and the hero are numbers; the light a colour.
    static void ExpectWhereNumbersAre(const std::string& what, const char* world) {
        for (int i = 0; i < 3; ++i) {
            const float c = LightMgr::GetAmbientColorPtr()[i];
            ASSERT_TRUE(c >= 0.0f && c <= 1.0f) << what << ": the " << world << "'s ambient " << i << " is " << c;
        }
        const PersonSim* hero = PlayerMgr::GetPersonSim(0);
        ASSERT_TRUE(!hero || desc_edges::Finite(hero->mvPos)) << what << ": the hero in the " << world;
    }

    float mAmbient[3] = {};
};

TEST_F(ScreenWorldDescEdges, EveryRowOfTheTitleWorldAtItsEdgesLoadsTheTitleAgainWhereNumbersAre) {
    BootToTitle();
    // the credits world (its record has no numbers) rolls for a moment, skipped back to the title
    Frame();
    Press(INPUT_BTN_TWO);
    ASSERT_TRUE(RunToState(UTGame::STATE_CREDITS_RUN_MISSION)) << "state " << mGame.mState;
    Seconds(0.25f);
    ExpectWhereNumbersAre("the sample", "credits world");
    Press(INPUT_BTN_B);
    ASSERT_TRUE(RunToState(UTGame::STATE_TITLE_RUN_MISSION)) << "state " << mGame.mState;
    const int type = int(Cinder::Crc32("titlescreenworld").Value());
    auto* record = static_cast<TitleScreenWorldDesc*>(DescMgr::FindName("title", type));
    ASSERT_NE(record, nullptr) << "set-up: the sample game's title world";
    int played = 0;
    desc_edges::ForEachEdge(
        record, DescMgr::FindType(type),
        [&](const std::string& what) {
            // the title torn down and loaded again from the record, as after the credits
            mGame.SwitchState(UTGame::STATE_TITLE_END_TO_TITLE, 0);
            ASSERT_TRUE(RunToState(UTGame::STATE_TITLE_LOAD_MISSION)) << what << ": state " << mGame.mState;
            ASSERT_TRUE(RunToState(UTGame::STATE_TITLE_RUN_MISSION)) << what << ": state " << mGame.mState;
            Seconds(0.25f);
            ExpectWhereNumbersAre(what, "title world");
            ++played;
        },
        true);
    EXPECT_EQ(played, 9) << "set-up: the ambient's three rows at 0, 255 and just above 0";
}

} // namespace screen_world_desc_edges
