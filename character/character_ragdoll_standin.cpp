// The character's side of the ragdoll until the physical body lands: activation is refused (the
// character keeps animating), so no ragdoll is ever active.
#include "character/character.h"
#include "character/character_desc.h"
#include "host/os/os.h"

void Character::ActivateRagDoll(const Mtx_t*, const V_t*, int, int, void*) {
    if (mpRagDoll) return;
    static bool reported = false;
    if (!reported)
        OSReport("Character: no ragdoll body in this build; \"%s\" keeps animating\n", mpDesc->name);
    reported = true;
}

void Character::UpdateRagDoll(const Mtx_t*, float) {}

void Character::DeleteRagDoll() {
    mpRagDoll = nullptr;
}
