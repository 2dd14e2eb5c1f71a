// The save pair over an earlier save: a cut at any step of a save leaves one whole save, the new or
// the earlier; a save refused for lack of room keeps the earlier one; a game record written on a
// retry is followed by its mission record; a game record saved alone leaves the pair loadable.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <functional>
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
using Files = SaveFiles;
const char* const kFiles[] = {"prof1/game1.dat", "prof1/gameb1.dat", "prof1/miss1.dat", "banner.bin"};

Files Snapshot(const NandFolder& nand) {
    return SnapshotFiles(nand, kFiles);
}

void Restore(const NandFolder& nand, const Files& files) {
    RestoreFiles(nand, kFiles, files);
}

// The stores' values, stored into their images.
void SetValues(u32 game, u32 mission) {
    Put(GameState::GetGamePersistence(), kGameId, game);
    Put(GameState::GetMissionPersistence(), kMissionId, mission);
    GameState::StoreGame(0);
    GameState::StoreMission(0);
}

// Starts a save of the profile's game record and (or not) its mission record.
void StartSave(SaveTest& t, int profile, bool withMission) {
    t.results.clear();
    t.sg->RequestGame();
    if (withMission) t.sg->RequestMission();
    ASSERT_EQ(t.sg->SaveDelayedData(profile, 0, t.DoneFn(), 0), 1);
}

void SaveBoth(SaveTest& t) {
    StartSave(t, 1, true);
}

// Saves both records with the memory held: each call waits until `look` has seen the log so far and
// the call in flight (its last line).
void SaveBothACallAtATime(SaveTest& t, const std::function<void(const std::string& log, const std::string& last)>& look) {
    NANDHost_ClearLog();
    NANDHost_SetHold(true);
    SaveBoth(t);
    for (int i = 0; i < 400 && (!t.sg->isIdle() || t.results.empty()); ++i) {
        t.Frames(1);
        if (!NANDHost_InFlight()) continue;
        const std::string log = NANDHost_Log();
        look(log, log.substr(log.rfind('\n', log.size() - 2) + 1));
        NANDHost_Release();
    }
    NANDHost_SetHold(false);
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

// The game record loaded alone, as a script asks for it: the result and the value (0xFFFFFFFF for none).
std::pair<float, u32> LoadGameAlone(SaveTest& t) {
    GameState::FlushGame();
    GameState::ClearImagesForTest();
    t.results.clear();
    t.sg->RequestGame();
    EXPECT_EQ(t.sg->LoadDelayedData(1, t.DoneFn(), 0), 1);
    t.Finish();
    GameState::RestoreGame(0);
    return {t.results.size() == 1 ? t.results[0] : -1.0f, Get(GameState::GetGamePersistence(), kGameId)};
}

std::string gReports;
void CollectReports() {
    gReports.clear();
    OSHost_SetReportHook([](const char* text) { gReports += text; });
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
        SaveBothACallAtATime(*this, [&](const std::string& log, const std::string& last) {
            if (!refused && c.after[0] && log.find(c.after) != std::string::npos && last == std::string(c.call) + "\n") {
                NANDHost_InjectErrno(c.op, ENOSPC, 1);
                refused = true;
            }
        });
        ASSERT_TRUE(refused);
        EXPECT_EQ(results, std::vector<float>{1});
        EXPECT_TRUE(Saw(c.message));
        EXPECT_NE(reports.find("the save memory has no room for it"), std::string::npos) << reports;
        EXPECT_NE(reports.find("any earlier save is kept"), std::string::npos) << reports;
        // a write the memory had no room for is said as such, not with the space check's figures
        if (c.after[0]) {
            EXPECT_NE(reports.find("no room left at the write of prof1/miss1.dat"), std::string::npos) << reports;
            EXPECT_EQ(reports.find("it needs"), std::string::npos) << reports;
        }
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

// A save over an earlier save that this run knows nothing of: (a) in a start that did not load it,
// (b) after another profile's save in the same run, (c) of the game record alone with no load first.
// The pair on the memory is read before the first write: a cut at every step that changes the memory
// leaves a start that loads the newest whole save, the earlier or the new, never a mix.
TEST_F(SavePairTest, ACutAtEachStepOfASaveTheRunKnowsNothingOfLoadsTheNewestWholeSave) {
    enum Kind { NO_LOAD_FIRST, AFTER_ANOTHER_PROFILE, GAME_ALONE };
    const char* const names[] = {"no load first", "after another profile's save", "the game record alone"};
    for (const Earlier earlier : {ONE_SAVE, TWO_SAVES})
        for (const Kind kind : {NO_LOAD_FIRST, AFTER_ANOTHER_PROFILE, GAME_ALONE}) {
            SCOPED_TRACE(testing::Message() << names[kind] << ", earlier " << earlier);
            Restart(*this);
            Restore(nand, {});
            std::filesystem::remove_all(nand.Home("prof2"));
            MakeEarlier(*this, earlier);
            const Files before = Snapshot(nand);
            const Loaded old{0, 10, 10}, saved{0, 20, kind == GAME_ALONE ? 10u : 20u};
            int cuts = 0, whole = 0;
            for (u32 step = 0; step < 40; ++step) {
                SCOPED_TRACE(testing::Message() << "step " << step);
                Restore(nand, before);
                Restart(*this);
                if (kind == AFTER_ANOTHER_PROFILE) {
                    ASSERT_EQ(LoadBoth(*this), old);
                    SetValues(30, 30);
                    StartSave(*this, 2, true);
                    Finish();
                    ASSERT_EQ(results, std::vector<float>{0}) << "profile 2's save";
                }
                SetValues(20, 20);
                NANDHost_InjectPowerCutAtStep(step, [] {});
                StartSave(*this, 1, kind != GAME_ALONE);
                Finish();
                const bool cut = NANDHost_PowerLost();
                const Files after = Snapshot(nand);
                Restart(*this);
                // the new save is whole once its last record is committed
                bool newWhole = !cut;
                if (kind == GAME_ALONE) {
                    for (const char* slot : {"prof1/game1.dat", "prof1/gameb1.dat"})
                        newWhole |= after.count(slot) && (!before.count(slot) || after.at(slot) != before.at(slot));
                } else {
                    newWhole |= after.at("prof1/miss1.dat") != before.at("prof1/miss1.dat");
                }
                const Loaded loaded = LoadBoth(*this);
                EXPECT_EQ(loaded, newWhole ? saved : old);
                if (!cut) {
                    EXPECT_EQ(results, std::vector<float>{0});
                    break;
                }
                ++cuts;
                whole += loaded == old || loaded == saved;
            }
            EXPECT_GE(cuts, kind == GAME_ALONE ? 4 : 8) << "every step was cut";
            std::printf("[ figures  ] %s, earlier %d: %d of %d cuts leave a start with a whole save\n", names[kind],
                        int(earlier), whole, cuts);
        }
}

// Saves A and B in one run (the game record's two slots), then C in a run that loaded nothing: C's
// generation is above both, so the pair and the game record loaded alone are C's.
TEST_F(SavePairTest, AGameRecordLoadedAloneIsTheNewestSaved) {
    SetValues(1, 1);
    SaveBoth(*this);
    Finish();
    SetValues(2, 2);
    SaveBoth(*this);
    Finish();
    Restart(*this);
    SetValues(3, 3);
    SaveBoth(*this);
    Finish();
    ASSERT_EQ(results, std::vector<float>{0});
    Restart(*this);
    EXPECT_EQ(LoadBoth(*this), (Loaded{0, 3, 3}));
    Restart(*this);
    EXPECT_EQ(LoadGameAlone(*this), (std::pair<float, u32>{0, 3}));
}

// A damaged leftover in the first slot beside the whole pair in the second: the pair loads (one line
// names the leftover), the game record alone is the pair's, and the next save, cut or whole, writes
// the first slot and never the only whole pair.
TEST_F(SavePairTest, ADamagedLeftoverInTheFirstSlotLoadsThePairBesideItAndIsTheSlotSavedOver) {
    MakeEarlier(*this, TWO_SAVES);
    std::vector<u8> leftover = nand.Read("prof1/game1.dat");
    leftover[700] ^= 0x5A;
    nand.Write("prof1/game1.dat", leftover);
    const std::vector<u8> pair = nand.Read("prof1/gameb1.dat");
    CollectReports();
    Restart(*this);
    notices.clear();
    EXPECT_EQ(LoadBoth(*this), (Loaded{0, 10, 10}));
    EXPECT_FALSE(Saw("corrupt_file"));
    EXPECT_NE(gReports.find("SaveGame: prof1/game1.dat, the game record of an earlier save, does not match its "
                            "checksum: it is damaged; the later save beside it (prof1/gameb1.dat, prof1/miss1.dat) is "
                            "loaded\n"),
              std::string::npos)
        << gReports;
    EXPECT_EQ(gReports.find("GameState:"), std::string::npos) << "said once" << gReports;
    Restart(*this);
    EXPECT_EQ(LoadGameAlone(*this), (std::pair<float, u32>{0, 10}));

    Restart(*this);
    SetValues(20, 20);
    NANDHost_InjectPowerCut(2144, [] {}); // after the game record, before the mission record
    SaveBoth(*this);
    Finish();
    ASSERT_TRUE(NANDHost_PowerLost());
    EXPECT_EQ(nand.Read("prof1/gameb1.dat"), pair);
    Restart(*this);
    EXPECT_EQ(LoadBoth(*this), (Loaded{0, 10, 10}));
    SetValues(20, 20);
    SaveBoth(*this);
    Finish();
    EXPECT_EQ(results, std::vector<float>{0});
    EXPECT_EQ(nand.Read("prof1/gameb1.dat"), pair);
    Restart(*this);
    EXPECT_EQ(LoadBoth(*this), (Loaded{0, 20, 20}));
    OSHost_SetReportHook(nullptr);
}

// A busy memory (past the file manager's three tries) at a save's existence check of the banner or of
// the profile's folder: the script is told "file_busy"; a retry makes the save, giving up ends it as
// failed with nothing written. Never a save reported made with nothing written.
TEST_F(SavePairTest, ABusyAnswerAtAnExistenceCheckIsAFailureTheScriptIsToldAndARetryMakesTheSave) {
    for (const char* checked : {"banner.bin", "prof1"})
        for (const int answer : {1, 2}) {
            SCOPED_TRACE(testing::Message() << checked << ", action " << answer);
            Restart(*this);
            Restore(nand, {});
            MakeEarlier(*this, ONE_SAVE);
            const Files before = Snapshot(nand);
            SetValues(20, 20);
            notices.clear();
            answers[K("file_busy")] = answer;
            bool busy = false;
            SaveBothACallAtATime(*this, [&](const std::string&, const std::string& last) {
                const bool check = last.rfind("status ", 0) == 0 &&
                                   last.find(std::string("/") + checked + "\n") != std::string::npos;
                if (!busy && check) {
                    NANDHost_InjectResult(NAND_OP_STATUS, NAND_RESULT_BUSY, 3);
                    busy = true;
                }
            });
            ASSERT_TRUE(busy) << NANDHost_Log();
            EXPECT_TRUE(Saw("file_busy"));
            answers.erase(K("file_busy"));
            if (answer == 1) {
                EXPECT_EQ(results, std::vector<float>{0});
                Restart(*this);
                EXPECT_EQ(LoadBoth(*this), (Loaded{0, 20, 20}));
            } else {
                EXPECT_EQ(results, std::vector<float>{1});
                EXPECT_TRUE(Snapshot(nand) == before) << "nothing written";
            }
        }
}

// A record the memory will not give (permission denied, an I/O error, a symlink loop) is said to be
// unreadable, with the host's reason, and not damaged; the profile is not saved over in this run,
// by a save after the load (the fault gone by then) or by a save that reads the pair itself. The
// earlier save's game record beside the later pair leaves that pair to load.
TEST_F(SavePairTest, ARecordTheMemoryWillNotReadIsNotDamagedAndIsNotSavedOver) {
    struct Case {
        const char* file;
        int err; // 0: the file a symlink loop
        const char* reason;
    };
    const Case cases[] = {
        {"game1.dat", EACCES, "Permission denied"},
        {"miss1.dat", EIO, "Input/output error"},
        {"gameb1.dat", EIO, "Input/output error"},
        {"game1.dat", 0, "it is a symlink loop"},
    };
    CollectReports();
    for (const Case& c : cases)
        for (const bool loadFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.file << " " << c.reason << (loadFirst ? ", loaded first" : ""));
            Restart(*this);
            Restore(nand, {});
            MakeEarlier(*this, TWO_SAVES);
            const std::string path = std::string("prof1/") + c.file;
            if (!c.err) {
                std::filesystem::remove(nand.Home(path));
                std::filesystem::create_symlink(c.file, nand.Home(path));
            }
            const Files before = Snapshot(nand);
            Restart(*this);
            gReports.clear();
            notices.clear();
            if (c.err) NANDHost_InjectReadErrno(c.file, c.err, -1);
            if (loadFirst) {
                const bool earlier = std::string(c.file) == "game1.dat";
                const Loaded loaded = LoadBoth(*this);
                if (earlier) {
                    EXPECT_EQ(loaded, (Loaded{0, 10, 10})) << "the later pair";
                    EXPECT_NE(gReports.find(path + ", the game record of an earlier save, cannot be read"),
                              std::string::npos)
                        << gReports;
                } else {
                    EXPECT_EQ(loaded.result, 1);
                    EXPECT_TRUE(Saw("unreadable_file"));
                    EXPECT_NE(gReports.find(path + " cannot be read"), std::string::npos) << gReports;
                }
                EXPECT_NE(gReports.find("profile 1 is not saved over in this run"), std::string::npos) << gReports;
                NANDHost_ResetFaults();
            }
            SetValues(20, 20);
            SaveBoth(*this);
            Finish();
            EXPECT_EQ(results, std::vector<float>{1});
            EXPECT_TRUE(Saw("unreadable_file"));
            EXPECT_FALSE(Saw("corrupt_file"));
            EXPECT_NE(gReports.find(c.reason), std::string::npos) << gReports;
            EXPECT_NE(gReports.find("the save of profile 1 is not made"), std::string::npos) << gReports;
            EXPECT_EQ(gReports.find("damaged"), std::string::npos) << gReports;
            EXPECT_EQ(gReports.find("empty or missing"), std::string::npos) << gReports;
            EXPECT_TRUE(Snapshot(nand) == before) << "the saved records are left as they are";
        }
    OSHost_SetReportHook(nullptr);
}

// The first save cut between its records (the game record whole, no mission record): nothing was
// saved before it, so the next start finds no save, and is not told of a damaged one.
TEST_F(SavePairTest, AFirstSaveCutBetweenItsRecordsIsNoSave) {
    CollectReports();
    SetValues(20, 20);
    NANDHost_InjectPowerCut(2144, [] {});
    SaveBoth(*this);
    Finish();
    const bool cut = NANDHost_PowerLost();
    Restart(*this);
    ASSERT_TRUE(cut);
    ASSERT_EQ(nand.Read("prof1/game1.dat").size(), kGameRecordSize);
    ASSERT_TRUE(nand.Read("prof1/miss1.dat").empty()) << "made, never written";
    notices.clear();
    gReports.clear();
    EXPECT_EQ(LoadBoth(*this).result, 2);
    EXPECT_FALSE(Saw("corrupt_file"));
    EXPECT_EQ(gReports.find("damaged"), std::string::npos) << gReports;
    SetValues(30, 30);
    SaveBoth(*this);
    Finish();
    Restart(*this);
    EXPECT_EQ(LoadBoth(*this), (Loaded{0, 30, 30}));
    OSHost_SetReportHook(nullptr);
}

// A save of two missions (game records in both slots) whose mission record is then emptied or deleted is a
// damaged save, named as one and left as it is; the game record loaded alone with the first slot's emptied or
// deleted is the second slot's.
TEST_F(SavePairTest, ARecordLostBesideALaterSavesGameRecordIsNotNoSave) {
    MakeEarlier(*this, TWO_SAVES);
    const Files saved = Snapshot(nand);
    ASSERT_EQ(saved.count("prof1/gameb1.dat"), 1u);
    for (const char* file : {"prof1/miss1.dat", "prof1/game1.dat"})
        for (const bool deleted : {false, true}) {
            SCOPED_TRACE(std::string(file) + (deleted ? " deleted" : " emptied"));
            Restore(nand, saved);
            if (deleted) std::filesystem::remove(nand.Home(file));
            else nand.Write(file, {});
            const Files lost = Snapshot(nand);
            Restart(*this);
            notices.clear();
            if (file[6] == 'm') {
                EXPECT_EQ(LoadBoth(*this).result, 1);
                EXPECT_TRUE(Saw("corrupt_file"));
            } else {
                EXPECT_EQ(LoadGameAlone(*this), (std::pair<float, u32>{0, 10}));
            }
            EXPECT_EQ(Snapshot(nand), lost);
        }
}

} // namespace save_pair_test
