/*
 * Defines the shared count of active encounters, which starts at zero.
 */
#include "ai/ai_encounter_zone_component.h"

s32 AiEncounterZoneComponent::mnNumActiveEncounters = 0;
