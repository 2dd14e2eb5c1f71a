// Camera shake and the players' persons for hits. Stand-ins until the player manager lands: no camera
// shakes and there are no players' persons.
#include "player/player_mgr.h"

void PlayerMgr::CameraShake(float, float) {}

PersonSim* PlayerMgr::GetPlayerPerson(int) {
    return nullptr;
}
