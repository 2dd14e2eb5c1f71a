// Embedded frame buffer: pixel format, copy-clear values, display copies into external frame
// buffers (XFBs), and read-back for tests. An XFB is kept as a host image (a GL texture) keyed
// by the address the game gave; the game's memory at that address is not written.
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/gx/gx_texture.h"
#include "host/gx/gx_xfb.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

namespace {
// One host image per XFB address. The size is in host pixels and stays 0 by 0 until XfbFor
// allocates the texture, so a fresh entry fails the size check there and gets its storage. The
// version goes up with each display copy, which lets a reader tell new contents from old under the
// same texture name.
struct Xfb {
    GLuint tex = 0, fbo = 0;
    u32 w = 0, h = 0;
    u32 version = 0;
};
using XfbMap = std::unordered_map<const void*, Xfb, std::hash<const void*>, std::equal_to<const void*>,
                                  HostAlloc<std::pair<const void* const, Xfb>>>;
// Null until the first display copy, so lookups must test it before use. Pointers into the map
// survive rehashing, because unordered_map moves no elements.
XfbMap* sXfbs;
GLuint sCopyProgram = 0;
GLint sCopyRectLoc = -1, sCopyGammaLoc = -1;
GLuint sCopyVao = 0;
// Holds the counters bumped in this file; GXHost_GetStats fills the remaining fields from other
// modules in a copy.
GXHostStats sStats;

// Makes a full-target quad from the vertex number alone, with no vertex buffer: numbers 0 to 3
// give (0,0), (1,0), (0,1), (1,1), which become corners from -1 to 1 in strip order.
const char kCopyVs[] = "#version 330 core\n"
                       "out vec2 vUV;\n"
                       "void main() {\n"
                       "    vec2 p = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));\n"
                       "    vUV = p;\n"
                       "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
                       "}\n";
// The destination keeps the source's row order (top row first); alpha is dropped (XFBs hold
// luma and chroma only).
const char kCopyFs[] = "#version 330 core\n"
                       "uniform sampler2D uEfb;\n"
                       "uniform vec4 uRect;\n" // left, top, width, height in texture units
                       "uniform float uGamma;\n"
                       "in vec2 vUV;\n"
                       "out vec4 oColor;\n"
                       "void main() {\n"
                       "    vec3 c = texture(uEfb, uRect.xy + vUV * uRect.zw).rgb;\n"
                       "    oColor = vec4(pow(c, vec3(1.0 / uGamma)), 1.0);\n"
                       "}\n";

// Sampler uniforms belong to the program, so texture unit 0 is set once here and not at every
// copy. The vertex array has no attributes, but a core profile context refuses to draw without one
// bound.
GLuint CompileCopy() {
    GLuint p = GXShader_Link("copy", kCopyVs, kCopyFs);
    sCopyRectLoc = glGetUniformLocation(p, "uRect");
    sCopyGammaLoc = glGetUniformLocation(p, "uGamma");
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "uEfb"), 0);
    glGenVertexArrays(1, &sCopyVao);
    return p;
}

// Finds or creates the image for an address. A copy of another size to the same address resizes
// the image in place and leaves its version count running.
Xfb* XfbFor(const void* addr, u32 w, u32 h) {
    // Malloc plus placement new builds the map object itself without operator new; its nodes go
    // through HostAlloc.
    if (!sXfbs) sXfbs = new (std::malloc(sizeof(XfbMap))) XfbMap();
    Xfb& x = (*sXfbs)[addr];
    if (x.w != w || x.h != h) {
        GXHost_SizeColorTarget(&x.tex, &x.fbo, w, h);
        x.w = w;
        x.h = h;
    }
    return &x;
}

// Any other selector, GX_GM_1_0 included, gives 1.0, which leaves colours unchanged in the
// shader's pow.
f32 GammaValue(u32 g) {
    return g == GX_GM_1_7 ? 1.7f : g == GX_GM_2_2 ? 2.2f : 1.0f;
}

// The display copy drawn by the copy program: scaled to lines and through the gamma.
void CopyThroughShader(const Xfb* x, u32 left, u32 top, u32 w, u32 h, u32 lines, u32 gamma) {
    if (!sCopyProgram) sCopyProgram = CompileCopy();
    glBindFramebuffer(GL_FRAMEBUFFER, x->fbo);
    // Covering the whole XFB image is what does the vertical scaling: h source rows are stretched
    // over x->h target rows. The caller must already have turned the scissor off and opened the
    // colour mask.
    glViewport(0, 0, (GLsizei)x->w, (GLsizei)x->h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_CULL_FACE);
    glUseProgram(sCopyProgram);
    // Unit 0 is bound directly below, so what the texture module remembers of its bindings would
    // be wrong.
    GXTexture_ForgetBindings();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, GXGL_EfbColorTexture());
    // With equal line counts each target pixel has one source pixel, so nearest keeps it exact.
    // Any other count blends neighbouring rows.
    GLint filter = lines == h ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Source and divisor are both in unscaled EFB units, so the fraction holds at any host scale:
    // half the EFB width is 0.5 whether the scale is 1 or 3.
    glUniform4f(sCopyRectLoc, (f32)left / kGXEfbWidth, (f32)top / kGXEfbHeight, (f32)w / kGXEfbWidth,
                (f32)h / kGXEfbHeight);
    glUniform1f(sCopyGammaLoc, GammaValue(gamma));
    glBindVertexArray(sCopyVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The EFB's colour texture must not stay bound for sampling while later draws render into it,
    // as GL leaves the result of such a feedback loop undefined.
    glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace

namespace {
// The copy-clear colour and depth over a frame buffer of the EFB's size. A clear of part of the EFB
// is a blit from it, which the renderer makes a row copy; a scissored clear is a pass of a shader
// over the rectangle.
struct ClearSource {
    GLuint fbo = 0, color = 0, depth = 0;
    // Order is red, green, blue, alpha, depth, as ClearValues writes them. The contents mean
    // nothing until filled is true.
    double held[5]; // colour and depth it holds
    bool filled = false;
};
ClearSource sClear;

// Clears the whole of the bound draw frame buffer. glClear obeys the scissor and the write masks,
// so both are opened first and left open; callers working on the EFB mark that state dirty
// afterwards.
void ClearBound(const double v[5]) {
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor((f32)v[0], (f32)v[1], (f32)v[2], (f32)v[3]);
    glClearDepth(v[4]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Allocates once, at the host scale, so the same rectangle addresses both the source and the EFB
// in a blit. GL needs equal depth formats on both sides of a depth blit, so this depth format
// cannot change on its own.
void MakeClearSource() {
    ClearSource& c = sClear;
    if (c.fbo) return;
    glGenTextures(1, &c.color);
    glBindTexture(GL_TEXTURE_2D, c.color);
    const u32 k = GXHost_Scale();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kGXEfbWidth * k, kGXEfbHeight * k, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glGenTextures(1, &c.depth);
    glBindTexture(GL_TEXTURE_2D, c.depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kGXEfbWidth * k, kGXEfbHeight * k, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    GXTexture_ForgetBindings();
    glGenFramebuffers(1, &c.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.color, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, c.depth, 0);
    c.filled = false;
}

// The copy-clear colour and depth as GL clears take them.
void ClearValues(double v[5]) {
    const GXState& s = GXState_Get();
    v[0] = s.clearColor.r / 255.0f;
    v[1] = s.clearColor.g / 255.0f;
    v[2] = s.clearColor.b / 255.0f;
    // A format without alpha clears to 1.0, so that alpha reads 255.
    v[3] = GXPixelFmt_HasAlpha(s.pixelFmt) ? s.clearColor.a / 255.0f : 1.0f;
    // Maps 24 bits onto 0 to 1: 0xFFFFFF is 16777215 and gives exactly 1.0, the far end.
    v[4] = (s.clearZ & 0xFFFFFF) / 16777215.0;
}

// Binds the clear source for reading, holding v.
void UseClearSource(const double v[5]) {
    ClearSource& c = sClear;
    MakeClearSource();
    // Refills only when the clear colour or depth has changed, so repeated partial clears with the
    // same values cost just the blits.
    if (!c.filled || std::memcmp(c.held, v, sizeof c.held) != 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
        ClearBound(v);
        std::memcpy(c.held, v, sizeof c.held);
        c.filled = true;
    }
    // After a refill the clear source is still the draw frame buffer too, so a caller must bind
    // its own target before drawing or blitting.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.fbo);
}
} // namespace

void GXEfb_ContextCreated() {
    // Resets without deleting: the old names mean nothing in the new context and could match
    // objects made there.
    sClear = {}; // its objects went with the old context
}

void GXEfb_ScaleChanged() {
    ClearSource& c = sClear;
    if (!c.fbo) return;
    glDeleteFramebuffers(1, &c.fbo);
    // The names are copied out so both textures can go in one call. The reset that follows is
    // needed too, since GXEfb_MakeClearSource returns at once while fbo is nonzero.
    const GLuint textures[2] = {c.color, c.depth};
    glDeleteTextures(2, textures);
    c = {};
    GXTexture_ForgetBindings();
    GXEfb_MakeClearSource(); // it was made ahead: made again ahead
}

// Builds and fills the source before it is needed, so the first partial clear does not pay for it.
// The EFB is bound again and the state touched by ClearBound is marked dirty.
void GXEfb_MakeClearSource() {
    if (sClear.fbo) return;
    double v[5];
    ClearValues(v);
    {
        GXSettled settled;
        UseClearSource(v);
    }
    GXGL_BindEfb();
    GXState_Get().dirty |= kGXDirtyScissor | kGXDirtyMask | kGXDirtyDepth;
}

// A clearing copy clears the rectangle it copied.
void GXEfb_Clear(u32 left, u32 top, u32 wd, u32 ht) {
    if (!GXGL_Drawing()) return;
    double v[5];
    ClearValues(v);
    if (left == 0 && top == 0 && wd >= kGXEfbWidth && ht >= kGXEfbHeight) {
        ClearBound(v);
    } else {
        GXSettled settled;
        UseClearSource(v);
        GXFence_Settle(); // the source's own clear
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GXGL_EfbFramebuffer());
        // The scissor test also cuts blits, so a leftover game scissor would leave part of the
        // rectangle uncleared.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        const GLint k = (GLint)GXHost_Scale();
        // Edges are scaled, not sizes: with k 2, left 10 and wd 20, x runs from 20 to 60.
        const GLint x0 = (GLint)left * k, y0 = (GLint)top * k, x1 = (GLint)(left + wd) * k,
                    y1 = (GLint)(top + ht) * k;
        // colour, then depth: a blit may hand a scene over for each
        glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        GXFence_Settle();
        glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        GXGL_BindEfb();
    }
    GXState_Get().dirty |= kGXDirtyScissor | kGXDirtyMask | kGXDirtyDepth;
}

namespace {
// Works in host pixels. An empty rectangle or one past the edge answers false and leaves rgba
// alone. Output is tightly packed, since rows of four-byte pixels already meet GL's default pack
// alignment of 4.
bool ReadRect(GLuint fbo, u32 fbW, u32 fbH, u32 left, u32 top, u32 wd, u32 ht, std::vector<u8>* rgba) {
    if (left + wd > fbW || top + ht > fbH || wd == 0 || ht == 0) return false;
    GXSettled settled; // a read-back hands over what was drawn
    rgba->resize((size_t)wd * ht * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels((GLint)left, (GLint)top, (GLsizei)wd, (GLsizei)ht, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
    GXGL_BindEfb();
    return true;
}
} // namespace

void GXStats_CountDraw() {
    ++sStats.draws;
}
void GXStats_CountCopy() {
    ++sStats.displayCopies;
}
void GXStats_CountTexCopy() {
    ++sStats.textureCopies;
}
void GXStats_CountRefusedList() {
    ++sStats.refusedDisplayLists;
}
void GXStats_CountListDecode() {
    ++sStats.listDecodes;
}
void GXStats_CountListHit() {
    ++sStats.listHits;
}
u32 GXStats_DisplayCopies() {
    return sStats.displayCopies;
}
GXHostStats GXHost_GetStats() {
    GXHostStats s = sStats;
    s.programsBuilt = GXShader_ProgramCount();
    // Needed only as an output argument; the miss count is not reported.
    u32 misses = 0;
    GXShader_CacheCounts(&s.programLookups, &misses);
    GXTexCacheStats t = GXTexture_Stats();
    s.textureDecodes = t.decodes;
    s.textureHits = t.hits;
    s.textureRevalidations = t.revalidated;
    s.copyReadBacks = GXCopyTargets_ReadBacks();
    return s;
}

void GXSetPixelFmt(GXPixelFmt pixFmt, GXZFmt16 zFmt) {
    GX_LOG("GXSetPixelFmt(%u,%u)", (u32)pixFmt, (u32)zFmt);
    GXState& s = GXState_Get();
    // Must be read before the format is overwritten, as the clear below happens only when alpha
    // goes away.
    bool hadAlpha = GXPixelFmt_HasAlpha(s.pixelFmt);
    s.pixelFmt = pixFmt;
    s.zFmt = zFmt;
    s.dirty |= kGXDirtyMask;
    if (hadAlpha && !GXPixelFmt_HasAlpha(pixFmt) && GXGL_Ready()) {
        // the EFB loses its alpha: it reads 255 from now on
        GXGL_BindEfb();
        glDisable(GL_SCISSOR_TEST);
        // Only alpha is writable, so the picture's colours survive this clear.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        s.dirty |= kGXDirtyScissor | kGXDirtyMask;
    }
    GXFifo_Write(10);
}

void GXSetCopyClear(GXColor clearColor, u32 clearZ) {
    GX_LOG("GXSetCopyClear(%u,%u,%u,%u,0x%06X)", clearColor.r, clearColor.g, clearColor.b, clearColor.a,
           clearZ);
    GXState& s = GXState_Get();
    s.clearColor = clearColor;
    // Keeps the low 24 bits: 0x1FFFFFF is stored as 0xFFFFFF.
    s.clearZ = clearZ & 0xFFFFFF;
    GXFifo_Write(15);
}

void GXSetDispCopySrc(u16 left, u16 top, u16 wd, u16 ht) {
    GX_LOG("GXSetDispCopySrc(%u,%u,%u,%u)", left, top, wd, ht);
    GXState& s = GXState_Get();
    // Stored as given; GXCopyDisp fits the rectangle to the EFB when it copies.
    s.dispSrc[0] = left;
    s.dispSrc[1] = top;
    s.dispSrc[2] = wd;
    s.dispSrc[3] = ht;
    GXFifo_Write(10);
}

void GXSetDispCopyDst(u16 wd, u16 ht) {
    GX_LOG("GXSetDispCopyDst(%u,%u)", wd, ht);
    GXState& s = GXState_Get();
    // GXCopyDisp does not read this size: it works from the source rectangle and the vertical
    // scale.
    s.dispDstW = wd;
    s.dispDstH = ht;
    GXFifo_Write(5);
}

// Gives the factor for GXSetDispCopyYScale: 448 rows to 480 lines is about 1.0714. A zero height
// answers 1 and avoids the division.
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight) {
    if (efbHeight == 0) return 1.0f;
    f32 scale = (f32)xfbHeight / (f32)efbHeight;
    return scale;
}

u16 GXGetNumXfbLines(u16 efbHeight, f32 yScale) {
    // Rounds to nearest, so a product that float error leaves just under 480 still gives 480 and
    // not 479. The result is then held to 0 to 1024.
    f32 lines = std::floor((f32)efbHeight * yScale + 0.5f);
    return (u16)std::fmin(std::fmax(lines, 0.0f), 1024.0f);
}

u32 GXSetDispCopyYScale(f32 vscale) {
    GX_LOG("GXSetDispCopyYScale(%g)", vscale);
    GXState& s = GXState_Get();
    // Zero, negative and NaN scales all fail the comparison and become 1.
    s.yScale = vscale > 0 ? vscale : 1.0f;
    GXFifo_Write(5);
    // Uses the source height set so far, so GXSetDispCopySrc must come first for the count to be
    // right.
    return GXGetNumXfbLines(s.dispSrc[3], s.yScale);
}

void GXSetDispCopyGamma(GXGamma gamma) {
    GX_LOG("GXSetDispCopyGamma(%u)", (u32)gamma);
    GXState_Get().gamma = gamma;
}

// The anti-aliasing sample pattern and the vertical (deflicker) filter are kept but not applied.
void GXSetCopyFilter(u8 aa, const u8 samplePattern[12][2], u8 vf, const u8 vfilter[7]) {
    GX_LOG("GXSetCopyFilter(%u,%u)", aa ? 1 : 0, vf ? 1 : 0);
    GXState& s = GXState_Get();
    s.copyAA = aa;
    // A null table keeps the earlier one. The size is taken from the state's array because the
    // parameter is really a pointer.
    if (samplePattern) std::memcpy(s.samplePattern, samplePattern, sizeof s.samplePattern);
    s.copyVF = vf;
    if (vfilter) std::memcpy(s.vfilter, vfilter, sizeof s.vfilter);
    GXFifo_Write(25);
}

// Copies the source rectangle to the image for dest, then optionally clears it, and ends the
// frame. A null dest, an empty rectangle or zero lines returns early, without clearing, counting
// or ending the frame.
void GXCopyDisp(void* dest, u8 clear) {
    GX_LOG("GXCopyDisp(%u)", clear ? 1 : 0);
    GXFifo_Write(20);
    if (!dest || !GXGL_Ready()) return;
    GXState& s = GXState_Get();
    // The corner is limited first, so the subtractions for the size cannot wrap. A rectangle
    // starting 10 pixels from the right edge with width 20 is cut to 10.
    u32 left = std::min<u32>(s.dispSrc[0], kGXEfbWidth), top = std::min<u32>(s.dispSrc[1], kGXEfbHeight);
    u32 w = std::min<u32>(s.dispSrc[2], kGXEfbWidth - left),
        h = std::min<u32>(s.dispSrc[3], kGXEfbHeight - top);
    if (w == 0 || h == 0) return;
    u32 lines = GXGetNumXfbLines((u16)h, s.yScale);
    if (lines == 0) return;
    {
        GXSettled settled; // the copy's scene is its own
        const u32 k = GXHost_Scale();
        // Runs even when drawing is off, so the address is known to GXXfb_Find afterwards.
        Xfb* x = XfbFor(dest, w * k, lines * k);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (!GXGL_Drawing()) {
            // an undrawn frame shows nothing new
        } else if (lines == h && s.gamma == GX_GM_1_0 && !GXPixelFmt_HasAlpha(s.pixelFmt)) {
            // unscaled, no gamma, alpha already 255: the pixels as they are
            glBindFramebuffer(GL_READ_FRAMEBUFFER, GXGL_EfbFramebuffer());
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, x->fbo);
            glBlitFramebuffer((GLint)(left * k), (GLint)(top * k), (GLint)((left + w) * k), (GLint)((top + h) * k),
                              0, 0, (GLint)x->w, (GLint)x->h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        } else {
            CopyThroughShader(x, left, top, w, h, lines, s.gamma);
        }
        // Rises for an undrawn frame as well.
        ++x->version;
        GXGL_BindEfb();
    }
    // Must follow the copy, or the XFB would receive the clear colour. The EFB was bound again
    // just above, as the full clear requires.
    if (clear) GXEfb_Clear(left, top, w, h);
    // The copy changed GL state directly, so cached state can no longer be relied on.
    GXHost_InvalidateGLState();
    GXStats_CountCopy();
    GXFrames_End();
}

// Looks up without creating an entry, unlike XfbFor. On false, out is left untouched.
bool GXXfb_Find(const void* xfb, GXXfbView* out) {
    if (!sXfbs) return false;
    auto it = sXfbs->find(xfb);
    if (it == sXfbs->end() || !it->second.tex) return false;
    const Xfb& x = it->second;
    *out = {x.tex, x.fbo, x.w, x.h, x.version};
    return true;
}

// The rectangle is in EFB units but the result is in host pixels: at scale 2, a 4 by 4 request
// fills 8 by 8 pixels, 256 bytes.
bool GXHost_ReadEFB(u32 left, u32 top, u32 wd, u32 ht, std::vector<u8>* rgba) {
    if (!GXGL_Ready()) return false;
    GXFlush();
    const u32 k = GXHost_Scale();
    return ReadRect(GXGL_EfbFramebuffer(), kGXEfbWidth * k, kGXEfbHeight * k, left * k, top * k, wd * k, ht * k,
                    rgba);
}

// Reads the first host pixel of the EFB pixel's block. Zero is also the answer for a point outside
// or before GL is ready, so it cannot be told from a true depth of 0.
u32 GXHost_ReadEFBDepth(u32 x, u32 y) {
    if (!GXGL_Ready() || x >= kGXEfbWidth || y >= kGXEfbHeight) return 0;
    GLuint d = 0;
    GXSettled settled;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GXGL_EfbFramebuffer());
    const GLint k = (GLint)GXHost_Scale();
    glReadPixels((GLint)x * k, (GLint)y * k, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &d);
    GXGL_BindEfb();
    // GL spreads depth over all 32 bits; the shift brings it back to 24, so 1.0 reads as 0xFFFFFF.
    return d >> 8;
}

// The address must be the very one passed to GXCopyDisp. Width and height come back in host pixels
// and are written before the read.
bool GXHost_ReadXFB(const void* xfb, u32* wd, u32* ht, std::vector<u8>* rgba) {
    GXXfbView v;
    if (!GXGL_Ready() || !GXXfb_Find(xfb, &v)) return false;
    *wd = v.width;
    *ht = v.height;
    return ReadRect(v.fbo, v.width, v.height, 0, 0, v.width, v.height, rgba);
}
