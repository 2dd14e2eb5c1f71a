// The game's sound from power-on, as the player hears it: the mix of a headless run kept with
// --audio-out. The title plays its music, nothing plays before the title or while the world loads,
// and each of the hero's jumps is heard at once; the same run at a fixed step gives the same file
// whatever the drive's or the machine's pace; the City walk's humming box swells as the walk
// passes it; the first mission's voiced line plays once with its subtitle on screen; the title's menu
// clicks as a line is chosen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/nand_env.h"
#include "tests/support/program_run.h"

namespace sound_program_test {

namespace {
struct Wav {
    int rate = 0;
    std::vector<float> left, right;
};

// A 16-bit stereo PCM WAV; empty when it is not one.
Wav ReadWav(const std::string& path) {
    Wav w;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4)) return w;
    auto u16 = [&](size_t at) { return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    int channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const size_t size = u32(at + 4), body = at + 8;
        if (!std::memcmp(bytes.data() + at, "fmt ", 4) && body + 16 <= bytes.size()) {
            channels = int(u16(body + 2));
            w.rate = int(u32(body + 4));
            bits = int(u16(body + 14));
        } else if (!std::memcmp(bytes.data() + at, "data", 4) && channels == 2 && bits == 16) {
            const size_t end = std::min(bytes.size(), body + size);
            w.left.reserve((end - body) / 4);
            w.right.reserve((end - body) / 4);
            for (size_t p = body; p + 4 <= end; p += 4) {
                w.left.push_back(float(int16_t(u16(p))) / 32768.0f);
                w.right.push_back(float(int16_t(u16(p + 2))) / 32768.0f);
            }
        }
        at = body + size + (size & 1);
    }
    return w;
}

float Loudness(const Wav& w, double from, double to) {
    const size_t a = size_t(std::max(0.0, from) * w.rate), b = std::min(w.left.size(), size_t(to * w.rate));
    float sum = 0;
    for (size_t i = a; i < b; ++i)
        sum += w.left[i] * w.left[i] + w.right[i] * w.right[i];
    return b > a ? sum / float(b - a) : 0;
}

// The loudness of what one mix has that the other has not (their difference), between two times.
float DifferenceLoudness(const Wav& a, const Wav& b, double from, double to) {
    const size_t n = std::min(a.left.size(), b.left.size());
    const size_t i0 = size_t(std::max(0.0, from) * a.rate), i1 = std::min(n, size_t(to * a.rate));
    float sum = 0;
    for (size_t i = i0; i < i1; ++i) {
        const float l = a.left[i] - b.left[i], r = a.right[i] - b.right[i];
        sum += l * l + r * r;
    }
    return i1 > i0 ? sum / float(i1 - i0) : 0;
}

// The magnitude of one frequency in the mix (both sides) between two times (Goertzel).
float ToneLevel(const Wav& w, double from, double to, double hz) {
    const size_t a = size_t(std::max(0.0, from) * w.rate), b = std::min(w.left.size(), size_t(to * w.rate));
    if (b <= a) return 0;
    const double k = 2 * std::cos(2 * M_PI * hz / w.rate);
    double s1 = 0, s2 = 0;
    for (size_t i = a; i < b; ++i) {
        const double s = 0.5 * (w.left[i] + w.right[i]) + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return float(std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / double(b - a));
}

// White pixels (the subtitles' colour) among those of the subtitle band, as a mask.
std::vector<bool> SubtitleMask(const Picture& p) {
    std::vector<bool> mask;
    for (u32 y = p.h * 84 / 100; y < p.h * 92 / 100; ++y)
        for (u32 x = p.w / 5; x < p.w * 4 / 5; ++x) {
            const u8* c = p.at(x, y);
            mask.push_back(c[0] > 200 && c[1] > 200 && c[2] > 200);
        }
    return mask;
}
int Count(const std::vector<bool>& mask) {
    int n = 0;
    for (bool b : mask)
        n += b;
    return n;
}

// A through the boot screens and on the title (a new game), into the first world.
constexpr const char* kIntoTheWorld = "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
                                      "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n";

// The run into the first world that does nothing more there, played once (2100 frames) for the tests
// that hear it: its mix read back (its files removed).
struct StillRun {
    ProgramRun run;
    Wav mix;
};
const StillRun& IntoTheWorldAndStill() {
    static const StillRun still = [] {
        const std::string script = ProgramTempPath("still.txt"), wav = ProgramTempPath("still.wav");
        std::ofstream(script) << kIntoTheWorld;
        StillRun r;
        r.run = ProgramRunOnce(
            {"--headless", "--uncapped", "--fps", "60", "--frames", "2100", "--input", script, "--audio-out", wav},
            "still");
        r.mix = ReadWav(wav);
        unlink(script.c_str());
        unlink(wav.c_str());
        return r;
    }();
    return still;
}
} // namespace

// A through the boot screens and on the title, into the first world, then two jumps once its
// opening cutscene is over. The world
// has its rain and the mission's voiced line: a second run without the jumps has the same mix until
// the first jump, and each jump's rising tone (from 260 Hz) stands out of what played before it.
TEST(SoundPlay, TheTitleHasItsMusicAndEachJumpIsHeard) {
    constexpr double kFrame = 1.0 / 60;
    // after the first mission's opening cutscene; far enough apart that a landing's footstep (about 75
    // frames after its jump) is not in the moment before the next jump
    // (two jumps: from the first on, the street's enemies answer the hero, so the runs part more and
    // more)
    const int jumps[] = {1760, 1860};
    const std::string script = ProgramTempPath("sound.txt"), wav = ProgramTempPath("sound.wav");
    {
        std::ofstream in(script);
        in << kIntoTheWorld;
        for (int f : jumps)
            in << f << " press btn_a\n" << f + 2 << " release btn_a\n";
    }
    // the run with the jumps, beside the one without them
    const std::string errA = ProgramTempPath("sound_err.txt");
    const pid_t a = ProgramStart(
        {"--headless", "--uncapped", "--fps", "60", "--frames", "2100", "--input", script, "--audio-out", wav}, errA);
    const StillRun& still = IntoTheWorldAndStill();
    const ProgramRun run = ProgramWait(a, errA);
    const ProgramRun& quietRun = still.run;
    if (run.err.find("unknown option \"--audio-out\"") != std::string::npos)
        GTEST_SKIP() << "this program keeps no mix yet";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(quietRun.exitCode, 0) << quietRun.err;
    const Wav w = ReadWav(wav);
    const Wav& q = still.mix;
    ASSERT_GT(w.rate, 0) << run.err;
    ASSERT_GE(w.left.size(), size_t(2090 * kFrame * w.rate)) << "one frame of sound a frame";
    // Silence through the boot screens; the title (from about frame 800 until A at frame 1300) plays
    // its music; silence again while the first world loads.
    EXPECT_LT(Loudness(w, 0, 250 * kFrame), 1e-9f);
    EXPECT_LT(Loudness(w, 450 * kFrame, 600 * kFrame), 1e-9f);
    EXPECT_GT(Loudness(w, 900 * kFrame, 1200 * kFrame), 1e-3f) << "the title music";
    EXPECT_LT(Loudness(w, 1310 * kFrame, 1330 * kFrame), 1e-9f);
    EXPECT_GT(Loudness(q, 1400 * kFrame, 1800 * kFrame), 1e-5f) << "the world is not silent";
    // In the world: each jump is heard within 50 ms.
    const double first = jumps[0] * kFrame;
    // (the boot's movies and pages start when their files have been read, so the title's music may
    // come a few frames apart; the world's sounds start with the world)
    EXPECT_LT(DifferenceLoudness(w, q, 1340 * kFrame, first), 1e-9f) << "the same run until the first jump";
    EXPECT_GT(DifferenceLoudness(w, q, first, first + 0.05), 1e-5f);
    // The jump's tone over what the still run plays at the same time (the voice, the rain and the
    // hum have their own tones there).
    Wav jumpsOnly = w;
    for (size_t i = 0; i < jumpsOnly.left.size() && i < q.left.size(); ++i) {
        jumpsOnly.left[i] -= q.left[i];
        jumpsOnly.right[i] -= q.right[i];
    }
    for (int f : jumps) {
        SCOPED_TRACE(f);
        const double at = f * kFrame;
        EXPECT_GT(ToneLevel(jumpsOnly, at, at + 0.05, 300), 3 * ToneLevel(jumpsOnly, at - 0.05, at, 300));
    }
    for (const std::string& f : {script, wav})
        unlink(f.c_str());
}

// The title's menu clicks as a line is chosen: a run that moves down the menu hears what a run that
// does not lacks, from the press and for the click's moment only, at the click's pitch (1320 Hz).
TEST(SoundPlay, TheTitleMenuClicksAsALineIsChosen) {
    constexpr double kFrame = 1.0 / 60;
    constexpr int kMenu = 1000, kDown = 1030; // A shows the title's menu; then down to its second line
    std::string start;
    for (int f = 66; f <= 640; f += 6)
        start += std::to_string(f) + " press btn_a\n" + std::to_string(f + 2) + " release btn_a\n";
    start += std::to_string(kMenu) + " press btn_a\n" + std::to_string(kMenu + 2) + " release btn_a\n";
    const std::string still = ProgramTempPath("menu_still.txt"), moved = ProgramTempPath("menu_moved.txt");
    std::ofstream(still) << start;
    std::ofstream(moved) << start << kDown << " press btn_down\n" << kDown + 2 << " release btn_down\n";
    const std::string stillWav = ProgramTempPath("menu_still.wav"), movedWav = ProgramTempPath("menu_moved.wav");
    const NandFolder a, b; // no save: the menu's first line is a new game
    auto args = [&](const std::string& input, const std::string& wav, const NandFolder& nand) {
        return std::vector<std::string>{"--headless", "--uncapped", "--fps",  "60",      "--frames", "1080", "--input",
                                        input,        "--nand",     nand.root, "--audio-out", wav};
    };
    const std::string errA = ProgramTempPath("menu_still_err.txt"), errB = ProgramTempPath("menu_moved_err.txt");
    const pid_t pa = ProgramStart(args(still, stillWav, a), errA), pb = ProgramStart(args(moved, movedWav, b), errB);
    const ProgramRun ra = ProgramWait(pa, errA), rb = ProgramWait(pb, errB);
    ASSERT_EQ(ra.exitCode, 0) << ra.err;
    ASSERT_EQ(rb.exitCode, 0) << rb.err;
    Wav s = ReadWav(stillWav), m = ReadWav(movedWav);
    ASSERT_GT(s.rate, 0);
    const double at = kDown * kFrame;
    EXPECT_LT(DifferenceLoudness(s, m, kMenu * kFrame, at - 0.02), 1e-9f) << "the same until the press";
    EXPECT_GT(DifferenceLoudness(s, m, at, at + 0.1), 1e-4f) << "the click";
    EXPECT_LT(DifferenceLoudness(s, m, at + 0.15, at + 0.6), 1e-9f) << "and only the click";
    for (size_t i = 0; i < m.left.size() && i < s.left.size(); ++i) {
        m.left[i] -= s.left[i];
        m.right[i] -= s.right[i];
    }
    EXPECT_GT(ToneLevel(m, at, at + 0.1, 1320), 3 * ToneLevel(m, at, at + 0.1, 700)) << "its pitch";
    for (const std::string& f : {still, moved, stillWav, movedWav})
        unlink(f.c_str());
}

// The City walk passes the centre cell's humming box: its hum (60 Hz and its harmonics) is loudest
// where the walk comes nearest and faint far from it.
TEST(SoundPlay, WalkingPastTheHummingBoxTheHumSwellsAndFades) {
    const std::string wav = ProgramTempPath("walk.wav");
    const ProgramRun run = ProgramRunOnce({"--headless", "--uncapped", "--fps", "60", "--frames", "440", "--start",
                                           "City walk", "--audio-out", wav},
                                          "walk");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_NE(run.err.find("City walk: path done"), std::string::npos) << run.err;
    const Wav w = ReadWav(wav);
    ASSERT_GT(w.rate, 0);
    // The walk sets off at about 1 s and takes the corner by the box at about 3.7 s; at 6.75 s it is
    // near the far end of its way, north of the violet towers.
    float nearest = 0;
    for (double t = 2.5; t < 5.0; t += 0.25)
        nearest = std::max(nearest, ToneLevel(w, t, t + 0.25, 60));
    const float early = ToneLevel(w, 1.25, 1.5, 60), late = ToneLevel(w, 6.75, 7.0, 60);
    EXPECT_GT(late, 0.0f) << "heard from afar";
    EXPECT_GT(nearest, 2 * early);
    EXPECT_GT(nearest, 3 * late);
    unlink(wav.c_str());
}

// The first mission's speaker says its line a second after the start: one stretch of voice of the
// line's length, its two subtitle lines on screen in turn while it plays and none after it.
TEST(SoundPlay, TheMissionsVoicedLinePlaysOnceWithItsSubtitle) {
    constexpr double kFrame = 1.0 / 60;
    const std::string script = ProgramTempPath("vo.txt");
    std::ofstream(script) << kIntoTheWorld;
    const std::vector<std::string> args = {"--headless", "--uncapped", "--fps", "60", "--input", script};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = args;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    // the mix of the run into the first world, heard to frame 1900
    const StillRun& still = IntoTheWorldAndStill();
    ASSERT_EQ(still.run.exitCode, 0) << still.run.err;
    const Wav& w = still.mix;
    ASSERT_GT(w.rate, 0);
    // The world's rain from about frame 1340; the voice stands well above it.
    const float ambience = Loudness(w, 1360 * kFrame, 1420 * kFrame);
    ASSERT_GT(ambience, 0.0f);
    auto loud = [&](double t) { return Loudness(w, t, t + 0.05) > 8 * ambience; };
    double onset = -1, end = -1;
    for (double t = 1420 * kFrame; t < 1890 * kFrame; t += 0.01)
        if (loud(t)) {
            if (onset < 0) onset = t;
            end = t + 0.05;
        }
    ASSERT_GT(onset, 0) << "the line is heard";
    // one line's length (2.6 s, its last syllable fading): it plays once
    EXPECT_GT(end - onset, 1.8);
    EXPECT_LT(end - onset, 2.7);
    EXPECT_GT(1900 * kFrame - end, 2.0) << "and nothing like it follows";
    // Pictures while each subtitle line shows (the first well after the voice is first heard: the radio's
    // first syllable is loud at once, and the line's text is still coming in), and after the voice.
    const int at = int(onset / kFrame);
    const int frames[] = {at + 45, at + 115, int(end / kFrame) + 30};
    std::string pngs[3];
    for (int i = 0; i < 3; ++i)
        pngs[i] = ProgramTempPath("vo" + std::to_string(i) + ".png");
    // one run, to the last picture's frame
    const ProgramRun shots =
        ProgramRunOnce(with({"--frames", std::to_string(frames[2]), "--screenshot", pngs[2], "--screenshot-at",
                             std::to_string(frames[0]) + ":" + pngs[0], "--screenshot-at",
                             std::to_string(frames[1]) + ":" + pngs[1]}),
                       "vo_shots");
    ASSERT_EQ(shots.exitCode, 0) << shots.err;
    std::vector<bool> masks[3];
    for (int i = 0; i < 3; ++i) {
        const Picture p = ReadPicture(pngs[i]);
        unlink(pngs[i].c_str());
        ASSERT_GT(p.w, 0u) << frames[i];
        masks[i] = SubtitleMask(p);
    }
    const int first = Count(masks[0]), second = Count(masks[1]);
    EXPECT_GT(first, int(masks[0].size() / 200)) << "the first line of the subtitle";
    EXPECT_GT(second, int(masks[1].size() / 200)) << "the second line";
    int differ = 0;
    for (size_t i = 0; i < masks[0].size() && i < masks[1].size(); ++i)
        differ += masks[0][i] != masks[1][i];
    EXPECT_GT(differ, std::min(first, second) / 2) << "two different lines";
    // (a speck of the world's own, a splash or a bird in the light, may fall in the subtitle's box)
    EXPECT_LT(Count(masks[2]), std::min(first, second) / 10) << "no subtitle once the voice has ended";
    unlink(script.c_str());
}

// The same fixed-step run gives the same recording, byte for byte, however quick the drive and however
// busy the machine: runs side by side beside busy loops, one on a slow drive. The route quits the first
// mission to the title, whose music then starts with its sample bank read from the disc again (at a
// fixed step every frame waits for its reads, but a read quick enough was heard a frame early).
TEST(SoundPlay, TheSameFixedStepRunGivesTheSameRecordingOnABusyMachine) {
    constexpr int kFrames = 2120, kRuns = 4;
    // into the first mission, its pause menu (1), up to its last line and A: quit to the title
    const std::string script = ProgramTempPath("same_mix.txt");
    std::ofstream(script) << kIntoTheWorld
                          << InputScriptText({{1700, "press btn_1"}, {1702, "release btn_1"}, {1730, "press btn_up"},
                                              {1732, "release btn_up"}, {1760, "press btn_a"}, {1762, "release btn_a"}});
    std::vector<pid_t> busy;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < std::max(2L, cores / 2); ++i) {
        const pid_t pid = fork();
        if (pid == 0)
            for (;;)
                asm volatile(""); // spins until killed
        busy.push_back(pid);
    }
    std::vector<pid_t> runs;
    std::vector<std::string> wavs, errs;
    for (int i = 0; i < kRuns; ++i) {
        wavs.push_back(ProgramTempPath("same_mix_" + std::to_string(i) + ".wav"));
        errs.push_back(ProgramTempPath("same_mix_" + std::to_string(i) + "_err.txt"));
        std::vector<std::string> args = {"--headless", "--uncapped", "--fps",   "60",        "--frames",
                                         std::to_string(kFrames), "--draw-last", "3", "--input", script,
                                         "--audio-out", wavs.back(), "--verbose"};
        if (i == 0) args.insert(args.end(), {"--disc-slow", "20"});
        runs.push_back(ProgramStart(args, errs.back()));
    }
    std::vector<ProgramRun> results;
    for (int i = 0; i < kRuns; ++i)
        results.push_back(ProgramWait(runs[size_t(i)], errs[size_t(i)]));
    for (pid_t pid : busy) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[size_t(i)].exitCode, 0) << results[size_t(i)].err;
        EXPECT_NE(results[size_t(i)].err.find("pause -> pre-end mission"), std::string::npos) << "quit to the title";
    }
    // the title's music is heard again after the quit (its last 40 frames: 16-bit stereo after the header)
    std::ifstream first(wavs[0], std::ios::binary | std::ios::ate);
    ASSERT_EQ(size_t(first.tellg()), 44 + size_t(kFrames) * 800 * 4);
    std::vector<char> tail(size_t(40 * 800 * 4));
    first.seekg(-std::streamoff(tail.size()), std::ios::end);
    first.read(tail.data(), std::streamsize(tail.size()));
    double sum = 0;
    for (size_t at = 0; at + 2 <= tail.size(); at += 2) {
        const double v = double(int16_t(uint16_t(uint8_t(tail[at]) | uint8_t(tail[at + 1]) << 8))) / 32768;
        sum += v * v;
    }
    EXPECT_GT(sum / double(tail.size() / 2), 2e-3) << "the title music";
    // byte for byte, read a block at a time (the whole files are more than the tests' heap spares)
    for (int i = 1; i < kRuns; ++i) {
        std::ifstream a(wavs[0], std::ios::binary), b(wavs[size_t(i)], std::ios::binary);
        std::vector<char> x(1 << 16), y(1 << 16);
        bool same = true;
        while (same && a && b) {
            a.read(x.data(), std::streamsize(x.size()));
            b.read(y.data(), std::streamsize(y.size()));
            same = a.gcount() == b.gcount() && std::equal(x.begin(), x.begin() + a.gcount(), y.begin());
        }
        EXPECT_TRUE(same && a.eof() && b.eof()) << "run " << i << " differs from the slow drive's";
    }
    for (const std::string& f : wavs)
        unlink(f.c_str());
    unlink(script.c_str());
}

} // namespace sound_program_test
