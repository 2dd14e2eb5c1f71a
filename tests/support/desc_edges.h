// Values at the edges of a descriptor type's numeric rows, for sweeps that play the system reading the
// type with each in turn: every float, angle, cosine and vector row is set to 0, to its least and to its
// greatest value (those of a cosine row are degrees, stored as the row stores them), and just above 0
// when its range holds 0; every integer row to 0 and to the ends of its range when it has one; a row of
// an array group in all of its elements.
// The record is put back as it was after each play.
#pragma once
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/script/desc_mgr.h"
#include "core/vector.h"

namespace desc_edges {

// One row of the table at its place in the record.
struct Row {
    const DescriptorEntry* row;
    std::vector<int> at; // its offset in each element (one for a row outside an array group)
};

inline void CollectRows(const DescriptorEntry* rows, int count, const std::vector<int>& bases,
                        std::vector<Row>& out) {
    for (int i = 0; i < count; ++i) {
        const DescriptorEntry& r = rows[i];
        if (r.kind == DESC_GROUP || r.kind == DESC_GROUP_F) {
            if (!r.stride) continue;
            const int end = DescMgr::GroupEnd(rows, i, count);
            std::vector<int> inner;
            for (int b : bases)
                for (int e = 0; e < r.count; ++e)
                    inner.push_back(b + r.offset + e * r.stride);
            CollectRows(rows + i + 1, end - i - 1, inner, out);
            i = end - 1;
            continue;
        }
        Row row{&r, {}};
        for (int b : bases)
            row.at.push_back(b + r.offset);
        out.push_back(row);
    }
}

// The values a row is tried at, as stored, each with how it reads in the file; none for rows that are
// not numbers.
inline std::vector<std::pair<float, std::string>> EdgeValues(const DescriptorEntry& r) {
    std::vector<float> file{0};
    if (r.minimum < r.maximum) {
        file.push_back(r.minimum), file.push_back(r.maximum);
        // just above 0, where a row divides (a lag, a time, a speed)
        if (r.kind != DESC_INT && r.minimum <= 0 && r.maximum > 0) file.push_back(0.001f);
    }
    std::vector<std::pair<float, std::string>> out;
    for (float v : file) {
        float stored = v;
        switch (r.kind) {
        case DESC_FLOAT:
        case DESC_ANGLE:
        case DESC_VECTOR:
        case DESC_INT:
            break;
        case DESC_COS:
            stored = std::cos(v * 3.14159265f / 180);
            break;
        case DESC_COS_HALF:
            stored = std::cos(v * 0.5f * 3.14159265f / 180);
            break;
        default:
            return {};
        }
        bool seen = false;
        for (const auto& o : out)
            seen |= o.first == stored;
        if (!seen) out.push_back({stored, std::to_string(v)});
    }
    return out;
}

// Calls play(what) with each edge value of each numeric row of the type in `record` in turn; `what`
// names the row and the value ("webshot/webspeed = 0"). With `only`, just the rows it names
// ("group/row").
inline void ForEachEdge(void* record, const DescMgr::DescType* type, const std::vector<std::string>& only,
                        const std::function<void(const std::string&)>& play) {
    std::vector<Row> rows;
    CollectRows(type->entries, type->entryCount, {0}, rows);
    const char* group = "";
    for (const Row& row : rows) {
        const DescriptorEntry& r = *row.row;
        // the group heading above the row, for the message
        for (const DescriptorEntry* g = &r; g >= type->entries; --g)
            if (g->kind == DESC_GROUP) {
                group = g->name ? g->name : "";
                break;
            }
        if (!only.empty()) {
            bool named = false;
            for (const std::string& o : only)
                named |= o == std::string(group) + "/" + (r.name ? r.name : "");
            if (!named) continue;
        }
        const int words = r.kind == DESC_VECTOR ? 3 : 1;
        for (const auto& [value, text] : EdgeValues(r)) {
            std::vector<char> saved(size_t(4 * words) * row.at.size());
            auto* bytes = static_cast<char*>(record);
            for (size_t e = 0; e < row.at.size(); ++e) {
                std::memcpy(&saved[4 * words * e], bytes + row.at[e], size_t(4 * words));
                for (int k = 0; k < words; ++k) {
                    if (r.kind == DESC_INT) {
                        const s32 n = s32(value);
                        std::memcpy(bytes + row.at[e] + 4 * k, &n, 4);
                    } else {
                        std::memcpy(bytes + row.at[e] + 4 * k, &value, 4);
                    }
                }
            }
            play(std::string(group) + "/" + (r.name ? r.name : "") + " = " + text);
            for (size_t e = 0; e < row.at.size(); ++e)
                std::memcpy(bytes + row.at[e], &saved[4 * words * e], size_t(4 * words));
        }
    }
}

inline void ForEachEdge(void* record, const DescMgr::DescType* type,
                        const std::function<void(const std::string&)>& play) {
    ForEachEdge(record, type, {}, play);
}

inline bool Finite(const V_t& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace desc_edges
