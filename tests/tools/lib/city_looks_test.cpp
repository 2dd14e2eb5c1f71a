// How the toolkit's city looks: each ground square wears the look of its place and arrives with its
// cell, buildings show their facades upright and their roofs on top, and the sample city's streets,
// pavements and grass lie where its missions play; the street lamp's pool of light is round and soft.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tools/lib/city_gen.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/sample_disc.h"
#include "tools/lib/sample_effects.h"
#include "tools/lib/sample_looks.h"

namespace {

// A ground look in bands along z, 5 units wide: red, blue, red, ... so that squares of 10 (two bands)
// look the same everywhere, and squares of 5 come in two looks.
std::array<uint8_t, 3> Bands(float, float z) {
    return int(std::floor(z / 5)) % 2 ? std::array<uint8_t, 3>{40, 40, 200} : std::array<uint8_t, 3>{200, 40, 40};
}

TEST(CityLooks, EachGroundSquareWearsTheLookOfItsPlaceAndArrivesWithItsCell) {
    struct Case {
        const char* what;
        bool pieces;
    } cases[] = {{"whole cells", false}, {"a cell in pieces", true}};
    for (const Case& c : cases) {
        CityGenOptions o;
        o.cellsX = o.cellsZ = 2;
        o.cellSize = 20;
        o.groundInView = true;
        o.groundColour = Bands;
        o.groundTexels = 16;
        if (c.pieces) { // the cell (0, 0) in 4 x 4 pieces of 5, under its lamp
            o.groundPieces = 4;
            o.groundPiecesUnder = Cinder::Crc32("lamp").Value();
            o.props.push_back(CityGen_Prop("lamp", "lamp", {10, 1, 10}, {0.2f, 2, 0.2f}, {9, 9, 9}, false, 0, 0));
        }
        const CityGen city(o);
        std::map<float, std::set<uint32_t>> byBand; // the textures of squares by their first band
        std::set<uint32_t> all;
        for (const CityGenInstance& inst : city.Instances()) {
            if (!inst.ground || !inst.mesh) continue;
            std::vector<uint32_t> textures = inst.groundTextures;
            std::vector<float> southEdges;
            if (inst.groundSize > 0) {
                textures = {inst.texture};
                southEdges = {inst.position[2] - inst.groundSize / 2};
            } else {
                ASSERT_EQ(textures.size(), 4u) << c.what << ": " << inst.name;
                for (float q : {0.0f, 0.0f, 10.0f, 10.0f}) southEdges.push_back(inst.position[2] - 10 + q);
            }
            for (size_t k = 0; k < textures.size(); ++k) {
                ASSERT_NE(textures[k], 0u) << c.what;
                const float side = inst.groundSize > 0 ? inst.groundSize : 10;
                byBand[side * 100 + std::fmod(southEdges[k], 10.0f)].insert(textures[k]);
                all.insert(textures[k]);
                // every cell that draws the square loads its texture, and the texture is a record
                for (const CityGenCell& cell : city.Cells()) {
                    std::vector<uint16_t> rows = city.CellRows(int(&cell - &city.Cells()[0]));
                    const bool lists = std::any_of(rows.begin(), rows.end(), [&](uint16_t r) {
                        return city.Instances()[r].key == inst.key;
                    });
                    if (!lists) continue;
                    EXPECT_NE(std::find(cell.load[5].begin(), cell.load[5].end(), textures[k]), cell.load[5].end())
                        << c.what << ": " << inst.name << " in cell " << cell.x << ", " << cell.z;
                }
                EXPECT_FALSE(city.Item(3, textures[k]).empty()) << c.what;
            }
        }
        // Squares of 10 all look alike; pieces of 5 starting on a red band differ from those on blue.
        for (const auto& [band, textures] : byBand) EXPECT_EQ(textures.size(), 1u) << c.what << " band " << band;
        EXPECT_EQ(all.size(), c.pieces ? 3u : 1u) << c.what;
    }
}

TEST(CityLooks, ABuildingShowsItsFacadeUprightOnEverySideAndItsRoofOnTop) {
    MeshGenOptions o;
    o.normals = true;
    o.roofBand = 0.75f;
    o.sideRepeat = 2;
    const MeshDataW box = MeshGen_Box(4, 6, 2, o);
    const auto& p = box.positions;
    const auto& n = box.normals;
    const auto& st = box.texSets[0];
    int sides = 0, tops = 0;
    for (size_t f = 0; f < p.size() / 3; f += 4) { // four corners a face
        const float nx = n[f * 3], ny = n[f * 3 + 1], nz = n[f * 3 + 2];
        for (size_t c = f; c < f + 4; ++c) {
            const float x = p[c * 3], y = p[c * 3 + 1], z = p[c * 3 + 2], s = st[c * 2], t = st[c * 2 + 1];
            if (ny > 0.5f) {
                EXPECT_GE(t, 0.75f) << "the roof takes the band below the facade";
                EXPECT_LE(t, 1.0f);
            } else if (std::fabs(ny) < 0.5f) {
                // the image's top at the top of the wall, its foot at the foot of the band
                EXPECT_FLOAT_EQ(t, y > 0 ? 0.0f : 0.75f) << "side " << nx << ", " << nz;
                // read left to right by one facing the side, twice across it: right is (nz, 0, -nx)
                const float right = nz * x - nx * z;
                EXPECT_FLOAT_EQ(s, right > 0 ? 2.0f : 0.0f) << "side " << nx << ", " << nz;
            }
        }
        sides += std::fabs(ny) < 0.5f;
        tops += ny > 0.5f;
    }
    EXPECT_EQ(sides, 4);
    EXPECT_EQ(tops, 1);
}

// The street sign's plate shows the name on its face (toward the start, -x) only: its thin edges take
// one texel of the text's margin, not the whole text squeezed along them. The alley's long buildings
// west of the start are dressed as buildings, not left flat.
TEST(SampleLooks, TheSignsNameIsOnItsFaceAndTheAlleysBuildingsHaveFacades) {
    const CityGenOptions options = SampleDisc_CityOptions();
    const CityGenProp* plate = nullptr;
    for (const CityGenProp& p : options.props) {
        if (p.name == "city_sign") plate = &p;
        if (p.name == "city_alley_north" || p.name == "city_alley_south") {
            EXPECT_FALSE(options.propImage(p).rgba.empty()) << p.name << " is drawn in its plain colour";
        }
    }
    ASSERT_NE(plate, nullptr);
    MeshGenOptions o;
    o.normals = true;
    o.faceMinusXOnly = plate->plate;
    const MeshDataW box = MeshGen_Box(plate->size[0], plate->size[1], plate->size[2], o);
    const auto& n = box.normals;
    const auto& st = box.texSets[0];
    int faces = 0;
    for (size_t f = 0; f < box.positions.size() / 3; f += 4) {
        float sMin = 1e9f, sMax = -1e9f, tMin = 1e9f, tMax = -1e9f;
        for (size_t c = f; c < f + 4; ++c) {
            sMin = std::min(sMin, st[c * 2]), sMax = std::max(sMax, st[c * 2]);
            tMin = std::min(tMin, st[c * 2 + 1]), tMax = std::max(tMax, st[c * 2 + 1]);
        }
        if (n[f * 3] < -0.5f) {
            ++faces;
            EXPECT_EQ(sMax - sMin, 1.0f) << "the face shows the whole name";
            EXPECT_EQ(tMax - tMin, 1.0f);
        } else {
            EXPECT_EQ(sMax, sMin) << "an edge with normal " << n[f * 3] << " " << n[f * 3 + 1] << " " << n[f * 3 + 2];
            EXPECT_EQ(tMax, tMin);
        }
    }
    EXPECT_EQ(faces, 1);
}

enum class Ground { kStreet, kPaving, kGrass };

Ground Kind(std::array<uint8_t, 3> c) {
    const int r = c[0], g = c[1], b = c[2];
    if (g > r + 20 && g > b + 20) return Ground::kGrass;
    if (std::max({r, g, b}) <= 110) return Ground::kStreet; // asphalt
    if (r >= 190 && b < r - 10) return Ground::kStreet;     // its paint
    return Ground::kPaving;
}

TEST(SampleLooks, TheStreetsRunWhereTheMissionsPlay) {
    const CityGenOptions o = SampleDisc_CityOptions();
    auto prop = [&](const std::string& name) {
        for (const CityGenProp& p : o.props)
            if (p.name == name) return p.position;
        ADD_FAILURE() << "no prop " << name;
        return std::array<float, 3>{};
    };
    struct Case {
        std::string what;
        std::array<float, 3> at;
        Ground ground;
        bool offStreet = false; // anywhere off the street will do
    };
    std::vector<Case> cases = {
        {"the start (every mission)", {30, 0, 70}, Ground::kStreet},
        {"the goal pad", prop("city_goal"), Ground::kStreet},
        {"the car", prop("city_car"), Ground::kStreet},
        {"the crate in the car's way", prop("city_car_crate"), Ground::kStreet},
        {"the drive's end", {23.5f, 0, 101}, Ground::kStreet},
        {"the course's crate", prop("course_crate"), Ground::kPaving},
        {"the course's block", prop("course_block"), Ground::kPaving},
        {"the far lot", {100, 0, 100}, Ground::kGrass},
    };
    for (const CityGenProp& p : o.props)
        if (p.archetype == Cinder::Crc32("citylamppost").Value()) cases.push_back({p.name, p.position, Ground::kPaving});
    for (const CityGenSpot& s : o.spots)
        if (s.archetype == Cinder::Crc32("citytree").Value()) cases.push_back({s.name, s.position, Ground::kPaving, true});
    for (const Case& c : cases) {
        // the look round the spot, a short step each way, so that a joint or a line does not decide it
        std::map<Ground, int> votes;
        for (float dx : {-0.3f, 0.0f, 0.3f})
            for (float dz : {-0.3f, 0.0f, 0.3f}) ++votes[Kind(SampleLooks_Ground(c.at[0] + dx, c.at[2] + dz))];
        if (c.offStreet) {
            EXPECT_LE(votes[Ground::kStreet], 2) << c.what << " at " << c.at[0] << ", " << c.at[2];
        } else {
            EXPECT_GE(votes[c.ground], 6) << c.what << " at " << c.at[0] << ", " << c.at[2];
        }
    }
}

TEST(SampleLooks, TheLampsPoolOfLightIsRoundAndSoftWithoutSpokes) {
    const GxImage pool = SampleEffects_LampPool();
    ASSERT_EQ(pool.width, pool.height);
    const float half = float(pool.width) / 2;
    auto alpha = [&](float d, float angle) {
        const int x = std::clamp(int(half + d * half * std::cos(angle)), 0, int(pool.width) - 1);
        const int y = std::clamp(int(half + d * half * std::sin(angle)), 0, int(pool.height) - 1);
        return int(pool.rgba[(size_t(y) * pool.width + size_t(x)) * 4 + 3]);
    };
    // Round: at each distance from the middle the same darkening all the way round (no spokes, no ring
    // of bars), within a step of the texels.
    int previous = -1;
    for (float d = 0; d < 0.98f; d += 0.07f) {
        int lo = 255, hi = 0;
        for (int k = 0; k < 48; ++k) {
            const int a = alpha(d, 6.2831853f * float(k) / 48);
            lo = std::min(lo, a), hi = std::max(hi, a);
        }
        EXPECT_LE(hi - lo, 30) << "at " << d;
        // soft: no sudden step from one distance to the next
        if (previous >= 0) {
            EXPECT_LE(std::abs(hi - previous), 50) << "at " << d;
        }
        previous = hi;
    }
    EXPECT_EQ(alpha(0, 0), 0) << "the middle is lit";
    EXPECT_GT(alpha(0.8f, 0), 0) << "dusk round the pool";
    EXPECT_LE(alpha(0.8f, 0), 40) << "a faint dusk: a darker one reads as a dark ring on the street";
    EXPECT_EQ(alpha(1.0f, 0.3f), 0) << "clear at the edge: the clamped map leaves the ground beyond alone";
}

} // namespace
