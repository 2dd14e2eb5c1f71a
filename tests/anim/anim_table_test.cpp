/*
 * Checks how descriptor text becomes animation tables, blend mask weights and tables from bones to
 * animation slots. Text goes through DescMgr into records, Fixup joins a row to the mask it names,
 * and AnimTableMgr builds the run-time tables on request and hands them out again later. Skeletons
 * and animations from the loading fixtures supply the bone types by which weights and slots are
 * matched. Both managers are global state, made anew for a test and destroyed after it, and a
 * table's text must be read before the table is asked for.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "anim/anim_descs.h"
#include "anim/anim_table.h"
#include "anim/anim_tree.h"
#include "core/crc32.h"
#include "core/eng_math.h"
#include "core/script/desc_mgr.h"
#include "tests/anim/anim_fixture.h"
#include "tests/support/report_capture.h"

namespace {

u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

// Gives a test empty managers, so names and pool places used by one test cannot affect the next.
// The descriptor manager comes up first and goes down last, because the tables are built from its
// records.
class AnimTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DescMgr::Create(0x80000);
        AnimTableDesc_Register();
        AnimTableMgr::Create();
    }
    void TearDown() override {
        AnimTableMgr::Destroy();
        DescMgr::Destroy();
    }
    // Wraps the text in a root element, reads it and resolves references between records. The
    // count returned is of top-level records, not rows: kFigureTable gives 2, its mask and its
    // table. Everything added here belongs to the file id of "anims.ddf".
    static int Add(const std::string& text) {
        const std::string doc = "<descriptors>" + text + "</descriptors>";
        const int n = DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("anims.ddf")));
        DescMgr::Fixup();
        return n;
    }
    static const AnimTableDesc* Table(const char* name) {
        return static_cast<const AnimTableDesc*>(DescMgr::FindID(int(Key(name)), int(Key("animtable"))));
    }
};

// Packs the parser's special cases together: a bone named twice, an unknown bone, a mask without a
// value, a row that leaves out its move, and a row with an empty animation. Several tests count on
// these exact rows and their order.
const char* kFigureTable = R"(
<characterblendmask name="Upper">
  <mask bone="L Hand" value="1"/>
  <mask bone="spine" value="0.5"/>
  <mask bone="spine" value="0.75"/>
  <mask bone="tail9" value="1"/>
  <mask bone="head"/>
</characterblendmask>
<animtable name="figure">
  <set move="RunFwd" anim="figure_run" blendtime="15" velocity="4" randomrekick="Yes"/>
  <set anim="figure_run2" mask="upper" maskanim="figure_aim" maskaiming="on"/>
  <set move="idle" mood="cautious" anim="figure_idle"/>
  <set move="default" mood="default" anim="figure_stand" blendtime="0"/>
  <set move="walkfwd" anim=""/>
</animtable>
)";

} // namespace

TEST_F(AnimTableTest, ParsingCarriesMoveAndMoodOnlyAndTurnsBlendTimesIntoRates) {
    ASSERT_EQ(Add(kFigureTable), 2);
    const AnimTableDesc* t = Table("figure");
    ASSERT_NE(t, nullptr);
    // Five sets are written but the one with an empty animation adds no row.
    ASSERT_EQ(t->numRows, 4u);
    EXPECT_EQ(t->rows[0].move, 9);
    // Blend times are in frames at 30 a second and are stored as a rate per second: 30 / 15 = 2.
    EXPECT_EQ(t->rows[0].blendRate, 2.0f);
    EXPECT_EQ(t->rows[0].velocity, 4.0f);
    EXPECT_EQ(t->rows[0].randomRekick, 1);
    EXPECT_EQ(t->rows[1].move, 9); // carried over
    // The rate and speed are not carried over from the row above: without its own attributes this
    // row gets rate 0 and velocity 1, not 2 and 4.
    EXPECT_EQ(t->rows[1].blendRate, 0.0f);
    EXPECT_EQ(t->rows[1].velocity, 1.0f);
    EXPECT_EQ(t->rows[1].maskAiming, 1);
    EXPECT_EQ(t->rows[1].maskAnim, Key("figure_aim"));
    ASSERT_NE(t->rows[1].mask.get(), nullptr);
    // The text says "Upper" and the row says "upper"; they meet because the record's name is held
    // in lower case.
    EXPECT_STREQ(t->rows[1].mask.get()->name, "upper");
    EXPECT_EQ(t->rows[2].move, 1);
    EXPECT_EQ(t->rows[2].mood, 1);
    EXPECT_EQ(t->rows[3].anim, Key("figure_stand"));

    const CharacterBlendMaskDesc* m = t->rows[1].mask.get();
    ASSERT_EQ(m->numEntries, 3u); // an unknown bone and a mask without a value add nothing
    EXPECT_EQ(m->boneTypes[0], 40);
    EXPECT_EQ(m->boneTypes[1], 32);
}

TEST_F(AnimTableTest, AnswersFallBackToTheDefaultMoodThenTheDefaultMove) {
    ASSERT_EQ(Add(kFigureTable), 2);
    AnimTable* table = AnimTableMgr::GetAnimTable(int(Key("figure")));
    ASSERT_NE(table, nullptr);
    // A second request finds the table already built and returns the same pointer.
    EXPECT_EQ(AnimTableMgr::GetAnimTable(int(Key("figure"))), table);

    AnimTable::AnimData d{};
    // No row has mood 6, so the search falls back to mood 0, where two rows share move 9 and
    // either may be drawn.
    table->GetAnimData(&d, 9, 6, 0);
    EXPECT_TRUE(d.mAnim == Key("figure_run") || d.mAnim == Key("figure_run2"));
    // These values are the same for both rows, so they hold whichever was drawn.
    EXPECT_EQ(d.mnMoveType, 2);
    EXPECT_EQ(d.mbSyncSpeed, 1);
    EXPECT_EQ(d.mbLoop, 1);
    EXPECT_EQ(d.mnTransition, 3);
    // The move and mood asked for are recorded, not those of the row found: move 9 in the low bits
    // and mood 6 from bit 24 up, although the row came from mood 0.
    EXPECT_EQ(d.mMoveMood, 9 | 6 << 24);
    // The table has no row for move 16, so the answer comes from the default move. Its blend time
    // of 0 gives rate 0 instead of a division by zero.
    table->GetAnimData(&d, 16, 2, 12);
    EXPECT_EQ(d.mAnim, Key("figure_stand"));
    EXPECT_EQ(d.mfBlendRate, 0.0f);
    table->GetAnimData(&d, 1, 1, 1);
    EXPECT_EQ(d.mAnim, Key("figure_idle"));

    EXPECT_EQ(AnimTable::ParseMoveFromCrc32(Key("runfwd")), 9);
    // A hash of 0, as for a move left out, gives move 0, the default.
    EXPECT_EQ(AnimTable::ParseMoveFromCrc32(0), 0);
}

TEST_F(AnimTableTest, RowsOfOneKeyAreChosenAtRandomAmongTheFirstTen) {
    std::string text = "<animtable name=\"many\">";
    // Eleven rows share one key, one more than the random choice can reach.
    for (int i = 0; i < 11; ++i)
        text += "<set move=\"jump\" anim=\"jump" + std::to_string(i) + "\"/>";
    text += "</animtable>";
    ASSERT_EQ(Add(text), 1);
    AnimTable* table = AnimTableMgr::GetAnimTable(int(Key("many")));
    ASSERT_NE(table, nullptr);
    std::set<u32> seen;
    // The fixed seed makes the draws repeatable. With 400 draws among ten rows, the chance of
    // missing a given one is about 0.9 to the power 400, practically nil.
    eng::srand(7);
    for (int i = 0; i < 400; ++i)
        seen.insert(table->SearchHash(16, 0)->anim);
    EXPECT_EQ(seen.size(), 10u);
    // The eleventh row is parsed and counted in the text but is never drawn.
    EXPECT_EQ(seen.count(Key("jump10")), 0u);
}

TEST_F(AnimTableTest, TwentyTablesInUseLeaveNoRoomForAnother) {
    std::string text;
    for (int i = 0; i < 21; ++i)
        text += "<animtable name=\"t" + std::to_string(i) + "\"><set anim=\"a\"/></animtable>";
    // All 21 records are read; the limit applies to tables built from them, not to descriptors.
    ASSERT_EQ(Add(text), 21);
    for (int i = 0; i < 20; ++i)
        ASSERT_NE(AnimTableMgr::GetAnimTable(int(Key(("t" + std::to_string(i)).c_str()))), nullptr) << i;
    EXPECT_EQ(AnimTableMgr::GetAnimTable(int(Key("t20"))), nullptr);
    // Releasing a table frees its place, so the request that has just failed now succeeds.
    AnimTableMgr::ReleaseAnimTable(int(Key("t3")));
    EXPECT_NE(AnimTableMgr::GetAnimTable(int(Key("t20"))), nullptr);
    EXPECT_EQ(AnimTableMgr::GetAnimTable(int(Key("missing"))), nullptr);
}

TEST_F(AnimTableTest, MasksAndTranslationTablesFollowBoneTypes) {
    std::vector<BoneW> bones(3);
    bones[0].type = 30;
    bones[1].type = 32;
    bones[1].parent = 0;
    bones[2].type = 40;
    bones[2].parent = 1;
    LoadedBones skel(AnimW_BoneArray(bones));
    ASSERT_EQ(Add(kFigureTable), 2);
    const auto* mask = static_cast<const CharacterBlendMaskDesc*>(
        DescMgr::FindID(int(Key("upper")), int(Key("characterblendmask"))));
    ASSERT_NE(mask, nullptr);
    // Weights are laid out by the skeleton's bone index, while the mask names bone types. Bone 0
    // has type 30, which the mask does not name, so it gets 0.
    const float* w = AnimTableMgr::GetMask(mask, skel.get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[1], 0.75f); // named twice: the later value
    EXPECT_EQ(w[2], 1.0f);
    // The weights are built once for this mask and skeleton; asking again returns the same array.
    EXPECT_EQ(AnimTableMgr::GetMask(mask, skel.get()), w);

    SkelAnimW a;
    // The last number of a slot is its bone type. The slots run 40, 31, 30 against bones 30, 32,
    // 40, so bone 0 finds slot 2, bone 2 finds slot 0, and bone 1 finds nothing and gets -1.
    a.slots = {{-1, -1, -1, 40}, {-1, -1, -1, 31}, {-1, -1, -1, 30}};
    LoadedAnim anim(a, {});
    const s16* slots = AnimTableMgr::GetTranslationTable(skel.get(), anim.get());
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots[0], 2);
    EXPECT_EQ(slots[1], -1);
    EXPECT_EQ(slots[2], 0);
    EXPECT_EQ(AnimTableMgr::GetTranslationTable(skel.get(), anim.get()), slots);
    const s16* types = AnimTableMgr::GetTypesToBoneTranslationTable(skel.get());
    // Indexed by bone type instead of bone: type 40 is bone 2, and a type the skeleton lacks gives
    // -1.
    EXPECT_EQ(types[40], 2);
    EXPECT_EQ(types[1], -1);
}

TEST_F(AnimTableTest, MaskValuesPastZeroToOneAreReportedAndHeldWithinThem) {
    std::vector<BoneW> bones(3);
    bones[0].type = 30;
    bones[1].type = 32;
    bones[1].parent = 0;
    bones[2].type = 40;
    bones[2].parent = 1;
    LoadedBones skel(AnimW_BoneArray(bones));
    // The capture starts before the text is added because these reports are made while it is read.
    ReportCapture capture;
    ASSERT_EQ(Add(R"(<characterblendmask name="wild"><mask bone="root" value="-3"/>
                     <mask bone="spine" value="1e30"/><mask bone="l hand" value="0.25"/></characterblendmask>)"),
              1);
    EXPECT_NE(gReports.find("value -3, outside 0 to 1"), std::string::npos) << gReports;
    EXPECT_NE(gReports.find("value 1e+30, outside 0 to 1"), std::string::npos) << gReports;
    EXPECT_EQ(gReports.find("0.25"), std::string::npos) << gReports;
    const auto* mask = static_cast<const CharacterBlendMaskDesc*>(
        DescMgr::FindID(int(Key("wild")), int(Key("characterblendmask"))));
    ASSERT_NE(mask, nullptr);
    const float* w = AnimTableMgr::GetMask(mask, skel.get());
    ASSERT_NE(w, nullptr);
    // -3 is raised to 0 and 1e30 lowered to 1, so a blend with these weights never goes beyond
    // either pose.
    EXPECT_EQ(w[0], 0.0f) << "the base pose alone";
    EXPECT_EQ(w[1], 1.0f) << "the overlay alone";
    EXPECT_EQ(w[2], 0.25f);
}

// The blend mask's file goes while a table of another file names it (a script loaded and unloaded the
// mask's file) and another file is read into the freed memory: the table built before goes on with a copy
// of the mask (its weights kept, those of a new skeleton made from the copy), and the table's record
// forgets it.
TEST_F(AnimTableTest, AMaskWhoseFileGoesLeavesTheTablesBuiltAndTheirRecordsSound) {
    // The mask gets a file id of its own, so that flushing the file removes the mask and leaves
    // the table's record in place.
    const std::string masks =
        R"(<descriptors><characterblendmask name="upper"><mask bone="spine" value="0.5"/>
        </characterblendmask></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(masks.data(), int(masks.size()), int(Key("masks.ddf"))), 1);
    // Add's Fixup joins the row to the mask read just before from the other file.
    ASSERT_EQ(Add(R"(<animtable name="masked"><set move="idle" anim="a" mask="upper"/></animtable>)"), 1);
    AnimTable* table = AnimTableMgr::GetAnimTable(int(Key("masked")));
    ASSERT_NE(table, nullptr);
    // Taken before the flush to show that the mask was bound, and to build weights that the later
    // checks compare against.
    AnimTable::AnimData data{};
    table->GetAnimData(&data, 1, 0, 0);
    ASSERT_NE(data.mpMask, nullptr);
    std::vector<BoneW> bones(1);
    bones[0].type = 32;
    LoadedBones skel(AnimW_BoneArray(bones));
    const float* w = AnimTableMgr::GetMask(data.mpMask, skel.get());
    ASSERT_NE(w, nullptr);

    DescMgr::FlushFile(int(Key("masks.ddf")));
    const std::string other = R"(<descriptors><characterblendmask name="lower"><mask bone="spine" value="1"/>
        </characterblendmask></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(other.data(), int(other.size()), int(Key("other.ddf"))), 1);
    // The record's reference now reads as null, so a caller going through the record must check
    // it; the built table still answers with its own mask.
    EXPECT_EQ(Table("masked")->rows[0].mask.get(), nullptr);
    AnimTable::AnimData after{};
    table->GetAnimData(&after, 1, 0, 0);
    ASSERT_NE(after.mpMask, nullptr);
    EXPECT_STREQ(after.mpMask->name, "upper");
    // The same array comes back for the same skeleton, so weights handed out before the flush
    // remain in use.
    EXPECT_EQ(AnimTableMgr::GetMask(after.mpMask, skel.get()), w);
    EXPECT_EQ(w[0], 0.5f);
    // A second skeleton with another layout has no weights yet, so its 0.5 for the spine, now bone
    // 1, has to be worked out from the table's copy of the mask.
    std::vector<BoneW> two(2);
    two[0].type = 30;
    two[1].type = 32;
    two[1].parent = 0;
    LoadedBones skel2(AnimW_BoneArray(two));
    const float* w2 = AnimTableMgr::GetMask(after.mpMask, skel2.get());
    ASSERT_NE(w2, nullptr);
    EXPECT_EQ(w2[1], 0.5f);
    AnimTableMgr::ReleaseAnimTable(int(Key("masked")));
}

TEST_F(AnimTableTest, TheSampleFiguresTableAnswersItsMoves) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/universe.ddf");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The counts here and below follow the sample script: five records in it and twelve entries in
    // the figure's upper-body mask. Adding to the script means changing them.
    ASSERT_EQ(DescMgr::AddXML(text.data(), int(text.size()), int(Key("universe.ddf"))), 5);
    DescMgr::Fixup();
    AnimTable* table = AnimTableMgr::GetAnimTable(int(Key("figure")));
    ASSERT_NE(table, nullptr);
    const struct {
        int move;
        const char* anim;
    } cases[] = {{1, "figure_idle"},   {5, "figure_walk"},  {9, "figure_run"},      {16, "figure_jump"},
                 {23, "figure_fall"},  {26, "figure_land"}, {3, "figure_turnleft"}, {39, "figure_hit"},
                 {37, "figure_death"}, {70, "figure_idle"}};
    // Checks one move after another with the default mood; move 70 gets the same idle animation as
    // move 1.
    for (const auto& c : cases) {
        AnimTable::AnimData d{};
        table->GetAnimData(&d, c.move, 0, 0);
        EXPECT_EQ(d.mAnim, Key(c.anim)) << c.move;
    }
    AnimTable::AnimData hit{};
    table->GetAnimData(&hit, 39, 0, 0);
    ASSERT_NE(hit.mpMask, nullptr);
    EXPECT_STREQ(hit.mpMask->name, "figure_upper");
    EXPECT_EQ(hit.mpMask->numEntries, 12u);
    // At the wheel, standing, running, turning, jumping and falling all stay seated.
    AnimTable* seated = AnimTableMgr::GetAnimTable(int(Key("figure_seated")));
    ASSERT_NE(seated, nullptr);
    // Six different moves have to give one and the same animation, so a change of move does not
    // lift the figure from its seat.
    for (int move : {1, 5, 9, 3, 16, 23}) {
        AnimTable::AnimData d{};
        seated->GetAnimData(&d, move, 0, 0);
        EXPECT_EQ(d.mAnim, Key("figure_sit")) << move;
    }
}

TEST_F(AnimTableTest, DataWhoseStoredHashMatchesAnotherLayoutGetsTablesOfItsOwnSize) {
    // Both skeletons and both animations are given this one hash though their sizes differ, so a
    // lookup that trusted the hash alone would hand out the wrong table.
    constexpr uint32_t kHash = 0xABCD1234u;
    std::vector<BoneW> bones(10), few(2);
    for (size_t i = 0; i < bones.size(); ++i) {
        bones[i].type = uint16_t(30 + i);
        if (i) bones[i].parent = 0;
    }
    // The small skeleton has types 38 and 39, which are bones 8 and 9 of the large one.
    few[0].type = 38;
    few[1] = bones[9];
    LoadedBones skel(AnimW_BoneArray(bones, {}, 0, 0, kHash)), small(AnimW_BoneArray(few, {}, 0, 0, kHash));
    SkelAnimW a10, a2;
    for (size_t i = 0; i < bones.size(); ++i)
        a10.slots.push_back({-1, -1, -1, bones[i].type});
    // The two slots are in reverse order of type, so a table made for the ten-slot animation
    // cannot pass for this one by chance.
    a2.slots = {{-1, -1, -1, 39}, {-1, -1, -1, 38}};
    a10.hashOverride = a2.hashOverride = kHash;
    LoadedAnim anim10(a10, {}), anim2(a2, {});
    const s16* t10 = AnimTableMgr::GetTranslationTable(skel.get(), anim10.get());
    const s16* t2 = AnimTableMgr::GetTranslationTable(skel.get(), anim2.get());
    ASSERT_NE(t10, nullptr);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t10[9], 9);
    // A slot number of 2 or more would read past the animation's two slots, which is what sharing
    // the ten-slot table would cause: its bone 9 maps to slot 9.
    for (int i = 0; i < 10; ++i)
        EXPECT_LT(t2[i], 2) << i;
    EXPECT_EQ(t2[9], 0);
    EXPECT_EQ(t2[8], 1);
    // A leaf moving between the two animations takes the other table.
    AnimTreeSkelAnim leaf(nullptr, nullptr);
    // The leaf's slot table depends on both its skeleton and its animation, so it has to be looked
    // up again when either changes; the checks below change first the animation, then the
    // skeleton.
    leaf.SetDestBones(skel.get(), nullptr, 0, nullptr);
    leaf.SetAnim(anim10.get());
    EXPECT_EQ(leaf.mpSlotOfBone, t10);
    leaf.SetAnim(anim2.get());
    EXPECT_EQ(leaf.mpSlotOfBone, t2);
    leaf.SetDestBones(small.get(), nullptr, 0, nullptr);
    EXPECT_EQ(leaf.mpSlotOfBone, AnimTableMgr::GetTranslationTable(small.get(), anim2.get()));
    // The second argument may be a skeleton as well: the result then maps the small skeleton's
    // bones to bones of the large one.
    const s16* back = AnimTableMgr::GetTranslationTable(small.get(), skel.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back[0], 8);
    EXPECT_EQ(back[1], 9);
    const s16* types = AnimTableMgr::GetTypesToBoneTranslationTable(small.get());
    const s16* typesBig = AnimTableMgr::GetTypesToBoneTranslationTable(skel.get());
    // Type 30 is bone 0 of the large skeleton and absent from the small one, so the type tables
    // must be separate too.
    EXPECT_EQ(types[30], -1);
    EXPECT_EQ(typesBig[30], 0);

    // Mask weights: one per bone of the skeleton asking.
    ASSERT_EQ(Add(kFigureTable), 2);
    const auto* mask = static_cast<const CharacterBlendMaskDesc*>(
        DescMgr::FindID(int(Key("upper")), int(Key("characterblendmask"))));
    ASSERT_NE(mask, nullptr);
    const float* w2 = AnimTableMgr::GetMask(mask, small.get());
    const float* w10 = AnimTableMgr::GetMask(mask, skel.get());
    ASSERT_NE(w10, nullptr);
    // One array for both would leave ten bones reading weights made for two.
    EXPECT_NE(w10, w2);
}

TEST_F(AnimTableTest, SpeedsAndBlendRatesThatAreNotNumbersAreTakenAsNone) {
    ASSERT_EQ(Add(R"(<animtable name="wild">
                       <set move="walkfwd" anim="a" velocity="nan"/>
                       <set move="runfwd" anim="b" velocity="inf" blendtime="1e-44"/>
                     </animtable>)"),
              1);
    // The capture starts after the text is added, so the report it finds comes from building the
    // table, not from parsing.
    ReportCapture capture;
    AnimTable* table = AnimTableMgr::GetAnimTable(int(Key("wild")));
    ASSERT_NE(table, nullptr);
    EXPECT_NE(gReports.find("taken as 0"), std::string::npos) << gReports;
    for (const char* name : {"walkfwd", "runfwd"}) {
        // Finds the move's number by walking the table of move names, so the test does not depend
        // on the numbering.
        int move = 0;
        while (move < kAnimTableNumMoves && std::string(AnimTable::mazMoves[move]) != name)
            ++move;
        AnimTable::AnimData d{};
        table->GetAnimData(&d, move, 0, 0);
        ASSERT_NE(d.mAnim, 0u) << move;
        EXPECT_EQ(d.mfVelocity, 0.0f) << move;
        // A blend time of 1e-44 is above 0, but 30 divided by it is too large for a float and
        // becomes infinite, so the rate is taken as 0. The row for walkfwd has no blend time and
        // gets 0 anyway.
        EXPECT_EQ(d.mfBlendRate, 0.0f) << move;
    }
    AnimTableMgr::ReleaseAnimTable(int(Key("wild")));
}

// A mission whose characters meet many animation layouts and blend masks gets a table and weights for
// every one: the seventieth layout's slots are found as the first's, the twentieth mask weighs its bone.
TEST_F(AnimTableTest, EveryLayoutAndMaskGetsItsTableHoweverManyCome) {
    std::vector<BoneW> bones(2);
    bones[0].type = 30;
    bones[1].type = 40;
    bones[1].parent = 0;
    LoadedBones skel(AnimW_BoneArray(bones));
    // Holds the loaded animations by pointer until the test ends, so they keep their addresses as
    // the vector grows and no layout reuses the memory of an earlier one.
    std::vector<std::unique_ptr<LoadedAnim>> anims;
    for (uint16_t i = 0; i < 70; ++i) {
        SkelAnimW a;
        // The first slot's type runs from 100 to 169, making 70 different layouts. The skeleton
        // has none of those types, so its bone 0 stays at -1 while bone 1, type 40, finds slot 1.
        a.slots = {{-1, -1, -1, uint16_t(100 + i)}, {-1, -1, -1, 40}};
        anims.push_back(std::make_unique<LoadedAnim>(a, std::vector<AnimTrackWriter>{}));
        const s16* slots = AnimTableMgr::GetTranslationTable(skel.get(), anims.back()->get());
        ASSERT_NE(slots, nullptr) << "layout " << i;
        EXPECT_EQ(slots[0], -1);
        EXPECT_EQ(slots[1], 1);
    }
    std::string masks;
    // The weights run from 0.04 to 0.8, different for each mask and within 0 to 1, so clamping
    // leaves them alone and a mix-up between masks shows.
    for (int i = 0; i < 20; ++i)
        masks += "<characterblendmask name=\"m" + std::to_string(i) + "\"><mask bone=\"l hand\" value=\"" +
                 std::to_string(0.04f * float(i + 1)) + "\"/></characterblendmask>";
    ASSERT_EQ(Add(masks), 20);
    // The masks are looked up after all twenty are read; mask 19, for example, must weigh bone 1
    // at 0.04 × 20 = 0.8.
    for (int i = 0; i < 20; ++i) {
        const auto* mask = static_cast<const CharacterBlendMaskDesc*>(
            DescMgr::FindID(int(Key(("m" + std::to_string(i)).c_str())), int(Key("characterblendmask"))));
        ASSERT_NE(mask, nullptr);
        const float* w = AnimTableMgr::GetMask(mask, skel.get());
        ASSERT_NE(w, nullptr) << "mask " << i;
        EXPECT_FLOAT_EQ(w[1], 0.04f * float(i + 1));
    }
}
