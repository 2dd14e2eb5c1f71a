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
// The arguments both functions take.
struct TextureArgs {
    Cinder::Crc32 key;
    float x, y, height, width;
    int layer;
    float alpha;
    int visible;
    int anchor;
};

// Reads the arguments; false (nothing is made) without an overlay, with too few arguments, or for
// an element of the four-by-three screen on a wide one. The anchor is read only when all nine are
// given.
bool ReadArgs(int nargs, TextureArgs* t) {
    const int a = First(nargs);
    if (!Overlay::mpOverlay || nargs - a < 8) return false;
    t->anchor = nargs - a >= 9 ? OverlayElement::AnchorFromKey(Word(a + 8)) : OverlayElement::ANCHOR_NONE;
    if (OverlayElement::IsWide() && t->anchor == OverlayElement::ANCHOR_NOHD) return false;
    t->key = Cinder::Crc32::FromKey(Word(a));
    t->x = Num(a + 1) * ORTHO_W, t->y = Num(a + 2) * ORTHO_H;
    t->height = Num(a + 3) * ORTHO_H, t->width = Num(a + 4) * ORTHO_W;
    t->layer = Int(a + 5), t->alpha = Num(a + 6), t->visible = int(Word(a + 7));
    return true;
}

void DAddTexture(int nargs, int result) {
    TextureArgs t;
    if (!ReadArgs(nargs, &t)) {
        VM::ReturnNil(result);
        return;
    }
    auto* e = new TextureElement(&t.key, t.x, t.y, t.height, t.width, t.layer, t.alpha, t.visible, t.anchor);
    if (VM::VMObject* table = Overlay::AddElement(e)) {
        VM::ReturnTable(result, table);
        return;
    }
    delete e; // the layer is full
    VM::ReturnNil(result);
}

void DAddTextureStr(int nargs, int result) {
    TextureArgs t;
    if (!ReadArgs(nargs, &t)) {
        VM::ReturnNil(result);
        return;
    }
    auto* e = new TextureStrElement(&t.key, t.x, t.y, t.height, t.width, t.layer, t.alpha, t.visible,
                                    Overlay::UnloadedStreamCB, t.anchor);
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
