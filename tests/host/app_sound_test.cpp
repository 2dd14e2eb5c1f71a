// The program's --audio-out: the mix rendered in step with the frames lands in a WAV file.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include "tests/support/program_run.h"

namespace {

TEST(ProgramSound, AudioOutKeepsTheMixOfEveryFrame) {
    const std::string wav = ProgramTempPath("mix.wav");
    const ProgramRun run = ProgramRunOnce({"--headless", "--frames", "90", "--fps", "30", "--audio-out", wav});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_close(f);
    unlink(wav.c_str());
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 2);
    // 90 frames of 1/30 s; the passes of shutting down after the last frame add at most a few.
    EXPECT_GE(info.frames, 90 * 1600);
    EXPECT_LE(info.frames, 100 * 1600);

    const ProgramRun bad = ProgramRunOnce({"--headless", "--frames", "1", "--audio-out", "/nonexistent-folder/mix.wav"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--audio-out"), std::string::npos) << bad.err;
}

} // namespace
