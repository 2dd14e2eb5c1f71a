// Element effects: what animates one overlay element (its matrix, texture matrix, colour and
// texture, or quad corners). The element owns its effects and deletes a finished one at its next
// update.
//
// An effect that calls a script at its end does so as the last thing it does in Update: the
// script may clear the element's effects (this one with them) or remove the element.
#pragma once
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/script/kestrel_object.h"

class OverlayElement;
class AnimCtrl2;
class RomInstanceStr;

class ElementEffects : public KestrelObject {
  public:
    // Kinds given by GetType.
    enum : int { KIND_MATRIX = 1, KIND_COLOUR = 2, KIND_VERTS = 3 };

    ElementEffects() = default;
    ~ElementEffects() override = default;
    bool IsKestrelType(int) const override { return false; }
    VM::VMObject* GetKestrelClass() override { return nullptr; }
    virtual u32 GetName() { return 0; }
    virtual int GetType() { return 0; }
    virtual void Update(float dt) = 0;
    virtual void ComputeVerts(int, float*, float*) {}
    virtual void ComputeMatrix(Mtx_t*) {}
    virtual void ComputerTexCoord(Mtx_t*) {}
    virtual void UpdateTexColor(int*, float*) {}

    OverlayElement* mpElement = nullptr;
    s16 mbFinished = 0; // over: the element deletes it at its next update
    s16 mbDone = 0;     // an element waiting to be removed may go
};

// A spring that brings the element's scale from 0 to 1.
class ElasticEffect : public ElementEffects {
  public:
    ElasticEffect(OverlayElement* e, float stiffX, float stiffY, float mass);
    u32 GetName() override { return Cinder::Crc32("elasticeffect").Value(); }
    int GetType() override { return KIND_MATRIX; }
    void Update(float dt) override;
    void ComputeMatrix(Mtx_t* m) override;

    float mfStiffX, mfStiffY, mfMass;
    float mfVelX = 0, mfVelY = 0;
    float mfScaleX = 0, mfScaleY = 0;
    float mfSpeedTolerance = 0.5f, mfScaleTolerance = 0.25f;
};

// Fades a float (the element's alpha) to a target at a rate; the function is queued at the end.
class FadeEffect : public ElementEffects {
  public:
    FadeEffect(OverlayElement* e, float* value, float duration, float target, VM::VMObject* fn);
    ~FadeEffect() override;
    u32 GetName() override { return Cinder::Crc32("fadeeffect").Value(); }
    int GetType() override { return KIND_COLOUR; }
    void Update(float dt) override;

    float* mpValue;
    float mfRate;
    float mfTarget;
    VM::VMObject* mpFunction; // held while kept
};

// Each quad corner drifts between random points.
class WobbleEffect : public ElementEffects {
  public:
    struct Corner {
        float fromX, fromY, toX, toY, elapsed, leg;
    };
    WobbleEffect(OverlayElement* e, float amplitude, float speed);
    u32 GetName() override { return Cinder::Crc32("wobbleeffect").Value(); }
    int GetType() override { return KIND_VERTS; }
    void Update(float dt) override;
    void ComputeVerts(int corner, float* x, float* y) override;

    float mfAmplitude, mfSpeed;
    Corner maCorners[4];

  private:
    void NewLeg(Corner& c);
};

// Moves the element to a point (mode not 0) or by an offset (mode 0) in a time.
class AnimationEffect : public ElementEffects {
  public:
    AnimationEffect(OverlayElement* e, int mode, float x, float y, float duration, int fnKey);
    u32 GetName() override { return Cinder::Crc32("animationeffect").Value(); }
    int GetType() override { return KIND_COLOUR; }
    void Update(float dt) override;

    float mfVelX = 0, mfVelY = 0;
    float mfFinalX = 0, mfFinalY = 0;
    float mfDuration;
    float mfElapsed = -1;
    u32 mnFunction;
};

// Grows to a magnification and shrinks back on the script's word.
class ExpandEffect : public ElementEffects {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("expandeffect");
    enum State : int { SMALL = 0, GROWN = 1, GROWING = 2, SHRINKING = 3 };
    ExpandEffect(OverlayElement* e, float magX, float magY, float growTime, float shrinkTime, VM::VMObject* grown,
                 VM::VMObject* shrunk);
    ~ExpandEffect() override;
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    u32 GetName() override { return kTypeId; }
    int GetType() override { return KIND_MATRIX; }
    void Update(float dt) override;
    void ComputeMatrix(Mtx_t* m) override;
    void Grow();
    void Shrink();
    void SetCallbacks(VM::VMObject* grown, VM::VMObject* shrunk);

    float mfExtraX, mfExtraY;
    float mfRateX = 0, mfRateY = 0;
    float mfGrowTime, mfShrinkTime;
    float mfTimer = 0;
    int mnState = SMALL;
    VM::VMObject* mpGrown = nullptr; // held while kept
    VM::VMObject* mpShrunk = nullptr;

  private:
    void RatesFor(float time);
};

// Turns about a pivot, to an angle in a time or for ever.
class RotationEffect : public ElementEffects {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("rotationeffect");
    RotationEffect(OverlayElement* e, float angle, float time, float pivotX, float pivotY, int mode, int fnKey);
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    u32 GetName() override { return kTypeId; }
    int GetType() override { return KIND_MATRIX; }
    void Update(float dt) override;
    void ComputeMatrix(Mtx_t* m) override;
    void GotoAngle(float radians, float time);

    float mfRemaining = 0;
    float mfAngle = 0;
    float mfTarget = 0;
    float mfSpeed = 0;
    float mfPivotX, mfPivotY;
    s16 mbConstant = 0;
    s16 mbArrived = 0;
    u32 mnFunction;
};

// Shows a highlight texture and colour once for a time (mode 0), or blinks them (mode 1).
class HighlightEffect : public ElementEffects {
  public:
    HighlightEffect(OverlayElement* e, int texture, const float* rgb, float highlighted, float plain, int mode);
    u32 GetName() override { return Cinder::Crc32("highlighteffect").Value(); }
    int GetType() override { return KIND_COLOUR; }
    void Update(float dt) override;
    void UpdateTexColor(int* texture, float* rgb) override;

    u32 mnTexture;
    int mnMode;
    int mnPhase = 0; // 0 highlighted, 1 plain
    float mfPlainTime;
    float mfTimer;
    float mfHighlightTime;
    float mafColor[3];
};

// Drives the element's matrix from the animation of a streamed world instance.
class AnimationTrackEffect : public ElementEffects {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("animationtrackeffect");
    AnimationTrackEffect(OverlayElement* e, int instanceKey, int fnKey);
    ~AnimationTrackEffect() override;
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    u32 GetName() override { return kTypeId; }
    int GetType() override { return KIND_MATRIX; }
    void Update(float dt) override;
    void ComputeMatrix(Mtx_t* m) override;
    // The controller, made once the instance has streamed in; null before.
    AnimCtrl2* Controller();
    void Play(float speed);
    void PlayTo(float unitTime);

    int mbStopped = 1;
    u32 mnFunction;
    AnimCtrl2* mpCtrl = nullptr;
    RomInstanceStr* mpInstance = nullptr;
    // a play asked for before the instance arrived: 1 play, 2 play to
    int mnPending = 0;
    float mfPendingArg = 0;
};

// Scrolls the element's texture coordinates.
class UVScrollEffect : public ElementEffects {
  public:
    UVScrollEffect(OverlayElement* e, float periodU, float periodV);
    u32 GetName() override { return Cinder::Crc32("uvscrolleffect").Value(); }
    int GetType() override { return KIND_COLOUR; }
    void Update(float dt) override;
    void ComputerTexCoord(Mtx_t* m) override;

    float mfSpeedU, mfSpeedV;
    float mfOffsetU = 0, mfOffsetV = 0;
};

// Makes the effect a script function of an element asks for (the function's short name key), from
// the script arguments of the running call (slot 0 the element); null when the kind is unknown.
// Wrong argument counts are reported and the effect is still made. The effect is not yet in a slot.
ElementEffects* ElementEffects_New(u32 kind, OverlayElement* element, int nargs);
// Lets go of the effects' script class tables (the overlay's teardown).
void ElementEffects_DestroyKestrelClasses();
