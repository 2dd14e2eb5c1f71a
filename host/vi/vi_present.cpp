// Presenting the displayed frame on the main thread: the external frame buffer on screen is
// scaled to the display size (640x480, 854x480 for 16:9) in an offscreen picture, which the
// window shows and the screenshot keeps.
#include <cstring>
#include <mutex>

#include "host/app/surface.h"
#include "host/gx/gl.h"
#include "host/gx/gx_host.h"
#include "host/gx/gx_xfb.h"
#include "host/os/os.h"
#include "host/vi/vi.h"
#include "host/vi/vi_internal.h"

namespace {
struct Picture {
    GLuint fbo = 0, tex = 0;
    u32 w = 0, h = 0;
};
Picture sPicture;
bool sCapture = false;
std::mutex sFrameMutex;
std::vector<u8>* sFrame = nullptr;
u32 sFrameW = 0, sFrameH = 0;
struct Shown {
    u32 texture, version, width;
    bool black, valid;
    bool operator==(const Shown& o) const {
        return texture == o.texture && version == o.version && width == o.width && black == o.black &&
               valid == o.valid;
    }
};
Shown sLast{};
bool sHaveLast = false;

void EnsurePicture(u32 w, u32 h) {
    if (sPicture.w == w && sPicture.h == h) return;
    GXHost_SizeColorTarget(&sPicture.tex, &sPicture.fbo, w, h);
    sPicture.w = w;
    sPicture.h = h;
}

// What the screen shows now.
Shown Current(GXXfbView* v) {
    void* xfb = VIHost_DisplayedFrameBuffer();
    bool black = VIHost_DisplayedBlack();
    bool have = !black && xfb && GXXfb_Find(xfb, v);
    return {have ? v->texture : 0, have ? v->version : 0, VIHost_DisplayWidth(), black, have};
}

// Draws the displayed frame into the picture.
Shown Compose() {
    GXXfbView v{};
    Shown shown = Current(&v);
    u32 w = VIHost_DisplayWidth(), h = VIHost_DisplayHeight();
    EnsurePicture(w, h);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, sPicture.fbo);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (shown.valid) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, v.fbo);
        glBlitFramebuffer(0, 0, (GLint)v.width, (GLint)v.height, 0, 0, (GLint)w, (GLint)h,
                          GL_COLOR_BUFFER_BIT, v.width == w && v.height == h ? GL_NEAREST : GL_LINEAR);
    }
    return shown;
}

void ReadPicture(std::vector<u8>* rgba) {
    rgba->resize((size_t)sPicture.w * sPicture.h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sPicture.fbo);
    glReadPixels(0, 0, (GLsizei)sPicture.w, (GLsizei)sPicture.h, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
}

void Restore() {
    GXHost_InvalidateGLState();
    GXHost_BindEfb();
}
} // namespace

void VIHost_CaptureFrames(bool on) {
    sCapture = on;
}

void VIHost_Present() {
    if (!OSHost_IsMainThread() || !GXHost_HasContext() || VI_InRetrace()) return;
    bool window = Surface_IsWindow();
    if (!window && !sCapture) return;
    GXXfbView v{};
    if (sHaveLast && Current(&v) == sLast && !Surface_NeedsRedraw()) return;
    sLast = Compose();
    sHaveLast = true;
    // A black screen (leaving blacks the video out first) keeps the last picture that was shown.
    if (sCapture && !(sLast.black && sFrame && !sFrame->empty())) {
        std::lock_guard<std::mutex> lock(sFrameMutex);
        if (!sFrame) sFrame = new std::vector<u8>();
        ReadPicture(sFrame);
        sFrameW = sPicture.w;
        sFrameH = sPicture.h;
    }
    if (window) Surface_ShowFrame(sPicture.fbo, sPicture.w, sPicture.h);
    Restore();
}

bool VIHost_LastFrame(std::vector<u8>* rgba, u32* wd, u32* ht) {
    std::lock_guard<std::mutex> lock(sFrameMutex);
    if (!sFrame || sFrame->empty()) return false;
    *rgba = *sFrame;
    *wd = sFrameW;
    *ht = sFrameH;
    return true;
}

bool VIHost_ReadDisplayed(std::vector<u8>* rgba, u32* wd, u32* ht) {
    if (!OSHost_IsMainThread() || !GXHost_HasContext()) return false;
    Compose();
    ReadPicture(rgba);
    *wd = sPicture.w;
    *ht = sPicture.h;
    Restore();
    return true;
}
