// Captured reports over the game's heaps: text reported while a heap of the game's is pushed is not
// kept in that heap, which goes with its owner while the text stays. Both captures: the GL fixture's
// (every program fixture's) and ReportCapture.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/heap.h"
#include "host/os/os.h"
#include "tests/render/gl/gl_fixture.h"
#include "tests/support/report_capture.h"

namespace {

class ReportsOverHeaps : public GlTest {};

TEST_F(ReportsOverHeaps, TextReportedWhileAHeapIsPushedOutlivesTheHeap) {
    const std::string line(1000, 'r');
    constexpr u32 kSize = 256 * 1024;
    // the fixture's hook first: ReportCapture replaces it and leaves none behind
    for (bool capture : {false, true}) {
        SCOPED_TRACE(capture ? "ReportCapture" : "the GL fixture's capture");
        std::optional<ReportCapture> scope;
        if (capture) scope.emplace();
        std::string& text = capture ? gReports : Reports();
        text.clear();
        Heap* heap = Heap_NewInMem1(kSize, "reports", ALIGN_32);
        ASSERT_NE(heap, nullptr);
        const u8* from = reinterpret_cast<const u8*>(heap);
        size_t lines = 0;
        {
            // reports until the text has grown while the heap is pushed
            HeapScope pushed(heap);
            for (const size_t room = text.capacity(); text.capacity() == room; ++lines)
                OSReport("%s\n", line.c_str());
        }
        const u8* at = reinterpret_cast<const u8*>(text.data());
        EXPECT_FALSE(at >= from && at < from + kSize) << "the text lies in the pushed heap";
        Heap_Delete(heap);
        // the text grows again (its old memory given back) and reads whole
        for (const size_t room = text.capacity(); text.capacity() == room; ++lines)
            OSReport("%s\n", line.c_str());
        EXPECT_EQ(text.size(), lines * (line.size() + 1));
        EXPECT_EQ(text.find_first_not_of("r\n"), std::string::npos);
        text.clear();
    }
}

} // namespace
