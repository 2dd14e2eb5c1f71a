// The web shot and struggle states of the registry. Stand-ins until their abilities land: they
// register with their final interfaces, start nothing and hand the player back to the default state.
#include "character/person_sim.h"
#include "player/player.h"

namespace {

// Both states take one path: the macro stores the player, packs the static callbacks with the
// state's own address, and keeps the index RegisterState returns. UpdateState gets that address
// back as its user pointer and casts it to reach the member Update. Each Update checks whether the
// person is still in the matching condition and otherwise switches to the default state, so
// Register has to run first.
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

PLAYER_STANDIN_STATE(PlayerStateWebShot)
PLAYER_STANDIN_STATE(PlayerStateStruggle)

void PlayerStateWebShot::Update(Input*, float) {
    // A missing person ends the state too. The null test must come first, because the second test
    // reads through the pointer.
    if (!mpPlayer->mpPersonSim || mpPlayer->mpPersonSim->mnState != PS_WEBSHOT) BackToDefault(this);
}

void PlayerStateStruggle::Update(Input*, float) {
    if (!mpPlayer->mpPersonSim || !mpPlayer->mpPersonSim->IsStruggling()) BackToDefault(this);
}
int PlayerStateStruggle::TryStruggle(float) {
    return 0;
}
void PlayerStateStruggle::Render() {}
