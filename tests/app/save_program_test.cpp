// Saving as a player meets it: the first mission played to its end saves the game, the next run's
// title offers to continue it and the continued game knows the mission is done; a damaged or cut save
// is reported and a new game starts; a save cut by a power loss leaves the earlier save loadable; a
// save into a read-only folder is shown as failed and play goes on; the options are kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/endian.h"
#include "game/mission_mgr.h"
#include "platform/persistence_mgr.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/saved_game.h"
#include "tools/lib/save_writer.h"

namespace {

namespace fs = std::filesystem;

// Through the warning pages and the logo; A on the title at 1300 (continue or a new game), then
// the hero runs east to the goal.
// A frame shortly after the first mission's save.
constexpr const char* kNoticeFrame = "2500";

std::string InputScript(const char* name, bool runToGoal) {
    const std::string path = ProgramTempPath(name);
    std::ofstream out(path);
    out << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n";
    out << "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n";
    // east to the goal, opening the door across the way on the run
    if (runToGoal) out << "1700 stick 0 1\n1900 press btn_a\n1902 release btn_a\n2300 stick 0 0\n";
    return path;
}

ProgramRun Play(const std::string& nand, const std::string& input, int frames, const std::string& png) {
    return ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                           std::to_string(frames), "--input", input, "--nand", nand, "--screenshot", png,
                           "--verbose"});
}

// The save notices' orange text in the rows.
int NoticeText(const Picture& p, u32 y0, u32 y1) {
    return p.Count(0, y0, p.w, y1,
                   [](int r, int g, int b) { return r > 200 && g > 80 && g < 150 && b > 40 && b < 110; });
}

bool IsWhiteBorder(int r, int g, int b) {
    return r > 200 && g > 200 && b > 200;
}

bool Has(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

TEST(SaveProgram, TheFirstMissionSavesTheNextRunContinuesAndADamagedSaveStartsANewGame) {
    NandFolder nand;
    const std::string toGoal = InputScript("save_goal.txt", true), toTitle = InputScript("save_title.txt", false);

    // 1: an empty memory; the mission ends and the game saves (the next mission follows); the next
    // run's title offers to continue
    ProgramRun r = Play(nand.root, toGoal, 2300, ProgramTempPath("save_next.png"));
    unlink(ProgramTempPath("save_next.png").c_str());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "title: run -> title: end to new game")) << r.err;
    EXPECT_EQ(nand.Read("prof1/game1.dat").size(), kGameRecordSize);
    EXPECT_EQ(nand.Read("prof1/miss1.dat").size(), kMissionRecordSize);
    EXPECT_EQ(nand.Read("banner.bin").size(), 61600u);
    // (one run: the title before A, then the continued game)
    const std::string titlePng = ProgramTempPath("save_title.png"), gamePng = ProgramTempPath("save_game.png");
    r = ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames", "1750",
                        "--input", toTitle, "--nand", nand.root, "--screenshot-at", "1250:" + titlePng,
                        "--screenshot", gamePng, "--verbose"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Picture title = ReadPicture(titlePng);
    ASSERT_EQ(title.w, 640u);
    EXPECT_GT(GreenText(title, 325, 350), 200) << "the title offers to continue";

    // 2: the same memory; A continues, and the game shows the mission done
    EXPECT_TRUE(Has(r.err, "title: run -> title: end to load game")) << r.err;
    Picture game = ReadPicture(gamePng);
    ASSERT_EQ(game.w, 640u);
    EXPECT_GT(GreenText(game, 110, 160), 150) << "missions done and lives on the continued game, below its lines";

    // 3: a banner cut short, gone, zeroed or with one byte of its picture changed beside a whole save
    // is reported and written again at the title
    enum Damage { CUT, GONE, ZEROED, PICTURE };
    for (const Damage damage : {CUT, GONE, ZEROED, PICTURE}) {
        SCOPED_TRACE(damage);
        const std::vector<u8> whole = nand.Read("banner.bin");
        std::vector<u8> bad = whole;
        if (damage == CUT) bad.resize(1000);
        if (damage == ZEROED) bad.assign(whole.size(), 0);
        if (damage == PICTURE) bad[10000] ^= 0x01;
        if (damage == GONE) std::filesystem::remove(nand.Home("banner.bin"));
        else nand.Write("banner.bin", bad);
        r = Play(nand.root, toTitle, 1250, ProgramTempPath("save_banner.png"));
        unlink(ProgramTempPath("save_banner.png").c_str());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (damage == CUT) {
            EXPECT_TRUE(Has(r.err, "banner.bin is 1000 bytes, not 61600")) << r.err;
        }
        if (damage == ZEROED || damage == PICTURE) {
            EXPECT_TRUE(Has(r.err, "banner.bin does not hold the game's banner")) << r.err;
        }
        EXPECT_TRUE(Has(r.err, "banner.bin is written again")) << r.err;
        EXPECT_EQ(nand.Read("banner.bin"), whole);
    }

    // 4: a damaged save is reported on the terminal, naming the file, and on screen; A starts a new
    // game, and the files are left as they are. Bytes changed, cut short, emptied or deleted beside the
    // other record (a lost save, not "no save"), a folder in the file's place.
    const std::vector<u8> good = nand.Read("prof1/game1.dat"), goodMission = nand.Read("prof1/miss1.dat");
    std::vector<u8> altered = good;
    altered[700] ^= 0x5A;
    const std::vector<u8> cut(good.begin(), good.begin() + 900), empty;
    // the same game record as a later save's (generation 2): its mission record once stood beside it
    std::vector<u8> later = good;
    WriteBE32(&later[36 + kGameImageSize], 2);
    SaveWriter_Reseal(later);
    struct Row {
        const char* name;
        const char* file;
        const std::vector<u8>* bytes; // null: a folder
        const char* said;
        bool gone = false;                       // the file deleted
        const std::vector<u8>* game = nullptr;   // the first slot's game record (null: the whole one)
        const std::vector<u8>* second = nullptr; // a later save's game record in the second slot
    };
    // (the first save's game record without its mission record is that save cut short: below)
    const Row rows[] = {
        {"altered", "prof1/game1.dat", &altered, "prof1/game1.dat does not match its checksum: it is damaged"},
        {"cut", "prof1/game1.dat", &cut, "prof1/game1.dat"},
        {"game emptied", "prof1/game1.dat", &empty, "prof1/game1.dat is empty beside prof1/miss1.dat"},
        {"mission emptied", "prof1/miss1.dat", &empty, "prof1/miss1.dat is empty beside the whole game record prof1/game1",
         false, &later},
        {"game a folder", "prof1/game1.dat", nullptr, "prof1/game1.dat: it is a folder, not a file"},
        {"mission a folder", "prof1/miss1.dat", nullptr, "prof1/miss1.dat: it is a folder, not a file"},
        // a save of two missions (its game record in the second slot) whose mission record is lost
        {"second save's mission emptied", "prof1/miss1.dat", &empty, "prof1/miss1.dat is empty beside prof1/gameb1.dat of a later save",
         false, nullptr, &later},
        {"second save's mission deleted", "prof1/miss1.dat", nullptr, "prof1/miss1.dat is missing beside prof1/gameb1.dat of a later save", true,
         nullptr, &later},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<u8>& game = row.game ? *row.game : good;
        nand.Write("prof1/game1.dat", game);
        if (row.second) nand.Write("prof1/gameb1.dat", *row.second);
        fs::remove_all(nand.Home(row.file));
        if (!row.gone && row.bytes) nand.Write(row.file, *row.bytes);
        if (!row.gone && !row.bytes) fs::create_directories(nand.Home(row.file));
        const std::vector<u8> second = nand.Read("prof1/gameb1.dat");
        const std::string badPng = ProgramTempPath("save_bad.png");
        r = ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames", "1400",
                            "--input", toTitle, "--nand", nand.root, "--screenshot-at", "1200:" + badPng,
                            "--verbose"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Picture shot = ReadPicture(badPng);
        ASSERT_EQ(shot.w, 640u);
        EXPECT_GT(NoticeText(shot, 335, 365), 150)
            << "the title tells the player (damaged; a folder in the file's place: unreadable)";
        EXPECT_TRUE(Has(r.err, row.said)) << r.err;
        EXPECT_TRUE(Has(r.err, "title: run -> title: end to new game")) << r.err;
        if (row.gone) {
            EXPECT_FALSE(nand.Exists(row.file));
        } else if (row.bytes) {
            EXPECT_EQ(nand.Read(row.file), *row.bytes) << "the damaged file is left for the player to keep";
        }
        if (std::string(row.file) != "prof1/game1.dat") {
            EXPECT_EQ(nand.Read("prof1/game1.dat"), game) << "the records beside it are left too";
        }
        EXPECT_EQ(nand.Read("prof1/gameb1.dat"), second);
        fs::remove_all(nand.Home(row.file));
        fs::remove(nand.Home("prof1/gameb1.dat"));
        nand.Write("prof1/game1.dat", good);
        nand.Write("prof1/miss1.dat", goodMission);
    }
    // both records emptied, or the first save's game record beside a mission record made and never
    // written, as a first save cut short leaves them: no save, nothing reported
    for (const std::vector<u8>* game : {&empty, &good}) {
        nand.Write("prof1/game1.dat", *game);
        nand.Write("prof1/miss1.dat", empty);
        r = Play(nand.root, toTitle, 1400, ProgramTempPath("save_none.png"));
        unlink(ProgramTempPath("save_none.png").c_str());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_FALSE(Has(r.err, "damaged")) << r.err;
        EXPECT_TRUE(Has(r.err, "title: run -> title: end to new game")) << r.err;
    }
    unlink(toGoal.c_str());
    unlink(toTitle.c_str());
}

// A record as a save of generation `generation` writes it (the game record: `missionsDone` missions
// done, `mission` the one Continue plays; the mission record: empty).
std::vector<u8> SavedRecord(u32 size, u32 generation, const char* mission = nullptr, u8 missionsDone = 0) {
    std::vector<SaveEntry> entries;
    if (mission) {
        const u32 key = Cinder::Crc32(mission).Value();
        entries = {{MissionMgr::kMissionsDoneKey, {0, 0, 0, missionsDone}},
                   {MissionMgr::kGameRecordKey, {u8(key >> 24), u8(key >> 16), u8(key >> 8), u8(key)}}};
    }
    std::vector<u8> record = SaveWriter_Record(SaveWriter_Image(entries), size);
    WriteBE32(&record[36 + (size == kGameRecordSize ? kGameImageSize : kMissionImageSize)], generation);
    SaveWriter_Reseal(record);
    return record;
}

// A save of two missions: the earlier save's game record in the first slot (the fight next) beside the
// later save's pair, its game record in the second slot and the mission record (the climb next). The
// earlier record cut short (by a byte, to half, to 16 bytes), with a byte changed, emptied, deleted or
// unreadable: Continue plays the later save's climb; the start names the earlier record in one line and
// changes no file.
TEST(SaveProgram, ADamagedEarlierGameRecordBesideALaterSaveContinuesTheLaterSave) {
    NandFolder nand;
    const std::string toTitle = InputScript("later_title.txt", false);
    const std::vector<u8> earlier = SavedRecord(kGameRecordSize, 1, "cityfight", 1);
    nand.Write("prof1/game1.dat", earlier);
    nand.Write("prof1/gameb1.dat", SavedRecord(kGameRecordSize, 2, "cityclimb", 2));
    nand.Write("prof1/miss1.dat", SavedRecord(kMissionRecordSize, 2));
    // a start to the title writes the save's banner for the game
    ProgramRun r = ProgramRunOnce({"--headless", "--draw-last", "0", "--uncapped", "--fps", "60", "--frames", "1250",
                                   "--input", toTitle, "--nand", nand.root});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct Row {
        const char* name;
        int size;            // the record cut to this many bytes (-1 left whole, -2 deleted)
        int changed = -1;    // a byte changed
        const char* fault = ""; // ZORIX_NAND_FAULT
        const char* said = nullptr;
    };
    const Row rows[] = {
        {"whole", -1},
        {"cut by a byte", 2143, -1, "", "cannot be read whole (cut short): it is damaged"},
        {"cut to half", 1072, -1, "", "cannot be read whole (cut short): it is damaged"},
        {"cut to 16 bytes", 16, -1, "", "cannot be read whole (cut short): it is damaged"},
        {"a byte changed", -1, 100, "", "does not match its checksum: it is damaged"},
        {"emptied", 0, -1, "", "is empty"},
        {"deleted", -2, -1, "", "is missing"},
        {"unreadable", -1, -1, "unreadable:game1.dat", "cannot be read (the reason is above)"},
    };
    std::vector<std::string> roots;
    std::vector<std::vector<std::string>> before; // each run's files
    std::vector<pid_t> pids;
    for (const Row& row : rows) {
        roots.push_back(nand.root + "/" + std::to_string(roots.size()));
        fs::create_directories(roots.back());
        fs::copy(nand.root + "/title", roots.back() + "/title", fs::copy_options::recursive);
        const std::string game = roots.back() + NANDHost_HomeDir() + "/prof1/game1.dat";
        if (row.size == -2) fs::remove(game);
        if (row.size >= 0) fs::resize_file(game, u32(row.size));
        if (row.changed >= 0) {
            std::fstream f(game, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(row.changed);
            f.put(char(earlier[size_t(row.changed)] ^ 0x5A));
        }
        const std::string home = roots.back() + NANDHost_HomeDir() + "/";
        before.push_back({ReadText(home + "prof1/game1.dat"), ReadText(home + "prof1/gameb1.dat"),
                          ReadText(home + "prof1/miss1.dat"), ReadText(home + "banner.bin")});
        if (*row.fault) setenv("ZORIX_NAND_FAULT", row.fault, 1);
        pids.push_back(ProgramStart({"--headless", "--draw-last", "0", "--uncapped", "--fps", "60", "--frames", "1450",
                                     "--input", toTitle, "--nand", roots.back(), "--verbose"},
                                    roots.back() + "_stderr.txt"));
        unsetenv("ZORIX_NAND_FAULT");
    }
    for (size_t i = 0; i < pids.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const std::string home = roots[i] + NANDHost_HomeDir() + "/";
        r = ProgramWait(pids[i], roots[i] + "_stderr.txt");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.err, "title: run -> title: end to load game")) << r.err;
        EXPECT_TRUE(Has(r.err, "mission: e3c21a79 is made")) << "the later save's next mission, the climb\n" << r.err;
        std::vector<std::string> lines;
        for (size_t at = r.err.find("SaveGame:"); at != std::string::npos; at = r.err.find("SaveGame:", at + 1))
            lines.push_back(r.err.substr(at, r.err.find('\n', at) - at));
        if (!row.said) {
            EXPECT_TRUE(lines.empty()) << r.err;
        } else {
            ASSERT_EQ(lines.size(), 1u) << r.err;
            EXPECT_TRUE(Has(lines[0], (std::string("SaveGame: prof1/game1.dat, the game record of an earlier save, ") +
                                       row.said).c_str()))
                << lines[0];
            EXPECT_TRUE(Has(lines[0], "the later save beside it (prof1/gameb1.dat, prof1/miss1.dat) is loaded"))
                << lines[0];
        }
        EXPECT_FALSE(Has(r.err, "GameState:")) << r.err;
        const std::vector<std::string> after = {ReadText(home + "prof1/game1.dat"), ReadText(home + "prof1/gameb1.dat"),
                                                ReadText(home + "prof1/miss1.dat"), ReadText(home + "banner.bin")};
        EXPECT_TRUE(before[i] == after) << "no file is changed";
        EXPECT_EQ(fs::exists(home + "prof1/game1.dat"), row.size != -2);
    }
    unlink(toTitle.c_str());
}

// The program killed (SIGKILL, as a power cut) at moments of the end-of-mission save over an
// earlier save: as the new game record's file is made, as it is committed, as the mission record's
// file is made, as it is committed, and in the middle of each record's write. Each next start
// continues a whole save (the earlier one: the new is whole only once its mission record is), with
// nothing reported damaged.
TEST(SaveProgram, AProgramKilledDuringASaveStartsAgainWithAWholeSave) {
    // the steps that change the memory: 1 the profile's folder, 2 to 5 the game record's file made,
    // opened, written and committed, 6 to 9 the mission record's
    const char* const moments[] = {"powerstep:2", "powerstep:5", "powerstep:6", "powerstep:9",
                                   "powercut:1100", "powercut:20000"};
    const std::string toGoal = InputScript("kill_goal.txt", true), toTitle = InputScript("kill_title.txt", false);
    std::vector<std::string> roots;
    NandFolder nand;
    for (const char* moment : moments) {
        std::string name = moment;
        name[name.find(':')] = '_';
        roots.push_back(nand.root + "/" + name);
        NandFolder earlier;
        WriteSavedGame(earlier, "citymission", 1);
        fs::copy(earlier.root, roots.back(), fs::copy_options::recursive);
    }
    auto runAll = [&](const std::string& input, int frames, bool killed, const char* tag) {
        std::vector<pid_t> pids;
        for (size_t i = 0; i < roots.size(); ++i) {
            if (killed) setenv("ZORIX_NAND_FAULT", moments[i], 1);
            const std::string png = ProgramTempPath(std::string(tag) + std::to_string(i) + ".png");
            pids.push_back(ProgramStart({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                                         std::to_string(frames), "--input", input, "--nand", roots[i],
                                         "--screenshot", png, "--verbose"},
                                        ProgramTempPath(std::string(tag) + std::to_string(i) + "_stderr.txt")));
            unsetenv("ZORIX_NAND_FAULT");
        }
        std::vector<std::pair<ProgramRun, Picture>> runs;
        for (size_t i = 0; i < pids.size(); ++i) {
            const std::string png = ProgramTempPath(std::string(tag) + std::to_string(i) + ".png");
            runs.push_back({ProgramWait(pids[i], ProgramTempPath(std::string(tag) + std::to_string(i) + "_stderr.txt")),
                            ReadPicture(png)});
            unlink(png.c_str());
        }
        return runs;
    };
    // a start to the title writes the save's banner for the game (the record writer's is zeros)
    for (const auto& [run, shot] : runAll(toTitle, 1250, false, "kill_banner"))
        ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto killedRuns = runAll(toGoal, 4300, true, "kill_save");
    const auto nextRuns = runAll(toTitle, 1750, false, "kill_next");
    for (size_t i = 0; i < roots.size(); ++i) {
        SCOPED_TRACE(moments[i]);
        EXPECT_EQ(killedRuns[i].first.exitCode, -1) << "killed during the save\n" << killedRuns[i].first.err;
        const ProgramRun& next = nextRuns[i].first;
        ASSERT_EQ(next.exitCode, 0) << next.err;
        EXPECT_FALSE(Has(next.err, "damaged")) << next.err;
        EXPECT_TRUE(Has(next.err, "title: run -> title: end to load game")) << next.err;
        EXPECT_GT(GreenText(nextRuns[i].second, 110, 160), 150) << "the continued game";
    }
    unlink(toGoal.c_str());
    unlink(toTitle.c_str());
}

// The program killed at every step of the end-of-mission save, and at bytes of both records, in a run
// whose title could not load the earlier save (the memory busy then), so the run knows nothing of it:
// the save reads the pair on the memory first, and each next start continues a whole save.
TEST(SaveProgram, AProgramKilledDuringASaveAfterAFailedTitleLoadStartsAgainWithAWholeSave) {
    std::vector<std::string> moments;
    for (int step = 1; step <= 9; ++step)
        moments.push_back("busy:3,powerstep:" + std::to_string(step));
    // (a power cut at byte K falls in the first file written longer than K: the game record below
    // 2144, the mission record above; the save pair's unit tests cut at every byte range)
    for (int byte : {700, 2144, 24000})
        moments.push_back("busy:3,powercut:" + std::to_string(byte));
    const std::string toGoal = InputScript("killb_goal.txt", true), toTitle = InputScript("killb_title.txt", false);
    NandFolder nand;
    std::vector<std::string> roots;
    {
        NandFolder earlier;
        WriteSavedGame(earlier, "citymission", 1);
        // a start to the title writes the save's banner for the game (the record writer's is zeros)
        const ProgramRun r = ProgramRunOnce({"--headless", "--draw-last", "0", "--uncapped", "--fps", "60", "--frames",
                                             "1250", "--input", toTitle, "--nand", earlier.root});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (size_t i = 0; i < moments.size(); ++i) {
            roots.push_back(nand.root + "/run" + std::to_string(i));
            fs::copy(earlier.root, roots.back(), fs::copy_options::recursive);
        }
    }
    int whole = 0, killed = 0;
    // four programs at a time
    for (size_t first = 0; first < moments.size(); first += 4) {
        const size_t last = std::min(moments.size(), first + 4);
        auto runAll = [&](const std::string& input, int frames, bool kill, const char* tag) {
            std::vector<pid_t> pids;
            std::vector<ProgramRun> runs;
            for (size_t i = first; i < last; ++i) {
                if (kill) setenv("ZORIX_NAND_FAULT", moments[i].c_str(), 1);
                pids.push_back(ProgramStart({"--headless", "--draw-last", "0", "--uncapped", "--fps", "60", "--frames",
                                             std::to_string(frames), "--input", input, "--nand", roots[i], "--verbose"},
                                            ProgramTempPath(std::string(tag) + std::to_string(i) + "_stderr.txt")));
                unsetenv("ZORIX_NAND_FAULT");
            }
            for (size_t i = first; i < last; ++i) {
                const std::string err = ProgramTempPath(std::string(tag) + std::to_string(i) + "_stderr.txt");
                runs.push_back(ProgramWait(pids[i - first], err));
            }
            return runs;
        };
        const auto killedRuns = runAll(toGoal, 4300, true, "killb_save");
        const auto nextRuns = runAll(toTitle, 1400, false, "killb_next");
        for (size_t i = first; i < last; ++i) {
            SCOPED_TRACE(moments[i]);
            const ProgramRun& k = killedRuns[i - first];
            EXPECT_EQ(k.exitCode, -1) << "killed during the save\n" << k.err;
            EXPECT_TRUE(Has(k.err, "title: run -> title: end to new game")) << "the title's load failed\n" << k.err;
            killed += k.exitCode == -1;
            const ProgramRun& next = nextRuns[i - first];
            ASSERT_EQ(next.exitCode, 0) << next.err;
            EXPECT_FALSE(Has(next.err, "damaged")) << next.err;
            const bool continued = Has(next.err, "title: run -> title: end to load game");
            EXPECT_TRUE(continued) << next.err;
            whole += continued && !Has(next.err, "damaged");
        }
    }
    std::printf("[ figures  ] %d kills during a save after a failed title load: %d next starts continue a whole save\n",
                killed, whole);
    unlink(toGoal.c_str());
    unlink(toTitle.c_str());
}

// A saved game the memory will not read (as a file of another user): the title says it cannot be read,
// not that it is damaged, and a new game starts; the end-of-mission save does not write over it, and the
// player is told. The unread records stay byte-identical.
TEST(SaveProgram, ASaveTheMemoryWillNotReadIsNotCalledDamagedAndIsNotSavedOver) {
    NandFolder nand;
    const std::vector<u8> game = WriteSavedGame(nand, "citymission", 1), mission = nand.Read("prof1/miss1.dat");
    const std::string toGoal = InputScript("unread_goal.txt", true), titlePng = ProgramTempPath("unread_title.png"),
                      savePng = ProgramTempPath("unread_save.png");
    setenv("ZORIX_NAND_FAULT", "unreadable:game1.dat", 1);
    const ProgramRun r = ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                                         "2600", "--input", toGoal, "--nand", nand.root, "--screenshot-at",
                                         "1200:" + titlePng, "--screenshot-at",
                                         std::string(kNoticeFrame) + ":" + savePng, "--verbose"});
    unsetenv("ZORIX_NAND_FAULT");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "prof1/game1.dat: Permission denied")) << r.err;
    EXPECT_TRUE(Has(r.err, "prof1/game1.dat cannot be read")) << r.err;
    EXPECT_TRUE(Has(r.err, "title: run -> title: end to new game")) << r.err;
    EXPECT_TRUE(Has(r.err, "the save of profile 1 is not made")) << r.err;
    EXPECT_FALSE(Has(r.err, "damaged")) << r.err;
    EXPECT_EQ(nand.Read("prof1/game1.dat"), game);
    EXPECT_EQ(nand.Read("prof1/miss1.dat"), mission);
    EXPECT_FALSE(nand.Exists("prof1/gameb1.dat"));
    // the title's notice under its prompt; in the fight the notice's line passes above the portrait panel
    for (const auto& [png, y0, y1] : {std::tuple{titlePng, 335u, 365u}, std::tuple{savePng, 270u, 300u}}) {
        SCOPED_TRACE(png);
        const Picture p = ReadPicture(png);
        ASSERT_EQ(p.w, 640u);
        EXPECT_GT(NoticeText(p, y0, y1), 150) << "the player is told";
    }
    unlink(toGoal.c_str());
}

// A save folder that cannot be written (read-only; as root, whom file modes do not stop, the save
// memory's own read-only fault) holding an earlier save: the mission played to its end saves, the save
// fails, the player is told on screen and the next mission follows; the earlier save is whole.
TEST(SaveProgram, ASaveIntoAReadOnlyFolderIsShownAsFailedAndPlayGoesOn) {
    NandFolder nand;
    const std::vector<u8> game = WriteSavedGame(nand, "citymission", 1);
    const std::string toGoal = InputScript("ro_goal.txt", true), png = ProgramTempPath("ro_save.png");
    const bool root = geteuid() == 0;
    // every folder of the save memory, or none, made read-only
    auto writable = [&](bool on) {
        std::vector<fs::path> dirs{nand.root};
        for (const auto& e : fs::recursive_directory_iterator(nand.root))
            if (e.is_directory()) dirs.push_back(e.path());
        for (const fs::path& d : dirs)
            fs::permissions(d, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            on ? fs::perm_options::add : fs::perm_options::remove);
    };
    if (root) setenv("ZORIX_NAND_FAULT", "readonly", 1);
    else writable(false);
    ProgramRun r = ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                                   "3000", "--input", toGoal, "--nand", nand.root, "--screenshot-at",
                                   std::string(kNoticeFrame) + ":" + png, "--verbose"});
    unsetenv("ZORIX_NAND_FAULT");
    if (!root) writable(true);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "save memory: cannot")) << "the host names what failed\n" << r.err;
    EXPECT_TRUE(Has(r.err, "prof1")) << r.err;
    Picture p = ReadPicture(png);
    unlink(png.c_str());
    ASSERT_EQ(p.w, 640u);
    // above the fight's picture-in-picture panel
    EXPECT_GT(NoticeText(p, 240, 372), 150) << "the player is told the game could not be saved";
    EXPECT_EQ(nand.Read("prof1/game1.dat"), game) << "the earlier save is whole";
    unlink(toGoal.c_str());
}

// The label "Saving..." left of the turning icon, and the icon's own square.
bool SavingLabelShown(const Picture& p) {
    return p.Count(470, 420, 560, 452, [](int r, int g, int b) { return r > 180 && g > 180 && b > 180; }) > 20;
}
bool SameIcon(const Picture& a, const Picture& b) {
    for (u32 y = 405; y < 465; ++y)
        for (u32 x = 560; x < 615; ++x)
            if (std::memcmp(a.at(x, y), b.at(x, y), 3) != 0) return false;
    return true;
}
// The save's files in a copy of the save folder as in `final` (the folder at the run's end).
bool SaveWhole(const std::string& copy, const std::string& final) {
    for (const char* name : {"banner.bin", "prof1/game1.dat", "prof1/miss1.dat"}) {
        const std::string at = std::string(NANDHost_HomeDir()) + "/" + name;
        const std::string bytes = ReadText(final + at);
        if (bytes.empty() || ReadText(copy + at) != bytes) return false;
    }
    return true;
}

// The first mission's save, pictured and its folder copied every 10 frames: "Saving..." stands while it
// runs and goes once its files are whole (it stayed 1.5 s longer, over the next scene). With a slow
// save memory (each write, sync and rename 300 ms longer) the frames go on, the icon keeps turning
// while the files are written, the save is the same, and two runs show the same pictures.
TEST(SaveProgram, TheSavingLabelGoesOnceTheSaveIsWholeAndASlowMemoryKeepsTheFramesComing) {
    const std::string toGoal = InputScript("whole_goal.txt", true);
    struct Run {
        const char* fault;
        int last;
        std::string root;
        pid_t pid = 0;
    };
    Run runs[] = {{"", 2300, {}}, {"slow:300", 2800, {}}, {"slow:300", 2800, {}}};
    const std::string base = ProgramTempPath("whole");
    auto shot = [&](int i, int f) { return base + "_" + std::to_string(i) + "_" + std::to_string(f); };
    for (int i = 0; i < 3; ++i) {
        Run& r = runs[i];
        r.root = shot(i, 0) + "_nand";
        fs::create_directories(r.root);
        std::vector<std::string> args = {"--headless", "--uncapped", "--fps", "60", "--frames",
                                         std::to_string(r.last + 10), "--draw-last", "3", "--input", toGoal,
                                         "--nand", r.root};
        for (int f = 2150; f <= r.last; f += 10) {
            args.insert(args.end(), {"--screenshot-at", std::to_string(f) + ":" + shot(i, f) + ".png"});
            args.insert(args.end(), {"--nand-copy", std::to_string(f) + ":" + shot(i, f) + "_copy"});
        }
        if (*r.fault) setenv("ZORIX_NAND_FAULT", r.fault, 1);
        r.pid = ProgramStart(args, shot(i, 0) + "_stderr.txt");
        unsetenv("ZORIX_NAND_FAULT");
    }
    // the power pressed at 2300, in the middle of the slow save: the program leaves once it is whole
    const std::string powerRoot = base + "_power_nand";
    fs::create_directories(powerRoot);
    setenv("ZORIX_NAND_FAULT", "slow:300", 1);
    const pid_t power = ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames", "2300", "--input", toGoal,
                                      "--nand", powerRoot},
                                     base + "_power_stderr.txt");
    unsetenv("ZORIX_NAND_FAULT");
    int savingFrames[3] = {};
    std::vector<u64> pictures[3]; // each frame's picture as a digest (FNV-1a)
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(std::string("run ") + std::to_string(i) + " " + runs[i].fault);
        const ProgramRun r = ProgramWait(runs[i].pid, shot(i, 0) + "_stderr.txt");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // the files are whole at the rename of the last; the folders' syncs after it end the save (with
        // the slow memory two steps of 300 ms, 36 frames)
        const int after = *runs[i].fault ? 50 : 10;
        std::vector<int> wholeAt;
        bool turned = false;
        Picture lastSaving;
        for (int f = 2150; f <= runs[i].last; f += 10) {
            const Picture p = ReadPicture(shot(i, f) + ".png");
            ASSERT_EQ(p.w, 640u) << f;
            u64 digest = 14695981039346656037ull;
            for (u8 b : p.px)
                digest = (digest ^ b) * 1099511628211ull;
            pictures[i].push_back(digest);
            const bool saving = SavingLabelShown(p);
            EXPECT_FALSE(saving && !wholeAt.empty() && f - wholeAt[0] >= after)
                << "\"Saving...\" at frame " << f << ", the save whole since frame " << wholeAt[0];
            if (saving) {
                turned |= lastSaving.w && !SameIcon(lastSaving, p);
                lastSaving = p;
                ++savingFrames[i];
            }
            if (SaveWhole(shot(i, f) + "_copy", runs[i].root)) wholeAt.push_back(f);
            fs::remove_all(shot(i, f) + "_copy");
        }
        EXPECT_FALSE(wholeAt.empty()) << "the save is whole by frame " << runs[i].last;
        EXPECT_GT(savingFrames[i], 0) << "the save was seen";
        if (i > 0) {
            EXPECT_TRUE(turned) << "the icon kept turning while the slow memory wrote";
        }
    }
    EXPECT_GT(savingFrames[1], savingFrames[0] + 10) << "the slow memory's save lasts longer, the frames going on";
    for (const char* name : {"banner.bin", "prof1/game1.dat", "prof1/miss1.dat", "prof1/gameb1.dat"}) {
        const std::string at = std::string(NANDHost_HomeDir()) + "/" + name;
        EXPECT_EQ(ReadText(runs[1].root + at), ReadText(runs[0].root + at)) << name << ": the same save";
        EXPECT_EQ(ReadText(runs[2].root + at), ReadText(runs[1].root + at)) << name;
    }
    EXPECT_TRUE(pictures[1] == pictures[2]) << "two runs with the slow memory show the same frames";
    const ProgramRun powered = ProgramWait(power, base + "_power_stderr.txt");
    EXPECT_EQ(powered.exitCode, 0) << powered.err;
    EXPECT_TRUE(SaveWhole(powerRoot, runs[1].root)) << "the power waited for the save";
    fs::remove_all(powerRoot);
    for (Run& r : runs)
        fs::remove_all(r.root);
    unlink(toGoal.c_str());
}

// While the game saves, the turning icon in the lower right corner has the label "Saving..." to its
// left, a clear gap between them (German's longer "Speichern..." too).
TEST(SaveProgram, TheSavingLabelStandsClearOfItsTurningIcon) {
    const std::string toGoal = InputScript("label_goal.txt", true);
    for (const char* lang : {"english", "german"}) {
        SCOPED_TRACE(lang);
        NandFolder nand;
        const std::string png = ProgramTempPath(std::string("label_") + lang + ".png");
        // a frame while the first mission's save runs
        const ProgramRun r = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames", "2190", "--draw-last",
                                             "30", "--screenshot-at", "2180:" + png, "--input", toGoal, "--nand",
                                             nand.root, "--lang", lang});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Picture p = ReadPicture(png);
        unlink(png.c_str());
        ASSERT_EQ(p.w, 640u);
        // the white columns of the label's and the icon's rows, right to left: the icon, a gap, the label
        auto lit = [&](u32 x) {
            return p.Count(x, 420, x + 1, 452, [](int r, int g, int b) { return r > 180 && g > 180 && b > 180; }) > 0;
        };
        u32 x = 639;
        while (x > 400 && !lit(x)) --x;
        ASSERT_GT(x, 560u) << "the icon";
        while (x > 400 && lit(x)) --x; // the icon
        u32 gap = 0;
        while (x > 400 && !lit(x)) --x, ++gap;
        EXPECT_GE(gap, 6u) << "the label runs into the icon at x " << x;
        EXPECT_GT(x, 480u) << "the label";
    }
    unlink(toGoal.c_str());
}

// A save folder without room for the save, over an earlier save: the mission's end saves, the space
// check refuses, the terminal says why and the player is told there is no room and the earlier save is
// kept (not the general failure); play goes on, and the earlier save is whole.
TEST(SaveProgram, ASaveWithoutRoomSaysSoOnTheTerminalAndOnScreen) {
    NandFolder nand;
    const std::string toGoal = InputScript("room_goal.txt", true), png = ProgramTempPath("room_save.png"),
                      generic = ProgramTempPath("room_generic.png");
    const std::vector<u8> game = WriteSavedGame(nand, "citymission", 1), mission = nand.Read("prof1/miss1.dat");
    std::vector<pid_t> pids;
    for (const char* fault : {"nospace", "commit:1"}) {
        setenv("ZORIX_NAND_FAULT", fault, 1);
        const std::string root = nand.root + (fault[0] == 'n' ? "/room" : "/commit");
        fs::create_directories(root);
        if (fault[0] == 'n') fs::copy(nand.root + "/title", root + "/title", fs::copy_options::recursive);
        pids.push_back(ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames", "2600", "--draw-last",
                                     "3", "--input", toGoal, "--nand", root, "--screenshot-at",
                                     std::string(kNoticeFrame) + ":" + (fault[0] == 'n' ? png : generic), "--verbose"},
                                    ProgramTempPath(std::string("room_") + fault + "_stderr.txt")));
    }
    unsetenv("ZORIX_NAND_FAULT");
    const ProgramRun room = ProgramWait(pids[0], ProgramTempPath("room_nospace_stderr.txt"));
    const ProgramRun failed = ProgramWait(pids[1], ProgramTempPath("room_commit:1_stderr.txt"));
    ASSERT_EQ(room.exitCode, 0) << room.err;
    ASSERT_EQ(failed.exitCode, 0) << failed.err;
    EXPECT_TRUE(Has(room.err, "SaveGame: the save of profile 1 is not made: the save memory has no room for it"))
        << room.err;
    EXPECT_TRUE(Has(room.err, "any earlier save is kept")) << room.err;
    const std::string roomProfile = nand.root + "/room" + NANDHost_HomeDir() + "/prof1/";
    EXPECT_EQ(ReadText(roomProfile + "game1.dat"), std::string(game.begin(), game.end())) << "the earlier save";
    EXPECT_EQ(ReadText(roomProfile + "miss1.dat"), std::string(mission.begin(), mission.end()));
    EXPECT_FALSE(fs::exists(roomProfile + "gameb1.dat"));
    EXPECT_TRUE(Has(room.err, "mission: 9fc10925 is made")) << "play goes on\n" << room.err;
    const Picture p = ReadPicture(png), q = ReadPicture(generic);
    unlink(png.c_str());
    unlink(generic.c_str());
    ASSERT_EQ(p.w, 640u);
    ASSERT_EQ(q.w, 640u);
    // the notice's line only (the fight's enemies below it wear its colour)
    const int roomText = NoticeText(p, 270, 300), genericText = NoticeText(q, 270, 300);
    EXPECT_GT(roomText, 150) << "the player is told";
    EXPECT_GT(genericText, 150);
    EXPECT_GT(roomText, genericText + genericText / 16) << "the longer no-room notice, not the general one";
    // the fight's picture-in-picture panel in the lower left (its white border from 22 to 181, 302 to
    // 465): the notice's line and its dark band pass above it, its blue inside is one colour
    for (const Picture* pic : {&p, &q}) {
        EXPECT_EQ(NoticeText(*pic, 0, 480) - NoticeText(*pic, 0, 298), 0) << "the notice below the panel's top";
        EXPECT_EQ(pic->Share(22, 302, 182, 306, IsWhiteBorder), 1.0f) << "the panel is shown";
        const u8* blue = pic->at(35, 315);
        for (u32 y = 315; y < 455; ++y)
            for (u32 x : {35u, 60u, 160u})
                ASSERT_EQ(std::memcmp(pic->at(x, y), blue, 3), 0) << "the band crosses the panel at " << x << " " << y;
    }
    unlink(toGoal.c_str());
}

// Features of the wide options page: the heading's white letters in six columns (its language), the
// rumble line's check box ticked (its green mark), and the music slider's knob below full (its white
// knob left of the slider's end).
bool IsWhite(int r, int g, int b) {
    return r > 200 && g > 200 && b > 200;
}
std::vector<float> Heading(const Picture& p) {
    std::vector<float> columns;
    for (u32 x = 380; x < 500; x += 20)
        columns.push_back(p.Share(x, 110, x + 20, 140, IsWhite));
    return columns;
}
float RumbleTicked(const Picture& p) {
    return p.Share(582, 322, 602, 340, [](int r, int g, int b) { return g > 150 && r < 120 && b < 120; });
}
float MusicKnobLowered(const Picture& p) {
    return p.Share(615, 362, 648, 388, IsWhite);
}

// The language, the picture, rumble and a volume chosen in the options are there at the next start.
TEST(SaveProgram, TheOptionsChosenAreKeptForTheNextStart) {
    NandFolder nand;
    constexpr int t = 1000; // the title takes A from here
    auto script = [](const char* name, const std::vector<std::pair<int, const char*>>& presses) {
        std::vector<std::pair<int, std::string>> ev;
        for (int f = 66; f <= 640; f += 6)
            ev.push_back({f, "press btn_a"}), ev.push_back({f + 2, "release btn_a"});
        for (const auto& [f, b] : presses)
            ev.push_back({f, std::string("press ") + b}), ev.push_back({f + 2, std::string("release ") + b});
        const std::string path = ProgramTempPath(name);
        std::ofstream(path) << InputScriptText(ev);
        return path;
    };
    // the menu, its options; the language once on (German), down to rumble (on), down to the music
    // (left, quieter), up to the picture (16:9); the page as chosen; back
    const std::string choose = script(
        "opt_choose.txt", {{t, "btn_a"},        {t + 30, "btn_down"},  {t + 60, "btn_a"},     {t + 90, "btn_a"},
                           {t + 120, "btn_down"}, {t + 150, "btn_down"}, {t + 180, "btn_down"}, {t + 210, "btn_a"},
                           {t + 240, "btn_down"}, {t + 270, "btn_left"}, {t + 290, "btn_left"}, {t + 310, "btn_up"},
                           {t + 340, "btn_up"},   {t + 370, "btn_up"},   {t + 400, "btn_a"},    {t + 500, "btn_b"}});
    const std::string look = script("opt_look.txt", {{t, "btn_a"}, {t + 30, "btn_down"}, {t + 60, "btn_a"}});

    const std::string chosenPng = ProgramTempPath("opt_chosen.png"), keptPng = ProgramTempPath("opt_kept.png"),
                      freshPng = ProgramTempPath("opt_fresh.png");
    ProgramRun r =
        ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                        std::to_string(t + 600), "--input", choose, "--nand", nand.root, "--screenshot-at",
                        std::to_string(t + 470) + ":" + chosenPng, "--verbose"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(nand.Exists("options.dat")) << "leaving the options keeps them";
    // the next start, and a start with nothing kept, both on the options page
    r = ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                        std::to_string(t + 120), "--input", look, "--nand", nand.root, "--screenshot",
                        keptPng, "--verbose"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Has(r.err, "damaged")) << r.err;
    ProgramRun fresh = ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60",
                                       "--frames", std::to_string(t + 120), "--input", look, "--wide",
                                       "--screenshot", freshPng, "--verbose"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    const Picture chosen = ReadPicture(chosenPng), kept = ReadPicture(keptPng), none = ReadPicture(freshPng);
    ASSERT_EQ(chosen.w, 854u) << "16:9 chosen";
    ASSERT_EQ(kept.w, 854u) << "16:9 kept";
    ASSERT_EQ(none.w, 854u);
    // the page as chosen (German, rumble on, the music lower), not the page of a start with nothing
    // kept (English, rumble off, full volumes)
    EXPECT_EQ(Heading(kept), Heading(chosen)) << "the language kept";
    EXPECT_NE(Heading(kept), Heading(none));
    EXPECT_GT(RumbleTicked(kept), 0.2f) << "rumble kept on";
    EXPECT_LT(RumbleTicked(none), 0.05f);
    EXPECT_GT(MusicKnobLowered(kept), 0.05f) << "the music volume kept";
    EXPECT_LT(MusicKnobLowered(none), 0.01f);
    // one byte of the kept options changed: reported by name, and the options are the defaults; the
    // banner, written in German as the options were left, is whole: written again in English, not
    // called damaged
    std::vector<u8> options = nand.Read("options.dat");
    ASSERT_GT(options.size(), 40u);
    options[20] ^= 0x01;
    nand.Write("options.dat", options);
    const std::vector<u8> german = nand.Read("banner.bin");
    // a saved game beside them (the title checks the banner of a save)
    {
        const std::vector<u8> banner = german;
        WriteSavedGame(nand, "citymission", 1);
        nand.Write("banner.bin", banner);
    }
    const std::string changedPng = ProgramTempPath("opt_changed.png");
    // the title menu's Continue comes first now: down twice to the options
    const std::string lookSaved =
        script("opt_look_saved.txt", {{t, "btn_a"}, {t + 30, "btn_down"}, {t + 45, "btn_down"}, {t + 60, "btn_a"}});
    r = ProgramRunOnce({"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                        std::to_string(t + 120), "--input", lookSaved, "--nand", nand.root, "--wide",
                        "--screenshot", changedPng, "--verbose"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "options.dat does not match its check")) << r.err;
    EXPECT_TRUE(Has(r.err, "banner.bin holds another language's texts")) << r.err;
    EXPECT_FALSE(Has(r.err, "banner.bin does not hold the game's banner")) << r.err;
    EXPECT_NE(nand.Read("banner.bin"), german) << "written again";
    const Picture changed = ReadPicture(changedPng);
    ASSERT_EQ(changed.w, 854u);
    EXPECT_EQ(Heading(changed), Heading(none)) << "the options of a start with nothing kept";
    unlink(changedPng.c_str());
    unlink(choose.c_str());
    unlink(look.c_str());
    unlink(lookSaved.c_str());
}

// Kept options the game did not write as they stand (emptied, holding a value the options never take, an
// entry of no known kind) are named, on the terminal and on the title, and the defaults stay; a banner beside
// kept options alone is checked as one beside a saved game is: a changed byte is named and the banner written
// again.
TEST(SaveProgram, KeptOptionsTheGameDidNotWriteAreNamedAndTheirBannerIsChecked) {
    NandFolder nand;
    std::vector<std::pair<int, std::string>> ev;
    for (int f = 66; f <= 640; f += 6)
        ev.push_back({f, "press btn_a"}), ev.push_back({f + 2, "release btn_a"});
    const std::string script = ProgramTempPath("opt_damaged.txt");
    std::ofstream(script) << InputScriptText(ev);
    auto run = [&](const std::string& png = "") {
        std::vector<std::string> args = {"--headless", "--draw-last", png.empty() ? "0" : "3",
                                         "--uncapped", "--fps",       "60",
                                         "--frames",   "1100",        "--input",
                                         script,       "--nand",      nand.root,
                                         "--verbose"};
        if (!png.empty()) args.insert(args.end(), {"--screenshot", png});
        return ProgramRunOnce(args);
    };
    auto options = [](float music, float lang) {
        return SaveWriter_Table({{"lang", false, lang}, {"wide", true, 0}, {"sub", true, 1}, {"rumble", true, 0},
                                 {"music", false, music}, {"sfx", false, 1}},
                                256);
    };
    const std::vector<u8> without = SaveWriter_Table(
        {{"lang", false, 2}, {"wide", true, 0}, {"sub", true, 1}, {"rumble", true, 0}, {"sfx", false, 1}}, 256);
    const std::vector<u8> truth = SaveWriter_Table({{"lang", false, 2},
                                                    {"wide", true, 0},
                                                    {"sub", true, 1},
                                                    {"rumble", true, 0},
                                                    {"music", true, 1},
                                                    {"sfx", false, 1}},
                                                   256);
    std::vector<u8> unknown = options(0.5f, 2);
    unknown[4] = 9; // the first entry's kind
    SaveWriter_ResealTable(unknown);
    const struct {
        const char* what;
        std::vector<u8> file;
        const char* report; // "" for options taken
    } cases[] = {
        {"whole", options(0.5f, 2), ""},
        {"emptied", {}, "SaveGame: the saved table options.dat is empty: it is damaged; it is not loaded"},
        {"a music volume of 1e30", options(1e30f, 2),
         "SaveGame: the saved table options.dat holds a music the game never writes: it is damaged"},
        {"a language of 1e9", options(0.5f, 1e9f),
         "SaveGame: the saved table options.dat holds a lang the game never writes: it is damaged"},
        {"no music entry", without,
         "SaveGame: the saved table options.dat holds a music the game never writes: it is damaged"},
        {"a truth value as the music", truth,
         "SaveGame: the saved table options.dat holds a music the game never writes: it is damaged"},
        {"an entry of no known kind", unknown,
         "SaveGame: the saved table options.dat holds an entry of a kind the game never writes: it is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nand.Write("options.dat", c.file);
        const std::string png = ProgramTempPath("opt_damaged.png");
        const ProgramRun r = run(png);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Picture title = ReadPicture(png);
        ASSERT_EQ(title.w, 640u);
        if (*c.report) {
            EXPECT_TRUE(Has(r.err, c.report)) << r.err;
            EXPECT_GT(NoticeText(title, 335, 365), 150) << "the title tells the player";
        } else {
            EXPECT_FALSE(Has(r.err, "SaveGame: the saved table")) << r.err;
            EXPECT_LT(NoticeText(title, 335, 365), 20) << "no notice";
        }
    }
    // the whole options again: their banner is written when missing, and a changed byte in it is named
    // and written over
    nand.Write("options.dat", options(0.5f, 2));
    std::filesystem::remove(nand.Home("banner.bin"));
    ProgramRun r = run();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<u8> banner = nand.Read("banner.bin");
    ASSERT_EQ(banner.size(), 61600u) << r.err;
    std::vector<u8> changed = banner;
    changed[30000] ^= 0x10;
    nand.Write("banner.bin", changed);
    r = run();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "banner.bin does not hold the game's banner")) << r.err;
    EXPECT_TRUE(Has(r.err, "banner.bin is written again")) << r.err;
    EXPECT_EQ(nand.Read("banner.bin"), banner);
    unlink(script.c_str());
}

} // namespace
