// Rows given twice: for every descriptor type the game registers, a row that comes again with an
// attribute left out keeps what the first row gave. Types filled by their rows are swept from their
// tables; types read by their own reader from a record naming each of their rows read once.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/script/desc_mgr.h"
#include "startup/game_root.h"

namespace {

// Two file texts for a row, each other than the row's default where the row allows it; none for a
// row whose values cannot be told apart.
std::vector<std::string> TwoValues(const DescriptorEntry& r) {
    const auto num = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    const auto pick = [](std::vector<double> candidates, double def) {
        std::vector<double> out;
        for (double c : candidates) {
            bool seen = c == def && out.empty();
            for (double o : out)
                seen |= o == c;
            if (!seen) out.push_back(c);
            if (out.size() == 2) break;
        }
        return out;
    };
    std::vector<std::string> out;
    switch (r.kind) {
    case DESC_FLOAT:
    case DESC_GROUP_F:
    case DESC_ANGLE:
    case DESC_COS:
    case DESC_COS_HALF: {
        // an angle's default and range are in radians, as it is stored; the file gives degrees
        const double scale = r.kind == DESC_ANGLE ? 180 / 3.14159265358979 : 1, def = r.fDefault * scale;
        const bool ranged = r.minimum < r.maximum;
        const std::vector<double> candidates = ranged
                                                   ? std::vector<double>{r.maximum * scale, r.minimum * scale,
                                                                         (r.minimum + r.maximum) / 2 * scale}
                                                   : std::vector<double>{def + 1.5, def + 2.5};
        for (double v : pick(candidates, def))
            out.push_back(num(v));
        break;
    }
    case DESC_INT: {
        const bool ranged = r.minimum < r.maximum;
        const std::vector<double> candidates =
            ranged ? std::vector<double>{r.maximum, r.minimum, double(int((r.minimum + r.maximum) / 2))}
                   : std::vector<double>{double(r.iDefault) + 1, double(r.iDefault) + 2};
        for (double v : pick(candidates, r.iDefault))
            out.push_back(num(v));
        break;
    }
    case DESC_VECTOR:
        out = {"1.5 2.5 3.5", "4.5 5.5 6.5"};
        break;
    case DESC_BOOL:
        out = {r.iDefault ? "no" : "yes", r.iDefault ? "yes" : "no"};
        break;
    case DESC_KEY:
    case DESC_LOD_KEYS:
        out = {"alpha", "beta"};
        break;
    case DESC_TEXT:
        if (r.stride >= 2) out = {std::string("alpha").substr(0, size_t(r.stride - 1)), "b"};
        break;
    case DESC_COLOR:
        out = {"10 20 30 40", "50 60 70 80"};
        break;
    case DESC_ENUM:
    case DESC_BITS:
        for (int k = 0; k < r.count && out.size() < 2; ++k) {
            const int value = r.kind == DESC_ENUM ? k : 1 << k;
            if (r.names && r.names[k] && (value != r.iDefault || !out.empty())) out.push_back(r.names[k]);
        }
        break;
    case DESC_PARSED: {
        // what the row's writer gives, else words a parser of names may know
        std::vector<std::string> texts;
        if (r.writer)
            for (int v : {1, 2, 4, 8, 16, 32, 0x100, 0x10000}) {
                char text[128] = "";
                r.writer(v, text, int(sizeof text));
                texts.push_back(text);
            }
        for (const char* w : {"head", "pelvis", "neck", "a", "b", "player", "enemy", "fade"})
            texts.push_back(w);
        std::vector<int> values;
        for (const std::string& t : texts) {
            if (t.empty() || !r.parser) continue;
            const int v = r.parser(t.c_str());
            bool seen = values.empty() && v == r.iDefault;
            for (int o : values)
                seen |= o == v;
            if (seen) continue;
            values.push_back(v);
            out.push_back(t);
            if (out.size() == 2) break;
        }
        break;
    }
    default:
        break;
    }
    if (out.size() < 2) out.clear();
    return out;
}

// The bytes a row's value takes in the record.
int FieldBytes(const DescriptorEntry& r) {
    switch (r.kind) {
    case DESC_VECTOR:
        return 12;
    case DESC_COLOR:
        return 16;
    case DESC_TEXT:
        return r.stride;
    case DESC_LOD_KEYS:
        return 4 * r.stride;
    default:
        return 4;
    }
}

class DescRowsTwice : public ::testing::Test {
  protected:
    void SetUp() override { Game_RegisterDesc(); }
    void TearDown() override { DescMgr::Destroy(); }

    // The record a text of one descriptor gives, as bytes (empty when refused).
    static std::vector<char> Record(const DescMgr::DescType* type, const std::string& name,
                                    const std::string& body) {
        const std::string text = "<descriptors>\n<" + std::string(type->name) + " name=\"" + name + "\">\n" +
                                 body + "</" + type->name + ">\n</descriptors>\n";
        const int file = int(Cinder::Crc32(name.c_str()).Value());
        if (DescMgr::AddXML(text.data(), int(text.size()), file) != 1) return {};
        const char* record = static_cast<const char*>(DescMgr::FindName(name.c_str(), int(type->typeId)));
        std::vector<char> out;
        if (record) out.assign(record, record + type->recordSize);
        DescMgr::FlushFile(file);
        return out;
    }
};

TEST_F(DescRowsTwice, ARowGivenAgainWithoutAnAttributeKeepsTheFirstRowsValueInEveryTypeOfRows) {
    int swept = 0;
    std::vector<std::string> unswept;
    for (int t = 0; t < DescMgr::NumTypes(); ++t) {
        const DescMgr::DescType* type = DescMgr::GetType(t);
        if (type->xml || !type->entryCount) continue;
        const DescriptorEntry* rows = type->entries;
        for (int g = 0; g < type->entryCount; ++g) {
            const DescriptorEntry& group = rows[g];
            if (group.kind != DESC_GROUP) continue;
            // an array fills its next element with each row: a row given again is another element
            if (group.stride && !group.selector) continue;
            const int end = DescMgr::GroupEnd(rows, g, type->entryCount);
            std::string select;
            if (group.selector && group.names && group.count > 0)
                select = std::string(" ") + group.selector + "=\"" + group.names[0] + "\"";
            std::vector<std::vector<std::string>> values(size_t(end - g - 1));
            for (int i = g + 1; i < end; ++i) {
                values[size_t(i - g - 1)] = TwoValues(rows[i]);
                if (values[size_t(i - g - 1)].empty())
                    unswept.push_back(std::string(type->name) + "/" + group.name + "/" + rows[i].name);
            }
            // the row with each attribute at its first or second value, leaving one out
            const auto row = [&](int which, int leftOut) {
                std::string text = "<" + std::string(group.name) + select;
                for (int i = g + 1; i < end; ++i)
                    if (i != leftOut && !values[size_t(i - g - 1)].empty())
                        text += std::string(" ") + rows[i].name + "=\"" +
                                values[size_t(i - g - 1)][size_t(which)] + "\"";
                return text + "/>\n";
            };
            const int base = group.selector ? group.offset : 0;
            for (int i = g + 1; i < end; ++i) {
                if (values[size_t(i - g - 1)].empty()) continue;
                // two rows of one field ("smallsizex", "smallsizey"): the other gives it
                bool shared = false;
                for (int k = g + 1; k < end; ++k)
                    shared |= k != i && rows[k].offset == rows[i].offset;
                if (shared) continue;
                const std::string what = std::string(type->name) + "/" + group.name + "/" + rows[i].name;
                const std::vector<char> once = Record(type, "row", row(0, -1));
                const std::vector<char> twice = Record(type, "row", row(0, -1) + row(1, i));
                ASSERT_FALSE(once.empty()) << what;
                ASSERT_FALSE(twice.empty()) << what;
                const int at = base + rows[i].offset, bytes = FieldBytes(rows[i]);
                EXPECT_EQ(std::memcmp(once.data() + at, twice.data() + at, size_t(bytes)), 0)
                    << what << ": given again without it, the row's value is not the first row's";
                // set-up: the second row was read (another of its values took)
                if (end - g > 2) {
                    EXPECT_NE(once, twice) << what;
                }
                ++swept;
            }
        }
    }
    EXPECT_GT(swept, 100);
    EXPECT_EQ(unswept, std::vector<std::string>{}) << "rows whose values the sweep cannot tell apart";
}

// Types read by their own reader: a record naming every attribute of each row the reader takes once
// (a row given again describes the same thing), and the rows that are entries of a list (a row given
// again is one more entry). A type registered with its own reader must be listed.
struct OwnReader {
    std::string body;                  // the record's rows
    std::vector<std::string> onceRows; // elements read once, each with its attributes in `body`
    std::vector<std::string> listRows; // elements that each add an entry
};

const std::map<std::string, OwnReader>& OwnReaders() {
    static const std::map<std::string, OwnReader> readers = {
        {"halodesc",
         {"<settings texture=\"glow\" reflectiontexture=\"shine\" trailtexture=\"trail\" view_angle=\"0.5\" "
          "light_angle=\"0.25\" fade_max=\"30\" fade_min=\"2\" fade_size=\"1.5\" z_offset=\"0.75\" "
          "radius=\"3\" color=\"255 128 64 255\"/>\n",
          {"settings"},
          {}}},
        {"character",
         {"<skin name=\"red\" group=\"1\" billboard=\"far\"/>\n<skeleton offset=\"0.25\"/>\n"
          "<damage character=\"hurt\"/>\n<ragdoll name=\"limp\"/>\n",
          {"skeleton", "ragdoll"},
          {"skin", "damage"}}},
        {"ragdoll",
         {"<body name=\"head\" mass=\"4\" lineardamping=\"0.1\" angulardamping=\"0.2\" friction=\"0.5\" "
          "restitution=\"0.3\" position=\"0 1.6 0.1\" rotation=\"0 0 0.6 0.8\" inertia=\"0.1 0.2 0.3\" "
          "centreofmass=\"0 0.05 0\" isbox=\"no\" capsulea=\"0 -0.1 0\" capsuleb=\"0 0.1 0\" "
          "capsuleradius=\"0.12\"/>\n"
          "<body name=\"body\" mass=\"20\" isbox=\"yes\" halfextents=\"0.2 0.3 0.1\" position=\"0 1.2 0\" "
          "rotation=\"0 0 0 1\" inertia=\"1 1 1\"/>\n"
          "<ragdollconstraint bodya=\"body\" bodyb=\"head\" twista=\"0 1 0\" twistb=\"0 1 0\"/>\n"
          "<hingeconstraint bodya=\"body\" bodyb=\"head\" axlea=\"1 0 0\" axleb=\"1 0 0\"/>\n",
          {"body"},
          {"ragdollconstraint", "hingeconstraint"}}},
        {"font", {"<char id=\"65\" st=\"0 7 0 7\"/>\n", {}, {"char"}}},
        {"animtable", {"<set move=\"walk\" anim=\"walk\" velocity=\"1.5\" blendtime=\"4\"/>\n", {}, {"set"}}},
        {"characterblendmask", {"<mask bone=\"head\" value=\"0.5\"/>\n", {}, {"mask"}}},
        {"sfxbanks", {"", {}, {"sfxbank"}}},
        {"sounds", {"", {}, {"group", "sound"}}},
    };
    return readers;
}

// The attributes of an element's row in a text, in order (the selecting "name" of a body first).
std::vector<std::pair<std::string, std::string>> Attributes(const std::string& row) {
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t at = row.find(' '); at != std::string::npos;) {
        const size_t eq = row.find("=\"", at);
        if (eq == std::string::npos) break;
        const size_t end = row.find('"', eq + 2);
        out.push_back({row.substr(at + 1, eq - at - 1), row.substr(eq + 2, end - eq - 2)});
        at = row.find(' ', end);
    }
    return out;
}

TEST_F(DescRowsTwice, ARowGivenAgainWithoutAnAttributeKeepsTheFirstRowsValueInEveryOwnReader) {
    int swept = 0;
    for (int t = 0; t < DescMgr::NumTypes(); ++t) {
        const DescMgr::DescType* type = DescMgr::GetType(t);
        if (!type->xml) continue;
        const auto it = OwnReaders().find(type->name);
        ASSERT_NE(it, OwnReaders().end())
            << "\"" << type->name << "\" has its own reader: list its rows here";
        const OwnReader& reader = it->second;
        for (const std::string& element : reader.onceRows) {
            // every row of the element in the record, each given again without each of its attributes
            for (size_t from = reader.body.find("<" + element + " "); from != std::string::npos;
                 from = reader.body.find("<" + element + " ", from + 1)) {
                const size_t to = reader.body.find('\n', from);
                const std::string row = reader.body.substr(from, to - from);
                const auto attributes = Attributes(row);
                for (size_t leave = 0; leave < attributes.size(); ++leave) {
                    if (element == "body" && attributes[leave].first == "name") continue; // it selects
                    std::string again = "<" + element;
                    for (size_t k = 0; k < attributes.size(); ++k)
                        if (k != leave)
                            again += " " + attributes[k].first + "=\"" + attributes[k].second + "\"";
                    again += "/>\n";
                    std::string body = reader.body;
                    body.insert(to + 1, again);
                    const std::string what = std::string(type->name) + " " +
                                             row.substr(0, row.find(' ', row.find(' ') + 1)) +
                                             " again without " + attributes[leave].first;
                    const std::vector<char> once = Record(type, "row", reader.body);
                    const std::vector<char> twice = Record(type, "row", body);
                    ASSERT_FALSE(once.empty()) << what;
                    EXPECT_TRUE(once == twice) << what;
                    ++swept;
                }
            }
        }
    }
    EXPECT_GT(swept, 20);
}

} // namespace
