// The sample city's birds: a flock flying low over the street east of the start, in a box the hero
// walks through, 2.25 to 3.25 up (the birds keep 1.5 apart, so they stray as far above and below it):
// well below the follow camera's eye, about 7.6 up, so that no bird passes before it as a dark shape
// filling the picture; and the two frames of a bird, wings spread ("bird_a") and raised ("bird_b").
#pragma once
#include <array>
#include <vector>

#include "tools/lib/city_gen.h"

class DatasetWriter;

struct SampleBirds {
    static constexpr std::array<float, 3> kBox = {42.0f, 2.75f, 70.0f};
    static constexpr std::array<float, 3> kBoxSize = {24.0f, 1.0f, 16.0f};
};

CityGenProp SampleBirds_Prop();
void SampleBirds_AddToDataset(DatasetWriter& w);
