/*
 * Checks the conversions between a bit mask and text or keys, where entry i of a table stands for
 * bit i. The parser ignores case, splits at '|', comma and space, and matches whole names; an
 * unknown name adds no bit. Written text joins the names with '|' and has to parse back to the
 * same mask.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/bitfield.h"

namespace {
const char* kAbcd[] = {"A", "B", "C", "D"};
}

TEST(BitField, ParseNames) {
    const std::string longToken(100, 'a');
    struct Case {
        const char* text;
        int mask;
    } cases[] = {
        {"a|b, c", 7}, {"a|x", 1}, {"", 0},       {nullptr, 0},           {"||,, d  ,|", 8},
        {" ,|", 0},    {"D|d", 8}, {"ab|aa|", 0}, {longToken.c_str(), 0}, {"b c", 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseBitField(c.text, kAbcd, 4), c.mask) << (c.text ? c.text : "null");

    // The first matching name wins.
    const char* dup[] = {"x", "Fast", "fast"};
    EXPECT_EQ(ParseBitField("FAST", dup, 3), 2);
}

TEST(BitField, ParseKeys) {
    const int table[] = {10, 20, 30, 10};
    const int keys[] = {30, 10, 99};
    // 30 is found at index 2 and 10 at index 0, so the mask is 4 + 1 = 5. The second 10 in the
    // table sets no bit 3, and 99 matches nothing.
    EXPECT_EQ(ParseBitField(keys, 3, table, 4), 5);
    EXPECT_EQ(ParseBitField(keys, 0, table, 4), 0);
}

TEST(BitField, StringAndRoundTrip) {
    const char* abc[] = {"a", "b", "c"};
    char out[64];
    BitField2String(5, out, abc, 3);
    EXPECT_STREQ(out, "a|c");
    BitField2String(0, out, abc, 3);
    EXPECT_STREQ(out, "");
    BitField2String(0xFF, out, abc, 3); // bits past the names are not written
    EXPECT_STREQ(out, "a|b|c");

    const char* names[] = {"alpha", "Beta", "gamma", "delta", "eps"};
    for (int mask = 0; mask < 32; ++mask) {
        BitField2String(mask, out, names, 5);
        EXPECT_EQ(ParseBitField(out, names, 5), mask) << out;
    }

    // All 32 bits, the sign bit included.
    std::string storage[32];
    const char* many[32];
    for (int i = 0; i < 32; ++i)
        many[i] = (storage[i] = "f" + std::to_string(i)).c_str();
    char wide[256];
    BitField2String(static_cast<int>(0x80000001u), wide, many, 32);
    EXPECT_STREQ(wide, "f0|f31");
    EXPECT_EQ(ParseBitField(wide, many, 32), static_cast<int>(0x80000001u));
}
