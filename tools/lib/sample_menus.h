// The sample disc's script menus (assembly text): the title menu with its options, and the pause
// menu. Part of the front end's script.
#pragma once
#include <string>

std::string SampleDisc_MenuScript();
