// Descriptor types of this subsystem. The player manager, rail and aim camera types are stand-ins
// until they land: their descriptors are refused by the descriptor manager.
#pragma once

void PlayerInputDesc_Register(); // player/player_input.h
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
