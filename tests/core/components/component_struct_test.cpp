// Parameter records applied to a block: every field type, where a chain stops, records that are
// skipped, and chains turned to host order with their bad forms refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/components/archetype_mgr.h"
#include "core/components/component_struct.h"
#include "tests/core/components/test_params.h"
#include "tests/core/heap_test_support.h"
#include "tools/lib/component_chain_writer.h"

namespace {

using namespace test_params;

class ComponentStructTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ArchetypeMgr::Create();
        ASSERT_TRUE(ArchetypeMgr::RegisterComponent(int(kType), sizeof(Params), kRows, kRowCount));
    }
    void TearDown() override { ArchetypeMgr::Destroy(); }

    // The chain turned to host order, kept alive for the block's list fields.
    const ComponentHeader* Load(ComponentChainWriter& w) {
        mChain = w.Take();
        EXPECT_TRUE(ComponentHeader_FixChain(mChain.data(), u32(mChain.size()), "test"));
        return reinterpret_cast<const ComponentHeader*>(mChain.data());
    }
    void Apply(Params* p, const ComponentHeader* chain) {
        // Past the component record, as a component's LoadParams receives it.
        Component_InitStruct(p, ComponentHeader_Next(chain), kRowCount, kRows, 1, 2, 0);
    }
    std::vector<uint8_t> mChain;
};

TEST_F(ComponentStructTest, EveryFieldTypeIsConverted) {
    ComponentChainWriter w;
    w.Component(K("comp"), kType);
    w.Float(K("speed"), 2.5f);
    w.Word(K("word"), 0xAABBCCDD);
    w.Floats(K("vec"), {1, 2, 3});
    w.String(K("text"), "a text longer than thirty-one characters");
    w.List(K("list"), {K("a"), K("b")});
    w.Floats(K("xform"), {1, 2, 3, 0, 0, 0, 1});
    w.Floats(K("box"), {-1, -2, -3, 1, 2, 3});
    w.Multilist(K("multi"), 2, {Bits(0.5f), K("m0"), Bits(1.5f), K("m1")});
    w.Word(K("flaga"), 1);
    w.Word(K("flagc"), 0);
    w.Float(K("angle"), 180);
    w.Float(K("cos"), 60);
    w.Float(K("coshalf"), 90);
    w.Word(K("rgb"), 0x80FF4000);
    w.Word(K("rgba"), 0x80FF4000);
    w.List(K("converted"), {3, 33, 5});
    const ComponentHeader* chain = Load(w);

    Params p{};
    p.flags = 0xF0 | 0x4;
    Apply(&p, chain);
    EXPECT_EQ(p.speed, 2.5f);
    EXPECT_EQ(p.word, 0xAABBCCDDu);
    EXPECT_EQ(p.vec.z, 3.0f);
    EXPECT_STREQ(p.text, "a text longer than thirty-one c"); // 31 characters
    ASSERT_TRUE(p.list);
    EXPECT_EQ(p.list->count, 2u);
    EXPECT_EQ(p.list->keys[1], K("b"));
    EXPECT_EQ(p.xform[6], 1.0f);
    EXPECT_EQ(p.box[3], 1.0f);
    ASSERT_TRUE(p.multi);
    EXPECT_EQ(p.multi.get()[0], 2u);
    EXPECT_EQ(p.multi.get()[3], Bits(1.5f));
    EXPECT_EQ(p.multi.get()[4], K("m1"));
    EXPECT_EQ(p.flags, 0xF1u); // bit 0 set, bit 2 cleared, the rest kept
    EXPECT_NEAR(p.angle, 3.14159265f, 1e-5);
    EXPECT_NEAR(p.cosv, 0.5f, 1e-6);
    EXPECT_NEAR(p.cosHalf, 0.70710678f, 1e-6);
    // 0xAABBGGRR: red in the low byte.
    EXPECT_FLOAT_EQ(p.rgb[0], 0.0f);
    EXPECT_FLOAT_EQ(p.rgb[1], 64 / 255.0f);
    EXPECT_FLOAT_EQ(p.rgb[2], 1.0f);
    EXPECT_FLOAT_EQ(p.rgba[0], 0.0f);
    EXPECT_FLOAT_EQ(p.rgba[1], 64 / 255.0f);
    EXPECT_FLOAT_EQ(p.rgba[2], 1.0f);
    EXPECT_FLOAT_EQ(p.rgba[3], 128 / 255.0f);
    EXPECT_EQ(p.converted, (1u << 3) | (1u << 1) | (1u << 5));
    EXPECT_FALSE(p.list2); // no record: untouched
}

TEST_F(ComponentStructTest, ChainsStopAtTheLastRecordOrTheNextComponent) {
    ComponentChainWriter w;
    w.Component(K("first"), kType);
    w.Float(K("speed"), 1);
    w.Word(K("nosuchfield"), 7); // skipped
    w.Word(K("word"), 2);
    w.Component(K("second"), kType); // not flagged as last, yet the walk stops here
    w.Float(K("speed"), 9);
    const ComponentHeader* chain = Load(w);
    Params p{};
    Apply(&p, chain);
    EXPECT_EQ(p.speed, 1.0f);
    EXPECT_EQ(p.word, 2u);
    const ComponentHeader* second = chain;
    for (int i = 0; i < 4; ++i)
        second = ComponentHeader_Next(second);
    ASSERT_EQ(second->kind, 0);
    EXPECT_EQ(second->key, K("second"));
    Params q{};
    Apply(&q, second);
    EXPECT_EQ(q.speed, 9.0f);
    EXPECT_EQ(ComponentHeader_Next(ComponentHeader_Next(second)), nullptr); // flagged last

    // A last record in the middle ends the walk there.
    ComponentChainWriter w2;
    w2.Component(K("c"), kType);
    w2.Float(K("speed"), 4);
    std::vector<uint8_t> bytes = w2.Take();
    ComponentChainWriter tail;
    tail.Word(K("word"), 5);
    std::vector<uint8_t> more = tail.Take();
    bytes.insert(bytes.end(), more.begin(), more.end());
    ASSERT_TRUE(ComponentHeader_FixChain(bytes.data(), u32(bytes.size()), "test"));
    Params r{};
    Apply(&r, reinterpret_cast<const ComponentHeader*>(bytes.data()));
    EXPECT_EQ(r.speed, 4.0f);
    EXPECT_EQ(r.word, 0u);
}

TEST_F(ComponentStructTest, ShortRecordsAndListsPastTheirRecordAreSkippedWithAReport) {
    ComponentChainWriter w;
    w.Component(K("c"), kType);
    w.Word(K("vec"), 1);                           // a vector needs 12 bytes
    w.Raw(K("list"), 1, {0, 0, 0, 9, 0, 0, 0, 1}); // 9 keys announced, 1 present
    w.Multilist(K("multi"), 3, {1, 2});            // 3 items of 8 bytes announced
    w.Float(K("speed"), 3);
    const ComponentHeader* chain = Load(w);
    HeapReportCapture capture;
    Params p{};
    Apply(&p, chain);
    EXPECT_EQ(p.vec.x, 0.0f);
    EXPECT_FALSE(p.list);
    EXPECT_FALSE(p.multi);
    EXPECT_EQ(p.speed, 3.0f);
    EXPECT_EQ(capture.Lines().size(), 3u);
}

// Numbers from data: a value that is not finite is refused with a report naming the field, the
// component and its container, and the block keeps what it held.
TEST_F(ComponentStructTest, ValuesThatAreNotFiniteAreRefusedWithAReport) {
    const float nan = std::nanf(""), inf = INFINITY;
    ComponentChainWriter w;
    w.Component(K("c"), kType);
    w.Float(K("speed"), nan);
    w.Floats(K("vec"), {1, inf, 3});
    w.Float(K("angle"), -inf);
    w.Floats(K("xform"), {0, 0, 0, 0, 0, nan, 1});
    w.Floats(K("box"), {-1, -1, -1, 1, inf, 1});
    w.Float(K("cos"), 60); // finite values still go in
    const ComponentHeader* chain = Load(w);
    HeapReportCapture capture;
    Params p{};
    p.speed = 7;
    Apply(&p, chain);
    EXPECT_EQ(p.speed, 7.0f);
    EXPECT_EQ(p.vec.x, 0.0f);
    EXPECT_EQ(p.angle, 0.0f);
    EXPECT_EQ(p.xform[6], 0.0f);
    EXPECT_EQ(p.box[0], 0.0f);
    EXPECT_NEAR(p.cosv, 0.5f, 1e-6f);
    ASSERT_EQ(capture.Lines().size(), 5u);
    char speed[64];
    std::snprintf(speed, sizeof speed, "the value %08x of component 00000001 in 00000002", K("speed"));
    EXPECT_NE(capture.Lines()[0].find(speed), std::string::npos) << capture.Lines()[0];
    EXPECT_NE(capture.Lines()[0].find("not a finite number"), std::string::npos);
}

TEST_F(ComponentStructTest, ChainsAreTurnedToHostOrderOrRefused) {
    ComponentChainWriter w;
    w.Component(K("c"), kType);
    w.String(K("text"), "abcdefg"); // its bytes stay as they are
    w.Word(K("word"), 0x01020304);
    std::vector<uint8_t> good = w.Take();
    std::vector<uint8_t> copy = good;
    ASSERT_TRUE(ComponentHeader_FixChain(copy.data(), u32(copy.size()), "test"));
    const ComponentHeader* h = reinterpret_cast<const ComponentHeader*>(copy.data());
    EXPECT_EQ(h->key, K("c"));
    EXPECT_EQ(h->size, 12);
    EXPECT_EQ(*static_cast<const u32*>(ComponentHeader_Data(h)), kType);
    h = ComponentHeader_Next(h);
    EXPECT_STREQ(static_cast<const char*>(ComponentHeader_Data(h)), "abcdefg");
    h = ComponentHeader_Next(h);
    EXPECT_EQ(*static_cast<const u32*>(ComponentHeader_Data(h)), 0x01020304u);
    EXPECT_NE(h->flags & kComponentHeaderLast, 0);

    struct Case {
        const char* what;
        size_t sizeAt; // where to write the size of the first record
        u16 size;
        size_t cut; // bytes to drop from the end
    };
    const Case cases[] = {
        {"size below a header", 6, 4, 0},       {"size past the end", 6, 200, 0},
        {"size not a multiple of 4", 6, 14, 0}, {"no last record", 6, 12, 12},
        {"cut inside a header", 6, 12, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        bad[c.sizeAt] = u8(c.size >> 8);
        bad[c.sizeAt + 1] = u8(c.size);
        bad.resize(bad.size() - c.cut);
        HeapReportCapture capture;
        EXPECT_FALSE(ComponentHeader_FixChain(bad.data(), u32(bad.size()), "bad.wii"));
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].rfind("bad.wii: ", 0), 0u);
    }
}

} // namespace
