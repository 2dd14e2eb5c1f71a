#include "tools/lib/sample_world_effects.h"

#include <cmath>

#include "core/crc32.h"

namespace {
uint32_t Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

// Lying flat: the decal's x-y plane turned onto the ground, its face up.
constexpr std::array<float, 4> kFlat = {0.70710678f, 0, 0, 0.70710678f};

int16_t Fix16(float v) {
    return int16_t(std::lround(v * 16));
}
int16_t Fix4096(float v) {
    return int16_t(std::lround(v * 4096));
}
} // namespace

std::vector<std::array<int16_t, 8>> SampleWorldEffects_Tree(unsigned seed, float height) {
    std::vector<std::array<int16_t, 8>> out;
    unsigned state = seed * 2654435761u + 1;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    auto particle = [&](float x, float y, float z, float halfW, float halfH, float r, float g, float b) {
        out.push_back({Fix16(z), Fix16(y), Fix16(x), Fix4096(halfW), Fix4096(b), Fix4096(g), Fix4096(r),
                       Fix4096(halfH)});
    };
    for (int i = 0; i < 3; ++i)
        particle(0, 0.45f + 0.8f * float(i), 0, 0.22f, 0.5f, 0.45f, 0.32f, 0.22f);
    const float crown = height - 1.3f;
    for (int i = 0; i < 30; ++i) {
        const float a = 6.2831853f * next(), r = 1.3f * std::sqrt(next()), h = 1.1f * (2 * next() - 1);
        const float shade = 0.8f + 0.35f * next();
        particle(r * std::cos(a), crown + h, r * std::sin(a), 0.75f, 0.75f, 0.35f * shade, 0.7f * shade,
                 0.3f * shade);
    }
    return out;
}

void SampleWorldEffects_Add(CityGenOptions& o) {
    // Street lamps along the north side of the first mission's street (thin posts, their base on the
    // ground, that only the follow camera meets: it fades a post that stands between it and the hero),
    // their halos on top. Each stands over the middle of a ground piece (10 x 10,
    // SampleDisc_CityOptions), whose square holds the whole reach of its pool of light.
    for (float x : {25.0f, 35.0f, 45.0f, 55.0f}) {
        CityGenProp post;
        post.name = "city_lamppost_" + std::to_string(int(x));
        post.archetype = Key("citylamppost");
        post.position = {x, 0, 74.5f};
        post.size = {0.2f, 3.6f, 0.2f};
        post.colour = {60, 60, 70};
        post.baseOrigin = true;
        post.solid = false;
        post.shapeOnly = true;
        post.cellX = x < 40 ? 0 : 1;
        post.cellZ = 1;
        post.seenAcross = true; // the street runs across two cells
        o.props.push_back(post);
    }
    // A street sign north of the way ahead, its face turned west to the start: a dark board on a post
    // and, just before the board, the plate the mission writes the street's name on; faded by the follow
    // camera as the lamps are.
    auto sign = [&](const char* name, std::array<float, 3> at, std::array<float, 3> size,
                    std::array<uint8_t, 3> colour) {
        CityGenProp p;
        p.name = name;
        p.archetype = Key("citysign");
        p.position = at;
        p.size = size;
        p.colour = colour;
        p.solid = false;
        p.shapeOnly = true;
        p.cellX = at[0] < 40 ? 0 : 1;
        p.cellZ = 1;
        o.props.push_back(p);
    };
    sign("city_signpost", {33.6f, 1.0f, 73.8f}, {0.12f, 2.0f, 0.12f}, {60, 60, 70});
    sign("city_signboard", {33.5f, 2.3f, 73.8f}, {0.1f, 0.9f, 3.2f}, {25, 40, 70});
    sign("city_sign", {33.43f, 2.3f, 73.8f}, {0.02f, 0.8f, 3.0f}, {255, 255, 255});
    o.props.back().plate = true; // the name on its face only, none on its thin edges
    // A heat-haze vent in the street, just before the door.
    CityGenProp vent;
    vent.name = "city_vent";
    vent.archetype = Key("cityvent");
    vent.position = {37.6f, 0.03f, 68.2f};
    vent.size = {1.2f, 0.06f, 1.2f};
    vent.colour = {45, 45, 50};
    vent.solid = false;
    vent.cellX = 0;
    vent.cellZ = 1;
    o.props.push_back(vent);
    // A shallow pool south of the street, west of the course's step: the hero wades into it.
    CityGenProp pool;
    pool.name = "city_pool";
    pool.archetype = Key("citypool");
    pool.position = {27, 0.17f, 65};
    pool.size = {5, 0.34f, 4};
    pool.colour = {55, 125, 140}; // teal water, unlike the blue of the hero's shirt
    pool.solid = false;
    pool.zone = true;
    pool.cellX = 0;
    pool.cellZ = 1;
    o.props.push_back(pool);
    // Trees beyond the lamps; the first west of the car's way north (the car at x 23.5,
    // sample_vehicles.h), its crown clear of the car and of the camera behind it; the second east of
    // where the camera stands behind a hero facing the course (north of x 28 to 33), out of its view.
    const float treesAt[4][2] = {{19.5f, 78}, {37.5f, 78.5f}, {43, 77}, {52, 77.5f}};
    for (int i = 0; i < 4; ++i) {
        CityGenSpot t;
        t.name = "tree_" + std::to_string(i);
        t.position = {treesAt[i][0], 0, treesAt[i][1]};
        t.archetype = Key("citytree");
        t.cellX = treesAt[i][0] < 40 ? 0 : 1;
        t.cellZ = 1;
        t.treeTexture = Key("tree_leaves");
        t.treeParticles = SampleWorldEffects_Tree(unsigned(i + 1), 4.2f + 0.3f * float(i % 2));
        t.walkable = true;
        o.spots.push_back(t);
    }
    // Puddles on the street, and the scorch mark's place.
    auto flat = [&](const char* name, const char* archetype, float x, float z) {
        CityGenSpot s;
        s.name = name;
        s.position = {x, 0.02f, z};
        s.archetype = Key(archetype);
        s.rotation = kFlat;
        s.walkable = true;
        s.cellX = x < 40 ? 0 : 1;
        s.cellZ = 1;
        o.spots.push_back(s);
    };
    flat("puddle_0", "citypuddle", 35.5f, 68.2f);
    flat("puddle_1", "citypuddle", 44.5f, 72.3f);
    flat("scorch", "cityscorch", 38, 72.2f);
}
