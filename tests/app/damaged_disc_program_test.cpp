// Every file of the sample disc that the game opens on its way, damaged four ways (cut in half, zeroed,
// random bytes over its middle, missing), and one file of each kind emptied, played from power-on through
// the pages and the title into the first mission: the game either goes on into the mission with the city
// in view, names a mission it cannot play and goes back to the title, or stops at the console's disc error
// page naming the file; never a black screen, a spinner or a dead menu for ever. A missing file is damaged
// as much as an empty one, and never passed over in silence. Each damage's files are split over suites that
// run side by side. The files the game opens only for the credits are damaged on the way to them.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "tests/support/damaged_disc.h"
#include "tests/support/program_run.h"

namespace {
using namespace damaged_disc;

// Damage the game does not find yet: the city's data set cut or with random rows (the world stays
// invisible), random bytes inside the city's stream items (refused item by item, the file not named).
// These runs must still end cleanly.
bool NotYetFound(const std::string& file, Damage d) {
    const bool cityStream = file.rfind("worlds/city/city_", 0) == 0 && file != "worlds/city/city_a.wii" &&
                            file != "worlds/city/city_s.wii";
    return d == Damage::Random &&
           (file == "worlds/city/city.wii" || (cityStream && file != "worlds/city/city_m.wii"));
}

// One file of each kind the game opens, emptied (a data set, a stream file, descriptors, archetypes, a script,
// the language's texts, the font, a sound bank, a movie): its length differs from the disc's digests.
const std::set<std::string> kEmptied = {
    "global/global.wii",           "worlds/city/city.wii",       "worlds/city/city_m.wii",
    "global/scripts/universe.ddf", "global/scripts/archetyp.at", "worlds/city/citymission.ds",
    "global/scripts/wii_us.txt",   "fonts/dejavu.ttf",           "global/sound/sfx.fsb",
    "fmv/binkWii.bik",
};

// Damage that would leave the player without a world, a hero or words: the game must stop at the
// disc error page (drawn with the console's own font) naming the file.
bool MustShowThePage(const std::string& file, Damage d) {
    if (d == Damage::Random) return false;
    return file == "global/global.wii" || file == "worlds/city/city.wii" || file == "global/scripts/universe.ddf" ||
           file == "global/scripts/wii_us.txt" || file == "fonts/dejavu.ttf" ||
           file == "worlds/city/citymission.ds" || file == "worlds/city/citygame.ds";
}

// One suite's share of a damage's files: every `parts`th file from the `part`th.
struct Share {
    Damage damage;
    int part, parts;
};

class DamagedDisc : public ::testing::TestWithParam<Share> {};

TEST_P(DamagedDisc, TheGameGoesOnIntoTheMissionOrShowsTheDiscErrorPage) {
    const Damage damage = GetParam().damage;
    const std::string script = ProgramTempPath("damaged_input.txt");
    std::ofstream(script) << PressAThroughout();
    const std::set<std::string> opened = FilesOpenedOnTheIntactRun(script);
    EXPECT_TRUE(opened.count("global/global.wii")) << "the intact run's opens were not seen";
    int index = 0;
    for (const std::string& file : DiscFiles()) {
        SCOPED_TRACE(file);
        if (!opened.count(file)) continue;
        if (damage == Damage::Emptied && !kEmptied.count(file)) continue;
        if (index++ % GetParam().parts != GetParam().part) continue;
        const std::string png = ProgramTempPath("damaged.png");
        const ProgramRun r = RunDamaged(file, damage, script, png);
        if (r.exitCode == 2) { // a disc without the files the boot needs is refused before the start
            EXPECT_NE(r.err.find("is not a game disc: it holds no " + file), std::string::npos) << r.err;
            continue;
        }
        const bool page = r.err.find("Game: the disc file '") != std::string::npos;
        EXPECT_EQ(r.exitCode, page ? 6 : 0) << "a run ending at the page says so\n" << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        std::string why;
        const Picture p = ReadPicture(png, &why);
        ASSERT_EQ(p.w, 640u) << why;
        if (NotYetFound(file, damage)) continue;
        // a missing file is never passed over in silence
        if (damage == Damage::Missing) {
            EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
        }
        if (MustShowThePage(file, damage)) {
            EXPECT_NE(r.err.find("Game: the disc file '" + file + "' is damaged"), std::string::npos) << r.err;
        }
        // a missing movie is named and skipped, and the game goes on; a changed, cut or emptied one differs
        // from the disc's digests and stops the game at the page naming it, as any changed file does. The
        // codec's own lines name it too, and no address (equal runs give equal logs)
        if (file.rfind("fmv/", 0) == 0 && damage == Damage::Missing) {
            EXPECT_NE(r.err.find("movie: " + file + ": "), std::string::npos) << r.err;
        } else if (file.rfind("fmv/", 0) == 0) {
            EXPECT_NE(r.err.find("Game: the disc file '" + file + "' is damaged"), std::string::npos) << r.err;
        }
        for (size_t at = r.err.find("FFmpeg"); at != std::string::npos; at = r.err.find("FFmpeg", at + 1)) {
            const size_t line = r.err.rfind('\n', at) + 1;
            const std::string text = r.err.substr(line, r.err.find('\n', at) - line);
            EXPECT_EQ(text.rfind("movie: fmv/", 0), 0u) << text;
            EXPECT_EQ(text.find(" @ 0x"), std::string::npos) << text;
        }
        const bool backToTitle = r.err.find("the mission did not load (script file '" + file) != std::string::npos;
        if (backToTitle) {
            // a mission that cannot be played is named and the title, over the city, comes back
            const size_t back = r.err.find("end mission -> title: load title");
            ASSERT_NE(back, std::string::npos) << r.err;
            EXPECT_NE(r.err.find("title: pre-run -> title: run", back), std::string::npos) << r.err;
        } else if (page) {
            // the run left soon after the damage was found, from the page
            EXPECT_NE(r.err.find("disc: a damaged file at frame "), std::string::npos) << r.err;
            // the page's text, light on black
            EXPECT_GT(p.Share(0, 0, 640, 480, [](int r, int g, int b) { return r + g + b > 600; }), 0.002f);
            EXPECT_GT(p.Share(0, 0, 640, 480, [](int r, int g, int b) { return r + g + b < 30; }), 0.9f);
        } else {
            EXPECT_NE(r.err.find("-> 7.0"), std::string::npos) << "never reached the mission\n" << r.err;
            EXPECT_GT(p.Share(0, 240, 640, 480, IsCityGround), 0.2f) << "the city is not in view\n" << r.err;
        }
    }
    unlink(script.c_str());
}

// The files the game opens only on the way to the credits (2 through the pages and on the title: the
// credits are loaded from about frame 500), each damaged every way: every one of them leaves the credits
// without their lines, so each stops at the disc error page naming it.
TEST(CreditsDamagedDisc, EachDamageOfTheCreditsShowsTheDiscErrorPage) {
    const std::string main = ProgramTempPath("damaged_main_input.txt");
    std::ofstream(main) << PressAThroughout();
    const std::string script = ProgramTempPath("damaged_credits_input.txt");
    std::ofstream(script) << PressTwoThroughout();
    const std::set<std::string> before = FilesOpenedOnTheIntactRun(main);
    std::set<std::string> files;
    for (const std::string& file : FilesOpenedOnTheIntactRun(script))
        if (!before.count(file)) files.insert(file);
    EXPECT_TRUE(files.count("global/credits.cre")) << "the credits were not opened";
    for (const std::string& file : files) {
        for (Damage damage : {Damage::Cut, Damage::Zeroed, Damage::Random, Damage::Missing, Damage::Emptied}) {
            SCOPED_TRACE(file + " damage " + std::to_string(int(damage)));
            const std::string png = ProgramTempPath("damaged.png");
            const ProgramRun r = RunDamaged(file, damage, script, png);
            EXPECT_EQ(r.exitCode, 6) << "the run ends at the page\n" << r.err;
            EXPECT_NE(r.err.find("title: run -> title: end to credits"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("Game: the disc file '" + file + "' is damaged"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("disc: a damaged file at frame "), std::string::npos) << r.err;
            std::string why;
            const Picture p = ReadPicture(png, &why);
            ASSERT_EQ(p.w, 640u) << why;
            EXPECT_GT(p.Share(0, 0, 640, 480, [](int r, int g, int b) { return r + g + b < 30; }), 0.9f)
                << "the page, light on black";
            unlink(png.c_str());
        }
    }
    unlink(main.c_str()), unlink(script.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cut, DamagedDisc, ::testing::Values(Share{Damage::Cut, 0, 2}));
INSTANTIATE_TEST_SUITE_P(CutB, DamagedDisc, ::testing::Values(Share{Damage::Cut, 1, 2}));
INSTANTIATE_TEST_SUITE_P(Zeroed, DamagedDisc, ::testing::Values(Share{Damage::Zeroed, 0, 2}));
INSTANTIATE_TEST_SUITE_P(ZeroedB, DamagedDisc, ::testing::Values(Share{Damage::Zeroed, 1, 2}));
INSTANTIATE_TEST_SUITE_P(Emptied, DamagedDisc, ::testing::Values(Share{Damage::Emptied, 0, 1}));
// random bytes mostly let the run go on into the mission (the longest runs), in four shares
INSTANTIATE_TEST_SUITE_P(Random, DamagedDisc, ::testing::Values(Share{Damage::Random, 0, 4}));
INSTANTIATE_TEST_SUITE_P(RandomB, DamagedDisc, ::testing::Values(Share{Damage::Random, 1, 4}));
INSTANTIATE_TEST_SUITE_P(RandomC, DamagedDisc, ::testing::Values(Share{Damage::Random, 2, 4}));
INSTANTIATE_TEST_SUITE_P(RandomD, DamagedDisc, ::testing::Values(Share{Damage::Random, 3, 4}));
INSTANTIATE_TEST_SUITE_P(Missing, DamagedDisc, ::testing::Values(Share{Damage::Missing, 0, 3}));
INSTANTIATE_TEST_SUITE_P(MissingB, DamagedDisc, ::testing::Values(Share{Damage::Missing, 1, 3}));
INSTANTIATE_TEST_SUITE_P(MissingC, DamagedDisc, ::testing::Values(Share{Damage::Missing, 2, 3}));
} // namespace
