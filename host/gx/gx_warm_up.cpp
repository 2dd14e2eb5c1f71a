// Warm-up draws: the software renderer builds its code for each new combination of program and
// GL state at its first draw, on the calling thread. Drawn once ahead, while a loading screen
// shows, a world's combinations cost nothing when the world first shows. A warm-up draws only the
// combinations not met before, a number of them, and leaves the EFB as it found it. A number, not
// a time: a recorded run then waits the same frames for it on any machine.
#include <cstdlib>
#include <new>
#include <unordered_set>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"

namespace {
using KeySet = std::unordered_set<u64, std::hash<u64>, std::equal_to<u64>, HostAlloc<u64>>;
KeySet* sMet;
bool sActive = false;
u32 sRoom = 0; // new combinations the warm-up may still draw
u32 sLeft = 0;
// the EFB as the warm-up found it
GLuint sSaveFbo, sSaveColor, sSaveDepth;

GLuint Target(GLenum internal, GLenum format, GLenum type) {
    GLuint t;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    const u32 k = GXHost_Scale();
    glTexImage2D(GL_TEXTURE_2D, 0, internal, kGXEfbWidth * k, kGXEfbHeight * k, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// Colour and depth, whole, from one frame buffer into the other (one blit each: a blit may hand a
// scene over for each).
void Blit(GLuint from, GLuint to) {
    GXSettled settled;
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    const GLint w = (GLint)(kGXEfbWidth * GXHost_Scale()), h = (GLint)(kGXEfbHeight * GXHost_Scale());
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    GXFence_Settle();
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    GXState_Get().dirty |= kGXDirtyScissor | kGXDirtyMask | kGXDirtyDepth;
    GXGL_BindEfb();
}
} // namespace

void GXWarmUp_ContextCreated() {
    // the renderer's code went with the old context
    if (sMet) sMet->clear();
    sSaveFbo = sSaveColor = sSaveDepth = 0;
    sActive = false;
}

bool GXWarmUp_Take(const GXState& s, const GXVertexInfo& info, u32 modes) {
    if (!GXGL_Drawing()) return true; // nothing reaches the renderer
    if (!sMet) sMet = new (std::malloc(sizeof(KeySet))) KeySet();
    const u64 key = GXShader_DrawKey(s, info, modes);
    if (!sActive) {
        sMet->insert(key);
        return true;
    }
    if (sMet->count(key)) return false;
    if (sRoom == 0) {
        ++sLeft;
        return false;
    }
    --sRoom;
    sMet->insert(key);
    return true;
}

void GXWarmUp_MakeTargets() {
    if (sSaveFbo) return;
    sSaveColor = Target(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    sSaveDepth = Target(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    glGenFramebuffers(1, &sSaveFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, sSaveFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sSaveColor, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, sSaveDepth, 0);
    GXGL_BindEfb();
}

void GXHost_BeginWarmUp(u32 draws) {
    if (sActive || !GXGL_Ready()) return;
    GXWarmUp_MakeTargets();
    Blit(GXGL_EfbFramebuffer(), sSaveFbo);
    sActive = true;
    sLeft = 0;
    sRoom = draws;
}

u32 GXHost_EndWarmUp() {
    if (!sActive) return 0;
    sActive = false;
    Blit(sSaveFbo, GXGL_EfbFramebuffer());
    return sLeft;
}
