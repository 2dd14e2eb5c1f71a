/*
 * Holds one static manager: Create stores the masks and table pointers in it and makes Instance
 * return it, and Destroy blanks it and makes Instance return null again. The name and key arrays
 * are kept by pointer, so they must outlive the manager's use of them.
 */
#include "physics/trigger_mgr.h"

#include "host/os/call_log.h"

namespace {
TriggerMgr sTriggerMgr;
TriggerMgr* sInstance = nullptr;
// The names belong to the physics subsystem; until it lands the slots are unnamed.
const char* saNames[32] = {};
int saKeys[32] = {};
} // namespace

void TriggerMgr::Create(unsigned groupMask, unsigned tripMask, const char** typeNames, const int* typeKeys) {
    HostCallLog_Add("TriggerMgr::Create(0x%08x, 0x%05x)", groupMask, tripMask);
    sInstance = &sTriggerMgr;
    sInstance->mGroupMask = groupMask;
    sInstance->mTripMask = tripMask;
    sInstance->mpTypeNames = typeNames;
    sInstance->mpTypeKeys = typeKeys;
}
void TriggerMgr::Destroy() {
    sTriggerMgr = TriggerMgr();
    sInstance = nullptr;
}
TriggerMgr* TriggerMgr::Instance() {
    return sInstance;
}

const char** TriggerMgr_GetParseArrayString() {
    return saNames;
}
const int* TriggerMgr_GetParseArrayCrc32() {
    return saKeys;
}
