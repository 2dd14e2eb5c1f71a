// The disc's digests: the file the toolkit writes with every disc ("disc.digests") and the hash it
// holds, shared by the toolkit that writes it and the disc layer that checks each read against it.
//
// The hash is XXH64 (seed 0): not cryptographic (the digests guard against a damaged or edited file,
// not an attacker, who could rewrite the digests too), several GB/s on one core, and every bit of
// the input reaches every bit of the 64-bit result. Each file is hashed in blocks of kDigestBlock
// bytes, so that a read of part of a file (a stream file's item) checks only the blocks it touches.
//
// Layout, big-endian like every file of the disc:
//   0  "ZDGS"
//   4  version, 1
//   8  block size in bytes
//   12 file count n
//   16 the hash of every byte after the header (from byte 24 to the end)
//   24 n records, in name order: u16 name length, the name (lower case, '/'-separated, as the disc
//      names the file), u32 file length, then one u64 hash per block (the last block may be short;
//      an empty file has none)
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace disc_digest {

constexpr char kFileName[] = "disc.digests";
constexpr char kMagic[4] = {'Z', 'D', 'G', 'S'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kDigestBlock = 256 * 1024;
// The largest digests file read: enough for a whole 16 GB disc of files.
constexpr uint32_t kMaxFileSize = 8u << 20;

namespace detail {
constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full, kP3 = 0x165667B19E3779F9ull,
                   kP4 = 0x85EBCA77C2B2AE63ull, kP5 = 0x27D4EB2F165667C5ull;
inline uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
// The hash reads its input little-endian, whatever the host.
inline uint64_t Read64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}
inline uint32_t Read32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}
inline uint64_t Round(uint64_t acc, uint64_t input) { return Rotl(acc + input * kP2, 31) * kP1; }
inline uint64_t Merge(uint64_t acc, uint64_t v) { return (acc ^ Round(0, v)) * kP1 + kP4; }
} // namespace detail

// XXH64 of the bytes, seed 0.
inline uint64_t Hash(const void* data, size_t size) {
    using namespace detail;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const unsigned char* const end = size ? p + size : p;
    uint64_t h;
    if (size >= 32) {
        uint64_t v1 = kP1 + kP2, v2 = kP2, v3 = 0, v4 = 0 - kP1;
        for (const unsigned char* limit = end - 32; p <= limit; p += 32) {
            v1 = Round(v1, Read64(p));
            v2 = Round(v2, Read64(p + 8));
            v3 = Round(v3, Read64(p + 16));
            v4 = Round(v4, Read64(p + 24));
        }
        h = Rotl(v1, 1) + Rotl(v2, 7) + Rotl(v3, 12) + Rotl(v4, 18);
        h = Merge(Merge(Merge(Merge(h, v1), v2), v3), v4);
    } else {
        h = kP5;
    }
    h += uint64_t(size);
    // the tail by what is left, never a pointer past the end (nor an offset from a null one)
    size_t left = size_t(end - p);
    for (; left >= 8; p += 8, left -= 8) h = Rotl(h ^ Round(0, Read64(p)), 27) * kP1 + kP4;
    if (left >= 4) {
        h = Rotl(h ^ uint64_t(Read32(p)) * kP1, 23) * kP2 + kP3;
        p += 4, left -= 4;
    }
    for (; left > 0; ++p, --left) h = Rotl(h ^ *p * kP5, 11) * kP1;
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

// The number of blocks of a file of `length` bytes.
inline uint32_t BlockCount(uint64_t length) { return uint32_t((length + kDigestBlock - 1) / kDigestBlock); }

} // namespace disc_digest
