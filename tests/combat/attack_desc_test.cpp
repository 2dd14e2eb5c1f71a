// The attack descriptor types as loaded from binary files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "combat/attack_definition.h"
#include "combat/attack_desc.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "tests/support/report_capture.h"
#include "tools/lib/be_writer.h"
#include "tools/lib/desc_writer.h"

namespace {

// A button mapping whose count lies outside its five rows is cut by the loader like any other count
// past its array, reported with the type and the record.
TEST(AttackDescriptors, AButtonMappingCountPastItsRowsIsRefusedWithAReport) {
    DescMgr::Create(0x10000);
    AttackDefinitionDesc_Register();
    const u32 type = Cinder::Crc32("attackbuttonmapping").Value(), file = Cinder::Crc32("attacks.ddf").Value();
    for (s32 count : {6, -1, 1000000}) {
        SCOPED_TRACE(count);
        const u32 key = Cinder::Crc32("mapping").Value() + u32(count);
        BeWriter image;
        image.U32(u32(count));
        for (int i = 0; i < 15; ++i)
            image.U32(0);
        DescBinaryWriter w;
        const std::vector<uint8_t> bytes = image.Take();
        w.AddImage(key, type, bytes.data(), u32(bytes.size()));
        const std::vector<uint8_t> out = w.Take();
        ReportCapture capture;
        ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(out.data()), int(out.size()), int(file)), 1);
        const void* record = DescMgr::FindID(int(key), int(type));
        ASSERT_NE(record, nullptr);
        s32 loaded;
        std::memcpy(&loaded, record, 4);
        EXPECT_EQ(loaded, count < 0 ? 0 : 5);
        char label[80];
        std::snprintf(label, sizeof label, "file %08x: the \"attackbuttonmapping\" %08x counts %d", file, key, count);
        EXPECT_NE(gReports.find(label), std::string::npos) << gReports;
    }
    DescMgr::Destroy();
}

} // namespace

namespace {

const AttackDefinition::AttackDefinitionDesc* LoadAttack(const char* xml, const char* name) {
    const std::string doc = std::string("<descriptors>") + xml + "</descriptors>";
    DescMgr::AddXML(doc.data(), int(doc.size()), int(Cinder::Crc32("attacks.ddf").Value()));
    return static_cast<const AttackDefinition::AttackDefinitionDesc*>(
        DescMgr::FindID(int(Cinder::Crc32(name).Value()), int(AttackDefinition::kDescType)));
}

class AttackDescXml : public ::testing::Test {
  protected:
    void SetUp() override {
        DescMgr::Create(0x10000);
        AttackDefinitionDesc_Register();
    }
    void TearDown() override { DescMgr::Destroy(); }
};

// A record that names only its in animation takes every other field's default.
TEST_F(AttackDescXml, AnAttackWithOnlyAnInAnimationTakesTheDefaults) {
    const auto* d = LoadAttack(R"(<attackdefinition name="jab"><attackinfo inanim="jab_in"/></attackdefinition>)", "jab");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->inanim, Cinder::Crc32("jab_in").Value());
    EXPECT_FLOAT_EQ(d->blendtime, 0.034f);
    EXPECT_FLOAT_EQ(d->dmgmultiplier, 1.0f);
    EXPECT_FLOAT_EQ(d->attackRange, 3.0f);
    EXPECT_FLOAT_EQ(d->travelAnimSpeed, 1.0f);
    EXPECT_FLOAT_EQ(d->travelSpeed, 1.0f);
    EXPECT_EQ(d->hitDir, 0xFEFB62F6u);
    EXPECT_EQ(d->flags, 0u);
    EXPECT_EQ(d->attackanim | d->travelanim | d->outanim | d->buttonid | d->type, 0u);
    EXPECT_EQ(d->mindist + d->maxdist + d->attackdist + d->energycost, 0.0f);
    EXPECT_EQ(d->attributes.count, 0u);
}

// Flags by name (bars, commas), the turn speed in degrees, and the attributes with their count.
TEST_F(AttackDescXml, FlagsTurnSpeedAndAttributesAreReadAsTheirKinds) {
    const auto* d = LoadAttack(R"(<attackdefinition name="spin">
        <attackinfo flags="air|autoaim,counter" turnspeed="90"/>
        <attackattribute name="freeze" factor="2"/><attackattribute name="unblockable" factor="1"/>
      </attackdefinition>)",
                               "spin");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->flags, 0x106u);
    EXPECT_NEAR(d->turnspeed, 1.5708f, 1e-4f);
    ASSERT_EQ(d->attributes.count, 2u);
    EXPECT_EQ(u32(d->attributes.entries[1].key), Cinder::Crc32("unblockable").Value());
    EXPECT_FLOAT_EQ(d->attributes.entries[0].factor, 2.0f);
}

// The trigger buttons of a mapping row: btn_b when left out; names in any case, printed lowest first.
TEST_F(AttackDescXml, TriggerButtonsDefaultToBAndParseAndPrintByName) {
    const std::string doc = R"(<descriptors><attackbuttonmapping name="attackbuttonmapping">
        <buttonMap buttonID="first"/>
        <buttonMap buttonID="second" useshift="1" triggerbuttons="BTN_Z BTN_A"/>
      </attackbuttonmapping>
      <attackdefinition name="kick"><attackinfo buttonid="second"/></attackdefinition></descriptors>)";
    DescMgr::AddXML(doc.data(), int(doc.size()), 1);
    const auto* map = static_cast<const AttackButtonMappingDesc*>(
        DescMgr::FindID(int(AttackDefinition::kButtonMappingType), DescMgr::kAnyType));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->count, 2);
    EXPECT_EQ(map->rows[0].triggerbuttons, 0x200000u);
    EXPECT_EQ(map->rows[1].triggerbuttons, 0x180000u);
    char text[64];
    AttackDefinitionBitField::ParseBitFieldToStr(0x180000, text, sizeof text);
    EXPECT_STREQ(text, "btn_a|btn_z");
    // changeDescriptor takes the row of the attack's button id: the second.
    AttackDefinition a;
    a.changeDescriptor(int(Cinder::Crc32("kick").Value()));
    EXPECT_EQ(a.mnTriggerButtons, 0x180000u);
    EXPECT_EQ(a.mbUseShift, 1);
    // An id that names no attack binds nothing and takes no mapping.
    a.changeDescriptor(int(Cinder::Crc32("nothing").Value()));
    EXPECT_EQ(a.mpDesc, nullptr);
    EXPECT_EQ(a.mnTriggerButtons, 0u);
    // A mission's record of another type under the mapping's name displaces it: an attack bound then takes
    // no mapping, never the other record's bytes.
    // (a record whose bytes would read as a mapping of the attack's button)
    static const DescriptorEntry kRows[] = {
        Desc::Group("row"),
        Desc::Int(DESC_INT, "count", 0, 0),
        Desc::Int(DESC_KEY, "button", 4, 0),
        Desc::Int(DESC_INT, "shift", 8, 0),
        Desc::Int(DESC_INT, "trigger", 12, 0),
    };
    ASSERT_EQ(DescMgr::RegisterType(int(Cinder::Crc32("lookalike").Value()), "lookalike", nullptr, nullptr,
                                    64, kRows, int(std::size(kRows)), nullptr),
              1);
    const std::string other = R"(<descriptors><lookalike name="attackbuttonmapping">
        <row count="1" button="second" shift="1" trigger="7"/></lookalike></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(other.data(), int(other.size()), 2), 1);
    a.changeDescriptor(int(Cinder::Crc32("kick").Value()));
    ASSERT_NE(a.mpDesc, nullptr);
    EXPECT_EQ(a.mnTriggerButtons, 0u);
    EXPECT_EQ(a.mbUseShift, 0);
}

// "unblockable" counts only among the attributes in use and only with a factor above 0.
TEST(AttackDefinitions, AnUnblockableAttributeCountsOnlyInUseAndAboveZero) {
    struct Case {
        const char* what;
        u32 count;
        int slot;
        float factor;
        bool unblockable;
    } cases[] = {
        {"in use, factor 1", 3, 2, 1.0f, true},
        {"beyond the count", 3, 3, 1.0f, false},
        {"factor 0", 3, 0, 0.0f, false},
        {"a count past the table", 9, 4, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AttackDefinition::AttackDefinitionDesc d{};
        d.attributes.count = c.count;
        d.attributes.entries[c.slot] = {s32(Cinder::Crc32("unblockable").Value()), c.factor};
        AttackDefinition a;
        a.mpDesc = &d;
        EXPECT_EQ(a.isUnblockable(), c.unblockable);
    }
}

} // namespace
