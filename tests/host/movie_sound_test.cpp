// The movie codec's sound through the sound kit: the sound follows the picture when the picture
// jumps, to a frame or from the last frame of a looping movie back to the first.
#include <vector>

#include "host/movie/bink.h"
#include "platform/movie_textures.h"
#include "tests/host/soundkit_fixture.h"
#include "tools/lib/movie_writer.h"

namespace movie_sound_test {
using namespace soundkit_test;

constexpr int kFps = 10, kFrames = 10; // one second: 440 Hz for its first half, 1320 Hz for its second

std::vector<uint8_t> TwoToneMovie() {
    MovieSource m;
    m.width = 32, m.height = 32, m.fps = kFps;
    for (int f = 0; f < kFrames; ++f) m.frames.push_back(std::vector<uint8_t>(32 * 32 * 3, uint8_t(20 * f)));
    std::vector<int16_t> pcm(48000 * 2);
    for (size_t i = 0; i < 48000; ++i) {
        const double freq = i < 24000 ? 440 : 1320;
        pcm[2 * i] = pcm[2 * i + 1] = int16_t(12000 * std::sin(2 * 3.14159265358979 * freq * double(i) / 48000));
    }
    m.tracks.push_back(std::move(pcm));
    std::string error;
    std::vector<uint8_t> bytes = MovieWriter_Encode(m, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

class MovieSoundTest : public SoundKitTest {
  protected:
    void SetUp() override {
        SoundKitTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartKit());
        BinkSetSoundSystem(BinkOpenSoundKit, mSystem);
        const u32 tracks[2] = {0, 1};
        BinkSetSoundTrack(2, tracks);
        image = TwoToneMovie();
        bink = BinkOpenMemory(image.data(), u32(image.size()), "two tones", BINK_OPEN_FROM_MEMORY);
        ASSERT_NE(bink, nullptr);
        BinkGetFrameBuffersInfo(bink, &textures.frameBuffers);
        ASSERT_EQ(Create_Bink_textures(&textures), 1);
        BinkRegisterFrameBuffers(bink, &textures.frameBuffers);
        SoundKitHost_Capture(true);
    }
    void TearDown() override {
        SoundKitHost_Capture(false);
        BinkClose(bink); // before the kit goes
        Free_Bink_textures(&textures);
        BinkSetSoundSystem(nullptr, nullptr);
        SoundKitTest::TearDown();
    }
    // The loudness and pitch of the next fifth of a second.
    std::pair<double, double> Listen() {
        const Loudness l = Window(0.2);
        return {l.left, Frequency(mCaptured, mCapturedCount, kSoundKitMixRate)};
    }
    std::vector<uint8_t> image;
    HBINK bink = nullptr;
    BinkTextures textures;
};

TEST_F(MovieSoundTest, ASeekStartsTheSoundAtItsFrame) {
    ASSERT_EQ(BinkDoFrame(bink), 0);
    const auto [startLoud, startPitch] = Listen();
    EXPECT_GT(startLoud, 0.05);
    EXPECT_NEAR(startPitch, 440, 20) << "the first half";
    BinkGoto(bink, 7, 1); // 0.6 s into the movie
    const auto [loud, pitch] = Listen();
    EXPECT_GT(loud, 0.05);
    EXPECT_NEAR(pitch, 1320, 40) << "the sound goes on from frame 7, in the second half";
}

TEST_F(MovieSoundTest, ALoopingMovieSoundStartsAgainWithItsFirstFrame) {
    ASSERT_EQ(BinkDoFrame(bink), 0);
    Run(1.1); // the picture waits at its last frame; the sound has ended
    EXPECT_LT(Listen().first, 0.01);
    for (int f = 0; f < kFrames; ++f) BinkNextFrame(bink);
    ASSERT_EQ(bink->FrameNum, 1u) << "looped";
    const auto [loud, pitch] = Listen();
    EXPECT_GT(loud, 0.05) << "the sound loops with the picture";
    EXPECT_NEAR(pitch, 440, 20) << "from its start";
}
} // namespace movie_sound_test
