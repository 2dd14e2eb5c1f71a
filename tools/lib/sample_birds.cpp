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

void SampleBirds_AddToDataset(DatasetWriter& w) {
    const u32 tex = Cinder::Crc32("bird").Value();
    w.Part(DATASET_TEXTURE).Add(tex, TexRomWriter_Build(TexRomWriter_Solid(8, 8, 30, 28, 34), {}));
    MeshGenOptions mo;
    mo.texture = tex;
    // Flying along x: wings spread across z, then raised.
    const struct {
        const char* name;
        float sx, sy, sz;
    } frames[] = {{"bird_a", 0.35f, 0.05f, 0.9f}, {"bird_b", 0.35f, 0.3f, 0.3f}};
    for (const auto& f : frames) {
        const u32 key = Cinder::Crc32(f.name).Value();
        w.Part(DATASET_MESH3DDATA).Add(key, MeshWriter_BuildData(MeshGen_Box(f.sx, f.sy, f.sz, mo)));
        MeshRecordW r;
        r.meshData = key;
        w.Part(DATASET_MESH3D).Add(key, MeshWriter_BuildRecord(r));
    }
}
