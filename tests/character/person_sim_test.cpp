// The person's creation, descriptor change, teardown, constrained moves and motion steps.
#include <gtest/gtest.h>

#include <string>

#include "character/loco_motion.h"
#include "character/person_sim.h"
#include "character/person_sim_desc.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"

namespace person_sim_test {

namespace {

// Descriptor names and person names are compared as CRC-32 values, so the tests hash their
// literals the same way.
u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

class PersonSimTest : public ::testing::Test {
  protected:
    // The manager has to exist before the person type is registered, and the type has to be
    // registered before the XML that uses it is read.
    void SetUp() override {
        DescMgr::Create(0x80000);
        PersonSimDesc_Register();
        const std::string doc = R"(<descriptors>
            <person name="walker"/>
            <person name="pushy"><ground ispushable="on"/><specialeffects spawneffect="poof"/>
                <energy maxenergy="0.75" regenrate="0.25"/></person>
            <person name="railed"><movementmode mode="spline"/></person>
        </descriptors>)";
        // The result counts the records read, here the three persons. The last argument tags the
        // file: later files take 2 and 3, so flushing one of those leaves these records loaded.
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 3);
    }
    void TearDown() override {
        // A test may end with the person already destroyed. A live one goes first, while the
        // descriptors still exist.
        if (mPerson.mbCreated) mPerson.Destroy();
        delete mpPerson;
        DescMgr::Destroy();
    }
    static const PersonSimDesc* Desc(const char* name) { return PersonSimDesc_Find(Key(name)); }
    void Make(const char* desc, int player = 0, int zoneBody = 0, V_t pos = {}) {
        // The null after the descriptor is the character description, so these persons have no
        // Character and need no animation data.
        mPerson.Create(&pos, 0.5f, Desc(desc), nullptr, 0, 0, 1, 1, zoneBody, player, nullptr, nullptr, 0);
    }
    // Must stay declared before mPerson: members initialise in declaration order, and the
    // reference binds to this object.
    PersonSim* mpPerson = new PersonSim; // script-visible objects live in engine memory
    PersonSim& mPerson = *mpPerson;
};

} // namespace

TEST_F(PersonSimTest, CreationSetsFlagsNameStateAndMotionByDescriptor) {
    struct Case {
        const char* desc;
        int player, zoneBody;
        u64 flags;
        s32 name, state;
        bool motion;
        f32 energy;
    };
    const Case cases[] = {
        // the motion wants physics; without a physics world its body stays out of one
        {"walker", 0, 0, kPersonCreateFlags | PSF_PHYSICAL | PSF_STATE_PHYSICAL, 0, 0, true, 1},
        // the spawn state wears super armour until its animation says otherwise
        {"pushy", 1, 1,
         kPersonCreateFlags | PSF_PHYSICAL | PSF_STATE_PHYSICAL | PSF_PUSHABLE | PSF_ZONE_BODY | PSF_SUPER_ARMOUR,
         s32(Key("player")), 1, true, 0.75f},
        {"railed", 2, 0, kPersonCreateFlags | PSF_PHYSICAL, s32(Key("player")), 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        // Distinct coordinates show which one lands where: y = 2 becomes the ground height, and z
        // = 3 ends up in the matrix's translation row.
        Make(c.desc, c.player, c.zoneBody, V_t{{1, 2, 3}});
        EXPECT_EQ(mPerson.mbCreated, 1);
        // Compares the whole mask, so an unexpected extra flag fails as well as a missing one.
        EXPECT_EQ(mPerson.mnFlags, c.flags);
        EXPECT_EQ(mPerson.mnName, c.name);
        EXPECT_EQ(mPerson.IsPlayer(), c.player > 0);
        EXPECT_EQ(mPerson.mnState, c.state);
        EXPECT_EQ(mPerson.mpLocoMotion != nullptr, c.motion);
        EXPECT_FLOAT_EQ(mPerson.mfEnergy, c.energy);
        EXPECT_FLOAT_EQ(mPerson.mfGroundY, 2);
        EXPECT_FLOAT_EQ(mPerson.mvGroundNormal.y, 1);
        EXPECT_FLOAT_EQ(mPerson.mMtx.m[3][2], 3);
        EXPECT_EQ(mPerson.mpCharacter, nullptr);
        EXPECT_TRUE(mPerson.IsKestrelType(int(Key("personsim"))));
        mPerson.Destroy();
        EXPECT_EQ(mPerson.mbCreated, 0);
        EXPECT_EQ(mPerson.mpLocoMotion, nullptr);
        // The same object is created again for the next case, so no trace of the teardown may
        // remain on it.
        EXPECT_FALSE(mPerson.IsBeingDestroyed());
    }
}

TEST_F(PersonSimTest, APersonWithoutMotionModelUpdatesInPlace) {
    Make("railed", 0, 0, V_t{{4, 0, -1}});
    ASSERT_EQ(mPerson.mpLocoMotion, nullptr);
    const V_t push{{3, 0, 0}};
    // Has to be harmless with no motion model to receive the push.
    mPerson.PushedByAI(&push);
    for (int i = 0; i < 3; ++i)
        mPerson.Update(1.0f / 30);
    EXPECT_FLOAT_EQ(mPerson.mvPos.x, 4);
    EXPECT_FLOAT_EQ(mPerson.mvPos.z, -1);

    // Given a descriptor with a motion model the same person moves by the push.
    mPerson.Destroy();
    Make("walker", 0, 0, V_t{{4, 0, -1}});
    ASSERT_NE(mPerson.mpLocoMotion, nullptr);
    // The push is given again because this is a newly created person. At 3 units per second for
    // 0.1 s, x goes from 4 to 4.3.
    mPerson.PushedByAI(&push);
    mPerson.Update(0.1f);
    EXPECT_NEAR(mPerson.mvPos.x, 4.3f, 1e-5);
}

TEST_F(PersonSimTest, ChangeDescTakesThePushableSwitch) {
    Make("walker");
    EXPECT_FALSE(mPerson.TstFlag(PSF_PUSHABLE));
    mPerson.ChangeDesc(Desc("pushy"));
    EXPECT_EQ(mPerson.mpDesc->ispushable, 1) << "the record's values";
    EXPECT_EQ(mPerson.mpDesc->spawneffect, Key("poof"));
    EXPECT_TRUE(mPerson.TstFlag(PSF_PUSHABLE));
    // Switching back shows that the flag is cleared as well as set by a descriptor change.
    mPerson.ChangeDesc(Desc("walker"));
    EXPECT_FALSE(mPerson.TstFlag(PSF_PUSHABLE));
}

// A mission's descriptor file holds a faster person; changedesc switches to it and the script unloads the
// file again (its records freed), then another file is read, often into that memory: the person goes on
// at the record it was switched to, never at the next file's.
TEST_F(PersonSimTest, AFileUnloadedUnderThePersonsRecordLeavesThePersonAsItWas) {
    Make("walker");
    const std::string section = R"(<descriptors><person name="sprinter"><speed max="9"/></person></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(section.data(), int(section.size()), 2), 1);
    mPerson.ChangeDesc(Desc("sprinter"));
    ASSERT_FLOAT_EQ(mPerson.mpDesc->speedMax, 9);
    DescMgr::FlushFile(2); // as mission:unloaddesc does
    ASSERT_EQ(Desc("sprinter"), nullptr);
    const std::string next = R"(<descriptors><person name="crawler"><speed max="0.5"/></person></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(next.data(), int(next.size()), 3), 1);
    EXPECT_FLOAT_EQ(mPerson.mpDesc->speedMax, 9);
    // Compares addresses too, since the new record may occupy the freed one's memory.
    EXPECT_NE(mPerson.mpDesc, Desc("crawler"));
}

TEST_F(PersonSimTest, AConstrainedMoveStopsShortOfTheAllowedDistance) {
    Make("walker");
    // Static, so the lambda can read it without a capture; a capturing lambda would not convert to
    // the plain function pointer.
    static float allowed;
    const auto constraint = [](PersonSim*, const V_t*) { return allowed; };
    struct Case {
        bool constrained;
        float allowed, dt, want;
    };
    // The callback's value acts as a fraction of the step, and 0.51 units are kept clear. With 0.6
    // over 1 s, 2 * 0.6 - 0.51 = 0.69. With 0.25, 0.5 - 0.51 is negative and gives 0. Over 0.5 s
    // the step is 1 unit, so (0.6 - 0.51) / 0.5 = 0.18 per second. From 1 upwards the velocity is
    // unchanged.
    const Case cases[] = {
        {false, 0, 1, 2},       {true, 1, 1, 2},     {true, 1.5f, 1, 2},
        {true, 0.6f, 1, 0.69f}, {true, 0.25f, 1, 0}, {true, 0.6f, 0.5f, 0.18f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        allowed = c.allowed;
        // The unary plus turns the lambda into a function pointer, giving both branches a common
        // type.
        mPerson.mpfnMoveConstraint = c.constrained ? +constraint : nullptr;
        const V_t v{{0, 0, 2}};
        V_t out{};
        mPerson.GetConstrainedVectorPerSecond(&v, c.dt, out);
        EXPECT_NEAR(out.z, c.want, 1e-5);
        EXPECT_FLOAT_EQ(out.x, 0);
    }
}

} // namespace person_sim_test
