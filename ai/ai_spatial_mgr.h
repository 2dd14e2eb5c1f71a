// The AI's spatial queries and voice-over manager as far as the player uses them. Stand-in until the
// AI lands: no enemies anywhere unless a test places some, and no voice-over plays.
#pragma once
#include "core/math_types.h"

class AiSpatialMgr {
  public:
    // True when no enemy of the faction mask is within radius of the position.
    static bool IsPositionClearOfEnemies(const V_t* pos, float radius, unsigned mask);
    static void SetEnemyForTest(const V_t* pos); // null removes it
};

class AiVoManager {
  public:
    // A voice-over plays at the speaker's position.
    static int IsVoPlaying(const V_t* speaker);
};
