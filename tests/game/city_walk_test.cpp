// The sample disc's city walk run by the root job: the city streams in around the walker and its
// boxes are drawn; a disc that stalls while the walker enters new cells raises bad streaming, the walk
// waits and goes on once the city has caught up; at the end of the path the city is shut down with
// nothing left held.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/stream/stream_mgr.h"
#include "core/stream/cell_iterator_list.h"
#include "core/stream/city_mgr.h"
#include "core/stream/city_mgr_pub.h"
#include "game/city_walk.h"
#include "host/app/app.h"
#include "player/player_input_mgr.h"
#include "render/cam.h"
#include "tests/core/game_root_fixture.h"
#include "tests/support/report_capture.h"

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
// Player 1's stick steers the walker to the screen's right, up to the side of the way, and hurries it.
TEST_F(SampleCityWalk, StickSteersTheWalkerAcrossItsWay) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return Walk() && Walk()->Position().x > 25; })); // on the first leg, east
    ASSERT_NE(PlayerInputMgr::mpInstance, nullptr);
    PlayerInput& pi = PlayerInputMgr::mpInstance->maPlayerInput[0];
    pi.mvStickX = 1;
    for (int i = 0; i < 30; ++i) // 10 units' worth
        Frame();
    EXPECT_FLOAT_EQ(Walk()->Side(), CityWalk::kSide);
    const V_t pos = Walk()->Position();
    ASSERT_LT(pos.x, 60); // still on the first leg, whose line is z = 60
    Mtx_t m;
    CamGame_Mtx(CameraManager::GetDefaultCamera(), &m);
    const float screenRight = m.m[0][2] * (pos.z - 60); // the offset is along z
    EXPECT_NEAR(std::fabs(pos.z - 60), CityWalk::kSide, 1e-3f);
    EXPECT_GT(screenRight, 0) << "the camera's right";
    pi.mvStickX = 0;
    pi.mvStickUp = 1;
    Frame();
    const float x = Walk()->Position().x;
    Frame();
    EXPECT_NEAR(Walk()->Position().x - x, 1.5f * CityWalk::kSpeed / 60, 1e-3f);
    pi.mvStickUp = 0;
    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; })); // to the end of the way
}

// A damaged city never reaches the walk: the file is named, the walk gives up and the test menu
// returns, with nothing left held.
TEST_F(SampleCityWalk, DamagedCityFilesAreReportedAndTheWalkGivesUp) {
    const std::string city = mDisc.Root() + "/worlds/city/city.wii";
    std::vector<u8> good;
    {
        std::ifstream in(city, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(good.size(), 200u);
    const std::string text = "this is no city\n";
    struct Case {
        const char* what;
        const char* file; // written over (null: removed)
        std::vector<u8> bytes;
        const char* report;
    } cases[] = {
        {"random bytes", "worlds/city/city.wii", TempDisc::Pattern(50000, 3),
         "'worlds/city/city.wii' is not a data set"},
        {"a short text", "worlds/city/city.wii", std::vector<u8>(text.begin(), text.end()),
         "'worlds/city/city.wii' is not a data set"},
        {"no bytes", "worlds/city/city.wii", {}, "'worlds/city/city.wii' is empty"},
        {"cut short", "worlds/city/city.wii",
         std::vector<u8>(good.begin(), good.begin() + long(good.size() / 2)),
         "'worlds/city/city.wii' is refused"},
        {"a missing stream file",
         "worlds/city/city_r.wii",
         {},
         "\"worlds/city/city_r.wii\" cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mDisc.Write("worlds/city/city.wii", good);
        mDisc.Mount();
        std::vector<u8> stream;
        const std::string path = mDisc.Root() + "/" + c.file;
        if (std::string(c.what) == "a missing stream file") {
            std::ifstream in(path, std::ios::binary);
            stream.assign(std::istreambuf_iterator<char>(in), {});
            std::remove(path.c_str());
        } else {
            mDisc.Write(c.file, c.bytes);
        }
        mDisc.Mount();
        {
            ReportCapture capture;
            Start();
            ASSERT_TRUE(RunUntil([&] { return Walk() && Walk()->GetState() == CityWalk::FAILED; }));
            ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; })); // the test menu again
            EXPECT_NE(gReports.find(c.report), std::string::npos) << gReports;
            EXPECT_NE(gReports.find("the walk gives up"), std::string::npos) << gReports;
            EXPECT_EQ(Walk()->GetState(), CityWalk::IDLE);
            EXPECT_EQ(StreamMgr::GetNumEntries(0xFFFFFFFF), 0);
        }
        Job_Delete(mJob);
        mJob = nullptr;
        if (!stream.empty()) mDisc.Write(c.file, stream);
    }
}
} // namespace
