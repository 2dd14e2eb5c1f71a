// Big-endian reads and writes. Disc records are big-endian; each loaded type converts its fields
// to host order once, in place, with these helpers.
#pragma once
#include <cstdint>
#include <cstring>

// The order a loaded block is in: as read from disc, or already converted.
enum class ByteOrder { Disc, Host };

inline uint16_t Swap16(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t Swap64(uint64_t v) { return __builtin_bswap64(v); }

inline uint16_t ReadBE16(const void* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return Swap16(v);
}
inline uint32_t ReadBE32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return Swap32(v);
}
inline float ReadBEF32(const void* p) {
    uint32_t v = ReadBE32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
inline void WriteBE16(void* p, uint16_t v) {
    v = Swap16(v);
    std::memcpy(p, &v, 2);
}
inline void WriteBE32(void* p, uint32_t v) {
    v = Swap32(v);
    std::memcpy(p, &v, 4);
}
inline void WriteBEF32(void* p, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    WriteBE32(p, v);
}

// In-place conversion of a field from disc order to host order (an involution: the same call
// converts back).
inline void FixBE16(void* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    v = Swap16(v);
    std::memcpy(p, &v, 2);
}
inline void FixBE32(void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    v = Swap32(v);
    std::memcpy(p, &v, 4);
}
inline void FixBE32Array(void* p, size_t count) {
    for (size_t i = 0; i < count; ++i) FixBE32(static_cast<char*>(p) + 4 * i);
}
