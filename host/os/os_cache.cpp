#include <atomic>
#include <cstring>

#include "host/os/os.h"
#include "host/os/os_hooks.h"

namespace {
alignas(32) u8 sLockedCache[LC_SIZE];
bool sLockedCacheEnabled = false;
std::atomic<OSHost_StoreHook> sStoreHook{nullptr};
std::atomic<OSHost_StoreHook> sInvalidateHook{nullptr};

void Stored(const void* addr, u32 size) {
    if (OSHost_StoreHook hook = sStoreHook.load(std::memory_order_acquire)) hook(addr, size);
}
} // namespace

void OSHost_SetStoreHook(OSHost_StoreHook hook) { sStoreHook.store(hook, std::memory_order_release); }
void OSHost_SetInvalidateHook(OSHost_StoreHook hook) { sInvalidateHook.store(hook, std::memory_order_release); }

// The host has coherent caches: flushing and invalidating have nothing to do beyond telling the
// hooks.
void DCFlushRange(void* addr, u32 size) { Stored(addr, size); }
void DCStoreRange(void* addr, u32 size) { Stored(addr, size); }
void DCStoreRangeNoSync(void* addr, u32 size) { Stored(addr, size); }
void DCInvalidateRange(void* addr, u32 size) {
    if (OSHost_StoreHook hook = sInvalidateHook.load(std::memory_order_acquire)) hook(addr, size);
}
void DCZeroRange(void* addr, u32 size) { std::memset(addr, 0, size); }
void PPCSync() {}

void LCEnable() { sLockedCacheEnabled = true; }
void LCDisable() { sLockedCacheEnabled = false; }
void* LCGetBase() { return sLockedCache; }
// Transfers into the locked cache are plain copies on the host: the queue is always empty.
u32 LCQueueLength() { return 0; }
void LCQueueWait(u32) {}

void OSSetGQR(int, u32, u32, u32, u32) {}
