// Descriptor types of this subsystem. Stand-in until the subsystem lands: the registrations add no
// types yet, so descriptors of these types are refused by the descriptor manager.
#pragma once

void MissionDesc_Register();
void RainDesc_Register();
