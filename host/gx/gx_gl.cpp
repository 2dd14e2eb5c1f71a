// The GL objects behind GX: the embedded frame buffer (EFB) as an offscreen framebuffer, the
// vertex stream, and the translation of the pixel-pipeline state into GL state.
#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/gx/gx_texture.h"
#include "host/gx/gx_xfb.h"
#include "host/os/os.h"

namespace {
bool sContext = false;
bool sReady = false;
u32 sScale = 1; // the frame buffer's pixels per console pixel, each way
GLuint sEfbFbo, sEfbColor, sEfbDepth;
// Immediate vertices stream through a ring of buffers, each with its own vertex array: each draw's
// vertices follow the last ones; at a buffer's end the next one is taken once the draws that read it
// a round ago are done (a fence each). Storage is specified once: giving it up at each end had the
// driver allocate and clear a new one. A draw larger than a buffer grows that buffer.
constexpr int kRingBuffers = 3;
constexpr size_t kRingStart = (size_t)1 << 20;
struct RingBuffer {
    GLuint vao, vbo;
    size_t cap;
    GLsync done; // after the last draw from it; null when none is pending
};
RingBuffer sRing[kRingBuffers];
int sRingAt = 0;
size_t sRingPos = 0;
GLuint sVao, sVbo; // the ring's current buffer
GLuint sBoundVao = 0;
// Quads draw as indexed triangles (corners 0 1 2, 0 2 3) from the ring's buffers, which all hold
// this index buffer: four vertices a quad reach the renderer instead of six.
constexpr u32 kQuadsPerDraw = 65536 / 4;
GLuint sQuadIndices = 0;

void MakeQuadIndices() {
    HostVector<u16> idx((size_t)kQuadsPerDraw * 6);
    for (u32 q = 0; q < kQuadsPerDraw; ++q) {
        const u16 c = (u16)(q * 4);
        const u16 tri[6] = {c, (u16)(c + 1), (u16)(c + 2), c, (u16)(c + 2), (u16)(c + 3)};
        std::memcpy(&idx[(size_t)q * 6], tri, sizeof tri);
    }
    glGenBuffers(1, &sQuadIndices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sQuadIndices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(idx.size() * sizeof(u16)), idx.data(), GL_STATIC_DRAW);
}

// The EFB's colour and depth textures and its framebuffer, at the scale.
void MakeEfb() {
    glGenTextures(1, &sEfbColor);
    glBindTexture(GL_TEXTURE_2D, sEfbColor);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kGXEfbWidth * sScale, kGXEfbHeight * sScale, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenTextures(1, &sEfbDepth);
    glBindTexture(GL_TEXTURE_2D, sEfbDepth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kGXEfbWidth * sScale, kGXEfbHeight * sScale, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &sEfbFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, sEfbFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sEfbColor, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, sEfbDepth, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        OSPanic("gx_gl.cpp", __LINE__, "GX: the embedded frame buffer cannot be created");
}

void CreateObjects() {
    MakeEfb();

    for (RingBuffer& r : sRing) {
        GXGL_MakeVertexArray(&r.vao, &r.vbo);
        if (&r == sRing) MakeQuadIndices();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sQuadIndices);
        r.cap = kRingStart;
        r.done = nullptr; // fences of an earlier context went with it
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)r.cap, nullptr, GL_STREAM_DRAW);
    }
    sRingAt = 0;
    sRingPos = 0;
    sVao = sRing[0].vao;
    sVbo = sRing[0].vbo;
    glBindVertexArray(sVao);
    glBindBuffer(GL_ARRAY_BUFFER, sVbo);
    sBoundVao = sVao;
    glEnable(GL_PROGRAM_POINT_SIZE);
    glFrontFace(GL_CCW);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

GLenum BlendFactor(u32 f, bool dst) {
    switch (f) {
    case GX_BL_ZERO:
        return GL_ZERO;
    case GX_BL_ONE:
        return GL_ONE;
    case GX_BL_SRCCLR:
        return dst ? GL_SRC_COLOR : GL_DST_COLOR;
    case GX_BL_INVSRCCLR:
        return dst ? GL_ONE_MINUS_SRC_COLOR : GL_ONE_MINUS_DST_COLOR;
    case GX_BL_SRCALPHA:
        return GL_SRC_ALPHA;
    case GX_BL_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case GX_BL_DSTALPHA:
        return GL_DST_ALPHA;
    default:
        return GL_ONE_MINUS_DST_ALPHA;
    }
}

GLenum LogicOp(u32 op) {
    static const GLenum kOps[16] = {
        GL_CLEAR, GL_AND,   GL_AND_REVERSE, GL_COPY,       GL_AND_INVERTED,  GL_NOOP,        GL_XOR,  GL_OR,
        GL_NOR,   GL_EQUIV, GL_INVERT,      GL_OR_REVERSE, GL_COPY_INVERTED, GL_OR_INVERTED, GL_NAND, GL_SET};
    return kOps[op & 15];
}

// Mesa's software renderer draws with threads of its own unless LP_NUM_THREADS reads 0.
bool RendererHasThreads() {
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!r || !std::strstr(r, "llvmpipe")) return false;
    const char* n = std::getenv("LP_NUM_THREADS");
    if (!n) return true;
    char* end = nullptr;
    const long v = std::strtol(n, &end, 0);
    return end == n || v != 0;
}

GLint Clamp(f32 v, int lo, int hi) {
    return (GLint)std::min<f32>(std::max<f32>(std::floor(v + 0.5f), lo), hi);
}
} // namespace

bool GXPixelFmt_HasAlpha(u32 fmt) {
    return fmt == GX_PF_RGBA6_Z24;
}

void GXHost_ContextCreated() {
    sContext = true;
    sReady = false;
    GXFrames_Forget();
}

void GXHost_MakeBuffersAhead() {
    if (!GXGL_Ready()) return;
    GXEfb_MakeClearSource();
    GXWarmUp_MakeTargets();
    GXTexture_MakeScratchAhead();
}

bool GXHost_HasContext() {
    return sContext;
}

namespace {
// The EFB made again at the new scale, holding the picture and depths it held; the other buffers of
// the frame buffer's size follow. Settled first: no scene the renderer still draws reads or writes
// the objects that go.
void Rescale(u32 scale) {
    GXSettled settled;
    const GLint was = (GLint)sScale, now = (GLint)scale;
    const GLuint oldFbo = sEfbFbo, oldColor = sEfbColor, oldDepth = sEfbDepth;
    sScale = scale;
    MakeEfb();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, oldFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, sEfbFbo);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    const GLint w = (GLint)kGXEfbWidth, h = (GLint)kGXEfbHeight;
    // colour, then depth: a blit may hand a scene over for each. Pixels grow whole (no edge is
    // blurred) and shrink averaged.
    glBlitFramebuffer(0, 0, w * was, h * was, 0, 0, w * now, h * now, GL_COLOR_BUFFER_BIT,
                      now > was ? GL_NEAREST : GL_LINEAR);
    GXFence_Settle();
    glBlitFramebuffer(0, 0, w * was, h * was, 0, 0, w * now, h * now, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    GXFence_Settle();
    glBindFramebuffer(GL_FRAMEBUFFER, sEfbFbo);
    glDeleteFramebuffers(1, &oldFbo);
    const GLuint oldTextures[2] = {oldColor, oldDepth};
    glDeleteTextures(2, oldTextures);
    GXTexture_ForgetBindings();
    GXEfb_ScaleChanged();
    GXWarmUp_ScaleChanged();
    GXHost_InvalidateGLState();
    GXGL_BindEfb();
}
} // namespace

bool GXHost_SetScale(u32 scale) {
    if (scale < 1 || scale > kGXMaxScale) return false;
    if (scale == sScale) return true;
    if (!sReady) {
        sScale = scale;
        return true;
    }
    if (!OSHost_IsMainThread() || GXWarmUp_Active()) return false;
    Rescale(scale);
    return true;
}

u32 GXHost_Scale() {
    return sScale;
}

bool GXGL_Ready() {
    if (!sContext || !OSHost_IsMainThread()) return false;
    if (!sReady) {
        GXDisplayList_Forget();
        GXShader_ContextCreated();
        GXEfb_ContextCreated();
        GXWarmUp_ContextCreated();
        GXFence_SetSettling(RendererHasThreads());
        CreateObjects();
        const u32 built = GXShader_ProgramCount();
        GXShader_Warm();
        sReady = true;
        const u32 drawn = GXWarmUp_DrawList();
        OSHost_Trace("GX: the start built %u programs and drew %u listed combinations\n",
                     GXShader_ProgramCount() - built, drawn);
        GXTexShapes_MakeSpares();
        GXState_Get().dirty = kGXDirtyAll;
        // a new EFB holds the copy-clear colour and depth
        glBindFramebuffer(GL_FRAMEBUFFER, sEfbFbo);
        GXEfb_Clear(0, 0, kGXEfbWidth, kGXEfbHeight);
    }
    return true;
}

void GXGL_BindEfb() {
    glBindFramebuffer(GL_FRAMEBUFFER, sEfbFbo);
    glBindVertexArray(sVao);
    glBindBuffer(GL_ARRAY_BUFFER, sVbo);
    sBoundVao = sVao;
}

void GXGL_MakeVertexArray(GLuint* vao, GLuint* vbo) {
    glGenVertexArrays(1, vao);
    glBindVertexArray(*vao);
    sBoundVao = *vao;
    glGenBuffers(1, vbo);
    glBindBuffer(GL_ARRAY_BUFFER, *vbo);
    const GLsizei stride = sizeof(GXHostVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(GXHostVertex, pos));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(GXHostVertex, nrm));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, (void*)offsetof(GXHostVertex, clr[0]));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, (void*)offsetof(GXHostVertex, clr[1]));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 1, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(GXHostVertex, pnmtx));
    for (u32 t = 0; t < kGXMaxTexCoords; ++t) {
        glEnableVertexAttribArray(5 + t);
        glVertexAttribPointer(5 + t, 2, GL_FLOAT, GL_FALSE, stride,
                              (void*)(offsetof(GXHostVertex, tex) + t * 8));
    }
}

void GXGL_UseVertexArray(GLuint vao, GLuint vbo) {
    if (sBoundVao == vao) return;
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    sBoundVao = vao;
}

void GXHost_SizeColorTarget(u32* tex, u32* fbo, u32 w, u32 h) {
    if (!*tex) glGenTextures(1, tex);
    if (!*fbo) glGenFramebuffers(1, fbo);
    glBindTexture(GL_TEXTURE_2D, *tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
}

void GXHost_BindEfb() {
    if (sReady) GXGL_BindEfb();
}

void GXHost_InvalidateGLState() {
    GXState_Get().dirty = kGXDirtyAll;
    sBoundVao = 0;
    GXShader_Forget();
    GXTexture_ForgetBindings();
}

u32 GXGL_EfbColorTexture() {
    return sEfbColor;
}
u32 GXGL_EfbDepthTexture() {
    return sEfbDepth;
}
u32 GXGL_EfbFramebuffer() {
    return sEfbFbo;
}

namespace {
std::atomic<bool> sDrawing{true};
}
void GXHost_SetDrawing(bool on) {
    sDrawing = on;
}
bool GXGL_Drawing() {
    return sDrawing.load(std::memory_order_relaxed);
}

void GXGL_ApplyState(GXState* s) {
    u32 d = s->dirty;
    if (!d) return;
    s->dirty = 0;
    if (d == kGXDirtyAll) GXGL_BindEfb();
    if (d & kGXDirtyMatrices) GXShader_UploadXF(s, d == kGXDirtyAll);
    if (d & kGXDirtyLights) GXShader_LightsChanged();
    if (d & kGXDirtyViewport) {
        const f32* v = s->viewport;
        const f32 k = (f32)sScale;
        glViewport(Clamp(v[0] * k, -32768, 32767), Clamp(v[1] * k, -32768, 32767), Clamp(v[2] * k, 0, 32767),
                   Clamp(v[3] * k, 0, 32767));
        glDepthRange(std::clamp(v[4], 0.0f, 1.0f), std::clamp(v[5], 0.0f, 1.0f));
    }
    if (d & kGXDirtyScissor) {
        glEnable(GL_SCISSOR_TEST);
        glScissor((GLint)(std::min<u32>(s->scissor[0], 4096) * sScale),
                  (GLint)(std::min<u32>(s->scissor[1], 4096) * sScale),
                  (GLsizei)(std::min<u32>(s->scissor[2], 4096) * sScale),
                  (GLsizei)(std::min<u32>(s->scissor[3], 4096) * sScale));
    }
    if (d & kGXDirtyCull) {
        if (s->cullMode == GX_CULL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            // front-facing in GX is clockwise on the screen; with the EFB stored top row first
            // that is counter-clockwise for GL, GL's own front
            glEnable(GL_CULL_FACE);
            glCullFace(s->cullMode == GX_CULL_FRONT  ? GL_FRONT
                       : s->cullMode == GX_CULL_BACK ? GL_BACK
                                                     : GL_FRONT_AND_BACK);
        }
    }
    if (d & kGXDirtyDepth) {
        if (s->zEnable) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_NEVER + s->zFunc);
            glDepthMask(s->zUpdate ? GL_TRUE : GL_FALSE);
        } else {
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
        }
    }
    if (d & kGXDirtyBlend) {
        glDisable(GL_COLOR_LOGIC_OP);
        switch (s->blendType) {
        case GX_BM_BLEND:
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFunc(BlendFactor(s->blendSrc, false), BlendFactor(s->blendDst, true));
            break;
        case GX_BM_SUBTRACT:
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
            glBlendFunc(GL_ONE, GL_ONE);
            break;
        case GX_BM_LOGIC:
            glDisable(GL_BLEND);
            glEnable(GL_COLOR_LOGIC_OP);
            glLogicOp(LogicOp(s->logicOp));
            break;
        default:
            glDisable(GL_BLEND);
            break;
        }
    }
    if (d & kGXDirtyMask) {
        GLboolean c = s->colorUpdate ? GL_TRUE : GL_FALSE;
        // without destination alpha the EFB's alpha stays 1
        GLboolean a = s->alphaUpdate && GXPixelFmt_HasAlpha(s->pixelFmt) ? GL_TRUE : GL_FALSE;
        glColorMask(c, c, c, a);
    }
    if (d & kGXDirtyClip) {
        if (s->clipMode == GX_CLIP_DISABLE)
            glEnable(GL_DEPTH_CLAMP);
        else
            glDisable(GL_DEPTH_CLAMP);
    }
}

// Room for count vertices in the ring (its current buffer left bound), mapped for writing.
GXHostVertex* GXGL_MapVertices(u32 count, long* first) {
    size_t bytes = (size_t)count * sizeof(GXHostVertex);
    if (sRingPos + bytes > sRing[sRingAt].cap) {
        // settled, every buffer's draws are done
        if (GXFence_Settling())
            GXFence_Settle();
        else
            sRing[sRingAt].done = GXFence_Make();
        sRingAt = (sRingAt + 1) % kRingBuffers;
        RingBuffer& r = sRing[sRingAt];
        if (r.done) {
            GXFence_Wait(r.done);
            GXFence_Done(r.done);
            r.done = nullptr;
        }
        sVao = r.vao;
        sVbo = r.vbo;
        GXGL_UseVertexArray(sVao, sVbo);
        if (r.cap < bytes) {
            while (r.cap < bytes)
                r.cap *= 2;
            glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)r.cap, nullptr, GL_STREAM_DRAW);
        }
        sRingPos = 0;
    }
    GXGL_UseVertexArray(sVao, sVbo);
    // the part written was never drawn from since the storage was given: no wait
    void* dst = glMapBufferRange(GL_ARRAY_BUFFER, (GLintptr)sRingPos, (GLsizeiptr)bytes,
                                 GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (!dst) return nullptr;
    *first = (long)(sRingPos / sizeof(GXHostVertex));
    sRingPos += bytes;
    return static_cast<GXHostVertex*>(dst);
}

void GXGL_UnmapVertices() {
    glUnmapBuffer(GL_ARRAY_BUFFER);
}

void GXGL_DrawVerticesAt(GLenum mode, long first, u32 count) {
    if (GXGL_Drawing()) glDrawArrays(mode, (GLint)first, (GLsizei)count);
}

void GXGL_DrawQuadsAt(long first, u32 quads) {
    if (!GXGL_Drawing()) return;
    for (u32 done = 0; done < quads; done += kQuadsPerDraw) {
        const u32 n = std::min(quads - done, kQuadsPerDraw);
        glDrawElementsBaseVertex(GL_TRIANGLES, (GLsizei)(n * 6), GL_UNSIGNED_SHORT, nullptr,
                                 (GLint)(first + (long)done * 4));
    }
}
