// The digital timer: a running time drawn from a strip texture of the ten digits, as a clock of
// minutes and seconds or as a number of a fixed count of digits. It counts up, or down to zero, by
// the frame time while it runs, and stands still while the game is paused.
#pragma once
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "ui/overlay_element.h"

class TexRomStr;

class DigitalTimerElement : public OverlayElement {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("digitaltimerelement");
    // The most places whose powers of ten a 32-bit count holds.
    static constexpr int kMaxDigits = 10;

    // Sizes in screen units.
    DigitalTimerElement(Cinder::Crc32* digits, Cinder::Crc32* colon, float x, float y, float digitWidth,
                        float digitHeight, float gap, int counterMode, int digitCount, int layer, int anchor);
    ~DigitalTimerElement() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    void Update(Input* input, float dt, int paused) override;
    static void DestroyKestrelClass();

    // The digits shown, from the left; the clock gives four (minutes, then seconds). Returns how many.
    int ShownDigits(int* out) const;
    void SetTime(float time);

    float mfDigitWidth = 0, mfDigitHeight = 0;
    float mfGap = 0;
    float mfTime = 0;
    int mnDirection = 0; // 0 up, 1 down
    int mnCounterMode = 0;
    int mnDigits = 2;
    int mbRunning = 0;
    u32 mDigitsKey = 0, mColonKey = 0;
    TexRomStr* mpDigits = nullptr;
    TexRomStr* mpColon = nullptr;
    float mafColor[3] = {1, 1, 1};

  private:
    static KeptClassTable spClass;
};
