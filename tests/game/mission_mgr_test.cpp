// The mission manager: phases, outcomes of a run, saves, the countdown, the special scene, the
// active-object check and the mission's own files.
#include <cstdio>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "character/person_sim_mgr.h"
#include "core/endian.h"
#include "tests/game/mission_fixture.h"
#include "tests/support/report_capture.h"
#include "ui/overlay.h"

namespace {

// Hooks that count their calls in globals; prestartupdone answers the global "ready".
const char* kHooks = R"(
.function h_preload 0
    getg r0, preloads
    num r1, 1
    jt r0, p
    num r0, 0
p:
    add r0, r0, r1
    setg preloads, r0
    ret
.end
.function h_update 2
    getg r2, updates
    num r3, 1
    jt r2, u
    num r2, 0
u:
    add r2, r2, r3
    setg updates, r2
    ret
.end
.function h_prestartupdone 0
    getg r0, ready
    retv r0
.end
.function h_countdown 0
    getg r0, fired
    num r1, 1
    jt r0, c
    num r0, 0
c:
    add r0, r0, r1
    setg fired, r0
    ret
.end
)";

// A global that is unset or holds no number reads as 0, so a counter whose hook has not run yet
// compares as zero.
float Global(const char* name) {
    const VM::VarType* v = VM::GetVar(Cinder::Crc32(name));
    return v && v->type == VM::TYPE_NUMBER ? v->Number() : 0.0f;
}
// Storing nil resets a hook's counter, since the hooks take nil as 0 before they add 1.
void SetGlobal(const char* name, const VM::VarType& v) {
    VM::SetVar(Cinder::Crc32(name), &v);
}

// A record of a few bytes under a key of a store.
void Put(PersistenceMgr* store, u32 key, u32 value) {
    u8* rec = static_cast<u8*>(store->Save(key, 4));
    ASSERT_NE(rec, nullptr);
    WriteBE32(rec, value);
}
bool Has(PersistenceMgr* store, u32 key) {
    return store->Load(key) != nullptr;
}

// Loads the counting hooks and describes the four missions the tests choose from: m1 counts its
// preloads and updates and has two checkpoints, waits holds its pre-startup until the global
// "ready" is true, hub is marked as a hub, and m2 has no hooks or checkpoints. Tests act on a
// mission as a script would, through MissionTable and CallOn, then run an update so that the
// manager takes what was asked.
class MissionMgrTest : public MissionTest {
  protected:
    void SetUp() override {
        MissionTest::SetUp();
        Script(kHooks, "hooks.ds");
        MissionSpec m1;
        m1.main = {{"preload", "h_preload"}, {"update", "h_update"}};
        m1.checkpoints = {{{"marker", "cp0"}}, {{"marker", "cp1"}, {"carmarker", "car1"}, {"spline", "sp1"}}};
        MissionSpec waits;
        waits.name = "waits";
        waits.main = {{"prestartupdone", "h_prestartupdone"}};
        MissionSpec hub;
        hub.name = "hub";
        hub.settings = {{"ishub", "true"}};
        MissionSpec m2;
        m2.name = "m2";
        Describe({m1, waits, hub, m2});
    }
    void TearDown() override {
        // A test may leave the forced answer at 0, so it is set to 1 while the base class takes
        // the mission down, and to -1 only after that.
        PersonSimMgr::SetPreloadingDoneForTest(1);
        MissionTest::TearDown();
        PersonSimMgr::SetPreloadingDoneForTest(-1);
    }
    static VM::VMObject* MissionTable() { return Current()->GetKestrelTable(); }
};

TEST_F(MissionMgrTest, LoadingReportsLoadedOnlyOncePastThePreload) {
    MissionMgr::Create();
    Mission* m = Mgr()->CreateMission(int(Cinder::Crc32("m1").Value()));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->LoadFailure(), nullptr);
    EXPECT_FALSE(Mgr()->IsMissionLoaded()); // phase 0
    // Holds the mission in its preloading phase, so that the five frames below cannot carry it on
    // to loaded before the phase is looked at.
    PersonSimMgr::SetPreloadingDoneForTest(0);
    Mgr()->LoadMission();
    EXPECT_EQ(m->mPhase, Mission::PHASE_LOADING);
    EXPECT_FALSE(Mgr()->IsMissionLoaded());
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(m->mPhase, Mission::PHASE_PRELOADING);
    EXPECT_FALSE(Mgr()->IsMissionLoaded());
    EXPECT_EQ(Global("preloads"), 1.0f);
    PersonSimMgr::SetPreloadingDoneForTest(1);
    Frame();
    EXPECT_TRUE(Mgr()->IsMissionLoaded());
    // Still 1: the preload hook runs once for a load and is not called again in the frames spent
    // waiting.
    EXPECT_EQ(Global("preloads"), 1.0f);
}

TEST_F(MissionMgrTest, PreStartupPassesAtOnceWithoutItsHookAndWaitsForATrueAnswer) {
    struct Case {
        const char* mission;
        int waitingUpdates; // with "ready" nil
    };
    for (const Case c : {Case{"m1", 0}, Case{"waits", 5}}) {
        SCOPED_TRACE(c.mission);
        SetGlobal("ready", Nil());
        MissionMgr::Create();
        Mgr()->CreateMission(int(Cinder::Crc32(c.mission).Value()));
        // Pre-startup is entered straight from creation; these missions have no files, and the
        // load is not needed to see the hook asked.
        Mgr()->MissionPreStartup();
        EXPECT_TRUE(Mgr()->IsMissionPreStartupDone()); // 7: already true
        Mgr()->Update(0.1f);                           // 7 -> 8
        // For m1 the loop does not run and the next update passes. For waits the hook answers nil
        // five times, and the check stays false until "ready" is set and one more update has asked
        // again.
        for (int i = 0; i < c.waitingUpdates; ++i) {
            EXPECT_FALSE(Mgr()->IsMissionPreStartupDone());
            Mgr()->Update(0.1f);
        }
        if (c.waitingUpdates) SetGlobal("ready", Num(1)); // any value but false and nil counts
        Mgr()->Update(0.1f);
        EXPECT_TRUE(Mgr()->IsMissionPreStartupDone());
        EXPECT_EQ(Current()->mPhase, Mission::PHASE_STARTUP);
        MissionMgr::Destroy();
    }
}

// Three ways to lose with one outcome: a single update takes the loss, leaves out the mission's
// own update hook, stops the countdown and asks for a restart.
TEST_F(MissionMgrTest, FailureAndDeathAskForARestartOnceWithoutUpdatingTheMission) {
    struct Case {
        const char* how;
    };
    for (const Case c : {Case{"fail"}, Case{"failduetoblackout"}, Case{"dead"}}) {
        SCOPED_TRACE(c.how);
        Start();
        Frame(); // start-up
        Frame(); // running
        const float updates = Global("updates");
        ASSERT_GT(updates, 0.0f);
        VM::VMObject* cb = VM::GetVar(Cinder::Crc32("h_countdown"))->Object();
        CallOn(MgrTable(), "setcountdowncallback", {VM::VarType{VM::TYPE_FUNCTION, 0, Ptr32_Pack(cb)}});
        // Ten seconds is far more than the two updates of 0.1 below use up, so a stopped countdown
        // can only be the work of the loss.
        CallOn(MgrTable(), "startcountdown", {Num(10)});
        if (std::strcmp(c.how, "dead") == 0)
            PlayerMgr::SetDeadForTest(1);
        else
            CallOn(MissionTable(), c.how);
        Mgr()->Update(0.1f);
        EXPECT_EQ(Global("updates"), updates);
        // Reading the request also clears it, so the first call gives 1 and the second 0. A caller
        // that asks twice in a frame loses the answer.
        EXPECT_EQ(Mgr()->IsRestarting(), 1);
        EXPECT_EQ(Mgr()->IsRestarting(), 0);
        EXPECT_EQ(Mgr()->mbCountdownRunning, 0);
        // Only the blackout leaves a reason of 1; a plain failure and a death both leave 0.
        EXPECT_EQ(Current()->mFailReason, std::strcmp(c.how, "failduetoblackout") == 0 ? 1u : 0u);
        PlayerMgr::SetDeadForTest(0);
        Mgr()->Update(0.1f); // the run has ended: the mission still updates, nothing more is taken
        EXPECT_EQ(Mgr()->IsRestarting(), 0);
        MissionMgr::Destroy();
    }
}

// The game's answer to the player's death: counts its calls, fails the mission when "deadfails" is set,
// answers "deadanswer".
const char* kDeathHook = R"(
.function mission_playerdead 1
    getg r1, deadcalls
    num r2, 1
    jt r1, d
    num r1, 0
d:
    add r1, r1, r2
    setg deadcalls, r1
    getg r3, deadfails
    jf r3, answer
    getf r4, r0, fail
    move r10, r0
    call r4, 10, 1, -1
answer:
    getg r5, deadanswer
    retv r5
.end
)";

// A script function named mission_playerdead is asked when the player dies. A true answer keeps
// the run going, while nil and false both lead to the usual restart. A failure the hook itself
// makes wins over its true answer, as the last case shows.
TEST_F(MissionMgrTest, ScriptsThatTakeThePlayersDeathOverKeepTheMissionRunningUntilTheNextStart) {
    Script(kDeathHook, "death.ds");
    VM::VarType yes{}, no{};
    VM::SetBool(&yes, 1);
    VM::SetBool(&no, 0);
    struct Case {
        const char* what;
        VM::VarType answer;
        bool failsToo, restarting;
    };
    for (const Case& c : {Case{"taken", yes, false, false}, Case{"answered nil", Nil(), false, true},
                          Case{"answered false", no, false, true}, Case{"taken, the mission failed", yes, true, true}}) {
        SCOPED_TRACE(c.what);
        SetGlobal("deadcalls", Nil());
        SetGlobal("deadanswer", c.answer);
        // With nil the hook jumps straight to its answer; with 1 it first calls fail on the
        // mission it was given.
        SetGlobal("deadfails", c.failsToo ? Num(1) : Nil());
        Start();
        Frame();
        Frame();
        const float updates = Global("updates");
        PlayerMgr::SetDeadForTest(1);
        Mgr()->Update(0.1f);
        // The player is still dead in this second update, which is what shows that the hook is not
        // asked again in the same run.
        Mgr()->Update(0.1f);
        EXPECT_EQ(Global("deadcalls"), 1.0f) << "asked once a run";
        EXPECT_EQ(Mgr()->IsRestarting(), c.restarting);
        if (!c.restarting) {
            // Both updates reached the mission's hook, the one that took the death included;
            // without a true answer that one would have been left out.
            EXPECT_EQ(Global("updates"), updates + 2) << "the mission runs on below the game's own prompt";
            // The player stays dead across the new start, so the next update asks at once and the
            // count goes from 1 to 2.
            Mgr()->StartMission(); // the game's retry
            Mgr()->Update(0.1f);
            EXPECT_EQ(Global("deadcalls"), 2.0f) << "a new run asks again";
            EXPECT_EQ(Mgr()->IsRestarting(), 0);
        }
        PlayerMgr::SetDeadForTest(0);
        MissionMgr::Destroy();
    }
}

TEST_F(MissionMgrTest, FinishingSavesByItsKey) {
    PersistenceMgr* game = GameState::GetGamePersistence();
    PersistenceMgr* mission = GameState::GetMissionPersistence();
    struct Case {
        const char* key;
        bool gameOver, next, missionImage;
    };
    // With gameover the game is saved and over, with title nothing is saved, and with m2 the game
    // is saved with m2 recorded as the mission to go on with.
    for (const Case c : {Case{"gameover", true, false, false}, Case{"title", false, false, false},
                         Case{"m2", false, true, true}}) {
        SCOPED_TRACE(c.key);
        GameState::ClearImagesForTest();
        Start();
        Put(game, 0x1111, 1);
        Put(mission, 0x2222, 2);
        // The count runs on from case to case, so only the difference across the finish is
        // compared.
        const int playerSaves = PlayerMgr::GameStateUpdatesForTest();
        CallOn(MissionTable(), "finish", {Key(c.key)});
        Mgr()->Update(0.1f);
        EXPECT_EQ(Mgr()->IsMissionSucceeded(), 1);
        EXPECT_EQ(Mgr()->IsGameOver(), c.gameOver ? 1 : 0);
        EXPECT_EQ(Mgr()->IsNextMission(), c.next ? 1 : 0);
        // The first letter tells the cases apart: only title begins with t, and it must leave the
        // player's state alone.
        EXPECT_EQ(PlayerMgr::GameStateUpdatesForTest() - playerSaves, c.key[0] == 't' ? 0 : 1);
        EXPECT_EQ(MissionMgr::GameRecordMission(), c.next ? Cinder::Crc32("m2").Value() : 0u);
        // What the images hold now.
        game->Clear();
        mission->Clear();
        // The live stores have just been emptied, so a record found after the restore can only
        // come from a stored image.
        GameState::RestoreGame(0);
        GameState::RestoreMission(0);
        EXPECT_EQ(Has(game, 0x1111), c.key[0] != 't');
        EXPECT_FALSE(Has(mission, 0x2222)) << "a next mission starts with an empty mission store";
        EXPECT_FALSE(Has(mission, Mission::kCheckpointRecordKey));
        MissionMgr::Destroy();
        game->Clear();
        mission->Clear();
    }
}

// Restart chosen in the frame an attempt is won or lost (the last enemy falls as the pause menu's
// Restart is taken): the game restarts, and the new attempt has to be won again. Nothing of the attempt
// left is saved, counted or left for the game to take.
TEST_F(MissionMgrTest, ARestartAskedForAsTheAttemptEndsLeavesNothingOfThatEnd) {
    PersistenceMgr* game = GameState::GetGamePersistence();
    PersistenceMgr* mission = GameState::GetMissionPersistence();
    struct Case {
        const char* what;
        // Makes the attempt's end. It runs after Start, since the script calls in it need the
        // current mission's table.
        std::function<void()> end;
    };
    const Case cases[] = {
        {"won, the next mission named", [] { CallOn(MissionTable(), "finish", {Key("m2")}); }},
        {"won, the game over", [] { CallOn(MissionTable(), "finish", {Key("gameover")}); }},
        {"failed", [] { CallOn(MissionTable(), "fail"); }},
        {"the player dead", [] { PlayerMgr::SetDeadForTest(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameState::ClearImagesForTest();
        Start();
        Put(mission, 0x2222, 2);
        // The images stored here, with 0x2222 in the mission's, are what the restart has to come
        // back to further down.
        GameState::StoreMission(0);
        GameState::StoreGame(0);
        Frame();
        const u32 done = MissionMgr::MissionsDone();
        c.end();
        // Asked for after the end but before any update, so the one update below meets both
        // requests and has to choose the restart.
        CallOn(MissionTable(), "restartcheckpoint");
        Mgr()->Update(0.1f);
        // what the game's run reads after the world's update, in its order
        EXPECT_EQ(Mgr()->IsRestarting(), 0);
        EXPECT_EQ(Mgr()->IsRestart(), 1) << "the restart is taken";
        EXPECT_EQ(Mgr()->IsNextMission(), 0);
        EXPECT_EQ(Mgr()->IsGameOver(), 0);
        EXPECT_EQ(Mgr()->IsMissionSucceeded(), 0);
        EXPECT_EQ(MissionMgr::MissionsDone(), done) << "the attempt left is not counted";
        EXPECT_EQ(MissionMgr::GameRecordMission(), 0u) << "nor is the next mission saved";
        PlayerMgr::SetDeadForTest(0);
        // the game's restart: the mission finished (an end its scripts still make then, as a delayed
        // call of the last enemy's death would, is not taken), started again from the stored images
        Mgr()->FinishMission();
        CallOn(MissionTable(), "finish", {Key("m2")});
        Mgr()->MissionPreStartup();
        // This update would be the first to take the finish called between the two runs; the flag
        // and the count show that it was dropped.
        Mgr()->Update(0.1f);
        EXPECT_EQ(Mgr()->IsNextMission(), 0);
        EXPECT_EQ(MissionMgr::MissionsDone(), done);
        Mgr()->StartMission();
        EXPECT_TRUE(Has(mission, 0x2222)) << "the attempt starts from the stored mission";
        // Three frames take the new attempt through start-up and into its run, where an end kept
        // over from the old attempt would show.
        for (int f = 0; f < 3; ++f) Frame();
        EXPECT_EQ(Mgr()->IsRestarting(), 0);
        EXPECT_EQ(Mgr()->IsNextMission(), 0) << "the new attempt is not won";
        EXPECT_EQ(Mgr()->IsGameOver(), 0);
        EXPECT_EQ(Mgr()->IsMissionSucceeded(), 0);
        // and it is won as any other
        CallOn(MissionTable(), "finish", {Key("m2")});
        Mgr()->Update(0.1f);
        EXPECT_EQ(Mgr()->IsNextMission(), 1);
        // Up by exactly one: neither the attempt left behind nor the finish between the runs was
        // added.
        EXPECT_EQ(MissionMgr::MissionsDone(), done + 1);
        MissionMgr::Destroy();
        game->Clear();
        mission->Clear();
    }
}

TEST_F(MissionMgrTest, AbandoningAfterAHubReturnsToTheImagesStoredAtTheHubsEnd) {
    PersistenceMgr* mission = GameState::GetMissionPersistence();
    Start("hub");
    Put(mission, 0x3333, 3); // the hub's state at its end
    CallOn(MissionTable(), "finish", {Key("m2")});
    // The finish is only a request until this update, which stores the images and then leaves the
    // mission store empty for m2.
    Mgr()->Update(0.1f);
    ASSERT_EQ(Mgr()->IsNextMission(), 1);
    // The images belong to GameState and outlive the manager, so the hub's end can still be
    // reached from the next mission.
    MissionMgr::Destroy();

    Start("m2");
    // The hub's record is gone from the live store and now exists only in the stored image.
    EXPECT_FALSE(Has(mission, 0x3333));
    Put(mission, 0x4444, 4);
    // A checkpoint stores the mission's state as well, since a restart reads it back after the
    // live store is cleared. Abandoning must still return to the hub's end and not to this point.
    CallOn(MissionTable(), "setcheckpoint", {Num(0)});
    Mgr()->AbandonMission();
    // Emptied so that the checks below see only what the restore brings back.
    mission->Clear();
    GameState::RestoreMission(0);
    EXPECT_TRUE(Has(mission, 0x3333));
    EXPECT_FALSE(Has(mission, 0x4444));
    EXPECT_EQ(MissionMgr::GameRecordMission(), 0u) << "the game image of the hub's end";
}

TEST_F(MissionMgrTest, TheCountdownCallsItsCallbackOnceWhenItRunsOut) {
    struct Case {
        const char* name;
        int stopAfter; // updates before "stopcountdown", -1 never
        float addAfterStop;
        int firesAt; // the update that calls back, 0 never
    };
    // Each update takes one second off, and the callback comes on the update after the count
    // reaches 0. From 5, the fifth update reaches 0 and the sixth calls. Stopped after three
    // updates, 2 are left; adding 1 makes 3 and sets the countdown going again, so updates four to
    // six use it up and the seventh calls.
    for (const Case c : {Case{"runs out", -1, 0, 6}, Case{"stopped", 3, 0, 0}, Case{"restarted", 3, 1, 7}}) {
        SCOPED_TRACE(c.name);
        SetGlobal("fired", Nil());
        Start();
        VM::VMObject* cb = VM::GetVar(Cinder::Crc32("h_countdown"))->Object();
        CallOn(MgrTable(), "setcountdowncallback", {VM::VarType{VM::TYPE_FUNCTION, 0, Ptr32_Pack(cb)}});
        CallOn(MgrTable(), "startcountdown", {Num(5)});
        int fired = 0;
        for (int i = 1; i <= 12; ++i) {
            // The number of updates already made is i - 1, so 3 acts just before the fourth. It
            // starts at 0, so -1 never matches.
            if (i - 1 == c.stopAfter) {
                CallOn(MgrTable(), "stopcountdown");
                if (c.addAfterStop) {
                    CallOn(MgrTable(), "addcountdowntime", {Num(c.addAfterStop)});
                    EXPECT_FLOAT_EQ(CallOn(MgrTable(), "countdown").Number(), 3.0f);
                }
            }
            Mgr()->Update(1.0f);
            // The hook's counter is compared after every update, which ties a call to the update
            // that made it. Going on to twelve leaves room for a second call to show.
            if (Global("fired") > float(fired)) {
                ++fired;
                EXPECT_EQ(i, c.firesAt);
            }
        }
        EXPECT_EQ(fired, c.firesAt ? 1 : 0);
        MissionMgr::Destroy();
    }
}

TEST_F(MissionMgrTest, ACheckpointIsA1032ByteBigEndianRecordThatARestartReadsBack) {
    Start();
    VM::VMObject* save = TableField(MissionTable(), "save");
    ASSERT_NE(save, nullptr);
    VM::VarType five = Num(5);
    // The mission's save table is what setcheckpoint writes into the record, so this 5 has to come
    // back from there.
    VM::SetTableVar(save, Cinder::Crc32("a"), &five);
    // The index is cut to a whole number, not rounded: 1.7 gives checkpoint 1.
    CallOn(MissionTable(), "setcheckpoint", {Num(1.7f)});
    EXPECT_EQ(CallOn(MissionTable(), "getcheckpoint").Number(), 1.0f);
    unsigned size = 0;
    const u8* rec = static_cast<const u8*>(
        GameState::GetMissionPersistence()->Load(Mission::kCheckpointRecordKey, &size));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(size, 1032u);
    EXPECT_EQ(ReadBE32(rec), 1u);
    EXPECT_EQ(ReadBE32(rec + 4), 0u);
    // The record is two big-endian words, the checkpoint index and a 0, followed by the image of
    // the save table, which fills the 1024 bytes from offset 8 to 1032.
    VM::VMObject* image = DScriptMgr::LoadTable(reinterpret_cast<const char*>(rec), 8, 1032);
    const VM::VarType* a = VM::GetTableVar(image, Cinder::Crc32("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Number(), 5.0f);

    int marker = 0, car = 0, spline = 0;
    Mgr()->GetMissionCheckpointMarker(&marker, &car, &spline);
    EXPECT_EQ(u32(marker), Cinder::Crc32("cp1").Value());
    EXPECT_EQ(u32(car), Cinder::Crc32("car1").Value());
    EXPECT_EQ(u32(spline), Cinder::Crc32("sp1").Value());

    // The store changes after the checkpoint; the restart goes back to it.
    five = Num(9);
    VM::SetTableVar(save, Cinder::Crc32("a"), &five);
    // With the live store emptied, the restart has to take the checkpoint from the stored image,
    // and the 9 set above must give way to the stored 5.
    GameState::GetMissionPersistence()->Clear();
    // Takes the mission back to loaded and not to its beginning, so pre-startup can follow without
    // another LoadMission.
    Mgr()->FinishMission();
    EXPECT_EQ(Current()->mPhase, Mission::PHASE_LOADED);
    Mgr()->MissionPreStartup();
    Mgr()->Update(0.1f);
    Mgr()->Update(0.1f);
    Mgr()->StartMission();
    EXPECT_EQ(Current()->mCheckpoint, 1);
    a = VM::GetTableVar(TableField(MissionTable(), "save"), Cinder::Crc32("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Number(), 5.0f);

    // A checkpoint index that names no checkpoint gives no markers.
    Current()->mCheckpoint = 40;
    // The mission has two checkpoints, so 40 is past the end. The variables still hold the values
    // of cp1, so reading 0 shows that they were written and not just left alone.
    Mgr()->GetMissionCheckpointMarker(&marker, &car, &spline);
    EXPECT_EQ(marker, 0);
    EXPECT_EQ(spline, 0);
}

// A saved record shorter than its table image claims: the image is read only within the record.
TEST_F(MissionMgrTest, ACutCheckpointRecordIsReadWithinItsBytes) {
    Start();
    VM::VMObject* save = TableField(MissionTable(), "save");
    for (const char* k : {"a", "b", "c", "d"}) {
        // Four entries with text make a table image longer than the 40 bytes kept of it below.
        VM::VarType v = Str("some text to take room");
        VM::SetTableVar(save, Cinder::Crc32(k), &v);
    }
    CallOn(MissionTable(), "setcheckpoint", {Num(0)});
    unsigned size = 0;
    const u8* rec = static_cast<const u8*>(
        GameState::GetMissionPersistence()->Load(Mission::kCheckpointRecordKey, &size));
    ASSERT_NE(rec, nullptr);
    // Keeps the 8 bytes of header and the first 40 of the table image, 48 in all, where the full
    // record has 1032. It is a copy because the record itself is cleared next.
    std::vector<u8> cut(rec, rec + 8 + 40);
    GameState::GetMissionPersistence()->Clear();
    u8* small = static_cast<u8*>(GameState::GetMissionPersistence()->Save(Mission::kCheckpointRecordKey, 48));
    ASSERT_NE(small, nullptr);
    std::memcpy(small, cut.data(), cut.size());
    // The cut record still gives a table, not null, holding fewer than the four entries that were
    // saved.
    VM::VMObject* back = Mission::LoadSaveTable();
    ASSERT_NE(back, nullptr);
    int entries = 0;
    VM::TableCall(
        back, [](int, VM::VarType*, void* n) { ++*static_cast<int*>(n); }, &entries);
    EXPECT_LT(entries, 4);
}

// The fade rate follows a special scene's time only when the scene starts.
TEST_F(MissionMgrTest, TheSpecialSceneSetsTheFadeRateOnlyWhenItStarts) {
    Overlay::Create(nullptr);
    Start();
    struct Case {
        std::vector<VM::VarType> args;
        bool starts;
        float rate;
        u32 callback;
        // Only the low 16 bits of the fourth argument are kept: 0x12345678 gives 0x5678.
        u16 option;
    };
    // The rate is one over the scene's time, so 2 gives 0.5 and 4 gives 0.25. A time of 0 has no
    // such rate and leaves the 7 that was set before.
    const Case cases[] = {
        {{Key("t")}, false, 7.0f, 0, 0},        // wrong count: an error only
        {{Key("t"), Num(0)}, true, 7.0f, 0, 0}, // no time: no rate
        {{Key("t"), Num(2)}, true, 0.5f, 0, 0},
        {{Key("t"), Num(4), Key("cb")}, true, 0.25f, Cinder::Crc32("cb").Value(), 0},
        {{Key("t"), Num(4), Key("cb"), VM::VarType{VM::TYPE_USERDATA, 0, 0x12345678}},
         true,
         0.25f,
         Cinder::Crc32("cb").Value(),
         0x5678},
    };
    for (const Case& c : cases) {
        // No case works out to 7, so a rate that still reads 7 was not touched.
        Overlay::SetFadeRate(7.0f);
        // The case before may have left a special scene going, so the mission's phase and the
        // manager's state are both put back by hand.
        Current()->mPhase = Mission::PHASE_RUNNING;
        Mgr()->mState = MissionMgr::STATE_RUNNING;
        const unsigned errors = VM::ErrorCount();
        CallOn(MgrTable(), "startspecialscene", c.args);
        // The manager's state changes in every case, even on a wrong argument count; whether a
        // scene started is told by the mission's phase below.
        EXPECT_EQ(Mgr()->mState, MissionMgr::STATE_SPECIAL_SCENE);
        EXPECT_EQ(VM::ErrorCount() - errors, c.starts ? 0u : 1u);
        EXPECT_EQ(Current()->mPhase, c.starts ? Mission::PHASE_SPECIAL_SCENE : Mission::PHASE_RUNNING);
        EXPECT_FLOAT_EQ(Overlay::GetFadeRate(), c.rate);
        if (c.starts) {
            EXPECT_EQ(Current()->mSpecialSceneType, Cinder::Crc32("t").Value());
            EXPECT_EQ(Current()->mSpecialSceneCB, c.callback);
            EXPECT_EQ(Current()->mSpecialSceneOption, c.option);
        }
    }
    // The overlay is made by this test alone and the fixture does not take it down.
    Overlay::Destroy();
}

TEST_F(MissionMgrTest, ObjectsBelongToTheCurrentMissionOrToNone) {
    const u32 m1 = Cinder::Crc32("m1").Value(), m2 = Cinder::Crc32("m2").Value();
    struct Case {
        bool mission;
        u32 key;
        int active;
    };
    // Key 0 is active whether or not there is a mission, kNoMissionKey only while there is none,
    // and a mission's key only while that mission is current. The cases without a mission come
    // first, because the mission made in the loop stays for the rest.
    const Case cases[] = {
        {false, 0, 1}, {false, MissionMgr::kNoMissionKey, 1}, {false, m1, 0}, {true, 0, 1}, {true, m1, 1},
        {true, m2, 0}, {true, MissionMgr::kNoMissionKey, 0},
    };
    for (const Case& c : cases) {
        if (c.mission && !Current()) {
            MissionMgr::Create();
            Mgr()->CreateMission(int(m1));
        }
        EXPECT_EQ(MissionMgr::IsObjectActive(c.key), c.active)
            << std::hex << c.key << " mission " << c.mission;
    }
}

TEST_F(MissionMgrTest, ScriptsReadTheManagersState) {
    MissionMgr::Create();
    EXPECT_EQ(CallOn(MgrTable(), "getcurrentmission").type, VM::TYPE_NIL);
    EXPECT_EQ(CallOn(MgrTable(), "getxboxrichpresence").type, VM::TYPE_NIL);
    EXPECT_EQ(CallOn(MgrTable(), "getsavedmission").value, 0u);
    Mgr()->NewMissionGameState(int(Cinder::Crc32("m2").Value()));
    EXPECT_EQ(CallOn(MgrTable(), "getsavedmission").value, Cinder::Crc32("m2").Value());
    Mission* m = Mgr()->CreateMission(0); // the saved game's next mission
    EXPECT_EQ(m->mNameKey, Cinder::Crc32("m2").Value());
    EXPECT_EQ(CallOn(MgrTable(), "getcurrentmission").Object(), m->GetKestrelTable());
    // Scripts get the value as an unsigned number, all 32 bits set, and not as -1. A float cannot
    // hold it exactly, so both sides round to 4294967296.
    EXPECT_FLOAT_EQ(CallOn(MgrTable(), "getxboxrichpresence").Number(), 4294967295.0f);
    EXPECT_EQ(CallOn(MgrTable(), "isgameloaded").value, 0u);
    EXPECT_NE(TableField(MgrTable(), "save"), nullptr);
    EXPECT_EQ(CallOn(m->GetKestrelTable(), "getname").value, Cinder::Crc32("m2").Value());
    EXPECT_EQ(CallOn(m->GetKestrelTable(), "ishub").value, 0u);

    // The loading screen lock: releasing a held lock asks for the fade.
    CallOn(m->GetKestrelTable(), "lockloadingscreen", {Num(1)});
    EXPECT_EQ(m->mbLoadingScreenFade, 0);
    CallOn(m->GetKestrelTable(), "lockloadingscreen", {Nil()});
    EXPECT_EQ(m->mbLoadingScreenLocked, 0);
    EXPECT_EQ(m->mbLoadingScreenFade, 1);
}

// The mission's script files: one that is refused, one that is missing, a descriptor that is
// missing: each is named, and the game can see it while it waits for the mission to load.
TEST_F(MissionMgrTest, AMissionWhoseFilesDoNotLoadIsReportedByName) {
    std::vector<uint8_t> good = ScriptAsm_Build(".function fromfile 0\n ret\n.end\n");
    std::vector<uint8_t> bad = good;
    bad.resize(bad.size() - 4); // its code runs past the end
    disc.Write("scripts/good.ds", good);
    disc.Write("scripts/bad.ds", bad);
    disc.Mount();
    MissionSpec withBad, withMissing, fine;
    withBad.name = "withbad";
    // The good file comes first, so the report has to name the file that was refused and not just
    // the first in the list.
    withBad.files = {"scripts/good.ds", "scripts/bad.ds"};
    withMissing.name = "withmissing";
    withMissing.files = {"scripts/missing.ds"};
    fine.name = "fine";
    fine.files = {"scripts/good.ds"};
    Describe({withBad, withMissing, fine});
    struct Case {
        const char* mission;
        const char* named; // null: loads
    };
    for (const Case c : {Case{"withbad", "scripts/bad.ds"}, Case{"withmissing", "scripts/missing.ds"},
                         Case{"fine", nullptr}}) {
        SCOPED_TRACE(c.mission);
        ReportCapture reports;
        MissionMgr::Create();
        Mgr()->CreateMission(int(Cinder::Crc32(c.mission).Value()));
        Mgr()->LoadMission();
        ASSERT_TRUE(Settle());
        // A mission whose files failed still becomes loaded, so waiting for this does not hang.
        // Whether the load went well is told only by LoadFailure.
        ASSERT_TRUE(RunUntil([] { return MissionMgr::GetInstance()->IsMissionLoaded(); }));
        const char* failure = Mgr()->LoadFailure();
        if (c.named) {
            ASSERT_NE(failure, nullptr);
            EXPECT_NE(std::string(failure).find(c.named), std::string::npos) << failure;
            EXPECT_NE(gReports.find(c.named), std::string::npos) << gReports;
        } else {
            EXPECT_EQ(failure, nullptr) << failure;
            // The function comes from good.ds, so finding it shows that the file was really loaded
            // and run into the globals.
            const VM::VarType* fn = VM::GetVar(Cinder::Crc32("fromfile"));
            EXPECT_TRUE(fn && fn->type == VM::TYPE_FUNCTION);
        }
        MissionMgr::Destroy();
        const VM::VarType* fn = VM::GetVar(Cinder::Crc32("fromfile"));
        EXPECT_FALSE(fn && fn->type == VM::TYPE_FUNCTION) << "the mission's scripts go with it";
    }
    // No descriptor at all: no mission, and the report gives its key.
    ReportCapture reports;
    MissionMgr::Create();
    EXPECT_EQ(MissionMgr::CreateMission(int(Cinder::Crc32("nosuchmission").Value())), nullptr);
    char key[16];
    // The report gives the key as eight lower-case hex digits with leading zeros, so it is
    // formatted the same way for the search.
    std::snprintf(key, sizeof key, "%08x", Cinder::Crc32("nosuchmission").Value());
    EXPECT_NE(gReports.find(key), std::string::npos) << gReports;
    // A manager without a mission answers false here, so a caller that waits for the load must
    // check that CreateMission gave one.
    EXPECT_FALSE(MissionMgr::IsMissionLoaded());
}

} // namespace
