// The two memory arenas and the host-thread region, reserved together below 4 GB so that 32-bit
// slots can hold any engine address.
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/os/os.h"

namespace {
// The three sizes add up to 416 MB, so a reservation at 0x20000000 ends at 0x3A000000.
constexpr u32 kMem1Size = 96u << 20;
constexpr u32 kMem2Size = 256u << 20;
constexpr u32 kHostSize = 64u << 20;

struct Arena {
    uintptr_t lo, hi;
};
Arena sMem1, sMem2;
uintptr_t sHostBase;
bool sReserved = false;

// Runs once. The accessors call it too, so an arena call made before OSInit still finds the ranges
// set.
void Reserve() {
    if (sReserved) return;
    size_t total = size_t(kMem1Size) + kMem2Size + kHostSize;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    // MAP_FIXED_NOREPLACE fails rather than replace a mapping already there. The fallback lets the
    // kernel choose a low address, and the check below tests the address really obtained.
    void* p = mmap(reinterpret_cast<void*>(0x20000000), total, PROT_READ | PROT_WRITE,
                   flags | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) p = mmap(nullptr, total, PROT_READ | PROT_WRITE, flags | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED || reinterpret_cast<uintptr_t>(p) + total > 0x100000000ull) {
        std::fprintf(stderr, "OSInit: cannot reserve %zu bytes of memory below 4 GB\n", total);
        std::abort();
    }
    uintptr_t base = reinterpret_cast<uintptr_t>(p);
    sMem1 = {base, base + kMem1Size};
    sMem2 = {sMem1.hi, sMem1.hi + kMem2Size};
    sHostBase = sMem2.hi;
    sReserved = true;
}

// Moves the low end up past the new block; nothing is given back. align must be a power of two for
// the mask to work: with lo at 0x20000005 and align 32 the block starts at 0x20000020. When the
// block does not fit, lo stays where it was.
void* AllocLo(Arena& a, u32 size, u32 align) {
    Reserve();
    if (align == 0) align = 1;
    uintptr_t start = (a.lo + align - 1) & ~uintptr_t(align - 1);
    if (start + size > a.hi) return nullptr;
    a.lo = start + size;
    return reinterpret_cast<void*>(start);
}
} // namespace

void OSInit() { Reserve(); }

void* OSAllocFromMEM1ArenaLo(u32 size, u32 align) { return AllocLo(sMem1, size, align); }
void* OSAllocFromMEM2ArenaLo(u32 size, u32 align) { return AllocLo(sMem2, size, align); }
void* OSGetMEM1ArenaLo() { return Reserve(), reinterpret_cast<void*>(sMem1.lo); }
void* OSGetMEM1ArenaHi() { return Reserve(), reinterpret_cast<void*>(sMem1.hi); }
void* OSGetMEM2ArenaLo() { return Reserve(), reinterpret_cast<void*>(sMem2.lo); }
void* OSGetMEM2ArenaHi() { return Reserve(), reinterpret_cast<void*>(sMem2.hi); }
void* OSHost_HostArenaBase() { return Reserve(), reinterpret_cast<void*>(sHostBase); }
u32 OSHost_HostArenaSize() { return kHostSize; }
