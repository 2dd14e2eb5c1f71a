// In-game cutscenes made of placed objects: the manager's preparation, priorities, queue, skip, bars,
// fades, render flags and answers; the camera's tracks, visibility, notes and persistence; the camera
// animator; the cutscene component's camera list and its skippable-once state; the actor component;
// and scenes whose messages delete their own objects or start other scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "anim/anim_dataset.h"
#include "anim/anim_track.h"
#include "anim/skel_anim_cache.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "objects/character_component.h"
#include "game/actor_component.h"
#include "game/camera_component.h"
#include "game/cutscene_component.h"
#include "game/cutscene_in_game_mgr.h"
#include "character/time_scale.h"
#include "game/actor_branch_component.h"
#include "core/input/controller_mgr.h"
#include "host/os/call_log.h"
#include "tests/objects/level_fixture.h"
#include "tests/support/sound_mgr_scope.h"
#include "tests/support/stream_env.h"
#include "tools/lib/anim_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/rom_instance_writer.h"
#include "ui/overlay.h"
#include "ui/overlay_desc.h"

namespace {

// The value is pasted into the markup unescaped, as in the helpers below, so it must not contain
// quotes or angle brackets.
std::string Crc(const char* field, const char* value) {
    return std::string("<crc32 name=\"") + field + "\" value=\"" + value + "\"/>";
}
std::string Int(const char* field, int value) {
    return std::string("<int name=\"") + field + "\" value=\"" + std::to_string(value) + "\"/>";
}
// std::to_string writes six decimals, so 0.5f becomes "0.500000" and anything finer than a
// millionth is lost.
std::string Float(const char* field, float value) {
    return std::string("<float name=\"") + field + "\" value=\"" + std::to_string(value) + "\"/>";
}
std::string List(const char* field, std::initializer_list<const char*> items) {
    std::string s = std::string("<list name=\"") + field + "\">";
    for (const char* i : items)
        s += std::string("<item value=\"") + i + "\"/>";
    return s + "</list>";
}
// The fields are finished markup from the helpers above and are inserted as they are. Joining
// several results gives one object several components, which is how a scene also gets an actor or
// a camera.
std::string Xc(const char* name, const char* type, const std::string& fields) {
    return std::string("<component name=\"") + name + "\" type=\"" + type + "\">" + fields + "</component>";
}

// One frame in seconds. Frame counts in the tests convert through it: Update(20) is a third of a
// second and Update(60) a whole one.
constexpr float kDt = 1.0f / 60;
// Track times and a camera's clock are compared in these ticks, so one frame of kDt is 80 of them.
constexpr float kTicks = 4800; // a second

// Shared fixture. Tests describe objects as markup, place them with Make, drive them with Send and
// Update, and then read the manager's and the overlay's static state. That state is global, so
// SetUp and TearDown must bring it back to the same start for each test.
class CutsceneTest : public LevelTest {
  protected:
    void SetUp() override {
        LevelTest::SetUp();
        DescMgr::Create(0x40000);
        OverlayDesc_Register();
        Overlay::Create(nullptr);
        CutSceneInGameMgr::Create();
        TimeScale::mvMultiplier = 1.0f;
        // Update never changes this value, whatever dt it is given. That is what lets a test pass
        // a dt of 0 with the multiplier at 0 and still expect the bars to move by a sixtieth of a
        // second per frame.
        TimeScale::mvUnscaledDelta = kDt;
        for (const char* n : {"done", "faded", "over", "go", "halt"})
            K(n);
    }
    // The manager with channel 0 enabled and connected; that channel's input.
    Input* OneRemote() {
        // Creates the controller manager on demand; TearDown destroys it if a test made one.
        // Update does not refresh the input, so a test that sets buttons on the returned Input
        // must also clear them, or the press lasts into the next update.
        ControllerMgr::CreateInstance();
        ControllerMgr* cm = ControllerMgr::mpInstance;
        cm->mEnabledChannels = 1;
        cm->maConnected[0] = 1;
        return cm->GetInput(0);
    }
    void TearDown() override {
        // The teardown runs against the order of SetUp: the cutscene manager goes before the
        // overlay, and the overlay before the descriptor manager it was created after.
        CutSceneInGameMgr::Destroy();
        // The cache exists only in tests that got through LoadData, so the flag guards against
        // destroying one that was never created.
        if (mCache) SkelAnimCache::Destroy();
        Overlay::Destroy();
        DescMgr::Destroy();
        if (ControllerMgr::mpInstance) ControllerMgr::DestroyInstance();
        // Tests freeze time by setting this global to 0, some of them through a camera note.
        // Resetting it here as well keeps a test that ended early from leaving the next one
        // frozen.
        TimeScale::mvMultiplier = 1.0f;
        LevelTest::TearDown();
    }

    // A data set of the cameras' tracks (under their containers' names) and skeletal animations.
    void LoadData(DatasetWriter& w) {
        // The fixups are registered before the set is loaded, so they are in place when its parts
        // arrive. A failed ASSERT below leaves this helper before the cache is created, with
        // mCache still false, but the calling test itself goes on.
        Anim_RegisterDatasetFixups();
        ASSERT_NE(Streams()->LoadDataset("cutscene.wii", w.Build()), nullptr);
        SkelAnimCache::Create();
        mCache = true;
    }
    // A skeletal animation of the seconds, with notes at the given times.
    static void AddAnim(DatasetWriter& w, const char* name, float seconds) {
        // The index the next track will get, read before the track is added. Two calls on an empty
        // set give 0 and 1; reading the count after the Add would make the slot below point one
        // track too far.
        const u32 first = u32(w.Part(DATASET_ANIMTRACK).Count());
        // The track's key is the animation's CRC with the lowest bit flipped, so the two entries
        // have different keys. Both rotation keys are the same identity, so nothing moves and only
        // the length matters to the tests.
        w.Part(DATASET_ANIMTRACK)
            .Add(
                Cinder::Crc32(name).Value() ^ 1u,
                AnimTrackWriter(KEY_LINQ).KeyQ(0, {0, 0, 0, 1}).KeyQ(seconds * kTicks, {0, 0, 0, 1}).Bytes());
        SkelAnimW a;
        a.end = seconds * kTicks;
        a.slots = {{-1, int(first), -1, 31}};
        w.Part(DATASET_SKELANIM).Add(Cinder::Crc32(name).Value(), AnimW_SkelAnimDataset(a));
    }
    // An eye track (channel 1) from x 0 to x 10 over the seconds.
    static std::vector<u8> EyeTrack(float seconds) {
        // The keys are linear, so x at time t is 10 * t / seconds. With a two-second track, a
        // quarter of the way gives 2.5 and the middle gives 5, the numbers the camera tests
        // expect.
        return AnimTrackWriter(KEY_LINV)
            .Channel(1)
            .KeyV(0, {{0, 1, 0}})
            .KeyV(seconds * kTicks, {{10, 1, 0}})
            .Bytes();
    }

    // A scene archetype: the cutscene's fields, and further components of its object.
    void Scene(const char* name, const std::string& fields, const std::string& more = "") {
        // The default messages come first and the caller's fields after them. A test with several
        // scenes passes startmessage again, such as go_b, and relies on that later value being the
        // one the scene answers to.
        Arch(name,
             Xc("scene", "cutscene", Crc("startmessage", "go") + Crc("stopmessage", "halt") + fields) + more,
             "ear");
    }
    void CameraArch(const char* name, const std::string& more = "") {
        // Cameras report to a listener name of their own, "camear", so counting an animator's
        // messages does not mix with what the scenes send to "ear".
        Arch(name, Xc("lens", "camera", Int("IsActive", 1)) + more, "camear");
    }
    static CutsceneComponent* SceneOf(ComponentContainer* c) { return Get<CutsceneComponent>(c); }
    static void Update(int frames = 1, float dt = kDt) {
        // The order matters to the frame counts below. The fade moves first, so the manager sees a
        // completed fade in the same frame; components run last, so the manager sees what their
        // update changed one frame later.
        for (int i = 0; i < frames; ++i) {
            Overlay::UpdateFading(dt);
            CutSceneInGameMgr::Update(dt);
            ComponentFactoryMgr::Update(dt);
        }
    }
    static int State() { return CutSceneInGameMgr::GetState(); }
    bool mCache = false;
};

TEST_F(CutsceneTest, WithNoSceneThePlayerKeepsControlTheOverlayShowsAndWeaponsWork) {
    EXPECT_FALSE(CutSceneInGameMgr::IsPlaying());
    EXPECT_TRUE(CutSceneInGameMgr::IsOverlayOn());
    EXPECT_TRUE(CutSceneInGameMgr::IsPlayerControl());
    EXPECT_FALSE(CutSceneInGameMgr::IsWeaponsDisabled());
    EXPECT_FALSE(CutSceneInGameMgr::IsCurrentCutscenePauseable());
    CutSceneInGameMgr::PassRenderInfoToOverlay();
    // The paused bit is masked out, so the check does not depend on it; the remaining cutscene
    // bits must be clear.
    EXPECT_EQ(Overlay::mpOverlay->mnCutsceneFlags & ~Overlay::kCutscenePaused, 0);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_IDLE);
}

TEST_F(CutsceneTest, AnEqualPriorityStartStopsTheSceneNextUpdateAndALowerOneWaitsForItsEnd) {
    // Three scenes with their own start messages, so each can be started alone. Priorities 2, 2
    // and 1 cover both comparisons with the running scene: b equals a, and c is below it.
    Scene("a", Int("priority", 2) + Int("IsPlayerControl", 0));
    Scene("b", Int("priority", 2) + Crc("startmessage", "go_b"));
    Scene("c", Int("priority", 1) + Crc("startmessage", "go_c"));
    ComponentContainer* a = Make("a", int(K("a_obj")));
    ComponentContainer* b = Make("b", int(K("b_obj")));
    ComponentContainer* c = Make("c", int(K("c_obj")));
    // The start takes effect inside the message, before any update: the scene is already current,
    // and its IsPlayerControl of 0 already takes control from the player while it prepares.
    Send(a, "go");
    EXPECT_EQ(CutSceneInGameMgr::GetCurrent(), SceneOf(a));
    EXPECT_TRUE(CutSceneInGameMgr::IsPlaying()) << "preparing counts as playing";
    EXPECT_FALSE(CutSceneInGameMgr::IsPlayerControl());
    Update(2);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING);

    // lower priority: queued, the scene plays on
    Send(c, "go_c");
    // 1 is below 2, so c is put in the queue without a stop request, and the three updates that
    // follow leave a running.
    EXPECT_EQ(CutSceneInGameMgr::GetQueued(), SceneOf(c));
    EXPECT_FALSE(CutSceneInGameMgr::IsStopRequested());
    Update(3);
    EXPECT_EQ(CutSceneInGameMgr::GetCurrent(), SceneOf(a));

    // equal priority: the queue takes it (a later queue replaces an earlier one) and the scene stops at
    // the next update; the queued one starts once the first has finished stopping
    Send(b, "go_b");
    // 2 is not below 2, so b raises the stop request. The queue holds a single scene: b takes the
    // place of c, which is dropped and does not start after b.
    EXPECT_EQ(CutSceneInGameMgr::GetQueued(), SceneOf(b));
    EXPECT_TRUE(CutSceneInGameMgr::IsStopRequested());
    // One update does the whole handover: a has no bars or fade to wait for, so it finishes
    // stopping and b becomes current and starts preparing in the same call. Being pushed out still
    // counts as a's first finish.
    Update(1);
    EXPECT_EQ(CutSceneInGameMgr::GetCurrent(), SceneOf(b));
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_PREPARING);
    EXPECT_TRUE(SceneOf(a)->HasFinishedOnce());
    EXPECT_EQ(Count("ear", "go"), 1);
    a->Release();
    b->Release();
    c->Release();
}

TEST_F(CutsceneTest, AStopForAnotherSceneIsIgnored) {
    Scene("a", "");
    // The second scene has its own stop message and never becomes current, so its stop reaches the
    // manager naming a scene that is not running. The manager must compare the two and leave a
    // alone.
    Scene("b", Crc("startmessage", "go_b") + Crc("stopmessage", "halt_b"));
    ComponentContainer* a = Make("a", int(K("a_obj")));
    ComponentContainer* b = Make("b", int(K("b_obj")));
    Send(a, "go");
    Update(2);
    Send(b, "halt_b");
    Update(1);
    EXPECT_EQ(CutSceneInGameMgr::GetCurrent(), SceneOf(a));
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING);
    a->Release();
    b->Release();
}

TEST_F(CutsceneTest, BSkipsOneUpdateAfterItIsSeenOnlyOnceTheSceneHasFinishedIncludingInAnEarlierGame) {
    Input* in = OneRemote();
    ASSERT_NE(in, nullptr);
    Scene("a", Int("0xB12E777F", 1) + Crc("finishedmessage", "done"));
    // Written out by hand because the Scene helper has no place for the persistent and globalsave
    // attributes, which belong to the archetype element itself.
    Archetypes("<archetype name=\"a_saved\" persistent=\"1\" globalsave=\"1\">" +
               Xc("scene", "cutscene", Crc("startmessage", "go") + Int("0xB12E777F", 1)) + "</archetype>");
    ComponentContainer* a = Make("a", int(K("a_obj")));
    Send(a, "go");
    Update(2);
    ASSERT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING);
    if (!ControllerMgr::mpInstance->IsChannelConnected(0)) GTEST_SKIP() << "no channel to press B on";
    // The press is visible for exactly one update and then cleared by hand. Leaving it set would
    // carry it past the scene's first end and turn the refused press into an accepted one.
    in->pressed = INPUT_BTN_B;
    Update(1);
    in->pressed = 0;
    EXPECT_FALSE(CutSceneInGameMgr::IsSkipRequested()) << "not skippable before its first end";
    // Ends the scene normally, which is what sets the finished-once state. The second run below
    // differs from the first in that state alone, so it accounts for the different answer to the
    // same button.
    Send(a, "halt");
    Update(3);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_IDLE);
    EXPECT_EQ(Count("ear", "done"), 1) << ::testing::PrintToString(Heard("ear"));
    EXPECT_TRUE(SceneOf(a)->HasFinishedOnce());

    Send(a, "go");
    Update(2);
    CutSceneInGameMgr::PassRenderInfoToOverlay();
    // Comparing with 1 also fixes the value of the flag: it must be the lowest bit of what is
    // handed to the overlay.
    EXPECT_EQ(Overlay::mpOverlay->mnCutsceneFlags & CutSceneInGameMgr::kRenderSkippable, 1);
    in->pressed = INPUT_BTN_B;
    // This update records the request and leaves the state at playing; the next one acts on it. A
    // check for the end of the scene straight after the press would therefore be one update too
    // early.
    Update(1);
    in->pressed = 0;
    EXPECT_TRUE(CutSceneInGameMgr::IsSkipRequested());
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING) << "acted on one update later";
    Update(1);
    EXPECT_NE(State(), CutSceneInGameMgr::STATE_PLAYING);
    a->Release();

    // the finished-once state is a persistent record: a scene loaded with it can be skipped at once
    u8 record[4] = {0, 0, 0, 1};
    void* cursor = record;
    ComponentContainer* s = Make("a_saved", int(K("s_obj")));
    // Loading the record stands in for having played the scene before: this object has never been
    // started, yet it is skippable at once.
    SceneOf(s)->PersistenceLoad(cursor);
    EXPECT_TRUE(SceneOf(s)->IsSkippable());
    u8 zero[4] = {};
    cursor = zero;
    // The zero is loaded after the one on purpose. A load can set the state but not clear it, so
    // the scene stays skippable; with the two loads swapped this would not be shown.
    SceneOf(s)->PersistenceLoad(cursor);
    EXPECT_TRUE(SceneOf(s)->IsSkippable()) << "a 0 leaves the flag as it is";
    s->Release();
}

// A B that a menu took (the one that closed the pause menu over the scene) is the menu's: it does not
// skip the scene; a new B does.
TEST_F(CutsceneTest, ABAMenuTookDoesNotSkipTheScene) {
    Input* in = OneRemote();
    ASSERT_NE(in, nullptr);
    if (!ControllerMgr::mpInstance->IsChannelConnected(0)) GTEST_SKIP() << "no channel to press B on";
    Scene("a", Int("0xB12E777F", 1));
    ComponentContainer* a = Make("a", int(K("a_obj")));
    u8 finished[4] = {0, 0, 0, 1};
    // Marks the scene as finished once without playing it through, so that a press is refused here
    // because it was taken and for no other reason.
    SceneOf(a)->PersistenceLoad(finished);
    Send(a, "go");
    Update(2);
    ASSERT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING);
    ASSERT_TRUE(SceneOf(a)->IsSkippable());
    // Presses B for one update. The take must come before the update, since that is when the
    // manager looks at the button. The taken mark is cleared with the rest, so the second press
    // starts without a trace of the first.
    auto press = [&](bool taken) {
        in->raw = in->held = in->pressed = INPUT_BTN_B;
        if (taken) Input_Take(in, INPUT_BTN_B);
        Update(1);
        in->raw = in->held = in->pressed = in->taken = 0;
    };
    press(true);
    EXPECT_FALSE(CutSceneInGameMgr::IsSkipRequested()) << "the menu's press";
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING);
    // A frame without the button separates the presses, so the second is a new one. It also gives
    // a request wrongly made by the first press the extra update in which it would be acted on.
    Update(1);
    press(false);
    EXPECT_TRUE(CutSceneInGameMgr::IsSkipRequested());
    a->Release();
}

TEST_F(CutsceneTest, AnimatedBarsOpenAtOneAndAHalfASecondAndCloseAfterTheStopBeforeTheManagerIsIdle) {
    Scene("a", Int("iswidescreen", 1) + Int("iswidescreenanimated", 1));
    ComponentContainer* a = Make("a", int(K("a_obj")));
    Send(a, "go");
    Update(1);
    ASSERT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING);
    Update(20);
    // 1.5 a second for 20 frames is 0.5. The update that brought the scene to playing has not
    // moved the bars, otherwise this would be 0.525.
    EXPECT_NEAR(Overlay::mpOverlay->mfCutsceneBar, 1.5f * 20 * kDt, 1e-4f);
    Update(40);
    // 60 frames would give 1.5 without the limit.
    EXPECT_FLOAT_EQ(Overlay::mpOverlay->mfCutsceneBar, 1.0f) << "clamped";
    Send(a, "halt");
    Update(1);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_STOPPING);
    // Closing from 1.0 at 1.5 a second takes 40 frames. 21 updates after the stop the bars are
    // still part open, which keeps the manager in its stopping state.
    Update(20);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_STOPPING) << "the bars are still closing";
    // The closing speed is checked as a difference over 10 frames, 0.25, so the test does not
    // depend on which update the bars began to move in.
    const float closing = Overlay::mpOverlay->mfCutsceneBar;
    Update(10);
    EXPECT_NEAR(closing - Overlay::mpOverlay->mfCutsceneBar, 1.5f * 10 * kDt, 1e-3f);
    // That makes 46 updates since the stop, past the 40 that closing needs, so the bars have
    // reached 0 and the manager may go idle.
    Update(15);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_IDLE);
    EXPECT_FLOAT_EQ(Overlay::mpOverlay->mfCutsceneBar, 0.0f);
    a->Release();
}

TEST_F(CutsceneTest, AStartFadeOutSendsItsMessageWhenTheFadeIsCompleteAndTheSceneThenPlays) {
    Scene("a", Int("IsStartFadeOut", 1) + Float("startfadetime", 0.5f) + Crc("fadeoutmessage", "faded") +
                   Int("isstartfadein", 1));
    ComponentContainer* a = Make("a", int(K("a_obj")));
    Send(a, "go");
    // The half-second fade lasts 30 frames. At 20 it is unfinished and the scene must still be
    // preparing; the 12 further updates pass its end with two to spare.
    Update(20);
    EXPECT_EQ(Count("ear", "faded"), 0);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_PREPARING);
    Update(12);
    EXPECT_EQ(Count("ear", "faded"), 1) << "at the fade's completion";
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING);
    // The sign of the rate gives the direction: negative means the picture is coming back, as
    // isstartfadein asks.
    EXPECT_LT(Overlay::GetFadeRate(), 0.0f) << "fading in again";
    Update(5);
    EXPECT_EQ(Count("ear", "faded"), 1);
    a->Release();
}

TEST_F(CutsceneTest, ProblemsHoldTheSceneAndALongPreparationIsFlaggedToTheOverlay) {
    Scene("a", "");
    ComponentContainer* a = Make("a", int(K("a_obj")));
    // Reported before the start, so the scene cannot leave its preparation until ProblemsClear is
    // called.
    SceneOf(a)->ProblemsReport();
    Send(a, "go");
    Update(60);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_PREPARING);
    CutSceneInGameMgr::PassRenderInfoToOverlay();
    // The mask keeps bits 4 and 8. After one second neither may be set, after four seconds the
    // long-preparation bit must be, so the limit lies somewhere between. Comparing the masked
    // value also shows that the other bit is clear.
    EXPECT_EQ(Overlay::mpOverlay->mnCutsceneFlags & 0xC, 0);
    Update(3 * 60);
    CutSceneInGameMgr::PassRenderInfoToOverlay();
    EXPECT_EQ(Overlay::mpOverlay->mnCutsceneFlags & 0xC, CutSceneInGameMgr::kRenderLongPreparation);
    SceneOf(a)->ProblemsClear();
    Update(1);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING);
    // a problem while playing holds it (state 3) until it clears
    SceneOf(a)->ProblemsReport();
    Update(1);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_HELD);
    SceneOf(a)->ProblemsClear();
    Update(1);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING);
    // the pause: flag 4
    CutSceneInGameMgr::DoPause();
    CutSceneInGameMgr::PassRenderInfoToOverlay();
    EXPECT_EQ(Overlay::mpOverlay->mnCutsceneFlags & 0xC, CutSceneInGameMgr::kRenderPaused);
    // DoPause is a toggle, so this second call resumes and leaves no pause behind when the object
    // is released.
    CutSceneInGameMgr::DoPause();
    a->Release();
}

// The pause hides each player's cursor on the remote the player holds (player 1 on the second one
// here) and darkens frame 0; a resume, and a stop while paused however it ends, give all of it back.
TEST_F(CutsceneTest, APauseIsGivenBackByTheResumeAndByAStopWhileItLastsHoweverTheSceneEnds) {
    // The ways the pause can end. RESUME leaves the scene running, while the other two end it, so
    // the checks on the idle state and the resumed sounds apply to those alone.
    enum How { RESUME, STOP_MESSAGE, IMMEDIATE };
    struct Case {
        const char* what;
        std::string fields;
        How how;
    };
    // The stop message appears twice because a fade-out keeps the scene in its stopping state for
    // a while; the pause must be given back on that longer path too.
    const Case cases[] = {
        {"a resume", "", RESUME},
        {"the stop message", "", STOP_MESSAGE},
        {"the stop message with a fade-out", Int("isstopfadeout", 1) + Float("stopfadetime", 0.1f),
         STOP_MESSAGE},
        {"the game's immediate stop", "", IMMEDIATE},
    };
    SoundMgrScope sounds;
    ControllerMgr::CreateInstance();
    // Player 1 is put on channel 1 so that player number and remote index are not mixed up
    // unnoticed with the first remote: the pause must act on maCursor[1], and maCursor[0], off
    // from the beginning, must stay off.
    ControllerMgr::mpInstance->AssignPlayerToChannel(1, 1);
    Overlay::CursorChannel& cursor = Overlay::mpOverlay->maCursor[1];
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an archetype and an object name of its own, p0 to p3, because the scene's
        // fields differ from case to case.
        const std::string name = "p" + std::to_string(n++);
        Scene(name.c_str(), Int("ispausable", 1) + c.fields);
        ComponentContainer* a = Make(name.c_str(), int(K((name + "_obj").c_str())));
        // The cursor has to be on before the pause. Otherwise finding it hidden, and later given
        // back, would prove nothing.
        Overlay::SetCursorEnable(1, 1, 0);
        cursor.pointerRequest2D = 0; // settled, as the overlay's next frame leaves it
        Send(a, "go");
        Update(2);
        ASSERT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING);
        CutSceneInGameMgr::DoPause();
        ASSERT_EQ(Overlay::mpOverlay->manDarkenLayer[0], 8);
        ASSERT_EQ(cursor.enabled2D, 0) << "player 1's cursor hidden by the pause";
        Update(1);
        // Taking the log throws away what was recorded before, and only then is recording turned
        // on. A resume found in the list below therefore belongs to the end of the pause and not
        // to earlier setup.
        HostCallLog_Take();
        HostCallLog_Enable(true);
        if (c.how == RESUME)
            CutSceneInGameMgr::DoPause();
        else if (c.how == IMMEDIATE)
            CutSceneInGameMgr::Stop(1, nullptr);
        else
            Send(a, "halt");
        // A resume must have given everything back after one update. The stops get a full second,
        // well over the six frames of the 0.1-second fade-out.
        Update(c.how == RESUME ? 1 : 60);
        HostCallLog_Enable(false);
        const std::vector<std::string> calls = HostCallLog_Take();
        EXPECT_EQ(Overlay::mpOverlay->manDarkenLayer[0], -1) << "frame 0 still darkened";
        EXPECT_EQ(cursor.enabled2D, 1) << "player 1's cursor not given back";
        EXPECT_EQ(Overlay::mpOverlay->maCursor[0].enabled2D, 0) << "the first remote's cursor was off";
        if (c.how != RESUME) {
            EXPECT_EQ(State(), CutSceneInGameMgr::STATE_IDLE);
            // 4294967295 is 0xFFFFFFFF, an unsigned 32-bit value with all bits set, as the call
            // log prints it.
            EXPECT_NE(std::find(calls.begin(), calls.end(), "SoundMgr::ResumeGroup(4294967295)"), calls.end())
                << "the sounds stay paused";
        }
        // After a plain resume the scene is still playing and must be ended here, or the next case
        // would meet a current scene instead of an idle manager. In the other cases it has already
        // ended.
        Send(a, "halt");
        Update(60);
        a->Release();
    }
}

TEST_F(CutsceneTest, TimeFrozenTheSceneStillRunsOnTheUnscaledFrameTime) {
    Scene("a", Int("iswidescreen", 1) + Int("iswidescreenanimated", 1));
    ComponentContainer* a = Make("a", int(K("a_obj")));
    Send(a, "go");
    Update(1);
    TimeScale::mvMultiplier = 0;
    // A dt of 0 is what frozen game time hands to the updates. The bars must still gain 1.5 * 10 /
    // 60 = 0.25, taken from the unscaled frame time set in SetUp.
    Update(10, 0.0f);
    EXPECT_NEAR(Overlay::mpOverlay->mfCutsceneBar, 1.5f * 10 * kDt, 1e-4f);
    a->Release();
}

TEST_F(CutsceneTest, TheCameraFollowsItsTracksAVisibilityTrackSwitchesItAndTheSceneTakesTheNextActiveOne) {
    DatasetWriter w;
    // A track is stored under the name of the object that carries the camera. CameraArch names no
    // track, so this shared key is what connects the two.
    w.Part(DATASET_ANIMTRACK).Add(K("cam1"), EyeTrack(2));
    // camera 1 is visible for its first second only
    w.Part(DATASET_ANIMTRACK)
        .Add(K("cam1_vis"), AnimTrackWriter(KEY_LINF)
                                .Key(0, {1})
                                .Key(kTicks - 1, {1})
                                .Key(kTicks, {0})
                                .Key(2 * kTicks, {0})
                                .Bytes());
    w.Part(DATASET_ANIMTRACK).Add(K("cam2"), EyeTrack(2));
    LoadData(w);
    // The animator waits for "roll", which the scene sends as its camerastartmessage. If the two
    // names differ, the cameras are turned on but their clocks do not run.
    CameraArch("cam", Xc("play", "cameraanimator",
                         Crc("startmessage", "roll") + Int("isloop", 1) + Float("Time", 1)));
    Scene("a",
          Crc("camerastartmessage", "roll") + List("cameralist", {"cam1", "cam2"}) + Int("isautostop", 1));
    ComponentContainer* c1 = Make("cam", int(K("cam1")));
    ComponentContainer* c2 = Make("cam", int(K("cam2")));
    ComponentContainer* a = Make("a", int(K("a_obj")));
    auto* cam1 = Get<CameraComponent>(c1);
    // no record: the visibility track named in the slot is given directly
    ASSERT_EQ(CutSceneInGameMgr::GetCameraCount(), 0);
    Send(a, "go");
    // The cameras are collected during the start message itself, before any update, from the names
    // in the scene's list.
    ASSERT_EQ(CutSceneInGameMgr::GetCameraCount(), 2);
    ASSERT_NE(cam1->GetCamera(), nullptr) << "turned on by the start";
    EXPECT_NE(cam1->Track(CameraComponent::SLOT_EYE), nullptr);
    Update(2);
    ASSERT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING);
    Update(30);
    CamGame* bound = CutSceneInGameMgr::GetCamera();
    ASSERT_NE(bound, nullptr);
    // The time is read from the camera's own clock instead of being worked out from the number of
    // updates, so the check does not depend on the frame in which the animation began.
    const float t = cam1->Time().time / kTicks;
    EXPECT_NEAR(bound->cam.eye.x, 10 * t / 2, 0.05f) << "the eye on its track";
    // Without this lower limit a clock stuck at 0 would pass the check above, since the eye starts
    // at x 0.
    EXPECT_GT(t, 0.4f);
    // the scene stops by itself when every camera's animation is done
    Update(100);
    EXPECT_NE(State(), CutSceneInGameMgr::STATE_PLAYING);
    EXPECT_TRUE(cam1->AnimIsDone() || !cam1->GetCamera());
    a->Release();
    c1->Release();
    c2->Release();
}

// A track of channel 4 makes a look-at camera (type 4) and turns its view about its axis: the roll
// follows the track, the view a scene binds (the copy made a plain look-at) is rolled with it, and a
// track of more values than the roll holds changes nothing beside it.
TEST_F(CutsceneTest, AChannelFourTrackRollsTheCameraAndTheViewTheSceneBinds) {
    DatasetWriter w;
    w.Part(DATASET_ANIMTRACK).Add(K("cam1"), EyeTrack(2));
    // A second track under the same key; the channel tells it apart from the eye track. It goes
    // from 0 to 0.5 in two seconds, which is the 0.25 a second expected below.
    w.Part(DATASET_ANIMTRACK)
        .Add(K("cam1"), AnimTrackWriter(KEY_LINF).Channel(4).Key(0, {0}).Key(2 * kTicks, {0.5f}).Bytes());
    w.Part(DATASET_ANIMTRACK).Add(K("cam2"), EyeTrack(2));
    // Seven values per key where the roll takes one. The 7s are there to be noticed: if the whole
    // key were written at the roll, they would land in fields beside it.
    w.Part(DATASET_ANIMTRACK)
        .Add(K("cam2"), AnimTrackWriter(KEY_LINQV)
                            .Channel(4)
                            .Key(0, {0, 0, 0, 1, 7, 7, 7})
                            .Key(2 * kTicks, {0, 0, 0, 1, 7, 7, 7})
                            .Bytes());
    LoadData(w);
    CameraArch("cam", Xc("play", "cameraanimator",
                         Crc("startmessage", "roll") + Int("isloop", 1) + Float("Time", 1)));
    // The scene lists cam1 alone. The second camera is driven by hand at the end, so its unusual
    // track does not disturb the scene.
    Scene("a", Crc("camerastartmessage", "roll") + List("cameralist", {"cam1"}));
    ComponentContainer* c1 = Make("cam", int(K("cam1")));
    ComponentContainer* c2 = Make("cam", int(K("cam2")));
    ComponentContainer* a = Make("a", int(K("a_obj")));
    auto* cam1 = Get<CameraComponent>(c1);
    Send(a, "go");
    ASSERT_NE(cam1->GetCamera(), nullptr);
    EXPECT_EQ(cam1->GetCamera()->cam.mode, CAM_LOOKAT_COPY);
    Update(2);
    ASSERT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING);
    Update(58);
    const float t = cam1->Time().time / kTicks;
    EXPECT_NEAR(cam1->GetCamera()->cam.roll, 0.25f * t, 1e-3f) << "the roll on its track";
    EXPECT_GT(t, 0.9f);
    CamGame* bound = CutSceneInGameMgr::GetCamera();
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->cam.mode, CAM_LOOKAT);
    EXPECT_NEAR(bound->cam.roll, 0.25f * t, 1e-3f);
    // the bound view's up axis turned by the roll about the view axis
    Cam flat = bound->cam;
    flat.roll = 0;
    Mtx_t view, unrolled;
    Cam_Mtx(&bound->cam, &view);
    Cam_Mtx(&flat, &unrolled);
    float turned = 0, along = 0;
    for (int i = 0; i < 3; ++i)
        turned += view.m[1][i] * unrolled.m[1][i], along += view.m[2][i] * unrolled.m[2][i];
    EXPECT_NEAR(along, 1.0f, 1e-4f) << "the same view axis";
    EXPECT_NEAR(turned, std::cos(bound->cam.roll), 1e-4f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(bound->mtx.m[1][i], view.m[1][i], 1e-4f)
            << "the matrix the screen is drawn with, row 1 " << i;
    // a rotation track on channel 4: only its first value reaches the roll; the lens stays
    auto* cam2 = Get<CameraComponent>(c2);
    cam2->TurnOn();
    ASSERT_NE(cam2->GetCamera(), nullptr);
    // A copy, not a reference: the update changes the camera in place, and a reference would
    // compare it with itself.
    const Cam before = cam2->GetCamera()->cam;
    cam2->AnimPlay(1);
    cam2->Update(kDt);
    const Cam& after = cam2->GetCamera()->cam;
    EXPECT_EQ(after.roll, 0.0f);
    EXPECT_EQ(after.distance, before.distance);
    EXPECT_EQ(after.znear, before.znear);
    EXPECT_EQ(after.zfar, before.zfar);
    EXPECT_EQ(after.fov, before.fov);
    a->Release();
    c1->Release();
    c2->Release();
}

TEST_F(CutsceneTest, ACameraNoteOfMinusOneFreezesTimeAndTheCameraRunsOnTheUnscaledTime) {
    DatasetWriter w;
    w.Part(DATASET_ANIMTRACK).Add(K("cam1"), EyeTrack(2));
    w.Part(DATASET_ANIMTRACK)
        .Add(K("cam1"), AnimTrackWriter(KEY_NOTE).Note(0.5f * kTicks, 0, 0, 0, 0, 0, 0, 0, -1.0f).Bytes());
    LoadData(w);
    CameraArch("cam");
    ComponentContainer* c1 = Make("cam", int(K("cam1")));
    auto* cam = Get<CameraComponent>(c1);
    cam->TurnOn();
    cam->AnimPlay(1);
    for (int i = 0; i < 40; ++i) {
        // Does what the game's frame would: once the note has frozen time, the camera is handed 0.
        // The note is at 2400 ticks, frame 30, so about ten of the 40 frames reach the camera this
        // way.
        const float dt = TimeScale::IsTimeFrozen() ? 0.0f : kDt;
        cam->Update(dt);
    }
    EXPECT_TRUE(TimeScale::IsTimeFrozen());
    // 40 frames of 80 ticks make 3200. A camera that used the dt it was given would have stopped
    // close to the note, at about 2400.
    EXPECT_NEAR(cam->Time().time, 40 * kDt * kTicks, 1.0f) << "the camera kept running";
    TimeScale::mvMultiplier = 1.0f;
    c1->Release();
}

TEST_F(CutsceneTest, TheAnimatorPlaysToTheMiddleWithPlayToAndOnlySetsTheTimeWithoutAMode) {
    DatasetWriter w;
    w.Part(DATASET_ANIMTRACK).Add(K("cam1"), EyeTrack(2));
    w.Part(DATASET_ANIMTRACK).Add(K("cam2"), EyeTrack(2));
    LoadData(w);
    // Time is a fraction of the camera's animation. With isplayto the camera runs to 0.5 of two
    // seconds, which is 4800 ticks, and then sends its done message.
    CameraArch("half", Xc("play", "cameraanimator",
                          Crc("startmessage", "roll") + Crc("donemessage", "over") + Int("isplayto", 1) +
                              Float("Time", 0.5f)));
    // Neither a loop nor a play-to is given, so the message just places the camera at 0.25 of two
    // seconds, 2400 ticks. It must still be there after 120 frames, with its eye at x 2.5.
    CameraArch("set", Xc("play", "cameraanimator", Crc("startmessage", "roll") + Float("Time", 0.25f)));
    ComponentContainer* c1 = Make("half", int(K("cam1")));
    ComponentContainer* c2 = Make("set", int(K("cam2")));
    for (ComponentContainer* c : {c1, c2}) {
        // No scene is involved here to turn the cameras on, so the test does it before it sends
        // the message to the animator.
        Get<CameraComponent>(c)->TurnOn();
        Send(c, "roll");
    }
    Frames(120);
    EXPECT_NEAR(Get<CameraComponent>(c1)->Time().time, 1 * kTicks, 1.0f) << "the middle of two seconds";
    EXPECT_EQ(Count("camear", "over"), 1) << "done once";
    EXPECT_NEAR(Get<CameraComponent>(c2)->Time().time, 0.5f * kTicks, 1.0f);
    EXPECT_NEAR(Get<CameraComponent>(c2)->GetCamera()->cam.eye.x, 2.5f, 0.05f);
    c1->Release();
    c2->Release();
}

TEST_F(CutsceneTest, ACameraLoadedFromItsRecordUpdatesOnceWhileItsClockIsStopped) {
    DatasetWriter w;
    w.Part(DATASET_ANIMTRACK).Add(K("cam1"), EyeTrack(2));
    LoadData(w);
    CameraArch("cam");
    ComponentContainer* c1 = Make("cam", int(K("cam1")));
    auto* cam = Get<CameraComponent>(c1);
    cam->TurnOn();
    // AnimSet takes a fraction and does not start the clock. Half of the two-second track puts the
    // eye at x 5, the value expected after the load.
    cam->AnimSet(0.5f); // the middle of its range
    u8 record[16];
    cam->PersistenceSave(record);
    // Turned off between saving and loading, so the camera found after the load must have been
    // made by the load.
    cam->TurnOff();
    void* cursor = record;
    cam->PersistenceLoad(cursor);
    ASSERT_NE(cam->GetCamera(), nullptr);
    // The clock is stopped, so without this flag no update would apply the saved time. It allows
    // one update to set the pose, and that update clears it again.
    EXPECT_TRUE(cam->GetFlags() & CameraComponent::F_MOVED);
    cam->Update(kDt);
    EXPECT_FALSE(cam->GetFlags() & CameraComponent::F_MOVED);
    EXPECT_NEAR(cam->GetCamera()->cam.eye.x, 5.0f, 0.05f) << "the pose of the saved time";
    c1->Release();
}

TEST_F(CutsceneTest, CamerasAreCollectedFromTheObjectItsDescendantsAndTheListAndACameraInBothCountsTwice) {
    CameraArch("cam");
    Scene("a", Int("iscamerasonchildren", 1) + List("cameralist", {"kid"}));
    ComponentContainer* a = Make("a", int(K("a_obj")));
    // The kid is placed under the scene's object and the grandkid under the kid. The scene's list
    // names the kid as well, so it can be found by both routes.
    ComponentContainer* kid = Make("cam", int(K("kid")), 0, a);
    ComponentContainer* grandkid = Make("cam", int(K("grandkid")), 0, kid);
    CameraComponent* out[20] = {};
    // The descendants come first, each parent before its own child, and then the list: kid,
    // grandkid, kid. Duplicates are not removed, so callers must be ready to meet the same camera
    // twice.
    EXPECT_EQ(SceneOf(a)->GetCameras(out, 20), 3);
    EXPECT_EQ(out[0], Get<CameraComponent>(kid));
    EXPECT_EQ(out[1], Get<CameraComponent>(grandkid));
    EXPECT_EQ(out[2], Get<CameraComponent>(kid));
    // The second argument is the capacity of the output array. With room for two, the count
    // returned is 2 and not the 3 that exist.
    EXPECT_EQ(SceneOf(a)->GetCameras(out, 2), 2) << "never more than asked";
    grandkid->Release();
    kid->Release();
    a->Release();
}

TEST_F(CutsceneTest, AnActorStreamsOneAnimationAheadAndAMissingMarkerKeepsTheScenePreparing) {
    DatasetWriter w;
    AddAnim(w, "one", 1);
    AddAnim(w, "two", 1);
    LoadData(w);
    // an actor named by nobody present: it has no person, so it only loads
    Scene("a", "", Xc("act", "actor", Crc("ainame", "nobody") + List("animations", {"one", "two"})));
    // This scene's animation is available, so the marker name, which matches no placed object, is
    // what keeps its actor from becoming ready.
    Scene("m", Crc("startmessage", "go_m"),
          Xc("act", "actor",
             Crc("ainame", "nobody") + List("animations", {"one"}) + Crc("startmarker", "nowhere")));
    ComponentContainer* a = Make("a", int(K("a_obj")));
    auto* actor = Get<ActorComponent>(a);
    Send(a, "go");
    // No update has run yet. The animation is already in the loaded set, so the request completes
    // during the start message.
    EXPECT_EQ(actor->GetState(), ActorComponent::STATE_READY)
        << "a held animation arrives during the request";
    EXPECT_EQ(actor->GetLoadedCount(), 1) << "only the first is asked for";
    Update(2);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_PLAYING);
    Send(a, "halt");
    Update(2);
    EXPECT_TRUE(actor->IsDone());
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_IDLE);

    ComponentContainer* m = Make("m", int(K("m_obj")));
    Send(m, "go_m");
    Update(30);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_PREPARING) << "the marker never streams in";
    EXPECT_FALSE(Get<ActorComponent>(m)->IsReady());
    // This scene would prepare for ever, so it is stopped through the manager before its object is
    // released.
    CutSceneInGameMgr::Stop(1, nullptr);
    a->Release();
    m->Release();
}

// The finished message's script deletes the scene's own object (and the queued scene's): the manager
// lets go of them without touching them again.
// Each case: when the camera's object is deleted whatever the scene's lock (a data unload does that).
// The scene plays on with what is left and stops; nothing reaches the deleted camera.
TEST_F(CutsceneTest, ACameraDeletedWithItsObjectAtAnyMomentOfTheSceneIsLetGo) {
    DatasetWriter w;
    w.Part(DATASET_ANIMTRACK).Add(K("cam1"), EyeTrack(2));
    w.Part(DATASET_ANIMTRACK).Add(K("cam2"), EyeTrack(2));
    LoadData(w);
    CameraArch("cam");
    Scene("a", List("cameralist", {"cam1", "cam2"}));
    // a scene object with its own camera, deleted as a whole: its camera goes before its scene
    Scene("own", "", Xc("lens", "camera", Int("IsActive", 1)));
    // The moment of the deletion. The first three delete one listed camera and leave the scene's
    // object; the last deletes the scene together with the camera on it.
    enum When { PREPARING, PLAYING, STOPPING, WITH_ITS_SCENE };
    for (When when : {PREPARING, PLAYING, STOPPING, WITH_ITS_SCENE}) {
        SCOPED_TRACE(when);
        ComponentContainer* c1 = Make("cam", int(K("cam1")));
        ComponentContainer* c2 = Make("cam", int(K("cam2")));
        ComponentContainer* a = Make(when == WITH_ITS_SCENE ? "own" : "a", int(K("a_obj")));
        Send(a, "go");
        ASSERT_GT(CutSceneInGameMgr::GetCameraCount(), 0);
        // The preparing case gets no update, so the scene is still in the state the start message
        // left it in.
        if (when != PREPARING) Update(2);
        if (when == STOPPING) Send(a, "halt");
        if (when == WITH_ITS_SCENE) {
            // DestroyContainer is called directly instead of Release. The pointer is then cleared,
            // so neither the later stop message nor the final clean-up loop uses a deleted object.
            ComponentContainerMgr::DestroyContainer(a);
            a = nullptr;
        } else {
            ComponentContainerMgr::DestroyContainer(c1);
            c1 = nullptr;
        }
        Update(3);
        // Called for its effect, not its result: choosing a camera now must not reach the deleted
        // one.
        CutSceneInGameMgr::GetCamera();
        // The condition binds in the playing case alone, where cam2 is left to carry the scene. In
        // the other cases the scene may already have ended.
        EXPECT_TRUE(CutSceneInGameMgr::IsPlaying() || when != PLAYING) << "the other camera plays on";
        if (a) Send(a, "halt");
        Update(120);
        EXPECT_EQ(State(), CutSceneInGameMgr::STATE_IDLE);
        EXPECT_EQ(CutSceneInGameMgr::GetCurrent(), nullptr);
        for (ComponentContainer* c : {c1, c2, a})
            if (c) ComponentContainerMgr::DestroyContainer(c);
    }
}

TEST_F(CutsceneTest, AFinishedMessageThatDeletesTheScenesObjectsIsSurvived) {
    // Both "doom" components answer the scene's own finished message. One has no target; the other
    // names q_obj, the object of the queued scene. So the message the manager sends on finishing
    // removes both scenes it still refers to.
    Archetypes("<archetype name=\"doomed\">" +
               Xc("scene", "cutscene",
                  Crc("startmessage", "go") + Crc("stopmessage", "halt") + Crc("finishedmessage", "over") +
                      Int("priority", 1)) +
               Xc("d", "doom", Crc("msg", "over")) +
               Xc("d2", "doom", Crc("msg", "over") + Crc("target", "q_obj")) + "</archetype>");
    Scene("q", Crc("startmessage", "go_q"));
    ComponentContainer* a = Make("doomed", int(K("a_obj")), 1);
    ComponentContainer* q = Make("q", int(K("q_obj")), 1);
    Send(a, "go");
    Update(2);
    // q has to be queued while a runs, so that its object is deleted while the manager's queue
    // still points at it.
    Send(q, "go_q");
    EXPECT_EQ(CutSceneInGameMgr::GetQueued(), SceneOf(q));
    Send(a, "halt");
    Update(3);
    EXPECT_EQ(CutSceneInGameMgr::GetCurrent(), nullptr);
    EXPECT_EQ(CutSceneInGameMgr::GetQueued(), nullptr) << "the queued scene went with its object";
    EXPECT_EQ(ComponentContainerMgr::FindContainer(int(K("q_obj"))), nullptr);
    // Further updates after the deletion, in which a pointer the manager had kept would be used.
    // Nothing is released at the end because the objects are already gone.
    Update(3);
    EXPECT_EQ(State(), CutSceneInGameMgr::STATE_IDLE);
}

} // namespace

// ---- actor branches, animation streams and the character component's script functions ----

namespace {

class BranchTest : public CutsceneTest {
  protected:
    // entries: {animation, step, voice tag, finish function}
    static std::string Table(std::initializer_list<std::pair<const char*, float>> entries) {
        // columns: the animations, their steps, voice tags and finish functions
        std::string ids = "<mllist type=\"crc32\">", steps = "<mllist type=\"float\">",
                    zeros = "<mllist type=\"int\">";
        // Each entry adds one item to every column, so the columns stay equally long and match the
        // numitems written below.
        for (const auto& [anim, step] : entries) {
            ids += std::string("<mlitem value=\"") + anim + "\"/>";
            steps += "<mlitem value=\"" + std::to_string(step) + "\"/>";
            zeros += "<mlitem value=\"0\"/>";
        }
        // The zeros go out twice, as the voice tags and as the finish functions, which makes four
        // lists from three strings. The lists carry no names, so their order tells the columns
        // apart.
        return "<multilist name=\"animlist\" numlists=\"4\" numitems=\"" + std::to_string(entries.size()) +
               "\">" + ids + "</mllist>" + steps + "</mllist>" + zeros + "</mllist>" + zeros +
               "</mllist></multilist>";
    }
};

} // namespace

TEST_F(BranchTest, GetReadyAsksForTheFirstStepAndAHeldAnimationCountsAsArrivedAtOnce) {
    DatasetWriter w;
    AddAnim(w, "one", 1);
    AddAnim(w, "two", 1);
    LoadData(w);
    // Two animations belong to step 1 and one to step 2, so the last step is 2 although the table
    // has three entries.
    Arch("b", Xc("branch", "actorbranch",
                 Crc("actorname", "nobody") + Table({{"one", 1}, {"two", 1}, {"one", 2}})));
    ComponentContainer* c = Make("b", int(K("b_obj")));
    auto* b = Get<ActorBranchComponent>(c);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Table().count, 3u);
    EXPECT_EQ(b->GetLastStep(), 2);
    EXPECT_TRUE(b->IsDone()) << "before GetReady";
    // Both requests of step 1 are answered while they are being made. The pending count must
    // therefore end at 0 inside this call, with the branch ready and no update needed.
    b->GetReady();
    EXPECT_EQ(b->GetState(), ActorBranchComponent::STATE_READY)
        << "both of step 1 held: arrived during the requests";
    EXPECT_EQ(b->GetPending(), 0);
    EXPECT_TRUE(b->IsReady());
    b->Stop();
    EXPECT_EQ(b->GetState(), ActorBranchComponent::STATE_IDLE);
    EXPECT_TRUE(b->IsDone());
    c->Release();
}

TEST_F(BranchTest, SetNextAnimTakesEntriesFromOneAndRefusesOnesOutsideTheTable) {
    Arch("b", Xc("branch", "actorbranch",
                 Crc("actorname", "nobody") + Table({{"one", 1}, {"two", 1}, {"three", 2}})));
    ComponentContainer* c = Make("b", int(K("b_obj")));
    auto* b = Get<ActorBranchComponent>(c);
    ASSERT_NE(b, nullptr);
    // Scripts count entries from 1 and the table from 0, so 3 is stored as 2, the last of three
    // entries. By the same count, 0 and 4 are the nearest values outside.
    EXPECT_TRUE(b->SetNextAnim(3));
    EXPECT_EQ(b->GetNextEntry(), 2);
    // Taken after the accepted call and compared as a difference: each of the three refusals must
    // add exactly one error.
    const unsigned errors = VM::ErrorCount();
    EXPECT_FALSE(b->SetNextAnim(4));
    EXPECT_FALSE(b->SetNextAnim(0));
    EXPECT_FALSE(b->SetNextAnim(-200));
    EXPECT_EQ(VM::ErrorCount(), errors + 3);
    EXPECT_EQ(b->GetNextEntry(), 2) << "a refused entry changes nothing";
    c->Release();
}

TEST_F(BranchTest, AnAnimationStreamAsksForTheNextOnlyOnceTheLastHasArrived) {
    DatasetWriter w;
    AddAnim(w, "one", 1);
    AddAnim(w, "two", 1);
    AddAnim(w, "three", 1);
    LoadData(w);
    Arch("s", Xc("stream", "animationstream", List("animlist", {"one", "two", "three"})));
    // The first name is not in the data set and so never arrives, although the two after it are
    // there. That separates waiting in order from skipping what is missing.
    Arch("stuck", Xc("stream", "animationstream", List("animlist", {"missing", "two", "three"})));
    ComponentContainer* s = Make("s", int(K("s_obj")));
    ComponentContainer* stuck = Make("stuck", int(K("stuck_obj")));
    auto* a = Get<AnimationStreamComponent>(s);
    auto* z = Get<AnimationStreamComponent>(stuck);
    Frames(1);
    EXPECT_EQ(a->GetRequested(), 1);
    EXPECT_EQ(z->GetRequested(), 1);
    // Ten frames are enough for the first stream to go through its remaining two. The second has
    // had the same frames and still stands at its first request.
    Frames(10);
    EXPECT_TRUE(a->IsDone());
    EXPECT_EQ(a->GetRequested(), 3);
    EXPECT_EQ(z->GetRequested(), 1) << "the first never arrives: the second is never asked for";
    EXPECT_FALSE(z->IsDone());
    s->Release();
    stuck->Release();
}

TEST_F(BranchTest, AStartCallbackThatArrivesAfterTheStopLeavesTheBranchDone) {
    Arch("b", Xc("branch", "actorbranch", Crc("actorname", "nobody") + Table({{"one", 1}})));
    ComponentContainer* c = Make("b", int(K("b_obj")));
    auto* b = Get<ActorBranchComponent>(c);
    ASSERT_NE(b, nullptr);
    b->Stop(); // a skip before the person's update took the branch's request
    // The callback is called by hand, with the branch as its user pointer, to produce the late
    // order exactly. It must not move a stopped branch out of idle, because the scene waits for
    // IsDone before it finishes stopping.
    ActorBranchComponent::UserAnimCB(nullptr, b, nullptr);
    EXPECT_EQ(b->GetState(), ActorBranchComponent::STATE_IDLE);
    EXPECT_TRUE(b->IsDone()) << "the scene can finish stopping";
    c->Release();
}

// A character's attachments stream in as placed instances of their own.
class AttachTest : public CutsceneTest {
  protected:
    void SetUp() override {
        CutsceneTest::SetUp();
        Arch("ch", Xc("body", "character", Int("isactive", 1)));
        Arch("hat", "");
        // The hat is put into a data set as an instance of its archetype and not placed in the
        // level, so attaching it is a request that is fulfilled later, in Arrive.
        RomInstanceWriter r;
        r.key = K("hat01");
        r.archetype = K("hat");
        DatasetWriter ds;
        ds.Part(DATASET_INSTANCE).Add(r.key, r.Take());
        ASSERT_NE(Streams()->LoadDataset("hats", ds.Build()), nullptr);
    }
    static void Arrive() {
        // Each round moves the streams on and then lets the container manager act on what came in.
        // Three rounds are enough for both requests in the tests below.
        for (int i = 0; i < 3; ++i) {
            Streams()->Frame();
            ComponentContainerMgr::Update(kDt);
        }
    }
};

TEST_F(AttachTest, AnAttachmentOnItsWayWhenItsCharacterIsDeletedIsCancelled) {
    ComponentContainer* c = Make("ch", int(K("ch_obj")));
    auto* cc = Get<CharacterComponent>(c);
    ASSERT_NE(cc, nullptr);
    // Two requests are made and no frame runs before the character is destroyed, so both are still
    // waiting at that moment and both have to be cancelled.
    ASSERT_TRUE(cc->AttachObject(0, int(K("hat01")), 0, nullptr));
    ASSERT_TRUE(cc->AttachObject(0, int(K("hat01")), 0, nullptr));
    ComponentContainerMgr::DestroyContainer(c);
    EXPECT_EQ(ComponentContainerMgr::NumPendingCreations(), 0);
    Arrive(); // nothing arrives into the deleted component
}

TEST_F(AttachTest, RequestsGiveTheirSlotsBackWhateverOrderTheyArriveIn) {
    ComponentContainer* c = Make("ch", int(K("ch_obj")));
    auto* cc = Get<CharacterComponent>(c);
    ASSERT_NE(cc, nullptr);
    // Ten rounds of two make 20 requests. A slot that was not given back would add up over the
    // rounds until a later AttachObject is refused.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(cc->AttachObject(0, int(K("hat01")), 0, nullptr));
        ASSERT_TRUE(cc->AttachObject(0, int(K("hat01")), 0, nullptr));
        Arrive();
        EXPECT_EQ(cc->GetAttachCount(), 2);
        EXPECT_EQ(ComponentContainerMgr::NumPendingCreations(), 0);
        // A single call empties the attachment point: both hats go, and the next round starts
        // again from 0.
        cc->DettachObject(0, 0);
        EXPECT_EQ(cc->GetAttachCount(), 0);
    }
    ComponentContainerMgr::DestroyContainer(c);
}

TEST_F(CutsceneTest, CharacterScriptFunctionsSetBrushesAndRefusePlayersOutsideOneToFour) {
    Arch("ch", Xc("body", "character", Int("isactive", 1)));
    ComponentContainer* c = Make("ch", int(K("ch_obj")));
    auto* cc = Get<CharacterComponent>(c);
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->GetBrushSize(0), 24);
    // Publishes the component's table under a global name, which is where the script's getg finds
    // it.
    VM::SetVarTable(Cinder::Crc32("cc"), cc->GetKestrelTable());
    // The script takes player, size and colour value in r0 to r2. Each call lays out its arguments
    // from r13 on, the table itself first, so three are passed for the size and five for the
    // colour, which repeats r2 for its three parts.
    Load(".function brush 3\n"
         "    getg r10, cc\n"
         "    getf r11, r10, setbrushsize\n"
         "    move r13, r10\n"
         "    move r14, r0\n"
         "    move r15, r1\n"
         "    call r11, 13, 3, -1\n"
         "    getf r11, r10, setbrushcolor\n"
         "    move r13, r10\n"
         "    move r14, r0\n"
         "    move r15, r2\n"
         "    move r16, r2\n"
         "    move r17, r2\n"
         "    call r11, 13, 5, -1\n"
         "    ret\n"
         ".end\n");
    struct Case {
        float player, size;
        int index, wantSize;
    };
    // Players count from 1 and brushes from 0. The sizes show the rounding: 7 goes up to 8, 0 is
    // raised to 2, and 10, already even, stays.
    for (const Case k : {Case{1, 7, 0, 8}, Case{2, 0, 1, 2}, Case{4, 10, 3, 10}}) {
        Call("brush", {Num(k.player), Num(k.size), Num(255)});
        EXPECT_EQ(cc->GetBrushSize(k.index), k.wantSize) << k.player;
        EXPECT_EQ(cc->GetBrushColor(k.index), 0xFFFF);
    }
    const u8* pattern = cc->GetBrushPattern(0);
    int set = 0;
    for (int i = 0; i < 64; ++i)
        set += pattern[i] == 255;
    // A circle 8 across covers about 50 of the 64 cells, so more than 40 must be set while the
    // corner stays empty.
    EXPECT_GT(set, 40) << "a disc in an 8 x 8 pattern";
    EXPECT_EQ(pattern[0], 0) << "its corners outside";
    const unsigned errors = VM::ErrorCount();
    for (float bad : {0.0f, 5.0f, -1.0f}) {
        Call("brush", {Num(bad), Num(6), Num(1)});
        EXPECT_EQ(cc->GetBrushSize(0), 8);
    }
    // Every bad player number is refused twice, once for the size and once for the colour, so
    // three numbers give six errors. Brush 0 keeps its 8 instead of taking the 6.
    EXPECT_EQ(VM::ErrorCount(), errors + 6) << "each refusal reported";
    c->Release();
}
