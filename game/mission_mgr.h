// The mission manager, as far as the engine asks it. Stand-in until the game flow lands: the
// running mission is a key that tests set.
#pragma once

class MissionMgr {
  public:
    // The key objects of no mission may carry when no mission runs.
    static constexpr unsigned kNoMissionKey = 0x56D2ACC0;

    // Whether an object of the mission `key` belongs in the world now: key 0 always; else only
    // the running mission's key (kNoMissionKey without a running mission).
    static int IsObjectActive(unsigned key);

    // Stand-in control: the running mission's key, 0 for none.
    static void SetRunningMissionForTest(unsigned key);
};
