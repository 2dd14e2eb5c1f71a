// The overlay's script functions that create text elements: "addtextnew" (format arguments from the
// fourteenth argument on), "addtexthd" and "addusertext" (an anchor key, then the format arguments).
#include <cmath>
#include <vector>

#include "core/boot_wii.h"
#include "core/files/db_strings.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "ui/element_args.h"
#include "ui/overlay.h"
#include "ui/overlay_script.h"
#include "ui/text_element.h"

namespace {
using ElementArgs::Int;
using ElementArgs::Num;
// A name key given as userdata (a key), a number or a string.
u32 Key(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (v->type == VM::TYPE_USERDATA) return v->value;
    if (VM::IsNumber(v)) {
        float f;
        // The size check comes before the cast, so NaN or a magnitude of 4.2e9 and up gives key 0.
        // Going through long long lets a negative number wrap: -1 becomes 0xFFFFFFFF.
        return ScriptArg::Number(slot, &f) && std::fabs(f) < 4.2e9f ? u32(static_cast<long long>(f)) : 0;
    }
    if (VM::IsString(v)) {
        char buf[256];
        return Cinder::Crc32(VM::Var2String(v, buf)).Value();
    }
    return 0;
}

// kNew takes no anchor key; kHD and kUser do. Only kUser refuses a database key as its text.
enum Form { kNew, kHD, kUser };

void AddText(int nargs, int result, Form form) {
    // Every later slot is counted from a, so the function works with or without the overlay table
    // in front.
    const int a = nargs > 0 && VM::IsTable(0) ? 1 : 0; // the overlay object
    const int n = nargs - a;
    if (!Overlay::mpOverlay || n < 13) {
        VM::ReturnNil(result);
        return;
    }
    char buf[TextElement::kTextSize];
    const char* text = "";
    const VM::VarType* t = VM::GetStack(a + 3);
    if (VM::IsString(t)) text = VM::Var2String(t, buf);
    else if (form != kUser && t->type == VM::TYPE_USERDATA) text = DB_GetString(t->value);
    if (!text) text = "";
    const int anchor = form == kNew ? OverlayElement::ANCHOR_NONE
                                    : (n > 13 ? OverlayElement::AnchorFromKey(Key(a + 13)) : OverlayElement::ANCHOR_NOHD);
    // Called with 16 arguments, addtexthd reads its anchor from argument 13 and its format values
    // from 14 and 15, while addtextnew takes 13 to 15 as format values.
    const int firstArg = form == kNew ? 13 : 14;
    std::vector<float> args;
    for (int i = firstArg; i < n; ++i)
        args.push_back(Num(a + i));
    // Colours arrive as 0 to 255 and are stored as 0 to 1, whereas alpha is passed on as given.
    auto* e = new TextElement(Num(a) * ORTHO_W, Num(a + 1) * ORTHO_H, Int(a + 2), text, Num(a + 4) * ORTHO_W,
                              Num(a + 5), int(Key(a + 6)), Cinder::Crc32::FromKey(Key(a + 7)), Num(a + 8) / 255.0f,
                              Num(a + 9) / 255.0f, Num(a + 10) / 255.0f, Num(a + 11),
                              VM::GetAsBool(a + 12) ? 1 : 0, anchor, int(args.size()), args.data());
    if (VM::VMObject* table = Overlay::AddElement(e)) {
        VM::ReturnTable(result, table);
        return;
    }
    // Only a successful AddElement hands the element over; here it still belongs to this function.
    delete e; // the layer is full
    VM::ReturnNil(result);
}

void DAddTextNew(int nargs, int result) {
    AddText(nargs, result, kNew);
}
void DAddTextHD(int nargs, int result) {
    AddText(nargs, result, kHD);
}
void DAddUserText(int nargs, int result) {
    AddText(nargs, result, kUser);
}
} // namespace

void OverlayScript_AddTextFunctions(std::vector<OverlayScriptRow>& rows) {
    rows.push_back({"addtextnew", DAddTextNew});
    rows.push_back({"addtexthd", DAddTextHD});
    rows.push_back({"addusertext", DAddUserText});
}
