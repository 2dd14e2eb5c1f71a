// The draw of a copy into a texture: one pass over the destination's texels writes the picture
// sampled as the destination's bytes decode (attachment 0) and the texels the copy reads, for a
// read-back into memory (attachment 1). Integer arithmetic throughout, so both match what the
// copy's encoding and the texture decoder give. A program per format and mode (halving, depth,
// opaque), so that the software renderer runs only the arithmetic the copy needs; divisions by 255
// are shifts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "host/gx/gx_enum.h"
#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/gx/gx_texture.h"
#include "host/gx/gx_xfb.h"

namespace {
struct Program {
    GLuint id = 0;
    GLint srcLoc = -1, sizeLoc = -1;
};
using Programs = std::map<u32, Program, std::less<u32>, HostAlloc<std::pair<const u32, Program>>>;
Programs* sPrograms;
GLuint sVao = 0;

const char kVs[] = "#version 330 core\n"
                   "void main() {\n"
                   "    vec2 p = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));\n"
                   "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
                   "}\n";

// uSrc: source rectangle (left, top, width, height) in EFB texels, top row first; uSize: texels
// copied (after the box filter); MODE: 1 halve, 2 depth, 4 opaque (no destination alpha); FORMAT:
// the destination format. Both defined ahead of this text.
const char kFs[] =
    "uniform sampler2D uColor;\n"
    "uniform sampler2D uDepth;\n"
    "uniform ivec4 uSrc;\n"
    "uniform ivec2 uSize;\n"
    "layout(location = 0) out vec4 oTex;\n"
    "layout(location = 1) out vec4 oRaw;\n"
    "uvec4 Texel(ivec2 p) {\n"
    "    ivec2 q = uSrc.xy + min(p, uSrc.zw - 1);\n"
    "    if ((MODE & 2) != 0) {\n"
    "        uint z = uint(texelFetch(uDepth, q, 0).r * 16777215.0 + 0.5);\n"
    "        return uvec4(z >> 16, (z >> 8) & 255u, z & 255u, 255u);\n"
    "    }\n"
    "    uvec4 c = uvec4(texelFetch(uColor, q, 0) * 255.0 + 0.5);\n"
    "    if ((MODE & 4) != 0) c.a = 255u;\n"
    "    return c;\n"
    "}\n"
    "uint X3(uint v) { return (v << 5) | (v << 2) | (v >> 1); }\n"
    "uint X4(uint v) { return v * 17u; }\n"
    "uint X5(uint v) { return (v << 3) | (v >> 2); }\n"
    "uint X6(uint v) { return (v << 2) | (v >> 4); }\n"
    "uint Q(uint v, uint m) { uint x = v * m + 127u; return (x + 1u + (x >> 8)) >> 8; }\n" // / 255
    "uint Luma(uvec4 p) { return min(((66u * p.r + 129u * p.g + 25u * p.b + 128u) >> 8) + 16u, 255u); }\n"
    "uvec4 I(uint v) { return uvec4(v); }\n"
    "uvec4 IA(uint i, uint a) { return uvec4(i, i, i, a); }\n"
    // the texel as the destination's bytes decode
    "uvec4 Decoded(uvec4 p) {\n"
    "    switch (FORMAT) {\n"
    "    case 0x0: return I(X4(Luma(p) >> 4));\n"                    // I4
    "    case 0x20: case 0x30: return I(X4(p.r >> 4));\n"            // R4, Z4
    "    case 0x1: return I(Luma(p));\n"                             // I8
    "    case 0x2: return IA(X4(Luma(p) >> 4), X4(p.a >> 4));\n"     // IA4
    "    case 0x22: return IA(X4(p.r >> 4), X4(p.a >> 4));\n"        // RA4
    "    case 0x3: return IA(Luma(p), p.a);\n"                       // IA8
    "    case 0x23: return IA(p.r, p.a);\n"                          // RA8
    "    case 0x2B: case 0x13: return IA(p.g, p.r);\n"               // RG8, Z16
    "    case 0x2C: case 0x3C: return IA(p.b, p.g);\n"               // GB8, Z16L
    "    case 0x27: return I(p.a);\n"                                // A8
    "    case 0x28: case 0x11: return I(p.r);\n"                     // R8, Z8
    "    case 0x29: case 0x39: return I(p.g);\n"                     // G8, Z8M
    "    case 0x2A: case 0x3A: return I(p.b);\n"                     // B8, Z8L
    "    case 0x4: return uvec4(X5(Q(p.r, 31u)), X6(Q(p.g, 63u)), X5(Q(p.b, 31u)), 255u);\n" // RGB565
    "    case 0x5:\n"                                                                        // RGB5A3
    "        if (p.a == 255u) return uvec4(X5(Q(p.r, 31u)), X5(Q(p.g, 31u)), X5(Q(p.b, 31u)), 255u);\n"
    "        return uvec4(X4(Q(p.r, 15u)), X4(Q(p.g, 15u)), X4(Q(p.b, 15u)), X3(Q(p.a, 7u)));\n"
    "    default: return p;\n"                                                               // RGBA8, Z24X8
    "    }\n"
    "}\n"
    "void main() {\n"
    "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
    "    if (p.x >= uSize.x || p.y >= uSize.y) {\n"
    // past the texels copied the destination's bytes are zero
    "        oRaw = vec4(0.0);\n"
    "        oTex = FORMAT == 0x4 ? vec4(0.0, 0.0, 0.0, 1.0) : vec4(0.0);\n"
    "        return;\n"
    "    }\n"
    "    uvec4 c;\n"
    "    if ((MODE & 1) != 0) {\n"
    "        c = (Texel(2 * p) + Texel(2 * p + ivec2(1, 0)) + Texel(2 * p + ivec2(0, 1)) + Texel(2 * p + 1) + 2u) >> 2;\n"
    "    } else {\n"
    "        c = Texel(p);\n"
    "    }\n"
    "    oRaw = vec4(c) / 255.0;\n"
    "    oTex = vec4(Decoded(c)) / 255.0;\n"
    "}\n";

const Program& ProgramFor(u32 format, u32 mode) {
    if (!sPrograms) sPrograms = new (std::malloc(sizeof(Programs))) Programs();
    Program& p = (*sPrograms)[format << 4 | mode];
    if (p.id) return p;
    char head[96];
    std::snprintf(head, sizeof head, "#version 330 core\n#define FORMAT %u\n#define MODE %u\n", format, mode);
    HostVector<char> fs(head, head + std::strlen(head));
    fs.insert(fs.end(), kFs, kFs + sizeof kFs); // with its terminator
    p.id = GXShader_Link("texture copy", kVs, fs.data());
    p.srcLoc = glGetUniformLocation(p.id, "uSrc");
    p.sizeLoc = glGetUniformLocation(p.id, "uSize");
    glUseProgram(p.id);
    glUniform1i(glGetUniformLocation(p.id, "uColor"), 0);
    glUniform1i(glGetUniformLocation(p.id, "uDepth"), 1);
    if (!sVao) glGenVertexArrays(1, &sVao);
    return p;
}
// Both attachments, or tex alone.
void SetDrawBuffers(bool raw) {
    const GLenum bufs[2] = {GL_COLOR_ATTACHMENT0, raw ? (GLenum)GL_COLOR_ATTACHMENT1 : (GLenum)GL_NONE};
    glDrawBuffers(2, bufs);
}

// A copy that fills its whole destination with the EFB's texels unchanged.
bool IsPlainCopy(const GXCopyTarget& t, u32 w, u32 h, bool halve, bool depth) {
    return t.format == GX_TF_RGBA8 && !halve && !depth && t.w == w && t.h == h && t.dw == w && t.dh == h;
}
} // namespace

bool GXCopy_TexHoldsRaw(u32 format) {
    switch (format) {
    case GX_CTF_A8:
    case GX_CTF_R8:
    case GX_CTF_G8:
    case GX_CTF_B8:
    case GX_TF_Z8:
    case GX_CTF_Z8M:
    case GX_CTF_Z8L:
        return true;
    default:
        return false;
    }
}

void GXCopy_Draw(GXCopyTarget& t, u32 left, u32 top, u32 w, u32 h, bool halve, bool depth, bool opaque) {
    GXSettled settled; // the copy's scene is its own
    const u32 k = GXHost_Scale();
    t.rawInTex = IsPlainCopy(t, w, h, halve, depth);
    if (t.rawInTex) {
        // RGBA8 texels are the EFB's own (its alpha reads 255 without destination alpha): the
        // texture takes the pixels as they are, a row copy instead of a pass of the program, and
        // a read-back reads them from it
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GXGL_EfbFramebuffer());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
        SetDrawBuffers(false);
        glBlitFramebuffer((GLint)(left * k), (GLint)(top * k), (GLint)((left + w) * k), (GLint)((top + h) * k), 0, 0,
                          (GLint)(w * k), (GLint)(h * k), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        GXState_Get().dirty |= kGXDirtyScissor | kGXDirtyMask;
        GXGL_BindEfb();
        return;
    }
    const u32 mode = (halve ? 1 : 0) | (depth ? 2 : 0) | (opaque ? 4 : 0);
    const Program& p = ProgramFor(t.format, mode);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    // a pass of the shadow map's depth copy writes half the bytes
    SetDrawBuffers(!GXCopy_TexHoldsRaw(t.format));
    glViewport(0, 0, (GLsizei)(t.dw * k), (GLsizei)(t.dh * k));
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(p.id);
    GXHost_InvalidateGLState();
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, GXGL_EfbDepthTexture());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, GXGL_EfbColorTexture());
    glUniform4i(p.srcLoc, (GLint)(left * k), (GLint)(top * k), (GLint)(w * k), (GLint)(h * k));
    glUniform2i(p.sizeLoc, (GLint)(t.w * k), (GLint)(t.h * k));
    glBindVertexArray(sVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    GXGL_BindEfb();
}
