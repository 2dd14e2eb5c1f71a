#include "tools/lib/sample_course.h"

#include "core/crc32.h"

namespace {

CityGenProp Prop(const char* name, const char* archetype, std::array<float, 3> at, std::array<float, 3> size,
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

void SampleCourse_AddProps(std::vector<CityGenProp>& props) {
    using C = SampleCourse;
    CityGenProp crate = Prop("course_crate", "coursecrate", C::kCrate, C::kCrateSize, {160, 110, 60}, true);
    crate.baseOrigin = true;
    props.push_back(crate);
    props.push_back(Prop("course_step", "cityobject", C::kStep, C::kStepSize, {150, 150, 160}, true));
    props.push_back(Prop("course_block", "courseledge", C::kBlock, C::kBlockSize, {120, 130, 150}, true));
    props.push_back(Prop("course_highbox", "cityobject", C::kHighBox, C::kHighBoxSize, {220, 120, 60}, true));
    props.push_back(Prop("course_wall", "coursewall", C::kWall, C::kWallSize, {90, 160, 200}, true));
    // the tailwind over the gap blows south, along the glide
    CityGenProp wind = Prop("course_wind", "coursewind", C::kWind, C::kWindSize, {255, 255, 255}, false);
    wind.zone = true;
    wind.heading = -1.5707964f;
    props.push_back(wind);
}
