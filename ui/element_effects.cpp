// The nine element effects: their updates and what they give the element when it draws.
#include "ui/element_effects.h"

#include <cmath>
#include <cstdlib>

#include "anim/anim_ctrl2.h"
#include "core/boot_wii.h"
#include "core/eng_math.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/stream/rom_instance_str.h"
#include "ui/overlay_element.h"

namespace {
constexpr float kPi = 3.14159265f;

// M := M x A.
void PostMultiply(Mtx_t* m, const Mtx_t& a) {
    PSMTX44Concat(m, &a, m);
}
void PostScale(Mtx_t* m, float sx, float sy, float sz = 1.0f) {
    Mtx_t s;
    PSMTX44Identity(&s);
    s.m[0][0] = sx, s.m[1][1] = sy, s.m[2][2] = sz;
    PostMultiply(m, s);
}
void PostTranslate(Mtx_t* m, float x, float y) {
    Mtx_t t;
    PSMTX44Identity(&t);
    Mtx_Translate(&t, x, y, 0);
    PostMultiply(m, t);
}

// Puts the element's table at the safe stack index for a one-argument call; false when there is no
// script machine.
bool PushElement(OverlayElement* e, int* slot) {
    if (!VM::IsCreated() || !e) return false;
    *slot = VM::GetSafeStackIndex();
    VM::SetTable(*slot, e->GetKestrelTable());
    return true;
}
// A key of 0 stands for no function. The element's table is passed as the single argument.
void CallByKey(OverlayElement* e, u32 key) {
    int slot = 0;
    if (key && PushElement(e, &slot)) DScriptMgr::Call(key, 1, slot);
}
// Hold and Let must be paired: each lock taken on a script function here needs one unlock.
void Hold(VM::VMObject* fn) {
    if (fn && VM::IsCreated()) VM::LockObject(fn);
}
// The pointer is taken by reference and cleared, so a second Let on it does nothing.
void Let(VM::VMObject*& fn) {
    if (fn && VM::IsCreated()) VM::UnlockObject(fn);
    fn = nullptr;
}
bool Finite(float f) {
    return std::isfinite(f);
}
} // namespace

// ---- elastic ----

ElasticEffect::ElasticEffect(OverlayElement* e, float stiffX, float stiffY, float mass)
    : mfStiffX(stiffX), mfStiffY(stiffY), mfMass(mass) {
    mpElement = e;
}

// A damped spring pulls each axis towards scale 1. It ends only when both speeds and both scales
// are within tolerance, because a spring passes through 1 at its fastest and the scale alone would
// stop it too early.
void ElasticEffect::Update(float dt) {
    const float lo = 1.0f - mfScaleTolerance, hi = 1.0f + mfScaleTolerance;
    if (std::fabs(mfVelX) < mfSpeedTolerance && std::fabs(mfVelY) < mfSpeedTolerance && mfScaleX > lo &&
        mfScaleX < hi && mfScaleY > lo && mfScaleY < hi) {
        mbFinished = 1;
        return;
    }
    // a massless spring would throw the element away: it settles at once
    if (!(mfMass > 0.0f) || !Finite(mfMass)) {
        mfScaleX = mfScaleY = 1.0f;
        mfVelX = mfVelY = 0.0f;
        return;
    }
    // Force over mass, with 0.1 as the damping. Stiffness 100, mass 1, scale 0.5 at rest gives 50;
    // with dt 0.01 the speed becomes 0.5 and the scale 0.505. The speed is updated first and the
    // scale then uses the new speed.
    const float ax = (mfStiffX * (1.0f - mfScaleX) - 0.1f * mfVelX) / mfMass;
    const float ay = (mfStiffY * (1.0f - mfScaleY) - 0.1f * mfVelY) / mfMass;
    mfVelX += dt * ax;
    mfVelY += dt * ay;
    mfScaleX += mfVelX * dt;
    mfScaleY += mfVelY * dt;
}

void ElasticEffect::ComputeMatrix(Mtx_t* m) {
    // A strong swing can carry the scale below 0, which would mirror the element; the absolute
    // value keeps it upright.
    PostScale(m, std::fabs(mfScaleX), std::fabs(mfScaleY));
}

// ---- fade ----

FadeEffect::FadeEffect(OverlayElement* e, float* value, float duration, float target, VM::VMObject* fn)
    : mpValue(value), mfTarget(target), mpFunction(fn) {
    mpElement = e;
    // no time to fade in: the value jumps to the target at the first update
    mfRate = duration > 0.0f && Finite(duration) && value ? (target - *value) / duration : 0.0f;
    // The effect holds the function until its destructor. It also keeps the raw pointer to the
    // faded value, so that value must outlive the effect or its last update.
    Hold(mpFunction);
}

FadeEffect::~FadeEffect() {
    Let(mpFunction);
}

// Moves the value at a fixed rate: from 1 to 0 in 2 seconds is -0.5 per second. The result is kept
// within 0 to 1.
void FadeEffect::Update(float dt) {
    if (!mpValue || mbFinished) return;
    float v = *mpValue + mfRate * dt;
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    *mpValue = v;
    // The sign of the rate tells from which side the target is reached. A rate of 0, from no
    // duration or a value already at its target, ends the fade at this update. Writing the target
    // itself removes any overshoot.
    if ((v >= mfTarget && mfRate > 0.0f) || (v <= mfTarget && mfRate < 0.0f) || mfRate == 0.0f) {
        *mpValue = mfTarget;
        mbDone = mbFinished = 1;
        int slot = 0;
        if (mpFunction && PushElement(mpElement, &slot)) DScriptMgr::DelayedCall(mpFunction, 1, slot);
    }
}

// ---- wobble ----

WobbleEffect::WobbleEffect(OverlayElement* e, float amplitude, float speed) : mfAmplitude(amplitude), mfSpeed(speed) {
    mpElement = e;
    for (Corner& c : maCorners) {
        c = {0, 0, 0, 0, 0, 0};
        // Each corner starts without offset and gets a leg of its own, so the four move
        // independently.
        NewLeg(c);
    }
}

// Picks a random end and the time to reach it. The remainder less 50 runs from -50 to 50, and
// times 0.02 from -1 to 1, so the end lies within the amplitude on each axis: amplitude 4 and a
// draw of 25 give 2. A leg from (0, 0) to (3, 4) at speed 10 lasts 0.5 seconds.
void WobbleEffect::NewLeg(Corner& c) {
    c.toX = mfAmplitude * 0.02f * float((eng::rand() % 101) - 50);
    c.toY = mfAmplitude * 0.02f * float((eng::rand() % 101) - 50);
    const float dx = c.toX - c.fromX, dy = c.toY - c.fromY;
    // no speed: every leg ends at once
    c.leg = mfSpeed > 0.0f && Finite(mfSpeed) ? std::sqrt(dx * dx + dy * dy) / mfSpeed : 0.0f;
    c.elapsed = 0;
}

void WobbleEffect::Update(float dt) {
    for (Corner& c : maCorners) {
        c.elapsed += dt;
        if (c.elapsed >= c.leg) {
            // The start must be moved before NewLeg, which measures the new leg from it. Starting
            // where the last leg ended keeps the corner from jumping; time beyond the old leg is
            // dropped.
            c.fromX = c.toX, c.fromY = c.toY;
            NewLeg(c);
        }
    }
}

// Adds the corner's offset to the caller's coordinates instead of replacing them. Either pointer
// may be null, and a corner outside 0 to 3 changes nothing.
void WobbleEffect::ComputeVerts(int corner, float* x, float* y) {
    if (corner < 0 || corner > 3) return;
    const Corner& c = maCorners[corner];
    // a leg of no length is at its end
    const float t = c.leg > 0.0f ? c.elapsed / c.leg : 1.0f;
    if (x) *x += c.fromX + t * (c.toX - c.fromX);
    if (y) *y += c.fromY + t * (c.toY - c.fromY);
}

// ---- animation ----

AnimationEffect::AnimationEffect(OverlayElement* e, int mode, float x, float y, float duration, int fnKey)
    : mfDuration(duration), mnFunction(u32(fnKey)) {
    mpElement = e;
    if (!e) return;
    float dx, dy;
    // With a mode other than 0, x and y are a destination on the screen; with 0 they are a
    // distance from where the element stands. Both end up as a distance.
    if (mode != 0) {
        const float tx = OverlayElement::GetHDPosX(e->mnAnchor, x), ty = OverlayElement::GetHDPosY(e->mnAnchor, y);
        dx = tx - e->mfX, dy = ty - e->mfY;
    } else {
        dx = OverlayElement::GetHDPosW(e->mnAnchor, x), dy = OverlayElement::GetHDPosH(e->mnAnchor, y);
    }
    // no time: the element stands still until it jumps to the end at the second update
    const bool timed = duration > 0.0f && Finite(duration);
    mfVelX = timed ? dx / duration : 0.0f;
    mfVelY = timed ? dy / duration : 0.0f;
    if (!timed) mfDuration = 0.0f;
    // The end is fixed here from the present position. If other code moves the element meanwhile,
    // the last update still puts it at this point.
    mfFinalX = e->mfX + dx;
    mfFinalY = e->mfY + dy;
}

void AnimationEffect::Update(float dt) {
    if (mbFinished || !mpElement) return;
    // While the elapsed time is negative, an update only sets the clock to 0; the element does not
    // move and that dt is not counted.
    if (mfElapsed < 0.0f) {
        mfElapsed = 0.0f;
        return;
    }
    mfElapsed += dt;
    if (mfElapsed < mfDuration) {
        mpElement->mfX += mfVelX * dt;
        mpElement->mfY += mfVelY * dt;
        return;
    }
    // The end is written outright, so neither the summed rounding of the steps nor a long last
    // frame shows.
    mpElement->mfX = mfFinalX;
    mpElement->mfY = mfFinalY;
    // Finished is set before the call, and nothing of the effect is touched after it, since the
    // function may clear the effect.
    mbFinished = 1;
    CallByKey(mpElement, mnFunction);
}

// ---- expand ----

ExpandEffect::ExpandEffect(OverlayElement* e, float magX, float magY, float growTime, float shrinkTime,
                           VM::VMObject* grown, VM::VMObject* shrunk)
    : mfExtraX(magX - 1.0f), mfExtraY(magY - 1.0f), mfGrowTime(growTime), mfShrinkTime(shrinkTime) {
    // Only the part above normal size is stored: a magnification of 1.5 is kept as 0.5.
    mpElement = e;
    // The negated test also catches a time that is not a number, which would pass a plain
    // comparison with 0 as false.
    if (!(mfGrowTime > 0.0f) || !Finite(mfGrowTime)) mfGrowTime = 0.0f;
    if (!Finite(mfShrinkTime)) mfShrinkTime = 0.0f;
    RatesFor(mfGrowTime);
    SetCallbacks(grown, shrunk);
}

ExpandEffect::~ExpandEffect() {
    Let(mpGrown);
    Let(mpShrunk);
}

bool ExpandEffect::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

// Sets the rates so that rate times mfTimer is the extra size. An extra of 0.5 over 0.25 seconds
// is 2 per second, so at 0.1 seconds the scale is 1.2.
void ExpandEffect::RatesFor(float time) {
    if (time > 0.0f) {
        mfRateX = mfExtraX / time, mfRateY = mfExtraY / time;
    } else {
        mfRateX = mfExtraX, mfRateY = mfExtraY;
    }
}

void ExpandEffect::SetCallbacks(VM::VMObject* grown, VM::VMObject* shrunk) {
    // The new functions are locked before the old ones are let go: if the same function is set
    // again, its last lock is not dropped in between.
    Hold(grown);
    Hold(shrunk);
    Let(mpGrown);
    Let(mpShrunk);
    mpGrown = grown, mpShrunk = shrunk;
}

// Has an effect only when small or shrinking; asking again while growing or grown changes nothing.
void ExpandEffect::Grow() {
    if (mnState == SMALL || mnState == SHRINKING) {
        mnState = GROWING;
        mbDone = 0;
    }
}

// The timer is not reset, so a grow that is interrupted shrinks back from the size it had reached.
void ExpandEffect::Shrink() {
    if (mnState == GROWN || mnState == GROWING) {
        mnState = SHRINKING;
        mbDone = 0;
    }
}

// The timer runs up while growing and down while shrinking. The state changes on the update that
// finds the timer at its limit, not on the one that brings it there, and that update also calls
// the matching function.
void ExpandEffect::Update(float dt) {
    VM::VMObject* call = nullptr;
    if (mnState == GROWING) {
        if (mfTimer < mfGrowTime) {
            mfTimer += dt;
            return;
        }
        mbDone = 1;
        mnState = GROWN;
        // judged by the shrink time, not by the grow timer: an instant grow keeps a timed shrink
        if (mfShrinkTime <= 0.0f) {
            mfTimer = 0.0f;
            RatesFor(0.0f);
        } else {
            // Starting the timer at the full shrink time makes the first shrinking frame match the
            // grown size: an extra of 0.5 over 0.5 seconds is a rate of 1, and 1 times 0.5 is the
            // whole extra.
            mfTimer = mfShrinkTime;
            RatesFor(mfShrinkTime);
        }
        call = mpGrown;
    } else if (mnState == SHRINKING) {
        if (mfTimer > 0.0f) {
            mfTimer -= dt;
            return;
        }
        mfTimer = 0.0f;
        mnState = SMALL;
        mbDone = 1;
        // The rates were those of the shrink; the next Grow needs those of the grow time again.
        RatesFor(mfGrowTime);
        call = mpShrunk;
    }
    // the function may clear this effect (and with it its hold on the function): held for the call
    int slot = 0;
    if (call && PushElement(mpElement, &slot)) {
        Hold(call);
        VM::Call(call, slot, 1, -1);
        Let(call);
    }
}

void ExpandEffect::ComputeMatrix(Mtx_t* m) {
    float sx = 1.0f, sy = 1.0f;
    // The grown size is taken from the extras and not from the timer, which is 0 here when the
    // shrink is instant.
    if (mnState == GROWN) {
        sx = 1.0f + mfExtraX, sy = 1.0f + mfExtraY;
    } else if (mfTimer > 0.0f) {
        sx = 1.0f + mfRateX * mfTimer, sy = 1.0f + mfRateY * mfTimer;
    }
    PostScale(m, sx, sy);
}

// ---- rotation ----

RotationEffect::RotationEffect(OverlayElement* e, float angle, float time, float pivotX, float pivotY, int mode,
                               int fnKey)
    : mfPivotX(pivotX), mfPivotY(pivotY), mnFunction(u32(fnKey)) {
    mpElement = e;
    // The meaning of the angle depends on the mode: for "toangle" it is the angle to reach in the
    // given time, for "constant" it is the speed in radians per second and the time is unused.
    if (u32(mode) == Cinder::Crc32("toangle").Value()) {
        mfTarget = angle;
        mfRemaining = time;
        // no time: it lands on the angle at the first update
        mfSpeed = time > 0.0f && Finite(time) ? angle / time : 0.0f;
        mbConstant = 0;
    } else if (u32(mode) == Cinder::Crc32("constant").Value()) {
        mfSpeed = angle;
        mbConstant = 1;
    } else {
        // another mode stands still until the script sets one
        mbConstant = 1;
    }
}

bool RotationEffect::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

// Brings the angle into -pi to pi with at most one full turn: 4.0 becomes about -2.28. Clearing
// mbArrived sets an effect that has already landed going again.
void RotationEffect::GotoAngle(float radians, float time) {
    if (radians > kPi) radians -= 2.0f * kPi;
    else if (radians < -kPi) radians += 2.0f * kPi;
    mfTarget = radians;
    mfRemaining = time;
    mbConstant = 0;
    mbArrived = 0;
    // The turn covers the plain difference and does not look for the shorter way round: from 3 to
    // -3 it goes back through 0.
    mfSpeed = time > 0.0f && Finite(time) ? (mfTarget - mfAngle) / time : 0.0f;
}

void RotationEffect::Update(float dt) {
    if (mbArrived) return;
    mfAngle += mfSpeed * dt;
    // One correction is enough as long as a single update turns by no more than a full circle.
    if (mfAngle > kPi) mfAngle -= 2.0f * kPi;
    else if (mfAngle < -kPi) mfAngle += 2.0f * kPi;
    if (mbConstant) return;
    mfRemaining -= dt;
    if (mfRemaining < 0.0f) {
        // Landing on the target itself removes the rounding gathered over the steps. Arrival is
        // noted before the call, so a GotoAngle made by the function stays in force.
        mfAngle = mfTarget;
        mbArrived = 1;
        CallByKey(mpElement, mnFunction);
    }
}

// Moves the pivot to the origin, turns, and moves it back; in another order the element would
// swing round a different point.
void RotationEffect::ComputeMatrix(Mtx_t* m) {
    PostTranslate(m, -mfPivotX, -mfPivotY);
    Mtx_t r;
    Mtx_EulerZ(&r, mfAngle);
    PostMultiply(m, r);
    PostTranslate(m, mfPivotX, mfPivotY);
}

// ---- highlight ----

HighlightEffect::HighlightEffect(OverlayElement* e, int texture, const float* rgb, float highlighted, float plain,
                                 int mode)
    : mnTexture(u32(texture)), mnMode(mode), mfPlainTime(plain), mfTimer(highlighted), mfHighlightTime(highlighted) {
    mpElement = e;
    for (int i = 0; i < 3; ++i)
        mafColor[i] = rgb ? rgb[i] : 1.0f;
}

// Mode 0 ends after one highlight. Mode 1 swaps between phase 0, highlighted, and phase 1, plain,
// each with its own time; what the timer ran below 0 is not carried over.
void HighlightEffect::Update(float dt) {
    mfTimer -= dt;
    if (mfTimer >= 0.0f) return;
    if (mnMode == 0) {
        mbFinished = 1;
    } else if (mnMode == 1) {
        if (mnPhase == 1) mfTimer = mfHighlightTime, mnPhase = 0;
        else mfTimer = mfPlainTime, mnPhase = 1;
    }
}

// Overrides the element's look in the highlighted phase alone. A texture key of 0 leaves the
// element's own texture, and either pointer may be null.
void HighlightEffect::UpdateTexColor(int* texture, float* rgb) {
    if (mnPhase != 0) return;
    if (texture && mnTexture) *texture = int(mnTexture);
    if (rgb)
        for (int i = 0; i < 3; ++i)
            rgb[i] = mafColor[i];
}

// ---- animation track ----

AnimationTrackEffect::AnimationTrackEffect(OverlayElement* e, int instanceKey, int fnKey) : mnFunction(u32(fnKey)) {
    mpElement = e;
    mpInstance = instanceKey ? RomInstanceStr::Create(u32(instanceKey), 0, 0) : nullptr;
    // If the instance is already there, the controller is made at once; otherwise Play, PlayTo and
    // Update try again.
    Controller();
}

AnimationTrackEffect::~AnimationTrackEffect() {
    // The controller was given the addresses of the instance's position and rotation, so it goes
    // before the instance.
    delete mpCtrl;
    if (mpInstance) mpInstance->Delete(0);
}

bool AnimationTrackEffect::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

// Makes the controller on the first call that finds the instance ready, and returns null until
// then, so callers must test the result.
AnimCtrl2* AnimationTrackEffect::Controller() {
    if (mpCtrl || !mpInstance || !mpInstance->isReady()) return mpCtrl;
    const ::RomInstance* inst = mpInstance->RomInstance();
    if (!inst) return nullptr;
    AnimStateRom state;
    AnimStateRom_InitRomInstance(inst, &state);
    mpCtrl = new AnimCtrl2(&state, &inst->position, &inst->rotation);
    // a play asked for while the instance streamed in
    if (mnPending == 1) mpCtrl->Play(mfPendingArg);
    else if (mnPending == 2) mpCtrl->PlayTo(mfPendingArg);
    // A single request is kept, the last one made; clearing it marks it as carried out.
    mnPending = 0;
    return mpCtrl;
}

// Without a controller the speed is kept for Controller to apply later. A following PlayTo
// replaces it, as both share one pending slot.
void AnimationTrackEffect::Play(float speed) {
    mbStopped = 0;
    if (AnimCtrl2* c = Controller()) c->Play(speed);
    else mnPending = 1, mfPendingArg = speed;
}

void AnimationTrackEffect::PlayTo(float unitTime) {
    mbStopped = 0;
    if (AnimCtrl2* c = Controller()) c->PlayTo(unitTime);
    else mnPending = 2, mfPendingArg = unitTime;
}

void AnimationTrackEffect::Update(float dt) {
    if (mbStopped) return;
    AnimCtrl2* c = Controller();
    if (!c) return; // the instance has not streamed in yet
    if (c->IsDone()) {
        // Set before the call, so the function runs once per play and a Play it makes is not
        // stopped again on return.
        mbStopped = 1;
        CallByKey(mpElement, mnFunction);
        return;
    }
    c->Update(dt);
}

void AnimationTrackEffect::ComputeMatrix(Mtx_t* m) {
    // Until a controller exists the element is drawn with its matrix unchanged.
    if (!mpCtrl) return;
    V_t p = mpCtrl->GetPosition();
    const V_t& s = mpCtrl->GetScale();
    const Q_t q = mpCtrl->GetRotation();
    // track units are tenths of the screen
    p.x *= 0.1f * ORTHO_W;
    // A track position of 5 is half the screen's height.
    p.y *= 0.1f * ORTHO_H;
    // Scale, then rotation, then translation: the shift comes last so that it is neither scaled
    // nor turned.
    PostScale(m, s.x, s.y, s.z);
    Mtx_t r;
    Mtx_Q(&r, &q);
    PostMultiply(m, r);
    PostTranslate(m, p.x, p.y);
}

// ---- UV scroll ----

UVScrollEffect::UVScrollEffect(OverlayElement* e, float periodU, float periodV) {
    mpElement = e;
    // The period is the seconds for one whole texture: 4 gives 0.25 per second, and a negative one
    // scrolls the other way. A period of 0 stands still instead of dividing by zero.
    mfSpeedU = periodU != 0.0f && Finite(periodU) ? 1.0f / periodU : 0.0f;
    mfSpeedV = periodV != 0.0f && Finite(periodV) ? 1.0f / periodV : 0.0f;
}

// Offsets are brought back into 0 to 1, so they do not grow and lose precision over a long run.
// One correction per update is enough while a step is less than a whole texture.
void UVScrollEffect::Update(float dt) {
    mfOffsetU += mfSpeedU * dt;
    mfOffsetV += mfSpeedV * dt;
    if (mfOffsetU < 0.0f) mfOffsetU += 1.0f;
    else if (mfOffsetU > 1.0f) mfOffsetU -= 1.0f;
    if (mfOffsetV < 0.0f) mfOffsetV += 1.0f;
    else if (mfOffsetV > 1.0f) mfOffsetV -= 1.0f;
}

void UVScrollEffect::ComputerTexCoord(Mtx_t* m) {
    PostTranslate(m, mfOffsetU, mfOffsetV);
}
