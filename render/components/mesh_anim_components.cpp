/*
 * Turns messages and frame time into a display matrix and a shown or hidden state for four kinds
 * of mesh component, then draws from them. Init finds the meshes, Message switches state through
 * the shared Switch helper, Update advances time and rebuilds the matrix, and Render reads the
 * result. In Render, pass 0 draws at once, while other passes cull first and queue a draw that
 * runs later. The flip-book and the shear share a two-flag scheme: Start raises a request, and the
 * next Update turns it into the running state and raises it again for the frame after.
 */
#include "render/components/mesh_anim_components.h"

#include <cmath>
#include <cstring>

#include "core/components/persistence_words.h"
#include "core/components/component_container.h"
#include "core/eng_math.h"
#include "core/files/database.h"
#include "core/geometry.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "render/mesh3d_str.h"
#include "core/vector.h"
#include "host/os/os.h"
#include "render/camera_manager.h"
#include "core/components/block_component.h"
#include "render/components/mesh_component.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_object_tev.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/mesh3d.h"
#include "render/mesh3d_render.h"
#include "render/light_mgr.h"
#include "render/render_mgr.h"

namespace {

// The row count is repeated in the component's constructor and in its factory at the end of the
// file, so adding a row means changing all three.
const ComponentStructDescEntry aMeshAnimComponentStructDesc[7] = {
    BLOCK_ROW(MeshAnimParams, isactive, CFT_WORD),     BLOCK_ROW(MeshAnimParams, startmessage, CFT_WORD),
    BLOCK_ROW(MeshAnimParams, stopmessage, CFT_WORD),  BLOCK_ROW(MeshAnimParams, meshlist, CFT_LIST),
    BLOCK_ROW(MeshAnimParams, timestep, CFT_FLOAT),    BLOCK_ROW(MeshAnimParams, wobble, CFT_FLOAT),
    BLOCK_ROW(MeshAnimParams, loopmeshlist, CFT_WORD),
};
// The rotation has no row of its own; the position row is of the transform kind, and Display reads
// both fields.
const ComponentStructDescEntry aMeshBlinkingComponentStructDesc[9] = {
    BLOCK_ROW_NAMED(MeshBlinkingParams, "position", position, CFT_TRANSFORM),
    BLOCK_ROW(MeshBlinkingParams, isactive, CFT_WORD),
    BLOCK_ROW(MeshBlinkingParams, createmessage, CFT_WORD),
    BLOCK_ROW(MeshBlinkingParams, destroymessage, CFT_WORD),
    BLOCK_ROW(MeshBlinkingParams, meshname, CFT_WORD),
    BLOCK_ROW(MeshBlinkingParams, startblinkmessage, CFT_WORD),
    BLOCK_ROW(MeshBlinkingParams, stopblinkmessage, CFT_WORD),
    BLOCK_ROW(MeshBlinkingParams, blinkduration, CFT_FLOAT),
    BLOCK_ROW(MeshBlinkingParams, isvisibleafterblink, CFT_WORD),
};
const ComponentStructDescEntry aMeshRotateComponentStructDesc[5] = {
    BLOCK_ROW(MeshRotateParams, isactive, CFT_WORD),
    BLOCK_ROW(MeshRotateParams, createmessage, CFT_WORD),
    BLOCK_ROW(MeshRotateParams, destroymessage, CFT_WORD),
    BLOCK_ROW(MeshRotateParams, meshname, CFT_WORD),
    BLOCK_ROW(MeshRotateParams, rotatespeed, CFT_ANGLE),
};
const ComponentStructDescEntry aMeshShearingComponentStructDesc[9] = {
    BLOCK_ROW(MeshShearingParams, shearamount, CFT_FLOAT),
    BLOCK_ROW(MeshShearingParams, damping, CFT_FLOAT),
    BLOCK_ROW(MeshShearingParams, frequency, CFT_FLOAT),
    BLOCK_ROW(MeshShearingParams, xaxis, CFT_WORD),
    BLOCK_ROW(MeshShearingParams, yaxis, CFT_WORD),
    BLOCK_ROW(MeshShearingParams, zaxis, CFT_WORD),
    BLOCK_ROW(MeshShearingParams, isactive, CFT_WORD),
    BLOCK_ROW(MeshShearingParams, startmessage, CFT_WORD),
    BLOCK_ROW(MeshShearingParams, stopmessage, CFT_WORD),
};

// Matrices here keep the translation in their last row, so points are row vectors and the left
// operand of a concat applies first. The result points into the matrix and lives no longer than it
// does.
const V_t* Position(const Mtx_t* m) {
    return reinterpret_cast<const V_t*>(m->m[3]);
}

// The stream entry of the named mesh, or of the container's world instance when the name is 0.
Mesh3dStr* MeshEntry(u32 name, ComponentContainer* container) {
    // With no name and no container or world instance the name stays 0 and the result is null, so
    // callers must test the mesh they get.
    if (!name && container)
        if (const ::RomInstance* r = container->GetRomInstance()) name = RomInstance_MeshName(r);
    return name ? Mesh3dStr::Create(name, 0, 0) : nullptr;
}

// What a message does to a switch of an on and an off message: 1 on, 0 off, -1 nothing (the on
// message is tested first; a key of 0 is no message).
int Switch(int msg, u32 onKey, u32 offKey) {
    const u32 key = u32(msg);
    if (!key) return -1;
    // When both keys are equal the message means on, and the off branch is never reached.
    if (key == onKey) return 1;
    if (key == offKey) return 0;
    return -1;
}

} // namespace

// ---- meshanim -------------------------------------------------------------------------------------------

MeshAnimComponent::MeshAnimComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aMeshAnimComponentStructDesc, 7) {
    PSMTX44Identity(&mvDisplay);
    PSMTX44Identity(&mvWobble);
}

// The tilt is the left operand, so it turns the mesh about its own origin before the container
// places it in the world.
void MeshAnimComponent::Display() {
    if (mpContainer)
        PSMTX44Concat(&mvWobble, mpContainer->GetCompMtx(), &mvDisplay);
    else
        mvDisplay = mvWobble;
}

// Must run before Start, which refuses to run while the mesh count is 0.
void MeshAnimComponent::Init() {
    // The tilt is drawn once per Init, not per frame. A non-negative draw gives -50 to 50, scaled
    // to -1 to 1 times the wobble: a draw of 75 gives 25 * 0.02 = 0.5, so half the wobble.
    Mtx_EulerZ(&mvWobble, mParams.wobble * 0.02f * float(eng::rand() % 101 - 50));
    Display();
    mnCount = 0;
    if (const ComponentListHeader* list = mParams.meshlist.get()) {
        u32 n = list->count;
        if (n > u32(kMaxMeshes)) {
            OSReport("MeshAnimComponent %08x: %u meshes listed; the first %d are shown\n", u32(mvName), n,
                     kMaxMeshes);
            // The pointer array has a fixed size, so the count is cut before the copy: a list of
            // 20 names fills 16 slots.
            n = kMaxMeshes;
        }
        for (u32 i = 0; i < n; ++i)
            mapMeshes[i] = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(list->keys[i]));
        mnCount = int(n);
    }
    // The negated comparison also catches NaN, which fails every ordering test; the second test
    // catches infinity.
    if (!(mParams.timestep > 0) || !std::isfinite(mParams.timestep)) {
        // The frame loop needs a positive step: such a flip-book never starts.
        OSReport("MeshAnimComponent %08x: time step %g is not positive; the flip-book stays off\n", u32(mvName),
                 double(mParams.timestep));
        mnCount = 0;
    }
}

void MeshAnimComponent::Start() {
    if (!mnCount) return; // no mesh (or no usable time step) to show: the flip-book stays off
    // A looping flip-book that already runs ignores a repeated start and keeps its place; one that
    // plays once goes back to its first mesh.
    if (mbOn && mParams.loopmeshlist) return;
    mbRequested = true;
    mnIndex = 0;
    mvTime = 0;
}

void MeshAnimComponent::Message(int msg) {
    const int s = Switch(msg, mParams.startmessage, mParams.stopmessage);
    if (s == 1)
        Start();
    else if (s == 0)
        Stop();
}

void MeshAnimComponent::Update(float dt) {
    Component::Update(dt);
    // The request is consumed here and raised again only at the end, so leaving early, as at the
    // end of the list, leaves the flip-book off without further work.
    mbOn = mbRequested;
    mbRequested = false;
    if (!mbOn) return;
    if (mpContainer && mpContainer->IsMovable()) Display();
    // A frame longer than the whole list runs the list once (a tiny step would never end).
    const float round = mParams.timestep * float(mnCount + 1);
    // Dropping whole rounds does not change which mesh a loop lands on. With a step of 0.1 and 3
    // meshes, a time of 1.05 is 10 steps, and fmod by 0.3 leaves 0.15, or 1 step; both advance the
    // index by 1 modulo 3. Without looping, the cap still leaves enough steps to run off the end.
    if (mvTime > round) mvTime = mParams.loopmeshlist ? std::fmod(mvTime, mParams.timestep * float(mnCount)) : round;
    while (mvTime >= mParams.timestep) {
        mvTime -= mParams.timestep;
        if (++mnIndex >= mnCount) {
            if (mParams.loopmeshlist) {
                mnIndex = 0;
            } else {
                mbOn = false;
                return;
            }
        }
    }
    // The frame's time is added after the stepping, so it counts from the next Update on and the
    // first mesh is shown for at least one frame.
    mvTime += dt;
    mbRequested = true;
}

int MeshAnimComponent::Render(int pass) {
    if (!pass) {
        Draw();
        return 1;
    }
    Mesh3d_Wii* mesh = Current();
    Mesh3dData_Wii* data = mesh ? mesh->meshData.get() : nullptr;
    if (!data || !CameraManager::GetCurrentViewport()) return 0;
    Sphere s;
    // The test sphere sits at the origin of the display matrix and takes only its radius from the
    // mesh data.
    s.centre = *Position(&mvDisplay);
    s.radius = data->sphere.radius;
    const int r = Frustum_x_Sphere(CameraManager::GetScreenFrustum(), &s);
    if (r != 1 && r != 2) return 0;
    // The draw is queued with a bare pointer to this component, which therefore has to outlive the
    // queue. The matrix and current mesh are read when the callback runs, not now.
    RenderObj_AddCB(9, 0, RenderCB, this, mpContainer ? Position(mpContainer->GetCompMtx()) : nullptr, 0.0f);
    return 2;
}

void MeshAnimComponent::RenderCB(void* self) {
    static_cast<MeshAnimComponent*>(self)->Draw();
}

void MeshAnimComponent::Draw() {
    // Looked up again because the flip-book may have stopped or moved on since the draw was
    // queued.
    Mesh3d_Wii* mesh = Current();
    if (!mesh || !mesh->meshData) return;
    // Fog is switched back on only if it was on before, so later draws find the state they left.
    const bool fog = glIsEnabled(GL_FOG);
    if (fog) glDisable(GL_FOG);
    glPushMultMatrixf(&mvDisplay.m[0][0]);
    wiiglSetCurrentObjectMatrix(&mvDisplay);
    Mesh3d_Render(mesh);
    wiiglSetCurrentObjectMatrix(nullptr);
    glPopMatrix();
    if (fog) glEnable(GL_FOG);
}

void* MeshAnimComponent::PersistenceSave(void* p) {
    return SaveWord(p, mbOn ? 1u : 0u);
}

// Only on or off is stored, not the index or time, so a stopped flip-book that loads as on begins
// at its first mesh.
void* MeshAnimComponent::PersistenceLoad(void* p) {
    if (LoadWord(p))
        Start();
    else
        Stop();
    return p;
}

void MeshAnimComponent::PersistenceReset() {
    if (mParams.isactive)
        Start();
    else
        Stop();
}

// ---- meshblinking ---------------------------------------------------------------------------------------

MeshBlinkingComponent::MeshBlinkingComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aMeshBlinkingComponentStructDesc, 9) {
    PSMTX44Identity(&mvDisplay);
}

MeshBlinkingComponent::~MeshBlinkingComponent() {
    if (mpMesh) mpMesh->Delete(0);
}

void MeshBlinkingComponent::Display() {
    Mtx_t local;
    Mtx_QV(&local, &mParams.rotation, &mParams.position);
    if (mpContainer)
        PSMTX44Concat(&local, mpContainer->GetCompMtx(), &mvDisplay);
    else
        mvDisplay = local;
}

void MeshBlinkingComponent::Init() {
    // The guard keeps a second Init from taking another stream entry; the destructor gives back
    // only one.
    if (!mpMesh) mpMesh = MeshEntry(mParams.meshname, mpContainer);
    Display();
}

void MeshBlinkingComponent::Message(int msg) {
    const int shown = Switch(msg, mParams.createmessage, mParams.destroymessage);
    if (shown >= 0) mvVisible = u16(shown);
    // Tested after the show and hide keys, so if one message both hides the mesh and stops the
    // blinking, the visibility set below wins.
    const int blink = Switch(msg, mParams.startblinkmessage, mParams.stopblinkmessage);
    if (blink == 1) {
        // Visibility is left alone here; the first flip comes once a full blink duration has run
        // out.
        mvBlinking = 1;
        mvLeft = mParams.blinkduration;
    } else if (blink == 0) {
        mvBlinking = 0;
        mvLeft = 0;
        mvVisible = mParams.isvisibleafterblink ? 1 : 0;
    }
}

void MeshBlinkingComponent::Update(float dt) {
    Component::Update(dt);
    if (mpContainer && mpContainer->IsMovable()) Display();
    if (!mvBlinking) return;
    mvLeft -= dt;
    if (mvLeft <= 0) {
        // The flip relies on the field holding only 0 or 1, which the other writes keep to.
        mvVisible ^= 1;
        // The overshoot is not carried over, and there is at most one flip per Update. With a
        // duration of 0.5 and frames of 0.2, the count goes 0.3, 0.1, -0.1, so the flip comes
        // after 0.6.
        mvLeft = mParams.blinkduration;
    }
}

int MeshBlinkingComponent::Render(int pass) {
    if (!pass) { // the immediate pass draws it shown or hidden
        if (mpMesh) mpMesh->RenderNow(&mvDisplay);
        return 1;
    }
    if (!mpMesh || !mvVisible) return 0;
    const int r = mpMesh->Cull(&mvDisplay);
    if (r == 1 || r == 2) mpMesh->RenderDelayed(&mvDisplay, 3, r == 1 ? 1u : 0u);
    // It refills a list the record has (a mesh component of the same mesh made it), never makes one.
    const Mesh3d_Wii* record = mpMesh->Mesh();
    // Any non-zero cull result is enough for the shadow list, while the draw above is queued only
    // for 1 and 2. Translucent meshes are left out.
    if (r && !mpMesh->isTranslucent() && record && record->shadowList) MeshCollectShadows(mpMesh, &mvDisplay);
    return r;
}

void* MeshBlinkingComponent::PersistenceSave(void* p) {
    // visible in the high half, blinking in the low
    return SaveWord(p, u32(mvVisible ? 1 : 0) << 16 | u32(mvBlinking ? 1 : 0));
}

void* MeshBlinkingComponent::PersistenceLoad(void* p) {
    const u32 word = LoadWord(p);
    mvVisible = (word >> 16) ? 1 : 0;
    mvBlinking = (word & 0xFFFFu) ? 1 : 0;
    // The countdown is not part of the saved word, so a blink restored without time left starts a
    // full period.
    if (mvBlinking && mvLeft <= 0) mvLeft = mParams.blinkduration;
    return p;
}

void MeshBlinkingComponent::PersistenceReset() {
    mvVisible = mParams.isactive ? 1 : 0;
}

// ---- meshrotate -----------------------------------------------------------------------------------------

MeshRotateComponent::MeshRotateComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aMeshRotateComponentStructDesc, 5) {
    PSMTX44Identity(&mvDisplay);
}

MeshRotateComponent::~MeshRotateComponent() {
    // The light state was created from the mesh's data, so it goes before the mesh is released.
    if (mpLightState) LightMgr::DeleteLightState(mpLightState);
    if (mpMesh) mpMesh->Delete(0);
}

void MeshRotateComponent::Init() {
    if (!mpMesh) mpMesh = MeshEntry(mParams.meshname, mpContainer);
}

void MeshRotateComponent::Message(int msg) {
    const int s = Switch(msg, mParams.createmessage, mParams.destroymessage);
    if (s == 1)
        mvFlags |= 1;
    else if (s == 0)
        mvFlags &= ~1u;
}

void MeshRotateComponent::Update(float dt) {
    Component::Update(dt);
    // Bit 2 marks that the mesh has been seen ready, so the light set-up is tried once, even if it
    // makes no light state. It waits in Update because the mesh data may not be there at Init.
    if (mpMesh && mpMesh->isReady() && !(mvFlags & 2)) {
        mvFlags |= 2;
        // lit as the mesh component lights its mesh
        Mesh3d_Wii* mesh = mpMesh->Mesh();
        if (mesh && mesh->meshData && Mesh3d_hasNormals(mesh) && mpContainer && !mpLightState) {
            float radius = mesh->meshData->sphere.radius;
            // Keeps the light radius within 0.5 to 10: 0.2 becomes 0.5 and 25 becomes 10.
            radius = radius < 0.5f ? 0.5f : radius > 10.0f ? 10.0f : radius;
            mpLightState = LightMgr::NewLightState(mpContainer->IsMovable() ? 1 : 0,
                                                   Position(mpContainer->GetCompMtx()), radius, mesh->meshData);
        }
    }
    // kept within one turn: a growing angle would lose its precision
    constexpr float kTurn = 6.28318531f;
    // The angle advances while the mesh is hidden too. fmod keeps the sign of its input, so a
    // negative speed needs the correction below: 0.1 - 0.3 = -0.2 becomes about 6.083.
    mvAngle = std::fmod(mvAngle + mParams.rotatespeed * dt, kTurn);
    if (mvAngle < 0) mvAngle += kTurn;
    Mtx_t spin;
    Mtx_EulerY(&spin, mvAngle);
    if (mpContainer)
        PSMTX44Concat(&spin, mpContainer->GetCompMtx(), &mvDisplay);
    else
        mvDisplay = spin;
    if (mpLightState) mpLightState->Update(&mvDisplay, dt);
}

int MeshRotateComponent::Render(int pass) {
    if (!pass) return RenderInt(this);
    if (!(mvFlags & 1) || !mpMesh) return 0;
    const int r = mpMesh->Cull(&mvDisplay);
    if (r != 1 && r != 2) return r;
    const u32 sub = r == 1 ? 1u : 0u;
    // A lit mesh needs its lights enabled right around its own draw, so it is queued as a callback
    // to RenderInt; an unlit one can be queued directly.
    if (mpLightState)
        RenderObj_AddCB(3, sub, [](void* c) { RenderInt(static_cast<MeshRotateComponent*>(c)); }, this,
                        mpContainer ? Position(mpContainer->GetCompMtx()) : nullptr, 0.0f);
    else
        mpMesh->RenderDelayed(&mvDisplay, 3, sub);
    return r;
}

int MeshRotateComponent::RenderInt(MeshRotateComponent* c) {
    // Checked again because the mesh may have been hidden between queueing and drawing.
    if (!(c->mvFlags & 1) || !c->mpMesh) return 0;
    if (c->mpLightState && !(MeshComponent::mpIsGameLock && MeshComponent::mpIsGameLock())) {
        c->mpLightState->EnableLightsForRendering();
        c->mpMesh->RenderNow(&c->mvDisplay);
        c->mpLightState->DisableLightsForRendering();
    } else {
        c->mpMesh->RenderNow(&c->mvDisplay);
    }
    return 1;
}

void* MeshRotateComponent::PersistenceSave(void* p) {
    return SaveWord(p, mvFlags & 1u);
}

void* MeshRotateComponent::PersistenceLoad(void* p) {
    // Changes only the visible bit; the bit for the finished light set-up must survive a load.
    mvFlags = u8(LoadWord(p) ? (mvFlags | 1) : (mvFlags & ~1u));
    return p;
}

void MeshRotateComponent::PersistenceReset() {
    mvFlags = u8(mParams.isactive ? (mvFlags | 1) : (mvFlags & ~1u));
}

// ---- meshshearing ---------------------------------------------------------------------------------------

MeshShearingComponent::MeshShearingComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aMeshShearingComponentStructDesc, 9) {
    PSMTX44Identity(&mvDisplay);
    PSMTX44Identity(&mvShear);
}

MeshShearingComponent::~MeshShearingComponent() {
    if (mpMesh) mpMesh->Delete(0);
}

void MeshShearingComponent::Init() {
    if (!mpMesh) mpMesh = MeshEntry(0, mpContainer);
    if (mpContainer) mvDisplay = *mpContainer->GetCompMtx();
}

void MeshShearingComponent::Start() {
    // While the wobble runs, a new start only sets its time back to 0, which restarts the swing at
    // full strength.
    if (!mbOn) mbRequested = true;
    mvTime = 0;
}

void MeshShearingComponent::Message(int msg) {
    const int s = Switch(msg, mParams.startmessage, mParams.stopmessage);
    if (s == 1)
        Start();
    else if (s == 0)
        mbOn = mbRequested = false;
}

void MeshShearingComponent::Update(float dt) {
    Component::Update(dt);
    mbOn = mbRequested;
    mbRequested = false;
    if (!mbOn) {
        // Idle, the mesh stays with a moving container, in the shape it last had.
        if (mpContainer && mpContainer->IsMovable()) PSMTX44Concat(&mvShear, mpContainer->GetCompMtx(), &mvDisplay);
        return;
    }
    // Raised before the mesh test, so a component without a mesh still stays on until it is told
    // to stop. The wobble has no end of its own; positive damping only shrinks it.
    mbRequested = true;
    if (!mpMesh) return;
    mvTime += dt;
    // A sine under a decaying envelope. With amount 0.2, damping 1, frequency 2 and time 1, it is
    // 0.2 * 0.607 * 0.909, about 0.11.
    const float a = mParams.shearamount * std::exp(-mParams.damping * mvTime * 0.5f) *
                    std::sin(mParams.frequency * mvTime);
    // Each switch writes one whole row, so the three can be combined and unused rows stay
    // identity. For row vectors this one adds a * z to x, the next a * x to y and the last a * y
    // to z.
    if (mParams.xaxis) mvShear.m[2][0] = a, mvShear.m[2][1] = 0, mvShear.m[2][2] = 1, mvShear.m[2][3] = 0;
    if (mParams.yaxis) mvShear.m[0][0] = 1, mvShear.m[0][1] = a, mvShear.m[0][2] = 0, mvShear.m[0][3] = 0;
    if (mParams.zaxis) mvShear.m[1][0] = 0, mvShear.m[1][1] = 1, mvShear.m[1][2] = a, mvShear.m[1][3] = 0;
    if (mpContainer)
        PSMTX44Concat(&mvShear, mpContainer->GetCompMtx(), &mvDisplay);
    else
        mvDisplay = mvShear;
}

int MeshShearingComponent::Render(int pass) {
    if (!mpMesh) return 0;
    if (!pass) {
        mpMesh->RenderNow(&mvDisplay);
        return 1;
    }
    if (!mpContainer) return 0;
    // Culling uses the container's own matrix, without the shear. The running state is not tested,
    // so the mesh is drawn when idle too.
    const int r = mpMesh->Cull(mpContainer->GetCompMtx());
    if (r == 1 || r == 2)
        RenderObj_AddCB(3, r == 1 ? 1u : 0u, RenderCB, this, Position(mpContainer->GetCompMtx()), 0.0f);
    return r;
}

void MeshShearingComponent::RenderCB(void* self) {
    auto* c = static_cast<MeshShearingComponent*>(self);
    if (c->mpMesh) c->mpMesh->RenderNow(&c->mvDisplay);
}

void* MeshShearingComponent::PersistenceSave(void* p) {
    return SaveWord(p, mbOn ? 1u : 0u);
}

void* MeshShearingComponent::PersistenceLoad(void* p) {
    if (LoadWord(p))
        Start();
    else
        mbOn = mbRequested = false;
    return p;
}

void MeshShearingComponent::PersistenceReset() {
    if (mParams.isactive)
        Start();
    else
        mbOn = mbRequested = false;
}

namespace {
// These static objects tie each type id to its parameter size and description table; the counts
// must match the tables at the top.
BlockFactory<MeshAnimComponent> gMeshAnimCompFact(MeshAnimComponent::kTypeId, int(sizeof(MeshAnimParams)),
                                                  aMeshAnimComponentStructDesc, 7);
BlockFactory<MeshBlinkingComponent> gMeshBlinkingCompFact(MeshBlinkingComponent::kTypeId,
                                                          int(sizeof(MeshBlinkingParams)),
                                                          aMeshBlinkingComponentStructDesc, 9);
BlockFactory<MeshRotateComponent> gMeshRotateCompFact(MeshRotateComponent::kTypeId,
                                                      int(sizeof(MeshRotateParams)),
                                                      aMeshRotateComponentStructDesc, 5);
BlockFactory<MeshShearingComponent> gMeshShearingCompFact(MeshShearingComponent::kTypeId,
                                                          int(sizeof(MeshShearingParams)),
                                                          aMeshShearingComponentStructDesc, 9);
} // namespace

// Empty on purpose: a call from another file makes the linker keep this object file, and with it
// the static factories above that nothing else names.
void MeshAnimComponentsFactoryForceLink() {}
