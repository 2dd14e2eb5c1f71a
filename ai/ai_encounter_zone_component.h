// Scripted encounter zones. Stand-in until the AI lands: the count of encounters under way.
#pragma once
#include "host/os/types.h"

class AiEncounterZoneComponent {
  public:
    // Encounters running now in every zone; persons' energy does not regenerate meanwhile.
    static s32 mnNumActiveEncounters;
};
