/*
 * Turns things toward the viewer in two ways. The billboard caches its container's position in
 * Init and Update, and its Render replaces the container's world matrix with a facing one. The
 * hint icon leaves the container alone: messages set its visible and fading flags, Update advances
 * the fade timer and the pulse offsets, Render builds a private matrix, and Draw puts a textured
 * square there, directly or through a queued callback. In the matrices used here rows 0 to 2 are
 * the axes and row 3 is the position.
 */
#include "render/components/billboard_components.h"

#include <cmath>
#include <cstring>

#include "core/components/persistence_words.h"
#include "core/components/component_container.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "host/gx/gx_enum.h"
#include "render/camera_manager.h"
#include "core/components/block_component.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"

namespace {

constexpr u32 kUprightOnlyKey = 0x61DD1C13u;

// The upright flag's row key is not the key of its name: a named row beside it lets the XML
// archetypes of the toolkit set it.
const ComponentStructDescEntry aBillboardComponentStructDesc[3] = {
    BLOCK_ROW_KEY(BillboardParams, kUprightOnlyKey, uprightonly, CFT_WORD),
    BLOCK_ROW(BillboardParams, scale, CFT_WORD),
    BLOCK_ROW(BillboardParams, uprightonly, CFT_WORD),
};

#define HI_ROW(field, type) BLOCK_ROW(HintIconParams, field, type)
const ComponentStructDescEntry aHintIconComponentStructDesc[15] = {
    BLOCK_ROW_KEY(HintIconParams, kUprightOnlyKey, uprightonly, CFT_WORD),
    HI_ROW(yoffset, CFT_FLOAT),
    HI_ROW(iconsize, CFT_FLOAT),
    HI_ROW(fadetime, CFT_FLOAT),
    HI_ROW(texture, CFT_WORD),
    HI_ROW(createmessage, CFT_WORD),
    HI_ROW(destroymessage, CFT_WORD),
    HI_ROW(fadeoutmessage, CFT_WORD),
    HI_ROW(fadeinmessage, CFT_WORD),
    HI_ROW(isactivestartup, CFT_WORD),
    HI_ROW(pulseamplitudey, CFT_FLOAT),
    HI_ROW(pulsefreqy, CFT_FLOAT),
    HI_ROW(pulseamplitudesize, CFT_FLOAT),
    HI_ROW(pulsefreqsize, CFT_FLOAT),
    HI_ROW(uprightonly, CFT_WORD),
};
#undef HI_ROW

V_t Row(const Mtx_t& m, int r) {
    V_t v;
    V_Set(&v, m.m[r][0], m.m[r][1], m.m[r][2]);
    return v;
}

void SetRow(Mtx_t& m, int r, const V_t& v, float w) {
    m.m[r][0] = v.x, m.m[r][1] = v.y, m.m[r][2] = v.z, m.m[r][3] = w;
}

// Rows side, up, d about the given up axis, facing the eye (both positions flattened to y = 0).
void Upright(const V_t& eye, const V_t& pos, const V_t& upAxis, Mtx_t* out) {
    V_t e = eye, p = pos;
    // Dropping the heights keeps a camera above or below from tilting the result: for an eye at
    // (0, 5, 10), a position at the origin and up (0, 1, 0), d is (0, 0, 1) and side (1, 0, 0).
    e.y = 0, p.y = 0;
    V_t d;
    V_SubV(&d, &e, &p);
    V_Norm(&d);
    V_t up = upAxis;
    V_Norm(&up);
    V_t side;
    V_Cross(&side, &up, &d);
    V_Norm(&side);
    // The given up axis may lean, so d need not be square to it yet; this rebuilds d perpendicular
    // to both side and up.
    V_Cross(&d, &side, &up);
    SetRow(*out, 0, side, 0);
    SetRow(*out, 1, up, 0);
    SetRow(*out, 2, d, 0);
}

} // namespace

// ---- billboard ------------------------------------------------------------------------------------------

BillboardComponent::BillboardComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aBillboardComponentStructDesc, 3) {
    PSMTX44Identity(&mvUserCameraMtx);
}

void BillboardComponent::Init() {
    if (mpContainer) mvPosition = Row(*mpContainer->GetCompMtx(), 3);
}

void BillboardComponent::Update(float dt) {
    Component::Update(dt);
    if (mpContainer) mvPosition = Row(*mpContainer->GetCompMtx(), 3);
}

// A null matrix with on set keeps the last one stored, or the constructor's identity, whose
// translation is the world origin.
void BillboardComponent::SetUserCamera(int on, const Mtx_t* camera) {
    mvUserCamera = on ? 1 : 0;
    if (on && camera) mvUserCameraMtx = *camera;
}

// Works from the cached mvPosition and needs a container, which Render checks before calling. The
// user camera and the scale flag are read only in the free branch; the upright one turns to the
// eye passed in and yields unit axes.
void BillboardComponent::Facing(const V_t& eye, Mtx_t* out) const {
    PSMTX44Identity(out);
    const Mtx_t& world = *mpContainer->GetCompMtx();
    if (mParams.uprightonly) {
        Upright(eye, mvPosition, Row(world, 1), out);
    } else {
        const V_t target = mvUserCamera ? Row(mvUserCameraMtx, 3) : eye;
        V_t d;
        V_SubV(&d, &target, &mvPosition);
        V_Norm(&d);
        V_t yAxis, side, up;
        V_Set(&yAxis, 0, 1, 0);
        V_Cross(&side, &yAxis, &d);
        V_Norm(&side);
        V_Cross(&up, &d, &side);
        V_Norm(&up);
        SetRow(*out, 0, side, 0);
        SetRow(*out, 1, up, 0);
        SetRow(*out, 2, d, 0);
        if (mParams.scale) {
            Mtx_t scaled;
            // The product takes in the container's whole matrix, translation included, which is
            // why row 3 is written after this and not before.
            PSMTX44Concat(out, &world, &scaled);
            *out = scaled;
        }
    }
    SetRow(*out, 3, mvPosition, 1);
}

int BillboardComponent::Render(int) {
    if (!mpContainer || !CameraManager::GetCurrentViewport() || !CameraManager::GetActiveCamera()) return 0;
    // The facing of the previous render must not feed into this one.
    mpContainer->ClearMtxSetFlag();
    mpContainer->UpdateCompMtx();
    Mtx_t facing;
    // Facing reads the container's matrix for the up axis and the scale product, so it has to
    // follow the refresh above.
    Facing(*CameraManager::GetCamEye(), &facing);
    mpContainer->SetCompMtx(&facing);
    return 0;
}

// ---- hint icon ------------------------------------------------------------------------------------------

HintIconComponent::HintIconComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aHintIconComponentStructDesc, 15) {
    PSMTX44Identity(&mvIconMtx);
}

void HintIconComponent::Init() {
    // A fade time of 0 (or less) fades at once.
    mvFadeRate = mParams.fadetime > 0 ? 1.0f / mParams.fadetime : 0.0f;
    mvFadeTimer = mvElapsed = mvSizeOffset = mvHeightOffset = 0;
    mvFadingIn = mvFadingOut = 0;
    mvVisible = mParams.isactivestartup ? 1 : 0;
}

void HintIconComponent::ResetFading() {
    mvFadingIn = mvFadingOut = 0;
    mvFadeTimer = 0;
}

// Shown whole: a fade that follows runs its whole length (the timer of a stopped fade would make it
// start part-way, as a reversal does).
void HintIconComponent::OnCreateMessage() {
    mvVisible = 1;
    ResetFading();
}

void HintIconComponent::OnDestroyMessage() {
    mvVisible = 0;
    ResetFading();
}

// A fade reversed halfway continues from the same transparency.
void HintIconComponent::StartFade() {
    // With fadetime 2, a fade-out stopped at timer 0.5 has alpha 0.25; the fade-in then starts at
    // timer 1.5, where 1 - 1.5 * 0.5 is 0.25 again.
    mvFadeTimer = mvFadeTimer == 0.0f ? mParams.fadetime : mParams.fadetime - mvFadeTimer;
}

void HintIconComponent::OnFadeInMessage() {
    mvVisible = 1;
    if (mvFadingIn) return; // already fading in: a repeat keeps the fade where it is
    if (!(mParams.fadetime > 0)) {
        ResetFading();
        return;
    }
    mvFadingOut = 0;
    mvFadingIn = 1;
    StartFade();
}

void HintIconComponent::OnFadeOutMessage() {
    if (mvFadingOut) return;
    if (!(mParams.fadetime > 0)) {
        mvVisible = 0;
        ResetFading();
        return;
    }
    mvFadingIn = 0;
    mvFadingOut = 1;
    StartFade();
}

float HintIconComponent::GetFadeAlphaValue() const {
    if (mvFadingIn) return 1.0f - mvFadeTimer * mvFadeRate;
    if (mvFadingOut) return mvFadeTimer * mvFadeRate;
    return 1.0f;
}

// The fade tests stand apart from the create and destroy pair, so one key may do two things: used
// for both create and fade-in, it shows the icon, clears the timer and then starts a full fade
// from alpha 0. A zero message is dropped first because it would match a parameter left at 0.
void HintIconComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    if (key == mParams.createmessage)
        OnCreateMessage();
    else if (key == mParams.destroymessage)
        OnDestroyMessage();
    if (key == mParams.fadeinmessage) OnFadeInMessage();
    if (key == mParams.fadeoutmessage) OnFadeOutMessage();
}

void HintIconComponent::Update(float dt) {
    Component::Update(dt);
    if (mvVisible && (mvFadingIn || mvFadingOut)) {
        mvFadeTimer -= dt;
        if (mvFadeTimer < 0) {
            // Has to be read before ResetFading, which clears the flag that tells a finished
            // fade-out from a finished fade-in.
            if (mvFadingOut) mvVisible = 0;
            ResetFading();
        }
    }
    // Time runs on while the icon is hidden, so the pulse does not restart when it appears. The
    // frequencies are in radians: 6.28 gives about one full swing per unit of elapsed time.
    mvElapsed += dt;
    mvHeightOffset = mvVisible && mParams.pulseamplitudey != 0 && mParams.pulsefreqy != 0
                         ? mParams.pulseamplitudey * std::sin(mParams.pulsefreqy * mvElapsed)
                         : 0.0f;
    mvSizeOffset = mvVisible && mParams.pulseamplitudesize != 0 && mParams.pulsefreqsize != 0
                       ? mParams.pulseamplitudesize * std::sin(mParams.pulsefreqsize * mvElapsed)
                       : 0.0f;
}

int HintIconComponent::Render(int pass) {
    if (!mvVisible || !mpContainer || !CameraManager::GetCurrentViewport() || !CameraManager::GetActiveCamera())
        return 0;
    const Mtx_t& world = *mpContainer->GetCompMtx();
    const V_t pos = Row(world, 3);
    const V_t eye = *CameraManager::GetCamEye();
    PSMTX44Identity(&mvIconMtx);
    if (mParams.uprightonly) {
        Upright(eye, pos, Row(world, 1), &mvIconMtx);
    } else {
        // Keeping the camera's side and up rows holds the square parallel to the screen. Row 2
        // does not move the corners, since their z is 0.
        mvIconMtx = *CameraManager::GetCamToWorldMtx();
        V_t d;
        V_SubV(&d, &eye, &pos);
        V_Norm(&d);
        SetRow(mvIconMtx, 2, d, 0);
    }
    SetRow(mvIconMtx, 3, pos, 1);
    Mtx_Translate(&mvIconMtx, 0, mParams.yoffset + mvHeightOffset, 0);
    // The callback carries just the object pointer, so Draw finds its placement in mvIconMtx
    // rather than in an argument.
    if (pass)
        RenderObj_AddCB(9, 0, RenderCallBack, this, &pos, 0.0f);
    else
        Draw();
    return 1;
}

void HintIconComponent::RenderCallBack(void* self) {
    static_cast<HintIconComponent*>(self)->Draw();
}

void HintIconComponent::Draw() {
    glPushMultMatrixf(&mvIconMtx.m[0][0]);
    // The square blends over what is behind it; writing depth would let its transparent parts hide
    // things drawn later.
    glDepthMask(0);
    const bool blend = glIsEnabled(GL_BLEND), texture = glIsEnabled(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(8, mParams.texture);
    const float alpha = GetFadeAlphaValue();
    const float h = 0.5f * (mParams.iconsize + mvSizeOffset);
    glColor4f(1, 1, 1, alpha);
    glBegin(GX_TRIANGLESTRIP);
    glTexCoord2f(0, 1);
    glVertex3f(-h, -h, 0);
    glTexCoord2f(1, 1);
    glVertex3f(h, -h, 0);
    glTexCoord2f(0, 0);
    glVertex3f(-h, h, 0);
    glTexCoord2f(1, 0);
    glVertex3f(h, h, 0);
    glEnd();
    if (!texture) glDisable(GL_TEXTURE_2D);
    if (!blend) glDisable(GL_BLEND);
    glDepthMask(1);
    glPopMatrix();
}

void* HintIconComponent::PersistenceSave(void* p) {
    // An icon on its way out is saved as hidden, one fading in as shown: the record keeps where
    // the fade leads, not its progress.
    return SaveWord(p, mvVisible && !mvFadingOut ? 1u : 0u);
}

void* HintIconComponent::PersistenceLoad(void* p) {
    // The record holds an icon shown whole or hidden: a fade under way is dropped with its timer.
    ResetFading();
    mvVisible = LoadWord(p) ? 1 : 0;
    return p;
}

void HintIconComponent::PersistenceReset() {
    mvVisible = mParams.isactivestartup ? 1 : 0;
    if (mvFadingOut) mvFadeTimer = mParams.fadetime;
}

namespace {
BlockFactory<BillboardComponent> gBillboardCompFact(BillboardComponent::kTypeId, int(sizeof(BillboardParams)),
                                                    aBillboardComponentStructDesc, 3, -1);
BlockFactory<HintIconComponent> gHintIconCompFact(HintIconComponent::kTypeId, int(sizeof(HintIconParams)),
                                                  aHintIconComponentStructDesc, 15);
} // namespace

// A reference to this empty function makes a linker take this object file from a library, and the
// static factories above with it.
void BillboardComponentsFactoryForceLink() {}
