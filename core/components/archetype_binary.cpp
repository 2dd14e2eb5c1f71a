// Archetype files in binary: archetype and component images in the console's layout and byte order,
// parameter blocks turned to host order by the rows of their types, and shared list blocks.
#include <cmath>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container_mgr.h"
#include "core/endian.h"
#include "core/heap.h"
#include "host/os/os.h"

namespace {

// Reads a binary archetype image front to back and turns it into archetypes held by the manager.
// LoadFile checks the magic word and starts an ArchetypeLoader, whose Run reads groups, Entry one
// archetype and Component one component with the list data behind it. They share one read
// position, so each must consume exactly its own bytes before the next begins. Values are tested
// only once they are in host order. The first failure ends the load, and archetypes stored by then
// stay.
constexpr u32 kArchetypeImageSize = sizeof(Archetype);
constexpr u32 kDefImageSize = sizeof(ComponentDef);

bool IsListField(u32 type) {
    return type == CFT_LIST || type == CFT_MULTILIST;
}

// Turns the words of a parameter block image into host order by the rows: every word a row declares
// is read from the image and written to the block; texts and list fields are left alone.
void SwapBlock(char* block, const char* image, const ArchetypeMgr::Registration* reg) {
    // Reading from the image and not from the block means that a word covered by two rows still
    // ends up in host order; swapped in place, it would be turned back by the second row.
    for (int i = 0; i < reg->rowCount; ++i) {
        const ComponentStructDescEntry& row = reg->rows[i];
        if (row.type == CFT_STRING || IsListField(row.type)) continue;
        const u32 words = ComponentField_BlockBytes(row.type) / 4;
        for (u32 w = 0; w < words; ++w) {
            const u32 v = ReadBE32(image + row.offset + 4 * w);
            std::memcpy(block + row.offset + 4 * w, &v, 4);
        }
    }
}

// The floats a field holds in a parameter block: a colour is packed in records but floats here.
u32 BlockFloats(u32 type) {
    if (type == CFT_COLOR3) return 3;
    if (type == CFT_COLOR4) return 4;
    return ComponentField_Floats(type);
}

// A float field that is not a finite number is refused with a report: the field is cleared (a
// transform to no offset and no turn).
void RefuseNonFinite(char* block, const ArchetypeMgr::Registration* reg, u32 archetype, u32 component) {
    for (int i = 0; i < reg->rowCount; ++i) {
        const ComponentStructDescEntry& row = reg->rows[i];
        const u32 floats = BlockFloats(row.type);
        char* field = block + row.offset;
        bool finite = true;
        // One bad float clears the whole field: a colour of 1, NaN, 0.5 becomes 0, 0, 0. A field
        // without floats skips the loop and counts as finite.
        for (u32 k = 0; k < floats && finite; ++k) {
            float f;
            std::memcpy(&f, field + 4 * k, 4);
            finite = std::isfinite(f);
        }
        if (finite) continue;
        OSReport("ArchetypeMgr::LoadFile - Error, archetype %08x: the field %08x of component %08x is not a "
                 "finite number; it is cleared\n",
                 archetype, row.key, component);
        std::memset(field, 0, 4 * floats);
        if (row.type == CFT_TRANSFORM) {
            // The seventh float, at byte 24, goes back to 1, because all zeros would not stand for
            // no turn.
            const float one = 1.0f;
            std::memcpy(field + 24, &one, 4);
        }
    }
}

} // namespace

// A cursor over the data of one load, which is not copied and must outlive the run. Reads ask Need
// first, which keeps pos at or below size; Word itself checks nothing.
struct ArchetypeLoader {
    const char* data;
    u32 size;
    u32 pos = 4;
    Archetype* arch = nullptr;
    int stored = 0;

    bool Need(u32 n, const char* what) {
        // The subtraction cannot wrap while pos is at most size, whereas pos + n could wrap for a
        // huge n and pass.
        if (size - pos >= n) return true;
        OSReport("ArchetypeMgr::LoadFile - Error, %s at %u runs past the end of the data (%u bytes)\n", what,
                 pos, size);
        return false;
    }
    u32 Word() {
        const u32 v = ReadBE32(data + pos);
        pos += 4;
        return v;
    }

    // A list or multilist field: a shared block already loaded, or a new one that follows.
    bool ListField(const ComponentStructDescEntry& row, char* field) {
        if (!Need(4, "a list tag")) return false;
        const u32 tag = Word();
        if (tag != ArchetypeMgr::kNewBlockTag) {
            // Tags index the manager's table, so blocks from earlier loads count too. A tag with
            // its top bit set turns negative as an int, and GetBlock gives null for it.
            void* block = ArchetypeMgr::GetBlock(int(tag));
            if (!block) {
                OSReport(
                    "ArchetypeMgr::LoadFile - Error, the list tag %u names no loaded block (%d loaded)\n",
                    tag, ArchetypeMgr::NumBlocks());
                return false;
            }
            if (!ArchetypeMgr::BlockFits(row, block, ArchetypeMgr::GetBlockBytes(int(tag)))) return false;
            const u32 v = Ptr32_Pack(block);
            std::memcpy(field, &v, 4);
            return true;
        }
        if (!Need(8, "a list block header")) return false;
        const u64 a = Word();
        const u64 b = Word();
        // The product is taken in 64 bits, so two large words cannot wrap to a small size. The
        // extra 4 bytes are the count word that starts the block: 3 x 8 gives 28 bytes.
        const u64 bytes = a * b + 4;
        if (bytes > size - pos || (bytes & 3)) {
            OSReport("ArchetypeMgr::LoadFile - Error, a list block of %llu x %llu bytes at %u does not fit "
                     "the data "
                     "(%u bytes)\n",
                     (unsigned long long)a, (unsigned long long)b, pos, size);
            return false;
        }
        char* block = static_cast<char*>(_Mem_AllocAlign(u32(bytes), ALIGN_16));
        if (!block) return false;
        std::memcpy(block, data + pos, bytes);
        FixBE32Array(block, bytes / 4);
        pos += u32(bytes);
        if (!ArchetypeMgr::BlockFits(row, block, u32(bytes))) {
            Mem_Free(block);
            return false;
        }
        // AddBlock frees the block itself when the table is full, so freeing it here would be a
        // second free.
        if (ArchetypeMgr::AddBlock(block, u32(bytes)) < 0) return false;
        const u32 v = Ptr32_Pack(block);
        std::memcpy(field, &v, 4);
        return true;
    }

    bool Component(u32 index) {
        if (!Need(kDefImageSize + 4, "a component")) return false;
        const u32 name = Word();
        const u32 type = Word();
        Word(); // the block pointer: set below
        const u32 blockSize = Word();
        const ArchetypeMgr::Registration* reg = ArchetypeMgr::GetRegistration(int(type));
        if (!reg) {
            OSReport("ArchetypeMgr::LoadFile - Error, archetype %08x: the component %08x has the "
                     "unregistered type "
                     "%08x\n",
                     arch->name, name, type);
            return false;
        }
        // The rows were checked against the registered size when the type was registered, so only
        // a block of that size keeps SwapBlock inside its bounds.
        if (blockSize != u32(reg->size)) {
            OSReport(
                "ArchetypeMgr::LoadFile - Error, archetype %08x: the component %08x has a block of %u bytes "
                "instead of %d\n",
                arch->name, name, blockSize, reg->size);
            return false;
        }
        if (!Need(blockSize, "a parameter block")) return false;
        ComponentDef* d = static_cast<ComponentDef*>(_Mem_AllocAlign(sizeof(ComponentDef), ALIGN_8));
        char* block = static_cast<char*>(_Mem_AllocAlign(blockSize ? blockSize : 1, ALIGN_16));
        if (!d || !block) {
            Mem_Free(d);
            Mem_Free(block);
            return false;
        }
        const char* image = data + pos;
        // The full copy comes first because SwapBlock skips texts, list fields and bytes that no
        // row declares.
        std::memcpy(block, image, blockSize);
        SwapBlock(block, image, reg);
        RefuseNonFinite(block, reg, arch->name, name);
        pos += blockSize;
        d->name = name;
        d->type = type;
        d->params = block;
        arch->components[index] = d;
        arch->componentCount = index + 1; // what is held so far is freed with the archetype
        // List data follows the parameter block in row order, one tag for each list field, so the
        // rows must be walked in that order. On failure Entry frees the component, while blocks
        // already added stay with the manager.
        for (int i = 0; i < reg->rowCount; ++i)
            if (IsListField(reg->rows[i].type) && !ListField(reg->rows[i], block + reg->rows[i].offset))
                return false;
        return true;
    }

    bool Entry() {
        if (!Need(kArchetypeImageSize, "an archetype")) return false;
        // Fields are picked by their place in the 88-byte record: the count at 8, the factory key
        // at 76, the scripts at 80 and 84. The sixteen pointer words from 12 to 75 are not read.
        const char* image = data + pos;
        const u32 count = ReadBE32(image + 8);
        if (count > u32(kArchetypeMaxComponents)) {
            OSReport("ArchetypeMgr::LoadFile - Error, the archetype %08x has %u components (at most %d)\n",
                     ReadBE32(image), count, kArchetypeMaxComponents);
            return false;
        }
        arch = ArchetypeMgr::NewArchetype();
        if (!arch) return false;
        arch->name = ReadBE32(image);
        arch->deprecated = u8(image[4]);
        arch->persistent = u8(image[5]);
        arch->globalSave = u8(image[6]);
        const u32 factory = ReadBE32(image + 76);
        arch->factory = factory ? ComponentContainerMgr::FindFactory(int(factory)) : nullptr;
        arch->updateScript = ReadBE32(image + 80);
        arch->eventScript = ReadBE32(image + 84);
        pos += kArchetypeImageSize;
        for (u32 c = 0; c < count; ++c) {
            if (!Component(c)) {
                ArchetypeMgr::FreeArchetype(arch);
                arch = nullptr;
                return false;
            }
        }
        ArchetypeMgr::Store(arch);
        // Store has taken ownership and may already have freed the archetype, so the pointer is
        // dropped.
        arch = nullptr;
        ++stored;
        return true;
    }

    void Run() {
        // The data is a row of groups, each a count and that many archetypes. A count of 0 is an
        // empty group of 4 bytes; one to three leftover bytes are reported by Need.
        while (pos < size) {
            if (!Need(4, "an archetype count")) return;
            const u32 n = Word();
            for (u32 i = 0; i < n; ++i)
                if (!Entry()) return;
        }
    }
};

int ArchetypeMgr::LoadFile(const char* data, int size) {
    if (!mpMgr || !data) return 0;
    // The size test comes before the magic is read, and keeps a negative size from becoming a huge
    // u32 below.
    if (size < 4 || ReadBE32(data) != kBinaryMagic) {
        OSReport("ArchetypeMgr::LoadFile - Error, the data is no binary archetype file\n");
        return 0;
    }
    ArchetypeLoader loader{data, u32(size)};
    loader.Run();
    return loader.stored;
}
