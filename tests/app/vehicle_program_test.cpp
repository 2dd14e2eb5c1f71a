// The car parked north of the first mission's start, played by an input script: the hero walks to it,
// A beside it seats the hero at the wheel and turns it on, 2 held drives it north along the street, into the crate
// standing there, which shatters and scores the car 100 points; braking hard at speed leaves tyre marks behind it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/crc32.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/saved_game.h"
#include "tools/lib/sample_towers.h"
#include "tools/lib/sample_vehicles.h"

namespace vehicle_program_test {

namespace {
constexpr int kInWorld = 1400; // the hero stands at (30, 0, 70) facing +x from about here (after the opening cutscene)

std::string Hex(const char* name) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", unsigned(Cinder::Crc32(name).Value()));
    return text;
}

std::vector<std::string> Lines(const std::string& log, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// Through the warning pages and the title (A twice every 40 frames: the title menu's first line) into the
// first mission.
std::vector<std::pair<int, std::string>> BootEvents() {
    std::vector<std::pair<int, std::string>> ev = {
        {70, "press btn_a"}, {72, "release btn_a"}, {140, "press btn_a"}, {142, "release btn_a"}};
    for (int f = 200; f <= 960; f += 40)
        for (int a : {f, f + 4}) {
            ev.push_back({a, "press btn_a"});
            ev.push_back({a + 2, "release btn_a"});
        }
    return ev;
}

std::string Script() {
    std::vector<std::pair<int, std::string>> ev = BootEvents();
    // North-west (the stick to the right and back, the camera behind the hero): the hero stops at the
    // car's side; A there seats it.
    ev.push_back({kInWorld, "stick 0.7 -0.7"});
    ev.push_back({kInWorld + 100, "stick 0 0"});
    ev.push_back({kInWorld + 110, "press btn_a"});
    ev.push_back({kInWorld + 112, "release btn_a"});
    // 2 held drives it north through the crate; then hard on the brakes (1 and the handbrake) at
    // speed, let go as it comes to a stop short of the street's end.
    ev.push_back({kInWorld + 140, "press btn_2"});
    ev.push_back({kInWorld + 280, "release btn_2"});
    ev.push_back({kInWorld + 282, "press btn_b"});
    ev.push_back({kInWorld + 282, "press btn_1"});
    ev.push_back({kInWorld + 336, "release btn_1"});
    ev.push_back({kInWorld + 336, "release btn_b"});
    return InputScriptText(std::move(ev));
}

struct At {
    float x = 0, y = 0, z = 0;
};
} // namespace

void CheckDrive(const std::string& log, const std::string& car, size_t built, const At& start, const std::string& png);

// The hero's pose as the log tells it: hips, head and feet heights.
struct Pose {
    At hips, head;
    float feet = 0;
};
std::vector<Pose> Poses(const std::string& log) {
    std::vector<Pose> out;
    for (const std::string& line : Lines(log, "hero: hips at ")) {
        Pose p;
        if (std::sscanf(line.c_str(), "hero: hips at %f %f %f, head at %f %f %f, feet at %f", &p.hips.x, &p.hips.y,
                        &p.hips.z, &p.head.x, &p.head.y, &p.head.z, &p.feet) == 7)
            out.push_back(p);
    }
    return out;
}

// Seated at the wheel: the hero stood before the car took it; then its hips sink into the car's body
// (whose middle the hero rides on), below the roof, within its sides, and its head is above the roof;
// it stays so while the car drives.
void CheckSeated(const std::string& log, size_t entered, const At& car) {
    const std::vector<Pose> before = Poses(log.substr(0, entered)), after = Poses(log.substr(entered));
    ASSERT_FALSE(before.empty()) << log.substr(0, entered).substr(entered > 3000 ? entered - 3000 : 0);
    EXPECT_GT(before.back().hips.y - before.back().feet, 0.8f) << "standing before";
    ASSERT_FALSE(after.empty()) << "the pose changed in the car";
    const Pose& seated = after.back();
    const float roof = seated.feet + SampleVehicles::kCarSize[1] / 2;
    const float floor = seated.feet - SampleVehicles::kCarSize[1] / 2;
    EXPECT_LT(seated.hips.y, roof) << "the hips in the car";
    EXPECT_GT(seated.hips.y, floor);
    EXPECT_GT(seated.head.y, roof) << "the head out of it";
    EXPECT_LT(std::fabs(seated.hips.x - car.x), SampleVehicles::kCarSize[0] / 2);
    EXPECT_LT(std::fabs(seated.hips.z - car.z), SampleVehicles::kCarSize[2] / 2);
    const float sitting = seated.hips.y - seated.feet;
    size_t sat = 0;
    while (sat < after.size() && after[sat].hips.y - after[sat].feet > sitting + 0.1f)
        ++sat;
    for (size_t i = sat; i < after.size(); ++i)
        EXPECT_LT(after[i].hips.y - after[i].feet, sitting + 0.15f) << "it stays seated as the car drives";
}

TEST(VehicleProgram, TheHeroDrivesTheCarIntoTheCrateWhichShattersAndTheWheelsLeaveMarks) {
    const std::string script = ProgramTempPath("vehicle.txt");
    const std::string png = ProgramTempPath("vehicle.png");
    std::ofstream(script) << Script();
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames",
                                           std::to_string(kInWorld + 400), "--input", script, "--screenshot", png,
                                           "--verbose"},
                                          "vehicle");
    unlink(script.c_str());
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;

    const std::string car = Hex("city_car");
    ASSERT_NE(log.find("hero: enters the hotspot of " + car), std::string::npos) << log;
    const size_t built = log.find("vehicle: " + car + " built at ");
    ASSERT_NE(built, std::string::npos) << "A beside the car turns it on";
    At start;
    ASSERT_EQ(std::sscanf(log.c_str() + built, ("vehicle: " + car + " built at %f %f %f").c_str(), &start.x, &start.y,
                          &start.z),
              3);
    EXPECT_NEAR(start.x, SampleVehicles::kCar[0], 0.1f);
    EXPECT_NEAR(start.z, SampleVehicles::kCar[2], 0.1f);
    CheckSeated(log, log.find("hero: enters the hotspot of " + car), start);
    CheckDrive(log, car, built, start, png);

    // Driving through the crate scores on the target round it: once, 100 points.
    const std::string bonus = "target: " + Hex("city_car_bonus");
    EXPECT_EQ(Lines(log.substr(built), bonus + " touched by " + car).size(), 1u) << log.substr(built, 4000);
    const std::vector<std::string> scores = Lines(log, bonus + " scores ");
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0], bonus + " scores 100");
}

// A beside the car seats the hero and builds the car; as soon as the hero sits, the follow camera is
// behind the car at its chain's length (the whole car in the picture, not a close look down at it across
// the alley's wall); as it pulls away, the camera sees the car and the street ahead of it, clear of the
// trees' leaves.
TEST(VehicleProgram, TheHeroGetsIntoTheParkedCarWithAAndItIsBuilt) {
    const std::string script = ProgramTempPath("vehicle_in.txt");
    const std::string png = ProgramTempPath("vehicle_in.png");
    const std::string seated = ProgramTempPath("vehicle_seated.png");
    std::ofstream(script) << Script();
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames",
                                           std::to_string(kInWorld + 160), "--input", script, "--screenshot", png,
                                           "--screenshot-at", std::to_string(kInWorld + 135) + ":" + seated,
                                           "--verbose"},
                                          "vehicle_in");
    unlink(script.c_str());
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;
    const std::string car = Hex("city_car");
    const size_t entered = log.find("hero: enters the hotspot of " + car);
    ASSERT_NE(entered, std::string::npos) << log;
    const size_t built = log.find("vehicle: " + car + " built at ");
    ASSERT_NE(built, std::string::npos) << "A beside the car turns it on";
    EXPECT_GT(built, entered);
    At start;
    ASSERT_EQ(std::sscanf(log.c_str() + built, ("vehicle: " + car + " built at %f %f %f").c_str(), &start.x, &start.y,
                          &start.z),
              3);
    EXPECT_NEAR(start.x, SampleVehicles::kCar[0], 0.1f);
    EXPECT_NEAR(start.z, SampleVehicles::kCar[2], 0.1f);
    std::string err;
    const Picture pic = ReadPicture(png, &err);
    ASSERT_GT(pic.w, 0u) << err;
    const auto red = [](int r, int g, int b) { return r > 150 && g < 90 && b < 90; };
    const auto leaves = [](int r, int g, int b) { return g > 150 && g > r + 40 && g > b + 40; };
    EXPECT_GT(pic.Share(pic.w / 4, pic.h / 3, pic.w * 3 / 4, pic.h, red), 0.05f) << "the car";
    EXPECT_LT(pic.Share(pic.w / 4, pic.h / 5, pic.w * 3 / 4, pic.h * 3 / 5, leaves), 0.05f) << "the way ahead";
    // Seated, before the car moves: the car whole and small below the HUD, short of the picture's foot.
    const Picture sat = ReadPicture(seated, &err);
    ASSERT_GT(sat.w, 0u) << err;
    EXPECT_GT(sat.Share(0, sat.h / 5, sat.w, sat.h, red), 0.01f) << "the car";
    EXPECT_LT(sat.Share(0, sat.h / 5, sat.w, sat.h, red), 0.1f) << "the car from its chain's length";
    EXPECT_EQ(sat.Share(0, sat.h * 9 / 10, sat.w, sat.h, red), 0.0f) << "the car short of the picture's foot";
}

// The drive: along the street, the crate's pieces, the marks.
void CheckDrive(const std::string& log, const std::string& car, size_t built, const At& start, const std::string& png) {

    // Driven north: 30 units and more, staying on its wheels near its line.
    float farthest = start.z;
    for (const std::string& line : Lines(log, "vehicle: " + car + " at ")) {
        At at;
        float speed = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), ("vehicle: " + car + " at %f %f %f speed %f").c_str(), &at.x, &at.y,
                              &at.z, &speed),
                  4);
        EXPECT_LT(std::fabs(at.x - start.x), 4.0f) << line;
        EXPECT_GT(at.y, 0.2f) << line;
        EXPECT_LT(at.y, 2.0f) << line;
        farthest = std::max(farthest, at.z);
    }
    EXPECT_GT(farthest - start.z, 30.0f) << log.substr(built, 3000);

    // The crate in its way shatters into its eight pieces, pushed along the car's travel.
    const std::string crate = Hex("city_car_crate");
    const size_t broke = log.find("breakable: " + crate + " breaks, 8 pieces, hit ");
    ASSERT_NE(broke, std::string::npos) << log.substr(built, 4000);
    At hit;
    ASSERT_EQ(std::sscanf(log.c_str() + broke, ("breakable: " + crate + " breaks, 8 pieces, hit %f %f %f").c_str(),
                          &hit.x, &hit.y, &hit.z),
              3);
    EXPECT_GT(std::hypot(hit.x, hit.y, hit.z), 0.5f) << "broken by the car's hit, not by a message";
    int moved = 0;
    for (int i = 0; i < 8; ++i)
        moved += !Lines(log.substr(broke), "physics: " + Hex(("city_car_crate_piece" + std::to_string(i)).c_str()) +
                                               " moves to ")
                      .empty();
    EXPECT_GE(moved, 4) << "the pieces fly";

    // The picture: the rear wheels' marks, two near-black strips on the grass behind the car (the
    // camera looks on from behind it), each a wheel's width, the car's track apart (1.9 for wheels of
    // 0.25: some 8 widths between their middles).
    std::string err;
    const Picture pic = ReadPicture(png, &err);
    ASSERT_GT(pic.w, 0u) << err;
    const auto dark = [&](u32 x, u32 y) {
        const u8* c = pic.at(x, y);
        return c[0] < 60 && c[1] < 60 && c[2] < 60;
    };
    int stripRows = 0;
    std::string rows;
    for (u32 y = pic.h * 17 / 20; y < pic.h; ++y) {
        std::vector<std::pair<u32, u32>> runs; // first x, width
        for (u32 x = 0; x < pic.w; ++x)
            if (dark(x, y)) {
                const u32 first = x;
                while (x < pic.w && dark(x, y))
                    ++x;
                runs.push_back({first, x - first});
            }
        for (const auto& [x, wide] : runs)
            rows += std::to_string(y) + ":" + std::to_string(x) + "+" + std::to_string(wide) + " ";
        if (runs.size() != 2) continue;
        const float wide = float(std::max(runs[0].second, runs[1].second));
        const float apart = float(runs[1].first - runs[0].first) + (float(runs[1].second) - float(runs[0].second)) / 2;
        stripRows += wide <= float(pic.w) / 20 && apart >= 4 * wide && apart <= 14 * wide;
    }
    EXPECT_GE(stripRows, 10) << "two tyre marks behind the car: " << rows;
}

} // namespace vehicle_program_test

namespace vehicle_program_test {

// In the car 1 brakes, so plus opens the pause menu there (Restart and Quit stay in reach); B resumes, and
// 1 brakes again without pausing. After the drive the pause button is 1 again.
TEST(VehicleProgram, InTheCarPlusPausesAnd1Brakes) {
    const std::string script = ProgramTempPath("vehicle_pause.txt");
    std::vector<std::pair<int, std::string>> ev = BootEvents();
    ev.push_back({kInWorld, "stick 0.7 -0.7"});
    ev.push_back({kInWorld + 100, "stick 0 0"});
    for (const auto& [frame, button] : std::vector<std::pair<int, const char*>>{
             {kInWorld + 110, "btn_a"}, {kInWorld + 160, "btn_plus"}, {kInWorld + 220, "btn_b"}, {kInWorld + 280, "btn_1"}}) {
        ev.push_back({frame, std::string("press ") + button});
        ev.push_back({frame + 2, std::string("release ") + button});
    }
    std::ofstream(script) << InputScriptText(std::move(ev));
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames",
                                           std::to_string(kInWorld + 330), "--draw-last", "3",
                                           "--input", script, "--verbose"},
                                          "vehicle_pause");
    unlink(script.c_str());
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;
    const size_t built = log.find("vehicle: " + Hex("city_car") + " built at ");
    ASSERT_NE(built, std::string::npos) << log;
    const size_t paused = log.find("): run -> pause", built);
    ASSERT_NE(paused, std::string::npos) << "plus paused\n" << log.substr(built, 4000);
    EXPECT_NE(log.find("pause -> run", paused), std::string::npos) << "B resumed";
    EXPECT_EQ(log.find("): run -> pause", paused + 1), std::string::npos) << "1 brakes in the car: no pause";
}

} // namespace vehicle_program_test

namespace vehicle_program_test {

// The pause is never lost to another button pressed in the same frame: 1 pressed with the A that seats the
// hero pauses (B resumes); in the car plus pressed with 1 (the brake, and elsewhere the pause menu's back),
// with A (its first line, resume) or with B (its back) pauses, and plus alone resumes.
TEST(VehicleProgram, APressWithThePauseButtonInTheSameFrameDoesNotLoseThePause) {
    const std::string script = ProgramTempPath("vehicle_together.txt");
    std::vector<std::pair<int, std::string>> ev = BootEvents();
    ev.push_back({kInWorld, "stick 0.7 -0.7"});
    ev.push_back({kInWorld + 100, "stick 0 0"});
    const int k = kInWorld;
    for (const auto& [frame, buttons] : std::vector<std::pair<int, std::vector<const char*>>>{
             {k + 110, {"btn_1", "btn_a"}},    // into the car
             {k + 140, {"btn_b"}},             // resume
             {k + 170, {"btn_plus", "btn_1"}}, // pause
             {k + 200, {"btn_plus"}},          // resume
             {k + 230, {"btn_plus", "btn_a"}}, // pause
             {k + 260, {"btn_plus"}},          // resume
             {k + 290, {"btn_plus", "btn_b"}}, // pause
             {k + 320, {"btn_plus"}}})         // resume
        for (const char* button : buttons) {
            ev.push_back({frame, std::string("press ") + button});
            ev.push_back({frame + 2, std::string("release ") + button});
        }
    std::ofstream(script) << InputScriptText(std::move(ev));
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames",
                                           std::to_string(k + 340), "--draw-last", "3", "--input", script,
                                           "--verbose"},
                                          "vehicle_together");
    unlink(script.c_str());
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;
    const size_t entered = log.find("hero: enters the hotspot of " + Hex("city_car"));
    ASSERT_NE(entered, std::string::npos) << log;
    EXPECT_NE(log.find("vehicle: " + Hex("city_car") + " built at ", entered), std::string::npos)
        << "A seated the hero";
    std::vector<std::string> states;
    for (const std::string& line : Lines(log.substr(entered), "game: state "))
        states.push_back(line.substr(line.rfind(": ") + 2));
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i)
        expected.insert(expected.end(), {"run -> pause", "pause -> run"});
    EXPECT_EQ(states, expected) << log.substr(entered);
}

} // namespace vehicle_program_test

namespace vehicle_program_test {

// Restart mission leaves nothing of the attempt: the car driven north out of its cell and left there stands
// at its parking place again, where A beside it builds it.
TEST(VehicleProgram, RestartMissionPutsTheDrivenCarBackWhereItWasParked) {
    const std::string script = ProgramTempPath("vehicle_restart.txt");
    std::vector<std::pair<int, std::string>> ev = BootEvents();
    constexpr int kAgain = kInWorld + 1050; // in the restarted mission, after its opening cutscene
    for (int at : {kInWorld, kAgain}) {
        ev.push_back({at, "stick 0.7 -0.7"});
        ev.push_back({at + 100, "stick 0 0"});
        ev.push_back({at + 110, "press btn_a"});
        ev.push_back({at + 112, "release btn_a"});
    }
    // north past the cell's border, brake, then plus, down, A: Restart mission
    for (const auto& [press, release, button] : std::vector<std::tuple<int, int, const char*>>{
             {kInWorld + 140, kInWorld + 280, "btn_2"},
             {kInWorld + 282, kInWorld + 336, "btn_1"},
             {kInWorld + 360, kInWorld + 362, "btn_plus"},
             {kInWorld + 380, kInWorld + 382, "btn_down"},
             {kInWorld + 400, kInWorld + 402, "btn_a"}}) {
        ev.push_back({press, std::string("press ") + button});
        ev.push_back({release, std::string("release ") + button});
    }
    std::ofstream(script) << InputScriptText(std::move(ev));
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames",
                                           std::to_string(kAgain + 150), "--draw-last", "3",
                                           "--input", script, "--verbose"},
                                          "vehicle_restart");
    unlink(script.c_str());
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;
    const std::string car = Hex("city_car");
    const size_t restart = log.find("-> restart mission now");
    ASSERT_NE(restart, std::string::npos) << log;
    float farthest = 0;
    for (const std::string& line : Lines(log.substr(0, restart), "vehicle: " + car + " at ")) {
        At at;
        float speed = 0;
        if (std::sscanf(line.c_str(), ("vehicle: " + car + " at %f %f %f speed %f").c_str(), &at.x, &at.y, &at.z,
                        &speed) == 4)
            farthest = std::max(farthest, at.z);
    }
    EXPECT_GT(farthest, SampleVehicles::kCar[2] + 15.0f) << "driven away before the restart";
    const size_t built = log.find("vehicle: " + car + " built at ", restart);
    ASSERT_NE(built, std::string::npos) << "A beside the parking place finds the car\n" << log.substr(restart, 6000);
    At again;
    ASSERT_EQ(std::sscanf(log.c_str() + built, ("vehicle: " + car + " built at %f %f %f").c_str(), &again.x, &again.y,
                          &again.z),
              3);
    EXPECT_NEAR(again.x, SampleVehicles::kCar[0], 0.1f);
    EXPECT_NEAR(again.z, SampleVehicles::kCar[2], 0.1f);
}

} // namespace vehicle_program_test

namespace vehicle_program_test {

namespace {
// The drive continued from a saved game (Continue on the title); the hero walks to the car and A seats it.
std::vector<std::pair<int, std::string>> DriveEvents() {
    std::vector<std::pair<int, std::string>> ev;
    for (int f : {150, 300, 1270, 1300, 1842}) {
        ev.push_back({f, "press btn_a"});
        ev.push_back({f + 2, "release btn_a"});
    }
    ev.push_back({1732, "stick 0.7 -0.7"});
    ev.push_back({1832, "stick 0 0"});
    return ev;
}

// Where the hero stood at each pause of the run.
std::vector<PlayerSpot> Paused(const std::string& log) {
    std::vector<PlayerSpot> at;
    for (const std::string& line : Lines(log, "game: state "))
        if (line.find("-> pause") != std::string::npos) {
            const std::vector<PlayerSpot> spot = PlayerSpots(line);
            if (!spot.empty()) at.push_back(spot[0]);
        }
    return at;
}

// The drive from a game saved after the third mission: the hero gets into the car, then `more` events and the
// buttons `taps` (press frame, release frame, button); the run's log (empty when the run fails).
std::string Drive(const std::vector<std::pair<int, std::string>>& more,
                  const std::vector<std::tuple<int, int, const char*>>& taps, int frames, const std::string& name) {
    NandFolder nand;
    WriteSavedGame(nand, "citydrive", 3);
    std::vector<std::pair<int, std::string>> ev = DriveEvents();
    ev.insert(ev.end(), more.begin(), more.end());
    for (const auto& [press, release, button] : taps) {
        ev.push_back({press, std::string("press ") + button});
        ev.push_back({release, std::string("release ") + button});
    }
    const std::string script = ProgramTempPath(name + ".txt");
    std::ofstream(script) << InputScriptText(std::move(ev));
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(frames),
                                           "--draw-last", "3", "--input", script, "--verbose", "--nand", nand.root},
                                          name);
    unlink(script.c_str());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.exitCode == 0 ? run.err : std::string();
}
} // namespace

// Driven into the towers north-east of the parking place, the stick to the left and then to the right
// with 2 held, the car comes to rest against them; a second of reverse (1 held) backs it away, clear of
// them, straight, without steering.
TEST(VehicleProgram, ASecondOfReverseBacksTheCarAwayFromTheTowersItWasDrivenInto) {
    // a pause before the reverse and one after it tell where the car stood
    const std::string log = Drive({{1872, "stick -1 0"}, {2272, "stick 1 0"}, {2572, "stick 0 0"}},
                                  {{1872, 2572, "btn_2"}, {2580, 2582, "btn_plus"}, {2610, 2612, "btn_b"},
                                   {2630, 2690, "btn_1"}, {2692, 2694, "btn_plus"}},
                                  2710, "vehicle_towers");
    const size_t built = log.find("vehicle: " + Hex("city_car") + " built at ");
    ASSERT_NE(built, std::string::npos) << log;
    const std::vector<PlayerSpot> at = Paused(log.substr(built));
    ASSERT_EQ(at.size(), 2u) << log.substr(built);
    using T = SampleTowers;
    EXPECT_GT(at[0].x, T::kTowerA[0] - T::kTowerASize[0] / 2 - 4) << "the car drove up to the towers";
    EXPECT_GT(at[0].z, T::kTowerA[2] - T::kTowerASize[2] / 2);
    EXPECT_GT(std::hypot(at[1].x - at[0].x, at[1].z - at[0].z), 3.0f)
        << "backed away: " << at[0].x << " " << at[0].z << " to " << at[1].x << " " << at[1].z;
}

// Driven north and a little west from its parking place, the car meets the 2-m box beyond the crate's place
// at full speed with 2 held: it stops against the box, never climbing it (no car line higher than the box's
// top), and a second of reverse backs it away.
TEST(VehicleProgram, ACarDrivenIntoTheBoxStopsThereAndReverseBacksItAway) {
    // a pause against the box and one after the reverse tell where the car stood
    const std::string log = Drive({{1872, "stick 1 0"}, {1905, "stick 0 0"}},
                                  {{1872, 2160, "btn_2"}, {2100, 2102, "btn_plus"}, {2130, 2132, "btn_b"},
                                   {2180, 2240, "btn_1"}, {2242, 2244, "btn_plus"}},
                                  2260, "vehicle_box");
    const std::string car = Hex("city_car");
    const size_t built = log.find("vehicle: " + car + " built at ");
    ASSERT_NE(built, std::string::npos) << log;
    const std::vector<PlayerSpot> at = Paused(log.substr(built));
    ASSERT_EQ(at.size(), 2u) << log.substr(built);
    const size_t paused = log.find("-> pause", built);
    for (const std::string& line : Lines(log.substr(built, paused - built), "vehicle: " + car + " at ")) {
        At p;
        float speed = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), ("vehicle: " + car + " at %f %f %f speed %f").c_str(), &p.x, &p.y, &p.z,
                              &speed),
                  4);
        EXPECT_LT(p.y, 2.0f) << "the car does not climb the box: " << line;
    }
    EXPECT_GT(at[0].z, SampleVehicles::kCrate[2] + 2) << "the car drove up to the box";
    EXPECT_GT(at[0].z - at[1].z, 3.0f) << "backed away: " << at[0].z << " to " << at[1].z;
}

} // namespace vehicle_program_test

namespace vehicle_program_test {

namespace {
// The HUD's score, upper right: how many of its pixels its digits light.
int ScoreLit(const Picture& p) {
    return p.Count(448, 20, 620, 65, [](int r, int g, int b) { return r > 200 && g > 180 && b > 90 && b < 190; });
}
} // namespace

// The crate's 100 points go to the HUD's score, once: driven north out of the crate's cell (the target
// round it is made again as it comes back into view) and reversed back over where the crate stood, the
// car scores nothing more.
TEST(VehicleProgram, TheCratesPointsGoToTheHudsScoreOnceThoughTheCarComesBack) {
    const std::string script = ProgramTempPath("vehicle_score.txt");
    const std::string before = ProgramTempPath("vehicle_score_before.png"), after = ProgramTempPath("vehicle_score.png");
    std::vector<std::pair<int, std::string>> ev = BootEvents();
    ev.push_back({kInWorld, "stick 0.7 -0.7"});
    ev.push_back({kInWorld + 100, "stick 0 0"});
    for (const auto& [press, release, button] : std::vector<std::tuple<int, int, const char*>>{
             {kInWorld + 110, kInWorld + 112, "btn_a"},
             {kInWorld + 140, kInWorld + 700, "btn_2"},
             {kInWorld + 820, kInWorld + 1000, "btn_1"}}) {
        ev.push_back({press, std::string("press ") + button});
        ev.push_back({release, std::string("release ") + button});
    }
    std::ofstream(script) << InputScriptText(std::move(ev));
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames",
                                           std::to_string(kInWorld + 1060), "--draw-last", "3", "--input", script,
                                           "--screenshot-at", std::to_string(kInWorld + 130) + ":" + before,
                                           "--screenshot", after, "--verbose"},
                                          "vehicle_score");
    unlink(script.c_str());
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;
    const std::string car = Hex("city_car");
    const size_t built = log.find("vehicle: " + car + " built at ");
    ASSERT_NE(built, std::string::npos) << log;
    // north well past the crate, then back south over its place
    float north = 0, south = 1000;
    for (const std::string& line : Lines(log.substr(built), "vehicle: " + car + " at ")) {
        At at;
        float speed = 0;
        if (std::sscanf(line.c_str(), ("vehicle: " + car + " at %f %f %f speed %f").c_str(), &at.x, &at.y, &at.z,
                        &speed) == 4) {
            if (at.z > north) north = at.z;
            else if (north > SampleVehicles::kCrate[2] + 20) south = std::min(south, at.z);
        }
    }
    EXPECT_GT(north, SampleVehicles::kCrate[2] + 20) << "out of the crate's cell";
    EXPECT_LT(south, SampleVehicles::kCrate[2] - 1) << "back over the crate's place";
    EXPECT_EQ(Lines(log, "target: " + Hex("city_car_bonus") + " scores ").size(), 1u) << "scored once";
    // the score showed its 0 and shows 100
    const Picture zero = ReadPicture(before), hundred = ReadPicture(after);
    ASSERT_EQ(zero.w, 640u);
    ASSERT_EQ(hundred.w, 640u);
    EXPECT_GT(ScoreLit(zero), 20) << "the score shows its 0";
    EXPECT_GT(ScoreLit(hundred), 2 * ScoreLit(zero)) << "three digits show where one did";
}

} // namespace vehicle_program_test

namespace vehicle_program_test {

// In the car plus opens the pause menu and plus closes it again. The button that resumes is the menu's:
// 1 (the brake, and at a standstill reverse) held on from the menu does not move the car until it is let
// go; pressed anew, it reverses.
TEST(VehicleProgram, InTheCarPlusClosesThePauseMenuItOpenedAndTheButtonThatResumesStaysWithTheMenu) {
    const std::string script = ProgramTempPath("vehicle_plus.txt");
    std::vector<std::pair<int, std::string>> ev = BootEvents();
    ev.push_back({kInWorld, "stick 0.7 -0.7"});
    ev.push_back({kInWorld + 100, "stick 0 0"});
    const int k = kInWorld;
    for (const auto& [press, release, button] : std::vector<std::tuple<int, int, const char*>>{
             {k + 110, k + 112, "btn_a"},    // into the car, which stands still
             {k + 160, k + 162, "btn_plus"}, // pause
             {k + 200, k + 202, "btn_plus"}, // resume
             {k + 240, k + 242, "btn_plus"}, // pause
             {k + 280, k + 400, "btn_1"},    // resume with 1, held on for two seconds
             {k + 420, k + 422, "btn_plus"}, // pause: where the car stands
             {k + 450, k + 452, "btn_plus"}, // resume
             {k + 480, k + 540, "btn_1"},    // 1 pressed anew: reverse
             {k + 560, k + 562, "btn_plus"}}) {
        ev.push_back({press, std::string("press ") + button});
        ev.push_back({release, std::string("release ") + button});
    }
    std::ofstream(script) << InputScriptText(std::move(ev));
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames",
                                           std::to_string(k + 580), "--draw-last", "3", "--input", script,
                                           "--verbose"},
                                          "vehicle_plus");
    unlink(script.c_str());
    const std::string& log = run.err;
    ASSERT_EQ(run.exitCode, 0) << log;
    const size_t built = log.find("vehicle: " + Hex("city_car") + " built at ");
    ASSERT_NE(built, std::string::npos) << log;
    std::vector<std::string> states;
    for (const std::string& line : Lines(log.substr(built), "game: state "))
        states.push_back(line.substr(line.rfind(": ") + 2));
    const std::vector<std::string> expected = {"run -> pause", "pause -> run", "run -> pause", "pause -> run",
                                               "run -> pause", "pause -> run", "run -> pause"};
    EXPECT_EQ(states, expected) << "plus pauses and resumes, 1 resumes\n" << log.substr(built);
    const std::vector<PlayerSpot> at = Paused(log.substr(built));
    ASSERT_EQ(at.size(), 4u) << log.substr(built);
    EXPECT_LT(std::hypot(at[2].x - at[1].x, at[2].z - at[1].z), 0.2f)
        << "1 held on from the menu left the car standing: " << at[1].z << " to " << at[2].z;
    EXPECT_GT(std::hypot(at[3].x - at[2].x, at[3].z - at[2].z), 0.5f)
        << "1 pressed anew reversed it: " << at[2].z << " to " << at[3].z;
}

} // namespace vehicle_program_test
