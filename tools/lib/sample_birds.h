// The sample city's birds: a flock flying over the first mission's street, in a box the hero walks
// through, that scatters from the hero when it comes near; and the two frames of a bird, wings spread
// ("bird_a") and raised ("bird_b").
#pragma once
#include <array>
#include <vector>

#include "tools/lib/city_gen.h"

class DatasetWriter;

struct SampleBirds {
    static constexpr std::array<float, 3> kBox = {42.0f, 4.5f, 70.0f};
    static constexpr std::array<float, 3> kBoxSize = {24.0f, 5.0f, 14.0f};
};

CityGenProp SampleBirds_Prop();
void SampleBirds_AddToDataset(DatasetWriter& w);
