/*
 * Builds save memory files as byte vectors, with numbers stored high byte first: Put32 appends a
 * word, Set32 overwrites one already in place. An image made by SaveWriter_Image is handed to
 * SaveWriter_Record, which pads and seals it, and a table is sealed in the same way. Sealing comes
 * last because it reads the finished bytes. Record checksums use the CRC written here, table keys
 * and table checks the engine's.
 */
#include "tools/lib/save_writer.h"

#include <cstring>

#include "core/crc32.h"


namespace {
// The standard CRC-32 (zlib's), written here apart from the engine's.
uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1u) is all ones when the bit shifted out is 1, else zero, so the polynomial is
        // mixed in without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
} // namespace

std::vector<uint8_t> SaveWriter_Image(const std::vector<SaveEntry>& entries) {
    std::vector<uint8_t> out;
    Put32(out, uint32_t(entries.size()));
    for (const SaveEntry& e : entries) {
        Put32(out, e.id);
        Put32(out, uint32_t(e.data.size()));
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return out;
}

std::vector<uint8_t> SaveWriter_Record(const std::vector<uint8_t>& image, uint32_t size) {
    std::vector<uint8_t> rec(size, 0);
    // Image bytes that would lie past size are cut off.
    for (size_t i = 0; i < image.size() && 36 + i < size; ++i)
        rec[36 + i] = image[i];
    SaveWriter_Reseal(rec);
    return rec;
}

void SaveWriter_Reseal(std::vector<uint8_t>& rec) {
    // The checksum covers the bytes from 36 on, so a change in bytes 4 to 35 does not alter it.
    if (rec.size() < 36) return;
    Set32(rec, 0, Crc32(rec.data() + 36, rec.size() - 36));
}

std::vector<uint8_t> SaveWriter_Tpl(const std::vector<std::pair<uint16_t, uint16_t>>& sizes,
                                    const std::vector<uint16_t>& colours) {
    std::vector<uint8_t> out;
    const uint32_t n = uint32_t(sizes.size());
    Put32(out, 0x0020AF30);
    Put32(out, n);
    Put32(out, 12);
    const size_t table = out.size();
    out.resize(table + 8 * n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t header = out.size();
        Set32(out, table + 8 * i, uint32_t(header));
        out.push_back(uint8_t(sizes[i].second >> 8));
        out.push_back(uint8_t(sizes[i].second));
        out.push_back(uint8_t(sizes[i].first >> 8));
        out.push_back(uint8_t(sizes[i].first));
        Put32(out, 5); // RGB5A3
        // Rounds up to 32 after leaving 4 bytes for the offset word itself: with one texture
        // out.size() is 28 here, and (28 + 35) & ~31 gives 32.
        const size_t dataAt = (out.size() + 4 + 31) & ~size_t(31);
        Put32(out, uint32_t(dataAt));
        out.resize(dataAt, 0);
        const uint16_t c = i < colours.size() ? colours[i] : 0xFFFF;
        for (uint32_t p = 0; p < uint32_t(sizes[i].first) * sizes[i].second; ++p) {
            out.push_back(uint8_t(c >> 8));
            out.push_back(uint8_t(c));
        }
    }
    return out;
}

std::vector<uint8_t> SaveWriter_Table(const std::vector<SaveTableEntry>& entries, uint32_t size) {
    std::vector<uint8_t> out;
    for (const SaveTableEntry& e : entries) {
        Put32(out, Cinder::Crc32(e.name).Value());
        Put32(out, uint32_t(e.truth ? 0 : 1) << 24); // the tag, then three zero bytes
        uint32_t word = e.truth ? (e.value != 0 ? 1u : 0u) : 0;
        if (!e.truth) std::memcpy(&word, &e.value, 4);
        Put32(out, word);
    }
    Put32(out, 0);
    out.resize(size, 0);
    SaveWriter_ResealTable(out);
    return out;
}

void SaveWriter_ResealTable(std::vector<uint8_t>& file) {
    if (file.size() <= 8) return;
    // Neither this mark nor the check after it enters the checksum, which stops 8 bytes before the
    // end.
    Set32(file, file.size() - 8, 0x5A43484B); // "ZCHK"
    Set32(file, file.size() - 4, Cinder::Crc32(file.data(), (unsigned long)(file.size() - 8), false).Value());
}
