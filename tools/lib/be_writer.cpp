/*
 * Appends and patches values most significant byte first by shifting, so the result does not
 * depend on the host; wider writes are built from narrower ones.
 */
#include "tools/lib/be_writer.h"

#include <cstring>
#include <stdexcept>

void BeWriter::U16(uint16_t v) {
    U8(uint8_t(v >> 8));
    U8(uint8_t(v));
}

void BeWriter::U32(uint32_t v) {
    U16(uint16_t(v >> 16));
    U16(uint16_t(v));
}

void BeWriter::F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void BeWriter::Bytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    mBytes.insert(mBytes.end(), p, p + size);
}

// Alignment 0 or 1 returns early, which also keeps the modulo from dividing by zero. At size 10
// and alignment 8, rest is 2 and 6 fill bytes are added.
void BeWriter::Align(size_t alignment, uint8_t fill) {
    if (alignment < 2) return;
    size_t rest = mBytes.size() % alignment;
    if (rest) mBytes.insert(mBytes.end(), alignment - rest, fill);
}

void BeWriter::Patch32(size_t offset, uint32_t v) {
    if (offset + 4 > mBytes.size()) throw std::out_of_range("BeWriter::Patch32 past the end");
    for (int i = 0; i < 4; ++i)
        mBytes[offset + i] = uint8_t(v >> (24 - 8 * i));
}

void BeWriter::Patch16(size_t offset, uint16_t v) {
    if (offset + 2 > mBytes.size()) throw std::out_of_range("BeWriter::Patch16 past the end");
    mBytes[offset] = uint8_t(v >> 8);
    mBytes[offset + 1] = uint8_t(v);
}
