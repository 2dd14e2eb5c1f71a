// The game's sound from power-on, as the player hears it: the mix of a headless run kept with
// --audio-out. The title plays its music, nothing plays before the title, and each of the hero's
// jumps is heard at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tools/lib/sample_sounds.h"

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

// The power of the tone of hz in [from, to) seconds of both channels (Goertzel), per sample.
float Tone(const Wav& w, double from, double to, float hz) {
    const size_t a = size_t(std::max(0.0, from) * w.rate), b = std::min(w.left.size(), size_t(to * w.rate));
    if (b <= a) return 0;
    const float k = 2.0f * std::cos(2.0f * float(M_PI) * hz / float(w.rate));
    float s1 = 0, s2 = 0;
    for (size_t i = a; i < b; ++i) {
        const float s = 0.5f * (w.left[i] + w.right[i]) + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const float power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return power / float((b - a) * (b - a));
}

float Loudness(const Wav& w, double from, double to) {
    const size_t a = size_t(std::max(0.0, from) * w.rate), b = std::min(w.left.size(), size_t(to * w.rate));
    float sum = 0;
    for (size_t i = a; i < b; ++i)
        sum += w.left[i] * w.left[i] + w.right[i] * w.right[i];
    return b > a ? sum / float(b - a) : 0;
}
} // namespace

// A on the title's prompt and its menu, into the first world, then three jumps.
TEST(GamePlay, TheTitleHasItsMusicAndEachJumpIsHeard) {
    constexpr double kFrame = 1.0 / 60;
    const int jumps[] = {1500, 1580, 1660};
    const std::string script = ProgramTempPath("sound.txt"), wav = ProgramTempPath("sound.wav");
    {
        std::ofstream in(script);
        in << "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
              "1300 press btn_a\n1302 release btn_a\n";
        for (int f : jumps)
            in << f << " press btn_a\n" << f + 2 << " release btn_a\n";
    }
    const ProgramRun run = ProgramRunOnce(
        {"--headless", "--uncapped", "--fps", "60", "--frames", "1740", "--input", script, "--audio-out", wav});
    if (run.err.find("unknown option \"--audio-out\"") != std::string::npos)
        GTEST_SKIP() << "this program keeps no mix yet";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const Wav w = ReadWav(wav);
    ASSERT_GT(w.rate, 0) << run.err;
    ASSERT_GE(w.left.size(), size_t(1700 * kFrame * w.rate)) << "one frame of sound a frame";
    // Before the title: silence. On the title (its prompt waits for A at frame 150): the music.
    EXPECT_LT(Loudness(w, 0, 20 * kFrame), 1e-7f);
    const float music = Tone(w, 100 * kFrame, 140 * kFrame, kSampleTitleMusicHz);
    EXPECT_GT(music, 1e-4f) << "the title music";
    EXPECT_GT(music, 20 * Tone(w, 100 * kFrame, 140 * kFrame, kSampleJumpHz));
    // In the world: quiet before each jump, the jump's tone within 50 ms after it.
    for (int f : jumps) {
        SCOPED_TRACE(f);
        const double at = f * kFrame;
        const float before = Tone(w, at - 0.1, at, kSampleJumpHz);
        const float after = Tone(w, at, at + 0.05, kSampleJumpHz);
        EXPECT_GT(after, 1e-6f);
        EXPECT_GT(after, 20 * before);
    }
    unlink(script.c_str());
    unlink(wav.c_str());
}
