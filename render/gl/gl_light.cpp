/*
 * Keeps the light objects, masks and base colours in __gl and passes changes on to GX. Position
 * and colour calls edit a light object and load it at once, while attenuation values wait in
 * shared state until a positional light is next placed. Directions and positions are transformed
 * with the matrices current at the call, so the camera has to be set first. Diffuse lights act
 * through lightMask; specular lights have their own mask and use the alpha channel.
 */
#include "render/gl/gl_light.h"

#include "core/vector.h"
#include "host/gx/gx.h"
#include "host/mtx/mtx.h"
#include "host/os/os.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"

// Numerator of the distance falloff n / (k0 + k1 * d + k2 * d * d). With n = 1, k0 = 1, k1 = 0, k2
// = 0.01 and d = 10 the light arrives at half strength.
float s_fAttenuationNumerator = 1.0f;

namespace {
bool ValidLight(unsigned long i, const char* fn) {
    if (i < kGLLights) return true;
    OSReport("%s: no light %lu (0..7)\n", fn, i);
    return false;
}

void Load(u32 i) {
    // GX names a light by its bit, so light 3 is loaded as 8.
    GXLoadLightObjImm(&__gl.lights[i], (GXLightID)(1u << i));
}

// 100000 units from the eye along the eye-space image of a world direction.
void DirectionalPosition(u32 i, f32 x, f32 y, f32 z) {
    // The inverse transpose is derived from the model view, so both updates come before it is
    // read, in this order. The direction is not normalised: the distance holds for unit vectors.
    _glMatrix_UpdateModelViewMtx();
    _glMatrix_UpdateModelViewInv();
    Vec d{x, y, z}, e;
    PSMTXMultVec(__gl.modelViewInvXpose, &d, &e);
    GXInitLightPos(&__gl.lights[i], e.x * kDirectionalLightDistance, e.y * kDirectionalLightDistance,
                   e.z * kDirectionalLightDistance);
}
} // namespace

void glLightfv(unsigned long light, unsigned long pname, const float* p) {
    if (!ValidLight(light, "glLightfv")) return;
    u32 i = (u32)light;
    GXLightObj* lt = &__gl.lights[i];
    switch (pname) {
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
        // Shared by the lights, whatever number was passed, and read when a position with non-zero
        // p[3] is set; set it before the position.
        __gl.attenuation[pname - GL_CONSTANT_ATTENUATION] = p[0];
        break;
    case GL_LIGHT_POSITION:
        if (p[3] != 0.0f) {
            Vec w{p[0], p[1], p[2]}, e;
            PSMTX44MultVec(__gl.normal->Top(), &w, &e);
            GXInitLightPos(lt, e.x, e.y, e.z);
            GXInitLightAttn(lt, s_fAttenuationNumerator, 0.0f, 0.0f, __gl.attenuation[0], __gl.attenuation[1],
                            __gl.attenuation[2]);
        } else {
            DirectionalPosition(i, p[0], p[1], p[2]);
        }
        Load(i);
        break;
    case GL_LIGHT_COLOR:
        GXInitLightColor(lt, GXColor{GL_ByteOf(255.0f * p[0]), GL_ByteOf(255.0f * p[1]),
                                     GL_ByteOf(255.0f * p[2]), GL_ByteOf(255.0f * p[3])});
        Load(i);
        break;
    default:
        break;
    }
}

void glLightModelfv(unsigned long, const float* p) {
    __gl.ambient = GXColor{GL_ByteOf(255.0f * p[0]), GL_ByteOf(255.0f * p[1]), GL_ByteOf(255.0f * p[2]),
                           GL_ByteOf(255.0f * p[3])};
    GXSetChanAmbColor(GX_COLOR0A0, __gl.ambient);
}

void glLightModeli(unsigned long, int) {}

void glMaterialfv(unsigned long, unsigned long pname, const float* p) {
    if (pname == GL_MATERIAL_AMBIENT) {
        // Scales the global ambient without storing the product, so repeated calls do not
        // compound: red 128 with 0.5 gives 64 each time. A later glLightModelfv replaces the
        // result.
        const GXColor& a = __gl.ambient;
        GXSetChanAmbColor(GX_COLOR0,
                          GXColor{GL_ByteOf(a.r * p[0]), GL_ByteOf(a.g * p[1]), GL_ByteOf(a.b * p[2]), a.a});
    } else if (pname == GL_MATERIAL_DIFFUSE) {
        __gl.materialColor = GXColor{GL_ByteOf(255.0f * p[0]), GL_ByteOf(255.0f * p[1]),
                                     GL_ByteOf(255.0f * p[2]), GL_ByteOf(255.0f * p[3])};
        GXSetChanMatColor(GX_COLOR0, __gl.materialColor);
    }
}

void wiiglEnableLight(unsigned long i) {
    // The guard keeps the shift within the mask's 32 bits.
    if (i < 32) __gl.lightMask |= 1u << i;
    glState_DirtyStateParams(GL_LIGHTING);
}

void wiiglDisableLight(unsigned long i) {
    if (i < 32) __gl.lightMask &= ~(1u << i);
    glState_DirtyStateParams(GL_LIGHTING);
}

void wiiglSetAttenuationNumerator(float n) {
    s_fAttenuationNumerator = n;
}

void wiiglSetupSpecularLight(unsigned long light, float intensity, float* dir) {
    if (!ValidLight(light, "wiiglSetupSpecularLight")) return;
    u32 i = (u32)light;
    _glMatrix_UpdateModelViewMtx();
    _glMatrix_UpdateModelViewInv();
    Vec w{dir[0], dir[1], dir[2]};
    V_t d;
    PSMTXMultVec(__gl.modelViewInvXpose, &w, &d);
    V_Norm(&d);
    // No ambient and a white material leave the alpha channel carrying the specular light alone.
    GXSetChanAmbColor(GX_ALPHA0, GXColor{0, 0, 0, 0});
    GXSetChanMatColor(GX_ALPHA0, GXColor{0xFF, 0xFF, 0xFF, 0xFF});
    GXLightObj* lt = &__gl.lights[i];
    GXInitSpecularDir(lt, d.x, d.y, d.z);
    // These are the terms ENABLE_SPECULAR computes for shininess 128: half is 64 and 1 - half is
    // -63.
    GXInitLightAttn(lt, 0.0f, 0.0f, 1.0f, 64.0f, 0.0f, -63.0f);
    u8 c = GL_ByteOf(255.0f * intensity);
    GXInitLightColor(lt, GXColor{c, c, c, c});
    __gl.specularMask |= 1u << i;
    Load(i);
    glState_DirtyStateParams(GL_LIGHTING);
}

void wiiglClearSpecularMask() {
    __gl.specularMask = 0;
}

// Uses the mask as it stands, so lights set up later need another call. The falloff is x * x /
// (half + (1 - half) * x * x): for shininess 32 it is 1 at x = 1 and about 0.21 at x = 0.9.
void ENABLE_SPECULAR(unsigned char shininess) {
    GXSetChanCtrl(GX_ALPHA0, 1, GX_SRC_REG, GX_SRC_REG, __gl.specularMask, GX_DF_NONE, GX_AF_SPEC);
    f32 half = shininess / 2.0f;
    for (u32 i = 0; i < kGLLights; ++i) {
        if (!(__gl.specularMask & (1u << i))) continue;
        GXInitLightAttn(&__gl.lights[i], 0.0f, 0.0f, 1.0f, half, 0.0f, 1.0f - half);
        Load(i);
    }
}

void DISABLE_SPECULAR() {
    // With lighting off and the vertex as source, vertex alpha passes through again.
    GXSetChanCtrl(GX_ALPHA0, 0, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
}

void _glLighting_Init() {
    __gl.lightMask = 0;
    __gl.specularMask = 0;
    for (u32 i = 0; i < kGLLights; ++i) {
        DirectionalPosition(i, 0.0f, 0.0f, 1.0f);
        Load(i);
        // Black, so a light enabled before it is given a colour adds nothing.
        GXInitLightColor(&__gl.lights[i], GXColor{0, 0, 0, 0xFF});
        Load(i);
    }
    GXSetChanAmbColor(GX_COLOR0A0, __gl.ambient);
}

void _glMaterial_Init() {
    __gl.materialColor = GXColor{0xFF, 0xFF, 0xFF, 0xFF};
    __gl.materialFlag = 0;
    GXSetChanMatColor(GX_COLOR0A0, __gl.materialColor);
}
