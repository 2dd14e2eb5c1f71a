/*
 * Checks that Host_Printable escapes control bytes, backslashes and bytes that are not valid
 * UTF-8, keeps other text as it is, and shortens long input.
 */
#include <gtest/gtest.h>

#include "host/os/printable.h"

TEST(Printable, EscapesWhatATerminalWouldActOn) {
    const struct {
        // A std::string because one input holds a NUL: its explicit length of 6 keeps the two
        // letters after it.
        std::string in;
        const char* out;
    } cases[] = {
        {"plain text 1:2", "plain text 1:2"},
        {"a\\b", "a\\\\b"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {std::string("nul\0in", 6), "nul\\x00in"},
        {"tab\tnl\n", "tab\\x09nl\\x0A"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"}, // UTF-8 stays
        {"\xC2\x9B"
         "2J",
         "\\xC2\\x9B2J"}, // a C1 control (CSI)
        {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80",
         "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"}, // not UTF-8
        {"\xE2\x82", "\\xE2\\x82"},                          // cut short
        {"\x7f", "\\x7F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Host_Printable(c.in), c.out);
    // The dots come on top of the limit: 4 of the 10 letters, then 3 dots, make 7 characters.
    EXPECT_EQ(Host_Printable(std::string(10, 'a'), 4), "aaaa...");
}
