// The base of every 2D element in the overlay's layers: a rectangle in screen units (remapped for
// the wide screen by its anchor mode), a layer, an alpha, a rotation, a parent, up to four effects
// and a 2D matrix; the script functions every element class shares; and the textured-quad helpers
// of the elements that draw textures.
#pragma once
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/script/kestrel_object.h"

class ElementEffects;
struct Input;

// A 2D matrix: entries [0][0], [0][1], [1][0], [1][1], [3][0], [3][1] of a row-vector Mtx_t.
struct Mtx2D {
    float a, b, c, d, tx, ty;
};
void MtxToMtx2D(Mtx2D* out, const Mtx_t* m);
// Writes rows 0, 1 and 3; row 2 stays as it was.
void Mtx2DToMtx(Mtx_t* out, const Mtx2D* m);

struct vec2f {
    float x, y;
};

class OverlayElement : public KestrelObject {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("overlayelement");
    static constexpr int kMaxEffects = 4;

    // Wide-screen anchor modes.
    enum Anchor : int {
        ANCHOR_NOHD = -1,
        ANCHOR_NONE = 0,
        ANCHOR_TOP = 1,
        ANCHOR_BOTTOM = 2,
        ANCHOR_LEFT = 3,
        ANCHOR_RIGHT = 4,
        ANCHOR_KEEP_ASPECT = 5,
        ANCHOR_STRETCH = 6,
        ANCHOR_STRETCH_NOPOS = 7,
        ANCHOR_AS_GIVEN = 8, // the key 0x333185DE: shown on a wide screen, placed as given
    };

    OverlayElement();
    // Note the order: height before width. Positions and sizes are in screen units, remapped by the
    // anchor on a wide screen.
    OverlayElement(Cinder::Crc32* name, float x, float y, float height, float width, int layer, float alpha,
                   int visible, int anchor);
    ~OverlayElement() override = 0;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override = 0;
    virtual void RenderElement() = 0;
    virtual void Update(Input* input, float dt, int paused);
    virtual bool IsReadyToDie();
    virtual bool IsReady() { return true; }
    virtual bool IsVisisble() { return mbVisible == 1; }

    // Own alpha times the parent chain's.
    float GetAlpha();
    // Layers 0 to 8 only: moves the element there in the overlay.
    void SetLayer(int layer);
    // A creator's layer as stored: one past 16 bits is none the overlay has (-1), not wrapped into one.
    static s16 StoredLayer(int layer) { return layer >= -32768 && layer <= 32767 ? s16(layer) : s16(-1); }
    // Takes the element out of the overlay and deletes it.
    void Remove();
    // Puts an effect into the next slot; a fifth is refused (reported) and deleted. The effect
    // becomes the element's.
    bool AddEffect(ElementEffects* effect);
    void ClearEffects();
    void ApplyMatrices();
    void ClearMatrices();
    void GetPostEffectMtx(Mtx_t* m);
    void GetPostEffectTexMtx(Mtx_t* m);
    void GetPostEffectTex(int* texture, float* rgb);
    void GetPostEffectPos(int corner, float* x, float* y);

    // Registers the base script functions into an element class's table, under their short names
    // and under classname + "_" + the short name.
    static void AddBaseKestrelFunctions(VM::VMObject* table, const char* classname);

    static bool IsWide();
    static float GetHDPosX(int anchor, float x);
    static float GetHDPosY(int anchor, float y);
    static float GetHDPosW(int anchor, float width);
    static float GetHDPosH(int anchor, float height);
    // The anchor mode of a creator's name key ("nohd", "none", "top", ..., and 0x333185DE for mode 8);
    // -1 for a key outside the table.
    static int AnchorFromKey(u32 key);

    float mfX = 0;      // left edge
    float mfY = 0;      // lower edge (y grows upward)
    float mfHeight = 1; // note: height before width
    float mfWidth = 1;
    float mfRotation = 0; // radians
    u32 mName = 0;
    float mfAlpha = 0;
    ElementEffects* mapEffects[kMaxEffects] = {};
    s16 mnAnchor = ANCHOR_NOHD;
    s16 mnLayer = 1;
    s8 mnEffects = 0;
    u8 mbVisible = 0;
    u8 mbRemoveWhenDone = 0;
    u8 mbPausable = 0;
    Mtx2D mMtx = {1, 0, 0, 1, 0, 0};
    OverlayElement* mpParent = nullptr;

  private:
    int mnPushed = 0; // matrices ApplyMatrices pushed
};

// Textured quads at depth 0 as triangle strips: lower-left, lower-right, upper-left, upper-right;
// v runs from 0 at the picture's top to 1 at its bottom.
void DrawQuad(int tex, const vec2f* v, const float* rgba);
// v[4] holds the repeat counts (u, v).
void DrawTiles(int tex, const vec2f* v, const float* rgba);
void DrawQuadMirror(int tex, const vec2f* v, const float* rgba);
void DrawVertMirror(int tex, const vec2f* v, const float* rgba);
void DrawHorzMirror(int tex, const vec2f* v, const float* rgba);
void DrawTopBottomSeparate(int texA, int texB, const vec2f* v, const float* rgba);
void DrawLeftRightSeparate(int texA, int texB, const vec2f* v, const float* rgba);

// The texture mode of a mode name key: "mode_default" 0 ... "tiles" 6, any other 7.
int ModeCrc2Enum(int key);

// Copies format into out (outSize bytes, always terminated); "@" followed by a digit d and four
// characters prints values[d] with those four characters as a printf format. A digit past the
// values (count) or a format that is not one number conversion is copied as plain text.
void ParseString(char* out, int outSize, const char* format, const float* values, int count);
