/*
 * Validates a big-endian texture file held in memory and hands out pointers to the image bytes
 * inside it. TPLBind must succeed first: it walks the table and headers and fills a TPLBound only
 * when the whole file passes. TPLGetImageData then takes that TPLBound and an index and follows
 * the same offsets again. Nothing is copied, so the file's bytes must outlive both the TPLBound
 * and the pointers returned.
 */
#include "host/tpl/tpl.h"

#include <cstring>

namespace {

u32 BE32(const u8* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}
u16 BE16(const u8* p) {
    return u16(p[0] << 8 | p[1]);
}

// GX texture formats: I4 0, I8 1, IA4 2, IA8 3, RGB565 4, RGB5A3 5, RGBA8 6, CMPR 14.
u32 BitsPerTexel(u32 format) {
    switch (format) {
    case 0:
    case 14:
        return 4;
    case 1:
    case 2:
        return 8;
    case 3:
    case 4:
    case 5:
        return 16;
    case 6:
        return 32;
    default:
        return 0;
    }
}

} // namespace

u32 TPLImageBytes(u32 format, u32 width, u32 height) {
    const u32 bits = BitsPerTexel(format);
    // Zero doubles as the failure value: an unknown format, a side over 1024 or an empty side all
    // give 0, which both callers refuse.
    if (!bits || width > 1024 || height > 1024) return 0;
    return u32(u64(width) * height * bits / 8);
}

namespace {
constexpr u32 kHeadBytes = 12, kEntryBytes = 8, kHeaderBytes = 12;

bool Overlap(u32 a, u32 aBytes, u32 b, u32 bBytes) {
    // Half-open ranges, so neighbours that only touch pass: 12..20 and 20..32 do not overlap. The
    // sums are 64-bit because an offset near the top of u32 would wrap.
    return u64(a) < u64(b) + bBytes && u64(b) < u64(a) + aBytes;
}
} // namespace

bool TPLBind(TPLBound* bound, const TPLPalette* palette, u32 size) {
    if (!bound) return false;
    *bound = TPLBound{};
    if (!palette || size < kHeadBytes) return false;
    const u8* base = reinterpret_cast<const u8*>(palette);
    if (BE32(base) != kTplVersion) return false;
    const u32 count = BE32(base + 4), table = BE32(base + 8);
    // table > size is tested before size - table, which would otherwise wrap. With 2 textures and
    // the table at 12, the file needs at least 28 bytes.
    if (count > 256 || table < kHeadBytes || table > size || u64(count) * kEntryBytes > size - table) return false;
    const u32 tableBytes = count * kEntryBytes;
    for (u32 i = 0; i < count; ++i) {
        const u32 header = BE32(base + table + kEntryBytes * i);
        if (header < kHeadBytes || header > size || size - header < kHeaderBytes) return false;
        if (Overlap(header, kHeaderBytes, table, tableBytes)) return false;
        // Comparing with the earlier headers only is enough to meet each pair once.
        for (u32 j = 0; j < i; ++j)
            if (Overlap(header, kHeaderBytes, BE32(base + table + kEntryBytes * j), kHeaderBytes)) return false;
        const u8* h = base + header;
        // The header stores height before width, hence the offsets 2 and then 0.
        const u32 bytes = TPLImageBytes(BE32(h + 4), BE16(h + 2), BE16(h));
        const u32 data = BE32(h + 8);
        if (!bytes || data > size || size - data < bytes) return false;
    }
    *bound = TPLBound{base, size, count, table};
    return true;
}

const u8* TPLGetImageData(const TPLBound* bound, u32 id, u32* bytes) {
    if (bytes) *bytes = 0;
    // A TPLBound cleared by a failed bind has null bytes and stops here.
    if (!bound || !bound->bytes || id >= bound->count) return nullptr;
    // the checks of TPLBind, again: the bytes are read as they lie in the file
    const u8* base = bound->bytes;
    const u32 entry = bound->table + kEntryBytes * id;
    if (entry > bound->size || bound->size - entry < 4) return nullptr;
    const u32 header = BE32(base + entry);
    if (header > bound->size || bound->size - header < kHeaderBytes) return nullptr;
    const u8* h = base + header;
    const u32 n = TPLImageBytes(BE32(h + 4), BE16(h + 2), BE16(h));
    const u32 data = BE32(h + 8);
    if (!n || data > bound->size || bound->size - data < n) return nullptr;
    if (bytes) *bytes = n;
    return base + data;
}
