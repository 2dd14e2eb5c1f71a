// The overlay's script functions that create the heads-up display's gauges: "addbar", "addtickbar",
// "addcounter", "addcounternew", "addcountersimple", "addrollerscore", "adddigitaltimer" and
// "addcircularelement". Positions and sizes are fractions of the screen.
#include <vector>

#include "core/boot_wii.h"
#include "core/files/db_strings.h"
#include "core/script/vm.h"
#include "ui/bar_element.h"
#include "ui/circular_element.h"
#include "ui/counter_element.h"
#include "ui/digital_timer_element.h"
#include "ui/element_args.h"
#include "ui/overlay.h"
#include "ui/overlay_script.h"

using namespace ElementArgs;

namespace {
// The anchor mode of the argument, read only when the call gives it; 0 without it.
int AnchorArg(int nargs, int slot) {
    // slot is an absolute stack slot, so it is compared with nargs and not with the count after
    // First.
    return nargs > slot ? OverlayElement::AnchorFromKey(Word(slot)) : OverlayElement::ANCHOR_NONE;
}

// A wide screen makes nothing of an element that asks not to be shown there.
bool RefusedOnWide(int anchor) {
    return OverlayElement::IsWide() && anchor == OverlayElement::ANCHOR_NOHD;
}

// Puts the element into its layer and answers its table; a full layer or one the overlay does not
// have deletes it and answers nil.
void Place(OverlayElement* e, int result) {
    // Once AddElement gives a table the element is the overlay's. Without one it still belongs to
    // this function, which must delete it; a null element passes through to the nil answer.
    if (VM::VMObject* table = e ? Overlay::AddElement(e) : nullptr) {
        VM::ReturnTable(result, table);
        return;
    }
    delete e;
    VM::ReturnNil(result);
}

// For callers that do not go through Place, where a bad layer is caught by AddElement.
bool LayerKnown(int layer) {
    return layer >= 0 && layer < Overlay::kLayers;
}

void DAddBar(int nargs, int result) {
    // a is the slot of the first real argument and n the number of arguments from there on. With a
    // at 1 and nargs 16, n is 15 and the last argument is in slot a + 14.
    const int a = First(nargs), n = nargs - a;
    const int anchor = n >= 15 ? AnchorArg(nargs, a + 14) : OverlayElement::ANCHOR_NONE;
    const int layer = Int(a + 5);
    // These refusals come before the element is made, so there is nothing to delete.
    if (!Overlay::mpOverlay || n < 14 || RefusedOnWide(anchor) || !LayerKnown(layer)) {
        VM::ReturnNil(result);
        return;
    }
    Cinder::Crc32 frame = Cinder::Crc32::FromKey(Word(a)), fill = Cinder::Crc32::FromKey(Word(a + 6));
    const float W = ORTHO_W, H = ORTHO_H;
    // The script gives the H-scaled size in a + 3 before the W-scaled one in a + 4, and the
    // constructor takes them the other way round, so the swap must stay. frame and fill are locals
    // passed by address, valid only until this function returns.
    auto* e = new BarElement(&frame, Num(a + 1) * W, Num(a + 2) * H, Num(a + 4) * W, Num(a + 3) * H, layer, &fill,
                             Num(a + 8) * W, Num(a + 9) * H, Num(a + 10) * W, Num(a + 11) * H, 1.0f, int(Word(a + 7)),
                             Num(a + 12), int(Word(a + 13)), Overlay::UnloadedStreamCB, anchor);
    // it waits for its textures in the overlay's list of streamed elements
    if (!Overlay::AddStreamedElement(e)) {
        VM::Error("*** Overlay::DAddBar - Error, %d elements wait for their textures already ***\n",
                  Overlay::kStreamedMax);
        // A full list has not taken the element, so it is deleted here.
        delete e;
        VM::ReturnNil(result);
        return;
    }
    // AddStreamedElement only says whether it took the element, so the table is asked of the
    // element itself.
    VM::ReturnTable(result, e->GetKestrelTable());
}

void DAddTickBar(int nargs, int result) {
    const int a = First(nargs), n = nargs - a;
    const int anchor = n >= 15 ? AnchorArg(nargs, a + 14) : OverlayElement::ANCHOR_NONE;
    if (!Overlay::mpOverlay || n < 14 || RefusedOnWide(anchor)) {
        VM::ReturnNil(result);
        return;
    }
    Cinder::Crc32 cap = Cinder::Crc32::FromKey(Word(a)), tick = Cinder::Crc32::FromKey(Word(a + 1)),
                  back = Cinder::Crc32::FromKey(Word(a + 2));
    // Checked before the bar is made, so a refusal leaves nothing to delete; 0 ticks are accepted.
    const int count = Int(a + 10);
    // the ticks are drawn one by one: a count past a screen's width of them is refused
    if (count < 0 || count > TickBarElement::kMaxTicks) {
        VM::ReturnNil(result);
        return;
    }
    // The numbers in a + 3 to a + 9 go on as the script gave them, with no scaling by ORTHO_W or
    // ORTHO_H here.
    Place(new TickBarElement(&cap, &tick, &back, Num(a + 3), Num(a + 4), Num(a + 5), Num(a + 6), Num(a + 7),
                             Num(a + 8), Num(a + 9), count, Num(a + 11), Int(a + 12), int(Word(a + 13)), anchor),
          result);
}

// The three script functions share one reader and differ in how many arguments they need and where
// the colour starts.
enum CounterForm { kCounter, kCounterNew, kCounterSimple };

void AddCounter(int nargs, int result, CounterForm form) {
    const int a = First(nargs), n = nargs - a;
    // The simple form ends at slot a + 9, which makes 10. The plain form adds five for colour,
    // alpha and the last word, in a + 10 to a + 14, which makes 15. The new form puts a size key
    // in a + 10 and moves those five up by one, which makes 16. A changed layout must change this
    // count and the colour slot together.
    const int need = form == kCounter ? 15 : (form == kCounterNew ? 16 : 10);
    if (!Overlay::mpOverlay || n < need) {
        VM::ReturnNil(result);
        return;
    }
    const float W = ORTHO_W, H = ORTHO_H;
    Cinder::Crc32 name = Cinder::Crc32::FromKey(Word(a + 1));
    // The key may have no string; the constructor call below then passes an empty one instead of
    // null.
    const char* format = DB_GetString(Word(a + 6));
    const int colour = form == kCounterNew ? a + 11 : a + 10;
    const Cinder::Crc32 size = form == kCounterNew ? Cinder::Crc32::FromKey(Word(a + 10)) : Cinder::Crc32("normal");
    // The simple form keeps these values, as it has no colour arguments.
    float r = 1, g = 1, b = 1, alpha = 0;
    int shown = 0;
    if (form != kCounterSimple) {
        // Channels come as 0 to 255, so 51 becomes 0.2, but alpha is taken as it is, without the
        // division.
        r = Num(colour) / 255.0f, g = Num(colour + 1) / 255.0f, b = Num(colour + 2) / 255.0f;
        alpha = Num(colour + 3);
        shown = int(Word(colour + 4));
    }
    Place(new CounterElement(Int(a), &name, Num(a + 2) * W, Num(a + 3) * H, Num(a + 4) * W, Num(a + 5) * H,
                             format ? format : "", Num(a + 7) * W, Num(a + 8) * H, int(Word(a + 9)), size, r, g, b,
                             alpha, shown),
          result);
}

void DAddCounter(int nargs, int result) {
    AddCounter(nargs, result, kCounter);
}
void DAddCounterNew(int nargs, int result) {
    AddCounter(nargs, result, kCounterNew);
}
void DAddCounterSimple(int nargs, int result) {
    AddCounter(nargs, result, kCounterSimple);
}

void DAddRollerScore(int nargs, int result) {
    const int a = First(nargs), n = nargs - a;
    // The anchor is an optional 13th argument, so twelve are enough for the call.
    const int anchor = n >= 13 ? AnchorArg(nargs, a + 12) : OverlayElement::ANCHOR_NONE;
    if (!Overlay::mpOverlay || n < 12 || RefusedOnWide(anchor)) {
        VM::ReturnNil(result);
        return;
    }
    Cinder::Crc32 separator = Cinder::Crc32::FromKey(Word(a)), strip = Cinder::Crc32::FromKey(Word(a + 1)),
                  overlay = Cinder::Crc32::FromKey(Word(a + 4));
    const int count = Int(a + 3);
    // The count is checked before the element is made; 0 is refused too.
    if (count < 1 || count > RollingScoreElement::kMaxDigits) {
        VM::Error("*** Overlay::DAddRollerScore - Error, a rolling score has 1 to %d digits ***\n",
                  RollingScoreElement::kMaxDigits);
        VM::ReturnNil(result);
        return;
    }
    const float W = ORTHO_W, H = ORTHO_H;
    // a + 2 and a + 10 are passed unscaled, while a + 5 to a + 8 are fractions of the screen's
    // width or height.
    Place(new RollingScoreElement(&separator, &strip, Num(a + 2), count, &overlay, Num(a + 5) * W, Num(a + 6) * H,
                                  Num(a + 7) * H, Num(a + 8) * W, Int(a + 9), Num(a + 10), int(Word(a + 11)), anchor),
          result);
}

void DAddDigitalTimer(int nargs, int result) {
    const int a = First(nargs), n = nargs - a;
    if (!Overlay::mpOverlay || n < 7) {
        VM::ReturnNil(result);
        return;
    }
    Cinder::Crc32 digits = Cinder::Crc32::FromKey(Word(a)), colon = Cinder::Crc32::FromKey(Word(a + 1));
    // The three optional arguments can only be left off from the end: eight arguments give the
    // mode and keep 2 digits and layer 0, and a layer needs the mode and the digit count before
    // it.
    const int mode = n >= 8 ? int(Word(a + 7)) : 0;
    const int count = n >= 9 ? Int(a + 8) : 2;
    const int layer = n >= 10 ? Int(a + 9) : 0;
    if (count < 1 || count > DigitalTimerElement::kMaxDigits) {
        VM::ReturnNil(result);
        return;
    }
    const float W = ORTHO_W, H = ORTHO_H;
    // This function takes no anchor argument, which is why it has no wide-screen refusal.
    Place(new DigitalTimerElement(&digits, &colon, Num(a + 2) * W, Num(a + 3) * H, Num(a + 4) * W, Num(a + 5) * H,
                                  Num(a + 6) * W, mode, count, layer, OverlayElement::ANCHOR_NONE),
          result);
}

void DAddCircularElement(int nargs, int result) {
    const int a = First(nargs), n = nargs - a;
    // No test of n is needed here: AnchorArg reads the slot only when nargs is above a + 12, which
    // is the same as n being at least 13.
    const int anchor = AnchorArg(nargs, a + 12);
    if (!Overlay::mpOverlay || n < 12 || RefusedOnWide(anchor)) {
        VM::ReturnNil(result);
        return;
    }
    // The overlay and background slots may hold something other than a key, which gives 0; the
    // fill is read with Word instead.
    auto keyOf = [](int slot) { return VM::IsUserdata(slot) ? VM::GetStack(slot)->value : 0u; };
    Cinder::Crc32 overlay = Cinder::Crc32::FromKey(keyOf(a)), fill = Cinder::Crc32::FromKey(Word(a + 1)),
                  background = Cinder::Crc32::FromKey(keyOf(a + 2));
    constexpr float kRadians = 0.01745329238474369f;
    const float W = ORTHO_W, H = ORTHO_H;
    // a + 5 and a + 6 are both scaled by the height, so equal fractions give equal lengths. The
    // two angles come in degrees: 270 becomes about 4.7124.
    Place(new CircularElement(&overlay, &fill, &background, Num(a + 3) * W, Num(a + 4) * H, Num(a + 5) * H,
                              Num(a + 6) * H, Num(a + 7) * kRadians, Num(a + 8) * kRadians, Int(a + 9), Num(a + 10),
                              int(Word(a + 11)), anchor),
          result);
}
} // namespace

// Appends to the rows the caller already has, so a new gauge needs its function above and one row
// here.
void OverlayScript_AddGaugeFunctions(std::vector<OverlayScriptRow>& rows) {
    rows.push_back({"addbar", DAddBar});
    rows.push_back({"addtickbar", DAddTickBar});
    rows.push_back({"addcounter", DAddCounter});
    rows.push_back({"addcounternew", DAddCounterNew});
    rows.push_back({"addcountersimple", DAddCounterSimple});
    rows.push_back({"addrollerscore", DAddRollerScore});
    rows.push_back({"adddigitaltimer", DAddDigitalTimer});
    rows.push_back({"addcircularelement", DAddCircularElement});
}
