// Animators and animation control, paths and spline paths, ledges, ropes and the rail shooter: level
// objects placed from instance records that carry their animation and path tracks.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/anim_ctrl2.h"
#include "anim/anim_dataset.h"
#include "anim/anim_key.h"
#include "anim/anim_track.h"
#include "character/person_sim.h"
#include "core/dataset.h"
#include "core/endian.h"
#include "core/eng_math.h"
#include "core/matrix.h"
#include "core/stream/rom_instance_str.h"
#include "host/app/surface.h"
#include "host/gx/gx_enum.h"
#include "host/gx/gx_host.h"
#include "host/vi/vi.h"
#include "objects/path_mgr.h"
#include "player/animation_control_component.h"
#include "player/base_camera.h"
#include "player/player_mgr.h"
#include "render/cam.h"
#include "render/gl/wiigl.h"
#include "render/gl_texture_mgr.h"
#include "objects/animator_component.h"
#include "character/grapple_target_component.h"
#include "character/ledge_component.h"
#include "objects/path_components.h"
#include "player/rail_shooter_component.h"
#include "objects/rope_component.h"
#include "physics/collision_layers.h"
#include "physics/havok_physics.h"
#include "tests/objects/level_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/anim_writer.h"
#include "tools/lib/component_chain_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/rom_instance_writer.h"

namespace traversal_test {

#pragma GCC diagnostic ignored "-Wmissing-field-initializers" // placements name what they carry

namespace {

// Filled by position in braces, so the order of the fields is part of how the tests use it: an
// unused one in the middle is passed as {} and later ones are left off. A new field put anywhere
// but at the end would shift those lists. An empty vector means that the entry is not written at
// all, which differs from an entry without keys.
struct Placement {
    const char* name;
    const char* archetype;
    V_t pos{};
    std::vector<uint8_t> anim; // entry 21
    std::vector<uint8_t> path; // entry 24
    // A quaternion in the order x, y, z, w; the default is no turn.
    std::array<float, 4> rotation{0, 0, 0, 1};
    std::vector<uint8_t> components; // the instance's own component records
};

// A container made from an instance record carrying the tracks, named by the instance.
ComponentContainer* Place(const Placement& p) {
    // Counts over the whole process, so that each call loads its dataset under a name of its own
    // ("trav1", "trav2" and so on), also when one test places several objects.
    static int sets = 0;
    RomInstanceWriter w;
    // The container is known by the CRC of the instance's name, so a row such as
    // animatorObject="gate" or a list of keys can name a placed object.
    w.key = Cinder::Crc32(p.name).Value();
    w.archetype = Cinder::Crc32(p.archetype).Value();
    w.position = {p.pos.x, p.pos.y, p.pos.z};
    w.rotation = p.rotation;
    if (!p.anim.empty()) w.Entry(21, p.anim);
    if (!p.path.empty()) w.Entry(24, p.path);
    if (!p.components.empty()) w.Components(p.components);
    DatasetWriter ds;
    ds.Part(DATASET_INSTANCE).Add(w.key, w.Take());
    // The dataset has to be loaded before the record can be looked up by its key below. These
    // checks are EXPECT and not ASSERT because ASSERT returns without a value, which a function
    // that returns a pointer can't do; hence the separate test for null.
    EXPECT_NE(ComponentTest::Streams()->LoadDataset("trav" + std::to_string(++sets), ds.Build()), nullptr);
    RomInstanceStr* entry = RomInstanceStr::Create(w.key, 0, 0);
    EXPECT_NE(entry, nullptr);
    if (!entry) return nullptr;
    Mtx_t m;
    const Q_t q{p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]};
    Mtx_QV(&m, &q, &p.pos);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, entry, 0, 1, nullptr);
    // The record is needed only while the container is made, so it is let go here and the caller
    // gets the container alone.
    entry->Delete(0);
    return c;
}

// One second from (0, 0, 0) up to (0, 4, 0).
std::vector<uint8_t> RiseTrack() {
    AnimTrackWriter t(KEY_LINV);
    // 4800 key ticks are one second, so the height is four times the animation's time: at time 0.5
    // the object is at y = 2. Tests use this to read the time from the object's place.
    t.Key(0, {0, 0, 0}).Key(4800, {0, 4, 0});
    return t.Bytes();
}

// A straight spline from a to b whose times run from t0 to t1.
std::vector<uint8_t> Straight(V_t a, V_t b, float t0, float t1) {
    AnimTrackWriter t(KEY_SPLV);
    // A third of the way from a to b. With the inner control points at one and two thirds the
    // cubic is a straight line run at even speed, so time and place match: from x = 0 to 10 over
    // times 0 to 10, time 2.5 is at x = 2.5. Much of what follows relies on that.
    const V_t d{{(b.x - a.x) / 3, (b.y - a.y) / 3, (b.z - a.z) / 3}};
    t.Key(t0, {a.x, a.y, a.z, a.x, a.y, a.z, a.x + d.x, a.y + d.y, a.z + d.z, 0, 1, 0});
    t.Key(t1, {b.x, b.y, b.z, b.x - d.x, b.y - d.y, b.z - d.z, b.x, b.y, b.z, 0, 1, 0});
    return t.Bytes();
}

// The class's function under its long name as a global, for scripts of the tests to call.
void Global(VM::VMObject* cls, const char* shortName, const char* longName) {
    // A failed ASSERT leaves only this function, not the test that called it; the test then goes
    // on without the global and its script calls fail as well.
    ASSERT_NE(cls, nullptr);
    VM::VarType* f = VM::GetTableVar(cls, Cinder::Crc32(shortName));
    ASSERT_NE(f, nullptr);
    VM::SetVar(Cinder::Crc32(longName), f);
}

std::string Xc(const char* name, const char* type, const std::string& rows) {
    // The rows go in as raw markup, unescaped, so a caller can join several strings of them.
    return std::string("<component name=\"") + name + "\" type=\"" + type + "\">" + rows + "</component>";
}

} // namespace

class TraversalTest : public LevelTest {
  protected:
    void SetUp() override {
        LevelTest::SetUp();
        Anim_RegisterDatasetFixups(); // the instances' tracks are converted as the game converts them
        PathMgr::Create();
        for (const char* n : {"ear", "go", "go2", "stop", "d1", "d2", "d", "sw", "grab", "let", "on", "off", "rel",
                              "started", "ended", "end", "free", "splA", "splB", "lift"})
            K(n);
    }
    // The base's teardown runs before the path manager and the physics world go, the reverse of
    // the order they were set up in.
    void TearDown() override {
        LevelTest::TearDown();
        PathMgr::Destroy();
        // Only some tests make a physics world, in their own bodies, so there may be none to
        // destroy.
        if (HavokPhysics::GetWorld()) HavokPhysics::Destroy();
        Dataset_ResetFixTables();
    }
    // Row 3 of the matrix is the position, so [3][1] is the height; the rail shooter's tests read
    // z from [3][2] in the same way.
    static float Y(ComponentContainer* c) { return c->GetCompMtx()->m[3][1]; }
};

// ---- animators ------------------------------------------------------------------------------------------

TEST_F(TraversalTest, TwoAnimatorsShareTheFirstOnesControllerAndEachTurnOnGivesItsOwnDoneMessage) {
    Arch("two", Xc("a1", "animator", R"(<crc32 name="doneMessage" value="d1"/><crc32 name="turnOnMessage" value="go"/>
        <bool name="play" value="1"/><float name="time" value="1"/>)") +
                    Xc("a2", "animator", R"(<crc32 name="doneMessage" value="d2"/>
        <crc32 name="turnOnMessage" value="go2"/><bool name="playTo" value="1"/><float name="time" value="1"/>)"));
    ComponentContainer* c = Place({"lift", "two", {}, RiseTrack()});
    ASSERT_NE(c, nullptr);
    // Fetched by name because the container has two components of the same type.
    auto* a1 = static_cast<AnimatorComponent*>(c->GetComponentByName(int(K("a1"))));
    auto* a2 = static_cast<AnimatorComponent*>(c->GetComponentByName(int(K("a2"))));
    ASSERT_TRUE(a1 && a2);
    EXPECT_NE(a1->GetAnimCtrl(), nullptr);
    EXPECT_EQ(a2->GetAnimCtrl(), nullptr);
    EXPECT_EQ(a2->GetLinked(), a1);
    // The owner of the controller saves the state of the animation as well, in 20 bytes; the
    // linked one has no controller and saves only 8.
    EXPECT_EQ(a1->PersistenceSize(), 20);
    EXPECT_EQ(a2->PersistenceSize(), 8);

    // the second turned on plays the shared animation and its own done message ends it, once
    Send(c, "go2");
    // The track takes 60 frames; ten more leave room for the frame on which the message is sent.
    Frames(70);
    EXPECT_EQ(Count("ear", "d2"), 1);
    EXPECT_EQ(Count("ear", "d1"), 0);
    EXPECT_NEAR(Y(c), 4, 1e-3) << "the container rides the track";
    EXPECT_FLOAT_EQ(a2->GetTime(), 1);
    Frames(10);
    EXPECT_EQ(Count("ear", "d2"), 1);

    // PlayTo given to the second: the owner's own done message
    a2->PlayTo(0);
    // The track runs back from 1 to 0 within these frames. The call reaches the shared controller
    // through the link, but only turning on by message makes the linked animator's done message
    // the one to send, so d2 stays at 1.
    Frames(70);
    EXPECT_EQ(Count("ear", "d1"), 1);
    EXPECT_EQ(Count("ear", "d2"), 1);
    EXPECT_NEAR(Y(c), 0, 1e-3);
}

TEST_F(TraversalTest, AnAnimatorsPlayModeDecidesWhatTurningOnDoes) {
    struct Case {
        const char* rows;
        // The two times tell the modes apart. After one frame a playing animation is at 1/60 while
        // a jump is already at 0.5; at rest a play has run to the end at 1 while a playTo has
        // stopped at the "time" row's 0.5.
        float afterOneFrame, atRest;
    };
    const Case cases[] = {
        {R"(<bool name="play" value="1"/><bool name="playTo" value="1"/>)", 1.0f / 60, 1.0f}, // play wins
        {R"(<bool name="playTo" value="1"/>)", 1.0f / 60, 0.5f},
        {"", 0.5f, 0.5f}, // neither: a jump
    };
    int i = 0;
    for (const Case& k : cases) {
        const std::string arch = "mode" + std::to_string(i);
        Arch(arch.c_str(), Xc("a", "animator", std::string(R"(<crc32 name="turnOnMessage" value="go"/>
            <float name="time" value="0.5"/>)") + k.rows));
        // The number is raised only here, after the archetype's name has used it, so both names of
        // a case carry the same number and no two cases share one.
        const std::string name = "m" + std::to_string(i++);
        ComponentContainer* c = Place({name.c_str(), arch.c_str(), {}, RiseTrack()});
        ASSERT_NE(c, nullptr);
        auto* a = Get<AnimatorComponent>(c);
        Send(c, "go");
        Frames(1);
        EXPECT_NEAR(a->GetTime(), k.afterOneFrame, 1e-3) << k.rows;
        // Longer than the whole track of 60 frames, so even the case that plays to the end has
        // stopped.
        Frames(90);
        EXPECT_NEAR(a->GetTime(), k.atRest, 1e-3) << k.rows;
    }
}

TEST_F(TraversalTest, PlayZeroLoopsWithoutADoneMessageAndPlayOneSendsItOnce) {
    Arch("one", Xc("a", "animator", R"(<crc32 name="doneMessage" value="d"/>)"));
    ComponentContainer* c = Place({"once", "one", {}, RiseTrack()});
    auto* a = Get<AnimatorComponent>(c);
    a->Play(0);
    // More than three runs of the one-second track, so a done message sent at the end of a run
    // would have been heard by now.
    Frames(200);
    EXPECT_EQ(Count("ear", "d"), 0);
    EXPECT_TRUE(a->IsPlaying());
    a->Play(1);
    Frames(200);
    EXPECT_EQ(Count("ear", "d"), 1);
    // a done message of 0 is never sent
    Arch("mute", Xc("a", "animator", ""));
    ComponentContainer* m = Place({"mute", "mute", {}, RiseTrack()});
    Get<AnimatorComponent>(m)->Play(1);
    Frames(80);
    // The log still holds the one "d" of the first animator, so a count of 1 means that the mute
    // one added none.
    EXPECT_TRUE(Heard("ear").empty() || Count("ear", "d") == 1);
}

TEST_F(TraversalTest, AnAnimatorWithoutAnimationKeepsEightBytesAndAnswersTimeZero) {
    // Asked to start on and play at once, so the reset too goes through the start without a
    // controller.
    Arch("still", Xc("a", "animator", R"(<int name="startOn" value="1"/><bool name="play" value="1"/>)"));
    ComponentContainer* c = Place({"still", "still"});
    auto* a = Get<AnimatorComponent>(c);
    EXPECT_EQ(a->GetAnimCtrl(), nullptr);
    EXPECT_EQ(a->PersistenceSize(), 8);
    a->Play(1);
    Frames(2);
    EXPECT_EQ(a->GetTime(), 0);
    EXPECT_EQ(a->GetPositionTrack(), nullptr);
    // the script's gettime: 0 for it, nil for what is no animator
    Global(a->GetKestrelClass(), "gettime", "animator_gettime");
    // The operands of call are the register of the function, the register of the first argument,
    // the number of arguments, and the register for the result, or -1 to drop it. Here r3 holds
    // the one argument, and r2 is returned.
    Load(".function gt 1\n getg r1, animator_gettime\n move r3, r0\n call r1, 3, 1, r2\n retv r2\n.end\n");
    VM::VarType self;
    VM::SetTable(&self, a->GetKestrelTable());
    const VM::VarType t = Call("gt", {self});
    ASSERT_EQ(t.type, VM::TYPE_NUMBER);
    EXPECT_EQ(t.Number(), 0);
    // A number in place of the component's table must be turned away with nil and not taken for an
    // object.
    EXPECT_EQ(Call("gt", {Num(3)}).type, VM::TYPE_NIL);
}

TEST_F(TraversalTest, AResetWithoutStartOnLeavesTheAnimationStoppedAtItsStartAndARecordRestoresIt) {
    Arch("saved", Xc("a", "animator", R"(<crc32 name="doneMessage" value="d"/>)"));
    ComponentContainer* c = Place({"saved", "saved", {}, RiseTrack()});
    auto* a = Get<AnimatorComponent>(c);
    a->PlayTo(0.5f);
    // 15 frames bring the animation to 0.25, half way to its target, so the record holds a play
    // under way.
    Frames(15);
    u8 record[20];
    // Save and load return the address just past what they wrote or read, which also checks the
    // size of the record.
    ASSERT_EQ(a->PersistenceSave(record), record + 20);
    a->PersistenceReset();
    Frames(30);
    EXPECT_FLOAT_EQ(a->GetTime(), 0);
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_EQ(a->PersistenceLoad(record), record + 20);
    EXPECT_TRUE(a->IsPlaying());
    // From the restored 0.25 the target is 15 frames away. The done message comes once in total:
    // the reset dropped the first run without sending it, and the loaded run sends it on arrival.
    Frames(40);
    EXPECT_NEAR(a->GetTime(), 0.5f, 1e-3);
    EXPECT_EQ(Count("ear", "d"), 1);
}

// ---- animation control ------------------------------------------------------------------------------------

class AnimationControlTest : public TraversalTest {
  protected:
    // Makes a container whose control and animator sit side by side, so no animatorObject row is
    // needed. The shared rows start the control on and give its messages; the caller adds the
    // notch, wrap or sound rows under test.
    AnimationControlComponent* Lever(const std::string& rows) {
        static int n = 0;
        const std::string arch = "lever" + std::to_string(++n);
        Arch(arch.c_str(), Xc("a", "animator", "") + Xc("ctl", "animationcontrol",
                                                          R"(<int name="startOn" value="1"/>
            <crc32 name="releaseMessage" value="rel"/><crc32 name="endedMessage" value="ended"/>
            <crc32 name="startedMessage" value="started"/>)" + rows));
        ComponentContainer* c = Place({arch.c_str(), arch.c_str(), {}, RiseTrack()});
        auto* ac = Get<AnimationControlComponent>(c);
        ac->UpdateDirInput(0, 0); // finds the animator
        return ac;
    }
    // Pushes for the frames, then releases until the animation stops (or two seconds pass).
    static void PushThenRelease(AnimationControlComponent* ac, float x, int frames) {
        for (int i = 0; i < frames; ++i) {
            ac->UpdateDirInput(x, 0);
            Frames(1);
        }
        // A notched control keeps moving after the release until it reaches a notch, so the
        // release is repeated on every frame until the controller has stopped. With frames = 0
        // nothing is pushed and only this part runs, on whatever motion is already under way.
        for (int i = 0; i < 120 && ac->GetAnimator()->IsPlaying(); ++i) {
            ac->UpdateDirInput(0, 0);
            Frames(1);
            if (ac->GetAnimator()->GetAnimCtrl()->IsStopped()) break;
        }
    }
};

TEST_F(AnimationControlTest, ANotchedControlReleasedComesToRestOnTheNextNotchOfItsWay) {
    // Four notches on a one-second track lie at 0.25, 0.5, 0.75 and 1. Nineteen frames at full
    // push reach about 0.317, past the first notch, so the release carries on to 0.5 and does not
    // fall back to 0.25.
    AnimationControlComponent* ac = Lever(R"(<int name="notchCount" value="4"/>)");
    ASSERT_NE(ac->GetAnimator(), nullptr);
    // forwards from 0 to past 0.3: rests at 0.5
    PushThenRelease(ac, 1, 19);
    EXPECT_NEAR(ac->GetAnimator()->GetTime(), 0.5f, 1.0f / 60);
    // backwards from 0.3: rests at 0.25
    ac->GetAnimator()->SetTime(0.3f);
    // Lets the jump to 0.3 take effect before the push. One frame backwards then gives about
    // 0.283, and the next notch on that way is 0.25.
    Frames(1);
    PushThenRelease(ac, -1, 1);
    EXPECT_NEAR(ac->GetAnimator()->GetTime(), 0.25f, 1.0f / 60);
    // Together with the check above: the control may pass the notch by up to a frame's step but
    // must not stop short of it.
    EXPECT_LE(ac->GetAnimator()->GetTime(), 0.25f + 1e-4f);
}

TEST_F(AnimationControlTest, WrappingBackwardsAtTheStartJumpsToTheEndAndRestsOnTheNotchBelowIt) {
    AnimationControlComponent* ac = Lever(R"(<int name="notchCount" value="4"/><int name="wrapAround" value="1"/>)");
    // At time 0 there is no way back, so the input itself jumps to the end; no frame has passed
    // when the time is read.
    ac->UpdateDirInput(-1, 0);
    EXPECT_FLOAT_EQ(ac->GetAnimator()->GetTime(), 1.0f);
    // The end is itself a notch. One frame of the backward motion leaves it, to about 0.983, so
    // that the release below, which pushes no further, goes on to 0.75.
    Frames(1);
    PushThenRelease(ac, -1, 0);
    EXPECT_NEAR(ac->GetAnimator()->GetTime(), 0.75f, 1.0f / 60);
}

TEST_F(AnimationControlTest, AContinuousControlStopsOnTheFirstReleasedFrameAndAnUpwardNudgeOnlySounds) {
    // Without a notchCount row the control is continuous and stops where it is let go.
    AnimationControlComponent* ac = Lever(R"(<int name="moveSound" value="5"/>)");
    // A push mostly upwards with a small x turns the sound on but leaves the animation where it
    // is.
    ac->UpdateDirInput(0.05f, 0.5f);
    Frames(5);
    EXPECT_TRUE(ac->IsSoundOn());
    EXPECT_FLOAT_EQ(ac->GetAnimator()->GetTime(), 0);
    ac->UpdateDirInput(0.5f, 0);
    Frames(10);
    const float moved = ac->GetAnimator()->GetTime();
    // Ten frames at half rate are 10 * 0.5 / 60, about 0.083; the tolerance is a little more than
    // one such step.
    EXPECT_NEAR(moved, 10 * 0.5f / 60, 0.01f) << "the rate is the size of x";
    ac->UpdateDirInput(0, 0);
    // The sound ends inside the input call, before a frame has run.
    EXPECT_FALSE(ac->IsSoundOn());
    Frames(10);
    EXPECT_FLOAT_EQ(ac->GetAnimator()->GetTime(), moved);
}

// Each case: what reaches a control after the other object whose animator it steers was deleted.
// Nothing reaches the deleted animator, and a gate made again under the name is steered.
TEST_F(AnimationControlTest, AControlOutlivesTheAnimatorOfAnotherObjectAndTakesUpOneMadeAgain) {
    Arch("gatearch", Xc("a", "animator", ""));
    // The control names its animator's object by key instead of having one beside it, so either of
    // the two can be deleted without the other.
    Arch("remote", Xc("ctl", "animationcontrol", R"(<int name="startOn" value="1"/>
        <crc32 name="turnOnMessage" value="on"/><crc32 name="turnOffMessage" value="off"/>
        <crc32 name="releaseMessage" value="rel"/><crc32 name="endedMessage" value="ended"/>
        <crc32 name="animatorObject" value="gate"/>)"));
    enum Use { TURN_ON, PUSH, LET_GO, RELEASE, TURN_OFF, STOP_INTERACTION };
    // Each round places both objects afresh under the same names, which is why both are destroyed
    // at its end.
    for (Use use : {TURN_ON, PUSH, LET_GO, RELEASE, TURN_OFF, STOP_INTERACTION}) {
        SCOPED_TRACE(use);
        ComponentContainer* gate = Place({"gate", "gatearch", {}, RiseTrack()});
        ComponentContainer* lever = Place({"lever", "remote"});
        auto* ac = Get<AnimationControlComponent>(lever);
        ac->UpdateDirInput(0, 0);
        ASSERT_EQ(ac->GetAnimator(), Get<AnimatorComponent>(gate));
        // There is no Player at this address: the control may keep and compare the pointer, but
        // reading through it would crash.
        auto* player = reinterpret_cast<Player*>(0x1000);
        ac->StartInteraction(player);
        ac->UpdateDirInput(1, 0);
        // The gate is being driven when it is deleted, so the control holds both an animator and a
        // motion in progress.
        Frames(2);
        ComponentContainerMgr::DestroyContainer(gate);
        switch (use) {
        case TURN_ON: Send(lever, "on"); break;
        case PUSH: ac->UpdateDirInput(-1, 0); break;
        case LET_GO: ac->UpdateDirInput(0, 0); break;
        case RELEASE: Send(lever, "rel"); break;
        case TURN_OFF: Send(lever, "off"); break;
        case STOP_INTERACTION: ac->StopInteraction(player); break;
        }
        Frames(2);
        // The control has to notice the loss whichever way it is used next, and must not still
        // answer with the old pointer.
        EXPECT_EQ(ac->GetAnimator(), nullptr);
        ComponentContainer* again = Place({"gate", "gatearch", {}, RiseTrack()});
        ac->UpdateDirInput(1, 0); // the first input finds it
        // Ten frames at full rate give about 0.167, well over the 0.1 asked for below, while a
        // gate that is not steered would stay at 0.
        for (int i = 0; i < 10; ++i) {
            ac->UpdateDirInput(1, 0);
            Frames(1);
        }
        EXPECT_GT(Get<AnimatorComponent>(again)->GetTime(), 0.1f) << "the new gate is steered";
        // The gate goes before the player lets go, so the final StopInteraction also runs with the
        // animator deleted, in every round.
        ComponentContainerMgr::DestroyContainer(again);
        ac->StopInteraction(player); // the stand-in player lets go before the lever goes, as a player leaving does
        ComponentContainerMgr::DestroyContainer(lever);
    }
}

TEST_F(AnimationControlTest, ReleaseEndsAnInteractionOrNoneAndAnotherPlayersStopOnlyStopsTheSound) {
    AnimationControlComponent* ac = Lever(R"(<int name="moveSound" value="5"/>)");
    ComponentContainer* c = ac->GetContainer();
    Send(c, "rel");
    EXPECT_EQ(Count("ear", "ended"), 1) << "sent also without an interaction";
    // Two addresses that only need to differ; the control tells the players apart by comparing
    // them.
    auto* p1 = reinterpret_cast<Player*>(0x1000);
    auto* p2 = reinterpret_cast<Player*>(0x2000);
    ac->StartInteraction(p1);
    EXPECT_EQ(Count("ear", "started"), 1);
    ac->UpdateDirInput(1, 0);
    // The sound stops whoever asks, but only the player holding the control can end the
    // interaction, so the use count and the holder stay as they were.
    ac->StopInteraction(p2);
    EXPECT_FALSE(ac->IsSoundOn());
    EXPECT_EQ(ac->mnInUse, 1);
    EXPECT_EQ(ac->mpPlayer, p1);
    ac->StopInteraction(p1);
    EXPECT_EQ(ac->mnInUse, 0);
    // One from the release at the start and one from p1's stop; p2's stop sent none.
    EXPECT_EQ(Count("ear", "ended"), 2);
    u8 record[12];
    ASSERT_EQ(ac->PersistenceSave(record), record + 12);
    // Saved words are big-endian on every host, so tests read them with ReadBE32 and not through a
    // cast.
    EXPECT_EQ(ReadBE32(record), 0x10000u) << "on, not interacting";
}

// ---- paths and spline paths -------------------------------------------------------------------------------

TEST_F(TraversalTest, APathAnswersItsPointTestOnlyEnabledAndNearItsCurve) {
    Arch("path", Xc("p", "path", R"(<crc32 name="onMessage" value="on"/><crc32 name="offMessage" value="off"/>
        <crc32 name="type" value="ledge"/><float name="testRadius" value="0.5"/>)"));
    // The curve runs from 0 to 10 in the object's own space and the object stands at x = 10, so in
    // the world it spans 10 to 20.
    ComponentContainer* c = Place({"path1", "path", {{10, 0, 0}}, {}, Straight({{0, 0, 0}}, {{10, 0, 0}}, 0, 10)});
    auto* p = Get<PathComponent>(c);
    float t = 0, d = 0, a = 0, b = 0;
    // The near point is 0.2 from the curve, inside the radius of 0.5, and above its middle at time
    // 5; the far one is 5 away.
    const V_t near{{15, 0.2f, 0}}, far{{15, 5, 0}};
    EXPECT_FALSE(p->TestPoint(&near, &t, &d, &a, &b)) << "disabled";
    Send(c, "on");
    EXPECT_TRUE(p->TestPoint(&near, &t, &d, &a, &b));
    EXPECT_NEAR(t, 5, 1e-3);
    EXPECT_GT(d, 0);
    EXPECT_FALSE(p->TestPoint(&far, &t, &d, &a, &b));
    // Here the distance comes before the time, the other way round from TestPoint. Both are
    // floats, so a swap would compile. The path is found as a ledge because of its "type" row.
    EXPECT_EQ(PathMgr::ISect(&near, &d, &t, &a, &b, int(PathISectInterface::kLedge)), p);
    // Both ends count as out of range: -1 at the first time, 1 at the last, and 0 only strictly
    // between them.
    EXPECT_EQ(p->RangeCheck(0), -1);
    EXPECT_EQ(p->RangeCheck(10), 1);
    EXPECT_EQ(p->RangeCheck(5), 0);
    V_t at{};
    p->GetPosVec(2.5f, &at, 0);
    // The answer is in world space: the object's x of 10 plus 2.5 along the curve.
    EXPECT_NEAR(at.x, 12.5f, 1e-3);
    EXPECT_NEAR(p->GetPosTime(&near), 5, 1e-3);
    u8 rec[4];
    p->PersistenceSave(rec);
    EXPECT_EQ(ReadBE32(rec), 4u);
    Send(c, "off");
    EXPECT_FALSE(p->TestPoint(&near, &t, &d, &a, &b));
}

TEST_F(TraversalTest, EqualSwitchKeysEnableAPathAndDisableASplinePath) {
    Arch("pathsw", Xc("p", "path", R"(<crc32 name="onMessage" value="sw"/><crc32 name="offMessage" value="sw"/>)"));
    Arch("splsw", Xc("s", "splinepath", R"(<int name="startEnabled" value="1"/>
        <crc32 name="enableMessage" value="sw"/><crc32 name="disableMessage" value="sw"/>)"));
    ComponentContainer* pc = Place({"pathsw", "pathsw", {}, {}, Straight({{0, 0, 0}}, {{1, 0, 0}}, 0, 1)});
    ComponentContainer* sc = Place({"splsw", "splsw", {}, {}, Straight({{0, 0, 0}}, {{1, 0, 0}}, 0, 1)});
    // Each starts in the state opposite to the one expected, the path disabled and the spline path
    // enabled, so the result shows that the message was acted on and which of its two equal keys
    // decided.
    Send(pc, "sw");
    Send(sc, "sw");
    EXPECT_TRUE(Get<PathComponent>(pc)->IsEnabled());
    EXPECT_FALSE(Get<SplinePathComponent>(sc)->IsEnabled());
}

// The debug drawing of a list of spline paths: one line strip of 16 points each, from the first key time to the
// last in equal steps, violet when enabled and red when not; a container without a spline path draws nothing.
TEST_F(TraversalTest, ASplinePathsConnectionsAreDrawnAsLineStripsInTheirStatesColour) {
    std::string err;
    ASSERT_TRUE(Surface_OpenHeadless(&err)) << err;
    // The graphics state belongs to the process, so it is set up only if no earlier test has done
    // it.
    if (!wiiglIsInitialized()) {
        VIHost_SetManualRetrace(false);
        GLTextureMgr::Create();
        wiiglInit();
    }
    ASSERT_TRUE(wiiglIsInitialized());
    Arch("splon", Xc("s", "splinepath", R"(<int name="startEnabled" value="1"/>)"));
    Arch("sploff", Xc("s", "splinepath", R"(<int name="startEnabled" value="0"/>)"));
    Arch("bare", "");
    ComponentContainer* a = Place({"splA", "splon", {}, {}, Straight({{0, 0, 0}}, {{15, 0, 0}}, 0, 15)});
    ComponentContainer* b = Place({"splB", "sploff", {{0, 1, 0}}, {}, Straight({{0, 0, 0}}, {{15, 0, 0}}, 0, 15)});
    ASSERT_NE(Place({"lift", "bare"}), nullptr);
    ASSERT_TRUE(a && b);
    // The list as it lies in memory: a count, then that many keys. The middle key names a
    // container without a spline path, between two that have one, so skipping it must not end the
    // drawing.
    u32 words[4] = {3, K("splA"), K("lift"), K("splB")};

    // The vertices are read back from the buffer at these positions. If the drawing moved on to
    // another vertex set the positions would point into the wrong buffer, hence the check that the
    // set is the same.
    const u16 set = __gl.vertexSet, start = __gl.writePosition;
    const u32 draws = GXHost_GetStats().draws;
    Get<SplinePathComponent>(a)->PrintConnections(reinterpret_cast<const ComponentListHeader*>(words));
    ASSERT_EQ(__gl.vertexSet, set) << "the vertex set did not wrap";
    ASSERT_EQ(int(__gl.writePosition) - int(start), 32) << "16 points for each of the two spline paths";
    EXPECT_EQ(GXHost_GetStats().draws - draws, 2u) << "a strip each";
    EXPECT_EQ(__gl.primitive, u32(GX_LINESTRIP));
    const GLVertexBufferSet& vs = __gl.vertexSets[set];
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s ? "disabled" : "enabled");
        // The strips follow each other in the order of the list, so the second begins 16 points
        // on. Its object stands at y = 1, which makes the height equal to s.
        const int v0 = start + 16 * s;
        const float y = float(s);
        // 16 points make 15 steps over the times 0 to 15, so point k lies at x = k. The first, one
        // inside and the last are looked at.
        for (int k : {0, 5, 15}) {
            EXPECT_NEAR(vs.positions[(v0 + k) * 3], float(k), 1e-3f) << "15 equal steps of time, point " << k;
            EXPECT_NEAR(vs.positions[(v0 + k) * 3 + 1], y, 1e-3f);
        }
        const u8* c = &vs.colors[v0 * 4];
        if (s == 0) {
            EXPECT_NEAR(c[0], 191, 1);
            EXPECT_NEAR(c[1], 76, 1);
            EXPECT_NEAR(c[2], 191, 1);
        } else {
            EXPECT_EQ(c[0], 255);
            EXPECT_EQ(c[1], 0);
            EXPECT_EQ(c[2], 0);
        }
        EXPECT_EQ(c[3], 255);
    }
}

TEST_F(TraversalTest, ASplinePathOffersItsGrabEndsAndTheNearestSplineBelowAPoint) {
    // Only the end of this one may be grabbed, and its endLinks row names the second spline path.
    Arch("splineA", Xc("s", "splinepath", R"(<int name="startEnabled" value="1"/><int name="endGrab" value="1"/>
        <list name="endLinks"><item value="splB"/></list>)"));
    Arch("splineB", Xc("s", "splinepath", R"(<int name="startEnabled" value="1"/>)"));
    ComponentContainer* ca = Place({"splA", "splineA", {}, {}, Straight({{0, 0, 0}}, {{10, 0, 0}}, 0, 10)});
    ComponentContainer* cb = Place({"splB", "splineB", {{0, -1, 0}}, {}, Straight({{0, 0, 0}}, {{10, 0, 0}}, 0, 10)});
    auto* a = Get<SplinePathComponent>(ca);
    auto* b = Get<SplinePathComponent>(cb);
    V_t pos{}, dir{};
    // 0.1 over the curve: no grab at all
    EXPECT_EQ(a->TestLedgeGrab(V_t{{9.5f, 0.1f, 0}}, pos, dir, 5, 0), nullptr);
    // exactly the radius from the end: a grab, facing along the curve
    EXPECT_EQ(a->TestLedgeGrab(V_t{{10, 1, 0}}, pos, dir, 1, 0), a);
    EXPECT_NEAR(pos.x, 10, 1e-4);
    EXPECT_NEAR(dir.x, 1, 1e-4);
    // The radius is inclusive: a distance of exactly 1 is a grab, 1.01 is not.
    EXPECT_EQ(a->TestLedgeGrab(V_t{{10, 1.01f, 0}}, pos, dir, 1, 0), nullptr);

    // 0.3 below A and 0.7 above B: looking down only B counts, by distance A
    const V_t p{{5, -0.3f, 0}};
    // The cursor and the time are carried from call to call, so they are set back to 0 before the
    // second search.
    unsigned short cursor = 0;
    float t = 0;
    // The last argument limits the search to what lies below the point. A is the nearer one, 0.3
    // away against 0.7, but it is above.
    EXPECT_EQ(a->FindNearestSpline(&p, cursor, &t, &pos, 1), b);
    EXPECT_NEAR(pos.y, -1, 1e-3);
    cursor = 0, t = 0;
    EXPECT_EQ(a->FindNearestSpline(&p, cursor, &t, &pos, 0), a);
    EXPECT_NEAR(t, 5, 1e-3);
    // the position on the curve and its percentage
    V_t q{{3, 2, 0}};
    // The point is changed in place: it goes in at y = 2 and comes out on the curve, while the
    // time is returned.
    EXPECT_NEAR(a->GetSplinePosition(&q, cursor), 3, 1e-3);
    EXPECT_NEAR(q.y, 0, 1e-4);
    // Time 5 of 10 is given as a fraction, 0.5, not as 50.
    EXPECT_FLOAT_EQ(a->GetCurPercentage(5), 0.5f);
}

// ---- ledges ------------------------------------------------------------------------------------------------

TEST_F(TraversalTest, ALedgeOfPackedKeysTakesItsTimesFromTheKeysSteps) {
    AnimTrackWriter w(KEY_LINQ14);
    // A packed key stores its time as a count of steps of 160 ticks: 2 becomes 320 and 50 becomes
    // 8000.
    w.KeyQ14(2, Q_t{0, 0, 0, 1}).KeyQ14(50, Q_t{0, 0, 0, 1});
    std::vector<uint8_t> bytes = w.Bytes();
    // The fix works on the bytes in place and has to come before the ledge reads the track; it
    // returns 0 when it fails.
    ASSERT_GT(AnimTrack_Fix(bytes.data(), u32(bytes.size()), "ledge"), 0u);
    LedgeParams params{};
    LedgeComponent ledge(0, nullptr, &params);
    // The ledge is given the address inside bytes, which is declared first and so outlives it.
    ledge.SetPath(reinterpret_cast<const AnimTrack*>(bytes.data()));
    EXPECT_FLOAT_EQ(ledge.GetStart(), 320);
    EXPECT_FLOAT_EQ(ledge.GetStop(), 8000);
    EXPECT_EQ(ledge.RangeCheck(8000), 1);
    EXPECT_EQ(ledge.RangeCheck(320), -1);
    EXPECT_EQ(ledge.RangeCheck(1000), 0);
}

TEST_F(TraversalTest, APlacedLedgeIsFoundByThePathManagerGrabbedOnceAndStaysOffThroughASave) {
    Arch("ledge", Xc("l", "ledge", R"(<int name="isactive" value="1"/><crc32 name="grabmessage" value="grab"/>
        <crc32 name="releasemessage" value="let"/><crc32 name="destroymessage" value="off"/>
        <float name="grabradius" value="0.5"/>)"));
    ComponentContainer* c = Place({"ledge1", "ledge", {{0, 2, 0}}, {}, Straight({{0, 0, 0}}, {{4, 0, 0}}, 0, 4)});
    auto* l = Get<LedgeComponent>(c);
    ASSERT_NE(l->GetPath(), nullptr);
    // 0.2 above the ledge, inside the grab radius of 0.5, and one unit along it, so the time found
    // is 1.
    const V_t probe{{1, 2.2f, 0}};
    float d = 0, t = 0, a = 0, b = 0;
    EXPECT_EQ(PathMgr::ISect(&probe, &d, &t, &a, &b, int(PathISectInterface::kLedge)), l);
    EXPECT_NEAR(t, 1, 1e-3);
    V_t at{};
    l->GetPosVec(t, &at, 0);
    EXPECT_NEAR(at.y, 2, 1e-4);

    PersonSim person;
    l->AddLedgePerson(&person);
    // Adding the same person again must not send the grab message a second time.
    l->AddLedgePerson(&person);
    EXPECT_EQ(Count("ear", "grab"), 1);
    EXPECT_EQ(person.GetLedge(), l);
    l->RemoveLedgePerson(&person);
    EXPECT_EQ(Count("ear", "let"), 1);
    EXPECT_EQ(person.GetLedge(), nullptr);

    Send(c, "off");
    u8 rec[4];
    l->PersistenceSave(rec);
    // The reset turns the ledge on again, as its isactive row says, so it is the load that must
    // put back the saved off state.
    l->PersistenceReset();
    EXPECT_TRUE(l->IsOn());
    l->PersistenceLoad(rec);
    EXPECT_FALSE(l->IsOn());
    // An object that is off stays in the level but is passed over by the manager's search.
    EXPECT_EQ(PathMgr::ISect(&probe, &d, &t, &a, &b, int(PathISectInterface::kLedge)), nullptr);
}

// ---- grapple targets ------------------------------------------------------------------------------------

// A placed object's own records for its grapple target reach the target, whether the instance adds the
// target or changes its archetype's.
TEST_F(TraversalTest, AGrappleTargetTakesItsInstanceRecords) {
    GrappleTargetComponentFactoryForceLink();
    Arch("post", "");
    Arch("hook", Xc("g", "grappletarget", "")); // off, a zip target
    int n = 0;
    for (const char* archetype : {"post", "hook"}) {
        SCOPED_TRACE(archetype);
        ComponentChainWriter chain;
        // The record is matched by the component's name: "post" has no "g", so the target is
        // added, while "hook" has one, whose fields are overridden.
        chain.Component(K("g"), GrappleTargetComponent::kTypeId);
        chain.Word(K("isactive"), 1);
        chain.Float(K("swingradius"), 4.8f);
        chain.Word(K("grappleon"), K("lit"));
        const std::string name = "grapple" + std::to_string(n++);
        // The rotation is spelled out only because the components come after it in Placement.
        ComponentContainer* c = Place({name.c_str(), archetype, {}, {}, {}, {0, 0, 0, 1}, chain.Take()});
        auto* t = Get<GrappleTargetComponent>(c);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetIsActive(), 1);
        // Works in both rounds because the container of the first is destroyed at its end and
        // leaves the list.
        EXPECT_EQ(GrappleTargetComponent::GetTriggeredHead(), t) << "switched on at Init";
        EXPECT_EQ(t->mParams.swingradius, 4.8f) << "a swing target";
        t->SetGrappleOn(1);
        // The log is not cleared between the rounds, so the count rises with n: 1 in the first
        // round, 2 in the second.
        EXPECT_EQ(Count("ear", "lit"), n);
        ComponentContainerMgr::DestroyContainer(c);
    }
}

// ---- ropes ------------------------------------------------------------------------------------------------

class RopeTest : public TraversalTest {
  protected:
    RopeComponent* Rope(const std::string& rows, V_t at = {{0, 10, 0}}) {
        static int n = 0;
        const std::string arch = "rope" + std::to_string(++n);
        Arch(arch.c_str(), Xc("r", "rope", rows));
        return Get<RopeComponent>(Place({arch.c_str(), arch.c_str(), at}));
    }
};

TEST_F(RopeTest, AHangingRopeLaysItsPointsAlongZAndACoiledOneFoldsThemAlongX) {
    // The points are laid with a random offset; a fixed seed makes each run the same.
    eng::srand(7);
    RopeComponent* r = Rope(R"(<int name="numsegments" value="4"/><float name="length" value="2"/>)");
    // A rope has one point more than it has segments.
    ASSERT_EQ(r->NumPoints(), 5);
    for (int i = 0; i < 5; ++i) {
        // Length 2 over 4 segments puts a point every 0.5 along z. The 0.2 is room for the random
        // offset.
        EXPECT_NEAR(r->Points()[i].pos.z, 0.5f * i, 0.2f + 1e-4f);
        EXPECT_NEAR(r->Points()[i].pos.x, 0, 0.2f + 1e-4f);
        EXPECT_NEAR(r->Points()[i].pos.y, 10, 0.2f + 1e-4f);
    }
    RopeComponent* coiled = Rope(R"(<int name="numsegments" value="4"/><float name="length" value="2"/>
        <int name="startcoiled" value="1"/>)");
    for (int i = 0; i < 5; ++i) {
        // The coiled points go back and forth between x = 0 and x = 0.5, odd ones at 0.5, so the
        // whole rope lies within one segment's length.
        EXPECT_NEAR(coiled->Points()[i].pos.x, (i % 2) * 0.5f, 0.4f + 1e-4f);
        EXPECT_NEAR(coiled->Points()[i].pos.z, 0, 0.4f + 1e-4f);
    }
    V_t p{};
    // A position past the end of the rope is held to the last point.
    r->GetPositionOnRope(&p, 7);
    EXPECT_EQ(p.z, r->Points()[4].pos.z);
    EXPECT_EQ(p.x, r->Points()[4].pos.x);
}

TEST_F(RopeTest, ARopeHeldAtBothEndsSagsAndAFreedStartFallsOntoTheGroundBelowIt) {
    HavokPhysics::Create(5000, -9.8f);
    // ground: a fixed box whose top is at y = 0
    hkpBoxShape* box = new hkpBoxShape(hkVector4(20, 1, 20));
    // The box takes half extents, so with a half height of 1 its centre goes to y = -1.
    const V_t groundAt{{0, -1, 0}};
    const Q_t none{0, 0, 0, 1};
    hkpRigidBody* ground =
        HavokPhysics::CreateRigidBody(box, &groundAt, &none, 1, hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
    // The body holds its own reference to the shape, so the one from new is given back here; the
    // same goes for the body once the world has it.
    box->removeReference();
    HavokPhysics::GetWorld()->addEntity(ground);
    ground->removeReference();
    HavokPhysics::Update(1.0f / 60);

    // Eight segments over a length of 4 put the points 0.5 apart, from z = 0 to z = 4. No
    // islooseend row is given, so both ends are held.
    RopeComponent* r = Rope(R"(<int name="isactive" value="1"/><int name="numsegments" value="8"/>
        <float name="length" value="4"/><crc32 name="freestartmessage" value="free"/>)",
                            V_t{{0, 2, 0}});
    r->PersistenceReset();
    EXPECT_EQ(r->Links(), nullptr) << "no property: the rope's own steps";
    // The physics world is not stepped here: this kind of rope moves by its own steps within the
    // frames.
    Frames(120);
    EXPECT_LT(r->Points()[4].pos.y, 2 - 0.05f) << "the middle sags";
    EXPECT_NEAR(r->Points()[0].pos.y, 2, 1e-4);
    EXPECT_NEAR(r->Points()[8].pos.z, 4, 1e-4);
    Send(r->GetContainer(), "free");
    Send(r->GetContainer(), "free");
    // The ground is looked for once, when the end is freed, and kept from then on.
    EXPECT_EQ(r->RaysCast(), 1) << "a second free message casts no second ray";
    EXPECT_TRUE(r->IsGroundOn());
    Frames(300);
    EXPECT_NEAR(r->Points()[0].pos.y, 0, 0.05f) << "the free end rests on the ground";
    EXPECT_NEAR(r->Points()[8].pos.z, 4, 1e-4) << "the other end is still held";
}

TEST_F(RopeTest, ARecordWithBothEndsFreeSwitchesTheRopeOffAndBadSizesMakeNoRope) {
    RopeComponent* r = Rope(R"(<int name="isactive" value="1"/><int name="numsegments" value="2"/>
        <float name="length" value="1"/>)");
    r->PersistenceReset();
    EXPECT_TRUE(r->IsActive());
    // The first byte is the active flag and the next two say that the ends are free. The record
    // asks for an active rope held nowhere, and the free ends decide: it is off, and is saved as
    // off.
    u8 rec[20] = {1, 1, 1, 0};
    EXPECT_EQ(r->PersistenceLoad(rec), rec + 20);
    EXPECT_FALSE(r->IsActive());
    u8 saved[20];
    r->PersistenceSave(saved);
    EXPECT_EQ(saved[0], 0);

    ReportCapture reports;
    RopeComponent* none = Rope(R"(<int name="isactive" value="1"/><int name="numsegments" value="0"/>
        <float name="length" value="1"/>)");
    EXPECT_EQ(none->NumPoints(), 0);
    EXPECT_NE(gReports.find("segments"), std::string::npos);
    // Resetting and stepping a rope without points must do nothing, as there is no segment length
    // to work with.
    none->PersistenceReset();
    Frames(2); // nothing to step or divide
    // A value the rope could not give by chance, so that finding it again shows the point was left
    // untouched.
    V_t p{{9, 9, 9}};
    none->GetPositionOnRope(&p, 0.5f);
    EXPECT_EQ(p.x, 9);
}

TEST_F(RopeTest, ARopeWithAPropertyHangsAsBodiesThatAPushSwings) {
    HavokPhysics::Create(5000, -9.8f);
    // The physicalproperty beside the rope is what makes it a chain of bodies instead of a rope
    // with its own steps.
    Arch("heavyrope", Xc("w", "physicalproperty", R"(<float name="mass" value="0.4"/>
        <float name="gravityFactor" value="1"/>)") +
                          Xc("r", "rope", R"(<int name="isactive" value="1"/><int name="numsegments" value="6"/>
        <float name="length" value="3"/><int name="islooseend" value="1"/>)"));
    // turned so that its z axis points down
    ComponentContainer* c = Place({"heavyrope", "heavyrope", {{0, 5, 0}}, {}, {}, {-0.70710678f, 0, 0, 0.70710678f}});
    auto* r = Get<RopeComponent>(c);
    ASSERT_NE(r->Links(), nullptr);
    r->PersistenceReset();
    // The bodies move only when the world is stepped, which the test does itself, before each
    // frame.
    for (int i = 0; i < 60; ++i) {
        HavokPhysics::Update(1.0f / 60);
        Frames(1);
    }
    EXPECT_NEAR(r->Points()[0].pos.y, 5, 0.05f) << "held at its anchor";
    // The rope is 3 long, so hanging straight its end is at y = 2; the bound of 2.5 leaves room
    // for some swing.
    EXPECT_LT(r->Points()[6].pos.y, 5 - 2.5f) << "hanging down";
    const float x0 = r->Points()[6].pos.x;
    // a ball on the player's layer (a rope's bodies do not meet plain dynamic ones) thrown at the
    // hanging end along +x
    hkpSphereShape* ball = new hkpSphereShape(0.3f);
    // At the height of the loose end and 2 units to the side: at a speed of 12 it arrives in well
    // under a quarter of a second.
    const V_t from{{-2, r->Points()[6].pos.y, r->Points()[6].pos.z}};
    const Q_t none{0, 0, 0, 1};
    hkpRigidBody* b = HavokPhysics::CreateRigidBody(ball, &from, &none, LAYER_PLAYER, hkpMotion::MOTION_SPHERE_INERTIA,
                                                   nullptr, nullptr, nullptr);
    ball->removeReference();
    b->setLinearVelocity(hkVector4(12, 0, 0));
    HavokPhysics::GetWorld()->addEntity(b);
    b->removeReference();
    float most = x0;
    for (int i = 0; i < 60; ++i) {
        HavokPhysics::Update(1.0f / 60);
        Frames(1);
        // The rope swings back again, so the farthest place reached within the second is kept, not
        // the last one.
        most = std::fmax(most, r->Points()[6].pos.x);
    }
    EXPECT_GT(most, x0 + 0.3f) << "the rope swings away from the blow";
}

// A held end that was freed is held again by a reset, and by loading a record made while it was
// held: the bodies come back to the holder, and the drawn rope keeps its length.
TEST_F(RopeTest, AResetOrAnEarlierRecordHoldsAFreedEndAgain) {
    HavokPhysics::Create(5000, -9.8f);
    Arch("heavyrope", Xc("w", "physicalproperty", R"(<float name="mass" value="0.4"/>
        <float name="gravityFactor" value="1"/>)") +
                          Xc("r", "rope", R"(<int name="isactive" value="1"/><int name="numsegments" value="6"/>
        <float name="length" value="3"/><int name="islooseend" value="1"/>
        <crc32 name="freestartmessage" value="free"/>)"));
    ComponentContainer* c = Place({"heavyrope", "heavyrope", {{0, 5, 0}}, {}, {}, {-0.70710678f, 0, 0, 0.70710678f}});
    auto* r = Get<RopeComponent>(c);
    ASSERT_NE(r->Links(), nullptr);
    r->PersistenceReset();
    const auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            HavokPhysics::Update(1.0f / 60);
            Frames(1);
        }
    };
    // The second round starts from the rope the first one put back, so each way is tried on a rope
    // that has fallen before.
    for (const bool load : {false, true}) {
        SCOPED_TRACE(load ? "loaded" : "reset");
        run(30);
        EXPECT_NEAR(r->Points()[0].pos.y, 5, 0.05f) << "held";
        alignas(8) u8 record[64] = {};
        // Saved before the end is freed, so loading it later must bring back the hold.
        r->PersistenceSave(record);
        Send(c, "free");
        run(60);
        // With islooseend set and the held end freed nothing holds the rope, and this world has no
        // ground, so all of it falls.
        ASSERT_LT(r->Points()[0].pos.y, 0) << "fell";
        if (load)
            r->PersistenceLoad(record);
        else
            r->PersistenceReset();
        run(60);
        const V_t& p0 = r->Points()[0].pos;
        const V_t& p1 = r->Points()[1].pos;
        const float first = std::sqrt((p1.x - p0.x) * (p1.x - p0.x) + (p1.y - p0.y) * (p1.y - p0.y) +
                                      (p1.z - p0.z) * (p1.z - p0.z));
        EXPECT_NEAR(p0.y, 5, 0.05f) << "held again";
        // A segment is 3 / 6 = 0.5 long. Had only the drawn point gone back to y = 5 while the
        // bodies stayed below 0, this distance would be over 5.
        EXPECT_LT(first, 0.75f) << "the first segment is about its half unit";
        EXPECT_LT(r->Points()[6].pos.y, 5 - 2.5f) << "hanging down from the holder";
    }
}

// ---- the rail shooter -------------------------------------------------------------------------------------

class RailShooterTest : public TraversalTest {
  protected:
    void SetUp() override {
        TraversalTest::SetUp();
        // Part of the rail shooter's state, such as the player's offset, is static and would carry
        // over from one test to the next, so it is reset before and after each.
        RailShooterComponent::ResetShared();
        Arch("rail", Xc("r", "railshooter", R"(<crc32 name="endmessage" value="end"/>
            <float name="basespeed" value="10"/><float name="minspeed" value="5"/><float name="maxspeed" value="20"/>
            <float name="boostspeed" value="40"/><float name="boosttime" value="1"/><float name="boostcost" value="0.5"/>
            <float name="planespeed" value="2"/><float name="planewidth" value="1"/><float name="planeheight" value="0.5"/>
            <crc32 name="onMessage" value="on"/><crc32 name="stopMessage" value="off"/>)"));
        // Times 0 to 100 over 100 units along z make time and distance the same number; at the
        // base speed of 10 the rail covers ten units a second.
        mpC = Place({"rail1", "rail", {}, {}, Straight({{0, 0, 0}}, {{0, 0, 100}}, 0, 100)});
        mpR = Get<RailShooterComponent>(mpC);
        Send(mpC, "on");
    }
    void TearDown() override {
        RailShooterComponent::ResetShared();
        TraversalTest::TearDown();
    }
    RailShooterInput Stick(float vel, float angle) { return RailShooterInput{vel, angle, false, false}; }
    ComponentContainer* mpC = nullptr;
    RailShooterComponent* mpR = nullptr;
};

// Each case: the held object deleted whatever its lock (a data unload does that) while the rail runs.
TEST_F(RailShooterTest, AVehicleOrFollowerDeletedWhileHeldIsLetGoAndTheOtherStillMoves) {
    Arch("car", "");
    Arch("rail2", Xc("r", "railshooter", R"(<crc32 name="vehicleobject" value="car1"/>
        <crc32 name="followerobject" value="eye1"/><float name="basespeed" value="10"/>
        <float name="minspeed" value="5"/><float name="maxspeed" value="20"/>
        <crc32 name="onMessage" value="go2"/><crc32 name="stopMessage" value="stop"/>)"));
    for (bool vehicleGoes : {true, false}) {
        SCOPED_TRACE(vehicleGoes);
        // Made under the keys that the rail's vehicleobject and followerobject rows name, which is
        // how the rail finds them.
        ComponentContainer* car = Make("car", int(K("car1")));
        ComponentContainer* eye = Make("car", int(K("eye1")));
        ComponentContainer* c = Place({"rail2", "rail2", {}, {}, Straight({{0, 0, 0}}, {{0, 0, 100}}, 0, 100)});
        auto* r = Get<RailShooterComponent>(c);
        Send(c, "go2");
        const RailShooterInput in = Stick(0, 0);
        r->UpdateWith(1.0f / 60, &in, nullptr);
        ComponentContainer* stays = vehicleGoes ? eye : car;
        // Read while the rail runs, so it includes the lock the rail holds.
        const int locks = stays->GetLockCount();
        ComponentContainerMgr::DestroyContainer(vehicleGoes ? car : eye);
        // a new object made at once (often where the deleted one was) is nothing of the rail's
        ComponentContainer* other = Make("car", int(K("other")));
        const int otherLocks = other->GetLockCount();
        // Half a second at speed 10 is about 5 units, well over the 1 asked for below.
        for (int i = 0; i < 30; ++i)
            r->UpdateWith(1.0f / 60, &in, nullptr);
        EXPECT_GT(stays->GetLocalMtx()->m[3][2], 1.0f) << "the one left rides along";
        EXPECT_EQ(other->GetLocalMtx()->m[3][2], 0.0f) << "the new object stays put";
        Send(c, "stop");
        EXPECT_EQ(stays->GetLockCount(), locks - 1) << "its lock given back";
        EXPECT_EQ(other->GetLockCount(), otherLocks) << "no lock taken from the new object";
        // The next round makes objects under the same keys, so none of these may stay.
        ComponentContainerMgr::DestroyContainer(other);
        ComponentContainerMgr::DestroyContainer(stays);
        ComponentContainerMgr::DestroyContainer(c);
    }
}

TEST_F(RailShooterTest, TheStickSetsTheRailSpeedBetweenItsLimitsAndTheOffsetStaysInThePlane) {
    ASSERT_TRUE(mpR->IsActive());
    const float up = 3.14159265f / 2;
    struct Case {
        RailShooterInput in;
        // The stick moves the speed from the base towards a limit in proportion to its tilt: a
        // quarter upwards gives 10 + 0.25 * (20 - 10) = 12.5, while full tilt down gives the
        // minimum of 5.
        float speed;
    } cases[] = {{Stick(0, 0), 10}, {Stick(1, up), 20}, {Stick(1, -up), 5}, {Stick(0.25f, up), 12.5f}};
    for (const Case& k : cases) {
        mpR->UpdateWith(1.0f / 60, &k.in, nullptr);
        EXPECT_FLOAT_EQ(mpR->GetRailSpeed(), k.speed);
    }
    const RailShooterInput side = Stick(1, 0), down = Stick(1, -up);
    // Each direction gets 100 updates. At a plane speed of 2 that would be over 3 units without a
    // limit, so both offsets must have met theirs: the plane's width of 1 and height of 0.5.
    for (int i = 0; i < 200; ++i)
        mpR->UpdateWith(1.0f / 60, i % 2 ? &side : &down, nullptr);
    EXPECT_FLOAT_EQ(std::fabs(RailShooterComponent::mLocalPlayerPos.x), 1);
    EXPECT_FLOAT_EQ(std::fabs(RailShooterComponent::mLocalPlayerPos.y), 0.5f);
}

TEST_F(RailShooterTest, ABoostNeedsItsCostInEnergyLastsItsTimeAndCallsTheCallbackOnce) {
    Load(R"(.function boosted 0
 getg r0, boosts
 num r1, 1
 add r0, r0, r1
 setg boosts, r0
 ret
.end
.function setcb 1
 getg r1, railshooter_setboostcb
 move r3, r0
 getg r4, boosted
 call r1, 3, 2, -1
 ret
.end
)");
    Global(mpR->GetKestrelClass(), "setboostcb", "railshooter_setboostcb");
    VM::VarType zero = Num(0);
    // The callback adds to this global, so it has to hold a number before the first boost.
    VM::SetVar(Cinder::Crc32("boosts"), &zero);
    VM::VarType self;
    VM::SetTable(&self, mpR->GetKestrelTable());
    Call("setcb", {self});
    VM::CollectGarbage(); // a kept callback is locked: it survives
    PersonSim person;
    person.mfMaxEnergy = 1;
    person.mfEnergy = 0.2f;
    const RailShooterInput boost{0, 0, false, true};
    mpR->UpdateWith(1.0f / 60, &boost, &person);
    EXPECT_FLOAT_EQ(mpR->GetRailSpeed(), 10) << "too little energy";
    person.mfEnergy = 1;
    mpR->UpdateWith(1.0f / 60, &boost, &person);
    EXPECT_FLOAT_EQ(mpR->GetRailSpeed(), 40);
    EXPECT_FLOAT_EQ(person.mfEnergy, 0.5f);
    // With the first one these are 51 updates, still inside the boost's second. The button stays
    // down and the energy left equals the cost, yet a running boost is neither charged again nor
    // started anew.
    for (int i = 0; i < 50; ++i)
        mpR->UpdateWith(1.0f / 60, &boost, &person);
    EXPECT_FLOAT_EQ(mpR->GetRailSpeed(), 40);
    EXPECT_FLOAT_EQ(person.mfEnergy, 0.5f);
    const RailShooterInput none{};
    // The button is released before the second is over, so no other boost follows, and these
    // updates carry the time past its end.
    for (int i = 0; i < 20; ++i)
        mpR->UpdateWith(1.0f / 60, &none, &person);
    EXPECT_FLOAT_EQ(mpR->GetRailSpeed(), 10) << "the boost lasted its second";
    EXPECT_EQ(VM::GetVar(Cinder::Crc32("boosts"))->Number(), 1);
}

TEST_F(RailShooterTest, ScriptsPauseAndResumeTheRailAndAStringSpeedIsRefused) {
    Load(R"(.function pause1 1
 getg r1, railshooter_pause
 move r3, r0
 call r1, 3, 1, -1
 ret
.end
.function pause2 1
 getg r1, railshooter_pause
 move r3, r0
 num r4, 2
 call r1, 3, 2, -1
 ret
.end
.function unpause 1
 getg r1, railshooter_unpause
 move r3, r0
 call r1, 3, 1, -1
 ret
.end
.function setspeed 2
 getg r2, railshooter_setrailspeed
 move r4, r0
 move r5, r1
 call r2, 4, 2, -1
 ret
.end
.function getspeed 1
 getg r1, railshooter_getrailspeed
 move r3, r0
 call r1, 3, 1, r2
 retv r2
.end
)");
    VM::VMObject* cls = mpR->GetKestrelClass();
    Global(cls, "pause", "railshooter_pause");
    Global(cls, "unpause", "railshooter_unpause");
    Global(cls, "setrailspeed", "railshooter_setrailspeed");
    Global(cls, "getrailspeed", "railshooter_getrailspeed");
    VM::VarType self;
    VM::SetTable(&self, mpR->GetKestrelTable());
    const RailShooterInput none{};
    Call("pause1", {self});
    const float t0 = mpR->GetTime();
    for (int i = 0; i < 300; ++i)
        mpR->UpdateWith(1.0f / 60, &none, nullptr);
    EXPECT_FLOAT_EQ(mpR->GetTime(), t0) << "held until resumed";
    Call("unpause", {self});
    mpR->UpdateWith(1.0f / 60, &none, nullptr);
    EXPECT_GT(mpR->GetTime(), t0);
    Call("pause2", {self});
    const float t1 = mpR->GetTime();
    // A pause of two seconds is 120 updates. One fewer must still hold the rail, and the three
    // after it leave room for rounding in the summed time.
    for (int i = 0; i < 119; ++i)
        mpR->UpdateWith(1.0f / 60, &none, nullptr);
    EXPECT_FLOAT_EQ(mpR->GetTime(), t1);
    for (int i = 0; i < 3; ++i)
        mpR->UpdateWith(1.0f / 60, &none, nullptr);
    EXPECT_GT(mpR->GetTime(), t1) << "going again after two seconds";

    const unsigned errors = NewErrors();
    Call("setspeed", {self, Str("fast")});
    // A refused value is reported once and leaves the speed at its base.
    EXPECT_EQ(NewErrors(), errors + 1);
    EXPECT_FLOAT_EQ(mpR->GetRailSpeed(), 10);
    Call("setspeed", {self, Num(7)});
    EXPECT_FLOAT_EQ(mpR->GetRailSpeed(), 7);
    EXPECT_FLOAT_EQ(Call("getspeed", {self}).Number(), 7);
    // without a rail shooter: a report and nil, nothing read from what the value is
    EXPECT_EQ(Call("getspeed", {Num(3)}).type, VM::TYPE_NIL);
    Call("setspeed", {Num(3), Num(1)});
    // One report from the string and one from each of the two calls given a number as the rail
    // shooter.
    EXPECT_EQ(NewErrors(), errors + 3);
}

TEST_F(RailShooterTest, TheHeadingSnapsToANearTangentAndTurnsTowardAFarOne) {
    const RailShooterInput none{};
    // About 0.05 radians from the track's direction, near enough to be taken over in one update.
    mpR->SetHeading(V_t{{0.05f, 0, 0.9987f}});
    mpR->UpdateWith(1.0f / 60, &none, nullptr);
    EXPECT_NEAR(mpR->GetHeading().z, 1, 1e-4);
    mpR->SetHeading(V_t{{1, 0, 0}});
    mpR->UpdateWith(0.1f, &none, nullptr);
    // A quarter turn away, the heading turns by 0.3 radians in 0.1 seconds, which is 3 radians a
    // second. The fmin keeps a rounding error above 1 from making acos return NaN.
    EXPECT_NEAR(std::acos(std::fmin(1.0f, mpR->GetHeading().z)), 3.14159265f / 2 - 0.3f, 1e-3);
}

// Without a vehicle or rider the rail faces the way its track runs; a heading straight back turns round.
TEST_F(RailShooterTest, TheRailFacesAlongItsTrackAndTurnsRoundFromFacingBack) {
    const RailShooterInput none{};
    EXPECT_NEAR(mpR->GetHeading().z, 1, 1e-4) << "at turn-on";
    mpR->UpdateWith(1.0f / 60, &none, nullptr);
    EXPECT_NEAR(mpR->GetHeading().z, 1, 1e-4);
    // Exactly opposite is the hard case, as the two directions alone do not say which way to turn.
    // At 3 radians a second half a turn takes just over one second, so two are enough.
    mpR->SetHeading(V_t{{0, 0, -1}});
    for (int i = 0; i < 120; ++i)
        mpR->UpdateWith(1.0f / 60, &none, nullptr);
    EXPECT_NEAR(mpR->GetHeading().z, 1, 1e-3) << "turned round within two seconds";
}

// A camera that only holds what the rail hands it.
class HeldCamera : public BaseCamera {
  public:
    // These do nothing so that the camera's matrix and roll stay as the rail last set them.
    void Update(PlayerInput*, float) override {}
    void Blend(const BaseCamera*) override {}
    void Reset(int) override {}
};

// On a rail banked by 30 degrees the player camera follows the rolled frame and takes its roll, and is
// level again once the rail is off.
TEST_F(RailShooterTest, ThePlayerCameraTakesTheRailsFrameAndRoll) {
    HeldCamera cam;
    ASSERT_NE(cam.GetCamera(), nullptr);
    cam.GetCamera()->cam.roll = 0;
    PlayerMgr::SetBaseCamera(&cam);
    Arch("banked", Xc("r", "railshooter", R"(<float name="basespeed" value="10"/>
        <float name="minspeed" value="5"/><float name="maxspeed" value="20"/>
        <float name="startroll" value="30"/><float name="endroll" value="30"/>
        <crc32 name="onMessage" value="on"/><crc32 name="stopMessage" value="off"/>)"));
    // The rail from SetUp is turned off first, so that only the banked one drives the camera. Its
    // roll is 30 at both ends, so the bank is the same all along the track.
    Send(mpC, "off");
    ComponentContainer* c = Place({"banked1", "banked", {}, {}, Straight({{0, 0, 0}}, {{0, 0, 100}}, 0, 100)});
    auto* r = Get<RailShooterComponent>(c);
    ASSERT_NE(r, nullptr);
    Send(c, "on");
    const RailShooterInput none{};
    for (int i = 0; i < 3; ++i)
        r->UpdateWith(1.0f / 60, &none, nullptr);
    // The sine of 30 degrees; the sign depends on the side it leans to, so only the size is
    // checked.
    EXPECT_NEAR(std::fabs(r->GetFrameMtx().m[0][1]), 0.5f, 1e-3f) << "the frame's side axis is banked";
    EXPECT_NEAR(cam.GetPlayerMtx()->m[0][1], r->GetFrameMtx().m[0][1], 1e-6f) << "the camera has the frame";
    EXPECT_NEAR(cam.GetCamera()->cam.roll, 30 * 0.017453292f, 1e-4f) << "and the rail's roll";
    Send(c, "off");
    EXPECT_EQ(cam.GetCamera()->cam.roll, 0.0f) << "the camera is level again once the rail is off";
    // The camera is local to the test, so the manager must not keep its address.
    PlayerMgr::SetBaseCamera(nullptr);
}

TEST_F(RailShooterTest, AtTheEndOfItsPathTheEndMessageComesOnEveryUpdate) {
    const RailShooterInput none{};
    int updates = 0;
    // 100 units at 10 a second take about 600 updates; the bound only keeps a rail that never
    // arrives from hanging the test.
    while (!mpR->AtEnd() && updates < 2000) {
        mpR->UpdateWith(1.0f / 60, &none, nullptr);
        ++updates;
    }
    ASSERT_TRUE(mpR->AtEnd());
    EXPECT_NEAR(mpR->GetFrameMtx().m[3][2], 100, 1e-2);
    // The update that reached the end may already have sent the message, so what follows is
    // counted from here.
    const int before = Count("ear", "end");
    for (int i = 0; i < 3; ++i)
        mpR->UpdateWith(1.0f / 60, &none, nullptr);
    EXPECT_EQ(Count("ear", "end"), before + 3);
    Send(mpC, "off");
    EXPECT_FALSE(mpR->IsActive());
    // The rail still stands at its end, but once off its update sends nothing.
    mpR->Update(1.0f / 60);
    EXPECT_EQ(Count("ear", "end"), before + 3);
}

} // namespace traversal_test
