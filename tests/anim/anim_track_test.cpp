/*
 * Builds keyframe tracks in memory, loads them, and compares slicing, interpolation and searching
 * against numbers worked out from simple, mostly evenly spaced keys. Slicing and interpolation
 * take a cursor, the index of a segment between two keys, as the place to start searching, and
 * hand back the segment they found. Note tracks are played over a time window instead, and may
 * queue script calls, so the fixture for them keeps a script manager alive around each test.
 * Malformed records have to be refused with a report and left without keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/crc32.h"
#include "core/script/script_mgr.h"
#include "core/queue.h"
#include "tests/anim/anim_fixture.h"
#include "tests/support/report_capture.h"

namespace {

// Each key's value is twice its time, so an interpolated result shows directly which time was
// evaluated: time 45 gives 90.
AnimTrackWriter LinF(std::vector<float> times, uint8_t flags = 0) {
    AnimTrackWriter w(KEY_LINF, flags);
    for (float t : times)
        w.Key(t, {t * 2});
    return w;
}

} // namespace

// Keys 100 to 300 last 200 ticks. Cycled time 0 becomes 200, the end of segment 0, hence fraction
// 1 with cursor 0 rather than fraction 0 with cursor 1. Time before the start is raised by one
// duration only: -250 becomes -50, and (-50 - 100) / 100 gives the fraction -1.5. Past the end
// several durations may go: with keys 0 and 100, time 250 becomes 50.
TEST(AnimTrack, SliceHoldsCyclesAndWritesBack) {
    constexpr uint8_t kCycle = 0x01 | 0x04, kBack = ANIMTRACK_WRITEBACK;
    const struct {
        const char* what;
        std::vector<float> keys;
        uint8_t flags;
        // wantTime is what the time variable holds after the call. With the same kBack flag,
        // holding before the first key moves it to 100 on two keys but leaves it at 50 on three.
        float time, wantTime, wantFraction;
        unsigned cursor, wantCursor;
    } cases[] = {
        {"two keys hold before, written back", {100, 200}, kBack, 50, 100, 0, 0, 0},
        {"three keys hold before, time kept", {100, 200, 300}, kBack, 50, 50, 0, 5, 0},
        {"three keys hold after", {100, 200, 300}, kBack, 350, 350, 1, 0, 2},
        {"cycle half a duration before", {100, 200, 300}, kCycle | kBack, 0, 200, 1, 0, 0},
        {"cycle after", {100, 200, 300}, kCycle | kBack, 350, 150, 0.5f, 1, 0},
        {"more than a duration before stays out of range",
         {100, 200, 300},
         kCycle | kBack,
         -250,
         -50,
         -1.5f,
         0,
         0},
        {"two keys cycle after", {0, 100}, kCycle | kBack, 250, 50, 0.5f, 0, 0},
    };
    for (const auto& c : cases) {
        LoadedTrack t(LinF(c.keys, c.flags));
        // No case expects -9, so a slice that forgets to write the fraction fails.
        float time = c.time, fraction = -9;
        const void *a = nullptr, *b = nullptr;
        const unsigned cursor = AnimTrack_Slice(t.get(), c.cursor, &time, &fraction, &a, &b);
        EXPECT_FLOAT_EQ(time, c.wantTime) << c.what;
        EXPECT_FLOAT_EQ(fraction, c.wantFraction) << c.what;
        EXPECT_EQ(cursor, c.wantCursor) << c.what;
    }
}

TEST(AnimTrack, SearchStartsFromTheCursorClampedToTheLastSegment) {
    LoadedTrack t(LinF({0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    float time = 85, fraction;
    const void *a, *b;
    // Ten keys make segments 0 to 8, so a cursor of 60000 is brought down to 8, which already
    // holds time 85.
    EXPECT_EQ(AnimTrack_Slice(t.get(), 60000, &time, &fraction, &a, &b), 8u);
    EXPECT_EQ(a, AnimTrack_Key(t.get(), 8));
    time = 15;
    // The search has to run backwards here, from segment 8 to 1, and forwards from 1 to 7 below.
    EXPECT_EQ(AnimTrack_Slice(t.get(), 8, &time, &fraction, &a, &b), 1u);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    time = 75;
    EXPECT_EQ(AnimTrack_Slice(t.get(), 1, &time, &fraction, &a, &b), 7u);

    u16 cursor = 0;
    float out = 0;
    time = 45;
    // Interpolation stores the segment it found back through the cursor pointer: time 45 lies
    // between keys 4 and 5.
    AnimTrack_Interp(t.get(), &cursor, &time, &out);
    EXPECT_FLOAT_EQ(out, 90.0f);
    EXPECT_EQ(cursor, 4);
}

TEST(AnimTrack, EmptyTrackLeavesTheOutputAlone) {
    LoadedTrack t{AnimTrackWriter(KEY_LINV)};
    // The sevens would show a write; with no keys there is nothing to evaluate and the call
    // returns 0.
    float out[3] = {7, 7, 7}, time = 3;
    u16 cursor = 0;
    EXPECT_EQ(AnimTrack_Interp(t.get(), &cursor, &time, out), 0.0f);
    EXPECT_EQ(out[0], 7.0f);
}

TEST(AnimTrack, FindClosestSearchesTheWindow) {
    // A line along x with keys every 10 units, a key per 100 ticks.
    AnimTrackWriter w(KEY_SPLV);
    for (int i = 0; i < 8; ++i)
        w.Key(100.0f * i, {10.0f * i, 0, 0, 10.0f * i, 0, 0, 10.0f * i, 0, 0});
    LoadedTrack t(w);
    float time, dist;
    const V_t near6 = {{62, 1, 0}};
    u16 cursor = 1;
    // Window 3 from cursor 1 covers keys 0 to 4: the point lies beyond, at the window's end.
    EXPECT_EQ(AnimTrack_FindClosest(t.get(), &near6, &cursor, 3, &time, &dist), 0);
    // The result 0 goes with a point at the window's end: the last segment searched is 3, and its
    // end key lies at 400.
    EXPECT_EQ(cursor, 3);
    EXPECT_FLOAT_EQ(time, 400.0f);
    cursor = 1;
    // A window of 0 does not confine the search near cursor 1: it reaches segment 6, where x = 62
    // corresponds to time 620. The point lies 1 unit off the line.
    EXPECT_EQ(AnimTrack_FindClosest(t.get(), &near6, &cursor, 0, &time, &dist), 1);
    EXPECT_EQ(cursor, 6);
    EXPECT_FLOAT_EQ(time, 620.0f);
    EXPECT_FLOAT_EQ(dist, 1.0f);
    // With a window of 0 the cursor may be null.
    EXPECT_EQ(AnimTrack_FindClosest(t.get(), &near6, nullptr, 0, &time, &dist), 1);

    const Sphere s = {{{25, 0.5f, 0}}, 1.0f};
    float ta, tb;
    ASSERT_EQ(AnimTrack_HitSphere(t.get(), &s, &time, &dist, &ta, &tb), 1);
    EXPECT_FLOAT_EQ(time, 250.0f);
    // ta and tb are the times of the keys around the hit, not of the points where the line enters
    // and leaves the sphere, which would be near 241 and 259.
    EXPECT_EQ(ta, 200.0f);
    EXPECT_EQ(tb, 300.0f);
}

TEST(AnimTrack, MalformedTracksAreRefusedNamingTheFile) {
    const struct {
        const char* what;
        AnimTrackWriter w;
        int cut; // bytes cut off the end
        const char* report;
    } cases[] = {
        {"count past the record", LinF({0, 1, 2}).CountOverride(9), 0, "run past the record"},
        {"keys out of order", LinF({0, 5, 3}), 0, "out of order"},
        {"no evaluator", AnimTrackWriter(6, 0, 2).Key(0, {1}), 0, "unknown key type"},
        {"type past the table", AnimTrackWriter(40, 0, 2).Key(0, {1}), 0, "unknown key type"},
        {"records too small", AnimTrackWriter(KEY_LINQ, 0, 2).Key(0, {1}), 0, "too small"},
        {"cut short", LinF({0, 1, 2}), 4, "run past the record"},
        {"no header", LinF({}), 2, "no track header"},
        {"a value not a number", AnimTrackWriter(KEY_LINF).Key(0, {1}).Key(1, {std::nanf("")}), 0,
         "key value is not a number"},
        {"a spline control point infinite",
         AnimTrackWriter(KEY_SPLV).Key(0, {0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 1, 0}).Key(1, {0, 0, 0, INFINITY, 1, 1, 2, 2, 2, 0, 1, 0}),
         0, "key value is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReportCapture capture;
        std::vector<uint8_t> bytes = c.w.Bytes();
        // Cutting 4 bytes takes away the last key's value; cutting 2 from a track without keys
        // leaves less than a header.
        bytes.resize(bytes.size() - size_t(c.cut));
        Loaded l(bytes);
        EXPECT_EQ(AnimTrack_Fix(l.data(), l.size, "worlds/bad.wii"), 0u) << c.what;
        EXPECT_NE(gReports.find("worlds/bad.wii"), std::string::npos) << c.what;
        EXPECT_NE(gReports.find(c.report), std::string::npos) << c.what << ": " << gReports;
        // A refused track must end with a count of 0, so that evaluating it later behaves like an
        // empty track. Without a whole header there is no count to look at.
        if (l.size >= 8) {
            EXPECT_EQ(static_cast<AnimTrack*>(l.data())->numKeys, 0) << c.what;
        }
    }
}

class NotetrackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        // The counter is static because the registered lambda captures nothing, and it would
        // otherwise carry over from the test before.
        sSteps = 0;
        DScriptMgr::AddFunction(
            "footstep", 0, [](int, int) { ++sSteps; }, nullptr);
    }
    void TearDown() override { DScriptMgr::Destroy(); }

    // Times of the notes fired between from and to on a 4800-tick cycle.
    std::vector<float> Fire(float to, float from, int reverse = 0) {
        std::vector<float> fired;
        // The end of the window is passed before its start, here and in Fire.
        Notetrack_Interp(
            track.get(), to, from, 4800, &flags,
            [](KeyNote* n, void* user) { static_cast<std::vector<float>*>(user)->push_back(n->time); },
            &fired, reverse);
        return fired;
    }

    LoadedTrack track{AnimTrackWriter(KEY_NOTE)
                          .Note(0, 1)
                          .Note(1000, kKeyNoteDelayedCall, Cinder::Crc32("footstep"))
                          .Note(1000, 2)
                          .Note(3000, 8)};
    // Starts with all bits set, so the exact comparison after a call shows that the flags are
    // overwritten, not added to.
    int flags = -1;
    static inline int sSteps = 0;
};

// A note's name keys are no numbers: whatever their bits, the track is kept.
TEST_F(NotetrackTest, NameKeysWhoseBitsAreNoNumberAreKept) {
    // Read as floats, both name words are NaN patterns, which a value track is refused for.
    LoadedTrack notes{AnimTrackWriter(KEY_NOTE).Note(0, 1, 0xFFFFFFFFu, 0x7FC00000u).Note(10, 2)};
    EXPECT_EQ(notes.get()->numKeys, 2);
}

TEST_F(NotetrackTest, HalfOpenWindowsAndWrap) {
    ASSERT_TRUE(track.fixed);
    EXPECT_EQ(Fire(3000, 1000), (std::vector<float>{1000, 1000})); // from fires, to does not
    EXPECT_EQ(flags, int(kKeyNoteDelayedCall | 2));
    // The end 500 counts as 5300, and the note at 0 as 4800, inside [4000, 5300). The notes at
    // 1000 count as 5800 and stay out.
    EXPECT_EQ(Fire(500, 4000), (std::vector<float>{0}));              // wrapped: 0 + period
    EXPECT_EQ(Fire(1000, 3000, 1), (std::vector<float>{1000, 1000})); // reverse: [to, from)
    EXPECT_EQ(Fire(2000, 2000), (std::vector<float>{}));
}

TEST_F(NotetrackTest, ADelayedCallNoteQueuesOneCall) {
    const int before = DScriptMgr::mpDelayedCallQueue->count;
    Fire(1500, 500);
    // Both notes at 1000 fire, but only one carries the delayed call flag. The call waits in the
    // queue until ExecuteDelayedCalls runs it.
    EXPECT_EQ(DScriptMgr::mpDelayedCallQueue->count, before + 1);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(sSteps, 1);
}

TEST_F(NotetrackTest, ACallbackMayFreeTheTrackItRuns) {
    auto* owned = new LoadedTrack(AnimTrackWriter(KEY_NOTE).Note(10, 1).Note(20, 2).Note(30, 4));
    struct Ctx {
        LoadedTrack* track;
        int calls = 0;
    } ctx{owned};
    int got = 0;
    Notetrack_Interp(
        owned->get(), 100, 0, 4800, &got,
        [](KeyNote*, void* user) {
            auto* c = static_cast<Ctx*>(user);
            if (c->calls++ == 0) {
                delete c->track; // the owner goes at the first note
                c->track = nullptr;
            }
        },
        &ctx, 0);
    // All three notes arrive and their flags add up to 1 | 2 | 4 = 7, though the track was gone
    // after the first. Nothing may be read from the track once a callback has run.
    EXPECT_EQ(ctx.calls, 3);
    EXPECT_EQ(got, 7);
    DScriptMgr::Flush();
}

TEST(AnimTrack, KeysAtOneTimeEvaluateToAKeyNeverToNaN) {
    // A quarter turn about z, easy to tell from the identity by z alone.
    const Q_t turn = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
    // Two keys at one time give a segment of length 0, where the fraction would be 0 / 0, and a
    // cycle of duration 0 would divide by it as well. On a step the earlier key wins: at 2400 the
    // result is still the turn.
    const struct {
        const char* what;
        AnimTrackWriter track;
        float time;
        Q_t want;
    } cases[] = {
        {"a step at the start", AnimTrackWriter(KEY_LINQ).KeyQ(0, {0, 0, 0, 1}).KeyQ(0, turn).KeyQ(4800, turn),
         0, {0, 0, 0, 1}},
        {"a step inside", AnimTrackWriter(KEY_LINQ).KeyQ(0, turn).KeyQ(2400, turn).KeyQ(2400, {0, 0, 0, 1})
                              .KeyQ(4800, {0, 0, 0, 1}),
         2400, turn},
        {"two keys at one time", AnimTrackWriter(KEY_LINQ).KeyQ(100, turn).KeyQ(100, {0, 0, 0, 1}), 100, turn},
        {"two keys at one time, cycled", AnimTrackWriter(KEY_LINQ, 0x01 | 0x04).KeyQ(100, turn).KeyQ(100, turn),
         350, turn},
        {"three keys at one time, cycled",
         AnimTrackWriter(KEY_LINQ, 0x01 | 0x04).KeyQ(100, turn).KeyQ(100, turn).KeyQ(100, turn), 50, turn},
    };
    for (const auto& c : cases) {
        LoadedTrack t(c.track);
        ASSERT_NE(t.fixed, 0u) << c.what << ": equal key times are accepted";
        Q_t q{-9, -9, -9, -9};
        u16 cursor = 0;
        float time = c.time;
        AnimTrack_Interp(t.get(), &cursor, &time, &q.x);
        EXPECT_FLOAT_EQ(q.z, c.want.z) << c.what;
        EXPECT_FLOAT_EQ(q.w, c.want.w) << c.what;
    }
}

// A long step over a dense track crosses every note of it: each fires, with its script call.
TEST_F(NotetrackTest, AStepOverEightyNotesFiresEveryOne) {
    AnimTrackWriter w(KEY_NOTE);
    for (int i = 0; i < 80; ++i)
        w.Note(float(i * 10), kKeyNoteDelayedCall, Cinder::Crc32("footstep"));
    LoadedTrack dense{w};
    std::vector<float> fired;
    Notetrack_Interp(
        dense.get(), 4000, 0, 4800, &flags,
        [](KeyNote* n, void* user) { static_cast<std::vector<float>*>(user)->push_back(n->time); }, &fired,
        0);
    // The notes lie at 0 to 79 * 10 = 790, all inside the window. Their calls pile up in the queue
    // before any runs, so it has to take 80 at once.
    ASSERT_EQ(fired.size(), 80u);
    EXPECT_EQ(fired.back(), 790.0f);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(sSteps, 80);
}
