// The sound banks of loaded data sets (type 24): their fix-up loads them into the sound manager,
// their fix-down unloads them.
#pragma once

// Whole bank: SoundMgr::LoadBank; swap group: GetBank and LoadSwapGroupData on it.
int Dataset_FixFMOD(void* element, unsigned long key, unsigned long size, void* dataset);
// Undoes the fix-up: SoundMgr::UnloadBank(element key) for a whole bank, SoundBank::ReleaseSwapGroupData
// for a swap group.
int Dataset_FreeFMOD(void* element, unsigned long key, unsigned long size, void* dataset);
// Registers both with the data set tables (core/dataset.h).
void Sound_RegisterDatasetFixups();
