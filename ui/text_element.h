// The overlay element that shows a line or a box of text: a string formatted with up to four
// integers, word-wrapped into its box and drawn in its own colour, size, alignment and scale.
#pragma once
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "ui/overlay_element.h"

class TextElement : public OverlayElement {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("textelement");
    static constexpr int kTextSize = 256;
    static constexpr int kMaxArgs = 4;

    // With arguments, "@" followed by a digit and a four-character format in the text prints that
    // argument; the text is then still drawn as a print format of the integer arguments.
    TextElement(float x, float y, int layer, const char* text, float width, float height, int alignKey,
                Cinder::Crc32 size, float red, float green, float blue, float alpha, int visible, int anchor,
                int argCount, const float* args);
    ~TextElement() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    static void DestroyKestrelClass();

    // The alignment flags of an alignment key; centred for a key not in the table.
    static u32 AlignFromKey(u32 key);
    // The height of one line as a fraction of the screen at the current vertical scale.
    float GetLineHeight() const;
    // Whether the text can be used as a print format of the stored arguments: every conversion an
    // integer one and no more of them than arguments.
    bool IsSafeFormat() const;

    float mafColor[3] = {1, 1, 1};
    Cinder::Crc32 mSize;
    float mfScaleX = 1, mfScaleY = 1;
    float mfSavedScaleX = 1, mfSavedScaleY = 1;
    u32 mAlign = 1;
    char maText[kTextSize] = {};
    int mnArgs = 0; // as given: more than four draws nothing
    float mfFontHeight = 0;
    s32 manArgs[kMaxArgs] = {};

  private:
    static KeptClassTable spClass;
};
