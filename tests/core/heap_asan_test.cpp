// Under AddressSanitizer the heaps poison block headers and free space and unpoison exactly the
// bytes they hand out: a write past an object, before it or into it once freed is reported.
#include <gtest/gtest.h>

#if ZORIX_ASAN

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/heap.h"
#include "tests/core/heap_test_support.h"

namespace {

enum class From { Cells, Pushed, PushedNew };

struct Case {
    const char* what;
    From from;
    u32 size;
    Align_t code;
};
// Cells have no headers between them: only the slack of a cell is poisoned, so the cell case
// writes into a cell's unused bytes. Heap blocks are followed by a poisoned header.
const Case kCases[] = {
    {"slack of a 32-byte cell", From::Cells, 24, ALIGN_32},
    {"slack of a 112-byte cell", From::Cells, 100, ALIGN_16},
    {"high end, 12 bytes", From::Pushed, 12, ALIGN_16},
    {"high end, large block", From::Pushed, 1000, ALIGN_32},
    {"low end", From::Pushed, 100, ALIGN_LOW_END | ALIGN_8},
    {"operator new[] with a heap pushed", From::PushedNew, 13, 0},
};

u8* Allocate(Heap* heap, const Case& k) {
    if (k.from == From::Cells) return static_cast<u8*>(_Mem_AllocAlign(k.size, k.code));
    Mem_SetHeap(heap);
    u8* p = k.from == From::PushedNew ? new u8[k.size] : static_cast<u8*>(_Mem_AllocAlign(k.size, k.code));
    Mem_SetHeap(nullptr);
    return p;
}

} // namespace

TEST(HeapAsanDeathTest, WritesOutsideAnObjectAreUseAfterPoison) {
    TestHeap heap(4096);
    void* guard = Heap_AllocAlign(heap, 40, ALIGN_8); // the heap's top: objects below have a header above
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        u8* p = Allocate(heap, k);
        ASSERT_NE(p, nullptr);
        for (u32 i = 0; i < k.size; ++i) p[i] = 0xA5; // every byte handed out is usable
        EXPECT_DEATH(static_cast<volatile u8*>(p)[k.size] = 1, "AddressSanitizer: use-after-poison");
        if (k.from == From::Cells) {
            Mem_Free(p);
            continue;
        }
        EXPECT_DEATH(static_cast<volatile u8*>(p)[-1] = 1, "AddressSanitizer: use-after-poison");
        if (k.from == From::PushedNew)
            delete[] p;
        else
            Mem_Free(p);
        EXPECT_DEATH(static_cast<volatile u8*>(p)[0] = 1, "AddressSanitizer: use-after-poison");
    }
    Heap_Free(guard);
    EXPECT_EQ(heap->used, 0u);
}

// C-library blocks that only engine objects point to are no leaks; a lost one still is (the leak
// checker then ends the program with its own exit code).
struct Holder {
    char* text;
};
Holder* gHolder;
struct WideHolder {
    char* text;
    char more[56];
};
WideHolder* gWide;

// The checker also takes any word of a live thread's stack, from its stack pointer up, and its
// registers for references: a dead stack slot that still holds a block's address hides the block's
// loss (an unoptimised build of the test leaves such copies behind). The C-library blocks are
// therefore made and stored on a thread of their own that has ended before the check: what points
// to them then is only what the body stored.
template <class Body>
void OnOwnThread(Body body) {
    std::thread(body).join();
}

// The bodies start a thread: a child forked from a process that runs threads of its own (the disc's,
// the picture's, the sound's, once earlier tests started them) has only the forking one, and a thread
// started and joined there has crashed. Each body runs in the program started again instead.
TEST(HeapAsanDeathTest, LeakCheckLooksThroughTheHeaps) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            gHolder = new Holder{};
            gWide = new WideHolder();
            Heap* carved = Heap_NewInMem2(1 << 16, "carved", ALIGN_8);
            Holder* inner = static_cast<Holder*>(Heap_AllocAlign(carved, sizeof(Holder) + 40, ALIGN_8));
            *inner = Holder{};
            OnOwnThread([inner] {
                gHolder->text = strdup("held by an engine object");
                gWide->text = strdup("held from a size-class cell");
                inner->text = strdup("held from a carved heap");
            });
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            OnOwnThread([] {
                char* lost = strdup("lost");
                lost[0] = 0;
            });
            std::exit(0);
        },
        [](int status) { return !testing::ExitedWithCode(0)(status); },
        "LeakSanitizer: detected memory leaks");
    // a heap block freed is no holder, though its bytes still hold the address
    EXPECT_EXIT(
        {
            Heap* carved = Heap_NewInMem2(1 << 16, "carved", ALIGN_8);
            Holder* block = static_cast<Holder*>(Heap_AllocAlign(carved, 256, ALIGN_8));
            Holder* far = block + 25; // past the free block's own records
            OnOwnThread([far] { far->text = strdup("held by a freed block"); });
            Heap_Free(block);
            std::exit(0);
        },
        [](int status) { return !testing::ExitedWithCode(0)(status); },
        "LeakSanitizer: detected memory leaks");
    GTEST_FLAG_SET(death_test_style, style);
}

#endif
