/*
 * Checks the clock that animations run on and the controller that turns its time into a pose,
 * sounds and messages. The clock counts ticks, 4800 to a second: a command sets its target,
 * direction and flags, and each update then moves the time and returns 1 when it reaches the
 * target. The controller tests write tracks, convert them in place, hang them on a RomInstance and
 * have AnimStateRom_InitRomInstance gather what AnimCtrl2 is built from. Tracks and AnimStateRom
 * are declared ahead of the controller, so they outlive it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anim/anim_ctrl2.h"
#include "anim/anim_track.h"
#include "anim/time_ctrl.h"
#include "core/rom_instance.h"
#include "tools/lib/anim_writer.h"
#include "tests/objects/level_fixture.h"
#include "tests/support/sound_env.h"

// A new clock is stopped and ignores updates until a command starts it. An update that would pass
// the target ends exactly on it.
TEST(TimeCtrl, PlayToStopsFinishedAtTheTarget) {
    TimeCtrl tc;
    TimeCtrl_Init(&tc, 0, 4800);
    EXPECT_EQ(tc.flags, u32(TIMECTRL_STOPPED));
    EXPECT_EQ(TimeCtrl_Update(&tc, 1.0f), 0);
    EXPECT_EQ(tc.time, 0.0f);
    TimeCtrl_Cmd(&tc, TIMECTRL_PLAYTO, 0.5f);
    EXPECT_EQ(TimeCtrl_Update(&tc, 0.25f), 0);
    EXPECT_EQ(tc.time, 1200.0f);
    // 1200 + 0.3 * 4800 would be 2640; the time is held at the target, 2400.
    EXPECT_EQ(TimeCtrl_Update(&tc, 0.3f), 1);
    EXPECT_EQ(tc.time, 2400.0f);
    EXPECT_EQ(tc.flags, u32(TIMECTRL_STOPPED | TIMECTRL_FINISHED));

    // A play count of 0 loops without end. The clock goes on from 2400 and the stopped flag goes.
    TimeCtrl_Cmd(&tc, TIMECTRL_PLAY, 0);
    int reached = 0;
    for (int i = 0; i < 3; ++i)
        reached += TimeCtrl_Update(&tc, 0.4f);
    // Steps of 1920 ticks: 2400, 4320, then 6240, which wraps to 1440, then 3360. Only the
    // wrapping update returns 1, and the clock keeps running.
    EXPECT_EQ(reached, 1);
    EXPECT_FLOAT_EQ(tc.time, std::fmod(2400.0f + 5760.0f, 4800.0f));
    EXPECT_EQ(tc.flags & TIMECTRL_STOPPED, 0u);
}

// From 480 to 4320 is 3840 ticks forwards but only 960 backwards through the start, so the clock
// takes the way back and marks that it still has the seam to cross.
TEST(TimeCtrl, ShortestWayRunsBackThroughTheSeam) {
    TimeCtrl tc;
    TimeCtrl_Init(&tc, 0, 4800);
    TimeCtrl_Cmd(&tc, TIMECTRL_SET, 0.1f);
    EXPECT_EQ(tc.time, 480.0f);
    // Returns 0 although the time is 480, unlike the commands in the table of the next test, which
    // return the time.
    EXPECT_EQ(TimeCtrl_Cmd(&tc, TIMECTRL_PLAYTO_SHORTEST, 0.9f), 0.0f);
    EXPECT_EQ(tc.flags, u32(TIMECTRL_BACKWARDS | TIMECTRL_SEAM));
    EXPECT_EQ(TimeCtrl_Update(&tc, 0.2f), 0); // 480 - 960 passes the start: jumps to the end
    // The 480 ticks left over at the seam are dropped. Carried over, they would land on 4320, the
    // target, one update too early.
    EXPECT_EQ(tc.time, 4800.0f);
    EXPECT_EQ(TimeCtrl_Update(&tc, 0.05f), 0);
    EXPECT_EQ(tc.time, 4560.0f);
    // 4560 - 480 would be 4080, beyond the target when running backwards, so the time is held at
    // 4320.
    EXPECT_EQ(TimeCtrl_Update(&tc, 0.1f), 1);
    EXPECT_EQ(tc.time, 4320.0f);
    EXPECT_EQ(tc.flags & (TIMECTRL_STOPPED | TIMECTRL_FINISHED), u32(TIMECTRL_STOPPED | TIMECTRL_FINISHED));
}

// Play forward and backward set a target relative to the present time: 1000 + 1200 = 2200 and 1000
// - 1200 = -200, which is not clamped to the start. Direction -1 aims at the start, and a play-to
// target behind the time turns the clock round. Stop leaves the target that Init set. Every
// command here but stop clears the stopped flag.
TEST(TimeCtrl, CommandsSetDirectionAndTarget) {
    const struct {
        int cmd;
        float value, time, wantTarget;
        u32 wantFlags;
    } cases[] = {
        {TIMECTRL_PLAYFORWARD, 0.25f, 1000, 2200, 0},
        {TIMECTRL_PLAYBACKWARD, 0.25f, 1000, -200, TIMECTRL_BACKWARDS},
        {TIMECTRL_DIRECTION, -1, 1000, 0, TIMECTRL_BACKWARDS},
        {TIMECTRL_PLAYTO, 0.1f, 1000, 480, TIMECTRL_BACKWARDS},
        {TIMECTRL_STOP, 0, 1000, 4800, TIMECTRL_STOPPED},
    };
    for (const auto& c : cases) {
        TimeCtrl tc;
        TimeCtrl_Init(&tc, 0, 4800);
        // Set directly, so that the command under test is the only one the clock has seen.
        tc.time = c.time;
        EXPECT_EQ(TimeCtrl_Cmd(&tc, c.cmd, c.value), c.time) << c.cmd;
        EXPECT_EQ(tc.target, c.wantTarget) << c.cmd;
        EXPECT_EQ(tc.flags, c.wantFlags) << c.cmd;
    }
    // Direction forwards keeps a stopped clock stopped.
    TimeCtrl tc;
    TimeCtrl_Init(&tc, 0, 4800);
    // Direction -1 in the table starts the clock as well; forwards does not.
    TimeCtrl_Cmd(&tc, TIMECTRL_DIRECTION, 1);
    EXPECT_EQ(tc.flags, u32(TIMECTRL_STOPPED));
}

// The save has one value for two things: TIMECTRL_PLAYCOUNT in its flags says whether it is the
// play count or the target.
TEST(TimeCtrl, SaveKeepsPlayCountOrTarget) {
    TimeCtrl tc, back;
    TimeCtrl_Init(&tc, 0, 4800);
    TimeCtrl_Cmd(&tc, TIMECTRL_PLAY, 3);
    TimeCtrl_Update(&tc, 0.1f);
    TimeCtrlSave save;
    TimeCtrl_Save(&tc, &save);
    EXPECT_TRUE(save.flags & TIMECTRL_PLAYCOUNT);
    EXPECT_EQ(save.value, 3.0f);
    TimeCtrl_Init(&back, 0, 4800);
    TimeCtrl_Load(&back, &save);
    EXPECT_EQ(back.plays, 3.0f);
    // The target is not in a play-count save; loading sets it to the end of the range.
    EXPECT_EQ(back.target, 4800.0f);
    EXPECT_EQ(back.time, 480.0f);
    // Set along with the time, so that loading does not look like 480 ticks of play.
    EXPECT_EQ(back.prevTime, 480.0f);

    TimeCtrl_Cmd(&tc, TIMECTRL_PLAYTO, 0.75f);
    TimeCtrl_Save(&tc, &save);
    EXPECT_FALSE(save.flags & TIMECTRL_PLAYCOUNT);
    EXPECT_EQ(save.value, 3600.0f);
    TimeCtrl_Load(&back, &save);
    // The second load goes into the same clock, whose 3 plays must give way to 1.
    EXPECT_EQ(back.plays, 1.0f);
    EXPECT_EQ(back.target, 3600.0f);
}

// With start and end equal, wrapping by the length cannot get anywhere: subtracting 0 would never
// finish and fmod by 0 gives NaN. The time must simply stay at 0.
TEST(TimeCtrl, AClockWithoutLengthStaysAtItsPoint) {
    TimeCtrl tc;
    TimeCtrl_Init(&tc, 0, 0);
    TimeCtrl_Cmd(&tc, TIMECTRL_PLAY, 0); // loops for ever
    for (int i = 0; i < 3; ++i) {
        TimeCtrl_Update(&tc, 1.0f / 30);
        EXPECT_EQ(tc.time, 0.0f) << i;
    }
}

// ---- the animated instance controller over its clock ----

namespace {
// Tracks of a placed instance, converted in place as a loaded instance's are.
struct InstanceTracks {
    // The instance points into these buffers, so a copy of the struct would still point at the
    // bytes of the one it was copied from.
    std::vector<std::vector<u8>> bytes;
    RomInstance inst{};
    void Add(int entry, AnimTrackWriter w) {
        bytes.push_back(w.Bytes());
        std::vector<u8>& b = bytes.back();
        // Add returns void because ASSERT_GT returns from it on failure; that leaves Add only, and
        // the test itself runs on.
        ASSERT_GT(AnimTrack_Fix(b.data(), u32(b.size()), "test"), 0u);
    }
    // After every Add: the entries point at their tracks.
    void Resolve(std::initializer_list<int> entries) {
        // The first entry gets the first track added, the second the next, so list the entries in
        // the order of the Adds. Below, entry 0 holds position, scale or note tracks and entry 1 a
        // rotation track.
        int i = 0;
        for (int e : entries)
            inst.anim[e] = bytes[size_t(i++)].data();
    }
};
} // namespace

TEST(AnimCtrl2, OnlyACycleModeOfOneLoopsAndAPlayCommandReplacesThePlays) {
    struct Case {
        u8 flags;
        bool loop;
    };
    // 0x0F contains the bits that loop in 0x01 and in 0x04 and yet does not loop: a mode has to
    // equal one, and testing single bits would get it wrong.
    for (const Case c : {Case{0x01, true}, Case{0x04, true}, Case{0x02, false}, Case{0x0F, false}, Case{0, false}}) {
        InstanceTracks t;
        t.Add(0, AnimTrackWriter(KEY_LINV, c.flags).KeyV(0, {}).KeyV(4800, {{1, 0, 0}}));
        t.Resolve({0});
        AnimStateRom rom;
        ASSERT_EQ(AnimStateRom_InitRomInstance(&t.inst, &rom), 1);
        EXPECT_EQ(rom.loop != 0, c.loop) << int(c.flags);
        AnimCtrl2 ctrl(&rom, nullptr, nullptr);
        // 0 plays means for ever, 1 means once. Play then replaces this count, whatever the track
        // asked for.
        EXPECT_EQ(ctrl.Clock().plays, c.loop ? 0.0f : 1.0f) << int(c.flags);
        ctrl.Play(1);
        EXPECT_EQ(ctrl.Clock().plays, 1.0f);
        ctrl.Play(0);
        EXPECT_EQ(ctrl.Clock().plays, 0.0f);
    }
}

// Set moves the clock of a controller that was never played; the pose follows at the next update,
// even though the clock is stopped. Halfway along a track from 0 to 10 gives x = 5, in the
// position and in the matrix's translation row alike.
TEST(AnimCtrl2, SetMovesAStoppedControllersPoseAtTheNextUpdate) {
    InstanceTracks t;
    t.Add(0, AnimTrackWriter(KEY_LINV).KeyV(0, {}).KeyV(4800, {{10, 0, 0}}));
    t.Resolve({0});
    AnimStateRom rom;
    AnimStateRom_InitRomInstance(&t.inst, &rom);
    AnimCtrl2 ctrl(&rom, nullptr, nullptr);
    EXPECT_FLOAT_EQ(ctrl.GetPosition().x, 0.0f);
    ctrl.Set(0.5f);
    ctrl.Update(1.0f / 60);
    EXPECT_TRUE(ctrl.IsStopped()) << "the clock stays at its point";
    EXPECT_NEAR(ctrl.Clock().time, 2400.0f, 1e-3f);
    EXPECT_NEAR(ctrl.GetPosition().x, 5.0f, 1e-4f);
    EXPECT_NEAR(ctrl.GetMtx()->m[3][0], 5.0f, 1e-4f);
}

TEST(AnimCtrl2, ARotationTrackAloneTurnsAboutTheGivenBasePosition) {
    InstanceTracks t;
    const float s = std::sqrt(0.5f);
    t.Add(1, AnimTrackWriter(KEY_LINQ).KeyQ(0, {0, 0, 0, 1}).KeyQ(4800, {0, s, 0, s}));
    t.Resolve({1});
    AnimStateRom rom;
    ASSERT_EQ(AnimStateRom_InitRomInstance(&t.inst, &rom), 1);
    const V_t base{{3, 4, 5}};
    AnimCtrl2 ctrl(&rom, &base, nullptr);
    EXPECT_EQ(ctrl.GetTrackPosition(), nullptr);
    ctrl.Play(1);
    // 90 steps make 1.5 s for a track of one second, so rounding in the steps cannot leave it
    // short of its end.
    for (int i = 0; i < 90; ++i)
        ctrl.Update(1.0f / 60);
    EXPECT_TRUE(ctrl.IsDone());
    // With no position track, the base position given to the constructor is the translation, and
    // the rotation does not move it.
    EXPECT_FLOAT_EQ(ctrl.GetMtx()->m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(ctrl.GetMtx()->m[3][1], 4.0f);
    EXPECT_FLOAT_EQ(ctrl.GetMtx()->m[3][2], 5.0f);
    EXPECT_NEAR(std::fabs(ctrl.GetMtx()->m[0][2]), 1.0f, 1e-3f) << "turned a quarter about y";
}

// The rows of the matrix are the instance's axes. Scaled first and then turned, the x row is 2
// long and lies along z. Turned first, it would be stretched by the z scale and come out 4 long.
// The base position is not scaled.
TEST(AnimCtrl2, AScaleTrackStretchesTheInstancesOwnAxesBeforeItsRotation) {
    InstanceTracks t;
    t.Add(0, AnimTrackWriter(KEY_LINV_SCALE).KeyV(0, {{1, 1, 1}}).KeyV(4800, {{2, 3, 4}}));
    t.Resolve({0});
    AnimStateRom rom;
    ASSERT_EQ(AnimStateRom_InitRomInstance(&t.inst, &rom), 1);
    const float s = std::sqrt(0.5f);
    const V_t base{{1, 2, 3}};
    const Q_t quarter{0, s, 0, s}; // a quarter turn about y
    AnimCtrl2 ctrl(&rom, &base, &quarter);
    ctrl.Play(1);
    for (int i = 0; i < 90; ++i)
        ctrl.Update(1.0f / 60);
    ASSERT_TRUE(ctrl.IsDone());
    const Mtx_t& m = *ctrl.GetMtx();
    // The instance's x axis is 2 long and lies along world z, its y axis 3 long, its z axis 4 long along x.
    EXPECT_NEAR(std::fabs(m.m[0][2]), 2.0f, 1e-4f);
    EXPECT_NEAR(m.m[1][1], 3.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(m.m[2][0]), 4.0f, 1e-4f);
    EXPECT_NEAR(m.m[0][0], 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(m.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], 3.0f);
}

// Notes of a looping instance: a sound note's event and a message to the owning container.
class AnimCtrl2Notes : public LevelTest {
  protected:
    // Times are in ticks. A null sound, message or archetype is written as key 0, for none.
    struct Note {
        float time;
        const char* sound;
        const char* message;
        const char* archetype = nullptr;
    };
    // A looping note track of one second (4800 ticks) with the given notes.
    struct Track {
        InstanceTracks t;
        AnimStateRom rom{};
        explicit Track(std::initializer_list<Note> notes) {
            AnimTrackWriter w(KEY_NOTE, 0x05);
            // Empty notes at 0 and 4800 make the track a full second long, wherever the given
            // notes lie.
            w.Note(0, 0);
            for (const Note& n : notes)
                w.Note(n.time, 0, 0, n.sound ? K(n.sound) : 0, n.message ? K(n.message) : 0,
                       n.archetype ? K(n.archetype) : 0);
            w.Note(4800, 0);
            t.Add(0, w);
            t.Resolve({0});
            // EXPECT and not ASSERT, which cannot be used in a constructor.
            EXPECT_EQ(AnimStateRom_InitRomInstance(&t.inst, &rom), 1);
            EXPECT_EQ(rom.loop, 1);
        }
    };
    // Ten steps make one pass of a Track.
    static void Steps(AnimCtrl2& ctrl, int n) {
        for (int i = 0; i < n; ++i)
            ctrl.Update(0.1f); // 480 ticks
    }
};

TEST_F(AnimCtrl2Notes, ASoundNoteStartsItsSoundAgainOnlyAfterASecondNoteOfThePassStoppedIt) {
    SoundTestEnv sounds({"hum"}, 100.0f);
    {
        // One sound note: the loop's later passes leave the playing sound alone.
        Track tr{{1200, "hum", nullptr}};
        AnimCtrl2 ctrl(&tr.rom, nullptr, nullptr);
        ctrl.Play(0);
        Steps(ctrl, 3); // 1440: past the note
        EXPECT_TRUE(ctrl.IsSoundPlaying());
        EXPECT_EQ(sounds.TakeStarted(), std::vector<std::string>{"hum"});
        // 23 steps in all, 11040 ticks: the note comes round again at 6000 and at 10800.
        Steps(ctrl, 20); // past the note twice more
        EXPECT_TRUE(ctrl.IsSoundPlaying()) << "the note of a later pass does not stop it";
        // The first start was already taken out of the list above, so anything found here would be
        // a restart.
        EXPECT_TRUE(sounds.TakeStarted().empty());
        ctrl.Stop();
        EXPECT_FALSE(ctrl.IsSoundPlaying());
    }
    {
        // Two sound notes in one pass: the second stops the first's sound; the next pass starts it again.
        Track tr{{1200, "hum", nullptr}, {3600, "hum", nullptr}};
        AnimCtrl2 ctrl(&tr.rom, nullptr, nullptr);
        ctrl.Play(0);
        Steps(ctrl, 3); // 1440
        EXPECT_TRUE(ctrl.IsSoundPlaying());
        Steps(ctrl, 5); // 3840
        EXPECT_FALSE(ctrl.IsSoundPlaying());
        // 15 steps in all, 7200 ticks: past the first note of the second pass at 6000, short of
        // the second note at 8400.
        Steps(ctrl, 7); // 1440 of the next pass
        EXPECT_TRUE(ctrl.IsSoundPlaying());
        // Two starts, one from the first note of each pass; the second note only stops the sound.
        EXPECT_EQ(sounds.TakeStarted(), (std::vector<std::string>{"hum", "hum"}));
    }
}

TEST_F(AnimCtrl2Notes, AMessageNoteReachesTheOwningContainerAndAnObjectNoteIsPlacedAtTheInstanceEachPass) {
    Arch("owner", "");
    Arch("spark", "", "sparkear");
    ComponentContainer* owner = Make("owner");
    ASSERT_NE(owner, nullptr);
    // One note carries both a message and an archetype. It lies mid-pass, so rounding at the
    // loop's seam cannot change how often it is passed.
    Track tr{{2400, nullptr, "ping", "spark"}};
    const V_t base{{3, 4, 5}};
    AnimCtrl2 ctrl(&tr.rom, &base, nullptr);
    ctrl.Play(0);
    // The message has nobody to go to in this pass, but the object is still made. Hence two
    // messages and three sparks in the end.
    Steps(ctrl, 10); // a pass without an owner: nothing to tell
    ctrl.SetContainer(owner);
    Steps(ctrl, 20); // two more passes
    EXPECT_EQ(Heard("ear"), (std::vector<std::string>{"ping", "ping"}));
    std::vector<ComponentContainer*> sparks;
    // Goes through every container there is, the owner included, and keeps those of the spark
    // archetype.
    for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = c->GetNext())
        if (c->GetArchetype() && c->GetArchetype()->name == K("spark")) sparks.push_back(c);
    ASSERT_EQ(sparks.size(), 3u) << "one each pass";
    for (ComponentContainer* c : sparks) {
        EXPECT_FLOAT_EQ(c->GetCompMtx()->m[3][0], 3);
        EXPECT_FLOAT_EQ(c->GetCompMtx()->m[3][2], 5);
    }
}
