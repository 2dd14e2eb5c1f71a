// The "ragdoll" descriptor: reading and the centre-of-mass conversion, the parent rule, byte order of
// binary records, bad records refused, and the sample figure's descriptor on the sample disc.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/anim/ragdoll_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/desc_writer.h"

namespace ragdoll_desc_test {

namespace {

// Descriptor names, the type name "ragdoll" and file names go through this one hash, so a record
// written with Key(name) is found again by Key(name). DescMgr takes the ids as int, hence the
// casts at the calls; the bits stay the same.
u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

class RagdollDescTest : public RagdollWorldTest {
  protected:
    // Reads the text into DescMgr, then looks the named ragdoll up by name and type. One text may
    // hold several ragdolls: each call reads them all and returns one. The result points at the
    // manager's own record, so it must not be used after FlushAll or TearDown.
    RagdollDesc_t* Load(const std::string& text, const char* name) {
        DescMgr::AddXML(text.data(), int(text.size()), int(Key("test.ddf")));
        return static_cast<RagdollDesc_t*>(DescMgr::FindID(int(Key(name)), int(Key("ragdoll"))));
    }
};

// One body row: a capsule along y from -0.1 to 0.1 with radius 0.05, so 0.3 from tip to tip. With
// the default centre of mass the reader has nothing to shift, and the body stays at the given
// position.
XmlWriter::Attrs Capsule(const char* name, const char* position, const char* centreOfMass = "0 0 0") {
    return {{"name", name},
            {"mass", "2"},
            {"position", position},
            {"rotation", "0 0 0 1"},
            {"centreofmass", centreOfMass},
            {"isbox", "false"},
            {"capsulea", "0 0.1 0"},
            {"capsuleb", "0 -0.1 0"},
            {"capsuleradius", "0.05"}};
}

XmlWriter::Attrs Joint(const char* a, const char* b, const char* pivotA = "0 0.2 0") {
    return {{"bodya", a},        {"bodyb", b},         {"pivota", pivotA},  {"pivotb", "0 -0.1 0"},
            {"planea", "0 0 1"}, {"planeb", "0 0 1"},  {"twista", "0 1 0"}, {"twistb", "0 1 0"},
            {"conemin", "0.5"},  {"planemin", "-0.2"}, {"planemax", "0.3"}, {"twistmin", "-0.1"},
            {"twistmax", "0.1"}, {"friction", "0.5"}};
}

} // namespace

// The reader moves each body's origin onto its centre of mass and zeroes that offset. A body moves
// by its centre of mass turned by its own rotation, and pivots on the body move back by the same
// offset, so the joint stays where it was in the world.
TEST_F(RagdollDescTest, BodiesMoveOntoTheirCentreOfMassAndPivotsFollow) {
    DescXmlWriter w;
    w.Begin("ragdoll", "raised");
    w.Row("body", Capsule("upperleg_l", "0.1 0.7 0", "0 0.1 0"));
    // The pelvis has no offset: neither it nor the pivots on it may move.
    w.Row("body", Capsule("pelvis", "0 1 0"));
    // a quarter turn about z written at twice its length turns the centre of mass a quarter
    XmlWriter::Attrs head = Capsule("head", "0 1.6 0", "0 0.1 0");
    // The quaternion (0, 0, 1.414, 1.414) has length 2 and must come out as (0, 0, 0.7071,
    // 0.7071). It takes the offset (0, 0.1, 0) to (0.1, 0, 0), so the head goes from (0, 1.6, 0)
    // to (0.1, 1.6, 0). Turning the other way would give x = -0.1.
    for (auto& a : head)
        if (a.first == "rotation") a.second = "0 0 1.4142136 1.4142136";
    w.Row("body", head);
    w.Row("ragdollconstraint", Joint("upperleg_l", "pelvis"));
    // The leg, the body that moves, is body B here and body A in the constraint above, so the
    // shift is checked on both sides.
    w.Row("hingeconstraint", {{"bodya", "pelvis"},
                              {"bodyb", "upperleg_l"},
                              {"pivota", "0 0 0"},
                              {"pivotb", "0 0.3 0"},
                              {"axlea", "1 0 0"},
                              {"perpa2", "0 -1 0"},
                              {"minangle", "-1"},
                              {"maxangle", "1"}});
    const RagdollDesc_t* d = Load(w.Finish(), "raised");
    ASSERT_NE(d, nullptr);
    const RagdollBodyDesc& leg = d->bodies[RAGDOLL_UPPERLEG_L];
    // 0.7 + 0.1: the unrotated leg takes its offset as it stands.
    EXPECT_FLOAT_EQ(leg.position.y, 0.8f);
    EXPECT_FLOAT_EQ(leg.centreOfMass.y, 0.0f);
    EXPECT_FLOAT_EQ(leg.rotation.w, 1.0f);
    EXPECT_FLOAT_EQ(leg.capsuleRadius, 0.05f);
    EXPECT_FLOAT_EQ(d->bodies[RAGDOLL_PELVIS].position.y, 1.0f);
    const RagdollBodyDesc& turned = d->bodies[RAGDOLL_HEAD];
    EXPECT_NEAR(turned.position.x, 0.1f, 1e-5f);
    EXPECT_NEAR(turned.position.y, 1.6f, 1e-5f);
    EXPECT_NEAR(turned.rotation.z, 0.7071068f, 1e-5f) << "of unit length";
    EXPECT_NEAR(turned.rotation.w, 0.7071068f, 1e-5f);
    ASSERT_EQ(d->numRagdollConstraints, 1u);
    // Pivot A lies on the leg: 0.2 - 0.1 = 0.1. Pivot B lies on the pelvis, whose offset is zero,
    // and keeps its -0.1.
    EXPECT_FLOAT_EQ(d->ragdollConstraints[0].pivotA.y, 0.1f) << "lowered with its body";
    EXPECT_FLOAT_EQ(d->ragdollConstraints[0].pivotB.y, -0.1f);
    EXPECT_FLOAT_EQ(d->ragdollConstraints[0].twistA.y, 1.0f) << "axes stay";
    ASSERT_EQ(d->numHingeConstraints, 1u);
    // 0.3 - 0.1, the leg's shift again, this time through the hinge's body B.
    EXPECT_FLOAT_EQ(d->hingeConstraints[0].pivotB.y, 0.2f);
    EXPECT_FLOAT_EQ(d->hingeConstraints[0].maxAngle, 1.0f);
}

// The pelvis must come out as the parent whichever side of the constraint names it, and must have
// no parent itself. A constraint that joins a piece to itself gives no parent: a piece that was
// its own parent would make a walk up the parents endless.
TEST_F(RagdollDescTest, ParentsAreTheLowerPieceWhicheverComesFirst) {
    const struct {
        const char* a;
        const char* b;
        int upperLegParent;
    } cases[] = {{"upperleg_l", "pelvis", RAGDOLL_PELVIS},
                 {"pelvis", "upperleg_l", RAGDOLL_PELVIS},
                 {"upperleg_l", "upperleg_l", -1}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        // A new name for each case, so that the lookup cannot return the descriptor of an earlier
        // one.
        const std::string name = "case" + std::to_string(n++);
        DescXmlWriter w;
        w.Begin("ragdoll", name);
        w.Row("body", Capsule("pelvis", "0 1 0"));
        w.Row("body", Capsule("upperleg_l", "0.1 0.7 0"));
        w.Row("ragdollconstraint", Joint(c.a, c.b));
        RagdollDesc_t* d = Load(w.Finish(), name.c_str());
        ASSERT_NE(d, nullptr);
        std::unique_ptr<RagDoll> r = Make(d);
        EXPECT_EQ(r->GetParent(RAGDOLL_UPPERLEG_L), c.upperLegParent);
        EXPECT_EQ(r->GetParent(RAGDOLL_PELVIS), -1);
        // Even the constraint between a piece and itself is built; it is only left out of the
        // parent rule.
        EXPECT_NE(r->GetRagdollConstraint(0), nullptr);
    }
}

TEST_F(RagdollDescTest, OnlyBodiesMakeUnconnectedBodiesAndATwelfthConstraintIsIgnored) {
    DescXmlWriter w;
    w.Begin("ragdoll", "loose");
    for (const char* piece : RagdollDesc_apzBodies)
        w.Row("body", Capsule(piece, "0 1 0"));
    // Closes "loose", so that "many" starts beside it and not inside it.
    w.End();
    w.Begin("ragdoll", "many");
    // Twelve rows of each kind against room for eleven. The two kinds alternate but are counted
    // apart, so each must stop at 11 and lose only its last row.
    for (int i = 0; i < 12; ++i) {
        w.Row("ragdollconstraint", Joint("body", "pelvis"));
        w.Row("hingeconstraint", {{"bodya", "head"}, {"bodyb", "body"}});
    }
    // The capture has to start before the first Load: that call already reads the whole text,
    // "many" included, and reports the surplus rows.
    ReportCapture capture;
    const std::string text = w.Finish();
    RagdollDesc_t* loose = Load(text, "loose");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->numRagdollConstraints + loose->numHingeConstraints, 0u);
    std::unique_ptr<RagDoll> r = Make(loose);
    // With no constraints there is still a body for each piece, and none has a parent.
    for (int i = 0; i < kRagDollNumPieces; ++i) {
        EXPECT_NE(r->GetBody(i), nullptr) << i;
        EXPECT_EQ(r->GetParent(i), -1) << i;
    }
    const RagdollDesc_t* many = Load(text, "many");
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->numRagdollConstraints, 11u);
    EXPECT_EQ(many->numHingeConstraints, 11u);
    EXPECT_NE(gReports.find("past the 11th is ignored"), std::string::npos);
}

TEST_F(RagdollDescTest, UnknownBodyNamesAreReportedAndReadAsThePelvis) {
    DescXmlWriter w;
    w.Begin("ragdoll", "typo");
    w.Row("body", Capsule("upperleg_l", "0.1 0.7 0"));
    // No row names the pelvis itself, so an x of 5 there can only come from this misnamed row.
    w.Row("body", Capsule("thigh_l", "5 5 5"));
    w.Row("ragdollconstraint", Joint("upperleg_l", "hips"));
    ReportCapture capture;
    const RagdollDesc_t* d = Load(w.Finish(), "typo");
    ASSERT_NE(d, nullptr);
    EXPECT_NE(gReports.find("\"thigh_l\" is no body piece"), std::string::npos) << gReports;
    EXPECT_NE(gReports.find("\"hips\" is no body piece"), std::string::npos);
    EXPECT_FLOAT_EQ(d->bodies[RAGDOLL_PELVIS].position.x, 5.0f);
    EXPECT_EQ(d->ragdollConstraints[0].bodyB, RAGDOLL_PELVIS);
}

// A good descriptor is spoiled in one way per case, written as a binary record, loaded, and put to
// RagdollDesc_IsValid. A case with a report must be refused with that text; one with nullptr must
// be taken unchanged.
TEST_F(RagdollDescTest, BinaryRecordsAreBigEndianAndBadOnesAreRefused) {
    RagdollDesc_t* xml = FigureDesc();
    ASSERT_NE(xml, nullptr);
    // A copy by value: the cases start from it again and again, whatever becomes of the manager's
    // record.
    RagdollDesc_t good = *xml;
    // For accepted cases spoil runs twice, once for the record and once for the expected value, so
    // it must do the same each time and depend on nothing but its argument.
    const struct {
        const char* name;
        void (*spoil)(RagdollDesc_t&);
        const char* report;
    } cases[] = {
        {"good", [](RagdollDesc_t&) {}, nullptr},
        {"manyjoints", [](RagdollDesc_t& d) { d.numRagdollConstraints = 12; }, "ragdoll constraint count 12"},
        {"manyhinges", [](RagdollDesc_t& d) { d.numHingeConstraints = 0xFFFFFFFF; },
         "hinge constraint count"},
        {"farbody", [](RagdollDesc_t& d) { d.hingeConstraints[1].bodyB = 11; },
         "a body of hinge constraint 1"},
        {"negbody", [](RagdollDesc_t& d) { d.ragdollConstraints[2].bodyA = -1; },
         "a body of ragdoll constraint 2"},
        {"nanpivot", [](RagdollDesc_t& d) { d.ragdollConstraints[0].pivotA.x = std::nanf(""); },
         "a number of ragdoll constraint 0"},
        {"notwist", [](RagdollDesc_t& d) { d.ragdollConstraints[3].twistB = V_t{}; },
         "a twist axis of ragdoll constraint 3"},
        {"noaxle", [](RagdollDesc_t& d) { d.hingeConstraints[0].axleA = V_t{}; },
         "an axle of hinge constraint 0"},
        {"hugeinertia", [](RagdollDesc_t& d) { d.bodies[4].inertia.y = 1e30f; }, "a size of body 4"},
        {"tinyinertia", [](RagdollDesc_t& d) { d.bodies[2].inertia.z = 1e-30f; }, "a size of body 2"},
        {"hugeradius", [](RagdollDesc_t& d) { d.bodies[9].capsuleRadius = 1e30f; }, "a size of body 9"},
        // no inertia of its own: the shape's is taken
        {"noinertia", [](RagdollDesc_t& d) { d.bodies[3].inertia = V_t{}; }, nullptr},
        // just inside the bounds: taken as given
        {"smallinertia", [](RagdollDesc_t& d) { d.bodies[2].inertia.z = 1e-17f; }, nullptr},
        {"largeinertia", [](RagdollDesc_t& d) { d.bodies[4].inertia.y = 1e17f; }, nullptr},
        {"largeradius", [](RagdollDesc_t& d) { d.bodies[9].capsuleRadius = 1e17f; }, nullptr},
        {"shortaxle",
         [](RagdollDesc_t& d) {
             // Tiny but not zero, so still a direction. Its square, 1e-40, is below the smallest
             // normal float (about 1.2e-38), so a test on the squared length could take it for
             // zero.
             d.hingeConstraints[0].axleA = V_t{{1e-20f, 0, 0}};
         },
         nullptr},
        {"shorttwist",
         [](RagdollDesc_t& d) {
             // The same along z: every component has to count, not just x.
             d.ragdollConstraints[3].twistB = V_t{{0, 0, 1e-20f}};
         },
         nullptr},
    };
    DescBinaryWriter bin;
    for (const auto& c : cases) {
        RagdollDesc_t d = good;
        c.spoil(d);
        // The flip function goes with each record so that it is written in the disc's byte order;
        // loading has to turn it back.
        bin.AddRecord(Key(c.name), Key("ragdoll"), &d, sizeof d, RagdollDesc_FlipEndian);
    }
    const std::vector<uint8_t> image = bin.Take();
    // The bad records count as loaded too. Refusing them is left to RagdollDesc_IsValid, not to
    // the loader.
    ASSERT_EQ(
        DescMgr::LoadFile(reinterpret_cast<const char*>(image.data()), int(image.size()), int(Key("b"))),
        int(std::size(cases)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* d = static_cast<RagdollDesc_t*>(DescMgr::FindID(int(Key(c.name)), int(Key("ragdoll"))));
        ASSERT_NE(d, nullptr);
        ReportCapture capture;
        EXPECT_EQ(RagdollDesc_IsValid(d, c.name), c.report == nullptr);
        if (!c.report) {
            RagdollDesc_t written = good;
            c.spoil(written);
            // A bytewise comparison: neither loading nor checking may clamp, normalise or fill in
            // a value. The zero inertia of "noinertia", for one, is still zero in the record.
            EXPECT_EQ(std::memcmp(d, &written, sizeof written), 0) << "the record comes back as written";
            continue;
        }
        EXPECT_NE(gReports.find(c.report), std::string::npos) << gReports;
        // the ragdoll refuses it and stands on its tables
        std::unique_ptr<RagDoll> r = Make(d);
        EXPECT_EQ(r->mpDesc, nullptr);
        EXPECT_NE(r->GetHinge(RAGDOLL_LOWERLEG_L), nullptr) << "the tables' knee, by piece";
        // Six steps of 1/60 s, to show that the ragdoll built from the tables can also be
        // simulated.
        Run(r.get(), 0.1f);
    }
}

TEST_F(RagdollDescTest, TheSampleDiscCarriesTheFiguresRagdoll) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/universe.ddf");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DescMgr::AddXML(text.data(), int(text.size()), int(Key("universe.ddf")));
    const auto* onDisc =
        static_cast<const RagdollDesc_t*>(DescMgr::FindID(int(Key("figure_ragdoll")), int(Key("ragdoll"))));
    ASSERT_NE(onDisc, nullptr);
    // Copied out because FlushAll drops the manager's records. The flush is needed since the made
    // descriptor has the same name, and the lookup could otherwise find the disc's.
    const RagdollDesc_t disc = *onDisc;
    DescMgr::FlushAll();
    const RagdollDesc_t* made = FigureDesc();
    ASSERT_NE(made, nullptr);
    // Both sides went through the same XML reader, so a difference lies in the text. After a
    // change to the figure's ragdoll generator, universe.ddf has to be written again or this
    // fails.
    EXPECT_EQ(std::memcmp(&disc, made, sizeof disc), 0) << "content/ holds what the toolkit writes";
    EXPECT_EQ(made->numRagdollConstraints, 6u);
    EXPECT_EQ(made->numHingeConstraints, 4u);
    EXPECT_TRUE(RagdollDesc_IsValid(made, "figure_ragdoll"));
}

} // namespace ragdoll_desc_test
