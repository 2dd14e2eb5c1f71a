// The sample city's ability course, south-east of the first mission's start (clear of the street
// south from the start, of the encounter zone and of the door): a crate to push against a
// step and climb on, a gap with a tailwind to glide across onto the ledge of a block, the ledge to
// shimmy along to where the block's top is free, and a high box on the block whose top only a wall
// jump off the wall beside it reaches. A second way up: a violet pillar south of the high box with a
// grapple point over its top that zips the hero up onto it, and one over the gap between the pillar
// and the high box that swings the hero across.
#pragma once
#include <array>
#include <vector>

#include "tools/lib/city_gen.h"

struct SampleCourse {
    // Where the course's parts stand (centres, sizes; the crate's position is its bottom's middle,
    // where a push box has its origin); the program tests read them.
    static constexpr std::array<float, 3> kCrate = {32.5f, 0, 62.5f}, kCrateSize = {1.2f, 1.0f, 1.2f};
    static constexpr std::array<float, 3> kStep = {34.5f, 0.95f, 58}, kStepSize = {6, 1.9f, 4};
    static constexpr std::array<float, 3> kFloor = {32.5f, -0.015f, 61.5f}, kFloorSize = {3, 0.04f, 3.4f};
    static constexpr std::array<float, 3> kBlock = {36.5f, 1.45f, 44.75f}, kBlockSize = {10, 2.9f, 8.5f};
    static constexpr std::array<float, 3> kHighBox = {33.75f, 4.1f, 45.5f}, kHighBoxSize = {4.5f, 2.4f, 7};
    static constexpr std::array<float, 3> kWall = {40.5f, 4.9f, 45}, kWallSize = {1, 4, 8};
    static constexpr std::array<float, 3> kWind = {34.5f, 2, 52.5f}, kWindSize = {6, 4, 7};
    // The block's north top edge, the ledge (x from, x to; height; z).
    static constexpr float kLedgeFromX = 31.8f, kLedgeToX = 37.3f, kLedgeY = 2.9f, kLedgeZ = 49;
    // The lift west of the block: a plate that rides its shaft's spline path from the ground up to the
    // high box's top and back (the plate's centre at the stops; the times of its animation, seconds).
    static constexpr std::array<float, 3> kLiftSize = {1.8f, 0.3f, 2.2f};
    static constexpr std::array<float, 3> kLiftBottom = {30.4f, 0.15f, 46}, kLiftTop = {30.4f, 5.15f, 46};
    static constexpr float kLiftWait = 3, kLiftRide = 4; // at each stop; up or down
    // A rope hanging from a beam high over the ground west of the lift (the beam's centre; the rope
    // hangs from under it, `kRopeLength` down).
    static constexpr std::array<float, 3> kRopeBeam = {26, 5.5f, 50}, kRopeBeamSize = {3, 0.6f, 0.6f};
    static constexpr float kRopeLength = 4.2f;
    // The pillar south of the high box (centre, size), the zip's point high above its top's
    // north-west corner, and the swing's point over the middle of the gap to the high box (its rope
    // length is the swing archetype's).
    static constexpr std::array<float, 3> kPillar = {33.75f, 2.5f, 35}, kPillarSize = {4, 5, 4};
    static constexpr std::array<float, 3> kZipPoint = {32.75f, 9.5f, 36};
    static constexpr std::array<float, 3> kSwingPoint = {33.75f, 12, 39.5f};
};

// Adds the course's objects (in the city's west cell, the pillar in the cell south of it) to the props.
void SampleCourse_AddProps(std::vector<CityGenProp>& props);
