// The ability states of the registry: ledge, glide, web shot, struggle and push box. Stand-ins until
// their abilities land: they register with their final interfaces, start nothing and hand the player
// back to the default state.
#include "character/person_sim.h"
#include "player/player.h"

namespace {

template <class State> PlayerStateInterface Interface(State* s) {
    return PlayerStateInterface{State::EnterState, State::UpdateState, State::ExitState, s};
}

template <class State> void BackToDefault(State* s) {
    s->mpPlayer->SwitchToState(s->mpPlayer->mStatePerson.mnIndex);
}

} // namespace

#define PLAYER_STANDIN_STATE(State)                                                                          \
    void State::Register(Player* player) {                                                                   \
        mpPlayer = player;                                                                                   \
        mnIndex = player->RegisterState(Interface(this));                                                    \
    }                                                                                                        \
    void State::EnterState(void*) {}                                                                         \
    void State::ExitState(void*) {}                                                                          \
    void State::UpdateState(void* user, Input* input, float dt) {                                            \
        static_cast<State*>(user)->Update(input, dt);                                                        \
    }

PLAYER_STANDIN_STATE(PlayerStateLedge)
PLAYER_STANDIN_STATE(PlayerStateGlide)
PLAYER_STANDIN_STATE(PlayerStateWebShot)
PLAYER_STANDIN_STATE(PlayerStateStruggle)
PLAYER_STANDIN_STATE(PlayerStatePushBoxFreeForm)

void PlayerStateLedge::Update(Input*, float) {
    BackToDefault(this);
}
int PlayerStateLedge::TryLedge(float) {
    return 0;
}
void PlayerStateGlide::Update(Input*, float) {
    BackToDefault(this);
}
int PlayerStateGlide::TryGlide() {
    return 0;
}
void PlayerStateWebShot::Update(Input*, float) {
    if (!mpPlayer->mpPersonSim || mpPlayer->mpPersonSim->mnState != PS_WEBSHOT) BackToDefault(this);
}

void PlayerStateStruggle::Update(Input*, float) {
    if (!mpPlayer->mpPersonSim || !mpPlayer->mpPersonSim->IsStruggling()) BackToDefault(this);
}
int PlayerStateStruggle::TryStruggle(float) {
    return 0;
}
void PlayerStateStruggle::Render() {}

void PlayerStatePushBoxFreeForm::Update(Input*, float) {
    BackToDefault(this);
}
void PlayerStatePushBoxFreeForm::TryPushBoxFreeForm() {}
