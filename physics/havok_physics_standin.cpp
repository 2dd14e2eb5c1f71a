/*
 * Records that Init ran: it logs both sizes and sets the flag that IsInitialised returns.
 */
#include "physics/havok_physics.h"

#include "host/os/call_log.h"

namespace {
bool sInitialised = false;
}

void HavokPhysics::Init(int heapSize, int solverBufferSize) {
    HostCallLog_Add("HavokPhysics::Init(0x%x, 0x%x)", heapSize, solverBufferSize);
    sInitialised = true;
}
bool HavokPhysics::IsInitialised() {
    return sInitialised;
}
