// Two towers north of the first mission's start, the highest boxes of the sample city, with grapple
// points: one above the first tower's south edge, which the hero zips to from the street, and one above
// the gap between the towers, which swings the hero from the first onto the second. On the way stands
// a post the hero struggles with.
#pragma once
#include <array>
#include <vector>

#include "tools/lib/city_gen.h"

struct SampleTowers {
    // Centres and sizes of the towers (the gap between them, 3 units, shorter than the car: it cannot
    // slip in sideways and be held there front and back); the grapple points; the struggle post (its
    // centre; the hero stands on its south side facing it).
    static constexpr std::array<float, 3> kTowerA = {32, 3, 88}, kTowerASize = {4, 6, 4};
    static constexpr std::array<float, 3> kTowerB = {32, 3, 97.5f}, kTowerBSize = {4, 6, 9};
    static constexpr std::array<float, 3> kZipPoint = {32, 9, 87};
    static constexpr std::array<float, 3> kSwingPoint = {32, 12, 92.5f};
    static constexpr float kSwingRadius = 4.8f;
    static constexpr std::array<float, 3> kPost = {31.5f, 0.6f, 73.5f}, kPostSize = {0.6f, 1.2f, 0.6f};
};

// Adds the towers, their grapple points and the post (the post in the city's west cell, the towers in the cell north of it) to the props.
void SampleTowers_AddProps(std::vector<CityGenProp>& props);
