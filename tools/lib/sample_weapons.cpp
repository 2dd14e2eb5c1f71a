#include "tools/lib/sample_weapons.h"

#include <cmath>

#include "anim/anim_key.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "tools/lib/anim_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {
CityGenProp Prop(const char* name, const char* archetype, std::array<float, 3> at, std::array<float, 3> size,
                 std::array<uint8_t, 3> colour, int cellX) {
    return CityGen_Prop(name, archetype, at, size, colour, true, cellX);
}
} // namespace

std::vector<CityGenProp> SampleWeapons_Props() {
    std::vector<CityGenProp> props = {
        // The barrel, south-east of the start across the street, and the crates round it.
        Prop("city_barrel", "citybarrel", {33.0f, 0.6f, 66.5f}, {0.9f, 1.2f, 0.9f}, {200, 45, 30}, 0),
        Prop("city_crate_w", "citybox", {31.9f, 0.35f, 65.0f}, {0.7f, 0.7f, 0.7f}, {150, 110, 60}, 0),
        Prop("city_crate_e", "citybox", {34.3f, 0.35f, 66.4f}, {0.7f, 0.7f, 0.7f}, {160, 120, 65}, 0),
        Prop("city_crate_s", "citybox", {33.1f, 0.35f, 65.2f}, {0.7f, 0.7f, 0.7f}, {140, 100, 55}, 0),
        // The turret south-east of the start, facing north over the street: its post, the gun on top
        // (no collision, so that its seekers leave it freely), and the seeker it fires.
        Prop("city_turret_post", "cityobject", {39.0f, 0.6f, 52.0f}, {0.8f, 1.2f, 0.8f}, {70, 80, 95}, 0),
        Prop("city_turret", "cityturret", {39.0f, 1.6f, 52.0f}, {0.5f, 0.4f, 0.9f}, {45, 50, 60}, 0),
        Prop("city_seeker", "cityseeker", {39.0f, 1.6f, 52.0f}, {0.25f, 0.25f, 0.5f}, {255, 150, 20}, 0),
    };
    // The barrel's blast wave, on the ground where the barrel stands.
    CityGenProp wave = Prop("city_blastwave", "cityblastwave", {33.0f, 0.02f, 66.5f}, {0.1f, 0.1f, 0.1f}, {0, 0, 0}, 0);
    wave.bare = true;
    props.push_back(wave);
    // A pane of glass in the street-side face of the box south-west of the start.
    CityGenProp window = Prop("city_window", "citywindow", {26.0f, 1.2f, 62.23f}, {1.2f, 1.0f, 0.06f}, {150, 200, 230}, 0);
    window.zone = true; // its header carries its box: the pane
    props.push_back(window);
    // A target north of the door, on the pavement beyond the street sign (so that it does not
    // peek over the sign from the start), its face turned west to the hero: a strike at it opens the door.
    props.push_back(Prop("city_target", "citytarget", {38.5f, 1.2f, 76.0f}, {0.2f, 0.8f, 0.8f}, {230, 200, 40}, 0));
    // East of the turret: a laser fence whose beam burns through a barricade, and a hydrant and a flame
    // vent beside it that spray and scorch a drum once the barricade is gone.
    props.push_back(Prop("city_laser_post", "cityobject", {44.0f, 0.45f, 57.5f}, {0.3f, 0.9f, 0.3f}, {90, 90, 100}, 0));
    props.push_back(Prop("city_laser", "citylaser", {44.0f, 1.0f, 57.5f}, {0.2f, 0.2f, 0.2f}, {220, 40, 40}, 0));
    props.back().solid = false; // the beam leaves its emitter freely
    props.push_back(Prop("city_laser_block", "citylaserblock", {44.0f, 1.0f, 61.0f}, {1.4f, 2.0f, 0.3f}, {120, 90, 60}, 0));
    props.push_back(Prop("city_hydrant_post", "cityobject", {48.0f, 0.3f, 57.5f}, {0.3f, 0.6f, 0.3f}, {200, 40, 40}, 0));
    props.push_back(Prop("city_hydrant", "cityhydrant", {48.0f, 0.8f, 57.5f}, {0.35f, 0.4f, 0.35f}, {220, 50, 50}, 0));
    props.back().solid = false; // the water leaves its nozzle freely
    props.push_back(Prop("city_flamevent", "cityflamevent", {47.3f, 0.9f, 57.5f}, {0.3f, 0.3f, 0.3f}, {60, 60, 60}, 0));
    props.back().solid = false; // the flames leave it freely
    props.push_back(Prop("city_drum", "citydrum", {48.0f, 0.6f, 59.5f}, {1.0f, 1.2f, 1.0f}, {60, 110, 160}, 0));
    // The shield pad before the turret, in its line of fire and clear of the way past it: the hero stands
    // shielded on it (its box is its zone).
    CityGenProp pad = Prop("city_shieldpad", "cityshieldpad", {39.4f, 0.06f, 55.2f}, {1.2f, 0.12f, 1.2f}, {110, 190, 255}, 0);
    pad.solid = false;
    pad.zone = true;
    pad.seenAcross = true; // beside the cell's east edge, where the camera often stands in the next cell
    props.push_back(pad);
    // The rail pad beside the shield pad: its path (times are metres) lifts the hero from the pad's top up
    // over the square and sets it down on the street further on. It runs midway between the course's step
    // (east face at x 37.5) and the box east of it (west face at x 39), so that the rider, with the rail's
    // sideways play, passes neither through.
    {
        const float dx = 0.0f, dz = -1.0f, len = 9.0f, rise = 1.6f, top = 0.06f, ground = -0.06f;
        const float half = std::sqrt(len * len / 4 + rise * rise), h = half / 3;
        CityGenProp rail = Prop("city_railpad", "cityrailpad", {38.25f, 0.06f, 63.3f}, {1.2f, 0.12f, 1.2f},
                                {240, 200, 60}, 0);
        rail.solid = false;
        rail.zone = true;
        rail.seenAcross = true;
        AnimTrackWriter path(KEY_SPLV);
        const float mx = dx * len / 2, mz = dz * len / 2, ex = dx * len, ez = dz * len;
        path.Key(0, {0, top, 0, 0, top, 0, mx / 3, top + rise / 2, mz / 3, 0, 1, 0});
        path.Key(half, {mx, top + rise, mz, mx - dx * h, top + rise, mz - dz * h, mx + dx * h, top + rise, mz + dz * h,
                        0, 1, 0});
        path.Key(2 * half, {ex, ground, ez, ex - mx / 3, ground + rise / 2, ez - mz / 3, ex, ground, ez, 0, 1, 0});
        rail.pathTrack = path.Bytes();
        props.push_back(rail);
    }
    // the turret stands a unit inside its cell: a camera east of it, in the next cell, sees it too
    props[4].seenAcross = props[5].seenAcross = true;
    props[5].solid = false; // the gun
    props[6].solid = false; // the seeker
    props[6].placed = false;
    return props;
}

void SampleWeapons_AddTextures(DatasetWriter& w) {
    w.Part(DATASET_TEXTURE).Add(Cinder::Crc32("bar_health").Value(),
                                TexRomWriter_Build(TexRomWriter_Solid(8, 8, 90, 220, 70), {}));
    w.Part(DATASET_TEXTURE).Add(Cinder::Crc32("bar_health_empty").Value(),
                                TexRomWriter_Build(TexRomWriter_Solid(8, 8, 60, 30, 30, 200), {}));
    w.Part(DATASET_TEXTURE).Add(Cinder::Crc32("glass_shard").Value(),
                                TexRomWriter_Build(TexRomWriter_Solid(8, 8, 235, 245, 255, 170), {}));
    w.Part(DATASET_TEXTURE).Add(Cinder::Crc32("laser_glow").Value(),
                                TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 80, 60, 200), {}));
    w.Part(DATASET_TEXTURE).Add(Cinder::Crc32("blast_wave").Value(),
                                TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 200, 120, 150), {}));
    w.Part(DATASET_TEXTURE).Add(Cinder::Crc32("water_tube").Value(),
                                TexRomWriter_Build(TexRomWriter_Solid(8, 8, 90, 150, 230, 160), {}));
    // The laser's beam: a thin red rod one unit long from the origin along z (stretched to the beam).
    MeshGenOptions o;
    o.r = 255, o.g = 40, o.b = 30;
    MeshDataW rod = MeshGen_Box(0.04f, 0.04f, 1.0f, o);
    for (size_t i = 2; i < rod.positions.size(); i += 3)
        rod.positions[i] += 0.5f;
    rod.sphere[2] = 0.5f, rod.sphere[3] = 0.51f;
    rod.obb[14] = 0.5f;
    const u32 beam = Cinder::Crc32("laser_beam").Value();
    w.Part(DATASET_MESH3DDATA).Add(beam, MeshWriter_BuildData(rod));
    MeshRecordW r;
    r.meshData = beam;
    w.Part(DATASET_MESH3D).Add(beam, MeshWriter_BuildRecord(r));
}
