// Video interface: display copies shown after a retrace, black, render modes from the settings,
// and the retrace callbacks in the deterministic (manual) mode.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/os/call_log.h"
#include "host/sc/sc.h"
#include "host/vi/vi.h"
#include "tests/host/gx_fixture.h"

namespace {
class Vi : public GxTest {
  protected:
    void SetUp() override {
        GxTest::SetUp();
        VIHost_SetManualRetrace(true);
        VIInit();
        GXSetDispCopySrc(0, 0, 640, 480);
        GXSetDispCopyDst(640, 480);
        GXSetDispCopyYScale(1.0f);
    }
    void TearDown() override {
        VISetPreRetraceCallback(nullptr);
        VISetPostRetraceCallback(nullptr);
        VISetBlack(0);
        VIFlush();
        VIHost_Tick();
        VIHost_SetTvFormat(VI_NTSC);
        SCHost_Reset();
        VIHost_SetManualRetrace(false);
    }

    // Every displayed pixel has this colour.
    ::testing::AssertionResult DisplayedIs(Rgba want) {
        std::vector<u8> px;
        u32 w = 0, h = 0;
        if (!VIHost_ReadDisplayed(&px, &w, &h)) return ::testing::AssertionFailure() << "no read-back";
        for (size_t i = 0; i < (size_t)w * h; i += 997) {
            Rgba got{px[i * 4], px[i * 4 + 1], px[i * 4 + 2], 255};
            if (!Near(got, want))
                return ::testing::AssertionFailure() << "pixel " << i << ": " << Near(got, want).message();
        }
        return ::testing::AssertionSuccess();
    }

    u8 mXfb[2][32];
};

TEST_F(Vi, ClearedCopyIsShownAfterTheNextRetraceAndBlackHidesIt) {
    Clear({0, 0, 0, 255});
    // a black picture in mXfb[1]: an earlier test's fixture may have left a copy at its address
    GXCopyDisp(mXfb[1], 0);
    VISetNextFrameBuffer(mXfb[1]);
    VIFlush();
    VIHost_Tick();
    GXSetCopyClear({10, 20, 30, 255}, 0xFFFFFF);
    Rect(0, 0, 640, 480, {10, 20, 30, 255}, -0.5f);
    GXCopyDisp(mXfb[0], 1);
    // the clearing copy leaves the EFB at the clear colour and depth
    EXPECT_TRUE(Near(Pixel(5, 5), {10, 20, 30, 255}));
    EXPECT_EQ(GXHost_ReadEFBDepth(5, 5), 0xFFFFFFu);

    VISetNextFrameBuffer(mXfb[0]);
    VIFlush();
    EXPECT_TRUE(DisplayedIs({0, 0, 0, 255})); // not before the retrace
    VIHost_Tick();
    EXPECT_EQ(VIHost_DisplayedFrameBuffer(), (void*)mXfb[0]);
    EXPECT_TRUE(DisplayedIs({10, 20, 30, 255}));

    VISetBlack(1);
    VIFlush();
    EXPECT_TRUE(VIHost_IsBlack());
    VIHost_Tick();
    EXPECT_TRUE(DisplayedIs({0, 0, 0, 255}));
    VISetBlack(0);
    VIFlush();
    VIHost_Tick();
    EXPECT_TRUE(DisplayedIs({10, 20, 30, 255}));
}

u32 gPre, gPost, gPreCount;
BOOL gPreLocked, gPostLocked;

// The program may leave from a thread without the graphics context: the screenshot still gets the
// last picture shown, not a black one.
TEST_F(Vi, TheLastPictureShownCanBeTakenFromAnyThread) {
    VIHost_CaptureFrames(true);
    Clear({200, 100, 50, 255});
    GXCopyDisp(mXfb[0], 1);
    VISetNextFrameBuffer(mXfb[0]);
    VIFlush();
    VIHost_Tick();
    VIHost_Present();
    VISetBlack(1); // leaving blacks the video out first
    VIFlush();
    VIHost_Tick();
    VIHost_Present();
    std::vector<u8> px;
    u32 w = 0, h = 0;
    bool taken = false;
    std::thread([&] { taken = VIHost_LastFrame(&px, &w, &h); }).join();
    VIHost_CaptureFrames(false);
    ASSERT_TRUE(taken);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    for (size_t i : {size_t(0), size_t(640 * 240 + 320), size_t(640 * 480 - 1)})
        EXPECT_TRUE(Near(Rgba{px[i * 4], px[i * 4 + 1], px[i * 4 + 2], 255}, {200, 100, 50, 255})) << i;
}

TEST_F(Vi, EachManualTickRunsOnePreAndPostRetraceUnderTheInterruptLock) {
    gPre = gPost = 0;
    gPreLocked = gPostLocked = TRUE;
    VISetPreRetraceCallback([](u32 count) {
        ++gPre;
        gPreCount = count;
        gPreLocked = !OSDisableInterrupts(); // already disabled: answers FALSE
    });
    VISetPostRetraceCallback([](u32) {
        ++gPost;
        gPostLocked = !OSDisableInterrupts();
    });
    u32 start = VIGetRetraceCount();
    for (int i = 0; i < 3; ++i)
        VIHost_Tick();
    EXPECT_EQ(gPre, 3u);
    EXPECT_EQ(gPost, 3u);
    EXPECT_EQ(gPreCount, start + 3);
    EXPECT_TRUE(gPreLocked);
    EXPECT_TRUE(gPostLocked);
    VIWaitForRetrace(); // in the manual mode, one tick
    EXPECT_EQ(gPre, 4u);
    EXPECT_EQ(VIGetRetraceCount(), start + 4);
}

TEST_F(Vi, RetraceThreadRunsTheCallbacksWhenNotManual) {
    static std::atomic<u32> calls{0};
    calls = 0;
    VISetPostRetraceCallback([](u32) { ++calls; });
    VIHost_SetManualRetrace(false);
    u32 start = VIGetRetraceCount();
    VIWaitForRetrace();
    VIWaitForRetrace();
    EXPECT_GE(VIGetRetraceCount(), start + 2);
    EXPECT_GE(calls.load(), 2u);
    VIHost_SetManualRetrace(true);
}

// A retrace or breakpoint the threads have reached but not begun (they wait for the interrupt
// lock held here) does not run once the manual mode is on.
TEST_F(Vi, NoThreadDeliveryRunsAfterTheManualModeIsOn) {
    static std::atomic<u32> retraces{0}, breakpoints{0};
    retraces = breakpoints = 0;
    VISetPreRetraceCallback([](u32) { ++retraces; });
    GXBreakPtCallback oldBp = GXSetBreakPtCallback([] { ++breakpoints; });
    VIHost_SetManualRetrace(false);
    BOOL level = OSDisableInterrupts();
    u32 before = retraces.load();
    void* write = nullptr;
    GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &write);
    GXEnableBreakPt(write);
    GXFlush();                                                  // reached: the interrupt thread wakes for it
    std::this_thread::sleep_for(std::chrono::milliseconds(60)); // over three retrace periods
    VIHost_SetManualRetrace(true);
    OSRestoreInterrupts(level);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(retraces.load(), before);
    EXPECT_EQ(breakpoints.load(), 0u);
    EXPECT_TRUE(GXHost_DeliverBreakpoint()) << "still held for a manual delivery";
    EXPECT_EQ(breakpoints.load(), 1u);
    GXDisableBreakPt();
    GXSetBreakPtCallback(oldBp);
}

TEST_F(Vi, RenderModesFollowTheSettings) {
    const GXRenderModeObj* ntsc = VIHost_DefaultRenderMode();
    EXPECT_EQ(ntsc->viTVmode, VI_TVMODE_NTSC_INT);
    EXPECT_EQ(ntsc->xfbHeight, 480);
    SCHost_SetProgressiveMode(1);
    EXPECT_EQ(VIGetScanMode(), (u32)VI_PROGRESSIVE);
    EXPECT_EQ(VIHost_DefaultRenderMode()->viTVmode, VI_TVMODE_NTSC_PROG);
    EXPECT_EQ(VIHost_DefaultRenderMode()->vfilter[2], 16);
    for (u32 tv : {(u32)VI_PAL, (u32)VI_EURGB60}) {
        VIHost_SetTvFormat(tv);
        EXPECT_EQ(VIHost_DefaultRenderMode()->viTVmode, VI_TVMODE_PAL_INT);
        EXPECT_EQ(VIHost_DefaultRenderMode()->xfbHeight, 574);
        EXPECT_EQ(VIHost_DefaultRenderMode()->viXOrigin, 30);
    }
    SCHost_SetAspectRatio(SC_ASPECT_RATIO_16x9);
    EXPECT_EQ(VIHost_DisplayWidth(), 854u);
}

// The 574-line PAL frame buffer holds the whole 480-line EFB, stretched.
TEST_F(Vi, PalCopyStretchesTheFrameOver574Lines) {
    Rect(0, 0, 640, 4, {255, 0, 0, 255});     // top rows red
    Rect(0, 476, 640, 480, {0, 0, 255, 255}); // bottom rows blue
    Rect(0, 236, 640, 244, {0, 255, 0, 255}); // middle green
    EXPECT_EQ(GXSetDispCopyYScale(GXGetYScaleFactor(480, 574)), 574u);
    GXCopyDisp(mXfb[0], 0);
    std::vector<u8> px;
    u32 w = 0, h = 0;
    ASSERT_TRUE(GXHost_ReadXFB(mXfb[0], &w, &h, &px));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 574u);
    auto at = [&](u32 x, u32 y) {
        return Rgba{px[(y * w + x) * 4], px[(y * w + x) * 4 + 1], px[(y * w + x) * 4 + 2], 255};
    };
    EXPECT_TRUE(Near(at(100, 1), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(at(100, 572), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(at(100, 287), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(at(100, 100), {0, 0, 0, 255}));
}

TEST_F(Vi, CallLogRecordsVideoAndGraphicsCalls) {
    HostCallLog_Enable(true);
    HostCallLog_Take();
    VISetBlack(1);
    VIFlush();
    GXSetZMode(1, GX_LEQUAL, 1);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
    std::vector<std::string> log = HostCallLog_Take();
    HostCallLog_Enable(false);
    std::vector<std::string> want = {"VISetBlack(1)", "VIFlush()", "GXSetZMode(1,3,1)",
                                     "GXSetBlendMode(1,4,5,5)"};
    EXPECT_EQ(log, want);
}
} // namespace
