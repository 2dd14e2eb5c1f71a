/*
 * Replaces NaN and infinite floats in a loaded descriptor record with the values at the same
 * places in a record of defaults. The entry point screens its pointers and packs them into one
 * struct; a recursive walk then follows the row table, entering arrays element by element. Both
 * records must share one layout, since a single byte offset indexes both.
 */
#include "core/script/desc_check.h"

#include <cmath>
#include <cstring>

#include "host/os/os.h"

namespace {
// Float words of a row's field; 0 for the kinds that hold no floats.
int FloatWords(const DescriptorEntry& row) {
    switch (row.kind) {
    case DESC_FLOAT:
    case DESC_ANGLE:
    case DESC_COS:
    case DESC_COS_HALF:
        return 1;
    case DESC_VECTOR:
        return 3;
    case DESC_COLOR:
        return 4;
    default:
        return 0;
    }
}

struct Target {
    char* record;
    const char* defaults;
    const char* type;
    const char* name;
};

int Check(const Target& t, const DescriptorEntry* rows, int count, int base) {
    int replaced = 0;
    for (int i = 0; i < count; ++i) {
        const DescriptorEntry& row = rows[i];
        if (row.kind == DESC_GROUP || row.kind == DESC_GROUP_F) {
            if (!row.stride) continue;
            int end = i + 1;
            while (end < count && rows[end].kind != DESC_GROUP)
                ++end;
            // The base passed down is the element's start in the record. For a group at offset 16
            // with stride 12, element 2 starts at 40, so its member at offset 4 is checked at 44.
            for (int e = 0; e < row.count; ++e)
                replaced += Check(t, rows + i + 1, end - i - 1, base + row.offset + e * row.stride);
            i = end - 1;
            continue;
        }
        for (int k = 0; k < FloatWords(row); ++k) {
            const int at = base + row.offset + 4 * k;
            float v, d;
            std::memcpy(&v, t.record + at, 4);
            if (std::isfinite(v)) continue;
            std::memcpy(&d, t.defaults + at, 4);
            OSReport("DescMgr - Error, %s \"%s\": %s is not a finite number; its default %g is used\n", t.type,
                     t.name, row.name ? row.name : "?", double(d));
            std::memcpy(t.record + at, &d, 4);
            ++replaced;
        }
    }
    return replaced;
}
} // namespace

int DescMgr_ReplaceNonFinite(void* record, const void* defaults, const DescriptorEntry* rows, int count,
                             const char* type, const char* name) {
    if (!record || !defaults || !rows || record == defaults) return 0;
    const Target t{static_cast<char*>(record), static_cast<const char*>(defaults), type ? type : "?",
                   name ? name : "?"};
    return Check(t, rows, count, 0);
}
