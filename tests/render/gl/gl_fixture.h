// Shared set-up of the graphics-layer tests: the headless surface, the layer started once per
// process (with real retraces, which its start-up swaps need), then the deterministic video mode
// with every frame drained, the default state loaded and committed, the call log on and the
// debug output captured.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/job.h"
#include "host/app/surface.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "host/vi/vi.h"
#include "render/gl/wiigl.h"
#include "render/gl_texture_mgr.h"
#include "tests/support/report_text.h"
#include "tests/support/rgba_expect.h"
#include "tests/support/sound_mgr_scope.h"

class GlTest : public ::testing::Test {
  protected:
    SoundMgrScope mSoundMgrScope; // the sound manager made by the test goes with it
    static void SetUpTestSuite() {
        if (!Surface_OpenHeadless(nullptr)) return;
        if (wiiglIsInitialized()) return;
        VIHost_SetManualRetrace(false);
        GLTextureMgr::Create();
        wiiglInit();
    }

    void SetUp() override {
        std::string err;
        ASSERT_TRUE(Surface_OpenHeadless(&err)) << err;
        ASSERT_TRUE(wiiglIsInitialized());
        // Other tests of the process may have replaced the display callbacks.
        VISetPreRetraceCallback(TripleBuffer_VIPreCallback);
        VISetPostRetraceCallback(TripleBuffer_VIPostCallback);
        GXSetBreakPtCallback(TripleBuffer_BreakpointCallback);
        VIHost_SetManualRetrace(true);
        DrainFrames();
        Reports().clear();
        OSHost_SetReportHook([](const char* text) { AppendReport(Reports(), text); });
        DefaultState();
        HostCallLog_Take();
        HostCallLog_Enable(true);
    }

    void TearDown() override {
        HostCallLog_Enable(false);
        HostCallLog_Take();
        OSHost_SetReportHook(nullptr);
        DrainFrames();
        // Leave the video as other tests of the process expect it: not black, no display
        // callbacks, real retraces.
        VISetBlack(0);
        VIFlush();
        VIHost_Tick();
        VISetPreRetraceCallback(nullptr);
        VISetPostRetraceCallback(nullptr);
        GXSetBreakPtCallback(nullptr);
        VIHost_SetManualRetrace(false);
        // No frame follows to free what the objects of the test handed over for a delayed free.
        MemDelay_FreeWaiting();
    }

    // The start-up state, including what a reset keeps (depth mask, polygon offset, texture 2D,
    // fog parameters), committed.
    static void DefaultState() {
        glDepthMask(1);
        glsFogColor = {0xFF, 0xFF, 0xFF, 0xFF};
        glsFogMode = GX_FOG_NONE;
        glsFogStart = glsFogEnd = glsFogNear = glsFogFar = 0;
        glsCurrentPolygonOffset = 0;
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_TEXTURE_2D);
        glTexEnvi(0, 0, 0);
        __gl.ambient = GXColor{0, 0, 0, 0};
        OpenGL_Reset();
        glState_Commit();
    }

    // Retraces until every issued frame is released and shown.
    static void DrainFrames() {
        for (int i = 0; i < 16 && (!queue_empty(&g_vTripleBuffer_RenderQ) || DoneCnt); ++i)
            VIHost_Tick();
    }

    static std::string& Reports() {
        static std::string* s = new std::string();
        return *s;
    }

    // The GX calls logged since the last take (those whose names begin with prefix).
    static std::vector<std::string> GxCalls(const char* prefix = "GX") {
        std::vector<std::string> out;
        for (std::string& c : HostCallLog_Take())
            if (c.rfind(prefix, 0) == 0) out.push_back(std::move(c));
        return out;
    }

    static bool Contains(const std::vector<std::string>& calls, const std::string& call) {
        for (const std::string& c : calls)
            if (c == call) return true;
        return false;
    }

    // want appears in calls in this order (other calls may come between).
    static ::testing::AssertionResult InOrder(const std::vector<std::string>& calls,
                                              const std::vector<std::string>& want) {
        size_t at = 0;
        for (const std::string& c : calls)
            if (at < want.size() && c == want[at]) ++at;
        if (at == want.size()) return ::testing::AssertionSuccess();
        std::string all;
        for (const std::string& c : calls)
            all += "\n  " + c;
        return ::testing::AssertionFailure() << "missing \"" << want[at] << "\" (in order) among:" << all;
    }

    // Clears the embedded frame buffer to a colour and the far depth.
    void ClearEfb(GXColor c) {
        GXSetCopyClear(c, 0xFFFFFF);
        GXCopyDisp(mScratchXfb, 1);
        GXSetCopyClear(__gl.clearColor, 0xFFFFFF);
    }

    Rgba Pixel(u32 x, u32 y) {
        std::vector<u8> px;
        if (!GXHost_ReadEFB(x, y, 1, 1, &px) || px.size() < 4) return {-1, -1, -1, -1};
        return {px[0], px[1], px[2], px[3]};
    }

    // Overlay mode with pixel units: x right, y up from the bottom of the frame buffer.
    void PixelOrtho() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 640, 0, 480, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
    }

    // An axis-aligned quad in the current matrices with texture coordinates 0..1.
    void Quad(float x0, float y0, float x1, float y1) {
        glBegin(GX_QUADS);
        glTexCoord2f(0, 1), glVertex3f(x0, y0, 0);
        glTexCoord2f(1, 1), glVertex3f(x1, y0, 0);
        glTexCoord2f(1, 0), glVertex3f(x1, y1, 0);
        glTexCoord2f(0, 0), glVertex3f(x0, y1, 0);
        glEnd();
    }

    alignas(32) u8 mScratchXfb[32];
};
