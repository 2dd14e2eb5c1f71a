// Host replacement of the console's video interface. The real video output comes with the
// graphics layer; these calls are recorded in the call log.
#pragma once
#include "host/os/types.h"

void VISetBlack(BOOL black);
void VIFlush();
void VIWaitForRetrace();
u32 VIGetRetraceCount();
bool VIHost_IsBlack();
