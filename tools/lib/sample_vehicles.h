// The sample city's car and what goes with it: a car parked north-west of the first mission's start
// (facing north, the way it can drive, x 23.5), the mesh its four wheels are drawn with, and
// a crate standing in its way that shatters into eight pieces when the car runs into it or the hero
// strikes it.
#pragma once
#include <array>
#include <vector>

#include "tools/lib/city_gen.h"

class DatasetWriter;

struct SampleVehicles {
    static constexpr std::array<float, 3> kCar = {23.5f, 0.75f, 75.5f};
    static constexpr std::array<float, 3> kCarSize = {1.8f, 1.0f, 3.6f}; // along its own x, y and z (forward)
    static constexpr std::array<float, 3> kCrate = {23.5f, 0.45f, 88.0f};
    static constexpr float kCrateSize = 0.9f;
};

std::vector<CityGenProp> SampleVehicles_Props();
// The wheels' mesh ("car_wheel") and its texture.
void SampleVehicles_AddToDataset(DatasetWriter& w);
