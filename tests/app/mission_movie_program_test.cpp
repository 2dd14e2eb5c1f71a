// A mission's movie as the player meets it: the finale, continued from a saved game and played as the
// walkthrough plays it, ends, and before the getaway its movie plays full screen (the police lights coming
// up the street) with its subtitle over it, the radio's two lines one after the other, and its sound track
// at the volume of the dialogue's sound group: on a disc whose finale turns the voices down to a quarter,
// the movie is a sixteenth as loud (in power).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/support/movie_picture.h"
#include "tests/support/nand_env.h"
#include "tests/support/changed_sample_disc.h"
#include "tests/support/program_run.h"
#include "tests/support/saved_game.h"
#include "tools/lib/sample_disc.h"
#include "tools/lib/sample_movies.h"

namespace mission_movie_program_test {

namespace {

namespace fs = std::filesystem;

constexpr double kFrame = 1.0 / 60;
constexpr int kShotsFrom = 3400, kShotsTo = 4400, kShotEvery = 10, kFrames = 4500;

// Boot pages and Continue, then the walkthrough's finale from the continued mission's start.
std::string FinaleScript() {
    const std::string s = ContinuedFinaleScript();
    EXPECT_FALSE(s.empty()) << "the walkthrough's finale";
    return s;
}

// The sample disc whose finale turns the voices (the dialogue's sound groups) down to a quarter as it
// starts: soundmgr:setvolumevoice(0.25).
const std::string& QuietDisc() {
    static const std::string dir = [] {
        const std::string disc = ProgramTempPath("quiet_disc");
        std::string error;
        const bool built = SampleDisc_BuildChanged(
            disc,
            [](const std::string& content, std::string*) {
                const std::string start = ".function cityfinale_startup 1\n";
                EXPECT_TRUE(PatchFile(content + "/worlds/city/cityfinale.dsa", "", start,
                                      start + "    getg r20, soundmgr\n"
                                              "    getf r21, r20, setvolumevoice\n"
                                              "    move r22, r20\n"
                                              "    num r23, 0.25\n"
                                              "    call r21, 22, 2, -1\n"))
                    << "the finale's start-up";
                return true;
            },
            &error);
        EXPECT_TRUE(built) << error;
        return disc;
    }();
    return dir;
}

struct MovieRun {
    NandFolder nand;
    std::string tag, script, wav;
    pid_t pid = 0;
    ProgramRun result;
};

void Start(MovieRun& r, const std::string& tag, const std::string& disc, bool shots) {
    WriteSavedGame(r.nand, "cityfinale", 4);
    r.tag = tag;
    r.script = ProgramTempPath(tag + ".txt");
    r.wav = ProgramTempPath(tag + ".wav");
    std::ofstream(r.script) << FinaleScript();
    std::vector<std::string> args = {"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(kFrames),
                                     "--input", r.script, "--nand", r.nand.root, "--audio-out", r.wav, "--verbose"};
    if (!disc.empty()) args.insert(args.end(), {"--disc", disc});
    if (shots) {
        // each picture is the movie's frame of the moment: a few frames drawn before each are enough
        args.insert(args.end(), {"--draw-last", "3"});
        for (int f = kShotsFrom; f <= kShotsTo; f += kShotEvery)
            args.insert(args.end(), {"--screenshot-at", std::to_string(f) + ":" + ProgramTempPath(tag + "_" + std::to_string(f) + ".png")});
    }
    r.pid = ProgramStart(args, ProgramTempPath(tag + ".err"));
}

// The subtitle's light text over the movie's dark street, in the band a fifth of the screen up.
bool IsSubtitle(int r, int g, int b) {
    return r > 200 && g > 200 && b > 200;
}
constexpr u32 kBandTop = 360, kBandBottom = 405;

// The columns between the subtitle's first and last light pixel (0 when none).
int SubtitleWidth(const Picture& p) {
    int first = -1, last = -1;
    for (u32 x = 0; x < p.w; ++x)
        if (p.Count(x, kBandTop, x + 1, kBandBottom, IsSubtitle) > 0) {
            if (first < 0) first = int(x);
            last = int(x);
        }
    return first < 0 ? 0 : last - first + 1;
}

} // namespace

TEST(MissionMovieProgram, TheGetawaysMovieShowsItsSubtitleAndPlaysAtTheDialoguesVolume) {
    const std::string& quietDisc = QuietDisc();
    MovieRun plain, quiet;
    Start(plain, "movie_plain", "", true);
    Start(quiet, "movie_quiet", quietDisc, false);
    for (MovieRun* r : {&plain, &quiet}) {
        r->result = ProgramWait(r->pid, ProgramTempPath(r->tag + ".err"));
        unlink(r->script.c_str());
        ASSERT_EQ(r->result.exitCode, 0) << r->result.err;
        // the finale was won and the getaway came after its movie
        const std::string& log = r->result.err;
        char getaway[40];
        std::snprintf(getaway, sizeof getaway, "mission: %08x is made", unsigned(Cinder::Crc32("cityrun").Value()));
        EXPECT_NE(log.find(getaway, log.find("end mission -> load mission")), std::string::npos) << r->tag << "\n"
                                                                                                 << log;
        EXPECT_EQ(log.find("movie: " + std::string(kSampleGetawayMovie) + ": "), std::string::npos)
            << "the movie was opened\n" << log;
    }

    // the screenshots that show the movie, in order: its picture with the subtitle over it
    const MovieSource movie = SampleMovies_Getaway();
    std::vector<int> shown;  // game frames
    std::vector<int> widths; // the subtitle's width on each
    for (int f = kShotsFrom; f <= kShotsTo; f += kShotEvery) {
        const Picture shot = ReadPicture(ProgramTempPath("movie_plain_" + std::to_string(f) + ".png"));
        if (shot.w != 640u) continue;
        const auto [picture, diff] = ClosestMoviePicture(shot, movie);
        if (diff >= 12) continue;
        shown.push_back(f);
        widths.push_back(SubtitleWidth(shot));
    }
    ASSERT_GE(shown.size(), 12u) << "the movie's three seconds on the screen";
    // the radio's first line (1.4 s), then its second (1.4 s): the widest subtitle seen in the first second
    // of the movie, and in the second half of it
    int firstLine = 0, secondLine = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const int since = shown[i] - shown.front();
        if (since >= 10 && since <= 70) firstLine = std::max(firstLine, widths[i]);
        if (since >= 100 && since <= 160) secondLine = std::max(secondLine, widths[i]);
    }
    EXPECT_GT(firstLine, 250) << "\"Radio: police cars are on their way.\"";
    EXPECT_GT(secondLine, 120) << "\"Get out of there, now!\"";
    EXPECT_LT(secondLine, firstLine - 40) << "the second line is the shorter";

    // its sound track: heard, and a sixteenth as loud where the dialogue's group is at a quarter
    const double from = (shown.front() + 10) * kFrame, to = (shown.back() - 10) * kFrame;
    const double loud = Loudness(plain.wav, from, to), soft = Loudness(quiet.wav, from, to);
    EXPECT_GT(loud, 1e-3) << "the siren";
    EXPECT_GT(soft, loud * 0.03) << loud << " " << soft;
    EXPECT_LT(soft, loud * 0.12) << loud << " " << soft;
    unlink(plain.wav.c_str());
    unlink(quiet.wav.c_str());
}

} // namespace mission_movie_program_test
