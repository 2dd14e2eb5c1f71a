// The global operator new and delete of the whole program. On the main thread they allocate from
// the current heap (code 4, or code 3 for at most 8 bytes while nothing is pushed); every other
// thread is served by the host heap. A failed allocation prints its report and returns null. Between
// the calls of a driver that asked for it (mem_outside.h), and within a call into a system library
// (host/os/foreign_call.h), the main thread's come from the C library.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "core/heap_internal.h"
#include "core/mem_outside.h"
#include "host/os/foreign_call.h"

namespace {

// An alignment above the code's own raises the code.
Align_t CodeFor(size_t align, Align_t code) {
    while (align > Heap_AlignBytes(code)) ++code;
    return code;
}

void* Allocate(size_t size, size_t align = 0) {
    if (size > 0xFFFFFFFFu || align > 0x80000000u) return nullptr;
    const u32 bytes = static_cast<u32>(size);
    if (!Mem_OnMainThread()) return HostHeap_Alloc(bytes, CodeFor(align, ALIGN_16));
    if (gMemOutsideEngine || gOSHostForeignCalls) {
        gMemForeignBlocks.store(true, std::memory_order_relaxed);
        const size_t a = align > alignof(std::max_align_t) ? align : alignof(std::max_align_t);
        void* p = nullptr;
        return posix_memalign(&p, a, size ? size : 1) == 0 ? p : nullptr;
    }
    if (!__TESMAR_InitSetup) Mem_Init();
    const Align_t code = (Mem_iPushed == 0 && size <= 8) ? ALIGN_8 : ALIGN_16;
    return Mem_AllocFrom(Mem_pCore1Heap, bytes, CodeFor(align, code), false);
}

} // namespace

bool gMemOutsideEngine = false;
std::atomic<bool> gMemForeignBlocks{false};

void Mem_SetOutsideEngine(bool outside) { gMemOutsideEngine = outside; }

// Referenced by the link (CMakeLists.txt) so that these operators are taken from the engine library
// even where a sanitizer runtime, linked first, brings its own.
extern "C" void Mem_LinkOperatorNew() {}

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(size_t size, std::align_val_t align) { return Allocate(size, size_t(align)); }
void* operator new[](size_t size, std::align_val_t align) { return Allocate(size, size_t(align)); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return Allocate(size, size_t(align));
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return Allocate(size, size_t(align));
}

void operator delete(void* p) noexcept { Heap_Free(p); }
void operator delete[](void* p) noexcept { Heap_Free(p); }
void operator delete(void* p, size_t) noexcept { Heap_Free(p); }
void operator delete[](void* p, size_t) noexcept { Heap_Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Heap_Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Heap_Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Heap_Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Heap_Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Heap_Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Heap_Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Heap_Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Heap_Free(p); }
