// The sample disc's HOME menu files beside its sounds ("global/hbm/HomeButtonSe.arc"): the layout
// archive of each console language, the speaker sounds, the configuration text, the icon palette and
// the message table; and the ban icon, the texture the overlay shows while the menu is forbidden.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/gx_texture_writer.h"

// The texture key the game flow gives the HOME menu for its ban icon.
constexpr uint32_t kSampleHomeMenuBanIcon = 0x205A258D;

// {name relative to the disc folder, bytes} of the menu's files.
std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleHomeMenu_Files();
// The ban icon: a red ring crossed by a bar on a clear ground, 48 x 48.
GxImage SampleHomeMenu_BanIcon();
