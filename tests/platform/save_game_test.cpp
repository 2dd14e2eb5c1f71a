// The save game and its file manager over the host save memory: saves, loads, the title check,
// deletions, busy and damaged memory, and the "savegame" script class.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/endian.h"
#include "tests/platform/save_fixture.h"
#include "core/script/desc_mgr.h"
#include "host/os/os.h"
#include "tools/lib/be_writer.h"
#include "tools/lib/desc_writer.h"
#include "tools/lib/save_writer.h"

namespace {

using SaveGameTest = SaveTest;

// Saves the game and mission records of profile 1.
void SaveProfile(SaveTest& t, SaveGame* sg, int autoSave = 0) {
    // The two requests name the records the next SaveDelayedData is to write, so they come before
    // it. It returns 1 when the save has started; the outcome comes later, frame by frame, as a
    // number in results. A failed ASSERT here leaves only this helper, and the calling test goes
    // on.
    sg->RequestGame();
    sg->RequestMission();
    ASSERT_EQ(sg->SaveDelayedData(1, autoSave, t.DoneFn(), 0), 1);
}

// With the images emptied, profile 1 loads back: its game record 1 holds 0x1234, its mission record 2
// 0x5678.
void LoadsBackItsRecords(SaveTest& t, SaveGame* sg) {
    // Stores and images are emptied first, so the values checked at the end can only have come
    // from the files.
    GameState::FlushGame();
    GameState::FlushMission();
    GameState::ClearImagesForTest();
    t.results.clear();
    sg->RequestGame();
    sg->RequestMission();
    ASSERT_EQ(sg->LoadDelayedData(1, t.DoneFn(), 0), 1);
    t.Finish();
    ASSERT_EQ(t.results, std::vector<float>{0});
    // The load fills the images only. RestoreGame and RestoreMission bring them into the stores,
    // where Load by id finds the values.
    GameState::RestoreGame(0);
    GameState::RestoreMission(0);
    EXPECT_EQ(ReadBE32(GameState::GetGamePersistence()->Load(1)), 0x1234u);
    EXPECT_EQ(ReadBE32(GameState::GetMissionPersistence()->Load(2)), 0x5678u);
}

// Goes the whole way round: store to image, image to file, file to image, image to store. It runs
// with an empty save folder, so the save also has to announce the missing title and make the
// banner.
TEST_F(SaveGameTest, AFirstSaveWritesTheProfileThenTheBannerAndLoadsBack) {
    Put(GameState::GetGamePersistence(), 1, 0x1234);
    Put(GameState::GetMissionPersistence(), 2, 0x5678);
    // A save writes the images, not the stores, so each Put has to be followed by its Store call
    // before the save starts.
    GameState::StoreGame(0);
    GameState::StoreMission(0);
    nand.Write("shared.dat", {1, 2, 3}); // another file of the title stays
    SaveProfile(*this, sg);
    Finish();
    ASSERT_EQ(results, std::vector<float>{0});
    EXPECT_TRUE(Saw("no_title"));
    EXPECT_TRUE(Saw("finish"));
    EXPECT_EQ(nand.Read("prof1/game1.dat").size(), kGameRecordSize);
    EXPECT_EQ(nand.Read("prof1/miss1.dat").size(), kMissionRecordSize);
    EXPECT_EQ(nand.Read("banner.bin").size(), 61600u);
    EXPECT_TRUE(nand.Exists("shared.dat")) << "a missing banner wipes nothing";
    const std::string log = NANDHost_Log();
    // The log lists the calls in the order made, so a smaller position means an earlier call. The
    // banner is first written under /tmp and then moved into place, and that move has to come
    // after the mission record.
    EXPECT_LT(log.find("prof1/miss1.dat"), log.find("move /tmp/banner.bin")) << "the banner is written last";

    LoadsBackItsRecords(*this, sg);
}

// The save memory's work on its own thread, in a run that moves by frames, each write, sync and rename
// 100 ms (6 frames) slower: the save goes on over the frames, holding the saving flag, makes the same
// calls in the same order as when they ran at once, and loads back.
TEST_F(SaveGameTest, ASaveOverTheMemorysOwnThreadMakesItsCallsInOrderOverTheFrames) {
    Put(GameState::GetGamePersistence(), 1, 0x1234);
    Put(GameState::GetMissionPersistence(), 2, 0x5678);
    GameState::StoreGame(0);
    GameState::StoreMission(0);
    SaveProfile(*this, sg);
    Finish();
    ASSERT_EQ(results, std::vector<float>{0});
    // the same save again from the start: an empty memory, a new game state
    results.clear();
    // The folder is emptied directly on the host's disk rather than through the save memory, so
    // this adds no calls to the log that is compared.
    std::filesystem::remove_all(nand.root + NANDHost_HomeDir());
    std::filesystem::create_directories(nand.root + NANDHost_HomeDir());
    // The log of the first save is copied before it is cleared, since the second save has to be
    // compared with it from its own first call.
    const std::string atOnce = NANDHost_Log();
    NANDHost_ClearLog();
    GameState::Destroy();
    GameState::Create(nullptr, 96, "Zorix", 10);
    // The fixture's sg belongs to the game state just destroyed, so it is fetched again and its
    // ready flag set again, as in SetUp.
    sg = GameState::GetSaveGame();
    sg->mScriptReady = 1;
    Put(GameState::GetGamePersistence(), 1, 0x1234);
    Put(GameState::GetMissionPersistence(), 2, 0x5678);
    GameState::StoreGame(0);
    GameState::StoreMission(0);

    // The worker's step equals the 1/60 second that Frames gives each update, so 100 ms of
    // slowness is six frames. It starts only now, after the setup, so just the save itself runs on
    // it.
    NANDHost_StartWorker(1.0 / 60);
    NANDHost_SetSlowCalls(100);
    SaveProfile(*this, sg);
    int frames = 0, savingFrames = 0;
    // Finish's ending condition is written out here to count the frames with the saving flag set.
    // The limit is 3000 frames, as the slowed save could outlast the 400 that Finish allows.
    for (; frames < 3000 && (!sg->isIdle() || results.empty()); ++frames) {
        Frames(1);
        savingFrames += sg->isSaving() ? 1 : 0;
    }
    NANDHost_StopWorker();
    NANDHost_SetSlowCalls(0);
    ASSERT_EQ(results, std::vector<float>{0});
    // At six frames for each slowed call, 100 frames are about 17 such calls, more than a save
    // that finished at once could show.
    EXPECT_GT(savingFrames, 100) << "the slowed save went on over the frames";
    // (both saves find an empty memory: each writes the first slot)
    EXPECT_EQ(NANDHost_Log(), atOnce) << "the same calls in the same order";
    EXPECT_EQ(nand.Read("banner.bin").size(), 61600u);

    // This comes after the logs are compared, because its load would add calls of its own to the
    // log.
    LoadsBackItsRecords(*this, sg);
}

// A save the host cannot complete (its commit at close fails, the folder is read-only, the disk is
// full) fails: the caller hears 1, the earlier save stays whole and loadable, and the terminal names
// the file and the reason. (The save over the first writes the game record's second slot.)
TEST_F(SaveGameTest, ASaveTheHostCannotCompleteFailsAndKeepsTheEarlierSave) {
    Put(GameState::GetGamePersistence(), 1, 1);
    GameState::StoreGame(0);
    SaveProfile(*this, sg);
    Finish();
    ASSERT_EQ(results, std::vector<float>{0});
    // The bytes of the good save are kept, to be compared after each failed one.
    const std::vector<u8> game = nand.Read("prof1/game1.dat"), mission = nand.Read("prof1/miss1.dat");
    const std::vector<u8> banner = nand.Read("banner.bin");
    // All three reports name gameb1.dat. A failed save leaves game1.dat as the good record, so the
    // next case aims at the second slot again. Each report ends in the system's own text for the
    // errno injected.
    const struct {
        const char* what;
        NANDHostOp op;
        int err, count;
        const char* report;
    } cases[] = {
        {"the commit fails", NAND_OP_CLOSE, EIO, 1, "prof1/gameb1.dat: Input/output error"},
        {"a read-only folder", NAND_OP_ANY, EROFS, -1, "prof1/gameb1.dat: Read-only file system"},
        {"a full disk", NAND_OP_WRITE, ENOSPC, 1, "prof1/gameb1.dat: No space left on device"},
    };
    // The hook is a lambda without captures, as a plain function pointer needs, so it can only
    // reach a string of static lifetime. The string is emptied for each case, or an earlier case's
    // report could satisfy a later one.
    static std::string reports;
    OSHost_SetReportHook([](const char* text) { reports += text; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        // The image now holds 2 while the file holds 1, so a save that wrongly touched game1.dat
        // would change its bytes.
        Put(GameState::GetGamePersistence(), 1, 2);
        GameState::StoreGame(0);
        NANDHost_InjectErrno(c.op, c.err, c.count);
        results.clear();
        SaveProfile(*this, sg);
        Finish();
        NANDHost_ResetFaults();
        EXPECT_EQ(results, std::vector<float>{1}) << "the caller hears the failure";
        EXPECT_NE(reports.find(c.report), std::string::npos) << reports;
        EXPECT_EQ(nand.Read("prof1/miss1.dat"), mission);
        EXPECT_EQ(nand.Read("banner.bin"), banner);
        EXPECT_EQ(nand.Read("prof1/game1.dat"), game) << "the earlier save is whole";
    }
    // The hook is taken off again so that later tests do not add to this string.
    OSHost_SetReportHook(nullptr);
}

// Puts four kinds of bad file in place of a good game record and loads each. A load that fails
// must tell the script why, give the caller its result and leave the image as it was.
TEST_F(SaveGameTest, DamagedOrCutSaveFilesAreReportedAndLeaveTheImageAlone) {
    Put(GameState::GetGamePersistence(), 1, 42);
    GameState::StoreGame(0);
    SaveProfile(*this, sg);
    Finish();
    const std::vector<u8> good = nand.Read("prof1/game1.dat");
    std::vector<u8> altered = good;
    // One flipped byte keeps the length right, so only a check of the contents can find it. The
    // cut file has good bytes but a wrong length, and the foreign one has the right length with no
    // record in it.
    altered[500] ^= 0xFF;
    const std::vector<u8> cut(good.begin(), good.begin() + 1000);
    const std::vector<u8> foreign(kGameRecordSize, 'x');
    // The results used in these tests are 0 for done, 1 for failed and 2 for nothing found.
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        const char* message;
        float result;
    };
    // an empty file was made but never written (the power went between the two): no save, not a
    // damaged one
    const Case cases[] = {{"altered", altered, "corrupt_file", 1},
                          {"cut", cut, "corrupt_file", 1},
                          {"foreign", foreign, "corrupt_file", 1},
                          {"empty", {}, "no_title", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nand.Write("prof1/game1.dat", c.bytes);
        // The image gets 7 while the saved file was made with 42. If a damaged load wrote to the
        // image, RestoreGame below would bring back something other than 7.
        Put(GameState::GetGamePersistence(), 1, 7);
        GameState::StoreGame(0);
        notices.clear();
        results.clear();
        sg->RequestGame();
        ASSERT_EQ(sg->LoadDelayedData(1, DoneFn(), 0), 1);
        Finish();
        EXPECT_TRUE(Saw(c.message));
        EXPECT_EQ(results, std::vector<float>{c.result});
        GameState::RestoreGame(0);
        EXPECT_EQ(ReadBE32(GameState::GetGamePersistence()->Load(1)), 7u) << "the image is unchanged";
    }
}

// Profile 3 was never saved, so the load ends with 2. That keeps "no save" apart from the 1 of a
// load that failed.
TEST_F(SaveGameTest, AMissingSaveCompletesWithNothingFound) {
    sg->RequestGame();
    ASSERT_EQ(sg->LoadDelayedData(3, DoneFn(), 0), 1);
    Finish();
    EXPECT_EQ(results, std::vector<float>{2});
}

// Makes a real banner first, then puts changed copies of it in place and checks each. A missing
// banner gives 2 with no notice, while a wrong one gives a notice and waits for an answer.
TEST_F(SaveGameTest, CheckTitle) {
    // The callback is a lambda without captures, so it writes to a static. A static is initialised
    // only once, so the value is set again on its own line.
    static int code;
    code = -1;
    ASSERT_EQ(mc->SaveHeaderFile([](int r, void*) { code = r; }, nullptr), 1);
    // The file manager is called directly here, so nothing arrives in results and Finish would
    // have no completion to wait for. A fixed number of frames is run instead.
    Frames(40);
    ASSERT_EQ(code, 0);
    const std::vector<u8> whole = nand.Read("banner.bin");
    ASSERT_EQ(whole.size(), 61600u);
    std::vector<u8> zeroed(whole.size(), 0), speed = whole, text = whole;
    // Byte 8 begins the 16-bit icon speed and byte 40 lies in the title text. Both copies keep the
    // full 61600 bytes, so the length check alone would pass them.
    speed[8] ^= 0x10;
    text[40] ^= 0x41;
    struct Case {
        const char* what;
        const std::vector<u8>* banner; // null: none
        float result;
        bool corrupt;
    };
    const std::vector<u8> cut(100, 0);
    const Case cases[] = {{"none", nullptr, 2, false},
                          {"whole", &whole, 0, false},
                          {"other length", &cut, 1, true},
                          {"zeroed", &zeroed, 1, true},
                          {"icon speed changed", &speed, 1, true},
                          {"title text changed", &text, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        std::filesystem::remove(nand.Home("banner.bin"), ec);
        if (c.banner) nand.Write("banner.bin", *c.banner);
        notices.clear();
        results.clear();
        answers[K("corrupt_file")] = -1;
        ASSERT_EQ(sg->CheckTitle(DoneFn()), 1);
        EXPECT_EQ(sg->CheckTitle(DoneFn()), 0) << "one check at a time";
        // In the corrupt cases results stays empty, so this runs all 60 frames, showing that the
        // check does not end by itself.
        Finish(60);
        EXPECT_EQ(Saw("corrupt_file"), c.corrupt);
        if (c.corrupt) {
            EXPECT_TRUE(results.empty()) << "it waits for the player";
            // Action 2 aborts, and the completion then hears 1. The second CheckTitle above was
            // refused, so its completion adds no further entry to results.
            sg->DoAction(2);
            Finish();
        }
        EXPECT_EQ(results, std::vector<float>{c.result});
    }
}

// The title check names itself in a failure of its length step, whatever operation ran before it.
TEST_F(SaveGameTest, TheTitleChecksBusyLengthStepNamesTheTitleCheck) {
    nand.Write("banner.bin", std::vector<u8>(61600, 0));
    // This leaves another operation's name behind, so the test would notice a title check that
    // reported under the old one.
    sg->DoAction(5); // an operation of its own before: the global files deleted
    Finish(60);
    notices.clear();
    results.clear();
    // Three busy answers use up the first try and both retries, so the failure reaches the script
    // as file_busy.
    NANDHost_InjectResult(NAND_OP_LENGTH, NAND_RESULT_BUSY, 3);
    answers[K("file_busy")] = 2;
    ASSERT_EQ(sg->CheckTitle(DoneFn()), 1);
    Finish();
    NANDHost_ResetFaults();
    ASSERT_TRUE(Saw("file_busy"));
    // Each file_busy notice has to name the title check. The Saw above makes sure there is at
    // least one, as the loop would otherwise pass without checking anything.
    for (const Notice& n : notices)
        if (n.message == K("file_busy")) {
            EXPECT_EQ(n.operation, K("check_title"));
            EXPECT_EQ(n.phase, K("status_check"));
        }
    EXPECT_EQ(results, std::vector<float>{1});
}

// A busy call is made three times in all. With two busy answers the third try succeeds, no notice
// is given and the result is 0. With three, the script gets file_busy, its action 2 aborts, and
// the result is 1.
TEST_F(SaveGameTest, TheFileManagerRetriesABusyMemoryTwice) {
    struct Case {
        int busy;
        float result;
    };
    for (const Case& c : {Case{2, 0}, Case{3, 1}}) {
        SCOPED_TRACE(c.busy);
        results.clear();
        notices.clear();
        // The fault is put on the making of a folder, which a profile save needs before it can
        // write its records.
        NANDHost_InjectResult(NAND_OP_CREATE_DIR, NAND_RESULT_BUSY, c.busy);
        answers[K("file_busy")] = 2;
        SaveProfile(*this, sg);
        Finish();
        EXPECT_EQ(Saw("file_busy"), c.busy == 3);
        EXPECT_EQ(results, std::vector<float>{c.result});
        NANDHost_ResetFaults();
    }
}

TEST_F(SaveGameTest, AShortReadClosesTheFileAndCompletesDamaged) {
    nand.Write("rec.dat", std::vector<u8>(100, 1));
    static int code = -1;
    static u8 buf[100];
    // The read gives 40 of the 100 bytes asked for, though the file itself is whole.
    NANDHost_InjectShort(NAND_OP_READ, 40);
    // The name is given without its ending: "rec" is read from rec.dat.
    ASSERT_EQ(mc->LoadFile("rec", buf, 100, [](int r, void*) { code = r; }, nullptr), 1);
    EXPECT_EQ(mc->LoadFile("rec", buf, 100, nullptr, nullptr), 0) << "one operation at a time";
    Frames(10);
    EXPECT_EQ(code, McMgr_Wii::MC_DAMAGED);
    // The file has to be closed on the failing path too, or it would stay open after the operation
    // had ended.
    EXPECT_NE(NANDHost_Log().find("close"), std::string::npos);
}

TEST_F(SaveGameTest, SpaceArithmetic) {
    const char flags[1] = {1};
    const unsigned sizes[1] = {300};
    // The 9 agrees with rounding each file up to 16 KiB: 1 for 2144 bytes, 3 for 32832, 1 for the
    // table of 300 and 4 for the banner of 61600.
    EXPECT_EQ(mc->GetNeededBlockSize(2144, 32832, flags, sizes, 1, 1, 1), 9u);
    // This takes no sizes and answers from the call above, so the order matters. Nine units of 16
    // KiB are 144 KiB, which is more than one user block of 128 KiB and so needs two.
    EXPECT_EQ(mc->GetNeededUserBlockSize(), 2);
    ASSERT_EQ(mc->CheckForSpace(2144, 32832, flags, sizes, 1, 1, 5, 1, nullptr, nullptr), 1);
    // The count of 5 passed to CheckForSpace is raised by four.
    EXPECT_EQ(mc->NeededInodes(), 5u + 4u);
    // CheckForSpace has started an operation. These frames let it end, as the file manager
    // outlives the game state and takes one operation at a time.
    Frames(3);
}

// The space check comes before the first change to the memory, so after an abort not even the
// profile's folder is there.
TEST_F(SaveGameTest, NoSpaceIsReportedBeforeAnyFileIsWritten) {
    NANDHost_SetBudget(2, 64, 8192, 1024);
    answers[K("no_space")] = 2;
    SaveProfile(*this, sg);
    Finish();
    EXPECT_TRUE(Saw("no_space"));
    EXPECT_EQ(results, std::vector<float>{1});
    EXPECT_FALSE(nand.Exists("prof1"));
}

// Cuts the power at several points of a save made over a good one. After each cut a new game state
// has to load the first value, 1, and never the 2 that was being saved.
TEST_F(SaveGameTest, ACutSaveLeavesTheEarlierSaveLoadable) {
    Put(GameState::GetGamePersistence(), 1, 1);
    GameState::StoreGame(0);
    SaveProfile(*this, sg);
    Finish();
    const std::vector<u8> first = nand.Read("prof1/game1.dat");
    // The values run from a cut before anything is written to one late in the record. Since no cut
    // save completes, game1.dat holds the first save again at the start of each pass.
    for (u32 cut : {0u, 4u, 36u, 1500u, 2143u}) {
        SCOPED_TRACE(cut);
        Put(GameState::GetGamePersistence(), 1, 2);
        GameState::StoreGame(0);
        NANDHost_InjectPowerCut(cut, [] {});
        results.clear();
        SaveProfile(*this, sg);
        // With the power gone no completion comes, so a fixed number of frames is run.
        Frames(100);
        // Without this check a save that ran to its end would be taken for a cut one, and the pass
        // would prove nothing.
        ASSERT_TRUE(NANDHost_PowerLost());
        // power again: a new start
        GameState::Destroy();
        // The file manager is not destroyed with the game state, so the operation the cut left
        // hanging has to be dropped here, or the load below would find it busy.
        mc->AbandonForTest();
        NANDHost_ResetFaults();
        NANDHost_SetRoot(nand.root.c_str());
        GameState::Create(nullptr, 96, "Zorix", 10);
        sg = GameState::GetSaveGame();
        sg->mScriptReady = 1;
        EXPECT_EQ(nand.Read("prof1/game1.dat"), first);
        sg->RequestGame();
        ASSERT_EQ(sg->LoadDelayedData(1, DoneFn(), 0), 1);
        Finish();
        // Exactly one result also shows that the cut save never told its caller it was over.
        EXPECT_EQ(results, std::vector<float>{0});
        GameState::RestoreGame(0);
        const void* kept = GameState::GetGamePersistence()->Load(1);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(ReadBE32(kept), 1u);
    }
}

TEST_F(SaveGameTest, ActionsAbortOrSwitchTheOperation) {
    // The save is held at its first notice, so that the actions below reach it while it is
    // running.
    answers[K("start")] = -1;
    SaveProfile(*this, sg);
    Frames(2);
    sg->DoAction(2);
    Finish();
    EXPECT_EQ(results, std::vector<float>{1}) << "abort: the completion hears 1";

    results.clear();
    SaveProfile(*this, sg);
    Frames(2);
    answers[K("start_delete")] = 0;
    // The save is dropped for another operation, so its completion is never called. Finish would
    // wait in vain for it, and frames are counted instead.
    sg->DoAction(6); // delete the title instead
    Frames(20);
    EXPECT_TRUE(results.empty()) << "the dropped save is not completed";
    EXPECT_TRUE(sg->isIdle());
}

// A deletion done is told to the script (its "Deleting" phase, "title_found") and waits for the
// answer; a profile deleted from another operation's notice returns to that operation, which ends
// and tells its caller.
TEST_F(SaveGameTest, ADeletionDoneIsToldAndOneChainedFromANoticeEndsTheOperationThatOfferedIt) {
    // A single byte is enough, as a deletion does not ask whether the record is valid.
    nand.Write("prof1/game1.dat", {1});
    answers[K("title_found")] = -1;
    ASSERT_EQ(sg->DeleteProfile(1, DoneFn()), 1);
    Frames(30);
    EXPECT_FALSE(nand.Exists("prof1"));
    ASSERT_TRUE(Saw("title_found"));
    // The reference points into the notices vector, which may move when another notice is added.
    // It is used up before the answer below lets the operation go on.
    const Notice& told = notices.back();
    EXPECT_EQ(told.operation, K("delete_profile"));
    EXPECT_EQ(told.phase, K("Deleting"));
    EXPECT_EQ(told.file, 0u);
    EXPECT_TRUE(results.empty()) << "it waits for the script's answer";
    EXPECT_FALSE(sg->isIdle());
    sg->DoAction(0);
    Finish();
    EXPECT_EQ(results, std::vector<float>{0});

    // a damaged saved game: the script answers its notice by deleting the profile
    answers[K("title_found")] = 0;
    SaveProfile(*this, sg);
    Finish();
    std::vector<u8> altered = nand.Read("prof1/game1.dat");
    ASSERT_FALSE(altered.empty());
    altered[500] ^= 0xFF;
    nand.Write("prof1/game1.dat", altered);
    results.clear();
    notices.clear();
    // Action 4 deletes the profile from within the load's own notice. The one result expected
    // below is the load's 1, and the chained deletion adds none.
    answers[K("corrupt_file")] = 4;
    sg->RequestGame();
    ASSERT_EQ(sg->LoadDelayedData(1, DoneFn(), 0), 1);
    Finish();
    EXPECT_TRUE(Saw("start_delete"));
    EXPECT_FALSE(nand.Exists("prof1")) << "the profile is deleted";
    EXPECT_EQ(results, std::vector<float>{1}) << "the load ends, and its caller hears it failed";
    EXPECT_TRUE(sg->isIdle());
}

// The shared tables saved alone (no profile) over a title that is there are announced as an auto-save.
TEST_F(SaveGameTest, SharedTablesSavedAloneAreAnnouncedAsAnAutoSave) {
    nand.Write("banner.bin", std::vector<u8>(61600, 0));
    // No global has this name, yet the save completes and makes options.dat.
    ASSERT_TRUE(sg->RequestTable("options", 0, K("no_such_table"), 256, 64));
    ASSERT_EQ(sg->SaveDelayedData(0, DoneFn(), 0), 1);
    Finish();
    EXPECT_EQ(results, std::vector<float>{0});
    EXPECT_TRUE(nand.Exists("options.dat"));
    // The loop alone would pass if no such notice came, so the flag records that one was seen.
    bool announced = false;
    for (const Notice& n : notices)
        if (n.message == K("start") && n.phase == K("saving")) {
            EXPECT_EQ(n.file, K("autosaving"));
            announced = true;
        }
    EXPECT_TRUE(announced);
}

TEST_F(SaveGameTest, DeletingTheGlobalFilesTakesOnlyTheSharedTables) {
    nand.Write("banner.bin", std::vector<u8>(61600, 0));
    nand.Write("prof1/game1.dat", {1});
    nand.Write("options.dat", {1});
    // The capitals show that the ending .dat is matched whatever its case. The other files stay
    // because one lies in a profile folder and the other ends in .bin.
    nand.Write("Scores.DAT", {1});
    sg->DoAction(5);
    Frames(30);
    EXPECT_FALSE(nand.Exists("options.dat"));
    EXPECT_FALSE(nand.Exists("Scores.DAT"));
    EXPECT_TRUE(nand.Exists("prof1/game1.dat"));
    EXPECT_TRUE(nand.Exists("banner.bin"));
}

TEST_F(SaveGameTest, ProfileCountTakesTheFoldersHoldingTheirGameFile) {
    struct Case {
        const char* name;
        bool banner;
        std::vector<const char*> files;
        int result, count;
    };
    // In the last case only prof1 and prof3 count. prof2 has just a mission record, the file in
    // prof4 carries the number 1, game5.dat lies in no folder, and "other" does not begin with
    // prof. Without a banner the count is 0 even though prof1 is complete.
    const Case cases[] = {
        {"no banner", false, {"prof1/game1.dat"}, McMgr_Wii::MC_MISSING, 0},
        {"banner only", true, {}, McMgr_Wii::MC_OK, 0},
        {"two of four", true,
         {"prof1/game1.dat", "prof2/miss2.dat", "prof3/game3.dat", "prof4/game1.dat", "game5.dat", "other/game.dat"},
         McMgr_Wii::MC_OK, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is made if need be, since a directory_iterator over a missing one throws. The
        // files of the case before are then removed.
        std::filesystem::create_directories(nand.Home(""));
        for (const auto& e : std::filesystem::directory_iterator(nand.Home("")))
            std::filesystem::remove_all(e.path());
        if (c.banner) nand.Write("banner.bin", std::vector<u8>(61600, 0));
        for (const char* f : c.files)
            nand.Write(f, {1});
        static int result, count, calls;
        result = count = -1;
        calls = 0;
        ASSERT_EQ(mc->GetProfileCount("prof", "game", [](int r, int n, void*) { result = r, count = n, ++calls; }, nullptr), 1);
        EXPECT_EQ(mc->GetProfileCount("prof", "game", nullptr, nullptr), 0) << "one operation at a time";
        Frames(40);
        // One call means that the refused request did not reach the callback.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(count, c.count);
        EXPECT_TRUE(mc->isIdle());
    }
}

// The file manager lives on from game to game; each banner takes the descriptor of the game now
// running, never one whose files have gone.
TEST_F(SaveGameTest, TheBannerTakesTheDescriptorNowLoaded) {
    // The test creates and destroys the descriptor heap itself, so none may be there at the start.
    ASSERT_EQ(DescMgr::GetHeap(), nullptr);
    const u32 type = Cinder::Crc32("mcmgr_wii").Value();
    // Each icon takes two bits of the speed, and "normal" is 2, binary 10. Three icons give
    // 101010, which is 0x2A, and eight fill all 16 bits as 0xAAAA.
    for (const auto& [icons, speeds] : {std::pair{3, 0x2Au}, std::pair{8, 0xAAAAu}}) {
        SCOPED_TRACE(icons);
        DescMgr::Create(0x10000);
        McMgr_WiiDesc_Register();
        // title, comments, banner and icon files, icon count, icon speed, flags
        BeWriter image;
        for (u32 word : {0u, 0u, 0u, 0u, u32(icons), Cinder::Crc32("normal").Value(), 0u})
            image.U32(word);
        // Both this vector and the finished file below live to the end of the pass, past
        // DescMgr::Destroy, so the loaded descriptor never outlasts the bytes it was read from.
        const std::vector<uint8_t> bytes = image.Take();
        DescBinaryWriter w;
        w.AddImage(Cinder::Crc32("banner").Value(), type, bytes.data(), u32(bytes.size()));
        const std::vector<uint8_t> file = w.Take();
        ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), int(file.size()), 1), 1);
        static int code;
        code = -1;
        // the banner is moved into place: the save game deletes the old one first
        std::filesystem::remove(nand.Home("banner.bin"));
        ASSERT_EQ(mc->SaveHeaderFile([](int r, void*) { code = r; }, nullptr), 1);
        Frames(40);
        EXPECT_EQ(code, 0);
        const std::vector<u8> banner = nand.Read("banner.bin");
        ASSERT_EQ(banner.size(), 61600u);
        EXPECT_EQ(ReadBE16(&banner[8]), speeds) << "the speed bits of " << icons << " icons";
        // The descriptor goes while the file manager stays. If the manager kept the first one, the
        // second pass would still see the speed of three icons.
        DescMgr::Destroy();
    }
}

// The ten bytes stand for a banner of the wrong length. Action 7 starts the rewrite without a
// completion, so the test runs a number of frames and looks at the file.
TEST_F(SaveGameTest, RewritingTheBannerWritesIt) {
    nand.Write("banner.bin", std::vector<u8>(10, 0));
    sg->DoAction(7);
    Frames(40);
    EXPECT_EQ(nand.Read("banner.bin").size(), 61600u);
}

TEST_F(SaveGameTest, AnAutoSaveWhileAutoSaveIsOffStillCompletes) {
    sg->mAutoSaveOn = 0;
    sg->RequestGame();
    // The 0 returned says that no save was started. The completion still has to come, with 0, or a
    // script waiting for the end of its auto-save would wait for ever.
    EXPECT_EQ(sg->SaveDelayedData(1, 1, DoneFn(), 0), 0);
    EXPECT_TRUE(sg->isIdle());
    Frames(1);
    EXPECT_EQ(results, std::vector<float>{0}) << "the caller hears that the save is over";
    EXPECT_FALSE(nand.Exists("prof1"));
}

TEST_F(SaveGameTest, TablesSavedAndLoadedThroughTheScriptClass) {
    // The script makes a table with one number and puts it in a global, since the save is given
    // the global's name and not the table. A method call passes savegame itself first, so six
    // arguments run from r5 to r10 and three from r5 to r7.
    Load(".function savetables 0\n"
         "    newtable r0\n"
         "    num r1, 12\n"
         "    setf r0, score, r1\n"
         "    setg mytable, r0\n"
         "    getg r2, savegame\n"
         "    getf r3, r2, SaveTableDelayed\n"
         "    move r5, r2\n"
         "    str r6, \"opts\"\n"
         "    bool r7, false\n"
         "    str r8, \"mytable\"\n"
         "    num r9, 1024\n"
         "    num r10, 0\n"
         "    call r3, 5, 6, -1\n"
         "    getf r3, r2, SaveDelayedDataNow\n"
         "    move r5, r2\n"
         "    bool r6, false\n"
         "    getg r7, done\n"
         "    call r3, 5, 3, r11\n"
         "    retv r11\n"
         ".end\n");
    // GetAsBool wants a pointer to a value, so the result of the call is first put in a stack
    // slot.
    EXPECT_TRUE(VM::GetAsBool(&(*VM::GetStack(0) = Call("savetables"))));
    Finish();
    ASSERT_EQ(results, std::vector<float>{0});
    // The file has the 1024 bytes asked for in the script, however little the table holds.
    EXPECT_EQ(nand.Read("opts.dat").size(), 1024u);
    EXPECT_EQ(nand.Read("banner.bin").size(), 61600u);
}

// A profile number or count past what the save's bytes hold is refused with a report, never taken
// wrapped: profile 257 would be profile 1 (its save written over or deleted), a count of 200 one profile.
TEST_F(SaveGameTest, ProfileNumbersAndCountsPastTheirBytesAreRefused) {
    // Each function passes its one argument on as the profile number or count, so a single loop
    // can try them all.
    Load(".function deleteprofile 1\n"
         "    getg r1, savegame\n"
         "    getf r2, r1, DeleteProfile\n"
         "    move r4, r1\n"
         "    move r5, r0\n"
         "    getg r6, done\n"
         "    call r2, 4, 3, r7\n"
         "    retv r7\n"
         ".end\n"
         ".function saveprofile 1\n"
         "    getg r1, savegame\n"
         "    getf r2, r1, SaveDelayedDataNow\n"
         "    move r4, r1\n"
         "    move r5, r0\n"
         "    bool r6, false\n"
         "    getg r7, done\n"
         "    call r2, 4, 4, r8\n"
         "    retv r8\n"
         ".end\n"
         ".function loadprofile 1\n"
         "    getg r1, savegame\n"
         "    getf r2, r1, LoadDelayedDataNow\n"
         "    move r4, r1\n"
         "    move r5, r0\n"
         "    getg r6, done\n"
         "    bool r7, false\n"
         "    call r2, 4, 4, r8\n"
         "    retv r8\n"
         ".end\n"
         ".function createprofiles 1\n"
         "    getg r1, savegame\n"
         "    getf r2, r1, CreateSaveData\n"
         "    move r4, r1\n"
         "    move r5, r0\n"
         "    getg r6, done\n"
         "    call r2, 4, 3, r7\n"
         "    retv r7\n"
         ".end\n");
    struct Case {
        const char* function;
        float value;
    };
    // Cut to a byte, 257 and -255 would both be 1 and 512 would be 0. For the counts, 128 is the
    // first value past what a signed byte holds.
    const Case cases[] = {{"deleteprofile", 257},  {"deleteprofile", -255}, {"saveprofile", 257},
                          {"saveprofile", 512},    {"loadprofile", 257},    {"createprofiles", 128},
                          {"createprofiles", 200}, {"createprofiles", 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.value));
        const unsigned errors = VM::ErrorCount();
        EXPECT_FALSE(VM::GetAsBool(&(*VM::GetStack(0) = Call(c.function, {Num(c.value)}))));
        // Exactly one error is reported for each refusal, and the save game staying idle shows
        // that nothing was started.
        EXPECT_EQ(VM::ErrorCount(), errors + 1);
        EXPECT_TRUE(sg->isIdle());
    }
}

// With the auto flag alone, and no completion, the save starts all the same.
TEST_F(SaveGameTest, ASaveStartedWithOnlyTheAutoFlagRuns) {
    // The last call passes two arguments, savegame and false, where the script in the test of
    // saved tables passes done as a third.
    Load(".function savealone 0\n"
         "    newtable r0\n"
         "    setg mytable, r0\n"
         "    getg r2, savegame\n"
         "    getf r3, r2, SaveTableDelayed\n"
         "    move r5, r2\n"
         "    str r6, \"opts\"\n"
         "    bool r7, false\n"
         "    str r8, \"mytable\"\n"
         "    num r9, 1024\n"
         "    num r10, 0\n"
         "    call r3, 5, 6, -1\n"
         "    getf r3, r2, SaveDelayedDataNow\n"
         "    move r5, r2\n"
         "    bool r6, false\n"
         "    call r3, 5, 2, r11\n"
         "    retv r11\n"
         ".end\n");
    EXPECT_TRUE(VM::GetAsBool(&(*VM::GetStack(0) = Call("savealone"))));
    EXPECT_FALSE(sg->isIdle());
    // No completion was given, so results stays empty and Finish would run to its limit. Being
    // idle is the only sign of the end.
    for (int i = 0; i < 400 && !sg->isIdle(); ++i)
        Frames(1);
    EXPECT_TRUE(sg->isIdle());
    EXPECT_EQ(nand.Read("opts.dat").size(), 1024u);
}

} // namespace

namespace {

TEST_F(SaveGameTest, TheSavingFlagHoldsThroughAFailedWriteAndItsRetry) {
    answers[K("file_busy")] = -1; // the player has not answered yet
    // Three busy answers are just enough to use up the retries, so the write succeeds once the
    // player asks for another try.
    NANDHost_InjectIssueResult(NAND_OP_WRITE, NAND_RESULT_BUSY, 3);
    SaveProfile(*this, sg);
    Frames(60);
    ASSERT_TRUE(Saw("file_busy"));
    EXPECT_TRUE(GameState::isSaving()) << "a reset or HOME must still wait";
    // Action 1 tries again. The caller then hears a single 0, with nothing told of the failure in
    // between.
    sg->DoAction(1);
    Finish();
    EXPECT_EQ(results, std::vector<float>{0});
    EXPECT_FALSE(GameState::isSaving());
    EXPECT_EQ(nand.Read("prof1/game1.dat").size(), kGameRecordSize);
    EXPECT_EQ(nand.Read("prof1/miss1.dat").size(), kMissionRecordSize) << "the retried save's mission record";
    results.clear();
    sg->RequestGame();
    sg->RequestMission();
    ASSERT_EQ(sg->LoadDelayedData(1, DoneFn(), 0), 1);
    Finish();
    EXPECT_EQ(results, std::vector<float>{0}) << "the save reported made loads";
}

TEST_F(SaveGameTest, EmptyTableSlotsAreSkippedWhereverTheTablesStart) {
    Load(".function mk 0\n    newtable r0\n    setg tab, r0\n    ret\n.end\n");
    Call("mk");
    // A size of 0 makes the slot empty. It is requested first, so the save has to get past it to
    // reach "second".
    sg->RequestTable("zero", 0, K("tab"), 0, 0);
    sg->RequestTable("second", 0, K("tab"), 512, 0);
    ASSERT_EQ(sg->SaveDelayedData(0, DoneFn(), 0), 1);
    Finish();
    EXPECT_EQ(results, std::vector<float>{0});
    EXPECT_FALSE(nand.Exists("zero.dat"));
    EXPECT_EQ(nand.Read("second.dat").size(), 512u);
    // The chain is true only if all five requests are accepted, and it stops at the first one
    // refused.
    EXPECT_FALSE(sg->RequestTable("a", 0, 1, 4, 0) && sg->RequestTable("b", 0, 1, 4, 0) &&
                 sg->RequestTable("c", 0, 1, 4, 0) && sg->RequestTable("d", 0, 1, 4, 0) &&
                 sg->RequestTable("e", 0, 1, 4, 0))
        << "a fifth table is refused";
}

} // namespace

namespace {
// With the script failed, each call returns 0 at once and leaves no operation behind, as nobody
// could answer its notices.
TEST_F(SaveGameTest, WithoutItsScriptNothingStartsAndNothingWaits) {
    sg->mScriptReady = 0;
    sg->mScriptFailed = 1;
    sg->RequestGame();
    EXPECT_EQ(sg->LoadDelayedData(1, DoneFn(), 0), 0);
    EXPECT_EQ(sg->SaveDelayedData(1, 1, DoneFn(), 0), 0);
    EXPECT_EQ(sg->CheckTitle(DoneFn()), 0);
    EXPECT_TRUE(GameState::isIdle()) << "the game flow goes on";
}
} // namespace

namespace {

// A save script that fails on a notification without answering it (a damaged disc's script) ends the
// operation as failed, and saving is off: nothing waits for an answer that cannot come.
TEST_F(SaveGameTest, AScriptThatFailsWithoutAnAnswerEndsTheOperation) {
    struct Case {
        const char* what;
        const char* answer; // the code that should give the action in r16
    };
    // The first two cases call doaction with something that is no valid action. In the third the
    // script stops on its own error before it gets that far.
    const Case cases[] = {
        {"an action that is no number", "    nil r16\n"},
        {"an action past the eight", "    num r16, 12\n"},
        {"a call of what is no function", "    getg r14, nosuchfunction\n    call r14, 15, 0, -1\n    nil r16\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        results.clear();
        // The case before has turned saving off, so both flags are put back for the next one.
        sg->mScriptReady = 1;
        sg->mScriptFailed = 0;
        // This script function takes the name of the fixture's message_enter, so the answers table
        // plays no part here.
        Load(std::string(".function message_enter 4\n"
                         "    getg r12, savegame\n"
                         "    getf r13, r12, doaction\n"
                         "    move r15, r12\n") +
             c.answer + "    call r13, 15, 2, -1\n    ret\n.end\n");
        // A banner of 100 bytes has the wrong length, which makes the title check send a notice
        // and so run the failing script.
        nand.Write("banner.bin", std::vector<u8>(100, 0));
        ASSERT_EQ(sg->CheckTitle(DoneFn()), 1);
        Finish(60);
        EXPECT_EQ(results, std::vector<float>{1}) << "the check ends as failed";
        EXPECT_TRUE(sg->isIdle());
        // The save game has just been shown to be idle, so this refusal does not come from a check
        // still running.
        EXPECT_EQ(sg->CheckTitle(DoneFn()), 0) << "saving is off";
    }
}

} // namespace
