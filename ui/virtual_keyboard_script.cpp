// The keyboard's script class "virtualkeyboardelement" and the overlay's creator "addkeyboard".
#include <cmath>
#include <string>
#include <vector>

#include "core/files/db_strings.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "ui/element_args.h"
#include "ui/overlay.h"
#include "ui/overlay_script.h"
#include "ui/virtual_keyboard.h"

namespace {
// The type is checked before the cast, so a script call on some other object gives null. Callers
// must test for it, and each one then returns nil to the script.
VirtualKeyboardElement* This() {
    KestrelObject* k = KestrelObject::GetThis(int(VirtualKeyboardElement::kTypeId));
    return k && k->IsKestrelType(int(VirtualKeyboardElement::kTypeId)) ? static_cast<VirtualKeyboardElement*>(k)
                                                                       : nullptr;
}
using ElementArgs::Num;
// Truncates towards zero, so -3.7 gives -3. Values too large for an int, and NaN, which fails the
// comparison, give 0 because converting them would be undefined.
int Int(int slot) {
    const float f = Num(slot);
    return std::fabs(f) < 2.1e9f ? int(f) : 0;
}
// Reads a slot as a number or as a raw key. Numbers go through Int, so 2.5 gives 2 and -1 wraps to
// 0xFFFFFFFF; nil gives 0, and other types give their stored value unchanged.
u32 Word(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (VM::IsNumber(v)) return u32(Int(slot));
    return v->type == VM::TYPE_NIL ? 0 : v->value;
}
// A string value, or the language's string of a key.
std::string TextOf(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (VM::IsString(v)) {
        char buf[1024];
        const char* t = VM::Var2String(v, buf);
        // The text may lie in the local buffer, so it is copied into the returned string before
        // the buffer goes.
        return t ? t : "";
    }
    if (v->type == VM::TYPE_USERDATA) {
        const char* t = DB_GetString(v->value);
        return t ? t : "";
    }
    return "";
}

// promptinput(maximum length, completion, prompt key, masked[, player[, initial text]])
void DPromptInput(int nargs, int result) {
    if (VirtualKeyboardElement* e = This()) {
        // Slot 0 holds the object, so n counts the script's own arguments, which start at slot 1.
        const int n = nargs - 1;
        const float len = Num(1);
        // The limits keep the conversion to unsigned defined: 12.9 gives 12, while negative values
        // and NaN give 0. Anything from a million up gives 1000000.
        const unsigned maxLength = len > 0 ? (len < 1e6f ? unsigned(len) : 1000000u) : 0u;
        VM::VMObject* fn = n >= 2 && VM::IsFunction(2) ? VM::GetFunction(2) : nullptr;
        int player = 1;
        if (n >= 5) {
            player = Int(5);
            // Player 0 turns input off and the prompt then runs as player 1. Nothing in this
            // function turns input on again.
            if (player == 0) {
                e->mbInputEnabled = 0; // for good
                player = 1;
            }
        }
        // Declared at this level so that the pointer from c_str() is still valid during
        // PromptInput.
        std::string initial;
        // Keeps an absent initial text, passed as null, apart from one that is present but empty.
        const bool hasInitial = n >= 6;
        if (hasInitial) initial = TextOf(6);
        e->PromptInput(maxLength, fn, n >= 3 ? int(Word(3)) : 0, n >= 4 ? int(Word(4)) : 0, player,
                       hasInitial ? initial.c_str() : nullptr);
    }
    VM::ReturnNil(result);
}

void DSetPromptTextColor(int, int result) {
    if (VirtualKeyboardElement* e = This())
        for (int i = 0; i < 3; ++i)
            e->mafPromptColor[i] = Num(1 + i);
    VM::ReturnNil(result);
}

// An empty entry gives nil, the same answer as having no object, so a script cannot tell the two
// apart.
void DGetInput(int, int result) {
    VirtualKeyboardElement* e = This();
    if (e && e->EntryLength()) VM::ReturnString(result, VM::NewString(e->Entry()));
    else VM::ReturnNil(result);
}

// addwordfilter(count, names): the names at the number keys 1 to count; a missing or non-string
// entry is left out, and no key past 4096 is read (a stray count would walk the table for ever).
void DAddWordFilter(int nargs, int result) {
    VirtualKeyboardElement* e = This();
    if (e && nargs >= 3) {
        const int count = Int(1);
        std::vector<std::string> names;
        // A second argument that is not a table skips the loop, and an empty list is still passed
        // on.
        VM::VMObject* table = VM::IsTable(2) ? VM::GetTable(2) : nullptr;
        for (int i = 1; table && i <= count && i <= 4096; ++i) {
            VM::VarType index;
            index.SetNumber(float(i));
            const VM::VarType* v = VM::GetTableVar(table, VM::MakeTableKey(&index));
            // Gaps are skipped, not treated as the end: with a count of 3 and key 2 missing, the
            // names at 1 and 3 are both kept.
            if (!v || !VM::IsString(v)) continue;
            char buf[1024];
            const char* t = VM::Var2String(v, buf);
            names.push_back(t ? t : "");
        }
        e->SetExclusionList(names);
    }
    VM::ReturnNil(result);
}

void DIsOn(int, int result) {
    if (VirtualKeyboardElement* e = This()) VM::ReturnBool(result, e->mbPrompting ? 1 : 0);
    else VM::ReturnNil(result);
}

void DSetTextureMode(int nargs, int result) {
    if (VirtualKeyboardElement* e = This()) {
        e->mnTextureMode = ModeCrc2Enum(int(Word(1)));
        // The second background key is written on every call. Unless exactly two arguments follow
        // the object, the fixed key replaces whatever was there.
        e->maBackgroundKey[1] = nargs - 1 == 2 ? Word(2) : Cinder::Crc32("topbottom_separate").Value();
    }
    VM::ReturnNil(result);
}

void DEnableCancel(int, int result) {
    // Zero or nil disables the cancel key and other values enable it. A fraction such as 0.5
    // truncates to 0 and so disables it too.
    if (VirtualKeyboardElement* e = This())
        e->maKeys[VirtualKeyboardElement::SLOT_CANCEL].SetEnableState(Word(1) ? 1 : 0);
    VM::ReturnNil(result);
}

void DSetLanguage(int, int result) {
    if (VirtualKeyboardElement* e = This()) {
        const int v = Int(1);
        // Only 1 to 3 are accepted; anything else, such as 0 or 7, falls back to VKE_ALPHA.
        // Language and layout are then given the same value.
        const VKE_LANG lang = v >= 1 && v <= 3 ? VKE_LANG(v) : VKE_ALPHA;
        e->SetLanguage(lang);
        e->SetLayout(lang);
    }
    VM::ReturnNil(result);
}

// addkeyboard(x, y, height, width, layer, background 1, background 2, red, green, blue, alpha,
// visible[, filter enabled])
void DAddKeyboard(int nargs, int result) {
    // When slot 0 is a table, the real arguments start one slot later, and a shifts every index
    // below. Thirteen slots with a leading table are therefore twelve arguments, and the filter
    // takes its default of 1.
    const int a = nargs > 0 && VM::IsTable(0) ? 1 : 0;
    const int n = nargs - a;
    if (!Overlay::mpOverlay || n < 12) {
        VM::ReturnNil(result);
        return;
    }
    // A background is taken only from a userdata key; a value of another type counts as 0.
    auto key = [](int slot) { return VM::IsUserdata(slot) ? int(VM::GetStack(slot)->value) : 0; };
    const int filter = n >= 13 ? (VM::GetStack(a + 12)->value ? 1 : 0) : 1;
    auto* e = new VirtualKeyboardElement(Num(a), Num(a + 1), Num(a + 2), Num(a + 3), Int(a + 4), key(a + 5),
                                         key(a + 6), Num(a + 7), Num(a + 8), Num(a + 9), Num(a + 10),
                                         VM::GetStack(a + 11)->value ? 1 : 0, filter);
    // Once AddElement returns a table the element is left to the overlay. On null it is still
    // owned here and must be deleted.
    if (VM::VMObject* table = Overlay::AddElement(e)) {
        VM::ReturnTable(result, table);
        return;
    }
    delete e; // the layer is full or names none
    VM::ReturnNil(result);
}
} // namespace

// Builds the class table on first use and returns the same one afterwards. Before the VM exists,
// or if the table cannot be made, it returns null and a later call tries again.
VM::VMObject* VirtualKeyboardElement::GetKestrelClass() {
    if (!spClass && VM::IsCreated()) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return nullptr;
        // The lock lasts as long as spClass holds the table; DestroyKestrelClass releases it.
        VM::LockObject(spClass);
        const struct {
            const char* name;
            const char* longName;
            // The two rows with -1 are functions that look at nargs themselves to handle optional
            // arguments.
            int count;
            VM::NativeFn fn;
        } rows[] = {
            {"promptinput", "virtualkeyboardelement_promptinput", -1, DPromptInput},
            {"setprompttextcolor", "virtualkeyboardelement_setprompttextcolor", 4, DSetPromptTextColor},
            {"getinput", "virtualkeyboardelement_getinput", 0, DGetInput},
            {"addwordfilter", "virtualkeyboardelement_addwordfilter", 3, DAddWordFilter},
            {"ison", "virtualkeyboardelement_ison", 0, DIsOn},
            {"settexturemode", "virtualkeyboardelement_settexturemode", -1, DSetTextureMode},
            {"enablecancel", "virtualkeyboardelement_enablecancel", 2, DEnableCancel},
            {"setlanguage", "virtualkeyboardelement_setlanguage", 2, DSetLanguage},
        };
        for (const auto& r : rows)
            DScriptMgr::AddClassFunction(spClass, r.name, r.longName, r.count, r.fn, nullptr);
        AddBaseKestrelFunctions(spClass, "virtualkeyboardelement");
    }
    return spClass;
}

// Clearing the pointer lets the next GetKestrelClass build a new table instead of returning the
// unlocked one. Calling this twice does no harm.
void VirtualKeyboardElement::DestroyKestrelClass() {
    if (spClass) VM::UnlockObject(spClass);
    spClass = nullptr;
}

// DAddKeyboard is local to this file, so this row is how the overlay's script table gets hold of
// it.
void OverlayScript_AddKeyboardFunctions(std::vector<OverlayScriptRow>& rows) {
    rows.push_back({"addkeyboard", DAddKeyboard});
}
