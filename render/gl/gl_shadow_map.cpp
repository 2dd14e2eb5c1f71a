#include "render/gl/gl_shadow_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/heap.h"
#include "host/gx/gx.h"
#include "host/mtx/mtx.h"
#include "host/os/os.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"

void _glShadowMap_InitDepthMatrix(float near, float far) {
    Mtx& m = __gl.depthMatrix;
    std::memset(m, 0, sizeof m);
    float k = far / (far - near);
    m[0][2] = k;
    m[0][3] = near * k;
    m[1][2] = 16.0f * k;
    m[1][3] = 16.0f * near * k;
    m[2][2] = 1.0f;
}

void wiiglShadowMap_MakeProjectionMtx(float* out, float fovy) {
    C_MTXLightPerspective(__gl.lightProjection, fovy, 1.0f, 0.5f, -0.5f, 0.5f, 0.5f);
    if (!out) return;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = c < 3 ? __gl.lightProjection[c][r] : (r == 3 ? 1.0f : 0.0f);
}

namespace {
bool sClearBeyondUsed = false;
} // namespace

void _glShadowMap_Init() {
    sClearBeyondUsed = false;
    Mem_SetHeap(__gl.heap);
    // Texture 4, the depth ramp: texel (s, t) = 16 s + t, in I8's 8x4 tiles.
    __gl.depthRampSize = kDepthRampSize;
    if (!__gl.depthRampImage)
        __gl.depthRampImage = static_cast<u8*>(_Mem2_AllocAlign(kDepthRampSize * kDepthRampSize, ALIGN_32));
    u8* ramp = __gl.depthRampImage;
    if (ramp) {
        for (u32 t = 0; t < kDepthRampSize; ++t)
            for (u32 s = 0; s < kDepthRampSize; ++s) {
                u32 tile = (t / 4) * (kDepthRampSize / 8) + s / 8;
                ramp[tile * 32 + (t % 4) * 8 + s % 8] = (u8)(16 * s + t);
            }
        DCStoreRange(ramp, kDepthRampSize * kDepthRampSize);
    }
    glBindTexture(8, GL_TEX_DEPTH_RAMP);
    glTexImage2D(8, 0, 0, kDepthRampSize, kDepthRampSize, 0, GX_TF_I8, 1, ramp, 0);
    glTexParameteri(8, GL_TEXTURE_MIN_FILTER, GX_NEAR);
    glTexParameteri(8, GL_TEXTURE_MAG_FILTER, GX_NEAR);
    glTexParameteri(8, GL_TEXTURE_WRAP_S, GX_CLAMP);
    glTexParameteri(8, GL_TEXTURE_WRAP_T, GX_REPEAT);

    // Texture 3, the shadow target.
    __gl.shadowTargetSize = kShadowTargetSize;
    u32 bytes = GXGetTexBufferSize(kShadowTargetSize, kShadowTargetSize, GX_TF_RGBA8, 0, 0);
    if (!__gl.shadowTargetImage) __gl.shadowTargetImage = static_cast<u8*>(_Mem2_AllocAlign(bytes, ALIGN_32));
    if (__gl.shadowTargetImage) DCStoreRange(__gl.shadowTargetImage, bytes);
    glBindTexture(8, GL_TEX_SHADOW);
    glTexImage2D(8, 0, 0, kShadowTargetSize, kShadowTargetSize, 0, GX_TF_RGBA8, 1, __gl.shadowTargetImage, 0);
    glTexParameteri(8, GL_TEXTURE_MIN_FILTER, GX_NEAR);
    glTexParameteri(8, GL_TEXTURE_MAG_FILTER, GX_NEAR);
    glTexParameteri(8, GL_TEXTURE_WRAP_S, GX_CLAMP);
    glTexParameteri(8, GL_TEXTURE_WRAP_T, GX_CLAMP);
    Mem_SetHeap(nullptr);
    __gl.shadowUsed[0] = __gl.shadowUsed[1] = 0;
    __gl.shadowUsed[2] = __gl.shadowUsed[3] = (s32)kShadowTargetSize;

    _glShadowMap_InitDepthMatrix(2000.0f, 4000.0f);
}

namespace {
// The part of the target to copy: what was drawn, widened by the rasteriser's rounding and a clear
// texel for the clamp at its edges, on even pixels (the copy's grain); the whole target when a draw
// could not say what it covered. Copying less costs less and shadows the same: the receivers'
// projection, narrowed to the part, samples the texels the whole target would hold, and the clear
// border stands for the clear rest.
void UsedPart(s32 out[4]) {
    const f32* d = __gl.shadowDrawn;
    const s32 size = (s32)kShadowTargetSize;
    if (__gl.shadowDrawnUnbounded) {
        out[0] = out[1] = 0, out[2] = out[3] = size;
        return;
    }
    if (d[0] > d[2] || d[1] > d[3]) { // nothing drawn: a small clear piece
        out[0] = out[1] = 0, out[2] = out[3] = 8;
        return;
    }
    // (held inside the target before they become whole numbers: a point near the light's plane lands far off)
    auto in = [&](f32 v) { return std::clamp(v, -8.0f, (f32)size + 8.0f); };
    auto lo = [&](f32 v) { return std::clamp(((s32)std::floor(in(v)) - 2) & ~1, 0, size); };
    auto hi = [&](f32 v) { return std::clamp(((s32)std::ceil(in(v)) + 3) & ~1, 0, size); };
    out[0] = lo(d[0]), out[1] = lo(d[1]);
    out[2] = std::max(hi(d[2]) - out[0], 8), out[3] = std::max(hi(d[3]) - out[1], 8);
    out[0] = std::min(out[0], size - out[2]), out[1] = std::min(out[1], size - out[3]);
}
} // namespace

bool _glShadowMap_IsOpen() {
    return (__gl.shadowFlags & kShadowRenderOpen) != 0;
}

void _glShadowMap_AddCasterPoints(const f32* xyz, u32 count) {
    if (!_glShadowMap_IsOpen() || __gl.shadowDrawnUnbounded || !xyz) return;
    f32 mv[16], proj[16];
    glGetFloatv(GL_MODELVIEW_MATRIX_QUERY, mv);
    glGetFloatv(GL_PROJECTION_MATRIX_QUERY, proj);
    f32* d = __gl.shadowDrawn;
    const f32 half = 0.5f * (f32)kShadowTargetSize;
    for (u32 i = 0; i < count; ++i, xyz += 3) {
        f32 e[4], c[4];
        const f32 in[4] = {xyz[0], xyz[1], xyz[2], 1.0f};
        for (int r = 0; r < 4; ++r)
            e[r] = mv[4 * r] * in[0] + mv[4 * r + 1] * in[1] + mv[4 * r + 2] * in[2] + mv[4 * r + 3] * in[3];
        for (int r = 0; r < 4; ++r)
            c[r] = proj[4 * r] * e[0] + proj[4 * r + 1] * e[1] + proj[4 * r + 2] * e[2] + proj[4 * r + 3] * e[3];
        if (!(c[3] > 1e-4f) || !std::isfinite(c[0] / c[3]) || !std::isfinite(c[1] / c[3])) {
            __gl.shadowDrawnUnbounded = 1; // at or behind the light: no rectangle holds it
            return;
        }
        const f32 x = (c[0] / c[3] + 1.0f) * half, y = (1.0f - c[1] / c[3]) * half;
        d[0] = std::min(d[0], x), d[1] = std::min(d[1], y);
        d[2] = std::max(d[2], x), d[3] = std::max(d[3], y);
    }
}

void _glShadowMap_AddCasterUnbounded() {
    if (_glShadowMap_IsOpen()) __gl.shadowDrawnUnbounded = 1;
}

const s32* glShadowMap_UsedRect() {
    return __gl.shadowUsed;
}

bool glShadowMap_ClearBeyondUsed() {
    return sClearBeyondUsed;
}

void wiiglShadowMap_FitProjection(const Mtx aim) {
    const s32* u = __gl.shadowUsed;
    const f32 size = (f32)kShadowTargetSize;
    Mtx& p = __gl.lightProjection;
    if (u[2] <= 0 || u[3] <= 0) {
        std::memcpy(p, aim, sizeof(Mtx));
        return;
    }
    // s' = (size s - left) / width, t' = (size t - top) / height, with s = S/Q, t = T/Q
    for (int c = 0; c < 4; ++c) {
        p[0][c] = (size * aim[0][c] - (f32)u[0] * aim[2][c]) / (f32)u[2];
        p[1][c] = (size * aim[1][c] - (f32)u[1] * aim[2][c]) / (f32)u[3];
        p[2][c] = aim[2][c];
    }
}

void glSetShadowMapRenderEXT(GL_ShadowMap_e mode, const float*) {
    if (mode == GL_SHADOWMAP_BEGIN) {
        std::memcpy(__gl.shadowSavedModelView, __gl.modelView->Top(), sizeof(Mtx));
        glCullFace(GX_CULL_FRONT);
        glEnable(GL_CULL_FACE);
        std::memcpy(__gl.savedScissor, glsScissor, sizeof __gl.savedScissor);
        std::memcpy(__gl.savedViewport, __gl.viewport, sizeof __gl.savedViewport);
        __gl.shadowFlags |= kShadowRenderOpen;
        __gl.shadowDrawn[0] = __gl.shadowDrawn[1] = 1e30f;
        __gl.shadowDrawn[2] = __gl.shadowDrawn[3] = -1e30f;
        __gl.shadowDrawnUnbounded = 0;
        glViewport(0, 0, kShadowTargetSize, kShadowTargetSize);
        glScissor(0, 0, kShadowTargetSize, kShadowTargetSize);
        glEnable(GL_SCISSOR_TEST);
        glColorMask(0, 0, 0, 0);
    } else if (mode == GL_SHADOWMAP_END) {
        __gl.texture->dirty = 1;
        if (__gl.shadowFlags & kShadowRenderOpen) {
            __gl.shadowFlags &= ~kShadowRenderOpen;
            glBindTexture(8, GL_TEX_SHADOW);
            s32* u = __gl.shadowUsed;
            UsedPart(u);
            sClearBeyondUsed = !__gl.shadowDrawnUnbounded;
            // the copy's rectangle counts up from the target's bottom edge
            glCopyTexImage2D(8, 0, GX_TF_Z8, u[0], (s32)kShadowTargetSize - u[1] - u[3], (u32)u[2], (u32)u[3], 1);
            if (TextureObject_t* t = GL_CurrentTexture()) t->format = GX_TF_I8, t->reload = 1;
            std::memcpy(glsScissor, __gl.savedScissor, sizeof __gl.savedScissor);
            std::memcpy(__gl.viewport, __gl.savedViewport, sizeof __gl.savedViewport);
            glDisable(GL_SCISSOR_TEST);
            _glViewport_Flush();
            glCullFace(GX_CULL_FRONT);
            glEnable(GL_CULL_FACE);
            glColorMask(1, 1, 1, 1);
        }
    }
    GXInvalidateTexAll();
}
