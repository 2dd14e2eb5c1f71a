// The script functions every element class shares. Positions and sizes are fractions of the
// screen; the element is the first argument.
#include <cstdio>

#include "core/boot_wii.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "ui/element_effects.h"
#include "ui/overlay.h"
#include "ui/overlay_element.h"

namespace {
// Gives scripts control of an overlay element: each D-function looks up the element in its first
// argument, reads or changes it, and writes a value or nil into the result slot. Scripts speak in
// fractions of the screen while the element stores screen units, so setters scale up and pass
// through the anchor remapping, and getters undo this by anchor mode. Setters quietly do nothing
// without an element, while the getters go through Found, which writes the nil itself. The
// functions are gathered in one table, which AddBaseKestrelFunctions registers into an element
// class.
OverlayElement* This() {
    KestrelObject* k = KestrelObject::GetThis(int(OverlayElement::kTypeId));
    return k && k->IsKestrelType(int(OverlayElement::kTypeId)) ? static_cast<OverlayElement*>(k) : nullptr;
}

// Reads an element from any stack value, not just the first argument. Anything but a table gives
// null, which DSetParent takes as "no parent".
OverlayElement* ElementOf(const VM::VarType* v) {
    if (!VM::IsTable(v)) return nullptr;
    KestrelObject* k = KestrelObject::GetThis(v, int(OverlayElement::kTypeId));
    return k && k->IsKestrelType(int(OverlayElement::kTypeId)) ? static_cast<OverlayElement*>(k) : nullptr;
}

// The getters report a missing element and give nil.
OverlayElement* Found(const char* fn, int result) {
    // When this returns null the nil result is already written, so a caller just returns. A null
    // fn keeps the error message back.
    OverlayElement* e = This();
    if (!e) {
        if (fn) VM::Error("*** OverlayElement::%s - Error, could not find Kestrel Object ***\n", fn);
        VM::ReturnNil(result);
    }
    return e;
}

bool Wide() {
    return OverlayElement::IsWide();
}

void DGetName(int, int result) {
    if (OverlayElement* e = Found("DGetName", result)) {
        VM::VarType v{};
        // The key goes out as userdata to keep all 32 bits; a float holds only 24 significant
        // bits.
        v.Set(VM::TYPE_USERDATA, e->mName);
        VM::ReturnValue(result, &v);
    }
}

// Turns the stored x back into a script fraction. With W = 800 and SDW = 600, for example, x = 400
// gives 0.5 for ANCHOR_NONE ((400 - 100) / 600), 0.667 for ANCHOR_LEFT and 0.333 for ANCHOR_RIGHT
// ((400 - 800 + 600) / 600). For an element with a parent, the stored x is the offset DSetParent
// left, and it is converted as it stands.
void DGetXPos(int, int result) {
    OverlayElement* e = Found("DGetXPos", result);
    if (!e) return;
    const float W = ORTHO_W, SDW = ORTHO_SD_W, x = e->mfX;
    float v = x / W; // not wide; on a wide screen the modes that leave positions unchanged too
    // Top and bottom anchor only the vertical axis, so horizontally they count as centred, like
    // ANCHOR_NONE. A mode added to the anchors needs a case here and in DGetYPos, or it is read as
    // a fraction of the full width and height.
    if (Wide()) switch (e->mnAnchor) {
        case OverlayElement::ANCHOR_NONE:
        case OverlayElement::ANCHOR_TOP:
        case OverlayElement::ANCHOR_BOTTOM:
        case OverlayElement::ANCHOR_STRETCH_NOPOS:
            v = (x - 0.5f * (W - SDW)) / SDW;
            break;
        case OverlayElement::ANCHOR_LEFT:
            v = x / SDW;
            break;
        case OverlayElement::ANCHOR_RIGHT:
            v = (x - W + SDW) / SDW;
            break;
        default:
            break;
        }
    VM::ReturnNumber(result, v);
}

// The vertical twin of DGetXPos, with left and right now the centred modes. With H = 600 and SDH =
// 480, for example, y = 300 gives 0.5 centred, 0.625 for ANCHOR_TOP and 0.375 for ANCHOR_BOTTOM.
void DGetYPos(int, int result) {
    OverlayElement* e = Found("DGetYPos", result);
    if (!e) return;
    const float H = ORTHO_H, SDH = ORTHO_SD_H, y = e->mfY;
    float v = y / H;
    if (Wide()) switch (e->mnAnchor) {
        case OverlayElement::ANCHOR_NONE:
        case OverlayElement::ANCHOR_LEFT:
        case OverlayElement::ANCHOR_RIGHT:
        case OverlayElement::ANCHOR_STRETCH_NOPOS:
            v = (y - 0.5f * (H - SDH)) / SDH;
            break;
        case OverlayElement::ANCHOR_TOP:
            v = y / SDH;
            break;
        case OverlayElement::ANCHOR_BOTTOM:
            v = (y - H + SDH) / SDH;
            break;
        default:
            break;
        }
    VM::ReturnNumber(result, v);
}

// Sizes have no offset to undo, only a scale: on a wide screen ANCHOR_STRETCH alone is measured
// against the full height, and every other mode against the standard one.
void DGetHeight(int, int result) {
    if (OverlayElement* e = Found("DGetHeight", result))
        VM::ReturnNumber(
            result,
            e->mfHeight / (Wide() && e->mnAnchor != OverlayElement::ANCHOR_STRETCH ? ORTHO_SD_H : ORTHO_H));
}

void DGetWidth(int, int result) {
    if (OverlayElement* e = Found("DGetWidth", result))
        VM::ReturnNumber(
            result,
            e->mfWidth / (Wide() && e->mnAnchor != OverlayElement::ANCHOR_STRETCH ? ORTHO_SD_W : ORTHO_W));
}

void DGetLayer(int, int result) {
    if (OverlayElement* e = Found("DGetLayer", result)) VM::ReturnNumber(result, float(e->mnLayer));
}

void DGetAlpha(int, int result) {
    // A missing element gives nil without a message here. The value includes the parent chain, so
    // it can differ from what setalpha stored: 0.5 under a parent of 0.5 reads as 0.25.
    if (OverlayElement* e = Found(nullptr, result)) VM::ReturnNumber(result, e->GetAlpha());
}

// The setters change nothing when the element is gone.
void DSetPos(int, int result) {
    float x, y;
    // Both numbers must be readable before either coordinate changes, so a bad y does not leave a
    // half-moved element. Slot 0 is the element, so the arguments start at slot 1.
    if (OverlayElement* e = This(); e && ScriptArg::Number(1, &x) && ScriptArg::Number(2, &y)) {
        // The fraction is scaled to the full screen first, because the remapping takes screen
        // units; the anchor then decides where that lands on a wide screen.
        e->mfX = OverlayElement::GetHDPosX(e->mnAnchor, x * ORTHO_W);
        e->mfY = OverlayElement::GetHDPosY(e->mnAnchor, y * ORTHO_H);
    }
    VM::ReturnNil(result);
}

void DSetXPos(int, int result) {
    float x;
    if (OverlayElement* e = This(); e && ScriptArg::Number(1, &x))
        e->mfX = OverlayElement::GetHDPosX(e->mnAnchor, x * ORTHO_W);
    VM::ReturnNil(result);
}

void DSetYPos(int, int result) {
    float y;
    if (OverlayElement* e = This(); e && ScriptArg::Number(1, &y))
        e->mfY = OverlayElement::GetHDPosY(e->mnAnchor, y * ORTHO_H);
    VM::ReturnNil(result);
}

void DSetHeight(int, int result) {
    float h;
    if (OverlayElement* e = This(); e && ScriptArg::Number(1, &h))
        e->mfHeight = OverlayElement::GetHDPosH(e->mnAnchor, h * ORTHO_H);
    VM::ReturnNil(result);
}

void DSetWidth(int, int result) {
    float w;
    if (OverlayElement* e = This(); e && ScriptArg::Number(1, &w))
        e->mfWidth = OverlayElement::GetHDPosW(e->mnAnchor, w * ORTHO_W);
    VM::ReturnNil(result);
}

void DSetLayer(int, int result) {
    int layer;
    // Goes through SetLayer instead of writing mnLayer, because the overlay keeps its elements by
    // layer and the element has to move there too.
    if (OverlayElement* e = This(); e && ScriptArg::Int(1, &layer)) e->SetLayer(layer);
    VM::ReturnNil(result);
}

void DSetAlpha(int, int result) {
    float alpha;
    // Sets the element's own alpha only, stored without clamping; the parents' share is multiplied
    // in when GetAlpha is asked.
    if (OverlayElement* e = This(); e && ScriptArg::Number(1, &alpha)) e->mfAlpha = alpha;
    VM::ReturnNil(result);
}

void DSetRotation(int, int result) {
    float degrees;
    // Scripts give degrees and the element keeps radians: 90 becomes about 1.5708.
    if (OverlayElement* e = This(); e && ScriptArg::Number(1, &degrees)) e->mfRotation = degrees * 0.017453292f;
    VM::ReturnNil(result);
}

void DRemove(int, int result) {
    // The overlay owns the removal and deletes the element, so nothing may use the pointer after
    // this call.
    if (OverlayElement* e = This()) Overlay::RemoveElement(e);
    VM::ReturnNil(result);
}

// One function body serves every effect kind: the CRC of the script name is the template argument
// and tells ElementEffects_New what to build. The argument count is passed on so that the creator
// can read its own parameters.
template <u32 kKind> void DAddEffect(int nargs, int result) {
    OverlayElement* e = This();
    ElementEffects* fx = e ? ElementEffects_New(kKind, e, nargs) : nullptr;
    // AddEffect takes ownership either way and deletes an effect it refuses, so after a false
    // return fx must not be touched or deleted again.
    if (fx && e->AddEffect(fx))
        VM::ReturnTable(result, fx->GetKestrelTable());
    else
        VM::ReturnNil(result);
}

// Scripts count effects from 1: effect 1 is mapEffects[0]. The fallback of 0 lies outside the
// range and so gives nil.
void DGetEffect(int, int result) {
    OverlayElement* e = This();
    const int n = ScriptArg::IntOr(1, 0);
    if (e && n >= 1 && n <= e->mnEffects)
        VM::ReturnTable(result, e->mapEffects[n - 1]->GetKestrelTable());
    else
        VM::ReturnNil(result);
}

void DClearEffects(int, int result) {
    if (OverlayElement* e = This()) e->ClearEffects();
    VM::ReturnNil(result);
}

// Takes either a 1-based number or the effect's own table. The effect is only marked as finished,
// not deleted, so the slots and mnEffects stay put during the call and the loop below can run over
// them.
void DRemoveEffect(int, int result) {
    OverlayElement* e = This();
    if (e && VM::IsNumber(1)) {
        const int n = ScriptArg::IntOr(1, 0);
        if (n >= 1 && n <= e->mnEffects) e->mapEffects[n - 1]->mbFinished = 1;
    } else if (e && VM::IsTable(1)) {
        for (int i = 0; i < e->mnEffects; ++i)
            if (e->mapEffects[i]->PeekKestrelTable() == VM::GetTable(1)) e->mapEffects[i]->mbFinished = 1;
    }
    VM::ReturnNil(result);
}

void DShow(int, int result) {
    if (OverlayElement* e = This()) e->mbVisible = 1;
    VM::ReturnNil(result);
}

void DHide(int, int result) {
    if (OverlayElement* e = This()) e->mbVisible = 0;
    VM::ReturnNil(result);
}

void DSetParent(int, int result) {
    OverlayElement* e = This();
    if (e) {
        // A nil argument leaves parent null; both checks below then pass and the element ends up
        // without a parent.
        OverlayElement* parent = ElementOf(VM::GetStack(1));
        // a removed element is deleted once the overlay's walk ends: it cannot hold children
        if (parent && !Overlay::HoldsElement(parent)) {
            VM::Error("*** OverlayElement::DSetParent - Error, the parent was removed ***\n");
            VM::ReturnNil(result);
            return;
        }
        // a parent chain that comes back to the element would never end
        for (OverlayElement* p = parent; p; p = p->mpParent)
            if (p == e) {
                // The walk starts at the new parent itself, so making an element its own parent is
                // caught here as well as longer loops. GetAlpha follows this chain, which is why
                // it has to end.
                VM::Error("*** OverlayElement::DSetParent - Error, the element would become its own ancestor "
                          "***\n");
                parent = nullptr;
                VM::ReturnNil(result);
                return;
            }
        // Assigned only after both checks, so a refused call leaves the old parent and position as
        // they were.
        e->mpParent = parent;
        if (parent) {
            // From here the position is an offset from the parent's centre. A parent at x 100 with
            // width 200 has its centre at 200, so a child at 250 is stored as 50.
            e->mfX -= parent->mfX + 0.5f * parent->mfWidth;
            e->mfY -= parent->mfY + 0.5f * parent->mfHeight;
        }
    }
    VM::ReturnNil(result);
}

// params counts the element as well as the arguments after it: setpos has 3, for the element, x
// and y.
struct Row {
    const char* name;
    int params;
    VM::NativeFn fn;
};
// In the effect rows the CRC key repeats the script name. ElementEffects_New chooses by that key,
// so renaming a script function must not change the key by accident.
const Row kBaseRows[] = {
    {"getname", 1, DGetName},
    {"getxpos", 1, DGetXPos},
    {"getypos", 1, DGetYPos},
    {"getheight", 1, DGetHeight},
    {"getwidth", 1, DGetWidth},
    {"getlayer", 1, DGetLayer},
    {"getalpha", 1, DGetAlpha},
    {"setpos", 3, DSetPos},
    {"setxpos", 2, DSetXPos},
    {"setypos", 2, DSetYPos},
    {"setheight", 2, DSetHeight},
    {"setwidth", 2, DSetWidth},
    {"setlayer", 2, DSetLayer},
    {"setalpha", 2, DSetAlpha},
    {"setrotation", 2, DSetRotation},
    {"remove", 1, DRemove},
    {"addwobbleeffect", 3, DAddEffect<Cinder::Crc32("addwobbleeffect")>},
    {"addelasticeffect", 4, DAddEffect<Cinder::Crc32("addelasticeffect")>},
    {"addfadeeffect", -1, DAddEffect<Cinder::Crc32("addfadeeffect")>},
    {"addanimationeffect", -1, DAddEffect<Cinder::Crc32("addanimationeffect")>},
    {"addanimationtrackeffect", -1, DAddEffect<Cinder::Crc32("addanimationtrackeffect")>},
    {"addexpandeffect", -1, DAddEffect<Cinder::Crc32("addexpandeffect")>},
    {"addrotationeffect", -1, DAddEffect<Cinder::Crc32("addrotationeffect")>},
    {"addhighlighteffect", -1, DAddEffect<Cinder::Crc32("addhighlighteffect")>},
    {"adduvscrolleffect", 3, DAddEffect<Cinder::Crc32("adduvscrolleffect")>},
    {"geteffect", 2, DGetEffect},
    {"cleareffects", 1, DClearEffects},
    {"removeeffect", 2, DRemoveEffect},
    {"show", 1, DShow},
    {"hide", 1, DHide},
    {"setparent", 2, DSetParent},
};
static_assert(sizeof kBaseRows / sizeof kBaseRows[0] == 31, "an element has 31 base script functions");
} // namespace

void OverlayElement::AddBaseKestrelFunctions(VM::VMObject* table, const char* classname) {
    if (!table || !classname) return;
    for (const Row& r : kBaseRows) {
        char longName[96];
        // For a class named "foo" the row "setpos" is registered as both "setpos" and
        // "foo_setpos". snprintf cuts the long name at 95 characters, so long class names could
        // make two of them collide.
        std::snprintf(longName, sizeof longName, "%s_%s", classname, r.name);
        DScriptMgr::AddClassFunction(table, r.name, longName, r.params, r.fn, nullptr);
    }
}
