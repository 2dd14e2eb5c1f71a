// The character body: support states, velocity limit, upright.
#include "tests/host/physkit/physkit_fixture.h"

using namespace physkit_test;

namespace {
struct Support {
    const char* name;
    hkReal slope;  // of the ground under the body, radians about z
    hkReal height; // of the body's lower end above the ground
    hkpSurfaceInfo::SupportedState expected;
};

// A fixed ground whose surface (its radius included) passes through the origin, tilted about z: a box,
// or a square of two triangles (a soup with a radius of its own).
hkpRigidBody* AddTiltedGround(hkpWorld* world, bool soup, hkReal slope) {
    const hkQuaternion tilt(hkVector4(0, 0, 1), slope);
    if (!soup) {
        hkpRigidBody* ground = AddBox(world, hkVector4(0, -1, 0), hkVector4(20, 1, 20), hkpMotion::MOTION_FIXED);
        ground->setPositionAndRotation(hkVector4(0, -1 / std::cos(slope), 0), tilt);
        return ground;
    }
    static const hkReal verts[] = {-20, 0, -20, 20, 0, -20, 20, 0, 20, -20, 0, 20};
    static const hkUint16 tris[] = {0, 2, 1, 0, 3, 2};
    constexpr hkReal kRadius = 0.05f;
    auto* mesh = new hkpExtendedMeshShape(kRadius);
    hkpExtendedMeshShape::TrianglesSubpart part;
    part.m_vertexBase = verts;
    part.m_numVertices = 4;
    part.m_indexBase = tris;
    part.m_numTriangleShapes = 2;
    mesh->addTrianglesSubpart(part);
    hkpRigidBody* ground = AddBody(world, mesh, hkVector4(0, 0, 0), hkpMotion::MOTION_FIXED);
    mesh->removeReference();
    ground->setPositionAndRotation(hkVector4(0, -kRadius / std::cos(slope), 0), tilt);
    return ground;
}

// The ground within the support distance below bears the body, steep ground only slides it; the gap
// to it is the distance the body would move straight down to meet it. The same over a box and over a
// triangle soup, for a capsule and a sphere.
TEST(PhyskitCharacter, ChecksSupportOfTheGroundUnderIt) {
    const Support cases[] = {
        {"standing", 0, 0.0f, hkpSurfaceInfo::SUPPORTED},
        {"just above", 0, 0.05f, hkpSurfaceInfo::SUPPORTED},
        {"at the edge of the support distance", 0, 0.08f, hkpSurfaceInfo::SUPPORTED},
        {"past the support distance", 0, 0.15f, hkpSurfaceInfo::UNSUPPORTED},
        {"in the air", 0, 1.0f, hkpSurfaceInfo::UNSUPPORTED},
        {"gentle slope", 0.3f, 0.0f, hkpSurfaceInfo::SUPPORTED},
        {"just above a gentle slope", 0.3f, 0.06f, hkpSurfaceInfo::SUPPORTED},
        {"steep slope", 1.3f, 0.0f, hkpSurfaceInfo::SLIDING},
    };
    constexpr hkReal kRadius = 0.4f;
    for (const bool soup : {false, true})
        for (const bool sphere : {false, true})
            for (const Support& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (soup ? ", triangle soup" : ", box") +
                             (sphere ? ", sphere" : ", capsule"));
                hkpWorld* world = NewWorld();
                AddTiltedGround(world, soup, c.slope);
                hkpShape* shape = sphere ? static_cast<hkpShape*>(new hkpSphereShape(kRadius))
                                         : new hkpCapsuleShape(hkVector4(0, 0, 0), hkVector4(0, 1.2f, 0), kRadius);
                hkpCharacterRigidBodyCinfo info;
                info.m_shape = shape;
                info.m_position.set(0, kRadius + c.height + 0.01f, 0);
                auto* character = new hkpCharacterRigidBody(info);
                world->addEntity(character->getRigidBody());
                hkpSurfaceInfo ground_;
                character->checkSupport(hkStepInfo(0, kStep), ground_);
                EXPECT_EQ(ground_.m_supportedState, c.expected);
                if (c.expected == hkpSurfaceInfo::SUPPORTED) {
                    EXPECT_NEAR(ground_.m_surfaceNormal(1), std::cos(c.slope), 0.02f);
                    // straight down, the low sphere meets the tilted surface after this much
                    const hkReal gap = kRadius + c.height + 0.01f - kRadius / std::cos(c.slope);
                    EXPECT_NEAR(ground_.m_surfaceDistanceExcess, std::max(gap, 0.0f), 0.015f);
                }
                world->removeEntity(character->getRigidBody());
                character->removeReference();
                shape->removeReference();
                world->removeReference();
            }
}

hkpCharacterRigidBody* NewCharacter(hkpWorld* world, const hkpShape* shape, const hkVector4& at) {
    hkpCharacterRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = at;
    auto* character = new hkpCharacterRigidBody(info);
    world->addEntity(character->getRigidBody());
    return character;
}

hkpSurfaceInfo::SupportedState SupportOf(const hkpCharacterRigidBody* character) {
    hkpSurfaceInfo ground;
    character->checkSupport(hkStepInfo(0, kStep), ground);
    return ground.m_supportedState;
}

// Resting after steps, the body is borne by what the step found touching it; a body that leaves the
// world between two checks takes its contacts with it, whoever checks first.
TEST(PhyskitCharacter, SupportAfterStepsFollowsTheWorldsChanges) {
    hkpWorld* world = NewWorld();
    hkpRigidBody* ground = AddGround(world);
    hkpRigidBody* slab = AddBox(world, hkVector4(10, 2, 0), hkVector4(2, 0.25f, 2), hkpMotion::MOTION_FIXED);
    slab->addReference();
    auto* capsule = new hkpCapsuleShape(hkVector4(0, 0, 0), hkVector4(0, 1.2f, 0), 0.4f);
    hkpCharacterRigidBody* onGround = NewCharacter(world, capsule, hkVector4(0, 0.41f, 0));
    hkpCharacterRigidBody* onSlab = NewCharacter(world, capsule, hkVector4(9.5f, 2.66f, 0));
    hkpCharacterRigidBody* other = NewCharacter(world, capsule, hkVector4(10.5f, 2.66f, 0));
    for (int i = 0; i < 30; ++i)
        world->stepDeltaTime(kStep);
    hkpSurfaceInfo info;
    onGround->checkSupport(hkStepInfo(0, kStep), info);
    EXPECT_EQ(info.m_supportedState, hkpSurfaceInfo::SUPPORTED);
    EXPECT_NEAR(info.m_surfaceNormal(1), 1, 0.02f);
    EXPECT_FALSE(info.m_surfaceIsDynamic);
    EXPECT_EQ(SupportOf(onSlab), hkpSurfaceInfo::SUPPORTED);
    world->removeEntity(slab); // the slab goes between the checks: nothing bears the two on it
    EXPECT_EQ(SupportOf(other), hkpSurfaceInfo::UNSUPPORTED);
    EXPECT_EQ(SupportOf(onSlab), hkpSurfaceInfo::UNSUPPORTED);
    EXPECT_EQ(SupportOf(onGround), hkpSurfaceInfo::SUPPORTED);
    world->removeEntity(ground);
    EXPECT_EQ(SupportOf(onGround), hkpSurfaceInfo::UNSUPPORTED);
    world->addEntity(slab); // back, before any step: found again
    EXPECT_EQ(SupportOf(onSlab), hkpSurfaceInfo::SUPPORTED);
    for (hkpCharacterRigidBody* c : {onGround, onSlab, other}) {
        world->removeEntity(c->getRigidBody());
        c->removeReference();
    }
    slab->removeReference();
    capsule->removeReference();
    world->removeReference();
}

// A keyframed plate (a lift) coming down at 2 m/s onto a character standing under it, on a box or on
// a triangle soup as the streamed ground: it stops on the character's head, which never goes
// through the ground; it goes on down once the character has stepped away. One riding on it is
// carried down to the bottom.
TEST(PhyskitCharacter, ALiftComingDownStopsOnACharacterUnderItAndCarriesOneOnIt) {
    constexpr hkReal kBottom = 0.2f; // the plate's lowest stop, its underside on the ground
    for (const bool soup : {false, true})
        for (const bool riding : {false, true}) {
            SCOPED_TRACE(std::string(soup ? "triangle soup" : "box") + (riding ? ", riding" : ", under it"));
            hkpWorld* world = NewWorld();
            AddTiltedGround(world, soup, 0);
            hkpRigidBody* plate = AddBox(world, hkVector4(0, 4, 0), hkVector4(1.5f, 0.2f, 1.5f),
                                         hkpMotion::MOTION_KEYFRAMED);
            auto* capsule = new hkpCapsuleShape(hkVector4(0, 0, 0), hkVector4(0, 1.2f, 0), 0.4f);
            hkpCharacterRigidBody* c = NewCharacter(world, capsule, hkVector4(0, riding ? 4.61f : 0.41f, 0));
            hkReal y = 4, lowestFeet = 10, lowestPlate = 10;
            for (int i = 0; i < 180; ++i) {
                y = std::max(kBottom, y - 2 * kStep);
                hkpKeyFrameUtility::applyHardKeyFrame(hkVector4(0, y, 0), hkQuaternion(0, 0, 0, 1), 1 / kStep, plate);
                c->setLinearVelocity(hkVector4(0, c->getLinearVelocity()(1), 0), kStep);
                world->stepDeltaTime(kStep);
                lowestFeet = std::min(lowestFeet, c->getPosition()(1) - 0.4f);
                lowestPlate = std::min(lowestPlate, plate->getPosition()(1));
            }
            if (riding) {
                EXPECT_NEAR(plate->getPosition()(1), kBottom, 0.01f) << "down at the bottom";
                EXPECT_NEAR(c->getPosition()(1) - 0.4f, kBottom + 0.2f, 0.1f) << "on it";
            } else {
                EXPECT_GT(lowestFeet, -0.1f) << "never pressed into the ground";
                EXPECT_GT(lowestPlate, 0.41f + 1.2f + 0.4f + 0.2f - 0.1f) << "stopped on the character's head";
                // stepped away: the plate goes on down
                c->getRigidBody()->setPosition(hkVector4(4, 0.41f, 0));
                for (int i = 0; i < 10; ++i) {
                    hkpKeyFrameUtility::applyHardKeyFrame(hkVector4(0, kBottom, 0), hkQuaternion(0, 0, 0, 1),
                                                          1 / kStep, plate);
                    world->stepDeltaTime(kStep);
                }
                EXPECT_NEAR(plate->getPosition()(1), kBottom, 0.01f) << "down once it is free";
            }
            world->removeEntity(c->getRigidBody());
            c->removeReference();
            capsule->removeReference();
            world->removeReference();
        }
}

TEST(PhyskitCharacter, MovesAtTheGivenVelocityUpToItsLimitAndStaysUpright) {
    hkpWorld* world = NewWorld();
    AddGround(world);
    AddBox(world, hkVector4(3, 0.5f, 0), hkVector4(0.5f, 0.5f, 3), hkpMotion::MOTION_FIXED); // a wall
    auto* capsule = new hkpCapsuleShape(hkVector4(0, 0, 0), hkVector4(0, 1.2f, 0), 0.4f);
    hkpCharacterRigidBodyCinfo info;
    info.m_shape = capsule;
    info.m_position.set(0, 0.41f, 0);
    auto* character = new hkpCharacterRigidBody(info);
    world->addEntity(character->getRigidBody());
    character->setLinearVelocity(hkVector4(100, 0, 0), kStep);
    EXPECT_NEAR(character->getLinearVelocity().length3(), info.m_maxLinearVelocity, 1e-3f);
    for (int i = 0; i < 60; ++i) {
        character->setLinearVelocity(hkVector4(2, character->getLinearVelocity()(1), 0), kStep);
        world->stepDeltaTime(kStep);
    }
    const hkQuaternion r = character->getRigidBody()->getRotation();
    EXPECT_NEAR(std::fabs(r(3)), 1, 1e-5f);       // never turned by the wall
    EXPECT_LT(character->getPosition()(0), 2.2f); // stopped by it
    EXPECT_GT(character->getPosition()(0), 1.9f);
    world->removeEntity(character->getRigidBody());
    character->removeReference();
    capsule->removeReference();
    world->removeReference();
}
} // namespace
