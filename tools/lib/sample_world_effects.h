// The sample city's world effects: street lamps with their halos along the first mission's street,
// trees, puddles lying on the street and the scorch mark the mission's script makes appear.
#pragma once
#include "tools/lib/city_gen.h"

void SampleWorldEffects_Add(CityGenOptions& o);
// A tree's particles: a short trunk and a round crown of leaves, varied by the seed.
std::vector<std::array<int16_t, 8>> SampleWorldEffects_Tree(unsigned seed, float height);
