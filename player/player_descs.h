// Descriptor types of this subsystem. Stand-in until the subsystem lands: the registrations add no
// types yet, so descriptors of these types are refused by the descriptor manager.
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
