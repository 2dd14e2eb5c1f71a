/*
 * Checks instance records loaded in big-endian order, converts them in place and looks up entries
 * in their streams. RomInstance_Fix converts the header, then walks the entries, handing each
 * payload to the function aEntryFix holds for its type, or else to FixWords. The lookups walk the
 * same stream without checking lengths against it, so a record must have passed RomInstance_Fix
 * first. RomInstance_ResolveAnim also comes after it, since the fix clears the anim slots.
 */
#include "core/rom_instance.h"

#include <cstring>

#include "core/endian.h"
#include "core/rom_instance_fix.h"
#include "host/os/os.h"

namespace {

constexpr u32 kHeaderWords = sizeof(RomInstance) / 4;
constexpr u32 kEntryTypes = 32;

bool FixWords(void* payload, u32 words, const char*) {
    FixBE32Array(payload, words);
    return true;
}

// Mesh, collision and cell information entries: two words (their readers take both).
bool FixPair(void* payload, u32 words, const char* what) {
    if (words < 2) {
        OSReport("%s: an entry of %u words where two are read\n", what, words);
        return false;
    }
    return FixWords(payload, words, what);
}

// Light entries: the light record's 22 words (its readers use it in place).
bool FixLight(void* payload, u32 words, const char* what) {
    if (words < 22) {
        OSReport("%s: a light entry of %u words where a light needs 22\n", what, words);
        return false;
    }
    return FixWords(payload, words, what);
}

bool FixChildren(void* payload, u32 words, const char* what) {
    FixBE32Array(payload, words);
    // The count can be read only after the conversion, and an empty payload has none. A count of 3
    // needs at least 4 words.
    const u32 count = words ? *static_cast<u32*>(payload) : 0;
    if (!words || count > words - 1) {
        OSReport("%s: the children entry lists %u keys in %u words\n", what, count, words - 1);
        return false;
    }
    return true;
}

bool FixTree(void* payload, u32 words, const char* what) {
    if (words < 4) {
        OSReport("%s: the tree entry of %u words has no room for its header\n", what, words);
        return false;
    }
    // Only the four header words are converted as 32-bit; the rest holds 16-bit values, which a
    // word conversion would leave in swapped pairs.
    FixBE32Array(payload, 4);
    const u32 count = *static_cast<u32*>(payload);
    // Four words a particle: 3 particles need 12 words after the header, 16 in all. The 64-bit
    // product keeps a huge count from wrapping and passing the test.
    if (u64(count) * 4 > words - 4) {
        OSReport("%s: the tree entry holds %u particles in %u words\n", what, count, words - 4);
        return false;
    }
    u8* halves = static_cast<u8*>(payload) + 16;
    for (u32 i = 0; i < (words - 4) * 2; ++i)
        FixBE16(halves + 2 * i);
    return true;
}

bool FixComponents(void* payload, u32 words, const char* what) {
    // An empty payload passes; RomInstance_Components returns null for it.
    return words == 0 || ComponentHeader_FixChain(payload, words * 4, what);
}

// Indexed by entry type. The slots not listed are null, which RomInstance_Fix takes to mean
// FixWords.
RomInstanceEntryFix aEntryFix[kEntryTypes] = {
    FixPair,       FixPair, FixPair, nullptr, FixLight, nullptr, nullptr,
    nullptr,       nullptr, nullptr, nullptr, nullptr,  FixTree, nullptr,
    FixComponents, nullptr, nullptr, nullptr, nullptr,  FixPair, FixChildren,
};

const u32* Stream(const RomInstance* inst) {
    return reinterpret_cast<const u32*>(reinterpret_cast<const char*>(inst) + sizeof(RomInstance));
}

// Steps by each entry's own length, so a length of 0 would never leave that entry.
const u32* FindEntry(const RomInstance* inst, unsigned type) {
    const u32* e = Stream(inst);
    const u32* end = e + inst->entryLength;
    for (; e < end; e = SkipStreamEntry(e))
        if (e[0] == type) return e;
    return nullptr;
}

} // namespace

u32* SkipStreamEntry(u32* entry) {
    return entry + entry[1];
}
const u32* SkipStreamEntry(const u32* entry) {
    return entry + entry[1];
}

// The payload starts after the two header words. An entry of length 2 still gives a non-null
// address, though it has no payload to read.
void* RomInstance_FindStreamEntry(const RomInstance* inst, unsigned type) {
    const u32* e = FindEntry(inst, type);
    return e ? const_cast<u32*>(e + 2) : nullptr;
}

void* RomInstance_Camera(const RomInstance* inst) {
    return RomInstance_FindStreamEntry(inst, ROMINST_CAMERA);
}
void* RomInstance_Light(const RomInstance* inst) {
    return RomInstance_FindStreamEntry(inst, ROMINST_LIGHT);
}

RomInstanceCellInfo* RomInstance_CellInfo(const RomInstance* inst) {
    return static_cast<RomInstanceCellInfo*>(RomInstance_FindStreamEntry(inst, ROMINST_CELLINFO));
}

RomInstanceChildren* RomInstance_Children(const RomInstance* inst) {
    return static_cast<RomInstanceChildren*>(RomInstance_FindStreamEntry(inst, ROMINST_CHILDREN));
}

u32 RomInstance_MeshName(const RomInstance* inst) {
    const u32* e = FindEntry(inst, ROMINST_MESH);
    // Length 4 is two header words and two payload words, so e[3] is there to read.
    return e && e[1] >= 4 ? e[3] : 0;
}

u32 RomInstance_IcsName(const RomInstance* inst) {
    const u32* e = FindEntry(inst, ROMINST_COLLISION);
    return e && e[1] >= 4 ? e[3] : 0;
}

const ComponentHeader* RomInstance_Components(const RomInstance* inst) {
    const u32* e = FindEntry(inst, ROMINST_COMPONENTS);
    if (!e || e[1] <= 2) return nullptr;
    return reinterpret_cast<const ComponentHeader*>(e + 2);
}

void RomInstance_ResolveAnim(RomInstance* inst) {
    // Type 21 goes to slot 0 and type 25 to slot 4.
    for (int i = 0; i < kRomInstanceAnimEntries; ++i)
        inst->anim[i] = RomInstance_FindStreamEntry(inst, ROMINST_ANIM_FIRST + unsigned(i));
}

// Affects records fixed afterwards; a null fix brings back the plain word conversion.
void RomInstance_SetEntryFix(unsigned type, RomInstanceEntryFix fix) {
    if (type < kEntryTypes) aEntryFix[type] = fix;
}

RomInstanceEntryFix RomInstance_EntryFix(unsigned type) {
    return type < kEntryTypes ? aEntryFix[type] : nullptr;
}

// Must run only once on a record: on a little-endian host a second pass would swap the words back.
bool RomInstance_Fix(void* record, u32 size, const char* what) {
    if (!record || size < sizeof(RomInstance)) {
        OSReport("%s: the instance record of %u bytes has no room for its header\n", what, size);
        return false;
    }
    FixBE32Array(record, kHeaderWords);
    RomInstance* inst = static_cast<RomInstance*>(record);
    // A record of 148 bytes has (148 - 108) / 4 = 10 words for entries.
    const u32 room = (size - u32(sizeof(RomInstance))) / 4;
    if (inst->entryLength > room) {
        OSReport("%s: the instance %08x has %u words of entries in %u\n", what, inst->key, inst->entryLength,
                 room);
        return false;
    }
    u32* e = reinterpret_cast<u32*>(static_cast<char*>(record) + sizeof(RomInstance));
    u32 left = inst->entryLength;
    while (left > 0) {
        if (left < 2) {
            OSReport("%s: the instance %08x ends inside an entry header\n", what, inst->key);
            return false;
        }
        FixBE32Array(e, 2);
        const u32 type = e[0];
        const u32 length = e[1];
        // A length under 2 would make length - 2 wrap, and one over left would run past the
        // stream.
        if (length < 2 || length > left) {
            OSReport("%s: the instance %08x has an entry of type %u and %u words where %u are left\n", what,
                     inst->key, type, length, left);
            return false;
        }
        RomInstanceEntryFix fix = type < kEntryTypes && aEntryFix[type] ? aEntryFix[type] : FixWords;
        if (!fix(e + 2, length - 2, what)) return false;
        e += length;
        left -= length;
    }
    for (Ptr32<void>& a : inst->anim)
        a = nullptr; // addresses are stored by the resolve
    return true;
}
