// Placed instance records: where an object stands, its archetype, and a stream of typed entries (mesh,
// collision shape, light, camera, tree particles, component parameters, start cells, children,
// animation data). Records are used in place inside loaded data; RomInstance_Fix checks a record and
// turns it to host order once.
#pragma once
#include "core/components/component_struct.h"
#include "core/math_types.h"
#include "core/ptr32.h"
#include "host/os/types.h"

enum RomInstanceEntryType : u32 {
    ROMINST_MESH = 0,
    ROMINST_MESH_ALT = 1,
    ROMINST_COLLISION = 2,
    ROMINST_LIGHT = 4,
    ROMINST_CAMERA = 5,
    ROMINST_TREE = 12,
    ROMINST_COMPONENTS = 14,
    ROMINST_CELLINFO = 19,
    ROMINST_CHILDREN = 20,
    ROMINST_ANIM_FIRST = 21,
    ROMINST_ANIM_LAST = 25,
};

constexpr int kRomInstanceAnimEntries = 5;

struct RomInstance {
    u32 key;     // name key; containers made from it take it as name and persistence key
    u32 kind;    // chooses a default archetype when none is named
    u32 subkind; // key refining the kind
    u32 mission; // mission the instance belongs to; 0 = every mission
    u32 tools16[2];
    u32 archetype; // name key of its archetype; 0 = chosen by kind
    V_t position;
    Q_t rotation;
    Ptr32<void> anim[kRomInstanceAnimEntries]; // payloads of the entries of types 21 to 25, once resolved
    u32 tools76[7];
    u32 entryLength; // 32-bit words of the entry stream that follows
};
static_assert(sizeof(RomInstance) == 108, "a placed instance header is 108 bytes");

// Entry: type, length in words (these two included), payload.
struct RomInstanceEntry {
    u32 type;
    u32 length;
};

struct RomInstanceCellInfo {
    u32 cityCell;
    u32 aiCell; // 0 = none
};

struct RomInstanceChildren {
    u32 count;
    u32 keys[1]; // count child instance keys
};

// Mesh and collision-shape entries: the item's key (in data sets replaced by its address) and name.
struct RomInstanceItemRef {
    Ptr32<void> item;
    u32 name;
};

u32* SkipStreamEntry(u32* entry);
const u32* SkipStreamEntry(const u32* entry);

// The payload of the first entry of the type, or null.
void* RomInstance_FindStreamEntry(const RomInstance* inst, unsigned type);
void* RomInstance_Camera(const RomInstance* inst);
void* RomInstance_Light(const RomInstance* inst);
RomInstanceCellInfo* RomInstance_CellInfo(const RomInstance* inst);
RomInstanceChildren* RomInstance_Children(const RomInstance* inst);
// Word 1 of the first mesh (type 0) or collision (type 2) entry, or 0.
u32 RomInstance_MeshName(const RomInstance* inst);
u32 RomInstance_IcsName(const RomInstance* inst);
// The component chain, or null when there is no components entry or it has no payload.
const ComponentHeader* RomInstance_Components(const RomInstance* inst);
// Stores the payload addresses of the entries of types 21 to 25 in the header (null for missing ones).
void RomInstance_ResolveAnim(RomInstance* inst);

// Turns an entry's payload of `words` 32-bit words to host order in place; false refuses the record
// (with a report naming `what`).
typedef bool (*RomInstanceEntryFix)(void* payload, u32 words, const char* what);
// The conversion of an entry type. Built in: mesh, collision and cell information (two words or
// more), children (a count and as many keys),
// tree particles (two words, two unread words, then 16-bit values), components (the chain); every
// other type is turned as 32-bit words until its reader sets its own.
void RomInstance_SetEntryFix(unsigned type, RomInstanceEntryFix fix);

// Checks the record of `size` bytes in disc order (the header fits, the entry stream fits the
// record, every entry is at least 2 words and within the stream, the payloads are well formed)
// and turns it to host order in place. A bad record is refused with a report naming `what`; its
// bytes are then undefined.
bool RomInstance_Fix(void* record, u32 size, const char* what);

// Data-set fix-ups: an instance record is checked and turned (a refused one is zeroed), its animation
// payloads resolved, and the keys of its mesh (types 0, 1) and collision (type 2) entries replaced by
// the addresses of the meshes (type 3) and collision blocks (type 6) of its data set, null when
// absent; a collision block is checked and turned (a refused one holds no shapes).
int Dataset_FixInstance(void* element, unsigned long key, unsigned long size, void* dataset);
int Dataset_FixICS(void* element, unsigned long key, unsigned long size, void* dataset);
// Registers both with the data sets' fix-up table.
void RomInstance_RegisterDatasetFixups();
