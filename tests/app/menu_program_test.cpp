// The title and pause menus as a player meets them: A on the title opens the menu over the darkened
// city; its lines lead where they say (a new game to the first mission, the credits and back to the
// title, the options' language changing the texts shown); in the mission 1 opens the pause menu over
// the darkened game, and it resumes, starts the mission again or quits to the title.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

// The frame from which the title takes A (the pages and the logo are passed with A before it).
constexpr int kTitle = 1000;

std::string Script(const std::string& name, const std::vector<std::pair<int, const char*>>& presses) {
    const std::string path = ProgramTempPath(name);
    std::ofstream out(path);
    for (int f = 66; f <= 640; f += 6)
        out << f << " press btn_a\n" << f + 2 << " release btn_a\n";
    for (const auto& [frame, button] : presses)
        out << frame << " press " << button << "\n" << frame + 2 << " release " << button << "\n";
    return path;
}

struct MenuRun {
    explicit MenuRun(std::string s, std::vector<std::string> options = {})
        : script(std::move(s)), more(std::move(options)) {}
    std::string script, png;
    std::vector<std::string> more; // further options of the run
    pid_t pid = 0;
    ProgramRun result;
    Picture picture;
    // a run's earlier frame, seen by another run that plays the same presses up to it: the picture
    // then and the log up to then
    struct Then {
        MenuRun* run = nullptr;
        int frame = 0;
    } seen;
};

// Starts the runs (a few at a time) and waits for each; every run ends with a screenshot. A run seen
// in another (its `seen`) is not started: its picture and log are the other run's at that frame.
void Play(std::vector<MenuRun*> runs, const std::vector<int>& frames) {
    std::vector<std::pair<MenuRun*, int>> played;
    for (size_t i = 0; i < runs.size(); ++i)
        if (!runs[i]->seen.run) played.push_back({runs[i], frames[i]});
    for (size_t first = 0; first < played.size(); first += 3) {
        const size_t end = std::min(played.size(), first + 3);
        for (size_t i = first; i < end; ++i) {
            MenuRun& r = *played[i].first;
            r.png = r.script + ".png";
            const std::string frames = std::to_string(played[i].second);
            std::vector<std::string> args = {"--headless", "--uncapped", "--fps", "60", "--frames", frames,
                                             "--input", r.script, "--screenshot", r.png, "--verbose"};
            args.insert(args.end(), r.more.begin(), r.more.end());
            for (MenuRun* other : runs)
                if (other->seen.run == &r) {
                    other->png = other->script + ".png";
                    args.insert(args.end(), {"--screenshot-at", std::to_string(other->seen.frame) + ":" + other->png});
                }
            r.pid = ProgramStart(args, r.script + ".err");
        }
        for (size_t i = first; i < end; ++i) {
            MenuRun& r = *played[i].first;
            r.result = ProgramWait(r.pid, r.script + ".err");
            r.picture = ReadPicture(r.png);
            unlink(r.script.c_str());
        }
    }
    for (MenuRun* r : runs) {
        if (!r->seen.run) continue;
        const std::string& log = r->seen.run->result.err;
        const size_t at = log.find("screenshot of frame " + std::to_string(r->seen.frame) + " written");
        EXPECT_NE(at, std::string::npos) << r->script << "\n" << log;
        r->result.exitCode = r->seen.run->result.exitCode;
        r->result.err = log.substr(0, at);
        r->picture = ReadPicture(r->png);
        unlink(r->script.c_str());
    }
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
// After what's first place, then.
bool Then(const std::string& text, const std::string& what, const std::string& then) {
    const size_t at = text.find(what);
    return at != std::string::npos && text.find(then, at + what.size()) != std::string::npos;
}

// The chosen line's yellow.
bool IsLit(int r, int g, int b) {
    return r > 200 && g > 170 && b < 120;
}
// The other lines' light grey.
bool IsLine(int r, int g, int b) {
    return r > 160 && g > 160 && b > 160;
}
// The menu's band in the middle of the picture (its heading and lines).
float MenuShare(const Picture& p, bool (*is)(int, int, int)) {
    return p.Share(p.w / 5, 100, p.w * 4 / 5, 310, is);
}
// The picture's lower left or right edge, away from the menu (whichever no building hides): the city's
// grass or paving, bright unless darkened.
float Grass(const Picture& p) {
    return std::max(p.Share(0, 300, p.w / 5, p.h, IsBrightGround), p.Share(p.w * 4 / 5, 300, p.w, p.h, IsBrightGround));
}
// The picture's rows in the menu band: the light pixels per row.
std::vector<int> MenuRows(const Picture& p) {
    std::vector<int> rows;
    for (u32 y = 100; y < 310 && y < p.h; ++y) {
        int n = 0;
        for (u32 x = 0; x < p.w; ++x) {
            const u8* c = p.at(x, y);
            n += IsLine(c[0], c[1], c[2]) || IsLit(c[0], c[1], c[2]);
        }
        rows.push_back(n);
    }
    return rows;
}

TEST(MenuProgram, TheTitleMenusLinesLeadWhereTheySay) {
    const int t = kTitle;
    // the menu open on the title; its options (English, then German after A on the language line);
    // credits (up from the first line) skipped with B, back on the title; a new game
    MenuRun menu{Script("menu_open.txt", {{t, "btn_a"}})};
    MenuRun english{Script("menu_english.txt", {{t, "btn_a"}, {t + 30, "btn_down"}, {t + 60, "btn_a"}})};
    MenuRun german{Script("menu_german.txt", {{t, "btn_a"}, {t + 30, "btn_down"}, {t + 60, "btn_a"}, {t + 90, "btn_a"}})};
    MenuRun credits{Script("menu_credits.txt", {{t, "btn_a"}, {t + 30, "btn_up"}, {t + 60, "btn_a"}, {t + 500, "btn_b"}})};
    MenuRun newGame{Script("menu_new.txt", {{t, "btn_a"}, {t + 30, "btn_a"}})};
    // the menu open: as the new game's run shows it before its second A
    menu.seen = {&newGame, t + 30};
    Play({&menu, &english, &german, &credits, &newGame}, {t + 60, t + 150, t + 150, t + 1400, t + 700});

    for (const MenuRun* r : {&menu, &english, &german, &credits, &newGame}) {
        EXPECT_EQ(r->result.exitCode, 0) << r->script << r->result.err;
        ASSERT_EQ(r->picture.w, 640u) << r->script;
    }
    // the menu: its lines, the first one lit, over the darkened city
    EXPECT_GT(MenuShare(menu.picture, IsLit), 0.002f) << "the chosen line";
    EXPECT_GT(MenuShare(menu.picture, IsLine), 0.004f) << "the heading and the other lines";
    EXPECT_EQ(Count(menu.result.err, "-> title: run"), 1) << "still on the title";
    // back on the title after the credits: the prompt and no menu, the city bright
    EXPECT_TRUE(Then(credits.result.err, "title: run -> title: end to credits", "credits -> title: end to title"))
        << credits.result.err;
    EXPECT_TRUE(Then(credits.result.err, "credits -> title: end to title", "-> title: run")) << credits.result.err;
    EXPECT_LT(MenuShare(credits.picture, IsLit), 0.001f) << "no menu over the title";
    EXPECT_GT(Grass(credits.picture), 0.3f) << "the city is not darkened";
    EXPECT_LT(Grass(menu.picture), 0.05f) << "the city under the menu is darkened";
    // the options in two languages
    EXPECT_GT(MenuShare(german.picture, IsLit), 0.002f);
    EXPECT_NE(MenuRows(english.picture), MenuRows(german.picture)) << "the language line changed the texts";
    EXPECT_EQ(Count(german.result.err, "title: end to"), 0) << "the options leave the title alone";
    // a new game: the first mission runs
    EXPECT_TRUE(Then(newGame.result.err, "title: run -> title: end to new game", "pre-run -> run"))
        << newGame.result.err;
    EXPECT_GT(Grass(newGame.picture), 0.2f) << "the mission is shown, not darkened";
}

TEST(MenuProgram, OnePausesTheMissionUnderItsMenuWhichResumesRestartsOrQuits) {
    const int t = kTitle, p = kTitle + 700; // the mission runs from about t + 400
    MenuRun paused{Script("pause_open.txt", {{t, "btn_a"}, {t + 30, "btn_a"}, {p, "btn_1"}})};
    MenuRun resumed{Script("pause_resume.txt", {{t, "btn_a"}, {t + 30, "btn_a"}, {p, "btn_1"}, {p + 30, "btn_a"}})};
    MenuRun restart{Script("pause_restart.txt", {{t, "btn_a"}, {t + 30, "btn_a"}, {p, "btn_1"}, {p + 30, "btn_down"},
                                             {p + 60, "btn_a"}})};
    MenuRun quit{Script("pause_quit.txt", {{t, "btn_a"}, {t + 30, "btn_a"}, {p, "btn_1"}, {p + 30, "btn_up"},
                                       {p + 60, "btn_a"}})};
    // the pause menu open: as the restart's run shows it before its first line is moved
    paused.seen = {&restart, p + 30};
    Play({&paused, &resumed, &restart, &quit}, {p + 60, p + 60, p + 900, p + 900});

    for (const MenuRun* r : {&paused, &resumed, &restart, &quit}) {
        EXPECT_EQ(r->result.exitCode, 0) << r->script << r->result.err;
        ASSERT_EQ(r->picture.w, 640u) << r->script;
        EXPECT_TRUE(Then(r->result.err, "pre-run -> run", "run -> pause")) << r->script << r->result.err;
    }
    // the pause menu over the darkened game; resumed, the game runs bright again
    EXPECT_GT(MenuShare(paused.picture, IsLit), 0.002f) << "the chosen line";
    EXPECT_LT(Grass(paused.picture), 0.05f) << "the game under the menu is darkened";
    EXPECT_EQ(Count(paused.result.err, "pause -> "), 0) << "the menu stays until a line is taken";
    EXPECT_TRUE(Then(resumed.result.err, "run -> pause", "pause -> run")) << resumed.result.err;
    // the menu's darkening is gone (the city's yellow target may stand where the menu's lit line was)
    EXPECT_GT(Grass(resumed.picture), 0.2f) << "the menu is gone";
    // the mission again from its start; the title
    EXPECT_TRUE(Then(restart.result.err, "run -> pause", "-> start mission")) << restart.result.err;
    EXPECT_EQ(Count(restart.result.err, "-> start mission"), 2) << restart.result.err;
    EXPECT_TRUE(Then(restart.result.err, "run -> pause", "pre-run -> run")) << "the mission runs again";
    EXPECT_EQ(Count(restart.result.err, "-> title: load title"), 1) << "not to the title";
    EXPECT_TRUE(Then(quit.result.err, "run -> pause", "-> title: load title")) << quit.result.err;
    EXPECT_EQ(Count(quit.result.err, "-> title: load title"), 2) << "the title after the start-up's";
    EXPECT_EQ(Count(quit.result.err, "-> load mission"), 1) << "no mission after quitting";
}

// A on the options' language line goes to the next language in the order of the console's settings
// (and --lang's): English, German, French, Spanish, Italian, Dutch. Twice from English, the page is in
// French: as the page of a game that starts in French, not as one that starts in Spanish.
TEST(MenuProgram, TheLanguageLineGoesThroughTheLanguagesInTheConsolesOrder) {
    const int t = kTitle;
    const std::vector<std::pair<int, const char*>> options = {{t, "btn_a"}, {t + 30, "btn_down"}, {t + 60, "btn_a"}};
    std::vector<std::pair<int, const char*>> twice = options;
    twice.insert(twice.end(), {{t + 90, "btn_a"}, {t + 120, "btn_a"}});
    MenuRun chosen{Script("menu_lang_twice.txt", twice)};
    MenuRun french{Script("menu_lang_french.txt", options), {"--lang", "french"}};
    MenuRun spanish{Script("menu_lang_spanish.txt", options), {"--lang", "spanish"}};
    Play({&chosen, &french, &spanish}, {t + 300, t + 300, t + 300});
    for (const MenuRun* r : {&chosen, &french, &spanish}) {
        EXPECT_EQ(r->result.exitCode, 0) << r->script << r->result.err;
        ASSERT_EQ(r->picture.w, 640u) << r->script;
        EXPECT_GT(MenuShare(r->picture, IsLit), 0.002f) << r->script << ": the options page";
    }
    const auto apart = [](const std::vector<int>& a, const std::vector<int>& b) {
        int d = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            d += std::abs(a[i] - b[i]);
        return d;
    };
    const std::vector<int> rows = MenuRows(chosen.picture), fr = MenuRows(french.picture),
                           es = MenuRows(spanish.picture);
    ASSERT_NE(fr, es) << "the two languages' pages differ";
    EXPECT_LT(apart(rows, fr), apart(rows, es)) << "French after German";
}

// The options' Subtitles box is obeyed: unchecked on the title, the first mission's cutscene shows no
// subtitle, also once the pause button has held the cutscene and let it go on (the resume turns the
// subtitles back to the player's choice); checked, the same frame shows it.
TEST(MenuProgram, TheSubtitlesBoxOffKeepsTheSubtitlesAwayAlsoAfterAPause) {
    const auto script = [](const std::string& name, bool off) {
        std::vector<std::pair<int, std::string>> ev;
        const auto tap = [&](int f, const char* button) {
            ev.push_back({f, std::string("press ") + button});
            ev.push_back({f + 2, std::string("release ") + button});
        };
        // the pages, the title's menu, its options (down twice to the box, A on it), back, a new game;
        // in the mission's first cutscene 1 holds it and 1 again lets it go on
        const std::pair<int, const char*> presses[] = {
            {150, "btn_a"},  {300, "btn_a"},  {1270, "btn_a"}, {1300, "btn_down"}, {1320, "btn_a"}, {1360, "btn_down"},
            {1380, "btn_down"}, {1440, "btn_b"}, {1480, "btn_up"}, {1500, "btn_a"}, {1760, "btn_1"}, {1800, "btn_1"}};
        for (const auto& [frame, button] : presses)
            tap(frame, button);
        if (off) tap(1400, "btn_a");
        const std::string path = ProgramTempPath(name);
        std::ofstream(path) << InputScriptText(ev);
        return path;
    };
    MenuRun on{script("menu_subtitles_on.txt", false)}, off{script("menu_subtitles_off.txt", true)};
    Play({&on, &off}, {1830, 1830});
    const auto subtitle = [](const Picture& p) {
        return p.Count(100, 400, 540, 450, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
    };
    for (const MenuRun* r : {&on, &off}) {
        EXPECT_EQ(r->result.exitCode, 0) << r->script << r->result.err;
        ASSERT_EQ(r->picture.w, 640u) << r->script;
        EXPECT_TRUE(Then(r->result.err, "pre-run -> run", "run -> pause")) << r->script << r->result.err;
        EXPECT_TRUE(Then(r->result.err, "run -> pause", "pause -> run")) << r->script << r->result.err;
    }
    EXPECT_GT(subtitle(on.picture), 200) << "the cutscene's subtitle in white at the foot of the picture";
    EXPECT_EQ(subtitle(off.picture), 0) << "no subtitle with the box off";
}

// B that skips the credits is theirs alone: the hero standing in the city behind them does not strike.
TEST(MenuProgram, BThatSkipsTheCreditsDoesNotMakeTheHeroBehindThemStrike) {
    const int t = kTitle;
    // the credits (2 on the title), skipped with B
    MenuRun credits{Script("menu_hero_credits.txt", {{t, "btn_2"}, {t + 700, "btn_b"}})};
    Play({&credits}, {t + 1000});
    const std::string& log = credits.result.err;
    EXPECT_EQ(credits.result.exitCode, 0) << log;
    EXPECT_TRUE(Then(log, "-> credits", "credits -> title: end to title")) << log;
    EXPECT_EQ(Count(log, "player: "), 0) << "the hero stays as it stood\n" << log;
}

} // namespace
