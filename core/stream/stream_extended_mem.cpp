/*
 * Holds one process-wide on/off flag, stored and returned as given.
 */
#include "core/stream/stream_extended_mem.h"

namespace {
int sExtendedMemory = 0;
}

void StreamMgr_SetExtendedMemory(int on) {
    sExtendedMemory = on;
}

int StreamMgr_IsExtendedMemory() {
    return sExtendedMemory;
}
