#include "player/player_mgr.h"

CamGame* PlayerMgr::GetElysiaCamera() { return nullptr; }
float PlayerMgr::AimDeadZone() { return 0.4f; }
const V_t* PlayerMgr::GetPos(int) { return nullptr; }
