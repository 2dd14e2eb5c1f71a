// Shared by the descriptor fuzz targets: the input picks the numbers of records of every registered
// descriptor type (NaN, the infinities, huge, negative and tiny values, counts in and past their
// arrays), which are loaded from one binary descriptor file; what the loader leaves is checked.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/mem_outside.h"
#include "core/script/desc_mgr.h"

namespace fuzz_desc {

struct Picker {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    float limit = 0; // when set, finite floats are kept within -limit..limit
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    u32 Word() {
        u32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | Byte();
        return v;
    }
    float Float() {
        constexpr float kInf = std::numeric_limits<float>::infinity();
        const float table[] = {std::numeric_limits<float>::quiet_NaN(),
                               kInf,
                               -kInf,
                               std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::max(),
                               1e30f,
                               -1e30f,
                               3e9f,
                               -3e9f,
                               1e9f,
                               -1.0f,
                               0.0f,
                               std::numeric_limits<float>::denorm_min(),
                               1.0f,
                               0.5f};
        const uint8_t b = Byte();
        if (b < sizeof table / sizeof table[0]) return Limited(table[b]);
        if (b < 200) return float(int(b) - 100) * 0.25f;
        const u32 w = Word();
        float f;
        std::memcpy(&f, &w, 4);
        return Limited(f);
    }
    float Limited(float f) const {
        return limit > 0 && std::isfinite(f) && std::fabs(f) > limit ? std::copysign(limit, f) : f;
    }
    s32 Int() {
        const s32 table[] = {
            std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max(), -1, 0, 1, 2, 3, 1000000};
        const uint8_t b = Byte();
        if (b < sizeof table / sizeof table[0]) return table[b];
        if (b < 200) return s32(b) - 100;
        return s32(Word());
    }
};

void PutF(void* r, int at, float v) {
    std::memcpy(static_cast<char*>(r) + at, &v, 4);
}
void PutI(void* r, int at, s32 v) {
    std::memcpy(static_cast<char*>(r) + at, &v, 4);
}

// Fills the numbers of a host-order record by its rows.
void Fill(Picker& in, void* r, const DescriptorEntry* rows, int count, int base) {
    for (int i = 0; i < count; ++i) {
        const DescriptorEntry& row = rows[i];
        if (row.kind == DESC_GROUP || row.kind == DESC_GROUP_F) {
            if (!row.stride) continue;
            const int end = DescMgr::GroupEnd(rows, i, count);
            if (!row.selector) PutI(r, row.counterOffset, in.Int());
            for (int e = 0; e < row.count; ++e)
                Fill(in, r, rows + i + 1, end - i - 1, base + row.offset + e * row.stride);
            i = end - 1;
            continue;
        }
        const int at = base + row.offset;
        for (int k = 0; k < DescMgr::FloatWords(row.kind); ++k)
            PutF(r, at + 4 * k, in.Float());
        if (row.kind == DESC_INT || row.kind == DESC_BOOL || row.kind == DESC_ENUM) PutI(r, at, in.Int());
    }
}

// What the loader must leave: finite floats and counts within their arrays (floats only: counts are
// not looked at).
bool Sound(const void* r, const DescriptorEntry* rows, int count, int base, bool counts = true) {
    for (int i = 0; i < count; ++i) {
        const DescriptorEntry& row = rows[i];
        if (row.kind == DESC_GROUP || row.kind == DESC_GROUP_F) {
            if (!row.stride) continue;
            const int end = DescMgr::GroupEnd(rows, i, count);
            if (!row.selector && counts) {
                s32 n;
                std::memcpy(&n, static_cast<const char*>(r) + row.counterOffset, 4);
                if (n < 0 || n > row.count) return false;
            }
            for (int e = 0; e < row.count; ++e)
                if (!Sound(r, rows + i + 1, end - i - 1, base + row.offset + e * row.stride, counts))
                    return false;
            i = end - 1;
            continue;
        }
        for (int k = 0; k < DescMgr::FloatWords(row.kind); ++k) {
            float f;
            std::memcpy(&f, static_cast<const char*>(r) + base + row.offset + 4 * k, 4);
            if (!std::isfinite(f)) return false;
        }
    }
    return true;
}

void AppendBE(std::vector<char>& out, u32 v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(char(v >> s));
}

constexpr int kFileId = 0x5eed;

// What the engine reported during the input (the targets' report hook appends here).
inline std::string& Reports() {
    static std::string text;
    return text;
}
// The text is kept in memory of the C library: a report of an engine heap that is full must not ask
// that heap for room again (it would report again, without end).
inline void KeepReport(const char* text) {
    Mem_SetOutsideEngine(true);
    Reports() += text;
    Mem_SetOutsideEngine(false);
}

// One record of every registered type with rows, in one binary file.
std::vector<u32> LoadAllTypes(Picker& in) {
    std::vector<char> file;
    AppendBE(file, DescMgr::kBinaryMagic);
    std::vector<u32> keys;
    // Records with a float that is not finite: the loader refuses and reports it. (A count past its
    // array may also be cut by the type's own byte-order hook, with its own report.)
    std::vector<bool> refused;
    for (int i = 0; i < DescMgr::NumTypes(); ++i) {
        const DescMgr::DescType* t = DescMgr::GetType(i);
        if (!t || t->recordSize <= 0) continue;
        std::vector<char> host(size_t(t->recordSize), 0), disc(size_t(t->recordSize), 0);
        if (t->entries) {
            DescMgr::SetDefaults(host.data(), t->entries, t->entryCount, 0);
            Fill(in, host.data(), t->entries, t->entryCount, 0);
        } else {
            for (char& c : host)
                c = char(in.Byte());
        }
        refused.push_back(t->entries && !Sound(host.data(), t->entries, t->entryCount, 0, false));
        disc = host;
        if (t->byteSwap)
            t->byteSwap(disc.data());
        else if (t->entries)
            DescMgr::SwapByEntries(disc.data(), host.data(), t->entries, t->entryCount, 0);
        const u32 key = t->typeId; // named as its type: the objects that look for one by name find it
        keys.push_back(key);
        AppendBE(file, key);
        AppendBE(file, t->typeId);
        AppendBE(file, 0);
        AppendBE(file, 0);
        AppendBE(file, 0);
        AppendBE(file, u32(t->recordSize));
        file.insert(file.end(), disc.begin(), disc.end());
    }
    Reports().clear();
    DescMgr::LoadFile(file.data(), int(file.size()), kFileId);
    for (int i = 0, k = 0; i < DescMgr::NumTypes(); ++i, ++k) {
        const DescMgr::DescType* t = DescMgr::GetType(i);
        if (!t || t->recordSize <= 0) {
            --k;
            continue;
        }
        const void* r = DescMgr::FindID(int(keys[size_t(k)]), int(t->typeId));
        if (r && t->entries && !Sound(r, t->entries, t->entryCount, 0)) __builtin_trap();
        // Each refusal is reported with the type and the record.
        char label[96];
        std::snprintf(label, sizeof label, "the \"%s\" %08x of file %08x", t->name ? t->name : "",
                      keys[size_t(k)], unsigned(kFileId));
        if (r && refused[size_t(k)] && Reports().find(label) == std::string::npos) __builtin_trap();
    }
    return keys;
}

} // namespace fuzz_desc
