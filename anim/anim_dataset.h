// Data-set fix-ups of the animation types: tracks (9), bone sets (12), skeletal animations (13) and
// limb tables (17).
#pragma once

int Dataset_FixAnimTracks(void* element, unsigned long key, unsigned long size, void* dataset);
int Dataset_FixAnimBones(void* element, unsigned long key, unsigned long size, void* dataset);
int Dataset_FixBoneAnims(void* element, unsigned long key, unsigned long size, void* dataset);
int Dataset_FixLimbs(void* element, unsigned long key, unsigned long size, void* dataset);
void Anim_RegisterDatasetFixups();
