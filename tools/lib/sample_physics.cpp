/*
 * Builds the props of a small physics corner and appends them to the caller's list, all in city
 * cell (0, 1). The gate panel and the chain's links name a parent and give their position as an
 * offset from it, so a parent must keep the name its children use.
 */
#include "tools/lib/sample_physics.h"

#include "core/crc32.h"

namespace {
CityGenProp Prop(const std::string& name, const char* archetype, std::array<float, 3> at, std::array<float, 3> size,
                 std::array<uint8_t, 3> colour, bool solid) {
    CityGenProp p;
    p.name = name;
    p.archetype = Cinder::Crc32(archetype).Value();
    p.position = at;
    p.size = size;
    p.colour = colour;
    p.solid = solid;
    p.cellX = 0;
    p.cellZ = 1;
    return p;
}
} // namespace

void SamplePhysics_AddProps(std::vector<CityGenProp>& props) {
    using S = SamplePhysics;
    props.push_back(Prop("phys_post", "cityobject", S::kPost, S::kPostSize, {110, 90, 70}, true));
    // the panel from the post's far side, its hinge along the post
    CityGenProp gate = Prop("phys_gate", "citygate_panel", {0, 0, S::kGateZ - S::kPost[2]}, S::kGateSize,
                            {170, 120, 60}, true);
    // The offset is 47.45 - 46.1 = 1.35; less half the panel's 2.4 it leaves 0.15, half the post's
    // width, so the panel's edge meets the post's face.
    gate.parent = "phys_post";
    props.push_back(gate);
    CityGenProp ball = Prop("phys_ball", "cityball", S::kBall, {0.8f, 0.8f, 0.8f}, {230, 60, 60}, false);
    props.push_back(ball);
    CityGenProp pad = Prop("phys_pad", "citybouncepad", S::kPad, S::kPadSize, {60, 200, 120}, true);
    props.push_back(pad);
    CityGenProp anchor = Prop("phys_anchor", "cityobject", S::kAnchor, {0.5f, 0.3f, 0.5f}, {90, 90, 100}, true);
    anchor.baseOrigin = true;
    props.push_back(anchor);
    std::string parent = "phys_anchor";
    // Link 0 hangs from the anchor, link 1 from phys_link0 and so on; a step of 0.6 between links
    // 0.5 long leaves gaps of 0.1.
    for (int i = 0; i < S::kLinks; ++i) {
        CityGenProp link = Prop("phys_link" + std::to_string(i), "citychainlink", {0, -S::kLinkStep, 0},
                                {0.12f, 0.5f, 0.12f}, {200, 200, 210}, true);
        link.parent = parent;
        parent = link.name;
        props.push_back(link);
    }
}
