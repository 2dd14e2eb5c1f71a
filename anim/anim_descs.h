// Descriptor types of this subsystem. The ragdoll registration is a stand-in until that descriptor
// lands: it adds no type yet, so descriptors of that type are refused.
#pragma once

void CharacterDesc_Register();
void AnimTableDesc_Register(); // "animtablemgr", "charactercollision", "animtable", "characterblendmask"
void RagdollDesc_Register();
