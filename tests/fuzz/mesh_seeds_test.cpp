// Seeds of the texture and mesh fuzz target (first byte: 0 a texture, 1 a mesh data, 2 a mesh
// record): each passes its check, or is refused as meant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/heap.h"
#include "render/mesh3d.h"
#include "render/tex_rom.h"
#include "tests/fuzz/seed_corpus.h"
#include "tests/support/report_capture.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace mesh_seeds_test {

// Texture, mesh-data and mesh-record blocks are built with the toolkit's writers, some are
// damaged, and a selector byte is put in front of each. The test strips that byte, copies the rest
// into aligned heap memory and uses the selector to choose which of three checks runs on it. The
// answer is compared with the one stored beside the seed. The list is built twice, once for
// writing the corpus and once for checking, so its contents must come out the same both times.
Seed Prefixed(const std::string& file, uint8_t selector, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> b(bytes.size() + 1);
    b[0] = selector;
    std::copy(bytes.begin(), bytes.end(), b.begin() + 1);
    return {file, b};
}

// Works on its own copy. A block no longer than n becomes empty instead of wrapping the unsigned
// size: 100 bytes cut by 40 leave 60, while 30 cut by 40 leave 0.
std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t n) {
    b.resize(b.size() > n ? b.size() - n : 0);
    return b;
}

struct Expect {
    Seed seed;
    // What the check chosen by the selector has to return; false marks a seed that must be
    // refused.
    bool passes;
};

std::vector<Expect> Seeds() {
    std::vector<Expect> out;
    TexRomWriterOptions rgba, c8, c8mips, hidden;
    c8.pixelType = c8mips.pixelType = TexRomPixel::kC8;
    c8mips.mipCount = 3;
    c8mips.flags = 0x4000;
    c8mips.paletteOffset = 32;
    hidden.flags = 0x400;
    const GxImage solid = TexRomWriter_Solid(16, 16, 10, 200, 30);
    out.push_back({Prefixed("tex_rgba", 0, TexRomWriter_Build(solid, rgba)), true});
    out.push_back({Prefixed("tex_c8", 0, TexRomWriter_Build(solid, c8)), true});
    out.push_back({Prefixed("tex_c8_mips", 0, TexRomWriter_Build(solid, c8mips)), true});
    out.push_back({Prefixed("tex_hidden", 0, TexRomWriter_Build(solid, hidden)), true});
    // One byte short is enough: the same picture and options uncut are the passing tex_c8 seed, so
    // the missing byte alone decides the refusal.
    out.push_back({Prefixed("tex_cut", 0, Cut(TexRomWriter_Build(solid, c8), 1)), false});

    MeshGenOptions lit;
    lit.normals = lit.lit = true;
    MeshDataW layers = MeshGen_Grid(10, 2, {});
    layers.texSets.assign(4, layers.texSets[0]);
    layers.materials[0].type = 30;
    layers.materials[0].maps.resize(2);
    MeshMaterialW env;
    env.type = 674;
    env.maps.resize(4);
    env.maps[1].isParam = true;
    env.maps[1].param = 0.5f;
    // Indexes the grid's own first three vertices, so the second material adds a triangle without
    // adding vertices.
    env.triangles = {0, 1, 2};
    layers.materials.push_back(env);
    out.push_back({Prefixed("data_box", 1, MeshWriter_BuildData(MeshGen_Box(2, 2, 2, lit))), true});
    out.push_back({Prefixed("data_layers", 1, MeshWriter_BuildData(layers)), true});
    out.push_back({Prefixed("data_sphere", 1, MeshWriter_BuildData(MeshGen_Sphere(1, 4, 6, {}))), true});
    out.push_back({Prefixed("data_cut", 1, Cut(MeshWriter_BuildData(MeshGen_Box(2, 2, 2, {})), 40)), false});

    MeshRecordW plain, lights;
    plain.meshData = lights.meshData = 0x1234;
    lights.extLightNames = {1, 2};
    // Four sets of 40 * 4 = 160 bytes, each byte 200.
    lights.colorSets.assign(4, std::vector<uint8_t>(40 * 4, 200));
    out.push_back({Prefixed("record_plain", 2, MeshWriter_BuildRecord(plain)), true});
    out.push_back({Prefixed("record_lights", 2, MeshWriter_BuildRecord(lights)), true});
    std::vector<uint8_t> many = MeshWriter_BuildRecord(lights);
    // Changed after building, since the writer was given two light names and would not produce
    // this by itself. The index counts from the start of the record; in the finished seed the byte
    // sits one further on, behind the selector.
    many[2] = 12;
    out.push_back({Prefixed("record_many_lights", 2, many), false});
    return out;
}

TEST(MeshFuzzSeeds, LoadAsMeant) {
    std::vector<Seed> seeds;
    for (const Expect& e : Seeds())
        seeds.push_back(e.seed);
    // Done before the checks, so the corpus is written even when a seed then fails its
    // expectation.
    WriteSeedsIfAsked("mesh", seeds);
    ReportCapture capture;
    for (const Expect& e : Seeds()) {
        SCOPED_TRACE(e.seed.file);
        const u32 n = u32(e.seed.bytes.size() - 1);
        // A pointer one past the start of the seed's vector would not have the 32-byte alignment
        // asked for here, hence the separate block. It is freed at the end of each pass, whatever
        // the check answered.
        u8* p = static_cast<u8*>(_Mem_AllocAlign(n, ALIGN_32));
        std::memcpy(p, e.seed.bytes.data() + 1, n);
        bool ok = false;
        switch (e.seed.bytes[0]) {
        case 0:
            ok = TexRom_Fix(p, n, "seed");
            break;
        case 1:
            ok = Mesh3dData_Fix(p, n, "seed");
            break;
        // Takes selector 2, the one other value Seeds gives.
        default:
            ok = Mesh3d_Fix(p, n, "seed");
            break;
        }
        EXPECT_EQ(ok, e.passes) << gReports;
        Mem_Free(p);
    }
}

} // namespace mesh_seeds_test
