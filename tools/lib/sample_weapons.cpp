#include "tools/lib/sample_weapons.h"

#include "core/crc32.h"
#include "core/dataset.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {
CityGenProp Prop(const char* name, const char* archetype, std::array<float, 3> at, std::array<float, 3> size,
                 std::array<uint8_t, 3> colour, int cellX) {
    CityGenProp p;
    p.name = name;
    p.archetype = Cinder::Crc32(archetype).Value();
    p.position = at;
    p.size = size;
    p.colour = colour;
    p.solid = true;
    p.cellX = cellX;
    p.cellZ = 1;
    return p;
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
        Prop("city_turret_post", "cityobject", {36.0f, 0.6f, 52.0f}, {0.8f, 1.2f, 0.8f}, {70, 80, 95}, 0),
        Prop("city_turret", "cityturret", {36.0f, 1.6f, 52.0f}, {0.5f, 0.4f, 0.9f}, {45, 50, 60}, 0),
        Prop("city_seeker", "cityseeker", {36.0f, 1.6f, 52.0f}, {0.25f, 0.25f, 0.5f}, {255, 150, 20}, 0),
    };
    // A pane of glass in the street-side face of the box south-west of the start.
    CityGenProp window = Prop("city_window", "citywindow", {26.0f, 1.2f, 62.23f}, {1.2f, 1.0f, 0.06f}, {150, 200, 230}, 0);
    window.zone = true; // its header carries its box: the pane
    props.push_back(window);
    // A target on a post north of the door: a strike at it opens the door.
    props.push_back(Prop("city_target", "citytarget", {38.5f, 1.0f, 74.0f}, {0.8f, 0.8f, 0.2f}, {230, 200, 40}, 0));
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
}
