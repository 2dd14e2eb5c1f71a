// The attack attributes component and its factory.
#include "combat/attack_attributes_component.h"

#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/ptr32.h"
#include "host/os/os.h"

namespace {

// Turns an archetype's list of words into the fixed table of attributes that attacks read. The
// constructor or LoadParams stores a packed reference to the list in mnList, and Init then unpacks
// it and copies the pairs into mTable, so the table has no entries until Init has run. The factory
// registers the type with the same one-field description that LoadParams uses.
const ComponentStructDescEntry aAttackAttributesComponentStructDesc[1] = {
    {Cinder::Crc32("attackattributes"), CFT_LIST, 0, 0, nullptr, 0},
};

// Overlays two consecutive list words, so the second word's bits are read as a float, not
// converted from an integer.
struct ListPair {
    u32 key;
    f32 factor;
};

} // namespace

AttackAttributesComponent::AttackAttributesComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mnList, params, sizeof mnList);
}

void AttackAttributesComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mnList, first, 1, aAttackAttributesComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

void AttackAttributesComponent::Init() {
    // Clearing first means a second Init, or one without a list, leaves no stale entries.
    mTable = AttackAttributesTable{};
    if (!mnList) return;
    const auto* list = Ptr32_Unpack<const ComponentListHeader>(mnList);
    if (!list) return;
    // The list's words are pairs of name key and factor: only whole pairs inside the list count.
    u32 count = list->count / 2;
    // For example, 13 words make 6 pairs: the message reports 6, and entries 0 to 4 are filled.
    if (count > u32(AttackAttributesTable::kMaxEntries)) {
        // The table holds five; the rest are not carried.
        OSReport("attackattributes: %u attributes listed, the first %d kept\n", count, AttackAttributesTable::kMaxEntries);
        count = AttackAttributesTable::kMaxEntries;
    }
    const auto* pairs = reinterpret_cast<const ListPair*>(list->keys);
    for (u32 i = 0; i < count; ++i)
        mTable.entries[i] = {s32(pairs[i].key), pairs[i].factor};
    mTable.count = count;
}

namespace {

class AttackAttributesComponentFactory : public ComponentFactory {
  public:
    AttackAttributesComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(AttackAttributesComponent::kTypeId), this);
        // The 4 is the size in bytes of the parameter block, the single word the constructor
        // copies into mnList.
        ArchetypeMgr::RegisterComponent(int(AttackAttributesComponent::kTypeId), 4,
                                        aAttackAttributesComponentStructDesc, 1);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new AttackAttributesComponent(name, container, params);
    }
    void Update(float, int) override {}
};

AttackAttributesComponentFactory gAttackAttributesCompFact;

} // namespace

// Empty on purpose: a reference to it from elsewhere makes the linker keep this object file, and
// with it the static factory that registers itself.
void AttackAttributesComponentFactoryForceLink() {}
