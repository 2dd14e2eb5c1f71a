// The city's ground spares the limbs of ragdolls lying on it: its fixed bodies carry the property the
// limb cut-off looks for, the boxes do not; a figure falling onto the ground keeps every limb only
// once the ground is marked.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "anim/rag_doll.h"
#include "anim/ragdoll_desc.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "game/city_bodies.h"
#include "physics/havok_physics.h"
#include "tests/anim/anim_fixture.h"
#include "tests/core/stream/city_fixture.h"
#include "tools/lib/figure_gen.h"
#include "tools/lib/figure_ragdoll_gen.h"

namespace {

// A small city is streamed in with physics, and a ragdoll is dropped onto its ground twice, first
// with the ground plain and then with it marked. The fixture supplies what both falls need: the
// solid archetype, the physics world, the ragdoll descriptor and a posed skeleton. The test first
// checks which fixed bodies carry the mark, then counts the pieces that still have a body after
// the fall. The plain round has to come first, since marks stay on the bodies until they are
// removed.
constexpr int kPieces = RAGDOLL_LOWERLEG_R + 1;

u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

class CityGroundLimbs : public CityTest {
  protected:
    // The order matters: the archetype is parsed before a test builds a city that names it, and
    // the ragdoll type is registered before the XML that uses it is added.
    void SetUp() override {
        CityTest::SetUp();
        const std::string xml = "<archetype name=\"citysolid\">"
                                "<component name=\"solid\" type=\"physical\">"
                                "<int name=\"isactive\" value=\"1\"/>"
                                "<crc32 name=\"collisionlayer\" value=\"layer_static\"/>"
                                "</component></archetype>";
        ASSERT_GT(ArchetypeMgr::ParseFile(xml.data(), int(xml.size())), 0);
        HavokPhysics::Create(5000, -9.8f);
        DescMgr::Create(0x80000);
        RagdollDesc_Register();
        const std::string text = FigureRagdoll_Xml();
        DescMgr::AddXML(text.data(), int(text.size()), int(Key("figure.ddf")));
        // Each type starts as -1, so one without a bone in this skeleton stays recognisable; the
        // loop below then fills in the index of each bone under its type.
        for (short& t : boneTable)
            t = -1;
        for (int b = 0; b < skeleton.get()->numBones; ++b)
            boneTable[BoneArray_Bone(skeleton.get(), b)->type] = short(b);
        BoneArray_MakeMtx(skeleton.get(), 0.0f, boneMtx, nullptr, 0);
    }
    // The city is taken down before the physics world, so its bodies go while that world still
    // exists.
    void TearDown() override {
        DescMgr::Destroy();
        CityTest::TearDown();
        HavokPhysics::Destroy();
    }
    // Marking is repeated in each frame, after the components have been updated and before the
    // physics step, so that ground bodies which appear while the city streams in are marked too.
    // Passing false adds no marks, but does not take away earlier ones.
    void Frames(const V_t& pos, int n, bool keepLimbs) {
        for (int i = 0; i < n; ++i) {
            Frame(pos);
            ComponentFactoryMgr::Update(kDt);
            if (keepLimbs) CityBodies::KeepLimbsOnGround(Key("city_ground_ics"));
            HavokPhysics::Update(kDt);
        }
    }

    LoadedBones skeleton{AnimW_BoneArray(FigureGen_Bones(), FigureGen_Markers())};
    short boneTable[kSkelBoneNumTypes];
    Mtx_t boneMtx[kFigureNumBones];
};

} // namespace

TEST_F(CityGroundLimbs, AFigureLyingOnTheMarkedGroundKeepsItsLimbs) {
    CityGenOptions o;
    o.cellsX = 3, o.cellsZ = 3;
    o.archetype = Key("citysolid");
    Build(o);
    Start(1, 1);
    const V_t c = Centre(1, 1);
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked ground" : "plain ground");
        Frames(c, 30, marked);
        // The ground's bodies, and only they, carry the property.
        int ground = 0, boxes = 0;
        // Counts the fixed bodies by kind, matching a body's name with the keys of the generated
        // ground instances. Bodies that can move are left out.
        for (hkpRigidBody* b : HavokPhysics::GetWorld()->getRigidBodies()) {
            if (!b->isFixed()) continue;
            bool isGround = false;
            for (const CityGenInstance& inst : gen->Instances())
                if (inst.ground && inst.key == u32(HavokPhysics::GetObjectName(b))) isGround = true;
            (isGround ? ground : boxes)++;
            EXPECT_EQ(b->hasProperty(CityBodies::kNoCutOffProperty), marked && isGround);
        }
        // Without one body of each kind the property check in the loop would prove little.
        EXPECT_GT(ground, 0);
        EXPECT_GT(boxes, 0);
        // The return value counts newly marked bodies. In the plain round this call marks the
        // whole ground itself; in the marked round Frames has already done so and 0 is left.
        EXPECT_EQ(CityBodies::KeepLimbsOnGround(Key("city_ground_ics")), marked ? 0 : ground)
            << "each body is marked once";
        // Undoes the marks the call above has just set, or the plain round would fall on marked
        // ground.
        if (!marked) // back to plain for the fall
            for (hkpRigidBody* b : HavokPhysics::GetWorld()->getRigidBodies())
                b->removeProperty(CityBodies::kNoCutOffProperty);

        // A figure falls flat onto open ground and lies there.
        Mtx_t at;
        PSMTX44Identity(&at);
        // Turns the figure's y axis to +z and its z axis to -y, leaving x alone. The row below
        // places it 0.4 above the ground, away from the centre of the cell.
        at.m[1][1] = 0, at.m[1][2] = 1, at.m[2][1] = -1, at.m[2][2] = 0; // lying along +z
        at.m[3][0] = c.x - 10, at.m[3][1] = 0.4f, at.m[3][2] = c.z + 12;
        auto* desc =
            static_cast<RagdollDesc_t*>(DescMgr::FindID(int(Key("figure_ragdoll")), int(Key("ragdoll"))));
        ASSERT_NE(desc, nullptr);
        // Owned by this round, so the second fall starts with a complete figure and not with what
        // the first one left.
        auto r = std::make_unique<RagDoll>(desc, &at, skeleton.get(), boneMtx, boneTable, 0, 0, nullptr);
        // Steps the physics directly and not through Frames, so nothing marks the ground during
        // the fall.
        for (int i = 0; i < 90; ++i) {
            HavokPhysics::Update(kDt);
            r->Update(kDt);
        }
        // A piece that has been cut off no longer returns a body, so the count falls below kPieces
        // when limbs are lost.
        int limbs = 0;
        for (int piece = 0; piece < kPieces; ++piece)
            if (r->GetBody(piece)) ++limbs;
        if (marked) {
            EXPECT_EQ(limbs, kPieces);
        } else {
            EXPECT_LT(limbs, kPieces) << "plain fixed ground cuts limbs off";
        }
    }
}
