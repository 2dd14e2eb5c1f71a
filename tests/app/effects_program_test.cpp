// The first world's effects in the running game, from power-on: rain splashes thrown up from the street
// (particles), the hero's fist leaving a pale streak while it strikes (a trail), and the low sun's lens
// flare while the camera looks east toward it. Three runs of the same boot, their last frames compared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

// Through the warning pages and the title (A opens its menu, a second A takes its first line) into
// the first mission, then the given events.
std::string Script(const std::string& name, const std::string& more) {
    const std::string path = ProgramTempPath(name);
    std::ofstream in(path);
    in << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
          "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n"
       << more;
    return path;
}

struct Shot {
    ProgramRun run;
    Picture picture;
};

// Near-white pixels with a blue cast: the rain drops and the fist's streak.
bool Pale(u8 r, u8 g, u8 b) {
    return r > 180 && g > 200 && b > 215;
}
// Drops lighter than the street, even half blended into it, with the rain's blue cast (the road's
// paint is a warmer white).
bool Drop(u8 r, u8 g, u8 b) {
    return g > 170 && b > 150 && b > r + 6;
}
// Bright light added onto the picture: the flare's rings and discs (not the yellow of the hint arrow,
// nor the orange of the crate).
bool Flare(u8 r, u8 g, u8 b) {
    return r > 200 && g > 140 && b > 80;
}

} // namespace

TEST(GamePlay, RainSplashesTheFistsTrailAndTheSunsFlareShowInTheFirstWorld) {
    struct Run {
        const char* name;
        std::string events;
        int frames;
    } runs[3] = {
        {"still", "", 1610},
        // B: a strike, its fist mid-swing 10 frames later
        {"strike", "1600 press btn_b\n1602 release btn_b\n", 1610},
        // minus held with the stick right: the follow camera swings round to look north, away from the sun
        {"turned", "1500 press btn_minus\n1510 stick 1 0\n1600 stick 0 0\n1605 release btn_minus\n", 1640},
    };
    pid_t pids[3];
    std::string scripts[3], pngs[3], errs[3];
    for (int i = 0; i < 3; ++i) {
        scripts[i] = Script(std::string("fx_") + runs[i].name + ".txt", runs[i].events);
        pngs[i] = ProgramTempPath(std::string("fx_") + runs[i].name + ".png");
        errs[i] = ProgramTempPath(std::string("fx_") + runs[i].name + "_stderr.txt");
        pids[i] = ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames",
                                std::to_string(runs[i].frames), "--input", scripts[i], "--screenshot", pngs[i]},
                               errs[i]);
    }
    Shot shots[3];
    for (int i = 0; i < 3; ++i) {
        shots[i].run = ProgramWait(pids[i], errs[i]);
        unlink(scripts[i].c_str());
        std::string why;
        shots[i].picture = ReadPicture(pngs[i], &why);
        ASSERT_EQ(shots[i].run.exitCode, 0) << runs[i].name << "\n" << shots[i].run.err;
        ASSERT_EQ(shots[i].picture.w, 640u) << runs[i].name << ": " << why;
    }
    const Picture& still = shots[0].picture;
    const Picture& strike = shots[1].picture;
    const Picture& turned = shots[2].picture;

    // The splashes: pale drops over the street left of the hero, where nothing else is that pale.
    const float drops = still.Share(80, 200, 300, 400, Drop);
    EXPECT_GT(drops, 0.0005f) << "rain splashes on the street";

    // The streak of the striking fist beside the hero, absent while it stands.
    const float streak = strike.Share(260, 160, 380, 340, Pale), calm = still.Share(260, 160, 380, 340, Pale);
    EXPECT_GT(streak, calm + 0.004f) << "the fist's trail: " << streak << " against " << calm;

    // Above the heads-up display the sky over the far city: blue, not the black of no sky.
    EXPECT_GT(still.Share(0, 16, 640, 27, [](int r, int, int b) { return b > 150 && b > r + 20; }), 0.5f)
        << "the sky";

    // The low sun lies ahead, in the east, as the mission starts: the flare's rings and discs round the
    // middle of the picture; none once the camera has swung round to look north (the box's top edge
    // stays below the north pavement, where a lamp's warm pool then lies).
    const float flare = still.Share(240, 205, 400, 320, Flare);
    EXPECT_GT(flare, 0.03f) << "the sun's flare";
    EXPECT_LT(turned.Share(240, 205, 400, 320, Flare), 0.002f);
}
