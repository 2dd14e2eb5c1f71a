// What the AI's spatial queries read of an object: its position, facing, velocity, radius and hull.
#pragma once
#include "core/math_types.h"
#include "core/script/kestrel_object.h"

class AiSpatialReader : public KestrelObject {
  public:
    explicit AiSpatialReader(int kind) : mnReaderKind(kind) {}
    ~AiSpatialReader() override = default;

    virtual const V_t* GetPosition() const = 0;
    virtual float GetAngle() const { return 0; }
    virtual const V_t* GetVelocity() const = 0;
    virtual float GetRadius() const = 0;
    virtual const V_t* GetHullPoints() const { return nullptr; }
    virtual int GetNumOfHullPoints() const { return 0; }

    s32 mnReaderKind;
};
