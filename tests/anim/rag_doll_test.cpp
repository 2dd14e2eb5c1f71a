// The ragdoll over the physics kit, built on the sample figure's skeleton: dropping and resting,
// joint limits and their blend, the damping action, cut-off limbs, the pose hand-over both ways,
// and callbacks inside the world's step that tear the ragdoll down.
#include <cmath>

#include "core/matrix.h"
#include "core/quat.h"
#include "tests/anim/ragdoll_fixture.h"
#include "tests/support/report_capture.h"

namespace {

// Steps a physics world with a ragdoll in it and compares bodies, joints and bone matrices with
// values worked out here. The helpers carry a constraint's body-space pivots and axes into the
// world and get hinge angles, swing angles and pivot gaps from them. Tests build the ragdoll
// through the fixture's Make, from a descriptor or, given null, from the tables, and then move it
// on by stepping the world and updating the ragdoll. The world, ground, skeleton and bone matrices
// are shared fixture state, so a case that bends the knees or changes the ground's property puts
// that back for the next one.
constexpr float kPi = 3.14159265f;

// Applies the rotation alone, row by row, so that an axis is turned but not shifted by the body's
// position. Points go through Pt, which adds the translation.
hkVector4 Rot(const hkTransform& t, const hkVector4& v) {
    const hkRotation& r = t.getRotation();
    return hkVector4(r(0, 0) * v(0) + r(0, 1) * v(1) + r(0, 2) * v(2),
                     r(1, 0) * v(0) + r(1, 1) * v(1) + r(1, 2) * v(2),
                     r(2, 0) * v(0) + r(2, 1) * v(1) + r(2, 2) * v(2));
}
hkVector4 Pt(const hkTransform& t, const hkVector4& p) {
    hkVector4 out;
    out.setAdd4(Rot(t, p), t.getTranslation());
    return out;
}
// The cast is unchecked: the entity must be a rigid body, as both ends of the ragdoll's joints
// are.
hkTransform BodyT(const hkpEntity* e) {
    return static_cast<const hkpRigidBody*>(e)->getTransform();
}
float Dist(const hkVector4& a, const hkVector4& b) {
    hkVector4 d;
    d.setSub4(a, b);
    return d.length3();
}

// Angle of B's perpendicular axis against A's about A's hinge axis.
float HingeAngle(const hkpConstraintInstance* c) {
    const auto* d = static_cast<const hkpLimitedHingeConstraintData*>(c->getData());
    const hkTransform a = BodyT(c->getEntityA()), b = BodyT(c->getEntityB());
    const hkVector4 axis = Rot(a, d->m_axisA), pa = Rot(a, d->m_perpA), pb = Rot(b, d->m_perpB);
    hkVector4 cr;
    cr.setCross(pa, pb);
    // The cross product's part along the axis is the sine and the dot product the cosine, so the
    // result is signed and lies between -pi and pi. The lengths of pa and pb cancel, but the axis
    // has to be of unit length. A quarter turn about the axis gives atan2(1, 0), or pi/2.
    return std::atan2(axis.dot3(cr), pa.dot3(pb));
}

// Angle between the two bodies' twist axes.
float SwingAngle(const hkpConstraintInstance* c) {
    const auto* d = static_cast<const hkpRagdollConstraintData*>(c->getData());
    const hkVector4 ta = Rot(BodyT(c->getEntityA()), d->m_twistA),
                    tb = Rot(BodyT(c->getEntityB()), d->m_twistB);
    // Rounding can bring the quotient slightly above 1 for parallel axes, where acos would return
    // NaN; the clamp keeps it in range. Dividing by the lengths allows axes that are not of unit
    // length, though not zero ones.
    return std::acos(std::clamp(ta.dot3(tb) / (ta.length3() * tb.length3()), -1.0f, 1.0f));
}

// Distance between a constraint's two pivots in the world: 0 while the joint holds.
float PivotGap(const hkpConstraintInstance* c) {
    hkVector4 pa, pb;
    // The type decides the cast, and whatever is not a limited hinge is read as a ragdoll
    // constraint. Each pivot is stored in its own body's space, so the two can be compared only
    // after each has gone through its body's transform.
    if (c->getData()->getType() == hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE) {
        const auto* d = static_cast<const hkpLimitedHingeConstraintData*>(c->getData());
        pa = d->m_pivotA, pb = d->m_pivotB;
    } else {
        const auto* d = static_cast<const hkpRagdollConstraintData*>(c->getData());
        pa = d->m_pivotA, pb = d->m_pivotB;
    }
    return Dist(Pt(BodyT(c->getEntityA()), pa), Pt(BodyT(c->getEntityB()), pb));
}

class RagDollTest : public RagdollWorldTest {};

} // namespace

TEST_F(RagDollTest, TheFigureDroppedOnTheGroundComesToRestInOnePiece) {
    for (const bool fromDesc : {false, true}) {
        SCOPED_TRACE(fromDesc ? "descriptor" : "tables");
        std::unique_ptr<RagDoll> r = Make(fromDesc ? FigureDesc() : nullptr, 0.5f);
        for (int i = 0; i < kRagDollNumPieces; ++i)
            ASSERT_NE(r->GetBody(i), nullptr) << i;
        ASSERT_NE(r->GetAction(), nullptr);
        Run(r.get(), 0.5f);
        EXPECT_FALSE(r->IsAtRest()) << "falling";
        Run(r.get(), 2.0f);
        // Positions after 2.5 s of running, against which the pelvis's drift over the last half
        // second is measured.
        hkVector4 settled[kRagDollNumPieces];
        for (int i = 0; i < kRagDollNumPieces; ++i)
            settled[i] = r->GetBody(i)->getPosition();
        Run(r.get(), 0.5f);
        EXPECT_TRUE(r->IsAtRest());
        for (int i = 0; i < kRagDollNumPieces; ++i) {
            const hkpRigidBody* b = r->GetBody(i);
            EXPECT_GT(b->getPosition()(1), -0.05f) << i;
            EXPECT_LT(b->getPosition()(1), 0.6f) << i << " lies on the ground";
        }
        // the pelvis has come to rest; the limbs still twitch a little in the solver's joints, and the
        // tables' light pieces slide and stretch their leg joints
        EXPECT_LT(Dist(r->GetBody(RAGDOLL_PELVIS)->getPosition(), settled[RAGDOLL_PELVIS]),
                  fromDesc ? 0.05f : 0.3f);
        // The slots mean different things: a ragdoll of the tables keeps a joint under its piece's
        // index, one of a descriptor under the constraint's index in the record. Going through all
        // slots and skipping the empty ones covers both.
        for (int s = 0; s < kRagDollNumPieces; ++s)
            for (const hkpConstraintInstance* c : {r->GetHinge(s), r->GetRagdollConstraint(s)})
                if (c) {
                    EXPECT_LT(PivotGap(c), fromDesc ? 0.08f : 0.2f) << "joint " << s;
                }
        V_t pos;
        r->GetPos(&pos);
        EXPECT_LT(pos.y, 0.4f);
    }
}

TEST_F(RagDollTest, JointsStayWithinTheirLimits) {
    std::unique_ptr<RagDoll> r = Make(FigureDesc(), 1.2f);
    const RagdollDesc_t* d = r->mpDesc;
    ASSERT_NE(d, nullptr);
    // thrown sideways and forward so that the limbs swing against their limits
    const V_t push = {{2.5f, 1.0f, 1.5f}};
    r->SetBoneVels(&worldMtx, &push, boneMtx, boneTable, 1.0f / 60);
    struct Joint {
        const char* name;
        bool hinge;
        int slot;
        float worst = 0; // largest excess over the limits
    } joints[] = {{"waist", false, 0},          {"neck", false, 1},       {"left shoulder", false, 2},
                  {"right shoulder", false, 3}, {"left hip", false, 4},   {"right hip", false, 5},
                  {"left elbow", true, 0},      {"right elbow", true, 1}, {"left knee", true, 2},
                  {"right knee", true, 3}};
    for (int step = 0; step < 180; ++step) {
        world->stepDeltaTime(1.0f / 60);
        r->Update(1.0f / 60);
        // Until the blend time has passed the joints run with looser limits than the descriptor's,
        // so those frames would show an excess that is no error.
        if (r->mfLimitTime <= r->GetLimitBlendTime()) continue;
        for (Joint& j : joints) {
            float excess;
            if (j.hinge) {
                const RagdollHingeDesc& h = d->hingeConstraints[j.slot];
                const float a = HingeAngle(r->GetHinge(j.slot));
                // Negative while the angle is inside its range, otherwise the distance past the
                // limit. With limits 0 and 2, an angle of 2.1 gives max(-2.1, 0.1) = 0.1.
                excess = std::max(h.minAngle - a, a - h.maxAngle);
            } else {
                const RagdollConstraintDesc& c = d->ragdollConstraints[j.slot];
                // The swing angle mixes the cone and plane directions, so its bound joins both
                // limits like the sides of a right triangle. A cone of 0.3 with planes from -0.4
                // to 0.2 gives hypot(0.3, 0.4) = 0.5. Twist about the axis is not measured here.
                const float bound =
                    std::hypot(c.coneMin, std::max(std::fabs(c.planeMin), std::fabs(c.planeMax)));
                excess = SwingAngle(r->GetRagdollConstraint(j.slot)) - bound;
            }
            // Starting from 0, a joint that stays inside its limits keeps a worst value of 0.
            j.worst = std::max(j.worst, excess);
        }
    }
    for (const Joint& j : joints)
        EXPECT_LT(j.worst, 0.3f) << j.name; // the solver's limits are soft
}

TEST_F(RagDollTest, LimitsTightenFromLooseToTheTableOverTheBlendTime) {
    const struct {
        float knee; // bend of both knees, radians
        bool crouched;
        float blendTime;
    } cases[] = {{0.0f, false, 0.2f}, {1.2f, false, 0.2f}, {2.1f, true, 0.4f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knee);
        for (int leg : {16, 20}) { // the calves
            SkelBone* calf = BoneArray_Bone(skeleton.get(), leg);
            Q_XAxis(&calf->rot, c.knee);
        }
        // The bend goes into the bone matrices the ragdoll is built from. The calves' rotations
        // are then set back to identity, which leaves those matrices bent but lets the next case
        // start from a straight skeleton.
        BoneArray_MakeMtx(skeleton.get(), 0.0f, boneMtx, nullptr, 0);
        for (int leg : {16, 20})
            BoneArray_Bone(skeleton.get(), leg)->rot = Q_t{0, 0, 0, 1};
        std::unique_ptr<RagDoll> r = Make(nullptr);
        EXPECT_EQ(r->IsCrouched(), c.crouched);
        EXPECT_FLOAT_EQ(r->GetLimitBlendTime(), c.blendTime);
        r->Update(0.1f);
        // The blended share after one update of 0.1 s: 0.5 for a blend time of 0.2 s, 0.25 for the
        // crouched 0.4 s.
        const float k = 0.1f / c.blendTime;
        const RagDoll::PieceInfo* table = c.crouched ? RagDoll::maCrouchedConstraints : RagDoll::maPieceInfo;
        int hinges = 0, joints = 0;
        for (int i = 0; i < kRagDollNumPieces; ++i) {
            const float* l = table[i].limits;
            if (const hkpConstraintInstance* h = r->GetHinge(i)) {
                const auto* d = static_cast<const hkpLimitedHingeConstraintData*>(h->getData());
                // A hinge starts with a full half turn either way and moves linearly to the
                // table's limits. With k = 0.5 and a table minimum of 0, the minimum is now -pi/2.
                EXPECT_NEAR(d->getMinAngularLimit(), -kPi + k * (l[0] + kPi), 1e-5f) << i;
                EXPECT_NEAR(d->getMaxAngularLimit(), kPi + k * (l[1] - kPi), 1e-5f) << i;
                ++hinges;
            }
            if (const hkpConstraintInstance* j = r->GetRagdollConstraint(i)) {
                const auto* d = static_cast<const hkpRagdollConstraintData*>(j->getData());
                // Twist and plane limits start a quarter turn either way, the cone at 100 degrees.
                // With k = 0.5 and a table cone of 60 degrees, the cone stands at 80.
                const float half = kPi / 2, cone = 100 * kPi / 180;
                EXPECT_NEAR(d->getTwistMinAngularLimit(), -half + k * (l[0] + half), 1e-5f) << i;
                EXPECT_NEAR(d->getTwistMaxAngularLimit(), half + k * (l[1] - half), 1e-5f) << i;
                EXPECT_NEAR(d->getPlaneMinAngularLimit(), -half + k * (l[2] + half), 1e-5f) << i;
                EXPECT_NEAR(d->getPlaneMaxAngularLimit(), half + k * (l[3] - half), 1e-5f) << i;
                EXPECT_NEAR(d->getConeAngularLimit(), cone + k * (l[4] - cone), 1e-5f) << i;
                ++joints;
            }
        }
        EXPECT_EQ(hinges, 4);
        EXPECT_EQ(joints, 6);
        // This takes the limit time to 1.1 s, past both blend times. The share has to stop at 1:
        // unbounded, 1.1 / 0.2 = 5.5 would carry the limits far beyond the table's.
        r->Update(1.0f);
        const auto* knee = static_cast<const hkpLimitedHingeConstraintData*>(r->GetHinge(9)->getData());
        EXPECT_FLOAT_EQ(knee->getMinAngularLimit(), table[9].limits[0]);
    }
}

// A mission unloading the file of the record a ragdoll was built from: the ragdoll goes on with that
// record's limits while another file takes the freed space.
TEST_F(RagDollTest, ARagdollWhoseRecordsFileIsUnloadedKeepsItsLimits) {
    std::unique_ptr<RagDoll> r = Make(FigureDesc(), 1.2f);
    ASSERT_NE(r->mpDesc, nullptr);
    // Copied by value, so that the expected limits do not depend on the record's storage once its
    // file is flushed.
    const RagdollDesc_t before = *r->mpDesc;
    DescMgr::FlushFile(int(Cinder::Crc32("figure.ddf").Value()));
    const std::string text = FigureRagdoll_Xml("other_ragdoll");
    DescMgr::AddXML(text.data(), int(text.size()), int(Cinder::Crc32("other.ddf").Value()));
    auto* other = static_cast<RagdollDesc_t*>(
        DescMgr::FindID(int(Cinder::Crc32("other_ragdoll").Value()), int(Cinder::Crc32("ragdoll").Value())));
    ASSERT_NE(other, nullptr);
    // Zero limits make a mix-up visible: a ragdoll reading the new record would close its joints
    // to 0 and miss the saved values below.
    for (RagdollConstraintDesc& c : other->ragdollConstraints)
        c.twistMin = c.twistMax = c.planeMin = c.planeMax = c.coneMin = 0;
    for (RagdollHingeDesc& h : other->hingeConstraints)
        h.minAngle = h.maxAngle = 0;
    Run(r.get(), 0.5f);
    // The comparisons hold only once the blend has ended, since before that the limits lie between
    // the loose ones and the record's.
    ASSERT_GT(r->mfLimitTime, r->GetLimitBlendTime());
    for (u32 c = 0; c < before.numHingeConstraints; ++c) {
        const auto* d = static_cast<const hkpLimitedHingeConstraintData*>(r->GetHinge(int(c))->getData());
        EXPECT_NEAR(d->getMinAngularLimit(), before.hingeConstraints[c].minAngle, 1e-5f) << c;
        EXPECT_NEAR(d->getMaxAngularLimit(), before.hingeConstraints[c].maxAngle, 1e-5f) << c;
    }
    for (u32 c = 0; c < before.numRagdollConstraints; ++c) {
        const auto* d =
            static_cast<const hkpRagdollConstraintData*>(r->GetRagdollConstraint(int(c))->getData());
        EXPECT_NEAR(d->getTwistMaxAngularLimit(), before.ragdollConstraints[c].twistMax, 1e-5f) << c;
        EXPECT_NEAR(d->getConeAngularLimit(), before.ragdollConstraints[c].coneMin, 1e-5f) << c;
    }
}

TEST_F(RagDollTest, TheActionDampsTheFirstBody) {
    world->setGravity(hkVector4(0, 0, 0));
    const struct {
        float speed;
        int heavy;
        float factor; // force per mass and velocity
    } cases[] = {{1.5f, 0, 0}, {3, 0, -1}, {3, 1, -5}, {5, 0, -5}, {5, 1, -30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " heavy " << c.heavy);
        hkpRigidBodyCinfo info;
        hkpSphereShape sphere(0.2f);
        // The shape lives on the stack, so its count must not reach zero when the body lets go of
        // it, or the shape would delete itself.
        sphere.addReference(); // kept by the test
        info.m_shape = &sphere;
        info.m_position.set(0, 5, 0);
        info.m_mass = 2;
        // With the body's own damping off and no gravity, the action is the one thing left that
        // changes the speed.
        info.m_linearDamping = info.m_angularDamping = 0;
        auto* body = new hkpRigidBody(info);
        world->addEntity(body);
        body->setLinearVelocity(hkVector4(0, 0, c.speed));
        auto* action = new RagDollAction(body, c.heavy);
        world->addAction(action);
        const float dt = 0.01f;
        world->stepDeltaTime(dt);
        // One step changes the velocity by factor * velocity * dt, and the mass cancels out. At
        // speed 5 and heavy 1 that is 5 * (1 - 30 * 0.01) = 3.5, while at speed 1.5 nothing
        // changes.
        EXPECT_NEAR(body->getLinearVelocity()(2), c.speed * (1 + c.factor * dt), 1e-4f);
        // The action leaves the world before the body it works on. The removeReference calls give
        // up the references this test got from new.
        world->removeAction(action);
        action->removeReference();
        world->removeEntity(body);
        body->removeReference();
    }
}

TEST_F(RagDollTest, ALimbInFixedGeometryIsCutOffFromDescriptorRagdollsOnly) {
    const struct {
        bool fromDesc;
        bool groundKeepsLimbs; // the fixed body carries the property that spares limbs
        bool removed;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromDesc << c.groundKeepsLimbs);
        // The ground starts with the property, so a case that wants limbs cut takes it off here
        // and puts it back at its end.
        if (!c.groundKeepsLimbs) groundBody->removeProperty(0x773de69d);
        std::unique_ptr<RagDoll> r = Make(c.fromDesc ? FigureDesc() : nullptr);
        const auto* list = static_cast<const hkpListShape*>(r->GetBody(RAGDOLL_LOWERLEG_L)->getShape());
        ASSERT_EQ(list->getType(), HK_SHAPE_LIST);
        // The lower leg's shape is a list whose second child is a bounding volume holding the
        // phantom callback that notices overlaps.
        const auto* bv = static_cast<const hkpBvShape*>(list->getChildShape(1));
        hkpPhantomCallbackShape* phantom = bv->getPhantomCallbackShape();
        ASSERT_NE(phantom, nullptr);
        hkpCollisionInput input;
        // The overlap is reported by hand, so the leg need not really touch the ground.
        phantom->phantomEnterEvent(r->GetBody(RAGDOLL_LOWERLEG_L)->getCollidable(),
                                   groundBody->getCollidable(), input);
        // Counted after the event and before Update, so the drop by one asserted below has to come
        // from Update and not from the callback itself.
        const int bodiesBefore = int(world->getRigidBodies().size());
        r->Update(1.0f / 60);
        EXPECT_EQ(r->GetBody(RAGDOLL_LOWERLEG_L) == nullptr, c.removed);
        EXPECT_EQ(int(world->getRigidBodies().size()), bodiesBefore - (c.removed ? 1 : 0));
        EXPECT_NE(r->GetBody(RAGDOLL_UPPERLEG_L), nullptr);
        if (c.removed) {
            EXPECT_EQ(r->GetHinge(2), nullptr) << "the knee left with the lower leg";
        }
        Run(r.get(), 0.5f);
        if (!c.groundKeepsLimbs) groundBody->addProperty(0x773de69d, hkpPropertyValue(1));
    }
}

TEST_F(RagDollTest, ALimbPlacedInAFixedBoxIsCutOffByTheSteppingWorld) {
    for (const bool fromDesc : {true, false}) {
        SCOPED_TRACE(fromDesc ? "descriptor" : "tables");
        std::unique_ptr<RagDoll> r = Make(fromDesc ? FigureDesc() : nullptr, 0.5f);
        ASSERT_NE(r->GetBody(RAGDOLL_LOWERLEG_L), nullptr);
        // A fixed post around the left lower leg, found by the leg's own detector as the world steps.
        auto* post = new hkpBoxShape(hkVector4(0.05f, 0.3f, 0.05f));
        hkpRigidBodyCinfo ci;
        ci.m_shape = post;
        ci.m_motionType = hkpMotion::MOTION_FIXED;
        ci.m_position = r->GetBody(RAGDOLL_LOWERLEG_L)->getPosition();
        auto* postBody = new hkpRigidBody(ci);
        world->addEntity(postBody);
        Run(r.get(), 0.1f);
        // The leg is expected to go just for the descriptor ragdoll; one of the tables keeps it
        // even inside the post.
        EXPECT_EQ(r->GetBody(RAGDOLL_LOWERLEG_L) == nullptr, fromDesc);
        EXPECT_NE(r->GetBody(RAGDOLL_LOWERLEG_R), nullptr) << "the other leg stays";
        Run(r.get(), 0.5f);
        world->removeEntity(postBody);
        postBody->removeReference();
        post->removeReference();
    }
}

TEST_F(RagDollTest, RemovingAPieceTakesItsChildPiecesAlong) {
    for (const bool fromDesc : {false, true}) {
        std::unique_ptr<RagDoll> r = Make(fromDesc ? FigureDesc() : nullptr);
        r->RemoveRigidBody(RAGDOLL_UPPERARM_L);
        EXPECT_EQ(r->GetBody(RAGDOLL_UPPERARM_L), nullptr);
        EXPECT_EQ(r->GetBody(RAGDOLL_LOWERARM_L), nullptr);
        EXPECT_NE(r->GetBody(RAGDOLL_UPPERARM_R), nullptr);
        // The ground plus nine pieces: ten joints, four hinges and six ragdoll constraints, hold
        // eleven bodies together, and the upper arm has taken the lower arm with it.
        EXPECT_EQ(int(world->getRigidBodies().size()), 1 + 9);
        // The other pieces hang from the pelvis, so removing it empties the ragdoll and takes the
        // action away too. The ragdoll object itself stays and must still bear being run without
        // bodies.
        r->RemoveRigidBody(RAGDOLL_PELVIS);
        EXPECT_EQ(int(world->getRigidBodies().size()), 1);
        EXPECT_EQ(r->GetAction(), nullptr);
        Run(r.get(), 0.1f);
    }
}

TEST_F(RagDollTest, BodiesTakeThePoseAndGiveItBack) {
    std::unique_ptr<RagDoll> r = Make(FigureDesc(), 0.5f);
    // before any step the bodies sit on the pose: mapping them back gives the same bone matrices
    BoneArray* pose = BoneArray_Clone(skeleton.get());
    Mtx_t mapped[kFigureNumBones];
    r->MapToBoneMtx(&worldMtx, pose, mapped, boneTable, 0);
    for (int b = 0; b < kFigureNumBones; ++b)
        for (int e = 0; e < 16; ++e)
            EXPECT_NEAR(mapped[b].m[e / 4][e % 4], boneMtx[b].m[e / 4][e % 4], 1e-4f) << b << " " << e;
    // after the fall each piece's bone follows its body, and the bones without bodies their parents
    Run(r.get(), 1.5f);
    r->MapToBoneMtx(&worldMtx, pose, mapped, boneTable, 0);
    for (int i = 0; i < kRagDollNumPieces; ++i) {
        const int bone = boneTable[RagDoll::maPieceBoneTypes[i]];
        Mtx_t bodyMtx, m;
        // Chains body to bone, bone to character and character to world, in that order. The
        // translation sits in row 3, which is why that row is compared with the body's position.
        PSMTX44Concat(&r->maBodyToBone[i], &mapped[bone], &m);
        PSMTX44Concat(&m, &worldMtx, &bodyMtx);
        const hkVector4 p = r->GetBody(i)->getPosition();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(bodyMtx.m[3][k], p(k), 2e-3f) << i;
    }
    const int foot = 17, calf = 16;
    V_t footRest = BoneArray_Bone(skeleton.get(), foot)->pos, footNow;
    // The foot has no body, so its expected place is its own local offset carried through the
    // calf's mapped matrix.
    Mtx_MulV(&mapped[calf], &footRest, &footNow);
    EXPECT_NEAR(footNow.x, mapped[foot].m[3][0], 1e-4f);
    EXPECT_NEAR(footNow.y, mapped[foot].m[3][1], 1e-4f);
    BoneArray_Delete(pose);
}

TEST_F(RagDollTest, BoneVelocitiesCarryTheBodiesToThePoseAndOn) {
    world->setGravity(hkVector4(0, 0, 0));
    std::unique_ptr<RagDoll> r = Make(FigureDesc(), 2.0f);
    // Changed after Make, so the bodies still stand at the old place and SetBoneVels has a gap to
    // close.
    worldMtx.m[3][0] = 0.1f; // the character moved 0.1 m along x in the frame
    const V_t velocity = {{0, 0, 1.0f}};
    r->SetBoneVels(&worldMtx, &velocity, boneMtx, boneTable, 1.0f / 60);
    const hkVector4 before = r->GetBody(RAGDOLL_PELVIS)->getPosition();
    world->stepDeltaTime(1.0f / 60);
    const hkVector4 after = r->GetBody(RAGDOLL_PELVIS)->getPosition();
    // Covering 0.1 m in one step of 1/60 s takes a speed of 6 m/s along x. Along z the given 1 m/s
    // adds about 0.017 m in the same step.
    EXPECT_NEAR(after(0) - before(0), 0.1f, 0.01f);
    EXPECT_NEAR(after(2) - before(2), 1.0f / 60, 0.005f);
    EXPECT_NEAR(r->GetBody(RAGDOLL_HEAD)->getLinearVelocity()(2), 1.0f, 0.05f);
}

namespace {
// Tears the ragdoll down, or a piece of it, from inside the world's step.
struct TearDownListener : hkpContactListener {
    // Points at the test's own unique_ptr and must be set before the world steps, because the
    // callback reads through it.
    std::unique_ptr<RagDoll>* ragDoll = nullptr;
    int removePiece = -1; // -1: delete the ragdoll
    int calls = 0;
    void contactPointCallback(const hkpContactPointEvent&) override {
        ++calls;
        // Further contacts can arrive after the ragdoll was deleted. The reset emptied the test's
        // pointer, so they end here.
        if (!*ragDoll) return;
        if (removePiece < 0)
            ragDoll->reset();
        else
            (*ragDoll)->RemoveRigidBody(removePiece);
    }
};
} // namespace

TEST_F(RagDollTest, CallbacksInsideTheStepMayTearTheRagdollDown) {
    const struct {
        int removePiece;
        int bodiesLeft; // besides the ground
    } cases[] = {{-1, 0}, {RAGDOLL_PELVIS, 0}, {RAGDOLL_UPPERLEG_L, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removePiece);
        TearDownListener listener;
        listener.removePiece = c.removePiece;
        std::unique_ptr<RagDoll> r = Make(FigureDesc(), 0.3f, &listener);
        listener.ragDoll = &r;
        // Run gets no ragdoll here: a callback may delete it partway, and a raw pointer handed in
        // would then dangle.
        Run(nullptr, 1.0f);
        EXPECT_GT(listener.calls, 0);
        EXPECT_EQ(r == nullptr, c.removePiece < 0);
        if (c.bodiesLeft == 0) {
            EXPECT_EQ(int(world->getRigidBodies().size()), 1);
        }
        if (r) r->Update(1.0f / 60);
        // From here on a contact empties the ragdoll but leaves the object alive, so its pointer
        // can be passed to Run. In the first case r is already null and so is the pointer.
        listener.removePiece = RAGDOLL_PELVIS;
        Run(r.get(), 0.5f);
        r.reset();
        EXPECT_EQ(int(world->getRigidBodies().size()), 1);
    }
}

TEST_F(RagDollTest, WithoutAWorldOrABoneThereAreNoBodies) {
    {
        // The ground is let go and its pointer cleared while its world still exists; AddGround
        // makes a new one for the next world.
        groundBody->removeReference();
        groundBody = nullptr;
        HavokPhysics::Destroy();
        ReportCapture capture;
        // Make still returns a ragdoll without a world, only one with no bodies. The block ends
        // its life before the new world is created, so it is also destroyed with no world present.
        std::unique_ptr<RagDoll> r = Make(nullptr);
        EXPECT_NE(gReports.find("no physics world"), std::string::npos);
        EXPECT_EQ(r->GetBody(0), nullptr);
        V_t acc = {{0, 1, 0}};
        r->ApplyAcc(&acc, 0.1f); // nothing to push
        r->Update(1.0f / 60);
    }
    HavokPhysics::Create(200, -9.8f);
    world = HavokPhysics::GetWorld();
    AddGround();
    boneTable[76] = -1; // no left calf
    std::unique_ptr<RagDoll> r = Make(FigureDesc());
    EXPECT_EQ(r->GetBody(RAGDOLL_LOWERLEG_L), nullptr);
    // A joint needs both of its bodies, so the missing calf costs the knee as well, while the
    // thigh on the other side of it stays.
    EXPECT_EQ(r->GetHinge(2), nullptr) << "no knee without the calf";
    EXPECT_NE(r->GetBody(RAGDOLL_UPPERLEG_L), nullptr);
    Run(r.get(), 0.2f);
}
