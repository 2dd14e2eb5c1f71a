// A heads-up display gauge shaped as a ring or an arc: a background ring, a fill over the first part
// of the arc in proportion to a value against a maximum, and an overlay ring, drawn over one another.
#pragma once
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "ui/overlay_element.h"

class CircularElement : public OverlayElement {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("circularelement");
    static constexpr int kPoints = 66; // 33 pairs of an inner and an outer point

    // Position and radii in screen units, angles in radians.
    CircularElement(Cinder::Crc32* overlay, Cinder::Crc32* fill, Cinder::Crc32* background, float x, float y,
                    float innerRadius, float outerRadius, float startAngle, float endAngle, int layer, float alpha,
                    int shown, int anchor);
    ~CircularElement() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    static void DestroyKestrelClass();

    void SetMaxValue(float maximum);
    void SetCurrentValue(float value);
    // The points of the ring the fill covers: whole inner-outer pairs, at most the whole ring; none
    // below three points.
    int FillPoints() const;

    float mfFraction = 1;
    float mfMax = 0;
    float mfCurrent = 0;
    u32 mFillKey = 0;
    u32 mBackgroundKey = 0;
    vec2f* mpPoints = nullptr;
    vec2f* mpTexCoords = nullptr;

  private:
    static KeptClassTable spClass;
};
