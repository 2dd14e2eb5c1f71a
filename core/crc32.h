// Name keys: the standard CRC-32 (reflected polynomial 0xEDB88320) of a name with the capitals
// A-Z folded to small letters, or of any byte range with or without that folding.
#pragma once
#include <type_traits>

#include "host/os/types.h"

namespace Cinder {

namespace Private {

constexpr u32 kCrc32Poly = 0xEDB88320u;

constexpr u8 Crc32FoldByte(u8 b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<u8>(b + 32) : b;
}

// Bit-at-a-time form for keys computed by the compiler.
constexpr u32 Crc32OfNameConst(const char* name) {
    if (!name) return 0;
    u32 crc = 0xFFFFFFFFu;
    for (; *name; ++name) {
        crc ^= Crc32FoldByte(static_cast<u8>(*name));
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (kCrc32Poly & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Continues a CRC over a byte range: `crc` is the running register (start 0xFFFFFFFF, complement
// at the end).
u32 Crc32Update(u32 crc, const void* data, unsigned long length, bool fold);
u32 Crc32OfName(const char* name);

} // namespace Private

class Crc32 {
  public:
    constexpr Crc32() = default;
    // The key of a name, capitals folded. Usable at compile time: `case Crc32("player"):`.
    constexpr Crc32(const char* name)
        : m_value(std::is_constant_evaluated() ? Private::Crc32OfNameConst(name)
                                               : Private::Crc32OfName(name)) {}
    Crc32(const void* data, unsigned long length, bool fold) { Set(data, length, fold); }

    // A key already computed (read from a file, a table, a script value).
    static constexpr Crc32 FromKey(u32 key) {
        Crc32 c;
        c.m_value = key;
        return c;
    }

    void Set(const void* data, unsigned long length, bool fold);

    constexpr operator u32() const { return m_value; }
    constexpr u32 Value() const { return m_value; }

  private:
    u32 m_value = 0;
};
static_assert(sizeof(Crc32) == 4, "a key is one 32-bit word");

} // namespace Cinder
