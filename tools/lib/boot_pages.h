// The sample disc's boot screens: the wrist strap warning pages (a pair per console language
// group), the Nunchuk warning page and the boot logos for 4:3 and 16:9 screens, as RGB565 texture
// records in the stream file "global/gtex_s" (with the HOME menu's ban icon); and the status script
// that receives the system conditions. Text is drawn with the host's ROM font (blank where its font
// file is missing).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/gx_texture_writer.h"

// {texture key, image} of every boot screen.
std::vector<std::pair<uint32_t, GxImage>> BootPages_Images();
// The bytes of "global/gtex_s.wii".
std::vector<uint8_t> BootPages_StreamFile();
// The bytes of "global/scripts/utiistat.ds".
std::vector<uint8_t> BootPages_StatusScript();
