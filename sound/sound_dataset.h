// The sound banks of loaded data sets (type 24): their fix-up loads them into the sound manager,
// their fix-down unloads them.
#pragma once

// Whole bank: SoundMgr::LoadBank; swap group: GetBank and LoadSwapGroupData on it.
int Dataset_FixFMOD(void* element, unsigned long key, unsigned long size, void* dataset);
// SoundMgr::UnloadBank(element key).
int Dataset_FreeFMOD(void* element, unsigned long key, unsigned long size, void* dataset);
// Registers both with the data set tables (core/dataset.h).
void Sound_RegisterDatasetFixups();
