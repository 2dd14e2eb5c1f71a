// The web-shot state: runs the person's web shot each frame, jumps off a swing on A, pumps the swing
// while C is held and lets it coast otherwise, and hands the stick's quadrant to a pull.
#include "character/person_sim.h"
#include "player/player.h"
#include "character/player_input.h"

void PlayerStateWebShot::Register(Player* player) {
    mpPlayer = player;
    mpPersonSim = player->mpPersonSim;
    mnIndex = player->RegisterState(PlayerState_Interface(this));
}

// Turns mvCurveOn off for the length of the state. ExitState sets it to 1 without restoring an
// earlier value, so the two must stay paired.
void PlayerStateWebShot::EnterState(void* user) {
    Player* pl = static_cast<PlayerStateWebShot*>(user)->mpPlayer;
    if (pl->mpPlayerInput) pl->mpPlayerInput->mvCurveOn = 0;
}

void PlayerStateWebShot::ExitState(void* user) {
    Player* pl = static_cast<PlayerStateWebShot*>(user)->mpPlayer;
    if (pl->mpPlayerInput) pl->mpPlayerInput->mvCurveOn = 1;
}

void PlayerStateWebShot::UpdateState(void* user, Input* input, float dt) {
    static_cast<PlayerStateWebShot*>(user)->Update(input, dt);
}

void PlayerStateWebShot::Update(Input*, float) {
    Player* pl = mpPlayer;
    PersonSim* p = pl->mpPersonSim;
    if (!p) {
        pl->SwitchToState(pl->mStatePerson.mnIndex);
        return;
    }
    // Death is tested before any input, so a dead person goes to the dead state and not to the
    // default one.
    if (p->mnState == PS_DEAD) {
        pl->SwitchToState(pl->mStateDead.mnIndex);
        return;
    }
    Player::AliveGuard alive(pl);
    PlayerInput* in = pl->mpPlayerInput;
    // A person already in PS_JUMP needs the double jump ability as well as the plain one.
    if (p->IsWebshotSwing() && in && in->mvJump && pl->HasAbility(Player::AB_JUMP) &&
        (p->mnState != PS_JUMP || pl->HasAbility(Player::AB_DOUBLEJUMP))) {
        p->StopWebShot();
        if (alive.Gone() || pl->mpPersonSim != p) return;
    }
    // The state is tested anew because the stop above may have ended the swing; in that case it is
    // neither pumped nor set to coast.
    if (p->mnState == PS_WEBSHOT && p->IsWebshotSwing()) {
        if (in && in->mvWebShotHeld)
            p->WebShotSwingSpeedUp();
        else
            p->mnWebShotFlags |= PersonSim::WEB_COASTING;
    }
    V_t move, out;
    pl->AdjustMovementToCameraView(move);
    // The quadrant and the move direction are set before UpdateWebShot, so that its step works
    // with this frame's stick.
    p->SetWebShotInputDir(in ? in->mnQuadrant : 0);
    pl->UpdateAngle(move, out);
    p->SetMoveDirection(&out);
    // Outside PS_WEBSHOT the step is skipped and counts as finished, which leads to the default
    // state below.
    const int going = p->mnState == PS_WEBSHOT ? p->UpdateWebShot() : 0;
    // The step may remove the player or swap its person, so both are checked before p is read
    // again.
    if (alive.Gone() || pl->mpPersonSim != p) return;
    if (!going || p->mnState != PS_WEBSHOT) pl->SwitchToState(pl->mStatePerson.mnIndex);
}
