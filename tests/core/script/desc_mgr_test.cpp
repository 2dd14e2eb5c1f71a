// Descriptor manager: defaults and XML conversions of every kind, groups (in order and by selector),
// duplicates, lookups, binary files written by the toolkit, flushing and the limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "tests/core/heap_test_support.h"
#include "tools/lib/desc_writer.h"

namespace {

// Element of the array group. Rows fill the slots in the order they come, and slotCount tells how
// many were taken.
struct Slot {
    f32 weight;
    s32 id;
};
// Element of the selected group. The value of the "which" attribute picks the element, so the
// order of the rows does not matter.
struct Axis {
    f32 gain;
    f32 dead;
    char tag[8];
};
// Target of kRows, with a field for each kind of conversion. With 4-byte numbers and 8-byte texts
// it has no padding, which lets a test compare whole records with memcmp; a new field must keep
// that.
struct TestRecord {
    f32 speed;
    s32 count;
    f32 angle;
    f32 cone;
    f32 halfCone;
    f32 pos[3];
    s32 enabled;
    u32 key;
    char label[8];
    f32 color[4];
    s32 mode;
    s32 bits;
    s32 parsed;
    u32 lods[3];
    Slot slots[2];
    s32 slotCount;
    Axis axes[3];
};

// The index of the matching name is what gets stored, so "SLOW" gives 1. The mixed case of "Slow"
// shows that the match ignores case.
const char* const kModes[] = {"off", "Slow", "fast"};
// The position of a name is its bit number: a is 1, b is 2, c is 4.
const char* const kBits[] = {"a", "b", "c"};
// The position of a name is the element index, so which="y" fills axes[1].
const char* const kAxes[] = {"x", "y", "z"};

// Ten times the length can't be mistaken for the default of -1 or for a plain length: "abc" gives
// 30.
int ParseLength(const char* text) {
    return int(std::strlen(text)) * 10;
}

// A group row opens a group, and the rows after it belong to it until the next group row. Offsets
// under "slot" and "axis" count from the start of one element, not from the record, so they use
// Slot and Axis.
const DescriptorEntry kRows[] = {
    Desc::Group("settings"),
    Desc::Float(DESC_FLOAT, "speed", offsetof(TestRecord, speed), 2.5f),
    Desc::Int(DESC_INT, "count", offsetof(TestRecord, count), 7),
    Desc::Float(DESC_ANGLE, "angle", offsetof(TestRecord, angle), 1.0f),
    Desc::Float(DESC_COS, "cone", offsetof(TestRecord, cone), 90.0f),
    Desc::Float(DESC_COS_HALF, "halfcone", offsetof(TestRecord, halfCone), 90.0f),
    Desc::Vector("pos", offsetof(TestRecord, pos), 1, 2, 3),
    Desc::Int(DESC_BOOL, "enabled", offsetof(TestRecord, enabled), 1),
    Desc::Int(DESC_KEY, "key", offsetof(TestRecord, key), 0x1234),
    Desc::Text("label", offsetof(TestRecord, label), 8),
    Desc::Color("color", offsetof(TestRecord, color), 0x80FF4000),
    Desc::Names(DESC_ENUM, "mode", offsetof(TestRecord, mode), kModes, 3, 2),
    Desc::Names(DESC_BITS, "bits", offsetof(TestRecord, bits), kBits, 3, 4),
    Desc::Parsed("parsed", offsetof(TestRecord, parsed), ParseLength, -1),
    Desc::LodKeys("lods", offsetof(TestRecord, lods), 3),
    Desc::Array("slot", offsetof(TestRecord, slots), 2, sizeof(Slot), offsetof(TestRecord, slotCount)),
    Desc::Float(DESC_FLOAT, "weight", offsetof(Slot, weight), 0.5f),
    Desc::Int(DESC_INT, "id", offsetof(Slot, id), -3),
    Desc::Selected("axis", offsetof(TestRecord, axes), sizeof(Axis), "which", kAxes, 3),
    Desc::Float(DESC_FLOAT, "gain", offsetof(Axis, gain), 1.0f),
    Desc::Float(DESC_FLOAT, "dead", offsetof(Axis, dead), 0.1f),
    Desc::Text("tag", offsetof(Axis, tag), 8),
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

// A type id is the hash of the element name. It has to be made from the same text that SetUp
// registers as the name.
const u32 kTestType = Cinder::Crc32("testdesc");
const u32 kOtherType = Cinder::Crc32("otherdesc");

// The smallest useful record, 4 bytes long. The size mismatch and limit tests count on that size.
struct OtherRecord {
    s32 value;
};
const DescriptorEntry kOtherRows[] = {
    Desc::Group("row"),
    Desc::Int(DESC_INT, "value", 0, 11),
};

// Hash that identifies names and files here. The manager takes it as a signed int, which is why
// callers cast the result.
u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

class DescMgrTest : public ::testing::Test {
  protected:
    // Each test gets a new manager with both types registered, so descriptors and extra types of
    // one test can't reach the next. The manager must exist before types can be registered.
    void SetUp() override {
        DescMgr::Create(0x8000);
        ASSERT_NE(DescMgr::mpMgr, nullptr);
        ASSERT_TRUE(DescMgr::RegisterType(int(kTestType), "testdesc", nullptr, nullptr, sizeof(TestRecord),
                                          kRows, kRowCount, nullptr));
        ASSERT_TRUE(DescMgr::RegisterType(int(kOtherType), "otherdesc", nullptr, nullptr, sizeof(OtherRecord),
                                          kOtherRows, 2, nullptr));
    }
    // Destroys whichever manager is current. A test that destroys the one from SetUp creates
    // another, which then ends here.
    void TearDown() override {
        DescMgr::Destroy();
        EXPECT_EQ(DescMgr::mpMgr, nullptr);
    }
    // Returns how many descriptors were stored, so refused ones show up as a smaller number. The
    // hashed file name marks the origin of the records, which FlushFile later goes by.
    static int Add(const std::string& text, const char* file = "test.ddf") {
        return DescMgr::AddXML(text.data(), int(text.size()), int(Key(file)));
    }
    // Callers often pass a temporary image and read the records after it is gone, so the tests
    // need records that do not point into the buffer.
    static int Load(const std::vector<uint8_t>& image, const char* file = "test.ddf") {
        return DescMgr::LoadFile(reinterpret_cast<const char*>(image.data()), int(image.size()),
                                 int(Key(file)));
    }
    // Null when the name is absent and also when a descriptor of another type holds it, so tests
    // use it to see a displacement.
    static const TestRecord* Find(const char* name) {
        return static_cast<const TestRecord*>(DescMgr::FindName(name, int(kTestType)));
    }
};

// The element has no rows at all, so every value checked must come from the defaults in kRows.
TEST_F(DescMgrTest, DefaultsOfEveryKind) {
    ASSERT_EQ(Add("<descriptors><testdesc name=\"plain\"/></descriptors>"), 1);
    const TestRecord* r = Find("plain");
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->speed, 2.5f);
    EXPECT_EQ(r->count, 7);
    EXPECT_FLOAT_EQ(r->angle, 1.0f); // given in radians
    // Defaults of the cosine kinds are given in degrees, unlike the angle. The cosine of 90
    // degrees is 0, and the half kind uses 45 degrees, giving 0.7071.
    EXPECT_NEAR(r->cone, 0.0f, 1e-6);
    EXPECT_NEAR(r->halfCone, 0.70710678f, 1e-6);
    EXPECT_EQ(r->pos[0], 1.0f);
    EXPECT_EQ(r->pos[2], 3.0f);
    EXPECT_EQ(r->enabled, 1);
    EXPECT_EQ(r->key, 0x1234u);
    EXPECT_STREQ(r->label, "");
    // 0xAARRGGBB
    EXPECT_FLOAT_EQ(r->color[0], 1.0f);
    // Green is 0x40, or 64. Alpha stands first in the packed default, 0x80 or 128, but is stored
    // last.
    EXPECT_FLOAT_EQ(r->color[1], 64 / 255.0f);
    EXPECT_FLOAT_EQ(r->color[2], 0.0f);
    EXPECT_FLOAT_EQ(r->color[3], 128 / 255.0f);
    EXPECT_EQ(r->mode, 2);
    EXPECT_EQ(r->bits, 4);
    EXPECT_EQ(r->parsed, -1);
    // Elements get their defaults even though no row fills them, while the count stays 0. Code
    // that reads past slotCount still sees defined values.
    for (const Slot& s : r->slots) {
        EXPECT_FLOAT_EQ(s.weight, 0.5f);
        EXPECT_EQ(s.id, -3);
    }
    EXPECT_EQ(r->slotCount, 0);
    for (const Axis& a : r->axes) {
        EXPECT_FLOAT_EQ(a.gain, 1.0f);
        EXPECT_FLOAT_EQ(a.dead, 0.1f);
    }
}

// The descriptor is written as "Values" and found as "values", so names match whatever their case.
TEST_F(DescMgrTest, XmlConversionsOfEveryKind) {
    DescXmlWriter w;
    w.Begin("testdesc", "Values");
    // An angle in XML is in degrees, though its default is in radians. The last attribute has no
    // row in kRows and must neither fail the descriptor nor change a field.
    w.Row("settings", {{"speed", "4.25"},
                       {"count", "-12"},
                       {"angle", "90"},
                       {"cone", "90"},
                       {"halfcone", "90"},
                       {"pos", "4 5 6"},
                       {"enabled", "no"},
                       {"key", "Hero"},
                       {"label", "LongerThanSeven"},
                       {"color", "255 128 0 300"},
                       {"mode", "SLOW"},
                       {"bits", "A|c"},
                       {"parsed", "abc"},
                       {"lods", "Tree"},
                       {"unknown", "5"}});
    ASSERT_EQ(Add(w.Finish()), 1);
    const TestRecord* r = Find("values");
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->speed, 4.25f);
    EXPECT_EQ(r->count, -12);
    EXPECT_NEAR(r->angle, 1.5707963f, 1e-6);
    EXPECT_NEAR(r->cone, 0.0f, 1e-6);
    EXPECT_NEAR(r->halfCone, 0.70710678f, 1e-6);
    EXPECT_EQ(r->pos[1], 5.0f);
    EXPECT_EQ(r->enabled, 0);
    EXPECT_EQ(r->key, Key("hero"));
    EXPECT_STREQ(r->label, "LongerT"); // cut to 7 characters, case kept
    EXPECT_FLOAT_EQ(r->color[0], 1.0f);
    // XML colors are four numbers from 0 to 255 in the order red, green, blue, alpha, each divided
    // by 255: 128 gives 0.502.
    EXPECT_NEAR(r->color[1], 0.502f, 1e-3);
    EXPECT_FLOAT_EQ(r->color[2], 0.0f);
    EXPECT_FLOAT_EQ(r->color[3], 1.0f); // 300 clamped
    EXPECT_EQ(r->mode, 1);
    // "A" is bit value 1 and "c" is 4, joined to 5. The default of 4 is replaced, not added to.
    EXPECT_EQ(r->bits, 5);
    EXPECT_EQ(r->parsed, 30);
    // One name fills the whole key array: the first key is the name itself, the others hash it
    // with "_lod1" and "_lod2" added.
    EXPECT_EQ(r->lods[0], Key("tree"));
    EXPECT_EQ(r->lods[1], Key("tree_lod1"));
    EXPECT_EQ(r->lods[2], Key("tree_lod2"));
}

// Tells three cases apart: a name that matches nothing keeps the default, text that is no number
// stores 0, and an absent attribute keeps the default.
TEST_F(DescMgrTest, AbsentAndUnmatchedValuesKeepDefaults) {
    DescXmlWriter w;
    w.Begin("testdesc", "partial");
    w.Row("settings", {{"mode", "sideways"}, {"speed", "abc"}});
    ASSERT_EQ(Add(w.Finish()), 1);
    const TestRecord* r = Find("partial");
    EXPECT_EQ(r->mode, 2);          // no such name: nothing stored
    EXPECT_FLOAT_EQ(r->speed, 0.f); // present but no number: the reader's zero
    EXPECT_EQ(r->count, 7);
}

// A row of the same element written again stores what it holds; a text it lacks keeps the earlier row's.
TEST_F(DescMgrTest, ARepeatedRowKeepsTheTextItLacks) {
    DescXmlWriter w;
    w.Begin("testdesc", "split");
    w.Row("settings", {{"label", "hello"}, {"count", "1"}});
    w.Row("settings", {{"count", "2"}});
    w.Row("axis", {{"which", "y"}, {"tag", "pitch"}, {"gain", "2"}});
    // The selector picks axes[1] a second time, so this row lands on the element that already
    // holds the tag instead of taking a new one.
    w.Row("axis", {{"which", "y"}, {"gain", "3"}});
    ASSERT_EQ(Add(w.Finish()), 1);
    const TestRecord* r = Find("split");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->count, 2);
    EXPECT_STREQ(r->label, "hello");
    EXPECT_FLOAT_EQ(r->axes[1].gain, 3.0f);
    EXPECT_STREQ(r->axes[1].tag, "pitch");
}

TEST_F(DescMgrTest, GroupsFillInOrderOrBySelector) {
    DescXmlWriter w;
    w.Begin("testdesc", "groups");
    w.Row("slot", {{"weight", "1"}, {"id", "10"}});
    // Has no weight, so slots[1] keeps the default 0.5 while its id becomes 20.
    w.Row("slot", {{"id", "20"}});
    w.Row("slot", {{"weight", "3"}, {"id", "30"}}); // the array is full: stores nothing
    w.Row("axis", {{"which", "Z"}, {"gain", "9"}}); // selector values are lower-cased
    w.Row("axis", {{"which", "w"}, {"gain", "8"}}); // not a selector value: stores nothing
    w.Xml().Open("bogus", {{"speed", "99"}});
    w.Xml().Empty("settings", {{"speed", "98"}}); // inside an unknown element: skipped with it
    w.Xml().Close("bogus");
    // Follows the unknown element to show that reading goes on normally once that element has
    // closed.
    w.Row("settings", {{"count", "3"}});
    ASSERT_EQ(Add(w.Finish()), 1);
    const TestRecord* r = Find("groups");
    ASSERT_NE(r, nullptr);
    // The third row is not counted either, so the count never points past the array.
    EXPECT_EQ(r->slotCount, 2);
    EXPECT_FLOAT_EQ(r->slots[0].weight, 1.0f);
    EXPECT_EQ(r->slots[0].id, 10);
    EXPECT_FLOAT_EQ(r->slots[1].weight, 0.5f);
    EXPECT_EQ(r->slots[1].id, 20);
    EXPECT_FLOAT_EQ(r->axes[2].gain, 9.0f);
    EXPECT_FLOAT_EQ(r->axes[0].gain, 1.0f);
    EXPECT_FLOAT_EQ(r->axes[1].gain, 1.0f);
    // Neither 99 nor 98 arrived: the attributes of an unknown element and the known row nested in
    // it are both ignored.
    EXPECT_FLOAT_EQ(r->speed, 2.5f);
    EXPECT_EQ(r->count, 3);
}

TEST_F(DescMgrTest, DescriptorsEndAtTheirClosingTag) {
    const std::string text = "<descriptors>\n"
                             "<testdesc name=\"one\"><settings count=\"1\"/></testdesc>\n"
                             "<junk><settings count=\"5\"/></junk>\n"
                             "<testdesc name=\"two\"/>\n" // closed at once: takes no rows of the next one
                             "<otherdesc name=\"three\"><row value=\"3\"/></otherdesc>\n"
                             "<testdesc><settings count=\"4\"/></testdesc>\n" // no name
                             "</descriptors>\n";
    // One, two, three and the descriptor without a name. The junk element is no registered type
    // and does not count.
    ASSERT_EQ(Add(text), 4);
    // Still 1 and not 5, as the settings inside junk come after the closing tag of "one".
    EXPECT_EQ(Find("one")->count, 1);
    EXPECT_EQ(Find("two")->count, 7);
    EXPECT_EQ(static_cast<OtherRecord*>(DescMgr::FindName("three", int(kOtherType)))->value, 3);
    // A descriptor without a name has the key of the empty text, 0, which no lookup finds.
    const DescMgr::DescEntry* e = DescMgr::FindEntry(int(Key("")));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(static_cast<TestRecord*>(e->record)->count, 4);
    // FindID turns key 0 away even though an entry with that key exists, so FindEntry is the way
    // to reach it.
    EXPECT_EQ(DescMgr::FindID(0, int(kTestType)), nullptr);
}

TEST_F(DescMgrTest, LookupsAndDuplicates) {
    // The text has no enclosing descriptors element, so such a root is optional.
    ASSERT_EQ(Add("<testdesc name=\"a\"><settings count=\"1\"/></testdesc>"), 1);
    // Same key and type: the first one stays.
    EXPECT_EQ(Add("<testdesc name=\"A\"><settings count=\"2\"/></testdesc>"), 0);
    EXPECT_EQ(Find("a")->count, 1);
    // Both -1 and -2 as the type accept a descriptor of whatever type; a real type id has to
    // match.
    EXPECT_EQ(DescMgr::FindID(int(Key("a")), -1), Find("a"));
    EXPECT_EQ(DescMgr::FindID(int(Key("a")), -2), Find("a"));
    EXPECT_EQ(DescMgr::FindID(int(Key("a")), int(kOtherType)), nullptr);
    EXPECT_EQ(DescMgr::FindName("missing", -1), nullptr);
    // Same key, another type: the new one displaces the old.
    EXPECT_EQ(Add("<otherdesc name=\"a\"/>"), 1);
    EXPECT_EQ(Find("a"), nullptr);
    ASSERT_NE(DescMgr::FindName("a", int(kOtherType)), nullptr);
    // A displaced descriptor is no longer counted under its old type.
    EXPECT_EQ(DescMgr::CountByType(int(kTestType)), 0);
    EXPECT_EQ(DescMgr::CountByType(int(kOtherType)), 1);

    ASSERT_EQ(Add("<testdesc name=\"b\"/><testdesc name=\"c\"/><testdesc name=\"d\"/>"), 3);
    void* found[8];
    EXPECT_EQ(DescMgr::FindAllByType(int(kTestType), found, 8), 3);
    // The result is the number of pointers written, limited by the size passed in. Comparing it
    // with CountByType shows whether some were left out.
    EXPECT_EQ(DescMgr::FindAllByType(int(kTestType), found, 2), 2);
    EXPECT_EQ(DescMgr::CountByType(int(kTestType)), 3);
}

TEST_F(DescMgrTest, BinaryWrittenByTheToolkitEqualsTheXml) {
    // Cleared first, so the bytes behind the short texts are zero and the memcmp below sees no
    // leftovers.
    TestRecord r{};
    r.speed = 4.25f;
    r.count = -12;
    // Degrees are converted with a factor in float precision. The result has to match the XML
    // reader bit for bit, so a more precise constant here could break the memcmp.
    r.angle = 90 * 0.01745329238474369f;
    r.cone = std::cos(60 * 0.01745329238474369f);
    // The half kind halves the angle first: "60" in the XML becomes the cosine of 30 degrees.
    r.halfCone = std::cos(30 * 0.01745329238474369f);
    r.pos[0] = 4, r.pos[1] = 5, r.pos[2] = 6;
    r.enabled = 1;
    r.key = Key("hero");
    std::strcpy(r.label, "Name");
    r.color[0] = 1, r.color[1] = 0, r.color[2] = 51 / 255.0f, r.color[3] = 1;
    r.mode = 0;
    r.bits = 3;
    r.parsed = 40;
    r.lods[0] = Key("tree"), r.lods[1] = Key("tree_lod1"), r.lods[2] = Key("tree_lod2");
    r.slots[0] = {2, 5};
    // The XML below writes just one slot, so the second must hold the defaults from kRows and
    // slotCount must be 1.
    r.slots[1] = {0.5f, -3};
    r.slotCount = 1;
    // The XML touches only the "y" axis, and there only the dead value. Everything else in the
    // three axes is a default.
    for (Axis& a : r.axes)
        a = {1, 0.1f, ""};
    r.axes[1].dead = 0.25f;

    DescXmlWriter w;
    w.Begin("testdesc", "fromxml");
    w.Row("settings", {{"speed", "4.25"},
                       {"count", "-12"},
                       {"angle", "90"},
                       {"cone", "60"},
                       {"halfcone", "60"},
                       {"pos", "4 5 6"},
                       {"enabled", "yes"},
                       {"key", "hero"},
                       {"label", "Name"},
                       {"color", "255 0 51 255"},
                       {"mode", "off"},
                       {"bits", "a b"},
                       {"parsed", "abcd"},
                       {"lods", "tree"}});
    w.Row("slot", {{"weight", "2"}, {"id", "5"}});
    w.Row("axis", {{"which", "y"}, {"dead", "0.25"}});
    ASSERT_EQ(Add(w.Finish(), "a.ddf"), 1);

    DescBinaryWriter b;
    // The last two numbers are flags stored with the entry. They are checked below, as they are
    // not part of the record.
    b.AddRecord(Key("frombinary"), kTestType, &r, sizeof r, kRows, kRowCount, 0x12, 0x34);
    ASSERT_EQ(Load(b.Take(), "b.ddf"), 1);

    const TestRecord* x = Find("fromxml");
    const TestRecord* y = Find("frombinary");
    ASSERT_TRUE(x && y);
    // Compares bytes without tolerance, so both ways into the manager must agree in rounding and
    // also in the bytes after the end of each text.
    EXPECT_EQ(std::memcmp(x, y, sizeof(TestRecord)), 0);
    const DescMgr::DescEntry* e = DescMgr::FindEntry(int(Key("frombinary")));
    EXPECT_EQ(e->fileId, Key("b.ddf"));
    EXPECT_EQ(e->flags[0], 0x12);
    EXPECT_EQ(e->flags[1], 0x34);
    EXPECT_EQ(e->record, y);
    // XML text gives no flags, so its entries carry 0.
    EXPECT_EQ(DescMgr::FindEntry(int(Key("fromxml")))->flags[0], 0);
}

// A binary record's element count is cut to its array, as the XML reader stops at it: a count from
// the disc past the array or below zero is reported and never used.
TEST_F(DescMgrTest, BinaryElementCountsAreCutToTheirArrays) {
    // Has to exist before the first load, as the test reads the reports made from here on.
    HeapReportCapture capture;
    struct Case {
        s32 count, kept;
    };
    // A count that fits stays as it is, one too large becomes 2, and a negative one becomes 0
    // rather than 2.
    for (Case c : {Case{2, 2}, Case{3, 2}, Case{1000000, 2}, Case{-1, 0}}) {
        TestRecord r{};
        r.slotCount = c.count;
        DescBinaryWriter b;
        const std::string name = "slots" + std::to_string(c.count);
        b.AddRecord(Key(name.c_str()), kTestType, &r, sizeof r, kRows, kRowCount);
        // Captured lines pile up over the cases. Remembering the number so far keeps an earlier
        // report from passing for this one.
        const size_t before = capture.Lines().size();
        ASSERT_EQ(Load(b.Take(), "counts.ddf"), 1);
        EXPECT_EQ(Find(name.c_str())->slotCount, c.kept) << c.count;
        const std::vector<std::string> lines = capture.Lines();
        std::string said;
        for (size_t i = before; i < lines.size(); ++i)
            said += lines[i];
        // Holds both ways: a cut count must be reported, and a valid count must not be.
        EXPECT_EQ(said.find("\"slot\" elements of at most 2") != std::string::npos, c.count != c.kept)
            << said;
    }
}

// Text of a binary record ends within its field, as the XML reader keeps it: 7 characters of 8 bytes.
TEST_F(DescMgrTest, BinaryTextEndsWithinItsField) {
    for (const char* label : {"eight ch", "three"}) {
        TestRecord r{};
        // Copies no terminator. "eight ch" fills all 8 bytes and must come back as "eight c",
        // while "three" ends at the zeros already in the record.
        std::memcpy(r.label, label, std::strlen(label));
        DescBinaryWriter b;
        b.AddRecord(Key(label), kTestType, &r, sizeof r, kRows, kRowCount);
        ASSERT_EQ(Load(b.Take(), "text.ddf"), 1);
        // The length is bounded by the field, so a missing terminator fails the comparison instead
        // of reading on into the next field.
        EXPECT_EQ(std::string(Find(label)->label, strnlen(Find(label)->label, sizeof r.label)),
                  std::string(label).substr(0, 7));
    }
}

TEST_F(DescMgrTest, BinaryRecordsUseTheTypesByteOrderHook) {
    // Static because the hook is a plain function pointer and its lambda can't capture. It is
    // reset so that a repeated run starts at 0.
    static int swaps = 0;
    swaps = 0;
    const u32 hooked = Key("hooked");
    // Registered without rows, so the hook alone decides which bytes are turned.
    ASSERT_TRUE(DescMgr::RegisterType(int(hooked), "hooked", nullptr, nullptr, 8, nullptr, 0, [](void* p) {
        ++swaps;
        FixBE32(p);
        FixBE16(static_cast<char*>(p) + 4);
    }));
    BeWriter image;
    image.U32(0xA1B2C3D4);
    image.U16(0x0102);
    image.U16(0x0304); // not turned by the hook
    DescBinaryWriter b;
    // AddImage takes the bytes as they are, so the file holds the big-endian order written above.
    b.AddImage(Key("h"), hooked, image.Data(), 8);
    ASSERT_EQ(Load(b.Take()), 1);
    EXPECT_EQ(swaps, 1);
    const u8* rec = static_cast<const u8*>(DescMgr::FindName("h", int(hooked)));
    u32 word;
    u16 half;
    std::memcpy(&word, rec, 4);
    std::memcpy(&half, rec + 4, 2);
    EXPECT_EQ(word, 0xA1B2C3D4u);
    EXPECT_EQ(half, 0x0102);
    // The hook leaves the last two bytes alone, so the high byte 0x03 still comes first, as in the
    // file.
    EXPECT_EQ(rec[6], 0x03);
}

TEST_F(DescMgrTest, FirstFileLoadedProvidesADescriptorAndFlushFileRemovesItsOwn) {
    OtherRecord r{42};
    DescBinaryWriter b;
    b.AddRecord(Key("shared"), kOtherType, &r, sizeof r, kOtherRows, 2);
    b.AddRecord(Key("onlybinary"), kOtherType, &r, sizeof r, kOtherRows, 2);
    ASSERT_EQ(Load(b.Take(), "first.ddf"), 2);
    // Only "onlyxml" is added. The type and key of "shared" are taken by the first file, so its
    // value stays 42 and not 1.
    EXPECT_EQ(Add("<otherdesc name=\"shared\"><row value=\"1\"/></otherdesc><otherdesc name=\"onlyxml\"/>",
                  "second.ddf"),
              1);
    EXPECT_EQ(static_cast<OtherRecord*>(DescMgr::FindName("shared", int(kOtherType)))->value, 42);

    // The reverse order: XML first, then a binary record of the same key (of any type) is skipped.
    DescBinaryWriter b2;
    TestRecord t{};
    b2.AddRecord(Key("onlyxml"), kTestType, &t, sizeof t, kRows, kRowCount);
    // Here the types differ, yet nothing is displaced. XML text would displace the holder of the
    // key, but a binary record gives way to it.
    EXPECT_EQ(Load(b2.Take(), "third.ddf"), 0);
    EXPECT_NE(DescMgr::FindName("onlyxml", int(kOtherType)), nullptr);

    DescMgr::FlushFile(int(Key("first.ddf")));
    EXPECT_EQ(DescMgr::FindName("shared", -1), nullptr);
    EXPECT_EQ(DescMgr::FindName("onlybinary", -1), nullptr);
    // It came from second.ddf, so flushing first.ddf must leave it in place.
    EXPECT_NE(DescMgr::FindName("onlyxml", -1), nullptr);
    DescMgr::FlushAll();
    EXPECT_EQ(DescMgr::CountByType(int(kOtherType)), 0);
}

// A holder is told before a flush frees records, while they can still be read, with just the flushed
// file's records going; one destroyed is told no more.
TEST_F(DescMgrTest, HoldersAreToldOfTheRecordsGoingBeforeTheyAreFreed) {
    // Deriving from Holder is enough to be told; there is no separate call to sign up. The
    // callback notes what it sees so the test can check it after the flush.
    struct Keeper : DescMgr::Holder {
        const OtherRecord* held = nullptr;
        const OtherRecord* other = nullptr;
        int told = 0, value = 0;
        bool heldGoes = false, otherGoes = false;
        void DescsGoing() override {
            ++told;
            heldGoes = DescMgr::IsGoing(held);
            otherGoes = DescMgr::IsGoing(other);
            // Reads the record inside the callback, the last moment at which it is still valid.
            if (heldGoes) value = held->value;
        }
    };
    ASSERT_EQ(Add(R"(<otherdesc name="mission"><row value="7"/></otherdesc>)", "mission.ddf"), 1);
    ASSERT_EQ(Add(R"(<otherdesc name="global"><row value="3"/></otherdesc>)", "global.ddf"), 1);
    // On the heap so that the test can destroy the holder while the manager lives on.
    auto keeper = std::make_unique<Keeper>();
    keeper->held = static_cast<const OtherRecord*>(DescMgr::FindName("mission", int(kOtherType)));
    keeper->other = static_cast<const OtherRecord*>(DescMgr::FindName("global", int(kOtherType)));
    // No record came from this file, so holders are not bothered at all.
    DescMgr::FlushFile(int(Key("nothing.ddf")));
    EXPECT_EQ(keeper->told, 0) << "nothing goes";
    DescMgr::FlushFile(int(Key("mission.ddf")));
    EXPECT_EQ(keeper->told, 1);
    EXPECT_TRUE(keeper->heldGoes);
    // The holder is told about the flush as a whole and must ask IsGoing about each pointer; the
    // one from global.ddf stays usable.
    EXPECT_FALSE(keeper->otherGoes);
    EXPECT_EQ(keeper->value, 7);
    EXPECT_FALSE(DescMgr::IsGoing(keeper->other)) << "only while told";
    DescMgr::FlushAll();
    EXPECT_EQ(keeper->told, 2);
    EXPECT_TRUE(keeper->otherGoes);
    // From here on the manager must have forgotten the holder, or the next flush would call into a
    // destroyed object.
    keeper.reset();
    ASSERT_EQ(Add(R"(<otherdesc name="later"/>)", "later.ddf"), 1);
    DescMgr::FlushAll(); // told to no one
}

// A descriptor displaced by one of another type under its name (a mission file's) is found no more but
// stays readable for what held it, until its own file goes: its holders are told then, and only then.
TEST_F(DescMgrTest, ADisplacedDescriptorStaysUntilItsFileGoes) {
    struct Keeper : DescMgr::Holder {
        const OtherRecord* held = nullptr;
        int told = 0;
        void DescsGoing() override {
            // Notices about other records return early, so told counts just those that concern the
            // held one. Clearing held then keeps it from dangling.
            if (!DescMgr::IsGoing(held)) return;
            ++told;
            held = nullptr;
        }
    } keeper;
    ASSERT_EQ(Add(R"(<otherdesc name="shared"><row value="7"/></otherdesc>)", "global.ddf"), 1);
    keeper.held = static_cast<const OtherRecord*>(DescMgr::FindName("shared", int(kOtherType)));
    ASSERT_NE(keeper.held, nullptr);
    ASSERT_EQ(Add(R"(<testdesc name="shared"/>)", "mission.ddf"), 1);
    EXPECT_EQ(DescMgr::FindName("shared", int(kOtherType)), nullptr);
    EXPECT_EQ(keeper.held->value, 7) << "displaced, not freed";
    // Frees the record that did the displacing. The older one belongs to another file and has to
    // survive this.
    DescMgr::FlushFile(int(Key("mission.ddf")));
    EXPECT_EQ(keeper.told, 0);
    ASSERT_NE(keeper.held, nullptr);
    EXPECT_EQ(keeper.held->value, 7);
    // The displaced record can't be found any more, but the flush of its own file still has to
    // reach it and announce it.
    DescMgr::FlushFile(int(Key("global.ddf")));
    EXPECT_EQ(keeper.told, 1);
    // one displaced from a file flushed with everything
    ASSERT_EQ(Add(R"(<otherdesc name="again"/>)", "global.ddf"), 1);
    keeper.held = static_cast<const OtherRecord*>(DescMgr::FindName("again", int(kOtherType)));
    ASSERT_EQ(Add(R"(<testdesc name="again"/>)", "mission.ddf"), 1);
    // Flushing everything covers displaced records too, so the second held one is announced as
    // well.
    DescMgr::FlushAll();
    EXPECT_EQ(keeper.told, 2);
    EXPECT_EQ(DescMgr::CountByType(int(kTestType)), 0);
}

// Numbers from data: a float that is not finite takes its row's default and an array count past its
// elements is cut to them, each with a report naming the type, the record and the field.
TEST_F(DescMgrTest, NumbersThatAreNotFiniteAndCountsPastTheirArraysAreRefused) {
    const float nan = std::nanf(""), inf = INFINITY;
    TestRecord r{};
    // Starts from valid defaults, so the broken values set below are the only ones that should be
    // corrected and reported.
    DescMgr::SetDefaults(&r, kRows, kRowCount, 0);
    r.speed = nan;
    r.pos[1] = inf;
    r.color[2] = -inf;
    r.slots[1].weight = nan;
    r.slotCount = 3; // two slots
    r.axes[2].gain = inf;
    DescBinaryWriter b;
    b.AddRecord(Key("bad"), kTestType, &r, sizeof r, kRows, kRowCount);
    HeapReportCapture capture;
    // Joins all lines captured up to the moment of the call, so it can be called again after later
    // loads.
    const auto reports = [&capture] {
        std::string all;
        for (const std::string& line : capture.Lines())
            all += line;
        return all;
    };
    ASSERT_EQ(Load(b.Take()), 1);
    const TestRecord* got = Find("bad");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->speed, 2.5f);
    EXPECT_EQ(got->pos[0], 1.0f);
    EXPECT_EQ(got->pos[1], 2.0f);
    EXPECT_EQ(got->pos[2], 3.0f);
    EXPECT_FLOAT_EQ(got->color[2], 0.0f); // the default 0x80FF4000: blue 0
    EXPECT_EQ(got->slots[1].weight, 0.5f);
    EXPECT_EQ(got->slotCount, 2);
    EXPECT_EQ(got->axes[2].gain, 1.0f);
    EXPECT_EQ(got->count, 7) << "other fields stay";
    char record[64];
    // A binary record has no name text, so reports identify it and its file by their hashes, as
    // eight hex digits each.
    std::snprintf(record, sizeof record, "\"testdesc\" %08x of file %08x", Key("bad"), Key("test.ddf"));
    for (const char* field : {"\"speed\"", "\"pos\"", "\"color\"", "\"weight\"", "\"gain\""}) {
        EXPECT_NE(reports().find(std::string(record) + ": " + field), std::string::npos) << field << "\n"
                                                                                         << reports();
    }
    // The quoted type name and the space after it take 11 characters, so the 8 from there on are
    // the record's hash.
    EXPECT_NE(
        reports().find("the \"testdesc\" " + std::string(record + 11, 8) + " counts 3 \"slot\" elements"),
        std::string::npos)
        << reports();

    // XML text of such numbers: the same, naming the record by its name.
    ASSERT_EQ(Add("<descriptors><testdesc name=\"textual\"><settings speed=\"1e39\" pos=\"1 -1e40 3\"/>"
                  "</testdesc></descriptors>"),
              1);
    // 1e39 and -1e40 are beyond the range of a float, about 3.4e38, so both would turn infinite
    // and are replaced by the defaults 2.5 and 2.
    const TestRecord* text = Find("textual");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->speed, 2.5f);
    EXPECT_EQ(text->pos[1], 2.0f);
    EXPECT_NE(reports().find("\"testdesc\" \"textual\": \"speed\""), std::string::npos) << reports();
}

TEST_F(DescMgrTest, BadBinaryFilesAreRefusedWithAReport) {
    OtherRecord r{5};
    HeapReportCapture capture;
    // A null report means that the load must stay silent.
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        int added;
        const char* report;
    };
    auto file = [&](auto fill) {
        DescBinaryWriter b;
        fill(b);
        return b.Take();
    };
    std::vector<uint8_t> good =
        file([&](DescBinaryWriter& b) { b.AddRecord(Key("ok"), kOtherType, &r, 4, kOtherRows, 2); });
    // One byte short, so the header is complete but the record data is not.
    std::vector<uint8_t> cut = good;
    cut.resize(cut.size() - 1);
    // The 4 bytes of the magic and 20 more, which is not enough for a whole record header.
    std::vector<uint8_t> shortHeader = good;
    shortHeader.resize(4 + 20);
    // The magic alone is a valid file without records: nothing is added and nothing is reported.
    std::vector<Case> cases = {
        {"magic only", {0x1B, 0xAD, 0xBA, 0xBE}, 0, nullptr},
        {"wrong magic", {0xDE, 0xAD, 0xBE, 0xEF, 0, 0}, 0, "not a binary descriptor file"},
        {"record past the end", cut, 0, "runs past the end"},
        {"header past the end", shortHeader, 0, "runs past the end"},
        {"unknown type", file([&](DescBinaryWriter& b) { b.AddImage(Key("u"), Key("nosuchtype"), &r, 4); }),
         0, "unknown type"},
        {"wrong size", file([&](DescBinaryWriter& b) { b.AddImage(Key("s"), kOtherType, &r, 3); }), 0,
         "3 bytes instead of 4"},
        {"good after bad", file([&](DescBinaryWriter& b) {
             // The first record has a wrong size but still tells how far to skip, so the reader
             // must go on and add the good one after it.
             b.AddImage(Key("s"), kOtherType, &r, 2);
             b.AddRecord(Key("ok2"), kOtherType, &r, 4, kOtherRows, 2);
         }),
         1, "2 bytes instead of 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = capture.Lines().size();
        EXPECT_EQ(Load(c.image), c.added);
        std::vector<std::string> lines = capture.Lines();
        if (c.report) {
            // Asserted rather than expected, because the next line reads the last report and there
            // has to be one.
            ASSERT_GT(lines.size(), before);
            EXPECT_NE(lines.back().find(c.report), std::string::npos) << lines.back();
        } else {
            EXPECT_EQ(lines.size(), before);
        }
    }
    EXPECT_EQ(DescMgr::FindName("ok2", int(kOtherType)) != nullptr, true);
}

TEST_F(DescMgrTest, FixupRunsTypeByTypeInRegistrationOrder) {
    // Static so that the lambdas, which are passed as plain function pointers, can reach it;
    // cleared for repeated runs.
    static std::vector<std::string> calls;
    calls.clear();
    DescMgr::Destroy();
    DescMgr::Create(0x8000);
    auto first = [](void* p) {
        calls.push_back("first:" + std::to_string(static_cast<OtherRecord*>(p)->value));
    };
    auto second = [](void* p) {
        calls.push_back("second:" + std::to_string(static_cast<OtherRecord*>(p)->value));
    };
    // Registered before "first", although the text below starts with a "first" element. Only
    // registration order can then explain the sequence of calls.
    ASSERT_TRUE(
        DescMgr::RegisterType(int(Key("second")), "second", nullptr, second, 4, kOtherRows, 2, nullptr));
    ASSERT_TRUE(DescMgr::RegisterType(int(Key("first")), "first", nullptr, first, 4, kOtherRows, 2, nullptr));
    Add("<first name=\"f1\"><row value=\"1\"/></first><second name=\"s\"><row value=\"2\"/></second>"
        "<first name=\"f2\"><row value=\"3\"/></first>");
    DescMgr::Fixup();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "second:2");
    // Both "first" records come after the other type, but the order between the two is left open.
    // A result of 0 from rfind with start 0 means the text begins with that prefix.
    EXPECT_TRUE(calls[1].rfind("first:", 0) == 0 && calls[2].rfind("first:", 0) == 0);
}

TEST_F(DescMgrTest, XmlCallbacksParseThemselvesOutsideTheDescriptorHeap) {
    static Heap* seen = nullptr;
    // A type with its own parser reads the element itself: it fills the record and returns the key
    // under which the record is stored.
    auto parse = [](XML* xml, void* record) -> int {
        seen = Mem_pCore1Heap;
        char name[64];
        XML_Tag1z(xml, "id", name, true);
        XML_Tag1i(xml, "v", static_cast<int*>(record));
        return int(Cinder::Crc32(name).Value());
    };
    ASSERT_TRUE(DescMgr::RegisterType(int(Key("custom")), "custom", parse, nullptr, 4, nullptr, 0, nullptr));
    Heap* before = Mem_pCore1Heap;
    ASSERT_EQ(Add("<custom id=\"Mine\" v=\"77\"/>"), 1);
    // The callback runs with the caller's heap current, so what it allocates does not land in the
    // heap of the descriptors.
    EXPECT_EQ(seen, before);
    // Whatever heap the manager uses in between, it must have put the caller's back.
    EXPECT_EQ(Mem_pCore1Heap, before);
    EXPECT_EQ(*static_cast<int*>(DescMgr::FindName("mine", int(Key("custom")))), 77);
}

TEST_F(DescMgrTest, LimitsOfTypesAndDescriptors) {
    HeapReportCapture capture;
    // A separate buffer for each type, living longer than the manager, so no name changes or
    // vanishes while it is registered.
    static char names[70][16];
    // Starts at the types SetUp registered, so i is the number of types already present and the
    // limit falls exactly at kMaxTypes.
    for (int i = DescMgr::NumTypes(); i < 70; ++i) {
        std::snprintf(names[i], sizeof names[i], "type%d", i);
        int ok =
            DescMgr::RegisterType(int(Key(names[i])), names[i], nullptr, nullptr, 4, kOtherRows, 2, nullptr);
        EXPECT_EQ(ok, i < DescMgr::kMaxTypes ? 1 : 0) << i;
    }
    EXPECT_EQ(DescMgr::NumTypes(), DescMgr::kMaxTypes);
    // The last registered type is still found by its element name.
    EXPECT_EQ(Add("<type63 name=\"last\"/><type64 name=\"none\"/>"), 1);
    // A row outside the record is refused at registration.
    const DescriptorEntry outside[] = {Desc::Group("g"), Desc::Vector("v", 4, 0, 0, 0)};
    // The type table is full, so a further registration would fail for that reason. A new manager
    // makes sure the refusal is about the row.
    DescMgr::Destroy();
    DescMgr::Create(0x8000);
    // Three floats at offset 4 end at byte 16, past the 12 bytes of the record.
    EXPECT_EQ(DescMgr::RegisterType(1, "outside", nullptr, nullptr, 12, outside, 2, nullptr), 0);
    ASSERT_EQ(
        DescMgr::RegisterType(int(kOtherType), "otherdesc", nullptr, nullptr, 4, kOtherRows, 2, nullptr), 1);

    std::string text;
    // Five more than fit. The extra ones must be refused without disturbing those already stored.
    for (int i = 0; i < DescMgr::kMaxDescriptors + 5; ++i)
        text += "<otherdesc name=\"d" + std::to_string(i) + "\"/>";
    EXPECT_EQ(Add(text), DescMgr::kMaxDescriptors);
    EXPECT_EQ(DescMgr::CountByType(int(kOtherType)), DescMgr::kMaxDescriptors);
    EXPECT_NE(capture.Lines().back().find("1000 descriptors are loaded already"), std::string::npos);
    DescMgr::FlushAll();
    // Flushing gives the places back, so a manager that was full accepts descriptors again.
    EXPECT_EQ(Add("<otherdesc name=\"again\"/>"), 1);
}

} // namespace
