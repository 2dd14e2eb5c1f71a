// Archetypes from XML and binary files: fields of every type, parent inheritance, renames, lists and
// multilists, factories, the same archetype in both forms, and bad input.
#include <cstdio>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container_mgr.h"
#include "tests/core/components/test_params.h"
#include "tests/core/heap_test_support.h"
#include "tools/lib/archetype_writer.h"

namespace {

using namespace test_params;

// A second type with one field, to tell types apart.
struct Small {
    u32 value;
};
// The single CFT_WORD row takes a value from several XML keywords (bool, int, crc32, color and
// others), so the same four bytes can show how each keyword converts its text.
const ComponentStructDescEntry kSmallRows[] = {{K("value"), CFT_WORD, 0, 0, nullptr, 0}};
const u32 kSmallType = Cinder::Crc32("small");

class NullFactory : public ComponentContainerFactory {
  public:
    // Makes no container: the tests only compare the factory's address with the one an archetype
    // holds.
    ComponentContainer* Create(const Mtx_t*, Archetype*, RomInstanceStr*, CityGridInstance*, int,
                               ComponentContainer*, int, int, int, unsigned) override {
        return nullptr;
    }
};
NullFactory gTestFactory;
// The comma expression turns the registration into the initialiser of a constant, so it runs
// before main starts the tests. It has to stand below gTestFactory, because objects in one source
// file are initialised in the order they are written.
const bool kFactoryRegistered =
    (ComponentContainerMgr::PreRegisterFactory(int(K("testfactory")), &gTestFactory), true);

// Gives each test a new manager that knows the two component types, testparams and small, and
// destroys it afterwards, so no archetype, rename or block passes from one test to the next. A
// failed registration in SetUp is fatal and keeps the test body from running.
class ArchetypeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ArchetypeMgr::Create();
        ASSERT_TRUE(ArchetypeMgr::RegisterComponent(int(kType), sizeof(Params), kRows, kRowCount));
        ASSERT_TRUE(ArchetypeMgr::RegisterComponent(int(kSmallType), sizeof(Small), kSmallRows, 1));
    }
    void TearDown() override { ArchetypeMgr::Destroy(); }

    // Returns the manager's count of archetypes taken from the text. The tests compare it with the
    // number they wrote; an archetype left open does not count.
    static int Parse(const std::string& text) {
        return ArchetypeMgr::ParseFile(text.data(), int(text.size()));
    }
    static int Load(const std::vector<uint8_t>& b) {
        return ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(b.data()), int(b.size()));
    }
    // Looks up by the key of the stored name. For an archetype with a parent that is the whole
    // path, such as "door|bigdoor".
    static const Archetype* Find(const char* name) { return ArchetypeMgr::Find(int(K(name))); }
    // Searches by the component's name, not its type, and casts the block unchecked, so the named
    // component must be of type testparams. A null archetype or an unknown name gives nullptr,
    // which lets callers pass the result of Find straight in.
    static const Params* ParamsOf(const Archetype* a, const char* component) {
        for (u32 i = 0; a && i < a->componentCount; ++i)
            if (a->components[i]->name == K(component))
                return static_cast<const Params*>(a->components[i]->params.get());
        return nullptr;
    }
};

// The door of the tests, in XML: every field type.
std::string DoorXml() {
    // The values here are repeated in ExpectDoorParams and in DoorImage; a change to one of the
    // three has to be made in the others as well.
    ArchetypeXmlWriter w;
    w.Begin("door", {{"persistent", "no"},
                     {"globalsave", "yes"},
                     {"factory", "testfactory"},
                     {"updatescript", "door_update"},
                     {"eventscript", "door_event"}});
    w.Component("body", "testparams");
    w.Field("float", "speed", "2.5");
    w.Field("color", "word", "255 0 0 255");
    w.Field("vector", "vec", "1 2 3");
    w.Field("string32", "text", "hinge");
    w.List("list", {"a", "b", "c"});
    w.Field("markmtx", "xform", "", {{"pos", "1 2 3"}, {"quat", "0 0 0 1"}});
    w.Field("boundbox", "box", "", {{"min", "-1 -2 -3"}, {"max", "1 2 3"}});
    w.Multilist("multi", 2, {{"float", {"0.5", "1.5"}}, {"crc32", {"m0", "m1"}}});
    w.Field("bool", "flaga", "true");
    w.Field("bool", "flagc", "false");
    // Angles are written in degrees. The row of the field decides what is stored: 180 becomes pi
    // radians, "cos" 60 becomes cos(60) = 0.5, and "coshalf" 90 becomes cos(45) = 0.7071.
    w.Field("float", "angle", "180");
    w.Field("float", "cos", "60");
    w.Field("float", "coshalf", "90");
    w.Field("color", "rgb", "255 128 0 255");
    w.Field("color", "rgba", "255 128 0 51");
    // The row for this field turns the list into a mask, so the component keeps a number and no
    // list block.
    w.List("converted", {"x", "y"});
    w.List("list2", {"z"});
    // No row has this name. The field must be passed over without disturbing the fields around it
    // or the component that follows.
    w.Field("float", "nosuchfield", "1");
    w.EndComponent();
    w.Component("latch", "small");
    // Written with a capital on purpose: the stored key has to equal that of "closed".
    w.Field("crc32", "value", "Closed");
    w.EndComponent();
    w.End();
    return w.Finish();
}

// Holds for the door from XML, for the one from binary, and for a child whose own values were all
// refused. An ASSERT that fails in here leaves only this helper, so the calling test goes on.
void ExpectDoorParams(const Params* p) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->speed, 2.5f);
    EXPECT_EQ(p->word, 0xFF0000FFu);
    EXPECT_EQ(p->vec.y, 2.0f);
    EXPECT_STREQ(p->text, "hinge");
    ASSERT_TRUE(p->list);
    EXPECT_EQ(p->list->count, 3u);
    EXPECT_EQ(p->list->keys[2], K("c"));
    // The transform is seven floats: the offset in 0 to 2, then the quaternion with its w last.
    // Index 2 is therefore z of "1 2 3" and index 6 is w of "0 0 0 1".
    EXPECT_EQ(p->xform[2], 3.0f);
    EXPECT_EQ(p->xform[6], 1.0f);
    EXPECT_EQ(p->box[0], -1.0f);
    EXPECT_EQ(p->box[5], 3.0f);
    ASSERT_TRUE(p->multi);
    // A multilist block starts with its item count, and the values follow item by item, not list
    // by list: 0.5, m0, 1.5, m1. The XML gives them as one list of floats and one list of keys, so
    // the parser has to interleave them.
    const u32* m = p->multi;
    EXPECT_EQ(m[0], 2u);
    EXPECT_EQ(m[1], Bits(0.5f));
    EXPECT_EQ(m[2], K("m0"));
    EXPECT_EQ(m[3], Bits(1.5f));
    EXPECT_EQ(m[4], K("m1"));
    // flaga is true and sets bit 0; flagc is false and must leave its bit clear.
    EXPECT_EQ(p->flags, 1u);
    EXPECT_NEAR(p->angle, 3.14159265f, 1e-5);
    EXPECT_NEAR(p->cosv, 0.5f, 1e-6);
    EXPECT_NEAR(p->cosHalf, 0.70710678f, 1e-6);
    EXPECT_FLOAT_EQ(p->rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(p->rgb[1], 128 / 255.0f);
    // The alpha of 51 is scaled by 255, which gives 0.2.
    EXPECT_FLOAT_EQ(p->rgba[3], 0.2f);
    EXPECT_EQ(p->converted, MaskOfKeysOf({"x", "y"}));
    ASSERT_TRUE(p->list2);
    EXPECT_EQ(p->list2->keys[0], K("z"));
}

TEST_F(ArchetypeTest, XmlFieldsOfEveryTypeAndTheArchetypeBytes) {
    ASSERT_EQ(Parse(DoorXml()), 1);
    const Archetype* a = Find("door");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->persistent, 0);
    EXPECT_EQ(a->globalSave, 1);
    EXPECT_EQ(a->factory.get(), &gTestFactory);
    EXPECT_EQ(a->updateScript, K("door_update"));
    EXPECT_EQ(a->eventScript, K("door_event"));
    ASSERT_EQ(a->componentCount, 2u);
    ExpectDoorParams(ParamsOf(a, "body"));
    EXPECT_EQ(a->components[1]->type, kSmallType);
    // The value was written as "Closed", so this also shows that case does not matter to a key.
    EXPECT_EQ(static_cast<const Small*>(a->components[1]->params.get())->value, K("closed"));
    // The converted list's block went back; list, multilist and list2 stay shared.
    EXPECT_EQ(ArchetypeMgr::NumBlocks(), 3);
}

// A field row given again without its value (a transform or box without one of its two parts) keeps
// what the first row gave, for every kind of field row.
TEST_F(ArchetypeTest, AFieldGivenAgainWithoutItsValueKeepsTheFirstRowsValue) {
    // One field row and its repetition. at and bytes mark the part of Params that the row fills,
    // so that blocks can be compared as raw bytes whatever the type of the field.
    struct Case {
        const char* keyword;
        const char* field;
        const char* value;
        XmlWriter::Attrs more, again; // the first row's own attributes, the second row's
        size_t at, bytes;             // where the field lies in the block
    };
    const Case cases[] = {
        {"float", "speed", "2.5", {}, {}, offsetof(Params, speed), 4},
        {"int", "word", "7", {}, {}, offsetof(Params, word), 4},
        {"bool", "word", "true", {}, {}, offsetof(Params, word), 4},
        {"crc32", "word", "open", {}, {}, offsetof(Params, word), 4},
        {"texture", "word", "wood", {}, {}, offsetof(Params, word), 4},
        {"color", "word", "255 0 0 255", {}, {}, offsetof(Params, word), 4},
        {"vector", "vec", "1 2 3", {}, {}, offsetof(Params, vec), 12},
        {"string32", "text", "hinge", {}, {}, offsetof(Params, text), 32},
        {"markmtx",
         "xform",
         "",
         {{"pos", "1 2 3"}, {"quat", "0 0 0 1"}},
         {{"pos", "4 5 6"}},
         offsetof(Params, xform),
         28},
        {"markmtx",
         "xform",
         "",
         {{"pos", "1 2 3"}, {"quat", "0 0 0 1"}},
         {{"quat", "0 1 0 0"}},
         offsetof(Params, xform),
         28},
        {"boundbox",
         "box",
         "",
         {{"min", "-1 -2 -3"}, {"max", "1 2 3"}},
         {{"min", "-4 -4 -4"}},
         offsetof(Params, box),
         24},
        {"boundbox",
         "box",
         "",
         {{"min", "-1 -2 -3"}, {"max", "1 2 3"}},
         {{"max", "4 4 4"}},
         offsetof(Params, box),
         24},
        {"bool", "flaga", "true", {}, {}, offsetof(Params, flags), 4},
        {"float", "angle", "180", {}, {}, offsetof(Params, angle), 4},
        {"float", "cos", "60", {}, {}, offsetof(Params, cosv), 4},
        {"float", "coshalf", "90", {}, {}, offsetof(Params, cosHalf), 4},
        {"color", "rgb", "255 128 0 255", {}, {}, offsetof(Params, rgb), 12},
        {"color", "rgba", "255 128 0 51", {}, {}, offsetof(Params, rgba), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " " + c.field);
        ArchetypeXmlWriter w;
        // Both archetypes get the same first row and only "twice" gets the second, so a difference
        // between their blocks can come only from that second row.
        for (const char* name : {"once", "twice"}) {
            w.Begin(name);
            w.Component("body", "testparams");
            w.Field(c.keyword, c.field, c.value, c.more);
            if (std::string(name) == "twice") w.Field(c.keyword, c.field, "", c.again);
            w.EndComponent();
            w.End();
        }
        // Every case uses the same two names again. The new archetypes replace those of the case
        // before, and the lookups below find the new ones.
        ASSERT_EQ(Parse(w.Finish()), 2);
        const char* once = reinterpret_cast<const char*>(ParamsOf(Find("once"), "body"));
        const char* twice = reinterpret_cast<const char*>(ParamsOf(Find("twice"), "body"));
        ASSERT_TRUE(once && twice);
        // a row given again with one of two parts changes that part alone
        const size_t kept = c.again.empty()                                          ? c.bytes
                            : c.again[0].first == "pos" || c.again[0].first == "min" ? c.bytes - 12
                                                                                     : 12;
        // The first part of a transform or box (pos or min) is three floats, 12 bytes. If that
        // part is given again, the comparison starts behind it: for markmtx with a new pos, from
        // is 12 and kept is 28 - 12 = 16, the quaternion. If quat or max is given again, the first
        // 12 bytes are compared. With no part given again, the whole field is.
        const size_t from =
            c.again.empty() || c.again[0].first == "quat" || c.again[0].first == "max" ? 0 : 12;
        EXPECT_EQ(std::memcmp(once + c.at + from, twice + c.at + from, kept), 0);
        // Over the whole field the blocks must differ exactly when the second row carried a part.
        // Without this check the test would also pass if the parser ignored every second row.
        EXPECT_EQ(std::memcmp(once + c.at, twice + c.at, c.bytes) != 0, !c.again.empty())
            << "set-up: the second row's own part is taken";
    }
}

TEST_F(ArchetypeTest, WordFieldsByKeyword) {
    struct Case {
        const char* keyword;
        const char* value;
        u32 stored;
    };
    // The keyword alone decides the conversion, as all cases fill the same word. A colour puts its
    // first number in the lowest byte, so "1 2 3 4" becomes 0x04030201. "float" stores the whole
    // number 1 here, not the bit pattern of 1.0f.
    const Case cases[] = {
        {"bool", "yes", 1},
        {"bool", "no", 0},
        {"int", "-5", u32(-5)},
        {"crc32", "Abc", K("abc")},
        {"texture", "wall", K("wall")},
        {"color", "255 0 0 255", 0xFF0000FF},
        {"color", "1 2 3 4", 0x04030201},
        {"float", "1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " " + c.value);
        ArchetypeXmlWriter w;
        w.Begin("w");
        w.Component("s", "small");
        w.Field(c.keyword, "value", c.value);
        w.EndComponent();
        w.End();
        ASSERT_EQ(Parse(w.Finish()), 1);
        EXPECT_EQ(static_cast<const Small*>(Find("w")->components[0]->params.get())->value, c.stored);
    }
}

// A field whose name is not known is written as its key: "0x" or '#' and eight hex digits, in
// either case. Anything else of that look is a name like any other.
TEST_F(ArchetypeTest, AFieldNamedByItsKeyInHex) {
    char upper[16], lower[16], hash[16];
    // Prefix, eight digits and the closing zero take 11 bytes at most, so 16 are enough.
    std::snprintf(upper, sizeof upper, "0x%08X", K("value"));
    std::snprintf(lower, sizeof lower, "0X%08x", K("value"));
    std::snprintf(hash, sizeof hash, "#%08x", K("value"));
    struct Case {
        const char* name;
        bool reachesValue;
    };
    // The three false cases have four digits, seven digits, and eight characters that are not hex.
    // Each is then treated as a plain name that no row has, so the value stays 0.
    const Case cases[] = {{upper, true}, {lower, true}, {hash, true},      {"0x1234", false},
                          {"#1234567", false}, {"0xzzzzzzzz", false}, {"value", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchetypeXmlWriter w;
        w.Begin("w");
        w.Component("s", "small");
        w.Field("int", c.name, "7");
        w.EndComponent();
        w.End();
        ASSERT_EQ(Parse(w.Finish()), 1);
        EXPECT_EQ(static_cast<const Small*>(Find("w")->components[0]->params.get())->value, c.reachesValue ? 7u : 0u);
    }
}

TEST_F(ArchetypeTest, ParentsPassOnComponentsFlagsAndScriptsButNotTheFactory) {
    // The parent has to be loaded before the text that names it, since the child takes over the
    // parent's components while it is parsed.
    ASSERT_EQ(Parse(DoorXml()), 1);
    ArchetypeXmlWriter w;
    w.Begin("bigdoor", {{"parent", "door"}});
    // A component with the name of an inherited one changes that one in place: speed becomes 7,
    // while the text and the list stay as the door gave them.
    w.Component("body", "testparams"); // the parent's component: one field overridden
    w.Field("float", "speed", "7");
    w.EndComponent();
    w.Component("extra", "small");
    w.EndComponent();
    w.Component("ghost", "unregistered"); // dropped with its fields
    w.Field("float", "speed", "9");
    w.EndComponent();
    w.End();
    w.Begin("orphan", {{"parent", "nosuchparent"}});
    w.End();
    // Both archetypes count, although one has a component of an unknown type and the other a
    // parent that does not exist.
    ASSERT_EQ(Parse(w.Finish()), 2);

    EXPECT_EQ(Find("bigdoor"), nullptr); // stored under "door|bigdoor"
    const Archetype* a = Find("door|bigdoor");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->persistent, 0);
    EXPECT_EQ(a->globalSave, 1);
    EXPECT_EQ(a->eventScript, K("door_event"));
    EXPECT_EQ(a->factory.get(), nullptr);
    // Inherited components come first, in the parent's order: body, latch, then the new extra at
    // index 2. The ghost takes no place.
    ASSERT_EQ(a->componentCount, 3u);
    const Params* p = ParamsOf(a, "body");
    EXPECT_EQ(p->speed, 7.0f);
    EXPECT_STREQ(p->text, "hinge");
    EXPECT_EQ(p->list.get(), ParamsOf(Find("door"), "body")->list.get()); // one shared block
    EXPECT_EQ(ParamsOf(Find("door"), "body")->speed, 2.5f);               // the parent's own copy
    EXPECT_EQ(a->components[2]->name, K("extra"));

    // The missing parent's name still becomes part of the stored name. The archetype starts from
    // the defaults: persistent, and without components.
    const Archetype* o = Find("nosuchparent|orphan");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->persistent, 1);
    EXPECT_EQ(o->componentCount, 0u);
}

TEST_F(ArchetypeTest, ParentChainsOverrideInOrder) {
    ArchetypeXmlWriter w;
    w.Begin("base");
    w.Component("s", "small");
    w.Field("int", "value", "1");
    w.EndComponent();
    w.Component("t", "small");
    w.Field("int", "value", "10");
    w.EndComponent();
    w.End();
    w.Begin("mid", {{"parent", "base"}, {"persistent", "false"}});
    w.Component("s", "small");
    w.Field("int", "value", "2");
    w.EndComponent();
    w.End();
    // A parent that has a parent itself is named by its full stored path; "mid" alone would not
    // find it.
    w.Begin("top", {{"parent", "base|mid"}});
    w.Component("t", "small");
    w.Field("int", "value", "30");
    w.EndComponent();
    w.End();
    ASSERT_EQ(Parse(w.Finish()), 3);
    const Archetype* top = Find("base|mid|top");
    ASSERT_NE(top, nullptr);
    // The flag was set only in mid, so it has come down one step to top.
    EXPECT_EQ(top->persistent, 0);
    ASSERT_EQ(top->componentCount, 2u);
    // base gives s = 1 and t = 10, mid changes s to 2, and top changes t to 30. Each level leaves
    // the other component as it was, and the order of base is kept.
    EXPECT_EQ(static_cast<const Small*>(top->components[0]->params.get())->value, 2u);
    EXPECT_EQ(static_cast<const Small*>(top->components[1]->params.get())->value, 30u);
}

TEST_F(ArchetypeTest, RenamesAreFollowedToTheirEndAndCyclesEnd) {
    // Holds a chain, a to b to c, and a cycle, x to y to x. The archetypes come after the renames,
    // one as an empty element and one with a closing tag, because both forms have to be accepted.
    const std::string text =
        "<archetypes><renaming><rename from=\"a\" to=\"b\"/><rename from=\"b\" to=\"c\"/>"
        "<rename from=\"x\" to=\"y\"/><rename from=\"y\" to=\"x\"/></renaming>"
        "<archetype name=\"c\"/><archetype name=\"b2\"></archetype></archetypes>";
    // Only the two archetypes are counted, not the four renames.
    ASSERT_EQ(Parse(text), 2);
    // Find follows a to b and b to c, so both names give the same object.
    EXPECT_EQ(Find("a"), Find("c"));
    EXPECT_NE(Find("c"), nullptr);
    // The lookup has to give up on the cycle instead of running round it for ever.
    EXPECT_EQ(Find("x"), nullptr);
    EXPECT_NE(Find("b2"), nullptr);
    std::string many;
    // With the four renames above this makes 44 in all, so the check below needs kMaxRenames to be
    // 44 or less. Raising the limit beyond that means more renames here.
    for (int i = 0; i < 40; ++i)
        many += "<rename from=\"r" + std::to_string(i) + "\" to=\"c\"/>";
    Parse(many);
    EXPECT_EQ(ArchetypeMgr::NumRenames(), ArchetypeMgr::kMaxRenames);
}

TEST_F(ArchetypeTest, ListsAndComponentsBeyondTheirLimitsAreDroppedWithAReport) {
    HeapReportCapture capture;
    ArchetypeXmlWriter w;
    w.Begin("full");
    // Two components more than fit. The first is of type testparams because it also carries a list
    // with three items too many; the others are small.
    for (int i = 0; i < kArchetypeMaxComponents + 2; ++i) {
        w.Component("c" + std::to_string(i), i == 0 ? "testparams" : "small");
        if (i == 0) {
            std::vector<std::string> items;
            for (int k = 0; k < ArchetypeMgr::kListKeys + 3; ++k)
                items.push_back("k" + std::to_string(k));
            w.List("list", items);
        }
        w.EndComponent();
    }
    w.End();
    ASSERT_EQ(Parse(w.Finish()), 1);
    const Archetype* a = Find("full");
    EXPECT_EQ(a->componentCount, u32(kArchetypeMaxComponents));
    EXPECT_EQ(ParamsOf(a, "c0")->list->count, u32(ArchetypeMgr::kListKeys));
    // Three list items and two components are dropped, and each should be reported. The check is a
    // lower bound, so further lines do no harm.
    EXPECT_GE(capture.Lines().size(), 3u + 2u);
}

TEST_F(ArchetypeTest, MultilistsOfBadSizesAreRefusedWithAReport) {
    // lists, items: negative, fewer lists than the row's item takes, too many values, too many lists
    const std::pair<const char*, const char*> bad[] = {
        {"-1", "2"}, {"2", "-1"}, {"1", "2"}, {"300", "300"}, {"555555555", "0"}};
    // The row takes a float and a key for each item, so one list is too few. 300 x 300 asks for
    // 90000 values. In the last pair the product is 0, so the number of lists has to be checked by
    // itself and not only through the product.
    for (const auto& [lists, items] : bad) {
        HeapReportCapture capture;
        // The text is put together by hand, so that the counts can be wrong and need not match any
        // lists inside the element.
        ASSERT_EQ(Parse(std::string("<archetype name=\"m\"><component name=\"c\" type=\"testparams\">") +
                        "<multilist name=\"multi\" numlists=\"" + lists + "\" numitems=\"" + items +
                        "\"/></component></archetype>"),
                  1);
        // Only the field is refused: the archetype still counts as loaded, and its multilist
        // pointer stays null.
        EXPECT_EQ(ParamsOf(Find("m"), "c")->multi.get(), nullptr) << lists << " x " << items;
        EXPECT_EQ(capture.Lines().size(), 1u) << lists << " x " << items;
    }
}

TEST_F(ArchetypeTest, AnUnclosedArchetypeIsDroppedAndAReplacedOneStaysValid) {
    ASSERT_EQ(Parse("<archetype name=\"keep\"><component name=\"s\" type=\"small\"/></archetype>"), 1);
    const Archetype* first = Find("keep");
    ASSERT_EQ(first->componentCount, 1u);
    ASSERT_EQ(Parse("<archetype name=\"keep\"></archetype>"), 1);
    // The new archetype is a different object. The old one must not be overwritten or freed, since
    // the check that follows reads it through the first pointer.
    EXPECT_NE(Find("keep"), first);
    EXPECT_EQ(first->componentCount, 1u); // still readable by containers made from it
    HeapReportCapture capture;
    // The text ends inside the component, so neither it nor the archetype is closed. Nothing is
    // stored, and there is one report for the whole text.
    EXPECT_EQ(Parse("<archetype name=\"open\"><component name=\"s\" type=\"small\">"), 0);
    EXPECT_EQ(Find("open"), nullptr);
    EXPECT_EQ(capture.Lines().size(), 1u);
}

// The door in binary, with the blocks as the XML gives them.
ArchetypeImage DoorImage() {
    // Starts from all zeros, so the list pointers are null in the block; the lists themselves are
    // given apart, in body.lists.
    Params p{};
    p.speed = 2.5f;
    p.word = 0xFF0000FF;
    p.vec.x = 1, p.vec.y = 2, p.vec.z = 3;
    std::strcpy(p.text, "hinge");
    const float xform[7] = {1, 2, 3, 0, 0, 0, 1};
    std::memcpy(p.xform, xform, sizeof xform);
    const float box[6] = {-1, -2, -3, 1, 2, 3};
    std::memcpy(p.box, box, sizeof box);
    p.flags = 1;
    // These values are later compared byte for byte with what the XML parser stores, not within a
    // tolerance. The arithmetic therefore has to round as the parser's does; the same formula in
    // double could differ in the last bit.
    p.angle = 180 * 0.017453292f;
    p.cosv = std::cos(60 * 0.017453292f);
    p.cosHalf = std::cos(90 * 0.017453292f * 0.5f);
    p.rgb[0] = 1, p.rgb[1] = 128 / 255.0f, p.rgb[2] = 0;
    p.rgba[0] = 1, p.rgba[1] = 128 / 255.0f, p.rgba[2] = 0, p.rgba[3] = 51 / 255.0f;
    p.converted = MaskOfKeysOf({"x", "y"});
    ArchetypeComponentImage body;
    body.name = K("body");
    body.type = kType;
    body.block.resize(sizeof p);
    std::memcpy(body.block.data(), &p, sizeof p);
    body.rows = kRows;
    body.rowCount = kRowCount;
    // One entry for each list field, in the order list, multi, list2. The position matters: tests
    // replace single entries by index, and the loaded blocks are numbered in this order.
    body.lists = {ArchetypeBlockRef::List({K("a"), K("b"), K("c")}),
                  ArchetypeBlockRef::Multilist(2, 2, {Bits(0.5f), K("m0"), Bits(1.5f), K("m1")}),
                  ArchetypeBlockRef::List({K("z")})};
    ArchetypeComponentImage latch;
    latch.name = K("latch");
    latch.type = kSmallType;
    Small s{K("closed")};
    latch.block.resize(sizeof s);
    std::memcpy(latch.block.data(), &s, sizeof s);
    latch.rows = kSmallRows;
    latch.rowCount = 1;
    ArchetypeImage a;
    a.name = K("door");
    a.persistent = 0;
    a.globalSave = 1;
    a.factory = K("testfactory");
    a.updateScript = K("door_update");
    a.eventScript = K("door_event");
    // The order matches the XML door: tests reach the latch as components[1].
    a.components = {body, latch};
    return a;
}

// The block without its list pointers.
std::vector<u8> Plain(const Params* p) {
    // Works on a copy, as the archetype's own block must keep its pointers. Those are cleared
    // because two equal archetypes hold their lists at different addresses, which would make equal
    // blocks compare as different.
    Params q = *p;
    q.list = nullptr;
    q.list2 = nullptr;
    q.multi = nullptr;
    std::vector<u8> bytes(sizeof q);
    std::memcpy(bytes.data(), &q, sizeof q);
    return bytes;
}

TEST_F(ArchetypeTest, TheSameArchetypeFromXmlAndBinaryHasTheSameBlocks) {
    ASSERT_EQ(Parse(DoorXml()), 1);
    const Archetype* x = Find("door");
    std::vector<u8> fromXml = Plain(ParamsOf(x, "body"));
    // Taken after the XML door is loaded, so that the difference at the end is due to the binary
    // file alone.
    const int blocksBefore = ArchetypeMgr::NumBlocks();

    ArchetypeBinaryWriter b;
    ArchetypeImage door = DoorImage();
    // Another name keeps the XML door in place, so both can be compared side by side.
    door.name = K("bindoor");
    b.Section({door});
    ASSERT_EQ(Load(b.Take()), 1);
    const Archetype* y = Find("bindoor");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->persistent, x->persistent);
    EXPECT_EQ(y->globalSave, x->globalSave);
    EXPECT_EQ(y->factory.get(), x->factory.get());
    EXPECT_EQ(y->updateScript, x->updateScript);
    EXPECT_EQ(y->eventScript, x->eventScript);
    ASSERT_EQ(y->componentCount, 2u);
    ExpectDoorParams(ParamsOf(y, "body"));
    EXPECT_EQ(Plain(ParamsOf(y, "body")), fromXml);
    EXPECT_EQ(static_cast<const Small*>(y->components[1]->params.get())->value, K("closed"));
    // The binary file adds its own three blocks, list, multi and list2, even though blocks with
    // the same contents exist from the XML.
    EXPECT_EQ(ArchetypeMgr::NumBlocks(), blocksBefore + 3);
}

TEST_F(ArchetypeTest, BinaryTagsReferToLoadedBlocksAcrossFilesAndSections) {
    ArchetypeImage first = DoorImage();
    ArchetypeImage second = DoorImage();
    second.name = K("second");
    // A Loaded reference names a block by its place in load order: the first door brought 0 =
    // list, 1 = multi, 2 = list2. The two plain lists are swapped here on purpose, so a loader
    // that simply paired field with field would fail the checks below.
    second.components[0].lists = {ArchetypeBlockRef::Loaded(2), ArchetypeBlockRef::Loaded(1),
                                  ArchetypeBlockRef::Loaded(0)};
    ArchetypeBinaryWriter b;
    b.Section({first});
    b.Section({second});
    ASSERT_EQ(Load(b.Take()), 2);
    const Params* p = ParamsOf(Find("second"), "body");
    EXPECT_EQ(p->list.get(), ParamsOf(Find("door"), "body")->list2.get());
    EXPECT_EQ(p->list2.get(), ParamsOf(Find("door"), "body")->list.get());
    EXPECT_EQ(p->multi.get(), ParamsOf(Find("door"), "body")->multi.get());
}

TEST_F(ArchetypeTest, BadBinaryFilesStopWithAReport) {
    ArchetypeBinaryWriter good;
    good.Section({DoorImage()});
    const std::vector<uint8_t> image = good.Take();
    // Writes a correct door with one change made to it, so that each case has a single thing wrong
    // and its report can be told from the others.
    auto make = [](auto change) {
        ArchetypeImage a = DoorImage();
        change(a);
        ArchetypeBinaryWriter w;
        w.Section({a});
        return w.Take();
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* report;
    };
    std::vector<uint8_t> cut = image;
    cut.resize(cut.size() - 5);
    std::vector<uint8_t> tooMany = image;
    // Numbers in the file have their high byte first. The count is the third word of the
    // archetype's header, bytes 8 to 11, so byte 11 is its lowest and 17 is the value read. It
    // must stay above kArchetypeMaxComponents.
    tooMany[4 + 4 + 11] = 17; // component count
    std::vector<uint8_t> huge =
        make([](ArchetypeImage& a) { a.components[0].lists[0] = ArchetypeBlockRef::List({1}); });
    // The first list block claims a billion items.
    const size_t listAt = 4 + 4 + 88 + 16 + sizeof(Params);
    // This is the highest byte of its word, so 0x40 makes the word at least 0x40000000, or
    // 1073741824. listAt adds up everything written before the first list block; if the file
    // layout changes, this sum has to follow.
    huge[listAt + 4] = 0x40;
    const Case cases[] = {
        {"cut short", cut, "runs past the end"},
        {"too many components", tooMany, "has 17 components"},
        {"block past the end", huge, "does not fit the data"},
        {"list count past its block", make([](ArchetypeImage& a) {
             a.components[0].lists[2] = ArchetypeBlockRef::List({1});
             // The first word of a list is its count. Five keys need 4 + 5 * 4 = 24 bytes, while
             // the block has room for the count and one key, 8 bytes. Here the block itself fits
             // the file, unlike in the case before.
             a.components[0].lists[2].words[0] = 5;
         }),
         "needs 24 bytes of its list block of 8"},
        {"unknown tag",
         make([](ArchetypeImage& a) { a.components[0].lists[1] = ArchetypeBlockRef::Loaded(7); }),
         "names no loaded block"},
        {"unregistered type", make([](ArchetypeImage& a) { a.components[1].type = K("nosuchtype"); }),
         "unregistered type"},
        {"block size", make([](ArchetypeImage& a) {
             // A block must be exactly as large as the registered struct, which is 4 bytes for
             // Small.
             a.components[1].block.resize(8);
             a.components[1].rowCount = 0;
         }),
         "block of 8 bytes instead of 4"},
        {"wrong magic", {0, 1, 2, 3, 4}, "no binary archetype file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so that the single line expected below belongs to this file
        // only.
        HeapReportCapture capture;
        EXPECT_EQ(Load(c.bytes), 0);
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_NE(capture.Lines()[0].find(c.report), std::string::npos) << capture.Lines()[0];
    }
    // Loading stopped in every case without leaving a door behind, also where the fault lay in its
    // second component.
    EXPECT_EQ(Find("door"), nullptr);
    EXPECT_EQ(Load({0x1B, 0xAD, 0xBA, 0xBE}), 0); // no sections: nothing, quietly
}

} // namespace

// Default blocks hold only finite numbers, as instance records do: in XML a value that is not a finite
// number is refused with a report and the field keeps what it held (the parent's value here); a float
// item of a multilist takes 0. In a binary block the field is cleared (a transform to no offset and no
// turn), also with a report.
TEST_F(ArchetypeTest, DefaultValuesThatAreNotFiniteNumbersAreRefusedWithAReport) {
    ArchetypeXmlWriter w;
    // As a child of the door it starts with good values in every field. A value that is wrongly
    // accepted then shows up as a difference from the door.
    w.Begin("bad", {{"parent", "door"}});
    w.Component("body", "testparams");
    w.Field("float", "speed", "nan");
    w.Field("vector", "vec", "1 inf 3");
    // The two parts of a transform are checked apart, so this row gives two reports.
    w.Field("markmtx", "xform", "", {{"pos", "nan 0 0"}, {"quat", "0 0 0 -inf"}});
    // -1e39 is a number as text but lies beyond the range of a float, about 3.4e38, so it counts
    // as not finite. The max is good and equals the parent's, so this row gives one report.
    w.Field("boundbox", "box", "", {{"min", "-1e39 0 0"}, {"max", "1 2 3"}});
    w.Field("float", "angle", "-inf");
    w.Field("float", "cos", "nan");
    w.Field("float", "coshalf", "inf");
    w.EndComponent();
    w.End();
    w.Begin("items");
    w.Component("body", "testparams");
    w.Multilist("multi", 2, {{"float", {"nan", "1.5"}}, {"crc32", {"m0", "m1"}}});
    w.EndComponent();
    w.End();
    // Loaded before the capture starts, so that the parent exists and only the reports of the bad
    // text are counted.
    ASSERT_EQ(Parse(DoorXml()), 1);
    {
        HeapReportCapture capture;
        ASSERT_EQ(Parse(w.Finish()), 2);
        // One each for speed, vec, box, angle, cos and coshalf, two for the transform, and one for
        // the multilist item: 6 + 2 + 1 = 9.
        EXPECT_EQ(capture.Lines().size(), 9u);
        for (const std::string& line : capture.Lines())
            EXPECT_NE(line.find("not a finite number"), std::string::npos) << line;
    }
    ExpectDoorParams(ParamsOf(Find("door|bad"), "body"));
    const u32* m = ParamsOf(Find("items"), "body")->multi;
    ASSERT_NE(m, nullptr);
    // Indices 1 and 3 are the floats of the two items. The refused one becomes 0 and keeps its
    // place, so the item after it does not move.
    EXPECT_EQ(m[1], Bits(0.0f));
    EXPECT_EQ(m[3], Bits(1.5f));

    ArchetypeImage image = DoorImage();
    image.name = K("bindoor");
    Params p;
    // The block is held as plain bytes, so it is copied into a Params, changed there and copied
    // back.
    std::memcpy(&p, image.components[0].block.data(), sizeof p);
    p.speed = std::numeric_limits<float>::quiet_NaN();
    p.vec.y = std::numeric_limits<float>::infinity();
    // One element of the quaternion is enough to reset the whole transform, the offset included.
    p.xform[4] = -std::numeric_limits<float>::infinity();
    p.box[3] = std::numeric_limits<float>::quiet_NaN();
    p.rgb[1] = std::numeric_limits<float>::infinity();
    p.rgba[3] = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(image.components[0].block.data(), &p, sizeof p);
    ArchetypeBinaryWriter b;
    b.Section({image});
    {
        HeapReportCapture capture;
        ASSERT_EQ(Load(b.Take()), 1);
        // One report for each damaged field: speed, vec, xform, box, rgb and rgba.
        EXPECT_EQ(capture.Lines().size(), 6u);
        for (const std::string& line : capture.Lines())
            EXPECT_NE(line.find("is not a finite number; it is cleared"), std::string::npos) << line;
    }
    const Params* q = ParamsOf(Find("bindoor"), "body");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->speed, 0.0f);
    // Only y was infinite, yet x, which was 1, is cleared with it: a field is dealt with as a
    // whole.
    EXPECT_EQ(q->vec.x, 0.0f);
    EXPECT_EQ(q->vec.y, 0.0f);
    // An offset of zero and the quaternion 0 0 0 1, which turns nothing. All zeros would not be a
    // valid rotation, so a transform is not simply filled with 0.
    const float still[7] = {0, 0, 0, 0, 0, 0, 1};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(q->xform[k], still[k]);
    for (float f : q->box)
        EXPECT_EQ(f, 0.0f);
    for (float f : q->rgb)
        EXPECT_EQ(f, 0.0f) << "a colour too";
    for (float f : q->rgba)
        EXPECT_EQ(f, 0.0f) << "a colour too";
    EXPECT_EQ(q->word, 0xFF0000FFu) << "the other fields stay";
    EXPECT_NEAR(q->angle, 3.14159265f, 1e-5);
}
