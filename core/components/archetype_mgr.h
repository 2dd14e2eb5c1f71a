// Archetypes: the templates of objects (their components with default parameter blocks, persistence,
// container factory and scripts), the registry of component types with their parameter blocks, and
// archetype files (".at"): XML text with "parent" inheritance, or binary images behind 0x1BADBABE.
#pragma once
#include "core/components/component_struct.h"
#include "core/ptr32.h"
#include "host/os/types.h"

struct HashTab;
struct XML;
class ComponentContainerFactory;

// One component of an archetype (12 bytes, also the file image).
struct ComponentDef {
    u32 name;
    u32 type;
    Ptr32<void> params; // the default parameter block, of the size registered for the type
};
static_assert(sizeof(ComponentDef) == 12, "a component definition is 12 bytes");

constexpr int kArchetypeMaxComponents = 16;

// The archetype record, also the 88-byte image of the binary file.
struct Archetype {
    u32 name;
    u8 deprecated;
    u8 persistent;
    u8 globalSave;
    u8 pad;
    u32 componentCount;
    Ptr32<ComponentDef> components[kArchetypeMaxComponents];
    Ptr32<ComponentContainerFactory> factory; // in the file: the factory's key
    u32 updateScript; // key of the script function run by the container's update, or 0
    u32 eventScript;  // key of the script function that hears the container's messages, or 0
};
static_assert(sizeof(Archetype) == 88, "an archetype record is 88 bytes");

inline int Archetype_IsPersistent(const Archetype* a) {
    return a->persistent;
}
inline int Archetype_IsGlobalSave(const Archetype* a) {
    return a->globalSave;
}

class ArchetypeMgr {
  public:
    struct Registration {
        s32 size; // bytes of the parameter block
        const ComponentStructDescEntry* rows;
        s32 rowCount;
    };

    static constexpr u32 kBinaryMagic = 0x1BADBABE;
    static constexpr int kBuckets = 251;
    static constexpr int kMaxBlocks = 384;
    static constexpr int kMaxRenames = 32;
    static constexpr int kListKeys = 20; // keys of a list read from XML
    static constexpr u32 kNewBlockTag = 0xFFFFFFFF;

    static void Create();
    static void Destroy();
    static bool IsCreated() { return mpMgr != nullptr; }

    // Records a component type (each factory does at its creation). Refused with a report when a row
    // lies outside the block.
    static int RegisterComponent(int type, int size, const ComponentStructDescEntry* rows, int rowCount);
    static const Registration* GetRegistration(int type);

    // The archetype under the key, else along the rename pairs; null when the chain ends without one.
    static Archetype* Find(int name);

    // Binary image and XML text. Each returns the number of archetypes stored; bad input is refused
    // with a report from the place it goes wrong (what was stored before stays).
    static int LoadFile(const char* data, int size);
    static int ParseFile(const char* data, int size);

    static int NumBlocks();
    static void* GetBlock(int n);
    static u32 GetBlockBytes(int n);
    // Whether a list (count keys) or multilist (count items of itemSize bytes) block of `bytes`
    // bytes holds what its first word announces for the field's row; reported when not.
    static bool BlockFits(const ComponentStructDescEntry& row, const void* block, u32 bytes);
    static int NumRenames();

  private:
    struct Rename {
        u32 from, to;
    };
    friend struct ArchetypeParser;
    friend struct ArchetypeLoader;

    static ArchetypeMgr* mpMgr;

    static void Store(Archetype* a);
    static int AddBlock(void* block, u32 bytes); // its number, or -1 (reported, block freed)
    static void RemoveBlock(int n);
    static Archetype* NewArchetype();
    static void FreeArchetype(Archetype* a);

    HashTab* mpTypes = nullptr;      // type key -> Registration
    HashTab* mpArchetypes = nullptr; // name key -> Archetype
    Archetype** mpRetired = nullptr; // archetypes replaced in the table: containers may still use them
    int mvNumRetired = 0;
    int mvRetiredRoom = 0;
    u32 mvNumBlocks = 0;
    void* maBlocks[kMaxBlocks] = {};
    u32 maBlockBytes[kMaxBlocks] = {};
    u32 mvNumRenames = 0;
    Rename maRenames[kMaxRenames] = {};
};
