// The graphics layer's context: one process-wide record, __gl, and the pipeline values that the
// state switches apply. Start-up (wiiglInit), the default state (OpenGL_Reset) and the
// restoration after a foreign renderer used GX (wiigl_HomeMenu_Reset).
#pragma once
#include "core/heap.h"
#include "host/gx/gx.h"
#include "host/os/types.h"

struct MatrixStack;

// Size of the layer's heap "WiiGL1" on the console; the host scales it (HostHeapSize).
constexpr u32 kWiiGLHeapSize = 230144;
constexpr u32 kWhiteColorBufferSize = 65536; // 16384 white RGBA8 colours

// Immediate-mode buffers: two sets, each for one frame's vertices.
constexpr u32 kImmediateVertices = 15360;

struct GLVertexBufferSet {
    f32* positions; // 3 floats per vertex
    u8* colors;     // RGBA8
    f32* texCoords; // 2 floats per vertex
};

struct GLContext {
    Heap* heap; // "WiiGL1"

    // forced fixed alpha: -1.0 is off
    f32 fixedAlpha;
    u8 fixedAlphaByte;
    u8 geometryBytes[3]; // filled with 255 by the geometry-format set-up

    GXColor clearColor;
    u32 clipMode;

    // full-screen effects and motion blur
    u32 effectBufferBytes; // a 640 x 480 RGBA8 image
    void* effectImages[7]; // of effect textures 1, 9, 10, 11, 12, 13 and 2
    u8 frameAcquired;      // the frame is in texture 1 for this frame's heat drawing
    s32 effectTechnique;
    f32 effectStrength;
    u8 effectFadeColor[4];
    f32 motionBlurAmount;
    s32 motionBlurAlpha;
    s32 motionBlurHistory; // -1: no previous frame; 0: texture 2 holds it

    // lighting
    GXColor ambient;
    u8 lightFlags[2];
    u32 lightMask;
    u32 specularMask;
    f32 attenuation[3]; // k0, k1, k2
    GXLightObj lights[8];

    u8 lineWidth; // sixths of a pixel
    GXColor materialColor;
    u8 materialFlag;

    // matrices
    u8 normalMtxPending;
    u8 modelViewChanged;
    MatrixStack* modelView;
    MatrixStack* projection;
    MatrixStack* texture;
    MatrixStack* normal;
    u32 matrixMode;
    MatrixStack* current;
    u32 projectionType; // 0 perspective, 1 orthographic

    // depth shadow maps
    u16 shadowTargetSize, depthRampSize;
    u8* shadowTargetImage;
    u8* depthRampImage;
    u32 shadowFlags; // 2: a shadow-map render is open
    s32 savedScissor[4];
    s32 savedViewport[4];
    Mtx shadowSavedModelView;
    Mtx depthMatrix;
    Mtx lightProjection;
    // What the open render drew (left, top, right, bottom in target pixels; unbounded when a draw
    // could not say) and the part of the target the last render copied (left, top, width, height).
    f32 shadowDrawn[4];
    u8 shadowDrawnUnbounded;
    s32 shadowUsed[4];

    // texturing
    u8 texture2D;
    u8 textureFlags[2];
    u32 texEnvMode;

    Mtx modelViewInvXpose;

    // viewport: x, top (from the top of the embedded frame buffer), width, height
    s32 viewport[4];

    // vertex state
    GXColor vertexColor;
    f32 currentNormal[3];
    f32 currentTexCoord[2];
    u8 clientBits; // 1 colour array, 4 texture-coordinate array
    GLVertexBufferSet vertexSets[2];
    u16 vertexSet;     // the set in use
    u16 writePosition; // next vertex index in the set in use
    u32 primitive;     // GX primitive of the open glBegin
    const f32* vertexPointer;
    const u8* colorPointer;
    const f32* texCoordPointer;

    // display
    u8 blanking;
    s32 blankingCountdown;
    const GXRenderModeObj* renderMode;
    u32 pixelFormat;
    void* nextXfb;
    void* currentXfb;
    void* xfbA;
    void* xfbB;
    u32 pixelCount;
    GXFifoObj* fifo;
    void* fifoBuffer;
    u8 colorUpdate;
    u8 alphaUpdate;
    u8* whiteColors;
};

extern GLContext __gl;

// Pipeline values applied by the state switches (GX numbering).
extern u32 glsAlphaFunc;
extern u8 glsAlphaRef;
extern u32 glsSrcBlendFunc, glsDstBlendFunc;
extern u32 glsCullMode;
extern u32 glsDepthFunc;
extern u8 glsDepthMask;
extern GXColor glsFogColor;
extern u32 glsFogMode;
extern f32 glsFogStart, glsFogEnd;
extern f32 glsFogNear, glsFogFar;
extern f32 glsCurrentPolygonOffset;
extern s32 glsScissor[4]; // left, top, width, height (top-left origin)

void wiiglInit();
bool wiiglIsInitialized();
// Tests of the frame loop in a process where other tests started the layer (it is started once per
// process): while hidden, the layer reads as not started and swaps do nothing.
void wiiglHideForTest(bool hidden);
void OpenGL_Reset();
void wiigl_HomeMenu_Reset();
