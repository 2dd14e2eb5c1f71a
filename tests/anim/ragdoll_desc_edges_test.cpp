// The "ragdoll" descriptor at the edges of its numbers: the sample's figure ragdoll with each number its
// reader takes (a body's mass, damping, friction, frame and shape; a constraint's pivots, axes, limits
// and friction) in turn at 0 and at very small and very large values, loaded as the boot loads it. The
// ragdoll is built on the figure standing a little above the ground, pushed, falls and settles: its
// bodies and bones stay finite, its limits have tightened and its rest test has ended by their times.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/anim/ragdoll_fixture.h"
#include "tests/support/desc_edges.h"

namespace ragdoll_desc_edges {

constexpr float kDt = 1.0f / 60;

class RagdollDescEdges : public RagdollWorldTest {
  protected:
    void SetUp() override {
        RagdollWorldTest::SetUp();
        std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/universe.ddf");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t from = text.find("<ragdoll name=\"figure_ragdoll\""), to = text.find("</ragdoll>", from);
        ASSERT_NE(to, std::string::npos) << "the sample's ragdoll";
        sample = "<descriptors>" + text.substr(from, to + 10 - from) + "</descriptors>";
    }

    // The text loaded as the boot loads a file, the record it made.
    RagdollDesc_t* Load(const std::string& text) {
        DescMgr::FlushAll();
        EXPECT_EQ(DescMgr::AddXML(text.data(), int(text.size()), int(Cinder::Crc32("universe.ddf").Value())),
                  1);
        DescMgr::Fixup();
        return static_cast<RagdollDesc_t*>(DescMgr::FindID(int(Cinder::Crc32("figure_ragdoll").Value()),
                                                           int(Cinder::Crc32("ragdoll").Value())));
    }

    // Every body's place and speed, and every bone the bodies pose, are numbers.
    bool Finite(RagDoll* r, const char* when) {
        for (int i = 0; i < kRagDollNumPieces; ++i) {
            const hkpRigidBody* b = r->GetBody(i);
            if (!b) continue;
            const hkVector4 p = b->getPosition(), v = b->getLinearVelocity(), w = b->getAngularVelocity();
            const hkQuaternion q = b->getRotation();
            const float n[] = {p(0), p(1), p(2),       v(0),       v(1),       v(2),      w(0),
                               w(1), w(2), q.m_vec(0), q.m_vec(1), q.m_vec(2), q.m_vec(3)};
            for (float f : n)
                if (!std::isfinite(f)) {
                    ADD_FAILURE() << scene << ", " << when << ": body " << i << " at " << p(0) << " " << p(1)
                                  << " " << p(2) << " moving " << v(0) << " " << v(1) << " " << v(2);
                    return false;
                }
        }
        for (int b = 0; b < skeleton.get()->numBones; ++b)
            for (int k = 0; k < 4; ++k)
                if (!desc_edges::Finite(V_t{{bones[b].m[k][0], bones[b].m[k][1], bones[b].m[k][2]}})) {
                    ADD_FAILURE() << scene << ", " << when << ": bone " << b;
                    return false;
                }
        return true;
    }

    // Built on the figure half a metre up, pushed sideways, three seconds of falling and lying.
    void Play(RagdollDesc_t* desc) {
        std::unique_ptr<RagDoll> r = Make(desc, 0.5f);
        const V_t push{{1, 0, 0}};
        r->SetBoneVels(&worldMtx, &push, boneMtx, boneTable, 1.0f / 30);
        LoadedBones posed{AnimW_BoneArray(FigureGen_Bones(), FigureGen_Markers())};
        const float limits = r->GetLimitBlendTime();
        float t = 0;
        for (int f = 0; f < 180; ++f) {
            world->stepDeltaTime(kDt);
            r->Update(kDt);
            t += kDt;
            r->MapToBoneMtx(&worldMtx, posed.get(), bones, boneTable, 0);
            if (!Finite(r.get(), "a frame")) break;
            if (t > limits + kDt) {
                EXPECT_GT(r->mfLimitTime, limits) << scene << ": the limits still tighten";
            }
        }
        EXPECT_TRUE(r->IsAtRest()) << scene << ": the rest test ends at 2.5 s";
    }

    std::string sample;
    std::string scene;
    Mtx_t bones[kFigureNumBones]; // the bone matrices the bodies pose
};

TEST_F(RagdollDescEdges, EveryNumberAtItsEdgesBuildsARagdollThatFallsAndSettlesFinite) {
    RagdollDesc_t* own = Load(sample);
    ASSERT_NE(own, nullptr);
    scene = "the sample";
    Play(own);
    const struct {
        const char* element;
        const char* attribute;
    } attributes[] = {
        {"body", "mass"},
        {"body", "lineardamping"},
        {"body", "angulardamping"},
        {"body", "friction"},
        {"body", "restitution"},
        {"body", "position"},
        {"body", "rotation"},
        {"body", "inertia"},
        {"body", "centreofmass"},
        {"body", "halfextents"},
        {"body", "capsulea"},
        {"body", "capsuleb"},
        {"body", "capsuleradius"},
        {"ragdollconstraint", "pivota"},
        {"ragdollconstraint", "pivotb"},
        {"ragdollconstraint", "planea"},
        {"ragdollconstraint", "planeb"},
        {"ragdollconstraint", "twista"},
        {"ragdollconstraint", "twistb"},
        {"ragdollconstraint", "conemin"},
        {"ragdollconstraint", "planemin"},
        {"ragdollconstraint", "planemax"},
        {"ragdollconstraint", "twistmin"},
        {"ragdollconstraint", "twistmax"},
        {"ragdollconstraint", "friction"},
        {"hingeconstraint", "pivota"},
        {"hingeconstraint", "pivotb"},
        {"hingeconstraint", "axlea"},
        {"hingeconstraint", "axleb"},
        {"hingeconstraint", "perpa2"},
        {"hingeconstraint", "perpb"},
        {"hingeconstraint", "minangle"},
        {"hingeconstraint", "maxangle"},
        {"hingeconstraint", "friction"},
    };
    for (const auto& at : attributes)
        for (const std::string& value : desc_edges::UnboundedValues()) {
            scene = std::string(at.element) + "/" + at.attribute + " = " + value;
            SCOPED_TRACE(scene);
            int rewritten = 0;
            RagdollDesc_t* desc =
                Load(desc_edges::Rewrite(sample, at.element, at.attribute, value, &rewritten));
            ASSERT_GE(rewritten, 2) << "set-up: the sample's rows";
            ASSERT_NE(desc, nullptr);
            Play(desc);
        }
}

} // namespace ragdoll_desc_edges
