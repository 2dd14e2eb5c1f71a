#include "player/player_input_mgr.h"

#include "core/system.h"

void PlayerInputMgr::Create() {}
void PlayerInputMgr::Destroy() {}
namespace {
int sUpdates = 0;
}

void PlayerInputMgr::Update(float dt) {
    ++sUpdates;
    System_Update(dt);
}
int PlayerInputMgr::UpdateCountForTest() { return sUpdates; }
