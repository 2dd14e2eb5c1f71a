// Generated GLSL programs for the GX pipeline, cached by a key of the state that shapes the
// code. The key's words are laid out so that the texture environment (stages, texture
// coordinate generation, lighting) can add its own words later; values that only feed
// arithmetic are uniforms.
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "host/gx/gx_internal.h"
#include "host/os/os.h"

namespace {
struct Key {
    // word 0: vertex content; word 1: colour channel 0; word 2: alpha compare; word 3: fog.
    u32 w[4];
    bool operator==(const Key& o) const { return std::memcmp(w, o.w, sizeof w) == 0; }
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        u64 h = 1469598103934665603ull;
        for (u32 v : k.w)
            h = (h ^ v) * 1099511628211ull;
        return (size_t)h;
    }
};

struct Uniforms {
    GLint xf, nrm, proj, zso, pointSize, mat, amb, alphaRef, fog, fogColor;
};
} // namespace

struct GXProgram {
    GLuint program;
    Uniforms u;
    u32 xfVersion;
};

namespace {
std::unordered_map<Key, GXProgram*, KeyHash>* sCache;
GXProgram* sCurrent = nullptr;
u32 sXfVersion = 1;
u32 sBuilt = 0;

Key MakeKey(const GXState& s, const GXVertexInfo& info) {
    Key k{};
    k.w[0] = (info.hasNrm ? 1u : 0u) | (info.hasClr[0] ? 2u : 0u) | (info.hasClr[1] ? 4u : 0u) |
             (u32)info.texMask << 8;
    const GXChanCtrl& c = s.chan[0];
    const GXChanCtrl& a = s.chan[2];
    k.w[1] = (c.enable ? 1u : 0u) | c.ambSrc << 1 | c.matSrc << 2 | (a.enable ? 8u : 0u) | a.ambSrc << 4 |
             a.matSrc << 5;
    k.w[2] = s.alphaComp0 | s.alphaComp1 << 3 | s.alphaOp << 6;
    k.w[3] = s.fogType;
    return k;
}

const char* CompareExpr(u32 comp) {
    static const char* kExpr[8] = {"false", "a < R", "a == R", "a <= R", "a > R", "a != R", "a >= R", "true"};
    return kExpr[comp & 7];
}

std::string AlphaTest(const char* r, u32 comp) {
    std::string e = CompareExpr(comp);
    size_t p = e.find('R');
    if (p != std::string::npos) e.replace(p, 1, r);
    return "(" + e + ")";
}

std::string VertexSource(const Key& k) {
    bool hasClr0 = (k.w[0] & 2) != 0;
    auto chanPart = [&](bool alpha) {
        u32 bits = alpha ? k.w[1] >> 3 : k.w[1];
        bool enable = bits & 1, ambVtx = bits & 2, matVtx = bits & 4;
        std::string vtx = hasClr0 ? "aClr0" : "vec4(1.0)";
        std::string mat = matVtx ? vtx : "uMat";
        if (!enable) return mat;
        // lit channel without lights: material x ambient (the lights add here later)
        std::string amb = ambVtx ? vtx : "uAmb";
        return "(" + mat + ") * clamp(" + amb + ", 0.0, 1.0)";
    };
    std::string s =
        "#version 330 core\n"
        "layout(location = 0) in vec3 aPos;\n"
        "layout(location = 1) in vec3 aNrm;\n"
        "layout(location = 2) in vec4 aClr0;\n"
        "layout(location = 3) in vec4 aClr1;\n"
        "layout(location = 4) in float aPnMtx;\n"
        "uniform vec4 uXF[64];\n"
        "uniform vec3 uNrm[30];\n"
        "uniform mat4 uProj;\n"
        "uniform vec2 uZScaleOffset;\n"
        "uniform float uPointSize;\n"
        "uniform vec4 uMat;\n"
        "uniform vec4 uAmb;\n"
        "out vec4 vColor0;\n"
        "noperspective out float vDepth;\n"
        "void main() {\n"
        "    int m = int(aPnMtx + 0.5);\n"
        "    vec4 p = vec4(aPos, 1.0);\n"
        "    vec4 eye = vec4(dot(uXF[m], p), dot(uXF[m + 1], p), dot(uXF[m + 2], p), 1.0);\n"
        "    vec4 c = uProj * eye;\n"
        "    vDepth = c.z / c.w + 1.0;\n"
        // GX clip depth runs from -w (near) to 0 (far); GL's from -w to w. The EFB is stored
        // top row first, so y is mirrored here and once more when the frame is shown.
        "    float zs = uZScaleOffset.x, zo = uZScaleOffset.y;\n"
        "    gl_Position = vec4(c.x, -c.y, 2.0 * zs * c.z + (2.0 * zs + 2.0 * zo - 1.0) * c.w, c.w);\n"
        "    gl_PointSize = uPointSize;\n"
        "    vec4 colour = " +
        chanPart(false) +
        ";\n"
        "    vec4 alpha = " +
        chanPart(true) +
        ";\n"
        "    vColor0 = vec4(colour.rgb, alpha.a);\n"
        "}\n";
    return s;
}

std::string FragmentSource(const Key& k) {
    u32 comp0 = k.w[2] & 7, comp1 = k.w[2] >> 3 & 7, op = k.w[2] >> 6 & 3;
    u32 fog = k.w[3];
    std::string s = "#version 330 core\n"
                    "in vec4 vColor0;\n"
                    "noperspective in float vDepth;\n"
                    "uniform ivec2 uAlphaRef;\n"
                    "uniform vec4 uFog;\n"
                    "uniform vec3 uFogColor;\n"
                    "out vec4 oColor;\n"
                    "void main() {\n"
                    "    vec4 ras = clamp(vColor0, 0.0, 1.0);\n"
                    // texture environment: one stage passing the rasterised colour
                    "    vec4 prev = ras;\n";
    bool always = (comp0 == GX_ALWAYS && comp1 == GX_ALWAYS && (op == GX_AOP_AND || op == GX_AOP_OR)) ||
                  (op == GX_AOP_OR && (comp0 == GX_ALWAYS || comp1 == GX_ALWAYS));
    if (!always) {
        std::string r0 = AlphaTest("uAlphaRef.x", comp0), r1 = AlphaTest("uAlphaRef.y", comp1);
        static const char* kOps[4] = {" && ", " || ", " != ", " == "};
        s += "    int a = int(floor(prev.a * 255.0 + 0.5));\n";
        s += "    if (!(" + r0 + kOps[op] + r1 + ")) discard;\n";
    }
    if ((fog & 7) >= 2) {
        bool ortho = (fog & 8) != 0;
        s += ortho ? "    float f = uFog.x * vDepth - uFog.z;\n"
                   : "    float f = uFog.x / (uFog.y - vDepth) - uFog.z;\n";
        s += "    f = clamp(f, 0.0, 1.0);\n";
        switch (fog & 7) {
        case 4:
            s += "    f = 1.0 - exp2(-8.0 * f);\n";
            break;
        case 5:
            s += "    f = 1.0 - exp2(-8.0 * f * f);\n";
            break;
        case 6:
            s += "    f = exp2(-8.0 * (1.0 - f));\n";
            break;
        case 7:
            s += "    f = exp2(-8.0 * (1.0 - f) * (1.0 - f));\n";
            break;
        default:
            break;
        }
        s += "    prev.rgb = mix(prev.rgb, uFogColor, f);\n";
    }
    s += "    oColor = prev;\n}\n";
    return s;
}

GLuint Compile(GLenum type, const std::string& src) {
    GLuint sh = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(sh, 1, &p, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(sh, sizeof log, nullptr, log);
        OSPanic("gx_shader.cpp", __LINE__, "GX: generated shader does not compile:\n%s\n%s", log,
                src.c_str());
    }
    return sh;
}

GXProgram* Build(const Key& k) {
    GLuint vs = Compile(GL_VERTEX_SHADER, VertexSource(k));
    GLuint fs = Compile(GL_FRAGMENT_SHADER, FragmentSource(k));
    GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(prog, sizeof log, nullptr, log);
        OSPanic("gx_shader.cpp", __LINE__, "GX: generated program does not link:\n%s", log);
    }
    GXProgram* p = new GXProgram{};
    p->program = prog;
    Uniforms& u = p->u;
    u.xf = glGetUniformLocation(prog, "uXF");
    u.nrm = glGetUniformLocation(prog, "uNrm");
    u.proj = glGetUniformLocation(prog, "uProj");
    u.zso = glGetUniformLocation(prog, "uZScaleOffset");
    u.pointSize = glGetUniformLocation(prog, "uPointSize");
    u.mat = glGetUniformLocation(prog, "uMat");
    u.amb = glGetUniformLocation(prog, "uAmb");
    u.alphaRef = glGetUniformLocation(prog, "uAlphaRef");
    u.fog = glGetUniformLocation(prog, "uFog");
    u.fogColor = glGetUniformLocation(prog, "uFogColor");
    ++sBuilt;
    return p;
}

void Color4(GLint loc, GXColor c) {
    if (loc >= 0) glUniform4f(loc, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}
} // namespace

void GXShader_MatricesChanged() {
    ++sXfVersion;
}

GXProgram* GXShader_Get(const GXState& s, const GXVertexInfo& info) {
    if (!sCache) sCache = new std::unordered_map<Key, GXProgram*, KeyHash>();
    Key k = MakeKey(s, info);
    auto it = sCache->find(k);
    if (it != sCache->end()) return it->second;
    GXProgram* p = Build(k);
    sCache->emplace(k, p);
    return p;
}

u32 GXShader_ProgramCount() {
    return sBuilt;
}

void GXShader_Use(GXProgram* p, const GXState& s) {
    if (sCurrent != p) {
        glUseProgram(p->program);
        sCurrent = p;
    }
    const Uniforms& u = p->u;
    if (p->xfVersion != sXfVersion) {
        glUniform4fv(u.xf, 64, &s.xf[0][0]);
        glUniform3fv(u.nrm, 30, &s.nrm[0][0]);
        p->xfVersion = sXfVersion;
    }
    const f32* q = s.proj;
    // column-major for GL
    f32 m[16] = {0};
    if (s.projType == GX_ORTHOGRAPHIC) {
        m[0] = q[0], m[12] = q[1], m[5] = q[2], m[13] = q[3], m[10] = q[4], m[14] = q[5], m[15] = 1;
    } else {
        m[0] = q[0], m[8] = q[1], m[5] = q[2], m[9] = q[3], m[10] = q[4], m[14] = q[5], m[11] = -1;
    }
    glUniformMatrix4fv(u.proj, 1, GL_FALSE, m);
    glUniform2f(u.zso, s.zScale, s.zOffset);
    glUniform1f(u.pointSize, std::fmax(1.0f, s.pointSize / 6.0f));
    Color4(u.mat, s.matColor[0]);
    Color4(u.amb, s.ambColor[0]);
    if (u.alphaRef >= 0) glUniform2i(u.alphaRef, s.alphaRef0, s.alphaRef1);
    if (u.fog >= 0) {
        f32 n = s.fogNear, f = s.fogFar, st = s.fogStart, en = s.fogEnd;
        f32 range = en - st != 0 ? en - st : 1e-6f;
        f32 depth = f - n != 0 ? f - n : 1e-6f;
        if (s.fogType & 8)
            glUniform4f(u.fog, depth / range, 0, (st - n) / range, 0);
        else
            glUniform4f(u.fog, f * n / (depth * range), f / depth, st / range, 0);
        glUniform3f(u.fogColor, s.fogColor.r / 255.0f, s.fogColor.g / 255.0f, s.fogColor.b / 255.0f);
    }
}

void GXShader_Forget() {
    sCurrent = nullptr;
}
