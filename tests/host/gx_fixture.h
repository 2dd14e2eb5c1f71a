// Shared set-up of the GX tests: the headless surface, GX reset to its start-up state, a pixel
// projection (x right, y down, origin top-left, eye z 0 at depth 0 and -1 at depth 1) and
// read-back helpers.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/app/surface.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/os/os.h"
#include "tests/support/rgba_expect.h"

inline void GxOrtho(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f) {
    std::memset(m, 0, sizeof(Mtx44));
    m[0][0] = 2 / (r - l);
    m[0][3] = -(r + l) / (r - l);
    m[1][1] = 2 / (t - b);
    m[1][3] = -(t + b) / (t - b);
    m[2][2] = -1 / (f - n);
    m[2][3] = -f / (f - n);
    m[3][3] = 1;
}

inline void GxPerspective(Mtx44 m, f32 fovyDeg, f32 aspect, f32 n, f32 f) {
    std::memset(m, 0, sizeof(Mtx44));
    f32 cot = 1.0f / std::tan(fovyDeg * 0.5f * 3.14159265f / 180.0f);
    m[0][0] = cot / aspect;
    m[1][1] = cot;
    m[2][2] = -n / (f - n);
    m[2][3] = -(f * n) / (f - n);
    m[3][2] = -1;
}

inline void GxIdentity(Mtx m) {
    std::memset(m, 0, sizeof(Mtx));
    m[0][0] = m[1][1] = m[2][2] = 1;
}

// Keeps the GX state and command buffer a test found and gives them back as it ends: the graphics
// layer the other tests of the process use sets GX once and then changes only what it knows changed.
class GxStateKeeper {
  public:
    GxStateKeeper() : mState(GXState_Get()) {
        const GXFifoObj* fifo = GXGetCPUFifo();
        std::memcpy(&mFifoBase, fifo->pad, sizeof mFifoBase);
        std::memcpy(&mFifoSize, fifo->pad + 8, sizeof mFifoSize);
    }
    ~GxStateKeeper() {
        GXInit(mFifoBase, mFifoSize);
        GXState& s = GXState_Get();
        s = mState;
        s.dirty = kGXDirtyAll;
        s.xfDirtyLo = 0, s.xfDirtyHi = kGXXfRows;
    }
    GxStateKeeper(const GxStateKeeper&) = delete;
    GxStateKeeper& operator=(const GxStateKeeper&) = delete;

  private:
    GXState mState;
    void* mFifoBase = nullptr;
    u32 mFifoSize = 0;
};

class GxTest : public ::testing::Test {
  protected:
    GxStateKeeper mStateKeeper; // made before SetUp, gone after TearDown
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(Surface_OpenHeadless(&err)) << err;
        GXInit(mFifo, sizeof mFifo);
        GXSetNumChans(1);
        GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        GXSetCullMode(GX_CULL_NONE);
        GXSetZMode(0, GX_ALWAYS, 0);
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
        PixelProjection();
        Clear({0, 0, 0, 255});
    }

    void PixelProjection() {
        Mtx44 p;
        GxOrtho(p, 0, 480, 0, 640, 0, 1);
        GXSetProjection(p, GX_ORTHOGRAPHIC);
        Mtx m;
        GxIdentity(m);
        GXLoadPosMtxImm(m, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
        GXSetViewport(0, 0, 640, 480, 0, 1);
        GXSetScissor(0, 0, 640, 480);
    }

    // Clears the EFB to a colour and the far depth through a clearing display copy.
    void Clear(GXColor c, u32 z = 0xFFFFFF) {
        GXSetCopyClear(c, z);
        GXCopyDisp(mScratchXfb, 1);
    }

    // Position f32 xyz and colour RGBA8, both direct, in format 0.
    void DirectPosColor() {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    }

    // A screen rectangle as a quad at eye depth z, one colour.
    void Rect(f32 x0, f32 y0, f32 x1, f32 y1, GXColor c, f32 z = 0) {
        DirectPosColor();
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition3f32(x0, y0, z), GXColor4u8(c.r, c.g, c.b, c.a);
        GXPosition3f32(x1, y0, z), GXColor4u8(c.r, c.g, c.b, c.a);
        GXPosition3f32(x1, y1, z), GXColor4u8(c.r, c.g, c.b, c.a);
        GXPosition3f32(x0, y1, z), GXColor4u8(c.r, c.g, c.b, c.a);
        GXEnd();
    }

    Rgba Pixel(u32 x, u32 y) {
        std::vector<u8> px;
        EXPECT_TRUE(GXHost_ReadEFB(x, y, 1, 1, &px));
        if (px.size() < 4) return {-1, -1, -1, -1};
        return {px[0], px[1], px[2], px[3]};
    }

    u8 mFifo[4096];
    u8 mScratchXfb[32];
};

