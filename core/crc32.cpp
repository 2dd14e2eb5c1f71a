#include "core/crc32.h"

#include <array>
#include <bit>
#include <cstring>

#include <immintrin.h>

namespace Cinder {
namespace Private {
namespace {

static_assert(std::endian::native == std::endian::little, "the word loop reads bytes in little-endian order");

// Slicing-by-8: kTable[0] is the byte table of the published algorithm; kTable[k][b] is the CRC
// of byte b followed by k zero bytes, so eight bytes are summed with eight independent look-ups.
using Crc32Tables = std::array<std::array<u32, 256>, 8>;

constexpr Crc32Tables MakeTables() {
    Crc32Tables t{};
    for (u32 b = 0; b < 256; ++b) {
        u32 crc = b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (kCrc32Poly & (0u - (crc & 1u)));
        t[0][b] = crc;
    }
    for (u32 b = 0; b < 256; ++b)
        for (int k = 1; k < 8; ++k)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr Crc32Tables kTable = MakeTables();

// Folds A-Z in all eight bytes of a word at once. Per byte, on its low seven bits h:
// h + (0x80 - 'A') reaches bit 7 when h >= 'A', h + (0x80 - 'Z' - 1) when h > 'Z'; neither sum
// carries into the next byte. A byte is a capital when exactly the first holds and its own bit 7
// is clear; 0x80 >> 2 is the 0x20 to add (OR, since bit 5 is clear in 'A'..'Z').
inline u64 FoldWord(u64 w) {
    constexpr u64 kOnes = 0x0101010101010101ull;
    constexpr u64 kHigh = 0x8080808080808080ull;
    u64 low7 = w & ~kHigh;
    u64 geA = low7 + kOnes * (0x80 - 'A');
    u64 gtZ = low7 + kOnes * (0x80 - 'Z' - 1);
    u64 upper = (geA ^ gtZ) & ~w & kHigh;
    return w | (upper >> 2);
}

template <bool Fold> u32 UpdateTable(u32 crc, const u8* p, unsigned long n) {
    while (n >= 8) {
        u64 w;
        std::memcpy(&w, p, 8);
        if constexpr (Fold) w = FoldWord(w);
        w ^= crc;
        crc = kTable[7][w & 0xFF] ^ kTable[6][(w >> 8) & 0xFF] ^ kTable[5][(w >> 16) & 0xFF] ^
              kTable[4][(w >> 24) & 0xFF] ^ kTable[3][(w >> 32) & 0xFF] ^ kTable[2][(w >> 40) & 0xFF] ^
              kTable[1][(w >> 48) & 0xFF] ^ kTable[0][w >> 56];
        p += 8;
        n -= 8;
    }
    while (n--) {
        u8 b = *p++;
        if constexpr (Fold) b = Crc32FoldByte(b);
        crc = kTable[0][(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

// Long ranges: carry-less multiplication folding (PCLMULQDQ), four 16-byte lanes at a time, then
// a Barrett reduction to the 32-bit register. The constants are x^n mod P for the fold distances
// (bit-reflected, shifted one place): 4 lanes = 512 bits, 1 lane = 128 bits, then 64 and 32 bits.
constexpr u64 kFold4Lo = 0x154442BD4ull, kFold4Hi = 0x1C6E41596ull;
constexpr u64 kFold1Lo = 0x1751997D0ull, kFold1Hi = 0x0CCAA009Eull;
constexpr u64 kFold64 = 0x163CD6124ull;
constexpr u64 kPoly = 0x1DB710641ull, kMu = 0x1F7011641ull; // P and floor(x^64 / P), reflected

template <bool Fold> __attribute__((target("pclmul,sse4.1"))) inline __m128i Load16(const u8* p) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (Fold) {
        // Signed compares: bytes from 0x80 up are negative, so they never count as capitals.
        __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                      _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
        v = _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    }
    return v;
}

// a.lo * k.lo ^ a.hi * k.hi ^ next
__attribute__((target("pclmul,sse4.1"))) inline __m128i FoldLane(__m128i a, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)),
                         next);
}

// Consumes n & ~15 bytes (n >= 64) and returns the register.
template <bool Fold>
__attribute__((target("pclmul,sse4.1"))) u32 UpdateClmul(u32 crc, const u8* p, unsigned long n) {
    __m128i x0 = _mm_xor_si128(Load16<Fold>(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = Load16<Fold>(p + 16), x2 = Load16<Fold>(p + 32), x3 = Load16<Fold>(p + 48);
    p += 64;
    n -= 64;
    const __m128i k4 = _mm_set_epi64x(kFold4Hi, kFold4Lo);
    for (; n >= 64; p += 64, n -= 64) {
        x0 = FoldLane(x0, k4, Load16<Fold>(p));
        x1 = FoldLane(x1, k4, Load16<Fold>(p + 16));
        x2 = FoldLane(x2, k4, Load16<Fold>(p + 32));
        x3 = FoldLane(x3, k4, Load16<Fold>(p + 48));
    }
    const __m128i k1 = _mm_set_epi64x(kFold1Hi, kFold1Lo);
    __m128i x = FoldLane(x0, k1, x1);
    x = FoldLane(x, k1, x2);
    x = FoldLane(x, k1, x3);
    for (; n >= 16; p += 16, n -= 16)
        x = FoldLane(x, k1, Load16<Fold>(p));

    // 128 -> 96 -> 64 bits, then Barrett reduction to 32.
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    x = _mm_xor_si128(_mm_clmulepi64_si128(x, k1, 0x10), _mm_srli_si128(x, 8));
    x = _mm_xor_si128(_mm_srli_si128(x, 4),
                      _mm_clmulepi64_si128(_mm_and_si128(x, mask32), _mm_set_epi64x(0, kFold64), 0x00));
    const __m128i pm = _mm_set_epi64x(kMu, kPoly);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), pm, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), pm, 0x00);
    return static_cast<u32>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool HasClmul() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return has;
}

template <bool Fold> u32 UpdateAny(u32 crc, const u8* p, unsigned long n) {
    if (n >= 64 && HasClmul()) {
        crc = UpdateClmul<Fold>(crc, p, n);
        p += n & ~15ul;
        n &= 15;
    }
    return UpdateTable<Fold>(crc, p, n);
}

} // namespace

u32 Crc32Update(u32 crc, const void* data, unsigned long length, bool fold) {
    const u8* p = static_cast<const u8*>(data);
    return fold ? UpdateAny<true>(crc, p, length) : UpdateAny<false>(crc, p, length);
}

u32 Crc32OfName(const char* name) {
    if (!name) return 0;
    return ~UpdateAny<true>(0xFFFFFFFFu, reinterpret_cast<const u8*>(name), std::strlen(name));
}

} // namespace Private

void Crc32::Set(const void* data, unsigned long length, bool fold) {
    m_value = data ? ~Private::Crc32Update(0xFFFFFFFFu, data, length, fold) : 0;
}

} // namespace Cinder
