// Each screen shows its own texts and what belongs on it: with a saved game the title's prompts stay on
// the title, not over its menu, the options or the name keyboard; a continued mission's progress line
// keeps clear of the HUD's clock; in 16:9 the pause menu's frame shows the hero over the briefing and
// the Nunchuk page keeps every word; the title left alone plays its intro movie and comes back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "game/mission_mgr.h"
#include "platform/persistence_mgr.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/saved_game.h"
#include "tools/lib/save_writer.h"

namespace screens_program_test {
namespace {

constexpr int kTitle = 1000; // the frame from which the title takes A

// The menus' lines (a light blue-grey) and their chosen line (yellow, as the title's start prompt is).
bool IsMenuText(int r, int g, int b) {
    return r >= 175 && r <= 212 && g >= 175 && g <= 212 && b >= r + 4 && b - r < 25;
}
bool IsYellowText(int r, int g, int b) {
    return r > 200 && g > 180 && b < 170;
}
// The title prompts' plain grey ("+/=: new game", "2: credits").
bool IsPromptGrey(int r, int g, int b) {
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    return lo >= 196 && hi <= 225 && hi - lo <= 4;
}
// What a menu draws in the rows y0..y1 of the middle of the screen.
int MenuInk(const Picture& p, u32 y0, u32 y1) {
    return p.Count(120, y0, p.w - 120, y1, [](int r, int g, int b) {
        return IsMenuText(r, g, b) || IsYellowText(r, g, b) || IsPromptGrey(r, g, b) || IsSaveGreen(r, g, b);
    });
}
// The briefing's map: its dark green ground, bright or darkened under a menu.
bool IsMapGreen(int r, int g, int b) {
    return g > r + 15 && g > b + 10 && r < 40 && g < 100;
}

// Boot pages passed with A, then the presses (each held two frames) and stick moves.
std::string Script(const std::string& name, const std::vector<std::pair<int, const char*>>& presses,
                   const std::string& more = "") {
    const std::string path = ProgramTempPath(name);
    std::ofstream out(path);
    for (int f = 66; f <= 640; f += 6)
        out << f << " press btn_a\n" << f + 2 << " release btn_a\n";
    for (const auto& [frame, button] : presses)
        out << frame << " press " << button << "\n" << frame + 2 << " release " << button << "\n";
    out << more;
    return path;
}

struct ScreenRun {
    ScreenRun(std::string s, std::vector<std::pair<int, std::string>> f, std::vector<std::string> a)
        : script(std::move(s)), shots(std::move(f)), args(std::move(a)) {}
    std::string script;
    std::vector<std::pair<int, std::string>> shots; // frame, picture file
    std::vector<std::string> args;
    pid_t pid = 0;
    ProgramRun result;
    std::vector<Picture> pictures;
};

// The runs side by side; each leaves after its last picture.
void Play(std::vector<ScreenRun*> runs) {
    for (ScreenRun* r : runs) {
        std::vector<std::string> args = {"--headless", "--uncapped", "--fps", "60", "--verbose", "--input", r->script};
        int last = 0;
        for (auto& [frame, file] : r->shots) {
            file = r->script + "." + std::to_string(frame) + ".png";
            args.insert(args.end(), {"--screenshot-at", std::to_string(frame) + ":" + file});
            last = std::max(last, frame);
        }
        args.insert(args.end(), {"--frames", std::to_string(last + 1), "--draw-last", "10"});
        args.insert(args.end(), r->args.begin(), r->args.end());
        r->pid = ProgramStart(args, r->script + ".err");
    }
    for (ScreenRun* r : runs) {
        r->result = ProgramWait(r->pid, r->script + ".err");
        for (const auto& [frame, file] : r->shots) {
            r->pictures.push_back(ReadPicture(file));
            unlink(file.c_str());
        }
        unlink(r->script.c_str());
    }
}

TEST(Screens, EachScreenShowsItsOwnTextsAndWhatBelongsOnIt) {
    NandFolder menus, keyboard, continued;
    for (const NandFolder* n : {&menus, &keyboard, &continued})
        WriteSavedGame(*n, "cityfight", 1);
    // the title, its menu (A), and the options (down, down, A)
    ScreenRun title{Script("screens_title.txt",
                     {{kTitle, "btn_a"}, {kTitle + 60, "btn_down"}, {kTitle + 90, "btn_down"}, {kTitle + 120, "btn_a"}}),
              {{kTitle - 10, ""}, {kTitle + 40, ""}, {kTitle + 150, ""}},
              {"--nand", menus.root}};
    // New game over the save: the name keyboard
    ScreenRun names{Script("screens_keyboard.txt", {{kTitle, "btn_a"}, {kTitle + 30, "btn_down"}, {kTitle + 60, "btn_a"}}),
              {{kTitle + 300, ""}},
              {"--nand", keyboard.root}};
    // Continue: the fight's first seconds
    ScreenRun hud{Script("screens_hud.txt", {{kTitle, "btn_a"}, {kTitle + 30, "btn_a"}}), {{kTitle + 460, ""}},
            {"--nand", continued.root}};
    // 16:9, a new game, paused in the first mission while its briefing plays (from about kTitle + 315
    // to kTitle + 450)
    ScreenRun wide{Script("screens_wide.txt", {{kTitle, "btn_a"}, {kTitle + 30, "btn_a"}, {kTitle + 390, "btn_1"}}),
             {{kTitle + 430, ""}},
             {"--wide", "--nand", ProgramTempPath("screens_wide_nand")}};
    // the title left alone: the intro after half a minute, then the title again
    ScreenRun idle{Script("screens_idle.txt", {}), {{2790, ""}, {2825, ""}, {3100, ""}},
             {"--nand", ProgramTempPath("screens_idle_nand")}};
    Play({&title, &names, &hud, &wide, &idle});
    for (const ScreenRun* r : {&title, &names, &hud, &wide, &idle}) {
        ASSERT_EQ(r->result.exitCode, 0) << r->script << r->result.err;
        for (const Picture& p : r->pictures)
            ASSERT_GT(p.w, 0u) << r->script;
    }

    // the title offers to continue; its menu, the options and the keyboard show no prompt of it
    EXPECT_GT(GreenText(title.pictures[0], 300, 360), 200) << "the title's offer to continue";
    // the title's name and its prompt lines stand on dark bands over the light pavement: at the bands'
    // left end (x 20, pavement) the middle row of each line is dark
    {
        const Picture& t = title.pictures[0];
        const struct {
            u32 row;
            const char* what;
        } lines[] = {{96, "the name"}, {336, "continue"}, {359, "new game"}, {384, "press A"}, {413, "credits"}};
        for (const auto& l : lines) {
            const u8* c = t.at(20, l.row);
            EXPECT_TRUE(c[0] < 110 && c[1] < 110 && c[2] < 110)
                << l.what << " off its band: " << int(c[0]) << " " << int(c[1]) << " " << int(c[2]);
        }
    }
    EXPECT_EQ(GreenText(title.pictures[1], 0, 480), 0) << "the title menu";
    EXPECT_EQ(GreenText(title.pictures[2], 0, 480), 0) << "the options";
    // The title menu: Continue chosen, then New game, Options, Credits, and nothing below them on the
    // darkened city.
    const Picture& menu = title.pictures[1];
    EXPECT_GT(menu.Count(120, 190, 520, 216, IsYellowText), 80) << "Continue";
    for (u32 y : {235u, 278u, 321u})
        EXPECT_GT(menu.Count(120, y, 520, y + 22, IsMenuText), 80) << "the menu's line at row " << y;
    EXPECT_LT(MenuInk(menu, 345, 480), 10) << "below the title menu's lines";
    EXPECT_LT(menu.Count(0, 140, menu.w, 480, IsPromptGrey), 10) << "the title's prompts over its menu";
    // The options: Language chosen, then six lines; no other yellow and none of the prompts' grey.
    const Picture& options = title.pictures[2];
    EXPECT_GT(options.Count(120, 190, 520, 216, IsYellowText), 80) << "Language";
    for (u32 y : {235u, 278u, 321u, 364u, 407u, 450u})
        EXPECT_GT(options.Count(120, y, 520, y + 22, IsMenuText), 80) << "the options' line at row " << y;
    EXPECT_LT(options.Count(0, 140, options.w, 190, IsYellowText) +
                  options.Count(0, 216, options.w, 480, IsYellowText),
              10)
        << "yellow beside the chosen line";
    EXPECT_LT(options.Count(0, 140, options.w, 480, IsPromptGrey), 10) << "the title's prompts over the options";
    // the keyboard's own green is its Done key, at the right of its last row
    const Picture& kb = names.pictures[0];
    EXPECT_EQ(GreenText(kb, 0, 480) - kb.Count(450, 300, 590, 355, IsSaveGreen), 0) << "the name keyboard";
    // its last row whole: the red Cancel key, the grey Space bar and the green Done key; below it
    // neither the start prompt's yellow nor the prompts' grey
    EXPECT_GT(kb.Share(70, 318, 180, 342, [](int r, int g, int b) { return r > 140 && g < 90 && b < 90; }), 0.6f)
        << "Cancel";
    EXPECT_GT(kb.Share(205, 318, 430, 342, [](int r, int g, int b) { return r > 60 && r < 120 && b >= r && b - r < 25; }),
              0.6f)
        << "Space";
    EXPECT_GT(kb.Share(458, 314, 572, 345, [](int r, int g, int b) { return g > 170 && g > r + 60 && g > b + 40; }),
              0.5f)
        << "Done";
    EXPECT_EQ(kb.Count(0, 0, kb.w, kb.h, IsYellowText), 0) << "the start prompt";
    EXPECT_LT(kb.Count(0, 345, kb.w, kb.h, IsPromptGrey), 10) << "the prompts below the keyboard";
    EXPECT_TRUE(title.result.err.find("title: run") != std::string::npos);

    // the continued fight: its progress below the mission's lines, none over the clock's digits
    EXPECT_TRUE(hud.result.err.find("end to load game") != std::string::npos) << hud.result.err;
    EXPECT_LT(GreenText(hud.pictures[0], 25, 62), 30) << "over the clock";
    EXPECT_GT(GreenText(hud.pictures[0], 110, 160), 100) << "missions done and lives";
    // the HUD itself: the red health bar at the top left and the clock's yellow digits
    EXPECT_GT(hud.pictures[0].Share(32, 32, 236, 44, [](int r, int g, int b) { return r > 150 && g < 80 && b < 80; }),
              0.8f)
        << "the health bar";
    EXPECT_GT(hud.pictures[0].Count(280, 28, 370, 60, IsYellowText), 150) << "the clock";
    // the controls line under the objective: each row of its white letters on the lines' dark band
    // (whose left end, at x 20, shows it: the band keeps even a white ground below 100)
    int lettered = 0;
    for (u32 y = 60; y < 120; ++y) {
        const Picture& p = hud.pictures[0];
        const float white = p.Share(100, y, 540, y + 1, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
        if (white < 0.02f) continue;
        ++lettered;
        const u8* c = p.at(20, y);
        EXPECT_TRUE(c[0] < 100 && c[1] < 100 && c[2] < 100)
            << "letters off the band at row " << y << ": " << int(c[0]) << " " << int(c[1]) << " " << int(c[2]);
    }
    EXPECT_GT(lettered, 5) << "the controls line";

    // 16:9: 854 wide; the frame's blue panel right of the menu holds the hero (blue shirt, dark legs),
    // drawn over the briefing's map, which shows above it, darkened with the rest of the HUD
    const Picture& paused = wide.pictures[0];
    ASSERT_EQ(paused.w, 854u);
    EXPECT_GT(paused.Share(535, 150, 720, 190, IsMapGreen), 0.2f) << "the briefing plays above the frame";
    EXPECT_LT(paused.Count(545, 198, 715, 425, IsMapGreen), 20) << "the briefing over the frame";
    const float panel = paused.Share(560, 210, 700, 410, [](int r, int g, int b) { return b > 120 && b - r > 30 && r > 50 && r < 110; });
    EXPECT_GT(panel, 0.8f) << "the frame's panel";
    const float hero = paused.Share(590, 240, 680, 380, [](int r, int g, int b) { return r < 60 && g < 60 && b > 60 && b < 130; });
    EXPECT_GT(hero, 0.01f) << "the hero in the frame";
    EXPECT_EQ(wide.result.err.find("longer than 63 characters"), std::string::npos) << "a cut line";

    // the intro's dusk (no sky blue, no street) twice in a row; then the title's city again
    auto dusk = [](const Picture& p) {
        return p.Share(0, 0, p.w, 240, [](int r, int g, int b) { return r < 130 && g < 90 && b > g; });
    };
    EXPECT_GT(dusk(idle.pictures[0]), 0.8f) << "the intro playing";
    EXPECT_GT(dusk(idle.pictures[1]), 0.8f) << "still playing";
    EXPECT_LT(dusk(idle.pictures[2]), 0.3f) << "the title back";
}

} // namespace
} // namespace screens_program_test
