/*
 * Defines RagdollDesc_Register as an empty call that registers no descriptors.
 */
#include "anim/anim_descs.h"

void RagdollDesc_Register() {}
