// Marker matrices, ground rays, the desired movement and weapon slots of a person. Stand-ins until
// the presence, movement and weapon code lands: markers are found as the final code finds them, the
// rays keep the ground at the feet, the movement is stored and a weapon takes its slot.
#include "anim/bone_array.h"
#include "character/character.h"
#include "character/person_sim.h"
#include "core/components/component_container.h"
#include "core/crc32.h"

const Mtx_t* PersonSim::GetMarkerMtx(int markerId) {
    if (!mpCharacter) return nullptr;
    if (u32(markerId) == Cinder::Crc32("player_matrix").Value()) return &mRenderMtx;
    const int set = mpCharacter->mnLod >= 3 ? 2 : mpCharacter->mnLod;
    const BoneArray* skel = mpCharacter->GetBones(set);
    const Mtx_t* markers = mpCharacter->GetMarkerMtx(set);
    if (!skel || !markers) return nullptr;
    for (int i = 0; i < BoneArray_NumMarkers(skel); ++i)
        if (BoneArray_Marker(skel, i)->id == u32(markerId)) return &markers[i];
    return nullptr;
}

hkpRigidBody* PersonSim::DoRayCast(int) {
    mfGroundY = mfPelvisGroundY = mvPos.y;
    return nullptr;
}

int PersonSim::SetMoveDirection(const V_t* dir) {
    mvMoveDir = *dir;
    return 1;
}

void PersonSim::SetWeapon(int location, ComponentContainer* weapon, int) {
    if (location < 0 || location >= 5) return;
    ComponentContainer* old = mapWeapons[location];
    mapWeapons[location] = weapon;
    if (old && old != weapon) old->Release();
}
