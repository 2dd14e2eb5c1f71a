// Text that a test keeps from the debug output across the game's heaps.
#pragma once
#include <string>

#include "core/heap_internal.h"
#include "core/mem_outside.h"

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
