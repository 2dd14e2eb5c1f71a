#include "render/gl/gl_shadow_map.h"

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

void _glShadowMap_Init() {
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

    _glShadowMap_InitDepthMatrix(2000.0f, 4000.0f);
}

void glSetShadowMapRenderEXT(GL_ShadowMap_e mode, const float*) {
    if (mode == GL_SHADOWMAP_BEGIN) {
        std::memcpy(__gl.shadowSavedModelView, __gl.modelView->Top(), sizeof(Mtx));
        glCullFace(GX_CULL_FRONT);
        glEnable(GL_CULL_FACE);
        std::memcpy(__gl.savedScissor, glsScissor, sizeof __gl.savedScissor);
        std::memcpy(__gl.savedViewport, __gl.viewport, sizeof __gl.savedViewport);
        __gl.shadowFlags |= kShadowRenderOpen;
        glViewport(0, 0, kShadowTargetSize, kShadowTargetSize);
        glScissor(0, 0, kShadowTargetSize, kShadowTargetSize);
        glEnable(GL_SCISSOR_TEST);
        glColorMask(0, 0, 0, 0);
    } else if (mode == GL_SHADOWMAP_END) {
        __gl.texture->dirty = 1;
        if (__gl.shadowFlags & kShadowRenderOpen) {
            __gl.shadowFlags &= ~kShadowRenderOpen;
            glBindTexture(8, GL_TEX_SHADOW);
            glCopyTexImage2D(8, 0, GX_TF_Z8, 0, 0, kShadowTargetSize, kShadowTargetSize, 1);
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
