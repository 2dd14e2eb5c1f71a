// Seeds of the skin-block fuzz target: each passes its check, or is refused as meant.
#include <gtest/gtest.h>

#include <cstring>

#include "core/heap.h"
#include "render/skin4.h"
#include "tests/fuzz/seed_corpus.h"
#include "tests/support/report_capture.h"
#include "tools/lib/skin_figure_gen.h"
#include "tools/lib/skin_writer.h"

namespace skin_seeds_test {

// Skin blocks, two whole and two damaged, are paired with the answer the check has to give. The
// test builds the list once to write the corpus and again to copy each block into aligned memory
// and check it. There is no selector byte here: the bytes of a seed are the block itself.
struct Expect {
    Seed seed;
    bool passes;
};

std::vector<Expect> Seeds() {
    SkinW mixed;
    mixed.normals = false;
    for (u32 i = 0; i < 40; ++i) {
        SkinVertexW v;
        v.pos[0] = float(i);
        // Runs through 1 to 4, giving ten vertices of each kind. Vertex 6 gets three influences:
        // bones 6, 7 and 0, each weighing a third, so the weights add up to one.
        v.influences = 1 + i % 4;
        for (u32 k = 0; k < v.influences; ++k)
            v.bones[k] = (i + k) % 8, v.weights[k] = 1.0f / float(v.influences);
        mixed.vertices.push_back(v);
    }
    std::vector<uint8_t> figure = SkinWriter_Build(SkinFigureGen_Build(0).skin);
    std::vector<uint8_t> cut = figure;
    cut.resize(cut.size() - 64);
    // Built from the same skin as the passing "mixed" seed, so the one byte changed below decides
    // the refusal. The vertices use bones 0 to 7, and 70 lies far beyond them.
    std::vector<uint8_t> farBone = SkinWriter_Build(mixed);
    farBone[96 + 12 + 3] = 70; // the first one-bone vertex's bone index, low byte
    return {{{"figure", figure}, true},
            {{"mixed", SkinWriter_Build(mixed)}, true},
            {{"cut", cut}, false},
            {{"far_bone", farBone}, false}};
}

TEST(SkinFuzzSeeds, LoadAsMeant) {
    std::vector<Seed> seeds;
    for (const Expect& e : Seeds())
        seeds.push_back(e.seed);
    WriteSeedsIfAsked("skin", seeds);
    ReportCapture capture;
    for (const Expect& e : Seeds()) {
        SCOPED_TRACE(e.seed.file);
        const u32 n = u32(e.seed.bytes.size());
        u8* p = static_cast<u8*>(_Mem_AllocAlign(n, ALIGN_32));
        std::memcpy(p, e.seed.bytes.data(), n);
        EXPECT_EQ(Skin4Rom_Fix(p, n, "seed"), e.passes) << gReports;
        Mem_Free(p);
    }
}

} // namespace skin_seeds_test
