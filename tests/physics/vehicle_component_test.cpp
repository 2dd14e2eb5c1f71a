// The "vehicle" component without a world: its messages, its saved word, its gear table, what the
// script functions do before the vehicle is built and how scripts reach them.
#include <gtest/gtest.h>

#include <utility>

#include "core/crc32.h"
#include "core/script/vm.h"
#include "physics/vehicle_component.h"
#include "tests/core/script/script_fixture.h"

namespace {
// Fields not set here are zero, so a test that needs friction, suspension or a player key adds it
// to the block before it makes the component.
VehicleParams Params(u32 start, u32 stop, u32 active = 0) {
    VehicleParams p{};
    p.startmessage = start;
    p.stopmessage = stop;
    p.isactive = active;
    p.gears = 4;
    p.vehiclemass = 800;
    p.wheelradius = 0.4f;
    p.topspeed = 20;
    return p;
}
} // namespace

// The fourth case has one key for both messages and starts off. It must end on, so a stop that
// also acted on that key after the start would fail it. The third and fifth send keys that match
// neither, 0 among them, and the flag must keep its value.
TEST(VehicleComponent, MessagesTurnItOnAndOffAndTheSameKeyForBothTurnsItOn) {
    struct Case {
        u32 start, stop, msg;
        bool before, after;
    } cases[] = {
        {0x11, 0x22, 0x11, false, true}, {0x11, 0x22, 0x22, true, false}, {0x11, 0x22, 0x33, true, true},
        {0x11, 0x11, 0x11, false, true}, {0x11, 0x22, 0, true, true},
    };
    for (const Case& c : cases) {
        VehicleParams p = Params(c.start, c.stop);
        VehicleComponent v(0, nullptr, &p);
        v.Init();
        // Params leaves isactive at 0, so Init alone gives a component that is off; cases that
        // begin on need this call.
        if (c.before) v.TurnOn();
        v.Message(int(c.msg));
        EXPECT_EQ(v.IsOn(), c.after) << std::hex << c.msg;
    }
}

TEST(VehicleComponent, SavesItsOnFlagAsOneBigEndianWord) {
    VehicleParams p = Params(1, 2, 1);
    VehicleComponent v(0, nullptr, &p);
    v.Init();
    EXPECT_TRUE(v.IsOn()) << "on at start";
    u8 buf[4] = {};
    // Save and load both return the address just past the word, four bytes on.
    EXPECT_EQ(v.PersistenceSave(buf), buf + 4);
    EXPECT_EQ(buf[3], 1);
    EXPECT_EQ(buf[0] | buf[1] | buf[2], 0);
    const u8 off[4] = {0, 0, 0, 0};
    EXPECT_EQ(v.PersistenceLoad(const_cast<u8*>(off)), const_cast<u8*>(off) + 4);
    EXPECT_FALSE(v.IsOn());
    // Read big-endian this word is 0x00010000, which is not 1: a nonzero word turns it on, and a
    // load that looked at the last byte alone would leave it off.
    const u8 on[4] = {0, 1, 0, 0};
    v.PersistenceLoad(const_cast<u8*>(on));
    EXPECT_TRUE(v.IsOn());
    // The second component gets a block that says off and is then turned on, so the reset has a
    // flag that differs from the field to bring back.
    p.isactive = 0;
    VehicleComponent w(0, nullptr, &p);
    w.Init();
    w.TurnOn();
    w.PersistenceReset();
    EXPECT_FALSE(w.IsOn()) << "reset to its on-at-start field";
}

// Counts are held to 1 to 4: 0 gives one gear with top 2.0, and 9 gives four with top 0.75.
// 0xFFFFFFFF must also give four; read as a signed -1 it would be held to 1 instead.
TEST(VehicleComponent, GearCountsGiveTheirRatiosAndTheTopGearOutsideOneToFourIsHeld) {
    struct Case {
        u32 gears;
        int n;
        float top;
    } cases[] = {{1, 1, 2.0f}, {2, 2, 1.5f}, {4, 4, 0.75f}, {0, 1, 2.0f}, {9, 4, 0.75f}, {0xFFFFFFFFu, 4, 0.75f}};
    for (const Case& c : cases) {
        float r[4] = {}, top = 0;
        EXPECT_EQ(VehicleComponent::GearRatios(c.gears, r, &top), c.n) << c.gears;
        EXPECT_FLOAT_EQ(top, c.top) << c.gears;
        EXPECT_FLOAT_EQ(r[0], 2.0f);
    }
}

TEST(VehicleComponent, InitTakesTheTuningFromTheBlockAndNoPlayerKeyGivesNoInput) {
    VehicleParams p = Params(0, 0);
    p.chassisfriction = 0.3f;
    p.suspensionlength = 0.5f;
    p.suspensionstrength = 40;
    p.player = 0x1234;
    VehicleComponent v(0, nullptr, &p);
    // The block was already handed to the constructor, yet the tuning doesn't change until Init
    // runs.
    EXPECT_FLOAT_EQ(v.Tweak().deadZone, 0.0f) << "constructor values first";
    v.Init();
    EXPECT_FLOAT_EQ(v.Tweak().deadZone, 0.1f);
    EXPECT_FLOAT_EQ(v.Tweak().initialSlope, 0.3f);
    EXPECT_FLOAT_EQ(v.Tweak().slopeChangePoint, 0.7f);
    EXPECT_FLOAT_EQ(v.Tweak().chassisMass, 800.0f);
    EXPECT_FLOAT_EQ(v.Tweak().chassisFriction, 0.3f);
    EXPECT_FLOAT_EQ(v.Tweak().suspensionLength, 0.5f);
    EXPECT_FLOAT_EQ(v.Tweak().suspensionStrength, 40.0f);
    EXPECT_FLOAT_EQ(v.Tweak().torqueYawFactor, 0.5f);
    EXPECT_FLOAT_EQ(v.Tweak().chassisUnitInertiaYaw, 2.0f);
    EXPECT_FLOAT_EQ(v.Tweak().brakeTorque, 1500.0f) << "no Init value";
    EXPECT_EQ(v.PlayerNumber(), 0);
    EXPECT_EQ(v.GetInput(), nullptr);
    // Player control is a flag of its own: it is on even with no input to read, and Stop is what
    // clears it below.
    EXPECT_TRUE(v.PlayerControl());
}

// The component is on, but the vehicle is built in Update, which is never called here. The queries
// must therefore answer without a body, and the setters must keep their values for later.
TEST(VehicleComponent, ScriptWorkBeforeTheVehicleIsBuilt) {
    VehicleParams p = Params(0, 0, 1);
    VehicleComponent v(0, nullptr, &p);
    v.Init();
    EXPECT_EQ(v.GetRigidBody(), nullptr);
    EXPECT_FALSE(v.IsFlipped());
    EXPECT_EQ(v.GetVelocity(), 0.0f);
    v.SetMaxVelocity(30);
    EXPECT_FLOAT_EQ(v.Params().topspeed, 30.0f) << "kept for the build";
    const V_t at{{1, 2, 3}};
    v.RequestReset(&at, 1.5707964f, true, 0.5f, true);
    // The request only waits here, since it is an Update with a built vehicle that carries it out.
    EXPECT_TRUE(v.ResetPending());
    // stop without the flag: the handbrake stays on and the buttons lose control
    v.Stop(false);
    EXPECT_TRUE(v.HandbrakeForced());
    EXPECT_FALSE(v.PlayerControl());
    // A fresh component, because the first already has its handbrake forced and would hide what
    // the flag does.
    VehicleComponent w(0, nullptr, &p);
    w.Init();
    w.Stop(true);
    EXPECT_FALSE(w.HandbrakeForced());
    EXPECT_FALSE(w.PlayerControl());
}

namespace {
// An empty subclass, so that these tests run with the script fixture under a suite name of their
// own.
class VehicleScript : public ScriptTest {};
} // namespace

// Each function under its short name in the class table, named by its long name, which is no global.
TEST_F(VehicleScript, TheFunctionsAreReachedThroughTheClassTableOnly) {
    VehicleParams p = Params(0, 0, 1);
    VehicleComponent v(0, nullptr, &p);
    VM::VMObject* table = v.GetKestrelClass();
    ASSERT_NE(table, nullptr);
    const std::pair<const char*, const char*> rows[] = {{"reset", "vehicle_reset"},
                                                        {"stop", "vehicle_stop"},
                                                        {"getvelocity", "vehicle_getvelocity"},
                                                        {"setmaxvelocity", "vehicle_setmaxvelocity"}};
    for (const auto& [name, longName] : rows) {
        SCOPED_TRACE(name);
        const VM::VarType* f = VM::GetTableVar(table, Cinder::Crc32(name));
        ASSERT_TRUE(f && f->type == VM::TYPE_FUNCTION);
        // The table is searched by the hash of the short name, while the function object found
        // there carries the hash of the long one.
        EXPECT_EQ(f->Object()->Function()->key, Cinder::Crc32(longName).Value());
        EXPECT_EQ(VM::GetVar(Cinder::Crc32(longName)), nullptr) << "a global of the long name";
    }
    VehicleComponent::DestroyKestrelClass();
}
