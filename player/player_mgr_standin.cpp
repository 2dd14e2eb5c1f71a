#include "player/base_camera.h"
#include "player/player_mgr.h"

namespace {
BaseCamera* spCamera = nullptr;
CameraTarget* spTargets[2] = {};
} // namespace

CamGame* PlayerMgr::GetElysiaCamera() {
    return spCamera ? spCamera->GetCamera() : nullptr;
}
BaseCamera* PlayerMgr::GetBaseCamera() {
    return spCamera;
}
void PlayerMgr::SetBaseCamera(BaseCamera* camera) {
    spCamera = camera;
}
CameraTarget* PlayerMgr::GetCameraTarget(int i) {
    return i == 0 || i == 1 ? spTargets[i] : nullptr;
}
void PlayerMgr::SetCameraTarget(int i, CameraTarget* target) {
    if (i == 0 || i == 1) spTargets[i] = target;
}
int PlayerMgr::isYawInverted(unsigned) {
    return 0;
}
int PlayerMgr::isPitchInverted(unsigned) {
    return 0;
}
int PlayerMgr::GetCameraMode() {
    return 4;
}
float PlayerMgr::AimDeadZone() {
    return 0.4f;
}
const V_t* PlayerMgr::GetPos(int) {
    return nullptr;
}

namespace {
int sDead = 0;
int sGameStateUpdates = 0;
} // namespace

int PlayerMgr::IsDead() {
    return sDead;
}
void PlayerMgr::UpdateGameState() {
    ++sGameStateUpdates;
}
void PlayerMgr::SetDeadForTest(int dead) {
    sDead = dead;
}
int PlayerMgr::GameStateUpdatesForTest() {
    return sGameStateUpdates;
}

// What the player reads of the manager.
#include "player/player.h"

PlayerMgr* PlayerMgr::mpPlayerMgr = nullptr;

namespace {
BaseCamera* spCameras[5] = {};
} // namespace

Player* PlayerMgr::GetPlayer(int i) {
    (void)i; // the stand-in holds no players
    return nullptr;
}
PersonSim* PlayerMgr::GetPersonSim(int i) {
    Player* p = GetPlayer(i);
    return p ? p->mpPersonSim : nullptr;
}
BaseCamera* PlayerMgr::GetCamera(int mode) {
    return mode >= 0 && mode < 5 ? spCameras[mode] : nullptr;
}
void PlayerMgr::ReflashSpawnPos() {}
void PlayerMgr::SetCameraForTest(int mode, BaseCamera* camera) {
    if (mode >= 0 && mode < 5) spCameras[mode] = camera;
}
