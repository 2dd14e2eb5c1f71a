// Descriptor types of this subsystem. The character and ragdoll registrations are stand-ins until
// those descriptors land: they add no types yet, so descriptors of these types are refused.
#pragma once

void CharacterDesc_Register();
void AnimTableDesc_Register(); // "animtablemgr", "charactercollision", "animtable", "characterblendmask"
void RagdollDesc_Register();
