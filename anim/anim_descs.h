// Descriptor types of the animation and character subsystem.
#pragma once

void CharacterDesc_Register(); // anim/character_desc.cpp
void AnimTableDesc_Register(); // "animtablemgr", "charactercollision", "animtable", "characterblendmask"
void RagdollDesc_Register(); // anim/ragdoll_desc.cpp
