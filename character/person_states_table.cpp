// The person's state table and the way states change.
#include "anim/skel_anim.h"
#include "character/person_sim.h"

// Ties each state number to its handlers and carries out the steps of a change. Rows are indexed
// directly by state number, so their order must match the PS_ values; a null handler is skipped. A
// change is LeaveState followed by EnterState, and between the two mnState is -1. Since an exit
// handler may end the person, mnLife is compared before and after it, so that a new life's state
// is not overwritten.
PersonSim::StateRow PersonSim::maFuncTable[PS_NUM_STATES] = {
    {&PersonSim::EnterIdle, nullptr, &PersonSim::StateIdle, "idle"},
    {&PersonSim::EnterSpawn, &PersonSim::ExitSpawn, &PersonSim::StateSpawn, "spawn"},
    {&PersonSim::EnterRun, &PersonSim::ExitRun, &PersonSim::StateRun, "run"},
    {&PersonSim::EnterAir, &PersonSim::ExitAir, &PersonSim::StateAir, "air"},
    {&PersonSim::EnterJump, &PersonSim::ExitJump, &PersonSim::StateJump, "jump"},
    {&PersonSim::EnterGlide, &PersonSim::ExitGlide, &PersonSim::StateGlide, "glide"},
    {&PersonSim::EnterLand, &PersonSim::ExitLand, &PersonSim::StateLand, "land"},
    {&PersonSim::EnterInteract, &PersonSim::ExitInteract, &PersonSim::StateInteract, "interact"},
    {&PersonSim::EnterHit, &PersonSim::ExitHit, &PersonSim::StateHit, "being hit"},
    {&PersonSim::EnterProne, &PersonSim::ExitProne, &PersonSim::StateProne, "ontheground"},
    {&PersonSim::EnterKnockback, &PersonSim::ExitKnockback, &PersonSim::StateKnockback, "knockback"},
    {&PersonSim::EnterUserAnim, &PersonSim::ExitUserAnim, &PersonSim::StateUserAnim, "useranim"},
    {&PersonSim::EnterDead, &PersonSim::ExitDead, &PersonSim::StateDead, "dead"},
    {&PersonSim::EnterAlert, &PersonSim::ExitAlert, &PersonSim::StateAlert, "alert"},
    {&PersonSim::EnterPushBoxFreeForm, &PersonSim::ExitPushBoxFreeForm, &PersonSim::StatePushBoxFreeForm, "pushboxfreeform"},
    {&PersonSim::EnterLedge, &PersonSim::ExitLedge, &PersonSim::StateLedge, "ledge"},
    {&PersonSim::EnterThrow, &PersonSim::ExitThrow, &PersonSim::StateThrow, "throw"},
    {&PersonSim::EnterStunned, &PersonSim::ExitStunned, &PersonSim::StateStunned, "stunned"},
    {&PersonSim::EnterWallJump, &PersonSim::ExitWallJump, &PersonSim::StateWallJump, "walljump"},
    {&PersonSim::EnterAttack, &PersonSim::ExitAttack, &PersonSim::StateAttack, "attack"},
    {&PersonSim::EnterCutscene, &PersonSim::ExitCutscene, &PersonSim::StateCutscene, "cutscene"},
    {&PersonSim::EnterWebShot, &PersonSim::ExitWebShot, &PersonSim::StateWebShot, "webshot"},
    {&PersonSim::EnterBlock, &PersonSim::ExitBlock, &PersonSim::StateBlock, "block"},
    {&PersonSim::EnterTechBlock, &PersonSim::ExitTechBlock, &PersonSim::StateTechBlock, "techblock"},
    {&PersonSim::EnterStruggle, &PersonSim::ExitStruggle, &PersonSim::StateStruggle, "struggle"},
};

// mnState is set first, so the enter handler and its StillIn tests already see the new state. The
// index is not checked: -1 must not be passed.
void PersonSim::EnterState(int state) {
    mnState = state;
    if (StateFn enter = maFuncTable[state].enter) (this->*enter)();
}

void PersonSim::ExitState() {
    const u32 life = mnLife;
    const int state = mnState;
    // The handler runs with mnState still naming the state being left; mnPrevState is written
    // afterwards, in time for enter handlers such as EnterJump and EnterLand to read it.
    if (StateFn exit = maFuncTable[state].exit) (this->*exit)();
    if (mnLife != life) return; // ended and made again: the new life's state is its own
    mnPrevState = state;
    mnState = -1;
}

// Without a current state there is no exit to run. False means the person ended, and the caller
// must not enter a state.
bool PersonSim::LeaveState() {
    if (IsBeingDestroyed()) return false;
    const u32 life = mnLife;
    if (mnState >= 0) ExitState();
    return IsSameLife(life) && !IsBeingDestroyed();
}

// Runs the exit that belongs to the substate, if it has one, and ends at PSS_NONE either way.
void PersonSim::ExitSubState() {
    switch (mnSubState) {
    case PSS_HIT: ExitHit(); break;
    case PSS_ATTACK: ExitAttack(); break;
    case PSS_BLOCK: ExitBlockSubState(); break;
    default: break;
    }
    mnSubState = PSS_NONE;
}

void PersonSim::SubStateAnimCB(Character*, void* user, SkelAnim* anim) {
    auto* person = static_cast<PersonSim*>(user);
    person->mbSubStateWaitAnim = 0;
    // Durations count 4800 to the second, so 9600 gives 2 s; a null animation gives 0.
    person->mfSubStateTime = anim ? float(SkelAnim_Duration(anim)) / 4800.0f : 0.0f;
}
