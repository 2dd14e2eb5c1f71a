// Seeds of the descriptor-file fuzz target: each loads the records it is meant to.
#include <gtest/gtest.h>

#include <cstring>

#include "fuzz/ddf_fuzz_types.h"
#include "tests/core/heap_test_support.h"
#include "tests/fuzz/seed_corpus.h"
#include "tools/lib/desc_writer.h"

namespace ddf_seeds_test {

using namespace ddf_fuzz;

// Four byte images, two of XML text and two of binary records, are built with the writers and
// loaded one by one into the descriptor manager. The test picks the loader from the leading bytes
// of the seed and compares the number of records returned with a table kept in the order of the
// seeds. Each seed is loaded under file id 1 and flushed again before the next. The manager has to
// be created and the types registered before the first load.
u32 Key(const char* n) {
    return Cinder::Crc32(n).Value();
}

std::vector<Seed> DdfSeeds() {
    std::vector<Seed> seeds;
    DescXmlWriter x;
    x.Begin("fuzzdesc", "full");
    x.Row("settings", {{"speed", "2"},
                       {"count", "9"},
                       {"angle", "45"},
                       {"cone", "30"},
                       {"halfcone", "30"},
                       {"pos", "1 2 3"},
                       {"on", "yes"},
                       {"key", "hero"},
                       {"label", "a label that is long"},
                       {"mode", "Fast"},
                       {"bits", "off|fast"},
                       {"parsed", "xyz"},
                       {"lods", "tree"}});
    x.Row("entry", {{"weight", "0.5"}, {"id", "4"}, {"tint", "1 2 3 4"}});
    x.Row("entry", {{"id", "5"}});
    x.Row("side", {{"which", "right"}, {"tint", "255 255 0 300"}});
    // Four entry rows go in here, but the test expects an entryCount of 3, so the fourth row
    // covers a list that is given more than it keeps. With the two rows of "full" the count is
    // plainly 2.
    x.Begin("fuzzdesc", "second");
    x.Row("entry", {{"id", "1"}});
    x.Row("entry", {{"id", "2"}});
    x.Row("entry", {{"id", "3"}});
    x.Row("entry", {{"id", "4"}});
    x.End();
    x.Xml().Empty("smalldesc", {{"name", "nofields"}});
    seeds.push_back(TextSeed("full.xml", x.Finish()));
    // Markup that is out of shape: a record nested under an unknown element, and a settings
    // element and its record left open when the root closes. One record is expected from the whole
    // text.
    seeds.push_back(TextSeed("odd.xml", "<descriptors><junk><fuzzdesc name=\"in\"/></junk>"
                                        "<fuzzdesc name=\"open\"><settings count=\"1\"><side which=\"left\"/>"
                                        "</descriptors>"));

    // Zeroed first, because sizeof r raw bytes are handed to the writer and the members not set
    // below go with them.
    Record r{};
    r.speed = 3;
    r.entryCount = 1;
    std::strcpy(r.label, "binary");
    DescBinaryWriter b;
    b.AddRecord(Key("bin1"), kType, &r, sizeof r, kRows, kRowCount, 1, 2);
    b.AddRecord(Key("bin2"), kType, &r, sizeof r, kRows, kRowCount);
    Small s{7, 8, 0};
    // This type is described to the writer by a swap function, where the two records before it use
    // a table of rows.
    b.AddRecord(Key("small"), kSmallType, &s, sizeof s, SwapSmall);
    std::vector<uint8_t> bin = b.Take();
    seeds.push_back({"records.bin", bin});
    // The push above copied the bytes, so shortening bin leaves records.bin whole. Losing three
    // bytes at the end takes the expected count from 3 to 2.
    bin.resize(bin.size() - 3);
    seeds.push_back({"cut.bin", bin});
    return seeds;
}

TEST(DdfSeeds, EachSeedLoadsItsRecords) {
    std::vector<Seed> seeds = DdfSeeds();
    WriteSeedsIfAsked("ddf", seeds);
    DescMgr::Create(0x8000);
    Register();
    HeapReportCapture quiet;
    // Indexed in step with DdfSeeds: a seed added or moved there needs its count added or moved
    // here. The size check below stops the test before the loop could read past the table.
    const int expected[] = {3, 1, 3, 2};
    ASSERT_EQ(seeds.size(), 4u);
    for (size_t i = 0; i < seeds.size(); ++i) {
        SCOPED_TRACE(seeds[i].file);
        const char* data = reinterpret_cast<const char*>(seeds[i].bytes.data());
        const int size = int(seeds[i].bytes.size());
        EXPECT_EQ(IsBinarySeed(seeds[i]) ? DescMgr::LoadFile(data, size, 1) : DescMgr::AddXML(data, size, 1),
                  expected[i]);
        if (i == 0) {
            const Record* full = static_cast<const Record*>(DescMgr::FindName("full", int(kType)));
            ASSERT_NE(full, nullptr);
            EXPECT_EQ(full->entryCount, 2);
            EXPECT_EQ(full->mode, 2);
            EXPECT_EQ(static_cast<const Record*>(DescMgr::FindName("second", int(kType)))->entryCount, 3);
        }
        if (i == 2) {
            EXPECT_EQ(static_cast<const Small*>(DescMgr::FindName("small", int(kSmallType)))->half, 8);
            EXPECT_STREQ(static_cast<const Record*>(DescMgr::FindName("bin1", int(kType)))->label, "binary");
        }
        // The cut file repeats names of the file before it, so the records of one seed are dropped
        // before the next is loaded.
        DescMgr::FlushFile(1);
    }
    DescMgr::Destroy();
}

} // namespace ddf_seeds_test
