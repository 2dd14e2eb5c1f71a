// The push-box state: C at a box in reach starts a push, the stick pushes and pulls it relative to the
// camera, C again lets go. The person's release ends its push state, whose end callback brings the
// player back to its default state.
#include "character/person_sim.h"
#include "character/push_box_component.h"
#include "player/player.h"
#include "character/player_input.h"

void PlayerStatePushBoxFreeForm::Register(Player* player) {
    mpPlayer = player;
    mnIndex = player->RegisterState(PlayerState_Interface(this));
}

void PlayerStatePushBoxFreeForm::EnterState(void* user) {
    static_cast<PlayerStatePushBoxFreeForm*>(user)->mnSubState = SUB_PUSHING;
}

void PlayerStatePushBoxFreeForm::ExitState(void* user) {
    Player* pl = static_cast<PlayerStatePushBoxFreeForm*>(user)->mpPlayer;
    pl->mpPushBox = nullptr;
    if (pl->mpPersonSim) pl->mfAngle = pl->mpPersonSim->mfAngle;
}

void PlayerStatePushBoxFreeForm::UpdateState(void* user, Input* input, float dt) {
    static_cast<PlayerStatePushBoxFreeForm*>(user)->Update(input, dt);
}

void PlayerStatePushBoxFreeForm::PushBoxFreeFormEndCB(void* player) {
    auto* pl = static_cast<Player*>(player);
    pl->SwitchToState(pl->mStatePerson.mnIndex);
}

int PlayerStatePushBoxFreeForm::TryPushBoxFreeForm() {
    Player* pl = mpPlayer;
    PersonSim* p = pl->mpPersonSim;
    const PlayerInput* in = pl->mpPlayerInput;
    if (!pl->mpPushBox || !p || !in) return 0;
    const bool pressed = in->mvWebShot && p->mnState != PS_JUMP;
    const bool blockingHeld = p->IsBlocking() && in->mvWebShotHeld;
    if (!pressed && !blockingHeld) return 0;
    if (!pl->HasAbility(Player::AB_PUSHBOXFREEFORM)) {
        pl->mpPushBox = nullptr;
        return 0;
    }
    Player::AliveGuard alive(pl);
    if (!p->DoPushBoxFreeForm(pl->mpPushBox, PushBoxFreeFormEndCB, pl) || alive.Gone()) return 0;
    if (pl->mpPersonSim != p || p->mnState != PS_PUSHBOX) return 0;
    pl->SwitchToState(mnIndex);
    return 1;
}

void PlayerStatePushBoxFreeForm::Update(Input*, float) {
    Player* pl = mpPlayer;
    PersonSim* p = pl->mpPersonSim;
    if (!p || p->mnState != PS_PUSHBOX) {
        // The person left its push some other way: nothing calls back any more.
        pl->SwitchToState(pl->mStatePerson.mnIndex);
        return;
    }
    if (mnSubState != SUB_PUSHING) return;
    PushBoxFreeFormComponent* box = p->mpPushBox;
    const PlayerInput* in = pl->mpPlayerInput;
    if (pl->HasAbility(Player::AB_PUSHBOXFREEFORM) && box && box->IsEnabled()) {
        if (!(pl->mnFlags & Player::PF_NO_CONTROL) && p->IsPushingFreeFormBox() && in && in->mvWebShot) {
            p->StopPushingFreeFormBox();
            mnSubState = SUB_RELEASING;
        }
    } else {
        p->StopPushingFreeFormBox();
        mnSubState = SUB_RELEASING;
    }
    if (box) pl->AddActivatedText(box->mParams.releasetext);
    pl->mnFlags |= Player::PF_INTERACTION_OFFERED;
    V_t move, out;
    pl->AdjustMovementToCameraView(move);
    pl->UpdateAngle(move, out);
    p->SetMoveDirection(&out);
}
