// The heads-up display's number elements: the counter (a background with a number printed through a
// format text) and the rolling score (a row of digit wheels that roll, like a mechanical counter,
// to the digits of the number asked for, with a spin sound while any of them moves).
#pragma once
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "ui/overlay_element.h"

class TexRomStr;
namespace FMOD {
class Event;
}

class CounterElement : public OverlayElement {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("counterelement");
    static constexpr int kFormatSize = 32;

    CounterElement(int layer, Cinder::Crc32* name, float x, float y, float width, float height, const char* format,
                   float textX, float textY, int alignKey, Cinder::Crc32 size, float red, float green, float blue,
                   float alpha, int shown);

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    void Update(Input* input, float dt, int paused) override;
    static void DestroyKestrelClass();
    // Whether the format holds at most one conversion and that one of a floating-point number.
    bool IsNumberFormat() const;

    float mfCounter = 0;
    char maFormat[kFormatSize] = {};
    Cinder::Crc32 mSize;
    u32 mAlign = 1; // centred after an unknown alignment key
    float mfTextX = 0, mfTextY = 0;
    float mafColor[3] = {1, 1, 1};
    u32 mSecondKey = 0;
    int mnTextureMode = 0;

  private:
    static KeptClassTable spClass;
};

class RollingScoreElement : public OverlayElement {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("rollingscoreelement");
    static constexpr u32 kSpinSound = 0x84674a4c;
    static constexpr int kMaxDigits = 16;
    enum State : int { STATE_REST = 0, STATE_SPIN = 1, STATE_TO_NUMBER = 2 };

    // One digit wheel: positions in texels from the strip's top row (a blank cell, then 0 to 9).
    struct RollingNumber {
        float position = 0, target = 0;
        float x[4] = {}, y[4] = {}; // corners left, right, right, left / y, y, y + h, y + h
    };

    // Sizes in screen units except the spacing, a fraction of the screen width.
    RollingScoreElement(Cinder::Crc32* separator, Cinder::Crc32* strip, float spacing, int count,
                        Cinder::Crc32* overlay, float x, float y, float height, float width, int layer, float alpha,
                        int shown, int anchor);
    ~RollingScoreElement() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    void Update(Input* input, float dt, int paused) override;
    static void DestroyKestrelClass();

    void SpinToDesiredNum(int number, float speed);
    void SpinAesthetic(float speed);
    void SpinToBlanks(float speed);
    void StopSpinAndSnap();
    // The strip's cell height in texels; 0 until the strip has arrived.
    float DigitHeight() const { return mfDigitHeight; }
    bool IsSpinSoundPlaying();
    void UpdatePositions();

    RollingNumber maDigits[kMaxDigits];
    int mnDesired = 0;
    int mnInUse = 0;
    int mnCount = 0;
    int mnState = STATE_REST;
    TexRomStr* mpStripEntry = nullptr;
    TexRomStr* mpOverlayEntry = nullptr;
    TexRomStr* mpSeparatorEntry = nullptr;
    u32 mStripKey = 0, mSeparatorKey = 0;
    float mfDigitWidth = 0;
    float mfSpeed = 0;
    float mfSpacing = 0;
    float mfTexelStep = 0;
    FMOD::Event* mpSpinSound = nullptr;

  private:
    // Reads the strip's height once it is there; false while it is not.
    bool LearnStrip();
    void AimDigits();
    // each element's own strip: one height shared by all would give every element the cells of the
    // strip built last
    float mfDigitHeight = 0;
    int mbAimPending = 0; // a number asked for before the strip arrived
    static KeptClassTable spClass;
};
