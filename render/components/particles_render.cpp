// Drawing the particles of an emitter and answering where they are.
#include <cmath>

#include "core/components/component_container.h"
#include "core/geometry.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "host/gx/gx_enum.h"
#include "render/camera_manager.h"
#include "render/components/particles_component.h"
#include "render/gl/gl_effect.h"
#include "render/gl/gl_heat.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"

namespace {

constexpr u32 kBlendNormal = Cinder::Crc32("normal");
constexpr u32 kBlendAdditive = Cinder::Crc32("additive");
constexpr u32 kBlendSubtractive = Cinder::Crc32("subtractive");
// The most corners one client-array draw takes (its vertex count is 16 bits).
constexpr int kCornersPerDraw = 65532;

// Channel 0 is the lowest byte, so with colours packed as 0xAABBGGRR, k runs red, green, blue,
// alpha.
float Channel(u32 c, int k) {
    return float((c >> (8 * k)) & 0xFF) / 255.0f;
}

// The clamp comes before the cast because converting a float outside the byte's range is
// undefined. Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
u8 Byte(float v) {
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    return u8(v * 255.0f + 0.5f);
}

} // namespace

// Slot i is born i / emitrate seconds into the cycle: at 10 a second, slot 3 is born at 0.3 and
// has age 0.7 at time 1.0. The division needs a rate above zero, so the callers here turn inert
// emitters away first.
float ParamParticlesComponent::Age(int i) const {
    float age = mvTime - float(i) / mParams.emitrate;
    // In a running ring past its first cycle, a negative age means the slot still flies from the
    // lap before. With a life of 2 and 10 a second, slot 12 at time 0.5 has -0.7 + 2 = 1.3. In the
    // first cycle or after a stop the age stays negative, which hides the slot.
    if ((mParams.flags & PARTICLES_CONTINUOUS) && !(mvState & (ST_STOPPED | ST_FIRST_CYCLE)) && age < 0)
        age += mvLife;
    return age;
}

// The age is written only for a live slot, so callers may read it only after a true answer.
bool ParamParticlesComponent::Shown(int i, float* age) const {
    if (!IsSlotLive(i)) return false;
    *age = Age(i);
    return *age >= 0.0f && *age <= mvLife;
}

V_t ParamParticlesComponent::Position(int i, float age) const {
    V_t p = StartVelocity(i);
    V_Scale(&p, age);
    // Start velocity times age plus half the acceleration times age squared: 4 and -2 at age 3
    // give 12 - 9 = 3. Nothing accumulates between frames, so the frame rate does not alter the
    // path.
    V_AddVK(&p, &p, &mParams.acceleration, 0.5f * age * age);
    // Only the 32-byte particle stores a start position; the 16-byte one starts at the origin.
    if (mvState & ST_PARTICLE32) {
        const V_t s = StartPosition(i);
        V_AddV(&p, &p, &s);
    }
    return p;
}

int ParamParticlesComponent::GetParticlePositionList(V_t* out, int n) const {
    if (!out || n <= 0 || !mpBuffer || mbInert) return 0;
    int written = 0;
    // The life is cut into n equal bands and the first live slot found in each is taken. With a
    // life of 2 and n = 4, the second band holds ages above 0.5 up to 1.0. An age of exactly 0
    // falls in no band.
    const float band = mvLife / float(n);
    for (int j = 0; j < n; ++j) {
        const float lo = float(j) * band, hi = float(j + 1) * band;
        for (int i = 0; i < mParams.max; ++i) {
            if (!IsSlotLive(i)) continue;
            const float age = Age(i);
            if (age > lo && age <= hi) {
                // Empty bands leave no gap in the output, so entry j need not belong to band j.
                out[written++] = Position(i, age);
                break;
            }
        }
    }
    return written;
}

int ParamParticlesComponent::Render(int pass) {
    if (!(mvState & ST_STARTED) || mbInert) return 0;
    // Pass 0 draws at once, without a frustum test. Other passes only test the bounding sphere and
    // queue a callback holding this object's address, so the emitter must still exist when that
    // callback runs.
    if (!pass) {
        RenderInternal();
        return 1;
    }
    if (!CameraManager::GetCurrentViewport()) return 0;
    Sphere s;
    s.centre = mvEmitterPos;
    s.radius = mvRadius + mvMotion;
    const int r = Frustum_x_Sphere(CameraManager::GetScreenFrustum(), &s);
    if (r == 1 || r == 2) {
        u32 sub = 0;
        if (mParams.flags & PARTICLES_FINISHMOVEONLY) sub |= 2;
        if (mParams.flags & PARTICLES_EXCLUSIVEVISIBLE) sub |= 4;
        RenderObj_AddCB(9, sub, RenderCB, this, &mvEmitterPos, mParams.zoffset);
    }
    return r;
}

void ParamParticlesComponent::RenderCB(void* self) {
    static_cast<ParamParticlesComponent*>(self)->RenderInternal();
}

// Each shown particle takes four corners, packed without gaps for hidden slots. The three arrays
// must therefore have room for 4 * max corners, at 3 floats, 4 bytes and 2 floats a corner.
int ParamParticlesComponent::MakeCorners() {
    if (!mpBuffer || mbInert || !CameraManager::GetCurrentViewport()) return 0;

    // The axes every quad of the emitter shares.
    Mtx_t base;
    if ((mParams.flags & PARTICLES_BILLBOARD) || !mpContainer)
        base = *CameraManager::GetCamToWorldMtx();
    else
        base = *mpContainer->GetCompMtx();
    // The spin is the first factor, so it turns the quad in its own plane before the camera or
    // container orients it.
    if (mvState & ST_ROTATE) {
        Mtx_t spin;
        Mtx_EulerZ(&spin, mvAngle);
        Mtx_t turned;
        PSMTX44Concat(&spin, &base, &turned);
        base = turned;
    }
    V_t right, up;
    V_Set(&right, base.m[0][0], base.m[0][1], base.m[0][2]);
    V_Set(&up, base.m[1][0], base.m[1][1], base.m[1][2]);

    // Corners, colours and texture coordinates of every shown particle.
    static const float kTex[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const u32 colors[4] = {mParams.color1, mParams.color2, mParams.color3, mParams.color4};
    int corners = 0;
    for (int i = 0; i < mParams.max; ++i) {
        float age;
        if (!Shown(i, &age)) continue;
        const float u = age / mvLife;
        // These are half extents, since the corners lie at plus and minus w and h. Size 0.5 with
        // growth 1 gives w = 1 at half life, a quad 2 wide.
        const float w = mParams.size_w + u * mParams.growth_w, h = mParams.size_h + u * mParams.growth_h;
        const V_t p = Position(i, age);
        V_t R, U;
        V_MulK(&R, &right, w);
        V_MulK(&U, &up, h);
        const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
        // The four colours are keys at 0, 1/3, 2/3 and 1 of the life. At u = 0.5, 3u is 1.5, so k
        // = 1 and f = 0.5: midway between color2 and color3. At u = 1, k is 3 and the next index
        // is held at 3, which keeps the read inside the array.
        int k = int(std::floor(3.0f * u));
        if (k > 3) k = 3;
        if (k < 0) k = 0;
        const float f = 3.0f * u - float(k);
        const u32 c0 = colors[k], c1 = colors[k + 1 > 3 ? 3 : k + 1];
        u8 rgba[4];
        for (int ch = 0; ch < 4; ++ch) {
            const float a = Channel(c0, ch), b = Channel(c1, ch);
            rgba[ch] = Byte(a + f * (b - a));
        }
        for (int q = 0; q < 4; ++q, ++corners) {
            f32* v = mpVtxPos + corners * 3;
            v[0] = p.x + sx[q] * R.x + sy[q] * U.x;
            v[1] = p.y + sx[q] * R.y + sy[q] * U.y;
            v[2] = p.z + sx[q] * R.z + sy[q] * U.z;
            u8* c = mpVtxColor + corners * 4;
            c[0] = rgba[0], c[1] = rgba[1], c[2] = rgba[2], c[3] = rgba[3];
            f32* t = mpVtxTex + corners * 2;
            t[0] = kTex[q][0], t[1] = kTex[q][1];
        }
    }
    return corners;
}

void ParamParticlesComponent::RenderInternal() {
    if (const int corners = MakeCorners()) DrawCorners(corners);
}

void ParamParticlesComponent::DrawCorners(int corners) {
    const bool fog = glIsEnabled(GL_FOG);
    if (fog) glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    const bool heat = mParams.flags & PARTICLES_HEATHAZE;
    if (heat) {
        // The copy of the frame becomes the texture; sampled at offset screen places, it clamps at
        // the screen's edges.
        glEffectResetFrameBufferEXT();
        glEffectAcquireFameBufferEXT();
        glTexParameteri(8, GL_TEXTURE_WRAP_S, GX_CLAMP);
        glTexParameteri(8, GL_TEXTURE_WRAP_T, GX_CLAMP);
    } else {
        glBindTexture(8, mvTexture);
    }
    glPushMatrix();
    // World-space particles already have absolute positions; adding the emitter's would move them
    // twice.
    if (!(mParams.flags & PARTICLES_WORLDSPACE)) glTranslatef(mvEmitterPos.x, mvEmitterPos.y, mvEmitterPos.z);
    // The blend mode holds for heat quads too: they lay the frame's copy over the frame by it.
    glDepthMask(0);
    glEnable(GL_BLEND);
    if (mParams.blendmode == kBlendNormal) {
        glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    } else if (mParams.blendmode == kBlendAdditive) {
        // Source alpha has no part in this sum, so an additive particle fades only as its colour
        // goes to black.
        glBlendFunc(GX_BL_ONE, GX_BL_ONE);
    } else if (mParams.blendmode == kBlendSubtractive) {
        // The frame is multiplied by one minus the source: 0.8 under a source of 0.25 becomes 0.6,
        // and black changes nothing.
        glBlendFunc(GX_BL_ZERO, GX_BL_INVSRCCLR);
    } else {
        // opaque, alpha-tested
        glDepthMask(1);
        glDisable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
    }
    glDisable(GL_CULL_FACE);
    if (heat)
        DrawHeatQuads(corners);
    else
        DrawQuads(corners);
    // Apart from fog, the state is set to fixed values rather than to what was found on entry.
    glEnable(GL_CULL_FACE);
    glDepthMask(1);
    glDisable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    if (fog) glEnable(GL_FOG);
}

// Each quad bends what lies behind it: the frame's copy drawn back through the shimmering offsets.
// The copy acquired above is this frame's as it stands; copying it again here would give the same
// pixels, so it is copied once.
void ParamParticlesComponent::DrawHeatQuads(int corners) {
    glTexEnvi(0, 0, 0);
    wglSetupIndirectTexturing();
    // White keeps the frame's copy untinted; the particles' own colours and texture coordinates
    // are not used on this path.
    glColor4f(1, 1, 1, 1);
    for (int q = 0; q < corners; q += 4)
        glEffectRenderHeatQuadEXT(mpVtxPos + q * 3, 0);
    wglResetIndirectTexturing();
    glTexEnvi(0, 0, 0);
}

void ParamParticlesComponent::DrawQuads(int corners) {
    glEnableClientState(GL_COLOR_ARRAY | GL_TEXTURE_COORD_ARRAY);
    // The batch size is a multiple of 4, so no quad is split between draws. 80000 corners go out
    // as 65532 and then 14468, with the three pointers moved on by the same number of corners.
    for (int first = 0; first < corners; first += kCornersPerDraw) {
        const int n = corners - first < kCornersPerDraw ? corners - first : kCornersPerDraw;
        glVertexPointer(3, 0, 12, mpVtxPos + first * 3);
        glColorPointer(4, 0, 4, mpVtxColor + first * 4);
        glTexCoordPointer(2, 0, 8, mpVtxTex + first * 2);
        glDrawArrays(GX_QUADS, 0, u32(n));
    }
    glDisableClientState(GL_COLOR_ARRAY | GL_TEXTURE_COORD_ARRAY);
}
