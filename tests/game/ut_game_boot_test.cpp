// The boot of the game object on the sample disc: the warning pages' timing and skip rules, the
// page and logo choice by language and screen shape, the hand-over to the title, and a status script
// that cannot be loaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "core/boot_wii.h"
#include "render/tex_rom_str.h"
#include "host/dvd/dvd.h"
#include "host/movie/bink.h"
#include "host/sc/sc.h"
#include "platform/movie.h"
#include "core/input/input.h"
#include "tests/game/ut_game_fixture.h"
#include "tests/support/report_capture.h"
#include "ui/subtitle_mgr.h"

namespace {

TEST_F(UTGameTest, CreateStartsOnTheStrapPageFromStateZero) {
    DrawFrames();
    Boot();
    EXPECT_EQ(mGame.mState, UTGame::STATE_STRAP_WARNING);
    EXPECT_EQ(mGame.mPrevState, 0u);
    EXPECT_EQ(mGame.mRequestWord, 0u);
    EXPECT_EQ(mGame.mSelectedWorld, -1);
    ASSERT_TRUE(RunToState(UTGame::STATE_STRAP_WARNING, 4));
    EXPECT_EQ(mGame.mStatusScriptLoaded, 1);
    // the first page over the whole 4:3 screen, fully faded in
    Frame();
    EXPECT_TRUE(Near(Pixel(320, 10), Rgba{200, 28, 24, 255}, 24));
}

TEST_F(UTGameTest, StrapPagesFlipEveryFiveSecondsForTwentyAndWaitOnlyForANewPress) {
    Boot();
    ASSERT_TRUE(RunToState(UTGame::STATE_STRAP_WARNING, 4));
    const int from = mFrame;
    Input* in = ControllerMgr::mpInstance->GetInput(0);
    // held buttons and HOME, C and Z (even with A) never skip; A in the first second does not either
    in->held = INPUT_BTN_A;
    Press(INPUT_BTN_A);
    for (u32 b : {0x00000400u, u32(INPUT_BTN_C), u32(INPUT_BTN_Z), u32(INPUT_BTN_Z | INPUT_BTN_A)}) {
        Seconds(0.5f);
        Press(b);
    }
    in->held = 0;
    EXPECT_EQ(mGame.mStateParam, 4u);
    int flips = 0;
    u8 page = mGame.mStrapPage;
    while (mGame.mStateParam == 4 && mFrame - from < 1300) {
        Frame();
        if (mGame.mStrapPage != page) ++flips, page = mGame.mStrapPage;
    }
    EXPECT_EQ(flips, 3);
    EXPECT_NEAR(mFrame - from, 20 * 60, 2);
    EXPECT_EQ(mGame.mStateParam, 5u);
}

TEST_F(UTGameTest, ANewPressAfterASecondSkipsEachPageThenTheBootReachesTheTitle) {
    Boot();
    ASSERT_TRUE(RunToState(UTGame::STATE_STRAP_WARNING, 4));
    Seconds(1.1f);
    Press(INPUT_BTN_A);
    EXPECT_EQ(mGame.mStateParam, 5u);
    ASSERT_TRUE(RunToState(UTGame::STATE_NUNCHUK_WARNING, 3));
    EXPECT_EQ(mGame.mpStrapTexture->Key(), kNunchukPage);
    Frame();
    EXPECT_NE(PrintedText().find("Connect the Nunchuk"), std::string::npos) << PrintedText();
    Seconds(0.5f);
    Press(0x00000400); // HOME does not skip
    EXPECT_EQ(mGame.mStateParam, 3u);
    Seconds(0.6f);
    Press(INPUT_BTN_B);
    EXPECT_EQ(mGame.mStateParam, 4u);
    ASSERT_TRUE(RunToState(UTGame::STATE_BOOT_LOGOS, 3)) << mGame.mState << "." << mGame.mStateParam;
    EXPECT_EQ(mGame.mControllerCheck, 1); // armed by the language state
    // the logo page shows the logo alone for its five seconds; the first movie follows it in the movies
    // state
    static const int* frames = nullptr;
    frames = &mFrame;
    BinkHost_SetClock([] { return *frames / 60.0; });
    const int logoFrom = mFrame;
    int movieOverLogo = 0;
    while (mGame.mState == UTGame::STATE_BOOT_LOGOS && mFrame - logoFrom < 600) {
        if (mGame.mStateParam == 3 || mGame.mStateParam == 4) movieOverLogo += mGame.mpMovie != nullptr;
        Frame();
    }
    EXPECT_EQ(movieOverLogo, 0) << "no movie over the logo page";
    ASSERT_TRUE(RunToState(UTGame::STATE_MOVIES, 0));
    EXPECT_GE(mFrame - logoFrom, 5 * 60);
    EXPECT_LE(mFrame - logoFrom, 5 * 60 + 10);
    int firstMovieFrames = 0;
    while (mGame.mState == UTGame::STATE_MOVIES && mGame.mBootMovieIndex == 0 && mFrame - logoFrom < 900) {
        Frame();
        if (mGame.mBootMovieIndex == 0 && mGame.mpMovie) ++firstMovieFrames;
    }
    BinkHost_SetClock(nullptr);
    EXPECT_GT(firstMovieFrames, 0) << "the first movie is opened after the logo page";
    // the four other movies (a black frame each) go by as soon as each is read and shown, well inside a
    // second however slow the disc: each frame ends once its reads are done, on a drive slowed down,
    // so the count is the game's alone; the title world loads
    PaceFramesByDisc(true);
    DVDHost_SetReadDelay(20);
    const int moviesFrom = mFrame;
    ASSERT_TRUE(RunToState(UTGame::STATE_TITLE_LOAD_TITLE, 0));
    EXPECT_LE(mFrame - moviesFrom, 60);
    EXPECT_EQ(mGame.mBootMovieIndex, 5u);
    DVDHost_SetReadDelay(0);
    PaceFramesByDisc(false);
    // the title runs its world and offers its prompt
    ASSERT_TRUE(RunToState(UTGame::STATE_TITLE_RUN_MISSION, 0));
    Frame();
    EXPECT_NE(PrintedText().find("Press A/Space to start"), std::string::npos) << PrintedText();
    EXPECT_NE(mGame.mpCity, nullptr);
    // the game's end takes its world's managers with it
    mGame.Destroy();
    EXPECT_EQ(SubtitleMgr::mpInstance, nullptr);
}

TEST_F(UTGameTest, PagesFollowTheConsoleLanguageAndTheLogoTheScreenShape) {
    struct Case {
        u8 language;
        bool wide;
        u32 page1, page2, logo;
    };
    const Case cases[] = {
        {4, false, kStrapPageLanguage4[0], kStrapPageLanguage4[1], kBootLogo},
        {3, true, kStrapPageLanguage3[0], kStrapPageLanguage3[1], kBootLogoWide},
        {1, false, kStrapPageOther[0], kStrapPageOther[1], kBootLogo},
    };
    Boot();
    for (const Case& c : cases) {
        mGame.Destroy();
        SCHost_SetLanguage(c.language);
        Bravado_isWideScreen = c.wide;
        mGame.Create();
        ASSERT_TRUE(RunToState(UTGame::STATE_STRAP_WARNING, 2)) << int(c.language);
        ASSERT_TRUE(mGame.mpStrapTexture && mGame.mpStrapTexture2);
        EXPECT_EQ(mGame.mpStrapTexture->Key(), c.page1);
        EXPECT_EQ(mGame.mpStrapTexture2->Key(), c.page2);
        mGame.SwitchState(UTGame::STATE_BOOT_LOGOS, 1);
        ASSERT_TRUE(RunToState(UTGame::STATE_BOOT_LOGOS, 2)); // once the data waited for is in
        ASSERT_NE(Overlay::GetTitleTexture(Overlay::TITLE_TOP), nullptr);
        EXPECT_EQ(Overlay::GetTitleTexture(Overlay::TITLE_TOP)->Key(), c.logo);
    }
    SCHost_SetLanguage(1);
    Bravado_isWideScreen = 0;
}
} // namespace

namespace {
TEST_F(UTGameTest, OnAWideScreenTheStrapPageIsCentredBetweenWhiteBars) {
    DrawFrames();
    Boot();
    ASSERT_TRUE(RunToState(UTGame::STATE_STRAP_WARNING, 4));
    Bravado_isWideScreen = 1;
    ORTHO_W = 854;
    Frame();
    // the frame buffer is 640 wide: the 4:3 page spans 80 to 560 there
    const Rgba red{200, 28, 24, 255}, white{255, 255, 255, 255};
    EXPECT_TRUE(Near(Pixel(40, 10), white, 4));
    EXPECT_TRUE(Near(Pixel(600, 10), white, 4));
    EXPECT_TRUE(Near(Pixel(100, 10), red, 24));
    EXPECT_TRUE(Near(Pixel(540, 10), red, 24));
    Bravado_isWideScreen = 0;
    ORTHO_W = 640;
    Frame();
    EXPECT_TRUE(Near(Pixel(40, 10), red, 24));
}

TEST_F(UTGameTest, AGameThatGoesTakesItsDiscErrorHandlersWithIt) {
    Boot();
    ASSERT_TRUE(RunToState(UTGame::STATE_STRAP_WARNING, 4));
    EXPECT_EQ(CMovie::mpDVDErrorUserdata, &mGame);
    // another game's status script comes in, then that game goes: a disc error reaches nobody
    auto other = std::make_unique<UTGame>();
    UTGame::StatusFnReadyCB(nullptr, nullptr, 0, other.get(), DB_ALREADY_LOADED);
    ASSERT_EQ(CMovie::mpDVDErrorUserdata, other.get());
    other.reset();
    EXPECT_EQ(CMovie::mpfDVDError, nullptr);
    EXPECT_EQ(CMovie::mpDVDErrorUserdata, nullptr);
}

// Off the disc (the disc error page names it), or bytes that are no compiled script (the boot goes on
// without it): either way the boot does not wait for good.
class UTGameStatusScriptTest : public UTGameTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UTGameStatusScriptTest, AStatusScriptThatCannotLoadIsReportedAndTheBootGoesOn) {
    const std::string path = mDisc.Root() + "/global/scripts/utiistat.ds";
    const bool missing = GetParam();
    if (missing) {
        std::remove(path.c_str());
    } else {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("not a script", f);
        std::fclose(f);
    }
    mDisc.Mount(); // the disc's files as they are now
    ReportCapture reports;
    Boot();
    if (missing) {
        // a missing file is damaged as much as an empty one: the disc error page names it
        ASSERT_TRUE(RunUntil([&] { return mJob->run == Game_DamagedDiscJob; })) << gReports;
        EXPECT_EQ(DVDHost_DamagedFile(), "global/scripts/utiistat.ds");
        EXPECT_NE(gReports.find("the status script global/scripts/utiistat.ds could not be loaded"),
                  std::string::npos)
            << gReports;
        DVDHost_ClearDamaged();
        return;
    }
    ASSERT_TRUE(RunToState(UTGame::STATE_STRAP_WARNING, 4)) << mGame.mState << "." << mGame.mStateParam;
    EXPECT_NE(gReports.find("the status script global/scripts/utiistat.ds is not a compiled script"),
              std::string::npos)
        << gReports;
    // disc errors are the game's from then on all the same
    UTGame::OnDVDErrorCB(5, &mGame);
    EXPECT_EQ(mGame.mState, UTGame::STATE_DVD_ERROR);
    UTGame::OnDVDErrorCB(0, &mGame);
    EXPECT_EQ(mGame.mState, UTGame::STATE_STRAP_WARNING);
}
INSTANTIATE_TEST_SUITE_P(MissingOrBroken, UTGameStatusScriptTest, ::testing::Bool());
} // namespace
