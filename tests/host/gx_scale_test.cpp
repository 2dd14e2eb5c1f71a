// The picture's scale changed between two frames, as when the window is resized: the frame buffer is
// drawn at the new size from the next frame on, holding the picture and depths it held, and a copy
// into a texture made before the change is still read as it was made.
#include <unistd.h>

#include <fstream>
#include <vector>

#include "host/gx/gx_xfb.h"
#include "tests/host/gx_tex_fixture.h"

namespace {
class GxScale : public GxTexTest {
  protected:
    void TearDown() override {
        EXPECT_TRUE(GXHost_SetScale(1));
        GxTexTest::TearDown();
    }
    // The EFB's colour at a pixel of its own (the frame buffer's pixels, not the console's).
    Rgba EfbPixel(u32 x, u32 y) {
        std::vector<u8> px;
        const u32 k = GXHost_Scale();
        EXPECT_TRUE(GXHost_ReadEFB(0, 0, 640, 480, &px));
        if (px.size() != (size_t)640 * 480 * 4 * k * k) return {-1, -1, -1, -1};
        const u8* p = &px[((size_t)y * 640 * k + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    u8 mXfb[2][32];
};

TEST_F(GxScale, TheNextFrameIsDrawnAtTheNewSizeOverThePictureItHeld) {
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetZMode(1, GX_ALWAYS, 1);
    Rect(100, 100, 200, 200, {255, 0, 0, 255}, -0.5f);
    GXCopyDisp(mXfb[0], 0);
    u32 w = 0, h = 0;
    std::vector<u8> rgba;
    ASSERT_TRUE(GXHost_ReadXFB(mXfb[0], &w, &h, &rgba));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    const u32 depth = GXHost_ReadEFBDepth(150, 150);

    ASSERT_TRUE(GXHost_SetScale(2));
    EXPECT_EQ(GXHost_Scale(), 2u);
    // what the frame buffer held, at twice the size
    EXPECT_TRUE(Near(EfbPixel(300, 300), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(EfbPixel(396, 396), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(EfbPixel(190, 190), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(EfbPixel(410, 410), {0, 0, 0, 255}));
    EXPECT_EQ(GXHost_ReadEFBDepth(150, 150), depth);

    // the next frame: drawn over it at the new size, finer than a console pixel
    GXSetZMode(0, GX_ALWAYS, 0);
    Rect(400, 300, 400.5f, 310, {0, 255, 0, 255});
    GXCopyDisp(mXfb[1], 0);
    ASSERT_TRUE(GXHost_ReadXFB(mXfb[1], &w, &h, &rgba));
    ASSERT_EQ(w, 1280u);
    ASSERT_EQ(h, 960u);
    auto at = [&](u32 x, u32 y) {
        const u8* p = &rgba[((size_t)y * w + x) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    EXPECT_TRUE(Near(at(300, 300), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(at(800, 610), {0, 255, 0, 255})) << "half a console pixel is a pixel of its own";
    EXPECT_TRUE(Near(at(801, 610), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(at(799, 610), {0, 0, 0, 255}));
    // the frame before keeps its own size until it is drawn again
    ASSERT_TRUE(GXHost_ReadXFB(mXfb[0], &w, &h, &rgba));
    EXPECT_EQ(w, 640u);

    // and back: the picture at the console's size
    ASSERT_TRUE(GXHost_SetScale(1));
    EXPECT_TRUE(Near(Pixel(150, 150), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(99, 150), {0, 0, 0, 255}));
    EXPECT_EQ(GXHost_ReadEFBDepth(150, 150), depth);
}

// A copy kept on the graphics side reads into memory as the copy of the same picture at the first
// scale does, before and after it is made again at the new one.
TEST_F(GxScale, ACopyMadeBeforeTheChangeReadsAsItWasMade) {
    auto drawPattern = [&] {
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        Rect(100, 50, 164, 66, {255, 0, 0, 255});
        Rect(100, 66, 164, 82, {0, 0, 255, 255});
        Rect(110, 50, 114, 82, {0, 255, 0, 255});
    };
    drawPattern();
    GXSetTexCopySrc(100, 50, 64, 32);
    GXSetTexCopyDst(64, 32, GX_TF_RGBA8, 0);
    const size_t bytes = GXGetTexBufferSize(64, 32, GX_TF_RGBA8, 0, 0);
    std::vector<u8> reference(bytes), kept(bytes, 0xCD);
    GXCopyTex(reference.data(), 0);
    DCInvalidateRange(reference.data(), (u32)bytes);
    GXCopyTex(kept.data(), 0);

    ASSERT_TRUE(GXHost_SetScale(3));
    DCInvalidateRange(kept.data(), (u32)bytes);
    EXPECT_EQ(kept, reference) << "made at the first scale";

    // the next frame's copy of the same picture there, at the new scale
    Clear({0, 0, 0, 255});
    drawPattern();
    std::fill(kept.begin(), kept.end(), 0xCD);
    GXCopyTex(kept.data(), 0);
    DCInvalidateRange(kept.data(), (u32)bytes);
    EXPECT_EQ(kept, reference) << "made at the new scale";
    // and drawn as a texture
    GXInvalidateTexAll();
    GXTexObj obj;
    GXInitTexObj(&obj, kept.data(), 64, 32, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, 0);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, 0, 0, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    TexRect(300, 300, 364, 332, 0, 0, 1, 1);
    EXPECT_TRUE(Near(Pixel(305, 305), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(311, 305), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(Pixel(305, 325), {0, 0, 255, 255}));
}

// Each change lets go of the buffers made at the scale before: back and forth between the smallest
// and the largest picture (about 80 MB of frame buffers at four times), the process grows by no more
// than one set of them.
TEST_F(GxScale, BuffersOfTheScaleBeforeAreLetGo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "freed memory is held in the address sanitizer's quarantine: the optimised build measures it";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "freed memory is held in the address sanitizer's quarantine: the optimised build measures it";
#endif
#endif
    auto residentMb = [] {
        long pages = 0, resident = 0;
        std::ifstream("/proc/self/statm") >> pages >> resident;
        return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
    };
    auto change = [&](u32 k) {
        ASSERT_TRUE(GXHost_SetScale(k));
        Rect(10, 10, 20, 20, {255, 255, 255, 255});
        GXCopyDisp(mXfb[0], 1);
        GXDrawDone();
    };
    // the allocators' and the renderer's own pools grow over the first changes, in a process that has
    // run other tests before this one too: measured from where they have settled
    for (int i = 0; i < 3; ++i) {
        change(4);
        change(1);
    }
    const long before = residentMb();
    for (int i = 0; i < 12; ++i) {
        change(4);
        change(1);
    }
    EXPECT_LT(residentMb() - before, 100) << "MB more after 12 changes there and back";
}

TEST_F(GxScale, ScalesOutOfRangeAreRefused) {
    for (u32 k : {0u, 5u, 100u}) {
        EXPECT_FALSE(GXHost_SetScale(k)) << k;
        EXPECT_EQ(GXHost_Scale(), 1u) << k;
    }
}
} // namespace
