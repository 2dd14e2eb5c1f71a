// The player manager: view keeping and the weighted centre, the spawn-point search of the join
// probe, the saved record and the descriptor's lives, and the "playermgr" script global.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/script/desc_mgr.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"
#include "player/camera_descs.h"
#include "player/player_mgr.h"
#include "player/player_mgr_internal.h"
#include "tests/core/script/script_fixture.h"

namespace player_mgr_test {

namespace {
// Checks the player manager at two levels. The view, centre and spawn-try rules are plain
// functions, tested with bare numbers and no manager. The other tests create a real manager on top
// of the script fixture and compare its fields with what the "playermgr" script calls do and
// return. Descriptors are added before PlayerMgr::Create, because the starting lives are settled
// there, from the saved record or the descriptor. Saved data and the starting player count outlive
// a manager, so they are reset between tests.
constexpr float kPi = 3.14159265f;

TEST(PlayerMgrView, APlayerAtTheEdgeStaysNearItIsHaltedFurtherOutItIsBeamed) {
    // The cosine of half a 45 degree view, about 0.924. The player's own value is a cosine too, so
    // a larger one means nearer the middle of the view. The halt band reaches pi/64 (about 0.049)
    // below h, measured on the cosine and not on the angle: roughly 0.875 to 0.924 halts, anything
    // lower beams.
    const float h = std::cos(0.5f * 45 * kPi / 180);
    const struct {
        float c;
        int want;
    } cases[] = {
        {1.0f, VIEW_KEEP},
        {h, VIEW_KEEP},
        {h - 0.5f * kPi / 64, VIEW_HALT},
        {h - kPi / 64 + 1e-4f, VIEW_HALT},
        {h - kPi / 64 - 1e-3f, VIEW_BEAM},
        {-1.0f, VIEW_BEAM},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayerMgr_ViewAction(c.c, h), c.want) << "c " << c.c;
}

TEST(PlayerMgrView, TheCentreIsPulledTowardThePlayerNearerTheEye) {
    const V_t p1{{0, 0, 10}}, p2{{4, 0, 30}};
    // Each point is weighted by the other one's distance: player 1 gets 30 / (10 + 30) = 0.75 and
    // player 2 gets 0.25. That puts the centre at x 1, z 15, where the plain midpoint would be z
    // 20.
    const V_t c = PlayerMgr_WeightedCentre(p1, p2, 10, 30);
    EXPECT_FLOAT_EQ(c.x, 0.75f * 0 + 0.25f * 4);
    EXPECT_FLOAT_EQ(c.z, 0.75f * 10 + 0.25f * 30);
}

TEST(PlayerMgrJoin, ATakenSpawnSpotAlternatesWithTheSafeSpotOrRisesWhenTheyAreClose) {
    V_t safe{{0, 0, 0}}, spawn{{5, 0, 0}};
    // The spots are 5 apart, more than 2.2, so the two are exchanged in place through the
    // pointers.
    PlayerMgr_NextSpawnTry(&safe, &spawn, 2.2f);
    EXPECT_FLOAT_EQ(safe.x, 5);
    EXPECT_FLOAT_EQ(spawn.x, 0);
    PlayerMgr_NextSpawnTry(&safe, &spawn, 2.2f);
    EXPECT_FLOAT_EQ(spawn.x, 5) << "far apart: exchanged back";
    V_t near{{1, 0, 0}};
    // The safe spot is back at the origin after two exchanges, so this one is 1 away. It is raised
    // to 2.2 + 0.01; the extra hundredth makes the next try count as far apart.
    PlayerMgr_NextSpawnTry(&safe, &near, 2.2f);
    EXPECT_FLOAT_EQ(near.x, 1);
    EXPECT_FLOAT_EQ(near.y, 2.21f) << "close together: raised by the distance and a little";
    // once raised past the distance the two are far apart and alternate again
    PlayerMgr_NextSpawnTry(&safe, &near, 2.2f);
    EXPECT_FLOAT_EQ(safe.y, 2.21f);
    EXPECT_FLOAT_EQ(near.y, 0);
}

class PlayerMgrTest : public ScriptTest {
  protected:
    void SetUp() override {
        ScriptTest::SetUp();
        DescMgr::Create(0x20000);
        PlayerMgrDesc_Register();
        // The saved record wins over the descriptor's lives, so one left by an earlier test would
        // change the starting values here.
        GameState::GetGamePersistence()->Clear();
    }
    void TearDown() override {
        // The manager goes while the descriptor store and the script machine it was created on
        // still stand.
        PlayerMgr::Destroy();
        DescMgr::Destroy();
        GameState::GetGamePersistence()->Clear();
        ScriptTest::TearDown();
    }
    // Call this after PlayerMgr::Create: the global is dereferenced without a null check.
    static VM::VarType Table() { return *VM::GetVar(Cinder::Crc32("playermgr")); }
    // playermgr:<name>(...) with the arguments given (the table first), as a script calls it.
    VM::VarType Method(const char* name, std::initializer_list<VM::VarType> args) {
        const VM::VarType* f = VM::GetTableVar(Table().Object(), Cinder::Crc32(name));
        VM::VarType* out = VM::GetStack(kResultSlot);
        // A marker no tested function returns. If a call writes no result, the marker stays and a
        // check for nil or a number fails instead of passing on an old value.
        out->Set(VM::TYPE_USERDATA, 0xDEADBEEF);
        if (!f || f->type != VM::TYPE_FUNCTION) {
            ADD_FAILURE() << "no function " << name;
            return *out;
        }
        int n = 0;
        // The arguments go into the stack slots from 0 upward, the table in slot 0, and n ends as
        // the count handed to the call.
        for (const VM::VarType& a : args)
            *VM::GetStack(n++) = a;
        VM::Call(f->Object(), 0, n, kResultSlot);
        return *out;
    }
};

TEST_F(PlayerMgrTest, LivesComeFromTheSavedRecordElseTheDescriptorAndAreSavedBack) {
    const std::string doc = R"(<descriptors><playermgr name="playermgr"><settings lifecount="3"/>
        <activatetext p1color="255 0 51"/></playermgr></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 1);
    DescMgr::Fixup();
    PlayerMgr::Create();
    PlayerMgr* m = PlayerMgr::mpPlayerMgr;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->lives, 3);
    EXPECT_FLOAT_EQ(m->desc->p1color.x, 1.0f);
    // Colour parts are given as 0 to 255 and kept as 0 to 1: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(m->desc->p1color.z, 0.2f);
    // The document sets none of the values from here to the camera mode, so these are the
    // defaults.
    EXPECT_FLOAT_EQ(m->desc->createplayerdis, 2.2f);
    EXPECT_FLOAT_EQ(m->desc->p2relativepos.x, 1.1f);
    EXPECT_FLOAT_EQ(PlayerMgr::AimDeadZone(), 0.4f);
    EXPECT_EQ(PlayerMgr::GetCameraMode(), 4);
    EXPECT_EQ(PlayerMgr::GetPos(-1), nullptr) << "no player yet";
    EXPECT_EQ(PlayerMgr::GetNumberOfPlayers(), 0);

    m->lives = 5;
    m->player2Active = 1;
    PlayerMgr::UpdateGameState();
    unsigned size = 0;
    const void* rec = GameState::GetGamePersistence()->Load(Cinder::Crc32("playermgr").Value(), &size);
    // Two 32-bit words, big-endian on every host: the player 2 flag, then the lives. The size is
    // asserted first so that the reads below stay inside the record.
    ASSERT_EQ(size, 8u);
    EXPECT_EQ(ReadBE32(rec), 1u);
    EXPECT_EQ(ReadBE32(static_cast<const u8*>(rec) + 4), 5u);
    PlayerMgr::Destroy();
    PlayerMgr::Create();
    // The descriptor with 3 lives is still loaded, so 5 can come from the record alone.
    EXPECT_EQ(PlayerMgr::mpPlayerMgr->lives, 5) << "the saved record wins over the descriptor";
}

// A mission's script unloads the boot file holding the manager's record and another file is read into
// the freed memory: the manager goes on at the values it had.
TEST_F(PlayerMgrTest, ABootFileUnloadedUnderTheManagerLeavesItsRecordAsItWas) {
    const std::string boot = R"(<descriptors><playermgr name="playermgr"><settings lifecount="3" camfovratio="2"/>
        </playermgr></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(boot.data(), int(boot.size()), 1), 1);
    PlayerMgr::Create();
    PlayerMgr* m = PlayerMgr::mpPlayerMgr;
    ASSERT_NE(m, nullptr);
    DescMgr::FlushFile(1);
    // Both numbers differ from the boot file's, so a manager still reading the freed memory could
    // show 7 and 5.
    const std::string next = R"(<descriptors><playermgr name="other"><settings lifecount="7" camfovratio="5"/>
        </playermgr></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(next.data(), int(next.size()), 2), 1);
    EXPECT_EQ(m->desc->lifecount, 3);
    EXPECT_FLOAT_EQ(m->desc->camfovratio, 2);
}

TEST_F(PlayerMgrTest, ScriptLivesHealthInversionAndCameraModeCalls) {
    PlayerMgr::Create();
    PlayerMgr* m = PlayerMgr::mpPlayerMgr;
    const VM::VarType self = Table();
    ASSERT_EQ(self.type, VM::TYPE_TABLE);
    EXPECT_FLOAT_EQ(Method("getlife", {self}).Number(), 1) << "the descriptor's default";
    Method("addlife", {self, Num(2.9f)});
    // 1 + 2.9 ends as 3; rounding would have given 4.
    EXPECT_EQ(m->lives, 3) << "truncated";
    const unsigned before = NewErrors();
    Method("addlife", {self, Str("two")});
    EXPECT_EQ(NewErrors(), before + 1);
    EXPECT_EQ(m->lives, 3);

    // Script player numbers count from 0, so 1 is the second player and slot 0 must stay as it
    // was.
    Method("setyawinversion", {self, Bool(true), Num(1)});
    EXPECT_EQ(PlayerMgr::isYawInverted(1), 1);
    EXPECT_EQ(PlayerMgr::isYawInverted(0), 0);
    EXPECT_EQ(Method("getyawinversion", {self, Num(1)}).value, 1u);
    Method("suppressinteracttext", {self, Bool(true)});
    EXPECT_EQ(m->slots[0].suppressInteractText, 1);

    Method("setcameramode", {self, Str("nosuchcam")});
    EXPECT_EQ(m->cameraChangeRequested, 0);
    Method("setstartingplayercount", {self, Num(2)});
    EXPECT_EQ(PlayerMgr::mvStartingPlayerCount, 2);
    // A static that PlayerMgr::Destroy is not relied on to reset; the wrong-argument test expects
    // to find 0 here.
    PlayerMgr::mvStartingPlayerCount = 0;
    EXPECT_EQ(Method("player", {self}).type, VM::TYPE_NIL) << "no player 1 yet";
}

// Calls with the wrong arguments are reported and change nothing; calls that name no player, or a
// player slot past the second, change nothing either.
TEST_F(PlayerMgrTest, ScriptCallsWithWrongArgumentsAreReportedAndChangeNothing) {
    PlayerMgr::Create();
    PlayerMgr* m = PlayerMgr::mpPlayerMgr;
    const VM::VarType self = Table();
    const int lives = m->lives;
    // The last column is how many script errors the call adds. Not every refused call reports one:
    // a camera mode given as a number or a player slot of 2 or -1 is ignored silently.
    const struct {
        const char* fn;
        std::vector<VM::VarType> args;
        unsigned errors;
    } cases[] = {
        {"addlife", {self, Str("two")}, 1},
        {"addlife", {self}, 1},
        {"addhealth", {self, Bool(true)}, 1},
        {"lockmovement", {self, Num(0), Num(1)}, 1},
        {"unlockmovement", {self, Num(0), Num(1)}, 1},
        {"setstartingplayercount", {self, Num(-2)}, 0},
        {"setpitchinversion", {self, Bool(true), Num(2)}, 0},
        {"setyawinversion", {self, Bool(true), Num(-1)}, 0},
        {"removeplayer2", {self}, 0},
        {"setcameramode", {self, Num(1)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fn) + " with " + std::to_string(c.args.size() - 1) + " arguments");
        const unsigned before = NewErrors();
        VM::VarType r{};
        // Method takes an initializer list, which cannot be built from a vector at run time, so
        // each length is spelled out. The default case passes exactly three values; a longer row
        // needs a case of its own.
        switch (c.args.size()) {
        case 1: r = Method(c.fn, {c.args[0]}); break;
        case 2: r = Method(c.fn, {c.args[0], c.args[1]}); break;
        default: r = Method(c.fn, {c.args[0], c.args[1], c.args[2]}); break;
        }
        EXPECT_EQ(NewErrors(), before + c.errors);
        EXPECT_EQ(m->lives, lives);
        EXPECT_EQ(PlayerMgr::mvStartingPlayerCount, 0);
        EXPECT_EQ(m->player2Removed, 0);
        EXPECT_EQ(m->cameraChangeRequested, 0);
        // Both real slots are checked, since the bad numbers -1 and 2 lie right beside them.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(PlayerMgr::isYawInverted(i), 0);
            EXPECT_EQ(PlayerMgr::isPitchInverted(i), 0);
        }
    }
    EXPECT_EQ(Method("getyawinversion", {self, Num(5)}).value, 0u) << "no such slot";
    EXPECT_FALSE(Method("isabletoremoveplayer2", {self}).value) << "no second player";
    EXPECT_FALSE(Method("oneplayerinzone", {self, Num(3)}).value) << "nobody in any zone";
    // With no players the answer is false, not true for want of a counterexample.
    EXPECT_FALSE(Method("allplayerinzone", {self, Num(3)}).value) << "nobody at all";
}
} // namespace

} // namespace player_mgr_test
