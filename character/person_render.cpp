// Drawing a person: Render files its callbacks into the render bins (opaque or alpha, the mirror bin,
// the shadow-map bin) and tests its bounding sphere against the first viewport for the next frame;
// the callbacks draw the blob shadow, the Character, its reflection and its shadow map.
#include <algorithm>
#include <optional>

#include "anim/character.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "anim/rag_doll.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/geometry.h"
#include "core/matrix.h"
#include "render/mesh3d_str.h"
#include "objects/zone_properties.h"
#include "render/camera_manager.h"
#include "render/components/mesh_component.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/light_state.h"
#include "render/mesh3d.h"
#include "render/render_mgr.h"
#include "render/shadow_map.h"
#include "render/skin_mesh.h"

namespace {
constexpr u32 kBinShadowMap = 0, kBinOpaque = 3, kBinMirror = 4, kBinAlpha = 9;
constexpr u32 kRenderFlags = 1, kDeathSceneFlag = 4;
// The queued callbacks skip a character at this LOD; numbers above it are still drawn.
constexpr int kLodNotDrawn = 2;
constexpr float kOpaqueAlpha = 0.98f;
constexpr unsigned long kTriangleStrip = 0x98;
constexpr u32 kMsgStop = Cinder::Crc32("stop");

void RenderThunk(void* p) {
    PersonSim::RenderCB(static_cast<PersonSim*>(p));
}
void MirrorThunk(void* p) {
    PersonSim::RenderMirrorCB(static_cast<PersonSim*>(p));
}
void ShadowMapThunk(void* p) {
    PersonSim::RenderCreateShadowMapCB(static_cast<PersonSim*>(p));
}

const V_t* Translation(const Mtx_t& m) {
    // Row 3 of the matrix holds the translation. The result points into the matrix itself, so it
    // is valid only as long as that matrix is.
    return reinterpret_cast<const V_t*>(m.m[3]);
}

float Dot(const V_t& a, const V_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The user-anim pose: the blob and the view sphere follow the pelvis rather than the matrix.
bool PelvisPose(const PersonSim* p) {
    return p->mpCharacter && p->mnPelvisBone >= 0 && p->mpCharacter->mnLod < 3 && p->mnState == PS_USERANIM;
}

// Picks the bin for Render. Alpha must be above 0.98, so exactly 0.98 already goes to the alpha
// bin, and a mesh flagged translucent goes there even at full alpha. Without a character the
// answer is opaque.
bool Opaque(const Character* c) {
    if (!c) return true;
    if (c->GetAlpha() <= kOpaqueAlpha) return false;
    const Mesh3d_Wii* mesh = c->mpSkinMesh ? c->mpSkinMesh->GetMesh() : nullptr;
    return !(mesh && mesh->meshData && (mesh->meshData->flags & MESHDATA_TRANSLUCENT));
}

void EnableLights(const PersonSim* p) {
    if (p->mpLightState) p->mpLightState->EnableLightsForRendering();
}

void DisableLights(const PersonSim* p) {
    if (p->mpLightState) glDisable(GL_LIGHTING);
}

// Draws a flat quad in the person's own space, so RenderCB must have pushed mRenderMtx first.
// Depth writes are off while blending, so the blob cannot hide what is drawn after it.
void DrawBlob(const PersonSim* p) {
    PersonSim::BlobShadow b;
    p->CalcBlobShadow(&b);
    glColor4f(1, 1, 1, b.alpha);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glDepthMask(0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, p->mpDesc->shadowTexture);
    glBegin(kTriangleStrip);
    glTexCoord2f(0, 0);
    glVertex3f(b.x - b.halfX, b.y, b.z - b.halfZ);
    glTexCoord2f(0, 1);
    glVertex3f(b.x - b.halfX, b.y, b.z + b.halfZ);
    glTexCoord2f(1, 0);
    glVertex3f(b.x + b.halfX, b.y, b.z - b.halfZ);
    glTexCoord2f(1, 1);
    glVertex3f(b.x + b.halfX, b.y, b.z + b.halfZ);
    glEnd();
    glDepthMask(1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}
} // namespace

// PSF_CULLED as read here is the result of the previous call; the test at the end sets it for the
// next one.
void PersonSim::Render() {
    if (!mbCreated) return;
    if (!TstFlag(PSF_DONT_RENDER)) {
        const u32 flags = TstFlag(PSF_RENDER_IN_DEATH_SCENE) ? kRenderFlags | kDeathSceneFlag : kRenderFlags;
        if (!TstFlag(PSF_CULLED)) {
            const V_t* at = Translation(mMtx);
            RenderObj_AddCB(Opaque(mpCharacter) ? kBinOpaque : kBinAlpha, flags, RenderThunk, this, at, 0.0f);
            if (mpDesc && mpDesc->mirrorcharacter && mpMirrorZone && TstFlag(PSF_MIRROR))
                RenderObj_AddCB(kBinMirror, flags, MirrorThunk, this, at, 0.0f);
            if (mnState == PS_WEBSHOT) RenderWebShot();
        }
        // This stands outside the culled check, because a person out of view can still cast a
        // shadow into it.
        if (mnShadowType == 2)
            RenderObj_AddCB(kBinShadowMap, TstFlag(PSF_RENDER_IN_DEATH_SCENE) ? kDeathSceneFlag : 0,
                            ShadowMapThunk, this, nullptr, 0.0f);
    }

    // Culling for the next frame.
    const Viewport* vp = CameraManager::GetViewPort(0);
    // With no viewport or descriptor there is nothing to test against, so the flag is cleared and
    // the person stays visible.
    if (TstFlag(PSF_DONT_CULL) || !vp || !mpDesc) {
        ClrFlag(PSF_CULLED);
        return;
    }
    Sphere s;
    const float proxy = mpDesc->proxylength + mpDesc->proxyradius;
    if (mpCharacter && mpCharacter->GetRagDoll()) {
        // A rag doll can lie away from the person's matrix, so its own position is the centre and
        // the radius gets one unit of slack.
        mpCharacter->GetRagDoll()->GetPos(&s.centre);
        s.radius = 1.0f + proxy;
    } else if (PelvisPose(this)) {
        s.centre = mvPos;
        s.radius = 1.0f + proxy;
    } else {
        // The sphere is lifted by its own radius so that it rests on the matrix origin. Length 1.2
        // and radius 0.3 give a sphere of radius 0.9 centred 0.9 up.
        s.radius = 0.5f * mpDesc->proxylength + mpDesc->proxyradius;
        s.centre = *Translation(mMtx);
        s.centre.y += s.radius;
    }
    if (Frustum_x_Sphere(&vp->frustum, &s) == 0)
        SetFlag(PSF_CULLED);
    else
        ClrFlag(PSF_CULLED);
}

// Gives the blob in the person's space: it shrinks and fades with height h above the ground. With
// h = 1 and maxgrounddist = 3, the scale is 0.7 / 2 = 0.35 and alpha is 1 - 1/4 = 0.75.
void PersonSim::CalcBlobShadow(BlobShadow* out) const {
    const PersonSimDesc* d = mpDesc;
    float x, z, h, y;
    if (PelvisPose(this)) {
        x = z = 0;
        h = mvCenterPos.y - mfPelvisGroundY;
        y = -h;
        // The clamp comes after y is taken, so the blob still lies on the ground while the scale
        // stops at 0.7 / 0.875 = 0.8.
        h = std::max(h, -0.125f);
    } else {
        x = mfBlobOffsetX, z = mfBlobOffsetZ;
        h = mvPos.y - mfGroundY;
        y = -h;
        if (h < 0) h = y = 0;
    }
    const float s = 0.7f / (1 + h);
    if (!TstFlag(PSF_PHYSICS_ACTIVE)) y -= 0.03f;
    *out = {x,
            z,
            y + d->offsetY,
            s * d->scaleX,
            s * d->scaleZ,
            1 - std::clamp(h / (1 + d->maxgrounddist), 0.0f, 1.0f)};
}

// The callbacks run later in the frame: a person ended in between (pools keep it) draws nothing.
void PersonSim::RenderCB(PersonSim* p) {
    if (!p->mbCreated) return;
    // The matrix is pushed for the blob alone. It is popped before the character is drawn, since
    // Character::Render is handed the matrix itself.
    glPushMultMatrixf(&p->mRenderMtx.m[0][0]);
    if (p->mbShadowEnabled && p->mnShadowType == 1 && p->mnState != PS_DEAD && p->mpDesc) DrawBlob(p);
    glPopMatrix();
    EnableLights(p);
    if (Character* c = p->mpCharacter)
        if (c->mnLod != kLodNotDrawn) c->Render(&p->mRenderMtx, c->mnLod);
    DisableLights(p);
}

void PersonSim::RenderMirrorCB(PersonSim* p) {
    if (!p->mbCreated) return;
    EnableLights(p);
    Character* c = p->mpCharacter;
    if (c && c->mnLod != kLodNotDrawn && p->mpMirrorZone) {
        const V_t& n = p->mpMirrorZone->GetMirrorNormal();
        const V_t& point = p->mpMirrorZone->GetMirrorPoint();
        Mtx_t m = p->mRenderMtx;
        // Reflects each axis with v - 2(v.n)n, which needs a normal of unit length. With n =
        // (1,0,0), the row (1,0,0) becomes (-1,0,0).
        for (int r = 0; r < 3; ++r) {
            const V_t row{{m.m[r][0], m.m[r][1], m.m[r][2]}};
            const float k = 2 * Dot(row, n);
            m.m[r][0] = row.x - k * n.x, m.m[r][1] = row.y - k * n.y, m.m[r][2] = row.z - k * n.z;
            m.m[r][3] = 0;
        }
        // Reflects the position through the mirror plane. With the mirror point at the origin, n =
        // (1,0,0) and the person at (3,0,2), d is (-3,0,-2), k is -6 and the result is (-3,0,2).
        const V_t d{{point.x - p->mvPos.x, point.y - p->mvPos.y, point.z - p->mvPos.z}};
        const float k = 2 * Dot(n, d);
        m.m[3][0] = point.x - d.x + k * n.x;
        m.m[3][1] = point.y - d.y + k * n.y;
        m.m[3][2] = point.z - d.z + k * n.z;
        m.m[3][3] = 1;
        // A reflection turns the winding of the triangles round, so back-face culling would remove
        // the wrong sides.
        glDisable(GL_CULL_FACE);
        glDepthMask(0);
        c->Render(&m, c->mnLod);
        const Mtx_t* markers[2] = {p->mpMarker61Mtx, p->mpMarker62Mtx};
        for (int hand = 0; hand < 2; ++hand) {
            auto* mesh = static_cast<MeshComponent*>(p->mapHandWeaponMesh[hand]);
            if (!mesh || !markers[hand] || !mesh->IsLoaded()) continue;
            Mtx_t w;
            // The marker is combined with the reflected matrix, not mRenderMtx, so the weapon
            // lands in the mirrored hand.
            PSMTX44Concat(markers[hand], &m, &w);
            mesh->GetMesh3dStr()->RenderNow(&w);
        }
        glEnable(GL_CULL_FACE);
        glDepthMask(1);
    }
    DisableLights(p);
}

void PersonSim::RenderCreateShadowMapCB(PersonSim* p) {
    // SetShadowType may have dropped the map after this callback was queued, so the pointer is
    // tested again here.
    if (!p->mbCreated || !p->mbShadowLit || !p->mpShadowMap) return;
    ShadowMap_CreatePreRender(p->mpShadowMap);
    if (Character* c = p->mpCharacter)
        if (c->mnLod != kLodNotDrawn)
            c->Render(&p->mRenderMtx, c->mapLimbs[Character::kShadowSet] ? 4 : c->mnLod);
    ShadowMap_CreatePostRender(p->mpShadowMap);
    ShadowMapMgr_areMapsRendered = 1;
}

void PersonSim::RenderCBForCustomizationUI(PersonSim* p) {
    if (Character* c = p->mpCharacter) c->Render(&p->mRenderMtx, c->mnLod);
}

// Type 2 is the one whose map this person creates and deletes, so both steps hang on entering or
// leaving that type. Setting 2 again keeps the existing map.
void PersonSim::SetShadowType(int type) {
    if (mnShadowType == 2 && type != 2) {
        ShadowMap* going = mpShadowMap;
        mpShadowMap = nullptr;
        if (going) ShadowMap_Delete(going);
    }
    if (mnShadowType != 2 && type == 2) {
        mpShadowMap = ShadowMap_New(0);
        // Clearing this keeps RenderCreateShadowMapCB from drawing into the new map until it is
        // set again.
        mbShadowLit = 0;
    }
    mnShadowType = s8(type);
    // Choosing a shadow is what makes the person cast one: the blob (1), its own map (2) or a map owned
    // elsewhere (3); any other type casts none. Without this nothing would ever switch the shadow on.
    mbShadowEnabled = s8(type >= 1 && type <= 3);
}

void PersonSim::SetDontRender(int on) {
    if (on)
        SetFlag(PSF_DONT_RENDER);
    else
        ClrFlag(PSF_DONT_RENDER);
    // The messages may release containers, remove accessories or end the person: the containers are
    // taken first and held until all have heard.
    ComponentContainer* list[1 + kMaxAccessories];
    int n = 0;
    if (mapWeapons[1]) list[n++] = mapWeapons[1];
    for (int i = 0; i < mnNumAccessories && i < kMaxAccessories; ++i)
        if (maAccessories[i].container) list[n++] = maAccessories[i].container;
    // The optionals let each hold be made only for a filled entry. They are released when the
    // function returns, after the last message.
    std::optional<ComponentContainer::Hold> holds[1 + kMaxAccessories];
    for (int i = 0; i < n; ++i)
        holds[i].emplace(list[i]);
    // The life is compared before each message, so the loop stops as soon as one of them has ended
    // this person.
    const u32 life = mnLife;
    for (int i = 0; i < n && IsSameLife(life); ++i)
        list[i]->EnableRendering(on ? 0 : 1);
}

float PersonSim::GetAlpha() const {
    return mpCharacter ? mpCharacter->GetAlpha() : 1.0f;
}

void PersonSim::SetAlpha(float alpha) {
    if (mpCharacter) mpCharacter->SetAlpha(alpha);
}

// Zero means no breath. The archetype is remembered even when no container could be made, so
// asking for the same one again does not retry.
void PersonSim::SetBreathParticles(int archetype) {
    if (archetype == mnBreathParticles) return;
    if (ComponentContainer* going = mpBreathContainer) {
        // The member is cleared before the release, so nothing reached from Release finds the old
        // container here.
        mpBreathContainer = nullptr;
        going->Release();
    }
    if (archetype) {
        mpBreathContainer = ComponentContainerMgr::CreateContainer(&mRenderMtx, archetype, 1, 0, 0, nullptr);
        // The new container is sent the stop message at once, so it waits until something starts
        // it.
        if (mpBreathContainer) mpBreathContainer->SendMsg(int(kMsgStop), 0);
    }
    mnBreathParticles = archetype;
}
