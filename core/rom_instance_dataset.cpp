// The fix-ups of placed instances (type 14) and collision blocks (type 6) in loaded data sets.
#include <cstring>

#include "core/dataset.h"
#include "core/havok_data.h"
#include "core/rom_instance.h"
#include "host/os/os.h"

int Dataset_FixInstance(void* element, unsigned long, unsigned long size, void* dataset) {
    const Dataset* ds = static_cast<const Dataset*>(dataset);
    if (!RomInstance_Fix(element, u32(size), ds->name)) {
        // Nothing of a refused record is read: no key, no entries.
        std::memset(element, 0, size < sizeof(RomInstance) ? size : sizeof(RomInstance));
        return 1;
    }
    RomInstance* inst = static_cast<RomInstance*>(element);
    RomInstance_ResolveAnim(inst);
    u32* e = reinterpret_cast<u32*>(static_cast<char*>(element) + sizeof(RomInstance));
    u32* end = e + inst->entryLength;
    for (; e < end; e = SkipStreamEntry(e)) {
        const u32 type = e[0];
        if (type != ROMINST_MESH && type != ROMINST_MESH_ALT && type != ROMINST_COLLISION) continue;
        RomInstanceItemRef* ref = reinterpret_cast<RomInstanceItemRef*>(e + 2);
        const int part = type == ROMINST_COLLISION ? DATASET_COLLISION : DATASET_MESH3D;
        ref->item = Dataset_Find(ds, part, ref->item.raw());
    }
    return 1;
}

int Dataset_FixICS(void* element, unsigned long, unsigned long size, void* dataset) {
    const Dataset* ds = static_cast<const Dataset*>(dataset);
    if (!HavokData_Fix(element, u32(size), ds->name) && size >= sizeof(HavokDataHeader))
        HavokData_GetHeader(element)->shapeCount = 0; // nothing of a refused block is read
    return 1;
}

void RomInstance_RegisterDatasetFixups() {
    Dataset_RegisterFixup(DATASET_INSTANCE, Dataset_FixInstance);
    Dataset_RegisterFixup(DATASET_COLLISION, Dataset_FixICS);
}
