/*
 * Keeps a decal's life in two state bits and a fade timer, and turns a ray hit into the matrix and
 * extents it is drawn with. Messages set and clear the bits; Update runs the timer down and, while
 * the decal exists, has Project cast the ray anew. Project clears the hit mark first and sets it
 * last, so Render, which needs both the exists bit and the mark, sees only finished results. Draw
 * reads those results and changes none of them.
 */
#include "render/components/projected_decal_component.h"

#include <algorithm>
#include <cmath>

#include "core/components/persistence_words.h"
#include "core/components/component_container.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "host/gx/gx_enum.h"
#include "core/components/block_component.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"
#include "render/world_ray.h"

namespace {

// Two rows write bits of the same flags word. The row count, 14, is also given by hand to the
// constructor and to the factory below, so a new row means changing all three.
const ComponentStructDescEntry aProjectedDecalComponentStructDesc[14] = {
    BLOCK_ROW_NAMED(ProjectedDecalParams, "ray", rayOrigin, CFT_TRANSFORM),
    BLOCK_FLAG_ROW(ProjectedDecalParams, "conefootprint", flags, PDECAL_CONEFOOTPRINT),
    BLOCK_FLAG_ROW(ProjectedDecalParams, "rayframe", flags, PDECAL_RAYFRAME),
    BLOCK_ROW(ProjectedDecalParams, autofadeout, CFT_WORD),
    BLOCK_ROW(ProjectedDecalParams, texture, CFT_WORD),
    BLOCK_ROW(ProjectedDecalParams, decalcolor, CFT_WORD),
    BLOCK_ROW(ProjectedDecalParams, createmessage, CFT_WORD),
    BLOCK_ROW(ProjectedDecalParams, destroymessage, CFT_WORD),
    BLOCK_ROW(ProjectedDecalParams, fadeoutmessage, CFT_WORD),
    BLOCK_ROW(ProjectedDecalParams, fadetime, CFT_FLOAT),
    BLOCK_ROW(ProjectedDecalParams, decalsize, CFT_FLOAT),
    BLOCK_ROW(ProjectedDecalParams, isactivestartup, CFT_WORD),
    BLOCK_ROW(ProjectedDecalParams, range, CFT_FLOAT),
    BLOCK_ROW(ProjectedDecalParams, collisionlayer, CFT_WORD),
};

// One pointer shared by all decals: replacing it changes the cast for each of them.
ProjectedDecalComponent::RayCastFn gRayCast = Render_WorldRayCast;

} // namespace

void ProjectedDecalComponent::SetRayCast(RayCastFn fn) {
    gRayCast = fn ? fn : Render_WorldRayCast;
}

ProjectedDecalComponent::ProjectedDecalComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aProjectedDecalComponentStructDesc, 14) {
    PSMTX44Identity(&mvDecal);
}

void ProjectedDecalComponent::Init() {
    ResetFading();
    PSMTX44Identity(&mvDecal);
    // Byte 0 is red and byte 3 alpha: 0x80FF0040 gives about 0.25, 0, 1 and 0.5. The colour is
    // unpacked only here, so a later change to the parameter does not show until Init runs again.
    for (int i = 0; i < 4; ++i)
        mafColour[i] = float((mParams.decalcolor >> (8 * i)) & 0xFF) / 255.0f;
}

void ProjectedDecalComponent::ResetFading() {
    mvState &= ~kFading;
    mfTimer = 0;
}

// The share of the fade still to run: 0.5 s left of 2 s gives 0.25.
float ProjectedDecalComponent::GetFadeAlphaValue() const {
    if (!(mvState & kFading)) return 1.0f;
    // a fade of no length is over at once
    return mParams.fadetime > 0 ? mfTimer / mParams.fadetime : 0.0f;
}

void ProjectedDecalComponent::OnCreateMessage() {
    mvState |= kExists;
    // shown whole: a fade that follows runs its whole length
    ResetFading();
    // This must follow the reset, which would otherwise clear the fade just begun.
    if (mParams.autofadeout) OnFadeOutMessage();
}

void ProjectedDecalComponent::OnDestroyMessage() {
    mvState &= ~(kExists | kFading);
    mfTimer = 0;
}

void ProjectedDecalComponent::OnFadeOutMessage() {
    // a second fade-out while one runs would make the alpha jump: it is ignored
    if (mvState & kFading) return;
    mvState |= kFading;
    mfTimer = mfTimer == 0 ? mParams.fadetime : mParams.fadetime - mfTimer;
}

// The tests are not exclusive and their order matters: a key set for both creating and fading
// shows the decal and starts its fade in one message. Key 0 is dropped first, so a message
// parameter left at 0 cannot match.
void ProjectedDecalComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    if (key == mParams.createmessage) OnCreateMessage();
    if (key == mParams.destroymessage) OnDestroyMessage();
    if (key == mParams.fadeoutmessage && (mvState & kExists)) OnFadeOutMessage();
}

void ProjectedDecalComponent::Update(float dt) {
    if (!mpContainer) return;
    mpContainer->UpdateCompMtx();
    if (!(mvState & kExists)) return;
    if (mvState & kFading) {
        mfTimer -= dt;
        // The decal goes once the timer drops below zero, not at zero. With a fade time of 0, the
        // first update with a positive dt removes it. Clearing the exists bit is also what makes
        // IsDead true.
        if (mfTimer < 0) {
            mvState &= ~(kExists | kFading);
            mfTimer = 0;
            return;
        }
    }
    // Cast every update, standing still or not: the surface under the decal may move or go.
    Project();
}

bool ProjectedDecalComponent::Extents(bool cone, float d, float c, float range, float size, float e[4]) {
    // Rounding can push the dot product of two unit vectors just past 1, where acos would give
    // NaN.
    c = std::clamp(c, -1.0f, 1.0f);
    constexpr float kHalfPi = 1.5707963f;
    if (cone) {
        // a is the cone's half angle and t the ray's angle to the surface. Head-on (c = -1) with
        // size 2, range 10 and d = 5, tan a is 0.1, so each extent is 0.3 + 0.5 = 0.8. At a slant
        // sp and sm differ, and the footprint grows longer on the far side.
        const float a = std::atan(0.5f * size / range), t = std::acos(c) - kHalfPi;
        const float sp = std::sin(t + a), sm = std::sin(t - a);
        // a ray grazing the surface: the cone's footprint runs off to infinity
        if (!(sp * sm > 1e-6f)) return false;
        const float k = d * std::sin(a);
        e[0] = 0.3f + k / sp;
        e[1] = 0.3f + k / sm;
        e[2] = e[3] = 0.3f + k * std::sin(t) / std::sqrt(sp * sm);
    } else {
        // p is the part of the hit distance that runs along the surface and q the part along the
        // normal. Head-on with range 10 and d = 6, p is 0 and q is 6, so e[1] is 10 - 6 = 4. The
        // max calls keep the square roots from negative input.
        const float p = d * std::cos(kHalfPi - std::acos(c));
        const float q = std::sqrt(std::max(0.0f, d * d - p * p));
        constexpr float b = 0.087f;
        const float A = p / std::cos(b) / std::tan(b), B = 0.5f * range * std::sqrt(3.0f);
        const float s = std::tan(b) * (A - B);
        e[0] = -0.5f;
        e[1] = std::sqrt(std::max(0.0f, range * range - p * p)) - q;
        e[2] = 1.2f;
        // a steep hit far along the ray: the fan closes to its middle
        e[3] = 1.6f + std::sqrt(std::max(0.0f, size * size - s * s));
    }
    return std::isfinite(e[0]) && std::isfinite(e[1]) && std::isfinite(e[2]) && std::isfinite(e[3]);
}

void ProjectedDecalComponent::Project() {
    const Mtx_t& w = *mpContainer->GetCompMtx();
    V_t z{{w.m[2][0], w.m[2][1], w.m[2][2]}};
    V_t dir = z, origin{{w.m[3][0], w.m[3][1], w.m[3][2]}};
    // The frame is rebuilt from the container's z axis and position alone, so a roll about that
    // axis does not turn the ray. The ray's own placement is then applied inside that frame.
    if (mParams.flags & PDECAL_RAYFRAME) {
        V_t a;
        V_YAxisCross(&a, &z);
        if (V_Dot(&a, &a) > 1e-5f) V_Norm(&a);
        V_t b;
        V_Cross(&b, &z, &a);
        Mtx_t F, R, Q;
        PSMTX44Identity(&F);
        F.m[0][0] = a.x, F.m[0][1] = a.y, F.m[0][2] = a.z;
        F.m[1][0] = b.x, F.m[1][1] = b.y, F.m[1][2] = b.z;
        F.m[2][0] = z.x, F.m[2][1] = z.y, F.m[2][2] = z.z;
        F.m[3][0] = origin.x, F.m[3][1] = origin.y, F.m[3][2] = origin.z;
        Mtx_QV(&Q, &mParams.rayRotation, &mParams.rayOrigin);
        PSMTX44Concat(&Q, &F, &R);
        dir = V_t{{R.m[2][0], R.m[2][1], R.m[2][2]}};
        origin = V_t{{R.m[3][0], R.m[3][1], R.m[3][2]}};
    }
    const float range = mParams.range;
    // Cleared before the first early return, so a bad range, a miss or a footprint without finite
    // size hides the decal instead of leaving the last one standing.
    mvHit = 0;
    if (!std::isfinite(range) || range <= 0) return;
    V_t to{{origin.x + dir.x * range, origin.y + dir.y * range, origin.z + dir.z * range}};
    float f = 0;
    V_t n{{0, 1, 0}};
    if (!gRayCast(&origin, &to, mParams.collisionlayer, &f, &n)) return;
    // The cast answers a fraction of the segment: 0.25 of a range of 20 is a distance of 5.
    const float d = range * f;
    V_t x;
    V_Cross(&x, &dir, &n);
    float len = std::sqrt(V_Dot(&x, &x));
    // The cross product shrinks to nothing when the ray runs along the normal, and dividing by its
    // length would blow up. Another vector square to the normal is then used; on a level floor (0,
    // 1, 0) the first substitute is zero too, so the last gives (0, 0, -1).
    if (len > 0.01f) {
        V_Scale(&x, 1.0f / len);
    } else {
        x = V_t{{n.z, 0, -n.x}};
        len = std::sqrt(V_Dot(&x, &x));
        if (len > 0.01f)
            V_Scale(&x, 1.0f / len);
        else
            x = V_t{{0, n.z, -n.y}};
    }
    V_t y;
    // With x square to the ray and the normal, y is the ray's direction laid on the surface, so
    // e[1] stretches away from the caster and e[0] back towards it.
    V_Cross(&y, &n, &x);
    if (!Extents((mParams.flags & PDECAL_CONEFOOTPRINT) != 0, d, V_Dot(&n, &dir), range, mParams.decalsize, mfE))
        return;
    PSMTX44Identity(&mvDecal);
    mvDecal.m[0][0] = x.x, mvDecal.m[0][1] = x.y, mvDecal.m[0][2] = x.z;
    mvDecal.m[1][0] = y.x, mvDecal.m[1][1] = y.y, mvDecal.m[1][2] = y.z;
    mvDecal.m[2][0] = n.x, mvDecal.m[2][1] = n.y, mvDecal.m[2][2] = n.z;
    // Lifted 0.075 along the normal so the patch does not lie in the surface's own plane and fight
    // it for depth.
    mvDecal.m[3][0] = origin.x + dir.x * d + 0.075f * n.x;
    mvDecal.m[3][1] = origin.y + dir.y * d + 0.075f * n.y;
    mvDecal.m[3][2] = origin.z + dir.z * d + 0.075f * n.z;
    mvHit = 1;
}

int ProjectedDecalComponent::Render(int pass) {
    if (!(mvState & kExists) || !mvHit || !mpContainer) return 0;
    // A non-zero pass queues the drawing under the container's position, not the hit point; pass 0
    // draws now.
    if (pass) {
        const Mtx_t& w = *mpContainer->GetCompMtx();
        const V_t pos{{w.m[3][0], w.m[3][1], w.m[3][2]}};
        RenderObj_AddCB(10, 0, RenderCallBack, this, &pos, 0.0f);
    } else {
        Draw();
    }
    return 0;
}

void ProjectedDecalComponent::RenderCallBack(void* self) {
    static_cast<ProjectedDecalComponent*>(self)->Draw();
}

void ProjectedDecalComponent::Draw() {
    glMatrixMode(GL_MODELVIEW);
    glPushMultMatrixf(&mvDecal.m[0][0]);
    glDepthMask(0);
    const bool blend = glIsEnabled(GL_BLEND), texture = glIsEnabled(GL_TEXTURE_2D);
    const bool fog = glIsEnabled(GL_FOG), lighting = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_ONE, GX_BL_ONE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(8, mParams.texture);
    glDisable(GL_FOG);
    glColor4f(mafColour[0], mafColour[1], mafColour[2], mafColour[3] * GetFadeAlphaValue());
    const float* e = mfE;
    if (mParams.flags & PDECAL_CONEFOOTPRINT) {
        glBegin(GX_TRIANGLESTRIP);
        glTexCoord2f(0, 1), glVertex3f(-e[2], -e[0], 0);
        glTexCoord2f(1, 1), glVertex3f(e[2], -e[0], 0);
        glTexCoord2f(0, 0), glVertex3f(-e[3], e[1], 0);
        glTexCoord2f(1, 0), glVertex3f(e[3], e[1], 0);
        glEnd();
    } else {
        // Two strips share the middle line, where the second texture coordinate is 0.5. Each has
        // nine rungs whose half width runs from e[2] to e[3]; as just two triangles, a tapering
        // shape would show a kink in the texture along its diagonal.
        for (int side = 0; side < 2; ++side) {
            glBegin(GX_TRIANGLESTRIP);
            for (int k = 0; k <= 8; ++k) {
                const float u = 0.125f * float(k), y = e[0] + (e[1] - e[0]) * u, w = e[2] + (e[3] - e[2]) * u;
                glTexCoord2f(u, side ? 1.0f : 0.0f), glVertex3f(side ? w : -w, y, 0);
                glTexCoord2f(u, 0.5f), glVertex3f(0, y, 0);
            }
            glEnd();
        }
    }
    // Texturing, blending, fog and lighting go back to what they were on entry; culling, blend
    // function and depth writes are set to fixed values.
    if (!texture) glDisable(GL_TEXTURE_2D);
    if (!blend) glDisable(GL_BLEND);
    if (fog) glEnable(GL_FOG);
    if (lighting) glEnable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glDepthMask(1);
    glPopMatrix();
}

void* ProjectedDecalComponent::PersistenceSave(void* cursor) {
    // A decal caught in mid-fade is written as absent.
    return SaveWord(cursor, (mvState & kExists) && !(mvState & kFading) ? 1u : 0u);
}

// A record holds a decal standing whole or none: a fade under way before the load or the reset is
// dropped with its timer, so a later fade runs its whole length.
void* ProjectedDecalComponent::PersistenceLoad(void* cursor) {
    ResetFading();
    mvState = LoadWord(cursor) ? (mvState | kExists) : (mvState & ~kExists);
    return cursor;
}

void ProjectedDecalComponent::PersistenceReset() {
    ResetFading();
    mvState = 0;
    // With autofadeout but no active start, the fade is armed on a decal that does not exist.
    // Update returns before touching the timer, and a create message starts the fade afresh.
    if (mParams.autofadeout) mvState |= kFading;
    if (mParams.isactivestartup) mvState |= kExists;
    if (mvState & kFading) mfTimer = mParams.fadetime;
}

namespace {
BlockFactory<ProjectedDecalComponent> gMessager2CompFact(ProjectedDecalComponent::kTypeId,
                                                         int(sizeof(ProjectedDecalParams)),
                                                         aProjectedDecalComponentStructDesc, 14);
} // namespace

// The factory object above has no name outside this file; a reference to this empty function makes
// the linker keep the file, and the factory with it.
void ProjectedDecalComponentFactoryForceLink() {}
