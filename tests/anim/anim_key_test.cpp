/*
 * Checks how animation keys of several formats turn into values, both through the tables indexed
 * by key type and through the key functions called directly. Keys are built with AnimTrackWriter
 * and loaded through LoadedTrack, so they have been through the fix-up before a function reads
 * them. The interpolators take a fraction from 0 to 1 between two keys and write floats to the
 * caller's array. Key pointers point into the loaded track, which has to outlive them.
 */
#include <gtest/gtest.h>

#include "anim/anim_key.h"
#include "tests/anim/anim_fixture.h"

namespace {

// Evaluates the two-key rotation track at fraction 0 and returns the first key's component.
float First(AnimTrackWriter w, int c) {
    LoadedTrack t(w);
    EXPECT_TRUE(t.fixed);
    float out[4] = {};
    // Goes through the type table, so the test also covers which decoder a type selects.
    AnimKeyType_Interpolator(t.get()->type)(0.0f, AnimTrack_Key(t.get(), 0), AnimTrack_Key(t.get(), 1), out);
    return out[c];
}

} // namespace

TEST(AnimKey, PackedRotationsDecode) {
    // In the last Q14 case the three small values supply low bits of w: 16384 + 64 + 32 + 12 =
    // 16492, which over 32767 is about 0.503.
    const struct {
        const char* what;
        AnimTrackWriter w;
        int c;
        float want;
    } cases[] = {
        {"Q16 32767", AnimTrackWriter(KEY_LINQ16).KeyQ16(0, 32767, 0, 0, 0).KeyQ16(1, 32767, 0, 0, 0), 0,
         1.0f},
        {"Q16 -32768", AnimTrackWriter(KEY_LINQ16).KeyQ16(0, -32768, 0, 0, 0).KeyQ16(1, -32768, 0, 0, 0), 0,
         -32768 * (1.0f / 32767.0f)},
        {"Q8 127", AnimTrackWriter(KEY_LINQ8).KeyQ8(0, 0, 127, 0, 0).KeyQ8(1, 0, 127, 0, 0), 1, 1.0f},
        {"Q8 -128", AnimTrackWriter(KEY_LINQ8).KeyQ8(0, 0, 0, -128, 0).KeyQ8(1, 0, 0, -128, 0), 2,
         -128 * (1.0f / 127.0f)},
        {"Q14 w from byte 6", AnimTrackWriter(KEY_LINQ14).KeyQ14(0, 0, 0, 0x40, 5).KeyQ14(0, 0, 0, 0x40, 6),
         3, 16384 / 32767.0f},
        {"Q14 w low bits", AnimTrackWriter(KEY_LINQ14).KeyQ14(1, 2, 3, 0x40, 0).KeyQ14(1, 2, 3, 0x40, 1), 3,
         (16384 + (1 << 6) + (2 << 4) + (3 << 2)) / 32767.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(First(c.w, c.c), c.want) << c.what;
    // Dividing by the largest positive value lets the most negative one land just past -1; the
    // decoders do not clamp it.
    EXPECT_FLOAT_EQ(-32768 * (1.0f / 32767.0f), -1.0000305f);
    EXPECT_NEAR(-128 * (1.0f / 127.0f), -1.007874f, 1e-6f);

    // The key written with time byte 5 reads back as 800, so one step of the byte is 160 units of
    // key time.
    LoadedTrack q14(AnimTrackWriter(KEY_LINQ14).KeyQ14(0, 0, 0, 0x40, 5).KeyQ14(0, 0, 0, 0x40, 6));
    EXPECT_EQ(AnimTrack_KeyTime(q14.get(), 0), 800.0f);
}

TEST(AnimKey, PackedQ14RoundTripsARotation) {
    // The components' squares sum to 1 (0.01 + 0.04 + 0.09 + 0.86), so a decoder that relies on
    // unit length can restore it too.
    const Q_t q = {0.1f, -0.2f, 0.3f, 0.927362f};
    LoadedTrack t(AnimTrackWriter(KEY_LINQ14).KeyQ14(0, q).KeyQ14(1, q));
    Q_t d;
    KeyLinQ14_Decode(reinterpret_cast<const KeyLinQ14*>(AnimTrack_Key(t.get(), 0)), &d);
    EXPECT_NEAR(d.x, q.x, 1e-3f);
    EXPECT_NEAR(d.y, q.y, 1e-3f);
    EXPECT_NEAR(d.z, q.z, 1e-3f);
    EXPECT_NEAR(d.w, q.w, 1e-3f);
}

TEST(AnimKey, StepAndBezierEndpoints) {
    LoadedTrack stp(AnimTrackWriter(KEY_STPV).KeyV(0, {{1, 2, 3}}).KeyV(10, {{4, 5, 6}}));
    const void* k0 = AnimTrack_Key(stp.get(), 0);
    const void* k1 = AnimTrack_Key(stp.get(), 1);
    float out[3];
    // A step key holds its value for the whole span: at 0.999 the result is still the first key's
    // 1, and at exactly 1 it becomes the second key's 4.
    KeyStpV_Interp(0.999f, k0, k1, out);
    EXPECT_EQ(out[0], 1.0f);
    KeyStpV_Interp(1.0f, k0, k1, out);
    EXPECT_EQ(out[0], 4.0f);

    // time, in-tangent, out-tangent, value
    LoadedTrack bez(AnimTrackWriter(KEY_BEZV)
                        .Key(0, {0, 0, 0, 0.5f, -1, 2, 1, 2, 3})
                        .Key(300, {0.25f, 0.5f, 1, 0, 0, 0, 7, 8, 9}));
    k0 = AnimTrack_Key(bez.get(), 0);
    k1 = AnimTrack_Key(bez.get(), 1);
    KeyBezV_Interp(0.0f, k0, k1, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2], 3.0f);
    KeyBezV_Interp(1.0f, k0, k1, out);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[2], 9.0f);
    KeyBezV_InterpD(0.0f, k0, k1, out);
    // Tangents are per unit of key time while the derivative is per unit of fraction, so the
    // out-tangent is scaled by the 300 units between the keys: 0.5 becomes 150.
    EXPECT_NEAR(out[0], 300 * 0.5f, 1e-3f);
    EXPECT_NEAR(out[1], 300 * -1.0f, 1e-3f);
    EXPECT_NEAR(out[2], 300 * 2.0f, 1e-3f);
    // The second derivative matches the first's change.
    float d0[3], d1[3], d2[3];
    KeyBezV_InterpD(0.5f, k0, k1, d0);
    KeyBezV_InterpD(0.5f + 1e-3f, k0, k1, d1);
    KeyBezV_InterpD2(0.5f, k0, k1, d2);
    // Compares with a one-sided difference over a step of 0.001, so the tolerance has to leave
    // room for the curve's bend within that step.
    EXPECT_NEAR((d1[0] - d0[0]) / 1e-3f, d2[0], 1.0f);
}

TEST(AnimKey, TablesHoldWhatEachTypeHas) {
    for (int type = 0; type < kAnimKeyNumTypes; ++type) {
        // Types 6 and 7 have no interpolator, so code that looks one up by type must be ready for
        // null, and likewise for the derivative and closest-point tables.
        const bool none = type == 6 || type == 7;
        EXPECT_EQ(AnimKeyType_Interpolator(type) == nullptr, none) << type;
        EXPECT_EQ(AnimKeyType_FindClosest(type) != nullptr, type == 5 || type == 9) << type;
        const bool d = type == 1 || type == 5 || type == 9 || type == 12 || type == 15;
        EXPECT_EQ(AnimKeyType_InterpolatorD(type) != nullptr, d) << type;
        EXPECT_EQ(AnimKeyType_InterpolatorD2(type) != nullptr, type == 5 || type == 9) << type;
    }
}

TEST(AnimKey, CatmullRomPassesItsKeysAndSplineFindsTheChordEnd) {
    LoadedTrack cat(
        AnimTrackWriter(KEY_CATV).Key(0, {1, 0, 0, 0, 0, 0, 0, 0, 0}).Key(1, {2, 0, 0, 0, 0, 0, 3, 0, 0}));
    float out[3];
    KeyCatV_Interp(0.0f, AnimTrack_Key(cat.get(), 0), AnimTrack_Key(cat.get(), 1), out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    KeyCatV_Interp(1.0f, AnimTrack_Key(cat.get(), 0), AnimTrack_Key(cat.get(), 1), out);
    EXPECT_FLOAT_EQ(out[0], 2.0f);

    LoadedTrack spl(AnimTrackWriter(KEY_SPLV).Key(100, {0, 0, 0}).Key(200, {10, 0, 0}));
    // The point projects to x = 13, past the chord's end at 10, so the nearest point is the end
    // itself: 3² + 4² = 25, at the second key's time.
    const V_t beyond = {{13, 4, 0}};
    float dist, time;
    KeySplV_FindClosest(&beyond, AnimTrack_Key(spl.get(), 0), AnimTrack_Key(spl.get(), 1), &dist, &time);
    EXPECT_FLOAT_EQ(dist, 25.0f); // squared, as the engine's segment distance gives it
    EXPECT_EQ(time, 200.0f);
}
