// Health changes of a person. Stand-ins until the hits and damage code lands: damage takes health
// unless the person is protected and starts regeneration; a hit reaction is refused.
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "sound/sound_emitter.h"

void PersonSim::Damage(float amount, int attackType, float shakeStrength, float shakeTime) {
    if (TstFlag(PSF_HIT_INVULNERABLE | PSF_DAMAGE_IMMUNE | PSF_INVULNERABLE)) return;
    mnLastDamageType = attackType;
    SetHealth(mfHealth - amount, shakeStrength, shakeTime);
    if (mbEnableRegenerate || (mnCheatFlags & 2)) {
        SetFlag(PSF_REGENERATING);
        mfRegenDelay = mpDesc->timetoregen;
        mnRegenStep = 100;
        Cinder::Sound::SoundEmitter::Stop(&mpRegenSound, 0);
        mpRegenSound = nullptr;
    }
}

void PersonSim::SetHealth(float health, float, float) {
    mfHealth = health;
}

int PersonSim::DoHit(int, int, float, const V_t*, int, int, int, int, int) {
    return 0;
}
