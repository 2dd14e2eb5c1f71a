// Rigid bodies in the running program. The City walk's crates and balls fall, come to rest on the
// city's ground and a box, and rest there (their components leave the per-frame walk; a resting object
// is not moved again). In the first mission, from a start west of the physics corner, the hero walks
// east into the hinged gate and pushes it open; from a start just west of the bounce pad, the hero steps
// onto it and the pad's flight throws the hero up above the height of the city's boxes; from a start
// west of the course's rope, the hero runs into it and swings it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/support/changed_sample_disc.h"
#include "tests/support/program_run.h"
#include "tools/lib/sample_course.h"
#include "tools/lib/sample_disc.h"
#include "tools/lib/sample_physics.h"

namespace fs = std::filesystem;

namespace {
// The hero stands at the mission's start, its opening cutscene over, from about this frame on (60 frames a second).
constexpr int kInWorld = 1400;
// The city's boxes are 2 high.
constexpr float kBoxTop = 2;

using Where = PlayerSpot;

struct Event {
    std::string what; // "rests", "wakes", "moves to", "flies from"
    Where at;
};

// "physics: <object> <what> at x y z" and "physics: <object> moves to x y z" of the verbose log, by object.
std::map<unsigned, std::vector<Event>> PhysicsEvents(const std::string& log) {
    std::map<unsigned, std::vector<Event>> out;
    const std::string key = "physics: ";
    for (size_t i = log.find(key); i != std::string::npos; i = log.find(key, i + 1)) {
        unsigned name = 0;
        char w1[16] = {}, w2[16] = {};
        Where w;
        if (std::sscanf(log.c_str() + i + key.size(), "%x %15s %15s %f %f %f", &name, w1, w2, &w.x, &w.y, &w.z) != 6)
            continue;
        out[name].push_back({std::string(w1) + (std::string(w1) == "moves" || std::string(w1) == "flies"
                                                    ? " " + std::string(w2)
                                                    : ""),
                             w});
    }
    return out;
}

unsigned Key(const std::string& name) {
    return Cinder::Crc32(name.c_str()).Value();
}

// Through the warning pages and the title into the first mission (A twice every 40 frames until the
// title and its menu take it: the second takes the menu's first line), the steering, and a look (pause and resume: the log tells where the hero is) every
// 8 frames from kInWorld on.
std::string Script(std::vector<std::pair<int, std::string>> ev, int frames) {
    ev.insert(ev.end(), {{70, "press btn_a"}, {72, "release btn_a"}, {140, "press btn_a"}, {142, "release btn_a"}});
    for (int f = 200; f <= 960; f += 40)
        for (int a : {f, f + 4}) {
            ev.push_back({a, "press btn_a"});
            ev.push_back({a + 2, "release btn_a"});
        }
    for (int f = kInWorld; f + 8 < frames; f += 8)
        for (const auto& [d, what] : std::vector<std::pair<int, const char*>>{
                 {0, "press btn_1"}, {2, "release btn_1"}, {4, "press btn_1"}, {6, "release btn_1"}})
            ev.push_back({f + d, what});
    return InputScriptText(std::move(ev));
}

// The sample disc whose missions start at (x, 0, z) facing east.
bool DiscStartingAt(const fs::path& disc, float x, float z, std::string* error) {
    return SampleDisc_BuildChanged(disc.string(), [&](const std::string& content, std::string* why) {
        const std::string from = "    num r2, 30\n    setf r1, x, r2\n    num r2, 0\n    setf r1, y, r2\n    num r2, 70\n";
        if (PatchFile(content + "/worlds/city/citygame.dsa", "", from,
                      "    num r2, " + std::to_string(x) + "\n    setf r1, x, r2\n    num r2, 0\n    setf r1, y, r2\n" +
                          "    num r2, " + std::to_string(z) + "\n"))
            return true;
        return *why = "the mission's start point was not found", false;
    }, error);
}
} // namespace

TEST(PhysicsPlay, CratesRestTheGatePushesOpenAndThePadThrowsTheHero) {
    using S = SamplePhysics;
    std::string error;
    const fs::path gateDisc = ProgramTempPath("gate_disc"), padDisc = ProgramTempPath("pad_disc");
    ASSERT_TRUE(DiscStartingAt(gateDisc, S::kStart[0], S::kStart[2], &error)) << error;
    ASSERT_TRUE(DiscStartingAt(padDisc, S::kPad[0] - 2, S::kPad[2], &error)) << error;

    // The walk; the hero walking east from the corner's start for four seconds; the hero stepping onto
    // the pad.
    constexpr int kWalkFrames = 500, kFrames = 1740;
    const std::string walkErr = ProgramTempPath("walk_stderr.txt");
    const pid_t walk = ProgramStart(
        {"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(kWalkFrames), "--start", "City walk",
         "--verbose"},
        walkErr);
    const std::string gateScript = ProgramTempPath("gate.txt"), padScript = ProgramTempPath("pad.txt");
    std::ofstream(gateScript) << Script({{kInWorld + 20, "stick 0 1"}, {kInWorld + 260, "stick 0 0"}}, kFrames);
    std::ofstream(padScript) << Script({{kInWorld + 20, "stick 0 1"}, {kInWorld + 56, "stick 0 0"}}, kFrames);
    const std::string gateErr = ProgramTempPath("gate_stderr.txt"), padErr = ProgramTempPath("pad_stderr.txt");
    const pid_t gate = ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(kFrames),
                                     "--disc", gateDisc.string(), "--input", gateScript, "--verbose"},
                                    gateErr);
    const pid_t pad = ProgramStart({"--headless", "--uncapped", "--fps", "60", "--frames", std::to_string(kFrames),
                                    "--disc", padDisc.string(), "--input", padScript, "--verbose"},
                                   padErr);
    const ProgramRun walkRun = ProgramWait(walk, walkErr);
    const ProgramRun gateRun = ProgramWait(gate, gateErr);
    const ProgramRun padRun = ProgramWait(pad, padErr);
    unlink(gateScript.c_str());
    unlink(padScript.c_str());
    std::error_code ec;
    fs::remove_all(gateDisc, ec);
    fs::remove_all(padDisc, ec);

    // The walk's six props: each last came to rest on the ground (its centre 0.6 up) or on a box (2.6),
    // and nothing moved it after that.
    {
        ASSERT_EQ(walkRun.exitCode, 0) << walkRun.err;
        const auto events = PhysicsEvents(walkRun.err);
        int onGround = 0, onBox = 0;
        for (int i = 0; i < 6; ++i) {
            const std::string name = std::string(i % 2 ? "citywalkball_" : "citywalkcrate_") + std::to_string(i);
            SCOPED_TRACE(name);
            const auto it = events.find(Key(name));
            ASSERT_NE(it, events.end()) << walkRun.err;
            const std::vector<Event>& ev = it->second;
            const auto last = std::find_if(ev.rbegin(), ev.rend(), [](const Event& e) { return e.what == "rests"; });
            ASSERT_NE(last, ev.rend()) << "came to rest";
            EXPECT_EQ(last, ev.rbegin()) << "nothing after the rest: " << ev.back().what;
            onGround += last->at.y > 0.5f && last->at.y < 0.75f;
            onBox += last->at.y > 2.5f && last->at.y < 2.75f;
            // each wake was followed by a new rest
            for (size_t k = 0; k + 1 < ev.size(); ++k) {
                if (ev[k].what == "rests") {
                    EXPECT_NE(ev[k + 1].what, "moves to") << "moved while resting";
                }
            }
        }
        EXPECT_EQ(onGround, 5);
        EXPECT_EQ(onBox, 1);
    }

    // The gate: at rest on its hinge until the hero walks into it; it swings open away from the hero
    // (its middle round the post toward +x) and the hero passes the post.
    {
        ASSERT_EQ(gateRun.exitCode, 0) << gateRun.err;
        const auto events = PhysicsEvents(gateRun.err);
        const auto it = events.find(Key("phys_gate"));
        ASSERT_NE(it, events.end()) << gateRun.err;
        const std::vector<Event>& ev = it->second;
        const auto woke = std::find_if(ev.begin(), ev.end(), [](const Event& e) { return e.what == "wakes"; });
        ASSERT_NE(woke, ev.end()) << "the hero's push woke the gate\n" << gateRun.err;
        EXPECT_TRUE(std::any_of(ev.begin(), woke, [](const Event& e) { return e.what == "rests"; }))
            << "the gate hung still on its hinge before the hero came";
        EXPECT_TRUE(std::none_of(ev.begin(), woke, [](const Event& e) { return e.what == "moves to"; }));
        float open = 0;
        for (auto e = woke; e != ev.end(); ++e) {
            if (e->what == "moves to") open = std::max(open, e->at.x - S::kPost[0]);
        }
        EXPECT_GT(open, 0.7f) << "swung open: its middle 1.2 from the hinge moved well past the post";
        const std::vector<Where> at = PlayerSpots(gateRun.err);
        ASSERT_FALSE(at.empty());
        float furthest = 0;
        for (const Where& w : at)
            if (std::abs(w.z - S::kStart[2]) < 3 && w.x < 20) furthest = std::max(furthest, w.x);
        EXPECT_GT(furthest, S::kPost[0] + 1.5f) << "the hero walked through the gate";
    }

    // The pad: the hero stepping onto it starts its flight, which carries the hero above the boxes' tops.
    {
        ASSERT_EQ(padRun.exitCode, 0) << padRun.err;
        const auto events = PhysicsEvents(padRun.err);
        const auto it = events.find(Key("phys_pad"));
        ASSERT_NE(it, events.end()) << padRun.err;
        EXPECT_TRUE(std::any_of(it->second.begin(), it->second.end(),
                                [](const Event& e) { return e.what == "flies from"; }));
        const std::vector<Where> at = PlayerSpots(padRun.err);
        ASSERT_FALSE(at.empty());
        float top = -1;
        for (const Where& w : at)
            if (std::abs(w.x - S::kPad[0]) < 2 && std::abs(w.z - S::kPad[2]) < 2) top = std::max(top, w.y);
        EXPECT_GT(top, kBoxTop + 0.5f) << "thrown above the nearest box\n" << padRun.err;
    }
}

// The course's rope hangs from its beam as bodies joined by the physics kit's constraints: from a
// start west of it, the hero runs east into it and through, and the rope's loose end swings away.
TEST(RopePlay, TheHeroRunningIntoTheCourseRopeSwingsIt) {
    using C = SampleCourse;
    std::string error;
    const fs::path disc = ProgramTempPath("rope_disc");
    ASSERT_TRUE(DiscStartingAt(disc, C::kRopeBeam[0] - 4, C::kRopeBeam[2], &error)) << error;
    constexpr int kFrames = 1900;
    const std::string script = ProgramTempPath("rope.txt");
    std::ofstream(script) << Script({{kInWorld + 20, "stick 0 1"}, {kInWorld + 220, "stick 0 0"}}, kFrames);
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames",
                                           std::to_string(kFrames), "--disc", disc.string(), "--input", script,
                                           "--verbose"});
    unlink(script.c_str());
    std::error_code ec;
    fs::remove_all(disc, ec);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // "rope: <name> end at x y z": where the rope's last point went.
    std::vector<Where> ends;
    const std::string key = "rope: ";
    for (size_t i = run.err.find(key); i != std::string::npos; i = run.err.find(key, i + 1)) {
        unsigned name = 0;
        Where w;
        if (std::sscanf(run.err.c_str() + i + key.size(), "%x end at %f %f %f", &name, &w.x, &w.y, &w.z) == 4 &&
            name == Key("course_rope"))
            ends.push_back(w);
    }
    ASSERT_FALSE(ends.empty()) << run.err;
    const float anchorY = C::kRopeBeam[1] - C::kRopeBeamSize[1] / 2;
    float lowest = 1e9f, swing = 0;
    for (const Where& w : ends) {
        lowest = std::min(lowest, w.y);
        swing = std::max(swing, std::hypot(w.x - C::kRopeBeam[0], w.z - C::kRopeBeam[2]));
    }
    EXPECT_LT(lowest, anchorY - 3.5f) << "the rope hangs down from its beam";
    EXPECT_GT(swing, 0.6f) << "the hero's run swung its loose end away";
    const std::vector<Where> at = PlayerSpots(run.err);
    ASSERT_FALSE(at.empty());
    EXPECT_GT(at.back().x, C::kRopeBeam[0] + 0.5f) << "the hero ran on past the rope";
}
