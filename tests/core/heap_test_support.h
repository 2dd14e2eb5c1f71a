// Helpers for the heap tests: a heap over a block of core2 memory, capture of the debug output.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/heap.h"
#include "host/os/os.h"

// A heap made in place over a 128-aligned (or more) block of the core2 heap; deleted with its block.
struct TestHeap {
    explicit TestHeap(u32 size, const char* name = "test", Align_t align = ALIGN_128) {
        mem = static_cast<u8*>(_Mem2_AllocAlign(size, align));
        heap = Heap_NewInPlace(mem, size, name);
    }
    ~TestHeap() {
        Heap_Delete(heap);
        Mem_Free(mem);
    }
    TestHeap(const TestHeap&) = delete;
    TestHeap& operator=(const TestHeap&) = delete;
    operator Heap*() const { return heap; }
    Heap* operator->() const { return heap; }

    u8* mem;
    Heap* heap;
};

// Collects OSReport output in a fixed buffer: the hook must not allocate, since it runs while an
// exhausted heap may be current. (Its own name: tests/support/report_capture.h has a ReportCapture.)
namespace heap_test {
class HeapReportCapture {
  public:
    HeapReportCapture() {
        sLength = 0;
        OSHost_SetReportHook(&Hook);
    }
    ~HeapReportCapture() { OSHost_SetReportHook(nullptr); }

    // The texts so far, split after each '\n'.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::string all(sBuffer, sLength);
        size_t at = 0;
        while (at < all.size()) {
            size_t nl = all.find('\n', at);
            size_t end = nl == std::string::npos ? all.size() : nl + 1;
            lines.push_back(all.substr(at, end - at));
            at = end;
        }
        return lines;
    }

  private:
    static void Hook(const char* text) {
        size_t n = std::strlen(text);
        if (sLength + n > sizeof sBuffer) n = sizeof sBuffer - sLength;
        std::memcpy(sBuffer + sLength, text, n);
        sLength += n;
    }
    static inline char sBuffer[1 << 16];
    static inline size_t sLength = 0;
};
} // namespace heap_test
using heap_test::HeapReportCapture;

// The watermark line the report prints for a heap with these figures.
inline std::string WatermarkLine(const char* name, u32 maxUsed, u32 size) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "Heap: %-24s \tmaxAllocated = %8d (%4.1f%%)\theapSize = %8d \tminFree = %8d\n", name,
                  int(maxUsed), 100.0 * maxUsed / size, int(size), int(size - maxUsed));
    return line;
}
