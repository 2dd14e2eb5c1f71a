/*
 * Prints the offending address to stderr and aborts the process.
 */
#include "core/ptr32.h"

void Ptr32_BadAddress(const void* p) {
    std::fprintf(stderr, "Ptr32: address %p does not fit a 32-bit slot\n", p);
    std::abort();
}
