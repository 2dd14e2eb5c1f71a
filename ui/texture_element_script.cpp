// The overlay's script functions that create texture elements: "addtexture" (into its layer at
// once) and "addtexturestr" (waiting for its texture in the overlay's list of streamed elements).
// Arguments: texture key, x, y, height, width (fractions of the screen), layer, alpha, visible flag
// and, with all nine, an anchor key.
#include <vector>

#include "core/boot_wii.h"
#include "core/script/vm.h"
#include "ui/element_args.h"
#include "ui/overlay.h"
#include "ui/overlay_script.h"
#include "ui/texture_element.h"

using namespace ElementArgs;

namespace {
// The anchor mode, read only when all nine arguments are given; -1 on a wide screen means none is
// made.
bool Anchor(int nargs, int a, int* anchor) {
    *anchor = nargs - a >= 9 ? OverlayElement::AnchorFromKey(Word(a + 8)) : OverlayElement::ANCHOR_NONE;
    return !(OverlayElement::IsWide() && *anchor == OverlayElement::ANCHOR_NOHD);
}

void DAddTexture(int nargs, int result) {
    const int a = First(nargs);
    int anchor = 0;
    if (!Overlay::mpOverlay || nargs - a < 8 || !Anchor(nargs, a, &anchor)) {
        VM::ReturnNil(result);
        return;
    }
    Cinder::Crc32 key = Cinder::Crc32::FromKey(Word(a));
    auto* e = new TextureElement(&key, Num(a + 1) * ORTHO_W, Num(a + 2) * ORTHO_H, Num(a + 3) * ORTHO_H,
                                 Num(a + 4) * ORTHO_W, Int(a + 5), Num(a + 6), int(Word(a + 7)), anchor);
    if (VM::VMObject* table = Overlay::AddElement(e)) {
        VM::ReturnTable(result, table);
        return;
    }
    delete e; // the layer is full
    VM::ReturnNil(result);
}

void DAddTextureStr(int nargs, int result) {
    const int a = First(nargs);
    int anchor = 0;
    if (!Overlay::mpOverlay || nargs - a < 8 || !Anchor(nargs, a, &anchor)) {
        VM::ReturnNil(result);
        return;
    }
    Cinder::Crc32 key = Cinder::Crc32::FromKey(Word(a));
    auto* e = new TextureStrElement(&key, Num(a + 1) * ORTHO_W, Num(a + 2) * ORTHO_H, Num(a + 3) * ORTHO_H,
                                    Num(a + 4) * ORTHO_W, Int(a + 5), Num(a + 6), int(Word(a + 7)),
                                    Overlay::UnloadedStreamCB, anchor);
    // it waits for its texture; the waiting list has room for so many
    if (!Overlay::AddStreamedElement(e)) {
        VM::Error("*** Overlay::DAddTextureStr - Error, %d elements wait for their textures already ***\n",
                  Overlay::kStreamedMax);
        delete e;
        VM::ReturnNil(result);
        return;
    }
    VM::ReturnTable(result, e->GetKestrelTable());
}
} // namespace

void OverlayScript_AddTextureFunctions(std::vector<OverlayScriptRow>& rows) {
    rows.push_back({"addtexture", DAddTexture});
    rows.push_back({"addtexturestr", DAddTextureStr});
}
