// The player object: a new game's player, the persistent record across missions, the state registry,
// the person it drives, and players that cannot be built.
#include "tests/player/player_fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/components/component_container_mgr.h"
#include "core/endian.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "tests/support/report_capture.h"

namespace {

// Builds players from descriptors and checks what they hold, what they do with input and what
// scripts can change through them. Make constructs a player from a descriptor name and leaves it
// in mpPlayer, Frame steps it together with its input, and ReportCapture gathers error text in
// gReports for the checks that follow. Descriptors, the persistent record, the input manager and
// the person manager are shared outside the player, so a test that alters one has to do so before
// the Make that reads it. A test that deletes the player itself sets mpPlayer to null at once, and
// later tests call the player's script functions through CallPlayer.
TEST_F(PlayerTest, ANewGamesPlayerHasAttackAloneFullHealthAndItsStartAttacks) {
    Player* p = Make("hero", V_t{{1, 2, 3}});
    ASSERT_TRUE(p->IsValid());
    EXPECT_EQ(p->mnAbilities, u32(Player::AB_ATTACK));
    EXPECT_FLOAT_EQ(p->mfMaxHealth, 1.0f);
    EXPECT_FLOAT_EQ(Person()->mfMaxHealth, 1.0f);
    ASSERT_EQ(p->mnNumAttacks, 2);
    EXPECT_EQ(u32(p->maAttacks[0].mnDescId), Key("punch"));
    EXPECT_EQ(p->maAttacks[0].mbEnabled, 1u); // "unlocked"
    // The second start attack begins locked, so a start attack is listed and counted whether or
    // not it can be used yet.
    EXPECT_EQ(p->maAttacks[1].mbEnabled, 0u);
    EXPECT_FLOAT_EQ(p->mfMeleeReach, 3.0f);
    EXPECT_FLOAT_EQ(p->mfTargetReach, 3.0f);
    EXPECT_FLOAT_EQ(p->mpTargetListener->mfRadius, 3.0f); // the start attacks' reach, not 0

    // The person it drives, set up for a player.
    PersonSim* person = Person();
    EXPECT_EQ(person->mpPlayer, p);
    EXPECT_EQ(person->mnName, s32(Key("player")));
    EXPECT_EQ(person->mnPlayerFlag, 1);
    EXPECT_EQ(person->mnShadowType, 2);
    EXPECT_FALSE(person->TstFlag(PSF_STRAFE | PSF_TURNING_ANIMS));
    EXPECT_TRUE(person->TstFlag(PSF_TURN_TO_MOVEMENT));
    // The third coordinate of the position handed to Make, (1, 2, 3).
    EXPECT_FLOAT_EQ(p->GetPos()->z, 3.0f);
    EXPECT_NE(p->GetVel(), nullptr);
    EXPECT_FLOAT_EQ(p->GetRadius(), 0.4f);
    EXPECT_TRUE(p->IsKestrelType(int(Key("player"))));
    // The assertion ends the test on null, so the slot read on the next line has an object to read
    // from.
    ASSERT_NE(p->mpTriggerListener, nullptr);
    EXPECT_EQ(p->mpTriggerListener->Slot(0).committed, 0x4002A0D0u);
    ASSERT_NE(p->mpTargetListener, nullptr);
    EXPECT_EQ(p->mpTargetListener->Slot(0).committed, 0x98000004u);
}

// Writes a record from one player, then builds a second from it. The attack bits fill one 32-bit
// word, so only the entries 0 to 31 can travel between missions.
TEST_F(PlayerTest, AbilitiesHealthAndTheFirst32AttacksComeBackInTheNextMission) {
    Player* p = Make("hero");
    // 35 attacks: the two start attacks, then 33 more, every one enabled.
    for (int i = 0; p->mnNumAttacks < 35; ++i) {
        const std::string name = "extra" + std::to_string(i);
        DescXmlWriter w;
        Attack(w, name.c_str(), "b", "unlocked", 1, 1);
        // The descriptor has to be registered before AddAttack is given its key.
        ASSERT_EQ(AddDescriptors(w.Finish()), 1);
        p->AddAttack(int(Key(name.c_str())));
    }
    // Goes over the whole array and not just the 35 used entries, so each of the 32 saved bits is
    // 1 before entry 1 is cleared.
    for (PlayerAttackDefinition& a : p->maAttacks)
        a.mbEnabled = 1;
    // One cleared bit among set ones shows that bit and index agree: entry 1 off gives ~2u, which
    // is 0xFFFFFFFD.
    p->maAttacks[1].mbEnabled = 0;
    p->mnAbilities = Player::AB_RUN | Player::AB_JUMP | Player::AB_GLIDE;
    p->mfMaxHealth = 2.5f;
    p->UpdateGameState();

    // The record is kept in the console's byte order.
    unsigned size = 0;
    // The record is found under the key of "player", not of the descriptor "hero".
    const void* record = GameState::GetGamePersistence()->Load(Key("player"), &size);
    ASSERT_EQ(size, 16u);
    // The first word is the attack mask and the second, 4 bytes on, the abilities. Both go through
    // ReadBE32 so the check gives the same answer on a little-endian host.
    EXPECT_EQ(ReadBE32(record), ~2u);
    EXPECT_EQ(ReadBE32(static_cast<const u8*>(record) + 4), p->mnAbilities);

    // From here on only next is used; p belongs to the first mission.
    Player* next = Make("hero");
    EXPECT_EQ(next->mnAbilities, u32(Player::AB_RUN | Player::AB_JUMP | Player::AB_GLIDE));
    EXPECT_FLOAT_EQ(next->mfMaxHealth, 2.5f);
    EXPECT_FLOAT_EQ(Person()->mfMaxHealth, 2.5f);
    EXPECT_EQ(next->maAttacks[0].mbEnabled, 1u);
    EXPECT_EQ(next->maAttacks[1].mbEnabled, 0u);
    for (int i = 2; i < 32; ++i)
        EXPECT_EQ(next->maAttacks[i].mbEnabled, 1u) << i; // empty entries take their bits too
    // Entries 32 to 34 were enabled in the first player and still come back as 0, because the mask
    // has no bits for them.
    for (int i = 32; i < Player::kMaxAttacks; ++i)
        EXPECT_EQ(next->maAttacks[i].mbEnabled, 0u) << i;
}

TEST_F(PlayerTest, AShortPersistentRecordIsReportedAndDefaultsUsed) {
    // Eight bytes is half of the 16 that UpdateGameState writes, enough for the attack mask and
    // the abilities but not for the rest.
    void* record = GameState::GetGamePersistence()->Save(Key("player"), 8);
    ASSERT_NE(record, nullptr);
    // Both words are all ones, so a player that took the part that is there would show every
    // ability instead of attack alone.
    WriteBE32(record, 0xFFFFFFFFu);
    WriteBE32(static_cast<u8*>(record) + 4, 0xFFFFFFFFu);
    // The capture has to exist before Make, since the record is read while the player is built.
    ReportCapture reports;
    Player* p = Make("hero");
    EXPECT_NE(gReports.find("persistent record of 8 bytes"), std::string::npos) << gReports;
    EXPECT_EQ(p->mnAbilities, u32(Player::AB_ATTACK));
    EXPECT_FLOAT_EQ(p->mfMaxHealth, 1.0f);
}

// A value that is not a number would leave the hero frozen (its momentum NaN): each is reported with
// the descriptor and takes its default; the other values stay.
TEST_F(PlayerTest, DescriptorValuesThatAreNotFiniteNumbersAreReportedAndTakeTheirDefaults) {
    DescXmlWriter w;
    w.Begin("player", "wild");
    w.Row("person", {{"persondesc", "hero_person"}, {"chardesc", "hero_figure"}});
    w.Row("face", {{"turnspeed", "inf"}});
    // A bad value and a good one share this row, which shows that rejection is per value: acc
    // falls back to 1000 while dec keeps its 7.
    w.Row("movement", {{"acc", "nan"}, {"dec", "7"}});
    w.Row("aimcurve", {{"input", "0.5"}, {"response", "-nan"}});
    w.Row("randomidle", {{"basetime", "0"}});
    w.Row("tracers", {{"color", "nan 0 255"}});
    {
        ReportCapture reports;
        // The result is still 1: bad values are replaced one by one and the descriptor itself is
        // accepted.
        ASSERT_EQ(AddDescriptors(w.Finish()), 1);
        for (const char* row : {"turnspeed", "acc", "response", "color"})
            EXPECT_NE(
                gReports.find("\"player\" \"wild\": \"" + std::string(row) + "\" is not a finite number"),
                std::string::npos)
                << row << gReports;
    }
    // Fixup has to run before the player is made; it brings colours from the 0 to 255 range to 0
    // to 1.
    DescMgr::Fixup();
    Player* p = Make("wild");
    ASSERT_TRUE(p->IsValid());
    const PlayerDesc* d = p->mpDesc;
    EXPECT_FLOAT_EQ(d->turnspeed, 5);
    EXPECT_FLOAT_EQ(d->acc, 1000);
    EXPECT_FLOAT_EQ(d->dec, 7);
    EXPECT_FLOAT_EQ(d->aimcurve[0].input, 0.5f);
    EXPECT_FLOAT_EQ(d->aimcurve[0].response, 0);
    EXPECT_FLOAT_EQ(d->color.x, 1.0f) << "the default as loading leaves it: 255 scaled to 1";
    EXPECT_FLOAT_EQ(d->color.z, 1.0f);
    // the hero runs along the stick
    Frame();
    for (int i = 0; i < 5; ++i)
        Frame(0, -3.14159265f / 2, 1);
    // Tested apart from the size below it: a comparison with NaN is false, so the next line alone
    // would fail without telling NaN from a hero that stands still.
    EXPECT_TRUE(std::isfinite(p->mfMomentum));
    EXPECT_GT(p->mfMomentum, 0.5f);
    EXPECT_TRUE(std::isfinite(Person()->mvMoveDir.z));
    // Adds the sizes of both components, so the check asks for movement in the ground plane
    // without fixing its direction or sign.
    EXPECT_GT(std::fabs(Person()->mvMoveDir.z) + std::fabs(Person()->mvMoveDir.x), 0.1f);
}

// A binary player whose array counts run past their arrays (or below 0): each is cut to its array and
// reported with the record it belongs to.
TEST_F(PlayerTest, BinaryCountsPastTheArraysAreReportedWithTheRecordAndCut) {
    // Starts from a copy of a good record, so the two counts are the only values that differ from
    // case to case.
    PlayerDesc d = *PlayerDesc_Find(int(Key("hero")));
    const DescMgr::DescType* t = DescMgr::FindType(int(Player::kTypeId));
    ASSERT_NE(t, nullptr);
    struct Case {
        s32 curve, attacks, wantCurve, wantAttacks;
        bool reported;
    };
    // The arrays hold 10 curve points and 45 start attacks. The first case sits exactly on both
    // limits and passes silently; 11 becomes 10, 0x7FFFFFFF becomes 45, and the negative counts -1
    // and -5 become 0.
    const Case cases[] = {{10, 45, 10, 45, false}, {11, -1, 10, 0, true}, {-5, 0x7FFFFFFF, 0, 45, true}};
    int n = 0;
    for (const Case& c : cases) {
        // A new name for each case keeps the lookup below from finding the record of an earlier
        // one.
        const std::string name = "binhero" + std::to_string(n++);
        SCOPED_TRACE(name);
        d.numAimCurve = c.curve, d.numStartAttacks = c.attacks;
        DescBinaryWriter b;
        b.AddRecord(Key(name.c_str()), Player::kTypeId, &d, sizeof d, t->entries, t->entryCount);
        // Kept in a named variable so that the bytes outlive the load and the checks on the record
        // below.
        const std::vector<uint8_t> image = b.Take();
        ReportCapture reports;
        // One record is loaded even when its counts are wrong: they are cut and the record stays
        // usable.
        ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(image.data()), int(image.size()),
                                    int(Key("players.bin"))),
                  1);
        const PlayerDesc* r = PlayerDesc_Find(int(Key(name.c_str())));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->numAimCurve, c.wantCurve);
        EXPECT_EQ(r->numStartAttacks, c.wantAttacks);
        char record[32];
        // The message identifies a binary record by its key in eight hex digits. The text takes 28
        // characters and its terminator, which fits the 32 bytes.
        std::snprintf(record, sizeof record, "the \"player\" %08x counts", Key(name.c_str()));
        for (const char* array : {"aimcurve", "startattacks"}) {
            // The report has to quote the count as it stood in the file, not the cut one: for the
            // second case the line ends in counts 11 "aimcurve".
            const std::string line = std::string(record) + " " +
                                     std::to_string(array[0] == 'a' ? c.curve : c.attacks) + " \"" + array +
                                     "\"";
            // One flag serves both arrays, so the two counts of a case must be either both in
            // range or both out of it.
            EXPECT_EQ(gReports.find(line) != std::string::npos, c.reported) << line << "\n" << gReports;
        }
    }
}

// A mission's descriptor file holds the player's record and the "playerinput" record; the script
// unloads the file (its records freed), then another is read, often into that memory: the player and
// its input go on with the records as they were (the aim curve, the shake threshold), never the next
// file's.
TEST_F(PlayerTest, AFileUnloadedUnderThePlayerAndItsInputLeavesTheirRecordsAsTheyWere) {
    // The type has to be registered before AddXML meets a "playerinput" record; the count of 2
    // below depends on it.
    PlayerInputDesc_Register();
    // Both files use the same record names and differ only in the last curve response and the
    // acceleration threshold, so reading the wrong file's record shows up in those two values.
    const auto mission = [](const char* response, const char* accel) {
        DescXmlWriter w;
        w.Begin("player", "visitor");
        w.Row("person", {{"persondesc", "hero_person"}, {"chardesc", "hero_figure"}});
        w.Row("randomidle", {{"basetime", "0"}});
        w.Row("aimcurve", {{"input", "0"}, {"response", "0"}});
        w.Row("aimcurve", {{"input", "1"}, {"response", response}});
        w.Begin("playerinput", "playerinput");
        w.Row("wiimote", {{"wiimote_min_accel", accel}});
        return w.Finish();
    };
    std::string text = mission("0.5", "0.5");
    ASSERT_EQ(DescMgr::AddXML(text.data(), int(text.size()), int(Key("mission.ddf"))), 2);
    PlayerInputMgr::Destroy(); // made again with the records there, as at a mission's start
    PlayerInputMgr::Create();
    // Taken after Create, because Destroy ends the earlier manager and a reference into it would
    // dangle. The new manager's input also has to be given the fixture's device again.
    PlayerInput& pi = PlayerInputMgr::mpInstance->maPlayerInput[0];
    pi.mpInput = mpInput;
    Player* p = Make("visitor");
    ASSERT_TRUE(p->IsValid());
    // The curve runs from (0, 0) to (1, 0.5), so an axis at 0.5 gives 0.25. With the second file's
    // response of 1 it would give 0.5.
    mAxes[2] = 0.5f;
    Frame();
    Frame();
    ASSERT_FLOAT_EQ(pi.mvCurveX, 0.25f);
    ASSERT_FLOAT_EQ(pi.mpDesc->wiimoteMinAccel, 0.5f);

    DescMgr::FlushFile(int(Key("mission.ddf"))); // as mission:unloaddesc does
    text = mission("1", "2");
    ASSERT_EQ(DescMgr::AddXML(text.data(), int(text.size()), int(Key("next.ddf"))), 2);
    Frame();
    // The axis has not moved, so 0.25 means the first file's curve is still in use; the new one
    // would give 0.5 here.
    EXPECT_FLOAT_EQ(pi.mvCurveX, 0.25f);
    EXPECT_FLOAT_EQ(pi.mpDesc->wiimoteMinAccel, 0.5f);
    EXPECT_EQ(p->mpDesc->numAimCurve, 2);
    EXPECT_FLOAT_EQ(p->mpDesc->aimcurve[1].response, 0.5f);
    // A new record now answers to the name "visitor", and the player must not have been moved over
    // to it.
    EXPECT_NE(static_cast<const void*>(p->mpDesc), DescMgr::FindID(int(Key("visitor")), -1));
    delete mpPlayer; // its input no longer reads its curve
    mpPlayer = nullptr;
    EXPECT_EQ(pi.mpCurve, nullptr);
    // One more frame with no player and no curve: the input has to update without touching what
    // the deleted player held.
    Frame();
}

// Two players on one record (a second made from the mission's data) when its file goes: each goes on with
// a sound copy, its own input with its own curve, and the first leaving takes nothing from the second.
TEST_F(PlayerTest, TwoPlayersOnOneRecordEachKeepASoundCopyWhenItsFileGoes) {
    DescXmlWriter w;
    w.Begin("player", "visitor");
    w.Row("person", {{"persondesc", "hero_person"}, {"chardesc", "hero_figure"}});
    w.Row("randomidle", {{"basetime", "0"}});
    w.Row("aimcurve", {{"input", "0"}, {"response", "0"}});
    w.Row("aimcurve", {{"input", "1"}, {"response", "0.5"}});
    std::string text = w.Finish();
    ASSERT_EQ(DescMgr::AddXML(text.data(), int(text.size()), int(Key("mission.ddf"))), 1);
    // The test owns this second device and has to delete it at the end, after the input that
    // points to it has let go.
    Input* second = Input_New(INPUT_TYPE_NUNCHUK, 1);
    PlayerInput& pi1 = PlayerInputMgr::mpInstance->maPlayerInput[0];
    PlayerInput& pi2 = PlayerInputMgr::mpInstance->maPlayerInput[1];
    pi2.mpInput = second;
    Player* p1 = Make("visitor");
    Mtx_t m;
    PSMTX44Identity(&m);
    m.m[3][0] = 3;
    // Made directly and not through Make, so the fixture keeps p1 in mpPlayer and p2 is the test's
    // to delete.
    auto* p2 = new Player(&m, int(Key("visitor")), 2, 0, 0);
    ASSERT_TRUE(p1->IsValid());
    ASSERT_TRUE(p2->IsValid());
    // Both must share one record before the file goes, or the separate copies checked later would
    // prove nothing.
    ASSERT_EQ(p1->mpDesc, p2->mpDesc);
    // Frame covers the fixture's player only. The second is stepped by hand in dependency order:
    // the device first, then the PlayerInput that reads it, then the player.
    const auto both = [&] {
        Frame();
        Input_Update(second, 1, 1.0f / 60, mAxes, nullptr, 0, nullptr, 0, 0, 0, 0);
        pi2.Update(1.0f / 60);
        p2->Update(second, 1.0f / 60);
    };
    mAxes[2] = 0.5f;
    both();
    both();
    ASSERT_FLOAT_EQ(pi2.mvCurveX, 0.25f);

    DescMgr::FlushFile(int(Key("mission.ddf")));
    DescXmlWriter next;
    // The replacement has a single curve point with response 1, so both the count of 2 and the
    // response of 0.5 below can only come from the old record.
    next.Begin("player", "visitor");
    next.Row("aimcurve", {{"input", "0"}, {"response", "1"}});
    text = next.Finish();
    ASSERT_EQ(DescMgr::AddXML(text.data(), int(text.size()), int(Key("next.ddf"))), 1);
    both();
    for (Player* p : {p1, p2}) {
        EXPECT_EQ(p->mpDesc->numAimCurve, 2);
        EXPECT_FLOAT_EQ(p->mpDesc->aimcurve[1].response, 0.5f);
    }
    EXPECT_NE(p1->mpDesc, p2->mpDesc) << "a copy each";
    EXPECT_FLOAT_EQ(pi1.mvCurveX, 0.25f);
    EXPECT_FLOAT_EQ(pi2.mvCurveX, 0.25f);
    // This deletes p1, the player Make created; only p2 may be used after it.
    delete mpPlayer;
    mpPlayer = nullptr;
    EXPECT_EQ(pi1.mpCurve, nullptr);
    // Runs with mpPlayer null, so only the second player is left to show that its curve survived
    // the first one's end.
    both();
    EXPECT_FLOAT_EQ(pi2.mvCurveX, 0.25f);
    EXPECT_FLOAT_EQ(p2->mpDesc->aimcurve[1].response, 0.5f);
    delete p2;
    EXPECT_EQ(pi2.mpCurve, nullptr);
    // The slot must drop the device before the device is deleted, or the manager would keep a
    // pointer to freed memory.
    pi2.mpInput = nullptr;
    Input_Delete(second);
}

// A mission's record of another type under the name "playerinput" displaces the input tuning: the inputs
// made afterwards take the defaults, never the other record's bytes.
TEST_F(PlayerTest, ARecordOfAnotherTypeNamedPlayerInputIsNoInputTuning) {
    PlayerInputDesc_Register();
    DescXmlWriter w;
    w.Begin("player", "playerinput");
    w.Row("person", {{"persondesc", "hero_person"}});
    const std::string text = w.Finish();
    ASSERT_EQ(DescMgr::AddXML(text.data(), int(text.size()), int(Key("mission.ddf"))), 1);
    // The inputs are made anew so that they look their tuning up while the name belongs to the
    // player record.
    PlayerInputMgr::Destroy();
    PlayerInputMgr::Create();
    const PlayerInput& pi = PlayerInputMgr::mpInstance->maPlayerInput[0];
    ASSERT_NE(pi.mpDesc, nullptr);
    // FindName returns the player record that now holds the name, and the input must not point to
    // it.
    EXPECT_NE(static_cast<const void*>(pi.mpDesc), DescMgr::FindName("playerinput", -1));
    EXPECT_FLOAT_EQ(pi.mpDesc->wiimoteMinAccel, 0.1f) << "the default";
    // Create made new slots, so the fixture's device has to be put back for whatever runs after
    // this.
    PlayerInputMgr::mpInstance->maPlayerInput[0].mpInput = mpInput;
}

// Checks the mapping key by key. The last row is a name that is no ability and gives 0, so testing
// or setting its result touches no bit.
TEST_F(PlayerTest, AbilityNamesMapToTheirBits) {
    const struct {
        u32 key;
        int bit;
    } cases[] = {
        {Key("run"), 0x1},
        {Key("jump"), 0x2},
        {Key("doublejump"), 0x4},
        {Key("walljump"), 0x8},
        {Key("pushboxfreeform"), 0x80},
        {Key("ledgegrab"), 0x100},
        {Key("ledgemove"), 0x400},
        {Key("attack"), 0x1000},
        {Key("glide"), 0x2000},
        {Key("ladder"), 0x8000},
        {Key("block"), 0x10000},
        {Key("webshot"), 0x20000},
        {0x8BAD822Au, 0x200},
        {0xB9A245ADu, 0x800},
        {0x013183B0u, 0x40},
        {0x3E197F41u, 0x40000},
        {Key("fly"), 0},
    };
    // The key is printed in hex on failure because some rows have a number and no name.
    for (const auto& c : cases)
        EXPECT_EQ(Player::GetAbilityFlagFromCrc32(int(c.key)), c.bit) << std::hex << c.key;
}

// Records the registry's calls.
struct Recorder {
    // One letter for each call, in call order, so "EX" means entered once and left once with no
    // update between. The callbacks are static and find their recorder through the user pointer,
    // the last value of a registered entry.
    std::string log;
    static void Enter(void* u) { static_cast<Recorder*>(u)->log += "E"; }
    static void Update(void* u, Input*, float) { static_cast<Recorder*>(u)->log += "U"; }
    static void Exit(void* u) { static_cast<Recorder*>(u)->log += "X"; }
};

// The indices follow the order of the STATE_ constants, which lets SwitchToState take a constant
// as an index into the state table.
TEST_F(PlayerTest, TheElevenStatesRegisterInOrderAndSwitchingToTheCurrentOneCallsNothing) {
    Player* p = Make("hero");
    EXPECT_EQ(p->mnNumStates, 11);
    const u8 indices[] = {
        p->mStatePerson.mnIndex,  p->mStateDead.mnIndex,   p->mStateLedge.mnIndex,
        p->mStateWait.mnIndex,    p->mStateGlide.mnIndex,  p->mStateAnimationControl.mnIndex,
        p->mStateWebShot.mnIndex, p->mStateAttack.mnIndex, p->mStateStruggle.mnIndex,
        p->mStateBlock.mnIndex,   p->mStatePushBox.mnIndex};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(indices[i], i);
    EXPECT_EQ(p->GetState(), Player::STATE_PERSON);

    Recorder a, b;
    // Overwrites registered entries in place, so the indices stay the same while the calls land in
    // the recorders and not in the real states.
    p->maStates[Player::STATE_WAIT] = {Recorder::Enter, Recorder::Update, Recorder::Exit, &a};
    p->maStates[Player::STATE_GLIDE] = {Recorder::Enter, Recorder::Update, Recorder::Exit, &b};
    p->SwitchToState(Player::STATE_WAIT);
    // A second switch to the same state must not leave and enter it again; the log stays at "E".
    p->SwitchToState(Player::STATE_WAIT);
    EXPECT_EQ(a.log, "E");
    p->SwitchToState(Player::STATE_GLIDE);
    EXPECT_EQ(a.log, "EX");
    EXPECT_EQ(b.log, "E");
    EXPECT_EQ(p->GetState(), Player::STATE_GLIDE);

    // A player destroyed in another state leaves it; in the default state nothing is called.
    delete mpPlayer;
    mpPlayer = nullptr;
    EXPECT_EQ(b.log, "EX");
    p = Make("hero");
    p->maStates[Player::STATE_PERSON] = {Recorder::Enter, Recorder::Update, Recorder::Exit, &a};
    // The log still holds "EX" from the first player and would hide whether this one called
    // anything.
    a.log.clear();
    delete mpPlayer;
    mpPlayer = nullptr;
    EXPECT_EQ(a.log, "");
}

// Fills the table to its limit and then tries one state more. Registration returns the index the
// state was given, 11 being the first after the built-in ones.
TEST_F(PlayerTest, TheRegistryRefusesASeventeenthStateAndSwitchesOnlyToRegisteredOnes) {
    Player* p = Make("hero");
    Recorder r;
    for (int i = 11; i < Player::kMaxStates; ++i)
        EXPECT_EQ(p->RegisterState({Recorder::Enter, Recorder::Update, Recorder::Exit, &r}), i);
    ReportCapture reports;
    // With the table full, the result is kNoState and the count stays where it was.
    EXPECT_EQ(p->RegisterState({Recorder::Enter, Recorder::Update, Recorder::Exit, &r}), Player::kNoState);
    EXPECT_EQ(p->mnNumStates, Player::kMaxStates);
    // An index with no state behind it leaves the current state alone.
    p->SwitchToState(40);
    EXPECT_EQ(p->GetState(), Player::STATE_PERSON);
    EXPECT_NE(gReports.find("player state"), std::string::npos) << gReports;
    // Registering a state does not run it, and neither refusal calls any of its functions.
    EXPECT_EQ(r.log, "");
}

// Covers three ways for construction to fail. The object still exists afterwards, so each call on
// it has to cope with a null mpPersonSim.
TEST_F(PlayerTest, APlayerWithoutItsDescriptorOrPersonIsReportedAndStaysEmpty) {
    for (const char* desc : {"ghost", "nobody", "no pools"}) {
        SCOPED_TRACE(desc);
        // "no pools" is a label and not a descriptor. It is noted here before desc changes to
        // "hero", a valid descriptor that fails only because the person manager is gone.
        const bool noPools = std::string(desc) == "no pools";
        if (noPools) {
            desc = "hero";
            PersonSimMgr::Destroy();
        }
        ReportCapture reports;
        Player* p = Make(desc);
        EXPECT_FALSE(p->IsValid());
        EXPECT_EQ(p->mpPersonSim, nullptr);
        EXPECT_NE(gReports.find("Error"), std::string::npos);
        // Everything it is asked answers without a person.
        EXPECT_EQ(p->GetPos(), nullptr);
        EXPECT_EQ(p->GetVel(), nullptr);
        EXPECT_EQ(p->GetMtx(), nullptr);
        EXPECT_FLOAT_EQ(p->GetHealth(), 0.0f);
        // From here to UpdateGameState nothing is compared: the calls pass by returning without
        // reaching for a person.
        Frame(INPUT_BTN_A, 0, 1);
        const V_t to{{1, 0, 1}};
        p->Beam(&to, 0);
        p->EnterCutsceneMode(&to, 0, 1);
        p->ExitCutsceneMode(&to, 0, 1);
        p->UpdateGameState();
        if (noPools) {
            // The player goes before the manager is created again, so the tests that follow start
            // with a manager and no leftover player.
            delete mpPlayer;
            mpPlayer = nullptr;
            PersonSimMgr::Create();
        }
    }
}

} // namespace

namespace {

// Loads the sample content from disk and checks the values the player's descriptor ends up with,
// so an edit to those entries in the script file can fail here with no code changed.
TEST_F(PlayerTest, TheSampleDiscsPlayerDrivesTheSampleFigure) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/universe.ddf");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves the text empty, and the test should stop here and not at
    // a lookup further on. At least 2 is asked for so the file can grow.
    ASSERT_GE(DescMgr::AddXML(text.data(), int(text.size()), int(Key("universe.ddf"))), 2);
    DescMgr::Fixup();
    Player* p = Make("figure_player");
    ASSERT_TRUE(p->IsValid());
    EXPECT_FLOAT_EQ(p->GetRadius(), 0.3f);
    EXPECT_NEAR(p->mpDesc->anglethreshold, 0.6108652f, 1e-5);
    EXPECT_FLOAT_EQ(p->mpDesc->acc, 8);
    EXPECT_FLOAT_EQ(p->mpDesc->basetime, 15);
    EXPECT_FLOAT_EQ(p->mpDesc->color.x, 1); // 255 fixed up to 1
    EXPECT_EQ(p->mpDesc->animdesc, Key("figure"));
}

// The sample's sides: the hero's strikes land on the city's enemies and on the sparring partner, and
// the enemies' strikes on the hero (a strike whose side leaves out its victim's group does nothing).
TEST_F(PlayerTest, TheSampleDiscsHeroAndEnemiesStrikeEachOther) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/universe.ddf");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(DescMgr::AddXML(text.data(), int(text.size()), int(Key("universe.ddf"))), 2);
    DescMgr::Fixup();
    const PersonSimDesc* hero = PersonSimDesc_Find(Key("figure_person"));
    const PersonSimDesc* enemy = PersonSimDesc_Find(Key("enemy_person"));
    const PersonSimDesc* partner = PersonSimDesc_Find(Key("sparring_person"));
    // All three are checked before any is read, since a missing name would make the lines below
    // read through null.
    ASSERT_TRUE(hero && enemy && partner);
    // Both fields are bit masks: a strike can land when the attacker's affected groups and the
    // victim's own group share a bit, and a result of 0 means it passes by.
    EXPECT_NE(hero->affectedgroup & enemy->triggerGroup, 0) << "the hero's strikes pass the enemies by";
    EXPECT_NE(hero->affectedgroup & partner->triggerGroup, 0);
    EXPECT_NE(enemy->affectedgroup & hero->triggerGroup, 0);
    EXPECT_EQ(enemy->affectedgroup & enemy->triggerGroup, 0) << "enemies do not strike one another";
    EXPECT_EQ(hero->affectedgroup & hero->triggerGroup, 0);
}

} // namespace

namespace {
// Calls a function of the player's class table; the result (untouched when none is written) in slot 40.
const VM::VarType* CallPlayer(Player* p, const char* name, std::initializer_list<VM::VarType> args) {
    VM::VarType* fn = VM::GetTableVar(p->GetKestrelTable(), Cinder::Crc32(name));
    // Null stands for a function that is missing from the table. Callers that read the result
    // directly rely on the name being there.
    if (!fn || fn->type != VM::TYPE_FUNCTION) return nullptr;
    // Slot 0 carries the player's table as the object of the call, and the arguments follow from
    // slot 1.
    VM::SetTable(VM::GetStack(0), p->GetKestrelTable());
    int i = 1;
    for (const VM::VarType& a : args)
        *VM::GetStack(i++) = a;
    // Cleared first so that a function that writes no result is not credited with the one from the
    // call before.
    VM::GetStack(40)->SetNil();
    // i is one past the last argument and so counts the object too: two arguments fill slots 1 and
    // 2 and pass 3.
    VM::Call(fn->Object(), 0, i, 40);
    // The pointer leads into the stack slot itself, so the next CallPlayer overwrites what it
    // shows.
    return VM::GetStack(40);
}
// Wraps a name's key as userdata, the form in which these tests hand keys to script functions.
VM::VarType KeyArg(const char* name) {
    VM::VarType v{};
    v.Set(VM::TYPE_USERDATA, ::Key(name));
    return v;
}
VM::VarType Flag(bool b) {
    VM::VarType v{};
    v.Set(VM::TYPE_BOOLEAN, b ? 1u : 0u);
    return v;
}
VM::VarType Number(float f) {
    VM::VarType v{};
    v.SetNumber(f);
    return v;
}

// Each function under its short name in the class table, named by its long name, which is no global.
TEST_F(PlayerTest, TheScriptClassHoldsItsTwentyFiveFunctionsUnderTheirShortNames) {
    Player* p = Make();
    const std::pair<const char*, const char*> names[] = {
        {"position", "player_position"}, {"playvo", "play_voiceover"}, {"playvo_ex", "play_voiceover_ex"},
        {"flushvo", "flush_voiceover"}, {"flushvoex", "flush_voiceover_ex"}, {"queuevo", "queue_voiceover"},
        {"isvoplaying", "playing_voiceover"}, {"person", "player_person"},
        {"enableability", "player_enableability"}, {"isabilityenabled", "player_isabilityenabled"},
        {"lockmovement", "player_lockmovement"}, {"unlockmovement", "player_unlockmovement"},
        {"attach", "player_attach"}, {"detach", "player_detach"},
        {"useanimationcontrol", "player_useanimationcontrol"}, {"changeanimtable", "player_changeanimtable"},
        {"changevolookuptable", "player_changevolookuptable"}, {"gethealth", "player_gethealth"},
        {"strafemovement", "player_strafemovement"}, {"unlockattack", "player_unlockattack"},
        {"removeallattacks", "player_removeallattacks"}, {"addstartattack", "player_addstartattack"},
        {"isabletotransform", "player_isabletotransform"},
        {"isplayermovementdisabled", "player_isplayermovementdisabled"},
        {"setcombocallback", "player_setcombocallback"}};
    ASSERT_EQ(sizeof names / sizeof names[0], 25u);
    for (const auto& [name, longName] : names) {
        // Looked up in the class and not in the player's own table, since the functions are shared
        // by its instances.
        const VM::VarType* m = VM::GetTableVar(p->GetKestrelClass(), Cinder::Crc32(name));
        ASSERT_TRUE(m && m->type == VM::TYPE_FUNCTION) << name;
        // The function object carries the key of its long name, while the line after it checks
        // that no global answers to that name.
        EXPECT_EQ(m->Object()->Function()->key, ::Key(longName)) << longName;
        EXPECT_EQ(VM::GetVar(::Key(longName)), nullptr) << longName;
    }
    // The script gets the person's own table, the same object and not a copy.
    EXPECT_EQ(CallPlayer(p, "person", {})->Object(), p->mpPersonSim->GetKestrelTable());
}

// An ability's name key comes as the key value or as its name (capitals folded, as crc32() folds
// them); a value of any other kind names no ability.
TEST_F(PlayerTest, AbilityKeysComeAsKeysOrNames) {
    Player* p = Make();
    // The number holds the value of the jump key as a float, so it is the kind of the value that
    // gets it refused.
    VM::VarType name{}, shouted{}, number = Number(float(::Key("jump")));
    VM::SetString(&name, VM::NewString("jump"));
    VM::SetString(&shouted, VM::NewString("JUMP"));
    const struct {
        const char* what;
        VM::VarType key;
        bool names;
    } cases[] = {{"key", KeyArg("jump"), true},
                 {"name", name, true},
                 {"name in capitals", shouted, true},
                 {"number", number, false},
                 {"flag", Flag(true), false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each call starts from a known bit: cleared before enabling and set by hand before asking
        // and removing. A refused kind therefore leaves it clear the first time and set the last
        // time, and both comparisons come out as false.
        p->mnAbilities &= ~u32(Player::AB_JUMP);
        CallPlayer(p, "enableability", {k.key});
        EXPECT_EQ((p->mnAbilities & Player::AB_JUMP) != 0, k.names);
        p->mnAbilities |= Player::AB_JUMP;
        EXPECT_EQ(CallPlayer(p, "isabilityenabled", {k.key})->value != 0, k.names);
        CallPlayer(p, "enableability", {k.key, Flag(false)});
        EXPECT_EQ((p->mnAbilities & Player::AB_JUMP) == 0, k.names);
    }
}

// Runs the script functions one after another on a single player, so each part starts from the
// state the part before it left.
TEST_F(PlayerTest, AbilitiesStrafingAndTheComboCallbackFromScripts) {
    Player* p = Make();
    // a key and false removes; three values report and change nothing, but still copy to the person
    CallPlayer(p, "enableability", {KeyArg("jump")});
    EXPECT_TRUE(p->mnAbilities & Player::AB_JUMP);
    CallPlayer(p, "enableability", {KeyArg("jump"), Flag(false)});
    EXPECT_FALSE(p->mnAbilities & Player::AB_JUMP);
    // Emptied so that the later comparison can only hold if the failing call itself copied the
    // abilities over.
    p->mpPersonSim->mnAbilityFlags = 0;
    const unsigned errors = VM::ErrorCount();
    // Jump was removed just above, so if the call took effect in spite of its extra value the bit
    // would be back.
    CallPlayer(p, "enableability", {KeyArg("jump"), Flag(true), Flag(true)});
    EXPECT_EQ(VM::ErrorCount(), errors + 1);
    EXPECT_STREQ(VM::LastError(), "Error: Expected 1 or 2 parameters! ***\n");
    EXPECT_FALSE(p->mnAbilities & Player::AB_JUMP);
    EXPECT_EQ(p->mpPersonSim->mnAbilityFlags, p->mnAbilities) << "copied all the same";
    EXPECT_EQ(CallPlayer(p, "isabilityenabled", {KeyArg("nosuchability")})->value, 0u);

    // strafing on and off again leaves the player and its person as they were
    const u64 flags = p->mpPersonSim->mnFlags;
    const u8 strafe = p->mbStrafe;
    CallPlayer(p, "strafemovement", {Flag(true)});
    EXPECT_TRUE(p->mpPersonSim->TstFlag(PSF_STRAFE));
    EXPECT_FALSE(p->mpPersonSim->TstFlag(PSF_TURN_TO_MOVEMENT));
    CallPlayer(p, "strafemovement", {Flag(false)});
    // Only these two bits are compared; the person's other flags are left out of the check.
    const u64 mask = u64(PSF_STRAFE) | u64(PSF_TURN_TO_MOVEMENT);
    EXPECT_EQ(p->mbStrafe, strafe);
    EXPECT_EQ(p->mpPersonSim->mnFlags & mask, flags & mask);

    // a number is no combo callback: reported, the held one kept
    VM::VMObject* f = VM::NewFunction(::Key("combo"), 4, [](int, int) {}, nullptr);
    VM::VarType fv{};
    VM::SetFunction(&fv, f);
    CallPlayer(p, "setcombocallback", {fv});
    EXPECT_EQ(p->mpComboCallback, f);
    CallPlayer(p, "setcombocallback", {Number(3)});
    EXPECT_STREQ(VM::LastError(), "Error, syntax is player:setcombocallback(function)\n");
    EXPECT_EQ(p->mpComboCallback, f);

    // attacks: an id not in the table changes nothing, 0 disables, removeall empties the table
    CallPlayer(p, "unlockattack", {KeyArg("kick")});
    EXPECT_EQ(p->maAttacks[1].mbEnabled, 1u);
    CallPlayer(p, "unlockattack", {KeyArg("kick"), Number(0)});
    EXPECT_EQ(p->maAttacks[1].mbEnabled, 0u);
    CallPlayer(p, "unlockattack", {KeyArg("nothing")});
    CallPlayer(p, "removeallattacks", {});
    EXPECT_EQ(p->mnNumAttacks, 0);
    // The reach follows the attack table, so with no attacks left it falls to 0.
    EXPECT_FLOAT_EQ(p->mfMeleeReach, 0);
    EXPECT_EQ(p->maAttacks[0].mpDesc, nullptr);
}

// "isabletotransform": only in the idle, run, air, jump, glide and attack states, not while locked,
// blocking or in a cutscene, and not on a web line.
TEST_F(PlayerTest, IsAbleToTransformByStateAndLocks) {
    Player* p = Make();
    PersonSim* person = p->mpPersonSim;
    const struct {
        int state;
        bool able;
    } states[] = {{PS_IDLE, true},   {PS_RUN, true},    {PS_AIR, true},       {PS_JUMP, true},
                  {PS_GLIDE, true},  {PS_ATTACK, true}, {PS_LAND, false},     {PS_LEDGE, false},
                  {PS_BLOCK, false}, {PS_HIT, false},   {PS_WEBSHOT, false}};
    for (const auto& s : states) {
        // The state is written straight into the person, so no transition runs and only the state
        // number can decide the answer.
        person->mnState = s.state;
        EXPECT_EQ(CallPlayer(p, "isabletotransform", {})->value != 0, s.able) << s.state;
    }
    // Back to a state that allows it, so a refusal below can only come from the lock or the web
    // line.
    person->mnState = PS_IDLE;
    p->mnFlags |= Player::PF_MOVEMENT_LOCKED;
    EXPECT_EQ(CallPlayer(p, "isabletotransform", {})->value, 0u);
    EXPECT_EQ(CallPlayer(p, "isplayermovementdisabled", {})->value, 1u);
    p->mnFlags &= ~u32(Player::PF_MOVEMENT_LOCKED);
    person->mnWebShotFlags = PersonSim::WEB_RETRACTING;
    EXPECT_EQ(CallPlayer(p, "isabletotransform", {})->value, 0u);
    person->mnWebShotFlags = 0;
    // Able again once both are lifted, which shows that neither refusal left anything behind.
    EXPECT_EQ(CallPlayer(p, "isabletotransform", {})->value, 1u);
}

// attach(key [, rotate [, move]]): each integer read on its own, a missing one 0.
TEST_F(PlayerTest, AttachTakesASingleIntegerAsTheFirst) {
    Player* p = Make();
    PersonSim* person = p->mpPersonSim;
    // The least a container can be: no components, just a matrix and the key "prop" for attach to
    // find.
    struct Prop : ComponentContainer {
        explicit Prop(const Mtx_t* m)
            : ComponentContainer(m, nullptr, nullptr, nullptr, int(::Key("prop")), nullptr, 0, 0, 0, 0) {}
        u32 GetNumComponents() override { return 0; }
        Component* GetComponent(unsigned) override { return nullptr; }
    };
    Mtx_t m;
    PSMTX44Identity(&m);
    auto prop = std::make_unique<Prop>(&m);
    prop->UpdateCompMtx();
    prop->Lock(); // held here: a detach lets go of the rider's lock only
    // The manager is given a plain pointer while the unique_ptr keeps ownership, so the prop has
    // to be taken out again before the test ends.
    ComponentContainerMgr::AddContainerForTest(prop.get());
    const VM::VarType key = KeyArg("prop");
    const struct {
        int integers; // after the key: 1, 1 / 1, 0 / 1 / none
        float second;
        bool rotate, move;
    } cases[] = {{2, 1, true, true}, {2, 0, true, false}, {1, 0, true, false}, {0, 0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.integers);
        // Cleared so that a flag left by the case before cannot pass for one set by this call.
        person->ClrFlag(PSF_ATTACH_ROTATE | PSF_ATTACH_MOVE);
        if (c.integers == 2)
            CallPlayer(p, "attach", {key, Number(1), Number(c.second)});
        else if (c.integers == 1)
            CallPlayer(p, "attach", {key, Number(1)});
        else
            CallPlayer(p, "attach", {key});
        EXPECT_TRUE(person->TstFlag(PSF_ATTACHED));
        EXPECT_EQ(bool(person->TstFlag(PSF_ATTACH_ROTATE)), c.rotate);
        EXPECT_EQ(bool(person->TstFlag(PSF_ATTACH_MOVE)), c.move);
        // Each case has to begin unattached, or the attached check would pass on the strength of
        // the previous one.
        person->DoDetach();
    }
    // Has to come before prop leaves scope, or the manager would still list a destroyed container.
    ComponentContainerMgr::PreDeleteContainer(prop.get());
}
} // namespace
