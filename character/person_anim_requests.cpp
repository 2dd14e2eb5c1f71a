// Requests others make of a person: animations with its mood, user animations, interactions, the
// cutscene mode, voice-over, and the lock that keeps it alive.
#include <cmath>

#include "anim/character.h"
#include "character/person_sim.h"
#include "core/components/component_container.h"
#include "character/interact_component.h"
#include "sound/ai_vo_manager.h"

namespace {
constexpr int kRandomIdleMove = 35;
constexpr float kRandomIdleBlend = 5.0f;
} // namespace

int PersonSim::PlayAnim(int move, float duration, void (*cb)(Character*, void*, const SkelAnim*),
                        void* data) {
    if (!mpCharacter) return 0;
    const int played = mpCharacter->PlayAnim(move, mnMood, duration, cb, data, nullptr, this);
    // A refused request keeps the earlier move on record.
    if (played) mnCurrentAnim = move;
    return played;
}

int PersonSim::PlayMaskOverrideAnim(int move, const CharacterBlendMaskDesc* mask,
                                    void (*cb)(Character*, void*, const SkelAnim*), void* data) {
    if (!mpCharacter) return 0;
    mpCharacter->PlayMaskOverrideAnim(move, mnMood, mask, cb, data);
    // 1 means a character was there to ask; unlike in PlayAnim, mnCurrentAnim stays as it was.
    return 1;
}

bool PersonSim::IsUserAnimRefused() const {
    switch (mnState) {
    case PS_AIR:
    case PS_INTERACT:
    case PS_KNOCKBACK:
    case PS_DEAD:
    case PS_PUSHBOX:
    case PS_LEDGE:
    case PS_STUNNED:
    case PS_CUTSCENE:
        return true;
    default:
        return false;
    }
}

int PersonSim::PlayUserAnim(int anim, int inAnim, int outAnim, int loops, int overwrite, float blend) {
    // Refusals come before LeaveState, so a request turned down here does not disturb the running
    // state.
    if (IsUserAnimRefused()) return 0;
    if (mnState == PS_USERANIM && !overwrite) return 0;
    if (!LeaveState()) return 0;
    mnUserAnim = anim;
    mnUserAnimIn = inAnim;
    mnUserAnimOut = outAnim;
    mnUserAnimLoops = loops;
    mfUserAnimBlend = blend;
    EnterState(PS_USERANIM);
    return 1;
}

void PersonSim::PlayRandomIdleAnim() {
    if (!mpCharacter || IsUserAnimRefused() || mnState == PS_USERANIM) return;
    PlayUserAnim(mpCharacter->GetAnimFromTable(kRandomIdleMove, mnMood), 0, 0, 1, 0, kRandomIdleBlend);
}

int PersonSim::CancelUserAnim() {
    if (mnState != PS_USERANIM) return 0;
    // Sets a stop mark and leaves the state as it is; with PSF_BLEND_ANIM set no mark is made, and
    // the result is 1 all the same.
    if (!TstFlag(PSF_BLEND_ANIM)) mbUserAnimStop = 1;
    return 1;
}

int PersonSim::UseInteractComponent(InteractComponent* ic, int key) {
    if (!ic) return 0;
    switch (mnState) {
    case PS_BLOCK:
    case PS_IDLE:
    case PS_RUN:
    case PS_USERANIM: {
        // The activation message may run the point's script: its container stays for the call.
        ComponentContainer::Hold hold(ic->GetContainer());
        if (!ic->Activate(key, this)) return 0;
        // A point without an animation is done once activated: the person keeps its state.
        if (!ic->GetAnim()) return 1;
        if (!LeaveState()) return 0;
        mnInteractInAnim = ic->GetInAnim();
        mnInteractLoopAnim = ic->GetAnim();
        mnInteractOutAnim = ic->GetOutAnim();
        mnInteractLoops = ic->GetLoopCount();
        mbInteractHeld = ic->IsActive();
        V_t pos, dir;
        ic->GetAnimPos(&pos, &dir);
        // With kFlagNoWalk the person faces the animation position from where it stands: from (0,
        // 0) to x 1, z 1 the angle is atan2(1, 1), about 0.785. Otherwise it takes the direction
        // the point gives.
        if (ic->GetFlags() & InteractComponent::kFlagNoWalk)
            mfInteractAngle = std::atan2(pos.z - mvPos.z, pos.x - mvPos.x);
        else
            mfInteractAngle = std::atan2(dir.z, dir.x);
        mpInteract = ic;
        EnterState(PS_INTERACT);
        return 1;
    }
    case PS_INTERACT: {
        ComponentContainer::Hold hold(ic->GetContainer());
        // Using a point again while interacting: a refused activation ends the hold, an accepted
        // one leaves it. The result is 0 both ways, as no new interaction starts.
        if (!ic->Activate(key, this)) mbInteractHeld = 0;
        return 0;
    }
    default:
        return 0;
    }
}

void PersonSim::EndInteractComponent() {
    if (mnState == PS_INTERACT) mbInteractHeld = 0;
}

void PersonSim::SetCutsceneMode(int on) {
    // If the state cannot be left, neither the state nor the cull flag changes, so the two stay
    // paired. Switching off leads to idle, whatever the person did before the cutscene.
    if (!LeaveState()) return;
    if (on) {
        EnterState(PS_CUTSCENE);
        SetFlag(PSF_DONT_CULL);
    } else {
        EnterState(PS_IDLE);
        ClrFlag(PSF_DONT_CULL);
    }
}

void PersonSim::PlayVO(int tag) {
    if (TstFlag(PSF_NO_VO)) return;
    AiVoManager::Play(&mvCenterPos, mpOwner, mpVOLookupTable, Cinder::Crc32::FromKey(u32(tag)), nullptr, 0);
}

void PersonSim::StopVO() {
    // The same address that PlayVO passes; the two must stay alike for the stop to find the voice.
    AiVoManager::Stop(&mvCenterPos);
}

void PersonSim::SetDontPlayVO(int on) {
    if (on)
        SetFlag(PSF_NO_VO);
    else
        ClrFlag(PSF_NO_VO);
}

int PersonSim::IsDead() const {
    // Being in PS_DEAD is not enough: phase 1, for one, still gives 0.
    return mnState == PS_DEAD && (mnDeadPhase == 2 || mnDeadPhase == 10 || mnDeadPhase == 11);
}
