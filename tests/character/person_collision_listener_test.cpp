// The contact listener on persons' bodies: contacts with persons (head push-off, side pushes, a lunge
// ended on the player, the immovable non-pushable person) and with the world (a lunge ended at a wall,
// the jump's momentum and an air dash ended), and a person rebuilt from inside the physics step.
#include <cmath>

#include "character/person_collision_listener.h"
#include "tests/character/loco_fixture.h"

namespace {
V_t V3(float x, float y, float z) {
    return V_t{{x, y, z}};
}

// A contact of the person's body with another; n points from the other body to the person. The
// physics world lists the two bodies in either order, the normal pointing from the second to the first:
// with selfSecond the person's body is listed second.
void Touch(PersonSim* self, hkpRigidBody* other, V_t n, bool selfSecond = false) {
    hkContactPoint point;
    point.m_position = self->GetRigidBody()->getPosition();
    if (selfSecond) n = V_t{{-n.x, -n.y, -n.z}};
    point.m_separatingNormal.set(n.x, n.y, n.z, 0);
    const hkpCollidable* own = self->GetRigidBody()->getCollidable();
    hkpContactPointAddedEvent event{selfSecond ? other->getCollidable() : own,
                                    selfSecond ? own : other->getCollidable(), self->GetRigidBody(), &point,
                                    -1};
    static_cast<HavokLocoMotion*>(self->mpLocoMotion)->GetListener()->contactPointAddedCallback(event);
}
} // namespace

TEST_F(LocoTest, APersonOnAnothersHeadIsPushedOffUnlessAPlayers) {
    struct Case {
        const char* name;
        int player;
        V_t n;
        V_t expected; // the velocity change
    };
    const Case cases[] = {
        {"straight on top", 0, V3(0, 1, 0), V3(30, 4, 0)},
        {"off-centre", 0, V3(0.6f, 0.8f, 0), V3(-30, 4, 0)},
        {"underneath", 0, V3(0, -1, 0), V3(30, 4, 0)},
        {"a player", 1, V3(0, 1, 0), V3(0, 0, 0)},
        {"side by side", 0, V3(1, 0, 0), V3(0, 0, 0)},
    };
    for (const Case& c : cases)
        for (bool second : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (second ? ", listed second" : ""));
            PersonSim* self = Make("npc", V3(0, 2, 0), 1, c.player);
            PersonSim* other = Make("npc", V3(0, 0, 0));
            Touch(self, other->GetRigidBody(), c.n, second);
            const V_t& change = Motion(self)->GetVelChange();
            EXPECT_NEAR(change.x, c.expected.x, 1e-4f);
            EXPECT_NEAR(change.y, c.expected.y, 1e-4f);
            EXPECT_NEAR(change.z, c.expected.z, 1e-4f);
            self->Destroy();
            other->Destroy();
        }
}

TEST_F(LocoTest, BumpingPushablePersonsSideStepApart) {
    struct Case {
        const char* name;
        const char* selfDesc;
        const char* otherDesc;
        s32 otherState;
        bool selfPushed, otherPushed;
    };
    const Case cases[] = {
        {"both pushable", "pushy", "pushy", 0, true, true},
        {"other not pushable", "pushy", "npc", 0, true, false},
        {"other dead", "pushy", "pushy", 12, true, false},
        {"neither", "npc", "npc", 0, false, false},
    };
    for (const Case& c : cases)
        for (bool second : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (second ? ", listed second" : ""));
            PersonSim* self = Make(c.selfDesc, V3(0, 0, 0));
            PersonSim* other = Make(c.otherDesc, V3(-1, 0, 0));
            other->mnState = c.otherState;
            Touch(self, other->GetRigidBody(), V3(1, 0, 0), second);
            EXPECT_EQ(self->mbPushedByAI != 0, c.selfPushed);
            EXPECT_EQ(other->mbPushedByAI != 0, c.otherPushed);
            if (c.selfPushed) {
                EXPECT_NEAR(self->mvPushedByAIVel.z, -1, 1e-5f); // Cross(up, n)
            }
            if (c.otherPushed) {
                EXPECT_NEAR(other->mvPushedByAIVel.z, 1, 1e-5f); // the other way
            }
            // A push under way is not started again.
            other->mvPushedByAIVel = V3(5, 0, 0);
            Touch(self, other->GetRigidBody(), V3(0, 0, 1));
            if (c.otherPushed) {
                EXPECT_NEAR(other->mvPushedByAIVel.x, 5, 1e-5f);
            }
            self->Destroy();
            other->Destroy();
        }
}

TEST_F(LocoTest, ALungeEndsOnThePlayerAndAtWallsButNotOnFloorsOrInACounter) {
    hkpRigidBody* floor = Floor();
    struct Case {
        const char* name;
        bool player; // touching the player, else the floor body
        V_t n;
        s32 subState, phase;
        float moveSpeed;
        bool ends;
    };
    const Case cases[] = {
        {"into the player", true, V3(1, 0, 0), 2, 3, 1, true},
        {"into the player, countering", true, V3(1, 0, 0), 2, 10, 1, false},
        {"into the player, not moving", true, V3(1, 0, 0), 2, 3, 0, false},
        {"striking a wall", false, V3(1, 0, 0), 2, 5, 1, true},
        {"striking the floor", false, V3(0, 1, 0), 2, 5, 1, false},
        {"at a wall, not striking", false, V3(1, 0, 0), 2, 3, 1, false},
    };
    for (const Case& c : cases)
        for (bool second : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (second ? ", listed second" : ""));
            PersonSim* self = Make("npc", V3(0, 0, 0));
            PersonSim* player = Make("npc", V3(-1, 0, 0), 1, 1);
            self->mnSubState = c.subState;
            self->mnAttackSubState = c.phase;
            self->mfAttackMoveSpeed = c.moveSpeed;
            self->mfAttackTimer = 2;
            Touch(self, c.player ? player->GetRigidBody() : floor, c.n, second);
            EXPECT_EQ(self->mfAttackTimer == 0, c.ends);
            self->Destroy();
            player->Destroy();
        }
}

TEST_F(LocoTest, AWallEndsTheJumpsMomentumAndAnAirDash) {
    hkpRigidBody* wall = Floor();
    PersonSim* p = Make("npc", V3(0, 1, 0));
    p->mnState = 4; // jumping
    p->mvJumpPush = V3(3, 0, 0);
    Touch(p, wall, V3(0, 1, 0));
    EXPECT_NEAR(p->mvJumpPush.x, 0, 1e-6f);
    p->mnState = 19; // attacking in an air dash
    p->mnAttackSubState = 13;
    p->mfAttackMoveSpeed = 8;
    V_t dash = V3(8, 0, 0);
    p->mpLocoMotion->SetVelocity(&dash);
    Touch(p, wall, V3(-1, 0, 0));
    EXPECT_EQ(p->mnAttackSubState, 7);
    EXPECT_EQ(p->mfAttackMoveSpeed, 0);
    EXPECT_NEAR(p->mpLocoMotion->GetVelocity()->x, 0, 1e-6f);
}

// Running into a non-pushable person moves it no more than running into a wall would.
TEST_F(LocoTest, ANonPushablePersonStandsLikeAWall) {
    Floor();
    float moved[2];
    for (int pushable = 0; pushable < 2; ++pushable) {
        PersonSim* stander = Make(pushable ? "pushy" : "npc", V3(0, 0.01f, 0));
        PersonSim* runner = Make("pushy", V3(-1.5f, 0.01f, 0));
        const V_t run = V3(3, 0, 0);
        for (int i = 0; i < 60; ++i) {
            Frame(stander, [](LocoMotion* m) { m->CalcIdleAcc(); });
            runner->mfFrameTime = kDt;
            runner->mpLocoMotion->CheckSupport(kDt);
            runner->mpLocoMotion->UpdateMotion(kDt);
            runner->mpLocoMotion->CalcMoveAcc(&run);
            runner->mpLocoMotion->CalcNewPosition(kDt);
        }
        moved[pushable] = std::fabs(stander->mvPos.x);
        EXPECT_LT(runner->mvPos.x, stander->mvPos.x - 0.7f); // the runner never passes through
        stander->Destroy();
        runner->Destroy();
    }
    EXPECT_LT(moved[0], 0.05f);
    EXPECT_GT(moved[1], 4 * moved[0] + 0.05f);
}

namespace {
// A world listener that rebuilds a person's body, listener included, when it hears the first contact.
struct Rebuilder : hkpContactListener {
    PersonSim* person = nullptr;
    int rebuilt = 0;
    void contactPointAddedCallback(hkpContactPointAddedEvent&) override {
        if (person && !rebuilt++) person->InitPhysical(1);
    }
};
} // namespace

TEST_F(LocoTest, APersonRebuiltFromInsideTheStepIsNotCalledAgain) {
    Floor();
    PersonSim* p = Make("npc", V3(0, -0.05f, 0)); // in the floor: contacts at once
    p->mnState = 4;
    p->mvJumpPush = V3(1, 0, 0);
    Rebuilder rebuilder;
    rebuilder.person = p;
    HavokPhysics::GetWorld()->addContactListener(&rebuilder);
    hkpRigidBody* before = p->GetRigidBody();
    before->addReference();
    for (int i = 0; i < 5; ++i)
        Frame(p, [](LocoMotion* m) { m->CalcAirAcc(nullptr); });
    EXPECT_EQ(rebuilder.rebuilt > 0, true);
    EXPECT_NE(p->GetRigidBody(), before);
    EXPECT_EQ(before->getWorld(), nullptr);
    EXPECT_EQ(p->GetRigidBody()->getWorld(), HavokPhysics::GetWorld());
    HavokPhysics::GetWorld()->removeContactListener(&rebuilder);
    before->removeReference();
}
