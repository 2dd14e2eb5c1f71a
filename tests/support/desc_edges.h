// Values at the edges of a descriptor type's numeric rows, for sweeps that play the system reading the
// type with each in turn: every float, angle, cosine and vector row is set to 0, to its least and to its
// greatest value (those of a cosine row are degrees, stored as the row stores them; a cosine row with a
// range also at the angles whose cosines are 0 and -1), and just above 0 when its range holds 0; every
// integer row to 0 and to the ends of its range when it has one; a row of an array group in all of its
// elements.
// The record is put back as it was after each play. A type whose fix-up turns what the file holds into
// what the record keeps (colours to fractions) is given each value as its fix-up leaves it when asked
// (`fixed`): the fix-up runs on a copy of the record holding the file's value, and the row is read back.
// Kinds read by their own reader rewrite their text instead (WithAttribute, Rewrite).
#pragma once
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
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
        // a cosine row also at the angles whose cosines are 0 and -1 (all round, as a file may write)
        if (r.kind == DESC_COS) file.push_back(90), file.push_back(180);
        if (r.kind == DESC_COS_HALF) file.push_back(180), file.push_back(360);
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
                        const std::function<void(const std::string&)>& play, bool fixed = false) {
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
            // what the file's value becomes in the record: through the fix-up on a copy when asked
            std::vector<char> copy(bytes, bytes + type->recordSize);
            char* into = fixed && type->fixup ? copy.data() : bytes;
            for (size_t e = 0; e < row.at.size(); ++e) {
                std::memcpy(&saved[4 * words * e], bytes + row.at[e], size_t(4 * words));
                for (int k = 0; k < words; ++k) {
                    if (r.kind == DESC_INT) {
                        const s32 n = s32(value);
                        std::memcpy(into + row.at[e] + 4 * k, &n, 4);
                    } else {
                        std::memcpy(into + row.at[e] + 4 * k, &value, 4);
                    }
                }
            }
            if (into != bytes) {
                type->fixup(copy.data());
                for (size_t e = 0; e < row.at.size(); ++e)
                    std::memcpy(bytes + row.at[e], copy.data() + row.at[e], size_t(4 * words));
            }
            play(std::string(group) + "/" + (r.name ? r.name : "") + " = " + text);
            for (size_t e = 0; e < row.at.size(); ++e)
                std::memcpy(bytes + row.at[e], &saved[4 * words * e], size_t(4 * words));
        }
    }
}

inline void ForEachEdge(void* record, const DescMgr::DescType* type,
                        const std::function<void(const std::string&)>& play, bool fixed = false) {
    ForEachEdge(record, type, {}, play, fixed);
}

// For kinds read by their own XML reader (no rows): `text` with the value of every attribute `name`
// replaced by value(old value) ("st" of every glyph row, "id" of every sound).
inline std::string WithAttribute(const std::string& text, const std::string& name,
                                 const std::function<std::string(const std::string&)>& value) {
    const std::string key = " " + name + "=\"";
    std::string out;
    size_t at = 0;
    for (size_t found; (found = text.find(key, at)) != std::string::npos;) {
        const size_t start = found + key.size();
        const size_t end = text.find('"', start);
        if (end == std::string::npos) break;
        out.append(text, at, start - at);
        out += value(text.substr(start, end - start));
        at = end;
    }
    return out + text.substr(at);
}

// The blank-separated words of an attribute's value with word k replaced ("st" = "0 31 0 31").
inline std::string WithWord(const std::string& words, int k, const std::string& value) {
    std::string out;
    size_t at = 0;
    for (int i = 0; at <= words.size(); ++i) {
        size_t end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        out += (i ? " " : "") + (i == k ? value : words.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The values tried for a number an own reader takes without bounds: 0, just above it, very large
// and very negative (the largest floats), and past them (the text gives infinity or no number).
inline const std::vector<std::string>& UnboundedFloats() {
    static const std::vector<std::string> values{"0",      "0.001",         "-1e30", "1e30", "-3.4028235e38",
                                                 "3.4028235e38", "1e39", "-1e39", "nan"};
    return values;
}

// A kind read by its own reader has no rows: its edges are rewritten into the text. The text of a
// descriptor file with the attribute `attribute` of every `element` element rewritten to `value`, once
// for each number it held ("0 1 0" at -1 reads "-1 -1 -1"); `count` gets how many were rewritten.
inline std::string Rewrite(const std::string& text, const std::string& element, const std::string& attribute,
                           const std::string& value, int* count = nullptr) {
    std::string out = text;
    int n = 0;
    const std::string open = "<" + element;
    for (size_t at = out.find(open); at != std::string::npos; at = out.find(open, at + 1)) {
        const char after = at + open.size() < out.size() ? out[at + open.size()] : 0;
        if (after != ' ' && after != '\n' && after != '\t' && after != '/' && after != '>') continue;
        const size_t end = out.find('>', at);
        if (end == std::string::npos) break;
        for (size_t a = out.find(attribute + "=\"", at); a != std::string::npos && a < end;
             a = out.find(attribute + "=\"", a + 1)) {
            const char before = out[a - 1];
            if (before != ' ' && before != '\n' && before != '\t') continue;
            const size_t from = a + attribute.size() + 2, to = out.find('"', from);
            int words = 0;
            for (size_t i = from; i < to; ++i)
                words += out[i] != ' ' && (i == from || out[i - 1] == ' ');
            std::string numbers;
            for (int w = 0; w < (words > 0 ? words : 1); ++w)
                numbers += (w ? " " : "") + value;
            out.replace(from, to - from, numbers);
            ++n;
            break;
        }
    }
    if (count) *count = n;
    return out;
}

// The values an attribute that takes any number is tried at: 0, two just above it (where it divides),
// small and very large negative, large and very large.
inline const std::vector<std::string>& UnboundedValues() {
    static const std::vector<std::string> values = {"0", "1e-30", "0.001", "-1", "1e10", "-1e30", "1e30"};
    return values;
}

// The elements of that name in a descriptor file of the sample game (content/global/scripts/), as a
// file of their own; empty when the file has none.
inline std::string SampleRecord(const char* file, const char* element) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/" + file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string open = std::string("<") + element + " ", close = std::string("</") + element + ">";
    std::string out;
    for (size_t from = text.find(open); from != std::string::npos; from = text.find(open, from)) {
        const size_t to = text.find(close, from);
        if (to == std::string::npos) break;
        out += text.substr(from, to + close.size() - from) + "\n";
        from = to;
    }
    return out.empty() ? out : "<descriptors>\n" + out + "</descriptors>\n";
}

inline bool Finite(const V_t& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace desc_edges
