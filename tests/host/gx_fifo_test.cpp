// The FIFO breakpoint: reached only once the commands before it are flushed, delivered once
// under the interrupt lock, held until moved or disabled.
#include <atomic>
#include <chrono>
#include <thread>

#include "host/vi/vi.h"
#include "tests/host/gx_fixture.h"

namespace {
std::atomic<int> gCalls{0};
std::atomic<bool> gLocked{false};
void* gMoveTo = nullptr;

void Callback() {
    ++gCalls;
    gLocked = !OSDisableInterrupts(); // interrupts are already disabled here
    if (gMoveTo) {
        GXEnableBreakPt(gMoveTo);
        gMoveTo = nullptr;
    }
}

class GxFifo : public GxTest {
  protected:
    void SetUp() override {
        GxTest::SetUp();
        VIHost_SetManualRetrace(true);
        gCalls = 0;
        gLocked = false;
        gMoveTo = nullptr;
        GXSetBreakPtCallback(Callback);
    }
    void TearDown() override {
        GXDisableBreakPt();
        GXSetBreakPtCallback(nullptr);
        VIHost_SetManualRetrace(false);
    }
    void* WritePtr() {
        void *r, *w;
        GXGetFifoPtrs(GXGetCPUFifo(), &r, &w);
        return w;
    }
    void* ReadPtr() {
        void *r, *w;
        GXGetFifoPtrs(GXGetCPUFifo(), &r, &w);
        return r;
    }
};

TEST_F(GxFifo, BreakpointFiresOnceAfterTheFlushUnderTheInterruptLock) {
    GXSetCullMode(GX_CULL_BACK);
    void* bp = WritePtr();
    GXEnableBreakPt(bp);
    EXPECT_FALSE(GXHost_DeliverBreakpoint()); // commands up to it not flushed yet
    EXPECT_EQ(gCalls, 0);
    GXSetCullMode(GX_CULL_NONE); // past the breakpoint
    GXFlush();
    EXPECT_TRUE(GXHost_DeliverBreakpoint());
    EXPECT_EQ(gCalls, 1);
    EXPECT_TRUE(gLocked);
    EXPECT_EQ(ReadPtr(), bp);                 // held at the breakpoint
    EXPECT_FALSE(GXHost_DeliverBreakpoint()); // once only
    GXDisableBreakPt();
    EXPECT_EQ(ReadPtr(), WritePtr()); // released
}

TEST_F(GxFifo, CallbackMayMoveTheBreakpointAndDisablingStopsIt) {
    void* first = WritePtr();
    GXSetCullMode(GX_CULL_BACK);
    gMoveTo = WritePtr();
    GXSetCullMode(GX_CULL_NONE);
    GXEnableBreakPt(first);
    GXFlush();
    VIHost_Tick(); // delivers the first, which moves the breakpoint to an already flushed place
    EXPECT_EQ(gCalls, 1);
    EXPECT_TRUE(GXHost_DeliverBreakpoint());
    EXPECT_EQ(gCalls, 2);

    GXSetCullMode(GX_CULL_BACK);
    GXEnableBreakPt(WritePtr());
    GXDisableBreakPt();
    GXFlush();
    EXPECT_FALSE(GXHost_DeliverBreakpoint());
    EXPECT_EQ(gCalls, 2);
}

TEST_F(GxFifo, CallbackWaitsWhileInterruptsAreDisabled) {
    GXSetCullMode(GX_CULL_BACK);
    GXEnableBreakPt(WritePtr());
    GXFlush();
    BOOL level = OSDisableInterrupts();
    std::thread t([] { GXHost_DeliverBreakpoint(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gCalls, 0);
    OSRestoreInterrupts(level);
    t.join();
    EXPECT_EQ(gCalls, 1);
}

TEST_F(GxFifo, InterruptThreadDeliversOutsideTheManualMode) {
    VIHost_SetManualRetrace(false);
    GXSetCullMode(GX_CULL_BACK);
    GXEnableBreakPt(WritePtr());
    GXFlush();
    for (int i = 0; i < 500 && gCalls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(gCalls, 1);
    EXPECT_TRUE(gLocked);
}
} // namespace
