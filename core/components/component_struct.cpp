// Filling parameter blocks from chains of parameter records, and turning chains to host order.
#include "core/components/component_struct.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/endian.h"
#include "core/ptr32.h"
#include "host/os/os.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

// memcpy reads the bits at whatever alignment the data has and without breaking the aliasing
// rules; the three helpers below do the same.
u32 Word(const void* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

float Float(const void* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

void PutWord(char* p, u32 v) {
    std::memcpy(p, &v, 4);
}
void PutFloat(char* p, float v) {
    std::memcpy(p, &v, 4);
}

// Linear search; if two rows share a key, the first one is used.
const ComponentStructDescEntry* FindRow(const ComponentStructDescEntry* rows, unsigned count, u32 key) {
    for (unsigned i = 0; i < count; ++i)
        if (rows[i].key == key) return &rows[i];
    return nullptr;
}

// Whether a list or multilist value lies inside the record's data.
bool ListFits(const ComponentStructDescEntry& row, const void* data, u32 bytes) {
    // The count word must be there before it is read. The sums are done in 64 bits: a count of
    // 0x40000000 times 4 would wrap to 0 in 32 bits and pass. A plain list of 3 keys needs 4 + 12
    // = 16 bytes.
    if (bytes < 4) return false;
    const u64 n = Word(data);
    if (row.type == CFT_MULTILIST) return row.itemSize == 0 || 4 + n * row.itemSize <= bytes;
    return 4 + 4 * n <= bytes;
}

// Writes one value into its field. It checks no sizes itself: Component_InitStruct has already
// made sure that the record is long enough for the type and that its floats are finite.
void Convert(const ComponentStructDescEntry& row, char* field, const void* data, u32 bytes) {
    switch (row.type) {
    case CFT_FLOAT:
        PutFloat(field, Float(data));
        break;
    case CFT_VECTOR:
        std::memcpy(field, data, 12);
        break;
    case CFT_STRING: {
        // Copies at most 31 characters, leaving room for the terminator, and stops at the record's
        // end when the text has no zero of its own.
        const size_t n =
            strnlen(static_cast<const char*>(data), std::min<u32>(bytes, kComponentStringSize - 1));
        std::memcpy(field, data, n);
        field[n] = 0;
        break;
    }
    case CFT_LIST:
    case CFT_MULTILIST:
        // The block points into the instance data, which outlives the component.
        PutWord(field, Ptr32_Pack(data));
        break;
    case CFT_TRANSFORM:
        std::memcpy(field, data, 28);
        break;
    case CFT_BOX:
        std::memcpy(field, data, 24);
        break;
    case CFT_FLAG: {
        // Read, change and write back, because several rows can share one word. With mask 4 and a
        // word of 3, a nonzero value gives 7, and a zero value then gives 3 again.
        u32 v = Word(field);
        v = Word(data) ? (v | row.mask) : (v & ~row.mask);
        PutWord(field, v);
        break;
    }
    case CFT_ANGLE:
        PutFloat(field, Float(data) * kDegToRad);
        break;
    case CFT_COS:
        PutFloat(field, std::cos(Float(data) * kDegToRad));
        break;
    case CFT_COS_HALF:
        // The angle is halved before the cosine is taken: 90 degrees give cos(45 degrees), about
        // 0.7071.
        PutFloat(field, std::cos(Float(data) * kDegToRad * 0.5f));
        break;
    case CFT_COLOR3:
    case CFT_COLOR4: {
        // Red is the lowest byte: 0xFF8000FF gives r = 1, g = 0, b = 128/255 = 0.502 and, for four
        // channels, a = 1. Three channels leave the alpha byte unused.
        const u32 c = Word(data);
        const int channels = row.type == CFT_COLOR4 ? 4 : 3;
        for (int k = 0; k < channels; ++k)
            PutFloat(field + 4 * k, float((c >> (8 * k)) & 0xFF) / 255.0f);
        break;
    }
    case CFT_CONVERTED:
        // A row without a converter stores 0.
        PutWord(field, row.converter ? row.converter(static_cast<const ComponentListHeader*>(data)) : 0);
        break;
    default: // 2, 4, 0 and codes above 16
        PutWord(field, Word(data));
        break;
    }
}

} // namespace

u32 ComponentField_Floats(u32 type) {
    switch (type) {
    case CFT_FLOAT:
    case CFT_ANGLE:
    case CFT_COS:
    case CFT_COS_HALF:
        return 1;
    case CFT_VECTOR:
        return 3;
    case CFT_BOX:
        return 6;
    case CFT_TRANSFORM:
        return 7;
    default:
        return 0;
    }
}

namespace {

// With a count of 0, as for words, lists and strings, this is true without reading anything.
bool AllFinite(const void* data, u32 floats) {
    for (u32 k = 0; k < floats; ++k)
        if (!std::isfinite(Float(static_cast<const char*>(data) + 4 * k))) return false;
    return true;
}

} // namespace

u32 ComponentField_RecordBytes(u32 type) {
    switch (type) {
    case CFT_VECTOR:
        return 12;
    case CFT_TRANSFORM:
        return 28;
    case CFT_BOX:
        return 24;
    case CFT_STRING:
        return 0;
    default:
        return 4;
    }
}

// Differs from the record size where Convert expands the value: a packed colour is 4 bytes in the
// record but 12 or 16 in the block.
u32 ComponentField_BlockBytes(u32 type) {
    switch (type) {
    case CFT_VECTOR:
    case CFT_COLOR3:
        return 12;
    case CFT_TRANSFORM:
        return 28;
    case CFT_BOX:
        return 24;
    case CFT_COLOR4:
        return 16;
    case CFT_STRING:
        return kComponentStringSize;
    default:
        return 4;
    }
}

// The end of each field is computed in 64 bits, so an offset of 0xFFFFFFFC plus 4 cannot wrap to 0
// and pass. A vector at offset 28 ends at 40 and fits a block of 40 bytes, but not one of 36.
bool ComponentStruct_RowsFit(const ComponentStructDescEntry* rows, int rowCount, int size) {
    if (size < 0 || rowCount < 0 || (rowCount && !rows)) return false;
    for (int i = 0; i < rowCount; ++i)
        if (u64(rows[i].offset) + ComponentField_BlockBytes(rows[i].type) > u64(size)) return false;
    return true;
}

void Component_InitStruct(void* block, const ComponentHeader* first, unsigned rowCount,
                          const ComponentStructDescEntry* rows, int name, int containerName, int) {
    // The walk ends at any record of kind 0, so `first` has to be the record after the one that
    // opens the component. Fields without a record keep what the block already holds; when a key
    // occurs twice, the later accepted record wins.
    for (const ComponentHeader* r = first; r && r->kind != 0; r = ComponentHeader_Next(r)) {
        const ComponentStructDescEntry* row = FindRow(rows, rowCount, r->key);
        if (row) {
            // A record size smaller than the header counts as no data instead of wrapping to a
            // huge number.
            const u32 bytes = r->size > sizeof(ComponentHeader) ? r->size - u32(sizeof(ComponentHeader)) : 0;
            const void* data = ComponentHeader_Data(r);
            // Converted fields are checked like lists, because the converter receives a list
            // header and relies on its count.
            const bool isList =
                row->type == CFT_LIST || row->type == CFT_MULTILIST || row->type == CFT_CONVERTED;
            if (bytes < ComponentField_RecordBytes(row->type) || (isList && !ListFits(*row, data, bytes)))
                OSReport(
                    "Component_InitStruct - Error, the value %08x of component %08x in %08x is too short "
                    "(%u bytes)\n",
                    r->key, unsigned(name), unsigned(containerName), bytes);
            else if (!AllFinite(data, ComponentField_Floats(row->type)))
                OSReport("Component_InitStruct - Error, the value %08x of component %08x in %08x is not a "
                         "finite number: refused\n",
                         r->key, unsigned(name), unsigned(containerName));
            else
                Convert(*row, static_cast<char*>(block) + row->offset, data, bytes);
        }
    }
}

// Works in place, so it must run once per chain: a second run would swap the words back on a
// little-endian host. On refusal the records before the bad one are already turned. The component
// types must be registered first, or text fields cannot be told from words.
bool ComponentHeader_FixChain(void* chain, u32 bytes, const char* what) {
    char* base = static_cast<char*>(chain);
    u32 at = 0;
    const ArchetypeMgr::Registration* reg = nullptr;
    while (true) {
        // `at` never exceeds `bytes`, since each accepted size fits in what is left, so this
        // subtraction cannot wrap.
        if (bytes - at < sizeof(ComponentHeader)) {
            OSReport("%s: the component records end without a last record (%u bytes)\n", what, bytes);
            return false;
        }
        ComponentHeader* h = reinterpret_cast<ComponentHeader*>(base + at);
        const u32 key = ReadBE32(&h->key);
        const u32 size = ReadBE16(&h->size);
        // A size of at least 8 makes the walk advance, and a multiple of 4 keeps the next header
        // aligned and the data made of whole words. A 12-byte record holds one word and moves `at`
        // on by 12.
        if (size < sizeof(ComponentHeader) || size % 4 || size > bytes - at) {
            OSReport("%s: the component record %08x at %u has a size of %u bytes (%u left)\n", what, key, at,
                     size, bytes - at);
            return false;
        }
        h->key = key;
        h->size = u16(size);
        char* data = base + at + sizeof(ComponentHeader);
        const u32 words = (size - u32(sizeof(ComponentHeader))) / 4;
        bool text = false;
        if (h->kind == 0) {
            // Reads the type id in disc order, before the words are turned below. The registration
            // found here serves the parameter records up to the next component; an opener without
            // data clears it, and the values after it are then turned as words.
            reg = words ? ArchetypeMgr::GetRegistration(int(ReadBE32(data))) : nullptr;
        } else if (reg) {
            const ComponentStructDescEntry* row = FindRow(reg->rows, unsigned(reg->rowCount), key);
            text = row && row->type == CFT_STRING;
        }
        if (!text) FixBE32Array(data, words);
        // The flag is the only successful way out; bytes behind the last record are not looked at.
        if (h->flags & kComponentHeaderLast) return true;
        at += size;
    }
}

bool CheckFinite(f32* v, float fallback, const char* type, const char* what, int containerName) {
    if (std::isfinite(*v)) return true;
    OSReport("%s: %s of %08x is not a number; %g is used\n", type, what, unsigned(containerName), double(fallback));
    *v = fallback;
    return false;
}
