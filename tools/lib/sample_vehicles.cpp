/*
 * Describes the car, a breakable crate with its pieces and a scoring target as props, and
 * separately writes the wheel's texture and mesh to the data set. The pieces point to their crate
 * by name. The wheel's records point to each other by a hash.
 */
#include "tools/lib/sample_vehicles.h"

#include <string>

#include "core/crc32.h"
#include "core/dataset.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

std::vector<CityGenProp> SampleVehicles_Props() {
    using S = SampleVehicles;
    CityGenProp car = CityGen_Prop("city_car", "citycar", S::kCar, S::kCarSize, {200, 40, 45}, true, 0);
    CityGenProp crate = CityGen_Prop("city_car_crate", "citycarcrate", S::kCrate,
                                     {S::kCrateSize, S::kCrateSize, S::kCrateSize}, {185, 140, 75}, true, 1);
    // Its eight pieces, child instances in its frame that exist once it breaks.
    // Round it, the target the car scores on as it drives through.
    CityGenProp bonus = CityGen_Prop("city_car_bonus", "citycarbonus", {S::kCrate[0], 0.6f, S::kCrate[2]}, {0.1f, 0.1f, 0.1f},
                                     {0, 0, 0}, false, 1);
    bonus.bare = true;
    std::vector<CityGenProp> props = {car, crate, bonus};
    // With a 0.9 crate, q is 0.225 and piece 0.43, so neighbours stand 0.02 apart and outer faces
    // lie 0.01 inside the crate's.
    const float q = S::kCrateSize / 4, piece = S::kCrateSize / 2 - 0.02f;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "city_car_crate_piece" + std::to_string(i);
        // Bits 0, 1 and 2 of i choose the side in x, y and z: i = 5 gives (q, -q, q).
        CityGenProp p = CityGen_Prop(name.c_str(), "citycratepiece", {i & 1 ? q : -q, i & 2 ? q : -q, i & 4 ? q : -q},
                                     {piece, piece, piece}, {uint8_t(170 + 5 * i), 125, 65}, true, 1);
        p.parent = crate.name;
        props.push_back(p);
    }
    return props;
}

void SampleVehicles_AddToDataset(DatasetWriter& w) {
    // One key serves texture, mesh data and mesh record, since each goes into its own part.
    const u32 key = Cinder::Crc32("car_wheel").Value();
    w.Part(DATASET_TEXTURE).Add(key, TexRomWriter_Build(TexRomWriter_Solid(8, 8, 35, 35, 40), {}));
    MeshGenOptions mo;
    mo.texture = key;
    // a wheel 0.8 across and 0.25 wide, its axle along x
    w.Part(DATASET_MESH3DDATA).Add(key, MeshWriter_BuildData(MeshGen_Box(0.25f, 0.8f, 0.8f, mo)));
    MeshRecordW r;
    r.meshData = key;
    w.Part(DATASET_MESH3D).Add(key, MeshWriter_BuildRecord(r));
}
