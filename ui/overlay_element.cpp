/*
 * Holds what overlay elements share: placement, layer, alpha, parent transforms and a short list
 * of effects the element owns. The constructor turns the given position and size into widescreen
 * ones according to the anchor. Update advances the effects and deletes finished ones, and the
 * GetPostEffect methods let each effect in turn alter the same matrix, texture or corner.
 * ApplyMatrices and ClearMatrices must be called as a pair around the drawing.
 */
#include "ui/overlay_element.h"

#include <cmath>

#include "core/boot_wii.h"
#include "core/script/vm.h"
#include "render/gl/gl_matrix.h"
#include "ui/element_effects.h"
#include "ui/overlay.h"

void MtxToMtx2D(Mtx2D* out, const Mtx_t* m) {
    *out = {m->m[0][0], m->m[0][1], m->m[1][0], m->m[1][1], m->m[3][0], m->m[3][1]};
}

// Only rows 0, 1 and 3 are written. Row 2 keeps what it held, so the caller must fill it first, as
// ApplyMatrices does with an identity matrix.
void Mtx2DToMtx(Mtx_t* out, const Mtx2D* m) {
    const float rows[3][4] = {{m->a, m->b, 0, 0}, {m->c, m->d, 0, 0}, {m->tx, m->ty, 0, 1}};
    const int at[3] = {0, 1, 3};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[at[r]][c] = rows[r][c];
}

namespace {
// Created while the overlay runs freely: such an element's effects stand still during a pause.
u8 PausableNow() {
    return Overlay::mpOverlay && !Overlay::IsPaused() && Overlay::GetSystemConditionCount() == 0 ? 1 : 0;
}
} // namespace

// Whether a pause stops the effects is settled here, at creation, and Update only reads the
// result.
OverlayElement::OverlayElement() : mbPausable(PausableNow()) {}

// Height comes before width in the arguments. The members hold converted values, so passing them
// through the GetHDPos functions again would shrink them twice. A null name is stored as 0.
OverlayElement::OverlayElement(Cinder::Crc32* name, float x, float y, float height, float width, int layer,
                               float alpha, int visible, int anchor)
    : mfX(GetHDPosX(anchor, x)), mfY(GetHDPosY(anchor, y)), mfHeight(GetHDPosH(anchor, height)),
      mfWidth(GetHDPosW(anchor, width)), mName(name ? name->Value() : 0), mfAlpha(alpha),
      mnAnchor(s16(anchor)), mnLayer(StoredLayer(layer)), mbVisible(u8(visible)), mbPausable(PausableNow()) {}

OverlayElement::~OverlayElement() {
    ClearEffects();
}

bool OverlayElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

float OverlayElement::GetAlpha() {
    float a = mfAlpha;
    // a parent chain that loops back is cut after the overlay's whole capacity
    int depth = 0;
    for (OverlayElement* p = mpParent; p && depth < Overlay::kLayers * Overlay::kLayerSize;
         p = p->mpParent, ++depth)
        a *= p->mfAlpha;
    return a;
}

void OverlayElement::SetLayer(int layer) {
    // The unsigned cast makes a negative layer huge, so one test leaves just 0 to 8.
    if (unsigned(layer) > 8) return;
    // removed for want of room (and maybe deleted already): nothing of it may be touched
    if (!Overlay::ChangeLayer(this, layer)) return;
    mnLayer = s16(layer);
}

void OverlayElement::Remove() {
    Overlay::RemoveElement(this);
}

// Takes ownership even when it fails: with the list full the effect is deleted, so a caller must
// not touch the pointer after false.
bool OverlayElement::AddEffect(ElementEffects* effect) {
    if (!effect) return false;
    if (mnEffects >= kMaxEffects) {
        VM::Error("*** OverlayElement::AddEffect - Error, the element holds %d effects already ***\n",
                  kMaxEffects);
        delete effect;
        return false;
    }
    effect->mpElement = this;
    mapEffects[mnEffects++] = effect;
    return true;
}

void OverlayElement::ClearEffects() {
    // an effect's destructor may reach back into the element: each slot is emptied first
    while (mnEffects > 0) {
        ElementEffects* e = mapEffects[--mnEffects];
        mapEffects[mnEffects] = nullptr;
        delete e;
    }
}

void OverlayElement::Update(Input*, float dt, int paused) {
    // During a pause a pausable element's effects are still updated, but with a step of 0, and
    // finished ones are still removed.
    const float step = paused && mbPausable ? 0.0f : dt;
    for (int i = 0; i < mnEffects;) {
        ElementEffects* e = mapEffects[i];
        if (e->mbFinished) {
            // Closing the gap keeps the effects' order, which the GetPostEffect methods depend on.
            // With A, B, C and B finished, C moves to slot 1 and i stays there, so C is not
            // skipped.
            for (int j = i; j + 1 < mnEffects; ++j)
                mapEffects[j] = mapEffects[j + 1];
            mapEffects[--mnEffects] = nullptr;
            delete e;
            continue;
        }
        e->Update(step);
        ++i;
    }
}

// Waits for mbDone on each effect; an element without effects is ready as soon as mbRemoveWhenDone
// is set.
bool OverlayElement::IsReadyToDie() {
    if (!mbRemoveWhenDone) return false;
    int done = 0;
    for (int i = 0; i < mnEffects; ++i)
        done += mapEffects[i]->mbDone ? 1 : 0;
    return done == mnEffects;
}

void OverlayElement::ApplyMatrices() {
    OverlayElement* chain[Overlay::kLayers * Overlay::kLayerSize];
    int n = 0;
    // The array's size also bounds the walk, so a looping parent chain ends instead of overrunning
    // it.
    for (OverlayElement* p = mpParent; p && n < int(sizeof chain / sizeof chain[0]); p = p->mpParent)
        chain[n++] = p;
    // Starting from 0 forgets pushes not yet popped, so ClearMatrices has to run before the next
    // call.
    mnPushed = 0;
    auto push = [this](const Mtx2D& m2) {
        Mtx_t m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        Mtx2DToMtx(&m, &m2);
        glPushMultMatrixf(&m.m[0][0]);
        ++mnPushed;
    };
    // Parents were collected nearest first, so going backwards pushes the outermost first and the
    // element's own matrix last, on top of them.
    for (int i = n - 1; i >= 0; --i)
        push(chain[i]->mMtx);
    push(mMtx);
}

void OverlayElement::ClearMatrices() {
    for (; mnPushed > 0; --mnPushed)
        glPopMatrix();
}

void OverlayElement::GetPostEffectMtx(Mtx_t* m) {
    for (int i = 0; i < mnEffects; ++i)
        mapEffects[i]->ComputeMatrix(m);
}

void OverlayElement::GetPostEffectTexMtx(Mtx_t* m) {
    for (int i = 0; i < mnEffects; ++i)
        mapEffects[i]->ComputerTexCoord(m);
}

void OverlayElement::GetPostEffectTex(int* texture, float* rgb) {
    for (int i = 0; i < mnEffects; ++i)
        mapEffects[i]->UpdateTexColor(texture, rgb);
}

void OverlayElement::GetPostEffectPos(int corner, float* x, float* y) {
    for (int i = 0; i < mnEffects; ++i)
        mapEffects[i]->ComputeVerts(corner, x, y);
    // The turn is about (0, 0) and comes after the effects have moved the corner. A quarter turn
    // takes (1, 0) to (0, -1).
    if (mfRotation != 0.0f) {
        const float c = std::cos(mfRotation), s = std::sin(mfRotation);
        const float x0 = *x, y0 = *y;
        *x = x0 * c + y0 * s;
        *y = -x0 * s + y0 * c;
    }
}

bool OverlayElement::IsWide() {
    return Bravado_isWideScreen != 0;
}

// On a wide screen x shrinks to the SD width, then sits at the left, middle or right. Half of
// ORTHO_W becomes half of ORTHO_SD_W for left, and stays half of ORTHO_W for a centred anchor.
float OverlayElement::GetHDPosX(int anchor, float x) {
    if (!IsWide()) return x;
    const float W = ORTHO_W, SDW = ORTHO_SD_W;
    switch (anchor) {
    case ANCHOR_LEFT:
        return x / W * SDW;
    case ANCHOR_NONE:
    case ANCHOR_TOP:
    case ANCHOR_BOTTOM:
    case ANCHOR_STRETCH_NOPOS:
        return x / W * SDW + 0.5f * (W - SDW);
    case ANCHOR_RIGHT:
        return W - (SDW - x / W * SDW);
    default:
        return x;
    }
}

// The same scheme vertically; here left and right are the centred anchors.
float OverlayElement::GetHDPosY(int anchor, float y) {
    if (!IsWide()) return y;
    const float H = ORTHO_H, SDH = ORTHO_SD_H;
    switch (anchor) {
    case ANCHOR_TOP:
        return y / H * SDH;
    case ANCHOR_NONE:
    case ANCHOR_LEFT:
    case ANCHOR_RIGHT:
    case ANCHOR_STRETCH_NOPOS:
        return y / H * SDH + 0.5f * (H - SDH);
    case ANCHOR_BOTTOM:
        return H - (SDH - y / H * SDH);
    default:
        return y;
    }
}

// ANCHOR_STRETCH_NOPOS keeps its size though its position is converted; ANCHOR_KEEP_ASPECT does
// the reverse.
float OverlayElement::GetHDPosW(int anchor, float width) {
    if (!IsWide() || anchor == ANCHOR_STRETCH || anchor == ANCHOR_STRETCH_NOPOS) return width;
    return ORTHO_SD_W * (width / ORTHO_W);
}

float OverlayElement::GetHDPosH(int anchor, float height) {
    if (!IsWide() || anchor == ANCHOR_STRETCH || anchor == ANCHOR_STRETCH_NOPOS) return height;
    return ORTHO_SD_H * (height / ORTHO_H);
}

// An unknown key gives ANCHOR_NOHD, not ANCHOR_NONE, so its position stays as given while its size
// still shrinks.
int OverlayElement::AnchorFromKey(u32 key) {
    switch (key) {
    case Cinder::Crc32("none"):
        return ANCHOR_NONE;
    case Cinder::Crc32("top"):
        return ANCHOR_TOP;
    case Cinder::Crc32("bottom"):
        return ANCHOR_BOTTOM;
    case Cinder::Crc32("left"):
        return ANCHOR_LEFT;
    case Cinder::Crc32("right"):
        return ANCHOR_RIGHT;
    case Cinder::Crc32("keep_aspect"):
        return ANCHOR_KEEP_ASPECT;
    case Cinder::Crc32("stretch"):
        return ANCHOR_STRETCH;
    case Cinder::Crc32("stretch_nopos"):
        return ANCHOR_STRETCH_NOPOS;
    case 0x333185DEu:
        return ANCHOR_AS_GIVEN;
    default:
        return ANCHOR_NOHD;
    }
}
