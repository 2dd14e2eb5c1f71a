// Element effects: what animates one overlay element (its matrix, texture matrix, colour and
// texture, or quad corners). The element owns its effects and deletes a finished one at its next
// update.
#pragma once
#include "core/math_types.h"
#include "core/script/kestrel_object.h"

class OverlayElement;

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

// Makes the effect a script function of an element asks for (the function's short name key), from
// the script arguments of the running call; null when the kind is unknown or its arguments are
// wrong (reported). The effect is not yet in a slot.
ElementEffects* ElementEffects_New(u32 kind, OverlayElement* element, int nargs);
