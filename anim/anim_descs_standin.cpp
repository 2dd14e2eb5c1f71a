#include "anim/anim_descs.h"

void CharacterDesc_Register() {}
void RagdollDesc_Register() {}
