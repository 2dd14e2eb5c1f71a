#include "player/player_input_mgr.h"

#include "core/system.h"

void PlayerInputMgr::Create() {}
void PlayerInputMgr::Destroy() {}
void PlayerInputMgr::Update(float dt) { System_Update(dt); }
