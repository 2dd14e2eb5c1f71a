// The root job on the sample disc: loading step by step, the test menu, a top-level object's
// lifetime, the start-up disc-error screen, and the descriptor types the root job registers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "anim/anim_table.h"
#include "character/person_sim_desc.h"
#include "core/crc32.h"
#include "core/files/database.h"
#include "startup/game_root.h"
#include "core/queue.h"
#include "core/script/script_mgr.h"
#include "core/stream/stream_mgr.h"
#include "core/script/desc_mgr.h"
#include "game/unittest_root.h"
#include "host/os/call_log.h"
#include "host/sc/sc.h"
#include "platform/hbm_mgr.h"
#include "render/camera_manager.h"
#include "render/gl/rom_font.h"
#include "render/halo_desc.h"
#include "tests/startup/game_root_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/desc_writer.h"
#include "tools/lib/figure_ragdoll_gen.h"
#include "ui/gl_text_mgr.h"
#include "ui/overlay_desc.h"

namespace {

// A top-level object that counts its calls and reports done when told.
class CountingObject : public UnittestRoot {
  public:
    // Constructing the object is enough for the tests below to find it in the menu, where entries
    // are sorted by name. The name also decides how it starts: one containing "Game Unittest" is
    // tried as soon as loading ends, without the menu.
    explicit CountingObject(const char* name) : UnittestRoot(name) {}
    // Returning this hands the root job an object that stays owned by the test, so the counters
    // can still be read after the job has ended it.
    UnittestRoot* Create() override {
        ++creates;
        return this;
    }
    // Counts and frees nothing, because the object is a local of the test body.
    void Destroy() override { ++destroys; }
    void Update(float) override { ++updates; }
    void Render() override {
        ++renders;
        // a second viewport opened while the first is drawn is drawn in the same frame
        if (twoViewports) CameraManager::SetNumActiveViewports(2);
    }
    // The test sets done between frames; a nonzero value makes the root job begin closing the
    // object.
    int IsDone() override { return done; }

    int creates = 0, destroys = 0, updates = 0, renders = 0, done = 0;
    bool twoViewports = false;
};

TEST_F(GameRootTest, LoadsStepByStepAndWaitsTwelveFrames) {
    // Start already runs one frame, and that frame is Game_New. The step of state 0 is still to
    // come, so the state read below is 0.
    Start();
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(Root()->state, 0);
    int states[4] = {};
    // RunUntil asks the predicate before each frame, so states[s] counts the frames begun in state
    // s. The test for a state above 3 comes before the increment, since the array has four slots.
    ASSERT_TRUE(RunUntil([&] {
        if (Loaded() || Root()->state > 3) return true;
        ++states[Root()->state];
        return false;
    }));
    // The predicate also gives up with true on a state above 3, so a true result does not by
    // itself mean that loading ended.
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(states[0], 1);
    EXPECT_GE(states[1], 1);
    EXPECT_GE(states[2], 1);
    // State 3 is both the wait at the end of loading and the test menu. The run function tells
    // them apart: these twelve frames were counted before it became Game_RunJob.
    EXPECT_EQ(states[3], 12);
    EXPECT_EQ(Root()->state, 3); // no "Game Unittest": the test menu

    // what loading made: the configuration, the types, the tuning values and the button font
    EXPECT_EQ(Root()->cnf.number, 62626u);
    for (const char* type : {"world", "titlescreenworld", "creditsscreenworld", "wiiinput", "halodesc",
                             "font", "overlay", "effect"})
        EXPECT_NE(DescMgr::FindType((int)Cinder::Crc32(type).Value()), nullptr) << type;
    // the overlay's layout and the effects it may ramp up
    const auto* overlay =
        static_cast<const OverlayDesc*>(DescMgr::FindName("overlay", (int)Cinder::Crc32("overlay").Value()));
    ASSERT_NE(overlay, nullptr);
    EXPECT_FLOAT_EQ(overlay->interactX, 0.05f);
    EXPECT_EQ(DescMgr::CountByType((int)Cinder::Crc32("effect").Value()), 2);
    EXPECT_FLOAT_EQ(PadHost_ObjInterval(), 0.2f);
    // the player inputs read the disc's motion thresholds
    const void* thresholds = DescMgr::FindName("playerinput", (int)Cinder::Crc32("playerinput").Value());
    // Checked before the comparison below, which two null pointers would satisfy.
    ASSERT_NE(thresholds, nullptr);
    ASSERT_NE(PlayerInputMgr::mpInstance, nullptr);
    EXPECT_EQ(PlayerInputMgr::mpInstance->maPlayerInput[0].mpDesc, thresholds);
    EXPECT_NE(glTextMgr::GetFont(), nullptr);
}

TEST_F(GameRootTest, LinkedDescriptorsResolvedAtLoadingStayResolvedWhenAllAreFixedUp) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return Loaded(); }));
    const auto* table = static_cast<const AnimTableDesc*>(
        DescMgr::FindName("figure", (int)Cinder::Crc32("animtable").Value()));
    ASSERT_NE(table, nullptr);
    const void* mask = DescMgr::FindName("figure_upper", (int)Cinder::Crc32("characterblendmask").Value());
    ASSERT_NE(mask, nullptr);
    // Counts the table rows whose link already points at the mask record itself. The same count is
    // taken before and after the second fix-up.
    auto masked = [&] {
        int n = 0;
        for (u32 r = 0; r < table->numRows; ++r)
            n += table->rows[r].mask.get() == mask;
        return n;
    };
    const int rows = masked();
    // Without a linked row the comparison below would hold as 0 == 0 and show nothing.
    EXPECT_GT(rows, 0);
    // Loading has already resolved these links, so this pass meets resolved rows. It has to leave
    // them alone rather than resolve them a second time.
    DescMgr::Fixup(); // as the game does once its boot files are in
    EXPECT_EQ(masked(), rows);
}

TEST_F(GameRootTest, MenuListsObjectsAndStartsTheSelectedOne) {
    CountingObject first("Alpha walk"), second("Beta walk");
    // SetUp turned rasterising off, and the Pixel check below needs a real picture.
    DrawFrames();
    Start();
    ASSERT_TRUE(RunUntil([&] { return Loaded(); }));
    // RunUntil returns as soon as the predicate holds, without another frame. This one is run by
    // Game_RunJob and draws the menu that is read below.
    Frame();
    // drawn: the dark red background, the build line and one line per object
    EXPECT_TRUE(Near(Pixel(5, 470), Rgba{64, 0, 0, 255}));
    const std::string text = PrintedText();
    EXPECT_NE(text.find("Zorix build 626 "), std::string::npos) << text;
    EXPECT_NE(text.find("Alpha walk\nBeta walk\n"), std::string::npos) << text;
    ASSERT_GE(glTextMgr::NumDrawn(), 3);
    // every line reads on the dark red; the selected one stands out brightest
    EXPECT_GT(glTextMgr::GetDrawn(1)->r, glTextMgr::GetDrawn(2)->r); // selected
    EXPECT_GE(glTextMgr::GetDrawn(2)->r, 0.6f);

    Input* in = ControllerMgr::mpInstance->GetInput(0);
    // the frame's input step reads the record, then the menu reads the player input
    in->pressed = 0x40000000; // up from the first wraps to the last
    InputFrame();
    EXPECT_EQ(Root()->menuIndex, (int)UnittestMgr_NumEntries() - 1);
    // The test writes the record itself and the bit stays set until it is cleared, so each
    // InputFrame is one more step. With N entries the index goes from N-1 to 0 and then to 1.
    in->pressed = 0x10000000; // down from the last wraps to the first, then on
    InputFrame();
    InputFrame();
    in->pressed = 0;
    EXPECT_EQ(Root()->menuIndex, 1);
    // Starting an entry is driven through the held bits, while moving the selection above went
    // through the pressed bits.
    in->held = 0x00080000;
    InputFrame();
    in->held = 0;
    EXPECT_EQ(Root()->state, 4);
    EXPECT_EQ(second.creates, 1);
    EXPECT_EQ(first.creates, 0);
    // the root job ended while the object runs ends the object
    Job_Delete(mJob);
    // TearDown deletes a job that is still set. Clearing the pointer keeps it from deleting this
    // one twice.
    mJob = nullptr;
    EXPECT_EQ(second.destroys, 1);
}

TEST_F(GameRootTest, InputScriptMovesTheMenuAndStartsTheThirdEntry) {
    CountingObject first("Alpha walk"), second("Beta walk"), third("Bravo walk");
    Start();
    ASSERT_TRUE(RunUntil([&] { return Loaded(); }));
    const std::string path = ::testing::TempDir() + "menu_input.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    // the second step down by the stick
    std::fputs("1 press btn_down\n3 release btn_down\n5 stick 0 -1\n7 stick 0 0\n9 press btn_a\n", f);
    // Closing flushes the script to disk before PadHost_Start opens it by path.
    std::fclose(f);
    std::string error;
    ASSERT_TRUE(PadHost_Start(path, &error)) << error;
    ControllerMgr::mpInstance->CreateInternal(reinterpret_cast<void*>(1), nullptr);
    // The poll comes before the input step so that the frame sees the new pad state. The last
    // script step is at 9, so twelve rounds are enough, and the bound ends the loop if the press
    // never starts anything. Leaving at once when the state changes keeps the index and counters
    // as the press left them.
    for (int i = 0; i < 12 && Root()->state == 3; ++i) {
        PadHost_Poll();
        InputFrame();
    }
    // One step down by the button and one by the stick: 0 to 1 to 2. Holding either for two polls
    // must count as a single step.
    EXPECT_EQ(Root()->menuIndex, 2);
    ASSERT_EQ(UnittestMgr_Entry(2), &third); // the entries are sorted by name
    EXPECT_EQ(Root()->state, 4);
    EXPECT_EQ(third.creates, 1);
    EXPECT_EQ(first.creates + second.creates, 0);
    Job_Delete(mJob); // ends the object while it is there
    mJob = nullptr;
    ControllerMgr::mpInstance->DestroyInternal();
    PadHost_Reset();
    std::remove(path.c_str());
}

TEST_F(GameRootTest, GameObjectRunsPerViewportAndClosesInStages) {
    CountingObject game("Zorix Game Unittest");
    Start();
    ASSERT_TRUE(RunUntil([&] { return Loaded(); }));
    // The name contains "Game Unittest", so loading goes straight to state 4, the state of a
    // running object, with no menu input.
    EXPECT_EQ(Root()->state, 4);
    EXPECT_EQ(game.creates, 1);

    LightMgr::Create(); // as a mission makes it
    Frame();
    // The object was created in the last loading frame but not updated there; this is its first
    // update.
    EXPECT_EQ(game.updates, 1);
    EXPECT_EQ(game.renders, 1);
    EXPECT_EQ(LightMgr::NumUpdates(), 1);
    game.twoViewports = true;
    Frame();
    // The object opens the second viewport while the first is being drawn, so this frame renders
    // twice: 1 + 2 = 3. The lights are updated once per viewport as well and reach the same 3.
    EXPECT_EQ(game.renders, 3);
    EXPECT_EQ(LightMgr::NumUpdates(), 3);
    LightMgr::Destroy();

    game.done = 1;
    Frame(); // frame N: reports done
    // The closing stages are measured in frames from this one. The loops below stop at n + 20, so
    // a stage that never comes fails the checks instead of hanging the test.
    const int n = mFrame;
    EXPECT_EQ(Root()->state, 5);
    while (game.destroys == 0 && mFrame < n + 20)
        Frame();
    // Destroy comes in the sixth frame after the one that reported done; state 5 covers the time
    // between.
    EXPECT_EQ(mFrame, n + 6);
    EXPECT_EQ(Root()->running, nullptr);
    while (Root()->state != 3 && mFrame < n + 20)
        Frame();
    // The menu state returns five frames after the object was destroyed.
    EXPECT_EQ(mFrame, n + 11);
    // PrintedText reads the last frame drawn, so one full frame of the menu has to run after the
    // state has changed back.
    Frame();
    EXPECT_NE(PrintedText().find("Zorix Game Unittest"), std::string::npos); // the menu again
    // One update in each of the two frames before closing and one in the frame that reported done.
    // The closing frames add none.
    EXPECT_EQ(game.updates, 3);
}

TEST_F(GameRootTest, NoDiscAtStartUpShowsTheMessageAndResumes) {
    // Set before Start, so the drive already lacks its disc when the root job makes its first
    // reads.
    DVDHost_ForceDriveStatus(DVD_STATE_NO_DISK);
    Start();
    ASSERT_TRUE(RunUntil([&] { return mJob->run == Game_DvdErrorJob; }));
    const int stateDuringError = Root()->state;
    // If this call saved the run function again, it would save Game_DvdErrorJob itself, and the
    // resume would lead back to the error screen. The drive is still forced to NO_DISK here, so
    // the first text expected below is the no-disc one: the screen follows the drive, not the
    // status passed in.
    Game_OnDvdError(DVD_STATE_RETRY, Root()); // a second report keeps the saved run function
    // The text of the drive's state, at (64, 400) with the ROM font.
    auto drawn = [&] {
        // Taking the log empties it, so what is collected below comes from this one frame.
        HostCallLog_Take();
        HostCallLog_Enable(true);
        Frame();
        HostCallLog_Enable(false);
        std::vector<std::string> texts;
        for (const std::string& call : HostCallLog_Take())
            if (call.rfind("ROMFontPutsEx(", 0) == 0) texts.push_back(call);
        return texts;
    };
    // The last argument of the logged call is the length of the text in bytes, so it is taken from
    // the same string rather than written out.
    const std::string noDisc = Game_NoDiscText(SC_LANG_ENGLISH), retry = Game_RetryText(SC_LANG_ENGLISH);
    EXPECT_EQ(drawn(), std::vector<std::string>{"ROMFontPutsEx(64, 400, 0, \"" + noDisc + "\", 512, " +
                                                std::to_string(noDisc.size()) + ")"});
    DVDHost_ForceDriveStatus(DVD_STATE_RETRY);
    EXPECT_EQ(drawn(), std::vector<std::string>{"ROMFontPutsEx(64, 400, 0, \"" + retry + "\", 512, " +
                                                std::to_string(retry.size()) + ")"});
    // The error screen replaces the job's run function and leaves the loading state alone, which
    // is what lets loading go on where it stopped.
    EXPECT_EQ(Root()->state, stateDuringError);
    EXPECT_NE(gpFontData, nullptr); // the ROM font is up
    DVDHost_ForceDriveStatus(DVD_STATE_END);
    ASSERT_TRUE(RunUntil([&] { return Loaded(); }));
    // The ROM font lives only as long as the error screen needs it; by the end of loading it has
    // been released.
    EXPECT_EQ(gpFontData, nullptr);
    EXPECT_EQ(Root()->state, 3);
}

// Start-up in its order: the stream manager and the first three files, then (once they are in) the
// script manager, physics, triggers, "wii.ddf" and the HOME menu, then the services that need the
// descriptors.
TEST_F(GameRootTest, StartUpRunsInItsOrder) {
    HBMmgr::Create(); // as the program's start makes it, before the game
    Start();
    // Game_New: the extension handlers in their order.
    Database* db = DB_GetGlobalDatabase();
    ASSERT_NE(db, nullptr);
    // A fatal check, because the loop below reads four entries of the table.
    ASSERT_EQ(db->numExtensions, 4);
    const char* extensions[] = {".ds", ".ddf", ".at", ".cre"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(db->extensions[i].extension, extensions[i]);
    EXPECT_STREQ(DB_GetLanguageFile(10), "global/scripts/wii_jp.txt");
    EXPECT_EQ(DB_GetLanguageFile(6), nullptr);

    // Drops what was logged earlier, so the services counted below start from state 0.
    HostCallLog_Take();
    HostCallLog_Enable(true);
    EXPECT_EQ(StreamMgr::GetIopStreamer(), nullptr);
    // Start ran Game_New alone; this frame performs the step of state 0, which creates the
    // streamer and asks for the first files.
    Frame(); // state 0
    ASSERT_EQ(Root()->state, 1);
    EXPECT_NE(StreamMgr::GetIopStreamer(), nullptr);
    // the files the database is loading or holds in its queue, in order
    auto queued = [db] {
        std::vector<std::string> names;
        // A file being opened or waited for has left the queue and sits in current. It is put
        // first, so the list keeps the order of the requests however far the disc threads have
        // come.
        if (db->state == DB_STATE_OPEN || db->state == DB_STATE_WAIT) names.push_back(db->current.name);
        for (int i = 0; i < db->queue->count; ++i)
            names.push_back(static_cast<DBFileQEntry*>(Queue_PeekEntry(db->queue, i))->name);
        return names;
    };
    EXPECT_EQ(queued(),
              (std::vector<std::string>{"system.cnf", "global/global.wii", "global/scripts/universe.ddf"}));
    auto services = [] {
        std::vector<std::string> calls;
        // Keeps the calls logged with a class name, such as "HBMmgr::WiiHomeMenuInit(0)", and
        // drops plain functions. Each use empties the log, so it reports the services called since
        // the last use.
        for (const std::string& c : HostCallLog_Take())
            if (c.find("::") != std::string::npos) calls.push_back(c);
        return calls;
    };
    EXPECT_TRUE(services().empty());
    EXPECT_EQ(DScriptMgr::mpDelayedCallQueue, nullptr);
    // The predicate stops the run before the first frame of state 2, so the queue and the log are
    // seen as the step of state 1 left them.
    ASSERT_TRUE(RunUntil([&] { return Root()->state == 2; }));
    EXPECT_NE(DScriptMgr::mpDelayedCallQueue, nullptr);
    // the HOME menu's sounds are queued by its start
    EXPECT_EQ(queued(), (std::vector<std::string>{"global/scripts/wii.ddf", "global/hbm/homebuttonse.arc"}));
    EXPECT_EQ(services(), (std::vector<std::string>{"HavokPhysics::Init(0x280000, 0x30000)",
                                                    "TriggerMgr::Create(0xf8000000, 0x2ffff)",
                                                    "HBMmgr::WiiHomeMenuInit(0)"}));
    // The font is built from a descriptor, and those files are still queued at this point.
    EXPECT_EQ(glTextMgr::GetFont(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return Root()->state == 3; }));
    HostCallLog_Enable(false);
    EXPECT_NE(glTextMgr::GetFont(), nullptr); // made once the descriptors are in
    // Nothing was added since the log was last taken, so the services are started once and not
    // again in state 2.
    EXPECT_TRUE(services().empty());
}

// A top-level object that makes nothing is reported; the test menu stays instead of a blank screen.
TEST_F(GameRootTest, ObjectThatCannotBeCreatedLeavesTheMenu) {
    class Nothing : public UnittestRoot {
      public:
        Nothing() : UnittestRoot("Broken Game Unittest") {}
        UnittestRoot* Create() override { return nullptr; }
    } nothing;
    // Made before Start, because the failed creation is reported while the job is still loading.
    ReportCapture capture;
    Start();
    ASSERT_TRUE(RunUntil([&] { return Loaded(); }));
    EXPECT_EQ(Root()->state, 3);
    // The failed creation leaves no half-started object behind: the state stays at 3 and nothing
    // is marked as running.
    EXPECT_EQ(Root()->running, nullptr);
    EXPECT_NE(gReports.find("\"Broken Game Unittest\" could not be created"), std::string::npos) << gReports;
    Frame();
    EXPECT_NE(PrintedText().find("Broken Game Unittest"), std::string::npos); // the menu
    // chosen from the menu: the same
    ControllerMgr::mpInstance->GetInput(0)->held = 0x00080000;
    Frame();
    ControllerMgr::mpInstance->GetInput(0)->held = 0;
    EXPECT_EQ(Root()->state, 3);
}

// Needs no fixture, since both functions take the language as an argument and return a text.
TEST(GameRootText, DiscMessagesFollowTheConsoleLanguage) {
    struct Case {
        unsigned language;
        const char* noDisc;
        const char* retry;
    };
    // Dutch and Japanese expect the English text, the fallback for a language without its own
    // message. The French text holds the single byte 0xE9; the escape ends there because the next
    // letter, r, is not a hex digit.
    const Case cases[] = {
        {SC_LANG_ENGLISH, "Please insert the Zorix", "The disc could not be read."},
        {SC_LANG_GERMAN, "Bitte schiebe die Zorix", "Diese Disc kann nicht"},
        {SC_LANG_SPANISH, "Por favor, inserta el disco", "No se puede leer el disco."},
        {SC_LANG_FRENCH, "Veuillez ins\xe9rer le disque", "Impossible de lire le disque."},
        {SC_LANG_ITALIAN, "Inserisci il disco di Zorix", "Impossibile leggere il disco."},
        {SC_LANG_DUTCH, "Please insert the Zorix", "The disc could not be read."},
        {SC_LANG_JAPANESE, "Please insert the Zorix", "The disc could not be read."},
    };
    for (const Case& c : cases) {
        // Compares as many bytes as the expected text has, so the table needs just the beginning
        // of each message.
        EXPECT_EQ(std::strncmp(Game_NoDiscText(c.language), c.noDisc, std::strlen(c.noDisc)), 0)
            << c.language;
        EXPECT_EQ(std::strncmp(Game_RetryText(c.language), c.retry, std::strlen(c.retry)), 0) << c.language;
    }
}

class GameDescTest : public ::testing::Test {
  protected:
    // Registers the descriptor types without running the root job, so these tests need neither
    // disc nor graphics.
    void SetUp() override { Game_RegisterDesc(); }
    // Drops types and records, so the next test registers into an empty manager.
    void TearDown() override { DescMgr::Destroy(); }
    static void Add(const std::string& xml) {
        // A fatal assertion in a helper leaves the helper, not the test. The tests therefore still
        // check each record they look up before using it.
        ASSERT_EQ(DescMgr::AddXML(xml.data(), (int)xml.size(), 1), 1) << xml;
    }
};

TEST_F(GameDescTest, WorldRecordsReadTheirRows) {
    Add("<descriptors><titlescreenworld name=\"title\"><settings path=\"worlds/title\" music=\"Theme\"/>"
        "<ambient r=\"255\" g=\"51\" b=\"0\"/></titlescreenworld></descriptors>");
    Add("<descriptors><world name=\"w\"><settings sequence=\"2.5\" isnewgamestartworld=\"yes\"/>"
        "<levelselect selectable=\"1\" missionimage=\"Img\"/></world></descriptors>");
    DescMgr::Fixup();
    // With -1 the record is found by its name alone, whatever its type.
    auto* t = static_cast<TitleScreenWorldDesc*>(DescMgr::FindName("title", -1));
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->path, "worlds/title");
    // The attribute was written "Theme": keys are compared without regard to case.
    EXPECT_EQ(t->music, Cinder::Crc32("theme").Value());
    EXPECT_FLOAT_EQ(t->ambient[0], 1.0f);
    // Colour components are given from 0 to 255 and stored from 0 to 1: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(t->ambient[1], 0.2f);
    auto* w = static_cast<WorldDesc*>(DescMgr::FindName("w", -1));
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->sequence, 2.5f);
    EXPECT_EQ(w->isNewGameStartWorld, 1);
    EXPECT_EQ(w->selectable, 1);
    EXPECT_EQ(w->missionImage, Cinder::Crc32("img").Value());
}

TEST_F(GameDescTest, RemoteTuningLeftOutKeepsFullSensitivity) {
    // only the accelerometer's play radius is given: the rest keeps the remote's own tuning
    Add("<descriptors><WiiInput name=\"tuning\"><accel play_radius=\"0.1\"/></WiiInput></descriptors>");
    auto* d = static_cast<ControllerMgr::WiiInputDesc*>(DescMgr::FindName("tuning", -1));
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->accel.playRadius, 0.1f);
    // The accel tuning is in the list too. Its element is present but gives no sensitivity, so the
    // default has to hold for each attribute left out and not just for each missing element.
    for (const ControllerMgr::WiiInputTuning* t : {&d->accel, &d->cursor, &d->horizon, &d->distance})
        EXPECT_FLOAT_EQ(t->sensitivity, 1.0f);
    EXPECT_FLOAT_EQ(d->cursor.playRadius, 0.0f);
    EXPECT_FLOAT_EQ(d->emitterDistance, 0.05f);
}

TEST_F(GameDescTest, HaloDescriptionReadsEverySettingsElement) {
    // The two settings elements are parted by an unrelated one. A reader that stopped at the
    // first, or at the unknown element, would miss the colour and fade_max.
    Add("<descriptors><halodesc name=\"lamp\"><settings texture=\"Glow\" radius=\"2\"/><other x=\"1\"/>"
        "<settings color=\"255 0 51\" fade_max=\"40\"/></halodesc></descriptors>");
    auto* h = static_cast<HaloDesc*>(DescMgr::FindName("lamp", -1));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->texture, Cinder::Crc32("glow").Value());
    EXPECT_EQ(h->reflectionTexture, 0u);
    // Given by the first settings element; reading the second must not reset it.
    EXPECT_FLOAT_EQ(h->radius, 2.0f);
    EXPECT_FLOAT_EQ(h->fadeMax, 40.0f);
    EXPECT_FLOAT_EQ(h->color[2], 0.2f);
}

// A descriptor of a type described by rows: each group's element with a value for every member.
// False for a kind it has no value for.
bool RowsXml(DescXmlWriter& w, const DescMgr::DescType* t) {
    XmlWriter::Attrs attrs;
    std::string element;
    // Rows are written late: a group's attributes are gathered until the next group begins. While
    // no group has been met there is no element to write.
    auto flush = [&] {
        if (!element.empty()) w.Row(element, attrs);
        attrs.clear();
    };
    for (int i = 0; i < t->entryCount; ++i) {
        const DescriptorEntry& e = t->entries[i];
        // The value comes from the position in the table, so neighbouring members differ and a
        // mix-up between them shows. The member at index 3, for example, gets 4.25 as a float and
        // "Name4" as a key.
        const std::string v = std::to_string(i + 1);
        switch (e.kind) {
        case DESC_GROUP:
            if (e.selector) return false; // an array group gets one element

            flush();
            element = e.name;
            continue;
        case DESC_FLOAT:
        case DESC_ANGLE:
        case DESC_COS:
        case DESC_COS_HALF:
            attrs.push_back({e.name, v + ".25"});
            break;
        case DESC_INT:
            attrs.push_back({e.name, v});
            break;
        case DESC_BOOL:
            attrs.push_back({e.name, "yes"});
            break;
        case DESC_KEY:
        case DESC_TEXT:
            attrs.push_back({e.name, "Name" + v});
            break;
        case DESC_VECTOR:
            attrs.push_back({e.name, v + " -2 3.5"});
            break;
        case DESC_COLOR:
            attrs.push_back({e.name, "10 20 30 40"});
            break;
        case DESC_ENUM:
        case DESC_BITS:
            // The count is checked first, because the last name is the one used and an empty list
            // would be read at index -1.
            if (!e.names || e.count < 1) return false;
            attrs.push_back({e.name, e.names[e.count - 1]});
            break;
        case DESC_PARSED:
            // A member with its own parser may not accept free text. Its writer turns the value 1
            // into text of the right form.
            if (e.writer) {
                char out[64];
                e.writer(1, out, sizeof out);
                attrs.push_back({e.name, out});
            } else {
                attrs.push_back({e.name, "Name" + v});
            }
            break;
        default:
            // A row kind added later ends up here and fails the test until it is given a value
            // above.
            return false;
        }
    }
    // The last group has no group after it to trigger its flush.
    flush();
    return true;
}

// Each registered type is written as XML and read. The resulting record is then saved in the
// console's byte order, loaded as binary and compared byte for byte with the first. A field that
// is swapped with the wrong width, or not at all, makes the two differ.
TEST_F(GameDescTest, EveryTypeReadsTheSameRecordFromXmlAndBinary) {
    // The types with a parser and a byte-order hook of their own: their descriptor, and the widths
    // of the record's first fields (words up to its end follow).
    struct Hooked {
        const char* type;
        std::function<void(DescXmlWriter&, const std::string& name)> xml;
        // The size in bytes of each leading field, in record order. An empty list means that the
        // whole record is 32-bit words.
        std::vector<u8> widths;
    };
    // Expands runs of {width, count} into one width per field: {{1, 4}, {4, 5}, {1, 4}} becomes 13
    // entries that cover 4 + 20 + 4 = 28 bytes.
    auto fields = [](std::initializer_list<std::pair<u8, int>> runs) {
        std::vector<u8> widths;
        for (const auto& [width, count] : runs)
            widths.insert(widths.end(), size_t(count), width);
        return widths;
    };
    std::vector<u8> tableRow = fields({{1, 4}, {4, 5}, {1, 4}});
    std::vector<u8> table = fields({{4, 1}});
    // The record has room for a fixed number of rows, so the unused ones are described as well;
    // words are assumed only after the last of them.
    for (int r = 0; r < kAnimTableMaxRows; ++r)
        table.insert(table.end(), tableRow.begin(), tableRow.end());
    std::vector<Hooked> extra;
    const Hooked hooked[] = {
        {"halodesc",
         [](DescXmlWriter& w, const std::string& name) {
             w.Begin("halodesc", name);
             w.Row("settings", {{"texture", "Glow"},
                                {"reflectiontexture", "Pool"},
                                {"trailtexture", "Streak"},
                                {"view_angle", "30"},
                                {"light_angle", "45"},
                                {"fade_max", "40"},
                                {"fade_min", "4"},
                                {"fade_size", "2.5"},
                                {"z_offset", "0.5"},
                                {"color", "255 128 51"},
                                {"radius", "2"}});
         },
         {}},
        {"font",
         [](DescXmlWriter& w, const std::string& name) {
             w.Begin("font", name, {{"texture", "Buttons"}});
             w.Row("char", {{"id", "65"}, {"st", "0 9 0 15"}});
             w.Row("char", {{"id", "66"}, {"st", "10 29 16 31"}});
         },
         fields({{1, 256}})},
        {"animtable",
         [](DescXmlWriter& w, const std::string& name) {
             w.Begin("animtable", name);
             w.Row("set", {{"move", "walkfwd"}, {"anim", "Walk"}, {"blendtime", "6"}, {"velocity", "1.5"}});
             // The two rows give different optional attributes, so both set and omitted members
             // pass through the byte swap.
             w.Row("set", {{"move", "idle"},
                           {"mood", "angry"},
                           {"anim", "Idle"},
                           {"maskanim", "Wave"},
                           {"randomrekick", "yes"}});
         },
         table},
        {"characterblendmask",
         [](DescXmlWriter& w, const std::string& name) {
             w.Begin("characterblendmask", name);
             w.Row("mask", {{"bone", "head"}, {"value", "0.5"}});
             w.Row("mask", {{"bone", "neck"}, {"value", "1"}});
         },
         fields({{1, 64}, {4, 1}, {2, kBlendMaskMaxEntries}, {4, kBlendMaskMaxEntries}})},
        {"ragdoll", [](DescXmlWriter& w, const std::string& name) { FigureRagdoll_Write(w, name); }, {}},
        {"strugglegraphic",
         [](DescXmlWriter& w, const std::string& name) {
             w.Begin("strugglegraphic", name);
             w.Row("data", {{"hitint", "0.9"}, {"hialpha", "0.8"}, {"tint", "0.5"}, {"alpha", "0.4"}});
             w.Row("array", {{"texture", "Press"}, {"xpos", "320"}, {"ypos", "300"}, {"width", "64"}, {"height", "32"}});
             w.Row("array", {{"texture", "Shake"}, {"xpos", "100"}, {"ypos", "50"}, {"width", "48"}, {"height", "48"}});
         },
         {}},
        {"character",
         [](DescXmlWriter& w, const std::string& name) {
             w.Begin("character", name,
                     {{"mesh", "Body"},
                      {"skeleton", "Bones"},
                      {"uselod", "yes"},
                      {"collision", "Caps"},
                      {"defaultanimtable", "Walker"},
                      {"disablecull", "on"}});
             w.Row("skin", {{"name", "Cloth"}, {"group", "2"}, {"billboard", "Far"}});
             w.Row("skeleton", {{"offset", "0.25"}});
         },
         fields({{1, 32}})},
        {"person",
         [](DescXmlWriter& w, const std::string& name) {
             w.Begin("person", name);
             // This type has a byte-order hook but is still described by rows, so its XML can come
             // from the table. Only its widths need to be given by hand.
             ASSERT_TRUE(RowsXml(w, DescMgr::FindType(int(Cinder::Crc32("person").Value()))));
         },
         fields({{4, offsetof(PersonSimDesc, boneManip) / 4}, {1, kPersonBoneNameSize}})},
    };
    // Types of 32-bit words alone, described by their rows.
    for (const char* type : {"player", "attackdefinition", "attacklist", "attackDescriptorList", "attackbuttonmapping"})
        if (const DescMgr::DescType* t = DescMgr::FindType(int(Cinder::Crc32(type).Value())); t && t->byteSwap)
            extra.push_back({type,
                             [t](DescXmlWriter& w, const std::string& name) {
                                 // The function runs later, in the loop over all types, so it
                                 // holds its own copy of the pointer t.
                                 w.Begin(t->name, name);
                                 ASSERT_TRUE(RowsXml(w, t));
                             },
                             {}});
    // With no types registered the loop would run zero times and the test would pass without
    // checking anything.
    ASSERT_GT(DescMgr::NumTypes(), 0);
    for (int i = 0; i < DescMgr::NumTypes(); ++i) {
        const DescMgr::DescType* t = DescMgr::GetType(i);
        SCOPED_TRACE(t->name);
        // The prefixes keep the two records apart, since both have the same type and live in the
        // manager together.
        const std::string xName = std::string("x_") + t->name;
        const u32 binKey = Cinder::Crc32((std::string("b_") + t->name).c_str()).Value();
        // Points into hooked or extra. Both are complete by now; adding to extra while such a
        // pointer is in use could move its elements.
        const Hooked* hook = nullptr;
        for (const Hooked& h : hooked)
            if (Cinder::Crc32(h.type).Value() == t->typeId) hook = &h;
        for (const Hooked& h : extra)
            if (Cinder::Crc32(h.type).Value() == t->typeId) hook = &h;
        DescXmlWriter x;
        if (t->byteSwap) {
            ASSERT_NE(hook, nullptr) << "a type with a byte-order hook has no case here";
            hook->xml(x, xName);
        } else {
            x.Begin(t->name, xName);
            ASSERT_TRUE(RowsXml(x, t)) << "a row kind without a value here";
        }
        const std::string text = x.Finish();
        ASSERT_EQ(DescMgr::AddXML(text.data(), int(text.size()), 1), 1) << text;
        void* fromXml = DescMgr::FindName(xName.c_str(), int(t->typeId));
        ASSERT_NE(fromXml, nullptr);

        // The same record in the console's byte order, under another name.
        DescBinaryWriter b;
        if (t->byteSwap) {
            std::vector<u8> widths = hook->widths;
            u32 covered = 0;
            for (u8 w : widths)
                covered += w;
            // What the listed widths do not cover is taken as words: a record of 48 bytes with 32
            // covered gets 4 more. The listed widths must not exceed the record size, because the
            // unsigned subtraction would wrap to a huge count, and the rest must be a multiple of
            // 4.
            widths.insert(widths.end(), (u32(t->recordSize) - covered) / 4, 4);
            b.AddFields(binKey, t->typeId, fromXml, u32(t->recordSize), widths);
        } else {
            b.AddRecord(binKey, t->typeId, fromXml, u32(t->recordSize), t->entries, t->entryCount);
        }
        const std::vector<u8> image = b.Take();
        ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(image.data()), int(image.size()), 2), 1);
        // The binary record is written with a key and no name, so it is looked up by that key.
        void* fromBin = DescMgr::FindID(int(binKey), int(t->typeId));
        ASSERT_NE(fromBin, nullptr);
        // The whole record is compared, padding included, so both readers must leave unset bytes
        // alike. The XML record is read again here, after the binary load, so adding records must
        // not move earlier ones.
        EXPECT_EQ(std::memcmp(fromXml, fromBin, size_t(t->recordSize)), 0);
    }
    // Two records that were both left empty would also compare equal. This checks one value
    // against the XML it came from, and finds the binary record by name because its key is the CRC
    // of "b_halodesc".
    auto* halo = static_cast<HaloDesc*>(DescMgr::FindName("b_halodesc", -1));
    ASSERT_NE(halo, nullptr);
    EXPECT_FLOAT_EQ(halo->radius, 2.0f);
}
} // namespace
