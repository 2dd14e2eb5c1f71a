/*
 * Grows a mesh outward as a wave and draws it while the wave lasts. Fire, reached from the start
 * message or a persistence reset, stores the container's matrix and sets the starting radius;
 * Update then moves the radius until the end range switches the wave off. Render with a non-zero
 * pass builds the scaled matrix, culls the mesh and queues a callback that ends in Draw, while
 * pass 0 draws at once with the matrix already stored. The mesh comes from Init, and without one
 * nothing is drawn.
 */
#include "render/components/mesh_shockwave_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/persistence_words.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "render/mesh3d_str.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/render_mgr.h"

// The field name gives both the member's offset and the text hashed into its data key, so renaming
// a member also changes the key its data is found under.
#define WAVE_ROW(field, type)                                                                                \
    { Cinder::Crc32(#field), type, offsetof(MeshShockwaveComponentParams, field), 0, nullptr, 0 }
// A new row means changing the 12 here, in the header's declaration, in LoadParams and in the
// factory's Create.
const ComponentStructDescEntry aMeshShockwaveComponentDesc[12] = {
    WAVE_ROW(isactive, CFT_WORD),     WAVE_ROW(startmessage, CFT_WORD), WAVE_ROW(stopmessage, CFT_WORD),
    WAVE_ROW(height, CFT_FLOAT),      WAVE_ROW(wavespeed, CFT_FLOAT),   WAVE_ROW(damage, CFT_FLOAT),
    WAVE_ROW(startrange, CFT_FLOAT),  WAVE_ROW(faderange, CFT_FLOAT),   WAVE_ROW(endrange, CFT_FLOAT),
    WAVE_ROW(innerradius, CFT_FLOAT), WAVE_ROW(scaley, CFT_WORD),       WAVE_ROW(wavescale, CFT_FLOAT),
};
#undef WAVE_ROW

MeshShockwaveComponent::MeshShockwaveComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params)
        std::memcpy(&mParams, params, sizeof mParams);
    else
        std::memset(&mParams, 0, sizeof mParams);
    PSMTX44Identity(&mvDisplay);
}

MeshShockwaveComponent::~MeshShockwaveComponent() {
    // By now mpMesh must again be the mesh Init created, not a private copy swapped in through
    // MeshField().
    if (mpMesh) mpMesh->Delete(0);
}

void MeshShockwaveComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 12, aMeshShockwaveComponentDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

void MeshShockwaveComponent::Init() {
    mvRadius = 0;
    mvHeight = mParams.height;
    // Render multiplies the mesh's size by this, so zero, tiny or negative values are replaced by
    // 1 rather than collapsing the mesh.
    if (mParams.wavescale <= 0.0001f) mParams.wavescale = 1.0f;
    // A repeated Init keeps the mesh it has instead of creating another and losing the first.
    if (!mpMesh) {
        u32 name = mParams.meshname;
        if (!name && mpContainer)
            if (const ::RomInstance* r = mpContainer->GetRomInstance()) name = RomInstance_MeshName(r);
        if (name) mpMesh = Mesh3dStr::Create(name, 0, 0);
    }
    mvAlive = mParams.isactive ? 1 : 0;
}

// Firing during a wave restarts it from the start range.
void MeshShockwaveComponent::Fire() {
    if (mpContainer) mvDisplay = *mpContainer->GetLocalMtx();
    mvRadius = mParams.startrange;
    mvAlive = 1;
}

void MeshShockwaveComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return; // unset message fields are 0
    // Start is tested first, so it wins if both fields hold the same message.
    if (key == mParams.startmessage) {
        Fire();
    } else if (key == mParams.stopmessage) {
        mvRadius = 0;
        mvAlive = 0;
    }
}

// An end range of 0 or less holds no wave: it ends on its first update (the height, the scale and
// the fade divide by it).
void MeshShockwaveComponent::Update(float dt) {
    Component::Update(dt);
    if (!mvAlive) return;
    mvRadius += mParams.wavespeed * dt;
    if (mParams.endrange <= 0.0f || mvRadius >= mParams.endrange) {
        mvRadius = 0;
        mvAlive = 0;
        return;
    }
    // Height grows in step with the radius: height 4 and end range 10 give 2 at radius 5.
    mvHeight = mParams.height * mvRadius / mParams.endrange;
}

float MeshShockwaveComponent::Alpha() const {
    const float fade = mParams.faderange, end = mParams.endrange;
    // The second test keeps the division below from a zero or negative span. With fade range 6 and
    // end range 10, radius 8 gives 1 - 2/4 = 0.5.
    if (mvRadius <= fade || end <= fade) return 1.0f;
    return 1.0f - (mvRadius - fade) / (end - fade);
}

int MeshShockwaveComponent::Render(int pass) {
    if (!mvAlive || mParams.endrange <= 0.0f) return 0;
    if (!pass) {
        Draw();
        return 1;
    }
    if (!mpContainer) return 0;
    const float s = mParams.wavescale * mvRadius / mParams.endrange;
    Mtx_t scale;
    PSMTX44Identity(&scale);
    scale.m[0][0] = s;
    scale.m[1][1] = mParams.scaley ? s : 1.0f;
    scale.m[2][2] = s;
    // The scale is applied before the container's matrix, so the mesh grows about its own origin
    // and is then placed.
    PSMTX44Concat(&scale, mpContainer->GetCompMtx(), &mvDisplay);
    if (!mpMesh) return 0;
    const int r = mpMesh->Cull(&mvDisplay);
    // The queued callback holds a plain pointer to this component and reads its radius and matrix
    // when it runs, so the component must still exist then.
    if (r == 1 || r == 2) {
        const V_t* pos = reinterpret_cast<const V_t*>(mpContainer->GetLocalMtx()->m[3]);
        RenderObj_AddCB(
            9, r == 1 ? 1u : 0u, [](void* c) { RenderInternal(static_cast<MeshShockwaveComponent*>(c)); },
            this, pos, 0.0f);
    }
    return r;
}

void MeshShockwaveComponent::Draw() {
    if (!mpMesh) return;
    glDisable(GL_BLEND);
    // The forced alpha is state outside this object, so it is put back to -1 after the mesh;
    // otherwise later draws would inherit this wave's value.
    glForceFixedAlphaEXT(Alpha());
    mpMesh->RenderNow(&mvDisplay);
    glForceFixedAlphaEXT(-1.0f);
}

void MeshShockwaveComponent::RenderInternal(MeshShockwaveComponent* c) {
    c->Draw();
}

void* MeshShockwaveComponent::PersistenceSave(void* p) {
    // Only the alive word is stored, which matches the 4 bytes PersistenceSize reports.
    return SaveWord(p, mvAlive);
}

void* MeshShockwaveComponent::PersistenceLoad(void* p) {
    mvAlive = LoadWord(p);
    return p;
}

void MeshShockwaveComponent::PersistenceReset() {
    if (mParams.isactive) Fire();
}

namespace {

class MeshShockwaveComponentFactory : public ComponentFactory {
  public:
    MeshShockwaveComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(MeshShockwaveComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(MeshShockwaveComponent::kTypeId),
                                        int(sizeof(MeshShockwaveComponentParams)),
                                        aMeshShockwaveComponentDesc, 12);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new MeshShockwaveComponent(name, container, params);
    }
    int GetPriority() override { return 1; }
};

MeshShockwaveComponentFactory gMeshShockwaveCompFact;

} // namespace

// Calling this empty function makes the linker keep this object file, and with it the static
// factory whose constructor registers the component.
void MeshShockwaveComponentFactoryForceLink() {}
