// The texture and streamed-texture elements: construction, update, drawing and their script classes.
#include "ui/texture_element.h"

#include "core/matrix.h"
#include "core/script/vm.h"
#include "render/tex_rom_str.h"
#include "render/gl/gl_matrix.h"
#include "ui/bar_element.h"
#include "ui/element_args.h"
#include "ui/element_class.h"

using namespace ElementArgs;

// Each class keeps a table of its own, which its GetKestrelClass builds and its
// DestroyKestrelClass releases.
KeptClassTable TextureElement::spClass;
KeptClassTable TextureStrElement::spClass;

namespace {
constexpr int kModeTiles = 6;

vec2f Mid(const vec2f& a, const vec2f& b) {
    return {0.5f * (a.x + b.x), 0.5f * (a.y + b.y)};
}

// The element's matrix (about its centre, after the effects) and its texture matrix.
void RefreshMatrices(OverlayElement* e, Mtx2D* texMtx) {
    // Render draws the quad around the origin, so the step to the element's centre has to be part
    // of this matrix: with mfX 100 and a width of 40 the x offset is 120. The effects' matrix is
    // combined with that offset.
    Mtx_t m;
    PSMTX44Identity(&m);
    e->GetPostEffectMtx(&m);
    Mtx_t t;
    PSMTX44Identity(&t);
    Mtx_Translate(&t, e->mfX + e->mfWidth * 0.5f, e->mfY + e->mfHeight * 0.5f, 0);
    PSMTX44Concat(&m, &t, &m);
    MtxToMtx2D(&e->mMtx, &m);
    Mtx_t tex;
    PSMTX44Identity(&tex);
    e->GetPostEffectTexMtx(&tex);
    MtxToMtx2D(texMtx, &tex);
}

// Draws the element's quad in its mode with the effects' texture, colour and corners.
void Render(OverlayElement* e, const Mtx2D& texMtx, const float* colour, int mode, u32 second, const float* tiles) {
    // The alpha comes from GetAlpha and not from the colour array. Texture and colour are local
    // copies, so what the effects change here lasts for this draw only.
    float rgba[4] = {colour[0], colour[1], colour[2], e->GetAlpha()};
    int tex = int(e->mName);
    e->GetPostEffectTex(&tex, rgba);
    e->ApplyMatrices();
    Mtx_t tm;
    PSMTX44Identity(&tm);
    Mtx2DToMtx(&tm, &texMtx);
    // The texture matrix is pushed here and popped at the end, and both times the mode goes back
    // to GL_MODELVIEW, which the code that follows relies on.
    glMatrixMode(GL_TEXTURE);
    glPushMultMatrixf(&tm.m[0][0]);
    glMatrixMode(GL_MODELVIEW);

    const float w = e->mfWidth * 0.5f, h = e->mfHeight * 0.5f;
    // The index k handed to the effects is the position in this array, and TextureMode_Points
    // expects the same order.
    vec2f c[4] = {{-w, -h}, {w, -h}, {-w, h}, {w, h}};
    for (int k = 0; k < 4; ++k)
        e->GetPostEffectPos(k, &c[k].x, &c[k].y);
    vec2f p[9];
    switch (mode) {
    case 0:
        DrawQuad(tex, c, rgba);
        break;
    case 1:
        TextureMode_Points(mode, c, p);
        DrawQuadMirror(tex, p, rgba);
        break;
    // Modes 2 and 4 share one grid of six points; only mode 4 draws with the second texture as
    // well.
    case 2:
    case 4:
        TextureMode_Points(mode, c, p);
        if (mode == 2) DrawVertMirror(tex, p, rgba);
        else DrawTopBottomSeparate(tex, int(second), p, rgba);
        break;
    case 3:
    case 5:
        TextureMode_Points(mode, c, p);
        if (mode == 3) DrawHorzMirror(tex, p, rgba);
        else DrawLeftRightSeparate(tex, int(second), p, rgba);
        break;
    case kModeTiles:
        // Without tile counts nothing is drawn. The fifth point carries the two counts to
        // DrawTiles and is not a position.
        if (tiles) {
            for (int k = 0; k < 4; ++k)
                p[k] = c[k];
            p[4] = {tiles[0], tiles[1]};
            DrawTiles(tex, p, rgba);
        }
        break;
    // An unknown mode draws nothing but still reaches the clean-up below; TextureElement passes 7
    // to get exactly this.
    default:
        break;
    }

    // This undoes ApplyMatrices and the texture push on every path, so a new mode above must not
    // return early.
    e->ClearMatrices();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}
} // namespace

// Mode 6 has no points here and returns 0, since Render passes the corners of a tiled quad on
// directly. The caller's array needs room for nine points.
int TextureMode_Points(int mode, const vec2f* c, vec2f* p) {
    switch (mode) {
    case 0:
        for (int k = 0; k < 4; ++k)
            p[k] = c[k];
        return 4;
    case 1: // 3 by 3, row by row from the row at -h/2
        // With corners (-2,-1), (2,-1), (-2,1), (2,1) the middle row becomes (-2,0), (0,0), (2,0).
        // The centre is the midpoint of the diagonal from p[0] to p[8], so moving only one of the
        // other two corners leaves it in place.
        p[0] = c[0], p[2] = c[1], p[6] = c[2], p[8] = c[3];
        p[1] = Mid(p[0], p[2]), p[3] = Mid(p[0], p[6]), p[4] = Mid(p[0], p[8]), p[5] = Mid(p[2], p[8]);
        p[7] = Mid(p[6], p[8]);
        return 9;
    case 2:
    case 4: // two columns by three rows
        // The corners fill rows 0 and 2, and the middle row p[2], p[3] halves the left and right
        // edges.
        p[0] = c[0], p[1] = c[1], p[4] = c[2], p[5] = c[3];
        p[2] = Mid(p[0], p[4]), p[3] = Mid(p[1], p[5]);
        return 6;
    case 3:
    case 5: // three columns by two rows
        // The corners fill columns 0 and 2, and p[1], p[4] halve the two horizontal edges.
        p[0] = c[0], p[2] = c[1], p[3] = c[2], p[5] = c[3];
        p[1] = Mid(p[0], p[2]), p[4] = Mid(p[3], p[5]);
        return 6;
    default:
        return 0;
    }
}

// ---- the texture element ----

TextureElement::TextureElement(Cinder::Crc32* texture, float x, float y, float height, float width, int layer,
                               float alpha, int visible, int anchor)
    : OverlayElement(texture, x, y, height, width, layer, alpha, visible, anchor) {
    // An update without input or time gives the element valid matrices before its first frame.
    // Inside a constructor this runs the Update of this class, not that of a derived one.
    Update(nullptr, 0.0f, 0);
}

bool TextureElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || OverlayElement::IsKestrelType(typeId);
}

void TextureElement::Update(Input* input, float dt, int paused) {
    // The base update goes first so that the matrices are built from the position and size it
    // leaves behind.
    OverlayElement::Update(input, dt, paused);
    RefreshMatrices(this, &mTexMtx);
}

void TextureElement::RenderElement() {
    // tiling belongs to the streamed element: this one draws nothing in that mode
    Render(this, mTexMtx, mafColor, mnTextureMode == kModeTiles ? 7 : mnTextureMode, mSecondKey, nullptr);
}

// ---- the streamed-texture element ----

TextureStrElement::TextureStrElement(Cinder::Crc32* texture, float x, float y, float height, float width, int layer,
                                     float alpha, int visible, void (*release)(OverlayElement*), int anchor)
    : OverlayElement(texture, x, y, height, width, layer, alpha, visible, anchor), mpRelease(release) {
    // The entry is held from here until the destructor drops it.
    mpEntry = Element_TakeTexture(mName);
    Update(nullptr, 0.0f, 0);
}

TextureStrElement::~TextureStrElement() {
    // Both textures are dropped before the release callback runs, so the callback must not use the
    // entries of the element it is given.
    Element_DropTexture(mpEntry);
    Element_DropTexture(mpSecondEntry);
    if (mpRelease) mpRelease(this);
}

bool TextureStrElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || OverlayElement::IsKestrelType(typeId);
}

bool TextureStrElement::IsReady() {
    // Modes 4 and 5 draw from two textures, so they wait for both, and a null second entry keeps
    // the element unready.
    const bool first = mpEntry && mpEntry->isReady();
    if (mnTextureMode == 4 || mnTextureMode == 5) return first && mpSecondEntry && mpSecondEntry->isReady();
    return first;
}

// A second entry counts in every mode, because SetTextureMode leaves it in place when the mode
// changes. An element without a first entry also answers false.
bool TextureStrElement::IsReadyToDie() {
    // a stream still loading is never let go
    return OverlayElement::IsReadyToDie() && mpEntry && mpEntry->isReady() &&
           (!mpSecondEntry || mpSecondEntry->isReady());
}

void TextureStrElement::Update(Input* input, float dt, int paused) {
    // The base update waits until the texture has arrived, while the matrices are refreshed
    // regardless.
    if (IsReady()) OverlayElement::Update(input, dt, paused);
    RefreshMatrices(this, &mTexMtx);
}

void TextureStrElement::RenderElement() {
    if (!IsReady()) return;
    Render(this, mTexMtx, mafColor, mnTextureMode, mSecondKey, mafTiles);
}

void TextureStrElement::SetTextureMode(int mode, bool withSecond, u32 second, float tilesU, float tilesV) {
    // The mode changes at once, so an element already showing disappears in mode 4 or 5 until its
    // second texture is ready. Leaving those modes keeps the second entry; only another second key
    // or the destructor drops it.
    mnTextureMode = mode;
    if ((mode == 4 || mode == 5) && withSecond) {
        Element_DropTexture(mpSecondEntry);
        mSecondKey = second;
        mpSecondEntry = Element_TakeTexture(second);
    } else if (mode == kModeTiles) {
        mafTiles[0] = tilesU, mafTiles[1] = tilesV;
    }
}

// ---- the script classes ----

namespace {
// Slot 0 is the element and slots 1 to 3 are the colour, so 255 is stored as 1.0.
template <class T> void DSetColor(int, int result) {
    if (T* e = This<T>())
        for (int i = 0; i < 3; ++i)
            e->mafColor[i] = Num(1 + i) / 255.0f;
    VM::ReturnNil(result);
}

void DTexSetMode(int nargs, int result) {
    if (TextureElement* e = This<TextureElement>()) {
        e->mnTextureMode = ModeCrc2Enum(int(Word(1)));
        // nargs includes the element itself, so two real arguments mean a mode and a second key.
        // With another count the key of this fixed name is stored.
        e->mSecondKey = nargs - 1 == 2 ? Word(2) : Cinder::Crc32("topbottom_separate").Value();
    }
    VM::ReturnNil(result);
}

void DStrSetMode(int nargs, int result) {
    // Slot 2 has two meanings: with three slots in use it is the second key, and with four, slots
    // 2 and 3 are the tile counts. SetTextureMode picks the right one by the mode.
    if (TextureStrElement* e = This<TextureStrElement>())
        e->SetTextureMode(ModeCrc2Enum(int(Word(1))), nargs - 1 == 2, nargs > 2 ? Word(2) : 0, Num(2), Num(3));
    VM::ReturnNil(result);
}
} // namespace

VM::VMObject* TextureElement::GetKestrelClass() {
    static const ElementClassRow rows[] = {{"settexturemode", -1, DTexSetMode},
                                           {"setcolor", 4, DSetColor<TextureElement>}};
    // The last argument is the number of rows above and has to grow with them.
    return ElementClass_Build(spClass, "textureelement", rows, 2);
}

void TextureElement::DestroyKestrelClass() {
    ElementClass_Release(spClass);
}

VM::VMObject* TextureStrElement::GetKestrelClass() {
    static const ElementClassRow rows[] = {{"settexturemode", -1, DStrSetMode},
                                           {"setcolor", 4, DSetColor<TextureStrElement>}};
    return ElementClass_Build(spClass, "texturestrelement", rows, 2);
}

void TextureStrElement::DestroyKestrelClass() {
    ElementClass_Release(spClass);
}

void TextureElements_DestroyKestrelClasses() {
    TextureElement::DestroyKestrelClass();
    TextureStrElement::DestroyKestrelClass();
}
