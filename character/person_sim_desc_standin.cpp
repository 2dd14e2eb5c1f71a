/*
 * Gives the person type's start-up registration an empty body: calling it registers nothing.
 */
#include "character/person_sim_desc.h"

void PersonSimDesc_Register() {}
