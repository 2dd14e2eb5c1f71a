/*
 * Puts one container's mesh on screen, from the streaming request to the draw. LoadParams fills
 * the parameter block, Init asks for the mesh and picks its bin, and Update gives the mesh its
 * lights once it is ready and advances fades. Render draws at once or queues the mesh, either
 * directly or through static callbacks that take the component. Messages, fades and persistence
 * act through the same flag byte and fade state, which Render and FadeAlpha read back. The factory
 * at the end keeps components with nothing left to do per frame on a list it does not walk.
 */
#include "render/components/mesh_component.h"

#include "core/components/component_container_mgr.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/components/persistence_words.h"
#include "core/heap.h"
#include "core/rom_instance.h"
#include "render/mesh3d_data_str.h"
#include "render/mesh3d_str.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/light_mgr.h"
#include "render/mesh3d.h"
#include "render/render_mgr.h"
#include "render/shadow_map.h"

// The row key is the hash of the member's spelling, so renaming a member of MeshComponentParams
// changes the name that data must use for it. The row count, 16, is also written out in LoadParams
// and in the factory's Create.
#define MESH_ROW(field, type)                                                                                \
    { Cinder::Crc32(#field), type, offsetof(MeshComponentParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry aMeshComponentStructDesc[16] = {
    MESH_ROW(isactive, CFT_WORD),          MESH_ROW(createmessage, CFT_WORD),
    MESH_ROW(destroymessage, CFT_WORD),    MESH_ROW(meshname, CFT_WORD),
    MESH_ROW(fadestartmessage, CFT_WORD),  MESH_ROW(fadedonemessage, CFT_WORD),
    MESH_ROW(fadetimer, CFT_FLOAT),        MESH_ROW(fadealpha, CFT_FLOAT),
    MESH_ROW(fadeoncreate, CFT_WORD),      MESH_ROW(fadeinstartmessage, CFT_WORD),
    MESH_ROW(fadeindonemessage, CFT_WORD), MESH_ROW(fadeintimer, CFT_FLOAT),
    MESH_ROW(fadeinoncreate, CFT_WORD),    MESH_ROW(renderbin, CFT_WORD),
    MESH_ROW(receivesnoshadow, CFT_WORD),  MESH_ROW(castsnoshadow, CFT_WORD),
};
#undef MESH_ROW

int (*MeshComponent::mpIsGameLock)() = nullptr;

namespace {

// Serves components built without parameters, such as the factory's list heads. It is shared and
// const, so nothing may write or free it; OWNS_PARAMS stays clear while mpParams points here.
const MeshComponentParams kNoParams{};

struct RenderBinName {
    u32 key;
    u8 bin;
    u8 subFlags;
};
// The first matching key wins. Three names share bin 3 and differ in subFlags 0, 2 and 4, which
// leave bit 0 free for the cull result that Render adds: finishing_move with a cull result of 1 is
// queued with 2 | 1 = 3.
const RenderBinName kMeshRenderBins[] = {
    {Cinder::Crc32("ground"), 3, 0},
    {0x30CF19B2u, 4, 0}, // reflection
    {0x4EF0C5B0u, 5, 0}, // ground_decal
    {0x4A0BDF97u, 6, 0}, // ground_alpha
    {0xC84A24A7u, 7, 0}, // lightmap
    {Cinder::Crc32("alpha"), 9, 0},
    {0xB762D672u, 10, 0}, // alpha2
    {Cinder::Crc32("finishing_move"), 3, 2},
    {0xF265D3CFu, 3, 4}, // death_sequence
};

const V_t* PositionOf(const Mtx_t* m) {
    return reinterpret_cast<const V_t*>(m->m[3]);
}

void Unlink(Component* c) {
    if (c->GetPrev()) c->GetPrev()->SetNext(c->GetNext());
    if (c->GetNext()) c->GetNext()->SetPrev(c->GetPrev());
    c->SetPrev(nullptr);
    c->SetNext(nullptr);
}

// The list starts with a dummy head, so a listed component has a previous node and Unlink needs no
// case for the first element. c must already be off its old list, since its links are overwritten.
void PushFront(Component* head, Component* c) {
    c->SetPrev(head);
    c->SetNext(head->GetNext());
    if (head->GetNext()) head->GetNext()->SetPrev(c);
    head->SetNext(c);
}

} // namespace

// ---- the component --------------------------------------------------------------------------------

MeshComponent::MeshComponent(int name, ComponentContainer* container, void* params)
    : Component(name, container), mpParams(params ? static_cast<MeshComponentParams*>(params)
                                                  : const_cast<MeshComponentParams*>(&kNoParams)) {}

MeshComponent::~MeshComponent() {
    if (mpLightState) LightMgr::DeleteLightState(mpLightState);
    if (mpMesh) mpMesh->Delete(0);
    if (mvFlags & OWNS_PARAMS) Mem_Free(mpParams);
}

void MeshComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    // The new block starts as a copy of the current one, so Component_InitStruct works on top of
    // the values in force. The copy has to come before the free, because the source may be the
    // owned block that is about to go. Clearing SET_UP lets a later Update run the light setup
    // again.
    auto* block = static_cast<MeshComponentParams*>(_Mem_AllocAlign(sizeof(MeshComponentParams), ALIGN_8));
    if (!block) return; // keeps the block it has
    std::memcpy(block, mpParams, sizeof *block);
    if (mvFlags & OWNS_PARAMS) Mem_Free(mpParams);
    mpParams = block;
    mvFlags = u8((mvFlags | OWNS_PARAMS) & ~SET_UP);
    Component_InitStruct(block, first, 16, aMeshComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

void MeshComponent::Init() {
    // An explicit meshname wins; 0 falls back to the mesh named by the container's ROM instance.
    // If that gives nothing either, no mesh is requested.
    u32 name = mpParams->meshname;
    if (!name && mpContainer)
        if (const ::RomInstance* r = mpContainer->GetRomInstance()) name = RomInstance_MeshName(r);
    if (name) {
        mpMesh = Mesh3dStr::Create(name, 0, 0);
        if (mpMesh) {
            const u32 id = u32(uintptr_t(this));
            // The shadow opt-outs are registered as resolve callbacks because the mesh may not
            // have streamed in yet.
            if (mpParams->receivesnoshadow)
                mpMesh->AddResolveCallback(Mesh3dStr::MeshDoNotReceiveShadowsCallback, mpMesh, id);
            if (mpParams->castsnoshadow)
                mpMesh->AddResolveCallback(Mesh3dStr::MeshDoNotCastShadowsCallback, mpMesh, id);
        }
    }
    // A renderbin of 0, or a key missing from the table, leaves bin 0, for which Render chooses a
    // bin itself.
    mvRenderBin = 0;
    mvSubFlags = 0;
    for (const RenderBinName& b : kMeshRenderBins)
        if (b.key == mpParams->renderbin && b.key != 0) {
            mvRenderBin = b.bin;
            mvSubFlags = b.subFlags;
            break;
        }
}

bool MeshComponent::IsLoaded() const {
    return mpMesh && mpMesh->isReady();
}

void MeshComponent::Update(float dt) {
    Component::Update(dt);
    const Mtx_t* world = mpContainer ? mpContainer->GetCompMtx() : nullptr;
    // The setup waits until the mesh is both ready and visible, then SET_UP keeps it from running
    // each frame. A mesh without normals gets no light state, which later steers Render's choice
    // of path.
    if (IsLoaded() && (mvFlags & VISIBLE) && !(mvFlags & SET_UP)) {
        mvFlags |= SET_UP;
        Mesh3d_Wii* mesh = mpMesh->Mesh();
        if (Mesh3d_hasNormals(mesh) && world && !mpLightState) {
            float radius = mesh->meshData->sphere.radius;
            // The light radius is held between 0.5 and 10: a sphere of 0.2 gives 0.5 and one of 25
            // gives 10.
            radius = radius < 0.5f ? 0.5f : radius > 10.0f ? 10.0f : radius;
            mpLightState = LightMgr::NewLightState(mpContainer->IsMovable() ? 1 : 0, PositionOf(world),
                                                   radius, mesh->meshData);
        }
    }
    if (mpLightState && world) mpLightState->Update(world, dt);
    if (mvFadeState == FADE_OUT) {
        mvFadeTime -= dt;
        // A fade-out to alpha 0 ends steady and hidden; with another end alpha the mesh stays on
        // screen as FADE_FADED. The state is settled before the message goes out, so a handler
        // that starts another fade is not overwritten.
        if (mvFadeTime <= 0.0f) {
            if (mpParams->fadealpha == 0.0f) {
                mvFadeState = FADE_STEADY;
                mvFlags &= u8(~VISIBLE);
            } else {
                mvFadeState = FADE_FADED;
            }
            if (mpParams->fadedonemessage && mpContainer)
                mpContainer->SendMsg(int(mpParams->fadedonemessage), 0);
        }
    } else if (mvFadeState == FADE_IN) {
        mvFadeTime -= dt;
        if (mvFadeTime <= 0.0f) {
            mvFadeState = FADE_STEADY;
            if (mpParams->fadeindonemessage && mpContainer)
                mpContainer->SendMsg(int(mpParams->fadeindonemessage), 0);
        }
    }
}

void MeshComponent::StartShown() {
    mvFlags |= VISIBLE;
    mvFadeState = FADE_STEADY;
    mvFadeTime = 0.0f;
    // PersistenceLoad and PersistenceReset come through here too, so restoring a visible mesh
    // plays its on-create fade again.
    if (mpParams->fadeoncreate) {
        mvFadeState = FADE_OUT;
        mvFadeTime = mpParams->fadetimer;
    } else if (mpParams->fadeinoncreate) {
        mvFadeState = FADE_IN;
        mvFadeTime = mpParams->fadeintimer;
    }
}

void MeshComponent::Message(int msg) {
    const u32 key = u32(msg);
    // Unused message fields are 0, so a zero key would otherwise match them.
    if (!key) return;
    if (key == mpParams->createmessage) {
        StartShown();
    } else if (key == mpParams->destroymessage) {
        // SET_UP is cleared along with the light state, so an Update after the mesh is shown again
        // can build a new one.
        mvFlags &= u8(~(SET_UP | VISIBLE));
        if (mpLightState) LightMgr::DeleteLightState(mpLightState);
        mpLightState = nullptr;
    }
    // A fade asked for again while it runs goes on as it is.
    if (key == mpParams->fadestartmessage && mvFadeState != FADE_OUT) {
        // A fade-in in progress turns round at the same alpha.
        const float left = mvFadeTime;
        // The part of the fade-in still to run becomes the part of the fade-out already done,
        // which keeps the alpha unbroken when the two times differ. With fadeintimer 1, fadetimer
        // 2 and 0.25 s left, the fade-out starts with 2 * (1 - 0.25) = 1.5 s, three quarters of
        // the way up to full alpha in both states.
        mvFadeState = FADE_OUT;
        mvFadeTime = left > 0.0f && mpParams->fadeintimer > 0.0f
                         ? mpParams->fadetimer * (1.0f - left / mpParams->fadeintimer)
                         : mpParams->fadetimer;
    }
    if (key == mpParams->fadeinstartmessage && mvFadeState != FADE_IN) {
        // The same turn the other way: a 2 s fade-out with 0.5 s left makes a 1 s fade-in start
        // with 0.75 s left, a quarter faded in.
        const float left = mvFadeTime;
        mvFadeState = FADE_IN;
        mvFadeTime = left > 0.0f && mpParams->fadetimer > 0.0f
                         ? mpParams->fadeintimer * (1.0f - left / mpParams->fadetimer)
                         : mpParams->fadeintimer;
    }
}

// Maps the time left onto the range from fadealpha to 1. With fadealpha 0.2 and fadetimer 2, a
// fade-out with 0.5 s left gives 0.2 + 0.8 * 0.5 / 2 = 0.4. A timer of 0 returns the end value at
// once, which also avoids dividing by zero.
float MeshComponent::FadeAlpha() const {
    const float a = mpParams->fadealpha;
    switch (mvFadeState) {
    case FADE_IN:
        return mpParams->fadeintimer > 0.0f ? a + (1.0f - a) * (1.0f - mvFadeTime / mpParams->fadeintimer)
                                            : 1.0f;
    case FADE_OUT:
        return mpParams->fadetimer > 0.0f ? a + (1.0f - a) * mvFadeTime / mpParams->fadetimer : a;
    case FADE_FADED:
        return a;
    default:
        return 1.0f; // steady: shown whole, as in the world (an alpha-bin mesh drawn at once included)
    }
}

int MeshComponent::Render(int pass) {
    // Pass 0 draws now and makes no visibility or cull test here. Other passes only queue work for
    // a render bin and return the cull result, or 0 if there is nothing to show.
    if (!pass) {
        if (!mpMesh) return 1;
        if (mvRenderBin == 9)
            RenderIntFade(this);
        else
            DrawNow(true);
        return 1;
    }
    if (!mpMesh || !(mvFlags & VISIBLE) || !mpMesh->isResolved() || !mpContainer) return 0;
    const Mtx_t* world = mpContainer->GetCompMtx();
    const int r = mpMesh->Cull(world);
    if (r != 1 && r != 2) return r;
    const u32 sub = u32(mvSubFlags) | (r == 1 ? 1u : 0u);
    const V_t* pos = PositionOf(world);
    auto cbFade = [](void* c) { RenderIntFade(static_cast<MeshComponent*>(c)); };
    auto cbInt = [](void* c) { RenderInt(static_cast<MeshComponent*>(c)); };
    const Mesh3d_Wii* mesh = mpMesh->Mesh();
    const bool colorAlpha = (mesh->flags & MESH3D_COLOR_ALPHA) != 0;
    // A fade overrides the chosen bin: the mesh goes to bin 9, where RenderIntFade blends it. A
    // steady mesh with a light state needs cbInt, so that its lights can be switched on around the
    // draw; an unlit one goes straight to RenderDelayed.
    if (mvRenderBin) {
        if (mvFadeState != FADE_STEADY)
            RenderObj_AddCB(9, sub, cbFade, this, pos, 0.0f);
        else if (mpLightState)
            RenderObj_AddCB(mvRenderBin, sub, cbInt, this, pos, 0.0f);
        else
            mpMesh->RenderDelayed(world, mvRenderBin, sub);
    } else if (mvFadeState != FADE_STEADY) {
        RenderObj_AddCB(9, sub, cbFade, this, pos, 0.0f);
    } else if (mpLightState) {
        // With no bin asked for, a lit opaque mesh goes to bin 3 without a position, while one
        // with translucency or colour alpha goes to bin 9 with its position.
        if (!mpMesh->isTranslucent() && !colorAlpha)
            RenderObj_AddCB(3, sub, cbInt, this, nullptr, 0.0f);
        else
            RenderObj_AddCB(9, sub, cbInt, this, pos, 0.0f);
    } else if (colorAlpha) {
        RenderObj_AddCB(9, sub, cbInt, this, pos, 0.0f);
    } else {
        mpMesh->RenderDelayed(world, 3, sub);
    }

    // The shadows and projected textures that fall on the mesh this frame.
    if (!mpParams->receivesnoshadow && mvFadeState == FADE_STEADY) MeshCollectShadows(mpMesh, world);
    return r;
}

void MeshCollectShadows(Mesh3dStr* mesh, const Mtx_t* world) {
    Mesh3d_Wii* m = mesh ? mesh->Mesh() : nullptr;
    if (!m) return;
    // The list hangs on the mesh record, is made on first need and is refilled from empty on each
    // call, so maps from the last frame do not linger.
    if (!m->shadowList) m->shadowList = new ShadowMapList;
    ShadowMapList* list = m->shadowList;
    list->Clear();
    for (int i = 0; i < ShadowMapMgr_GetNumMaps(); ++i) {
        ShadowMap* map = ShadowMapMgr_GetMap(i);
        if (!ShadowMap_IsRendered(map) || !mesh->CullAgainstFrustum6(world, ShadowMap_GetFrustum6(map))) continue;
        if (ShadowMap_GetType(map) == SHADOWMAP_PROJECTED)
            list->AddProjTexture(map);
        else
            list->AddShadow(map);
    }
}

void MeshComponent::DrawNow(bool lights) {
    const Mtx_t* world = mpContainer ? mpContainer->GetCompMtx() : nullptr;
    if (lights && mpLightState && !(mpIsGameLock && mpIsGameLock())) {
        // The lights are on only for the length of this draw, so they do not carry over to the
        // next mesh.
        mpLightState->EnableLightsForRendering();
        mpMesh->RenderNow(world);
        mpLightState->DisableLightsForRendering();
    } else {
        mpMesh->RenderNow(world);
    }
}

void MeshComponent::RenderInt(MeshComponent* c) {
    if (c->mpMesh) c->DrawNow(true);
}

void MeshComponent::RenderIntFade(MeshComponent* c) {
    if (!c->mpMesh) return;
    const Mtx_t* world = c->mpContainer ? c->mpContainer->GetCompMtx() : nullptr;
    if (c->mpLightState) c->mpLightState->EnableLightsForRendering();
    // Blending and the fixed alpha are meant for this draw alone, so both are undone right after
    // RenderNow, before another queued callback runs.
    glEnable(GL_BLEND);
    glBlendFunc(4, 5);
    glForceFixedAlphaEXT(c->FadeAlpha());
    c->mpMesh->RenderNow(world);
    glForceFixedAlphaEXT(-1.0f);
    glDisable(GL_BLEND);
    if (c->mpLightState) c->mpLightState->DisableLightsForRendering();
}

// ---- persistence ----------------------------------------------------------------------------------

bool MeshComponent::HasState() const {
    return mpParams->createmessage || mpParams->destroymessage || mpParams->fadestartmessage;
}

int MeshComponent::PersistenceSize() {
    // Size, save and load must agree on HasState. A component with none of its three messages
    // takes no bytes in the stream, and a mismatch would shift what is read after it.
    return HasState() ? 4 : 0;
}

void* MeshComponent::PersistenceSave(void* cursor) {
    if (!HasState()) return cursor;
    u32 word = (mvFlags & VISIBLE) ? 1 : 0;
    // A fade-out that would end hidden is saved as already hidden, because the time left in a fade
    // is not stored.
    if (mvFadeState == FADE_OUT && mpParams->fadealpha <= 0.0f) word = 0;
    return SaveWord(cursor, word);
}

void* MeshComponent::PersistenceLoad(void* cursor) {
    if (!HasState()) {
        PersistenceReset();
        return cursor;
    }
    const u32 word = LoadWord(cursor);
    if (word)
        StartShown();
    else
        mvFlags &= u8(~VISIBLE);
    return cursor;
}

void MeshComponent::PersistenceReset() {
    if (mpParams->isactive)
        StartShown();
    else
        mvFlags &= u8(~VISIBLE);
}

// ---- the factory ----------------------------------------------------------------------------------

namespace {

// Components on the list from GetHead are updated there until their mesh has loaded. Update then
// moves each to mapUpdating, which it goes on walking, or to mapResting, which it does not.
class MeshComponentFactory : public ComponentFactory {
  public:
    // Runs during the static construction of gMeshCompFact, so the list heads and the type
    // registration wait for Create.
    MeshComponentFactory() {
        for (int l = 0; l < kLevels; ++l)
            mapUpdating[l] = mapResting[l] = nullptr;
        ComponentFactoryMgr::PreRegister(this);
        // creations made ahead wait until their mesh has streamed in
        ComponentContainerMgr::mpMeshStreaming = [](Component* c) {
            auto* m = static_cast<MeshComponent*>(c);
            return m->MeshStr() && !m->IsLoaded();
        };
    }
    void Create() override {
        ComponentFactory::Create();
        for (int l = 0; l < kLevels; ++l) {
            // The heads are real components without a container or parameters. Heads that exist
            // are kept if Create runs again.
            if (!mapUpdating[l]) mapUpdating[l] = new MeshComponent(0, nullptr, nullptr);
            if (!mapResting[l]) mapResting[l] = new MeshComponent(0, nullptr, nullptr);
        }
        ComponentFactoryMgr::Register(int(MeshComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(MeshComponent::kTypeId), int(sizeof(MeshComponentParams)),
                                        aMeshComponentStructDesc, 16);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new MeshComponent(name, container, params);
    }
    int GetPriority() override { return 1; }
    void Update(float dt, int level) override {
        Component* head = GetHead(level);
        if (!head || level < 0 || level >= kLevels) return;
        // Next links are read after each update (which may delete other containers' components).
        for (Component* c = head->GetNext(); c;) {
            auto* m = static_cast<MeshComponent*>(c);
            UpdateHeld(m, dt);
            Component* next = c->GetNext();
            if (m->IsLoaded()) {
                // The next node has to be read before this, since Unlink clears the links and
                // PushFront sets new ones into another list.
                Unlink(m);
                PushFront(KeepsUpdating(m) ? mapUpdating[level] : mapResting[level], m);
            }
            c = next;
        }
        if (Component* updating = mapUpdating[level])
            for (Component* c = updating->GetNext(); c; c = c->GetNext())
                UpdateHeld(c, dt);
    }

  private:
    static bool KeepsUpdating(const MeshComponent* m) {
        const MeshComponentParams* p = m->Params();
        // A component rests only when its setup is done, it has no light state to move, its
        // container does not move and none of its fade fields is set. The choice is made once,
        // after loading, and the factory's Update does not bring a resting component back.
        return m->GetLightState() || !(m->Flags() & MeshComponent::SET_UP) || p->fadestartmessage ||
               p->fadeoncreate || p->fadeinoncreate || p->fadeinstartmessage ||
               (m->GetContainer() && m->GetContainer()->IsMovable());
    }

    Component* mapUpdating[kLevels];
    Component* mapResting[kLevels];
};

MeshComponentFactory gMeshCompFact;

} // namespace

void MeshComponentFactoryForceLink() {}
