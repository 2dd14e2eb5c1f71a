// The heads-up display's gauges that show a value as a partly filled bar: the bar (a frame over a
// fill that grows in one of four directions, with an optional highlight band) and the tick bar (a
// row of ticks between two end caps, the first ones lit).
#pragma once
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "ui/overlay_element.h"

class TexRomStr;

// Draws a picture in one of the texture modes of the elements (0 one quad, 1 mirrored into four,
// 2 mirrored top to bottom, 3 mirrored left to right, 4 two textures top and bottom, 5 two textures
// left and right; 6 and 7 nothing) over the corners lower-left, lower-right, upper-left, upper-right.
void DrawInTextureMode(int mode, u32 texture, u32 second, const vec2f* corners, const float* rgba);

// A streamed texture of the key (null for the key 0 or a texture found nowhere), and its release.
TexRomStr* Element_TakeTexture(u32 key);
void Element_DropTexture(TexRomStr*& entry);
// Ready when there is no entry or it has arrived.
bool Element_TextureReady(const TexRomStr* entry);

class BarElement : public OverlayElement {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("barelement");
    enum Grow : int { GROW_UP = 0, GROW_RIGHT = 1, GROW_DOWN = 2, GROW_LEFT = 3 };

    // Sizes in screen units; the fill rectangle is its centre (from the element's centre) and size.
    BarElement(Cinder::Crc32* frame, float x, float y, float width, float height, int layer, Cinder::Crc32* fill,
               float fillX, float fillY, float fillWidth, float fillHeight, float value, int growKey, float alpha,
               int shown, void (*release)(OverlayElement*), int anchor);
    ~BarElement() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    void Update(Input* input, float dt, int paused) override;
    bool IsReadyToDie() override;
    bool IsReady() override;
    static void DestroyKestrelClass();
    // The grow mode of a key; -1 (reported) for another key.
    static int GrowFromKey(u32 key);

    void SetValue(float value);
    // A new maximum: the bar keeps its size per unit of value and the edge it grows from.
    void SetMaxValue(float maximum);
    // The whole fill's corners (element-centred, before the effects): lower-left, lower-right,
    // upper-left, upper-right, and their texture coordinates.
    void FillQuad(vec2f* corners, vec2f* st) const;
    // The same with the growing edge at the value's fraction of the maximum, as drawn.
    void GrownFillQuad(vec2f* corners, vec2f* st) const;
    float Fraction() const;

    void (*mpRelease)(OverlayElement*) = nullptr;
    u32 mFillKey = 0;
    u32 mHighlightKey = 0;
    float mfValue = 1;
    float mafFill[4] = {}; // centre x, centre y, width, height
    float mfMax = 1;
    int mnGrow = GROW_UP; // -1 after an unknown key: no fill is drawn
    u32 mSecondKey = 0;
    int mbBarAtFront = 0;
    int mnTextureMode = 0;
    float mfHighlightStart = 0, mfHighlightEnd = 0;
    float mfHighlightAlpha = 0;
    s16 mbHighlightShown = 0;
    s16 mbEffectOnFill = 1;
    float mafFillColor[3] = {1, 1, 1};
    TexRomStr* mpFillEntry = nullptr;
    TexRomStr* mpFrameEntry = nullptr;
    TexRomStr* mpHighlightEntry = nullptr;

  private:
    static KeptClassTable spClass;
};

class TickBarElement : public OverlayElement {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("tickbarelement");

    // Sizes are fractions of the screen.
    TickBarElement(Cinder::Crc32* cap, Cinder::Crc32* tick, Cinder::Crc32* background, float x, float y,
                   float capWidth, float tickWidth, float gap, float height, float tickHeight, int count,
                   float alpha, int layer, int shown, int anchor);
    ~TickBarElement() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    void Update(Input* input, float dt, int paused) override;
    bool IsReadyToDie() override;
    bool IsReady() override;
    static void DestroyKestrelClass();

    // The ticks are drawn one by one: no more than a screen's width of them.
    static constexpr int kMaxTicks = 1024;
    void SetValue(int value);
    // A maximum past kMaxTicks is refused with a report.
    void SetMaxValue(int maximum);
    // The left edge of the right cap.
    float RightCapX() const { return mfX + mfCapWidth + mfTickAreaWidth; }

    u32 mTickKey = 0, mBackgroundKey = 0;
    u32 mHighlightCapKey = 0, mHighlightBackgroundKey = 0;
    float mfCapWidth = 0;
    float mfHighlightExtraWidth = 0;
    float mfTickWidth = 0, mfTickHeight = 0;
    float mfGap = 0;
    float mfTickAreaWidth = 0;
    float mfHighlightExtraHeight = 0;
    int mnValue = 0;
    int mnMax = 0;
    int mbHighlight = 0;
    float mafOnColor[3] = {1, 1, 1}, mafOffColor[3] = {0.3f, 0.3f, 0.3f};
    TexRomStr* mpCapEntry = nullptr;
    TexRomStr* mpTickEntry = nullptr;
    TexRomStr* mpBackgroundEntry = nullptr;
    TexRomStr* mpHighlightCapEntry = nullptr;
    TexRomStr* mpHighlightBackgroundEntry = nullptr;

  private:
    static KeptClassTable spClass;
};
