/*
 * Adds a tree to the tree manager and takes it out again, as messages, loaded state or a
 * persistence reset demand. These paths all go through TurnOn and TurnOff, which may be called in
 * either state, and mpTree alone tells whether the tree is on. Render draws nothing itself: it
 * only tells the tree whether it is in view. A static factory at the end makes the component and
 * its parameter layout known to the managers.
 */
#include "render/components/tree_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/persistence_words.h"
#include "core/rom_instance.h"
#include "render/tex_rom_str.h"
#include "render/camera_manager.h"
#include "render/tree_mgr.h"

// The key is the hash of the field's own name, so renaming a field also changes the key of its
// row.
#define TREE_ROW(field)                                                                                      \
    { Cinder::Crc32(#field), CFT_WORD, offsetof(TreeComponentParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry aTreeComponentStructDesc[3] = {
    TREE_ROW(isactive),
    TREE_ROW(createmessage),
    TREE_ROW(destroymessage),
};
#undef TREE_ROW

TreeComponent::TreeComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    // Without a block the parameters stay zero: the reset leaves the tree off, and no message
    // matches because Message drops key 0.
    if (params) std::memcpy(&mvParams, params, sizeof mvParams);
}

TreeComponent::~TreeComponent() {
    TurnOff();
}

void TreeComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mvParams, first, 3, aTreeComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

void TreeComponent::TurnOn() {
    if (mpTree || !mpContainer) return;
    const RomInstance* r = mpContainer->GetRomInstance();
    const auto* particles = r ? static_cast<const RomTreeParticles*>(RomInstance_FindStreamEntry(r, ROMINST_TREE))
                              : nullptr;
    if (!particles) return;
    mpTree = TreeMgr::AddTree(mpContainer->GetCompMtx(), particles);
    if (mpTree) mpTexture = TexRomStr::Create(particles->texture, 0, 0);
}

void TreeComponent::TurnOff() {
    if (mpTree) {
        // The tree leaves the manager before its texture is released, so it is never listed there
        // with the texture already gone.
        TreeMgr::RemoveTree(mpTree);
        mpTree = nullptr;
    }
    if (mpTexture) {
        mpTexture->Delete(0);
        mpTexture = nullptr;
    }
}

int TreeComponent::Render(int) {
    // while off there is no tree to cull
    if (!mpTree || !CameraManager::GetCurrentViewport()) return 0;
    const f32* cull = mpTree->GetCullSphere();
    const V_t pos = mpTree->GetPos();
    // The cull sphere is relative to the tree: an offset of (0,4,0) with radius 5 at position
    // (10,0,2) is tested around (10,4,2).
    Sphere s{V_t{{cull[0] + pos.x, cull[1] + pos.y, cull[2] + pos.z}}, cull[3]};
    const int in = Frustum_x_Sphere(CameraManager::GetScreenFrustum(), &s);
    mpTree->SetVisible(in == 1 || in == 2);
    return 0;
}

void TreeComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    if (key == mvParams.createmessage)
        TurnOn();
    else if (key == mvParams.destroymessage)
        TurnOff();
}

void* TreeComponent::PersistenceSave(void* cursor) {
    // What is saved is whether a tree exists, so a switch-on that found no particles is stored as
    // off.
    const u32 word = mpTree ? 1 : 0;
    return SaveWord(cursor, word);
}

void* TreeComponent::PersistenceLoad(void* cursor) {
    const u32 word = LoadWord(cursor);
    if (word)
        TurnOn();
    else
        TurnOff();
    return cursor;
}

void TreeComponent::PersistenceReset() {
    if (mvParams.isactive)
        TurnOn();
    else
        TurnOff();
}

namespace {

class TreeComponentFactory : public ComponentFactory {
  public:
    // This runs during static initialisation and only announces the factory; the registrations
    // themselves wait for Create.
    TreeComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(TreeComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(TreeComponent::kTypeId), int(sizeof(TreeComponentParams)),
                                        aTreeComponentStructDesc, 3);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new TreeComponent(name, container, params);
    }
};

TreeComponentFactory gTreeCompFact;

} // namespace

void TreeComponentFactoryForceLink() {}
