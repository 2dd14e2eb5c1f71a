// The check box and slider elements: their drawing, their script classes "checkboxelement" and
// "sliderelement", and the overlay's creators "addcheckbox" and "addslider".
#include "ui/check_box_slider.h"

#include <cmath>

#include "core/boot_wii.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "ui/element_args.h"
#include "ui/overlay.h"
#include "ui/overlay_script.h"

// Provides two textured overlay controls, a box with an optional mark and a track with a movable
// knob, and makes them available to scripts. A creator function reads the script's arguments,
// builds the element and hands it to the overlay; script methods then find it again through Box()
// or Slider() and change its state. Update prepares the matrix about the element's centre, and
// RenderElement draws corners relative to that centre, so the two must agree. Each class has one
// locked script table, shared by its elements and built on first use.
KeptClassTable CheckBoxElement::spClass;
KeptClassTable SliderElement::spClass;

namespace {
// The element's 2D matrix: the effects' matrix, then a move to the element's centre.
void CentreMatrix(OverlayElement* e) {
    // m starts as identity, so it is well defined before the effects add to it. For an element at
    // x = 100 with width 40 the move is to 120.
    Mtx_t m, t;
    PSMTX44Identity(&m);
    e->GetPostEffectMtx(&m);
    PSMTX44Identity(&t);
    t.m[3][0] = e->mfX + 0.5f * e->mfWidth;
    t.m[3][1] = e->mfY + 0.5f * e->mfHeight;
    PSMTX44Concat(&m, &t, &m);
    MtxToMtx2D(&e->mMtx, &m);
}

// The corners about the centre (top-left, top-right, bottom-left, bottom-right), moved by the effects.
void Corners(OverlayElement* e, vec2f* v) {
    const float w = 0.5f * e->mfWidth, h = 0.5f * e->mfHeight;
    // A 40 by 20 element gives corners from (-20, -10) to (20, 10). They leave out mfX and mfY,
    // because CentreMatrix already holds the move to the centre.
    const vec2f base[4] = {{-w, -h}, {w, -h}, {-w, h}, {w, h}};
    for (int i = 0; i < 4; ++i) {
        v[i] = base[i];
        e->GetPostEffectPos(i, &v[i].x, &v[i].y);
    }
}

// Takes the corners in the order that Corners fills them. The texture's v is 1 along the a-b edge
// and 0 along c-d.
void Strip(const vec2f& a, const vec2f& b, const vec2f& c, const vec2f& d) {
    glBegin(GX_TRIANGLESTRIP);
    glTexCoord2f(0, 1);
    glVertex3f(a.x, a.y, 0);
    glTexCoord2f(1, 1);
    glVertex3f(b.x, b.y, 0);
    glTexCoord2f(0, 0);
    glVertex3f(c.x, c.y, 0);
    glTexCoord2f(1, 0);
    glVertex3f(d.x, d.y, 0);
    glEnd();
}

float Clamp01(float v) {
    if (!(v >= 0.0f)) return 0.0f; // NaN too
    return v > 1.0f ? 1.0f : v;
}

using ElementArgs::Int;
using ElementArgs::Num;
// A raw 32-bit script value: a key or a boolean as it is, a number truncated.
u32 Word(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (VM::IsNumber(v)) {
        const float f = v->Number();
        // The range is tested before the cast, as converting a float beyond 32 bits is undefined.
        // So -3.7 becomes -3 and 3e9 becomes 0.
        return std::isfinite(f) && std::fabs(f) < 2.1e9f ? u32(s32(f)) : 0;
    }
    return v->type == VM::TYPE_NIL ? 0 : v->value;
}

CheckBoxElement* Box() {
    // The lookup uses the base element's type id, so it can return other kinds of element; the
    // dynamic_cast turns those into null.
    KestrelObject* k = KestrelObject::GetThis(int(OverlayElement::kTypeId));
    return dynamic_cast<CheckBoxElement*>(k);
}
SliderElement* Slider() {
    KestrelObject* k = KestrelObject::GetThis(int(OverlayElement::kTypeId));
    return dynamic_cast<SliderElement*>(k);
}

void DIsOn(int, int result) {
    // A self of the wrong kind gives nil, which a script can tell from an unchecked box's false.
    // Any nonzero mnChecked counts as on.
    if (CheckBoxElement* e = Box()) VM::ReturnBool(result, e->mnChecked ? 1 : 0);
    else VM::ReturnNil(result);
}
void DSet(int nargs, int result) {
    // Slot 0 is self, so nargs above 1 means a value was given; a call without one unchecks the
    // box.
    if (CheckBoxElement* e = Box()) e->mnChecked = nargs > 1 ? int(Word(1)) : 0;
    VM::ReturnNil(result);
}
void DToggle(int, int result) {
    // Brings any nonzero state back to 0 and then alternates between 0 and 1.
    if (CheckBoxElement* e = Box()) e->mnChecked = e->mnChecked ? 0 : 1;
    VM::ReturnNil(result);
}
void DGetScale(int, int result) {
    if (SliderElement* e = Slider()) VM::ReturnNumber(result, e->mfValue);
    else VM::ReturnNil(result);
}
void DSetScale(int, int result) {
    // SetScale limits the value to 0 to 1, so 1.5 is stored as 1 and NaN as 0.
    if (SliderElement* e = Slider()) e->SetScale(Num(1));
    VM::ReturnNil(result);
}
void DAddScale(int, int result) {
    if (SliderElement* e = Slider()) e->AddScale(Num(1));
    VM::ReturnNil(result);
}

struct Row {
    const char* name;
    const char* longName;
    int count;
    VM::NativeFn fn;
};

// Builds a class table holding the base element's functions and then the given rows. It is
// returned locked, and the caller's DestroyKestrelClass releases it. A null result leaves the
// caller's spClass empty, so the next request tries again.
VM::VMObject* MakeClass(const char* name, const Row* rows, int n) {
    VM::VMObject* table = VM::NewTable(nullptr);
    if (!table) return nullptr;
    VM::LockObject(table);
    OverlayElement::AddBaseKestrelFunctions(table, name);
    for (int i = 0; i < n; ++i)
        DScriptMgr::AddClassFunction(table, rows[i].name, rows[i].longName, rows[i].count, rows[i].fn, nullptr);
    return table;
}

// Index of the first real argument: 1 when the overlay's table was passed as self, 0 otherwise.
int First(int nargs) {
    return nargs > 0 && VM::IsTable(0) ? 1 : 0;
}

// "addcheckbox": box key, x, y, height, width, layer, check key, checked, alpha, visible.
void DAddCheckBox(int nargs, int result) {
    const int a = First(nargs);
    if (!Overlay::mpOverlay || nargs - a < 10) {
        VM::ReturnNil(result);
        return;
    }
    Cinder::Crc32 box = Cinder::Crc32::FromKey(Word(a)), check = Cinder::Crc32::FromKey(Word(a + 6));
    // Scripts give fractions of the screen: x and width are scaled by ORTHO_W, y and height by
    // ORTHO_H. Height comes before width in both the script call and the constructor.
    auto* e = new CheckBoxElement(&box, Num(a + 1) * ORTHO_W, Num(a + 2) * ORTHO_H, Num(a + 3) * ORTHO_H,
                                  Num(a + 4) * ORTHO_W, Int(a + 5), &check, int(Word(a + 7)), Num(a + 8),
                                  int(Word(a + 9)));
    if (VM::VMObject* table = Overlay::AddElement(e)) {
        VM::ReturnTable(result, table);
        return;
    }
    delete e; // the layer is full or names none
    VM::ReturnNil(result);
}

// "addslider": track key, x, y, height, width, layer, knob key, value, knob half width, alpha, visible.
void DAddSlider(int nargs, int result) {
    const int a = First(nargs);
    if (!Overlay::mpOverlay || nargs - a < 11) {
        VM::ReturnNil(result);
        return;
    }
    Cinder::Crc32 track = Cinder::Crc32::FromKey(Word(a)), knob = Cinder::Crc32::FromKey(Word(a + 6));
    const float value = Num(a + 7);
    // A start value that is NaN or infinite becomes 0, as it would put the knob's corners nowhere.
    // The knob's half width is not scaled by the screen size, unlike the track's measures, so it
    // is given in ortho units.
    auto* e = new SliderElement(&track, Num(a + 1) * ORTHO_W, Num(a + 2) * ORTHO_H, Num(a + 3) * ORTHO_H,
                                Num(a + 4) * ORTHO_W, Int(a + 5), &knob, std::isfinite(value) ? value : 0.0f,
                                Num(a + 8), Num(a + 9), int(Word(a + 10)));
    if (VM::VMObject* table = Overlay::AddElement(e)) {
        VM::ReturnTable(result, table);
        return;
    }
    // AddElement gave no table, so the element is still owned here.
    delete e;
    VM::ReturnNil(result);
}
} // namespace

// ---- the check box ----

CheckBoxElement::CheckBoxElement(Cinder::Crc32* box, float x, float y, float height, float width, int layer,
                                 Cinder::Crc32* check, int checked, float alpha, int visible)
    : OverlayElement(box, x, y, height, width, layer, alpha, visible, ANCHOR_NONE),
      mCheck(check ? check->Value() : 0), mnChecked(checked) {
    // Run once with no input and no time, so that mMtx is filled before the element is first
    // drawn.
    CheckBoxElement::Update(nullptr, 0.0f, 0);
}

CheckBoxElement::~CheckBoxElement() = default;

void CheckBoxElement::Update(Input* input, float dt, int paused) {
    OverlayElement::Update(input, dt, paused);
    // Comes after the base update, so the matrix includes whatever that changed in position, size
    // or effects.
    CentreMatrix(this);
}

void CheckBoxElement::RenderElement() {
    float rgba[4] = {1, 1, 1, GetAlpha()};
    int tex = int(mName);
    // The effects may replace both the texture and the colour, so this has to come before they are
    // used.
    GetPostEffectTex(&tex, rgba);
    vec2f v[4];
    Corners(this, v);
    ApplyMatrices();
    glColor4fv(rgba);
    glBindTexture(GL_TEXTURE_2D, (unsigned long)(unsigned)tex);
    Strip(v[0], v[1], v[2], v[3]);
    // The mark uses the same corners and colour as the box and is drawn second, so it lies on top
    // and moves with the effects.
    if (mnChecked) {
        glBindTexture(GL_TEXTURE_2D, (unsigned long)mCheck);
        Strip(v[0], v[1], v[2], v[3]);
    }
    ClearMatrices();
}

VM::VMObject* CheckBoxElement::GetKestrelClass() {
    if (!spClass && VM::IsCreated()) {
        static const Row rows[] = {
            {"ison", "checkboxelement_ison", 1, DIsOn},
            {"set", "checkboxelement_set", 2, DSet},
            {"toggle", "checkboxelement_toggle", 1, DToggle},
        };
        spClass = MakeClass("checkboxelement", rows, 3);
    }
    return spClass;
}

void CheckBoxElement::DestroyKestrelClass() {
    if (spClass) VM::UnlockObject(spClass);
    spClass = nullptr;
}

// ---- the slider ----

SliderElement::SliderElement(Cinder::Crc32* track, float x, float y, float height, float width, int layer,
                             Cinder::Crc32* knob, float value, float knobHalfWidth, float alpha, int visible)
    : OverlayElement(track, x, y, height, width, layer, alpha, visible, ANCHOR_NONE),
      mKnob(knob ? knob->Value() : 0), mfValue(value), mfKnobHalfWidth(knobHalfWidth) {
    // Fills mMtx before the first frame, as in the check box.
    SliderElement::Update(nullptr, 0.0f, 0);
}

SliderElement::~SliderElement() = default;

void SliderElement::SetScale(float value) {
    mfValue = Clamp01(value);
}

void SliderElement::Update(Input* input, float dt, int paused) {
    OverlayElement::Update(input, dt, paused);
    CentreMatrix(this);
}

void SliderElement::RenderElement() {
    float rgba[4] = {1, 1, 1, mfAlpha};
    int tex = int(mName);
    GetPostEffectTex(&tex, rgba);
    vec2f v[4];
    Corners(this, v);
    ApplyMatrices();
    glColor4fv(rgba);
    glBindTexture(GL_TEXTURE_2D, (unsigned long)(unsigned)tex);
    Strip(v[0], v[1], v[2], v[3]);
    glBindTexture(GL_TEXTURE_2D, (unsigned long)mKnob);
    const float s = mfValue, h = mfKnobHalfWidth;
    // The knob's centre is found separately on the top and the bottom edge, so it stays on the
    // track when effects move the corners. On a track 200 wide with s = 0.25 the centre is at -100
    // + 0.25 * 200 = -50; a half width of 8 makes the knob span -58 to -42.
    const vec2f t = {v[0].x + s * (v[1].x - v[0].x), v[0].y + s * (v[1].y - v[0].y)};
    const vec2f b = {v[2].x + s * (v[3].x - v[2].x), v[2].y + s * (v[3].y - v[2].y)};
    Strip({t.x - h, t.y}, {t.x + h, t.y}, {b.x - h, b.y}, {b.x + h, b.y});
    ClearMatrices();
}

VM::VMObject* SliderElement::GetKestrelClass() {
    if (!spClass && VM::IsCreated()) {
        static const Row rows[] = {
            {"getscale", "sliderelement_getscale", 1, DGetScale},
            {"setscale", "sliderelement_setscale", 2, DSetScale},
            {"addscale", "sliderelement_addscale", 2, DAddScale},
        };
        spClass = MakeClass("sliderelement", rows, 3);
    }
    return spClass;
}

void SliderElement::DestroyKestrelClass() {
    // The VM may drop the table after this, so the pointer is cleared as well and a later
    // GetKestrelClass starts afresh.
    if (spClass) VM::UnlockObject(spClass);
    spClass = nullptr;
}

// Appends to the caller's list and leaves the rows already in it untouched; the registering itself
// is up to the caller.
void OverlayScript_AddOptionFunctions(std::vector<OverlayScriptRow>& rows) {
    rows.push_back({"addcheckbox", DAddCheckBox});
    rows.push_back({"addslider", DAddSlider});
}
