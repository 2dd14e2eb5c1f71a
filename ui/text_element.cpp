// The text element: construction, its script class "textelement" and its drawing.
#include "ui/element_args.h"
#include "ui/text_element.h"

#include <cstdio>
#include <cstring>

#include "core/boot_wii.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "ui/gl_text_mgr.h"

// Filled by the first GetKestrelClass call that finds a script machine.
KeptClassTable TextElement::spClass;

// The arguments are kept as floats for ParseString here and as integers for RenderElement later.
// Only the first kMaxArgs are stored, but mnArgs keeps the full count, and an element with too
// many is not drawn.
TextElement::TextElement(float x, float y, int layer, const char* text, float width, float height, int alignKey,
                         Cinder::Crc32 size, float red, float green, float blue, float alpha, int visible,
                         int anchor, int argCount, const float* args)
    : OverlayElement(nullptr, x, y, height, width, layer, alpha, visible, anchor), mSize(size) {
    mafColor[0] = red, mafColor[1] = green, mafColor[2] = blue;
    mAlign = AlignFromKey(u32(alignKey));
    // The height is handed to the text manager as the line spacing, so an unanchored element has
    // it stretched to the wide screen's units.
    if (IsWide() && anchor == ANCHOR_NONE) mfHeight *= ORTHO_H / ORTHO_SD_H;
    mnArgs = argCount > 0 ? argCount : 0;
    float values[kMaxArgs] = {};
    for (int i = 0; i < mnArgs && i < kMaxArgs; ++i) {
        values[i] = args[i];
        manArgs[i] = s32(args[i]);
    }
    // Measured once at scale 1; GetLineHeight applies the current scale.
    mfFontHeight = glTextMgr::CalcHeight(1.0f);
    if (!text) text = "";
    if (mnArgs > 0)
        ParseString(maText, kTextSize, text, values, mnArgs < kMaxArgs ? mnArgs : kMaxArgs);
    else
        std::snprintf(maText, kTextSize, "%s", text); // a longer text is cut
}

TextElement::~TextElement() = default;

bool TextElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || OverlayElement::IsKestrelType(typeId);
}

// The values are flags: 1 centre, 2 left or 4 right, plus 8 for top, 16 for bottom or 32 for
// vertical centre. "align_left_bottom" is 2 + 16 = 18. An unknown key is centred.
u32 TextElement::AlignFromKey(u32 key) {
    switch (key) {
    case Cinder::Crc32("align_center"): return 1;
    case Cinder::Crc32("align_left"): return 2;
    case Cinder::Crc32("align_right"): return 4;
    case Cinder::Crc32("align_center_top"): return 9;
    case Cinder::Crc32("align_left_top"): return 10;
    case Cinder::Crc32("align_right_top"): return 12;
    case Cinder::Crc32("align_center_bottom"): return 17;
    case Cinder::Crc32("align_left_bottom"): return 18;
    case Cinder::Crc32("align_right_bottom"): return 20;
    case Cinder::Crc32("align_center_center"): return 33;
    case Cinder::Crc32("align_left_center"): return 34;
    case Cinder::Crc32("align_right_center"): return 36;
    default: return 1;
    }
}

// A fraction of the screen height: a font height of 24 at scale 2 on a screen of 480 units gives
// 0.1.
float TextElement::GetLineHeight() const {
    return mfFontHeight * mfScaleY / ORTHO_H;
}

// Walks the text as printf would and accepts it only if each conversion takes an int and there are
// no more of them than arguments. "Score %05d" passes with one argument and fails with none; "%s",
// "%f", "%ld" and "%*d" fail with any number. Arguments left over do no harm, as printf ignores
// them.
bool TextElement::IsSafeFormat() const {
    int conversions = 0;
    for (const char* p = maText; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        // strchr also finds the terminating zero, so the end of the text is tested first. A lone
        // "%" at the end is refused here, before the loop could step past the terminator.
        if (!*p || !std::strchr("diouxXc", *p)) return false;
        ++conversions;
    }
    return conversions <= mnArgs;
}

void TextElement::RenderElement() {
    if (mnArgs > kMaxArgs) return;
    float sx = 1, sy = 1;
    // The scale belongs to the text manager and is shared, so the caller's is saved here and set
    // again at the end.
    glTextMgr::GetScale(sx, sy);
    Mtx_t m;
    PSMTX44Identity(&m);
    GetPostEffectMtx(&m);
    // only the diagonal reaches the text: the effects' translation and turning do not
    glTextMgr::SetScale(mfScaleX * m.m[0][0], mfScaleY * m.m[1][1]);
    const float a = GetAlpha();
    const float r = mafColor[0], g = mafColor[1], b = mafColor[2];
    const s32* v = manArgs;
    if (!IsSafeFormat()) {
        // a text that is no format of its arguments is drawn as it stands
        glTextMgr::printWrapNow(mfX, mfY, mfHeight, mfWidth, r, g, b, a, mAlign, mSize, "%s", maText);
    } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        // A variadic call cannot take an array, so each argument count has its own call.
        switch (mnArgs) {
        // The text is a format even without arguments: "100%%" is drawn as "100%".
        case 0: glTextMgr::printWrapNow(mfX, mfY, mfHeight, mfWidth, r, g, b, a, mAlign, mSize, maText); break;
        case 1: glTextMgr::printWrapNow(mfX, mfY, mfHeight, mfWidth, r, g, b, a, mAlign, mSize, maText, v[0]); break;
        case 2:
            glTextMgr::printWrapNow(mfX, mfY, mfHeight, mfWidth, r, g, b, a, mAlign, mSize, maText, v[0], v[1]);
            break;
        case 3:
            glTextMgr::printWrapNow(mfX, mfY, mfHeight, mfWidth, r, g, b, a, mAlign, mSize, maText, v[0], v[1],
                                    v[2]);
            break;
        default:
            glTextMgr::printWrapNow(mfX, mfY, mfHeight, mfWidth, r, g, b, a, mAlign, mSize, maText, v[0], v[1],
                                    v[2], v[3]);
            break;
        }
#pragma GCC diagnostic pop
    }
    glTextMgr::SetScale(sx, sy);
}

namespace {
// Null when the script called the function on something that is no text element; the functions
// below then change nothing and return nil.
TextElement* This() {
    KestrelObject* k = KestrelObject::GetThis(int(TextElement::kTypeId));
    return k && k->IsKestrelType(int(TextElement::kTypeId)) ? static_cast<TextElement*>(k) : nullptr;
}
using ElementArgs::Int;
using ElementArgs::Num;

// Slot 0 is the element itself, so the colours are in slots 1 to 3. Scripts give 0 to 255, and 51
// becomes 0.2.
void DSetColor(int, int result) {
    if (TextElement* e = This())
        for (int i = 0; i < 3; ++i)
            e->mafColor[i] = Num(1 + i) / 255.0f;
    VM::ReturnNil(result);
}

// Sets the saved scale along with the current one, so this is what DRestore goes back to.
void DSetScale(int, int result) {
    if (TextElement* e = This()) {
        e->mfScaleX = e->mfSavedScaleX = Num(1);
        e->mfScaleY = e->mfSavedScaleY = Num(2);
    }
    VM::ReturnNil(result);
}

// Multiplies the current scale, so calls add up: 2 and then 3 give 6 times the saved scale until
// DRestore.
void DSetTempScale(int, int result) {
    if (TextElement* e = This()) {
        e->mfScaleX *= Num(1);
        e->mfScaleY *= Num(2);
    }
    VM::ReturnNil(result);
}

void DRestore(int, int result) {
    if (TextElement* e = This()) e->mfScaleX = e->mfSavedScaleX, e->mfScaleY = e->mfSavedScaleY;
    VM::ReturnNil(result);
}

// The count includes the element in slot 0: with nargs at 3, mnArgs is 2, slots 1 and 2 are read
// and the other values become 0. The text itself stays, so its conversions must fit the new
// arguments or it is drawn unformatted.
void SetArgs(int nargs, bool raw) {
    TextElement* e = This();
    if (!e) return;
    e->mnArgs = nargs > 1 ? nargs - 1 : 0;
    for (int i = 0; i < TextElement::kMaxArgs; ++i) {
        const int slot = 1 + i;
        if (slot >= nargs) e->manArgs[i] = 0;
        else if (raw) e->manArgs[i] = s32(VM::GetStack(slot)->value);
        else e->manArgs[i] = Int(slot);
    }
}

void DSetArgs(int nargs, int result) {
    SetArgs(nargs, false);
    VM::ReturnNil(result);
}

// Takes the stack values as they are, where DSetArgs converts them through Int.
void DVal16(int nargs, int result) {
    SetArgs(nargs, true);
    VM::ReturnNil(result);
}

void DGetFontHeight(int, int result) {
    if (TextElement* e = This()) VM::ReturnNumber(result, e->GetLineHeight());
    else VM::ReturnNil(result);
}
} // namespace

// Built on demand. Without a script machine, or if the table cannot be made, the answer is null
// and the next call tries again.
VM::VMObject* TextElement::GetKestrelClass() {
    if (!spClass && VM::IsCreated()) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return nullptr;
        VM::LockObject(spClass);
        // The counts include the element, so the three colours of "setcolor" make 4. The functions
        // with -1 work from the nargs they are given.
        const struct {
            const char* name;
            const char* longName;
            int count;
            VM::NativeFn fn;
        } rows[] = {
            {"setcolor", "textelement_setcolor", 4, DSetColor},
            {"setscale", "textelement_setscale", 3, DSetScale},
            {"settempscale", "textelement_settempscale", 3, DSetTempScale},
            {"restore", "textelement_restore", 1, DRestore},
            {"setargs", "textelement_setargs", -1, DSetArgs},
            {"val16", "textelement_val16", -1, DVal16},
            {"getfontheight", "textelement_getfontheight", 1, DGetFontHeight},
        };
        for (const auto& r : rows)
            DScriptMgr::AddClassFunction(spClass, r.name, r.longName, r.count, r.fn, nullptr);
        AddBaseKestrelFunctions(spClass, "textelement");
    }
    return spClass;
}

void TextElement::DestroyKestrelClass() {
    if (spClass) VM::UnlockObject(spClass);
    // Cleared so that a later GetKestrelClass builds a new table instead of using one that is no
    // longer locked.
    spClass = nullptr;
}
