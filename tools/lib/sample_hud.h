// The sample disc's heads-up display: its textures and its script (the global "circdisp" script).
#pragma once
#include <string>
#include <vector>

#include "host/os/types.h"

class DatasetWriter;

// The HUD's textures: the health bar's frame and fill, the score's digit strip and glass, the
// timer's digits and colon, the pointer cursor and the loading icon.
void SampleHud_AddTextures(DatasetWriter& w);
// The HUD script: hud_show and hud_hide (the overlay's calls when a mission runs and ends), the
// health bar that follows the hero, the rolling score (hud_addscore, hud_enemyfell), the mission timer
// (hud_starttimer, hud_stoptimer) and the pointer cursor over the menus (hud_menupointer).
std::string SampleHud_Script();
std::vector<u8> SampleHud_ScriptImage();
