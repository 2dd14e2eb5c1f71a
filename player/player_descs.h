// Descriptor types of this subsystem: the player, its input, the player manager, lock-on and the
// player cameras.
#pragma once

void PlayerInputDesc_Register(); // character/player_input.h
void PlayerDesc_Register();
void PlayerMgrDesc_Register();
void LockOnMgrDesc_Register();
void BaseCamDesc_Register();
void RailCamDesc_Register();
void FixedCamDesc_Register();
void CamFPSDesc_Register();
void CamAimDesc_Register();
void BallNChainCamDesc_Register();
void Camera3rdPersonDesc_Register();
