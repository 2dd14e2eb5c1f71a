// Physics kit: memory routing, reports and the value types' arithmetic.
#include "host/physkit/hk_base.h"

#include <LinearMath/btAlignedAllocator.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become 32.
void* CAlloc(std::size_t bytes, void*) {
    return std::aligned_alloc(16, (bytes + 15) & ~std::size_t(15));
}
void CFree(void* p, std::size_t, void*) {
    std::free(p);
}

// Neither function is ever null, as hkSetMemoryHooks sees to it. A block is freed through the
// hooks in force at that moment, so they should change only while no block from the earlier ones
// is still to be freed.
hkMemoryHooks gHooks = {CAlloc, CFree, nullptr};

// Every block carries its raw address and size in the 16 bytes before it.
struct BlockHeader {
    void* raw;
    std::size_t bytes;
};
static_assert(sizeof(BlockHeader) == 16);

void* BulletAlignedAlloc(std::size_t size, int alignment) {
    return hkMemAlloc(size, std::size_t(alignment));
}
// Serves both of Bullet's allocation functions, since the header leads back to the raw block
// whatever the alignment was.
void BulletAlignedFree(void* p) {
    hkMemFree(p);
}
void* BulletAlloc(std::size_t size) {
    return hkMemAlloc(size);
}

// Bullet's own allocations follow the kit's hooks from the start of the program.
struct BulletRouting {
    BulletRouting() {
        btAlignedAllocSetCustom(BulletAlloc, BulletAlignedFree);
        btAlignedAllocSetCustomAligned(BulletAlignedAlloc, BulletAlignedFree);
    }
} gBulletRouting;

hkErrorReportFunction gReport = nullptr;
void* gReportContext = nullptr;

hkMemorySystem* gMemorySystem = nullptr;
// The allocator mainInit last put under the hooks, kept so that mainQuit can tell whether the
// routing is still its own.
hkMemoryAllocator* gRoutedAllocator = nullptr;

void* AllocatorAlloc(std::size_t bytes, void* user) {
    return static_cast<hkMemoryAllocator*>(user)->blockAlloc(int(bytes));
}
void AllocatorFree(void* p, std::size_t bytes, void* user) {
    static_cast<hkMemoryAllocator*>(user)->blockFree(p, int(bytes));
}
} // namespace

void hkSetMemoryHooks(const hkMemoryHooks* hooks) {
    // The struct is copied, so mainInit can pass a local one. If either function is missing both
    // are replaced, because a block must go back to the heap it came from.
    gHooks = hooks ? *hooks : hkMemoryHooks{CAlloc, CFree, nullptr};
    if (!gHooks.alloc || !gHooks.free) gHooks = {CAlloc, CFree, nullptr};
}

// The alignment must be a power of two, and the hook must return memory aligned to 16, which the
// extra room of align - 16 counts on.
void* hkMemAlloc(std::size_t bytes, std::size_t align) {
    if (align < 16) align = 16;
    const std::size_t total = bytes + sizeof(BlockHeader) + (align - 16);
    void* raw = gHooks.alloc(total, gHooks.user);
    if (!raw) {
        hkReportError("physics kit: out of memory (%zu bytes)", bytes);
        return nullptr;
    }
    // With align 64 and raw at 0x1010, this gives 0x1040: 48 bytes past raw, enough for the
    // header, and the block still ends within total.
    std::uintptr_t p =
        (reinterpret_cast<std::uintptr_t>(raw) + sizeof(BlockHeader) + align - 1) & ~(align - 1);
    BlockHeader* h = reinterpret_cast<BlockHeader*>(p) - 1;
    h->raw = raw;
    // The whole size, header and padding included, because the free hook must be given the same
    // size as the alloc hook.
    h->bytes = total;
    return reinterpret_cast<void*>(p);
}

void hkMemFree(void* p) {
    if (!p) return;
    const BlockHeader* h = static_cast<BlockHeader*>(p) - 1;
    gHooks.free(h->raw, h->bytes, gHooks.user);
}

// The new buffer is taken before the old one is released. If that fails, null comes back and the
// old buffer is still the caller's, unchanged. Shrinking from 64 to 32 bytes copies 32; growing
// leaves the added bytes unset.
void* hkMemoryAllocator::bufRealloc(void* pold, int oldNumBytes, int& reqNumBytesInOut) {
    void* p = bufAlloc(reqNumBytesInOut);
    if (p && pold) std::memcpy(p, pold, std::size_t(std::min(oldNumBytes, reqNumBytesInOut)));
    if (p) bufFree(pold, oldNumBytes);
    return p;
}

void hkMemoryAllocator::blockAllocBatch(void** ptrsOut, int numPtrs, int blockSize) {
    for (int i = 0; i < numPtrs; ++i)
        ptrsOut[i] = blockAlloc(blockSize);
}

void hkMemoryAllocator::blockFreeBatch(void** ptrsIn, int numPtrs, int blockSize) {
    for (int i = 0; i < numPtrs; ++i)
        blockFree(ptrsIn[i], blockSize);
}

namespace {
// Blocks of the kit's memory, whatever is under it.
struct KitHeap : hkMemoryAllocator {
    // A size of zero or less gives null without a report, and blockFree accepts that null.
    void* blockAlloc(int numBytes) override {
        return numBytes > 0 ? hkMemAlloc(std::size_t(numBytes)) : nullptr;
    }
    void blockFree(void* p, int) override { hkMemFree(p); }
};
} // namespace

hkMemoryRouter& hkMemoryRouter::getInstance() {
    static hkMemoryRouter router;
    return router;
}

hkMemoryAllocator& hkMemoryRouter::heap() {
    static KitHeap heap;
    return heap;
}

hkMemorySystem* hkMemorySystem::getInstancePtr() {
    return gMemorySystem;
}
void hkMemorySystem::replaceInstance(hkMemorySystem* m) {
    gMemorySystem = m;
}

hkMemoryRouter* hkFreeListMemorySystem::mainInit(const FrameInfo&, int) {
    hkMemoryRouter::getInstance().m_allocator = m_allocator;
    // Without an allocator the present hooks stay. The allocator must not draw on hkMemAlloc
    // itself, as KitHeap does, or the hooks would call back into it without end.
    if (m_allocator) {
        gRoutedAllocator = m_allocator;
        hkMemoryHooks hooks = {AllocatorAlloc, AllocatorFree, m_allocator};
        hkSetMemoryHooks(&hooks);
    }
    return &hkMemoryRouter::getInstance();
}

hkResult hkFreeListMemorySystem::mainQuit(int) {
    // If a later mainInit has routed another allocator, its hooks are left in place.
    if (gRoutedAllocator == m_allocator) {
        gRoutedAllocator = nullptr;
        hkMemoryRouter::getInstance().m_allocator = nullptr;
        hkSetMemoryHooks(nullptr);
    }
    return HK_SUCCESS;
}

hkResult hkBaseSystem::init(hkMemoryRouter*, hkErrorReportFunction errorReport, void* context) {
    hkSetErrorReport(errorReport, context);
    return HK_SUCCESS;
}

hkResult hkBaseSystem::quit() {
    hkSetErrorReport(nullptr, nullptr);
    return HK_SUCCESS;
}

void hkSetErrorReport(hkErrorReportFunction fn, void* context) {
    gReport = fn;
    gReportContext = context;
}

void hkReportError(const char* fmt, ...) {
    // A stack buffer, so that hkMemAlloc can report a lack of memory without asking for a block.
    // Longer messages are cut to 255 characters.
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (gReport)
        gReport(text, gReportContext);
    else
        std::fprintf(stderr, "%s\n", text);
}

// The axis may have any length but zero, as s divides it out: 90 degrees about (0, 0, 2) gives s =
// 0.354, so z and w are both 0.707.
void hkQuaternion::setAxisAngle(const hkVector4& axis, hkReal angle) {
    const hkReal len = axis.length3();
    const hkReal s = len > 0 ? std::sin(angle * 0.5f) / len : 0;
    m_vec.set(axis(0) * s, axis(1) * s, axis(2) * s, std::cos(angle * 0.5f));
}

// Compares the squared length with 1, which saves the root; NaN and infinity fail.
bool hkQuaternion::isOk() const {
    const hkReal n = m_vec(0) * m_vec(0) + m_vec(1) * m_vec(1) + m_vec(2) * m_vec(2) + m_vec(3) * m_vec(3);
    return std::isfinite(n) && std::fabs(n - 1) < 1e-3f;
}

void hkMatrix3::setIdentity() {
    setDiagonal(1, 1, 1);
}
void hkMatrix3::setZero() {
    setDiagonal(0, 0, 0);
}
void hkMatrix3::setDiagonal(hkReal x, hkReal y, hkReal z) {
    m_col0.set(x, 0, 0);
    m_col1.set(0, y, 0);
    m_col2.set(0, 0, z);
}

// Expects a unit quaternion, as nothing here divides by its length. Each column is where an axis
// goes: z = w = 0.707 gives a first column of (0, 1, 0), so x turns to y.
void hkRotation::set(const hkQuaternion& q) {
    const hkReal x = q(0), y = q(1), z = q(2), w = q(3);
    m_col0.set(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y));
    m_col1.set(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x));
    m_col2.set(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y));
}

const hkTransform& hkTransform::getIdentity() {
    static const hkTransform identity;
    return identity;
}

// The comparison is written as a negated <= so that a NaN fails it too. A flat box, with min equal
// to max, is valid.
bool hkAabb::isValid() const {
    for (int i = 0; i < 3; ++i)
        if (!(m_min(i) <= m_max(i)) || !std::isfinite(m_min(i)) || !std::isfinite(m_max(i))) return false;
    return true;
}
