// Light objects: position, direction, colour and the angle and distance attenuation
// coefficients, loaded into the eight hardware lights. The direction is kept as the hardware
// keeps it: pointing back toward the light (the negated direction of GXInitLightDir), or the
// half-angle vector of a specular light.
#include <cmath>
#include <cstring>

#include "host/gx/gx_internal.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

namespace {
// A specular light is placed this far away along its direction.
constexpr f32 kSpecularDistance = 1.0e18f;
constexpr f32 kPi = 3.14159265358979f;
} // namespace

void GXInitLightPos(GXLightObj* lt, f32 x, f32 y, f32 z) {
    GX_LOG("GXInitLightPos(%g,%g,%g)", x, y, z);
    lt->pos[0] = x, lt->pos[1] = y, lt->pos[2] = z;
}

void GXInitLightDir(GXLightObj* lt, f32 nx, f32 ny, f32 nz) {
    GX_LOG("GXInitLightDir(%g,%g,%g)", nx, ny, nz);
    lt->dir[0] = -nx, lt->dir[1] = -ny, lt->dir[2] = -nz;
}

void GXInitLightColor(GXLightObj* lt, GXColor color) {
    GX_LOG("GXInitLightColor(%u,%u,%u,%u)", color.r, color.g, color.b, color.a);
    lt->color = color;
}

void GXInitLightAttn(GXLightObj* lt, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2) {
    GX_LOG("GXInitLightAttn(%g,%g,%g,%g,%g,%g)", a0, a1, a2, k0, k1, k2);
    GXInitLightAttnA(lt, a0, a1, a2);
    GXInitLightAttnK(lt, k0, k1, k2);
}

void GXInitLightAttnA(GXLightObj* lt, f32 a0, f32 a1, f32 a2) {
    lt->a[0] = a0, lt->a[1] = a1, lt->a[2] = a2;
}

void GXInitLightAttnK(GXLightObj* lt, f32 k0, f32 k1, f32 k2) {
    lt->k[0] = k0, lt->k[1] = k1, lt->k[2] = k2;
}

// Angle attenuation of a spot light with the cut-off angle in degrees (0 < cutoff <= 90).
void GXInitLightSpot(GXLightObj* lt, f32 cutoff, GXSpotFn spotFn) {
    GX_LOG("GXInitLightSpot(%g,%u)", cutoff, (u32)spotFn);
    if (cutoff <= 0 || cutoff > 90) spotFn = GX_SP_OFF;
    f32 cr = std::cos(cutoff * kPi / 180.0f);
    f32 a0 = 1, a1 = 0, a2 = 0;
    f32 d = (1 - cr) * (1 - cr);
    switch (spotFn) {
    case GX_SP_FLAT:
        a0 = -1000 * cr, a1 = 1000, a2 = 0;
        break;
    case GX_SP_COS:
        a0 = -cr / (1 - cr), a1 = 1 / (1 - cr), a2 = 0;
        break;
    case GX_SP_COS2:
        a0 = 0, a1 = -cr / (1 - cr), a2 = 1 / (1 - cr);
        break;
    case GX_SP_SHARP:
        a0 = cr * (cr - 2) / d, a1 = 2 / d, a2 = -1 / d;
        break;
    case GX_SP_RING1:
        a0 = -4 * cr / d, a1 = 4 * (1 + cr) / d, a2 = -4 / d;
        break;
    case GX_SP_RING2:
        a0 = 1 - 2 * cr * cr / d, a1 = 4 * cr / d, a2 = -2 / d;
        break;
    default:
        break;
    }
    GXInitLightAttnA(lt, a0, a1, a2);
}

// Distance attenuation reaching refBrightness (0 < b < 1) at refDistance.
void GXInitLightDistAttn(GXLightObj* lt, f32 refDistance, f32 refBrightness, GXDistAttnFn distFn) {
    GX_LOG("GXInitLightDistAttn(%g,%g,%u)", refDistance, refBrightness, (u32)distFn);
    if (refDistance < 0 || refBrightness <= 0 || refBrightness >= 1) distFn = GX_DA_OFF;
    f32 k0 = 1, k1 = 0, k2 = 0;
    f32 q = (1 - refBrightness) / refBrightness;
    switch (distFn) {
    case GX_DA_GENTLE:
        k1 = q / refDistance;
        break;
    case GX_DA_MEDIUM:
        k1 = 0.5f * q / refDistance, k2 = 0.5f * q / (refDistance * refDistance);
        break;
    case GX_DA_STEEP:
        k2 = q / (refDistance * refDistance);
        break;
    default:
        break;
    }
    GXInitLightAttnK(lt, k0, k1, k2);
}

// n is the direction the light travels; the viewer looks down -z, so the half-angle vector lies
// between -n and +z.
void GXInitSpecularDir(GXLightObj* lt, f32 nx, f32 ny, f32 nz) {
    GX_LOG("GXInitSpecularDir(%g,%g,%g)", nx, ny, nz);
    f32 hx = -nx, hy = -ny, hz = 1.0f - nz;
    f32 mag = std::sqrt(hx * hx + hy * hy + hz * hz);
    f32 inv = mag > 0 ? 1.0f / mag : 0.0f;
    lt->dir[0] = hx * inv, lt->dir[1] = hy * inv, lt->dir[2] = hz * inv;
    lt->pos[0] = -nx * kSpecularDistance, lt->pos[1] = -ny * kSpecularDistance;
    lt->pos[2] = -nz * kSpecularDistance;
}

void GXInitSpecularDirHA(GXLightObj* lt, f32 nx, f32 ny, f32 nz, f32 hx, f32 hy, f32 hz) {
    lt->dir[0] = hx, lt->dir[1] = hy, lt->dir[2] = hz;
    lt->pos[0] = -nx * kSpecularDistance, lt->pos[1] = -ny * kSpecularDistance;
    lt->pos[2] = -nz * kSpecularDistance;
}

void GXGetLightPos(const GXLightObj* lt, f32* x, f32* y, f32* z) {
    *x = lt->pos[0], *y = lt->pos[1], *z = lt->pos[2];
}

void GXGetLightColor(const GXLightObj* lt, GXColor* color) {
    *color = lt->color;
}

// The light number is a mask with one bit (GX_LIGHT0 .. GX_LIGHT7).
void GXLoadLightObjImm(const GXLightObj* lt, GXLightID light) {
    GX_LOG("GXLoadLightObjImm(0x%02X)", (u32)light);
    u32 m = (u32)light & 0xff;
    if (m == 0 || (m & (m - 1)) != 0) {
        OSReport("GXLoadLightObjImm: 0x%X names no single light\n", (u32)light);
        return;
    }
    u32 i = (u32)__builtin_ctz(m);
    GXState& s = GXState_Get();
    s.lights[i] = *lt;
    s.dirty |= kGXDirtyLights;
    GXFifo_Write(69);
}
