// The layer's fences: one seen signalled lives on until a later one is seen signalled, so that the
// software renderer's thread that signalled it has left it before it is freed.
#include <functional>
#include <vector>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "tests/host/gx_fixture.h"

namespace {
class GxFences : public GxTest {
  protected:
    void SetUp() override {
        GxTest::SetUp();
        GXFence_Forget();
    }
    void TearDown() override {
        glFinish();
        GXFence_Forget();
    }
    static bool Alive(GLsync s) { return glIsSync(s) == GL_TRUE; }
};

TEST_F(GxFences, ASignalledFenceIsDeletedOnlyOnceALaterOneIsSeenSignalled) {
    GLsync a = GXFence_Make();
    GLsync b = GXFence_Make();
    ASSERT_TRUE(a && b);
    GXFence_Wait(a);
    GXFence_Done(a);
    EXPECT_TRUE(Alive(a)) << "the latest fence seen signalled stays";
    GXFence_Wait(b);
    GXFence_Done(b);
    EXPECT_FALSE(Alive(a)) << "a later one was seen signalled";
    EXPECT_TRUE(Alive(b));

    // seen in the other order: the earlier one goes at once, the later one stays
    GLsync c = GXFence_Make();
    GLsync d = GXFence_Make();
    GXFence_Wait(d);
    GXFence_Done(d);
    EXPECT_FALSE(Alive(b));
    EXPECT_TRUE(Alive(c)) << "not yet seen signalled: never deleted";
    GXFence_Wait(c);
    GXFence_Done(c);
    EXPECT_FALSE(Alive(c));
    EXPECT_TRUE(Alive(d));
    EXPECT_EQ(GXFence_Kept(), 1u);
    GXFence_Done(d); // a second time changes nothing
    EXPECT_TRUE(Alive(d));
}

// Frames handed to the renderer keep only a few fences, however many frames go by.
TEST_F(GxFences, FramesInFlightKeepAFewFences) {
    for (int i = 0; i < 50; ++i)
        Clear({u8(i * 5), 0, 0, 255}); // a clearing display copy ends a frame
    EXPECT_LE(GXFence_Kept(), 3u);
    EXPECT_GE(GXFence_Kept(), 1u);
}
// With the software renderer's own threads, each copy, clear of part of the frame buffer, read-back
// and frame end leaves the renderer settled: what was drawn is done and only the latest fence is kept
// (every earlier one is deleted once it is behind a later one), and the pictures are still right.
TEST_F(GxFences, WithTheRenderersThreadsEveryCallThatHandsAScenesOverIsSettled) {
    const bool was = GXFence_Settling();
    GXFence_SetSettling(true);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    std::vector<u8> texels(64 * 32 * 4), rgba;
    const struct {
        const char* what;
        std::function<void()> call;
    } calls[] = {
        {"texture copy clearing its rectangle",
         [&] {
             GXSetTexCopySrc(100, 50, 64, 32);
             GXSetTexCopyDst(64, 32, GX_TF_RGBA8, 0);
             GXCopyTex(texels.data(), 1);
         }},
        {"read-back", [&] { GXHost_ReadEFB(0, 0, 640, 480, &rgba); }},
        {"flush", [] { GXFlush(); }},
        {"wait for the drawing", [] { GXDrawDone(); }},
        {"display copy", [&] { Clear({0, 0, 0, 255}); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        GXSetCopyClear({10, 20, 30, 255}, 0xFFFFFF);
        Rect(90, 40, 200, 100, {255, 255, 255, 255});
        c.call();
        EXPECT_EQ(GXFence_Kept(), 1u);
    }
    ASSERT_TRUE(GXHost_ReadEFB(0, 0, 640, 480, &rgba));
    EXPECT_EQ(rgba[(60 * 640 + 120) * 4], 0) << "the display copy cleared the frame buffer";
    GXFence_SetSettling(was);
}
} // namespace
