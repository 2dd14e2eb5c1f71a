// A mirror zone: persons standing in it are drawn a second time, reflected in the plane through the
// zone's world mirror point with the zone's mirror normal. Stand-in until the zone properties land:
// it holds only what the persons' mirror drawing reads.
#pragma once
#include "core/math_types.h"

class MirrorZoneComponent {
  public:
    MirrorZoneComponent(const V_t& point, const V_t& normal) : mvMirrorPoint(point), mvMirrorNormal(normal) {}
    const V_t& GetMirrorPoint() const { return mvMirrorPoint; }   // world space
    const V_t& GetMirrorNormal() const { return mvMirrorNormal; } // unit length

  private:
    V_t mvMirrorPoint;
    V_t mvMirrorNormal;
};
