// Descriptor manager: fixed-layout records of registered types, each found by the name keys of its
// type and its name. Records come from descriptor files (".ddf"), either XML text filled through the
// type's table of DescriptorEntry rows, or a binary image of records in the console's layout and byte
// order, turned to host order by the type's byte-order hook. Every record lives in the manager's heap.
#pragma once
#include <cstddef>

#include "core/script/xml.h"
#include "host/os/types.h"

struct Heap;
struct DynArray;
struct HashTab;
class MemPool;

// Kinds of DescriptorEntry rows.
enum DescKind : s32 {
    DESC_GROUP = 0,     // group heading: the rows up to the next group are its members
    DESC_FLOAT = 1,     // float
    DESC_INT = 2,       // 32-bit integer
    DESC_ANGLE = 3,     // float: degrees in XML, radians stored
    DESC_COS = 4,       // float: degrees in XML, their cosine stored
    DESC_COS_HALF = 5,  // float: degrees in XML, the cosine of their half stored
    DESC_VECTOR = 6,    // three floats
    DESC_BOOL = 7,      // 32-bit boolean
    DESC_GROUP_F = 8,   // group heading for defaults; read as a float
    DESC_KEY = 9,       // name key of a lower-cased text
    DESC_LOD_KEYS = 10, // n name keys: text, text_lod1 .. text_lod(n-1)
    DESC_TEXT = 11,     // text field of `stride` bytes
    DESC_COLOR = 12,    // four floats R, G, B, A from four integers 0..255
    DESC_ENUM = 13,     // index of a name in `names`
    DESC_BITS = 14,     // bit mask of names in `names`
    DESC_PARSED = 15,   // 32-bit value made by `parser`
};

// One field of a descriptor type (21 words on the console, in this order).
struct DescriptorEntry {
    s32 kind;
    s32 offset;           // in the record; in a group element, from the element's start
    const char* name;     // attribute name; for a group its element name
    const char* selector; // groups: attribute whose value (one of `names`) picks the element
    const char* const* names;
    s32 count;         // names (kinds 13, 14, selectors) or group elements
    s32 counterOffset; // groups filled in order: record offset of the s32 count of elements read
    s32 stride;        // groups: bytes per element (0: a heading); kind 11: field bytes; kind 10: keys
    int (*parser)(const char* text);
    void (*writer)(int value, char* out, int outSize); // reverse of parser, for tools
    f32 fDefault;                                      // kinds 1, 3, 4, 5 (4 and 5 in degrees)
    s32 iDefault;                                      // kinds 2, 7, 9, 13, 14, 15; kind 12 as 0xAARRGGBB
    f32 vDefault[3];                                   // kind 6
    f32 minimum, maximum, step;                        // for editing tools
    s32 reserved[3];
};

// Row builders for the tables of the descriptor types.
namespace Desc {
constexpr DescriptorEntry Group(const char* name, s32 offset = 0) {
    return {DESC_GROUP, offset, name, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, {}, 0, 0, 0, {}};
}
// count elements of stride bytes filled in order; the count read goes to counterOffset.
constexpr DescriptorEntry Array(const char* name, s32 offset, s32 count, s32 stride, s32 counterOffset) {
    return {DESC_GROUP, offset, name, nullptr, nullptr, count, counterOffset, stride, nullptr, nullptr, 0,
            0,          {},     0,    0,       0,       {}};
}
// Elements chosen by the value of the attribute `selector`, one of `names`.
constexpr DescriptorEntry Selected(const char* name, s32 offset, s32 stride, const char* selector,
                                   const char* const* names, s32 count) {
    return {DESC_GROUP, offset, name, selector, names, count, 0, stride, nullptr,
            nullptr,    0,      0,    {},       0,     0,     0, {}};
}
constexpr DescriptorEntry Float(s32 kind, const char* name, s32 offset, f32 def, f32 mn = 0, f32 mx = 0,
                                f32 step = 0) {
    return {kind, offset, name, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, def, 0, {}, mn, mx, step, {}};
}
// A row with its editing range.
constexpr DescriptorEntry Ranged(DescriptorEntry e, f32 lo, f32 hi, f32 step = 1) {
    e.minimum = lo;
    e.maximum = hi;
    e.step = step;
    return e;
}
constexpr DescriptorEntry Int(s32 kind, const char* name, s32 offset, s32 def) {
    return {kind, offset, name, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, def, {}, 0, 0, 0, {}};
}
constexpr DescriptorEntry Color(const char* name, s32 offset, u32 argb) {
    return Int(DESC_COLOR, name, offset, static_cast<s32>(argb));
}
constexpr DescriptorEntry Vector(const char* name, s32 offset, f32 x, f32 y, f32 z) {
    return {DESC_VECTOR, offset, name, nullptr,   nullptr, 0, 0, 0, nullptr,
            nullptr,     0,      0,    {x, y, z}, 0,       0, 0, {}};
}
constexpr DescriptorEntry Text(const char* name, s32 offset, s32 bytes) {
    return {DESC_TEXT, offset, name, nullptr, nullptr, 0, 0, bytes, nullptr, nullptr, 0, 0, {}, 0, 0, 0, {}};
}
constexpr DescriptorEntry LodKeys(const char* name, s32 offset, s32 keys) {
    return {DESC_LOD_KEYS, offset, name, nullptr, nullptr, 0, 0, keys, nullptr,
            nullptr,       0,      0,    {},      0,       0, 0, {}};
}
// Kinds 13 and 14.
constexpr DescriptorEntry Names(s32 kind, const char* name, s32 offset, const char* const* names, s32 count,
                                s32 def) {
    return {kind, offset, name, nullptr, names, count, 0, 0, nullptr, nullptr, 0, def, {}, 0, 0, 0, {}};
}
constexpr DescriptorEntry Parsed(const char* name, s32 offset, int (*parser)(const char*), s32 def,
                                 void (*writer)(int, char*, int) = nullptr) {
    return {DESC_PARSED, offset, name, nullptr, nullptr, 0, 0, 0, parser, writer, 0, def, {}, 0, 0, 0, {}};
}
} // namespace Desc

class DescMgr {
  public:
    typedef int (*XmlFn)(XML* xml, void* record);
    typedef void (*RecordFn)(void* record);

    static constexpr u32 kBinaryMagic = 0x1BADBABE;
    static constexpr int kMaxTypes = 64;
    static constexpr int kMaxDescriptors = 1000;
    static constexpr int kBuckets = 64;
    static constexpr u32 kKeywordDescriptors = 64;
    static constexpr u32 kKeywordDescriptorsEnd = 65;
    static constexpr u32 kKeywordClose = 999; // a type's closing tag among its sub-keywords
    static constexpr u32 kRecordHeaderSize = 24;
    static constexpr int kAnyType = -1; // FindID: any type (so is -2)

    struct DescType {
        u32 typeId; // name key of the type's name
        s32 recordSize;
        const char* name; // XML element name
        XmlFn xml;
        RecordFn fixup;
        s32 entryCount;
        const DescriptorEntry* entries;
        s32 subKeywordCount;
        XMLKeyword* subKeywords; // one row per group, the closing tag, the end
        RecordFn byteSwap;       // disc order to host order (an involution)
        bool ranged;             // floats outside their rows' ranges are refused too (CheckRanges)
    };

    // One loaded descriptor.
    struct DescEntry {
        u32 nameKey;
        u32 typeId;
        u32 fileId; // name key of the file it came from
        u8 flags[2];
        u8 fixed; // its type's fix-up has run on it
        void* record;
    };

    // One that keeps records past the frame: told before a flush frees records, while they can still
    // be read and IsGoing names them, so it lets go of them or keeps a copy of what it needs. While told
    // it loads and flushes no descriptors and makes or destroys no holders. Made, it is told; destroyed,
    // no longer.
    class Holder {
      public:
        Holder();
        virtual ~Holder();
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        virtual void DescsGoing() = 0;

      private:
        friend class DescMgr;
        Holder* mpPrev = nullptr;
        Holder* mpNext = nullptr;
    };
    // While holders are told: the record goes with the flush.
    static bool IsGoing(const void* record);

    static DescMgr* mpMgr;

    static void Create(unsigned heapSize);
    static void Destroy();

    // Returns 0 (reported) when 64 types are registered already or the type is registered.
    static int RegisterType(int typeId, const char* name, XmlFn xml, RecordFn fixup, int recordSize,
                            const DescriptorEntry* entries, int entryCount, RecordFn byteSwap);

    // Adds the records of a binary file; returns how many were added. Records that run past the
    // data, of an unregistered type or of another size than the type's are refused with a report.
    static int LoadFile(const char* image, int size, int fileId);
    // Adds the descriptors of an XML file; returns how many were added.
    static int AddXML(const char* text, int size, int fileId);

    static void ParseXMLDescriptor(XML* xml, void* record, DescType* type, const char* name);
    static void SetDefaults(void* record, const DescriptorEntry* entries, int count, int baseOffset);
    // The row that ends the group starting at row i: the next group heading, or the end of the table.
    static int GroupEnd(const DescriptorEntry* rows, int i, int count);
    // How many floats a field of that row kind holds (0: none).
    static int FloatWords(s32 kind);

    // Turns a record image in disc order into host order by its rows: every word a row declares
    // is read from `image` and written to `record`, and a text field's last byte becomes 0; other bytes
    // are left as they are.
    static void SwapByEntries(void* record, const void* image, const DescriptorEntry* entries, int count,
                              int baseOffset);

    // Numbers from data: a float field that is not finite takes its row's default, with a report naming
    // the type, the record (`label`) and the field. Returns how many were refused. (Binary records have
    // their array counts cut to their arrays as they are read; the XML reader stops at them.)
    // For a type whose ranges are checked, a finite float or angle outside its row's range (widened to
    // take in the row's default) is refused alike.
    static int RefuseNonFinite(void* record, const DescType* type, const char* label);
    // Records of the type loaded from now on have their float and angle fields checked against the
    // minimum and maximum of their rows.
    static void CheckRanges(int typeId);

    // Runs each type's fix-up on the descriptors not fixed up yet. Once it has run (at boot), every
    // file added later has its descriptors fixed up as it is added.
    static void Fixup();
    // The same for the descriptors of one type, ahead of the others.
    static void FixupType(int typeId);

    static void* FindID(int nameKey, int typeId);
    static void* FindName(const char* name, int typeId);
    static const DescEntry* FindEntry(int nameKey);
    static int FindAllByType(int typeId, void** out, int max);
    static int CountByType(int typeId);
    static DescType* FindType(int typeId);
    static int NumTypes();
    // The i-th registered type, in registration order; null out of range.
    static DescType* GetType(int i);
    // True the first time a caller tells of the descriptor (name key, type) missing since the
    // descriptors were made or let go (the last 16 remembered): its defaults are told once a game,
    // not each time they are used.
    static bool FirstMiss(u32 nameKey, u32 typeId);

    static void FlushFile(int fileId);
    static void FlushAll();
    static void Dump();

    static Heap* GetHeap() { return mpMgr ? mpMgr->mpHeap : nullptr; }

  private:
    DescMgr() = default;
    static DescEntry* Insert(u32 nameKey, u32 typeId, u32 fileId, const u8* flags, void* record);
    // Tells the holders that the records of the file (every record when all) go.
    static void TellHolders(bool all, u32 fileId);
    static void FreeEntry(DescEntry* entry);
    // Frees the displaced descriptors of the file (every one when all).
    static void FreeDisplaced(bool all, u32 fileId);

    u32 mvHeapSize = 0;
    Heap* mpHeap = nullptr;
    DynArray* mpTypes = nullptr;      // DescType, in registration order
    XMLKeyword* maKeywords = nullptr; // kMaxTypes + 3 rows
    HashTab* mpDescs = nullptr;       // name key -> DescEntry
    MemPool* mpEntryPool = nullptr;
    // Descriptors displaced by one of another type under their key: found by no lookup, kept (their
    // holders may still read them) until their file is flushed.
    DynArray* mpDisplaced = nullptr; // DescEntry*
    bool mbFixedUp = false;          // Fixup has run
};
