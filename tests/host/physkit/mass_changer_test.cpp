// The pairwise mass changer: one body of a pair meets the other as a wall, and one changer per pair.
#include "tests/host/physkit/physkit_fixture.h"

using namespace physkit_test;

namespace {
TEST(PhyskitMassChanger, OneBodyOfThePairMeetsTheOtherAsAWall) {
    float pushed[2];
    for (int changed = 0; changed < 2; ++changed) {
        hkpWorld* world = NewWorld(0);
        hkpRigidBody* wall = AddSphere(world, hkVector4(0, 0, 0), 0.5f);
        hkpRigidBody* ball = AddSphere(world, hkVector4(-2, 0, 0), 0.5f);
        ball->setLinearVelocity(hkVector4(4, 0, 0));
        if (changed) {
            auto* changer = new hkpCollisionMassChangerUtil(wall, ball, 0, 1);
            EXPECT_EQ(changer->getWorld(), world);
            auto* again = new hkpCollisionMassChangerUtil(ball, wall, 0, 1);
            EXPECT_EQ(again->getWorld(), nullptr); // the pair has one
            again->removeReference();
            changer->removeReference(); // the world holds it
        }
        Step(world, 60);
        pushed[changed] = wall->getPosition()(0);
        if (changed) {
            EXPECT_LT(ball->getPosition()(0), -0.95f); // stopped by it, or sent back
        }
        world->removeEntity(wall);                              // the changer leaves with it
        Step(world, 1);
        world->removeReference();
    }
    EXPECT_GT(pushed[0], 0.5f); // two equal balls: the struck one moves on
    EXPECT_LT(pushed[1], 0.02f);
}
} // namespace
