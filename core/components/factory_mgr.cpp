/*
 * Decides whether a placed instance becomes a container and from which archetype, then leaves the
 * making to ComponentContainerMgr. The optional callback is asked first and can veto the instance
 * by its mission key.
 */
#include "core/components/factory_mgr.h"

#include "core/components/component_container_mgr.h"
#include "core/rom_instance.h"
#include "core/stream/rom_instance_str.h"

namespace {

int (*sActive)(unsigned);

// Default archetypes of placed instances that name none (defined by the game's archetype files).
constexpr u32 kSubkindKind0 = 0x0378E7DF;
constexpr u32 kSubkindKind1 = 0xDDD33117;

} // namespace

void FactoryMgr::RegisterActiveCB(int (*active)(unsigned)) {
    sActive = active;
}

bool FactoryMgr::HasActiveCB() {
    return sActive != nullptr;
}

ComponentContainer* FactoryMgr::CreateObj(RomInstanceStr* instance, CityGridInstance* city, unsigned tag) {
    const ::RomInstance* record = instance ? instance->RomInstance() : nullptr;
    if (!record) return nullptr;
    // Without a callback, instances of every mission pass.
    if (sActive && !sActive(record->mission)) return nullptr;
    // The final 0 lets CreateContainer take the archetype from the record itself.
    if (record->archetype)
        return ComponentContainerMgr::CreateContainer(instance, city, 1, 1, nullptr, tag, 0);
    u32 archetype = 0;
    int persistOK = 1;
    switch (record->kind) {
    case 0:
        archetype = record->subkind == kSubkindKind0 ? 0x6B0B9E0C : 0x1708E488;
        break;
    case 1:
        // Only one subkind of this kind yields an object; the 0 for others ends in null below.
        archetype = record->subkind == kSubkindKind1 ? 0x20F1D8CB : 0;
        break;
    case 2:
        archetype = 0x025179A6;
        break;
    case 5:
        archetype = 0x7682B23F;
        // Containers of this kind are not persistent, whatever their archetype says.
        persistOK = 0;
        break;
    case 7:
        archetype = 0x52D853D9;
        break;
    default: // 4 and any other kind: nothing
        break;
    }
    if (!archetype) return nullptr;
    return ComponentContainerMgr::CreateContainer(instance, city, 1, persistOK, nullptr, tag, int(archetype));
}
