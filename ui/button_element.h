// A script-driven pointer target held in the overlay's two button lists (not in its layers): an
// invisible, possibly turned rectangle that tells a script function when a controller's pointer
// enters or leaves it and another when the channel's button is pressed while the pointer is inside.
// A pointer resting where it was as the button came (or was enabled) enters nothing until it moves or
// clicks: a menu that opens under a still pointer keeps the line chosen with the keys.
#pragma once
#include "core/crc32.h"
#include "core/script/kept_class_table.h"
#include "core/script/kestrel_object.h"
#include "core/script/vm.h"

struct Input;

class ButtonElement : public KestrelObject {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("buttonelement");

    // The rectangle in screen units (y up); kind 0 A, 1 B, 2 Z, 3 C, another none.
    ButtonElement(float x, float y, float width, float height, VM::VMObject* hover, VM::VMObject* press, int kind,
                  int anchor);
    ~ButtonElement() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();

    // One channel's pass over the button (the overlay's button pass).
    virtual void Update(int channel, float dt);
    // The channel's button pressed with its pointer inside: the pointer enters now, before the menu
    // functions see the press (the overlay's click pass, ahead of them).
    void TakeClick(int channel);
    // The pointer's next place is its first look: it must move from there to enter.
    void ForgetPointer();

    void ComputeCorners();
    // Inside or on an edge of the turned rectangle.
    bool IsInside(float px, float py) const;
    void SetCallbacks(VM::VMObject* hover, VM::VMObject* press);
    void SetUserValue(const VM::VarType* value);
    static u32 MaskOfKind(int kind);

    float mfX = 0, mfY = 0, mfWidth = 0, mfHeight = 0;
    s8 mbEnabled = 1;
    u8 mbMarked = 0; // still to be updated in this pass
    u8 mbPassPlayer = 0;
    u8 mabHovered[4] = {};
    u8 mabPointerFree[4] = {}; // the pointer moved or clicked since the button came: it may enter
    u8 mabLooked[4] = {};      // the pointer's first place seen
    u8 mabLookValid[4] = {};
    float maLookAt[4][2] = {}; // the pointer there, in the controller's units
    VM::VMObject* mpHover = nullptr; // held while kept
    VM::VMObject* mpPress = nullptr;
    u32 mButtonMask = 0;
    int mnAnchor = 0;
    float mfAngle = 0; // degrees
    float maCorners[4][2] = {};
    VM::VarType mUserValue{}; // nil at first; an object held while kept

  private:
    // Whether the channel's pointer may enter; notes its first place and frees it once it moves or clicks.
    bool PointerFree(int channel, const Input* in, bool inside);
    // Calls a callback with the number (when given), the user value and the player as the button says.
    void Tell(VM::VMObject* fn, int number, bool withNumber, int player);
    static KeptClassTable spClass;
};
