/*
 * Supplies a definition of AiDesc_Register that registers nothing when called.
 */
#include "ai/ai_desc.h"

void AiDesc_Register() {}
