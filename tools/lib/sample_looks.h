// How the sample city looks: its ground (the street along the first mission's way with its pavements
// and centre line, the street north that the car drives, a paved square south of the street, grass
// elsewhere), the facades of its buildings, its crates and the brick of its edge walls.
#pragma once
#include <array>
#include <cstdint>

#include "tools/lib/city_gen.h"

namespace SampleLooks {
// The street along x: asphalt between these z, its centre line dashed.
constexpr float kStreetSouth = 65, kStreetNorth = 74, kStreetLine = 69.5f;
// The street north, from the street along x to the city's north edge: asphalt between these x.
constexpr float kAvenueWest = 20, kAvenueEast = 24.6f;
constexpr float kPavement = 3; // beside either street
// The zebra crossing over the street along x, east of the goal pad: between these x.
constexpr float kCrossingWest = 52, kCrossingEast = 55;
// The paved square south of the street (to the pavement), from this z.
constexpr float kSquareSouth = 40;
} // namespace SampleLooks

// The ground's colour at (x, z) of the sample city.
std::array<uint8_t, 3> SampleLooks_Ground(float x, float z);
// A building's facade (rows of windows, a door at the foot of one on the ground and tall enough) over
// its roof, for a box of the given sizes in its colour; mapped with kCityRoofBand.
GxImage SampleLooks_Facade(std::array<uint8_t, 3> colour, std::array<float, 3> size, bool onGround);
// A wooden crate's planks in a frame with a brace, its lid below (kCityRoofBand).
GxImage SampleLooks_Crate(std::array<uint8_t, 3> colour);
// A wooden double door: two leaves of two panels each, their handles where they meet.
GxImage SampleLooks_Door(std::array<uint8_t, 3> colour);
// Courses of brick with their mortar, the wall's top below (kCityRoofBand).
GxImage SampleLooks_Brick();
// The image of a prop: crates look like crates, the door a door, tall solid blocks like buildings; empty for the rest
// (their plain colour).
GxImage SampleLooks_Prop(const CityGenProp& prop);
// The looks into the city's options.
void SampleLooks_Add(CityGenOptions& o);
