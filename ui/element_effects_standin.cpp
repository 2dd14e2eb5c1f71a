// Stand-in until the effect kinds land: every kind is unknown, so an element's add...effect script
// functions report it and give nil.
#include "core/script/vm.h"
#include "ui/element_effects.h"

ElementEffects* ElementEffects_New(u32 kind, OverlayElement*, int) {
    VM::Error("*** OverlayElement - Error, effect 0x%08x is not available ***\n", unsigned(kind));
    return nullptr;
}
