// The elements that draw a textured rectangle: TextureElement draws a texture the texture manager
// already knows; TextureStrElement streams its texture in for itself and shows nothing until it
// has arrived. Both draw in the elements' texture modes (the streamed one also tiles), with the
// effects and a colour.
#pragma once
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "ui/overlay_element.h"

class TexRomStr;

// The points of a texture mode from the four corners (lower-left, lower-right, upper-left,
// upper-right) after the effects moved them: inner points are midpoints of the moved corners.
// Returns the point count (4, 6 or 9; 0 for a mode without points).
int TextureMode_Points(int mode, const vec2f* corners, vec2f* out);

class TextureElement : public OverlayElement {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("textureelement");

    TextureElement(Cinder::Crc32* texture, float x, float y, float height, float width, int layer, float alpha,
                   int visible, int anchor);

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    void Update(Input* input, float dt, int paused) override;
    static void DestroyKestrelClass();

    u32 mSecondKey = 0;
    int mnTextureMode = 0;
    Mtx2D mTexMtx = {1, 0, 0, 1, 0, 0};
    float mafColor[3] = {1, 1, 1};

  private:
    static KeptClassTable spClass;
};

class TextureStrElement : public OverlayElement {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("texturestrelement");

    TextureStrElement(Cinder::Crc32* texture, float x, float y, float height, float width, int layer, float alpha,
                      int visible, void (*release)(OverlayElement*), int anchor);
    ~TextureStrElement() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    void Update(Input* input, float dt, int paused) override;
    bool IsReadyToDie() override;
    bool IsReady() override;
    static void DestroyKestrelClass();
    // A new texture mode; modes 4 and 5 with a second key stream that texture too (the one before
    // is let go), mode 6 takes the tile counts.
    void SetTextureMode(int mode, bool withSecond, u32 second, float tilesU, float tilesV);

    void (*mpRelease)(OverlayElement*) = nullptr;
    TexRomStr* mpEntry = nullptr;
    TexRomStr* mpSecondEntry = nullptr;
    u32 mSecondKey = 0;
    int mnTextureMode = 0;
    float mafColor[3] = {1, 1, 1};
    float mafTiles[2] = {1, 1};
    Mtx2D mTexMtx = {1, 0, 0, 1, 0, 0};

  private:
    static KeptClassTable spClass;
};

// Lets go of both classes' script tables (the overlay's teardown).
void TextureElements_DestroyKestrelClasses();
