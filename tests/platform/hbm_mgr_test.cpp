// The HOME button menu: the host menu's choices, and the wrapper's files by language and the
// overlay's ban icon shown while the menu is forbidden.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/database.h"
#include "core/heap.h"
#include "core/singleton.h"
#include "host/dvd/dvd.h"
#include "host/hbm/hbm.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "host/pad/kpad.h"
#include "host/sc/sc.h"
#include "platform/hbm_mgr.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "render/tex_rom_str.h"
#include "sound/sound_mgr.h"
#include "tests/core/stream/stream_items_fixture.h"
#include "tests/support/report_capture.h"
#include "tests/ui/overlay_fixture.h"
#include "tools/lib/sample_home_menu.h"
#include "tools/lib/sample_sound.h"
#include "ui/overlay_callbacks.h"
#include "tools/lib/stream_file_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {
// The menu stepped with one remote whose held buttons are given frame by frame.
s32 Choose(const std::vector<u32>& frames) {
    HBMDataInfo info{};
    HBMCreate(&info);
    HBMInit();
    KPADStatus k{};
    HBMControllerData c{};
    c.wiiCon[0].kpad = &k;
    s32 r = HBM_SELECT_NULL;
    for (u32 hold : frames) {
        k.hold = hold;
        r = HBMCalc(&c);
        if (r >= 0) break;
    }
    HBMDelete();
    return r;
}

TEST(HomeMenuHost, EachWayOutGivesItsButton) {
    const u32 home = KPAD_BUTTON_HOME, a = KPAD_BUTTON_A, down = KPAD_BUTTON_DOWN, up = KPAD_BUTTON_UP;
    const u32 left = KPAD_BUTTON_LEFT, right = KPAD_BUTTON_RIGHT;
    struct Case {
        const char* what;
        std::vector<u32> frames;
        s32 select;
    };
    // Close alone at the top, Wii Menu left and Reset right below it: the D-pad goes as they lie and
    // never wraps round from Close onto a button that leaves the game.
    const Case cases[] = {
        {"HOME closes", {0, home}, HBM_SELECT_HOMEBTN},
        {"B closes", {0, KPAD_BUTTON_B}, HBM_SELECT_HOMEBTN},
        {"A on Close", {0, a}, HBM_SELECT_HOMEBTN},
        {"down, A: Wii Menu", {0, down, 0, a}, HBM_SELECT_BTN1},
        {"down, right, A: Reset", {0, down, 0, right, 0, a}, HBM_SELECT_BTN2},
        {"up on Close, A closes", {0, up, 0, a}, HBM_SELECT_HOMEBTN},
        {"left on Close, A closes", {0, left, 0, a}, HBM_SELECT_HOMEBTN},
        {"right on Close, A closes", {0, right, 0, a}, HBM_SELECT_HOMEBTN},
        {"up from Reset, A closes", {0, down, 0, right, 0, up, 0, a}, HBM_SELECT_HOMEBTN},
        {"left from Reset, A: Wii Menu", {0, down, 0, right, 0, left, 0, a}, HBM_SELECT_BTN1},
        {"right on Reset stays", {0, down, 0, right, 0, right, 0, a}, HBM_SELECT_BTN2},
        {"down on Wii Menu stays", {0, down, 0, down, 0, a}, HBM_SELECT_BTN1},
        {"a held button counts once", {0, down, down, down, 0, a}, HBM_SELECT_BTN1},
        {"the press that opened it does nothing", {home, home, home}, HBM_SELECT_NULL},
        {"nothing pressed stays open", {0, 0, 0}, HBM_SELECT_NULL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Choose(c.frames), c.select) << c.what;
    EXPECT_STREQ(HBMHost_ItemName(HBM_SELECT_BTN1), "Wii Menu");
    EXPECT_STREQ(HBMHost_ItemName(HBM_SELECT_BTN2), "Reset");
}

TEST(HomeMenuHost, ItsSoundsFollowWhatThePlayerDoes) {
    const u32 home = KPAD_BUTTON_HOME, a = KPAD_BUTTON_A, down = KPAD_BUTTON_DOWN;
    struct Case {
        const char* what;
        std::vector<u32> frames;
        const char* sounds;
    };
    const Case cases[] = {
        {"HOME closes", {0, home}, "open close"},
        {"B closes", {0, KPAD_BUTTON_B}, "open close"},
        {"A on Close", {0, a}, "open close"},
        {"down, A: Wii Menu", {0, down, 0, a}, "open cursor select"},
        {"the cursor moves twice", {0, down, 0, KPAD_BUTTON_RIGHT, 0, 0}, "open cursor cursor"},
        {"a move with nowhere to go is silent", {0, KPAD_BUTTON_LEFT, 0}, "open"},
        {"volume only", {0, KPAD_BUTTON_PLUS, 0}, "open"},
    };
    for (const Case& c : cases) {
        HBMHost_TakeSoundsPlayed();
        HBMDataInfo info{};
        HBMCreate(&info);
        HBMInit();
        HBMCreateSound(nullptr, nullptr, 0);
        KPADStatus k{};
        HBMControllerData data{};
        data.wiiCon[0].kpad = &k;
        for (u32 hold : c.frames) {
            k.hold = hold;
            if (HBMCalc(&data) >= 0) break;
        }
        HBMDeleteSound();
        HBMDelete();
        EXPECT_EQ(HBMHost_TakeSoundsPlayed(), c.sounds) << c.what;
    }
}

TEST(HomeMenuHost, TheViewShowsWhereEachPointingRemotePoints) {
    HBMDataInfo info{};
    HBMCreate(&info);
    HBMInit();
    KPADStatus one{}, two{};
    one.dpdValid = 1;
    two.dpdValid = 0; // pointing away from the screen
    HBMControllerData c{};
    c.wiiCon[0] = {&one, 0.5f, -0.25f, 0};
    c.wiiCon[1] = {&two, 0.1f, 0.1f, 0};
    HBMCalc(&c);
    const HBMHostView& v = HBMHost_View();
    EXPECT_EQ(v.pointing[0], 1);
    EXPECT_FLOAT_EQ(v.pointX[0], 0.5f);
    EXPECT_FLOAT_EQ(v.pointY[0], -0.25f);
    EXPECT_EQ(v.pointing[1], 0) << "no pointer is drawn for a remote pointing away";
    EXPECT_EQ(v.pointing[2], 0) << "nor for a channel without a remote";
    HBMDelete();
}

TEST(HomeMenuHost, PlusAndMinusSetTheSpeakerVolume) {
    HBMDataInfo info{};
    HBMCreate(&info);
    HBMInit();
    KPADStatus k{};
    HBMControllerData c{};
    c.wiiCon[0].kpad = &k;
    const s32 start = HBMHost_View().volume;
    for (u32 hold : {0u, u32(KPAD_BUTTON_PLUS), 0u, u32(KPAD_BUTTON_PLUS), 0u, u32(KPAD_BUTTON_MINUS)}) {
        k.hold = hold;
        HBMCalc(&c);
    }
    EXPECT_EQ(HBMHost_View().volume, std::min(start + 2, 10) - 1);
    EXPECT_EQ(HBMHost_View().connected[0], 1);
    EXPECT_EQ(HBMHost_View().connected[1], 0);
    HBMDelete();
}

class HomeMenuWrapperTest : public OverlayOver<StreamItemsTest> {
  protected:
    void SetUp() override {
        OverlayOver<StreamItemsTest>::SetUp();
        PadHost_Reset();
        if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->DestroyInternal();
        ControllerMgr::DestroyInstance();
        ControllerMgr::CreateInstance();
        ControllerMgr::mpInstance->CreateInternal(reinterpret_cast<void*>(1), nullptr);
        HBMmgr::Destroy();
        HBMmgr::Create();
        OSHost_SetTestClock(true, 1000);
    }
    void TearDown() override {
        HBMmgr::Destroy();
        ControllerMgr::mpInstance->DestroyInternal();
        ControllerMgr::DestroyInstance();
        OSHost_SetTestClock(false, 0);
        SCHost_SetLanguage(SC_LANG_ENGLISH);
        PadHost_Reset();
        OverlayOver<StreamItemsTest>::TearDown();
    }
    // The sample's ban icon in a stream file of textures.
    void BanIconOnDisc() {
        StreamFileWriter w{u32(STREAM_TYPE_TEXTURE)};
        w.Add(kSampleHomeMenuBanIcon, TexRomWriter_Build(SampleHomeMenu_BanIcon(), TexRomWriterOptions{}));
        env->Write("global/gtex_s", w.Build());
        ASSERT_EQ(env->AddStreamFile(STREAM_TYPE_TEXTURE, "global/gtex_s", 100), 1);
        ASSERT_TRUE(env->Settle());
    }
    // One pass of the run loop's menu update, HOME pressed or not on the first remote.
    int Pass(bool home) {
        Input* in = ControllerMgr::mpInstance->GetInput(0);
        in->connected = 1;
        in->pressed = home ? u32(INPUT_HOME) : 0u;
        return HBMmgr::WiiHomeMenuUpdate();
    }
    void Advance(int ms) { OSHost_AdvanceTestClock(OSMillisecondsToTicks(ms)); }
};

TEST_F(HomeMenuWrapperTest, TheLayoutArchiveFollowsTheConsoleLanguage) {
    struct Case {
        u8 language;
        const char* archive;
        int passed;
    };
    const Case cases[] = {{SC_LANG_JAPANESE, "global/hbm/homeBtn.arc", 0},
                          {SC_LANG_GERMAN, "global/hbm/homeBtn_GER.arc", 2},
                          {SC_LANG_DUTCH, "global/hbm/homeBtn_NED.arc", 6},
                          {SC_LANG_KOREAN, "global/hbm/homeBtn_ENG.arc", 1}};
    for (const Case& c : cases) {
        SCHost_SetLanguage(c.language);
        HBMmgr::WiiHomeMenuInit(0);
        EXPECT_STREQ(HBMmgr::LayoutArchive(), c.archive) << int(c.language);
        EXPECT_EQ(HBMmgr::Language(), c.passed) << int(c.language);
    }
}

TEST_F(HomeMenuWrapperTest, AForbiddenMenuShowsTheBanIconForAGivenTimeAndIgnoresHome) {
    BanIconOnDisc();
    HBMmgr::SetHomeMenuReady(1, kSampleHomeMenuBanIcon);
    HBMmgr::SetHomeMenuEnable(0); // a save is in progress
    EXPECT_EQ(Pass(true), 0);
    EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0) << "the menu does not open";
    EXPECT_EQ(HBMmgr::BanIconShowing(), 1);
    EXPECT_EQ(HBMmgr::BanIconPhase(), 0) << "its texture is streamed in first";
    ASSERT_NE(O()->mpHbmBanIcon, nullptr);
    for (int i = 0; i < 20 && !O()->mpHbmBanIcon->isReady(); ++i)
        Frames(1);
    Advance(400); // the wait does not count into the fade
    Pass(false);
    EXPECT_EQ(HBMmgr::BanIconPhase(), 1);
    Advance(125);
    Pass(false);
    EXPECT_NEAR(HBMmgr::BanIconAlpha(), 0.5f, 0.02f);
    EXPECT_NEAR(O()->mfHbmBanAlpha, 0.5f, 0.02f) << "the overlay draws it so";
    Advance(130);
    Pass(true); // ignored while the icon shows
    EXPECT_EQ(HBMmgr::BanIconPhase(), 2);
    Advance(990);
    Pass(false);
    EXPECT_EQ(HBMmgr::BanIconPhase(), 2);
    EXPECT_EQ(O()->mfHbmBanAlpha, 1.0f);
    // drawn: the red ring and bar low on the left of the screen, nowhere else
    ClearEfb(GXColor{0, 0, 0, 255});
    Overlay_HbmBanCB(O());
    int left = 0, elsewhere = 0;
    for (u32 y = 0; y < 480; y += 2)
        for (u32 x = 0; x < 640; x += 2) {
            const Rgba c = Pixel(x, y);
            if (c.r > 150 && c.g < 80 && c.b < 80) ++(x < 160 && y < 160 ? left : elsewhere); // rows upward
        }
    EXPECT_GT(left, 100) << "the ban icon";
    EXPECT_EQ(elsewhere, 0);
    Advance(20);
    Pass(false);
    EXPECT_EQ(HBMmgr::BanIconPhase(), 3);
    Advance(125);
    Pass(false);
    EXPECT_NEAR(HBMmgr::BanIconAlpha(), 0.5f, 0.02f);
    Advance(130);
    Pass(false);
    EXPECT_EQ(HBMmgr::BanIconShowing(), 0);
    EXPECT_EQ(O()->mpHbmBanIcon, nullptr) << "its texture is released";
    EXPECT_EQ(O()->mfHbmBanTimer, 0.0f) << "and no longer drawn";
    EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0);
}

// A ban icon whose texture is not on the disc would hold HOME off for good: it is given up after a
// second, and HOME is heard again.
TEST_F(HomeMenuWrapperTest, ABanIconThatNeverArrivesIsGivenUp) {
    HBMmgr::SetHomeMenuReady(1, kSampleHomeMenuBanIcon);
    HBMmgr::SetHomeMenuEnable(0);
    Pass(true);
    Advance(900);
    Pass(false);
    EXPECT_EQ(HBMmgr::BanIconShowing(), 1);
    Advance(200);
    Pass(false);
    EXPECT_EQ(HBMmgr::BanIconShowing(), 0);
    EXPECT_EQ(O()->mpHbmBanIcon, nullptr);
    Pass(true);
    EXPECT_EQ(HBMmgr::BanIconShowing(), 1) << "a new press starts it again";
}

// The six files arrive in any order: the work area is taken once the last is in, and only then may
// HOME open the menu (before, HOME shows the ban icon); a file that fails is not counted.
TEST_F(HomeMenuWrapperTest, TheMenuOpensOnlyOnceItsSixFilesAreIn) {
    HBMmgr::SetHomeMenuReady(1, kSampleHomeMenuBanIcon);
    HBMmgr::SetHomeMenuEnable(1);
    const std::vector<u8> tpl = [] {
        for (auto& [name, bytes] : SampleHomeMenu_Files())
            if (name == "global/hbm/homeBtnIcon.tpl") return bytes;
        return std::vector<u8>{};
    }();
    auto arrive = [](uintptr_t id, const std::vector<u8>& bytes, int status = 1) {
        void* data = _Mem_Alloc(u32(bytes.size()));
        std::memcpy(data, bytes.data(), bytes.size());
        HBMmgr::HBMLoadFileCB(nullptr, data, unsigned(bytes.size()), reinterpret_cast<void*>(id), status);
    };
    const std::vector<u8> text = {'x', '\n'};
    arrive(6, text);
    arrive(1, text);
    arrive(5, {1, 2, 3, 4}); // not a texture palette: refused
    arrive(3, text);
    arrive(4, text);
    EXPECT_EQ(HBMmgr::FilesLoaded(), 4);
    EXPECT_EQ(Pass(true), 0);
    EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0) << "not all files are in";
    EXPECT_EQ(HBMmgr::BanIconShowing(), 1);
    Advance(1100);
    Pass(false); // the icon's texture is not there: given up
    arrive(5, tpl);
    arrive(2, text);
    EXPECT_EQ(HBMmgr::FilesLoaded(), 6);
    arrive(2, text); // a file loaded again is not counted twice
    EXPECT_EQ(HBMmgr::FilesLoaded(), 6);
    Pass(true);
    EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 1);
}

// The menu's files read straight from the disc keep the file queue's rule: one larger than the whole
// heap the queue reads into is damaged, said, and never read.
TEST_F(HomeMenuWrapperTest, AFileReadStraightFromTheDiscLargerThanTheQueuesHeapIsDamaged) {
    const Database* db = DB_GetGlobalDatabase();
    ASSERT_NE(db, nullptr);
    const u32 room = Heap_Size(db->heap);
    for (const char* name : {"global/hbm/homeBtn_ENG.arc", "global/hbm/config.txt"}) {
        SCOPED_TRACE(name);
        auto files = SampleHomeMenu_Files();
        files.push_back({kSampleHomeMenuSounds, SampleSound_HomeMenuBank()});
        for (auto& [file, bytes] : files) {
            const std::string at = env->disc.Root() + "/" + file;
            std::filesystem::create_directories(std::filesystem::path(at).parent_path());
            std::ofstream(at, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        const std::string path = env->disc.Root() + "/" + name;
        ASSERT_EQ(truncate(path.c_str(), off_t(room) + 1), 0);
        env->disc.Mount();
        DVDHost_ClearDamaged();
        HBMmgr::Destroy();
        HBMmgr::Create();
        ReportCapture capture;
        HBMmgr::WiiHomeMenuInit(0);
        EXPECT_TRUE(env->RunUntil([&] {
            Pass(false);
            return HBMmgr::FilesLoaded() >= 5;
        }));
        for (int i = 0; i < 30; ++i) {
            env->Frame();
            Pass(false);
        }
        EXPECT_EQ(HBMmgr::FilesLoaded(), 5) << "the other five are in";
        EXPECT_EQ(DVDHost_DamagedFile(), name);
        EXPECT_NE(gReports.find(std::string(name) + " is " + std::to_string(room + 1) +
                                " bytes, more than its whole heap holds"),
                  std::string::npos)
            << gReports;
        unlink(path.c_str());
        DVDHost_ClearDamaged();
    }
}
} // namespace

namespace hbm_mgr_test {
// The menu's six files arrive: the fifth the icon's texture palette, the rest any text.
void AllFilesArrive() {
    for (uintptr_t id = 1; id <= 6; ++id) {
        std::vector<u8> bytes = {'x', '\n'};
        for (auto& [name, file] : SampleHomeMenu_Files())
            if (id == 5 && name == "global/hbm/homeBtnIcon.tpl") bytes = file;
        void* data = _Mem_Alloc(u32(bytes.size()));
        std::memcpy(data, bytes.data(), bytes.size());
        HBMmgr::HBMLoadFileCB(nullptr, data, unsigned(bytes.size()), reinterpret_cast<void*>(id), 1);
    }
}

// The program may end with the menu open (the power button): its end resumes the sounds and the
// overlay's movie that its opening paused, as closing it does.
TEST_F(HomeMenuWrapperTest, EndedWhileOpenItResumesWhatItsOpeningPaused) {
    Cinder::Sound::SoundMgr* sounds = Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance();
    const int pausesBefore = sounds->GetFullPauseCount();
    HBMmgr::SetHomeMenuReady(1, kSampleHomeMenuBanIcon);
    HBMmgr::SetHomeMenuEnable(1);
    AllFilesArrive();
    ASSERT_EQ(HBMmgr::FilesLoaded(), 6);
    Pass(true);
    ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 1);
    ASSERT_EQ(sounds->GetFullPauseCount(), pausesBefore + 1) << "the opening paused the sounds";
    HostCallLog_Enable(true);
    HostCallLog_Take();
    HBMmgr::Destroy();
    const std::vector<std::string> calls = HostCallLog_Take();
    HostCallLog_Enable(false);
    EXPECT_EQ(sounds->GetFullPauseCount(), pausesBefore);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Overlay::PauseMovie(0)"), calls.end());
}

// A player whose overlay cursor shows keeps the pointer of the remote it holds through the menu,
// whichever channel that remote is on; the cursor is asked of the overlay by player.
TEST_F(HomeMenuWrapperTest, APlayerShowingACursorKeepsItsRemotesPointerThroughTheMenu) {
    ControllerMgr* cm = ControllerMgr::mpInstance;
    cm->AssignPlayerToChannel(1, 2); // player 1 holds the remote of channel 2
    ASSERT_EQ(Overlay::ChannelOfPlayer(1), 2);
    O()->maCursor[2].enabled2D = 1; // its cursor shows, its pointer on
    O()->maCursor[2].pointerRequest2D = 0;
    KPADEnableDPD(2);
    ASSERT_TRUE(Overlay::GetCursorEnable(1));
    HBMmgr::SetHomeMenuReady(1, kSampleHomeMenuBanIcon);
    HBMmgr::SetHomeMenuEnable(1);
    AllFilesArrive();
    Pass(true);
    ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 1);
    // the remote of channel 0 is no cursor's: it points at the menu like every other remote
    EXPECT_TRUE(PadHost_Tuning(0).dpd)
        << "the pointer of a remote under no cursor is switched on for the menu";
    EXPECT_TRUE(PadHost_Tuning(1).dpd) << "player 2 shows none";
    HBMmgr::Destroy(); // closes the menu
    EXPECT_TRUE(PadHost_Tuning(2).dpd) << "the pointer under player 1's cursor stays on";
    O()->maCursor[2].enabled2D = 0;
}

// Players and remotes crossed: the remote of a player showing no cursor points at the menu whichever
// channel it is on, and after the menu only that player's pointer goes off again.
TEST_F(HomeMenuWrapperTest, WithPlayersAndRemotesCrossedEachRemoteUnderNoCursorPointsAtTheMenu) {
    ControllerMgr* cm = ControllerMgr::mpInstance;
    cm->AssignPlayerToChannel(1, 1); // player 1 holds the remote of channel 1 and shows a cursor
    cm->AssignPlayerToChannel(2, 0); // player 2 holds the remote of channel 0 and shows none
    O()->maCursor[1].enabled2D = 1;
    O()->maCursor[1].pointerRequest2D = 0;
    KPADEnableDPD(1);
    ASSERT_TRUE(Overlay::GetCursorEnable(1));
    ASSERT_FALSE(Overlay::GetCursorEnable(2));
    HBMmgr::SetHomeMenuReady(1, kSampleHomeMenuBanIcon);
    HBMmgr::SetHomeMenuEnable(1);
    AllFilesArrive();
    Pass(true);
    ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 1);
    EXPECT_TRUE(PadHost_Tuning(0).dpd) << "player 2's remote points at the menu";
    EXPECT_TRUE(PadHost_Tuning(1).dpd) << "player 1's pointer stays on";
    HBMmgr::Destroy(); // closes the menu
    EXPECT_FALSE(PadHost_Tuning(0).dpd) << "player 2 shows no cursor: its pointer goes off again";
    EXPECT_TRUE(PadHost_Tuning(1).dpd) << "the pointer under player 1's cursor stays on";
    O()->maCursor[1].enabled2D = 0;
}
} // namespace hbm_mgr_test
