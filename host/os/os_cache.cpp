#include <cstring>

#include "host/os/os.h"

namespace {
alignas(32) u8 sLockedCache[LC_SIZE];
bool sLockedCacheEnabled = false;
} // namespace

// The host has coherent caches: flushing and invalidating have nothing to do.
void DCFlushRange(void*, u32) {}
void DCStoreRange(void*, u32) {}
void DCStoreRangeNoSync(void*, u32) {}
void DCInvalidateRange(void*, u32) {}
void DCZeroRange(void* addr, u32 size) { std::memset(addr, 0, size); }
void PPCSync() {}

void LCEnable() { sLockedCacheEnabled = true; }
void LCDisable() { sLockedCacheEnabled = false; }
void* LCGetBase() { return sLockedCache; }
// Transfers into the locked cache are plain copies on the host: the queue is always empty.
u32 LCQueueLength() { return 0; }
void LCQueueWait(u32) {}

void OSSetGQR(int, u32, u32, u32, u32) {}
