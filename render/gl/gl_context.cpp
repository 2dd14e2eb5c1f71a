/*
 * Holds the one graphics context and the pipeline values beside it, and brings both to a known
 * state. Start-up runs once and in a fixed order: memory first, then the started flag, the frame
 * buffer, the default state, the effect textures and lastly two black frames. The default state
 * goes through the GL-style switches, while the restoration after a foreign renderer sends
 * remembered values back to GX and marks matrix stacks for reloading. Both end in ResetTail, so a
 * setting placed there takes part in both.
 */
#include "render/gl/gl_context.h"

#include <cstring>
#include <initializer_list>

#include "host/os/os.h"
#include "render/gl/gl_effect.h"
#include "render/gl/gl_frame_buffer.h"
#include "render/gl/gl_light.h"
#include "render/gl/gl_material.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_shadow_map.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"

namespace {
GLContext MakeContext() {
    GLContext c{};
    const s32 screen[4] = {0, 0, 640, 480};
    std::memcpy(c.viewport, screen, sizeof screen);
    std::memcpy(c.savedScissor, screen, sizeof screen);
    std::memcpy(c.savedViewport, screen, sizeof screen);
    return c;
}
// Set once by wiiglInit and not cleared again. Hiding changes just what wiiglIsInitialized
// answers; the resets below test sStarted itself and keep working.
bool sStarted = false;
bool sHiddenForTest = false;
} // namespace

GLContext __gl = MakeContext();

// The starting values of the alpha, blend, cull and depth functions agree with what OpenGL_Reset
// asks for, so a new default has to be changed in both places.
u32 glsAlphaFunc = GX_ALWAYS;
u8 glsAlphaRef = 0;
u32 glsSrcBlendFunc = GX_BL_SRCALPHA, glsDstBlendFunc = GX_BL_INVSRCALPHA;
u32 glsCullMode = GX_CULL_FRONT;
u32 glsDepthFunc = GX_LEQUAL;
u8 glsDepthMask = 1;
GXColor glsFogColor = {0xFF, 0xFF, 0xFF, 0xFF};
u32 glsFogMode = GX_FOG_NONE;
f32 glsFogStart = 0, glsFogEnd = 0;
f32 glsFogNear = 0, glsFogFar = 0;
f32 glsCurrentPolygonOffset = 0;
s32 glsScissor[4] = {0, 0, 640, 480};

bool wiiglIsInitialized() {
    return sStarted && !sHiddenForTest;
}

void wiiglHideForTest(bool hidden) {
    sHiddenForTest = hidden;
}

void wiiglInit() {
    if (sStarted) {
        OSReport("wiiglInit: the graphics layer is already started\n");
        return;
    }
    __gl.heap = Heap_NewInMem1(HostHeapSize(kWiiGLHeapSize), "WiiGL1", ALIGN_32);
    if (!__gl.heap) OSPanic("wiigl", __LINE__, "wiiglInit: no memory for the graphics layer's heap");
    __gl.whiteColors = static_cast<u8*>(_Mem2_AllocAlign(kWhiteColorBufferSize, ALIGN_32));
    if (!__gl.whiteColors) OSPanic("wiigl", __LINE__, "wiiglInit: no memory for the white colour array");
    std::memset(__gl.whiteColors, 0xFF, kWhiteColorBufferSize);
    // The GPU reads main memory and not the processor's cache, so the white bytes must be written
    // back before a draw can fetch them.
    DCStoreRange(__gl.whiteColors, kWhiteColorBufferSize);
    __gl.normalMtxPending = 0;
    __gl.modelViewChanged = 0;
    glState_Create();
    // Must precede the calls below: OpenGL_Reset returns early while the flag is false, and the
    // two swaps in _glFrameBuffer_Reset would do nothing.
    sStarted = true;
    // Runs GXInit on a FIFO taken from __gl.heap, so it needs the heap made above and must come
    // before the GX calls of OpenGL_Reset.
    _glFrameBuffer_Init();
    OpenGL_Reset();
    _glEffectBuffer_Init();
    _glFrameBuffer_Reset();
}

namespace {
// The part of the default state that is also restored after a foreign renderer used GX.
void ResetTail() {
    // Post-transform matrix 4: x, y from -1..1 to 0..1 with y flipped, the third coordinate 1.
    const f32 post[3][4] = {{0.5f, 0.0f, 0.0f, 0.5f}, {0.0f, -0.5f, 0.0f, 0.5f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    GXLoadTexMtxImm(post, GX_PTTEXMTX4, GX_MTX3x4);
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
    for (u32 i = 0; i < 8; ++i) {
        GXSetTexCoordGen2((GXTexCoordID)i, GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, 0, GX_PTIDENTITY);
        GXSetTevSwapMode((GXTevStageID)i, GX_TEV_SWAP0, GX_TEV_SWAP0);
    }
    GXSetChanCtrl(GX_COLOR1A1, 0, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    glState_FlushAll();
    SetCurrentMaterialType(0);
    for (GXVtxFmt f : {GX_VTXFMT0, GX_VTXFMT1}) {
        GXSetVtxAttrFmt(f, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(f, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(f, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxAttrFmt(f, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    }
}
} // namespace

void OpenGL_Reset() {
    if (!sStarted) {
        OSReport("OpenGL_Reset: the graphics layer is not started\n");
        return;
    }
    _glMatrix_Init();
    _glViewport_Init();
    _glTexturing_Init();
    _glVertexArray_Init();

    _glLineWidth_Init();
    _glPointSize_Init();

    _glClearColor_Init();
    // Kept in the context as well as sent to GX, because wiigl_HomeMenu_Reset sends the stored
    // values again.
    __gl.colorUpdate = 1;
    __gl.alphaUpdate = 1;
    GXSetColorUpdate(1);
    GXSetAlphaUpdate(1);

    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_DEPTH_TEST);
    // The argument is a GX enumerator despite the GL name of the call, as it is for the blend,
    // cull and alpha functions below.
    glDepthFunc(GX_LEQUAL);
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glCullFace(GX_CULL_FRONT);
    glAlphaFunc(GX_ALWAYS, 0.0f);

    glForceFixedAlphaEXT(-1.0f);

    _glLighting_Init();
    _glMaterial_Init();
    _glClip_Init();
    _glShadowMap_Init();

    ResetTail();
}

void wiigl_HomeMenu_Reset() {
    if (!sStarted) return;
    // The colour comes from the context, so a clear colour stored there since start-up survives;
    // 0xFFFFFF is the farthest 24-bit depth.
    GXSetCopyClear(__gl.clearColor, 0xFFFFFF);
    GXSetColorUpdate(__gl.colorUpdate);
    GXSetAlphaUpdate(__gl.alphaUpdate);
    _glFrameBuffer_GammaInit();
    GXSetChanAmbColor(GX_COLOR0A0, __gl.ambient);
    GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetNumIndStages(0);
    // the stacks go back in at the next draw; the texture matrix too, which the ROM font's text overwrites
    __gl.modelView->dirty = 1;
    __gl.projection->dirty = 1;
    __gl.texture->dirty = 1;
    _glVertexArray_Reset();
    _glVertexBuffer_Reset();
    _glVertexFormat_Flush();
    ResetTail();
}
