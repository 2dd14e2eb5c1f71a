// The person commands the player issues. Stand-ins until the person's movement, states, combat and
// abilities land: each makes the plainest change of state the command names.
#include <cmath>

#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "combat/attack_definition.h"
#include "objects/interact_component.h"

namespace {
void Change(PersonSim* p, int state) {
    if (p->mnState == state) return;
    if (p->mnState >= 0) p->ExitState();
    p->EnterState(state);
}
} // namespace

int PersonSim::Beam(const V_t* pos, float angle, int resetToIdle) {
    if (mnState == PS_DEAD) return 0;
    mvPos = *pos;
    mfAngle = angle;
    CalcPlayerMtx();
    if (resetToIdle) Change(this, PS_IDLE);
    return 1;
}

void PersonSim::SetAngle(float angle, int) {
    if (TstFlag(PSF_FACING_LOCKED)) return;
    mfAngle = angle;
}

void PersonSim::SetMoveDirection(const V_t* move) {
    mvMoveDir = *move;
}

int PersonSim::DoJump() {
    if (mnState == PS_JUMP) {
        if (TstFlag(PSF_DOUBLE_JUMPED)) return 0;
        SetFlag(PSF_DOUBLE_JUMPED);
        return 1;
    }
    ClrFlag(PSF_DOUBLE_JUMPED);
    Change(this, PS_JUMP);
    return 1;
}

int PersonSim::DoWebShot() {
    if (mnWebShotBits) return 0;
    mnWebShotBits = 1;
    Change(this, PS_WEBSHOT);
    return 1;
}

const AttackDefinition* PersonSim::DoAttack(const AttackListNode* list, void**, int&,
                                            void (*)(void*, const AttackDefinition*), void*) {
    if (!list || !list->first || !list->first->definition) return nullptr;
    if (mnState != PS_IDLE && mnState != PS_RUN) return nullptr;
    mpAttack = list->first->definition;
    Change(this, PS_ATTACK);
    return mpAttack;
}

int PersonSim::IsAttacking() {
    return mnSubState == PSS_ATTACK || mnState == PS_ATTACK;
}

void PersonSim::DoStruggle(StruggleComponent*) {
    Change(this, PS_STRUGGLE);
}

int PersonSim::IsStruggling() {
    return mnState == PS_STRUGGLE;
}

int PersonSim::IsWallJumping() {
    return mnState == PS_WALLJUMP;
}

void PersonSim::SetDoWallJump(int) {}

void PersonSim::UseInteractComponent(InteractComponent* interact, int modeKey) {
    if (interact) interact->Activate(modeKey, this);
    Change(this, PS_INTERACT);
}

void PersonSim::EndInteractComponent() {
    mnInteractPhase = 0;
    Change(this, PS_IDLE);
}

void PersonSim::PlayRandomIdleAnim() {}

void PersonSim::ForceToIdle(void (*cb)(void*), void* data) {
    mnSubState = PSS_NONE;
    Change(this, PS_IDLE);
    if (cb) cb(data);
}

void PersonSim::SetCutsceneMode(int on) {
    Change(this, on ? PS_CUTSCENE : PS_IDLE);
}

void PersonSim::SetDontPlayVO(int dont) {
    if (dont)
        SetFlag(PSF_NO_VO);
    else
        ClrFlag(PSF_NO_VO);
}

void PersonSim::SetName(int nameKey) {
    mnName = nameKey;
}

void PersonSim::SetShadowType(int type) {
    mnShadowType = s8(type);
}

int PersonSim::IsWalkOnly() {
    return 0;
}

float PersonSim::GetBallRadius() {
    return mpDesc ? mpDesc->proxyradius : 0.0f;
}
