// The pointer in the world: the ray cast from the camera through the cursor, the screen position
// of a world point, the spring that drags what the pointer holds, and the 3D cursor kept in front
// of the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "combat/target_component.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "physics/havok_physics.h"
#include "physics/physical_base_component.h"
#include "render/cam.h"
#include "render/camera_manager.h"
#include "render/viewport.h"
#include "tests/objects/level_fixture.h"
#include "tools/lib/desc_writer.h"
#include "ui/overlay.h"

namespace overlay_pointer_test {
namespace {
using Cinder::Crc32;

// Filled from the archetype's XML through kBallRows, so the rows' names and types must match these
// fields.
struct BallParams {
    f32 radius;
    u32 fixed;
};
// A ball body of its container, at the container's place, made at Init; made as "testball", it
// answers to the dynamic physical type that targets look for.
class BallComp : public PhysicalBaseComponent {
  public:
    static constexpr u32 kTypeId = Crc32("physicaldynamic");
    // The parameters are copied, so the component does not depend on the caller's block
    // afterwards.
    BallComp(int name, ComponentContainer* c, const void* p)
        : PhysicalBaseComponent(name, c), mParams(*static_cast<const BallParams*>(p)) {}
    // The body leaves the world before this component's reference to it is dropped. Either step is
    // skipped if Init never made a body or the body is in no world.
    ~BallComp() override {
        if (body && body->getWorld()) body->getWorld()->removeEntity(body);
        if (body) body->removeReference();
    }
    int GetType() override { return int(kTypeId); }
    void Init() override {
        auto* shape = new hkpSphereShape(mParams.radius);
        // Row 3 of the container's matrix holds its position.
        const Mtx_t* m = GetContainer()->GetCompMtx();
        const V_t at{{m->m[3][0], m->m[3][1], m->m[3][2]}};
        // The unit quaternion: the ball starts without any turn.
        const Q_t none{0, 0, 0, 1};
        body = HavokPhysics::CreateRigidBody(shape, &at, &none, HavokPhysics::GetCollisionFilter(1, 0),
                                             mParams.fixed ? hkpMotion::MOTION_FIXED : hkpMotion::MOTION_SPHERE_INERTIA,
                                             nullptr, nullptr, nullptr);
        // The body keeps its own reference to the shape, so the one from new is given up here and
        // the shape goes when the body does.
        shape->removeReference();
        // The link back to the component is set before the body enters the world, so anything that
        // hits the body can find its object.
        HavokPhysics::SetObjectComponent(body, this);
        HavokPhysics::GetWorld()->addEntity(body);
    }
    hkpRigidBody* GetRigidBody() const override { return body; }
    // Holds one reference, released in the destructor. Null until Init has run.
    hkpRigidBody* body = nullptr;

  private:
    BallParams mParams;
};
const ComponentStructDescEntry kBallRows[2] = {LEVEL_ROW(BallParams, radius, CFT_FLOAT),
                                               LEVEL_ROW(BallParams, fixed, CFT_WORD)};
LevelFactory<BallComp> gBallFact(Crc32("testball"), sizeof(BallParams), kBallRows, 2);

class OverlayPointerTest : public LevelTest {
  protected:
    // The overlay's descriptor must be loaded before the overlay is created and updated, and the
    // physics world and the cameras must exist before objects are made and Look is called.
    void SetUp() override {
        LevelTest::SetUp();
        DescMgr::Create(0x40000);
        OverlayDesc_Register();
        EffectDesc_Register();
        DescXmlWriter w;
        w.Begin("overlay", "overlay");
        w.Row("3dcursor", {{"mesh", "pointerobj"}, {"xpos", "-1"}, {"ypos", "-0.5"}, {"zpos", "-3"},
                           {"width", "2"}, {"height", "1"}});
        w.End();
        const std::string xml = w.Finish();
        ASSERT_GT(DescMgr::AddXML(xml.c_str(), int(xml.size()), 1), 0);
        DescMgr::Fixup();
        Overlay::Create(nullptr);
        ASSERT_NE(Overlay::mpOverlay, nullptr);
        Overlay::Update(0.01f); // the descriptor is found
        HavokPhysics::Create(500, 0.0f);
        CameraManager::Init(0, 0, 640, 480);
        for (const char* n : {"ear", "fire", "on", "pointerobj"})
            K(n);
        // A ball of radius 1 that moves freely, with a target that sends "fire" when it is hit.
        Arch("ball", R"(<component name="b" type="testball"><float name="radius" value="1"/>
            <int name="fixed" value="0"/></component>
            <component name="t" type="target"><int name="startActive" value="1"/>
            <crc32 name="scoreMessage" value="fire"/></component>)");
        // A fixed ball of radius 200, so large that it serves as a wall.
        Arch("wall", R"(<component name="b" type="testball"><float name="radius" value="200"/>
            <int name="fixed" value="1"/></component>)");
        // An archetype without components: only its container's matrix matters to the cursor test.
        Arch("pointer", "");
        // The eye is 10 units from the origin and looks straight at it.
        Look(V_t{{0, 0, 10}}, 0);
    }
    void TearDown() override {
        Overlay::Destroy();
        // The containers must go before the physics world, because a ball's destructor takes its
        // body out of that world.
        ComponentContainerMgr::Flush();
        // Destroying a container changes the list, so the loop starts from the first one each time
        // and does not step on from a dead one.
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = ComponentContainerMgr::GetFirst())
            ComponentContainerMgr::DestroyContainer(c);
        HavokPhysics::Destroy();
        DescMgr::Destroy();
        LevelTest::TearDown();
    }
    // The first viewport's camera at the eye, turned by the yaw about y (0: looking along -z).
    static void Look(V_t eye, float yaw) {
        Viewport* vp = CameraManager::GetViewPort(0);
        ASSERT_NE(vp, nullptr);
        Cam cam;
        Cam_Init(&cam, 0, 0, 0);
        cam.fov = 60, cam.aspect = 4.0f / 3.0f, cam.znear = 0.5f, cam.zfar = 500;
        Cam_Perspective(&cam, &vp->proj);
        Mtx_t camToWorld;
        PSMTX44Identity(&camToWorld);
        // The rows of the matrix are the camera's right, up and back in the world. A yaw of 0
        // gives back = (0, 0, 1), so it looks along -z; a quarter turn gives back = (1, 0, 0), so
        // it looks along -x.
        const float s = std::sin(yaw), c = std::cos(yaw);
        camToWorld.m[0][0] = c, camToWorld.m[0][2] = -s; // right
        camToWorld.m[2][0] = s, camToWorld.m[2][2] = c;  // back
        camToWorld.m[3][0] = eye.x, camToWorld.m[3][1] = eye.y, camToWorld.m[3][2] = eye.z;
        // The viewport needs the opposite direction, from world to camera, and the camera keeps
        // the matrix as built. Both are set together so that they describe the same view.
        Mtx_Inverse(&vp->worldToCam, &camToWorld);
        ASSERT_NE(vp->GetCamera(), nullptr);
        vp->GetCamera()->mtx = camToWorld;
    }
    // Player 1's pointer at a screen point (y up).
    static void Point(float x, float y) {
        // Written straight into the cursor, in pixels of the 640 by 480 screen, so no controller
        // is needed.
        Overlay::mpOverlay->maCursor[0].x = x;
        Overlay::mpOverlay->maCursor[0].y = y;
    }
    // Calls an overlay method with the overlay first, then a position table if one is given, then
    // the numbers.
    static VM::VarType CallOverlay(const char* fn, std::initializer_list<float> args, const V_t* table = nullptr) {
        VM::VarType* f = VM::GetVar(Crc32((std::string("overlay_") + fn).c_str()));
        EXPECT_TRUE(f && VM::IsFunction(f)) << fn;
        const int safe = VM::GetSafeStackIndex();
        VM::SetTable(safe, VM::GetVar(Crc32("overlay"))->Object());
        int n = 1;
        if (table) VM::SetTable(safe + n++, DScriptMgr::PosAngle2Table(table, 0));
        for (float a : args)
            VM::SetNumber(safe + n++, a);
        // The slot after the last argument also receives the result. It is set to nil first, so a
        // method that returns nothing reads as nil.
        VM::SetNil(safe + n);
        VM::Call(f->Object(), safe, n, safe + n);
        return *VM::GetStack(safe + n);
    }
    // Reads a returned position table. It gives false and leaves the output alone when the result
    // is no table, as for a ray that hit nothing.
    static bool Point(const VM::VarType& v, V_t* out) {
        if (!VM::IsTable(&v)) return false;
        float angle;
        DScriptMgr::Table2PosAngle(v.Object(), out, &angle);
        return true;
    }
    static float Dist(const V_t& a, const V_t& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }
};

} // namespace

TEST_F(OverlayPointerTest, TheRayThroughThePointerHitsTheBallFacingTheCameraAndTellsItsTargetOnlyWhenAsked) {
    Make("ball", int(K("ball1")));
    Frames(1); // the target switches on once its body is there
    // The middle of the screen, so the ray runs straight down the z axis from 10 and meets the
    // ball of radius 1 at z = 1.
    Point(320, 240);
    V_t hit;
    ASSERT_TRUE(Point(CallOverlay("shootraycast", {1, 0}), &hit));
    EXPECT_NEAR(hit.x, 0, 1e-3f);
    EXPECT_NEAR(hit.y, 0, 1e-3f);
    EXPECT_NEAR(hit.z, 1, 1e-3f) << "the ball's side toward the camera";
    EXPECT_EQ(Count("ear", "fire"), 0) << "a hit flag of 0 tells the target nothing";
    ASSERT_TRUE(Point(CallOverlay("shootraycast", {1, 1}), &hit));
    EXPECT_EQ(Count("ear", "fire"), 1);
    // Above the ball the ray passes it by.
    Point(320, 400);
    // The point is 160 pixels over the middle, two thirds of the way to the top edge, so the ray
    // clears the ball. The hit flag is 1, yet with nothing hit the count must stay at 1.
    const VM::VarType miss = CallOverlay("shootraycast", {1, 1});
    EXPECT_TRUE(VM::IsNil(&miss));
    EXPECT_EQ(Count("ear", "fire"), 1);
}

// A round trip: a screen point is turned into a world point by the ray and back by getscreenpos.
// It also runs off centre and with a turned camera, where a wrong sign or a mixed-up axis would
// show.
TEST_F(OverlayPointerTest, WhatThePointerHitsLiesAtThePointersPlaceOnTheScreen) {
    // The centre is at z = -205 and the radius is 200, so the near face is at z = -5, which is 15
    // units from the eye at 10.
    Make("wall", int(K("wall1")), 0, nullptr, At(0, 0, -205)); // a wall of a ball, its face 15 units ahead
    for (float yaw : {0.0f, 0.3f}) {
        Look(V_t{{0, 0, 10}}, yaw);
        for (const auto& [x, y] : {std::pair{320.0f, 240.0f}, {100.0f, 400.0f}, {560.0f, 100.0f}}) {
            SCOPED_TRACE(testing::Message() << "yaw " << yaw << " pointer " << x << ", " << y);
            Point(x, y);
            V_t hit, screen;
            ASSERT_TRUE(Point(CallOverlay("shootraycast", {1, 0}), &hit));
            ASSERT_TRUE(Point(CallOverlay("getscreenpos", {}, &hit), &screen));
            // getscreenpos answers in fractions of the screen, so the pixel 320 of 640 comes back
            // as 0.5.
            EXPECT_NEAR(screen.x, x / 640, 2e-3f);
            EXPECT_NEAR(screen.y, y / 480, 2e-3f);
            EXPECT_NEAR(Dist(hit, V_t{{0, 0, -205}}), 200, 0.05f) << "on the wall";
        }
    }
}

TEST_F(OverlayPointerTest, ASpringDragsTheHeldBallAfterThePointerAndOnlyOneIsHeldAtATime) {
    ComponentContainer* ball = Make("ball", int(K("ball1")));
    Frames(1);
    Point(320, 240);
    const VM::VarType grabbed = CallOverlay("attachspring", {1, 50, 5});
    ASSERT_TRUE(VM::IsTable(&grabbed));
    // The script gets the very table of the grabbed object, not a copy.
    EXPECT_EQ(grabbed.Object(), ball->GetKestrelTable()) << "the grabbed object's table";
    const VM::VarType second = CallOverlay("attachspring", {1, 50, 5});
    EXPECT_TRUE(VM::IsNil(&second)) << "the player holds one already";
    hkpRigidBody* body = Get<BallComp>(ball)->body;
    Point(420, 240); // to the right
    // Three seconds of physics in steps of a sixtieth, time for the spring to come to rest.
    for (int i = 0; i < 180; ++i)
        HavokPhysics::Update(1.0f / 60);
    // The held point (the ball's front, where the pointer grabbed it) rests on the pointer's ray as
    // far from the eye as it was grabbed: 9 units.
    const hkTransform& t = body->getTransform();
    const hkVector4& p = t.getTranslation();
    // Column 2 of the rotation is the body's own z axis in the world. The ball was grabbed at its
    // front, one radius of 1 along that axis, so centre plus column gives where that spot is now.
    const V_t held{{p(0) + t.getRotation()(0, 2), p(1) + t.getRotation()(1, 2), p(2) + t.getRotation()(2, 2)}};
    // At the grab the eye was at z = 10 and the ball's front at z = 1, hence the 9.
    EXPECT_NEAR(Dist(held, V_t{{0, 0, 10}}), 9, 0.1f);
    V_t screen;
    ASSERT_TRUE(Point(CallOverlay("getscreenpos", {}, &held), &screen));
    EXPECT_NEAR(screen.x, 420.0f / 640, 5e-3f) << "under the pointer";
    EXPECT_NEAR(screen.y, 0.5f, 5e-3f);
    CallOverlay("dettachspring", {1});
    // The position is copied at the moment of letting go, because p refers to the body's own data
    // and moves with it.
    const V_t at{{p(0), p(1), p(2)}};
    for (int i = 0; i < 60; ++i)
        HavokPhysics::Update(1.0f / 60);
    EXPECT_LT(Dist(V_t{{body->getPosition()(0), body->getPosition()(1), body->getPosition()(2)}}, at), 1.0f)
        << "let go, nothing pulls it on";
    Point(320, 470);
    // The spring was let go above, so this nil comes from the empty place near the top of the
    // screen and not from a ball still held.
    const VM::VarType none = CallOverlay("attachspring", {1, 50, 5});
    EXPECT_TRUE(VM::IsNil(&none)) << "nothing under the pointer";
}

TEST_F(OverlayPointerTest, The3DCursorSitsInFrontOfTheCameraWhereverItLooks) {
    ComponentContainer* mesh = Make("pointer", int(K("pointerobj")));
    ASSERT_NE(mesh, nullptr);
    // With the camera turned a quarter, its depth lies along the world's x axis, so an offset
    // applied in world axes would fail here.
    for (float yaw : {0.0f, 1.5707963f}) {
        SCOPED_TRACE(yaw);
        Look(V_t{{4, 1, 2}}, yaw);
        Point(320, 120); // half across, a quarter up
        // The 0 picks the first cursor, the one Point has just set.
        Overlay::Set3DCursorPos(Overlay::mpOverlay, 0);
        // In the camera's frame: x = 2 * 0.5 - 1 = 0, y = 1 * 0.25 - 0.5 = -0.25, z = -3 (3 units ahead).
        const float s = std::sin(yaw), c = std::cos(yaw);
        // The eye plus the camera-frame offset, with -3 along the back row (s, 0, c). For yaw 0
        // this gives (4, 0.75, -1), for a quarter turn (1, 0.75, 2).
        const V_t want{{4 - 3 * s, 1 - 0.25f, 2 - 3 * c}};
        const Mtx_t* m = mesh->GetCompMtx();
        EXPECT_NEAR(m->m[3][0], want.x, 1e-4f);
        EXPECT_NEAR(m->m[3][1], want.y, 1e-4f);
        EXPECT_NEAR(m->m[3][2], want.z, 1e-4f);
        EXPECT_NEAR(m->m[2][0], s, 1e-4f) << "turned with the camera";
    }
}

} // namespace overlay_pointer_test
