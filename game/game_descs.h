// Descriptor types of this subsystem: "mission" (game/mission_desc.cpp) and "rain" (game/rain_mgr.cpp).
#pragma once

void MissionDesc_Register();
void RainDesc_Register();
