// The heads-up display as a player meets it: in the mission the hero's health bar (upper left) and
// the rolling score (upper right); a hit on the hero (a script call here) shrinks the bar and points
// roll the score to its new value; the mission's clock, top centre, shows again after the opening
// cutscene and runs; on the title menu the remote's pointer shows its cursor, and A
// with the pointer on a line does what A on the chosen line does. What the HUD shows is the game's
// from its first frame: the score as it comes up, and after Restart mission the score and the street
// sign as the picture fades in; a continued game's progress line stands on its own band and is not
// written over the pause menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/saved_game.h"
#include "tools/lib/disc_digest_writer.h"
#include "tools/lib/sample_disc.h"
#include "tools/lib/sample_hud.h"
#include "tools/lib/script_asm.h"

namespace hud_program_test {

namespace fs = std::filesystem;

namespace {
constexpr int kTitle = 1000; // the frame from which the title takes A

std::string Script(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = ProgramTempPath(name);
    std::ofstream out(path);
    for (int f = 66; f <= 640; f += 6)
        out << f << " press btn_a\n" << f + 2 << " release btn_a\n";
    for (const std::string& l : lines)
        out << l << "\n";
    return path;
}

// The sample disc, built into the folder, whose HUD script also holds the given functions.
fs::path HudDisc(const char* folder, const std::string& functions) {
    const fs::path d = ProgramTempPath(folder);
    std::error_code ec;
    fs::remove_all(d, ec);
    std::string error;
    EXPECT_TRUE(SampleDisc_Build(ZORIX_CONTENT_DIR, d.string(), &error)) << error;
    const std::vector<u8> image = ScriptAsm_Build(SampleHud_Script() + functions);
    std::ofstream(d / "global/scripts/circdisp.ds", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    EXPECT_TRUE(DiscDigests_Write(d.string(), &error)) << error; // the changed script is the disc's
    return d;
}

// A script function that takes 60% of the hero's starting health.
const char* const kHurt = ".function hud_test_hurt 0\n"
                          "    getg r0, playermgr\n"
                          "    getf r1, r0, gethealth\n"
                          "    move r10, r0\n"
                          "    num r11, 1\n"
                          "    call r1, 10, 2, r2\n"
                          "    num r3, -0.6\n"
                          "    mul r4, r2, r3\n"
                          "    getf r1, r0, addhealth\n"
                          "    move r10, r0\n"
                          "    move r11, r4\n"
                          "    call r1, 10, 2, -1\n"
                          "    ret\n"
                          ".end\n";

// The sample disc whose mission, 10 s after its HUD is up, has its hero hurt down to 40% and earns 250
// points.
const fs::path& HitDisc() {
    static const fs::path dir = [] {
        const std::string test = ".function hud_shown 0\n" // once: the HUD shows again after a cutscene
                                 "    getg r0, hud_test_armed\n"
                                 "    jt r0, armed\n"
                                 "    bool r0, true\n"
                                 "    setg hud_test_armed, r0\n"
                                 "    getg r0, createtimer\n"
                                 "    getg r1, hud_test_hit\n"
                                 "    num r2, 10\n"
                                 "    num r3, 1\n"
                                 "    call r0, 1, 3, -1\n"
                                 "armed:\n"
                                 "    ret\n"
                                 ".end\n"
                                 ".function hud_test_hit 0\n"
                                 "    getg r0, hud_test_hurt\n" // the hero loses 60% of its starting health
                                 "    call r0, 1, 0, -1\n"
                                 "    getg r0, hud_addscore\n"
                                 "    num r1, 250\n"
                                 "    call r0, 1, 1, -1\n"
                                 "    ret\n"
                                 ".end\n";
        return HudDisc("hud_disc", test + kHurt);
    }();
    return dir;
}

// The sample disc whose mission hurts its hero down to 40% as its HUD first shows, and from then on
// takes the HUD down and brings it up again every frame, as a cutscene's end does once: each frame
// shows a bar that has just come up.
fs::path ReshowDisc() {
    const std::string test = ".function hud_shown 0\n"
                             "    getg r0, hud_test_step\n"
                             "    jt r0, out\n"
                             "    bool r0, true\n"
                             "    setg hud_test_step, r0\n"
                             "    getg r0, hud_test_hurt\n"
                             "    call r0, 1, 0, -1\n"
                             "    getg r0, createtimer\n"
                             "    getg r1, hud_test_reshow\n"
                             "    num r2, 0\n"
                             "    num r3, 0\n"
                             "    call r0, 1, 3, -1\n"
                             "out:\n"
                             "    ret\n"
                             ".end\n"
                             ".function hud_test_reshow 0\n"
                             "    getg r0, hud_hide\n"
                             "    num r1, 0\n"
                             "    call r0, 1, 1, -1\n"
                             "    getg r0, hud_show\n"
                             "    num r1, 1\n"
                             "    call r0, 1, 1, -1\n"
                             "    ret\n"
                             ".end\n";
    return HudDisc("hud_reshow_disc", test + kHurt);
}

ProgramRun RunGame(const std::string& script, int frames, const std::string& png, const fs::path& disc = {},
                   const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                                     std::to_string(frames), "--input", script, "--screenshot", png, "--verbose"};
    if (!disc.empty()) args.insert(args.end(), {"--disc", disc.string()});
    args.insert(args.end(), more.begin(), more.end());
    return ProgramRunOnce(args, "hud");
}

bool IsRed(int r, int g, int b) {
    return r > 150 && g < 90 && b < 90;
}
bool IsDigit(int r, int g, int b) {
    return r > 200 && g > 180 && b > 90 && b < 190;
}
bool IsWhite(int r, int g, int b) {
    return r > 235 && g > 235 && b > 235;
}
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
// Digits: the lit texels per column of a band.
std::vector<int> Columns(const Picture& p, u32 x0, u32 x1, u32 y0, u32 y1) {
    std::vector<int> cols;
    for (u32 x = x0; x < x1; ++x) {
        int n = 0;
        for (u32 y = y0; y < y1; ++y) {
            const u8* c = p.at(x, y);
            n += IsDigit(c[0], c[1], c[2]);
        }
        cols.push_back(n);
    }
    return cols;
}
// The score's digits.
std::vector<int> ScoreColumns(const Picture& p) {
    return Columns(p, 448, 620, 20, 65);
}
// The score's last digit, inside its glass.
std::vector<int> LastDigitColumns(const Picture& p) {
    return Columns(p, 588, 614, 26, 60);
}
// How alike two pictures are in a box, whatever their brightness (one darkened by a fade): the
// correlation of their pixels' r + g + b, 1 for the same picture.
double Likeness(const Picture& a, const Picture& b, u32 x0, u32 y0, u32 x1, u32 y1) {
    std::vector<double> va, vb;
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = x0; x < x1; ++x) {
            va.push_back(double(a.at(x, y)[0]) + a.at(x, y)[1] + a.at(x, y)[2]);
            vb.push_back(double(b.at(x, y)[0]) + b.at(x, y)[1] + b.at(x, y)[2]);
        }
    double ma = 0, mb = 0;
    for (size_t i = 0; i < va.size(); ++i)
        ma += va[i], mb += vb[i];
    ma /= double(va.size()), mb /= double(vb.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < va.size(); ++i) {
        ab += (va[i] - ma) * (vb[i] - mb);
        aa += (va[i] - ma) * (va[i] - ma);
        bb += (vb[i] - mb) * (vb[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}
// How far the darkest pixel of a box falls below its brightest, as a share of the brightest (r + g + b):
// near 0 for a bare plate, whatever a fade does to its brightness; large for letters on it.
double Contrast(const Picture& p, u32 x0, u32 y0, u32 x1, u32 y1) {
    int lo = 765, hi = 0;
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = x0; x < x1; ++x) {
            const int v = p.at(x, y)[0] + p.at(x, y)[1] + p.at(x, y)[2];
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
    return hi > 0 ? double(hi - lo) / hi : 0;
}
} // namespace

// The mission's HUD, pictured as it first comes up (after the opening cutscene, about t + 310), a few
// frames later, before the hit and at the run's end.
struct HitRun {
    ProgramRun run;
    std::vector<Picture> first; // as the HUD comes up
    Picture before, after;
};
const HitRun& Hit() {
    static const HitRun hit = [] {
        const int t = kTitle;
        const std::string script = Script("hud_hit.txt", {std::to_string(t) + " press btn_a",
                                                          std::to_string(t + 2) + " release btn_a",
                                                          std::to_string(t + 30) + " press btn_a",
                                                          std::to_string(t + 32) + " release btn_a"});
        const std::string pngBefore = script + ".before.png", pngAfter = script + ".png";
        std::vector<std::string> more = {"--screenshot-at", std::to_string(t + 600) + ":" + pngBefore};
        const int firstFrames[] = {t + 312, t + 320, t + 330};
        auto png = [&](int f) { return script + "." + std::to_string(f) + ".png"; };
        for (int f : firstFrames)
            more.insert(more.end(), {"--screenshot-at", std::to_string(f) + ":" + png(f)});
        // the mission runs from about t + 100 to t + 300, after its opening cutscene 3 s later; the hit
        // comes 10 s after the HUD is first up
        HitRun h;
        h.run = RunGame(script, t + 1300, pngAfter, HitDisc(), more);
        for (int f : firstFrames)
            h.first.push_back(ReadPicture(png(f)));
        h.before = ReadPicture(pngBefore);
        h.after = ReadPicture(pngAfter);
        unlink(script.c_str());
        return h;
    }();
    return hit;
}

TEST(HudProgram, AHitShrinksTheHealthBarAndPointsRollTheScore) {
    const ProgramRun& b = Hit().run;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(Count(b.err, "pre-run -> run"), 1) << b.err;
    const Picture &pa = Hit().before, &pb = Hit().after;
    ASSERT_EQ(pa.w, 640u);
    ASSERT_EQ(pb.w, 640u);
    // the bar's fill, upper left
    const float full = pa.Share(20, 30, 260, 60, IsRed), hit = pb.Share(20, 30, 260, 60, IsRed);
    EXPECT_GT(full, 0.08f) << "a full bar";
    EXPECT_GT(hit, 0.02f) << "some health is left";
    EXPECT_NEAR(hit / full, 0.4f, 0.1f) << "the bar shrank to the hero's health";
    // the score's digits, upper right: 0 at first, 250 once rolled
    const std::vector<int> zero = ScoreColumns(pa), rolled = ScoreColumns(pb);
    int litZero = 0, litRolled = 0;
    for (int n : zero)
        litZero += n;
    for (int n : rolled)
        litRolled += n;
    EXPECT_GT(litZero, 20) << "the score shows its 0";
    EXPECT_GT(litRolled, litZero) << "three digits show where one did";
    EXPECT_NE(zero, rolled);
    // the mission's clock, top centre, back after the opening cutscene and running
    EXPECT_GT(pa.Share(270, 20, 380, 65, IsDigit), 0.05f) << "the clock shows";
    EXPECT_GT(pb.Share(270, 20, 380, 65, IsDigit), 0.05f);
    EXPECT_NE(Columns(pa, 270, 380, 20, 65), Columns(pb, 270, 380, 20, 65)) << "its digits change as it runs";
}

// The score shows the game's points (0 at a new game) from the first frame the HUD is up: its digits
// do not roll there through 9, 8, 7 ...
TEST(HudProgram, TheScoreShowsItsPointsFromTheHudsFirstFrame) {
    ASSERT_EQ(Hit().run.exitCode, 0) << Hit().run.err;
    const std::vector<int> zero = LastDigitColumns(Hit().before);
    int shown = 0;
    for (size_t i = 0; i < Hit().first.size(); ++i) {
        SCOPED_TRACE(i);
        const Picture& p = Hit().first[i];
        ASSERT_EQ(p.w, 640u);
        if (p.Share(20, 30, 260, 60, IsRed) < 0.08f) continue; // the HUD is not up yet
        ++shown;
        EXPECT_EQ(LastDigitColumns(p), zero) << "the score reads 0 as the HUD comes up";
    }
    EXPECT_GE(shown, 2) << "the HUD came up";
}

// A game continued at the climb: paused in its first seconds, while the progress line ("Missions done:
// 2   Lives: ...") is up, the pause menu's heading stands clear of it; then Restart mission: as the
// picture fades in, the score reads 0, not a digit rolling down to it, and the street sign shows its
// name, not a blank plate.
TEST(HudProgram, AContinuedGamesPauseAndRestartShowWhatTheGameHolds) {
    constexpr int kPause = 1700, kRestart = 1780, kPaused = 1750, kFading = 1862, kFrames = 2000;
    NandFolder nand;
    WriteSavedGame(nand, "cityclimb", 2);
    std::vector<std::pair<int, std::string>> ev;
    for (const auto& [f, button] : std::vector<std::pair<int, const char*>>{
             {150, "btn_a"}, {300, "btn_a"}, {1270, "btn_a"}, {1300, "btn_a"}, {kPause, "btn_1"},
             {kRestart - 20, "btn_down"}, {kRestart, "btn_a"}})
        ev.insert(ev.end(), {{f, std::string("press ") + button}, {f + 2, std::string("release ") + button}});
    const std::string script = ProgramTempPath("hud_restart.txt"), paused = script + ".paused.png",
                      fading = script + ".fading.png", settled = script + ".png";
    std::ofstream(script) << InputScriptText(ev);
    const ProgramRun r = RunGame(script, kFrames, settled, {},
                                 {"--nand", nand.root, "--screenshot-at", std::to_string(kPaused) + ":" + paused,
                                  "--screenshot-at", std::to_string(kFading) + ":" + fading});
    unlink(script.c_str());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_NE(r.err.find("title: run -> title: end to load game"), std::string::npos) << r.err;
    ASSERT_EQ(Count(r.err, "run -> restart mission now"), 1) << r.err;
    const Picture p = ReadPicture(paused), f = ReadPicture(fading), s = ReadPicture(settled);
    ASSERT_EQ(p.w, 640u);
    ASSERT_EQ(f.w, 640u);
    ASSERT_EQ(s.w, 640u);
    // the pause menu's "Paused", white in the middle of the upper third: no green line across it
    EXPECT_GT(p.Count(270, 110, 370, 140, IsWhite), 40) << "the pause menu's heading";
    EXPECT_EQ(GreenText(p, 105, 150), 0) << "the progress line is written over the pause menu";
    EXPECT_GT(GreenText(s, 105, 150), 150) << "and shows again over the running mission";
    // on a dark band across the screen, as the mission's lines are: the street beside it is dimmed
    const auto bright = [](int r, int g, int b) { return std::max({r, g, b}) > 150; };
    EXPECT_EQ(s.Count(0, 124, 100, 142, bright), 0) << "the progress line has no band under it (left)";
    EXPECT_EQ(s.Count(560, 124, 640, 142, bright), 0) << "the progress line has no band under it (right)";
    // the restart's fade-in: the score's last digit is the 0 it shows once the picture is up
    EXPECT_GT(Likeness(f, s, 588, 26, 614, 60), 0.9) << "the score's last digit as the picture fades in";
    // and the street sign, right of the street, has its name: its plate is not bare
    EXPECT_GT(Contrast(f, 420, 334, 508, 352), 0.3) << "a blank street sign";
}

// The HUD brought up again over a hurt hero: its new bar shows the hero's health from its first frame,
// not a full bar until the health is next read.
TEST(HudProgram, ABarBroughtUpAgainShowsTheHerosHealthFromItsFirstFrame) {
    const int t = kTitle;
    const std::string script = Script("hud_reshow.txt", {std::to_string(t) + " press btn_a",
                                                         std::to_string(t + 2) + " release btn_a",
                                                         std::to_string(t + 30) + " press btn_a",
                                                         std::to_string(t + 32) + " release btn_a"});
    const std::string png = script + ".png";
    const ProgramRun r = RunGame(script, t + 900, png, ReshowDisc());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Picture p = ReadPicture(png);
    ASSERT_EQ(p.w, 640u);
    // across the middle of the bar, upper left: its fill's length against the frame's inside
    int left = -1, right = -1, red = 0;
    for (u32 x = 0; x < 320; ++x) {
        const u8* c = p.at(x, 40);
        if (c[0] > 200 && c[1] > 200 && c[2] > 200) { // the frame's light grey
            if (left < 0) left = int(x);
            right = int(x);
        }
        red += IsRed(c[0], c[1], c[2]);
    }
    ASSERT_GT(right - left, 100) << "the bar's frame";
    EXPECT_NEAR(float(red) / float(right - left), 0.4f, 0.1f) << "the bar shows the hero's 40%";
    unlink(script.c_str());
}

TEST(HudProgram, ThePointerShowsItsCursorAndAButtonTakesTheLineUnderIt) {
    const int t = kTitle;
    // the title menu (New game, Options, Credits): the pointer to the right of it; or on the Credits
    // line, then A
    const std::string open = Script("hud_pointer_open.txt",
                                    {std::to_string(t) + " press btn_a", std::to_string(t + 2) + " release btn_a",
                                     std::to_string(t + 20) + " pointer 0.8 0"});
    const std::string click = Script("hud_pointer_click.txt",
                                     {std::to_string(t) + " press btn_a", std::to_string(t + 2) + " release btn_a",
                                      std::to_string(t + 20) + " pointer 0 0.22", std::to_string(t + 40) + " press btn_a",
                                      std::to_string(t + 42) + " release btn_a"});
    const ProgramRun r = RunGame(open, t + 120, open + ".png");
    const ProgramRun c = RunGame(click, t + 200, click + ".png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(c.exitCode, 0) << c.err;
    const Picture p = ReadPicture(open + ".png");
    ASSERT_EQ(p.w, 640u);
    // the cursor's ring at the pointer (576, 240), over the darkened city
    EXPECT_GT(p.Share(550, 215, 610, 275, IsWhite), 0.05f) << "the remote's cursor";
    EXPECT_LT(p.Share(20, 215, 80, 275, IsWhite), 0.01f) << "nothing like it elsewhere";
    // A with the pointer on Credits takes Credits, as A on the chosen line would
    EXPECT_NE(c.err.find("title: run -> title: end to credits"), std::string::npos) << c.err;
    EXPECT_EQ(Count(c.err, "title: end to new game"), 0) << c.err;
    unlink(open.c_str()), unlink(click.c_str());
}

} // namespace hud_program_test
