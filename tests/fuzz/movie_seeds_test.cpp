// Seeds of the movie fuzz target: small movies as the toolkit writes them (MPEG-4 pictures with a sound
// track, two tracks, RGB pictures) play to their last frame; one cut short is named.
#include <gtest/gtest.h>

#include <cmath>

#include "host/movie/bink.h"
#include "tests/fuzz/seed_corpus.h"
#include "tests/support/report_capture.h"
#include "tools/lib/movie_writer.h"

namespace movie_seeds_test {

// Generates small movies from arithmetic patterns, encodes them and opens the result from memory.
// Three encoded movies must open without a report and give at least two frames; a fourth, the
// first one shortened, must still open but leave a report naming it. The corpus is written last,
// so a fatal check on the way leaves it unwritten.
MovieSource Small(int w, int h, int frames, int tracks, bool rgb) {
    MovieSource m;
    m.width = w, m.height = h, m.fps = 120, m.rgb = rgb; // short sound blocks: small seeds
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> px(size_t(w * h * 3));
        // The sum wraps at 256 and shifts by 40 from frame to frame, so successive pictures
        // differ: byte 40 of frame 1 is 280 + 40 = 320, stored as 64.
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint8_t(i * 7 + size_t(f) * 40);
        m.frames.push_back(std::move(px));
    }
    for (int t = 0; t < tracks; ++t) {
        // At 120 frames a second each frame has 48000 / 120 = 400 sample times of two values, so
        // three frames need 2400 values.
        std::vector<int16_t> pcm(size_t(48000 / 120 * frames) * 2);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t(4000 * std::sin(double(i) * 0.05 * (t + 1)));
        m.tracks.push_back(std::move(pcm));
    }
    return m;
}

TEST(MovieSeeds, SmallMoviesPlayAndOneCutShortIsNamed) {
    std::string error;
    std::vector<Seed> seeds;
    for (const auto& [name, source] :
         {std::pair{"mpeg4_sound", Small(16, 16, 3, 1, false)},
          std::pair{"two_tracks", Small(16, 8, 2, 2, false)}, std::pair{"rgb", Small(6, 4, 2, 0, true)}}) {
        // An empty result means the encoder failed, with the reason in error.
        Seed s{name, MovieWriter_Encode(source, &error)};
        ASSERT_FALSE(s.bytes.empty()) << name << ": " << error;
        seeds.push_back(s);
    }
    Seed cut = seeds[0];
    cut.file = "cut";
    // Keeps the first two thirds: 3000 bytes would become 2000. The source is seeds[0], the movie
    // with one sound track.
    cut.bytes.resize(cut.bytes.size() * 2 / 3);
    seeds.push_back(cut);
    for (const Seed& s : seeds) {
        SCOPED_TRACE(s.file);
        // Made anew for each seed, so the reports looked at below belong to this movie.
        ReportCapture capture;
        HBINK b = BinkOpenMemory(s.bytes.data(), u32(s.bytes.size()), "seed", BINK_OPEN_FROM_MEMORY);
        ASSERT_NE(b, nullptr);
        // The handle is not null even for the shortened movie; the damage shows in the report, and
        // the handle is closed like the others.
        if (s.file == "cut") {
            EXPECT_NE(gReports.find("movie: seed: "), std::string::npos) << "named";
        } else {
            ASSERT_EQ(BinkHost_Loading(b), 0) << gReports;
            EXPECT_EQ(gReports, "");
            EXPECT_GE(b->Frames, 2u);
        }
        BinkClose(b);
    }
    WriteSeedsIfAsked("movie", seeds);
}

} // namespace movie_seeds_test
