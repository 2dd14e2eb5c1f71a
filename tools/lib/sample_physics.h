// The sample city's physics corner, west of the first mission's start (south of the alley, clear of
// the street): a gate hinged to a post across the way east, a ball beside the way beyond it, a bounce
// pad that throws whoever steps on it up in an arc, and a chain of links hanging from an anchor.
#pragma once
#include <array>
#include <vector>

#include "tools/lib/city_gen.h"

struct SamplePhysics {
    // A start from which the way east runs through the gate (the program test's disc puts the first
    // mission's start there).
    static constexpr std::array<float, 3> kStart = {4.5f, 0, 47.5f};
    // The post (centre); the gate panel hangs from it, its near edge on the post, across the way.
    static constexpr std::array<float, 3> kPost = {7, 1.2f, 46.1f}, kPostSize = {0.3f, 2.4f, 0.3f};
    static constexpr std::array<float, 3> kGateSize = {0.15f, 2.2f, 2.4f};
    static constexpr float kGateZ = 47.45f; // the panel's centre
    static constexpr std::array<float, 3> kBall = {10.5f, 0.4f, 50.5f};
    static constexpr float kBallRadius = 0.4f;
    // The pad (its top at y 0.05, sunk into the ground) and the height of its arc.
    static constexpr std::array<float, 3> kPad = {11.6f, -0.2f, 47.5f}, kPadSize = {2.4f, 0.5f, 2.4f};
    static constexpr float kPadArc = 4;
    // The chain's anchor (its bottom's middle) and its three links.
    static constexpr std::array<float, 3> kAnchor = {9, 4.6f, 43.5f};
    static constexpr int kLinks = 3;
    static constexpr float kLinkStep = 0.6f;
};

// Adds the corner's objects (in the city's west cell) to the props.
void SamplePhysics_AddProps(std::vector<CityGenProp>& props);
