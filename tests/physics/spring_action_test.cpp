// The pointer spring: pulls its body's point toward the point at its distance on the camera ray
// through the pointer, and lives in the world until it is removed from it.
#include <gtest/gtest.h>

#include "core/matrix.h"
#include "physics/havok_physics.h"
#include "physics/spring_action.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "render/viewport.h"
#include "tests/host/physkit/physkit_fixture.h"

namespace {

class SpringActionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HavokPhysics::Create(5000, 0.0f);
        // Viewport 0's camera at the origin looking down -z; the pointer rests mid-screen.
        CameraManager::Init(0, 0, 640, 480);
        mpView = CameraManager::GetViewPort(0);
        ASSERT_TRUE(mpView && mpView->GetCamera());
        mSaved[0] = mpView->worldToCam;
        mSaved[1] = mpView->GetCamera()->mtx;
        mSaved[2] = mpView->proj;
        PSMTX44Identity(&mpView->worldToCam);
        PSMTX44Identity(&mpView->GetCamera()->mtx);
        Cam cam;
        Cam_Init(&cam, 0, 0, 0);
        Cam_Perspective(&cam, &mpView->proj);
    }
    void TearDown() override {
        mpView->worldToCam = mSaved[0];
        mpView->GetCamera()->mtx = mSaved[1];
        mpView->proj = mSaved[2];
        HavokPhysics::Destroy();
    }
    Viewport* mpView = nullptr;
    Mtx_t mSaved[3];
};

TEST_F(SpringActionTest, PullsTheBodysPointOntoThePointerRayAtItsDistance) {
    hkpWorld* world = HavokPhysics::GetWorld();
    hkpRigidBody* box = physkit_test::AddBox(world, hkVector4(3, 1, -10), hkVector4(0.5f, 0.5f, 0.5f));
    box->addReference();
    // The box's centre, rest length 0, the depth of a point 10 m ahead (camera space looks down -z):
    // it ends on the ray, 10 m ahead.
    HavokPhysics::SpringAction* spring =
        HavokPhysics::AddSpringAction(box, hkVector4(0, 0, 0), 0.0f, 40.0f, 8.0f, -10.0f, 1);
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(spring->getWorld(), world);
    EXPECT_EQ(spring->getReferenceCount(), 1) << "the world holds the only reference";
    for (int i = 0; i < 600; ++i)
        HavokPhysics::Update(physkit_test::kStep);
    const hkVector4 anchor = box->getPosition();
    EXPECT_NEAR(anchor(0), 0.0f, 0.05f);
    EXPECT_NEAR(anchor(1), 0.0f, 0.05f);
    EXPECT_NEAR(anchor(2), -10.0f, 0.05f);
    EXPECT_LT(spring->GetForce().length3(), 0.5f) << "at rest on the target";

    // Removing it from the world frees it; the box stays where it is.
    world->removeAction(spring);
    const hkVector4 before = box->getPosition();
    HavokPhysics::Update(physkit_test::kStep);
    EXPECT_NEAR(box->getPosition()(0), before(0), 0.01f);

    // A body that leaves the world takes its spring along.
    HavokPhysics::SpringAction* again =
        HavokPhysics::AddSpringAction(box, hkVector4(0, 0, 0), 1.0f, 40.0f, 8.0f, 10.0f, 1);
    ASSERT_NE(again, nullptr);
    world->removeEntity(box);
    EXPECT_TRUE(world->getRigidBodies().empty());
    EXPECT_EQ(HavokPhysics::AddSpringAction(box, hkVector4(0, 0, 0), 1, 1, 1, 1, 1), nullptr)
        << "a body out of the world takes no spring";
    box->removeReference();
}

} // namespace
