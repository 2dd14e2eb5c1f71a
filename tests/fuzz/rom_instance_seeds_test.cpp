// Seeds of the instance-record and collision-block fuzz target (first byte: 0 a record, 1 a block):
// each passes its check, or is refused as meant.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/havok_data.h"
#include "core/heap.h"
#include "core/rom_instance.h"
#include "fuzz/archetype_fuzz_types.h"
#include "tests/core/core_entry_fixes.h"
#include "tests/core/heap_test_support.h"
#include "tests/fuzz/seed_corpus.h"
#include "tools/lib/component_chain_writer.h"
#include "tools/lib/havok_data_writer.h"
#include "tools/lib/rom_instance_writer.h"

namespace rom_instance_seeds_test {

using archetype_fuzz::K;

// An instance record and a block of collision shapes are built, each is also kept in a shortened
// form, and a leading selector byte tells the two kinds apart. The test removes that byte and runs
// the matching check, expecting the whole blocks to pass and the shortened ones to be refused. The
// archetype manager must exist and the component types must be registered before the checks run,
// because the record holds components of those types.
Seed Prefixed(const std::string& file, uint8_t selector, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> b(bytes.size() + 1);
    b[0] = selector;
    std::copy(bytes.begin(), bytes.end(), b.begin() + 1);
    return {file, b};
}

std::vector<Seed> RomInstanceSeeds() {
    RomInstanceWriter w;
    w.key = K("crate");
    w.archetype = K("door");
    w.Mesh(K("mesh"), K("meshname"));
    w.Collision(K("ics"), K("icsname"));
    LightEntryW light;
    light.flags = 0x80;
    w.Light(light);
    w.Tree(K("leaves"), {{1, 2, 3, 4, 5, 6, 7, 8}});
    ComponentChainWriter c;
    // Fields name no component of their own, so the order of calls matters: speed to converted
    // follow body, and value follows latch.
    c.Component(K("body"), archetype_fuzz::kType);
    c.Float(K("speed"), 2);
    c.String(K("text"), "abc");
    c.List(K("list"), {1, 2});
    c.Multilist(K("multi"), 1, {3, 4});
    c.List(K("converted"), {5});
    c.Component(K("latch"), archetype_fuzz::kSmallType);
    c.Word(K("value"), 9);
    w.Components(c.Take());
    w.CellInfo(1, 2);
    w.Children({K("child")});
    w.Words(21, {1});
    std::vector<uint8_t> inst = w.Take();

    HavokDataWriter h;
    h.Box({0, 0, 0}, {1, 1, 1});
    // One triangle over three corners, beside the box added before it.
    h.Soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {1, 2, 3});
    std::vector<uint8_t> shapes = h.Take();

    std::vector<Seed> seeds = {Prefixed("instance.bin", 0, inst), Prefixed("shapes.bin", 1, shapes)};
    // The whole seeds above hold their own copies, so the vectors can be shortened and used again.
    // The cut comes before the prefix, which leaves the selector intact.
    inst.resize(inst.size() - 8);
    seeds.push_back(Prefixed("instance_cut.bin", 0, inst));
    shapes.resize(shapes.size() - 20);
    seeds.push_back(Prefixed("shapes_cut.bin", 1, shapes));
    return seeds;
}

TEST(RomInstanceSeeds, EachSeedPassesOrIsRefusedAsMeant) {
    std::vector<Seed> seeds = RomInstanceSeeds();
    WriteSeedsIfAsked("rom_instance", seeds);
    ArchetypeMgr::Create();
    archetype_fuzz::Register();
    const CoreEntryFixes words; // as the fuzz target turns the animation entries
    HeapReportCapture quiet;
    // In the order RomInstanceSeeds returns them: the two whole blocks, then the two cut ones.
    const bool passes[] = {true, true, false, false};
    for (size_t i = 0; i < seeds.size(); ++i) {
        SCOPED_TRACE(seeds[i].file);
        // A writable copy without the selector. It is made for one pass, so the seed itself stays
        // as built.
        std::vector<uint8_t> b(seeds[i].bytes.begin() + 1, seeds[i].bytes.end());
        const bool ok = seeds[i].bytes[0] ? HavokData_Fix(b.data(), u32(b.size()), "seed")
                                          : RomInstance_Fix(b.data(), u32(b.size()), "seed");
        // A mismatch does not end the test, so the remaining seeds are still checked and the
        // manager is destroyed after the loop.
        EXPECT_EQ(ok, passes[i]);
    }
    ArchetypeMgr::Destroy();
}

} // namespace rom_instance_seeds_test
