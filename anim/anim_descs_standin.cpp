#include "anim/anim_descs.h"

void CharacterDesc_Register() {}
