// The digital timer element: counting, drawing and its script class.
#include "ui/digital_timer_element.h"

#include <string>

#include "core/boot_wii.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "host/gx/gx_enum.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "ui/bar_element.h"
#include "ui/element_args.h"

using namespace ElementArgs;

KeptClassTable DigitalTimerElement::spClass;

// The digit count is held to 1 to 10 (0 becomes 1, 12 becomes 10), which bounds what ShownDigits
// writes in counter mode. The two textures taken here are given back in the destructor.
DigitalTimerElement::DigitalTimerElement(Cinder::Crc32* digits, Cinder::Crc32* colon, float x, float y,
                                         float digitWidth, float digitHeight, float gap, int counterMode,
                                         int digitCount, int layer, int anchor)
    : mfDigitWidth(digitWidth), mfDigitHeight(digitHeight), mfGap(gap), mnCounterMode(counterMode),
      mnDigits(digitCount < 1 ? 1 : (digitCount > kMaxDigits ? kMaxDigits : digitCount)),
      mDigitsKey(digits ? digits->Value() : 0), mColonKey(colon ? colon->Value() : 0) {
    mpDigits = Element_TakeTexture(mDigitsKey);
    mpColon = Element_TakeTexture(mColonKey);
    mnAnchor = s16(anchor);
    mfX = GetHDPosX(anchor, x);
    mfY = GetHDPosY(anchor, y);
    mfDigitWidth = GetHDPosW(anchor, mfDigitWidth);
    mfDigitHeight = GetHDPosH(anchor, mfDigitHeight);
    // This must follow the conversion of mfDigitWidth above, because the total is built from the
    // converted width. A counter of three digits is three widths and two gaps wide.
    mfWidth = mnCounterMode ? float(mnDigits) * mfDigitWidth + float(mnDigits - 1) * mfGap
                            : 5.0f * mfDigitWidth + 4.0f * mfGap;
    mfAlpha = 1.0f;
    mnLayer = StoredLayer(layer); // a layer the overlay does not have is refused as the element is added
    mbVisible = 1;
}

DigitalTimerElement::~DigitalTimerElement() {
    Element_DropTexture(mpDigits);
    Element_DropTexture(mpColon);
}

bool DigitalTimerElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || OverlayElement::IsKestrelType(typeId);
}

// The sign picks the direction: SetTime(30) counts down from 30, while SetTime(0) or a negative
// time counts up. It does not start a stopped timer, since mbRunning is left as it is.
void DigitalTimerElement::SetTime(float time) {
    mfTime = time;
    mnDirection = time > 0.0f ? 1 : 0;
}

// The matrix is rebuilt before the running and paused tests, so a stopped or paused timer still
// follows its position and the post effects. RenderElement draws around the origin, hence the
// shift to the element's centre from mfX and mfY.
void DigitalTimerElement::Update(Input* input, float dt, int paused) {
    OverlayElement::Update(input, dt, paused);
    Mtx_t m;
    PSMTX44Identity(&m);
    GetPostEffectMtx(&m);
    // Row 3 holds the translation. The offset is multiplied by m[3][3] so that it comes out at its
    // plain size once the matrix is divided by that element.
    m.m[3][0] += (mfX + mfWidth * 0.5f) * m.m[3][3];
    m.m[3][1] += (mfY + mfDigitHeight * 0.5f) * m.m[3][3];
    MtxToMtx2D(&mMtx, &m);
    if (!mbRunning || paused) return;
    if (mnDirection == 0) mfTime += dt;
    else if (mnDirection == 1) {
        mfTime -= dt;
        // A countdown rests at exactly 0: the direction stays 1 and mbRunning stays set, so later
        // updates subtract and clamp again.
        if (mfTime < 0.0f) mfTime = 0.0f;
    }
}

// A negative time is shown as zero. In clock mode 125.7 gives 2 minutes and 5 whole seconds,
// written as 0, 2, 0, 5; fractions are cut off, not rounded.
int DigitalTimerElement::ShownDigits(int* out) const {
    const float t = mfTime > 0.0f ? mfTime : 0.0f;
    int n = 0;
    if (!mnCounterMode) {
        int minutes = int(t / 60.0f);
        float left = t - float(minutes) * 60.0f;
        // Float rounding in the division can leave a full 60 seconds over, which would show as a
        // clock reading of :60; it is carried into the minutes.
        if (left >= 60.0f) ++minutes, left -= 60.0f;
        int seconds = int(left);
        // the strip has no digit above 9: a clock past 99 minutes stays at 99:59
        if (minutes > 99) minutes = 99, seconds = 59;
        out[n++] = minutes / 10;
        out[n++] = minutes % 10;
        out[n++] = seconds / 10 % 10;
        out[n++] = seconds % 10;
        return n;
    }
    // a value with more places than the digits shows its lowest places
    long long value = t < 2.0e9f ? static_cast<long long>(t) : 1999999999LL;
    // Each pass divides by ten p times and keeps the last place, from the highest place down. With
    // three digits, 1234 gives 12, 123 and 1234, so 2, 3, 4 are written.
    for (int p = mnDigits - 1; p >= 0; --p) {
        long long d = value;
        for (int i = 0; i < p; ++i)
            d /= 10;
        out[n++] = int(d % 10);
    }
    return n;
}

void DigitalTimerElement::RenderElement() {
    // Room for the longest output: ShownDigits writes up to kMaxDigits places as a counter and
    // four as a clock.
    int digits[kMaxDigits + 4];
    const int n = ShownDigits(digits);
    float left = -mfWidth * 0.5f, colonLeft = 0;
    const float top = -mfDigitHeight * 0.5f, bottom = top + mfDigitHeight;
    ApplyMatrices();
    glBindTexture(GL_TEXTURE_2D, mDigitsKey);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 1);
    glColor4f(mafColor[0], mafColor[1], mafColor[2], GetAlpha());
    // Draws one rectangle as two triangles. The larger t goes to the top edge and the smaller to
    // the bottom, so callers pass the lower strip coordinate first.
    auto cell = [&](float x0, float x1, float t0, float t1) {
        glTexCoord2f(0, t1), glVertex3f(x0, top, 0);
        glTexCoord2f(0, t0), glVertex3f(x0, bottom, 0);
        glTexCoord2f(1, t1), glVertex3f(x1, top, 0);
        glTexCoord2f(0, t0), glVertex3f(x0, bottom, 0);
        glTexCoord2f(1, t1), glVertex3f(x1, top, 0);
        glTexCoord2f(1, t0), glVertex3f(x1, bottom, 0);
    };
    glBegin(GX_TRIANGLES);
    for (int i = 0; i < n; ++i) {
        const float d = float(digits[i]);
        // Each digit takes a tenth of the strip's height: 7 covers t from 0.7 to 0.8.
        cell(left, left + mfDigitWidth, 0.1f * d, 0.1f * d + 0.1f);
        left += mfDigitWidth + mfGap;
        // After the two minute digits the colon's place is only noted. It has its own texture,
        // which cannot be bound between glBegin and glEnd, so it is drawn in a second batch below.
        if (!mnCounterMode && i == 1) {
            colonLeft = left;
            left += 0.5f * mfDigitWidth - mfGap;
        }
    }
    glEnd();
    if (!mnCounterMode) {
        glBindTexture(GL_TEXTURE_2D, mColonKey);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 1);
        glBegin(GX_TRIANGLES);
        cell(colonLeft, colonLeft + 0.5f * mfDigitWidth, 0, 1);
        glEnd();
    }
    ClearMatrices();
}

namespace {
// Slot 0 is the element, so the colour starts at slot 1. Components come as 0 to 255 and are
// stored as fractions: 128 becomes about 0.5.
void DSetColor(int, int result) {
    if (DigitalTimerElement* e = This<DigitalTimerElement>())
        for (int i = 0; i < 3; ++i)
            e->mafColor[i] = Num(1 + i) / 255.0f;
    VM::ReturnNil(result);
}
void DGetTime(int, int result) {
    if (DigitalTimerElement* e = This<DigitalTimerElement>()) VM::ReturnNumber(result, e->mfTime);
    else VM::ReturnNil(result);
}
void DSetTime(int nargs, int result) {
    // nargs counts the element too, so a time was passed only when it is above 1; without one the
    // timer keeps its time and direction.
    if (DigitalTimerElement* e = This<DigitalTimerElement>(); e && nargs > 1) e->SetTime(Num(1));
    VM::ReturnNil(result);
}
// A toggle, not a setter: one call starts a fresh timer and the next stops it with its time kept.
void DOnOff(int, int result) {
    if (DigitalTimerElement* e = This<DigitalTimerElement>()) e->mbRunning = e->mbRunning ? 0 : 1;
    VM::ReturnNil(result);
}
} // namespace

// Builds the class on the first call and returns the same table afterwards; null while there is no
// script machine. The lock taken here is released in DestroyKestrelClass.
VM::VMObject* DigitalTimerElement::GetKestrelClass() {
    if (!spClass && VM::IsCreated()) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return nullptr;
        VM::LockObject(spClass);
        AddBaseKestrelFunctions(spClass, "digitaltimerelement");
        // The counts include the element itself, so settime with its one value has 2.
        const struct {
            const char* name;
            int count;
            VM::NativeFn fn;
        } rows[] = {{"setcolor", 4, DSetColor}, {"gettime", 1, DGetTime}, {"settime", 2, DSetTime}, {"onoff", 1, DOnOff}};
        for (const auto& r : rows)
            DScriptMgr::AddClassFunction(spClass, r.name, (std::string("digitaltimerelement_") + r.name).c_str(),
                                         r.count, r.fn, nullptr);
    }
    return spClass;
}

// Clearing the holder lets a later GetKestrelClass build a new table.
void DigitalTimerElement::DestroyKestrelClass() {
    if (spClass) VM::UnlockObject(spClass);
    spClass = nullptr;
}
