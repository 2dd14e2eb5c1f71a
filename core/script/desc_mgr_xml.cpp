// Descriptor manager: XML descriptor files and the generic filling of records by their rows.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/bitfield.h"
#include "core/crc32.h"
#include "core/dyn_array.h"
#include "core/hash_tab.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "host/os/os.h"

namespace {

// Angles are written in degrees in the XML and kept in radians in the record.
constexpr float kDegToRad = 0.01745329238474369f;
constexpr int kNameSize = 256;

char* At(void* record, int offset) {
    return static_cast<char*>(record) + offset;
}

// Copies the bytes, so that a record made of raw memory can hold floats and integers at whatever
// offsets the rows name.
void PutFloat(void* record, int offset, float v) {
    std::memcpy(At(record, offset), &v, 4);
}

void PutInt(void* record, int offset, s32 v) {
    std::memcpy(At(record, offset), &v, 4);
}

s32 GetInt(void* record, int offset) {
    s32 v;
    std::memcpy(&v, At(record, offset), 4);
    return v;
}

void PutColor(void* record, int offset, int r, int g, int b, int a) {
    const int c[4] = {r, g, b, a};
    for (int k = 0; k < 4; ++k) {
        // Clamps before scaling, so each channel ends within 0 and 1: 300 gives 1.0, -5 gives 0.0
        // and 51 gives 0.2.
        int v = c[k] < 0 ? 0 : c[k] > 255 ? 255 : c[k];
        PutFloat(record, offset + 4 * k, float(v) / 255.0f);
    }
}

// Reads the row's value from the current XML row; stores it only when the value is present.
void ReadValue(XML* xml, const DescriptorEntry& row, void* record, int at) {
    // A missing value leaves what SetDefaults wrote before, which is how defaults and file values
    // combine.
    char text[XML_VALUE_SIZE];
    float f[3];
    int i[4];
    switch (row.kind) {
    case DESC_FLOAT:
    case DESC_GROUP_F:
        if (XML_Tag1f(xml, row.name, &f[0])) PutFloat(record, at, f[0]);
        break;
    case DESC_INT:
        if (XML_Tag1i(xml, row.name, &i[0])) PutInt(record, at, i[0]);
        break;
    case DESC_ANGLE:
        if (XML_Tag1f(xml, row.name, &f[0])) PutFloat(record, at, f[0] * kDegToRad);
        break;
    case DESC_COS:
        if (XML_Tag1f(xml, row.name, &f[0])) PutFloat(record, at, std::cos(f[0] * kDegToRad));
        break;
    case DESC_COS_HALF:
        // The file gives the full angle and the record holds the cosine of its half: 60 degrees is
        // stored as cos(30), about 0.866.
        if (XML_Tag1f(xml, row.name, &f[0])) PutFloat(record, at, std::cos(f[0] * 0.5f * kDegToRad));
        break;
    case DESC_VECTOR:
        if (XML_Tag3f(xml, row.name, &f[0], &f[1], &f[2]))
            for (int k = 0; k < 3; ++k)
                PutFloat(record, at + 4 * k, f[k]);
        break;
    case DESC_BOOL:
        if (XML_Tag1b(xml, row.name, &i[0])) PutInt(record, at, i[0]);
        break;
    case DESC_KEY:
        // Only the hash of the text is kept; the text itself is gone after this call.
        if (XML_Tag1z(xml, row.name, text, true)) PutInt(record, at, s32(Cinder::Crc32(text).Value()));
        break;
    case DESC_LOD_KEYS:
        if (XML_Tag1z(xml, row.name, text, true)) {
            char lod[XML_VALUE_SIZE + 16];
            // Stores one key for each level, the plain name first. The text "tree" with a stride
            // of 3 gives the keys of "tree", "tree_lod1" and "tree_lod2".
            for (int k = 0; k < row.stride; ++k) {
                if (k == 0)
                    PutInt(record, at, s32(Cinder::Crc32(text).Value()));
                else {
                    std::snprintf(lod, sizeof lod, "%s_lod%d", text, k);
                    PutInt(record, at + 4 * k, s32(Cinder::Crc32(lod).Value()));
                }
            }
        }
        break;
    case DESC_TEXT:
        // Copies the text and its closing zero only; the rest of the field keeps the zeros that
        // WriteDefault put there.
        if (row.stride > 0 && XML_Tag1z(xml, row.name, text, false, row.stride))
            std::memcpy(At(record, at), text, std::strlen(text) + 1);
        break;
    case DESC_COLOR:
        if (XML_Tag4i(xml, row.name, &i[0], &i[1], &i[2], &i[3]))
            PutColor(record, at, i[0], i[1], i[2], i[3]);
        break;
    case DESC_ENUM:
        // Stores the index of the first name that matches, whatever its case. A text that matches
        // none leaves the default in place.
        if (XML_Tag1z(xml, row.name, text, true))
            for (int k = 0; k < row.count; ++k)
                if (row.names && row.names[k] && strcasecmp(row.names[k], text) == 0) {
                    PutInt(record, at, k);
                    break;
                }
        break;
    case DESC_BITS:
        if (XML_Tag1z(xml, row.name, text, true))
            PutInt(record, at, ParseBitField(text, const_cast<const char**>(row.names), row.count));
        break;
    case DESC_PARSED:
        if (row.parser && XML_Tag1z(xml, row.name, text, true)) PutInt(record, at, row.parser(text));
        break;
    default:
        break;
    }
}

void WriteDefault(const DescriptorEntry& row, void* record, int at) {
    switch (row.kind) {
    // An angle's default is stored as it stands, so the tables give it in radians, while the
    // defaults of the two cosine kinds below are in degrees and are converted here.
    case DESC_FLOAT:
    case DESC_ANGLE:
        PutFloat(record, at, row.fDefault);
        break;
    case DESC_COS:
        PutFloat(record, at, std::cos(row.fDefault * kDegToRad));
        break;
    case DESC_COS_HALF:
        PutFloat(record, at, std::cos(row.fDefault * 0.5f * kDegToRad));
        break;
    case DESC_VECTOR:
        for (int k = 0; k < 3; ++k)
            PutFloat(record, at + 4 * k, row.vDefault[k]);
        break;
    case DESC_TEXT:
        if (row.stride > 0) std::memset(At(record, at), 0, size_t(row.stride));
        break;
    case DESC_COLOR: {
        // The default is packed as alpha, red, green, blue from the top byte down: 0x80FF0000
        // becomes red 1.0, green 0, blue 0 and alpha 128/255, about 0.5.
        const u32 c = u32(row.iDefault);
        PutColor(record, at, int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF), int(c >> 24));
        break;
    }
    // These rows have no default; AddXML clears the record first, so keys that the file leaves out
    // stay 0.
    case DESC_LOD_KEYS:
        break;
    default: // 2, 7, 9, 13, 14, 15 and codes no table uses
        PutInt(record, at, row.iDefault);
        break;
    }
}

} // namespace

// Fills a record, or one element of a group, with the defaults of its rows. It calls itself for
// the rows of an array group, with the element's start as the new base.
void DescMgr::SetDefaults(void* record, const DescriptorEntry* rows, int count, int baseOffset) {
    for (int i = 0; i < count; ++i) {
        const DescriptorEntry& row = rows[i];
        if (row.kind == DESC_GROUP || row.kind == DESC_GROUP_F) {
            if (!row.stride) continue;
            const int end = DescMgr::GroupEnd(rows, i, count);
            // Every element gets its defaults here, not only those used later, so
            // ParseXMLDescriptor can fill an element without preparing it first.
            for (int e = 0; e < row.count; ++e)
                SetDefaults(record, rows + i + 1, end - i - 1, baseOffset + row.offset + e * row.stride);
            // No element is in use yet; ParseXMLDescriptor raises this counter with each section
            // it reads.
            if (!row.selector) PutInt(record, row.counterOffset, 0);
            // The group's rows are done; the loop's own step then moves on to the next heading.
            i = end - 1;
            continue;
        }
        WriteDefault(row, record, baseOffset + row.offset);
    }
}

// Gives the index just past the rows that belong to the heading at i. With the kinds group, float,
// int, group, the group at 0 ends at 3. A DESC_GROUP_F row does not end a group, and the last
// group ends at count.
int DescMgr::GroupEnd(const DescriptorEntry* rows, int i, int count) {
    int end = i + 1;
    while (end < count && rows[end].kind != DESC_GROUP)
        ++end;
    return end;
}

// Tells how many floats a field holds, and so what RefuseRows has to test. Kinds kept as integers,
// keys or text give 0, since their bits are not to be read as a float.
int DescMgr::FloatWords(s32 kind) {
    switch (kind) {
    case DESC_FLOAT:
    case DESC_ANGLE:
    case DESC_COS:
    case DESC_COS_HALF:
        return 1;
    case DESC_VECTOR:
        return 3;
    case DESC_COLOR:
        return 4;
    default:
        return 0;
    }
}

namespace {

// The range a value of the row may take, when its rows give one (editing ranges that leave out the
// row's own default take it in).
bool RowRange(const DescriptorEntry& row, float* lo, float* hi) {
    // A minimum that is not below the maximum means that the row has no range. The default widens
    // the range: 1 to 10 with a default of 0 becomes 0 to 10, so a value that was never set is not
    // refused.
    if ((row.kind != DESC_FLOAT && row.kind != DESC_ANGLE) || !(row.minimum < row.maximum)) return false;
    *lo = std::fmin(row.minimum, row.fDefault);
    *hi = std::fmax(row.maximum, row.fDefault);
    return true;
}

// Walks the rows as SetDefaults does and puts the default back where a value cannot be used.
// Returns the number of fields replaced, with those of all group elements added up.
int RefuseRows(void* record, const DescriptorEntry* rows, int count, int baseOffset, const char* typeName,
               const char* label, bool ranged) {
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        const DescriptorEntry& row = rows[i];
        if (row.kind == DESC_GROUP || row.kind == DESC_GROUP_F) {
            if (!row.stride) continue;
            const int end = DescMgr::GroupEnd(rows, i, count);
            for (int e = 0; e < row.count; ++e)
                refused += RefuseRows(record, rows + i + 1, end - i - 1,
                                      baseOffset + row.offset + e * row.stride, typeName, label, ranged);
            i = end - 1;
            continue;
        }
        const int at = baseOffset + row.offset;
        for (int k = 0; k < DescMgr::FloatWords(row.kind); ++k) {
            float v;
            std::memcpy(&v, At(record, at + 4 * k), 4);
            if (std::isfinite(v)) continue;
            OSReport("DescMgr - Error, the \"%s\" %s: \"%s\" is not a finite number; its default is taken\n",
                     typeName, label, row.name ? row.name : "");
            // The whole field is replaced, not just the bad word, and the loop is left: a vector
            // with two bad parts is reported and counted once.
            WriteDefault(row, record, at);
            ++refused;
            break;
        }
        float v, lo, hi;
        std::memcpy(&v, At(record, at), 4);
        // RowRange is true only for kinds of one float, so the word read above counts for those
        // alone. A default written just before lies within the widened range and is not refused a
        // second time.
        if (ranged && std::isfinite(v) && RowRange(row, &lo, &hi) && (v < lo || v > hi)) {
            OSReport("DescMgr - Error, the \"%s\" %s: \"%s\" is %g, outside %g .. %g; its default is taken\n",
                     typeName, label, row.name ? row.name : "", double(v), double(lo), double(hi));
            WriteDefault(row, record, at);
            ++refused;
        }
    }
    return refused;
}
} // namespace

// Both loaders call this once a record is filled and before they insert it, so lookups do not meet
// a value that is not finite. The range test is added only for types marked as ranged.
int DescMgr::RefuseNonFinite(void* record, const DescType* type, const char* label) {
    if (!record || !type || !type->entries) return 0;
    return RefuseRows(record, type->entries, type->entryCount, 0, type->name ? type->name : "", label,
                      type->ranged);
}

// Sets all defaults first, then reads the descriptor's sections up to the closing keyword or the
// end of the text. Each section names a group, and the values of its current XML row go into that
// group's fields.
void DescMgr::ParseXMLDescriptor(XML* xml, void* record, DescType* type, const char*) {
    const DescriptorEntry* rows = type->entries;
    const int count = type->entryCount;
    SetDefaults(record, rows, count, 0);
    if (!type->subKeywords) return;
    while (!xml->atEnd) {
        XML_GetRow(xml, type->subKeywords);
        if (xml->id == kKeywordClose) break;
        // The k-th group heading of the table.
        int g = -1;
        // The keyword's id counts group headings and not rows: id 1 is the second DESC_GROUP row,
        // wherever it stands in the table. The order of the sub-keywords therefore has to follow
        // the order of the headings.
        if (xml->id < u32(type->subKeywordCount))
            for (int i = 0, k = 0; i < count; ++i)
                if (rows[i].kind == DESC_GROUP && k++ == int(xml->id)) {
                    g = i;
                    break;
                }
        if (g < 0) {
            XML_SkipSection(xml);
            continue;
        }
        const DescriptorEntry& group = rows[g];
        int base = 0;
        if (group.selector) {
            char value[XML_VALUE_SIZE];
            XML_Tag1z(xml, group.selector, value, true);
            int index = -1;
            for (int k = 0; k < group.count; ++k)
                if (group.names && group.names[k] && std::strcmp(group.names[k], value) == 0) {
                    index = k;
                    break;
                }
            if (index < 0) continue;
            // The matching name's index picks the element: offset 32, stride 8 and index 2 give
            // byte 48. The order of the names is thus part of the record's layout.
            base = group.offset + index * group.stride;
        } else if (group.stride) {
            // The counter is both the next free element and the number used. With an array of 4,
            // the fourth section goes into element 3 and raises the counter to 4; a fifth one is
            // dropped.
            const s32 n = GetInt(record, group.counterOffset);
            if (n < 0 || n >= group.count) continue;
            PutInt(record, group.counterOffset, n + 1);
            base = group.offset + n * group.stride;
        }
        const int end = DescMgr::GroupEnd(rows, g, count);
        // For a group with neither selector nor stride the base is 0, and its rows' offsets run
        // from the start of the record.
        for (int i = g + 1; i < end; ++i)
            ReadValue(xml, rows[i], record, base + rows[i].offset);
    }
}

// Reads each descriptor of the text into a new record and returns how many were inserted. The heap
// is set for the manager's own allocations and put back to null while a descriptor is parsed.
int DescMgr::AddXML(const char* text, int size, int fileId) {
    DescMgr* mgr = mpMgr;
    if (!mgr || !text || size <= 0) return 0;
    static XML xml; // 16 KB of row buffers; main thread only
    XML_Init(&xml, 1.0f, text, size);
    int added = 0;
    Mem_SetHeap(mgr->mpHeap);
    while (!xml.atEnd) {
        XML_GetRow(&xml, mgr->maKeywords);
        const u32 id = xml.id;
        if (id == kKeywordDescriptors || id == kKeywordDescriptorsEnd) continue;
        // Ids below the number of types are indices into the type list, so the keywords have to
        // stand in the order in which the types were added.
        if (id >= u32(DynArray_NumElements(mgr->mpTypes))) {
            XML_SkipSection(&xml);
            continue;
        }
        DescType* type = static_cast<DescType*>(DynArray_Element(mgr->mpTypes, int(id)));
        // Noted before more rows are read, as these change the reader's state. A descriptor closed
        // in its own row has no sections, and parsing it would take the rows of the next one.
        const bool selfClosed = xml.opened <= xml.closed;
        void* record = _Mem_AllocAlign(u32(type->recordSize), ALIGN_16);
        if (!record) {
            OSReport("DescMgr::AddXML - Error, no room for a \"%s\" of %d bytes: it is dropped\n", type->name,
                     type->recordSize);
            XML_SkipSection(&xml);
            continue;
        }
        // Gives a known value to bytes that no row describes, and to records filled by a type's
        // own reader.
        std::memset(record, 0, size_t(type->recordSize));
        u32 key = 0;
        char name[kNameSize] = "";
        Mem_SetHeap(nullptr);
        if (type->xml) {
            key = u32(type->xml(&xml, record));
        } else if (type->entryCount) {
            XML_Tag1z(&xml, "name", name, true);
            key = Cinder::Crc32(name).Value();
            if (selfClosed)
                SetDefaults(record, type->entries, type->entryCount, 0); // no rows of its own
            else
                ParseXMLDescriptor(&xml, record, type, name);
        }
        if (type->entryCount) {
            char label[kNameSize + 16];
            // A type with its own reader leaves the name empty, so its reports show the key
            // instead.
            if (name[0])
                std::snprintf(label, sizeof label, "\"%s\"", name);
            else
                std::snprintf(label, sizeof label, "%08x", key);
            RefuseNonFinite(record, type, label);
        }
        Mem_SetHeap(mgr->mpHeap);

        DescEntry* old = static_cast<DescEntry*>(HashTab_Find(mgr->mpDescs, key));
        // Unlike LoadFile, which keeps the first record under a key whatever its type, this keeps
        // it only against one of the same type.
        if (old && old->typeId == type->typeId) {
            Mem_Free(record); // the first one loaded stays
            continue;
        }
        // One of another type is displaced: no lookup finds it any more, but it is kept until its file
        // goes, as what holds it may still read it.
        if (old) {
            // The old entry leaves the table before the new one goes in under the same key. If it
            // cannot be kept in the displaced list it is put back, so that it is not lost to both.
            HashTab_Remove(mgr->mpDescs, key);
            if (!DynArray_Add(mgr->mpDisplaced, &old)) {
                OSReport(
                    "DescMgr::AddXML - Error, no room to keep the displaced %08x: the new one is dropped\n",
                    key);
                HashTab_Insert(mgr->mpDescs, key, old);
                Mem_Free(record);
                continue;
            }
        }
        if (Insert(key, type->typeId, u32(fileId), nullptr, record))
            ++added;
        else
            Mem_Free(record);
    }
    Mem_SetHeap(nullptr);
    // Once the manager has been fixed up, records that arrive later need another pass.
    if (added && mgr->mbFixedUp) Fixup();
    return added;
}
