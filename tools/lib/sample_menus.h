// The sample disc's script menus (assembly text): the title menu with its options, and the pause
// menu. Part of the front end's script.
#pragma once
#include <string>

class DatasetWriter;

std::string SampleDisc_MenuScript();
// The menus' textures: the title page's band.
void SampleMenus_AddTextures(DatasetWriter& w);
