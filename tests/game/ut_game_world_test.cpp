// The world frame and the flow through it, over the sample disc: the game managers' orders, the
// city's data, the title world to a new game in the first world and back, the run state's order of
// decisions and the pause button, the choice of the first world, and worlds that cannot be played
// (no title world, a world without mission, a city file that is missing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "character/person_sim.h"
#include "character/time_scale.h"
#include "core/crc32.h"
#include "core/endian.h"
#include "host/dvd/dvd.h"
#include "host/movie/bink.h"
#include "core/files/database.h"
#include "startup/game_root.h"
#include "core/script/desc_mgr.h"
#include "core/stream/cell_iterator_list.h"
#include "core/stream/city_mgr_pub.h"
#include "core/stream/rom_instance_str.h"
#include "core/stream/stream_mgr.h"
#include "core/stream/var_array_cd.h"
#include "game/cutscene_in_game_mgr.h"
#include "game/mission.h"
#include "game/mission_mgr.h"
#include "game/rain_mgr.h"
#include "host/os/call_log.h"
#include "physics/trigger_mgr.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "platform/save_game.h"
#include "player/ballnchain_camera.h"
#include "render/light_mgr.h"
#include "core/input/input.h"
#include "player/player_mgr.h"
#include "core/singleton.h"
#include "platform/movie.h"
#include "sound/sound_group.h"
#include "sound/sound_mgr.h"
#include "render/obj_bin.h"
#include "render/render_mgr.h"
#include "ui/subtitle_mgr.h"
#include "tests/game/ut_game_fixture.h"
#include "tests/support/report_capture.h"
#include "ui/character_frame_element.h"
#include "ui/overlay.h"
#include "ui/overlay_desc.h"
#include "ui/scroll_credits.h"

namespace {
class UTGameWorldTest : public UTGameTest {
  protected:
    // Runs until the state (any step), at most limit frames (a count, as RunToState), noting every
    // state passed on the way.
    bool RunThrough(unsigned state, int limit = 12000) {
        for (int frames = 0; frames <= limit; ++frames) {
            if (mSeen.empty() || mSeen.back() != mGame.mState) mSeen.push_back(mGame.mState);
            if (mGame.mState == state) return true;
            Frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }
    // A on the title's prompt: the title menu starts a new game.
    void StartFromTitle() {
        ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
        Frame(); // the prompt shows
        Press(INPUT_BTN_PLUS); // a new game at once (A opens the title menu)
    }
    // A new game run past its fade-in and the first mission's briefing (while a HUD movie plays, the
    // overlay's pause answers the menus' flag, not the cutscene's), then a pauseable in-game cutscene
    // playing as far as the game can tell, with the host's calls logged.
    void RunAPauseableCutscene() {
        BootToTitle();
        StartFromTitle();
        ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
        DrawFrames(); // the briefing below plays on as its pictures are drawn
        Seconds(2.5f);
        ASSERT_TRUE(RunUntil([] { return !Overlay::mpOverlay || !Overlay::mpOverlay->mpMoviePlayer; }));
        ASSERT_NE(Overlay::mpOverlay, nullptr);
        HostCallLog_Enable(true);
        HostCallLog_Take();
        CutSceneInGameMgr::SetPlayingForTest(1, 0);
        CutSceneInGameMgr::SetPauseableForTest(1);
    }
    // The cutscene pauses logged since the last call.
    static int CutscenePauses() {
        int n = 0;
        for (const std::string& c : HostCallLog_Take())
            n += c == "CutSceneInGameMgr::DoPause";
        return n;
    }
    // With the call log on, a frame's calls are taken as they come and only the movies' kept: the
    // world's drawing logs thousands a frame.
    void Frame() {
        UTGameTest::Frame();
        if (HostCallLog_Enabled()) TakeMovies();
    }
    void TakeMovies() {
        for (const std::string& c : HostCallLog_Take())
            if (c.rfind("Movie_New(", 0) == 0) mMovies += c + ";";
    }
    // The movies opened since the last call.
    std::string Movies() {
        TakeMovies();
        return std::exchange(mMovies, std::string());
    }
    std::vector<unsigned> mSeen;
    std::string mMovies;
};

std::vector<std::string> WorldSteps() {
    std::vector<std::string> steps;
    for (const std::string& c : HostCallLog_Take())
        if (c.rfind("World: ", 0) == 0 || c.rfind("HavokPhysics::Init", 0) == 0) steps.push_back(c);
    return steps;
}

TEST_F(UTGameWorldTest, ManagersAreMadeAndTornDownInTheirOrdersAndThePhysicsLayerIsMadeAgain) {
    BootToTitle();
    HostCallLog_Enable(true);
    HostCallLog_Take();
    mGame.CreateGameManagers(1);
    EXPECT_NE(RainMgr::GetInstance(), nullptr) << "made from the sample's default record";
    EXPECT_NE(MissionMgr::GetInstance(), nullptr);
    EXPECT_NE(PlayerMgr::mpPlayerMgr, nullptr);
    mGame.DestroyGameManagers(1);
    HostCallLog_Enable(false);
    const std::vector<std::string> want = {
        "World: create HavokPhysics", "World: create SkelAnimCache", "World: create AnimTableMgr",
        "World: create DecalMgr", "World: create HaloMgr", "World: create ComponentContainerMgr",
        "World: create TreeMgr", "World: create MapCellMgr", "World: create LightMgr",
        "World: create RainMgr", "World: create SubtitleMgr", "World: create MissionMgr",
        "World: create PathMgr", "World: create AiManager", "World: create PersonSimMgr",
        "World: create PlayerMgr", "World: create LockOnMgr", "World: create CutSceneInGameMgr",
        // teardown
        "World: flush AiManager", "World: destroy CutSceneInGameMgr", "World: destroy PersonSimMgr",
        "World: destroy PlayerMgr", "World: destroy LockOnMgr", "World: destroy AiManager",
        "World: destroy PathMgr", "World: destroy MissionMgr", "World: stop SubtitleMgr",
        "World: destroy RainMgr", "World: flush LightMgr", "World: destroy MapCellMgr",
        "World: destroy TreeMgr", "World: destroy ComponentContainerMgr", "World: destroy HaloMgr",
        "World: destroy DecalMgr", "World: destroy AnimTableMgr", "World: destroy SkelAnimCache",
        "World: destroy HavokPhysics", "World: destroy LightMgr", "World: destroy TriggerMgr",
        "HavokPhysics::Init(0x280000, 0x30000)"};
    EXPECT_EQ(WorldSteps(), want);
    EXPECT_EQ(RainMgr::GetInstance(), nullptr);
    EXPECT_NE(TriggerMgr::Instance(), nullptr) << "made again for the next world";
}

TEST_F(UTGameWorldTest, CityDataQueuesTheCityFileAndItsEightStreamFiles) {
    Boot();
    mGame.SetCityData("worlds/city", "city");
    EXPECT_GT(DB_Pending(), 0);
    ASSERT_TRUE(RunUntil([] { return DB_Pending() == 0; }));
    EXPECT_NE(DB_GetCityGrid(Cinder::Crc32("city").Value()), nullptr);
    struct File {
        int type, priority;
    };
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < StreamMgr::GetNumStreamFiles(); ++i) {
        const StreamFileEntry* f = StreamMgr::GetStreamFile(i);
        if (f->type == STREAM_TYPE_TEXTURE && f->priority == 200) continue; // the boot pages'
        EXPECT_TRUE(f->index ? f->index->IsOpen() : f->dupl != nullptr) << f->type;
        got.push_back({f->type, f->priority});
    }
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<int, int>> want = {{0, 100}, {1, 100}, {2, 100}, {3, 100},
                                                   {4, 100}, {5, 100}, {6, 100}, {STREAM_TYPE_DUPLDATA, 0}};
    EXPECT_EQ(got, want);
    // the same world again replaces its files
    const int files = StreamMgr::GetNumStreamFiles();
    mGame.SetCityData("worlds/city", "city");
    EXPECT_EQ(StreamMgr::GetNumStreamFiles(), files);
    mGame.FlushCityData();
    EXPECT_EQ(DB_GetCityGrid(Cinder::Crc32("city").Value()), nullptr);
}

TEST_F(UTGameWorldTest, TitleWorldThenANewGameInTheFirstWorldThenQuitBackToTheTitle) {
    BootToTitle();
    StartFromTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN)) << mGame.mState << "." << mGame.mStateParam;
    const std::vector<unsigned> chain = {21, 22, 23, 24, 25, 27, 4, 5, 6, 7};
    EXPECT_EQ(mSeen, chain);
    // the sample's first world: its mission in the city, the player at its start marker
    EXPECT_EQ(mGame.mSelectedWorld, 0);
    EXPECT_EQ(mGame.mbMissionActive, 1);
    ASSERT_NE(MissionMgr::GetCurrentMission(), nullptr);
    EXPECT_EQ(MissionMgr::GetCurrentMission()->mNameKey, Cinder::Crc32("citymission").Value());
    ASSERT_NE(mGame.mpCity, nullptr);
    ASSERT_NE(PlayerMgr::GetPos(0), nullptr);
    EXPECT_FLOAT_EQ(PlayerMgr::GetPos(0)->x, 30); // the mission's start point
    EXPECT_FLOAT_EQ(PlayerMgr::GetPos(0)->z, 70);
    EXPECT_NE(PlayerMgr::GetElysiaCamera(), nullptr);
    // quit: the world runs the frame out, the mission is torn down, the end hook asks to go on
    mSeen.clear();
    mGame.mRequestWord = UTGame::REQUEST_QUIT_TO_TITLE;
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
    const std::vector<unsigned> back = {7, 15, 16, 21, 22, 23, 24, 25};
    EXPECT_EQ(mSeen, back);
    EXPECT_EQ(MissionMgr::GetCurrentMission(), nullptr);
    EXPECT_EQ(mGame.mbQuitToTitle, 0);
    ASSERT_NE(mGame.mpCity, nullptr) << "the title's city";
}

// Quit to the title while the mission's briefing (a HUD movie of its scripts) plays: the movie goes with
// the mission, and the title shows and takes the player's press.
TEST_F(UTGameWorldTest, AMissionsHudMovieGoesWithTheMissionQuitToTheTitle) {
    BootToTitle();
    StartFromTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    ASSERT_TRUE(RunUntil([] { return Overlay::mpOverlay && Overlay::mpOverlay->mpMoviePlayer; }))
        << "the briefing starts";
    EXPECT_EQ(CMovie::sbMoviePlaying, 1);
    mGame.mRequestWord = UTGame::REQUEST_QUIT_TO_TITLE;
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
    ASSERT_NE(Overlay::mpOverlay, nullptr);
    EXPECT_EQ(Overlay::mpOverlay->mpMoviePlayer, nullptr);
    EXPECT_EQ(Overlay::mpOverlay->mpMovieEndCB, nullptr) << "its end function, of the mission gone, is not kept";
    EXPECT_EQ(CMovie::sbMoviePlaying, 0);
    // the title's prompt takes + : a new game
    Frame();
    Press(INPUT_BTN_PLUS);
    EXPECT_TRUE(RunThrough(UTGame::STATE_LOAD_MISSION, 600)) << mGame.mState;
}

// A HUD movie the title's scripts started goes with the title when its menu starts a new game.
TEST_F(UTGameWorldTest, ATitlesHudMovieGoesWithTheTitleItsMenuLeaves) {
    BootToTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
    Frame();
    Overlay* o = Overlay::mpOverlay;
    ASSERT_NE(o, nullptr);
    std::snprintf(o->maMovieName, sizeof o->maMovieName, "fmv/briefing");
    o->mfMovieW = 0.3f * ORTHO_W, o->mfMovieH = 0.3f * ORTHO_H;
    o->mbHudMovie = 1;
    Overlay::PlayMovie();
    ASSERT_NE(o->mpMoviePlayer, nullptr);
    Overlay::SetPausedForTest(true); // the title menu up
    mGame.mRequestWord = UTGame::REQUEST_NEW_GAME;
    const bool loading = RunThrough(UTGame::STATE_LOAD_MISSION);
    Overlay::SetPausedForTest(false);
    ASSERT_TRUE(loading) << mGame.mState;
    EXPECT_EQ(o->mpMoviePlayer, nullptr);
    EXPECT_EQ(CMovie::sbMoviePlaying, 0);
}

TEST_F(UTGameWorldTest, RunDecidesInItsOrderAndThePauseButtonWaitsForAConnectedRemoteAndNoFade) {
    BootToTitle();
    StartFromTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    Frame();
    MissionMgr* mm = MissionMgr::GetInstance();
    Mission* mission = MissionMgr::GetCurrentMission();
    ASSERT_TRUE(mm && mission);
    struct Case {
        const char* what;
        s32 restarting, gameOver, next;
        u8 restart;
        u32 request;
        bool paused;
        unsigned state;
    };
    const Case cases[] = {
        {"restarting beats game over", 1, 1, 0, 0, 0, false, UTGame::STATE_RESTART_MISSION},
        {"a restart beats the next mission", 0, 0, 1, 1, 0, false, UTGame::STATE_RESTART_MISSION_NOW},
        {"the next mission", 0, 0, 1, 0, 0, false, UTGame::STATE_PRE_END_MISSION},
        {"game over", 0, 1, 0, 0, 0, false, UTGame::STATE_PRE_END_MISSION},
        {"a transition", 0, 0, 0, 0, UTGame::REQUEST_TRANSITION, false, UTGame::STATE_TRANSITION},
        {"quit, then paused in the same frame", 0, 0, 0, 0, UTGame::REQUEST_QUIT_TO_TITLE, true,
         UTGame::STATE_PAUSE},
    };
    for (const Case& c : cases) {
        mGame.SwitchState(UTGame::STATE_RUN, 1);
        const s32 world = mGame.mSelectedWorld;
        mGame.mbGameOver = mGame.mbQuitToTitle = 0;
        mm->mbRestarting = c.restarting, mm->mbGameOver = c.gameOver, mm->mbNextMission = c.next;
        mission->mbRestart = c.restart;
        mGame.mRequestWord = c.request;
        Overlay::SetPausedForTest(c.paused);
        Frame();
        EXPECT_EQ(mGame.mState, c.state) << c.what;
        EXPECT_EQ(mGame.mSelectedWorld, world + (c.next && !c.restart ? 1 : 0)) << c.what;
        EXPECT_EQ(mGame.mbGameOver, c.gameOver && !c.restarting ? 1 : 0) << c.what;
        EXPECT_EQ(mGame.mbQuitToTitle, c.request == UTGame::REQUEST_QUIT_TO_TITLE ? 1 : 0) << c.what;
        mm->mbRestarting = mm->mbGameOver = mm->mbNextMission = 0;
        mission->mbRestart = 0;
        Overlay::SetPausedForTest(false);
    }
    mGame.mSelectedWorld = 0;
    mGame.mbQuitToTitle = 0;
    mGame.mpTransitionCallback = nullptr;

    // the pause button (1): not during a fade, not from a remote that is not connected
    // the paused case held the scripts, which Pause would have let go on resuming
    while (DScriptMgr::mvPauseRefCount > 0)
        DScriptMgr::Pause(0);
    mGame.SwitchState(UTGame::STATE_RUN, 1);
    Input* remote = ControllerMgr::mpInstance->GetInput(0);
    Overlay::SetFadeRate(0.5f);
    Press(INPUT_BTN_ONE);
    EXPECT_EQ(mGame.mState, UTGame::STATE_RUN) << "fading";
    Overlay::SetFadeRate(0);
    Overlay::SetFadeAmount(0, 0, 0, 0);
    // (the controller check of the frame's prologue would take the game to its lost-remote screen)
    mGame.mControllerCheck = 0;
    remote->connected = 0;
    Press(INPUT_BTN_ONE);
    remote->connected = 1;
    EXPECT_EQ(mGame.mState, UTGame::STATE_RUN) << "not connected";
    Press(INPUT_BTN_ONE);
    ASSERT_EQ(mGame.mState, UTGame::STATE_PAUSE);
    EXPECT_TRUE(Overlay::IsPaused()) << "the sample's pause menu stays open";
    Seconds(0.5f);
    EXPECT_EQ(mGame.mState, UTGame::STATE_PAUSE);
    // 1 again closes the menu and the game runs on
    Press(INPUT_BTN_ONE);
    Frame();
    EXPECT_EQ(mGame.mState, UTGame::STATE_RUN);
    EXPECT_EQ(DScriptMgr::mvPauseRefCount, 0);
}

// A cell still to be made while the hero stands on the ground is no bad streaming: the city asks the
// hero's ray test.
TEST_F(UTGameWorldTest, ALateCellWithTheHeroOnTheGroundIsNoBadStreaming) {
    BootToTitle();
    StartFromTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    Seconds(1);
    ASSERT_NE(PlayerMgr::GetPersonSim(0), nullptr);
    EXPECT_TRUE(UTGame::OnIsPlayerInWorld(&mGame));
    const int cells = CellIteratorList::m_gnNotCreatedCells;
    CellIteratorList::m_gnNotCreatedCells = 1;
    Frame();
    CellIteratorList::m_gnNotCreatedCells = cells;
    EXPECT_EQ(mGame.mState, UTGame::STATE_RUN);
}

TEST_F(UTGameWorldTest, FirstWorldOfANewGame) {
    Boot();
    WorldDesc worlds[4] = {};
    const u32 a = 0xA, b = 0xB, c = 0xC;
    worlds[0].mission = a;
    worlds[1].mission = b;
    worlds[2].mission = c, worlds[2].isNewGameStartWorld = 1;
    worlds[3].mission = b, worlds[3].isNewGameStartWorld = 1;
    for (int i = 0; i < 4; ++i)
        mGame.mapWorlds[i] = &worlds[i];
    mGame.mWorldCount = 4;
    struct Case {
        u32 requested, alternate;
        s32 want;
    };
    const Case cases[] = {
        {b, 0, 1},   // the first world that plays the requested mission
        {0, 0, 2},   // else the first new-game world
        {0, a, 0},   // which the alternate start replaces
        {0, 0xF, 2}, // unless no world plays it
        {0xF, 0, 2}, // a requested mission that no world plays: the new-game world
    };
    for (const Case& cs : cases) {
        mGame.mSelectedWorld = 0;
        mGame.mRequestedMission = cs.requested;
        mGame.mAlternateStart = cs.alternate;
        mGame.PickFirstWorld();
        EXPECT_EQ(mGame.mSelectedWorld, cs.want) << cs.requested << " " << cs.alternate;
        EXPECT_EQ(mGame.mAlternateStart, cs.requested && cs.want == 1 ? cs.alternate : 0u);
    }
    // no new-game world: the first
    worlds[2].isNewGameStartWorld = worlds[3].isNewGameStartWorld = 0;
    mGame.mSelectedWorld = 0;
    mGame.mRequestedMission = 0;
    mGame.PickFirstWorld();
    EXPECT_EQ(mGame.mSelectedWorld, 0);
    mGame.mWorldCount = 0;
}

// A mission's script unloads the boot file holding the world records and another file is read into the
// freed memory: the game's worlds and title worlds are as they were.
TEST_F(UTGameWorldTest, ABootFileUnloadedUnderTheWorldListsLeavesThemAsTheyWere) {
    Boot();
    ASSERT_GE(mGame.mWorldCount, 1u);
    ASSERT_GE(mGame.mTitleWorldCount, 1u);
    const u32 mission = mGame.mapWorlds[0]->mission;
    const std::string path = mGame.mapTitleWorlds[0]->path;
    DescMgr::FlushFile(int(Cinder::Crc32("global/scripts/wii.ddf").Value())); // as mission:unloaddesc does
    ASSERT_EQ(DescMgr::FindName("city", -1), nullptr);
    const std::string next = R"(<descriptors>
        <world name="other"><settings caption="other" sequence="2" mission="othermission"/></world>
        <titlescreenworld name="othertitle"><settings path="worlds/other" file="other"/></titlescreenworld>
        </descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(next.data(), int(next.size()), int(Cinder::Crc32("next.ddf").Value())), 2);
    EXPECT_EQ(mGame.mapWorlds[0]->mission, mission);
    EXPECT_EQ(mGame.mapTitleWorlds[0]->path, path);
}

// A world that cannot be played is reported and the title comes back; one whose mission script is
// missing or refused is a damaged disc besides, shown on the disc error page.
TEST_F(UTGameWorldTest, WorldsThatCannotBePlayedAreReportedAndTheTitleComesBack) {
    mDisc.WritePattern("worlds/city/garbage.ds", 64, 3); // no compiled script
    mDisc.Mount();
    BootToTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
    // a mission whose city file is missing, missions whose script file is missing or refused (they
    // could never end), a mission whose player cannot be made, and a world that plays no mission
    const std::string doc = R"(<descriptors><mission name="lostmission"><settings citypath="worlds/nowhere"
        cityfile="gone"/><checkpoint marker="city_start"/></mission>
        <mission name="noscript"><settings citypath="worlds/city" cityfile="city"/><checkpoint marker="city_start"/>
            <file name="worlds/city/nothing.ds"/></mission>
        <mission name="badscript"><settings citypath="worlds/city" cityfile="city"/><checkpoint marker="city_start"/>
            <file name="worlds/city/garbage.ds"/></mission>
        <mission name="noplayer"><settings citypath="worlds/city" cityfile="city"/><main PlayerDesc="nobody"/>
            <checkpoint marker="city_start"/></mission></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), int(Cinder::Crc32("lost.ddf").Value())), 4);
    DescMgr::Fixup();
    WorldDesc lost{}, noScript{}, badScript{}, noPlayer{}, empty{};
    lost.mission = Cinder::Crc32("lostmission").Value(), lost.isNewGameStartWorld = 1;
    noScript.mission = Cinder::Crc32("noscript").Value(), noScript.isNewGameStartWorld = 1;
    badScript.mission = Cinder::Crc32("badscript").Value(), badScript.isNewGameStartWorld = 1;
    noPlayer.mission = Cinder::Crc32("noplayer").Value(), noPlayer.isNewGameStartWorld = 1;
    empty.caption = 0xE, empty.isNewGameStartWorld = 1;
    struct Case {
        WorldDesc* world;
        const char* report;
        const char* damaged; // a disc file the game stops at the disc error page for
    };
    const Case cases[] = {
        {&lost, "\"worlds/nowhere/gone\" could not be loaded", "worlds/nowhere/gone_r.wii"},
        {&noScript, "the mission did not load (script file 'worlds/city/nothing.ds' did not load",
         "worlds/city/nothing.ds"},
        {&badScript, "the mission did not load (script file 'worlds/city/garbage.ds' was refused",
         "worlds/city/garbage.ds"},
        {&noPlayer, "the mission's player could not be made; back to the title", ""},
        {&empty, "plays no mission that exists", ""},
    };
    WorldDesc* saved = mGame.mapWorlds[0];
    const u32 savedCount = mGame.mWorldCount;
    for (const Case& c : cases) {
        ReportCapture capture;
        mGame.mapWorlds[0] = c.world;
        mGame.mWorldCount = 1;
        mSeen.clear();
        Frame();
        Press(INPUT_BTN_PLUS);
        ASSERT_TRUE(RunThrough(UTGame::STATE_LOAD_MISSION)) << c.report;
        if (*c.damaged) {
            // the player sees why: the disc error page naming the file; once the disc is mended the
            // game goes on back to the title
            ASSERT_TRUE(RunUntil([&] { return mJob->run == Game_DamagedDiscJob; })) << c.report;
            EXPECT_EQ(DVDHost_DamagedFile(), c.damaged);
            DVDHost_ClearDamaged();
            mJob->run = Game_RunJob;
        }
        ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION)) << c.report << " " << mGame.mState;
        EXPECT_NE(gReports.find(c.report), std::string::npos) << gReports;
        EXPECT_EQ(mSeen.back(), UTGame::STATE_TITLE_RUN_MISSION);
        EXPECT_NE(std::find(mSeen.begin(), mSeen.end(), UTGame::STATE_END_MISSION), mSeen.end()) << c.report;
        EXPECT_EQ(MissionMgr::GetCurrentMission(), nullptr);
        EXPECT_EQ(mGame.mbMissionActive, 0);
    }
    mGame.mapWorlds[0] = saved;
    mGame.mWorldCount = savedCount;
}

TEST_F(UTGameWorldTest, ATitleWithoutItsWorldShowsWithoutOneAndSaysSo) {
    TitleScreenWorldDesc gone{};
    std::snprintf(gone.path, sizeof gone.path, "worlds/nowhere");
    std::snprintf(gone.file, sizeof gone.file, "gone");
    struct Case {
        u32 count;
        const char* report;
        const char* damaged; // the file the disc error page names first, if any
    };
    const Case cases[] = {
        {0, "holds no \"titlescreenworld\"", ""},
        {1, "\"worlds/nowhere/gone\" could not be loaded", "worlds/nowhere/gone_r.wii"},
    };
    BootToTitle();
    for (const Case& c : cases) {
        ReportCapture capture;
        mGame.mapTitleWorlds[0] = &gone;
        mGame.mTitleWorldCount = c.count;
        if (*c.damaged) {
            // the world's files missing from the disc: the page names the first found (its first stream
            // file); once mended the title goes on
            ASSERT_TRUE(RunUntil([&] { return mJob->run == Game_DamagedDiscJob; })) << c.report;
            EXPECT_EQ(DVDHost_DamagedFile(), c.damaged);
            DVDHost_ClearDamaged();
            mJob->run = Game_RunJob;
        }
        ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION)) << c.report;
        EXPECT_NE(gReports.find(c.report), std::string::npos) << gReports;
        EXPECT_EQ(mGame.mpCity, nullptr);
        // it still starts a new game, and comes back to the title
        Frame();
        Press(INPUT_BTN_PLUS);
        ASSERT_TRUE(RunThrough(UTGame::STATE_RUN)) << c.report;
        mGame.mRequestWord = UTGame::REQUEST_QUIT_TO_TITLE;
        ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_LOAD_TITLE)) << c.report;
    }
}

TEST_F(UTGameWorldTest, CreditsFromTheTitleRollOverTheCreditsWorldAndReturnToTheTitle) {
    struct AmbientKept {
        float rgb[3];
        AmbientKept() { std::copy_n(LightMgr::GetAmbientColorPtr(), 3, rgb); }
        ~AmbientKept() { LightMgr::SetAmbientColor(rgb); }
    } kept;
    BootToTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
    const float before[3] = {0.25f, 0.5f, 0.75f}; // as a world before them leaves it
    LightMgr::SetAmbientColor(before);
    Frame();
    Press(INPUT_BTN_TWO);
    ASSERT_TRUE(RunThrough(UTGame::STATE_CREDITS_RUN_MISSION));
    EXPECT_EQ(mGame.mbCreditsMode, 1);
    // the credits world is lit by its own record's ambient colour
    ASSERT_NE(UTGame::CreditsWorld(), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(LightMgr::GetAmbientColorPtr()[i], UTGame::CreditsWorld()->ambient[i]) << i;
    EXPECT_NE(mGame.mpStartMarker1, nullptr);
    EXPECT_EQ(mGame.mpStartMarker1->Key(), Cinder::Crc32("credits_start").Value());
    // B skips them
    Frame();
    Press(INPUT_BTN_B);
    mSeen.clear();
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
    const std::vector<unsigned> back = {33, 30, 21, 22, 23, 24, 25};
    EXPECT_EQ(mSeen, back);
    EXPECT_EQ(mGame.mbCreditsMode, 0);
}

TEST_F(UTGameWorldTest, AGameThatEndsWhileItsCreditsRollTakesThemWithIt) {
    BootToTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
    Frame();
    Press(INPUT_BTN_TWO);
    ASSERT_TRUE(RunThrough(UTGame::STATE_CREDITS_RUN_MISSION));
    Frame();
    ASSERT_NE(ScrollCredits::mpInstance, nullptr);
    // their record goes with the game's descriptors: the next game's credits would read it
    mGame.Destroy();
    EXPECT_EQ(ScrollCredits::mpInstance, nullptr);
}
} // namespace

namespace {
int gTransitions;

// Calls a function of the "world" table with the table and the arguments from base + 1 on.
void CallWorld(const char* name, int base, int nargs) {
    VM::VarType* world = VM::GetVar(Cinder::Crc32("world"));
    *VM::GetStack(base) = *world;
    VM::Call(VM::GetTableVar(world->Object(), Cinder::Crc32(name))->Object(), base, nargs + 1, -1);
}

// The transition's callback asks, from inside its own call, for the next transition (to the first
// world's start) the first time and for the title the second time.
void OnTransition(int, int) {
    const int base = VM::GetSafeStackIndex() + 8;
    if (++gTransitions == 1) {
        VM::GetStack(base + 1)->Set(VM::TYPE_USERDATA, Cinder::Crc32("city_start").Value());
        VM::SetFunction(VM::GetStack(base + 2),
                        VM::NewFunction(Cinder::Crc32("ontransition"), 0, OnTransition, nullptr));
        CallWorld("dotransition", base, 2);
    } else if (gTransitions == 2) {
        CallWorld("doquittitle", base, 0);
    }
}

TEST_F(UTGameWorldTest, ATransitionBeamsThePlayerToItsMarkerAndItsCallbackMayAskForAnotherOrForTheTitle) {
    BootToTitle();
    StartFromTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    Frame();
    gTransitions = 0;
    // dotransition(title_start, ontransition), as a script would call it
    const int base = VM::GetSafeStackIndex();
    VM::GetStack(base + 1)->Set(VM::TYPE_USERDATA, Cinder::Crc32("title_start").Value());
    VM::SetFunction(VM::GetStack(base + 2),
                    VM::NewFunction(Cinder::Crc32("ontransition"), 0, OnTransition, nullptr));
    CallWorld("dotransition", base, 2);
    ASSERT_EQ(mGame.mRequestWord, UTGame::REQUEST_TRANSITION);
    VM::CollectGarbage(); // the callback is held while it waits
    ASSERT_TRUE(RunThrough(UTGame::STATE_TRANSITION));
    // the follow camera forgets what it knew of the old place
    auto* follow = static_cast<BallNChainCamera*>(PlayerMgr::GetCamera(PlayerMgr::CAM_FOLLOW));
    ASSERT_NE(follow, nullptr);
    V_t normal{{0, 1, 0}};
    u8 seen[BallNChainCamera::kMaxEdges] = {};
    u8 owner = 0; // an edge's object, only compared
    follow->RememberEdge(reinterpret_cast<hkpWorldObject*>(&owner), &normal, 0.1f, seen);
    ASSERT_EQ(follow->GetEdgeCount(), 1);
    Frame();
    EXPECT_EQ(follow->GetEdgeCount(), 0);
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    EXPECT_EQ(gTransitions, 1);
    ASSERT_NE(PlayerMgr::GetPos(0), nullptr);
    EXPECT_FLOAT_EQ(PlayerMgr::GetPos(0)->x, 64); // the "title_start" marker
    EXPECT_FLOAT_EQ(PlayerMgr::GetPos(0)->z, 64);
    EXPECT_EQ(Overlay::mpOverlay->mbTransition, 0);
    // the callback's own request is taken: the next transition, whose callback asks for the title
    VM::CollectGarbage();
    mSeen.clear();
    ASSERT_TRUE(RunThrough(UTGame::STATE_PRE_END_MISSION));
    EXPECT_EQ(gTransitions, 2);
    const std::vector<unsigned> chain = {7, 12, 7, 15};
    EXPECT_EQ(mSeen, chain);
    EXPECT_EQ(mGame.mpTransitionCallback, nullptr);
    EXPECT_EQ(mGame.mbQuitToTitle, 1);
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
}

// The pause button during an in-game cutscene that may be paused pauses the cutscene, not the game's
// pause menu; 1 on an enabled remote resumes it.
TEST_F(UTGameWorldTest, ThePauseButtonPausesAPauseableCutsceneAndResumesIt) {
    ASSERT_NO_FATAL_FAILURE(RunAPauseableCutscene());
    Press(INPUT_BTN_ONE);
    ASSERT_EQ(mGame.mState, UTGame::STATE_PAUSE);
    EXPECT_EQ(CutscenePauses(), 1);
    EXPECT_TRUE(Overlay::IsPaused()) << "the cutscene's own pause holds the overlay, no pause menu";
    EXPECT_NE(Overlay::GetUserKey(), 0xDE879A82u);
    ControllerMgr::mpInstance->mEnabledChannels = 1;
    Frame();
    EXPECT_EQ(mGame.mState, UTGame::STATE_PAUSE);
    Press(INPUT_BTN_ONE);
    EXPECT_EQ(mGame.mState, UTGame::STATE_RUN);
    EXPECT_EQ(CutscenePauses(), 1);
    EXPECT_EQ(DScriptMgr::mvPauseRefCount, 0);
    EXPECT_FALSE(Overlay::IsPaused()) << "resumed";
    CutSceneInGameMgr::SetPauseableForTest(0);
    CutSceneInGameMgr::SetPlayingForTest(-1, 1); // the manager's own answers again
    HostCallLog_Enable(false);
}

// A menu that pauses the game over a pauseable cutscene takes every press while it runs: a 1 on the
// lost mission's prompt (where 1 does nothing) neither holds the cutscene nor lets the game run on
// below the prompt.
TEST_F(UTGameWorldTest, AOneAPausingMenuTookNeitherHoldsTheCutsceneNorResumesTheGame) {
    ASSERT_NO_FATAL_FAILURE(RunAPauseableCutscene());
    ControllerMgr::mpInstance->mEnabledChannels = 1;
    const unsigned prompt = Cinder::Crc32("retry_run").Value();
    ASSERT_EQ(Overlay::RunUser(prompt, 1, 1, 1, 0), 1);
    Frame();
    ASSERT_EQ(mGame.mState, UTGame::STATE_PAUSE);
    Frame();
    Press(INPUT_BTN_ONE);
    EXPECT_EQ(Overlay::GetUserKey(), prompt) << "the prompt stays";
    EXPECT_EQ(mGame.mState, UTGame::STATE_PAUSE) << "the game waits below the prompt";
    EXPECT_EQ(CutscenePauses(), 0) << "the prompt's press does not hold the cutscene";
    Overlay::ExitRunUser(nullptr);
    Frame();
    EXPECT_EQ(mGame.mState, UTGame::STATE_RUN);
    CutSceneInGameMgr::SetPauseableForTest(0);
    CutSceneInGameMgr::SetPlayingForTest(-1, 1);
    HostCallLog_Enable(false);
}

// The end of the game: the credits roll over the credits world, the scripts' end-of-game hook ends
// them (the sample's front end calls endcredits) and the title comes back. Without the hook the
// credits end by themselves, reported.
TEST_F(UTGameWorldTest, TheCreditsAfterTheEndOfTheGameReturnToTheTitle) {
    BootToTitle();
    for (bool hook : {true, false}) {
        SCOPED_TRACE(hook ? "with the hook" : "without it");
        ReportCapture capture;
        if (!hook) {
            VM::VarType nil{};
            nil.SetNil();
            VM::SetVar(0x1897C6EB, &nil);
        }
        StartFromTitle();
        ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
        Frame();
        MissionMgr::GetInstance()->mbGameOver = 1;
        ASSERT_TRUE(RunThrough(UTGame::STATE_CREDITS_RUN_MISSION));
        mSeen.clear();
        ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION, 3 * 60 * 60))
            << mGame.mState << "." << mGame.mStateParam;
        const std::vector<unsigned> back = {33, 30, 21, 22, 23, 24, 25};
        EXPECT_EQ(mSeen, back);
        EXPECT_EQ(mGame.mbCreditsMode, 0);
        EXPECT_EQ(mGame.mbGameOver, 0);
        EXPECT_EQ(gReports.find("no end-of-game credits hook") != std::string::npos, !hook) << gReports;
    }
}
} // namespace

namespace {
TEST_F(UTGameWorldTest, APausedOverlayHoldsTheWorldExceptUnderTheTitleMenu) {
    BootToTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
    RainMgr* rain = RainMgr::GetInstance();
    ASSERT_NE(rain, nullptr);
    RainMgr::Enable();
    struct Case {
        unsigned state;
        bool paused;
        int lock;
        bool runs;
    };
    const Case cases[] = {
        {UTGame::STATE_TITLE_RUN_MISSION, true, 0, true}, // the world runs on under the title menu
        {UTGame::STATE_TITLE_RUN_MISSION, false, 0, true},
        {UTGame::STATE_PAUSE, true, 0, false},
        {UTGame::STATE_PAUSE, true, 1, false}, // a game lock: only subtitles, pending objects and the AI
        {UTGame::STATE_RUN, false, 0, true},
    };
    const unsigned state = mGame.mState;
    for (const Case& c : cases) {
        mGame.mState = c.state;
        Overlay::SetPausedForTest(c.paused);
        Overlay::SetGameLockForTest(c.lock ? 4 : 0, c.lock);
        const float before = rain->mvCycleTime;
        mGame.UpdateWorld(0.1f);
        EXPECT_EQ(rain->mvCycleTime != before, c.runs) << c.state << " " << c.paused << " " << c.lock;
    }
    Overlay::SetPausedForTest(false);
    Overlay::SetGameLockForTest(0, 0);
    mGame.mState = state;
}

TEST_F(UTGameWorldTest, ARestartRebuildsThePlayersButKeepsTheManagersTheMissionAndTheCity) {
    BootToTitle();
    StartFromTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    Frame();
    const CityMgrPub* city = mGame.mpCity;
    const MissionMgr* manager = MissionMgr::GetInstance();
    const Mission* mission = MissionMgr::GetCurrentMission();
    MissionMgr::GetInstance()->mbRestarting = 1;
    mSeen.clear();
    Frame();
    ASSERT_EQ(mGame.mState, UTGame::STATE_RESTART_MISSION);
    ASSERT_TRUE(RunThrough(UTGame::STATE_START_MISSION));
    EXPECT_EQ(PlayerMgr::GetPos(0), nullptr) << "the players went";
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    const std::vector<unsigned> chain = {13, 14, 5, 6, 7};
    EXPECT_EQ(mSeen, chain);
    EXPECT_EQ(mGame.mpCity, city);
    EXPECT_EQ(MissionMgr::GetInstance(), manager);
    EXPECT_EQ(MissionMgr::GetCurrentMission(), mission);
    ASSERT_NE(PlayerMgr::GetPos(0), nullptr);
    EXPECT_FLOAT_EQ(PlayerMgr::GetPos(0)->x, 30);
}

// A restart's DestroyPlayer flushes the overlay between the trigger manager and the
// containers: an effect the attempt left on the screen and a fade it was running end with it.
TEST_F(UTGameWorldTest, ARestartFlushesTheOverlaysEffectsAndFade) {
    BootToTitle();
    StartFromTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    Frame();
    Overlay* o = Overlay::mpOverlay;
    ASSERT_NE(o, nullptr);
    EffectDesc* mono = nullptr;
    for (EffectDesc* e : o->mapEffectDescs)
        if (e && e->type == 1) mono = e;
    ASSERT_NE(mono, nullptr) << "the sample's mono effect";
    // the picture drained to grey, held there, and a fade under way
    mono->strength = mono->strengthDest = 1.0f;
    mono->strengthDelta = 0.0f;
    o->mbFading = 1;
    MissionMgr::GetInstance()->mbRestarting = 1;
    Frame();
    ASSERT_EQ(mGame.mState, UTGame::STATE_RESTART_MISSION);
    ASSERT_TRUE(RunThrough(UTGame::STATE_RESTART_MISSION_NOW));
    EXPECT_EQ(mono->strength, 1.0f) << "held through the restart's fade-out";
    ASSERT_TRUE(RunThrough(UTGame::STATE_START_MISSION));
    EXPECT_EQ(mono->strength, 0.0f) << "the attempt's grey goes with it";
    EXPECT_EQ(mono->strengthDest, 0.0f);
    EXPECT_EQ(o->mbFading, 0);
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    EXPECT_EQ(mono->strength, 0.0f);
}

// A killing blow's slow motion or a camera's freeze still running as an attempt ends (its end note
// never came) goes with it: the next attempt, the title after a quit and the game after the title
// run at full speed, their sounds neither slowed nor held down, their picture not blurred; and a
// freeze holds neither the restart's fade nor the wait before the mission's end.
TEST_F(UTGameWorldTest, ASlowMotionOrAFreezeLeftRunningEndsWithTheAttemptOrTheWorld) {
    BootToTitle(true);
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
    Frame(); // the prompt shows
    Press(INPUT_BTN_PLUS);
    ASSERT_EQ(mGame.mState, UTGame::STATE_TITLE_END_TO_NEW_GAME);
    Cinder::Sound::SoundMgr* sound = Cinder::Sound::SoundMgr_Get();
    Cinder::Sound::SoundDucker* ducker = sound->GetDuckerBySource(0x40);
    ASSERT_NE(ducker, nullptr) << "the sample's ducker of the attack sounds";
    struct Restore {
        Cinder::Sound::SoundDucker* ducker;
        ~Restore() {
            TimeScale::SetDeltaMultiplier(1);
            ducker->mForced = 0;
            Overlay::SetMotionBlurEffect(0);
        }
    } restore{ducker};
    auto slow = [&](float multiplier) {
        TimeScale::SetDeltaMultiplier(multiplier);
        ducker->mForced = 1;
        Overlay::SetMotionBlurEffect(PersonSim::kSlowMotionBlur);
    };
    auto given = [&](const char* where, bool blur) {
        EXPECT_FLOAT_EQ(TimeScale::mvMultiplier, 1.0f) << where;
        EXPECT_FLOAT_EQ(sound->mvTimeFactor, 1.0f) << where;
        EXPECT_EQ(ducker->mForced, 0) << where;
        if (blur) {
            EXPECT_FLOAT_EQ(Overlay::GetMotionBlurEffect(), 0.0f) << where;
        }
    };
    // slowed as the title world ends: the game it starts runs at full speed
    slow(0.2f);
    ASSERT_TRUE(RunThrough(UTGame::STATE_LOAD_MISSION, 3000)) << mGame.mState << "." << mGame.mStateParam;
    given("the game after the title", false);
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    Frame();
    struct Case {
        const char* name;
        float multiplier;
        void (*end)(UTGame&);
        unsigned next;
    };
    const Case cases[] = {
        {"slow motion, restart with its fade", 0.2f,
         [](UTGame&) { MissionMgr::GetInstance()->mbRestarting = 1; }, UTGame::STATE_RUN},
        {"freeze, restart with its fade", -1, [](UTGame&) { MissionMgr::GetInstance()->mbRestarting = 1; },
         UTGame::STATE_RUN},
        {"slow motion, restart at once", 0.2f,
         [](UTGame&) { const_cast<Mission*>(MissionMgr::GetCurrentMission())->mbRestart = 1; },
         UTGame::STATE_RUN},
        {"freeze, quit to the title", -1, [](UTGame& g) { g.mRequestWord = UTGame::REQUEST_QUIT_TO_TITLE; },
         UTGame::STATE_TITLE_RUN_MISSION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slow(c.multiplier);
        c.end(mGame);
        Frame();
        ASSERT_TRUE(RunThrough(c.next, 3000)) << mGame.mState << "." << mGame.mStateParam;
        Frame();
        given("the next attempt", true);
    }
}

// The title's load: whatever a game's scripts switched for themselves, the
// overlay's user bits and an auto-save turned off, is back as a new game expects it.
TEST_F(UTGameWorldTest, TheTitlesLoadClearsTheUserBitsAndTurnsAutoSaveBackOn) {
    BootToTitle();
    StartFromTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    ASSERT_NE(Overlay::mpOverlay, nullptr);
    ASSERT_NE(SaveGame::mpInstance, nullptr);
    Overlay::mpOverlay->mnUserBits = 0x80000021u;
    SaveGame::mpInstance->mAutoSaveOn = 0;
    mGame.mRequestWord = UTGame::REQUEST_QUIT_TO_TITLE;
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_LOAD_TITLE));
    EXPECT_EQ(Overlay::mpOverlay->mnUserBits, 0x80000021u) << "kept to the end of the game";
    EXPECT_EQ(SaveGame::mpInstance->mAutoSaveOn, 0);
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_LOAD_MISSION));
    EXPECT_EQ(Overlay::mpOverlay->mnUserBits, 0u);
    EXPECT_EQ(SaveGame::mpInstance->mAutoSaveOn, 1);
}

// Whether the subtitle of the moment would be drawn this frame.
bool SubtitleQueued() {
    ObjBin* bin = RenderMgr::Bin(13);
    if (!bin) return false;
    ObjBin_Flush(bin);
    SubtitleMgr::Render();
    bool queued = false;
    for (int i = 0; i < bin->count; ++i)
        queued |= bin->objs[i]->kind == RENDEROBJ_CALLBACK && bin->objs[i]->callback == SubtitleMgr::RenderCB;
    ObjBin_Flush(bin);
    return queued;
}

// The pause menu hides the subtitles while it shows; closed, they are back as the player chose them
// (off stays off); and the player's choice outlives a quit to the title and the title's load.
TEST_F(UTGameWorldTest, ThePauseMenuHidesTheSubtitlesAndLeavesThemAsThePlayerChose) {
    BootToTitle();
    StartFromTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    Seconds(2.5f); // past the fade-in
    ASSERT_TRUE(RunUntil([] { return !Overlay::mpOverlay || !Overlay::mpOverlay->mpMoviePlayer; }));
    ASSERT_NE(RenderMgr::Bin(13), nullptr);
    for (int choice : {1, 0}) {
        SCOPED_TRACE(choice ? "subtitles on" : "subtitles off");
        SubtitleMgr::SetSubtitles(choice);
        Press(INPUT_BTN_ONE);
        ASSERT_EQ(mGame.mState, UTGame::STATE_PAUSE);
        ASSERT_EQ(Overlay::GetUserKey(), 0xDE879A82u) << "the pause menu";
        SubtitleMgr::StartText("A line that stays{0}");
        EXPECT_FALSE(SubtitleQueued()) << "hidden under the pause menu";
        Press(INPUT_BTN_ONE); // closes the menu
        Frame();
        ASSERT_EQ(mGame.mState, UTGame::STATE_RUN);
        EXPECT_EQ(SubtitleMgr::IsSubtitles(), choice) << "the player's choice";
        SubtitleMgr::StartText("A line that stays{0}");
        EXPECT_EQ(SubtitleQueued(), choice == 1);
    }
    // off, paused, the menu's Quit (its third line): off in the title and after it
    Press(INPUT_BTN_ONE);
    ASSERT_EQ(mGame.mState, UTGame::STATE_PAUSE);
    Press(INPUT_DIR_DOWN);
    Frame();
    Press(INPUT_DIR_DOWN);
    Frame();
    Press(INPUT_BTN_A);
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_START_MISSION));
    ASSERT_NE(SubtitleMgr::mpInstance, nullptr) << "the title world's";
    EXPECT_EQ(SubtitleMgr::IsSubtitles(), 0);
    SubtitleMgr::StartText("A line that stays{0}");
    EXPECT_FALSE(SubtitleQueued());
    SubtitleMgr::SetSubtitles(1);
    EXPECT_TRUE(SubtitleQueued()) << "the pause hides nothing once left";
    SubtitleMgr::Stop();
}

// Told to quit to the title while the pause menu is still open (a script's request, not the menu's
// Quit line): the menu ends and its screen, the hero's frame among it, goes with the game's world; the
// title shows none of it.
TEST_F(UTGameWorldTest, QuitToTitleUnderAnOpenPauseMenuTakesTheMenuDownWithTheWorld) {
    BootToTitle();
    StartFromTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    Seconds(2.5f);
    ASSERT_TRUE(RunUntil([] { return !Overlay::mpOverlay || !Overlay::mpOverlay->mpMoviePlayer; }));
    Press(INPUT_BTN_ONE);
    ASSERT_EQ(mGame.mState, UTGame::STATE_PAUSE);
    ASSERT_EQ(Overlay::GetUserKey(), 0xDE879A82u) << "the pause menu";
    Seconds(0.5f);
    mGame.mRequestWord = UTGame::REQUEST_QUIT_TO_TITLE;
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
    Seconds(1.0f);
    EXPECT_EQ(Overlay::GetUserKey(), 0u) << "the menu is closed";
    EXPECT_EQ(Overlay::mpOverlay->mnMenuStack, 0) << "none of its pages left to run";
    for (int l = 0; l < Overlay::kLayers; ++l)
        EXPECT_EQ(Overlay::mpOverlay->manLayerCount[l], 0) << "layer " << l;
}

// A character frame a script left in the HUD as the game goes back to the title keeps its place, but
// its character goes with the world's animations it plays.
TEST_F(UTGameWorldTest, ACharacterFrameLeftInTheHudLosesItsCharacterWithTheWorld) {
    BootToTitle();
    StartFromTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    auto* frame = new CharacterFrameElement(0, 0, 0.6f, 0.1f, 0.3f, 0.5f, 0, 0.01f, 0.01f, 0.28f, 0.48f,
                                            int(Cinder::Crc32("samplefigure").Value()), 2);
    ASSERT_NE(Overlay::AddElement(frame), nullptr);
    auto* preview = dynamic_cast<CharacterPreview*>(frame->mpPreview);
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(preview->mpCharacter, nullptr);
    preview->PlayAnim(1, 0);
    Seconds(0.5f);
    mGame.mRequestWord = UTGame::REQUEST_QUIT_TO_TITLE;
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
    Seconds(1.0f);
    ASSERT_TRUE(Overlay::HoldsElement(frame));
    EXPECT_EQ(preview->mpCharacter, nullptr);
    Overlay::RemoveElement(frame);
}
} // namespace

namespace {
// The movies a run asked for, from the call log.

TEST_F(UTGameWorldTest, PreMoviesStopAtTheFirstEmptyNameAResumedGameSkipsThemAndSeenOnesAreMarked) {
    mDisc.WritePattern("fmv/introWii.bik", 16); // no movie: reported and skipped
    mDisc.Mount(); // with the movie
    BootToTitle();
    const std::string doc = R"(<descriptors>
        <mission name="bonly"><settings citypath="worlds/city" cityfile="city"/>
            <main premovieb="fmv/intro" PlayerDesc="figure_player"/><checkpoint marker="city_start"/></mission>
        <mission name="intro"><settings citypath="worlds/city" cityfile="city"/>
            <main premovie="fmv/intro" postmovie="fmv/intro" PlayerDesc="figure_player"/><checkpoint marker="city_start"/></mission>
        <mission name="both"><settings citypath="worlds/city" cityfile="city"/>
            <main premovie="fmv/intro" premovieb="fmv/gone" PlayerDesc="figure_player"/><checkpoint marker="city_start"/></mission>
        </descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), int(Cinder::Crc32("movies.ddf").Value())), 3);
    DescMgr::Fixup();
    WorldDesc world{};
    world.isNewGameStartWorld = 1;
    mGame.mapWorlds[0] = &world;
    mGame.mWorldCount = 1;
    PersistenceMgr* game = GameState::GetGamePersistence();
    const u32 seen = Cinder::Crc32("fmv/intro").Value();
    struct Case {
        const char* mission;
        u32 resume;
        const char* movies;
        bool marked;
    };
    const Case cases[] = {
        {"bonly", 0, "", false},
        {"intro", 1, "", false},
        // a second movie that cannot be opened ends the chain before the first is marked as seen
        {"both", 0, "Movie_New(fmv/intro);Movie_New(fmv/gone);", false},
        {"intro", 0, "Movie_New(fmv/intro);", true},
    };
    HostCallLog_Enable(true);
    for (const Case& c : cases) {
        world.mission = Cinder::Crc32(c.mission).Value();
        ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION)) << c.mission;
        Frame();
        Movies();
        Press(INPUT_BTN_PLUS);
        mSeen.clear();
        ASSERT_TRUE(RunThrough(UTGame::STATE_LOAD_MISSION)) << c.mission;
        mGame.mResumeGame = c.resume;
        ASSERT_TRUE(RunThrough(UTGame::STATE_RUN)) << c.mission;
        EXPECT_EQ(Movies(), c.movies) << c.mission << " " << c.resume;
        EXPECT_EQ(mGame.mResumeGame, 0u) << "pre-run clears it";
        void* record = game->Load(seen);
        EXPECT_EQ(record != nullptr, c.marked) << c.mission;
        if (record) {
            EXPECT_EQ(ReadBE32(record), 1u);
        }
        game->Clear();
        // a mission that succeeded plays its post-movie after its teardown
        MissionMgr::GetInstance()->mbSucceeded = c.marked;
        mGame.mRequestWord = UTGame::REQUEST_QUIT_TO_TITLE;
        ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_LOAD_TITLE)) << c.mission;
        EXPECT_EQ(Movies(), c.marked ? "Movie_New(fmv/intro);" : "") << c.mission;
        EXPECT_EQ(game->Load(seen) != nullptr, c.marked) << c.mission << ": the post-movie seen";
    }
    HostCallLog_Enable(false);
    mGame.mWorldCount = 0;
}
} // namespace

namespace {
// A mission's movies: each plays at the volume of the dialogue's sound group, and its
// subtitles, placed a fifth of the screen up and centred, start one after the other while it plays: the
// pre-movie's in LoadMission (its second whenever none shows), the post-movie's after the teardown of a
// mission that succeeded (its second once). (The subtitles' ends and the movies' are made here: the test's
// sound plays no movie through.)
TEST_F(UTGameWorldTest, MissionMoviesPlayAtTheDialoguesVolumeWithTheirSubtitles) {
    BootToTitle();
    const std::string doc = R"(<descriptors>
        <mission name="subs"><settings citypath="worlds/city" cityfile="city"/>
            <main premovie="fmv/getaway" premoviesubtitle1="txt_movie_getaway" premoviesubtitle2="txt_vo_cityrun"
                  postmovie="fmv/getaway" postmoviesubtitle1="txt_movie_getaway" postmoviesubtitle2="txt_vo_cityrun"
                  PlayerDesc="figure_player"/><checkpoint marker="city_start"/></mission>
        </descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), int(Cinder::Crc32("subs.ddf").Value())), 1);
    DescMgr::Fixup();
    WorldDesc world{};
    world.isNewGameStartWorld = 1;
    world.mission = Cinder::Crc32("subs").Value();
    mGame.mapWorlds[0] = &world;
    mGame.mWorldCount = 1;
    auto* sound = Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance();
    sound->SetGroupVolume(Cinder::Sound::SoundMgr::GROUP_DIALOG, 0.5f);
    const float dialogue = sound->GetVolume(Cinder::Sound::SoundMgr::GROUP_DIALOG);
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_RUN_MISSION));
    Frame();
    Press(INPUT_BTN_PLUS);
    // the first line of each subtitle, as the language file has it
    const std::string first = "Radio: police cars are on their way.", second = "Sirens. They're coming.";
    auto shown = [] { return std::string(SubtitleMgr::CurrentText() ? SubtitleMgr::CurrentText() : ""); };
    auto until = [&](unsigned state, unsigned step) {
        for (int i = 0; i < 12000; ++i) {
            if (mGame.mState == state && mGame.mStateParam == step && mGame.mpMovie) return true;
            Frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // the disc threads' turn
        }
        return false;
    };
    // Each movie: its volume and its subtitles' place; then its end.
    auto start = [&](unsigned state, unsigned step, const char* which) {
        SCOPED_TRACE(which);
        ASSERT_TRUE(until(state, step));
        EXPECT_FLOAT_EQ(static_cast<MovieWII*>(mGame.mpMovie)->Volume(), dialogue);
        ASSERT_NE(Overlay::mpOverlay, nullptr);
        EXPECT_FLOAT_EQ(Overlay::mpOverlay->mfSubtitleY, 0.2f * ORTHO_H);
        EXPECT_EQ(Overlay::mpOverlay->mnSubtitleAlign, 1) << "centred";
    };
    auto end = [&](unsigned state, unsigned step) {
        mGame.mpMovie->Abort();
        for (int i = 0; i < 12000 && mGame.mState == state && mGame.mStateParam == step; ++i) {
            Frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_FALSE(mGame.mState == state && mGame.mStateParam == step) << "the movie ended";
    };
    // the pre-movie's first subtitle once its pictures play (on the frames' clock), then the second
    // whenever none shows, to the movie's end
    static int sFrames = 0;
    BinkHost_SetClock([] { return sFrames / 60.0; });
    start(UTGame::STATE_LOAD_MISSION, 4, "the pre-movie");
    for (int i = 0; i < 2000 && shown().empty(); ++i, ++sFrames) {
        Frame();
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // the movie's read
    }
    EXPECT_EQ(shown(), first);
    for (int again = 0; again < 2; ++again) {
        SubtitleMgr::Stop();
        Frame(), ++sFrames;
        EXPECT_EQ(shown(), second) << again;
    }
    BinkHost_SetClock(nullptr);
    end(UTGame::STATE_LOAD_MISSION, 4);
    ASSERT_TRUE(RunThrough(UTGame::STATE_RUN));
    MissionMgr::GetInstance()->mbSucceeded = 1;
    mGame.mRequestWord = UTGame::REQUEST_QUIT_TO_TITLE;
    // the post-movie's first subtitle from its start, the second once the first is over, and no more
    start(UTGame::STATE_END_MISSION, 6, "the post-movie");
    EXPECT_EQ(shown(), first);
    SubtitleMgr::Stop(); // the first is over
    Frame();
    EXPECT_EQ(shown(), second);
    SubtitleMgr::Stop();
    Frame();
    EXPECT_EQ(shown(), "") << "the second subtitle once";
    end(UTGame::STATE_END_MISSION, 6);
    sound->SetGroupVolume(Cinder::Sound::SoundMgr::GROUP_DIALOG, 1.0f);
    mGame.mWorldCount = 0;
}

// The title world seeds the AI's level-of-detail centre at its player once the city is idle, as a
// mission does: the NPCs about the hero are the ones that run from the first frame.
TEST_F(UTGameWorldTest, TheTitleWorldCentresTheAisDetailOnItsPlayer) {
    BootToTitle();
    ASSERT_TRUE(RunThrough(UTGame::STATE_TITLE_START_MISSION));
    ASSERT_TRUE(RunToState(UTGame::STATE_TITLE_START_MISSION, 6));
    const V_t* hero = PlayerMgr::GetPos(0);
    ASSERT_NE(hero, nullptr);
    ASSERT_GT(std::fabs(hero->x) + std::fabs(hero->z), 50.0f) << "a start away from the origin shows the seed";
    short dx = -1, dz = -1;
    AiSpatialMgr::DeltaPos2Cam(hero, &dx, &dz);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dz, 0);
}
} // namespace
