// Two small option elements the menu scripts drive: a check box (a box texture, with a check-mark
// texture over it while checked) and a slider (a track texture with a knob at a value from 0 to 1).
#pragma once
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "ui/overlay_element.h"

class CheckBoxElement : public OverlayElement {
  public:
    static constexpr u32 kClassId = Cinder::Crc32("checkboxelement");

    // Note the order: height before width, in screen units.
    CheckBoxElement(Cinder::Crc32* box, float x, float y, float height, float width, int layer, Cinder::Crc32* check,
                    int checked, float alpha, int visible);
    ~CheckBoxElement() override;

    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    void Update(Input* input, float dt, int paused) override;
    static void DestroyKestrelClass();

    u32 mCheck = 0;
    int mnChecked = 0;

  private:
    static KeptClassTable spClass;
};

class SliderElement : public OverlayElement {
  public:
    static constexpr u32 kClassId = Cinder::Crc32("sliderelement");

    // The value is kept as given (a knob past the track's end until a script sets it again); the
    // knob's half width is in screen units.
    SliderElement(Cinder::Crc32* track, float x, float y, float height, float width, int layer, Cinder::Crc32* knob,
                  float value, float knobHalfWidth, float alpha, int visible);
    ~SliderElement() override;

    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    void Update(Input* input, float dt, int paused) override;
    static void DestroyKestrelClass();

    // value + delta (or the value) within 0 to 1.
    void SetScale(float value);
    void AddScale(float delta) { SetScale(mfValue + delta); }

    u32 mKnob = 0;
    float mfValue = 0;
    float mfKnobHalfWidth = 0;

  private:
    static KeptClassTable spClass;
};
