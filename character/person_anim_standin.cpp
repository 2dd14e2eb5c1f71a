// Requests of the person that the states use and that are built with the person's movement, hits and
// movement abilities. Stand-ins until those land: the final interfaces with their plainest effect.
#include "character/character.h"
#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "core/crc32.h"

// presence
int PersonSim::PlayAnim(int move, float duration, AnimStartedCB cb, void* data) {
    if (!mpCharacter) return 0;
    const int ok = mpCharacter->PlayAnim(move, mnMood, duration, cb, data, nullptr, this);
    if (ok) mnCurrentAnim = move;
    return ok;
}

void PersonSim::PlayVO(int) {}

int PersonSim::IsInAir() {
    if (TstFlag(PSF_FORCED_GROUND) || TstFlag(PSF_ATTACHED) || !mpLocoMotion) return 0;
    return mpLocoMotion->IsInAir(0.2f, 0.25f) ? 1 : 0;
}

const Mtx_t* PersonSim::GetMarkerMtx(int markerId) {
    if (!mpCharacter) return nullptr;
    if (u32(markerId) == Cinder::Crc32("player_matrix")) return &mRenderMtx;
    const int set = mpCharacter->mnLod > 2 ? 2 : mpCharacter->mnLod;
    const BoneArray* bones = mpCharacter->GetBones(set);
    const Mtx_t* mtx = mpCharacter->GetMarkerMtx(set);
    if (!bones || !mtx) return nullptr;
    for (int i = 0; i < BoneArray_NumMarkers(bones); ++i)
        if (BoneArray_Marker(bones, i)->id == markerId) return &mtx[i];
    return nullptr;
}

// hits
void PersonSim::Damage(float amount, int attackType, float, float) {
    if (TstFlag(PSF_DAMAGE_IMMUNE | PSF_HIT_INVULNERABLE | PSF_INVULNERABLE)) return;
    mfHealth -= amount * mfDamageFactor;
    mnLastDamageType = attackType;
}

// movement abilities
void PersonSim::ClearWallJumpVectorInfo() {}
