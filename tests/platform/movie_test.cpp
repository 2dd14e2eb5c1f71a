// Movies: the host codec over FFmpeg (decoding into the frame planes, timing, seeking, pausing,
// sound tracks, damaged files), the frame textures' layout and colour conversion, and the movie
// player's opening, cancel, fades, pauses, volume and looping.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/files/content_mgr.h"
#include "core/heap.h"
#include "host/dvd/dvd.h"
#include "host/gx/gx_enum.h"
#include "host/movie/bink.h"
#include "platform/movie.h"
#include "platform/movie_textures.h"
#include "render/gl/gl_material.h"
#include "core/input/input.h"
#include "tests/support/report_capture.h"
#include "tests/support/temp_disc.h"
#include "tools/lib/movie_writer.h"
#include "tools/lib/sample_movies.h"

namespace {
constexpr int kW = 64, kH = 48, kFrames = 6;

// Frame n is one flat colour, different for each frame.
const uint8_t kColours[kFrames][3] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200},
                                      {220, 220, 60}, {60, 200, 220}, {128, 128, 128}};

std::vector<uint8_t> TestMovie(bool withSound = true) {
    MovieSource m;
    m.width = kW, m.height = kH, m.fps = 30;
    for (const auto& c : kColours) {
        std::vector<uint8_t> f(size_t(kW * kH * 3));
        for (size_t i = 0; i < f.size(); i += 3) f[i] = c[0], f[i + 1] = c[1], f[i + 2] = c[2];
        m.frames.push_back(std::move(f));
    }
    if (withSound) {
        std::vector<int16_t> pcm(size_t(48000 * kFrames / 30) * 2);
        for (size_t i = 0; i < pcm.size() / 2; ++i)
            pcm[2 * i] = pcm[2 * i + 1] = int16_t(8000 * std::sin(2 * 3.14159265 * 440 * double(i) / 48000));
        m.tracks.push_back(std::move(pcm));
    }
    std::string error;
    std::vector<uint8_t> bytes = MovieWriter_Encode(m, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

double gNow = 0;
double FakeClock() {
    return gNow;
}

class MovieCodecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gNow = 100;
        BinkHost_SetClock(FakeClock);
        BinkSetSoundSystem(nullptr, nullptr);
        const u32 tracks[2] = {0, 1};
        BinkSetSoundTrack(2, tracks);
    }
    void TearDown() override {
        if (bink) BinkClose(bink);
        if (textures.block) Free_Bink_textures(&textures);
        BinkHost_SetClock(nullptr);
    }
    // Opens the image and gives it frame textures.
    void Open(const std::vector<uint8_t>& image) {
        movie = image;
        bink = BinkOpenMemory(movie.data(), u32(movie.size()), "test movie", BINK_OPEN_FROM_MEMORY);
        ASSERT_NE(bink, nullptr);
        ASSERT_EQ(BinkHost_Loading(bink), 0);
        BinkGetFrameBuffersInfo(bink, &textures.frameBuffers);
        ASSERT_EQ(Create_Bink_textures(&textures), 1);
        BinkRegisterFrameBuffers(bink, &textures.frameBuffers);
    }
    // The colour at the centre of the frame set last decoded.
    std::vector<uint8_t> Centre() {
        std::vector<uint8_t> rgba(size_t(kW * kH * 4));
        Bink_ConvertFrameSet(&textures, textures.frameBuffers.FrameNum, rgba.data());
        const size_t at = size_t((kH / 2) * kW + kW / 2) * 4;
        return {rgba[at], rgba[at + 1], rgba[at + 2]};
    }
    void ExpectColour(int frame) {
        const std::vector<uint8_t> c = Centre();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c[size_t(i)], kColours[frame][i], 12) << "frame " << frame + 1 << " channel " << i;
    }
    std::vector<uint8_t> movie;
    HBINK bink = nullptr;
    BinkTextures textures;
};

TEST_F(MovieCodecTest, DecodesEachFrameIntoThePlanesAndSeeks) {
    Open(TestMovie());
    EXPECT_EQ(bink->Width, u32(kW));
    EXPECT_EQ(bink->Height, u32(kH));
    EXPECT_EQ(bink->Frames, u32(kFrames));
    EXPECT_EQ(bink->FrameNum, 1u);
    for (int f = 0; f < kFrames; ++f) {
        ASSERT_EQ(BinkDoFrame(bink), 0);
        ExpectColour(f);
        BinkNextFrame(bink);
    }
    EXPECT_EQ(bink->FrameNum, 1u) << "after the last frame comes the first";
    BinkGoto(bink, 5, 1);
    ASSERT_EQ(BinkDoFrame(bink), 0);
    ExpectColour(4);
    BinkGoto(bink, 2, 1); // backwards: from the key frame before
    ASSERT_EQ(BinkDoFrame(bink), 0);
    ExpectColour(1);
}

// A file of another tool may hold pictures of any size and pixel format; converting them writes
// only inside the planes registered, each of exactly its size, and shows the picture.
TEST_F(MovieCodecTest, PicturesOfAnyFormatAreWrittenOnlyInsideThePlanes) {
    constexpr u32 kGuard = 64;
    for (int w : {12, 11, 2}) {
        SCOPED_TRACE("width " + std::to_string(w));
        MovieSource m;
        m.width = w, m.height = 10, m.rgb = true;
        for (int n = 0; n < 2; ++n) m.frames.emplace_back(size_t(w) * 10 * 3, uint8_t(n ? 200 : 40));
        std::string error;
        movie = MovieWriter_Encode(m, &error);
        ASSERT_FALSE(movie.empty()) << error;
        bink = BinkOpenMemory(movie.data(), u32(movie.size()), "rgb movie", BINK_OPEN_FROM_MEMORY);
        ASSERT_NE(bink, nullptr);
        BINKFRAMEBUFFERS fb{};
        BinkGetFrameBuffersInfo(bink, &fb);
        std::vector<std::vector<u8>> planes; // each plane followed by guard bytes
        planes.reserve(8);
        for (BINKFRAMEPLANESET& set : fb.Frames)
            for (BINKPLANE* p : {&set.YPlane, &set.cRPlane, &set.cBPlane}) {
                const bool luma = p == &set.YPlane;
                p->BufferPitch = luma ? fb.YABufferWidth : fb.cRcBBufferWidth;
                planes.emplace_back(p->BufferPitch * (luma ? fb.YABufferHeight : fb.cRcBBufferHeight) + kGuard, 0xA5);
                p->Buffer = planes.back().data();
            }
        BinkRegisterFrameBuffers(bink, &fb);
        for (int n = 0; n < 2; ++n) {
            ASSERT_EQ(BinkDoFrame(bink), 0);
            const u8* y = static_cast<const u8*>(fb.Frames[fb.FrameNum].YPlane.Buffer);
            EXPECT_NEAR(y[0], n ? 188 : 50, 4) << "frame " << n + 1 << "'s grey";
            BinkNextFrame(bink);
        }
        for (size_t i = 0; i < planes.size(); ++i) {
            const std::vector<u8>& p = planes[i];
            EXPECT_EQ(size_t(std::count(p.end() - kGuard, p.end(), u8(0xA5))), size_t(kGuard))
                << "written past the end of plane " << i;
        }
        BinkClose(bink);
        bink = nullptr;
    }
}

TEST_F(MovieCodecTest, WaitFollowsTheClockAndStopsWhilePaused) {
    Open(TestMovie());
    EXPECT_EQ(BinkWait(bink), 0) << "the first frame is due at once";
    BinkDoFrame(bink);
    BinkNextFrame(bink);
    EXPECT_NE(BinkWait(bink), 0) << "frame 2 comes a thirtieth of a second later";
    gNow += 1.0 / 30 + 1e-6;
    EXPECT_EQ(BinkWait(bink), 0);
    EXPECT_EQ(BinkShouldSkip(bink), 0);
    gNow += 1.0 / 30;
    EXPECT_NE(BinkShouldSkip(bink), 0) << "a whole frame late";
    BinkDoFrame(bink);
    BinkNextFrame(bink);
    BinkPause(bink, 1);
    gNow += 10;
    EXPECT_NE(BinkWait(bink), 0) << "paused: no frame is due";
    BinkPause(bink, 0);
    EXPECT_EQ(BinkWait(bink), 0);
    gNow += 0.5 / 30;
    EXPECT_EQ(BinkShouldSkip(bink), 0) << "the pause does not count as time played";
}

TEST_F(MovieCodecTest, SoundTracksAreDecodedAndTheCallsRecorded) {
    BinkHost_ClearCallLog();
    Open(TestMovie());
    u32 frames = 0;
    const s16* pcm = BinkHost_TrackPcm(bink, 0, &frames);
    ASSERT_NE(pcm, nullptr);
    EXPECT_NEAR(double(frames), 48000.0 * kFrames / 30, 480);
    float peak = 0;
    for (u32 i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(float(pcm[2 * i])));
    EXPECT_NEAR(peak, 8000, 200);
    BinkSetVolume(bink, 0, 16384);
    BinkPause(bink, 1);
    const std::string log = BinkHost_CallLog();
    EXPECT_NE(log.find("BinkSetVolume(0, 16384)"), std::string::npos) << log;
    EXPECT_NE(log.find("BinkPause(1)"), std::string::npos) << log;
    BinkHost_SetReadError(bink, true);
    EXPECT_EQ(bink->ReadError, 1);
}

TEST_F(MovieCodecTest, DamagedFilesAreReportedByNameAndNeverDecoded) {
    const std::vector<uint8_t> good = TestMovie(false);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool opens; // may be readable in part: the container finds its way past the damage
    };
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<uint8_t> garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 7);
    std::vector<uint8_t> noHeader = good;
    for (size_t i = 0; i < 64 && i < noHeader.size(); ++i) noHeader[i] = 0;
    std::vector<uint8_t> flipped = good;
    for (size_t i = good.size() / 3; i < good.size(); i += 97) flipped[i] ^= 0x5A;
    const Case cases[] = {{"cut in half", cut, true},
                          {"not a movie", garbage, false},
                          {"no header", noHeader, true},
                          {"bytes changed", flipped, true}};
    for (const Case& c : cases) {
        ReportCapture capture;
        HBINK b = BinkOpenMemory(c.bytes.data(), u32(c.bytes.size()), "fmv/broken", BINK_OPEN_FROM_MEMORY);
        ASSERT_NE(b, nullptr) << c.what;
        const s32 state = BinkHost_Loading(b);
        if (!c.opens) {
            EXPECT_EQ(state, -1) << c.what;
            EXPECT_NE(gReports.find("movie: fmv/broken: "), std::string::npos) << c.what << ": " << gReports;
            EXPECT_EQ(b->FrameNum, b->Frames) << c.what << ": the movie ends at once";
        } else if (state == 0) {
            BinkTextures t;
            BinkGetFrameBuffersInfo(b, &t.frameBuffers);
            ASSERT_EQ(Create_Bink_textures(&t), 1);
            BinkRegisterFrameBuffers(b, &t.frameBuffers);
            for (u32 f = 0; f < b->Frames; ++f) { // whatever the pictures hold, decoding goes on
                BinkDoFrame(b);
                BinkNextFrame(b);
            }
            Free_Bink_textures(&t);
        }
        BinkClose(b);
    }
}

// A packet header's size past 2^63 reads as a step back onto its own start code: FFmpeg's NUT reader
// would go round it for ever. The read ends, what came before it plays, and the damage is named.
TEST_F(MovieCodecTest, APacketSizeThatStepsBackOntoItselfEndsTheReadAndIsNamed) {
    std::vector<uint8_t> bad = TestMovie(false);
    const uint8_t mainStartCode[8] = {0x4E, 0x4D, 0x7A, 0x56, 0x1F, 0x5F, 0x04, 0xAD};
    bad.insert(bad.end(), mainStartCode, mainStartCode + 8);
    const uint64_t back = ~uint64_t(0) - 17; // -18: the start code and this ten-byte number
    for (int shift = 63; shift >= 0; shift -= 7)
        bad.push_back(uint8_t((shift ? 0x80 : 0) | ((back >> shift) & 0x7F)));
    bad.insert(bad.end(), 4, 0);
    ReportCapture capture;
    HBINK b = BinkOpenMemory(bad.data(), u32(bad.size()), "fmv/loop", BINK_OPEN_FROM_MEMORY);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(BinkHost_Loading(b), 0) << gReports;
    EXPECT_EQ(b->Frames, u32(kFrames)) << "every picture before the damage plays";
    EXPECT_NE(gReports.find("movie: fmv/loop: damaged: a packet's size sends the reader back"),
              std::string::npos)
        << gReports;
    BinkClose(b);
}

// Only what the toolkit writes is played: a NUT file of MPEG-4 or RGB pictures. A file that another
// container's reader, or another decoder, would take is refused with one line naming it.
TEST_F(MovieCodecTest, OnlyTheToolkitsContainerAndCodingsArePlayed) {
    // two grey 16x16 frames in the uncompressed YUV4MPEG2 container
    std::string y4m = "YUV4MPEG2 W16 H16 F30:1 Ip A1:1 C420jpeg\n";
    for (int f = 0; f < 2; ++f)
        y4m += "FRAME\n" + std::string(16 * 16 * 3 / 2, char(100 + 50 * f));
    MovieSource other;
    other.width = 16, other.height = 16, other.coding = "ffv1";
    for (int f = 0; f < 2; ++f)
        other.frames.emplace_back(size_t(16 * 16 * 3), uint8_t(60 + 100 * f));
    std::string error;
    const std::vector<uint8_t> ffv1 = MovieWriter_Encode(other, &error);
    ASSERT_FALSE(ffv1.empty()) << error;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* why;
    } cases[] = {{"YUV4MPEG2 pictures", std::vector<uint8_t>(y4m.begin(), y4m.end()), "not a NUT file"},
                 {"FFV1 pictures in NUT", ffv1, "coded as ffv1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReportCapture capture;
        HBINK b =
            BinkOpenMemory(c.bytes.data(), u32(c.bytes.size()), "fmv/otherWii.bik", BINK_OPEN_FROM_MEMORY);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(BinkHost_Loading(b), -1) << "refused";
        EXPECT_EQ(b->FrameNum, b->Frames) << "the movie ends at once";
        EXPECT_EQ(gReports.rfind("movie: fmv/otherWii.bik: ", 0), 0u) << gReports;
        EXPECT_NE(gReports.find(c.why), std::string::npos) << gReports;
        EXPECT_EQ(std::count(gReports.begin(), gReports.end(), '\n'), 1) << "one line\n" << gReports;
        BinkClose(b);
    }
    // the sample disc's movies play to their last frame
    const auto files = SampleMovies_Files(&error);
    ASSERT_FALSE(files.empty()) << error;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        ReportCapture capture;
        Open(bytes);
        for (u32 f = 1; f <= bink->Frames; ++f) {
            EXPECT_EQ(BinkDoFrame(bink), 0) << "frame " << f;
            BinkNextFrame(bink);
        }
        EXPECT_EQ(gReports, "");
        BinkClose(bink);
        bink = nullptr;
        Free_Bink_textures(&textures);
    }
}

TEST_F(MovieCodecTest, AFrameIsConvertedForDrawingOncePerDecodeHoweverOftenItIsDrawn) {
    Open(TestMovie(false));
    textures.texture[0] = textures.texture[1] = 0; // no graphics here: the pictures are made, not drawn
    auto draw = [&](int times) {
        for (int i = 0; i < times; ++i) Draw_Bink_textures(&textures, kW, kH, 1, 0, 0, 0, 0, 1, 1, 1);
    };
    ASSERT_EQ(BinkDoFrame(bink), 0);
    Bink_FrameDecoded(&textures);
    draw(5); // a paused movie draws its frame again and again
    EXPECT_EQ(textures.conversions, 1u);
    BinkNextFrame(bink);
    ASSERT_EQ(BinkDoFrame(bink), 0);
    Bink_FrameDecoded(&textures);
    draw(3);
    EXPECT_EQ(textures.conversions, 2u) << "the next decoded frame is converted once";
    // what is drawn is the frame decoded last
    const u32 set = textures.frameBuffers.FrameNum;
    const u8* texel = textures.picture[set] + size_t(((kH / 2) / 4 * (textures.pictureWidth / 4) + (kW / 2) / 4) * 64);
    EXPECT_NEAR(texel[1], kColours[1][0], 12) << "red of frame 2";
    EXPECT_NEAR(texel[32], kColours[1][1], 12) << "green of frame 2";
}

TEST_F(MovieCodecTest, HandlesLeftOpenAreClosedWhenTheProgramLeaves) {
    const std::vector<uint8_t> image = TestMovie(false);
    const u32 before = BinkHost_OpenCount();
    // the players that hold these live in the engine's heaps, which are not deleted at power-off
    for (int i = 0; i < 2; ++i)
        ASSERT_NE(BinkOpenMemory(image.data(), u32(image.size()), "left open", BINK_OPEN_FROM_MEMORY), nullptr);
    EXPECT_EQ(BinkHost_OpenCount(), before + 2);
    BinkHost_CloseAll();
    EXPECT_EQ(BinkHost_OpenCount(), 0u);
}

TEST(MovieTexturesTest, LayoutPlacesEachPlaneOnA128ByteBoundary) {
    BINKFRAMEBUFFERS fb{};
    fb.TotalFrames = 2;
    fb.YABufferWidth = 640, fb.YABufferHeight = 480;
    fb.cRcBBufferWidth = 320, fb.cRcBBufferHeight = 240;
    fb.Frames[0].YPlane.Allocate = fb.Frames[0].cRPlane.Allocate = fb.Frames[0].cBPlane.Allocate = 1;
    fb.Frames[0].APlane.Allocate = 1;
    const BinkLayout l = Bink_CalcLayout(fb);
    EXPECT_EQ(l.yPitch, 640u);
    EXPECT_EQ(l.cPitch, 320u);
    EXPECT_EQ(l.aOffset, 640u * 480);
    EXPECT_EQ(l.crOffset, 2u * 640 * 480);
    EXPECT_EQ(l.cbOffset, l.crOffset + 320u * 240);
    EXPECT_EQ(l.setSize, l.cbOffset + 320u * 240);
    for (u32 off : {l.aOffset, l.crOffset, l.cbOffset, l.setSize}) EXPECT_EQ(off % 128, 0u);
    EXPECT_EQ(Bink_SwizzleWidth(640), 128u) << "80 tile columns, up to a power of two";
    EXPECT_EQ(Bink_SwizzleWidth(320), 64u);

    BinkTextures wide;
    wide.frameBuffers = fb;
    wide.frameBuffers.YABufferWidth = 1032;
    EXPECT_EQ(Create_Bink_textures(&wide), 0) << "planes wider than 1024 are refused";
    EXPECT_EQ(wide.block, nullptr);
}

// A movie frame programs the graphics state itself: the next mesh sets its material up again, even one
// of the material drawn just before the movie.
TEST(MovieTexturesTest, DrawingAFrameMakesTheNextMeshSetItsMaterialUpAgain) {
    BinkTextures t{};
    BINKFRAMEBUFFERS& fb = t.frameBuffers;
    fb.TotalFrames = 1;
    fb.YABufferWidth = 16, fb.YABufferHeight = 8;
    fb.cRcBBufferWidth = 8, fb.cRcBBufferHeight = 4;
    fb.Frames[0].YPlane.Allocate = fb.Frames[0].cRPlane.Allocate = fb.Frames[0].cBPlane.Allocate = 1;
    ASSERT_EQ(Create_Bink_textures(&t), 1);
    t.texture[0] = t.texture[1] = 0; // no graphics here: the pictures are made, not drawn
    const unsigned before = GetCurrentMaterialType();
    SetCurrentMaterialType(7);
    Draw_Bink_textures(&t, 16, 8, 1, 0, 0, 0, 0, 1, 1, 1);
    EXPECT_EQ(GetCurrentMaterialType(), 0u);
    SetCurrentMaterialType(before);
    Free_Bink_textures(&t);
}

TEST(MovieTexturesTest, ColourConversionAndBlending) {
    struct Case {
        u8 y, cr, cb;
        u8 r, g, b;
    };
    // studio-range white, black and grey, and the primaries
    const Case cases[] = {{235, 128, 128, 255, 255, 255}, {16, 128, 128, 0, 0, 0}, {126, 128, 128, 128, 128, 128},
                          {81, 240, 90, 255, 0, 0},       {145, 34, 54, 0, 255, 0}, {41, 110, 240, 0, 0, 255}};
    for (const Case& c : cases) {
        u8 rgb[3];
        Bink_YCbCrToRgb(c.y, c.cr, c.cb, rgb);
        EXPECT_NEAR(rgb[0], c.r, 4) << int(c.y) << "," << int(c.cr) << "," << int(c.cb);
        EXPECT_NEAR(rgb[1], c.g, 4) << int(c.y) << "," << int(c.cr) << "," << int(c.cb);
        EXPECT_NEAR(rgb[2], c.b, 4) << int(c.y) << "," << int(c.cr) << "," << int(c.cb);
    }
    EXPECT_EQ(Bink_AlphaByte(0.99f), 255);
    EXPECT_EQ(Bink_AlphaByte(0.01f), 0);
    EXPECT_EQ(Bink_AlphaByte(0.5f), 128);
    int src = -1, dst = -1;
    Bink_BlendFactors(1, 0, 255, &src, &dst);
    EXPECT_EQ(src, GX_BL_ONE);
    EXPECT_EQ(dst, GX_BL_ZERO) << "an opaque movie without alpha replaces what is there";
    Bink_BlendFactors(1, 1, 255, &src, &dst);
    EXPECT_EQ(src, GX_BL_ONE);
    EXPECT_EQ(dst, GX_BL_INVSRCALPHA);
    Bink_BlendFactors(0, 0, 100, &src, &dst);
    EXPECT_EQ(src, GX_BL_SRCALPHA);
    EXPECT_EQ(dst, GX_BL_INVSRCALPHA);
}

// Pictures of 10 x 6, 42 x 10 and 1002 x 11 (not whole tiles; the wider ones are converted many
// texels at a time and the rest one by one) with half-size chroma, and 40 x 8 with chroma at full
// size, each with an alpha plane and every texel its own value (wrapping round, so clamped colours
// come up too): each picture texel takes its own Y and A and the chroma sample covering it, in both
// the row order and the GX tile order; the tiles' rounding is left clear.
TEST(MovieTexturesTest, EachTexelTakesItsOwnSamplesInRowsAndInTiles) {
    struct Size {
        u32 w, h, cw, ch;
    };
    for (const auto& [w, h, cw, ch] :
         {Size{10, 6, 5, 3}, {42, 10, 21, 5}, {1002, 11, 501, 6}, {40, 8, 40, 8}}) {
        SCOPED_TRACE(w);
        BinkTextures t{};
        BINKFRAMEBUFFERS& fb = t.frameBuffers;
        fb.TotalFrames = 2;
        fb.YABufferWidth = w, fb.YABufferHeight = h;
        fb.cRcBBufferWidth = cw, fb.cRcBBufferHeight = ch;
        for (BINKFRAMEPLANESET& s : fb.Frames)
            s.YPlane.Allocate = s.cRPlane.Allocate = s.cBPlane.Allocate = s.APlane.Allocate = 1;
        ASSERT_EQ(Create_Bink_textures(&t), 1);
        t.texture[0] = t.texture[1] = 0; // no graphics here: the pictures are made, not drawn
        const u32 set = 1;
        fb.FrameNum = set;
        BINKFRAMEPLANESET& s = fb.Frames[set];
        auto at = [](const BINKPLANE& p, u32 row, u32 col) -> u8& {
            return static_cast<u8*>(p.Buffer)[row * p.BufferPitch + col];
        };
        for (u32 r = 0; r < h; ++r)
            for (u32 c = 0; c < w; ++c) {
                at(s.YPlane, r, c) = u8(40 + r * w + c * 3);
                at(s.APlane, r, c) = u8(255 - r * w - c);
            }
        for (u32 r = 0; r < ch; ++r)
            for (u32 c = 0; c < cw; ++c) {
                at(s.cRPlane, r, c) = u8(60 + 30 * r + 9 * c + c / 256 * 7);
                at(s.cBPlane, r, c) = u8(200 - 25 * r - 11 * c + c / 256 * 5);
            }
        std::vector<u8> rows(size_t(w * h * 4));
        Bink_ConvertFrameSet(&t, set, rows.data());
        Bink_FrameDecoded(&t);
        Draw_Bink_textures(&t, w, h, 1, 1, 0, 0, 0, 1, 1, 1);
        ASSERT_EQ(t.pictureWidth, (w + 3) / 4 * 4);
        ASSERT_EQ(t.pictureHeight, (h + 3) / 4 * 4);
        for (u32 r = 0; r < t.pictureHeight; ++r)
            for (u32 c = 0; c < t.pictureWidth; ++c) {
                u8 want[4] = {0, 0, 0, 0};
                if (r < h && c < w) {
                    const u32 cr = r * ch / h, cc = c * cw / w;
                    Bink_YCbCrToRgb(at(s.YPlane, r, c), at(s.cRPlane, cr, cc), at(s.cBPlane, cr, cc), want);
                    want[3] = at(s.APlane, r, c);
                    for (u32 i = 0; i < 4; ++i)
                        EXPECT_EQ(rows[(r * w + c) * 4 + i], want[i]) << "row order, texel " << r << "," << c;
                }
                const u8* tile = t.picture[set] + ((r / 4) * (t.pictureWidth / 4) + c / 4) * 64;
                const u32 i = (r % 4) * 4 + c % 4;
                const u8 got[4] = {tile[2 * i + 1], tile[32 + 2 * i], tile[32 + 2 * i + 1], tile[2 * i]};
                for (u32 k = 0; k < 4; ++k) EXPECT_EQ(got[k], want[k]) << "tile order, texel " << r << "," << c;
            }
        Free_Bink_textures(&t);
    }
}

// ---- the player over a disc ------------------------------------------------------------------

int gErrors = 0;
int gLastStatus = -99;
void OnDiscError(int status, void*) {
    ++gErrors;
    gLastStatus = status;
}

class MoviePlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gNow = 100;
        BinkHost_SetClock(FakeClock);
        disc.Write("fmv/testWii.bik", TestMovie());
        disc.Write("system.cnf", {'x', '\n'});
        disc.Mount();
        DVDInit();
        gErrors = 0;
        gLastStatus = -99;
        CMovie::SetDVDErrorCB(OnDiscError, nullptr);
        in.connected = 1;
    }
    void TearDown() override {
        delete movie;
        CMovie::SetDVDErrorCB(nullptr, nullptr);
        BinkHost_SetClock(nullptr);
        DVDHost_ResetHooks();
    }
    // Updates (each a sixtieth of a second) until the file is in and opened.
    void OpenAndWait(const char* name = "fmv/test") {
        movie = Movie_New(name, 640u, 480u, 0.0f, 0.0f, 0, 0);
        ASSERT_NE(movie, nullptr);
        auto* wii = static_cast<MovieWII*>(movie);
        for (int i = 0; i < 500 && !(wii->Handle() && BinkHost_Loading(wii->Handle()) == 0); ++i) {
            movie->Update(nullptr, 0.0f, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        movie->Update(nullptr, 0.0f, 0); // opens
        ASSERT_FALSE(movie->IsFailed());
    }
    void Step(float dt, u32 pressed = 0, int allowCancel = 1) {
        in.pressed = pressed;
        movie->Update(&in, dt, allowCancel);
        gNow += dt;
    }
    TempDisc disc;
    CMovie* movie = nullptr;
    Input in{};
};

TEST_F(MoviePlayerTest, AMissingFileFailsAtOnceAndTellsTheDiscState) {
    movie = Movie_New("fmv/none", 640u, 480u, 0.0f, 0.0f, 0, 0);
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->IsFailed());
    EXPECT_EQ(movie->isDone(), 1);
    EXPECT_EQ(movie->isPlaying(), 0) << "nothing was drawn";
    EXPECT_EQ(gErrors, 1);
    EXPECT_EQ(gLastStatus, 0) << "the drive itself is well";
    EXPECT_EQ(CMovie::sbMoviePlaying, 1);
    delete movie;
    movie = nullptr;
    EXPECT_EQ(CMovie::sbMoviePlaying, 0);
}

TEST_F(MoviePlayerTest, ADamagedFileIsSkipped) {
    disc.Write("fmv/badWii.bik", std::vector<u8>(3000, 0x42));
    disc.Mount();
    ReportCapture capture;
    movie = Movie_New("fmv/bad", 640u, 480u, 0.0f, 0.0f, 0, 0);
    for (int i = 0; i < 500 && !movie->IsFailed(); ++i) {
        movie->Update(nullptr, 1.0f / 60, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(movie->IsFailed());
    EXPECT_EQ(movie->isDone(), 1);
    EXPECT_NE(gReports.find("fmv/badWii.bik"), std::string::npos) << gReports;
}

// A movie the player read into its heap and the codec refused is traced as refused, not as opened.
TEST_F(MoviePlayerTest, ARefusedMovieReadFromMemoryIsTracedAsRefused) {
    disc.Write("fmv/badWii.bik", std::vector<u8>(3000, 0x42));
    disc.Mount();
    Heap* heap = Heap_NewInMem2(0x100000, "movie test", ALIGN_32);
    ASSERT_NE(heap, nullptr);
    const bool verbose = OSHost_Verbose();
    OSHost_SetVerbose(true);
    {
        ReportCapture capture;
        movie = Movie_New("fmv/bad", 640.0f, 480.0f, 0.0f, 0.0f, 0.0f, 0, heap);
        for (int i = 0; i < 500 && !movie->IsFailed(); ++i) {
            movie->Update(nullptr, 1.0f / 60, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(movie->IsFailed());
        EXPECT_NE(gReports.find("movie: fmv/badWii.bik: refused (read from memory)"), std::string::npos) << gReports;
        EXPECT_EQ(gReports.find("opened from memory"), std::string::npos) << gReports;
    }
    OSHost_SetVerbose(verbose);
    delete movie;
    movie = nullptr;
    Heap_Delete(heap);
}

// A movie longer than a movie can be (a 2 GB sparse file) is named and skipped before its memory is taken.
TEST_F(MoviePlayerTest, AMovieTooLargeForItsKindIsNamedAndSkippedUnread) {
    disc.Write("fmv/hugeWii.bik", {});
    ASSERT_EQ(truncate((disc.Root() + "/fmv/hugeWii.bik").c_str(), off_t(2) << 30), 0);
    disc.Mount();
    ReportCapture capture;
    movie = Movie_New("fmv/huge", 640u, 480u, 0.0f, 0.0f, 0, 0);
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->IsFailed());
    EXPECT_NE(gReports.find("movie: fmv/hugeWii.bik: the file is 2147483648 bytes, more than a movie can be"),
              std::string::npos)
        << gReports;
    EXPECT_EQ(gReports.find("DVDReadAsyncPrio: bad request"), std::string::npos) << gReports;
}

TEST_F(MoviePlayerTest, AVolumeSetWhileTheFileIsStillReadIsKept) {
    DVDHost_SetPumpMode(true); // the file stays unread until the test says so
    movie = Movie_New("fmv/test", 640u, 480u, 0.0f, 0.0f, 0, 0);
    auto* wii = static_cast<MovieWII*>(movie);
    ASSERT_NE(wii->Handle(), nullptr);
    movie->Update(nullptr, 1.0f / 60, 0);
    movie->SetVolume(0.25f);
    BinkHost_ClearCallLog();
    DVDHost_SetPumpMode(false);
    for (int i = 0; i < 500 && BinkHost_Loading(wii->Handle()) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    movie->Update(nullptr, 1.0f / 60, 0); // opens
    movie->Update(nullptr, 1.0f / 60, 0);
    const std::string log = BinkHost_CallLog();
    EXPECT_NE(log.find("BinkSetVolume(0, 8192)"), std::string::npos) << log;
    EXPECT_NE(log.find("BinkSetVolume(1, 8192)"), std::string::npos) << log;
    EXPECT_FLOAT_EQ(wii->Volume(), 0.25f);
}

TEST_F(MoviePlayerTest, AfterADiscErrorTheMovieReopensOnceTheFileIsInAndGoesOnFromItsFrame) {
    OpenAndWait();
    auto* wii = static_cast<MovieWII*>(movie);
    movie->SetVolume(0.5f);
    auto frame = [&] {
        Step(1.0f / 30, 0, 0);
        movie->Render();
    };
    frame(); // the first draw after the open shows nothing
    while (wii->Handle()->FrameNum < 4) frame();
    // the disc goes: the read fails, the drive reports no disc
    BinkHost_SetReadError(wii->Handle(), true);
    DVDHost_ForceDriveStatus(DVD_STATE_NO_DISK);
    frame();
    EXPECT_EQ(wii->Handle(), nullptr) << "closed while the drive has no disc";
    EXPECT_EQ(gLastStatus, DVD_STATE_NO_DISK);
    EXPECT_EQ(movie->isDone(), 0);
    // the disc is back; the file is read in again, slowly
    DVDHost_SetPumpMode(true);
    DVDHost_ForceDriveStatus(DVD_STATE_END);
    BinkHost_ClearCallLog();
    frame();
    ASSERT_NE(wii->Handle(), nullptr) << "reopened";
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_EQ(movie->isDone(), 0) << "not done while the file is read in";
    }
    DVDHost_SetPumpMode(false);
    for (int i = 0; i < 500 && BinkHost_Loading(wii->Handle()) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    frame();
    EXPECT_GE(wii->Handle()->FrameNum, 4u) << "on from the frame the error stopped at";
    EXPECT_EQ(wii->Handle()->Frames, u32(kFrames));
    const std::string log = BinkHost_CallLog();
    EXPECT_NE(log.find("BinkGoto(4, 1)"), std::string::npos) << log;
    EXPECT_NE(log.find("BinkSetVolume(0, 16384)"), std::string::npos) << "its volume again: " << log;
    for (int i = 0; i < 20 && !movie->isDone(); ++i) frame();
    EXPECT_EQ(movie->isDone(), 1) << "it plays to its end";
    EXPECT_EQ(movie->isPlaying(), 1);
}

TEST_F(MoviePlayerTest, CancelOnlyAfterTwoSecondsThenFadesOutOverOne) {
    OpenAndWait();
    movie->EnableLooping(); // the test movie is shorter than the wait
    Step(1.0f / 60, INPUT_BTN_B);
    for (int i = 0; i < 118; ++i) Step(1.0f / 60, i % 20 == 0 ? u32(INPUT_BTN_ONE) : 0u);
    EXPECT_EQ(movie->isDone(), 0) << "presses in the first two seconds are ignored";
    Step(1.0f / 60);
    Step(1.0f / 60, INPUT_BTN_ONE);
    EXPECT_EQ(movie->isDone(), 0) << "the looping movie goes on while its sound fades";
    movie->Stop(); // a cancel of a looping movie: its loop ends as well
    float before = static_cast<MovieWII*>(movie)->Volume();
    for (int i = 0; i < 30; ++i) Step(1.0f / 60);
    const float half = static_cast<MovieWII*>(movie)->Volume();
    EXPECT_LT(half, before);
    EXPECT_GT(half, 0.2f) << "the sound fades over a second, not at once";
    for (int i = 0; i < 35; ++i) Step(1.0f / 60);
    EXPECT_EQ(movie->isDone(), 2);
}

TEST_F(MoviePlayerTest, PausesNestAndTheVolumeComesBack) {
    OpenAndWait();
    auto* wii = static_cast<MovieWII*>(movie);
    movie->Pause(0);
    EXPECT_EQ(wii->PauseCount(), 0) << "a resume without a pause";
    movie->SetVolume(0.8f);
    movie->Pause(1);
    movie->Pause(1);
    EXPECT_EQ(wii->PauseCount(), 2);
    EXPECT_EQ(wii->Volume(), 0.0f);
    movie->Pause(0);
    EXPECT_EQ(wii->PauseCount(), 1);
    movie->Pause(0);
    EXPECT_EQ(wii->PauseCount(), 0);
    movie->Render(); // the first call after opening draws nothing, and restores the volume
    EXPECT_FLOAT_EQ(wii->Volume(), 0.8f);
    EXPECT_EQ(movie->isPlaying(), 0);
}

TEST_F(MoviePlayerTest, ALoopingMovieEndsOnlyAfterStopAndItsFade) {
    OpenAndWait();
    auto* wii = static_cast<MovieWII*>(movie);
    movie->EnableLooping();
    BinkGoto(wii->Handle(), wii->Handle()->Frames, 1);
    EXPECT_EQ(movie->isDone(), 0) << "at its last frame";
    movie->Abort();
    EXPECT_EQ(movie->isDone(), 0) << "aborted, it still loops";
    movie->SetVolume(0.5f);
    movie->Stop();
    Step(0.5f, 0, 0);
    EXPECT_NEAR(wii->Volume(), 0.25f, 0.01f) << "the fade scales the volume it began with";
    EXPECT_EQ(movie->isDone(), 2);
    Step(0.6f, 0, 0);
    EXPECT_EQ(movie->isDone(), 2);
}

// ---- a file demuxed beside the frames -------------------------------------------------------

class MovieDemuxTest : public MoviePlayerTest {
  protected:
    void TearDown() override {
        BinkHost_HoldDemux(false);
        BinkHost_SetFixedStep(0);
        MoviePlayerTest::TearDown();
    }
    // Opens a disc file by name and waits for its read (not for its demuxing).
    HBINK OpenRead(const char* name) {
        HBINK b = BinkOpen(name, 0);
        EXPECT_NE(b, nullptr) << name;
        EXPECT_TRUE(DVDHost_WaitForReads());
        return b;
    }
    // Polls as a player does, a frame at a time, until the answer is no longer "loading".
    static s32 Settle(HBINK b) {
        s32 state = 1;
        for (int i = 0; i < 1000 && (state = BinkHost_Loading(b)) == 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return state;
    }
    // What a handle shows and sounds, from its first frame to its last.
    struct Played {
        u32 width, height, frames, rate, rateDiv, tracks;
        std::vector<u8> pictures;
        std::vector<s16> sound;
        bool operator==(const Played&) const = default;
    };
    static Played Play(HBINK b) {
        BinkTextures t;
        BinkGetFrameBuffersInfo(b, &t.frameBuffers); // waits for the demuxing
        Played p{b->Width, b->Height, b->Frames, b->FrameRate, b->FrameRateDiv, b->NumTracks, {}, {}};
        EXPECT_EQ(Create_Bink_textures(&t), 1);
        BinkRegisterFrameBuffers(b, &t.frameBuffers);
        for (u32 f = 0; f < b->Frames; ++f) {
            EXPECT_EQ(BinkDoFrame(b), 0) << "frame " << f + 1;
            std::vector<u8> rgba(size_t(b->Width) * b->Height * 4);
            Bink_ConvertFrameSet(&t, t.frameBuffers.FrameNum, rgba.data());
            p.pictures.insert(p.pictures.end(), rgba.begin(), rgba.end());
            BinkNextFrame(b);
        }
        for (u32 track = 0; track < b->NumTracks; ++track) {
            u32 n = 0;
            const s16* pcm = BinkHost_TrackPcm(b, track, &n);
            if (pcm) p.sound.insert(p.sound.end(), pcm, pcm + size_t(n) * 2);
        }
        Free_Bink_textures(&t);
        return p;
    }
};

TEST_F(MovieDemuxTest, AFileInIsLoadingWhileDemuxedThenPlaysAsOneDemuxedAtOnce) {
    const std::vector<uint8_t> image = TestMovie();
    HBINK memory = BinkOpenMemory(image.data(), u32(image.size()), "in memory", BINK_OPEN_FROM_MEMORY);
    ASSERT_NE(memory, nullptr);
    const Played want = Play(memory);
    BinkClose(memory);
    ASSERT_EQ(want.frames, u32(kFrames));
    ASSERT_FALSE(want.sound.empty());

    BinkHost_HoldDemux(true);
    HBINK b = OpenRead("fmv/testWii.bik");
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(BinkHost_Loading(b), 1) << "read in, but not demuxed yet";
    EXPECT_NE(BinkWait(b), 0) << "no frame is due before";
    BinkHost_HoldDemux(false);
    ASSERT_EQ(Settle(b), 0);
    EXPECT_TRUE(Play(b) == want) << "the same pictures and sound";
    BinkClose(b);

    // a caller that does not poll: the first call that needs the file waits for its demuxing
    b = OpenRead("fmv/testWii.bik");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(Play(b) == want);
    BinkClose(b);
}

TEST_F(MovieDemuxTest, AFileClosedWhileDemuxedLeavesNothingOpen) {
    const u32 before = BinkHost_OpenCount();
    BinkHost_HoldDemux(true); // still queued
    BinkClose(OpenRead("fmv/testWii.bik"));
    EXPECT_EQ(BinkHost_OpenCount(), before);
    BinkHost_HoldDemux(false);
    for (int i = 0; i < 20; ++i) { // closed at once: queued, being demuxed or done
        HBINK b = BinkOpen("fmv/testWii.bik", 0);
        ASSERT_NE(b, nullptr);
        if (i % 2) DVDHost_WaitForReads();
        BinkClose(b);
    }
    EXPECT_EQ(BinkHost_OpenCount(), before);
    // at the program's end
    BinkHost_HoldDemux(true);
    OpenRead("fmv/testWii.bik");
    BinkHost_HoldDemux(false);
    OpenRead("fmv/testWii.bik");
    BinkHost_CloseAll();
    EXPECT_EQ(BinkHost_OpenCount(), 0u);
    // the demuxer's thread goes on with the next
    HBINK b = OpenRead("fmv/testWii.bik");
    EXPECT_EQ(Settle(b), 0);
    BinkClose(b);
}

// A recording's answers may not hang on the machine's speed: at a fixed step, or in frames that end
// once the disc's reads and their demuxing are done, a file in is ready at the first ask.
TEST_F(MovieDemuxTest, AtAFixedStepOrInPacedFramesAFileInIsReadyAtTheFirstAsk) {
    for (const bool fixedStep : {true, false}) {
        BinkHost_SetFixedStep(fixedStep ? 1.0 / 60 : 0);
        for (int i = 0; i < 5; ++i) {
            HBINK b = OpenRead("fmv/testWii.bik");
            ASSERT_NE(b, nullptr);
            if (!fixedStep) BinkHost_WaitForDemux();
            EXPECT_EQ(BinkHost_Loading(b), 0) << (fixedStep ? "fixed step, run " : "paced, run ") << i;
            BinkClose(b);
        }
    }
}

std::string gDemuxReports;
bool gReportedElsewhere = false;
std::thread::id gTestThread;

TEST_F(MovieDemuxTest, ADamagedFileIsReportedByTheThreadThatPlaysItAndEnds) {
    std::vector<uint8_t> garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 7);
    const std::vector<uint8_t> good = TestMovie();
    disc.Write("fmv/garbageWii.bik", garbage);
    disc.Write("fmv/cutWii.bik", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)));
    disc.Mount();
    gTestThread = std::this_thread::get_id();
    OSHost_SetReportHook([](const char* text) {
        if (std::this_thread::get_id() != gTestThread) gReportedElsewhere = true;
        else gDemuxReports += text;
    });
    struct Case {
        const char* name;
        bool opens; // readable in part
    };
    for (const Case c : {Case{"fmv/garbageWii.bik", false}, Case{"fmv/cutWii.bik", true}}) {
        gDemuxReports.clear();
        gReportedElsewhere = false;
        HBINK b = OpenRead(c.name);
        ASSERT_NE(b, nullptr);
        const s32 state = Settle(b);
        EXPECT_NE(gDemuxReports.find(std::string("movie: ") + c.name + ": "), std::string::npos)
            << c.name << ": " << gDemuxReports;
        EXPECT_FALSE(gReportedElsewhere) << c.name;
        if (c.opens) {
            EXPECT_EQ(state, 0) << c.name;
            EXPECT_LT(b->Frames, u32(kFrames)) << c.name << ": ends where it was cut";
        } else {
            EXPECT_EQ(state, -1) << c.name;
            EXPECT_EQ(b->FrameNum, b->Frames) << c.name << ": the movie ends at once";
            EXPECT_NE(BinkDoFrame(b), 0) << c.name;
        }
        BinkClose(b);
    }
    OSHost_SetReportHook(nullptr);
}
} // namespace
