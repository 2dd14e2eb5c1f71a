// The vision component: it sees the players within its range and view cone with a clear line of
// sight, tells its object when one first becomes visible and when none is visible any more.
#include <gtest/gtest.h>

#include "physics/havok_physics.h"
#include "player/person_events.h"
#include "tests/player/player_fixture.h"

namespace {

class VisionTest : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        for (const char* n : {"ear", "seen", "lost", "look", "blind"})
            test_components::Name(n);
        // Looks along its object's z axis, 10 units far, 90 degrees wide.
        Archetypes(R"(<archetype name="eye"><component name="v" type="vision"><int name="startOn" value="1"/>
            <crc32 name="turnOnMessage" value="look"/><crc32 name="turnOffMessage" value="blind"/>
            <float name="fovCosine" value="90"/><float name="viewRange" value="10"/>
            <crc32 name="enterMessage" value="seen"/><crc32 name="lostMessage" value="lost"/></component>
            <component name="ear" type="testcomp"/></archetype>)");
        Make("bare");
        HavokPhysics::Create(5000, -9.8f);
        PlayerMgr::Create();
        PlayerMgr::mpPlayerMgr->slots[0].player = mpPlayer;
        PlayerMgr::mpPlayerMgr->playerCount = 1;
        mpEye = ComponentTest::Make("eye");
        ASSERT_NE(mpEye, nullptr);
    }
    void TearDown() override {
        RemoveWall();
        if (PlayerMgr::mpPlayerMgr) {
            PlayerMgr::mpPlayerMgr->slots[0].player = nullptr; // the fixture deletes it
            PlayerMgr::mpPlayerMgr->playerCount = 0;
        }
        PlayerMgr::Destroy();
        PlayerTest::TearDown();
        HavokPhysics::Destroy();
    }
    // The player's person at the point; its figure has no collision capsules, so its head and body
    // are at its position.
    void PlayerAt(float x, float z) {
        Person()->mvPos = V_t{{x, 0, z}};
        Person()->CalcPlayerMtx();
        V_t head;
        Person()->GetHeadPosition(&head);
        ASSERT_NEAR(head.x, x, 1e-4f);
        ASSERT_NEAR(head.z, z, 1e-4f);
    }
    void Wall(float z) {
        auto* shape = new hkpBoxShape(hkVector4(3, 3, 0.2f));
        const V_t at{{0, 0, z}};
        mpWall = HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                               hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
        shape->removeReference();
        HavokPhysics::GetWorld()->addEntity(mpWall);
    }
    void RemoveWall() {
        if (!mpWall) return;
        HavokPhysics::GetWorld()->removeEntity(mpWall);
        mpWall->removeReference();
        mpWall = nullptr;
    }
    VisionComponent* Eye() {
        return static_cast<VisionComponent*>(mpEye->GetComponentByType(int(VisionComponent::kTypeId)));
    }
    // What the eye told its object.
    static std::vector<std::string> Heard() {
        std::vector<std::string> out;
        for (const std::string& line : test_components::gLog)
            if (line == "msg ear seen" || line == "msg ear lost") out.push_back(line.substr(8));
        return out;
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i)
            ComponentFactoryMgr::Update(1.0f / 60);
    }

    ComponentContainer* mpEye = nullptr;
    hkpRigidBody* mpWall = nullptr;
};

} // namespace

TEST_F(VisionTest, APlayerIsSeenOnlyWithinTheRangeAndTheCone) {
    const struct {
        float x, z;
        bool seen;
        const char* where;
    } cases[] = {
        {0, 5, true, "straight ahead"},
        {3, 4, true, "37 degrees off the axis"},
        {-4.5f, 5, true, "42 degrees off the axis"},
        {5.5f, 5, false, "48 degrees off the axis"},
        {6, 1, false, "to the side"},
        {0, -5, false, "behind"},
        {0, 9.9f, true, "just inside the range"},
        {0, 10.5f, false, "past the range"},
        {6, 7, true, "diagonally inside the range"},
        {7, 7.5f, false, "diagonally past the range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        PlayerAt(c.x, c.z);
        Frames(1);
        EXPECT_EQ(Eye()->Sees(), c.seen);
        PlayerAt(0, -5); // out of sight between the cases
        Frames(1);
    }
}

TEST_F(VisionTest, AWallHidesThePlayerAndEachChangeOfSightIsToldOnce) {
    Wall(2.5f);
    PlayerAt(0, 5);
    Frames(10);
    EXPECT_TRUE(Heard().empty()) << "behind the wall";
    RemoveWall();
    Frames(10);
    EXPECT_EQ(Heard(), std::vector<std::string>{"seen"});
    PlayerAt(0, 12);
    Frames(10);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"seen", "lost"}));
    // Switched off it tells nothing; on again it sees afresh.
    PlayerAt(0, 5);
    mpEye->SendMsg(int(test_components::Name("blind")), 0);
    Frames(5);
    EXPECT_FALSE(Eye()->Sees());
    EXPECT_EQ(Heard(), (std::vector<std::string>{"seen", "lost"}));
    mpEye->SendMsg(int(test_components::Name("look")), 0);
    Frames(5);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"seen", "lost", "seen"}));
}

// A load sets the eye on or off and forgets what it saw: a player in sight is told of again.
TEST_F(VisionTest, ALoadForgetsWhatTheEyeSaw) {
    PlayerAt(0, 5);
    Frames(1);
    ASSERT_TRUE(Eye()->Sees());
    u8 on[4] = {0, 0, 0, 1};
    Eye()->PersistenceLoad(on);
    EXPECT_FALSE(Eye()->Sees());
    Frames(1);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"seen", "seen"}));
}
