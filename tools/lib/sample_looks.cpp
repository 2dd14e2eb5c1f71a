#include "tools/lib/sample_looks.h"

#include <algorithm>
#include <cmath>

#include "core/crc32.h"

namespace {
using Rgb = std::array<uint8_t, 3>;

// A little noise in 0..1 that repeats every 10 units, so that ground squares of the same pattern come
// out the same.
float Grain(float x, float z) {
    x = x - 10 * std::floor(x / 10);
    z = z - 10 * std::floor(z / 10);
    const float v = std::sin(x * 127.1f + z * 311.7f) * 43758.5453f;
    return v - std::floor(v);
}

Rgb Shade(Rgb c, float k) {
    return {uint8_t(std::clamp(float(c[0]) * k, 0.0f, 255.0f)), uint8_t(std::clamp(float(c[1]) * k, 0.0f, 255.0f)),
            uint8_t(std::clamp(float(c[2]) * k, 0.0f, 255.0f))};
}

// Distance into the nearest joint of a grid of square slabs of side `slab`.
bool OnJoint(float x, float z, float slab, float joint) {
    const float u = x - slab * std::floor(x / slab), v = z - slab * std::floor(z / slab);
    return u < joint || v < joint;
}

GxImage Blank(uint32_t w, uint32_t h) {
    GxImage img;
    img.width = w;
    img.height = h;
    img.rgba.assign(size_t(w) * h * 4, 255);
    return img;
}

void Put(GxImage& img, uint32_t x, uint32_t y, Rgb c) {
    uint8_t* q = &img.rgba[(size_t(y) * img.width + x) * 4];
    q[0] = c[0], q[1] = c[1], q[2] = c[2];
}

// Rows of the image the sides take (kCityRoofBand), the rest is the roof.
uint32_t SideRows(const GxImage& img) {
    return uint32_t(float(img.height) * kCityRoofBand);
}

uint32_t Key(const char* name) {
    return Cinder::Crc32(name).Value();
}
} // namespace

std::array<uint8_t, 3> SampleLooks_Ground(float x, float z) {
    using namespace SampleLooks;
    const float g = Grain(x, z);
    const bool street = z >= kStreetSouth && z <= kStreetNorth;
    const bool avenue = z > kStreetNorth && x >= kAvenueWest && x <= kAvenueEast;
    if (street || avenue) {
        const Rgb white = {198, 196, 178}; // road paint, a little worn
        // the centre lines, dashed 3 of every 5 units, and not across the junction
        const bool junction = street && x > kAvenueWest - 1 && x < kAvenueEast + 1;
        if (street && !junction && std::fabs(z - kStreetLine) < 0.14f && std::fmod(x, 5.0f) < 3) return white;
        const float mid = (kAvenueWest + kAvenueEast) / 2;
        if (avenue && z > kStreetNorth + 1 && std::fabs(x - mid) < 0.14f && std::fmod(z, 5.0f) < 3) return white;
        // the zebra crossing: stripes along the street, 0.5 wide, 0.5 apart
        if (street && x >= kCrossingWest && x <= kCrossingEast && z > kStreetSouth + 0.5f &&
            z < kStreetNorth - 0.5f && std::fmod(z - kStreetSouth, 1.0f) < 0.5f)
            return white;
        const uint8_t v = uint8_t(74 + 16 * g);
        return {v, uint8_t(v + 2), uint8_t(v + 8)};
    }
    // the pavements: a kerb at the street, then slabs
    const float fromStreet = std::min(z < kStreetSouth ? kStreetSouth - z : 1e9f, z > kStreetNorth ? z - kStreetNorth : 1e9f);
    const float fromAvenue =
        z > kStreetNorth ? std::min(x < kAvenueWest ? kAvenueWest - x : 1e9f, x > kAvenueEast ? x - kAvenueEast : 1e9f)
                         : 1e9f;
    const float from = std::min(fromStreet, fromAvenue);
    if (from <= kPavement) {
        if (from < 0.25f) return {196, 194, 188};
        if (OnJoint(x, z, 1.25f, 0.1f)) return {134, 130, 124};
        const uint8_t v = uint8_t(160 + 14 * g);
        return {v, uint8_t(v - 3), uint8_t(v - 10)};
    }
    // the square south of the street: large warm slabs
    if (z >= kSquareSouth && z < kStreetSouth) {
        if (OnJoint(x, z, 2.5f, 0.12f)) return {142, 134, 122};
        const uint8_t v = uint8_t(168 + 14 * g);
        return {v, uint8_t(v - 8), uint8_t(v - 24)};
    }
    // grass, a little uneven
    const float tuft = Grain(x * 0.37f + 3, z * 0.37f + 7);
    return {uint8_t(82 + 16 * g), uint8_t(120 + 20 * tuft + 6 * g), uint8_t(70 + 14 * g)};
}

GxImage SampleLooks_Facade(std::array<uint8_t, 3> colour, std::array<float, 3> size, bool onGround) {
    GxImage img = Blank(64, 64);
    const uint32_t sideRows = SideRows(img);
    const int cols = std::clamp(int(std::lround(std::max(size[0], size[2]) / 2.2f)), 1, 6);
    const int storeys = std::clamp(int(std::lround(size[1] / 2.6f)), 1, 6);
    const bool door = onGround && size[1] >= 2.5f;
    const Rgb glass = {70, 86, 108}, shine = {138, 152, 172}, doorWood = {72, 48, 32};
    for (uint32_t y = 0; y < sideRows; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            const float fx = (float(x) + 0.5f) / float(img.width), fy = (float(y) + 0.5f) / float(sideRows);
            Rgb c = Shade(colour, 0.95f + 0.1f * Grain(float(x), float(y)));
            if (y < 2) c = Shade(colour, 0.7f); // the cornice
            // which window: column and storey (0 the ground floor), and where in its bay
            const float bx = fx * float(cols), by = (1 - fy) * float(storeys);
            const int col = std::min(cols - 1, int(bx)), storey = std::min(storeys - 1, int(by));
            const float u = bx - float(col), v = by - float(storey);
            const bool doorBay = door && storey == 0 && col == cols / 2;
            if (doorBay) {
                if (std::fabs(u - 0.5f) < 0.22f && v < 0.8f) c = doorWood;
                if (std::fabs(u - 0.5f) < 0.27f && std::fabs(u - 0.5f) >= 0.22f && v < 0.85f) c = Shade(colour, 0.6f);
            } else if (y >= 2 && std::fabs(u - 0.5f) < 0.26f && std::fabs(v - 0.55f) < 0.28f) {
                c = glass;
                if (u < 0.42f && v > 0.62f) c = shine;
                if (std::fabs(u - 0.5f) > 0.21f || std::fabs(v - 0.55f) > 0.23f) c = Shade(colour, 1.25f); // frame
            } else if (std::fabs(u - 0.5f) < 0.3f && v > 0.22f && v < 0.27f) {
                c = Shade(colour, 0.75f); // the sill's shadow
            }
            Put(img, x, y, c);
        }
    // the roof: darker, a rim round it
    for (uint32_t y = sideRows; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            const bool rim = x < 2 || x >= img.width - 2 || y < sideRows + 1 || y >= img.height - 1;
            Put(img, x, y, Shade(colour, rim ? 0.7f : 0.5f + 0.06f * Grain(float(x), float(y))));
        }
    return img;
}

GxImage SampleLooks_Crate(std::array<uint8_t, 3> colour) {
    GxImage img = Blank(32, 32);
    const uint32_t sideRows = SideRows(img), n = img.width;
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const bool side = y < sideRows;
            const uint32_t yy = side ? y : y - sideRows, rows = side ? sideRows : img.height - sideRows;
            Rgb c = Shade(colour, 0.92f + 0.16f * Grain(float(x) * 0.3f, float(y)));
            if (yy % 6 == 5) c = Shade(colour, 0.72f); // between the planks
            const bool frame = x < 3 || x >= n - 3 || yy < 3 || yy >= rows - 3;
            if (side) {
                // the brace, from the foot's left to the top's right
                const float d = std::fabs(float(x) / float(n) - (1 - float(yy) / float(rows))) * float(n);
                if (d < 2.2f) c = Shade(colour, d > 1.4f ? 0.7f : 1.05f);
            }
            if (frame) c = Shade(colour, (x == 0 || yy == 0 || x == n - 1 || yy == rows - 1) ? 0.55f : 0.85f);
            Put(img, x, y, c);
        }
    return img;
}

GxImage SampleLooks_Brick() {
    GxImage img = Blank(64, 64);
    const uint32_t sideRows = SideRows(img);
    const Rgb brick = {150, 95, 80}, mortar = {182, 174, 160};
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            if (y >= sideRows) { // the coping along the top
                Put(img, x, y, Shade(mortar, 0.8f + 0.1f * Grain(float(x), float(y))));
                continue;
            }
            const uint32_t course = y / 3, shift = course % 2 ? 4 : 0;
            const bool joint = y % 3 == 2 || (x + shift) % 8 == 7;
            const float g = Grain(float((x + shift) / 8), float(course));
            Put(img, x, y, joint ? mortar : Shade(brick, 0.82f + 0.3f * g));
        }
    return img;
}

GxImage SampleLooks_Door(std::array<uint8_t, 3> colour) {
    GxImage img = Blank(64, 64);
    const uint32_t sideRows = SideRows(img), n = img.width;
    const Rgb metal = {170, 170, 160};
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            if (y >= sideRows) { // the top edge: end grain
                Put(img, x, y, Shade(colour, 0.6f + 0.1f * Grain(float(x), float(y))));
                continue;
            }
            Rgb c = Shade(colour, 0.92f + 0.14f * Grain(float(x) * 0.2f, float(y)));
            // two leaves meeting in the middle, each with an upper and a lower panel
            const uint32_t half = n / 2, lx = x % half;
            const float v = float(y) / float(sideRows);
            const bool stile = lx < 4 || lx >= half - 4, rail = v < 0.1f || (v > 0.44f && v < 0.52f) || v > 0.9f;
            if (!stile && !rail) {
                c = Shade(colour, 0.8f + 0.1f * Grain(float(x) * 0.2f, float(y)));
                if (lx == 4 || (v >= 0.1f && v < 0.12f) || (v >= 0.52f && v < 0.54f)) c = Shade(colour, 0.55f); // the panel's shadow
            }
            if (x == half - 1 || x == half) c = Shade(colour, 0.4f); // the gap between the leaves
            if (x == 0 || x == n - 1 || y == 0 || y == sideRows - 1) c = Shade(colour, 0.5f);
            if ((x == half - 3 || x == half - 4 || x == half + 2 || x == half + 3) && v > 0.44f && v < 0.56f)
                c = metal; // the handles
            Put(img, x, y, c);
        }
    return img;
}

GxImage SampleLooks_Prop(const CityGenProp& prop) {
    if (prop.archetype == Key("citydoor")) return SampleLooks_Door(prop.colour);
    static const uint32_t crates[] = {Key("citycrate"), Key("coursecrate"), Key("citycarcrate"), Key("citycratepiece"),
                                      Key("citybox")};
    if (std::find(std::begin(crates), std::end(crates), prop.archetype) != std::end(crates))
        return SampleLooks_Crate(prop.colour);
    const auto& s = prop.size;
    const bool building = prop.archetype == Key("cityobject") || prop.archetype == Key("courseledge");
    // a block, or a long thin building along a lane
    const float thin = std::min(s[0], s[2]), length = std::max(s[0], s[2]);
    if (building && prop.solid && prop.parent.empty() && s[1] >= 2.2f && (thin >= 1.5f || (thin >= 1.0f && length >= 8.0f))) {
        const float foot = prop.baseOrigin ? prop.position[1] : prop.position[1] - s[1] / 2;
        return SampleLooks_Facade(prop.colour, s, foot < 0.2f);
    }
    return {};
}

void SampleLooks_Add(CityGenOptions& o) {
    o.groundColour = SampleLooks_Ground;
    o.groundTexels = 64;
    // the city's 2-unit boxes are crates; the edge walls brick, a 5-unit stretch to each repeat
    o.boxImage = SampleLooks_Crate({200, 180, 150});
    o.wallImage = SampleLooks_Brick();
    o.wallRepeat = o.cellSize / 5;
    o.propImage = SampleLooks_Prop;
}
