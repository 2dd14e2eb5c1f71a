/*
 * Feeds StringMgr text files and binary string files and looks the results up by the checksum of
 * the key. In text, a key line is followed by its value line; macros in a value come out as button
 * bytes or the stored title. Later loads add to the same table, so the order of loads decides
 * which value a key ends up with.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/crc32.h"
#include "core/files/string_mgr.h"
#include "host/os/os.h"
#include "tools/lib/string_file_writer.h"

namespace {
int Parse(StringMgr& m, const std::string& text) { return m.ParseStrings2Mem(text.data(), u32(text.size())); }
std::string Get(const StringMgr& m, const char* name) { return m.GetString(Cinder::Crc32(name)); }
} // namespace

TEST(StringMgr, TextFileSkipsCommentsAndExpandsButtons) {
    StringMgr m(140, 2000);
    // The key is found as press_key although the text has capitals, and the indents and the
    // carriage return don't reach the key or the value.
    EXPECT_EQ(Parse(m, "# a comment\n\n  Press_Key\r\n\tPress TXT_BUT_CROSS now\n"), 0);
    EXPECT_EQ(m.NumStrings(), 1u);
    EXPECT_EQ(Get(m, "press_key"), "Press \x01 now");
    EXPECT_EQ(Get(m, "missing"), "");
}

TEST(StringMgr, MacroExpansion) {
    StringMgr m(140, 2000);
    // The longer name wins, so UP_RIGHT isn't read as UP plus a rest. A macro needs no word end:
    // UPPER gives the UP byte and then PER. Unknown names stay as they are.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"TXT_BUT_UP_RIGHT", "\x13"},
        {"TXT_BUT_DOWN_LEFT", "\x17"},
        {"TXT_BUT_UP", "\x12"},
        {"a TXT_BUT_L1TXT_BUT_R2 b", "a \x1A\x1D b"},
        {"TXT_BUT_UPPER", "\x12PER"},
        {"TXT_BUT_L1 TXT_BUT_R2", "\x1A \x1D"},
        {"x TXT_NOPE_9 y", "x TXT_NOPE_9 y"},
        {"TXT_TITLENAME!", "TXT_TITLENAME!"}, // no title stored yet
        {"no macros", "no macros"},
    };
    char out[4096];
    for (const auto& c : cases) {
        m.ParseString(out, c.in);
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
    Parse(m, "TXT_TITLENAME\nZorix\ngreet\nWelcome to TXT_TITLENAME.\n");
    EXPECT_EQ(Get(m, "greet"), "Welcome to Zorix.");
}

TEST(StringMgr, LaterLanguageKeepsMissingKeysAndReplacesOthers) {
    StringMgr m(140, 2000);
    Parse(m, "yes\nYes\nno\nNo\n");
    const auto german = StringFile_Build({{"yes", "Ja"}});
    m.LoadStrings2Mem(reinterpret_cast<const char*>(german.data()), u32(german.size()));
    EXPECT_EQ(Get(m, "yes"), "Ja");
    EXPECT_EQ(Get(m, "no"), "No");
}

TEST(StringMgr, BadFilesAddNothingAndNeverReadPast) {
    StringMgr m(140, 2000);
    OSHost_SetReportHook([](const char*) {});
    // FF FE is the UTF-16 byte order mark; such a text is refused with 1. The explicit lengths
    // here keep the zero bytes inside the strings.
    EXPECT_EQ(Parse(m, std::string("\xFF\xFEk\0\0v", 6)), 1);
    Parse(m, std::string("lonely_key\n"));
    Parse(m, std::string("k1\0v1\0\0k2\nv2", 12)); // zero bytes end lines
    std::vector<uint8_t> bin = StringFile_Build({{"a", "alpha"}, {"b", "beta"}});
    bin.resize(bin.size() - 2); // the last record runs past the end
    m.LoadStrings2Mem(reinterpret_cast<const char*>(bin.data()), u32(bin.size()));
    const auto onlyMagic = StringFile_Build({});
    m.LoadStrings2Mem(reinterpret_cast<const char*>(onlyMagic.data()), u32(onlyMagic.size()));
    OSHost_SetReportHook(nullptr);
    EXPECT_EQ(Get(m, "lonely_key"), "");
    EXPECT_EQ(Get(m, "k1"), "v1");
    EXPECT_EQ(Get(m, "k2"), "v2");
    EXPECT_EQ(Get(m, "a"), "alpha");
    EXPECT_EQ(Get(m, "b"), "");
    // The three are k1, k2 and a; the key without a value and the cut record b don't count.
    EXPECT_EQ(m.NumStrings(), 3u);
}

TEST(StringMgr, FullTableDropsStringsWithoutOverrun) {
    // The second argument limits the number of strings: of 30 pairs, 10 are kept.
    StringMgr m(140, 10);
    std::string text;
    for (int i = 0; i < 30; ++i) text += "k" + std::to_string(i) + "\nv\n";
    OSHost_SetReportHook([](const char*) {});
    Parse(m, text);
    OSHost_SetReportHook(nullptr);
    EXPECT_EQ(m.NumStrings(), 10u);
}
