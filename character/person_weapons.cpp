// What a person carries: weapons in five slots placed at its hand and foot markers, accessory trees
// kept updated, and the Character model it is drawn as.
#include <optional>

#include "anim/bone_array.h"
#include "anim/character.h"
#include "character/person_sim.h"
#include "character/attack_owners.h"
#include "core/components/component_container.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "physics/material_properties_component.h"

namespace {
constexpr int kNumWeaponSlots = 5;
constexpr int kMaxOwnedPerType = 10;
constexpr int kWeaponSlotMarker[4] = {97, 98, 65, 66}; // hands, feet; the head slot is the person's frame
constexpr int kWeaponReadyMsg = int(0x4BD19A03u);
constexpr u32 kMovable = 0x100;
constexpr int kLeftFootBoneType = 77, kRightFootBoneType = 95, kPelvisBoneType = 31;

void EnableMovableBelow(ComponentContainer* c) {
    for (ComponentContainer* level = c->GetFirstChild(); level; level = level->GetFirstChild())
        for (ComponentContainer* s = level; s; s = s->GetNextSibling())
            s->EnableMovable();
}

} // namespace

// Updates a container tree that the component factories do not reach: every container with dt and a
// current world matrix, each of its components, then its children. Updates may release containers:
// each one is held while it runs and the next sibling is held before.
void UpdateAttachedObjectComponent(ComponentContainer* c, float dt) {
    if (!c) return;
    ComponentContainer::Hold hold(c);
    c->Update(dt);
    c->UpdateCompMtx();
    for (u32 i = 0; i < c->GetNumComponents(); ++i)
        if (Component* comp = c->GetComponent(i)) comp->Update(dt);
    std::optional<ComponentContainer::Hold> holds[2];
    int cur = 0;
    ComponentContainer* child = c->GetFirstChild();
    if (child) holds[cur].emplace(child);
    while (child) {
        ComponentContainer* next = child->GetNextSibling();
        if (next) holds[cur ^ 1].emplace(next);
        UpdateAttachedObjectComponent(child, dt);
        holds[cur].reset();
        child = next;
        cur ^= 1;
    }
}

void PersonSim::UpdateAccessories(float dt) {
    for (int i = 0; i < mnNumAccessories && i < kMaxAccessories; ++i)
        UpdateAttachedObjectComponent(maAccessories[i].container, dt);
}

void PersonSim::SetWeaponOwner(ComponentContainer* c) {
    if (!c) return;
    Component* found[kMaxOwnedPerType];
    for (u32 type : {AttackPhantomComponent::kTypeId, FireAndForgetComponent::kTypeId,
                     ParticleAttackComponent::kTypeId, LaserComponent::kTypeId}) {
        const int n = c->GetAllComponentsByType(int(type), found, kMaxOwnedPerType);
        for (int i = 0; i < n; ++i) {
            if (type == AttackPhantomComponent::kTypeId)
                static_cast<AttackPhantomComponent*>(found[i])->SetOwner(this, 1);
            else if (type == FireAndForgetComponent::kTypeId)
                static_cast<FireAndForgetComponent*>(found[i])->SetOwner(this, 1);
            else if (type == ParticleAttackComponent::kTypeId)
                static_cast<ParticleAttackComponent*>(found[i])->SetOwner(this, 1);
            else
                static_cast<LaserComponent*>(found[i])->SetPersonOwner(this);
        }
    }
    for (ComponentContainer* child = c->GetFirstChild(); child; child = child->GetNextSibling())
        SetWeaponOwner(child);
}

void PersonSim::SetWeapon(int slot, ComponentContainer* w, int lock) {
    if (slot < 0 || slot >= kNumWeaponSlots) return;
    ComponentContainer* old = mapWeapons[slot];
    // The same container again keeps the person's one lock on it.
    if (old && old != w) {
        // A shield it carried goes down with it: taken away, not broken (no debris, no callback).
        if ((mnShieldFlags & 2) && mnShieldSlot == slot) mnShieldFlags &= ~2;
        mapWeapons[slot] = nullptr;
        if (slot < 2) mapHandWeaponMesh[slot] = nullptr;
        old->EnableOcclusion(1);
        old->Release();
    }
    mapWeapons[slot] = w;
    if (slot < 2) mapHandWeaponMesh[slot] = nullptr;
    if (!w) return;
    SetWeaponOwner(w);

    Mtx_t local = mMtx;
    if (slot < 4) {
        if (const Mtx_t* marker = GetMarkerMtx(kWeaponSlotMarker[slot])) PSMTX44Concat(marker, &mMtx, &local);
        if (slot < 2) mapHandWeaponMesh[slot] = w->GetComponentByType(int(Cinder::Crc32("mesh").Value()));
    }
    w->SetLocalMtx(&local);
    w->SetFlags(kMovable);
    if (lock && w != old) w->Lock();
    w->EnableOcclusion(0);
    w->EnableMovable();
    {
        // The message may run the weapon's script, which may let the weapon go.
        ComponentContainer::Hold hold(w);
        w->SendMsg(kWeaponReadyMsg, 0);
        if (mapWeapons[slot] != w) return;
        // Nothing but this hold keeps it: the weapon let itself go and is not the person's any more.
        if (w->GetLockCount() <= 1) {
            mapWeapons[slot] = nullptr;
            if (slot < 2) mapHandWeaponMesh[slot] = nullptr;
            return;
        }
        EnableMovableBelow(w);
    }

    auto* material = static_cast<MaterialPropertiesComponent*>(
        w->GetComponentByType(int(MaterialPropertiesComponent::kTypeId)));
    if (!material) return;
    const u32 type = material->GetMaterialAttribute(int(Cinder::Crc32("weapon").Value()),
                                                    int(Cinder::Crc32("weapon_type").Value()), 1.0f);
    if (type) CreateShield(int(type), slot);
}

void PersonSim::SetCharacter(const CharacterDesc* cdesc, int skin) {
    if (mpCharacter) {
        delete mpOldCharacter;
        mpOldCharacter = nullptr;
        const u32 life = mnLife;
        ForceToIdle(nullptr, nullptr);
        if (!IsSameLife(life)) return; // leaving the state ended the person
        mpOldCharacter = mpCharacter;
        mnOldCharacterFrames = 0;
        mpOldCharacter->DeleteAnimationData();
        mpCharacter = nullptr;
    }
    mpCharacterDesc = cdesc;
    mnLeftFootBone = mnRightFootBone = mnPelvisBone = -1;
    if (!cdesc) return;
    mpCharacter = new Character(cdesc, mnAnimTable, NoteTrackCB, this, skin);
    if (!mpCharacter) return;
    mfScale = 1.0f;
    const BoneArray* bones = mpCharacter->GetBones(0);
    if (!bones) return;
    for (int i = 0; i < BoneArray_NumBones(bones); ++i) {
        const int type = BoneArray_Bone(bones, i)->type;
        if (type == kLeftFootBoneType) mnLeftFootBone = i;
        if (type == kRightFootBoneType) mnRightFootBone = i;
        if (type == kPelvisBoneType) mnPelvisBone = i;
    }
    if (mpDesc) PrepareBoneManipulators(); // the new Character's bones
}
