// Every kind of damage to every file of the save memory, alone and beside a later whole save, met by a
// start as the title makes it (the saved game, then the kept options, then the banner's check): the
// newest whole save there is loads, the damaged file is named in one line and no other file is called
// damaged, the script is told only when no save loads, and nothing is written before the player chooses.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/os/os.h"
#include "tests/platform/save_fixture.h"

namespace save_damage_test {

using SaveDamageTest = SaveTest;

constexpr u32 kGameId = 1, kMissionId = 2;
constexpr u32 kOptionsSize = 256;

const char* const kFiles[] = {"prof1/game1.dat", "prof1/gameb1.dat", "prof1/miss1.dat", "banner.bin", "options.dat"};
using Files = SaveFiles;

Files Snapshot(const NandFolder& nand) {
    return SnapshotFiles(nand, kFiles);
}

void Restore(const NandFolder& nand, const Files& files) {
    RestoreFiles(nand, kFiles, files);
}

// A new start over the same folder.
void Restart(SaveTest& t) {
    GameState::Destroy();
    t.mc->AbandonForTest();
    NANDHost_ResetFaults();
    NANDHost_SetRoot(t.nand.root.c_str());
    GameState::Create(nullptr, 96, "Zorix", 10);
    t.sg = GameState::GetSaveGame();
    t.sg->mScriptReady = 1;
    t.mc = McMgr_Wii::Get();
}

// Saves both records with these values (the first save writes the banner too).
void Save(SaveTest& t, u32 value) {
    Put(GameState::GetGamePersistence(), kGameId, value);
    Put(GameState::GetMissionPersistence(), kMissionId, value);
    GameState::StoreGame(0);
    GameState::StoreMission(0);
    t.results.clear();
    t.sg->RequestGame();
    t.sg->RequestMission();
    ASSERT_EQ(t.sg->SaveDelayedData(1, 0, t.DoneFn(), 0), 1);
    t.Finish();
    ASSERT_EQ(t.results, std::vector<float>{0});
}

// What a start found: the load's result, the values it brought back (0xFFFFFFFF for none), whether the
// options were taken and what the title check ended with.
struct Start {
    float result;
    u32 game, mission;
    bool options;
    float title;
};

Start StartTheGame(SaveTest& t) {
    GameState::FlushGame();
    GameState::FlushMission();
    GameState::ClearImagesForTest();
    Start s{};
    t.results.clear();
    t.sg->RequestGame();
    t.sg->RequestMission();
    EXPECT_EQ(t.sg->LoadDelayedData(1, t.DoneFn(), 0), 1);
    t.Finish();
    s.result = t.results.size() == 1 ? t.results[0] : -1;
    if (s.result == 0) {
        GameState::RestoreGame(0);
        GameState::RestoreMission(0);
    }
    s.game = Get(GameState::GetGamePersistence(), kGameId);
    s.mission = Get(GameState::GetMissionPersistence(), kMissionId);

    VM::VarType nil{};
    nil.SetNil();
    VM::SetVar(SaveTest::K("opt_saved"), &nil);
    t.results.clear();
    t.sg->RequestTable("options", 0, SaveTest::K("opt_saved"), kOptionsSize, 0);
    EXPECT_EQ(t.sg->LoadDelayedData(t.DoneFn(), 0), 1);
    t.Finish();
    const VM::VarType* options = VM::GetVar(SaveTest::K("opt_saved"));
    s.options = options && VM::IsTable(options);

    t.results.clear();
    EXPECT_EQ(t.sg->CheckTitle(t.DoneFn()), 1);
    t.Finish();
    s.title = t.results.size() == 1 ? t.results[0] : -1;
    return s;
}

// The lines of the save game and the game state.
std::vector<std::string> SaveLines(const std::string& reports) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < reports.size()) {
        size_t end = reports.find('\n', at);
        if (end == std::string::npos) end = reports.size();
        const std::string line = reports.substr(at, end - at);
        if (line.rfind("SaveGame:", 0) == 0 || line.rfind("GameState:", 0) == 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

enum Damage { EMPTIED, DELETED, CUT, A_BYTE, UNREADABLE };
const char* const kDamage[] = {"emptied", "deleted", "cut", "a byte changed", "unreadable"};

// What the start loads: the newest whole save (the profile's values 10), no save (1: the title says it
// is damaged, or cannot be read), none at all (2).
enum Loads { NEWEST, DAMAGED, NOTHING };
struct Expect {
    Loads loads;
    const char* said; // the one line's words after the file's name ("" nothing is said)
};

struct Row {
    const char* file;
    int saves;       // the saves made before the damage: 1, 2 (game records in both slots) or 3
    bool later;      // the damaged file is of an earlier save beside a later whole one
    Expect expect[5]; // by Damage
};

void Spoil(const NandFolder& nand, const char* file, Damage d) {
    std::vector<u8> bytes = nand.Read(file);
    const bool banner = std::string(file) == "banner.bin";
    switch (d) {
    case EMPTIED: nand.Write(file, {}); break;
    case DELETED: std::filesystem::remove(nand.Home(file)); break;
    case CUT: bytes.pop_back(), nand.Write(file, bytes); break;
    case A_BYTE: bytes[banner ? 8 : 100] ^= 0x10, nand.Write(file, bytes); break;
    case UNREADABLE: NANDHost_InjectReadErrno(std::filesystem::path(file).filename().c_str(), EACCES, -1); break;
    }
}

TEST_F(SaveDamageTest, EachStartLoadsTheNewestWholeSaveAndNamesTheDamagedFileOnce) {
    Load(".function mk 0\n"
         "    newtable r0\n"
         "    num r1, 0.5\n"
         "    setf r0, music, r1\n"
         "    setg opt_saved, r0\n"
         "    ret\n"
         ".end\n");
    // the saves: one (game1 + miss1), two (gameb1 + miss1 the later, game1 the earlier) and three
    // (game1 + miss1 the later, gameb1 the earlier); the newest always holds 10
    Files made[4];
    for (int saves = 1; saves <= 3; ++saves) {
        Restore(nand, {});
        Restart(*this);
        for (int i = saves; i >= 1; --i)
            Save(*this, 11 - i);
        Call("mk");
        results.clear();
        sg->RequestTable("options", 0, K("opt_saved"), kOptionsSize, 0);
        ASSERT_EQ(sg->SaveDelayedData(0, DoneFn(), 0), 1);
        Finish();
        ASSERT_EQ(results, std::vector<float>{0});
        made[saves] = Snapshot(nand);
        ASSERT_EQ(made[saves].count("prof1/gameb1.dat"), saves > 1 ? 1u : 0u);
    }

    const Expect loads{NEWEST, ""};
    const Row rows[] = {
        {"prof1/game1.dat",
         1,
         false,
         {{DAMAGED, "is empty beside prof1/miss1.dat"},
          {DAMAGED, "is missing beside prof1/miss1.dat"},
          {DAMAGED, "cannot be read whole (cut short): it is damaged; it is not loaded"},
          {DAMAGED, "does not match its checksum: it is damaged; it is not loaded"},
          {DAMAGED, "cannot be read (the reason is above)"}}},
        {"prof1/game1.dat",
         2,
         true,
         {{NEWEST, "the game record of an earlier save, is empty; the later save beside it"},
          {NEWEST, "the game record of an earlier save, is missing; the later save beside it"},
          {NEWEST,
           "the game record of an earlier save, cannot be read whole (cut short): it is damaged; the later"},
          {NEWEST,
           "the game record of an earlier save, does not match its checksum: it is damaged; the later"},
          {NEWEST, "the game record of an earlier save, cannot be read (the reason is above); the later"}}},
        {"prof1/gameb1.dat",
         2,
         false,
         {{DAMAGED, "is empty beside prof1/miss1.dat"},
          {DAMAGED, "is missing beside prof1/miss1.dat"},
          {DAMAGED, "cannot be read whole (cut short): it is damaged; it is not loaded"},
          {DAMAGED, "does not match its checksum: it is damaged; it is not loaded"},
          {DAMAGED, "cannot be read (the reason is above)"}}},
        // (an empty or missing second slot is what a save cut short leaves: it held no whole save)
        {"prof1/gameb1.dat",
         3,
         true,
         {loads,
          loads,
          {NEWEST,
           "the game record of an earlier save, cannot be read whole (cut short): it is damaged; the later"},
          {NEWEST,
           "the game record of an earlier save, does not match its checksum: it is damaged; the later"},
          {NEWEST, "the game record of an earlier save, cannot be read (the reason is above); the later"}}},
        // (the first save's game record without its mission record is that save cut short)
        {"prof1/miss1.dat",
         1,
         false,
         {{NOTHING, "is empty: the first save was cut short; there is no saved game"},
          {NOTHING, "is missing: the first save was cut short; there is no saved game"},
          {DAMAGED, "cannot be read whole (cut short): it is damaged; it is not loaded"},
          {DAMAGED, "does not match its checksum: it is damaged; it is not loaded"},
          {DAMAGED, "cannot be read (the reason is above)"}}},
        {"prof1/miss1.dat",
         2,
         false,
         {{DAMAGED, "is empty beside prof1/gameb1.dat of a later save"},
          {DAMAGED, "is missing beside prof1/gameb1.dat of a later save"},
          {DAMAGED, "cannot be read whole (cut short): it is damaged; it is not loaded"},
          {DAMAGED, "does not match its checksum: it is damaged; it is not loaded"},
          {DAMAGED, "cannot be read (the reason is above)"}}},
        // (the third save's game record is in the first slot again)
        {"prof1/miss1.dat",
         3,
         false,
         {{DAMAGED, "is empty beside prof1/game1.dat of a later save"},
          {DAMAGED, "is missing beside prof1/game1.dat of a later save"},
          {DAMAGED, "cannot be read whole (cut short): it is damaged; it is not loaded"},
          {DAMAGED, "does not match its checksum: it is damaged; it is not loaded"},
          {DAMAGED, "cannot be read (the reason is above)"}}},
        {"banner.bin",
         1,
         false,
         {{NEWEST, "is 0 bytes, not 61600: it is damaged"},
          {NEWEST, "is missing"},
          {NEWEST, "is 61599 bytes, not 61600: it is damaged"},
          {NEWEST, "does not hold the game's banner: it is damaged"},
          {NEWEST, "cannot be read (the reason is above); it is not checked"}}},
        {"banner.bin",
         2,
         false,
         {{NEWEST, "is 0 bytes, not 61600: it is damaged"},
          {NEWEST, "is missing"},
          {NEWEST, "is 61599 bytes, not 61600: it is damaged"},
          {NEWEST, "does not hold the game's banner: it is damaged"},
          {NEWEST, "cannot be read (the reason is above); it is not checked"}}},
        // (no options file is options never kept)
        {"options.dat",
         1,
         false,
         {{NEWEST, "is empty: it is damaged; it is not loaded"},
          loads,
          {NEWEST, "cannot be read whole (cut short): it is damaged; it is not loaded"},
          {NEWEST, "does not match its check: it is damaged; it is not loaded"},
          {NEWEST, "cannot be read (the reason is above); it is not loaded"}}},
        {"options.dat",
         2,
         false,
         {{NEWEST, "is empty: it is damaged; it is not loaded"},
          loads,
          {NEWEST, "cannot be read whole (cut short): it is damaged; it is not loaded"},
          {NEWEST, "does not match its check: it is damaged; it is not loaded"},
          {NEWEST, "cannot be read (the reason is above); it is not loaded"}}},
    };
    // the player's answer to every failure the script is told of: give up, as the sample's script does
    for (const char* failure : {"corrupt_file", "corrupt_memory", "file_busy", "unreadable_file"})
        answers[K(failure)] = 2;
    std::string table;
    for (const Row& row : rows)
        for (const enum Damage d : {EMPTIED, DELETED, CUT, A_BYTE, UNREADABLE}) {
            const Expect& e = row.expect[d];
            SCOPED_TRACE(testing::Message() << row.file << " " << kDamage[d] << ", " << row.saves << " saves");
            Restore(nand, made[row.saves]);
            Restart(*this);
            Spoil(nand, row.file, d);
            const Files before = Snapshot(nand);
            static std::string reports;
            reports.clear();
            OSHost_SetReportHook([](const char* text) { reports += text; });
            notices.clear();
            const Start s = StartTheGame(*this);
            OSHost_SetReportHook(nullptr);
            const std::vector<std::string> lines = SaveLines(reports);
            std::string all;
            for (const std::string& l : lines)
                all += l + "\n";

            if (e.loads == NEWEST) {
                EXPECT_EQ(s.result, 0) << all;
                EXPECT_EQ(s.game, 10u);
                EXPECT_EQ(s.mission, 10u);
            } else {
                EXPECT_EQ(s.result, e.loads == DAMAGED ? 1 : 2) << all;
                EXPECT_EQ(s.game, 0xFFFFFFFFu) << "nothing of it is taken";
                EXPECT_EQ(s.mission, 0xFFFFFFFFu);
                if (e.loads == DAMAGED) {
                    EXPECT_TRUE(Saw(d == UNREADABLE ? "unreadable_file" : "corrupt_file")) << "the title says so";
                }
            }
            EXPECT_EQ(s.options, std::string(row.file) != "options.dat");
            // the banner's check: whole (0), gone (2), or damaged or unreadable and not written again (1)
            const bool banner = std::string(row.file) == "banner.bin";
            EXPECT_EQ(s.title, !banner ? 0 : d == DELETED ? 2 : 1);
            // one line, naming the file and what is wrong with it; no other file is called damaged
            if (*e.said) {
                EXPECT_EQ(lines.size(), 1u) << all;
                const std::string words = row.file + std::string(e.said[0] == 't' ? ", " : " ") + e.said;
                EXPECT_TRUE(!lines.empty() && lines[0].find(words) != std::string::npos) << all;
            } else {
                EXPECT_TRUE(lines.empty()) << all;
            }
            EXPECT_TRUE(Snapshot(nand) == before) << "nothing is written before the player chooses";
            table += std::string("[ table    ] ") + row.file + " " + kDamage[d] + (row.later ? " beside a later save" : "") +
                     ": " + (s.result == 0 ? "loads" : s.result == 1 ? "not loaded" : "no save") + "; " +
                     (lines.empty() ? "nothing said\n" : all);
            // (each row's outcome, printed below: the table of what loads and what is said)
        }
    std::printf("%s", table.c_str());
}

} // namespace save_damage_test
