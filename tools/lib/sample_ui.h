// The sample disc's option, keyboard, credits and character-frame content: the textures of the check
// boxes, sliders, keyboard keys and frame, the credits text and the keyboard's word filter.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/dataset_writer.h"

// Adds the textures to the global data set.
void SampleUi_AddToDataset(DatasetWriter& w);
// "global/credits.cre" and the word filter files.
std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleUi_Files();
// The credits' lines as the file holds them (CRLF lines), the end line (kCreditsEndLine) after them.
const std::vector<std::string>& SampleUi_CreditsLines();
// The script functions of the options' check boxes and sliders, the name keyboard of a new game and
// the pause menu's character frame (assembly text, part of the front end's script).
std::string SampleUi_MenuScript();
// The words the sample's filter refuses.
const std::vector<std::string>& SampleUi_FilteredWords();
