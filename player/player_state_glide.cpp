// The glide state: while the glide button is held the hero glides, steered by the stick relative to
// the camera; it may catch a ledge on the way.
#include "character/person_sim.h"
#include "core/cutscene_query.h"
#include "player/base_camera.h"
#include "player/player.h"
#include "character/player_input.h"
#include "player/player_mgr.h"

void PlayerStateGlide::Register(Player* player) {
    mpPlayer = player;
    mnIndex = player->RegisterState(PlayerState_Interface(this));
}

void PlayerStateGlide::EnterState(void*) {}

// Leaving the state also ends the person's glide, whichever way the player left. The person may
// already be gone, hence the null check.
void PlayerStateGlide::ExitState(void* user) {
    Player* pl = static_cast<PlayerStateGlide*>(user)->mpPlayer;
    if (pl->mpPersonSim) pl->mpPersonSim->StopGlide();
}

void PlayerStateGlide::UpdateState(void* user, Input* input, float dt) {
    static_cast<PlayerStateGlide*>(user)->Update(input, dt);
}

int PlayerStateGlide::TryGlide() {
    Player* pl = mpPlayer;
    PersonSim* p = pl->mpPersonSim;
    if (!p || (pl->mnFlags & Player::PF_NO_CONTROL) || !pl->HasAbility(Player::AB_GLIDE)) return 0;
    if (!pl->mpPlayerInput || !pl->mpPlayerInput->mvGlide) return 0;
    Player::AliveGuard alive(pl);
    // The order of these tests matters: DoGlide may cost the player its life, so the guard is
    // asked before pl is read again, and a replaced person also counts as a failed start.
    if (!p->DoGlide() || alive.Gone() || pl->mpPersonSim != p) return 0;
    pl->SwitchToState(mnIndex);
    return 1;
}

void PlayerStateGlide::Update(Input*, float dt) {
    Player* pl = mpPlayer;
    PersonSim* p = pl->mpPersonSim;
    if (!p) {
        pl->SwitchToState(pl->mStatePerson.mnIndex);
        return;
    }
    Player::AliveGuard alive(pl);
    const PlayerInput* in = pl->mpPlayerInput;
    V_t move;
    pl->AdjustMovementToCameraView(move);
    p->SetMoveDirection(&move);
    pl->mfAngle = p->mfAngle;
    const bool cutscene = Cutscene_IsPlaying() && !Cutscene_IsPlayerControl();
    // Stopping does not switch the state here. The test at the end sees that the person no longer
    // glides and returns to the default state, unless a ledge was caught first.
    if (cutscene || !pl->HasAbility(Player::AB_GLIDE) || !in || !in->mvGlide) p->StopGlide();
    int grabbed = 0;
    if (!(pl->mnFlags & Player::PF_NO_CONTROL)) {
        if (in && in->mvMinusTap && !pl->mpCameraPOI)
            if (BaseCamera* cam = PlayerMgr::GetBaseCamera()) cam->Reset(1);
        // A successful TryLedge has already switched the player to the ledge state. The result is
        // kept in grabbed so that the switch to the default state below does not override it.
        grabbed = pl->mStateLedge.TryLedge(dt);
        if (alive.Gone()) return;
    }
    if (!grabbed && pl->mpPersonSim && !pl->mpPersonSim->IsGliding())
        pl->SwitchToState(pl->mStatePerson.mnIndex);
}
