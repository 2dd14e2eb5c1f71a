// Camera shake for hits. Stand-in until the player manager lands: no camera shakes.
#include "player/player_mgr.h"

void PlayerMgr::CameraShake(float, float) {}
