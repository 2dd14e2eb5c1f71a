// The bar and tick-bar elements: construction, update, drawing and their script classes.
#include "ui/bar_element.h"

#include <cmath>

#include "core/boot_wii.h"
#include "core/matrix.h"
#include "core/script/vm.h"
#include "render/tex_rom_str.h"
#include "host/gx/gx_enum.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "ui/element_args.h"
#include "ui/element_class.h"

using namespace ElementArgs;

KeptClassTable BarElement::spClass;
KeptClassTable TickBarElement::spClass;

// Key 0 means no texture and gives null, which Element_TextureReady and Element_DropTexture both
// accept. An entry taken here is given back through Element_DropTexture.
TexRomStr* Element_TakeTexture(u32 key) {
    return key ? TexRomStr::Create(key, 0, 0) : nullptr;
}

// Clears the caller's pointer as well, so dropping the same member again does nothing.
void Element_DropTexture(TexRomStr*& entry) {
    if (entry) entry->Delete(0);
    entry = nullptr;
}

// A missing texture counts as ready; otherwise an element without one would never get past its
// IsReady test.
bool Element_TextureReady(const TexRomStr* entry) {
    return !entry || entry->isReady();
}

namespace {
// t is not clamped: values outside 0 to 1 give points beyond a or b.
vec2f Lerp(const vec2f& a, const vec2f& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}
// The point at (s, t) of the quad: s across from the left, t up from the bottom.
vec2f At(const vec2f* c, float s, float t) {
    // Corners come in the order bottom left, bottom right, top left, top right, which the other
    // quads here share.
    return Lerp(Lerp(c[0], c[1], s), Lerp(c[2], c[3], s), t);
}

// One strip of four corners with their texture coordinates.
void Strip(u32 tex, const vec2f* c, const vec2f* st, const float* rgba) {
    // The corner order matters: the strip makes its two triangles from corners 0, 1, 2 and 1, 2,
    // 3, so swapping the last two would fold the quad over itself.
    glBindTexture(GL_TEXTURE_2D, tex);
    glBegin(GX_TRIANGLESTRIP);
    glColor4f(rgba[0], rgba[1], rgba[2], rgba[3]);
    for (int i = 0; i < 4; ++i) {
        glTexCoord2f(st[i].x, st[i].y);
        glVertex3f(c[i].x, c[i].y, 0);
    }
    glEnd();
}

// Adds the shift to the translation row, so it takes effect after whatever the matrix already
// does. Scaling by m[3][3] keeps the shift at x and y once the result is divided by that element.
void Translate(Mtx_t* m, float x, float y) {
    m->m[3][0] += x * m->m[3][3];
    m->m[3][1] += y * m->m[3][3];
}
} // namespace

// c holds the four outer corners in strip order. The mirrored and two-texture modes need points in
// between, which At works out from those corners, so a quad bent by post effects is still divided
// evenly. Only modes 4 and 5 use second, and an unknown mode draws nothing.
void DrawInTextureMode(int mode, u32 texture, u32 second, const vec2f* c, const float* rgba) {
    switch (mode) {
    case 0:
        DrawQuad(int(texture), c, rgba);
        break;
    case 1: { // a 3 by 3 grid, row by row from the top
        // g[0] is the top left, g[4] the centre and g[8] the bottom right.
        vec2f g[9];
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                g[row * 3 + col] = At(c, 0.5f * float(col), 1.0f - 0.5f * float(row));
        DrawQuadMirror(int(texture), g, rgba);
        break;
    }
    case 2:
    case 4: { // three rows of two, from the bottom
        // g[0] and g[1] lie on the bottom edge, g[2] and g[3] at half height, g[4] and g[5] on the
        // top edge.
        vec2f g[6];
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 2; ++col)
                g[row * 2 + col] = At(c, float(col), 0.5f * float(row));
        if (mode == 2) DrawVertMirror(int(texture), g, rgba);
        else DrawTopBottomSeparate(int(texture), int(second), g, rgba);
        break;
    }
    case 3:
    case 5: { // two rows of three, the bottom first
        // g[0] to g[2] run along the bottom edge from left to right, g[3] to g[5] along the top.
        vec2f g[6];
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                g[row * 3 + col] = At(c, 0.5f * float(col), float(row));
        if (mode == 3) DrawHorzMirror(int(texture), g, rgba);
        else DrawLeftRightSeparate(int(texture), int(second), g, rgba);
        break;
    }
    default:
        break;
    }
}

// ---- the bar ----

BarElement::BarElement(Cinder::Crc32* frame, float x, float y, float width, float height, int layer,
                       Cinder::Crc32* fill, float fillX, float fillY, float fillWidth, float fillHeight, float value,
                       int growKey, float alpha, int shown, void (*release)(OverlayElement*), int anchor)
    : OverlayElement(frame, x, y, height, width, layer, alpha, shown, anchor), mpRelease(release),
      mFillKey(fill ? fill->Value() : 0), mfValue(value) {
    // The fill is a centre and a size, measured from the centre of the bar, since the matrix built
    // in Update puts the origin there.
    mafFill[0] = fillX, mafFill[1] = fillY, mafFill[2] = fillWidth, mafFill[3] = fillHeight;
    // The base constructor receives only the frame's rectangle, so the fill has to be brought to
    // the wide screen's scale here.
    if (IsWide()) {
        const float sx = ORTHO_SD_W / ORTHO_W, sy = ORTHO_SD_H / ORTHO_H;
        mafFill[0] *= sx, mafFill[2] *= sx;
        mafFill[1] *= sy, mafFill[3] *= sy;
    }
    mnGrow = GrowFromKey(u32(growKey));
    mpFillEntry = Element_TakeTexture(mFillKey);
    mpFrameEntry = Element_TakeTexture(mName);
    // Builds the matrix at once, so the bar has its place before the first regular update. It
    // comes last because it needs the texture entries and the rectangle.
    Update(nullptr, 0.0f, 0);
}

// The release callback runs after the textures are dropped, so it finds the three entries null,
// while the element's other fields can still be read.
BarElement::~BarElement() {
    Element_DropTexture(mpFillEntry);
    Element_DropTexture(mpFrameEntry);
    Element_DropTexture(mpHighlightEntry);
    if (mpRelease) mpRelease(this);
}

// The names are hashed at compile time to serve as case labels. An unknown key is reported and
// gives -1, with which RenderElement leaves out the fill and SetMaxValue changes the maximum but
// no sizes.
int BarElement::GrowFromKey(u32 key) {
    switch (key) {
    case Cinder::Crc32("grow_up"): return GROW_UP;
    case Cinder::Crc32("grow_right"): return GROW_RIGHT;
    case Cinder::Crc32("grow_down"): return GROW_DOWN;
    case Cinder::Crc32("grow_left"): return GROW_LEFT;
    default:
        VM::Error("***BareElement::Constructor - Error: arguement needs to be changed to 'grow_up', 'grow_right', "
                  "'grow_down' or 'grow_left'.\n");
        return -1;
    }
}

// True for the bar's own type and for whatever types the base class answers to.
bool BarElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || OverlayElement::IsKestrelType(typeId);
}

// Waits for the fill and the frame only; the highlight's texture does not hold the bar back.
bool BarElement::IsReady() {
    return Element_TextureReady(mpFillEntry) && Element_TextureReady(mpFrameEntry);
}

// Even when the base class would let the bar go, it is kept until its textures have finished
// loading.
bool BarElement::IsReadyToDie() {
    return OverlayElement::IsReadyToDie() && IsReady();
}

// The base update waits for the textures, but the matrix is rebuilt on each call, so a change of
// position or size shows even while loading.
void BarElement::Update(Input* input, float dt, int paused) {
    if (IsReady()) OverlayElement::Update(input, dt, paused);
    Mtx_t m;
    PSMTX44Identity(&m);
    GetPostEffectMtx(&m);
    // The effect's matrix comes first and the move to the bar's centre second, so scaling or
    // turning happens about that centre. With mfX 100 and mfWidth 40 the origin lands at x 120.
    Translate(&m, mfX + mfWidth * 0.5f, mfY + mfHeight * 0.5f);
    MtxToMtx2D(&mMtx, &m);
}

// Keeps the value between 0 and mfMax, and with it the drawn fraction between 0 and 1.
void BarElement::SetValue(float value) {
    mfValue = value < 0.0f ? 0.0f : (value > mfMax ? mfMax : value);
}

// Keeps the length per unit of value constant, so a larger maximum makes a longer bar. Going from
// 100 to 150 with a width of 200 gives 2 per unit and adds 100 to both the frame and the fill. A
// current maximum of 0 has no such ratio, and a maximum that is not finite would spoil the sizes
// for good, so both return early.
void BarElement::SetMaxValue(float maximum) {
    if (!std::isfinite(maximum) || mfMax == 0.0f) return;
    const float d = maximum - mfMax, rw = mfWidth / mfMax, rh = mfHeight / mfMax;
    mfMax = maximum;
    switch (mnGrow) {
    case GROW_UP:
        mfHeight += rh * d, mafFill[3] += rh * d;
        break;
    case GROW_RIGHT:
        mfWidth += rw * d, mafFill[2] += rw * d;
        break;
    case GROW_DOWN:
        // Growing down lowers mfY by the height that is added, which keeps the top edge in place;
        // growing left does the same with mfX for the right edge.
        mfY -= rh * d, mfHeight += rh * d, mafFill[3] += rh * d;
        break;
    case GROW_LEFT:
        mfX -= rw * d, mfWidth += rw * d, mafFill[2] += rw * d;
        break;
    default:
        break;
    }
}

namespace {
// Moves the growing edge of the fill's corners (and its texture coordinates) to the fraction.
void MoveGrowingEdge(int mode, float f, vec2f* c, vec2f* st) {
    // c and st must hold the full quad on entry. The texture is cut rather than squeezed: growing
    // up at 0.25, the top corners drop to a quarter of the height and their t becomes 0.75, so the
    // lowest quarter of the picture shows at its normal size. A fraction of 1 changes nothing.
    switch (mode) {
    case BarElement::GROW_UP:
        c[2] = Lerp(c[0], c[2], f), c[3] = Lerp(c[1], c[3], f);
        st[2].y = st[3].y = 1.0f - f;
        break;
    case BarElement::GROW_RIGHT:
        c[1] = Lerp(c[0], c[1], f), c[3] = Lerp(c[2], c[3], f);
        st[1].x = st[3].x = f;
        break;
    case BarElement::GROW_DOWN:
        c[0] = Lerp(c[2], c[0], f), c[1] = Lerp(c[3], c[1], f);
        st[0].y = st[1].y = f;
        break;
    case BarElement::GROW_LEFT:
        c[0] = Lerp(c[1], c[0], f), c[2] = Lerp(c[3], c[2], f);
        st[0].x = st[2].x = 1.0f - f;
        break;
    default:
        break;
    }
}
} // namespace

// A fill of centre 10, 0 and size 40, 8 runs from x -10 to 30 and from y -4 to 4. t is 1 at the
// bottom, so the picture's first row is at the top.
void BarElement::FillQuad(vec2f* c, vec2f* st) const {
    const float x0 = mafFill[0] - mafFill[2] * 0.5f, x1 = mafFill[0] + mafFill[2] * 0.5f;
    const float y0 = mafFill[1] - mafFill[3] * 0.5f, y1 = mafFill[1] + mafFill[3] * 0.5f;
    c[0] = {x0, y0}, c[1] = {x1, y0}, c[2] = {x0, y1}, c[3] = {x1, y1};
    st[0] = {0, 1}, st[1] = {1, 1}, st[2] = {0, 0}, st[3] = {1, 0};
}

float BarElement::Fraction() const {
    // a maximum of 0 shows an empty bar
    return mfMax > 0.0f ? mfValue / mfMax : 0.0f;
}

// The fill's shape without post effects. RenderElement does the two steps itself because the
// effects have to move the corners between them.
void BarElement::GrownFillQuad(vec2f* c, vec2f* st) const {
    FillQuad(c, st);
    MoveGrowingEdge(mnGrow, Fraction(), c, st);
}

// Passes 0 and 1 draw the frame and the fill, and pass 2 draws the highlight over both. There is
// no early return between ApplyMatrices and ClearMatrices, and any new exit must still reach the
// latter.
void BarElement::RenderElement() {
    ApplyMatrices();
    for (int pass = 0; pass < 3; ++pass) {
        // With mbBarAtFront set the fill is drawn in pass 1, over the frame; otherwise it is drawn
        // in pass 0, beneath it.
        const bool fillPass = pass == (mbBarAtFront ? 1 : 0);
        if (pass < 2 && fillPass) {
            if (mnGrow < 0) continue; // no fill shape after an unknown grow key
            vec2f c[4], st[4];
            FillQuad(c, st);
            // the effects move the whole fill's corners; the growing edge is placed between them
            for (int k = 0; k < 4; ++k)
                GetPostEffectPos(k, &c[k].x, &c[k].y);
            MoveGrowingEdge(mnGrow, Fraction(), c, st);
            float rgba[4] = {mafFillColor[0], mafFillColor[1], mafFillColor[2], GetAlpha()};
            int tex = int(mFillKey);
            // Texture and colour go in by pointer so that the effect can replace them.
            // mbEffectOnFill picks the one layer that gets this, the fill here or the frame below;
            // the corner effects above apply to both.
            if (mbEffectOnFill) GetPostEffectTex(&tex, rgba);
            Strip(u32(tex), c, st, rgba);
        } else if (pass < 2) {
            float rgba[4] = {1, 1, 1, mfAlpha};
            int tex = int(mName);
            if (!mbEffectOnFill) GetPostEffectTex(&tex, rgba);
            const float w = mfWidth * 0.5f, h = mfHeight * 0.5f;
            // The quad is laid around the origin because the matrix already carries the bar's
            // centre.
            vec2f c[4] = {{-w, -h}, {w, -h}, {-w, h}, {w, h}};
            for (int k = 0; k < 4; ++k)
                GetPostEffectPos(k, &c[k].x, &c[k].y);
            DrawInTextureMode(mnTextureMode, u32(tex), mSecondKey, c, rgba);
        } else if (mbHighlightShown) {
            const float X0 = mafFill[0], X1 = mafFill[0] + mafFill[2];
            const float Y0 = mafFill[1], Y1 = mafFill[1] + mafFill[3];
            const float fw = mafFill[2], fh = mafFill[3], a = mfHighlightStart, b = mfHighlightEnd;
            vec2f c[4] = {{X0, Y0}, {X1, Y0}, {X0, Y1}, {X1, Y1}};
            // The highlight marks the stretch from fraction a to fraction b of the fill's length,
            // counted in the growing direction. With a 0.5, b 0.75 and a fill 40 wide that grows
            // right, it runs from X0 + 20 to X0 + 30. Growing down or left counts back from the
            // far edge, which also turns the texture round, so the same side of the picture stays
            // at the start.
            switch (mnGrow) {
            case GROW_UP:
                c[0].y = c[1].y = Y0 + a * fh, c[2].y = c[3].y = Y0 + b * fh;
                break;
            case GROW_RIGHT:
                c[0].x = c[2].x = X0 + a * fw, c[1].x = c[3].x = X0 + b * fw;
                break;
            case GROW_DOWN:
                c[0].y = c[1].y = Y1 - a * fh, c[2].y = c[3].y = Y1 - b * fh;
                break;
            case GROW_LEFT:
                c[0].x = c[2].x = X1 - a * fw, c[1].x = c[3].x = X1 - b * fw;
                break;
            default:
                break;
            }
            const vec2f st[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
            // The highlight has an alpha of its own, and neither the element's alpha nor the post
            // effects' colours are applied to it.
            const float rgba[4] = {1, 1, 1, mfHighlightAlpha};
            Strip(mHighlightKey, c, st, rgba);
        }
    }
    ClearMatrices();
}

// ---- the tick bar ----

TickBarElement::TickBarElement(Cinder::Crc32* cap, Cinder::Crc32* tick, Cinder::Crc32* background, float x,
                               float y, float capWidth, float tickWidth, float gap, float height, float tickHeight,
                               int count, float alpha, int layer, int shown, int anchor)
    : mTickKey(tick ? tick->Value() : 0), mBackgroundKey(background ? background->Value() : 0) {
    // The base class is default-constructed here, so its fields are filled in by hand. Positions
    // and sizes arrive as fractions of the screen: they are multiplied by ORTHO_W or ORTHO_H and
    // then adjusted for the anchor.
    mName = cap ? cap->Value() : 0;
    mnAnchor = s16(anchor);
    mfX = GetHDPosX(anchor, x * ORTHO_W);
    mfY = GetHDPosY(anchor, y * ORTHO_H);
    // The cap, tick and gap widths are rounded up to whole units, which the row of ticks adds up
    // again and again; heights are left as they are.
    mfCapWidth = std::ceil(GetHDPosW(anchor, capWidth * ORTHO_W));
    mfTickWidth = std::ceil(GetHDPosW(anchor, tickWidth * ORTHO_W));
    mfGap = std::ceil(GetHDPosW(anchor, gap * ORTHO_W));
    mfHeight = GetHDPosH(anchor, height * ORTHO_H);
    mfTickHeight = GetHDPosH(anchor, tickHeight * ORTHO_H);
    mnMax = count > 0 ? count : 0;
    // There is no gap after the last tick: 5 ticks of 10 with gaps of 2 take 50 + 8 = 58. Caps of
    // 6 on both sides then make the whole bar 70 wide.
    mfTickAreaWidth = mfTickWidth * float(mnMax) + mfGap * float(mnMax - 1);
    mfWidth = 2 * mfCapWidth + mfTickAreaWidth;
    mpCapEntry = Element_TakeTexture(mName);
    mpTickEntry = Element_TakeTexture(mTickKey);
    mpBackgroundEntry = Element_TakeTexture(mBackgroundKey);
    mnLayer = StoredLayer(layer);
    mfAlpha = alpha;
    mbVisible = u8(shown);
    // Has to follow the position and size fields, from which it works out the matrix.
    Update(nullptr, 0.0f, 0);
}

TickBarElement::~TickBarElement() {
    // Goes through the addresses of the members so that each drop also clears the member itself.
    for (TexRomStr** e : {&mpCapEntry, &mpTickEntry, &mpBackgroundEntry, &mpHighlightCapEntry,
                          &mpHighlightBackgroundEntry})
        Element_DropTexture(*e);
}

bool TickBarElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || OverlayElement::IsKestrelType(typeId);
}

// Highlight textures count here too, so after a script sets new ones the base update pauses until
// they are loaded.
bool TickBarElement::IsReady() {
    for (const TexRomStr* e : {mpCapEntry, mpTickEntry, mpBackgroundEntry, mpHighlightCapEntry,
                               mpHighlightBackgroundEntry})
        if (!Element_TextureReady(e)) return false;
    return true;
}

bool TickBarElement::IsReadyToDie() {
    return OverlayElement::IsReadyToDie() && IsReady();
}

void TickBarElement::Update(Input* input, float dt, int paused) {
    if (IsReady()) OverlayElement::Update(input, dt, paused);
    Mtx_t m;
    PSMTX44Identity(&m);
    GetPostEffectMtx(&m);
    Translate(&m, mfX + mfWidth * 0.5f, mfY + mfHeight * 0.5f);
    MtxToMtx2D(&mMtx, &m);
}

// Only the upper end is limited here; a negative value is stored and RenderElement draws it as 0
// lit ticks.
void TickBarElement::SetValue(int value) {
    mnValue = value > mnMax ? mnMax : value;
}

// Too large a maximum is reported and changes nothing, while a negative one counts as 0. The value
// is cut to the new maximum, so the lit run cannot go past the last tick.
void TickBarElement::SetMaxValue(int maximum) {
    if (maximum > kMaxTicks) {
        VM::Error("TickBarElement::SetMaxValue - Error, %d ticks: at most %d", maximum, kMaxTicks);
        return;
    }
    mnMax = maximum > 0 ? maximum : 0;
    if (mnValue > mnMax) mnValue = mnMax;
    mfTickAreaWidth = mfTickWidth * float(mnMax) + mfGap * float(mnMax - 1);
}

// The corners are built from mfX and mfY directly, without ApplyMatrices, unlike the bar, which
// draws around its own centre.
void TickBarElement::RenderElement() {
    const float a = GetAlpha();
    // caps and the strip between them; the right cap mirrors the left one
    auto frame = [&](u32 capKey, u32 backKey, float x, float y, float capW, float h) {
        // The right cap begins where the tick area ends. Its s coordinates run from 1 to 0, so one
        // cap texture serves both ends.
        const float rgba[4] = {1, 1, 1, a};
        const float right = x + capW + mfTickAreaWidth;
        const vec2f left[4] = {{x, y}, {x + capW, y}, {x, y + h}, {x + capW, y + h}};
        const vec2f st[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
        Strip(capKey, left, st, rgba);
        const vec2f rc[4] = {{right, y}, {right + capW, y}, {right, y + h}, {right + capW, y + h}};
        const vec2f rst[4] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
        Strip(capKey, rc, rst, rgba);
        const vec2f mid[4] = {{x + capW, y}, {right, y}, {x + capW, y + h}, {right, y + h}};
        Strip(backKey, mid, st, rgba);
    };
    // Drawn before the normal frame so that only its rim shows around it. Half the extra width
    // goes to each cap and x moves left by the same half, so the middle strip begins at the same x
    // as the normal one. An extra width of 8 sticks out 4 on each side.
    if (mbHighlight) {
        const float ew = mfHighlightExtraWidth, eh = mfHighlightExtraHeight;
        frame(mHighlightCapKey, mHighlightBackgroundKey, mfX - ew * 0.5f, mfY - eh * 0.5f, mfCapWidth + ew * 0.5f,
              mfHeight + eh);
    }
    frame(mName, mBackgroundKey, mfX, mfY, mfCapWidth, mfHeight);
    // the ticks: the first mnValue on, the rest off
    const float y0 = mfY + mfHeight * 0.5f - mfTickHeight * 0.5f, y1 = y0 + mfTickHeight;
    glBindTexture(GL_TEXTURE_2D, mTickKey);
    // Kept outside the loop so that the unlit ticks carry on where the lit ones stopped.
    float x = mfX + mfCapWidth;
    for (int run = 0; run < 2; ++run) {
        // With 5 ticks and a value of 3 the first run covers ticks 0 to 2 and the second 3 and 4.
        // An empty run is skipped before glBegin.
        const int from = run == 0 ? 0 : (mnValue > 0 ? mnValue : 0), to = run == 0 ? from + (mnValue > 0 ? mnValue : 0) : mnMax;
        if (to <= from) continue;
        const float* c = run == 0 ? mafOnColor : mafOffColor;
        // Separate triangles let a whole run go out in one batch; a strip would join the ticks
        // across the gaps.
        glBegin(GX_TRIANGLES);
        glColor4f(c[0], c[1], c[2], a);
        for (int i = from; i < to; ++i) {
            const float tw = mfTickWidth;
            // Two triangles per tick, each row holding x, y, s and t; they share the diagonal from
            // bottom right to top left.
            const float v[6][4] = {{x, y0, 0, 1}, {x + tw, y0, 1, 1}, {x, y1, 0, 0},
                                   {x + tw, y1, 1, 0}, {x, y1, 0, 0}, {x + tw, y0, 1, 1}};
            for (const auto& p : v) {
                glTexCoord2f(p[2], p[3]);
                glVertex3f(p[0], p[1], 0);
            }
            x += tw + mfGap;
        }
        glEnd();
    }
}

// ---- script classes ----

namespace {
// In the script functions argument 0 is the object itself, so nargs > 1 means at least one real
// argument. This gives null if the object is not of the expected element type, and the call then
// returns nil without doing anything.
void BarGetScale(int, int result) {
    if (BarElement* e = This<BarElement>()) VM::ReturnNumber(result, e->mfValue);
    else VM::ReturnNil(result);
}
void BarSetScale(int nargs, int result) {
    if (BarElement* e = This<BarElement>(); e && nargs > 1) e->SetValue(Num(1));
    VM::ReturnNil(result);
}
// Goes through SetValue, so adding a negative amount stops at 0 and a large one at the maximum.
void BarAddScale(int nargs, int result) {
    if (BarElement* e = This<BarElement>(); e && nargs > 1) e->SetValue(e->mfValue + Num(1));
    VM::ReturnNil(result);
}
void BarSetTextureMode(int nargs, int result) {
    if (BarElement* e = This<BarElement>(); e && nargs > 1) {
        e->mnTextureMode = ModeCrc2Enum(int(Word(1)));
        // nargs counts the object too, so 3 means a mode followed by the key of a second texture.
        e->mSecondKey = nargs == 3 ? Word(2) : Cinder::Crc32("topbottom_separate").Value();
    }
    VM::ReturnNil(result);
}
void BarSetAtFront(int nargs, int result) {
    if (BarElement* e = This<BarElement>(); e && nargs > 1) e->mbBarAtFront = int(Word(1));
    VM::ReturnNil(result);
}
void BarSetMaxValue(int nargs, int result) {
    // a maximum of 0 or below would leave nothing to divide by
    if (BarElement* e = This<BarElement>(); e && nargs > 1) {
        // The test is also false for a value that is not a number, which therefore ends in the
        // error message.
        if (Num(1) > 0.0f) e->SetMaxValue(Num(1));
        else VM::Error("*** BarElement::DSetMaxValue - Error, the maximum must be above 0 ***\n");
    }
    VM::ReturnNil(result);
}
void BarGetMaxValue(int, int result) {
    if (BarElement* e = This<BarElement>()) VM::ReturnNumber(result, e->mfMax);
    else VM::ReturnNil(result);
}
// Two forms share the name: one argument shows or hides the highlight, and four or more set its
// texture, start, end and alpha. Any other count changes nothing.
void BarSetHighlight(int nargs, int result) {
    BarElement* e = This<BarElement>();
    if (e && nargs == 2) {
        const u32 key = Word(1);
        // Showing has an effect only if a highlight texture was taken before.
        if (key == Cinder::Crc32("show").Value()) e->mbHighlightShown = e->mpHighlightEntry ? 1 : 0;
        else if (key == Cinder::Crc32("hide").Value()) e->mbHighlightShown = 0;
    } else if (e && nargs >= 5) {
        // The old entry is dropped before its pointer is overwritten, or it could no longer be
        // given back.
        Element_DropTexture(e->mpHighlightEntry);
        e->mHighlightKey = Word(1);
        e->mfHighlightStart = Num(2), e->mfHighlightEnd = Num(3), e->mfHighlightAlpha = Num(4);
        e->mpHighlightEntry = Element_TakeTexture(e->mHighlightKey);
        e->mbHighlightShown = 1;
    }
    VM::ReturnNil(result);
}
// Scripts give red, green and blue from 0 to 255; 51 becomes 0.2.
void BarSetColor(int, int result) {
    if (BarElement* e = This<BarElement>())
        for (int i = 0; i < 3; ++i)
            e->mafFillColor[i] = Num(1 + i) / 255.0f;
    VM::ReturnNil(result);
}
// Picks the layer that gets the post effect's texture and colour in RenderElement; any other word
// leaves the choice as it was.
void BarSetHighlightEffectLayer(int nargs, int result) {
    if (BarElement* e = This<BarElement>(); e && nargs > 1) {
        const u32 key = Word(1);
        if (key == Cinder::Crc32("frame").Value()) e->mbEffectOnFill = 0;
        else if (key == Cinder::Crc32("fill").Value()) e->mbEffectOnFill = 1;
    }
    VM::ReturnNil(result);
}

// Shared by the lit and unlit colours; out must have room for three floats, each scaled from 0 to
// 255 down to 0 to 1.
void TickSetColor(float* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = Num(1 + i) / 255.0f;
}
void TickSetOnColor(int, int result) {
    if (TickBarElement* e = This<TickBarElement>()) TickSetColor(e->mafOnColor);
    VM::ReturnNil(result);
}
void TickSetOffColor(int, int result) {
    if (TickBarElement* e = This<TickBarElement>()) TickSetColor(e->mafOffColor);
    VM::ReturnNil(result);
}
void TickSetValue(int nargs, int result) {
    if (TickBarElement* e = This<TickBarElement>(); e && nargs > 1) e->SetValue(Int(1));
    VM::ReturnNil(result);
}
void TickSetMaxValue(int nargs, int result) {
    if (TickBarElement* e = This<TickBarElement>(); e && nargs > 1) e->SetMaxValue(Int(1));
    VM::ReturnNil(result);
}
// The extra sizes are screen fractions, converted as in the constructor with the element's own
// anchor. This only prepares the highlight; enablehighlight turns its drawing on.
void TickSetHighlight(int nargs, int result) {
    if (TickBarElement* e = This<TickBarElement>(); e && nargs >= 5) {
        e->mHighlightCapKey = Word(1), e->mHighlightBackgroundKey = Word(2);
        e->mfHighlightExtraWidth = std::ceil(OverlayElement::GetHDPosW(e->mnAnchor, Num(3) * ORTHO_W));
        e->mfHighlightExtraHeight = OverlayElement::GetHDPosH(e->mnAnchor, Num(4) * ORTHO_H);
        Element_DropTexture(e->mpHighlightCapEntry);
        Element_DropTexture(e->mpHighlightBackgroundEntry);
        e->mpHighlightCapEntry = Element_TakeTexture(e->mHighlightCapKey);
        e->mpHighlightBackgroundEntry = Element_TakeTexture(e->mHighlightBackgroundKey);
    }
    VM::ReturnNil(result);
}
void TickEnableHighlight(int nargs, int result) {
    if (TickBarElement* e = This<TickBarElement>(); e && nargs > 1) e->mbHighlight = int(Word(1));
    VM::ReturnNil(result);
}
} // namespace

VM::VMObject* BarElement::GetKestrelClass() {
    // The second column counts the arguments with the object included, as the functions read them:
    // 1 for getscale, 2 for setscale, 4 for setcolor. The two rows with -1 accept several counts
    // and test nargs themselves.
    static const ElementClassRow rows[] = {
        {"getscale", 1, BarGetScale},         {"setscale", 2, BarSetScale},
        {"addscale", 2, BarAddScale},         {"settexturemode", -1, BarSetTextureMode},
        {"setbaratfront", 2, BarSetAtFront},  {"setmaxvalue", 2, BarSetMaxValue},
        {"getmaxvalue", 1, BarGetMaxValue},   {"sethighlight", -1, BarSetHighlight},
        {"setcolor", 4, BarSetColor},         {"sethighlighteffectlayer", 2, BarSetHighlightEffectLayer},
    };
    return ElementClass_Build(spClass, "barelement", rows, int(sizeof rows / sizeof rows[0]));
}

void BarElement::DestroyKestrelClass() {
    ElementClass_Release(spClass);
}

VM::VMObject* TickBarElement::GetKestrelClass() {
    static const ElementClassRow rows[] = {
        {"setoncolor", 4, TickSetOnColor},   {"setoffcolor", 4, TickSetOffColor},
        {"setvalue", 2, TickSetValue},       {"setmaxvalue", 2, TickSetMaxValue},
        {"sethighlight", 5, TickSetHighlight}, {"enablehighlight", 2, TickEnableHighlight},
    };
    // The row count is taken from the array, so a new row needs no other change here.
    return ElementClass_Build(spClass, "tickbarelement", rows, int(sizeof rows / sizeof rows[0]));
}

void TickBarElement::DestroyKestrelClass() {
    ElementClass_Release(spClass);
}
