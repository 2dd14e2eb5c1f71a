// The options, the credits and the name keyboard as a player meets them: the credits scroll the
// sample's text over the city and end when their line count says; a new game over a saved one asks
// for a name with the on-screen keyboard (its special keys labelled), which refuses a filtered word and
// takes a clean one; the music slider of the options turns the title's music down in what the program
// plays. In the mission the street sign shows the street's name through a text texture.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "game/mission_mgr.h"
#include "platform/persistence_mgr.h"
#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"
#include "tests/support/saved_game.h"
#include "tools/lib/sample_ui.h"
#include "tools/lib/save_writer.h"

namespace ui_screens_program_test {

namespace {

constexpr int kTitle = 1000; // the frame from which the title takes A

// Boot pages passed with A, then the presses (each held two frames).
std::string Script(const std::string& name, const std::vector<std::pair<int, const char*>>& presses) {
    const std::string path = ProgramTempPath(name);
    std::ofstream out(path);
    for (int f = 66; f <= 640; f += 6)
        out << f << " press btn_a\n" << f + 2 << " release btn_a\n";
    for (const auto& [frame, button] : presses)
        out << frame << " press " << button << "\n" << frame + 2 << " release " << button << "\n";
    return path;
}

bool Has(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

struct UiRun {
    explicit UiRun(std::string s) : script(std::move(s)) {}
    std::string script, png, wav;
    pid_t pid = 0;
    ProgramRun result;
    Picture picture;
};

void Start(UiRun& r, int frames, const std::string& nand = "", bool audio = false,
           const std::vector<std::string>& more = {}) {
    r.png = r.script + ".png";
    std::vector<std::string> args = {"--headless", "--draw-last", "3", "--uncapped", "--fps", "60", "--frames",
                                     std::to_string(frames), "--input", r.script, "--screenshot", r.png, "--verbose"};
    args.insert(args.end(), more.begin(), more.end());
    if (!nand.empty()) args.insert(args.end(), {"--nand", nand});
    if (audio) {
        r.wav = r.script + ".wav";
        args.insert(args.end(), {"--audio-out", r.wav});
    }
    r.pid = ProgramStart(args, r.script + ".err");
}
void Wait(UiRun& r) {
    r.result = ProgramWait(r.pid, r.script + ".err");
    r.picture = ReadPicture(r.png);
    unlink(r.script.c_str());
    unlink(r.png.c_str());
}

// The sample's "scrollcredits" descriptor (content/global/scripts/wii.ddf): 14 line slots, a tenth of
// the screen height a second.
constexpr int kSlots = 14;
constexpr double kRate = 0.1;

TEST(UiScreens, TheCreditsScrollTheirTextAndEndWhenTheirLinesHaveLeft) {
    // the frames from the credits' start to their end: every text line and then one more blank slot
    // than there are slots enter at the bottom, one a step (the screen height / (slots - 2))
    const int lines = int(SampleUi_CreditsLines().size());
    const double step = 1.0 / (kSlots - 2), frames = (lines + kSlots) * step / kRate * 60;
    const int chosen = kTitle + 60; // A, up to the last line (Credits), A
    const int mid = chosen + 700;
    const int early = chosen + int(frames) - 60; // before the end however fast the credits' world loads
    const int late = chosen + int(frames) + 700; // after it: the world loads in well under 700 frames
    // one run to the late frame, with the pictures of the mid and early frames (their lines in the log
    // tell what came before them)
    UiRun run{Script("credits.txt", {{kTitle, "btn_a"}, {kTitle + 30, "btn_up"}, {chosen, "btn_a"}})};
    const std::string midPng = run.script + ".mid.png", earlyPng = run.script + ".early.png";
    Start(run, late, "", false,
          {"--screenshot-at", std::to_string(mid) + ":" + midPng, "--screenshot-at",
           std::to_string(early) + ":" + earlyPng});
    Wait(run);
    const std::string& log = run.result.err;
    ASSERT_EQ(run.result.exitCode, 0) << log;
    auto upTo = [&](int frame) {
        const size_t at = log.find("screenshot of frame " + std::to_string(frame) + " written");
        EXPECT_NE(at, std::string::npos) << frame << "\n" << log;
        return log.substr(0, at);
    };
    const std::string toMid = upTo(mid), toEarly = upTo(early);
    EXPECT_TRUE(Has(toMid, "title: run -> title: end to credits")) << toMid;
    EXPECT_FALSE(Has(toMid, "no \"scrollcredits\" descriptor")) << toMid;
    // mid-way: white text over the tinted city
    const Picture midPicture = ReadPicture(midPng);
    unlink(midPng.c_str());
    unlink(earlyPng.c_str());
    ASSERT_EQ(midPicture.w, 640u);
    const float text = midPicture.Share(0, 0, 640, 480, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
    EXPECT_GT(text, 0.002f) << "the credits' lines";
    EXPECT_FALSE(Has(toEarly, "credits -> title: end to title")) << "still scrolling\n" << toEarly;
    EXPECT_TRUE(Has(log, "credits -> title: end to title")) << log;
}

TEST(UiScreens, TheNameKeyboardRefusesAFilteredWordAndTakesAClean) {
    NandFolder nand;
    WriteSavedGame(nand, "citymission", 1);
    ASSERT_NE(std::find(SampleUi_FilteredWords().begin(), SampleUi_FilteredWords().end(), "rude"),
              SampleUi_FilteredWords().end());
    // A, down to "New game", A: the keyboard, done highlighted. Typed with the D-pad and A: r, u, d,
    // e ("rude", refused), done; backspace ("rud"), done.
    std::vector<std::pair<int, const char*>> presses = {{kTitle, "btn_a"}, {kTitle + 30, "btn_down"}, {kTitle + 60, "btn_a"}};
    const char* keys[] = {"btn_up", "btn_up", "btn_left", "btn_left", "btn_a",                         // r
                          "btn_down", "btn_left", "btn_left", "btn_left", "btn_left", "btn_left", "btn_a", // u
                          "btn_up", "btn_up", "btn_right", "btn_a",                                      // d
                          "btn_right", "btn_a",                                                          // e
                          "btn_down", "btn_down", "btn_down", "btn_right", "btn_a",                      // done
                          "btn_up", "btn_a", "btn_down", "btn_a"};                                       // "rud"
    int f = kTitle + 240, refused = 0;
    for (const char* k : keys) {
        presses.push_back({f, k});
        f += 12;
        if (presses.size() == 3 + 23) {
            refused = f;
            f += 40; // the next key after the refusal's picture (refused + 30)
        }
    }
    // one run: the picture and the log at the refusal, then on to the clean name
    UiRun taken{Script("name_taken.txt", presses)};
    const std::string refusalPng = taken.script + ".refused.png";
    Start(taken, f + 500, nand.root, false, {"--screenshot-at", std::to_string(refused + 30) + ":" + refusalPng});
    Wait(taken);
    const std::string& log = taken.result.err;
    ASSERT_EQ(taken.result.exitCode, 0) << log;
    const size_t shot = log.find("screenshot of frame " + std::to_string(refused + 30) + " written");
    ASSERT_NE(shot, std::string::npos) << log;
    EXPECT_FALSE(Has(log.substr(0, shot), "end to new game")) << "done on a refused name\n" << log;
    // the keyboard on screen: its keys, and the refused entry in red in the input box
    const Picture atRefusal = ReadPicture(refusalPng);
    ASSERT_EQ(atRefusal.w, 640u);
    EXPECT_GT(atRefusal.Share(60, 150, 580, 350, [](int r, int g, int b) { return r > 130 && g > 130 && b > 140 && b - r < 40; }),
              0.05f)
        << "the keys";
    EXPECT_GT(atRefusal.Share(160, 90, 480, 135, [](int r, int g, int b) { return r > 180 && g < 110 && b < 110; }),
              0.002f)
        << "the refused name in red";
    // the panel behind the keys is dark from its top to its bottom: beside the keys, left and right,
    // nothing light crosses it
    auto rim = [](int r, int, int) { return r > 80; };
    EXPECT_EQ(atRefusal.Count(25, 40, 55, 340, rim), 0) << "a light line across the panel, left of the keys";
    EXPECT_EQ(atRefusal.Count(585, 40, 612, 340, rim), 0)
        << "a light line across the panel, right of the keys";
    // the special keys carry their labels: light text on the blue shift and the orange backspace
    auto light = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    EXPECT_GT(atRefusal.Share(64, 275, 128, 302, light), 0.03f) << "shift's label";
    EXPECT_GT(atRefusal.Share(460, 275, 572, 302, light), 0.03f) << "backspace's label";
    EXPECT_TRUE(Has(taken.result.err, "title: run -> title: end to new game")) << taken.result.err;
}

// A 16-bit stereo WAV's bytes, read in place (the samples are not copied out).
struct Wav {
    int rate = 0;
    std::vector<char> bytes;
    size_t data = 0, size = 0; // the samples' bytes
};
Wav ReadWav(const std::string& path) {
    Wav w;
    std::ifstream in(path, std::ios::binary);
    w.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::vector<char>& b = w.bytes;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4)) return w;
    auto u16 = [&](size_t at) { return unsigned(uint8_t(b[at])) | unsigned(uint8_t(b[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    for (size_t at = 12; at + 8 <= b.size();) {
        const size_t size = u32(at + 4), body = at + 8;
        if (!std::memcmp(b.data() + at, "fmt ", 4) && body + 8 <= b.size()) w.rate = int(u32(body + 4));
        if (!std::memcmp(b.data() + at, "data", 4)) w.data = body, w.size = std::min(size, b.size() - body);
        at = body + size + (size & 1);
    }
    return w;
}
// The mean square of the samples between two frames (60 a second).
float Loudness(const Wav& w, int fromFrame, int toFrame) {
    const size_t a = size_t(fromFrame) * size_t(w.rate) / 60 * 4, e = std::min(w.size, size_t(toFrame) * size_t(w.rate) / 60 * 4);
    double sum = 0;
    for (size_t p = a; p + 2 <= e; p += 2) {
        const float v = float(int16_t(unsigned(uint8_t(w.bytes[w.data + p])) | unsigned(uint8_t(w.bytes[w.data + p + 1])) << 8)) / 32768.0f;
        sum += double(v) * v;
    }
    return e > a ? float(sum / double((e - a) / 2)) : 0.0f;
}

TEST(UiScreens, TheMusicSliderTurnsTheTitleMusicDown) {
    // A, down to "Options", A; down four lines to "Music volume", then left: five times (half) or ten
    // (nothing)
    auto presses = [](int lefts) {
        std::vector<std::pair<int, const char*>> p = {{kTitle, "btn_a"}, {kTitle + 30, "btn_down"}, {kTitle + 60, "btn_a"}};
        for (int i = 0; i < 4; ++i)
            p.push_back({kTitle + 90 + 15 * i, "btn_down"});
        for (int i = 0; i < lefts; ++i)
            p.push_back({kTitle + 180 + 15 * i, "btn_left"});
        return p;
    };
    UiRun half{Script("music_half.txt", presses(5))}, none{Script("music_none.txt", presses(10))};
    const int end = kTitle + 700;
    Start(half, end, "", true);
    Start(none, end, "", true);
    for (UiRun* r : {&half, &none}) {
        Wait(*r);
        if (Has(r->result.err, "unknown option \"--audio-out\"")) GTEST_SKIP() << "this program keeps no mix yet";
        ASSERT_EQ(r->result.exitCode, 0) << r->result.err;
    }
    const Wav h = ReadWav(half.wav), n = ReadWav(none.wav);
    ASSERT_GT(h.rate, 0);
    ASSERT_GT(n.rate, 0);
    const float before = Loudness(h, kTitle - 150, kTitle), halfAfter = Loudness(h, kTitle + 450, end - 10),
                noneAfter = Loudness(n, kTitle + 450, end - 10);
    EXPECT_GT(before, 1e-4f) << "the title music";
    // half the volume is a quarter of the power; with the music off only the world's own sounds stay
    EXPECT_NEAR(halfAfter / before, 0.25f, 0.12f);
    EXPECT_LT(noneAfter, before * 0.1f);
    EXPECT_LT(noneAfter, halfAfter * 0.5f);
    unlink(half.wav.c_str());
    unlink(none.wav.c_str());
}

TEST(UiScreens, TheStreetSignShowsTheStreetsNameThroughATextTexture) {
    // a new game (the title menu's first line), then the hero stands at the start looking east, the
    // sign north of the way ahead
    UiRun r{Script("street_sign.txt", {{kTitle, "btn_a"}, {kTitle + 30, "btn_a"}})};
    Start(r, 1560);
    Wait(r);
    EXPECT_EQ(r.result.exitCode, 0) << r.result.err;
    EXPECT_FALSE(Has(r.result.err, "textmgr")) << "no call of the class refused\n" << r.result.err;
    EXPECT_FALSE(Has(r.result.err, "text texture")) << r.result.err;
    ASSERT_EQ(r.picture.w, 640u);
    // the name's warm yellow letters on the dark board, right of the hero and up
    const float letters = r.picture.Share(400, 120, 560, 190, [](int red, int green, int blue) {
        return red > 170 && green > 130 && blue < 100 && red - blue > 110;
    });
    EXPECT_GT(letters, 0.01f) << "the sign's letters";
}

} // namespace


} // namespace ui_screens_program_test
