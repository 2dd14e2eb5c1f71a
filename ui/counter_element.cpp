// The counter and rolling-score elements: construction, update, drawing and their script classes.
#include "ui/counter_element.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/boot_wii.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "render/tex_rom_str.h"
#include "host/gx/gx_enum.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/tex_rom.h"
#include "sound/sound_emitter.h"
#include "ui/bar_element.h"
#include "ui/element_args.h"
#include "ui/gl_text_mgr.h"
#include "ui/text_element.h"

using namespace ElementArgs;

// Holds two number displays for the overlay. The counter draws a textured box and prints one float
// through a script's format string, which is checked before it is used. The rolling score turns a
// row of wheels over a texture strip of eleven cells, a blank and the digits 0 to 9: the spin
// calls set targets and a speed, Update moves each wheel's position towards its target, and
// RenderElement shows the one-cell window at that position. The strip may load late, so cell sizes
// are learned when it is ready and a number asked for earlier waits until then.
KeptClassTable CounterElement::spClass;
KeptClassTable RollingScoreElement::spClass;

namespace {
void Translate(Mtx_t* m, float x, float y) {
    // The shift is multiplied by the matrix's w term so that it survives the division by w: with w
    // = 2, a shift of 10 adds 20, which divides back to 10.
    m->m[3][0] += x * m->m[3][3];
    m->m[3][1] += y * m->m[3][3];
}

u32 CounterAlign(u32 key) {
    switch (key) {
    case Cinder::Crc32("align_left"): return 2;
    case Cinder::Crc32("align_center"): return 1;
    case Cinder::Crc32("align_right"): return 4;
    // An unknown key is centred, the same as align_center.
    default: return 1;
    }
}
} // namespace

// ---- the counter ----

CounterElement::CounterElement(int layer, Cinder::Crc32* name, float x, float y, float width, float height,
                               const char* format, float textX, float textY, int alignKey, Cinder::Crc32 size,
                               float red, float green, float blue, float alpha, int shown)
    : OverlayElement(name, x, y, height, width, layer, alpha, shown, ANCHOR_NONE), mSize(size),
      mAlign(CounterAlign(u32(alignKey))), mfTextX(textX), mfTextY(textY) {
    // The text is copied through "%s", so its own percent signs stay as they are. A longer text is
    // cut to the buffer, and null becomes the empty string, for which RenderElement prints no
    // number.
    std::snprintf(maFormat, sizeof maFormat, "%s", format ? format : "");
    mafColor[0] = red, mafColor[1] = green, mafColor[2] = blue;
}

bool CounterElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || OverlayElement::IsKestrelType(typeId);
}

// Tells whether maFormat can be handed to a printf-style call with a single double. "%05.1f"
// passes: flag 0, width 5, precision 1, conversion f. "%d", "%s", "%ld" and "%*f" fail because
// they would read an argument of another type, and "%f/%f" fails because it would read two. A text
// with no conversion passes, as printf ignores spare arguments.
bool CounterElement::IsNumberFormat() const {
    int conversions = 0;
    for (const char* p = maFormat; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        // strchr also finds the terminating zero, so the end of the text is tested separately here
        // and at the conversion letter below. Without that, a text ending in "%" would be read
        // past its end.
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (!*p || !std::strchr("fFeEgGaA", *p)) return false;
        ++conversions;
    }
    return conversions <= 1;
}

void CounterElement::Update(Input* input, float dt, int paused) {
    OverlayElement::Update(input, dt, paused);
    Mtx_t m;
    PSMTX44Identity(&m);
    GetPostEffectMtx(&m);
    // The matrix carries the element's centre, which is why RenderElement gives its corners around
    // zero. Scaling or turning by an effect then happens about the middle of the box.
    Translate(&m, mfX + mfWidth * 0.5f, mfY + mfHeight * 0.5f);
    MtxToMtx2D(&mMtx, &m);
}

void CounterElement::RenderElement() {
    float rgba[4] = {1, 1, 1, GetAlpha()};
    int tex = int(mName);
    GetPostEffectTex(&tex, rgba);
    ApplyMatrices();
    const float w = mfWidth * 0.5f, h = mfHeight * 0.5f;
    const vec2f c[4] = {{-w, -h}, {w, -h}, {-w, h}, {w, h}};
    DrawInTextureMode(mnTextureMode, u32(tex), mSecondKey, c, rgba);
    ClearMatrices();
    if (!maFormat[0]) {
        VM::Error("*** CounterElement::DIncrement - Error, invalid string. ***\n");
        return;
    }
    // The text comes after ClearMatrices and is placed in plain screen coordinates, so it does not
    // follow the matrix that moves the box.
    const float x = mfX + mfTextX, y = mfY + mfTextY;
    if (IsNumberFormat()) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        glTextMgr::printNow(x, y, mafColor[0], mafColor[1], mafColor[2], mfAlpha, mAlign, mSize, maFormat,
                            double(mfCounter));
#pragma GCC diagnostic pop
    } else {
        // a text that is no format of one number is shown as it stands
        glTextMgr::printNow(x, y, mafColor[0], mafColor[1], mafColor[2], mfAlpha, mAlign, mSize, "%s", maFormat);
    }
}

// ---- the rolling score ----

RollingScoreElement::RollingScoreElement(Cinder::Crc32* separator, Cinder::Crc32* strip, float spacing, int count,
                                         Cinder::Crc32* overlay, float x, float y, float height, float width,
                                         int layer, float alpha, int shown, int anchor)
    : OverlayElement(overlay, x, y, height, width, layer, alpha, shown, anchor),
      mnCount(count < 1 ? 1 : (count > kMaxDigits ? kMaxDigits : count)), mStripKey(strip ? strip->Value() : 0),
      mSeparatorKey(separator ? separator->Value() : 0) {
    // Each entry taken here is dropped in the destructor; the three calls must stay matched.
    mpStripEntry = Element_TakeTexture(mStripKey);
    mpOverlayEntry = Element_TakeTexture(mName);
    mpSeparatorEntry = Element_TakeTexture(mSeparatorKey);
    mfDigitWidth = std::fabs(mfWidth - float(mnCount - 1) * spacing) / float(mnCount);
    mfSpacing = spacing * ORTHO_W;
    // This may fail if the strip is still loading. Update tries again each time, and the cell
    // height stays 0 until it works.
    LearnStrip();
    UpdatePositions();
}

RollingScoreElement::~RollingScoreElement() {
    // Start was given the address of mpSpinSound, so a playing sound is stopped before that field
    // goes away.
    if (IsSpinSoundPlaying()) Cinder::Sound::SoundEmitter::Stop(&mpSpinSound, 1);
    mpSpinSound = nullptr;
    Element_DropTexture(mpStripEntry);
    Element_DropTexture(mpOverlayEntry);
    Element_DropTexture(mpSeparatorEntry);
}

bool RollingScoreElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || OverlayElement::IsKestrelType(typeId);
}

bool RollingScoreElement::LearnStrip() {
    // Once the cell height is known it is kept, and later calls return at once.
    if (mfDigitHeight > 0.0f) return true;
    if (!mpStripEntry || !mpStripEntry->isReady() || !mpStripEntry->Texture()) return false;
    const float h = float(mpStripEntry->Texture()->height);
    if (h < 11.0f) return false;
    // A strip 352 texels high gives cells of 32, and one texel is 1/352 in texture coordinates. A
    // strip under 11 texels is refused, as a cell would be less than a texel high.
    mfDigitHeight = h / 11.0f;
    mfTexelStep = 1.0f / h;
    return true;
}

bool RollingScoreElement::IsSpinSoundPlaying() {
    // The emitter itself is tested first, because the sound system may be absent while a handle
    // remains.
    return mpSpinSound && Cinder::Sound::SoundEmitter::mpSoundEmitter &&
           Cinder::Sound::SoundEmitter::IsPlaying(&mpSpinSound);
}

void RollingScoreElement::UpdatePositions() {
    const float R = mfX + mfWidth, w = mfDigitWidth, g = mfSpacing;
    for (int i = 0; i < mnCount; ++i) {
        RollingNumber& d = maDigits[i];
        // Wheel 0 is the rightmost and holds the units. With the right edge at 300, wheels 40 wide
        // and gaps of 10, wheel 0 spans 260 to 300 and wheel 1 spans 210 to 250.
        const float left = R - w * float(i + 1) - g * float(i), right = R - w * float(i) - g * float(i);
        d.x[0] = left, d.x[1] = right, d.x[2] = right, d.x[3] = left;
        d.y[0] = d.y[1] = mfY, d.y[2] = d.y[3] = mfY + mfHeight;
    }
}

// Turns mnDesired into one target per wheel, lowest digit first. The strip must have been learned,
// since the targets are multiples of the cell height.
void RollingScoreElement::AimDigits() {
    const float m = mfDigitHeight;
    int n = mnDesired;
    for (int i = 0; i < mnInUse; ++i) {
        // Cell 0 is the blank, so a digit sits one cell further on. With cells of 32, the number
        // 305 sends wheel 0 to 192, wheel 1 to 32 and wheel 2 to 128; the wheels beyond the number
        // go to the blank at 0.
        maDigits[i].target = float(n % 10 + 1) * m;
        n /= 10;
    }
    for (int i = mnInUse; i < mnCount; ++i)
        maDigits[i].target = 0.0f;
    bool moving = false;
    for (int i = 0; i < mnCount; ++i)
        moving |= maDigits[i].position != maDigits[i].target;
    // The sound starts only when some wheel has a way to go, and a running one is left to play on.
    if (moving && !IsSpinSoundPlaying() && Cinder::Sound::SoundEmitter::mpSoundEmitter) {
        mpSpinSound = nullptr;
        Cinder::Sound::SoundEmitter::Start(int(kSpinSound), nullptr, nullptr, &mpSpinSound);
    }
}

void RollingScoreElement::SpinToDesiredNum(int number, float speed) {
    if (number < 0) number = 0; // the wheels hold no minus sign
    // Counts the digits: 0 gives one, so a zero is shown and not a blank. With four wheels, 12345
    // uses all four and shows 2345.
    int k = 1;
    for (int n = number / 10; n > 0; n /= 10)
        ++k;
    // a number longer than the wheels shows its lowest digits
    mnInUse = k < mnCount ? k : mnCount;
    mnState = STATE_TO_NUMBER;
    // The direction comes from comparing with the previous goal, so this must run before mnDesired
    // is overwritten. A lower or equal number rolls backwards.
    mfSpeed = number > mnDesired ? speed : -speed;
    mnDesired = number;
    if (!LearnStrip()) {
        mbAimPending = 1; // the targets follow once the strip is there
        return;
    }
    AimDigits();
}

void RollingScoreElement::SpinAesthetic(float speed) {
    mnState = STATE_SPIN;
    // A goal the wheel cannot settle on: it lies 15 past the strip's end, while Update sends a
    // position beyond the end back to 0. Only wheel 0 is set off here; Update starts the others in
    // turn.
    maDigits[0].target = 11.0f * mfDigitHeight + 15.0f;
    mfSpeed = speed;
    mnInUse = 0;
}

// Sends the wheels to the blank cell. mnState is left as it is, since Update moves the wheels in
// each of its three states.
void RollingScoreElement::SpinToBlanks(float speed) {
    mfSpeed = speed;
    for (int i = 0; i < mnCount; ++i)
        maDigits[i].target = 0.0f;
    mnInUse = 0;
    // Otherwise a number still waiting for the strip would later replace the blanks.
    mbAimPending = 0;
}

void RollingScoreElement::StopSpinAndSnap() {
    mnState = STATE_REST;
    // A waiting number is aimed first, so that the snap below lands on it and not on the old
    // targets. AimDigits may start the sound, which is why the stop comes after.
    if (mbAimPending && LearnStrip()) {
        mbAimPending = 0;
        AimDigits();
    }
    for (int i = 0; i < mnCount; ++i)
        maDigits[i].position = maDigits[i].target;
    if (IsSpinSoundPlaying()) Cinder::Sound::SoundEmitter::Stop(&mpSpinSound, 1);
    mpSpinSound = nullptr;
}

void RollingScoreElement::Update(Input* input, float dt, int paused) {
    // the wheels wait for their strip: its height sets the cells
    if (LearnStrip()) {
        // Aiming must come before the arrival test below: wheels that still have their old targets
        // would count as arrived and end the spin before it began.
        if (mbAimPending) {
            mbAimPending = 0;
            AimDigits();
        }
        const float m = mfDigitHeight;
        switch (mnState) {
        case STATE_SPIN:
            for (int i = 0; i + 1 < mnCount; ++i) {
                const float p = maDigits[i].position;
                RollingNumber& next = maDigits[i + 1];
                // A resting wheel is set off while its right neighbour passes through the cell of
                // digit 0, between 32 and 64 with cells of 32, so the spin spreads leftwards. The
                // test for rest leaves wheels already turning alone.
                if (m < p && p < 2.0f * m && next.position == next.target) next.target = 11.0f * m + 15.0f;
            }
            break;
        case STATE_TO_NUMBER: {
            bool arrived = true;
            for (int i = 0; i < mnCount; ++i)
                arrived &= maDigits[i].position == maDigits[i].target;
            // Arrival is tested before this update's movement, so the state and the sound change
            // one update after the last wheel snaps.
            if (arrived) {
                mnState = STATE_REST;
                if (IsSpinSoundPlaying()) Cinder::Sound::SoundEmitter::Stop(&mpSpinSound, 1);
                mpSpinSound = nullptr;
            }
            break;
        }
        case STATE_REST:
            break;
        default:
            // An unknown state ends the update here, before the base class's part.
            return;
        }
        const float H = float(mpStripEntry->Texture()->height);
        for (int i = 0; i < mnCount; ++i) {
            RollingNumber& d = maDigits[i];
            // Within 15 texels the wheel jumps to its target, as steps of speed times dt would
            // rarely hit it exactly. With a target of 192, a wheel at 180 lands at once, while one
            // at 170 takes another step.
            if (std::fabs(d.target - d.position) > 15.0f) d.position += mfSpeed * dt;
            else d.position = d.target;
            // The strip is treated as a loop. Rolling forward past the end returns to the blank;
            // rolling back below 0 goes to the start of the last cell, 320 on a strip of 352,
            // which is digit 9.
            if (d.position > H) d.position = 0.0f;
            else if (d.position < 0.0f) d.position = H - m;
        }
    }
    OverlayElement::Update(input, dt, paused);
    // Runs after the base update so that the wheels follow any change it makes to the element's
    // place or size.
    UpdatePositions();
}

void RollingScoreElement::RenderElement() {
    if (mfDigitHeight <= 0.0f) return; // the strip has not arrived
    // The loop switches blending off for the wheel and on for the overlay over it, so the caller's
    // setting is kept here and restored at the end.
    const bool blend = glIsEnabled(GL_BLEND);
    const float a = GetAlpha(), m = mfDigitHeight, k = mfTexelStep;
    for (int i = 0; i < mnCount; ++i) {
        const RollingNumber& d = maDigits[i];
        const float L = d.x[0], R = d.x[1], y0 = d.y[0], y1 = d.y[2], p = d.position;
        glDisable(GL_BLEND);
        // Wheels 3 and 6, the fourth and seventh from the right, use the separator texture. The
        // same texture coordinates apply, so it needs the same eleven cells as the strip.
        glBindTexture(GL_TEXTURE_2D, (i == 3 || i == 6) ? mSeparatorKey : mStripKey);
        glColor4f(1, 1, 1, a);
        glBegin(GX_TRIANGLESTRIP);
        // The window is one cell high: at position 192 with cells of 32 it covers texels 192 to
        // 224. Positions between two cells show parts of both, which gives the rolling look.
        glTexCoord2f(0, (p + m) * k), glVertex3f(L, y0, 0);
        glTexCoord2f(1, (p + m) * k), glVertex3f(R, y0, 0);
        glTexCoord2f(0, p * k), glVertex3f(L, y1, 0);
        glTexCoord2f(1, p * k), glVertex3f(R, y1, 0);
        glEnd();
        glEnable(GL_BLEND);
        glColor4f(1, 1, 1, mfAlpha);
        glBindTexture(GL_TEXTURE_2D, mName);
        glBegin(GX_TRIANGLESTRIP);
        glTexCoord2f(0, 1), glVertex3f(L, y0, 0);
        glTexCoord2f(1, 1), glVertex3f(R, y0, 0);
        glTexCoord2f(1, 0), glVertex3f(L, y1, 0);
        glTexCoord2f(0, 0), glVertex3f(R, y1, 0);
        glEnd();
    }
    if (blend) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
}

// ---- script classes ----

namespace {
void CounterGet(int, int result) {
    if (CounterElement* e = This<CounterElement>()) VM::ReturnNumber(result, e->mfCounter);
    else VM::ReturnNil(result);
}
void CounterSet(int nargs, int result) {
    if (CounterElement* e = This<CounterElement>(); e && nargs > 1) e->mfCounter = Num(1);
    VM::ReturnNil(result);
}
void CounterAdd(int nargs, int result) {
    if (CounterElement* e = This<CounterElement>(); e && nargs > 1) e->mfCounter += Num(1);
    VM::ReturnNil(result);
}
void CounterSetTextureMode(int nargs, int result) {
    if (CounterElement* e = This<CounterElement>(); e && nargs > 1) {
        e->mnTextureMode = ModeCrc2Enum(int(Word(1)));
        // The second key is optional; with any count other than three slots, the element included,
        // topbottom_separate is used.
        e->mSecondKey = nargs == 3 ? Word(2) : Cinder::Crc32("topbottom_separate").Value();
    }
    VM::ReturnNil(result);
}

void ScoreSpinAesthetic(int nargs, int result) {
    if (RollingScoreElement* e = This<RollingScoreElement>(); e && nargs > 1) e->SpinAesthetic(Num(1));
    VM::ReturnNil(result);
}
void ScoreSpinTo(int nargs, int result) {
    // Needs three slots: the element, the number and the speed.
    if (RollingScoreElement* e = This<RollingScoreElement>(); e && nargs > 2) e->SpinToDesiredNum(Int(1), Num(2));
    VM::ReturnNil(result);
}
void ScoreSpinToBlanks(int nargs, int result) {
    if (RollingScoreElement* e = This<RollingScoreElement>(); e && nargs > 1) e->SpinToBlanks(Num(1));
    VM::ReturnNil(result);
}
void ScoreStop(int, int result) {
    if (RollingScoreElement* e = This<RollingScoreElement>()) e->StopSpinAndSnap();
    VM::ReturnNil(result);
}

struct Row {
    const char* name;
    const char* longName;
    // Counts the element itself as well as its arguments; -1 is used for the function whose
    // argument count varies.
    int count;
    VM::NativeFn fn;
};

// The base functions a counter takes: the element's own table of them, by short name.
void AddCounterBase(VM::VMObject* cls) {
    VM::VMObject* base = VM::NewTable(nullptr);
    if (!base) return;
    // The helper table is locked while functions are read from it and new entries are made, and
    // unlocked at the end so the VM can let it go.
    VM::LockObject(base);
    OverlayElement::AddBaseKestrelFunctions(base, "counterelement");
    for (const char* name : {"addfadeeffect", "addanimationeffect", "geteffect", "cleareffects", "getname",
                             "getlayer", "getalpha", "setpos", "setlayer", "setalpha", "remove", "show", "hide"}) {
        VM::VarType* f = VM::GetTableVar(base, Cinder::Crc32(name));
        // A name the base table lacks is skipped, so the counter's class goes without that
        // function.
        if (!f || !VM::IsFunction(f)) continue;
        VM::SetTableVar(cls, Cinder::Crc32(name).Value(), f);
    }
    VM::UnlockObject(base);
}
} // namespace

VM::VMObject* CounterElement::GetKestrelClass() {
    if (!spClass && VM::IsCreated()) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return nullptr;
        VM::LockObject(spClass);
        // Only the chosen base functions are copied in, unlike the rolling score's class, which
        // gets the base set directly.
        AddCounterBase(spClass);
        const Row rows[] = {
            {"getcounter", "counterelement_getcounter", 1, CounterGet},
            {"setcounter", "counterelement_setcounter", 2, CounterSet},
            {"incrcounter", "counterelement_addcounter", 2, CounterAdd},
            {"settexturemode", "counterelement_settexturemode", -1, CounterSetTextureMode},
        };
        for (const Row& r : rows)
            DScriptMgr::AddClassFunction(spClass, r.name, r.longName, r.count, r.fn, nullptr);
    }
    return spClass;
}

void CounterElement::DestroyKestrelClass() {
    // The lock taken when the table was built is given back, and clearing the pointer makes the
    // next request build a new one.
    if (spClass) VM::UnlockObject(spClass);
    spClass = nullptr;
}

VM::VMObject* RollingScoreElement::GetKestrelClass() {
    if (!spClass && VM::IsCreated()) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return nullptr;
        VM::LockObject(spClass);
        AddBaseKestrelFunctions(spClass, "rollingscoreelement");
        const Row rows[] = {
            {"spinaesthetic", "rollingscoreelement_spinaesthetic", 2, ScoreSpinAesthetic},
            {"spintodesirednum", "rollingscoreelement_spintodesirednum", 3, ScoreSpinTo},
            {"spintoblanks", "rollingscoreelement_spintoblanks", 2, ScoreSpinToBlanks},
            {"stopspinandsnap", "rollingscoreelement_stopspinandsnap", 1, ScoreStop},
        };
        for (const Row& r : rows)
            DScriptMgr::AddClassFunction(spClass, r.name, r.longName, r.count, r.fn, nullptr);
    }
    return spClass;
}

void RollingScoreElement::DestroyKestrelClass() {
    if (spClass) VM::UnlockObject(spClass);
    spClass = nullptr;
}
