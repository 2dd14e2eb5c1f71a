// The game's sound from power-on, as the player hears it: the mix of a headless run kept with
// --audio-out. The title plays its music, nothing plays before the title or in the quiet world, and
// each of the hero's jumps is heard at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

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
} // namespace

// A through the boot screens and on the title, into the first world, then three jumps once its
// opening cutscene is over.
TEST(GamePlay, TheTitleHasItsMusicAndEachJumpIsHeard) {
    constexpr double kFrame = 1.0 / 60;
    const int jumps[] = {1760, 1840, 1920}; // after the first mission's opening cutscene
    const std::string script = ProgramTempPath("sound.txt"), wav = ProgramTempPath("sound.wav");
    {
        std::ofstream in(script);
        in << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
              "1300 press btn_a\n1302 release btn_a\n";
        for (int f : jumps)
            in << f << " press btn_a\n" << f + 2 << " release btn_a\n";
    }
    const ProgramRun run = ProgramRunOnce(
        {"--headless", "--uncapped", "--fps", "60", "--frames", "2000", "--input", script, "--audio-out", wav});
    if (run.err.find("unknown option \"--audio-out\"") != std::string::npos)
        GTEST_SKIP() << "this program keeps no mix yet";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const Wav w = ReadWav(wav);
    ASSERT_GT(w.rate, 0) << run.err;
    ASSERT_GE(w.left.size(), size_t(1990 * kFrame * w.rate)) << "one frame of sound a frame";
    // Silence through the boot screens; the title (from about frame 800 until A at frame 1300) plays
    // its music; silence again while the first world loads.
    EXPECT_LT(Loudness(w, 0, 600 * kFrame), 1e-9f);
    EXPECT_GT(Loudness(w, 900 * kFrame, 1200 * kFrame), 1e-3f) << "the title music";
    EXPECT_LT(Loudness(w, 1400 * kFrame, 1500 * kFrame), 1e-9f);
    // In the world: each jump is heard within 50 ms, well above what played just before it.
    for (int f : jumps) {
        SCOPED_TRACE(f);
        const double at = f * kFrame;
        const float after = Loudness(w, at, at + 0.05);
        EXPECT_GT(after, 1e-5f);
        EXPECT_GT(after, 10 * Loudness(w, at - 0.05, at));
    }
    unlink(script.c_str());
    unlink(wav.c_str());
}
