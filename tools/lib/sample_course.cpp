#include "tools/lib/sample_course.h"

#include "anim/anim_key.h"
#include "core/crc32.h"
#include "tools/lib/anim_writer.h"

namespace {

CityGenProp Prop(const char* name, const char* archetype, std::array<float, 3> at, std::array<float, 3> size,
                 std::array<uint8_t, 3> colour, bool solid) {
    return CityGen_Prop(name, archetype, at, size, colour, solid, 0);
}

} // namespace

void SampleCourse_AddProps(std::vector<CityGenProp>& props) {
    using C = SampleCourse;
    CityGenProp crate = Prop("course_crate", "coursecrate", C::kCrate, C::kCrateSize, {160, 110, 60}, true);
    crate.baseOrigin = true;
    props.push_back(crate);
    props.push_back(Prop("course_step", "cityobject", C::kStep, C::kStepSize, {150, 150, 160}, true));
    // the stone plate under the crate's way to the step, its top just above the street
    props.push_back(Prop("course_floor", "coursefloor", C::kFloor, C::kFloorSize, {110, 110, 115}, true));
    // The ledge along the block's north top edge, in the block's frame: a straight spline whose
    // times are metres, its normal out of the wall.
    CityGenProp block = Prop("course_block", "courseledge", C::kBlock, C::kBlockSize, {120, 130, 150}, true);
    {
        const float y = C::kLedgeY - C::kBlock[1], z = C::kLedgeZ - C::kBlock[2];
        const float x0 = C::kLedgeFromX - C::kBlock[0], x1 = C::kLedgeToX - C::kBlock[0], len = x1 - x0;
        AnimTrackWriter ledge(KEY_SPLV);
        ledge.Key(0, {x0, y, z, x0, y, z, x0 + len / 3, y, z, 0, 0, 1});
        ledge.Key(len, {x1, y, z, x1 - len / 3, y, z, x1, y, z, 0, 0, 1});
        block.pathTrack = ledge.Bytes();
    }
    // the block, the high box and the wall seen from the pillar's cell south of them as well
    CityGenProp highBox = Prop("course_highbox", "cityobject", C::kHighBox, C::kHighBoxSize, {220, 120, 60}, true);
    CityGenProp wall = Prop("course_wall", "coursewall", C::kWall, C::kWallSize, {90, 160, 200}, true);
    for (CityGenProp* p : {&block, &highBox, &wall}) {
        p->seenAcross = true;
        props.push_back(*p);
    }
    // the tailwind over the gap blows south, along the glide
    CityGenProp wind = Prop("course_wind", "coursewind", C::kWind, C::kWindSize, {255, 255, 255}, false);
    wind.zone = true;
    wind.heading = -1.5707964f;
    props.push_back(wind);

    // The lift: its shaft is a spline path from the bottom stop to the top stop; the plate's animator
    // rides the same curve (waiting at each stop, easing in and out) and loops for ever.
    const float rise = C::kLiftTop[1] - C::kLiftBottom[1];
    CityGenProp shaft = Prop("course_liftshaft", "courseliftshaft", C::kLiftBottom, {1, 1, 1}, {0, 0, 0}, false);
    shaft.bare = true;
    AnimTrackWriter path(KEY_SPLV);
    path.Key(0, {0, 0, 0, 0, 0, 0, 0, rise / 3, 0, 1, 0, 0});
    path.Key(rise, {0, rise, 0, 0, 2 * rise / 3, 0, 0, rise, 0, 1, 0, 0});
    shaft.pathTrack = path.Bytes();
    props.push_back(shaft);
    CityGenProp lift = Prop("course_lift", "courselift", C::kLiftBottom, C::kLiftSize, {90, 200, 120}, true);
    AnimTrackWriter ride(KEY_BEZV);
    const float tick = 4800, w = C::kLiftWait * tick, r = C::kLiftRide * tick;
    const auto& b = C::kLiftBottom;
    const auto& t = C::kLiftTop;
    // keys: time, in tangent, out tangent, value (a still stop has no tangents: the ride eases)
    ride.Key(0, {0, 0, 0, 0, 0, 0, b[0], b[1], b[2]});
    ride.Key(w, {0, 0, 0, 0, 0, 0, b[0], b[1], b[2]});
    ride.Key(w + r, {0, 0, 0, 0, 0, 0, t[0], t[1], t[2]});
    ride.Key(2 * w + r, {0, 0, 0, 0, 0, 0, t[0], t[1], t[2]});
    ride.Key(2 * w + 2 * r, {0, 0, 0, 0, 0, 0, b[0], b[1], b[2]});
    lift.animTrack = ride.Bytes();
    props.push_back(lift);

    // The rope: a beam high over the ground, and under it the rope's anchor, turned so that its z
    // axis points down (the rope hangs along it).
    props.push_back(Prop("course_ropebeam", "cityobject", C::kRopeBeam, C::kRopeBeamSize, {110, 80, 60}, true));
    CityGenProp rope = Prop("course_rope", "courserope",
                            {C::kRopeBeam[0], C::kRopeBeam[1] - C::kRopeBeamSize[1] / 2 - 0.15f, C::kRopeBeam[2]},
                            {1, 1, 1}, {0, 0, 0}, false);
    rope.bare = true;
    rope.rotation = {-0.70710678f, 0, 0, 0.70710678f};
    props.push_back(rope);

    // The pillar and its grapple points (small white blocks in the air), in the cell south of the
    // others and seen from theirs; the swing's plane is the north-south one, the point's first axis
    // along z.
    CityGenProp pillar = CityGen_Prop("course_pillar", "cityobject", C::kPillar, C::kPillarSize, {170, 90, 150}, true, 0, 0);
    CityGenProp zip = CityGen_Prop("course_zip", "citygrapplezip", C::kZipPoint, {0.3f, 0.3f, 0.3f}, {250, 250, 250}, false, 0, 0);
    CityGenProp swing = CityGen_Prop("course_swing", "citygrappleswing", C::kSwingPoint, {0.3f, 0.3f, 0.3f},
                                     {250, 250, 250}, false, 0, 0);
    swing.heading = 0;
    for (CityGenProp* p : {&pillar, &zip, &swing}) {
        p->seenAcross = true;
        props.push_back(*p);
    }
}
