// The "person" descriptor: defaults, angle kinds, arrays, byte order and the sample disc's person.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "character/person_sim_desc.h"
#include "combat/attack_listener.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "tests/support/report_capture.h"
#include "tools/lib/desc_writer.h"
#include "tools/lib/skin_figure_gen.h"

namespace person_sim_desc_test {

namespace {

// Expected values are written as names and hashed here, since the descriptor stores names as
// 32-bit words. The one name the tests read back as text is a bone's.
u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

constexpr float kPi = 3.14159265f;

// Each test gets its own manager with the person type registered, so persons added in one test are
// not there in the next.
class PersonSimDescTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The manager has to exist before the type is registered with it; both loading paths below
        // then rely on that registration.
        DescMgr::Create(0x80000);
        PersonSimDesc_Register();
    }
    void TearDown() override { DescMgr::Destroy(); }
    // Wraps the body in one root so that it may hold several persons side by side. The result is
    // AddXML's count, which the tests compare with the number of persons they wrote.
    static int Add(const std::string& body) {
        const std::string doc = "<descriptors>" + body + "</descriptors>";
        // The text dies when this returns, while the tests read the descriptors afterwards, so a
        // descriptor must not point into it.
        return DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("people.ddf")));
    }
    // A binary file holding `d` under `name`, each row's word in the console's order.
    static int AddBinary(const char* name, const PersonSimDesc& d) {
        // The registered entry table tells the writer where each row lies in the struct, so the
        // type must be registered before this runs; the pointer is used unchecked.
        const DescMgr::DescType* t = DescMgr::FindType(int(Key("person")));
        DescBinaryWriter b;
        b.AddRecord(Key(name), Key("person"), &d, sizeof d, t->entries, t->entryCount);
        const std::vector<uint8_t> image = b.Take();
        return DescMgr::LoadFile(reinterpret_cast<const char*>(image.data()), int(image.size()),
                                 int(Key("people.bin")));
    }
};

} // namespace

// An element closed in its own tag and an open and close pair with nothing between them must give
// the same defaults.
TEST_F(PersonSimDescTest, AnEmptyPersonTakesEveryDefault) {
    ASSERT_EQ(Add(R"(<person name="plain"/><person name="open"></person>)"), 2);
    for (const char* name : {"plain", "open"}) {
        SCOPED_TRACE(name);
        const PersonSimDesc* d = PersonSimDesc_Find(Key(name));
        ASSERT_NE(d, nullptr);
        EXPECT_FLOAT_EQ(d->proxyradius, 0.4f);
        EXPECT_FLOAT_EQ(d->speedMax, 4);
        EXPECT_FLOAT_EQ(d->speedWalk, 1.5f);
        EXPECT_FLOAT_EQ(d->jumpspeed, 5);
        EXPECT_FLOAT_EQ(d->doublejumpspeed, 5);
        EXPECT_FLOAT_EQ(d->walljumpverticalspeed, 10);
        EXPECT_FLOAT_EQ(d->walljumphorizontalspeed, 10);
        EXPECT_FLOAT_EQ(d->fwdvel, 6);
        EXPECT_FLOAT_EQ(d->downvel, 3.426f);
        EXPECT_FLOAT_EQ(d->webspeed, 10);
        EXPECT_FLOAT_EQ(d->webmaxlength, 10);
        EXPECT_EQ(d->enableregenerate, 0);
        EXPECT_FLOAT_EQ(d->scaleX, 1);
        EXPECT_FLOAT_EQ(d->scaleZ, 1);
        EXPECT_EQ(d->movementMode, Key("NORMAL"));
        EXPECT_EQ(d->spawneffect, 0u);
        EXPECT_EQ(d->numHitAnims, 0);
        EXPECT_EQ(d->numBoneManip, 0);
        EXPECT_EQ(d->numInterests, 0);
        EXPECT_EQ(d->numAttackOutcomes, 0);
        EXPECT_EQ(d->raytestbigcapsule, 1);
        EXPECT_EQ(d->collideswithplayer, 1);
        EXPECT_EQ(d->shadowTexture, 0xA246D003u);
        EXPECT_EQ(d->hitSubStateAnimMask, 0xF114E180u);
        EXPECT_EQ(d->archetype, 0x712A52D2u);
        EXPECT_EQ(d->triggerGroup, 0x10000000);
        EXPECT_EQ(d->affectedgroup, 0x10000000);
        // Angles: radians stored; cos kinds: the cosine of the degrees, or of their half.
        EXPECT_NEAR(d->glideTurnSpeed, kPi / 6, 1e-6);
        // Stored as plain radians: kPi / 9 is 20 degrees.
        EXPECT_NEAR(d->ragdollAngle, kPi / 9, 1e-6);
        EXPECT_NEAR(d->strafeangle, std::cos(kPi / 4), 1e-6);
        EXPECT_NEAR(d->groundthreshold, std::cos(kPi / 4), 1e-6);
        EXPECT_NEAR(d->grabangle, std::cos(kPi / 6), 1e-6);
        // This kind halves the angle before taking the cosine, as the 90 degree case in the next
        // test shows, so cos(30 degrees) stands for a default of 60.
        EXPECT_NEAR(d->horzangle, std::cos(kPi / 6), 1e-6);
        // Halved as well: the 35 degrees here come from a default of 70.
        EXPECT_NEAR(d->vertangle, std::cos(35 * kPi / 180), 1e-6);
    }
    // An unknown name gives null, not a person made of defaults, so a caller has to check the
    // result.
    EXPECT_EQ(PersonSimDesc_Find(Key("nobody")), nullptr);
}

TEST_F(PersonSimDescTest, SectionsFillTheirFieldsAndArraysStopAtTheirCapacity) {
    // 27 elements are two more than the array holds. Each one's distance equals its index, so a
    // slot shows which element landed in it.
    std::string hits;
    for (int i = 0; i < 27; ++i)
        hits +=
            "<hitAnimData hitAnim=\"hit" + std::to_string(i) + "\" hitDist=\"" + std::to_string(i) + "\"/>";
    ASSERT_EQ(Add(R"(<person name="hero">
        <speed strafeangle="90" max="7.5"/>
        <glide turnspeed="90"/>
        <webshot horzangle="90" vertangle="180" texture="web"/>
        <shadow texture="blob"/>
        <ground extragravity="-9"/><air extragravity="2"/>
        <health attackableflags="attack_melee | ATTACK_RANGE bogus"/>
        <Properties flags="glide_use_wind"/>
        <movementmode mode="spline"/>
        <specialeffects spawneffect="poof"/>
        <bone_manipulator bonename="a_bone_name_much_longer_than_thirty_two_bytes" max_vert_angle="45"/>
        <bone_manipulator bonename="second"/>
        <interest_list name="door"/><interest_list name="lamp"/><interest_list name="car"/>
        <attackoutcome type="attack_melee" damagefactor="0.5"/>
        )" + hits +
                  "</person>"),
              1);
    const PersonSimDesc* d = PersonSimDesc_Find(Key("hero"));
    ASSERT_NE(d, nullptr);
    // The cosine of the whole angle: 90 degrees gives 0, where a halved one would give about
    // 0.707.
    EXPECT_NEAR(d->strafeangle, 0, 1e-6);
    EXPECT_FLOAT_EQ(d->speedMax, 7.5f);
    EXPECT_FLOAT_EQ(d->speedWalk, 1.5f); // untouched rows of a named section keep their defaults
    EXPECT_NEAR(d->glideTurnSpeed, 1.5708f, 1e-4);
    EXPECT_NEAR(d->horzangle, std::cos(kPi / 4), 1e-6);
    EXPECT_NEAR(d->vertangle, 0, 1e-6);
    EXPECT_EQ(d->webshotTexture, Key("web"));
    EXPECT_EQ(d->shadowTexture, Key("blob"));
    // Both sections have an attribute of the same name, and the section decides which field it
    // fills.
    EXPECT_FLOAT_EQ(d->groundExtragravity, -9);
    EXPECT_FLOAT_EQ(d->extragravity, 2);
    // Spaces, upper case and the unknown word must not change the mask. The check after this one
    // rules out both sides being equal merely because both are 0.
    EXPECT_EQ(d->attackableflags,
              AttackListenerComponent::ParseAttackTypesFromString("attack_melee|attack_range"));
    EXPECT_NE(d->attackableflags, 0);
    EXPECT_EQ(d->flags, PERSON_GLIDE_USE_WIND);
    EXPECT_EQ(d->movementMode, Key("spline"));
    EXPECT_EQ(d->spawneffect, Key("poof"));
    // The second manipulator is dropped and the first kept, without failing the load.
    ASSERT_EQ(d->numBoneManip, 1);
    // The overlong name is cut one byte short of the array, which leaves room for the terminator.
    EXPECT_EQ(std::strlen(d->boneManip[0].bonename), size_t(kPersonBoneNameSize - 1));
    EXPECT_NEAR(d->boneManip[0].maxVertAngle, kPi / 4, 1e-6);
    // Rows left out of an array element take defaults too, here 90 degrees in radians.
    EXPECT_NEAR(d->boneManip[0].maxHorizAngle, kPi / 2, 1e-6);
    EXPECT_EQ(d->boneManip[0].forwardAxis, Key("z"));
    // Three were given; door and lamp stay in order and car is dropped.
    ASSERT_EQ(d->numInterests, 2);
    EXPECT_EQ(d->interests[1].name, Key("lamp"));
    ASSERT_EQ(d->numAttackOutcomes, 1);
    EXPECT_EQ(d->attackOutcomes[0].type, Key("attack_melee"));
    EXPECT_EQ(d->attackOutcomes[0].attribute, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(d->attackOutcomes[0].damagefactor, 0.5f);
    EXPECT_FLOAT_EQ(d->attackOutcomes[0].attributefactor, 1);
    ASSERT_EQ(d->numHitAnims, kPersonMaxHitAnims);
    // The last slot holds element 24, so elements 25 and 26 were dropped and did not overwrite it.
    EXPECT_EQ(d->hitAnims[24].hitAnim, Key("hit24"));
    EXPECT_FLOAT_EQ(d->hitAnims[24].hitDist, 24);
    EXPECT_EQ(d->hitAnims[0].animType, Key("hit"));
    EXPECT_EQ(d->hitAnims[0].hitDirection, Key("front"));
}

// In a binary record the counts are plain numbers from the file, so they can disagree with the
// arrays; the loader has to bring them into range before anything loops over them.
TEST_F(PersonSimDescTest, BinaryCountsOutsideTheArraysAreReportedWithTheRecordAndCut) {
    ASSERT_EQ(Add(R"(<person name="src"><bone_manipulator bonename="head"/></person>)"), 1);
    // A copy, so the counts can be spoiled without touching the stored person, while the other
    // fields keep valid defaults.
    PersonSimDesc d = *PersonSimDesc_Find(Key("src"));
    struct Case {
        s32 hits, bones, interests, outcomes;
        s32 wantHits, wantBones, wantInterests, wantOutcomes;
        bool reported;
    };
    // The first row fills three arrays exactly and must pass unreported. The second is one over in
    // all four. The third has negative counts, which become 0, and the largest int, which becomes
    // 2. The lowest int is written as a subtraction because 2147483648 does not fit in an int.
    const Case cases[] = {
        {3, 1, 2, 20, 3, 1, 2, 20, false},
        {26, 2, 3, 21, 25, 1, 2, 20, true},
        {-1, -7, 0x7FFFFFFF, -2147483647 - 1, 0, 0, 2, 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        d.numHitAnims = c.hits, d.numBoneManip = c.bones, d.numInterests = c.interests,
        d.numAttackOutcomes = c.outcomes;
        // With every byte filled, the zero checked in the last byte after loading can only come
        // from the loader.
        std::memset(d.boneManip[0].bonename, 'x', sizeof d.boneManip[0].bonename); // no terminator
        // The records share one manager, so each needs its own name.
        const std::string name = "bin" + std::to_string(n++);
        // Has to be in place before the load, which is what makes the reports.
        ReportCapture capture;
        ASSERT_EQ(AddBinary(name.c_str(), d), 1);
        const PersonSimDesc* r = PersonSimDesc_Find(Key(name.c_str()));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->numHitAnims, c.wantHits);
        EXPECT_EQ(r->numBoneManip, c.wantBones);
        EXPECT_EQ(r->numInterests, c.wantInterests);
        EXPECT_EQ(r->numAttackOutcomes, c.wantOutcomes);
        EXPECT_EQ(r->boneManip[0].bonename[kPersonBoneNameSize - 1], 0);
        EXPECT_FLOAT_EQ(r->proxyradius, 0.4f);
        EXPECT_EQ(r->movementMode, Key("NORMAL"));
        // Each count cut is reported with the record and its array.
        char record[32];
        // The text takes 28 characters and its terminator, so it fits the 32 bytes.
        std::snprintf(record, sizeof record, "the \"person\" %08x counts", Key(name.c_str()));
        // Checks both ways: a cut record must be named in the reports, and one within its limits
        // must not be.
        EXPECT_EQ(gReports.find(record) != std::string::npos, c.reported) << gReports;
        if (c.reported) {
            EXPECT_NE(gReports.find("\"bone_manipulator\" elements of at most 1"), std::string::npos)
                << gReports;
            EXPECT_NE(gReports.find("\"attackoutcome\" elements of at most 20"), std::string::npos)
                << gReports;
        }
    }
}

TEST_F(PersonSimDescTest, TheSampleDiscCarriesTheFiguresPerson) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/universe.ddf");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(DescMgr::AddXML(text.data(), int(text.size()), int(Key("universe.ddf"))), 0);
    const PersonSimDesc* d = PersonSimDesc_Find(Key("figure_person"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->movementMode, Key("NORMAL"));
    // Differs from the default of 0.4, so it shows that the file's own value was read; the walk
    // speed below equals its default and could not show that alone.
    EXPECT_FLOAT_EQ(d->proxyradius, 0.3f);
    EXPECT_FLOAT_EQ(d->speedWalk, 1.5f);
    ASSERT_EQ(d->numBoneManip, 1);
    EXPECT_STREQ(d->boneManip[0].bonename, "head");
    EXPECT_NE(d->attackableflags, 0);
}

// The sample figure's persons (the hero, the sparring partner, the enemies) stand in a proxy as tall as the
// figure drawn for them: what comes down on one (a lift's plate) stops on the top of its head, not at its
// neck with the head inside it.
TEST_F(PersonSimDescTest, TheSampleFiguresProxiesAreAsTallAsTheDrawnFigure) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/universe.ddf");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(DescMgr::AddXML(text.data(), int(text.size()), int(Key("universe.ddf"))), 0);
    // Start far outside any figure, so the first vertex replaces both.
    float bottom = 1e9f, top = -1e9f;
    for (const SkinVertexW& v : SkinFigureGen_Build(0).skin.vertices)
        bottom = std::fmin(bottom, v.pos[1]), top = std::fmax(top, v.pos[1]);
    // With the feet near zero, the highest vertex can be compared directly with the proxy's
    // height.
    ASSERT_LT(bottom, 0.05f) << "the figure stands on its feet";
    for (const char* name : {"figure_person", "sparring_person", "enemy_person"}) {
        SCOPED_TRACE(name);
        const PersonSimDesc* d = PersonSimDesc_Find(Key(name));
        ASSERT_NE(d, nullptr);
        // The length leaves out the radius at either end, so both are added: a radius of 0.3 adds
        // 0.6.
        EXPECT_NEAR(d->proxylength + 2 * d->proxyradius, top, 0.03f) << "the proxy's top at the head's";
    }
}

} // namespace person_sim_desc_test
