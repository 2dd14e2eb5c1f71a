// Per-pipeline setters of the graphics layer (depth, alpha test, blend, fog, cull, polygon
// offset, scissor, colour mask, fixed alpha), the alpha-test stack and the state queries. The
// numbering of compare functions, blend factors and cull modes is GX's own.
#pragma once
#include "host/gx/gx_enum.h"
#include "host/os/types.h"

// Query codes of glGetIntegerv / glGetFloatv.
enum : u32 {
    GL_BLEND_QUERY = 1,
    GL_FOG_QUERY = 4,
    GL_LIGHTING_QUERY = 5,
    GL_MAX_LIGHTS_QUERY = 8,
    GL_VIEWPORT_QUERY = 19,
    GL_PROJECTION_MATRIX_QUERY = 20,
    GL_MODELVIEW_MATRIX_QUERY = 21,
    GL_ALPHA_TEST_FUNC_QUERY = 22,
    GL_ALPHA_TEST_REF_QUERY = 23,
    GL_TEXTURE_COORDS_QUERY = 26,
    GL_CURRENT_COLOR_QUERY = 28,
    GL_TEXTURE_WIDTH_QUERY = 33,
    GL_TEXTURE_HEIGHT_QUERY = 34,
    GL_TEXTURE_WRAP_S_QUERY = 37,
    GL_TEXTURE_WRAP_T_QUERY = 38,
};

// Fog parameters of glFogf.
enum : u32 { GL_FOG_START = 15, GL_FOG_END = 16 };

constexpr u32 kAlphaTestStackSize = 4;
struct AlphaTestStackEntry {
    u32 func;
    f32 ref; // -1.0: alpha test off
};
extern AlphaTestStackEntry aAlphaTestStackEntry[kAlphaTestStackSize];
extern u32 vAlphaTestStackDepth;

// A colour channel as a byte: truncated toward zero, held within 0..255.
u8 GL_ByteOf(f32 v);

void glEnable(unsigned long cap);
void glDisable(unsigned long cap);
unsigned char glIsEnabled(unsigned long cap);

void glAlphaFunc(GXCompare func, float ref);
void glBlendFunc(int src, int dst);
void glCullFace(unsigned long mode);
void glDepthFunc(GXCompare func);
void glDepthMask(unsigned char flag);
void glFogfv(unsigned long pname, const float* rgb);
void glFogf(unsigned long pname, float v);
void glFogi(unsigned long pname, unsigned long param);
void glPolygonOffset(float factor, float units);
void glScissor(int x, int y, unsigned long w, unsigned long h);
void glColorMask(unsigned char r, unsigned char g, unsigned char b, unsigned char a);

void glForceFixedAlphaEXT(float a);
float glGetFixedAlphaEXT();
void glBlendColorEXT(float r, float g, float b, float a);
void glForceDepthWriteEXT(unsigned char flag);
unsigned char doForceDepthWriteEXT();

// Answers 1 when pushed; a push onto the full stack (4 entries) is refused with a report and
// answers 0.
int glAlphaTestPushEXT();
// Answers 0 on an empty stack.
int glAlphaTestPopEXT();

void glGetIntegerv(unsigned long code, int* out);
void glGetFloatv(unsigned long code, float* out);

bool pglGetGlowOnlyObjectRendering();
bool pglIsColorOverridden();

void _glClearColor_Init();
void _glClip_Init();
void _glLineWidth_Init();
void _glPointSize_Init();
