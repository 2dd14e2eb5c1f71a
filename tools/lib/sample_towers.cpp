#include "tools/lib/sample_towers.h"

#include "core/crc32.h"

namespace {

CityGenProp Prop(const char* name, const char* archetype, std::array<float, 3> at, std::array<float, 3> size,
                 std::array<uint8_t, 3> colour, bool solid, int cellZ) {
    CityGenProp p;
    p.name = name;
    p.archetype = Cinder::Crc32(archetype).Value();
    p.position = at;
    p.size = size;
    p.colour = colour;
    p.solid = solid;
    p.cellX = 0;
    p.cellZ = cellZ;
    return p;
}

} // namespace

void SampleTowers_AddProps(std::vector<CityGenProp>& props) {
    using T = SampleTowers;
    // seen from the street south of their cell
    for (CityGenProp tower : {Prop("tower_a", "cityobject", T::kTowerA, T::kTowerASize, {170, 90, 150}, true, 2),
                              Prop("tower_b", "cityobject", T::kTowerB, T::kTowerBSize, {150, 80, 170}, true, 2)}) {
        tower.seenAcross = true;
        props.push_back(tower);
    }
    // the grapple points: small white blocks in the air
    props.push_back(Prop("tower_zip", "citygrapplezip", T::kZipPoint, {0.3f, 0.3f, 0.3f}, {250, 250, 250}, false, 2));
    // the swing's plane is the north-south one: the point's first axis runs along z
    CityGenProp swing = Prop("tower_swing", "citygrappleswing", T::kSwingPoint, {0.3f, 0.3f, 0.3f},
                             {250, 250, 250}, false, 2);
    swing.heading = 0;
    props.push_back(swing);
    props.push_back(Prop("struggle_post", "citystrugglepost", T::kPost, T::kPostSize, {200, 60, 60}, true, 1));
}
