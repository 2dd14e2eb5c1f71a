// The game's global slow motion: one multiplier on the frame time that the game object hands to
// every state and manager. Sounds slow down with it but never speed up.
#pragma once

class TimeScale {
  public:
    static float mvMultiplier;    // 1.0 at start; 0.0 is frozen time
    static float mvUnscaledDelta; // this frame's time before scaling, seconds

    // -1 freezes (0.0); any other positive value is taken; 0 and other negatives give 1.0. The
    // sound manager's time factor follows, at most 1.0.
    static void SetDeltaMultiplier(float m);
    static bool IsTimeFrozen() { return mvMultiplier == 0.0f; }
    static float GetUnscaledDelta() { return mvUnscaledDelta; }
    static void RegisterKestrelFunctions();
    // timescale_set(number)
    static void DSetTimeScale(int nargs, int result);
};
