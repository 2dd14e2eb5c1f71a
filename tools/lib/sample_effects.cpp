#include "tools/lib/sample_effects.h"

#include <algorithm>
#include <cmath>

#include "core/crc32.h"
#include "core/dataset.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

// A round spot fading out from its middle; `ring` > 0 makes it a ring of that radius (0 to 1).
GxImage Spot(u32 size, u8 r, u8 g, u8 b, float ring, float peak) {
    GxImage img = TexRomWriter_Solid(size, size, r, g, b, 0);
    const float c = 0.5f * float(size - 1);
    for (u32 y = 0; y < size; ++y)
        for (u32 x = 0; x < size; ++x) {
            const float d = std::hypot(float(x) - c, float(y) - c) / c; // 0 middle, 1 rim
            float a = ring > 0 ? 1.0f - std::fabs(d - ring) * 6.0f : 1.0f - d;
            a = std::clamp(a, 0.0f, 1.0f) * peak;
            u8* p = &img.rgba[(y * size + x) * 4];
            if (ring > 0) {
                // additive: the colour itself fades
                p[0] = u8(r * a), p[1] = u8(g * a), p[2] = u8(b * a), p[3] = 255;
            } else {
                p[3] = u8(255.0f * a);
            }
        }
    return img;
}

// The hint icon: a downward arrow, white with a dark rim, on a clear ground.
GxImage Arrow() {
    const u32 n = 32;
    GxImage img = TexRomWriter_Solid(n, n, 255, 255, 255, 0);
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            const float fx = float(x) - 15.5f;
            // rows from the top: a stem (rows 2-14), then a head narrowing to the tip (rows 14-29)
            const bool stem = y >= 2 && y < 15 && std::fabs(fx) < 4.5f;
            const bool head = y >= 14 && y < 30 && std::fabs(fx) < float(29 - y) * 0.9f;
            const bool inner = (y >= 3 && y < 15 && std::fabs(fx) < 3.0f) ||
                               (y >= 15 && y < 28 && std::fabs(fx) < float(29 - y) * 0.9f - 1.6f);
            if (!stem && !head) continue;
            u8* p = &img.rgba[(y * n + x) * 4];
            p[3] = 255;
            if (!inner) p[0] = 40, p[1] = 30, p[2] = 10;
            else p[0] = 255, p[1] = 215, p[2] = 40;
        }
    return img;
}

// One panel of the neon sign, lit in its colour, `at` along the sign, a little in front of it.
std::vector<u8> Panel(float at, u8 r, u8 g, u8 b) {
    MeshGenOptions o;
    o.texture = Key("fx_white");
    o.r = r, o.g = g, o.b = b;
    MeshDataW d = MeshGen_Box(0.1f, 0.9f, 0.7f, o);
    for (size_t i = 0; i < d.positions.size(); i += 3) {
        d.positions[i] -= 0.12f;
        d.positions[i + 2] += at;
    }
    MeshWriter_Bounds(&d);
    return MeshWriter_BuildData(d);
}

} // namespace

// The street lamp's pool: the projection can only darken (by the map's alpha), so the light itself is
// the lamp's added glow ("citylamppost"); this map gives the pool a faint dusk round it, a clear disc
// in the middle and a soft fade to nothing toward the edges (the map clamps, so the ground beyond the
// projector's frustum is left as it is). A strong dusk reads as a dark ring on the street.
GxImage SampleEffects_LampPool() {
    const u32 n = 64;
    GxImage gobo = TexRomWriter_Solid(n, n, 0, 0, 0, 0);
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            const float u = (float(x) - 31.5f) / 31.5f, v = (float(y) - 31.5f) / 31.5f;
            const float d = std::hypot(u, v);
            const float rise = std::clamp((d - 0.42f) / 0.33f, 0.0f, 1.0f);
            const float fall = std::clamp((0.98f - d) / 0.18f, 0.0f, 1.0f);
            const float a = 0.12f * rise * rise * (3 - 2 * rise) * fall;
            gobo.rgba[(y * n + x) * 4 + 3] = u8(255.0f * std::clamp(a, 0.0f, 1.0f));
        }
    return gobo;
}

void SampleEffects_AddToDataset(DatasetWriter& w) {
    auto tex = [&](const char* name, const GxImage& img) {
        w.Part(DATASET_TEXTURE).Add(Key(name), TexRomWriter_Build(img, {}));
    };
    tex("fx_white", TexRomWriter_Solid(8, 8, 255, 255, 255));
    tex("fx_dot", Spot(16, 255, 255, 255, 0, 1.0f));
    tex("fx_dust", Spot(32, 255, 255, 255, 0, 0.8f));
    tex("fx_trail", TexRomWriter_Solid(8, 8, 255, 255, 255));
    tex("fx_hint", Arrow());
    tex("fx_flare_ring", Spot(64, 120, 100, 60, 0.8f, 0.7f));
    {
        GxImage disc = TexRomWriter_Solid(64, 64, 0, 0, 0);
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x) {
                const float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f) / 31.5f;
                const float a = std::clamp(1.0f - d, 0.0f, 1.0f) * 0.5f;
                u8* p = &disc.rgba[(y * 64 + x) * 4];
                p[0] = u8(70 * a), p[1] = u8(90 * a), p[2] = u8(130 * a), p[3] = 255;
            }
        tex("fx_flare_disc", disc);
    }
    // What the pool's water reflects: a pale sky with soft clouds, darker toward its rim (the view
    // reflected straight up samples the middle).
    {
        GxImage sky = TexRomWriter_Solid(64, 64, 0, 0, 0, 255);
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x) {
                const float u = (float(x) - 31.5f) / 31.5f, v = (float(y) - 31.5f) / 31.5f;
                const float rim = std::clamp(std::hypot(u, v), 0.0f, 1.0f);
                const float cloud = std::clamp(0.5f + 0.5f * std::sin(7 * u + 2 * std::sin(5 * v)) *
                                                           std::cos(6 * v - 1.5f * u), 0.0f, 1.0f);
                const float c = cloud * cloud * (1 - 0.6f * rim);
                u8* q = &sky.rgba[(y * 64 + x) * 4];
                q[0] = u8(std::clamp(150 - 70 * rim + 100 * c, 0.0f, 255.0f));
                q[1] = u8(std::clamp(195 - 60 * rim + 60 * c, 0.0f, 255.0f));
                q[2] = u8(std::clamp(245 - 40 * rim + 10 * c, 0.0f, 255.0f));
            }
        tex("fx_water_sky", sky);
    }
    // The neon sign's glow on the street: a soft white spot, added (its colour fades, not its alpha).
    {
        GxImage glow = TexRomWriter_Solid(64, 64, 0, 0, 0, 255);
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x) {
                const float d = std::clamp(std::hypot(float(x) - 31.5f, float(y) - 31.5f) / 31.5f, 0.0f, 1.0f);
                const u8 v = u8(230.0f * (1 - d) * (1 - d));
                u8* q = &glow.rgba[(y * 64 + x) * 4];
                q[0] = q[1] = q[2] = v;
            }
        tex("fx_glow_spot", glow);
    }
    tex("fx_gobo", SampleEffects_LampPool());
    // The neon sign's flip-book: three panels lit one after another.
    const struct {
        const char* name;
        float at;
        u8 r, g, b;
    } panels[] = {{"neon_1", -0.8f, 255, 230, 60}, {"neon_2", 0.0f, 60, 240, 255}, {"neon_3", 0.8f, 120, 255, 90}};
    for (const auto& p : panels) {
        const std::string data = std::string(p.name) + "_data";
        w.Part(DATASET_MESH3DDATA).Add(Key(data.c_str()), Panel(p.at, p.r, p.g, p.b));
        MeshRecordW r;
        r.meshData = Key(data.c_str());
        w.Part(DATASET_MESH3D).Add(Key(p.name), MeshWriter_BuildRecord(r));
    }
}

void SampleEffects_AddToCity(CityGenOptions& o) {
    // Rain splashes over the street east of the start, dust drifting by the door, and the sun low in
    // the east, where the first mission runs.
    // None is solid: the enemies walk through them.
    for (CityGenSpot s : {CityGenSpot{"splash", {30, 0.05f, 64}, Key("cityrainsplash"), 0, 1},
                          CityGenSpot{"splash2", {42, 0.05f, 66}, Key("cityrainsplash"), 1, 1},
                          CityGenSpot{"dust", {37, 0.1f, 69}, Key("citydust"), 0, 1},
                          CityGenSpot{"low_sun", {400, 25, 66}, Key("citysun"), 0, 1}}) {
        s.walkable = true;
        o.spots.push_back(s);
    }
    // The pool's water surface, just above the pool's top (worlds/city/city.at "citypoolwater").
    CityGenSpot water{"pool_water", {27, 0.36f, 65}, Key("citypoolwater"), 0, 1};
    water.walkable = true;
    o.spots.push_back(water);
    // The neon sign north-east of the door: its magenta frame blinks, its panels flip.
    CityGenProp neon = CityGen_Prop("city_neon", "cityneon", {44, 3.2f, 75}, {0.15f, 1.3f, 2.6f}, {255, 40, 200},
                                    false, 1);
    neon.seenAcross = true; // from the start, west of its cell
    o.props.push_back(neon);
}
