// The sample disc's city walk run by the root job: the city streams in around the walker and its
// boxes are drawn; a disc that stalls while the walker enters new cells raises bad streaming, the walk
// waits and goes on once the city has caught up; at the end of the path the city is shut down with
// nothing left held.
#include <gtest/gtest.h>

#include "core/stream/stream_mgr.h"
#include "core/stream/cell_iterator_list.h"
#include "core/stream/city_mgr.h"
#include "core/stream/city_mgr_pub.h"
#include "game/city_walk.h"
#include "host/app/app.h"
#include "tests/core/game_root_fixture.h"

namespace {

class SampleCityWalk : public GameRootTest {
  protected:
    void SetUp() override {
        GameRootTest::SetUp();
        App_MutableOptions().start = "City walk";
    }
    void TearDown() override {
        App_MutableOptions().start.clear();
        GameRootTest::TearDown();
    }
    CityWalk* Walk() { return CityWalk_Get(); }

    // Pixels of the boxes' colour in the frame buffer.
    int BoxPixels() {
        std::vector<u8> px;
        if (!GXHost_ReadEFB(0, 0, 640, 480, &px)) return -1;
        int n = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            n += std::abs(px[i] - 200) < 12 && std::abs(px[i + 1] - 180) < 12 &&
                 std::abs(px[i + 2] - 150) < 12;
        return n;
    }
};

TEST_F(SampleCityWalk, WalksThroughTheCityDrawingItsBoxes) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return Walk() && Walk()->GetState() == CityWalk::WALKING; }));
    // in the second cell, with its objects made
    ASSERT_TRUE(RunUntil([&] { return Walk()->Position().x > 50 && Walk()->City()->IsCityLoaded(); }));
    Frame();
    EXPECT_GT(BoxPixels(), 500);
    EXPECT_EQ(Walk()->BadStreamingRaised(), 0);

    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; })); // done, back to the menu
    EXPECT_EQ(Walk()->GetState(), CityWalk::IDLE);
    EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFF), 0);
}

TEST_F(SampleCityWalk, StalledDiscRaisesBadStreamingAndTheWalkWaitsUntilItCatchesUp) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return Walk() && Walk()->GetState() == CityWalk::WALKING; }));
    // the first neighbourhood streamed in and its objects made
    ASSERT_TRUE(RunUntil([&] {
        return Walk()->City()->isIdle() && Walk()->City()->GetMgr()->GetCellList()->NumOfActive() > 0;
    }));
    Frame();
    ASSERT_LT(Walk()->Position().x, 21); // the walker has only just set off
    // The cells the path enters are known neighbours; what entering them needs cannot be read.
    DVDHost_StallReads(true);
    ASSERT_TRUE(RunUntil(
        [&] { return Walk()->BadStreamingRaised() > 0 || Walk()->GetState() != CityWalk::WALKING; }));
    EXPECT_EQ(Walk()->BadStreamingRaised(), 1);
    const V_t stopped = Walk()->Position();
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(Walk()->Position().x, stopped.x); // the game pauses
    DVDHost_StallReads(false);
    ASSERT_TRUE(RunUntil([&] { return Walk()->BadStreamingLowered() > 0; }));
    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; }));
    EXPECT_EQ(Walk()->BadStreamingRaised(), 1);
    EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFF), 0);
}
} // namespace
