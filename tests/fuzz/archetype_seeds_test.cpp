// Seeds of the archetype-file fuzz target: each loads the archetypes it is meant to.
#include <gtest/gtest.h>

#include <cstring>

#include "fuzz/archetype_fuzz_types.h"
#include "tests/core/heap_test_support.h"
#include "tests/fuzz/seed_corpus.h"
#include "tools/lib/archetype_writer.h"

namespace archetype_seeds_test {

using namespace archetype_fuzz;

// Builds two text and two binary seeds. Their order matters: the test matches them by position
// with its expected counts and its extra checks for seeds 0 and 2.
std::vector<Seed> ArchetypeSeeds() {
    std::vector<Seed> seeds;
    ArchetypeXmlWriter x;
    x.Rename("a", "b");
    // Lets the test look up "x" and get the child archetype, which is registered under its
    // parent's name and its own, joined by a bar.
    x.Rename("x", "base|door");
    x.Begin("base", {{"updatescript", "tick"}, {"factory", "fuzzfactory"}});
    x.Component("body", "fuzzparams");
    x.Field("float", "speed", "2");
    x.Field("color", "word", "1 2 3 4");
    x.Field("vector", "vec", "1 2 3");
    x.Field("string32", "text", "text");
    x.List("list", {"k1", "k2"});
    x.Field("markmtx", "xform", "", {{"pos", "1 2 3"}, {"quat", "0 0 0 1"}});
    x.Field("boundbox", "box", "", {{"min", "0 0 0"}, {"max", "1 1 1"}});
    x.Multilist("multi", 2, {{"float", {"1", "2"}}, {"crc32", {"a", "b"}}});
    x.Field("bool", "flaga", "yes");
    x.Field("float", "angle", "90");
    x.Field("float", "cos", "90");
    x.Field("float", "coshalf", "90");
    x.Field("color", "rgb", "255 0 0 255");
    x.Field("color", "rgba", "255 0 0 255");
    x.List("converted", {"q"});
    x.EndComponent();
    x.Component("latch", "small");
    x.Field("crc32", "value", "shut");
    x.EndComponent();
    x.End();
    // Inherits from base and overrides one field: word was the colour 1 2 3 4 there and becomes 5
    // here, which the test reads back.
    x.Begin("door", {{"parent", "base"}, {"persistent", "no"}});
    x.Component("body", "fuzzparams");
    x.Field("int", "word", "5");
    x.EndComponent();
    x.End();
    seeds.push_back(TextSeed("doors.xml", x.Finish()));
    // The text stops inside open elements. Two archetypes are named, and the test expects a count
    // of 1.
    seeds.push_back(TextSeed("odd.xml", "<archetypes><archetype name=\"b\"/><archetype name=\"open\">"
                                        "<component name=\"c\" type=\"fuzzparams\"><list name=\"list\">"
                                        "<item value=\"x\"/><multilist name=\"multi\" numlists=\"1\"/>"));

    // The braces give fields not set here a defined value before the raw bytes are copied into the
    // image.
    Params p{};
    p.speed = 3;
    std::strcpy(p.text, "bin");
    ArchetypeComponentImage body;
    body.name = K("body");
    body.type = kType;
    body.block.resize(sizeof p);
    std::memcpy(body.block.data(), &p, sizeof p);
    body.rows = kRows;
    body.rowCount = kRowCount;
    // The list contents travel outside the raw block. They are blocks 0 and 1 of the file, the
    // numbers that the second archetype refers to.
    body.lists = {ArchetypeBlockRef::List({1, 2, 3}), ArchetypeBlockRef::Multilist(1, 2, {4, 5})};
    ArchetypeImage door;
    door.name = K("door");
    door.factory = kFactory;
    door.components = {body};
    ArchetypeImage again = door;
    again.name = K("a");
    // Instead of repeating the data, this copy points back at blocks 0 and 1, so its section has
    // to come after the one that brings them in.
    again.components[0].lists = {ArchetypeBlockRef::Loaded(0), ArchetypeBlockRef::Loaded(1)};
    ArchetypeBinaryWriter b;
    b.Section({door});
    b.Section({again});
    std::vector<uint8_t> bin = b.Take();
    seeds.push_back({"doors.bin", bin});
    // Losing the last 6 bytes damages the second section only, so the first archetype still loads
    // and the count is 1. The whole file was already copied into its seed above.
    bin.resize(bin.size() - 6);
    seeds.push_back({"cut.bin", bin});
    return seeds;
}

TEST(ArchetypeSeeds, EachSeedLoadsItsArchetypes) {
    std::vector<Seed> seeds = ArchetypeSeeds();
    WriteSeedsIfAsked("archetype", seeds);
    const int expected[] = {2, 1, 2, 1};
    // Fatal, since expected[] is indexed by seed number below.
    ASSERT_EQ(seeds.size(), 4u);
    HeapReportCapture quiet;
    for (size_t i = 0; i < seeds.size(); ++i) {
        SCOPED_TRACE(seeds[i].file);
        // Each seed gets a new manager and a new Register(), so archetypes and renames of one seed
        // cannot affect the count or lookups of the next.
        ArchetypeMgr::Create();
        Register();
        const char* data = reinterpret_cast<const char*>(seeds[i].bytes.data());
        const int size = int(seeds[i].bytes.size());
        EXPECT_EQ(IsBinarySeed(seeds[i]) ? ArchetypeMgr::LoadFile(data, size)
                                         : ArchetypeMgr::ParseFile(data, size),
                  expected[i]);
        if (i == 0) {
            const Archetype* d = ArchetypeMgr::Find(int(K("x")));
            ASSERT_NE(d, nullptr);
            // Both names must lead to the same object, not to two equal ones.
            EXPECT_EQ(d, ArchetypeMgr::Find(int(K("base|door"))));
            EXPECT_EQ(static_cast<const Params*>(d->components[0]->params.get())->word, 5u);
        }
        if (i == 2) {
            const Archetype* a = ArchetypeMgr::Find(int(K("a")));
            ASSERT_NE(a, nullptr);
            // Three entries here prove that the back reference to block 0 was resolved, as this
            // archetype carries no list of its own.
            EXPECT_EQ(static_cast<const Params*>(a->components[0]->params.get())->list->count, 3u);
        }
        ArchetypeMgr::Destroy();
    }
}

} // namespace archetype_seeds_test
