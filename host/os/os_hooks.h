// Host hooks of the processor's cache calls beyond OSHost_SetStoreHook (host/os/os.h).
#pragma once
#include "host/os/os.h"

// Told of each range the processor invalidates (DCInvalidateRange) before it reads what the
// graphics processor wrote there, so that a layer keeping such output elsewhere puts it into memory.
// One hook; null removes it. It may run on any thread.
void OSHost_SetInvalidateHook(OSHost_StoreHook hook);
