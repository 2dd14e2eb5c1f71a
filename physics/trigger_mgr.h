// Trigger manager. Stand-in until the physics subsystem lands: Create records its masks and keeps
// the type tables.
#pragma once

class TriggerMgr {
  public:
    static void Create(unsigned groupMask, unsigned tripMask, const char** typeNames, const int* typeKeys);
    static void Destroy();
    static TriggerMgr* Instance();

    unsigned mGroupMask = 0, mTripMask = 0;
    const char** mpTypeNames = nullptr;
    const int* mpTypeKeys = nullptr;
};

// The 32 trigger-type names in the bit order of trigger masks, and their name keys.
const char** TriggerMgr_GetParseArrayString();
const int* TriggerMgr_GetParseArrayCrc32();
