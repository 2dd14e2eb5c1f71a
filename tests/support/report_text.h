// Text that a test keeps from the debug output across the game's heaps.
#pragma once
#include <string>

#include "core/heap_internal.h"
#include "core/mem_outside.h"

// How often `what` stands in the text.
inline size_t CountIn(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Appends a report. The output hook runs while a heap of the game's may be pushed (a movie's, the
// descriptors'), and that heap goes with its owner while the text stays: on the main thread the text
// grows in the C library's memory (mem_outside.h); other threads take the host heap as always.
inline void AppendReport(std::string& to, const char* text) {
    if (!Mem_OnMainThread()) {
        to += text;
        return;
    }
    const bool outside = gMemOutsideEngine;
    Mem_SetOutsideEngine(true);
    to += text;
    Mem_SetOutsideEngine(outside);
}
