// The display: the render queue, triple-buffered presentation in order (with a frame held while
// its buffer is on screen), the swap's wait, the HOME-menu swap, render modes and blanking.
#include <atomic>
#include <chrono>
#include <thread>

#include "host/sc/sc.h"
#include "tests/render/gl/gl_fixture.h"

namespace {
// Each frame passes three stages that a test can look at: queued by Frame(), released at its
// breakpoint, and shown by a retrace. Tests step the last two by hand with
// GXHost_DeliverBreakpoint() and VIHost_Tick(), so they can stop between them.
class GlDisplay : public GlTest {
  protected:
    // Ends a frame drawn in one colour over the whole screen.
    void Frame(GXColor c) {
        PixelOrtho();
        glColor4ub(c.r, c.g, c.b, 255);
        Quad(0, 0, 640, 480);
        // The swap can block while an older frame is still unreleased, so a test that queues two
        // frames must release the first or let another thread run the retraces.
        wiiglSwapBuffers(false);
    }

    Rgba Shown(void* xfb) {
        std::vector<u8> px;
        u32 w = 0, h = 0;
        if (!GXHost_ReadXFB(xfb, &w, &h, &px) || px.size() < 4) return {-1, -1, -1, -1};
        // Centre pixel at four bytes each: for 640 x 480 that is (240 * 640 + 320) * 4 = 615680.
        size_t i = ((size_t)h / 2 * w + w / 2) * 4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }

    // Waits (up to ten seconds) for the display thread to empty the done queue.
    static bool DoneDrained() {
        for (int i = 0; i < 10000; ++i) {
            // The lock covers just the look at the queue. It is given back before the sleep,
            // because the display thread cannot run and empty the queue while it is held.
            BOOL level = OSDisableInterrupts();
            bool empty = queue_empty(&g_vTripleBuffer_DoneQ);
            OSRestoreInterrupts(level);
            if (empty) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Frames issued but not yet released from the render queue, counted under the interrupt lock
    // so that the queue cannot change during the count.
    static int Outstanding() {
        BOOL level = OSDisableInterrupts();
        int n = queue_length(&g_vTripleBuffer_RenderQ);
        OSRestoreInterrupts(level);
        return n;
    }
};

TEST(RenderQueue, RingOfSevenInOrder) {
    RenderQueue q;
    init_queue(&q);
    EXPECT_TRUE(queue_empty(&q));
    EXPECT_EQ(queue_length(&q), 0);
    for (u32 n = 0; n < 20; ++n) { // around the ring a few times
        QItem it{};
        it.zero = n;
        enqueue(&q, &it);
        // From n = 3 on, each push makes the length four and one item is taken off again: n = 3
        // gives back 0, n = 19 gives back 16. So 17, 18 and 19 remain for the checks below.
        if (queue_length(&q) > 3) {
            EXPECT_EQ(dequeue(&q).zero, n - 3);
        }
    }
    EXPECT_EQ(queue_length(&q), 3);
    EXPECT_EQ(queue_front(&q).zero, 17u);
    // Written straight into the indices, with no push or pop, so the length has to come from the
    // two of them.
    q.bottom = 5, q.top = 1;
    EXPECT_EQ(queue_length(&q), 4);
}

TEST(RenderQueueDeathTest, BrokenInvariantsStopTheConsole) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The process may already run other threads, such as the display thread. This style starts the
    // test binary afresh for each death check instead of going on from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RenderQueue q;
    init_queue(&q);
    QItem it{};
    // The fatal call runs in a child process, so the queue here is still empty and usable for the
    // next check.
    EXPECT_DEATH(dequeue(&q), "queue underflow");
    EXPECT_DEATH(queue_front(&q), "queue_top: queue empty");
    for (int i = 0; i < 7; ++i)
        enqueue(&q, &it);
    // Seven items fill the ring, and the eighth push is the one that must stop.
    EXPECT_DEATH(enqueue(&q, &it), "queue overflow");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(GlDisplay, FramesAreShownInOrderAndAFrameWaitsForItsBufferToLeaveTheScreen) {
    // Frames alternate between these two buffers: the first goes to nextXfb, the second back to
    // the one now on screen.
    void* onScreen = __gl.currentXfb;
    void* other = __gl.nextXfb;
    ASSERT_NE(onScreen, other);

    Frame({255, 0, 0, 255});
    EXPECT_EQ(Outstanding(), 1);
    GXHost_DeliverBreakpoint(); // rendered up to its copy: released at once
    EXPECT_EQ(Outstanding(), 0);
    EXPECT_EQ(DoneCnt, 1u);
    VIHost_Tick();
    EXPECT_EQ(VIHost_DisplayedFrameBuffer(), other);
    EXPECT_TRUE(Near(Shown(other), {255, 0, 0, 255}));

    Frame({0, 255, 0, 255});
    GXHost_DeliverBreakpoint();
    VIHost_Tick();
    EXPECT_EQ(VIHost_DisplayedFrameBuffer(), onScreen);
    EXPECT_TRUE(Near(Shown(onScreen), {0, 255, 0, 255}));

    // Two frames before the next retrace: the second would be copied into the buffer on screen.
    Frame({0, 0, 255, 255});
    GXHost_DeliverBreakpoint();
    Frame({255, 255, 255, 255});
    GXHost_DeliverBreakpoint();
    EXPECT_EQ(g_bTripleBuffer_BreakpointWait, 1) << "held at its breakpoint";
    // The fourth frame is still in the render queue, yet DoneCnt already counts it along with the
    // third, hence 1 here and 2 below.
    EXPECT_EQ(Outstanding(), 1);
    EXPECT_EQ(DoneCnt, 2u);
    VIHost_Tick(); // shows the third frame, then lets the fourth go
    EXPECT_EQ(VIHost_DisplayedFrameBuffer(), other);
    EXPECT_TRUE(Near(Shown(other), {0, 0, 255, 255}));
    EXPECT_EQ(Outstanding(), 0);
    EXPECT_EQ(g_bTripleBuffer_BreakpointWait, 0);
    EXPECT_EQ(g_bTripleBuffer_BreakpointSet, 0) << "no frame left: the breakpoint is off";
    VIHost_Tick();
    EXPECT_EQ(VIHost_DisplayedFrameBuffer(), onScreen);
    EXPECT_TRUE(Near(Shown(onScreen), {255, 255, 255, 255}));
    EXPECT_EQ(DoneCnt, 0u);
}

TEST_F(GlDisplay, TheSwapWaitsWhileTwoFramesAreOutstanding) {
    Frame({10, 20, 30, 255}); // not yet past its breakpoint
    // Checked before the thread exists: a failed ASSERT returns at once, and destroying a
    // std::thread that was not joined would end the process.
    ASSERT_EQ(Outstanding(), 1);
    std::atomic<bool> swapped{false};
    std::thread retraces([&] {
        // No retrace comes until the second frame is queued, so the first cannot be released early
        // and spare the swap its wait. The test of swapped lets the thread finish should the swap
        // return without waiting.
        while (Outstanding() < 2 && !swapped)
            std::this_thread::yield();
        while (!swapped) {
            VIHost_Tick();
            std::this_thread::yield();
        }
    });
    // Blocks in its swap until the retraces of the other thread release the first frame.
    Frame({40, 50, 60, 255});
    swapped = true;
    retraces.join();
    EXPECT_LE(Outstanding(), 1) << "the swap returns once the older frame is released";
    DrainFrames();
    EXPECT_TRUE(Near(Shown(VIHost_DisplayedFrameBuffer()), {40, 50, 60, 255}));
    EXPECT_TRUE(DoneDrained()) << "the display thread drained the finished frames";
}

// The display thread cannot run while the interrupt lock is held here: more releases than the done
// queue holds must not overflow it.
TEST_F(GlDisplay, ReleasesOutrunningTheDisplayThreadDoNotOverflowTheDoneQueue) {
    BOOL level = OSDisableInterrupts();
    for (int i = 0; i < 2 * kRenderQueueSize; ++i) {
        // Red is 10 * i, cut to a byte, so the last frame differs from the one before it and can
        // be recognised at the end.
        Frame({(u8)(10 * i), 20, 30, 255});
        GXHost_DeliverBreakpoint();
        VIHost_Tick();
    }
    EXPECT_LE(queue_length(&g_vTripleBuffer_DoneQ), (int)kRenderQueueSize);
    // Must come before the drain check, which would otherwise wait for a thread that cannot run.
    OSRestoreInterrupts(level);
    DrainFrames();
    EXPECT_TRUE(DoneDrained());
    EXPECT_TRUE(
        Near(Shown(VIHost_DisplayedFrameBuffer()), {(u8)(10 * (2 * kRenderQueueSize - 1)), 20, 30, 255}));
}

// The blur is laid over the world before the overlay (tests/render/motion_blur_test.cpp), not at the
// swap; the HOME menu's swap forgets its history.
TEST_F(GlDisplay, TheSwapLeavesTheBlurAloneAndTheHomeMenuSwapForgetsItsHistory) {
    glSetMotionBlurExt(0.5f);
    EXPECT_EQ(__gl.motionBlurAlpha, 116);
    glFrameBufferEffect_MotionBlur();
    // 0 means a previous frame is recorded, -1 that there is none.
    EXPECT_EQ(__gl.motionBlurHistory, 0);
    // Compared after both swaps to show that neither of them drew anything for the blur.
    u16 set = __gl.vertexSet;
    // Drops what the direct blur call above has logged, so the checks below see the swap alone.
    HostCallLog_Take();
    wiiglSwapBuffers(false);
    DrainFrames();
    std::vector<std::string> calls = HostCallLog_Take();
    EXPECT_TRUE(InOrder(calls, {"wiiglSwapBuffers(0)", "GXSetZMode(1,3,1)", "GXCopyDisp(1)", "VIFlush()"}));
    EXPECT_FALSE(Contains(calls, "glFrameBufferEffect_MotionBlur()"));
    EXPECT_EQ(__gl.motionBlurHistory, 0) << "kept for the next frame";

    wiiglSwapBuffers(true);
    DrainFrames();
    calls = HostCallLog_Take();
    EXPECT_TRUE(InOrder(calls, {"wiiglSwapBuffers(1)", "GXCopyDisp(1)", "VIFlush()"}));
    EXPECT_FALSE(Contains(calls, "glFrameBufferEffect_MotionBlur()"));
    EXPECT_EQ(__gl.motionBlurHistory, -1) << "the next blurred frame has no previous frame";
    EXPECT_EQ(__gl.vertexSet, set) << "the swaps draw nothing of the blur";
    // The strength is kept in the shared __gl, so it is put back to off for the tests that follow.
    glSetMotionBlurExt(0.0f);
}

TEST_F(GlDisplay, RenderModeFromTheSettingsAndThirtyBlackSwaps) {
    struct ModeCase {
        u32 tv;
        u8 progressive;
        const GXRenderModeObj* mode;
    };
    // The progressive setting decides between the two NTSC modes; the PAL case has it on and still
    // expects the PAL mode.
    const ModeCase cases[] = {{VI_NTSC, 0, &g_tRenderModeNTSC},
                              {VI_NTSC, 1, &g_tRenderMode480P},
                              {VI_PAL, 1, &g_tRenderModePAL},
                              {VI_EURGB60, 0, &g_tRenderModePAL}};
    for (const ModeCase& c : cases) {
        VIHost_SetTvFormat(c.tv);
        SCHost_SetProgressiveMode(c.progressive);
        HostCallLog_Take();
        _glVI_Init();
        EXPECT_EQ(wiiglGetRenderModePtr(), c.mode) << c.tv << " " << (int)c.progressive;
        std::vector<std::string> calls = HostCallLog_Take();
        char dst[64];
        std::snprintf(dst, sizeof dst, "GXSetDispCopyDst(640,%u)", c.mode->xfbHeight);
        EXPECT_TRUE(
            InOrder(calls, {"VIInit()", "VISetBlack(1)",
                            "VIConfigure(" + std::to_string(c.mode->viTVmode) + ")", dst, "VISetGamma(10)"}));
    }
    VIHost_SetTvFormat(VI_NTSC);
    SCHost_SetProgressiveMode(0);
    // Brings back the interlaced NTSC mode and starts the blanking countdown again for the loop
    // below.
    _glVI_Init();
    EXPECT_EQ(__gl.blankingCountdown, kBlankingSwaps);
    for (int swap = 1; swap <= 31; ++swap) {
        // Emptied on every round, so an unblanking call is charged to the swap that made it: swaps
        // 1 to 30 must log none, swap 31 must.
        HostCallLog_Take();
        wiiglSwapBuffers(false);
        DrainFrames();
        EXPECT_EQ(Contains(HostCallLog_Take(), "VISetBlack(0)"), swap == 31) << "swap " << swap;
    }
    EXPECT_EQ(__gl.blanking, 0);
    EXPECT_FALSE(VIHost_DisplayedBlack());
}
} // namespace
