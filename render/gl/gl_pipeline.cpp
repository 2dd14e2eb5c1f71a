/*
 * Most setters only store a value in the gls state and mark its switch with
 * glState_DirtyStateParams, so the hardware sees nothing until the next glState_Commit.
 * glColorMask and the start-up functions at the end call GX directly. The alpha-test stack saves
 * through the query functions and restores through the ordinary setters, so a pop also waits for
 * the commit. Queries answer from the stored state, including changes not yet committed.
 */
#include "render/gl/gl_pipeline.h"

#include <cmath>
#include <cstring>

#include "host/gx/gx.h"
#include "host/os/os.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"

AlphaTestStackEntry aAlphaTestStackEntry[kAlphaTestStackSize];
// Number of live entries, and so also the index the next push writes.
u32 vAlphaTestStackDepth = 0;

namespace {
// Kept apart from glsDepthMask: setting it changes neither the depth mask nor the depth switch.
u8 sForceDepthWrite = 0;
} // namespace

// A colour a little past 1 stays full rather than wrapping round to dark; not a number is 0.
u8 GL_ByteOf(f32 v) {
    // Written as a negated test because every comparison with a NaN is false, so NaN takes this
    // return and never reaches the cast.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : (u8)(s32)v;
}

void glEnable(unsigned long cap) {
    glState_Enable((unsigned int)cap);
}

void glDisable(unsigned long cap) {
    glState_Disable((unsigned int)cap);
}

unsigned char glIsEnabled(unsigned long cap) {
    return glState_IsEnabled((unsigned int)cap) ? 1 : 0;
}

// The reference is kept as a byte, truncated: 0.5 becomes 127.5 and is stored as 127.
void glAlphaFunc(GXCompare func, float ref) {
    glsAlphaFunc = func;
    glsAlphaRef = GL_ByteOf(255.0f * ref);
    glState_DirtyStateParams(GL_ALPHA_TEST);
}

void glBlendFunc(int src, int dst) {
    glsSrcBlendFunc = (u32)src;
    glsDstBlendFunc = (u32)dst;
    glState_DirtyStateParams(GL_BLEND);
}

void glCullFace(unsigned long mode) {
    glsCullMode = (u32)mode;
    glState_DirtyStateParams(GL_CULL_FACE);
}

void glDepthFunc(GXCompare func) {
    glsDepthFunc = func;
    glState_DirtyStateParams(GL_DEPTH_TEST);
}

// Depth function and depth mask share one switch because GXSetZMode takes them together.
void glDepthMask(unsigned char flag) {
    glsDepthMask = flag;
    glState_DirtyStateParams(GL_DEPTH_TEST);
}

// Only red, green and blue are read; the alpha of glsFogColor stays as it was.
void glFogfv(unsigned long, const float* rgb) {
    glsFogColor.r = GL_ByteOf(255.0f * rgb[0]);
    glsFogColor.g = GL_ByteOf(255.0f * rgb[1]);
    glsFogColor.b = GL_ByteOf(255.0f * rgb[2]);
    glState_DirtyStateParams(GL_FOG);
}

void glFogf(unsigned long pname, float v) {
    if (pname == GL_FOG_START)
        glsFogStart = v;
    else if (pname == GL_FOG_END)
        glsFogEnd = v;
    glState_DirtyStateParams(GL_FOG);
}

// Both arguments are ignored: any call selects linear perspective fog.
void glFogi(unsigned long, unsigned long) {
    glsFogMode = GX_FOG_PERSP_LIN;
    glState_DirtyStateParams(GL_FOG);
}

void glPolygonOffset(float factor, float) {
    // The units argument is ignored. A factor of 1 gives a depth offset of 0.0002, which reaches
    // GX while the polygon-offset switch is on.
    glsCurrentPolygonOffset = (float)(0.0002 * (double)factor);
    glState_DirtyStateParams(GL_POLYGON_OFFSET_FILL);
}

void glScissor(int x, int y, unsigned long w, unsigned long h) {
    glsScissor[0] = x;
    // The caller's y counts up from the bottom edge, GX's down from the top. With a frame buffer
    // 480 high, y 100 and h 200 give 480 - 300 = 180 as the top. The cast of h keeps the sum
    // signed when y is negative.
    glsScissor[1] = (s32)_glFrameBufferHeight() - (y + (s32)h);
    glsScissor[2] = (s32)w;
    glsScissor[3] = (s32)h;
    glState_DirtyStateParams(GL_SCISSOR_TEST);
}

void glColorMask(unsigned char r, unsigned char, unsigned char, unsigned char a) {
    // GX has one write switch for the three colour channels together, so red's flag decides for
    // green and blue too.
    __gl.colorUpdate = r;
    __gl.alphaUpdate = a;
    GXSetColorUpdate(r);
    GXSetAlphaUpdate(a);
}

void glForceFixedAlphaEXT(float a) {
    __gl.fixedAlpha = a;
    // Exactly -1 means no fixed alpha, and the byte is then 255; 0.5 gives 127.
    __gl.fixedAlphaByte = a != -1.0f ? GL_ByteOf(255.0f * a) : 255;
}

float glGetFixedAlphaEXT() {
    return __gl.fixedAlpha;
}

void glBlendColorEXT(float, float, float, float a) {
    // Only the alpha counts: the current vertex colour becomes white with that alpha.
    __gl.vertexColor = GXColor{255, 255, 255, GL_ByteOf(255.0f * a)};
}

void glForceDepthWriteEXT(unsigned char flag) {
    sForceDepthWrite = flag;
}

unsigned char doForceDepthWriteEXT() {
    return sForceDepthWrite;
}

int glAlphaTestPushEXT() {
    if (vAlphaTestStackDepth >= kAlphaTestStackSize) {
        OSReport("glAlphaTestPushEXT: the alpha-test stack is full (%u entries); push refused\n",
                 kAlphaTestStackSize);
        return 0;
    }
    AlphaTestStackEntry& e = aAlphaTestStackEntry[vAlphaTestStackDepth++];
    if (glState_IsEnabled(GL_ALPHA_TEST)) {
        int func = 0;
        float ref = 0;
        glGetIntegerv(GL_ALPHA_TEST_FUNC_QUERY, &func);
        glGetFloatv(GL_ALPHA_TEST_REF_QUERY, &ref);
        e = {(u32)func, ref};
    } else {
        // The stored reference can serve as the off mark because a queried one lies within 0..1
        // and is never negative.
        e = {GX_ALWAYS, -1.0f};
    }
    return 1;
}

int glAlphaTestPopEXT() {
    if (vAlphaTestStackDepth == 0) return 0;
    AlphaTestStackEntry e = aAlphaTestStackEntry[--vAlphaTestStackDepth];
    // Restoring an entry saved with the test off leaves glsAlphaFunc and glsAlphaRef as they are;
    // only the switch changes.
    if (e.ref < 0.0f) {
        glDisable(GL_ALPHA_TEST);
    } else {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc((GXCompare)e.func, e.ref);
    }
    return 1;
}

// An unknown code, or a texture query with no current texture, leaves out untouched, so a caller
// should set it beforehand.
void glGetIntegerv(unsigned long code, int* out) {
    TextureObject_t* t = nullptr;
    switch (code) {
    case GL_BLEND_QUERY:
    case GL_FOG_QUERY:
    case GL_LIGHTING_QUERY:
        // These query codes equal the switch numbers (blend 1, fog 4, lighting 5), so the code
        // passes straight through.
        out[0] = glState_IsEnabled((unsigned int)code) ? 1 : 0;
        break;
    case GL_MAX_LIGHTS_QUERY:
        out[0] = 8;
        break;
    case GL_VIEWPORT_QUERY:
        glViewport4i_Get(out);
        break;
    case GL_ALPHA_TEST_FUNC_QUERY:
        out[0] = (int)glsAlphaFunc;
        break;
    case GL_TEXTURE_COORDS_QUERY:
        out[0] = 3;
        break;
    case GL_TEXTURE_WIDTH_QUERY:
        if ((t = GL_CurrentTexture())) out[0] = t->width;
        break;
    case GL_TEXTURE_HEIGHT_QUERY:
        if ((t = GL_CurrentTexture())) out[0] = t->height;
        break;
    case GL_TEXTURE_WRAP_S_QUERY:
        if ((t = GL_CurrentTexture())) out[0] = (int)t->wrapS;
        break;
    case GL_TEXTURE_WRAP_T_QUERY:
        if ((t = GL_CurrentTexture())) out[0] = (int)t->wrapT;
        break;
    default:
        break;
    }
}

void glGetFloatv(unsigned long code, float* out) {
    switch (code) {
    case GL_VIEWPORT_QUERY:
        glViewport4f_Get(out);
        break;
    case GL_PROJECTION_MATRIX_QUERY:
        if (__gl.projection) std::memcpy(out, __gl.projection->Top(), sizeof(float) * 16);
        break;
    case GL_MODELVIEW_MATRIX_QUERY:
        if (__gl.modelView) {
            std::memcpy(out, __gl.modelView->Top(), sizeof(float) * 12);
            // The model-view stack holds 3x4 matrices; the fixed last row 0 0 0 1 completes a 4x4,
            // so out needs room for 16 floats, as for the projection.
            out[12] = out[13] = out[14] = 0.0f;
            out[15] = 1.0f;
        }
        break;
    case GL_ALPHA_TEST_REF_QUERY:
        out[0] = glsAlphaRef * (1.0f / 255.0f);
        break;
    case GL_CURRENT_COLOR_QUERY:
        out[0] = __gl.vertexColor.r * (1.0f / 255.0f);
        out[1] = __gl.vertexColor.g * (1.0f / 255.0f);
        out[2] = __gl.vertexColor.b * (1.0f / 255.0f);
        out[3] = __gl.vertexColor.a * (1.0f / 255.0f);
        break;
    default:
        break;
    }
}

bool pglGetGlowOnlyObjectRendering() {
    return false;
}

bool pglIsColorOverridden() {
    return false;
}

void _glClearColor_Init() {
    __gl.clearColor = GXColor{0, 0, 0, 0};
    // 0xFFFFFF is the largest 24-bit depth, so a cleared pixel is as far away as possible.
    GXSetCopyClear(__gl.clearColor, 0xFFFFFF);
}

void _glClip_Init() {
    __gl.clipMode = 0;
    GXSetClipMode(GX_CLIP_ENABLE);
}

void _glLineWidth_Init() {
    __gl.lineWidth = 6;
    // GX counts widths in sixths of a pixel, so 6 is one pixel; the point size below uses the same
    // unit.
    GXSetLineWidth(6, 5);
}

void _glPointSize_Init() {
    GXSetPointSize(6, 5);
}
