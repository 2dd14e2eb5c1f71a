/*
 * Passes each question about the players on to a table of function pointers that
 * Players_SetQueries copies in whole; where a pointer is null the caller gets null, no shake, or a
 * dead zone of 0.4.
 */
#include "core/player_query.h"

namespace {
PlayerQueries sPlayers{};
constexpr float kPlayersDeadZone = 0.4f;
} // namespace

void Players_SetQueries(const PlayerQueries& queries) {
    sPlayers = queries;
}

const V_t* Players_GetPos(int i) {
    return sPlayers.pos ? sPlayers.pos(i) : nullptr;
}

const Mtx_t* Players_GetMtx(int i) {
    return sPlayers.mtx ? sPlayers.mtx(i) : nullptr;
}

PersonSim* Players_GetPersonSim(int i) {
    return sPlayers.personSim ? sPlayers.personSim(i) : nullptr;
}

void Players_CameraShake(float strength, float time) {
    if (sPlayers.cameraShake) sPlayers.cameraShake(strength, time);
}

float Players_AimDeadZone() {
    return sPlayers.aimDeadZone ? sPlayers.aimDeadZone() : kPlayersDeadZone;
}
