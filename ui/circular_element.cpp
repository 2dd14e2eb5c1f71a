// The circular element: its ring, its drawing and its script class.
#include "ui/circular_element.h"

#include <cmath>
#include <string>

#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "host/gx/gx_enum.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "ui/element_args.h"

using namespace ElementArgs;

// Draws a ring or arc gauge from one triangle strip computed in the constructor. Script calls set
// a maximum and a current value, which become a fraction, and drawing uses that fraction to decide
// how many of the strip's points the fill takes. Background, fill and overlay share the same
// points and texture coordinates. The script class is one table shared by the elements, built at
// the first request once the VM exists.
KeptClassTable CircularElement::spClass;

CircularElement::CircularElement(Cinder::Crc32* overlay, Cinder::Crc32* fill, Cinder::Crc32* background, float x,
                                 float y, float innerRadius, float outerRadius, float startAngle, float endAngle,
                                 int layer, float alpha, int shown, int anchor)
    : OverlayElement(overlay, x, y, 0, 0, layer, alpha, shown, anchor), mFillKey(fill ? fill->Value() : 0),
      mBackgroundKey(background ? background->Value() : 0), mpPoints(new vec2f[kPoints]),
      mpTexCoords(new vec2f[kPoints]) {
    // 0.03125 is 1/32: the 33 pairs bound 32 segments, so the last pair lands on endAngle, up to
    // rounding. An arc from 0 to 1.6 radians steps by 0.05.
    const float step = (endAngle - startAngle) * 0.03125f;
    float a = startAngle;
    for (int j = 0; j <= 32; ++j) {
        const float c = std::cos(a), s = std::sin(a), u = float(j) / 32.0f;
        // Inner and outer points alternate, as a triangle strip needs. They include the element's
        // position, so RenderElement draws them without a matrix of its own.
        mpPoints[2 * j] = {mfX + c * innerRadius, mfY + s * innerRadius};
        mpTexCoords[2 * j] = {u, 1};
        mpPoints[2 * j + 1] = {mfX + c * outerRadius, mfY + s * outerRadius};
        mpTexCoords[2 * j + 1] = {u, 0};
        a += step;
    }
}

CircularElement::~CircularElement() {
    delete[] mpPoints;
    delete[] mpTexCoords;
}

bool CircularElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || OverlayElement::IsKestrelType(typeId);
}

void CircularElement::SetMaxValue(float maximum) {
    mfMax = maximum;
    // A new maximum also refills the gauge, so a script sets the current value after the maximum,
    // not before.
    mfCurrent = maximum;
    mfFraction = mfMax != 0.0f ? mfCurrent / mfMax : 0.0f;
}

void CircularElement::SetCurrentValue(float value) {
    // Only the lower end is clamped. A value above the maximum gives a fraction over 1, which
    // FillPoints caps.
    mfCurrent = value < 0.0f ? 0.0f : value;
    // no maximum yet: nothing to show a part of
    mfFraction = mfMax != 0.0f ? mfCurrent / mfMax : 0.0f;
}

int CircularElement::FillPoints() const {
    // NaN or infinity counts as empty, since converting it to int would be undefined.
    const float f = std::isfinite(mfFraction) ? mfFraction : 0.0f;
    if (f <= 0.0f) return 0;
    // A fraction of 0.5 gives 33 points, rounded up to 34, or 17 whole pairs. 0.04 gives 2, which
    // spans no triangle, so nothing is drawn.
    int n = f >= 1.0f ? kPoints : int(f * float(kPoints));
    if (n <= 2) return 0;
    if (n & 1) ++n;
    return n > kPoints ? kPoints : n;
}

void CircularElement::RenderElement() {
    const float a = GetAlpha();
    auto strip = [&](u32 key, int n) {
        glBindTexture(GL_TEXTURE_2D, key);
        glColor4f(1, 1, 1, a);
        glBegin(GX_TRIANGLESTRIP);
        for (int i = 0; i < n; ++i) {
            glTexCoord2f(mpTexCoords[i].x, mpTexCoords[i].y);
            glVertex3f(mpPoints[i].x, mpPoints[i].y, 0);
        }
        glEnd();
    };
    // The order is the layering: each strip covers the one before it.
    if (mBackgroundKey) strip(mBackgroundKey, kPoints);
    if (const int n = FillPoints()) strip(mFillKey, n);
    if (mName) strip(mName, kPoints);
}

namespace {
void DSetMaxValue(int nargs, int) {
    // nargs counts the element in slot 0, so the value is there only from two up.
    if (CircularElement* e = This<CircularElement>(); e && nargs > 1) e->SetMaxValue(Num(1));
}
void DSetCurrentValue(int nargs, int) {
    if (CircularElement* e = This<CircularElement>(); e && nargs > 1) e->SetCurrentValue(Num(1));
}
void DGetMaxValue(int, int result) {
    if (CircularElement* e = This<CircularElement>()) VM::ReturnNumber(result, e->mfMax);
    else VM::ReturnNil(result);
}
void DGetCurrentValue(int, int result) {
    if (CircularElement* e = This<CircularElement>()) VM::ReturnNumber(result, e->mfCurrent);
    else VM::ReturnNil(result);
}
} // namespace

VM::VMObject* CircularElement::GetKestrelClass() {
    if (!spClass && VM::IsCreated()) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return nullptr;
        VM::LockObject(spClass);
        const struct {
            const char* name;
            int count;
            VM::NativeFn fn;
        } rows[] = {{"setmaxvalue", 2, DSetMaxValue},
                    {"setcurrentvalue", 2, DSetCurrentValue},
                    {"getmaxvalue", 1, DGetMaxValue},
                    {"getcurrentvalue", 1, DGetCurrentValue}};
        for (const auto& r : rows)
            DScriptMgr::AddClassFunction(spClass, r.name, (std::string("circularelement_") + r.name).c_str(), r.count,
                                         r.fn, nullptr);
        AddBaseKestrelFunctions(spClass, "circularelement");
    }
    return spClass;
}

void CircularElement::DestroyKestrelClass() {
    // Clearing the table lets a later GetKestrelClass build it again.
    if (spClass) VM::UnlockObject(spClass);
    spClass = nullptr;
}
