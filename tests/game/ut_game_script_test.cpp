// The "world" script class, the time scale, the sky domes and the registry of top-level objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <string>

#include "core/crc32.h"
#include "startup/game_root.h"
#include "core/script/desc_mgr.h"
#include "core/singleton.h"
#include "game/skydome.h"
#include "character/time_scale.h"
#include "render/components/uv_scroll_component.h"
#include "sound/sound_mgr.h"
#include "tests/game/ut_game_fixture.h"

namespace {

// Fixture for tests that call the game's script functions as a script would: arguments go into the
// VM's stack slots, VM::Call runs the function and the result is read back from a slot. CallWorld
// needs the "world" table as a global, so each test boots the game before using it.
class UTGameScriptTest : public UTGameTest {
  protected:
    // Calls world.<name>(args...) with the world object first; the result, or nil.
    VM::VarType CallWorld(const char* name, std::vector<VM::VarType> args = {}) {
        // The global is looked up anew on each call, so nothing is kept from a call whose function
        // replaced or dropped it.
        VM::VarType* world = VM::GetVar(Cinder::Crc32("world"));
        EXPECT_TRUE(world && world->type == VM::TYPE_TABLE);
        VM::VarType* fn = VM::GetTableVar(world->Object(), Cinder::Crc32(name));
        EXPECT_TRUE(fn && fn->type == VM::TYPE_FUNCTION) << name;
        if (!fn) return {};
        *VM::GetStack(0) = *world;
        // The arguments follow the world object in slot 0, and the count given to VM::Call
        // includes it: {Num(1), Num(90)} fills slots 1 and 2 and makes a count of 3.
        for (size_t i = 0; i < args.size(); ++i)
            *VM::GetStack(int(i) + 1) = args[i];
        // Slot 20 lies clear of the arguments and receives the result. It is set to nil first, so
        // that a value left by an earlier call cannot pass for this one's result.
        VM::GetStack(20)->SetNil();
        VM::Call(fn->Object(), 0, int(args.size()) + 1, 20);
        return *VM::GetStack(20);
    }
    static VM::VarType Num(float f) {
        VM::VarType v{};
        v.SetNumber(f);
        return v;
    }
    // A key travels as userdata holding the 32-bit value itself, so a script function can tell it
    // from a number by type.
    static VM::VarType Key(u32 k) {
        VM::VarType v{};
        v.Set(VM::TYPE_USERDATA, k);
        return v;
    }
    static VM::VarType Bool(int b) {
        VM::VarType v{};
        v.Set(VM::TYPE_BOOLEAN, u32(b));
        return v;
    }

    // The game is given bare pointers to these records. As members they outlive the test body and
    // are still there when TearDown destroys the game.
    WorldDesc mWorlds[4] = {};
};

TEST_F(UTGameScriptTest, NewGameRequestsSetTheWordAndTheKeepFlag) {
    Boot();
    struct Case {
        std::vector<VM::VarType> args;
        u32 keep, request;
    };
    const Case cases[] = {
        {{}, 0, UTGame::REQUEST_NEW_GAME},
        {{Bool(1)}, 1, UTGame::REQUEST_NEW_GAME},
        {{Bool(0)}, 0, UTGame::REQUEST_NEW_GAME},
        {{Bool(1), Bool(1)}, 0, 0}, // more arguments: only the flag is cleared
    };
    for (const Case& c : cases) {
        // 7 is a value no case expects, so a flag the function left alone shows up as a failure,
        // even where 0 is wanted.
        mGame.mKeepGame = 7;
        mGame.mRequestWord = 0;
        CallWorld("donewgame", c.args);
        EXPECT_EQ(mGame.mKeepGame, c.keep) << c.args.size();
        EXPECT_EQ(mGame.mRequestWord, c.request) << c.args.size();
    }
    // the long names are plain functions too
    VM::VarType* plain = VM::GetVar(Cinder::Crc32("world_resumegame"));
    ASSERT_TRUE(plain && plain->type == VM::TYPE_FUNCTION);
    // requests replace each other
    CallWorld("docredits");
    CallWorld("doabandongame");
    EXPECT_EQ(mGame.mRequestWord, UTGame::REQUEST_ABANDON);
    CallWorld("doresumegame");
    EXPECT_EQ(mGame.mRequestWord, UTGame::REQUEST_RESUME);
    EXPECT_EQ(mGame.mResumeGame, 1u);
    // an alternate start must be a key
    CallWorld("setalternatestart", {Key(0x1234)});
    EXPECT_EQ(mGame.mAlternateStart, 0x1234u);
    // A value of the wrong type does not leave the earlier key in place: after 0x1234, the number
    // 5 brings the start back to 0.
    CallWorld("setalternatestart", {Num(5)});
    EXPECT_EQ(mGame.mAlternateStart, 0u);
}

TEST_F(UTGameScriptTest, SelectableWorldsCountFromOneAndWorldStartFindsTheMission) {
    Boot();
    // Each value tells its field and its world apart: 0x203 is the caption of world 3. Only worlds
    // 2 and 3 are selectable, so selectable number 1 is index 2 and number 2 is index 3.
    for (int i = 0; i < 4; ++i) {
        mWorlds[i].mission = 0x100u + u32(i);
        mWorlds[i].caption = 0x200u + u32(i);
        mWorlds[i].missionThumb = 0x300u + u32(i);
        mWorlds[i].missionImage = 0x400u + u32(i);
        mWorlds[i].selectable = i == 2 || i == 3;
        mGame.mapWorlds[i] = &mWorlds[i];
    }
    mGame.mWorldCount = 4;
    EXPECT_FLOAT_EQ(CallWorld("getselworldcount").Number(), 2.0f);
    EXPECT_EQ(CallWorld("getselmission", {Num(1)}).value, 0x102u);
    EXPECT_EQ(CallWorld("getselmissiontxt", {Num(2)}).value, 0x203u);
    EXPECT_EQ(CallWorld("getselmissionthumb", {Num(1)}).value, 0x302u);
    // A fraction is accepted: 2.7 gives world 3's image, as 2 would.
    EXPECT_EQ(CallWorld("getselmissionimage", {Num(2.7f)}).value, 0x403u);
    EXPECT_EQ(CallWorld("getselmission", {Num(9)}).value, 0x103u); // fewer selectable: the last world
    // Counting starts at one, so zero and negative numbers give nil, while a number too high still
    // gives a world.
    EXPECT_EQ(CallWorld("getselmission", {Num(0)}).type, VM::TYPE_NIL);
    EXPECT_EQ(CallWorld("getselmission", {Num(-3)}).type, VM::TYPE_NIL);

    // The mission key, not the selectable number, picks the world here: 0x102 belongs to index 2.
    CallWorld("worldstart", {Key(0x102)});
    EXPECT_EQ(mGame.mSelectedWorld, 2);
    EXPECT_EQ(mGame.mRequestedMission, 0x102u);
    EXPECT_EQ(mGame.mKeepGame, 1u);
    EXPECT_EQ(mGame.mRequestWord, UTGame::REQUEST_NEW_GAME);
    CallWorld("worldstart", {Key(0x999)});
    EXPECT_EQ(mGame.mSelectedWorld, 4); // no such world: the count
    // Asked while the selected world is 4, one past the last index, the function has no record to
    // read and must still answer 0.
    EXPECT_FLOAT_EQ(CallWorld("getrichpresence").Number(), 0.0f);
}

TEST_F(UTGameScriptTest, QuitToTitleCallsItsFunctionFirstAndSurvivesItDroppingTheWorld) {
    Boot();
    // The callback is a lambda without captures, so it can be passed as a plain function; statics
    // let it reach the game and hand back what it saw.
    static UTGame* sGame;
    static u32 sWordSeen;
    sGame = &mGame;
    sWordSeen = 99;
    mGame.mRequestWord = UTGame::REQUEST_CREDITS;
    // the function sees the old request and drops the "world" global that held the class
    VM::VMObject* fn = VM::NewFunction(Cinder::Crc32("onquit"), 0, [](int, int) {
        sWordSeen = sGame->mRequestWord;
        VM::VarType nil{};
        VM::SetVar(Cinder::Crc32("world"), &nil);
        VM::CollectGarbage();
    }, nullptr);
    VM::VarType f{};
    VM::SetFunction(&f, fn);
    CallWorld("doquittitle", {f});
    EXPECT_EQ(sWordSeen, UTGame::REQUEST_CREDITS);
    EXPECT_EQ(mGame.mRequestWord, UTGame::REQUEST_QUIT_TO_TITLE);
}

TEST_F(UTGameScriptTest, SkyDomeSlotsAreCheckedAndDomesTurnOnlyWhileAMissionRuns) {
    Boot();
    // Below the range, just past the last slot, and far past it with a fraction: none of these may
    // create a dome.
    for (float slot : {-1.0f, 3.0f, 7.5f}) {
        CallWorld("changeskybox", {Num(slot), Key(0xABCD)});
        CallWorld("setskyboxrotationrate", {Num(slot), Num(10)});
    }
    for (Skydome* d : mGame.mapSkydome)
        EXPECT_EQ(d, nullptr);
    CallWorld("setskyboxrotation", {Num(1), Num(90)}); // an empty slot
    CallWorld("changeskybox", {Num(1), Key(0xABCD)}); // no such mesh: the dome draws nothing
    ASSERT_NE(mGame.mapSkydome[1], nullptr);
    EXPECT_EQ(mGame.maSkydomeName[1], 0xABCDu);
    for (float degrees : {90.0f, -45.0f, 0.0f}) { // degrees, held in radians
        CallWorld("setskyboxrotation", {Num(1), Num(degrees)});
        EXPECT_NEAR(mGame.mapSkydome[1]->GetRotation(), degrees * 0.017453292f, 1e-6f) << degrees;
    }
    // 28.64789 degrees times pi/180 is 0.5 radians, so two seconds of running turn the dome from 0
    // to 1.0. The tolerance is wider than above because the angle is summed over 120 frames.
    CallWorld("setskyboxrotationrate", {Num(1), Num(28.64789f)}); // 0.5 rad/s
    mGame.SwitchState(UTGame::STATE_RUN, 1);
    mGame.mControllerCheck = 0;
    Seconds(2.0f);
    EXPECT_NEAR(mGame.mapSkydome[1]->GetRotation(), 1.0f, 1e-3f);
    // Another 60 frames pass in the title state with the rate still set, and the angle must stay
    // at 1.0.
    mGame.SwitchState(UTGame::STATE_TITLE_RUN_MISSION, 1);
    Seconds(1.0f);
    EXPECT_NEAR(mGame.mapSkydome[1]->GetRotation(), 1.0f, 1e-3f);
    // Key 0 empties the slot, unlike an unknown mesh key, which still makes a dome.
    CallWorld("changeskybox", {Num(1), Key(0)});
    EXPECT_EQ(mGame.mapSkydome[1], nullptr);
}

TEST_F(UTGameScriptTest, TimeScaleTable) {
    Boot();
    auto* sound = Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance();
    struct Case {
        float set, multiplier, sound;
    };
    // -1 freezes the game, while 0 and -0.5 give the normal speed. Sound follows a slowdown (0.25)
    // but not a speed-up: at 2 its factor stays 1.
    for (Case c : {Case{-1, 0, 0}, Case{0, 1, 1}, Case{-0.5f, 1, 1}, Case{2, 2, 1}, Case{0.25f, 0.25f, 0.25f}}) {
        *VM::GetStack(0) = Num(c.set);
        VM::Call(Cinder::Crc32("timescale_set"), 0, 1, -1);
        EXPECT_FLOAT_EQ(TimeScale::mvMultiplier, c.multiplier) << c.set;
        EXPECT_FLOAT_EQ(sound->mvTimeFactor, c.sound) << c.set;
        EXPECT_EQ(TimeScale::IsTimeFrozen(), c.multiplier == 0) << c.set;
    }
    // the states see the scaled time: frozen, the clock stands; the unscaled time is kept
    TimeScale::SetDeltaMultiplier(-1);
    // The clock is read after the freeze, so it serves both checks: unchanged after the frozen
    // frame, then 2/60 further after one frame at double speed.
    const float clock = mGame.mGameClock;
    Frame();
    EXPECT_FLOAT_EQ(mGame.mGameClock, clock);
    EXPECT_FLOAT_EQ(TimeScale::GetUnscaledDelta(), 1.0f / 60);
    TimeScale::SetDeltaMultiplier(2);
    Frame();
    EXPECT_FLOAT_EQ(mGame.mGameClock, clock + 2.0f / 60);
    // a text leaves it and reports the syntax
    VM::GetStack(0)->SetObject(VM::TYPE_STRING, VM::NewString("fast"));
    VM::Call(Cinder::Crc32("timescale_set"), 0, 1, -1);
    EXPECT_FLOAT_EQ(TimeScale::mvMultiplier, 2.0f);
    EXPECT_STREQ(VM::LastError(), "*** TimeScale::DSet - Error, syntax is timescale:set(number)\n");
    // The multiplier is static and outlives this game, so it is put back to normal for the tests
    // that follow.
    TimeScale::SetDeltaMultiplier(1);
}

TEST_F(UTGameScriptTest, WorldsSortBySequenceAndEqualOnesKeepTheManagersOrder) {
    Boot();
    mGame.Destroy(); // its teardown flushes the descriptors
    std::string xml = "<descriptors>";
    const char* names[] = {"wa", "wb", "wc", "wd", "we"};
    const float sequence[] = {2, 1, 2, 0.5f, 2};
    for (int i = 0; i < 5; ++i)
        xml += std::string("<world name=\"") + names[i] + "\"><settings sequence=\"" + std::to_string(sequence[i]) +
               "\"/></world>";
    xml += "</descriptors>";
    ASSERT_EQ(DescMgr::AddXML(xml.data(), int(xml.size()), 77), 5);
    void* listed[8];
    // The expected order starts from the manager's own listing, since that need not be the order
    // of the XML. A stable sort then gives wd (0.5), wb (1) and the three worlds at 2 as the
    // manager listed them.
    const int n = DescMgr::FindAllByType(int(Cinder::Crc32("world").Value()), listed, 8);
    ASSERT_EQ(n, 5);
    std::vector<WorldDesc*> want;
    for (int i = 0; i < n; ++i)
        want.push_back(static_cast<WorldDesc*>(listed[i]));
    std::stable_sort(want.begin(), want.end(), [](WorldDesc* a, WorldDesc* b) { return a->sequence < b->sequence; });
    // Create builds the world list from the descriptors, so they have to be added before it.
    mGame.Create();
    ASSERT_EQ(mGame.mWorldCount, 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(mGame.mapWorlds[i], want[size_t(i)]) << i;
}

// A world without a sequence sorts last; a title or credits world without PlayerDesc makes the
// "player"; the external light switch is a script function of the game.
TEST_F(UTGameScriptTest, DefaultsOfTheWorldRecordsAndTheGamesScriptFunctions) {
    Boot();
    const VM::VarType* light = VM::GetVar(Cinder::Crc32("extlightmgr_setlight"));
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(VM::IsFunction(light));
    mGame.Destroy(); // its teardown flushes the descriptors
    // The world without a sequence is written first, so that its place at the end can only come
    // from its default: 1000 sorts after 999.
    const std::string xml =
        "<descriptors><world name=\"last\"/><world name=\"first\"><settings sequence=\"999\"/>"
        "</world><titlescreenworld name=\"t\"/><creditsscreenworld name=\"c\"/></descriptors>";
    ASSERT_EQ(DescMgr::AddXML(xml.data(), int(xml.size()), 78), 4);
    const auto* world =
        static_cast<const WorldDesc*>(DescMgr::FindName("last", int(Cinder::Crc32("world").Value())));
    ASSERT_NE(world, nullptr);
    EXPECT_FLOAT_EQ(world->sequence, 1000.0f);
    for (const char* type : {"titlescreenworld", "creditsscreenworld"}) {
        // Title and credits records are both read through TitleScreenWorldDesc, which holds the
        // playerDesc field checked for each.
        const auto* screen = static_cast<const TitleScreenWorldDesc*>(
            DescMgr::FindName(type[0] == 't' ? "t" : "c", int(Cinder::Crc32(type).Value())));
        ASSERT_NE(screen, nullptr) << type;
        EXPECT_EQ(screen->playerDesc, Cinder::Crc32("player").Value()) << type;
    }
    mGame.Create();
    // Four descriptors went in, but the title and credits records are of other types and do not
    // count as worlds.
    ASSERT_EQ(mGame.mWorldCount, 2u);
    EXPECT_EQ(mGame.mapWorlds[1], world);
}

TEST_F(UTGameScriptTest, TheGamesTeardownReleasesTheUVScrollClassTable) {
    Boot();
    UVScrollComponent probe(0, nullptr, nullptr);
    VM::VMObject* cls = probe.GetKestrelClass();
    ASSERT_NE(cls, nullptr);
    // The count is taken while the game still holds its reference; Destroy must give back exactly
    // that one and leave the probe's alone.
    const int held = cls->refCount;
    ASSERT_GT(held, 0);
    mGame.Destroy();
    // TearDown destroys the game only while this is set; clearing it keeps Destroy from running
    // twice.
    mStarted = false;
    EXPECT_EQ(cls->refCount, held - 1);
}

TEST(UnittestRegistry, FindsByPartOfTheNameSortsAndLeavesBySwappingWithTheLast) {
    // Other objects may already be registered, so all counts and positions are taken relative to
    // this number.
    const unsigned before = UnittestMgr_NumEntries();
    UTGame game;
    EXPECT_EQ(UnittestMgr_FindName("unittest", nullptr), &game);
    EXPECT_EQ(UnittestMgr_Entry(UnittestMgr_NumEntries()), nullptr);
    unsigned index = 99;
    {
        UnittestRoot a("Zeta"), b, c("Alpha");
        EXPECT_STREQ(b.Name(), "noname");
        b.SetName(nullptr);
        EXPECT_STREQ(b.Name(), "noname");
        ASSERT_EQ(UnittestMgr_NumEntries(), before + 4);
        // The match ignores case and takes a part of the name. The game sits at index before, so
        // "Zeta", made next, is at before + 1.
        EXPECT_EQ(UnittestMgr_FindName("ZET", &index), &a);
        EXPECT_EQ(index, before + 1);
        UnittestMgr_Sort();
        EXPECT_EQ(UnittestMgr_FindName("alpha", &index), &c);
        EXPECT_STREQ(UnittestMgr_Entry(0)->Name(), "Alpha");
    }
    // The three leave in reverse order of creation, from places the sort has changed, and the
    // game's entry must survive the swaps.
    EXPECT_EQ(UnittestMgr_NumEntries(), before + 1);
    // a full registry refuses more (reported) and stays intact
    std::vector<std::unique_ptr<UnittestRoot>> many;
    // The fillers live on the heap, so the growing vector moves only pointers and the registered
    // addresses stay valid.
    while (UnittestMgr_NumEntries() < UnittestRoot::kMaxEntries)
        many.push_back(std::make_unique<UnittestRoot>("filler"));
    UnittestRoot extra("extra");
    EXPECT_EQ(UnittestMgr_NumEntries(), UnittestRoot::kMaxEntries);
    EXPECT_EQ(UnittestMgr_FindName("extra", nullptr), nullptr);
    many.clear();
    // "extra" still exists but was never entered, so only the game remains on top of the earlier
    // entries.
    EXPECT_EQ(UnittestMgr_NumEntries(), before + 1);
    EXPECT_EQ(UnittestMgr_FindName("Game Unittest", nullptr), &game);
}
} // namespace
