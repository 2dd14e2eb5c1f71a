// Every file of the sample disc deleted, one at a time, on a short run that opens it: the files of the
// later missions from a saved game that continues into them, the other languages' files with the game in
// that language, the name keyboard's word filters, the intro the title plays when left alone, the save's
// pictures at the first save, the city walk's archetypes. The game names the missing file and either
// stops at the console's disc error page, or (for what it can go on without: a movie, the HOME menu's
// layout, the city walk's archetypes) says so in one line and goes on. Files the game never reads change
// nothing. The files that the runs into the first mission and to the credits open are deleted by the
// damaged-disc table; every other file of the disc's listing has a row here, which a test of the listing
// keeps so as the disc grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/damaged_disc.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/saved_game.h"

namespace missing_disc_file_program_test {
namespace {
using namespace damaged_disc;

// How a run reaches the file.
enum class Way {
    Continue,       // a saved game whose next mission is `arg`, continued from the title
    AfterTheFinale, // the finale continued and played as the walkthrough plays it: the getaway comes next
    Language,       // the game in language `arg`, into the first mission
    NameKeyboard,   // a new game over a saved one, in language `arg`: the name keyboard and its word filter
    TitleLeftAlone, // the title left alone: its intro movie after half a minute
    FirstSave,      // the walkthrough's first mission to the save after it (the save's banner and icons)
    CityWalk,       // the top-level object "City walk"
};

// What the game does without the file.
enum class Outcome {
    Page,   // stops at the disc error page naming the file
    GoesOn, // names the file in one line and goes on (into the mission, or on the title)
};

struct Row {
    const char* file;
    Way way;
    const char* arg;
    Outcome outcome;
};

const Row kRows[] = {
    {"worlds/city/cityfight.ds", Way::Continue, "cityfight", Outcome::Page},
    {"worlds/city/cityclimb.ds", Way::Continue, "cityclimb", Outcome::Page},
    {"worlds/city/citydrive.ds", Way::Continue, "citydrive", Outcome::Page},
    {"worlds/city/cityfinale.ds", Way::Continue, "cityfinale", Outcome::Page},
    {"worlds/city/cityrun.ds", Way::Continue, "cityrun", Outcome::Page},
    {"fmv/getawayWii.bik", Way::AfterTheFinale, "", Outcome::GoesOn},
    {"global/scripts/wii_ge.txt", Way::Language, "german", Outcome::Page},
    {"global/scripts/wii_fr.txt", Way::Language, "french", Outcome::Page},
    {"global/scripts/wii_sp.txt", Way::Language, "spanish", Outcome::Page},
    {"global/scripts/wii_it.txt", Way::Language, "italian", Outcome::Page},
    {"global/scripts/wii_du.txt", Way::Language, "dutch", Outcome::Page},
    {"global/scripts/wii_jp.txt", Way::Language, "japanese", Outcome::Page},
    {"global/hbm/homeBtn_GER.arc", Way::Language, "german", Outcome::GoesOn},
    {"global/hbm/homeBtn_FRA.arc", Way::Language, "french", Outcome::GoesOn},
    {"global/hbm/homeBtn_SPA.arc", Way::Language, "spanish", Outcome::GoesOn},
    {"global/hbm/homeBtn_ITA.arc", Way::Language, "italian", Outcome::GoesOn},
    {"global/hbm/homeBtn_NED.arc", Way::Language, "dutch", Outcome::GoesOn},
    {"global/hbm/homeBtn.arc", Way::Language, "japanese", Outcome::GoesOn},
    {"global/scripts/filt_us.txt", Way::NameKeyboard, "english", Outcome::Page},
    {"global/scripts/filt_ge.txt", Way::NameKeyboard, "german", Outcome::Page},
    {"global/scripts/filt_fr.txt", Way::NameKeyboard, "french", Outcome::Page},
    {"global/scripts/filt_sp.txt", Way::NameKeyboard, "spanish", Outcome::Page},
    {"global/scripts/filt_it.txt", Way::NameKeyboard, "italian", Outcome::Page},
    {"global/scripts/filt_du.txt", Way::NameKeyboard, "dutch", Outcome::Page},
    {"global/scripts/filt_jp.txt", Way::NameKeyboard, "japanese", Outcome::Page},
    {"fmv/introWii.bik", Way::TitleLeftAlone, "", Outcome::GoesOn},
    {"global/icons/wii_banner.tpl", Way::FirstSave, "", Outcome::Page},
    {"global/icons/wii_icons.tpl", Way::FirstSave, "", Outcome::Page},
    {"worlds/city/city.at", Way::CityWalk, "", Outcome::GoesOn},
};

// Files the game never reads: the input script of the headless `make run`, the font's licence, and the
// word filters of languages no console setting gives the game (Danish, Norwegian, Finnish, Swedish,
// Russian).
const std::set<std::string> kNeverRead = {
    "demo.txt",
    "fonts/dejavu-licence.txt",
    "global/scripts/filt_da.txt",
    "global/scripts/filt_no.txt",
    "global/scripts/filt_fi.txt",
    "global/scripts/filt_sw.txt",
    "global/scripts/filt_ru.txt",
};

// Presses of a button every 6 frames over [from, to].
std::string Presses(const char* button, int from, int to) {
    std::string s;
    for (int f = from; f <= to; f += 6)
        s += std::to_string(f) + " press " + button + "\n" + std::to_string(f + 2) + " release " + button + "\n";
    return s;
}

// Boot pages and Continue, then the walkthrough's finale from the continued mission's start.
std::string FinaleScript() {
    const std::string s = ContinuedFinaleScript();
    EXPECT_FALSE(s.empty()) << "the walkthrough's finale";
    return s;
}

// The page's text, light on black.
void ExpectThePage(const Picture& p) {
    EXPECT_GT(p.Share(0, 0, 640, 480, [](int r, int g, int b) { return r + g + b > 600; }), 0.002f);
    EXPECT_GT(p.Share(0, 0, 640, 480, [](int r, int g, int b) { return r + g + b < 30; }), 0.9f);
}

// The run of a row: its plan, with the save folder it needs.
struct RowRun {
    RowRun(const Row& row, const std::string& script) : plan(script) {
        std::ofstream out(script);
        switch (row.way) {
        case Way::Continue:
            WriteSavedGame(nand, row.arg, u8(MissionIndex(row.arg)));
            out << PressAThroughout();
            break;
        case Way::AfterTheFinale:
            // the finale ends, and the getaway's movie comes, by frame 4400
            WriteSavedGame(nand, "cityfinale", 4);
            out << FinaleScript();
            plan.fps = 60;
            plan.frames = 4500;
            break;
        case Way::Language:
            out << PressAThroughout();
            plan.options = {"--lang", row.arg};
            break;
        case Way::NameKeyboard:
            // the pages go by (A), the logos play out, then on the title (from about frame 440): A, down,
            // A (New game)
            WriteSavedGame(nand, "cityfight", 1);
            out << Presses("btn_a", 66, 210) << "470 press btn_a\n472 release btn_a\n480 press btn_down\n"
                << "482 release btn_down\n490 press btn_a\n492 release btn_a\n";
            plan.frames = 560;
            plan.options = {"--lang", row.arg};
            break;
        case Way::TitleLeftAlone:
            // the pages go by (A), the logos play out; the title runs from about frame 440
            out << Presses("btn_a", 66, 210);
            plan.frames = 1100;
            break;
        case Way::FirstSave: {
            std::ifstream walk(std::string(ZORIX_CONTENT_DIR) + "/walkthrough.txt");
            out << walk.rdbuf();
            plan.fps = 60;
            plan.frames = 2400;
            break;
        }
        case Way::CityWalk:
            plan.frames = 200;
            plan.options = {"--start", "City walk"};
            break;
        }
        plan.options.insert(plan.options.end(), {"--nand", nand.root});
    }
    // The missions in the order the game plays them: a saved game before one has the ones before done.
    static int MissionIndex(const std::string& mission) {
        const char* const kOrder[] = {"citymission", "cityfight", "cityclimb", "citydrive", "cityfinale", "cityrun"};
        for (int i = 0; i < 6; ++i)
            if (mission == kOrder[i]) return i;
        ADD_FAILURE() << "no mission " << mission;
        return 0;
    }
    NandFolder nand;
    RunPlan plan;
};

// One suite's share of the rows: every `parts`th row from the `part`th.
struct Share {
    int part, parts;
};

class MissingDiscFile : public ::testing::TestWithParam<Share> {};

TEST_P(MissingDiscFile, IsNamedAndTheGameStopsAtTheDiscErrorPageOrGoesOn) {
    int index = 0;
    for (const Row& row : kRows) {
        if (index++ % GetParam().parts != GetParam().part) continue;
        SCOPED_TRACE(row.file);
        const std::string script = ProgramTempPath("missing_input.txt"), png = ProgramTempPath("missing.png");
        const RowRun run(row, script);
        const ProgramRun r = RunDamaged({row.file}, Damage::Missing, run.plan, png);
        unlink(script.c_str());
        const bool page = r.err.find("Game: the disc file '") != std::string::npos;
        EXPECT_EQ(r.exitCode, page ? 6 : 0) << "a run ending at the page says so\n" << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        std::string why;
        const Picture p = ReadPicture(png, &why);
        ASSERT_EQ(p.w, 640u) << why;
        EXPECT_NE(r.err.find(row.file), std::string::npos) << "the missing file is not named\n" << r.err;
        if (row.outcome == Outcome::Page) {
            EXPECT_NE(r.err.find("Game: the disc file '" + std::string(row.file) + "' is damaged"), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("disc: a damaged file at frame "), std::string::npos) << r.err;
            ExpectThePage(p);
            continue;
        }
        EXPECT_FALSE(page) << r.err;
        // said once
        const size_t named = r.err.find(row.file);
        EXPECT_EQ(r.err.find(row.file, named + 1), std::string::npos) << r.err;
        if (row.way == Way::TitleLeftAlone) {
            // the title stays, over the city
            EXPECT_EQ(r.err.find("-> 7.0"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("title: pre-run -> title: run"), std::string::npos) << r.err;
            EXPECT_GT(p.Share(0, 240, 640, 480, IsCityGround), 0.2f) << "the city is not in view\n" << r.err;
        } else if (row.way == Way::CityWalk) {
            EXPECT_NE(r.err.find("City walk: walking", named), std::string::npos) << r.err;
        } else {
            // the mission runs after the file was named
            EXPECT_NE(r.err.find("-> 7.0", named), std::string::npos) << "never reached the mission\n" << r.err;
            EXPECT_GT(p.Share(0, 240, 640, 480, IsCityGround), 0.2f) << "the city is not in view\n" << r.err;
        }
    }
}

// The files the game never reads, all missing: the run into the first mission goes as over the whole
// disc, and none of them is named.
TEST(MissingDiscFileListing, FilesTheGameNeverReadsChangeNothing) {
    const std::string script = ProgramTempPath("missing_input.txt"), png = ProgramTempPath("missing.png");
    std::ofstream(script) << PressAThroughout();
    NandFolder nand;
    const ProgramRun r = RunDamaged(std::vector<std::string>(kNeverRead.begin(), kNeverRead.end()), Damage::Missing,
                                    RunPlan(script, 20, 700, {"--nand", nand.root}), png);
    unlink(script.c_str());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string why;
    const Picture p = ReadPicture(png, &why);
    ASSERT_EQ(p.w, 640u) << why;
    for (const std::string& file : kNeverRead)
        EXPECT_EQ(r.err.find(file), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("disc: a damaged file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-> 7.0"), std::string::npos) << "never reached the mission\n" << r.err;
    EXPECT_GT(p.Share(0, 240, 640, 480, IsCityGround), 0.2f) << "the city is not in view\n" << r.err;
}

// Every file of the disc's listing is deleted by a row: of the damaged-disc table (the files the runs into
// the first mission and to the credits open), of this one, or of the files the game never reads.
TEST(MissingDiscFileListing, EveryFileOfTheDiscHasARow) {
    const std::string main = ProgramTempPath("listing_main_input.txt"), credits =
                                                                             ProgramTempPath("listing_credits_input.txt");
    std::ofstream(main) << PressAThroughout();
    std::ofstream(credits) << PressTwoThroughout();
    std::set<std::string> covered = FilesOpenedOnTheIntactRun(main);
    for (const std::string& file : FilesOpenedOnTheIntactRun(credits)) covered.insert(file);
    unlink(main.c_str()), unlink(credits.c_str());
    const std::vector<std::string> listing = DiscFiles();
    for (const Row& row : kRows) {
        EXPECT_TRUE(std::count(listing.begin(), listing.end(), row.file)) << row.file << " is not on the disc";
        EXPECT_FALSE(covered.count(row.file)) << row.file << " is deleted by the damaged-disc table already";
        covered.insert(row.file);
    }
    for (const std::string& file : kNeverRead) {
        EXPECT_FALSE(covered.count(file)) << file << " is read";
        covered.insert(file);
    }
    for (const std::string& file : listing)
        EXPECT_TRUE(covered.count(file)) << file << " has no row";
}

INSTANTIATE_TEST_SUITE_P(Later, MissingDiscFile, ::testing::Values(Share{0, 3}));
INSTANTIATE_TEST_SUITE_P(LaterB, MissingDiscFile, ::testing::Values(Share{1, 3}));
INSTANTIATE_TEST_SUITE_P(LaterC, MissingDiscFile, ::testing::Values(Share{2, 3}));
} // namespace
} // namespace missing_disc_file_program_test
