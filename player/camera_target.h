// What the player cameras read of the person they follow: its visual matrix (row 2 the facing axis,
// row 3 the position), its velocity and the size of its collision capsule. The person implements it;
// until persons exist, whatever object a top-level object walks does.
#pragma once
#include "core/math_types.h"

class CameraTarget {
  public:
    virtual ~CameraTarget() = default;
    virtual const Mtx_t* GetVisualMtx() const = 0;
    virtual const V_t* GetVel() const = 0;
    virtual float GetBallRadius() const = 0;  // the capsule's radius
    virtual float GetProxyLength() const = 0; // the capsule's length between its balls
};
