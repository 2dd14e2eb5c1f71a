// The button element: its pointer pass, its script class "buttonelement" and the overlay's creators
// "addbutton" and "addsystembutton".
#include "ui/button_element.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/boot_wii.h"
#include "core/script/script_mgr.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "ui/element_args.h"
#include "ui/overlay.h"
#include "ui/overlay_element.h"
#include "ui/overlay_script.h"

using namespace ElementArgs;

// Tests controller pointers against turned rectangles and tells script functions about entering,
// leaving and pressing. The creators at the end build a button from script arguments and store it
// in one of the overlay's two arrays; the class table then gives scripts the functions that change
// it. Hit tests read only the stored corners, so a change of position, size or angle has to be
// followed by ComputeCorners. Hover state is kept per channel and shared by TakeClick and Update,
// so an entry told by the first is not told again by the second.
KeptClassTable ButtonElement::spClass;

namespace {
// Takes the lock on the new function before giving up the old one. The same function is left
// alone, and without a VM only the pointer changes, since there is nothing to lock in.
void Hold(VM::VMObject*& slot, VM::VMObject* fn) {
    if (fn == slot) return;
    if (fn && VM::IsCreated()) VM::LockObject(fn);
    if (slot && VM::IsCreated()) VM::UnlockObject(slot);
    slot = fn;
}
} // namespace

// The rectangle is converted for the anchor only on a wide screen. SetCallbacks takes the locks,
// which is why the arguments are not simply stored in the initialiser list. ComputeCorners comes
// last because it reads the final rectangle.
ButtonElement::ButtonElement(float x, float y, float width, float height, VM::VMObject* hover, VM::VMObject* press,
                             int kind, int anchor)
    : mfX(x), mfY(y), mfWidth(width), mfHeight(height), mButtonMask(MaskOfKind(kind)), mnAnchor(anchor) {
    mUserValue.Set(VM::TYPE_NIL, 0);
    if (OverlayElement::IsWide()) {
        mfX = OverlayElement::GetHDPosX(anchor, x);
        mfY = OverlayElement::GetHDPosY(anchor, y);
        mfWidth = OverlayElement::GetHDPosW(anchor, width);
        mfHeight = OverlayElement::GetHDPosH(anchor, height);
    }
    SetCallbacks(hover, press);
    ComputeCorners();
}

// Passing null through the setters gives back the locks on both functions and on the user value.
ButtonElement::~ButtonElement() {
    SetCallbacks(nullptr, nullptr);
    SetUserValue(nullptr);
}

bool ButtonElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || KestrelObject::IsKestrelType(typeId);
}

// An unknown kind gives the mask 0. Such a button still tells entering and leaving when the
// pointer moves, but TakeClick ignores it and Update sends no press.
u32 ButtonElement::MaskOfKind(int kind) {
    switch (kind) {
    case 0: return INPUT_BTN_A;
    case 1: return INPUT_BTN_B;
    case 2: return INPUT_BTN_Z;
    case 3: return INPUT_BTN_C;
    default: return 0;
    }
}

void ButtonElement::SetCallbacks(VM::VMObject* hover, VM::VMObject* press) {
    // held while kept: a script unloaded meanwhile leaves no dangling function
    Hold(mpHover, hover);
    Hold(mpPress, press);
}

// Null stores nil. The old value is copied first and unlocked last, so setting the object already
// held never leaves it without a lock in between. Only counted values are locked; numbers and nil
// need none.
void ButtonElement::SetUserValue(const VM::VarType* value) {
    VM::VarType old = mUserValue;
    if (value) mUserValue = *value;
    else mUserValue.Set(VM::TYPE_NIL, 0);
    if (VM::IsCreated()) {
        if (VM::IsCounted(&mUserValue)) VM::LockObject(mUserValue.Object());
        if (VM::IsCounted(&old)) VM::UnlockObject(old.Object());
    }
}

// Turns the four corners about the rectangle's centre, clockwise for a positive angle with y up. A
// 100 by 20 button at (0, 0) has its centre at (50, 10); at 90 degrees its lower-left corner,
// (-50, -10) from the centre, lands at (40, 60). The order lower-left, upper-left, upper-right,
// lower-right is clockwise, and IsInside depends on it.
void ButtonElement::ComputeCorners() {
    const float r = mfAngle * 3.14159265f / 180.0f, c = std::cos(r), s = std::sin(r);
    const float cx = mfX + mfWidth * 0.5f, cy = mfY + mfHeight * 0.5f;
    const float pts[4][2] = {{mfX, mfY}, {mfX, mfY + mfHeight}, {mfX + mfWidth, mfY + mfHeight}, {mfX + mfWidth, mfY}};
    for (int i = 0; i < 4; ++i) {
        const float X = pts[i][0] - cx, Y = pts[i][1] - cy;
        maCorners[i][0] = cx + X * c + Y * s;
        maCorners[i][1] = cy - X * s + Y * c;
    }
}

// The cross product tells on which side of each edge the point lies. With clockwise corners a
// positive result is outside: for the left edge from (0, 0) to (0, 20), x = -1 gives 20 and is
// refused, x = 5 gives -100 and passes. Zero, on the edge's line, passes too.
bool ButtonElement::IsInside(float px, float py) const {
    for (int i = 0; i < 4; ++i) {
        const float* a = maCorners[i];
        const float* b = maCorners[(i + 1) & 3];
        if ((py - a[1]) * (b[0] - a[0]) - (px - a[0]) * (b[1] - a[1]) > 0.0f) return false;
    }
    return true;
}

// Builds the arguments from the VM's safe stack index upwards: the number if asked for, then the
// user value, then the player. An entry with a user value and mbPassPlayer set passes 0, the value
// and the player, so n is 3; a press passes the last two.
void ButtonElement::Tell(VM::VMObject* fn, int number, bool withNumber, int player) {
    if (!fn || !VM::IsCreated()) return;
    const int safe = VM::GetSafeStackIndex();
    int n = 0;
    if (withNumber) VM::SetNumber(safe + n++, float(number));
    // The player goes only behind a user value; with nil the function gets neither.
    if (mUserValue.type != VM::TYPE_NIL) {
        *VM::GetStack(safe + n++) = mUserValue;
        if (mbPassPlayer) VM::SetNumber(safe + n++, float(player));
    }
    // the function may remove this button or others: it stays alive until the overlay's pass is over
    VM::Call(fn, safe, n, -1);
}

// The stored place need not be cleared, as the next look overwrites it. Hovering is left as it is:
// DSetEnabled resets that itself.
void ButtonElement::ForgetPointer() {
    for (int c = 0; c < 4; ++c)
        mabPointerFree[c] = mabLooked[c] = 0;
}

// Once free, a channel stays free until ForgetPointer. Before that, the first look is stored and
// each later one compared with it exactly, so the smallest movement frees the pointer. Coming onto
// or going off the screen counts as well, through the validity flag.
bool ButtonElement::PointerFree(int channel, const Input* in, bool inside) {
    if (mabPointerFree[channel]) return true;
    const bool valid = in && in->connected && (in->flags & INPUT_POINTER_VALID);
    // An invalid pointer is noted as (0, 0), so leftover coordinates changing while it is off the
    // screen do not count as movement.
    const float x = valid ? in->pointerX : 0.0f, y = valid ? in->pointerY : 0.0f;
    // a pointer just turned on tells nothing in this frame: it is first seen in the next, where it rests
    if (Overlay::IsPointerRead(channel)) {
        if (!mabLooked[channel]) {
            mabLooked[channel] = 1;
            mabLookValid[channel] = valid ? 1 : 0;
            maLookAt[channel][0] = x, maLookAt[channel][1] = y;
        } else if (u8(valid ? 1 : 0) != mabLookValid[channel] || x != maLookAt[channel][0] ||
                   y != maLookAt[channel][1]) {
            mabPointerFree[channel] = 1;
        }
    }
    // The caller sets inside only for a connected input, so in is not null here.
    if (inside && mButtonMask && (in->pressed & mButtonMask)) mabPointerFree[channel] = 1;
    return mabPointerFree[channel] != 0;
}

namespace {
// The channel's pointer in overlay units (y up), or (-1, -1) off the screen.
void PointerAt(const Input* in, float* px, float* py) {
    *px = *py = -1;
    if (in && in->connected && (in->flags & INPUT_POINTER_VALID)) {
        *px = (1.0f + in->pointerX) * 0.5f * ORTHO_W;
        *py = (1.0f - in->pointerY) * 0.5f * ORTHO_H;
    }
}
} // namespace

// Marks the channel as entered and tells the hover function, but leaves the press function to
// Update. A channel already hovering is skipped, so a click there does not repeat the entry.
void ButtonElement::TakeClick(int channel) {
    if (!mbEnabled || channel < 0 || channel > 3 || mabHovered[channel] || !mButtonMask) return;
    ControllerMgr* cm = ControllerMgr::mpInstance;
    Input* in = cm ? cm->GetInput(channel) : nullptr;
    if (!in || !in->connected || !(in->flags & INPUT_POINTER_VALID) || !(in->pressed & mButtonMask)) return;
    float px, py;
    PointerAt(in, &px, &py);
    if (!IsInside(px, py)) return;
    // Freed here so that the next Update takes the pointer as inside instead of telling a leave.
    mabLooked[channel] = mabPointerFree[channel] = 1;
    mabHovered[channel] = 1;
    if (mpHover) Tell(mpHover, 0, true, cm->maChannelPlayer[channel]);
}

// A free pointer inside enters (number 0) and may press in the same pass; otherwise a channel that
// was hovering leaves (number 1). Hover state is changed before the script is called, so the
// function finds it up to date.
void ButtonElement::Update(int channel, float) {
    if (!mbEnabled || channel < 0 || channel > 3) return;
    ControllerMgr* cm = ControllerMgr::mpInstance;
    Input* in = cm ? cm->GetInput(channel) : nullptr;
    const int player = cm ? cm->maChannelPlayer[channel] : 0;
    const bool connected = in && in->connected;
    float px, py;
    PointerAt(in, &px, &py);
    const bool inside = connected && IsInside(px, py);
    // PointerFree has to run first, even for a pointer outside. If it ran only inside, a pointer
    // moving in from elsewhere would have its arrival taken as its resting place and would not
    // enter until it moved again.
    if (PointerFree(channel, in, inside) && inside) {
        if (!mabHovered[channel] && mpHover) {
            mabHovered[channel] = 1;
            Tell(mpHover, 0, true, player);
            // The hover function may have disabled or removed this button, or the overlay may be
            // gone; the press is then dropped.
            if (!mbEnabled || !Overlay::mpOverlay) return;
        }
        // Also reached without a hover function, so one set while the pointer is already inside
        // gets no late entry.
        mabHovered[channel] = 1;
        if (mpPress && mButtonMask && (in->pressed & mButtonMask)) Tell(mpPress, 0, false, player);
        return;
    }
    const bool was = mabHovered[channel] != 0;
    mabHovered[channel] = 0;
    if (was && mpHover) Tell(mpHover, 1, true, player);
}

// ---- the script class ----

namespace {
ButtonElement* ThisButton() {
    return This<ButtonElement>();
}
void Recompute(ButtonElement* b) {
    b->ComputeCorners();
}

// Argument 0 is the button itself, so the script's first value is at index 1 and nargs must exceed
// it; the functions below count the same way.
void DSetEnabled(int nargs, int result) {
    if (ButtonElement* b = ThisButton(); b && nargs > 1) {
        const s8 enabled = s8(Word(1) & 0xFF);
        // enabled again: it is new to the pointer
        if (enabled && !b->mbEnabled) b->ForgetPointer();
        b->mbEnabled = enabled;
        for (u8& h : b->mabHovered)
            h = 0;
    }
    VM::ReturnNil(result);
}
void DRemove(int, int result) {
    if (ButtonElement* b = ThisButton()) {
        // Disabled before removal: if this runs inside the button's own hover function, Update
        // sees the flag and stops before the press.
        b->mbEnabled = 0;
        Overlay::RemoveButtonElement(b);
    }
    VM::ReturnNil(result);
}
void DSetPos(int nargs, int result) {
    if (ButtonElement* b = ThisButton(); b && nargs > 2) {
        b->mfX = OverlayElement::GetHDPosX(b->mnAnchor, ORTHO_W * Num(1));
        b->mfY = OverlayElement::GetHDPosY(b->mnAnchor, ORTHO_H * Num(2));
        Recompute(b);
    }
    VM::ReturnNil(result);
}
void DSetXPos(int nargs, int result) {
    if (ButtonElement* b = ThisButton(); b && nargs > 1) {
        b->mfX = OverlayElement::GetHDPosX(b->mnAnchor, ORTHO_W * Num(1));
        Recompute(b);
    }
    VM::ReturnNil(result);
}
void DSetYPos(int nargs, int result) {
    if (ButtonElement* b = ThisButton(); b && nargs > 1) {
        b->mfY = OverlayElement::GetHDPosY(b->mnAnchor, ORTHO_H * Num(1));
        Recompute(b);
    }
    VM::ReturnNil(result);
}
// Offsets on a wide screen span the whole width or height only for the stretch anchor; other
// anchors move by the smaller SD size.
bool Stretched(const ButtonElement* b) {
    return OverlayElement::IsWide() && b->mnAnchor == OverlayElement::ANCHOR_STRETCH;
}
// Adds a distance, not a position, so it is only scaled and does not go through GetHDPosX, which
// places by anchor.
void DAddXPos(int nargs, int result) {
    if (ButtonElement* b = ThisButton(); b && nargs > 1) {
        b->mfX += (Stretched(b) ? ORTHO_W : ORTHO_SD_W) * Num(1);
        Recompute(b);
    }
    VM::ReturnNil(result);
}
void DAddYPos(int nargs, int result) {
    if (ButtonElement* b = ThisButton(); b && nargs > 1) {
        b->mfY += (Stretched(b) ? ORTHO_H : ORTHO_SD_H) * Num(1);
        Recompute(b);
    }
    VM::ReturnNil(result);
}
void DSetHeight(int nargs, int result) {
    if (ButtonElement* b = ThisButton(); b && nargs > 1) {
        b->mfHeight = OverlayElement::GetHDPosH(b->mnAnchor, ORTHO_H * Num(1));
        Recompute(b);
    }
    VM::ReturnNil(result);
}
void DSetWidth(int nargs, int result) {
    if (ButtonElement* b = ThisButton(); b && nargs > 1) {
        b->mfWidth = OverlayElement::GetHDPosW(b->mnAnchor, ORTHO_W * Num(1));
        Recompute(b);
    }
    VM::ReturnNil(result);
}
void DSetUserData(int nargs, int result) {
    // Exactly one value after the button stores it; any other number of arguments resets the user
    // value to nil.
    if (ButtonElement* b = ThisButton()) b->SetUserValue(nargs == 2 ? VM::GetStack(1) : nullptr);
    VM::ReturnNil(result);
}
// Both functions are replaced together: passing a non-function for one of them clears that one.
void DSetCallbacks(int nargs, int result) {
    // only functions are kept: anything else could not be called
    if (ButtonElement* b = ThisButton(); b && nargs > 2)
        b->SetCallbacks(VM::IsFunction(1) ? VM::GetFunction(1) : nullptr,
                        VM::IsFunction(2) ? VM::GetFunction(2) : nullptr);
    VM::ReturnNil(result);
}
void DSetPlayerCB(int nargs, int result) {
    if (ButtonElement* b = ThisButton(); b && nargs > 1) b->mbPassPlayer = u8(Word(1) & 0xFF);
    VM::ReturnNil(result);
}
// The turn is about the centre, so mfX and mfY stay those of the unturned rectangle and the
// getters do not change with the angle.
void DSetAngle(int nargs, int result) {
    if (ButtonElement* b = ThisButton(); b && nargs > 1) {
        b->mfAngle = Num(1);
        Recompute(b);
    }
    VM::ReturnNil(result);
}

// A position back as a fraction; false for an anchor mode that has no rule for it.
bool Fraction(const ButtonElement* b, bool x, float* out) {
    const float W = ORTHO_W, H = ORTHO_H, SDW = ORTHO_SD_W, SDH = ORTHO_SD_H;
    const float v = x ? b->mfX : b->mfY;
    if (!OverlayElement::IsWide()) {
        *out = x ? v / W : v / H;
        return true;
    }
    const float centreX = (v - (W - SDW) / 2) / SDW, centreY = (v - (H - SDH) / 2) / SDH;
    switch (b->mnAnchor) {
    case 0:
    case 7: *out = x ? centreX : centreY; return true;
    case 1: *out = x ? centreX : v / SDH; return true;
    case 2: *out = x ? centreX : (v - H + SDH) / SDH; return true;
    case 3: *out = x ? v / SDW : centreY; return true;
    case 4: *out = x ? (v - W + SDW) / SDW : centreY; return true;
    case 6: *out = x ? v / W : v / H; return true;
    default: return false;
    }
}
void GetPos(int result, bool x) {
    float v = 0;
    ButtonElement* b = ThisButton();
    // no rule for the anchor: nil, never what the slot held before
    if (b && Fraction(b, x, &v)) VM::ReturnNumber(result, v);
    else VM::ReturnNil(result);
}
void DGetXPos(int, int result) {
    GetPos(result, true);
}
void DGetYPos(int, int result) {
    GetPos(result, false);
}

// Only the key "nohd" itself gives ANCHOR_NOHD; where AnchorFromKey answers that for another key,
// the button gets ANCHOR_NONE.
int ButtonAnchor(u32 key) {
    if (key == Cinder::Crc32("nohd").Value()) return OverlayElement::ANCHOR_NOHD;
    const int mode = OverlayElement::AnchorFromKey(key);
    return mode == OverlayElement::ANCHOR_NOHD ? OverlayElement::ANCHOR_NONE : mode;
}

// Arguments from index a are x, y, width, height as screen fractions, then optionally hover,
// press, kind and anchor. With a = 1 and nargs = 7, n is 6: both functions are read, while kind
// and anchor stay 0.
void AddButton(int nargs, int result, bool system) {
    const int a = First(nargs), n = nargs - a;
    if (nargs < 5 || nargs > 9) VM::Error("Syntax Error: overlay:addbutton - Wrong argument number.\n");
    Overlay* o = Overlay::mpOverlay;
    if (!o || n < 4) {
        VM::ReturnNil(result);
        return;
    }
    // A reference, so the increment below updates the overlay's own count. A full list returns nil
    // before anything is created.
    int& count = system ? o->mnSystemButtons : o->mnButtons;
    const int room = system ? Overlay::kSystemButtons : Overlay::kButtons;
    if (count >= room) {
        VM::ReturnNil(result);
        return;
    }
    VM::VMObject* hover = n > 4 && VM::IsFunction(a + 4) ? VM::GetFunction(a + 4) : nullptr;
    VM::VMObject* press = n > 5 && VM::IsFunction(a + 5) ? VM::GetFunction(a + 5) : nullptr;
    // A missing or non-numeric kind means 0, the A button; a number outside 0 to 3 means no button
    // at all.
    const int kind = n > 6 && VM::IsNumber(a + 6) ? Int(a + 6) : 0;
    const int anchor = n > 7 ? ButtonAnchor(Word(a + 7)) : 0;
    auto* b = new ButtonElement(Num(a) * ORTHO_W, Num(a + 1) * ORTHO_H, Num(a + 2) * ORTHO_W, Num(a + 3) * ORTHO_H,
                                hover, press, kind, anchor);
    (system ? o->mapSystemButtons : o->mapButtons)[count++] = b;
    VM::ReturnTable(result, b->GetKestrelTable());
}
void DAddButton(int nargs, int result) {
    AddButton(nargs, result, false);
}
void DAddSystemButton(int nargs, int result) {
    AddButton(nargs, result, true);
}
} // namespace

// Built on the first request and locked, because the static pointer outlives any script's use of
// it. Null comes back while there is no VM. The counts in the rows include the button itself, so
// setpos with two values has 3.
VM::VMObject* ButtonElement::GetKestrelClass() {
    if (!spClass && VM::IsCreated()) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return nullptr;
        VM::LockObject(spClass);
        const struct {
            const char* name;
            int count;
            VM::NativeFn fn;
        } rows[] = {
            {"setenabled", 2, DSetEnabled},  {"remove", 1, DRemove},         {"setpos", 3, DSetPos},
            {"setxpos", 2, DSetXPos},        {"setypos", 2, DSetYPos},       {"addxpos", 2, DAddXPos},
            {"addypos", 2, DAddYPos},        {"setheight", 2, DSetHeight},   {"setwidth", 2, DSetWidth},
            {"setuserdata", -1, DSetUserData}, {"setcallbacks", 3, DSetCallbacks}, {"setplayercb", 2, DSetPlayerCB},
            {"setangle", 2, DSetAngle},      {"getxpos", 1, DGetXPos},       {"getypos", 1, DGetYPos},
        };
        for (const auto& r : rows)
            DScriptMgr::AddClassFunction(spClass, r.name, (std::string("buttonelement_") + r.name).c_str(), r.count,
                                         r.fn, nullptr);
    }
    return spClass;
}

// Clearing the pointer after the unlock lets the next GetKestrelClass build a fresh table.
void ButtonElement::DestroyKestrelClass() {
    if (spClass) VM::UnlockObject(spClass);
    spClass = nullptr;
}

// Both creators share AddButton and differ only in the list and limit they use.
void OverlayScript_AddButtonFunctions(std::vector<OverlayScriptRow>& rows) {
    rows.push_back({"addbutton", DAddButton});
    rows.push_back({"addsystembutton", DAddSystemButton});
}
