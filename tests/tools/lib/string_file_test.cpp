// The language-file writers: a key given by number ("0x" and eight hex digits) reaches the game's
// string table under that number, in the text form (as a name whose key it is) and in the binary
// form; every other line of a source stays as it stands.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/crc32.h"
#include "core/files/string_mgr.h"
#include "tools/lib/string_file_writer.h"

namespace string_file_test {
namespace {

TEST(StringFile, AKeyGivenByNumberIsTheKeyTheGameFindsTheStringUnder) {
    for (const u32 key : {0x1E969EBEu, 0xA9681211u, 0x7CC27343u, 0x02ED6595u, 0x92EF64C1u, 0u, 0xFFFFFFFFu, 1u}) {
        char number[16];
        std::snprintf(number, sizeof number, "0x%08X", unsigned(key));
        SCOPED_TRACE(number);
        const std::string name = StringFile_NameOfKey(key);
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << name;
        EXPECT_LT(name.size(), 127u) << "the game reads 127 characters of a key line";

        StringMgr text(140, 100);
        const std::string file = StringFile_Text(std::string("# keys\n") + number + "\nLabel\n");
        ASSERT_EQ(text.ParseStrings2Mem(file.data(), u32(file.size())), 0);
        EXPECT_STREQ(text.GetString(key), "Label") << file;

        StringMgr binary(140, 100);
        const std::vector<uint8_t> bin = StringFile_Build({{number, "Label"}});
        binary.LoadStrings2Mem(reinterpret_cast<const char*>(bin.data()), u32(bin.size()));
        EXPECT_STREQ(binary.GetString(key), "Label");
    }
}

TEST(StringFile, OnlyKeyLinesByNumberChange) {
    const struct {
        const char* source;
        const char* want;
    } cases[] = {
        {"txt_yes\nYes\n", "txt_yes\nYes\n"},
        {"# 0x1E969EBE\n\n0x1e969ebe\r\n0x02ED6595\r\n", "# 0x1E969EBE\n\n@1E969EBE\r\n0x02ED6595\r\n"},
        {"0x1E969EB\nshort\n0x1E969EBEE\nlong\n0xGE969EBE\nnot hex", "0x1E969EB\nshort\n0x1E969EBEE\nlong\n0xGE969EBE\nnot hex"},
        {"a\n0x1E969EBE", "a\n0x1E969EBE"}, // a value line, however it looks
        {"0x92EF64C1", "@92EF64C1"},
    };
    for (const auto& c : cases) {
        std::string want = c.want;
        // "@" + hex: the name of that key
        for (size_t at; (at = want.find('@')) != std::string::npos;)
            want.replace(at, 9, StringFile_NameOfKey(u32(std::stoul(want.substr(at + 1, 8), nullptr, 16))));
        EXPECT_EQ(StringFile_Text(c.source), want) << c.source;
    }
}

} // namespace
} // namespace string_file_test
