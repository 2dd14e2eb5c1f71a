// The save pair over an earlier save: a cut at any step of a save leaves one whole save, the new or
// the earlier; a save refused for lack of room keeps the earlier one; a game record written on a
// retry is followed by its mission record; a game record saved alone leaves the pair loadable.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/os/os.h"
#include "tests/platform/save_fixture.h"
#include "tools/lib/save_writer.h"

namespace save_pair_test {

using SavePairTest = SaveTest;

constexpr u32 kGameId = 1, kMissionId = 2;

// The title's files as they stand (a missing one left out).
using Files = std::map<std::string, std::vector<u8>>;
const char* const kFiles[] = {"prof1/game1.dat", "prof1/gameb1.dat", "prof1/miss1.dat", "banner.bin"};

Files Snapshot(const NandFolder& nand) {
    Files files;
    for (const char* name : kFiles)
        if (nand.Exists(name)) files[name] = nand.Read(name);
    return files;
}

void Restore(const NandFolder& nand, const Files& files) {
    for (const char* name : kFiles) {
        std::error_code ec;
        std::filesystem::remove(nand.Home(name), ec);
        if (files.count(name)) nand.Write(name, files.at(name));
    }
}

// The stores' values, stored into their images.
void SetValues(u32 game, u32 mission) {
    Put(GameState::GetGamePersistence(), kGameId, game);
    Put(GameState::GetMissionPersistence(), kMissionId, mission);
    GameState::StoreGame(0);
    GameState::StoreMission(0);
}

void SaveBoth(SaveTest& t) {
    t.results.clear();
    t.sg->RequestGame();
    t.sg->RequestMission();
    ASSERT_EQ(t.sg->SaveDelayedData(1, 0, t.DoneFn(), 0), 1);
}

// A new start over the same folder (the power back).
void Restart(SaveTest& t) {
    GameState::Destroy();
    t.mc->AbandonForTest();
    NANDHost_ResetFaults();
    NANDHost_SetHold(false);
    NANDHost_SetRoot(t.nand.root.c_str());
    GameState::Create(nullptr, 96, "Zorix", 10);
    t.sg = GameState::GetSaveGame();
    t.sg->mScriptReady = 1;
}

// Both records loaded as the title loads them: the completion's result and the values restored
// (0xFFFFFFFF for none).
struct Loaded {
    float result;
    u32 game, mission;
    bool operator==(const Loaded& o) const { return result == o.result && game == o.game && mission == o.mission; }
};
std::ostream& operator<<(std::ostream& os, const Loaded& l) {
    return os << "{result " << l.result << ", game " << l.game << ", mission " << l.mission << "}";
}

Loaded LoadBoth(SaveTest& t) {
    GameState::FlushGame();
    GameState::FlushMission();
    GameState::ClearImagesForTest();
    t.results.clear();
    t.sg->RequestGame();
    t.sg->RequestMission();
    EXPECT_EQ(t.sg->LoadDelayedData(1, t.DoneFn(), 0), 1);
    t.Finish();
    GameState::RestoreGame(0);
    GameState::RestoreMission(0);
    return {t.results.size() == 1 ? t.results[0] : -1.0f, Get(GameState::GetGamePersistence(), kGameId),
            Get(GameState::GetMissionPersistence(), kMissionId)};
}

// The earlier saves a new save is made over: a pair written before the records carried their
// generation, one save (the pair in the game record's first slot), two (in its second).
enum Earlier { BEFORE_GENERATIONS, ONE_SAVE, TWO_SAVES };

void MakeEarlier(SaveTest& t, Earlier earlier) {
    if (earlier == BEFORE_GENERATIONS) {
        auto record = [](u32 id, u32 size) { return SaveWriter_Record(SaveWriter_Image({{id, {0, 0, 0, 10}}}), size); };
        t.nand.Write("prof1/game1.dat", record(kGameId, kGameRecordSize));
        t.nand.Write("prof1/miss1.dat", record(kMissionId, kMissionRecordSize));
        t.nand.Write("banner.bin", std::vector<u8>(61600, 0));
        return;
    }
    if (earlier == TWO_SAVES) {
        SetValues(9, 9);
        SaveBoth(t);
        t.Finish();
        ASSERT_EQ(t.results, std::vector<float>{0});
    }
    SetValues(10, 10);
    SaveBoth(t);
    t.Finish();
    ASSERT_EQ(t.results, std::vector<float>{0});
}

// A cut at every memory-changing step of a save over an earlier one (each file's make, open, write
// and commit), and at bytes of both records' writes: the next start loads the whole earlier save or
// the whole new one, never neither and never a mix.
TEST_F(SavePairTest, ACutAtAnyStepOfASaveLoadsTheWholeNewOrTheWholeEarlierSave) {
    for (const Earlier earlier : {BEFORE_GENERATIONS, ONE_SAVE, TWO_SAVES}) {
        SCOPED_TRACE(earlier);
        Restart(*this);
        Restore(nand, {});
        MakeEarlier(*this, earlier);
        const Files before = Snapshot(nand);
        const Loaded old{0, 10, 10}, saved{0, 20, 20};
        bool cutBetweenTheRecords = false;
        struct Cut {
            bool atStep;
            u32 at; // the step, or the byte of the next file written
        };
        std::vector<Cut> cuts;
        for (u32 step = 0; step < 40; ++step)
            cuts.push_back({true, step});
        // bytes of the game record, then (past its 2144) of the mission record
        for (u32 byte : {0u, 1100u, 2143u, 2144u, 20000u, 32831u})
            cuts.push_back({false, byte});
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(testing::Message() << (cut.atStep ? "step " : "byte ") << cut.at);
            Restore(nand, before);
            Restart(*this);
            ASSERT_EQ(LoadBoth(*this), old) << "the earlier save loads";
            SetValues(20, 20);
            if (cut.atStep) NANDHost_InjectPowerCutAtStep(cut.at, [] {});
            else NANDHost_InjectPowerCut(cut.at, [] {});
            SaveBoth(*this);
            Finish();
            if (!NANDHost_PowerLost()) {
                // the save ran whole before the step came
                ASSERT_TRUE(cut.atStep);
                EXPECT_EQ(results, std::vector<float>{0});
                Restart(*this);
                EXPECT_EQ(LoadBoth(*this), saved);
                if (cut.atStep) break;
                continue;
            }
            const Files after = Snapshot(nand);
            Restart(*this);
            const Loaded loaded = LoadBoth(*this);
            EXPECT_TRUE(loaded == old || loaded == saved) << loaded;
            // a new game record whole beside the earlier mission record
            for (const char* slot : {"prof1/game1.dat", "prof1/gameb1.dat"})
                if (loaded == old && after.at("prof1/miss1.dat") == before.at("prof1/miss1.dat") && after.count(slot) &&
                    after.at(slot).size() == kGameRecordSize && (!before.count(slot) || after.at(slot) != before.at(slot)))
                    cutBetweenTheRecords = true;
        }
        EXPECT_TRUE(cutBetweenTheRecords) << "a cut fell after the new game record was whole";
    }
}

// A save that finds no room, at its space check or when the memory refuses the mission record (its
// write or its commit), after the game record is written: the caller hears 1, the script is told
// there is no room and the terminal that the earlier save is kept; the earlier save loads, and once
// there is room a save is made and loads.
TEST_F(SavePairTest, ASaveRefusedForLackOfRoomKeepsTheEarlierSave) {
    static std::string reports;
    OSHost_SetReportHook([](const char* text) { reports += text; });
    struct Case {
        const char* what;
        const char* after; // the call of the log after which the memory is full ("" the space check)
        const char* call;
        NANDHostOp op;
        const char* message;
    };
    const Case cases[] = {
        {"the space check", "", "", NAND_OP_ANY, "no_space"},
        {"the mission record's write", "write 2144", "write 32832", NAND_OP_WRITE, "no_system_memory"},
        {"the mission record's commit", "write 32832", "close", NAND_OP_CLOSE, "no_system_memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart(*this);
        Restore(nand, {});
        MakeEarlier(*this, ONE_SAVE);
        SetValues(20, 20);
        reports.clear();
        notices.clear();
        answers[K(c.message)] = 2;
        bool refused = false;
        if (!c.after[0]) {
            NANDHost_SetBudget(2, 64, 8192, 1024);
            refused = true;
        }
        NANDHost_ClearLog();
        NANDHost_SetHold(true);
        SaveBoth(*this);
        for (int i = 0; i < 400 && (!sg->isIdle() || results.empty()); ++i) {
            Frames(1);
            if (!NANDHost_InFlight()) continue;
            const std::string log = NANDHost_Log();
            const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
            if (!refused && c.after[0] && log.find(c.after) != std::string::npos && last == std::string(c.call) + "\n") {
                NANDHost_InjectErrno(c.op, ENOSPC, 1);
                refused = true;
            }
            NANDHost_Release();
        }
        NANDHost_SetHold(false);
        ASSERT_TRUE(refused);
        EXPECT_EQ(results, std::vector<float>{1});
        EXPECT_TRUE(Saw(c.message));
        EXPECT_NE(reports.find("the save memory has no room for it"), std::string::npos) << reports;
        EXPECT_NE(reports.find("any earlier save is kept"), std::string::npos) << reports;
        Restart(*this);
        EXPECT_EQ(LoadBoth(*this), (Loaded{0, 10, 10})) << "the earlier save";
        SetValues(30, 30);
        SaveBoth(*this);
        Finish();
        EXPECT_EQ(results, std::vector<float>{0});
        Restart(*this);
        EXPECT_EQ(LoadBoth(*this), (Loaded{0, 30, 30})) << "a save made once there is room";
    }
    OSHost_SetReportHook(nullptr);
}

// The game record's write fails, the script answers "retry" and the retry writes it: its mission
// record follows, and the save loads, over an earlier one too.
TEST_F(SavePairTest, AGameRecordWrittenOnARetryIsFollowedByItsMissionRecord) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier);
        Restart(*this);
        Restore(nand, {});
        if (earlier) MakeEarlier(*this, ONE_SAVE);
        SetValues(20, 20);
        notices.clear();
        answers[K("file_busy")] = -1; // the player has not answered yet
        NANDHost_InjectIssueResult(NAND_OP_WRITE, NAND_RESULT_BUSY, 3);
        SaveBoth(*this);
        Frames(60);
        ASSERT_TRUE(Saw("file_busy"));
        sg->DoAction(1);
        Finish();
        EXPECT_EQ(results, std::vector<float>{0});
        EXPECT_EQ(nand.Read("prof1/miss1.dat").size(), kMissionRecordSize);
        Restart(*this);
        EXPECT_EQ(LoadBoth(*this), (Loaded{0, 20, 20}));
    }
}

// A save of the game record alone beside a whole pair: the pair loads with the new game record and
// the mission record it stands beside; a later save of both records and a cut between them still
// leave it loadable.
TEST_F(SavePairTest, AGameRecordSavedAloneLeavesThePairLoadable) {
    for (const Earlier earlier : {ONE_SAVE, TWO_SAVES}) {
        SCOPED_TRACE(earlier);
        Restart(*this);
        Restore(nand, {});
        MakeEarlier(*this, earlier);
        SetValues(15, 15);
        results.clear();
        sg->RequestGame();
        ASSERT_EQ(sg->SaveDelayedData(1, 0, DoneFn(), 0), 1);
        Finish();
        ASSERT_EQ(results, std::vector<float>{0});
        Restart(*this);
        ASSERT_EQ(LoadBoth(*this), (Loaded{0, 15, 10}));

        // the game record alone loads as the newest saved
        GameState::FlushGame();
        GameState::ClearImagesForTest();
        results.clear();
        sg->RequestGame();
        ASSERT_EQ(sg->LoadDelayedData(1, DoneFn(), 0), 1);
        Finish();
        EXPECT_EQ(results, std::vector<float>{0});
        GameState::RestoreGame(0);
        EXPECT_EQ(Get(GameState::GetGamePersistence(), kGameId), 15u);

        // a save of both cut after its game record: the pair of the game record saved alone loads
        Restart(*this);
        ASSERT_EQ(LoadBoth(*this), (Loaded{0, 15, 10}));
        SetValues(20, 20);
        NANDHost_InjectPowerCut(2144, [] {});
        SaveBoth(*this);
        Finish();
        ASSERT_TRUE(NANDHost_PowerLost());
        Restart(*this);
        EXPECT_EQ(LoadBoth(*this), (Loaded{0, 15, 10}));
    }
}

// A mission record beside two game records of other saves (files mixed by hand) is reported as a
// damaged save and not loaded.
TEST_F(SavePairTest, AMissionRecordThatNeitherSlotPairsIsReportedDamaged) {
    MakeEarlier(*this, TWO_SAVES);
    const Files two = Snapshot(nand);
    SetValues(11, 11);
    SaveBoth(*this);
    Finish();
    ASSERT_EQ(results, std::vector<float>{0});
    const std::vector<u8> third = nand.Read("prof1/miss1.dat");
    Files mixed = two;
    mixed["prof1/miss1.dat"] = third;
    Restore(nand, mixed);
    static std::string reports;
    OSHost_SetReportHook([](const char* text) { reports += text; });
    reports.clear();
    Restart(*this);
    answers[K("corrupt_file")] = 0;
    const Loaded loaded = LoadBoth(*this);
    OSHost_SetReportHook(nullptr);
    EXPECT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.mission, 0xFFFFFFFFu) << "the mission record is not taken";
    EXPECT_TRUE(Saw("corrupt_file"));
    EXPECT_NE(reports.find("no game record of the mission record's save is there"), std::string::npos) << reports;
}

} // namespace save_pair_test
