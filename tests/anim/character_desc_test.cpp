// The character descriptors read from XML and from binary descriptor files.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "anim/anim_descs.h"
#include "anim/anim_table.h"
#include "anim/character_desc.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "tests/support/report_capture.h"
#include "tools/lib/desc_writer.h"

namespace character_desc_test {

namespace {

// Descriptors, files and types are all looked up by this key, never by the text.
u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

// Gives a test its own descriptor manager. The types are registered after Create and before any
// text is read, and Destroy drops the records, so pointers from Find end with the test.
class CharacterDescTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DescMgr::Create(0x80000);
        CharacterDesc_Register();
        AnimTableDesc_Register();
    }
    void TearDown() override { DescMgr::Destroy(); }
    // Wraps the text in the root element and runs the fix-up, which turns the keys in references
    // into pointers. Returns the number of descriptors read. The texts all go in under the one
    // file key chars.ddf.
    static int Add(const std::string& text) {
        const std::string doc = "<descriptors>" + text + "</descriptors>";
        const int n = DescMgr::AddXML(doc.data(), int(doc.size()), int(Key("chars.ddf")));
        DescMgr::Fixup();
        return n;
    }
    // The type key is part of the search, so a table or mask of the same name is not returned as a
    // character.
    static const CharacterDesc* Find(const char* name) {
        return static_cast<const CharacterDesc*>(DescMgr::FindID(int(Key(name)), int(Key("character"))));
    }
};

} // namespace

TEST_F(CharacterDescTest, XmlGivesLodKeysDefaultsSkinsDamageAndTable) {
    std::string skins;
    // 30 rows are more than the record holds. Row i has group i % 6, so the last one kept, row 26,
    // has group 2.
    for (int i = 0; i < 30; ++i)
        skins += "<skin name=\"tex" + std::to_string(i) + "\" group=\"" + std::to_string(i % 6) + "\"/>";
    ASSERT_EQ(Add(R"(
<character name="Hero" mesh="hero" limbs="herolimbs" skeleton="heroskel" uselod="yes"
           shadowmapskeleton="heroshadow" shadowmaplimbs="heroshadowlimbs" collision="herocaps"
           defaultanimtable="0xyz" disablecull="on">
  <skeleton offset="0.25"/>
  <damage character="hurt"/><damage character="gone"/><damage character="hero"/>
  <ragdoll name="herodoll"/>
  <other><skin name="hidden"/></other>
  )" + skins + R"(
</character>
<character name="hurt" skeleton="" defaultanimtable="walker"/>
<character name="a_name_of_forty_characters_is_too_long_x" mesh="m"/>
)"),
              3);
    const CharacterDesc* hero = Find("hero");
    ASSERT_NE(hero, nullptr);
    // The XML says "Hero", but the record holds the name in lower case.
    EXPECT_STREQ(hero->name, "hero");
    for (int l = 0; l < 4; ++l) {
        const std::string suffix = "_lod" + std::to_string(l);
        EXPECT_EQ(hero->meshKeys[l], Key(("hero" + suffix).c_str())) << l;
        EXPECT_EQ(hero->limbsKeys[l], Key(("herolimbs" + suffix).c_str())) << l;
        EXPECT_EQ(hero->skeletonKeys[l], Key(("heroskel" + suffix).c_str())) << l;
    }
    // The shadow map and collision keys are those of the plain names, without a "_lod" suffix.
    EXPECT_EQ(hero->shadowMapSkeletonKey, Key("heroshadow"));
    EXPECT_EQ(hero->shadowMapLimbsKey, Key("heroshadowlimbs"));
    EXPECT_EQ(hero->collision, Key("herocaps"));
    // A table name that begins with 0 selects the built-in default key, whatever follows the 0.
    EXPECT_EQ(hero->defaultAnimTable, kCharacterDefaultAnimTable);
    EXPECT_EQ(hero->disableCull, 1);
    EXPECT_EQ(hero->skeletonOffset, 0.25f);
    EXPECT_EQ(hero->ragdoll, Key("herodoll"));
    EXPECT_EQ(hero->reserved, 1.0f);
    // 27 skins at most, in order; a skin row inside another row is not one.
    ASSERT_EQ(hero->numSkins, kCharacterMaxSkins);
    EXPECT_EQ(hero->skinTex[0], Key("tex0"));
    EXPECT_EQ(hero->skinTex[26], Key("tex26"));
    EXPECT_EQ(hero->skinGroup[26], 2);
    // Two damage characters kept; the one that names nothing becomes null.
    ASSERT_EQ(hero->numDamage, 2);
    EXPECT_EQ(hero->damage[0].get(), Find("hurt"));
    EXPECT_EQ(hero->damage[1].get(), nullptr);

    // Without "uselod" only level 0; no mesh or limbs gives 0, the skeleton key is still formed.
    const CharacterDesc* hurt = Find("hurt");
    ASSERT_NE(hurt, nullptr);
    EXPECT_EQ(hurt->meshKeys[0], 0u);
    EXPECT_EQ(hurt->limbsKeys[0], 0u);
    // The empty skeleton name still gets its suffix, so the key is that of "_lod0" and not 0. Code
    // that tests this key for 0 would not notice the empty name.
    EXPECT_EQ(hurt->skeletonKeys[0], Key("_lod0"));
    for (int l = 1; l < 4; ++l)
        EXPECT_TRUE(!hurt->meshKeys[l] && !hurt->limbsKeys[l] && !hurt->skeletonKeys[l]) << l;
    EXPECT_EQ(hurt->defaultAnimTable, Key("walker"));
    EXPECT_EQ(hurt->shadowMapSkeletonKey, 0u);
    // A long name is cut to 31 characters; the key is that of the full name.
    const CharacterDesc* cut = Find("a_name_of_forty_characters_is_too_long_x");
    ASSERT_NE(cut, nullptr);
    // 31 characters and the terminating zero make 32 bytes. Find above succeeded with the full 40
    // characters, so two long names with the same beginning remain two descriptors.
    EXPECT_EQ(std::strlen(cut->name), 31u);
}

TEST_F(CharacterDescTest, DefaultAnimTableFromItsFirstCharacter) {
    // A leading 0 gives the default key, another name its own key, and no attribute gives 0.
    const struct {
        const char* attr;
        u32 key;
    } cases[] = {{"defaultanimtable=\"0\"", kCharacterDefaultAnimTable},
                 {"defaultanimtable=\"0other\"", kCharacterDefaultAnimTable},
                 {"defaultanimtable=\"other\"", Key("other")},
                 {"", 0}};
    int i = 0;
    for (const auto& c : cases) {
        // A new name for each case keeps Find from returning the record of the case before.
        const std::string name = "c" + std::to_string(i++);
        ASSERT_EQ(Add("<character name=\"" + name + "\" " + c.attr + "/>"), 1);
        EXPECT_EQ(Find(name.c_str())->defaultAnimTable, c.key) << c.attr;
    }
}

TEST_F(CharacterDescTest, BinaryRecordIsTurnedToHostOrder) {
    CharacterDesc d{};
    std::strcpy(d.name, "bin");
    CharacterDesc_Init(&d, "m", "", "s", "", "", 0);
    CharacterDesc_AddSkin(&d, int(Key("skin")), 3, int(Key("bb")));
    d.skeletonOffset = 0.5f;
    d.numDamage = 1;
    // Before the fix-up a reference holds the key of what it names. The record names itself here,
    // so the fix-up must resolve a reference within the same file.
    d.damage[0].setRaw(Key("bin"));
    DescBinaryWriter w;
    // The record is written word by word from the struct in memory, so the struct's layout is the
    // file's layout. The counts, floats and keys read back below show that the loader turned the
    // words again.
    w.AddWords(Key("bin"), Key("character"), &d, sizeof d, 32);
    const std::vector<uint8_t> image = w.Take();
    ASSERT_EQ(
        DescMgr::LoadFile(reinterpret_cast<const char*>(image.data()), int(image.size()), int(Key("b"))), 1);
    DescMgr::Fixup();
    const CharacterDesc* r = Find("bin");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->meshKeys[0], Key("m_lod0"));
    EXPECT_EQ(r->skeletonKeys[0], Key("s_lod0"));
    EXPECT_EQ(r->numSkins, 1);
    EXPECT_EQ(r->skinGroup[0], 3);
    EXPECT_EQ(r->skinBillboard[0], Key("bb"));
    EXPECT_EQ(r->skeletonOffset, 0.5f);
    EXPECT_EQ(r->reserved, 1.0f);
    EXPECT_EQ(r->damage[0].get(), r);

    // Counts past the record's arrays are cut to them.
    CharacterDesc bad = d;
    std::strcpy(bad.name, "badcounts");
    bad.numSkins = 1000;
    bad.numDamage = -5;
    DescBinaryWriter b;
    b.AddWords(Key("badcounts"), Key("character"), &bad, sizeof bad, 32);
    const std::vector<uint8_t> badImage = b.Take();
    ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(badImage.data()), int(badImage.size()),
                                int(Key("c"))),
              1);
    const CharacterDesc* cut = Find("badcounts");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->numSkins, kCharacterMaxSkins);
    EXPECT_EQ(cut->numDamage, 0);
}

TEST_F(CharacterDescTest, PaletteSectionsAndCollisionCapsules) {
    // Started at -1 to show that a failed lookup writes zeros to both outputs.
    int first = -1, num = -1;
    EXPECT_EQ(GetPaletteSection(Key("shirt"), first, num), 0) << "no palette descriptor";
    EXPECT_EQ(first, 0);
    EXPECT_EQ(num, 0);
    ASSERT_EQ(Add(R"(
<characterpalette name="defaultpalettesection">
  <palsection name="shirt" first="16" num="32"/>
  <palsection name="hat" first="4"/>
</characterpalette>
<charactercollision name="caps">
  <capsule bone="head" radius="0.2" length="0.1" offset="0.05"/>
  <capsule bone="pelvis" zone="leg" radius="0.3"/>
</charactercollision>
)"),
              2);
    EXPECT_EQ(GetPaletteSection(Key("shirt"), first, num), 1);
    EXPECT_EQ(first, 16);
    EXPECT_EQ(num, 32);
    EXPECT_EQ(GetPaletteSection(Key("hat"), first, num), 1);
    EXPECT_EQ(num, 256) << "default count";
    // The lookup before left 256 in num, so a sum of 0 shows that the failure cleared the old
    // result.
    EXPECT_EQ(GetPaletteSection(Key("shoes"), first, num), 0);
    EXPECT_EQ(first + num, 0);
    const auto* caps = static_cast<const CharacterCollisionDesc*>(
        DescMgr::FindID(int(Key("caps")), int(Key("charactercollision"))));
    ASSERT_NE(caps, nullptr);
    ASSERT_EQ(caps->numCapsules, 2u);
    // Bone and zone names become numbers on reading: "head" is bone type 1 and "leg" is zone 3.
    EXPECT_EQ(caps->capsules[0].boneType, 1);
    EXPECT_EQ(caps->capsules[0].zone, 0) << "absent zone is none";
    EXPECT_EQ(caps->capsules[1].zone, 3);
    EXPECT_EQ(caps->capsules[0].offset, 0.05f);
}

TEST_F(CharacterDescTest, FilesAddedAfterTheBootFixupAreFixedUpAndEarlierOnesKeepTheirPointers) {
    ASSERT_EQ(Add(R"(<character name="hurt" skeleton="s"/>
                     <character name="hero" skeleton="s"><damage character="hurt"/></character>
                     <characterblendmask name="upper"><mask bone="head" value="1"/></characterblendmask>
                     <animtable name="boot"><set move="idle" anim="a" mask="upper"/></animtable>)"),
              4); // the boot's fix-up
    const auto mask = [](const char* name) {
        return static_cast<const CharacterBlendMaskDesc*>(
            DescMgr::FindID(int(Key(name)), int(Key("characterblendmask"))));
    };
    const auto table = [](const char* name) {
        return static_cast<const AnimTableDesc*>(DescMgr::FindID(int(Key(name)), int(Key("animtable"))));
    };
    // A mission's file, in XML.
    const std::string late = R"(<descriptors>
        <character name="late" skeleton="s"><damage character="hurt"/></character>
        <characterblendmask name="latemask"><mask bone="head" value="1"/></characterblendmask>
        <animtable name="latetable"><set move="idle" anim="a" mask="latemask"/></animtable>
        </descriptors>)";
    // Fixup is not called after this load or the binary one below. Once the boot's fix-up has run,
    // loading a file must resolve its references by itself.
    ASSERT_EQ(DescMgr::AddXML(late.data(), int(late.size()), int(Key("mission.ddf"))), 3);
    ASSERT_NE(Find("late"), nullptr);
    // The reference reaches back into a file loaded earlier, while the mask below comes from the
    // same file as its table.
    EXPECT_EQ(Find("late")->damage[0].get(), Find("hurt"));
    ASSERT_NE(table("latetable"), nullptr);
    EXPECT_EQ(table("latetable")->rows[0].mask.get(), mask("latemask"));
    // And a binary one.
    CharacterDesc d{};
    std::strcpy(d.name, "binlate");
    CharacterDesc_Init(&d, "m", "", "s", "", "", 0);
    d.numDamage = 1;
    d.damage[0].setRaw(Key("hero"));
    DescBinaryWriter w;
    w.AddWords(Key("binlate"), Key("character"), &d, sizeof d, 32);
    const std::vector<uint8_t> image = w.Take();
    ASSERT_EQ(
        DescMgr::LoadFile(reinterpret_cast<const char*>(image.data()), int(image.size()), int(Key("b"))), 1);
    ASSERT_NE(Find("binlate"), nullptr);
    EXPECT_EQ(Find("binlate")->damage[0].get(), Find("hero"));
    // The records fixed up before keep their pointers, however often the fix-up runs.
    DescMgr::Fixup();
    EXPECT_EQ(Find("hero")->damage[0].get(), Find("hurt"));
    EXPECT_EQ(Find("late")->damage[0].get(), Find("hurt"));
    EXPECT_EQ(table("boot")->rows[0].mask.get(), mask("upper"));
    EXPECT_EQ(table("latetable")->rows[0].mask.get(), mask("latemask"));
}

// A character's damaged look and a table's blend mask lie in another file that goes (a script unloads
// it) while the records naming them stay: they forget them, never to point into the freed memory (read
// again by the next file); those in files that stay keep theirs.
TEST_F(CharacterDescTest, RecordsForgetTheDamageCharactersAndMasksOfAFileThatGoes) {
    const std::string other = R"(<descriptors>
        <character name="burnt" skeleton="s"/>
        <characterblendmask name="torso"><mask bone="head" value="1"/></characterblendmask>
        </descriptors>)";
    // This file goes in first, so that the fix-up inside Add finds "burnt" and "torso".
    ASSERT_EQ(DescMgr::AddXML(other.data(), int(other.size()), int(Key("other.ddf"))), 2);
    ASSERT_EQ(Add(R"(<character name="hurt" skeleton="s"/>
                     <characterblendmask name="upper"><mask bone="head" value="1"/></characterblendmask>
                     <character name="hero" skeleton="s"><damage character="burnt"/><damage character="hurt"/></character>
                     <animtable name="boot"><set move="idle" anim="a" mask="torso"/><set move="walkfwd" anim="b" mask="upper"/></animtable>)"),
              4);
    const auto table = [] {
        return static_cast<const AnimTableDesc*>(DescMgr::FindID(int(Key("boot")), int(Key("animtable"))));
    };
    ASSERT_EQ(Find("hero")->damage[0].get(), Find("burnt"));
    ASSERT_NE(table()->rows[0].mask.get(), nullptr);

    DescMgr::FlushFile(int(Key("other.ddf")));
    // The same text under another file key can take up the freed memory. A pointer that had been
    // kept could then look right by chance, so the test asks for null.
    ASSERT_EQ(DescMgr::AddXML(other.data(), int(other.size()), int(Key("again.ddf"))), 2);
    EXPECT_EQ(Find("hero")->damage[0].get(), nullptr);
    // The forgotten entry stays as a null in slot 0; the entries after it do not move up.
    EXPECT_EQ(Find("hero")->damage[1].get(), Find("hurt"));
    EXPECT_EQ(table()->rows[0].mask.get(), nullptr);
    EXPECT_NE(table()->rows[1].mask.get(), nullptr);
}

TEST_F(CharacterDescTest, ASkeletonOffsetThatIsNotANumberIsReportedAndZero) {
    // The offset is tried by both ways in: "nan" as XML text here and infinity in a binary record
    // below. Both must end as 0.
    ReportCapture capture;
    ASSERT_EQ(Add(R"(<character name="floaty" skeleton="s"><skeleton offset="nan"/></character>)"), 1);
    ASSERT_NE(Find("floaty"), nullptr);
    EXPECT_EQ(Find("floaty")->skeletonOffset, 0.0f);
    EXPECT_NE(gReports.find("floaty"), std::string::npos) << gReports;
    CharacterDesc d{};
    std::strcpy(d.name, "binfloaty");
    CharacterDesc_Init(&d, "m", "", "s", "", "", 0);
    d.skeletonOffset = std::numeric_limits<float>::infinity();
    DescBinaryWriter w;
    w.AddWords(Key("binfloaty"), Key("character"), &d, sizeof d, 32);
    const std::vector<uint8_t> image = w.Take();
    ASSERT_EQ(
        DescMgr::LoadFile(reinterpret_cast<const char*>(image.data()), int(image.size()), int(Key("b"))), 1);
    ASSERT_NE(Find("binfloaty"), nullptr);
    EXPECT_EQ(Find("binfloaty")->skeletonOffset, 0.0f);
}

} // namespace character_desc_test
