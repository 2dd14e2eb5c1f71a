/*
 * Compares the keys of Crc32 with zlib's crc32, which serves as an independent reference. The two
 * helpers give the reference value for bytes as they stand and for bytes with capitals lowered.
 * The run-time tests go from fixed values through names to lengths and offsets. The later part
 * evaluates the same constructors in constant expressions, as static assertions and switch labels,
 * and checks that both ways give the same key.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/crc32.h"

using Cinder::Crc32;

namespace {

u32 ZlibCrc(const void* p, size_t n) {
    return static_cast<u32>(crc32(0, static_cast<const Bytef*>(p), static_cast<uInt>(n)));
}

// Reference for folding: zlib over a copy with only 'A'..'Z' lowered.
u32 ZlibFolded(const void* p, size_t n) {
    // The fold is done on a copy, so the caller's buffer can be hashed again unfolded.
    std::vector<u8> copy(static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
    for (u8& b : copy)
        if (b >= 'A' && b <= 'Z') b += 32;
    return ZlibCrc(copy.data(), n);
}

} // namespace

TEST(Crc32, KnownKeys) {
    // The keys are converted to u32 as the table is built, so each row compares plain numbers.
    // Null and empty input both give 0, whatever length or fold flag comes with it.
    struct Case {
        const char* what;
        u32 key;
        u32 expected;
    } cases[] = {
        {"null name", Crc32(static_cast<const char*>(nullptr)), 0},
        {"empty name", Crc32(""), 0},
        {"null range", Crc32(nullptr, 16, true), 0},
        {"zero length", Crc32("abc", 0, false), 0},
        {"abc", Crc32("abc"), 0x352441C2},
        {"ABC folded", Crc32("ABC"), 0x352441C2},
        {"ABC range folded", Crc32("ABC", 3, true), 0x352441C2},
        {"ABC not folded", Crc32("ABC", 3, false), 0xA3830348},
        {"check string", Crc32("123456789", 9, false), 0xCBF43926},
        {"default", Crc32(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, c.expected) << c.what;
}

TEST(Crc32, NamesMatchZlibOfLowerCaseBytes) {
    const char* names[] = {"world",
                           "WORLD",
                           "Hello World",
                           "componentcontainer",
                           "Player_Body-01",
                           "@AZ[`az{",
                           "MiXeD CaSe 0123456789 !#$%",
                           "aiworlddbentry",
                           "SoundBank_Ambience_City_Night_Loop_Long_Name_Over_Forty"};
    // The one-argument constructor folds case and the range form with false does not, so "WORLD"
    // is held against two different references here.
    for (const char* n : names) {
        EXPECT_EQ(static_cast<u32>(Crc32(n)), ZlibFolded(n, std::strlen(n))) << n;
        EXPECT_EQ(static_cast<u32>(Crc32(n, std::strlen(n), false)), ZlibCrc(n, std::strlen(n))) << n;
    }
    EXPECT_EQ(static_cast<u32>(Crc32("world")), static_cast<u32>(Crc32("WORLD")));
}

TEST(Crc32, OnlyAsciiCapitalsFold) {
    // Latin-1 and UTF-8 forms of capital and small e-acute keep distinct keys.
    EXPECT_NE(static_cast<u32>(Crc32("\xC9")), static_cast<u32>(Crc32("\xE9")));
    // The byte 0xC9 is negative where char is signed, so it must be hashed as the unsigned value
    // 201.
    EXPECT_EQ(static_cast<u32>(Crc32("\xC9")), ZlibCrc("\xC9", 1));
    EXPECT_NE(static_cast<u32>(Crc32("\xC3\x89t\xC3\x89")), static_cast<u32>(Crc32("\xC3\xA9t\xC3\xA9")));

    // Every byte value, at every offset and across the short, word and vector paths.
    std::vector<u8> all(512 + 16);
    // The shift keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256 is
    // 1792 + 1, which leaves 1.
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<u8>(i * 7 + (i >> 8));
    // The highest offset and the longest length reach 15 + 512 = 527 bytes, inside the 528 of the
    // buffer.
    for (size_t off = 0; off < 16; ++off)
        for (size_t len : {1ul, 7ul, 8ul, 15ul, 63ul, 64ul, 65ul, 127ul, 128ul, 200ul, 512ul}) {
            EXPECT_EQ(static_cast<u32>(Crc32(&all[off], len, true)), ZlibFolded(&all[off], len))
                << off << "/" << len;
            EXPECT_EQ(static_cast<u32>(Crc32(&all[off], len, false)), ZlibCrc(&all[off], len))
                << off << "/" << len;
        }
}

TEST(Crc32, EveryLengthMatchesZlib) {
    std::vector<u8> buf(5000);
    u32 x = 99;
    // A generator with a fixed start value, so a failing length fails again on the next run.
    for (u8& b : buf)
        b = static_cast<u8>((x = x * 1664525u + 1013904223u) >> 24);
    for (size_t len = 0; len <= 300; ++len) {
        ASSERT_EQ(static_cast<u32>(Crc32(&buf[3], len, false)), len ? ZlibCrc(&buf[3], len) : 0u) << len;
        ASSERT_EQ(static_cast<u32>(Crc32(&buf[5], len, true)), len ? ZlibFolded(&buf[5], len) : 0u) << len;
    }
    EXPECT_EQ(static_cast<u32>(Crc32(buf.data(), 4096, false)), ZlibCrc(buf.data(), 4096));
    EXPECT_EQ(static_cast<u32>(Crc32(buf.data(), buf.size(), false)), ZlibCrc(buf.data(), buf.size()));
}

TEST(Crc32, SetRecomputesAndKeysCompareAsValues) {
    Crc32 k("first");
    // Set replaces the key instead of continuing from "first".
    k.Set("SECOND", 6, true);
    EXPECT_EQ(k, Crc32("second"));
    // FromKey takes a finished key and does not hash it again.
    EXPECT_TRUE(k == Crc32::FromKey(Crc32("second")));
    EXPECT_NE(k, Crc32("SECOND", 6, false));
    k.Set(nullptr, 4, false);
    EXPECT_EQ(k, 0u);
}

namespace {
constexpr Crc32 kPlayer("Player");
static_assert(Crc32("abc") == 0x352441C2u && Crc32("ABC") == 0x352441C2u);
static_assert(Crc32("") == 0u && Crc32(static_cast<const char*>(nullptr)) == 0u);

int Classify(const char* name) {
    // The labels must be constant expressions, and two names that fold to one key would not
    // compile as separate cases.
    switch (Crc32(name)) {
    case Crc32("player"):
        return 1;
    case Crc32("owner"):
        return 2;
    default:
        return 0;
    }
}
} // namespace

TEST(Crc32, CompileTimeKeysEqualRuntimeKeys) {
    const char* names[] = {"Player", "componentcontainer", "\xC9T\xC9", "attack_damagezone"};
    // The array is computed by the compiler; the loop below hashes the same names through pointers
    // at run time.
    constexpr u32 folded[] = {Crc32("Player"), Crc32("componentcontainer"), Crc32("\xC9T\xC9"),
                              Crc32("attack_damagezone")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(folded[i], static_cast<u32>(Crc32(names[i]))) << names[i];
    EXPECT_EQ(static_cast<u32>(kPlayer), ZlibCrc("player", 6));
    EXPECT_EQ(Classify("PLAYER"), 1);
    EXPECT_EQ(Classify("Owner"), 2);
    EXPECT_EQ(Classify("other"), 0);
}
