// Presenting the displayed frame on the main thread: the external frame buffer on screen is
// scaled to the display size (640x480, 854x480 for 16:9, times the picture's scale) in an offscreen
// picture, which the window shows and the screenshot keeps.
#include <cstring>
#include <mutex>
#include <vector>

#include "host/app/surface.h"
#include "host/gx/gl.h"
#include "host/gx/gx_host.h"
#include "host/gx/gx_xfb.h"
#include "host/os/host_alloc.h"
#include "host/os/os.h"
#include "host/vi/vi.h"
#include "host/vi/vi_internal.h"

namespace {
struct Picture {
    GLuint fbo = 0, tex = 0;
    u32 w = 0, h = 0;
};
Picture sPicture; // the displayed frame at display size (window, read-back)
Picture sKeep;    // with capture: the last picture shown that was not black
bool sCapture = false;
bool sHaveKeep = false;
// With capture: sKeep read back whenever it changes, for a program that leaves from a thread that
// cannot reach the graphics context.
std::mutex sKeptLock;
HostVector<u8> sKept;
HostVector<u8> sSpare; // the picture before it: read into again, so that no frame makes and clears a new one
u32 sKeptW = 0, sKeptH = 0;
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

void EnsurePicture(Picture& p, u32 w, u32 h) {
    if (p.w == w && p.h == h) return;
    GXHost_SizeColorTarget(&p.tex, &p.fbo, w, h);
    p.w = w;
    p.h = h;
}

// What the screen shows now.
Shown Current(GXXfbView* v) {
    void* xfb = VIHost_DisplayedFrameBuffer();
    bool black = VIHost_DisplayedBlack();
    bool have = !black && xfb && GXXfb_Find(xfb, v);
    return {have ? v->texture : 0, have ? v->version : 0, VIHost_DisplayWidth(), black, have};
}

// Draws the displayed frame into a picture.
Shown Compose(Picture& p) {
    GXXfbView v{};
    Shown shown = Current(&v);
    u32 w = VIHost_DisplayWidth() * GXHost_Scale(), h = VIHost_DisplayHeight() * GXHost_Scale();
    EnsurePicture(p, w, h);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, p.fbo);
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

template <class Bytes> void ReadPicture(const Picture& p, Bytes* rgba, u32* wd, u32* ht) {
    rgba->resize((size_t)p.w * p.h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, p.fbo);
    glReadPixels(0, 0, (GLsizei)p.w, (GLsizei)p.h, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
    *wd = p.w;
    *ht = p.h;
}

void Restore() {
    GXHost_InvalidateGLState();
    GXHost_BindEfb();
}
} // namespace

void VIHost_CaptureFrames(bool on) {
    sCapture = on;
}

// With capture, the picture that is kept is read back as it changes (VIHost_LastFrame).
void VIHost_Present() {
    if (!OSHost_IsMainThread() || !GXHost_HasContext() || VI_InRetrace()) return;
    bool window = Surface_IsWindow();
    if (!window && !sCapture) return;
    GXXfbView v{};
    Shown now = Current(&v);
    if (sHaveLast && now == sLast && !Surface_NeedsRedraw()) return;
    sLast = now;
    sHaveLast = true;
    // A black screen (leaving blacks the video out first) keeps the last picture that was shown.
    const bool keep = sCapture && !(now.black && sHaveKeep);
    const u32 keptW = sKeep.w, keptH = sKeep.h;
    // each blit, read-back and swap hands a scene to the renderer: settled in between
    GXHost_SettleRenderer();
    if (!window) {
        if (!keep) return;
        Compose(sKeep);
        sHaveKeep = true;
    } else {
        Compose(sPicture);
        if (keep) {
            GXHost_SettleRenderer();
            EnsurePicture(sKeep, sPicture.w, sPicture.h);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, sPicture.fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, sKeep.fbo);
            glBlitFramebuffer(0, 0, (GLint)sPicture.w, (GLint)sPicture.h, 0, 0, (GLint)sPicture.w,
                              (GLint)sPicture.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            sHaveKeep = true;
        }
        GXHost_SettleRenderer();
        Surface_ShowFrame(sPicture.fbo, sPicture.w, sPicture.h);
    }
    GXHost_SettleRenderer();
    if (keep) {
        u32 w = 0, h = 0;
        ReadPicture(sKeep, &sSpare, &w, &h);
        std::lock_guard<std::mutex> lock(sKeptLock);
        sKept.swap(sSpare);
        sKeptW = w;
        sKeptH = h;
    }
    if (sKeep.w != keptW || sKeep.h != keptH)
        OSHost_Trace("zorix: video: the screenshot's picture is %ux%u\n", sKeep.w, sKeep.h);
    Restore();
}

bool VIHost_LastFrame(std::vector<u8>* rgba, u32* wd, u32* ht) {
    std::lock_guard<std::mutex> lock(sKeptLock);
    if (sKept.empty()) return false;
    rgba->assign(sKept.begin(), sKept.end());
    *wd = sKeptW;
    *ht = sKeptH;
    return true;
}

bool VIHost_ReadDisplayed(std::vector<u8>* rgba, u32* wd, u32* ht) {
    if (!OSHost_IsMainThread() || !GXHost_HasContext()) return false;
    Compose(sPicture);
    ReadPicture(sPicture, rgba, wd, ht);
    Restore();
    return true;
}
