#include "tools/lib/sample_birds.h"

#include "core/crc32.h"
#include "core/dataset.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

CityGenProp SampleBirds_Prop() {
    CityGenProp p = CityGen_Prop("city_birds", "cityflock", SampleBirds::kBox, SampleBirds::kBoxSize, {40, 40, 45},
                                 false, 0);
    p.zone = true; // its header carries its box: where the birds fly
    return p;
}

namespace {
// A bird flying along x: a small body and two swept wings out along z, their tips at height tipY
// (0 spread, above 0 raised); two-sided, so that it shows from below as a dark V or a line.
MeshDataW Bird(float tipY, const MeshGenOptions& o) {
    MeshDataW m = MeshGen_Box(0.32f, 0.08f, 0.1f, o);
    MeshMaterialW& mat = m.materials.at(0);
    for (float side : {1.0f, -1.0f}) {
        const float pts[4][3] = {{0.1f, 0, 0.05f}, {-0.1f, 0, 0.05f}, {-0.12f, tipY, 0.46f}, {0.06f, tipY * 0.55f, 0.26f}};
        const u16 base = u16(m.positions.size() / 3);
        for (const auto& p : pts) {
            m.positions.insert(m.positions.end(), {p[0], p[1], side * p[2]});
            m.texSets[0].insert(m.texSets[0].end(), {0.5f, 0.5f});
        }
        mat.triangles.insert(mat.triangles.end(), {base, u16(base + 1), u16(base + 2), base, u16(base + 2), u16(base + 3)});
    }
    MeshWriter_Bounds(&m);
    return m;
}
} // namespace

void SampleBirds_AddToDataset(DatasetWriter& w) {
    const u32 tex = Cinder::Crc32("bird").Value();
    w.Part(DATASET_TEXTURE).Add(tex, TexRomWriter_Build(TexRomWriter_Solid(8, 8, 52, 50, 58), {}));
    MeshGenOptions mo;
    mo.texture = tex;
    mo.materialFlags = 0x0020 | 0x0002; // opaque, two-sided
    // Wings spread, then raised.
    const struct {
        const char* name;
        float tipY;
    } frames[] = {{"bird_a", 0.04f}, {"bird_b", 0.3f}};
    for (const auto& f : frames) {
        const u32 key = Cinder::Crc32(f.name).Value();
        w.Part(DATASET_MESH3DDATA).Add(key, MeshWriter_BuildData(Bird(f.tipY, mo)));
        MeshRecordW r;
        r.meshData = key;
        w.Part(DATASET_MESH3D).Add(key, MeshWriter_BuildRecord(r));
    }
}
