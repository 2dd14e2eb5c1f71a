// The sample city's birds flown with their archetype's numbers in their box while the hero runs along
// the street through it and back, the follow camera behind it: no bird comes near the camera's eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/crc32.h"
#include "physics/flock_component.h"
#include "tools/lib/sample_birds.h"

namespace {

// The value of `<float name="NAME" value="..."/>` (or int) in the city's "cityflock" archetype.
float ArchetypeValue(const std::string& xml, const char* name) {
    const size_t at = xml.find("<archetype name=\"cityflock\">");
    const size_t end = xml.find("</archetype>", at);
    const size_t row = xml.find(std::string("name=\"") + name + "\" value=\"", at);
    if (at == std::string::npos || row == std::string::npos || row > end) return NAN;
    return std::strtof(xml.c_str() + xml.find("value=\"", row) + 7, nullptr);
}

TEST(SampleBirds, NoBirdComesNearTheFollowCamerasEyeAlongTheStreet) {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/worlds/city/city.at");
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FlockParams p{};
    p.isactive = 1;
    p.avoidplayer = u32(ArchetypeValue(xml, "avoidplayer"));
    p.number = u32(ArchetypeValue(xml, "number"));
    p.frametime = ArchetypeValue(xml, "frametime");
    p.attract = ArchetypeValue(xml, "attract");
    p.align = ArchetypeValue(xml, "align");
    p.mindist = ArchetypeValue(xml, "mindist");
    p.repel = ArchetypeValue(xml, "repel");
    p.maxvel = ArchetypeValue(xml, "maxvel");
    p.maxvertvel = ArchetypeValue(xml, "maxvertvel");
    p.boxreturn = ArchetypeValue(xml, "boxreturn");
    p.random = ArchetypeValue(xml, "random");
    p.type = FlockComponent::kModeAvoid;
    ASSERT_GT(p.number, 0u);
    ASSERT_TRUE(std::isfinite(p.attract + p.align + p.mindist + p.repel + p.maxvel + p.maxvertvel + p.boxreturn));

    // The box in world units (the flock's container at the world's origin).
    FlockComponent f(0, nullptr, &p);
    f.Init();
    const auto& c = SampleBirds::kBox;
    const auto& s = SampleBirds::kBoxSize;
    f.SetBox(V_t{{c[0] - s[0] / 2, c[1] - s[1] / 2, c[2] - s[2] / 2}},
             V_t{{c[0] + s[0] / 2, c[1] + s[1] / 2, c[2] + s[2] / 2}});
    f.ResetBirdPositions();

    // The hero runs east along the street's middle from the start (x 30) past the box and back, at its run
    // speed, and stands a while at each end; the follow camera's eye is 15 units behind it and 7.6 up.
    constexpr float kDt = 1.0f / 60, kRun = 6.0f, kBehind = 15.0f, kEyeUp = 7.6f, kStreetZ = 70.0f;
    float x = 30, dir = 1, wait = 0, nearest = 1e9f, lowest = 1e9f;
    for (int frame = 0; frame < 60 * 90; ++frame) {
        if (wait > 0) {
            wait -= kDt;
        } else {
            x += dir * kRun * kDt;
            if (x > c[0] + s[0] / 2 + 4 || x < 30) dir = -dir, wait = 3;
        }
        const V_t hero{{x, 0.05f, kStreetZ}};
        f.Step(kDt, hero);
        const V_t eye{{x - dir * kBehind, kEyeUp, kStreetZ}};
        for (int i = 0; i < f.Count(); ++i) {
            const V_t& b = f.Members()[i].pos;
            nearest = std::min(nearest, std::hypot(b.x - eye.x, b.y - eye.y, b.z - eye.z));
            lowest = std::min(lowest, b.y);
        }
    }
    // a bird at three units spans a sixth of the picture; nearer it is a dark shape over the view
    EXPECT_GT(nearest, 3.0f) << "the nearest bird to the camera's eye";
    EXPECT_GT(lowest, 0.3f) << "the lowest bird, over the street";
}

} // namespace
