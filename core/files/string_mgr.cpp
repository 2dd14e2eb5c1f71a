/*
 * Keeps private copies of a language's strings in a table of fixed capacity, keyed by the CRC of a
 * name or by the number a binary file supplies. Both loaders walk the file's bytes and pass each
 * string to one adding routine, which copies it into the manager's own heap and replaces an
 * earlier string of the same key. Text values have their macros expanded on the way in; binary
 * ones are stored as they are. Without a table, lookups give the empty string and additions do
 * nothing.
 */
#include "core/files/string_mgr.h"

#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/hash_fixed.h"
#include "core/heap.h"
#include "host/os/os.h"

namespace {
// These limits leave out the terminator, so the buffers are declared one byte larger.
constexpr int kMaxLine = 4095;
constexpr int kMaxKey = 127;
constexpr int kMaxOut = 4095;

struct Macro {
    const char* name;
    char code; // 0: the table's own string of that name
};
// Names match as prefixes; where one name is a prefix of another, the longer comes first and wins.
const Macro kMacros[] = {
    {"TXT_BUT_CROSS", 0x01},      {"TXT_BUT_SQUARE", 0x02},    {"TXT_BUT_TRIANGLE", 0x03},
    {"TXT_BUT_CONFIRM", 0x01},    {"TXT_BUT_CANCEL", 0x02},    {"TXT_BUT_CIRCLE", 0x04},
    {"TXT_BUT_LEFT", 0x10},       {"TXT_BUT_UP_LEFT", 0x11},   {"TXT_BUT_UP_RIGHT", 0x13},
    {"TXT_BUT_UP", 0x12},         {"TXT_BUT_RIGHT", 0x14},     {"TXT_BUT_DOWN_RIGHT", 0x15},
    {"TXT_BUT_DOWN_LEFT", 0x17},  {"TXT_BUT_DOWN", 0x16},      {"TXT_BUT_OFF", 0x18},
    {"TXT_BUT_ON", 0x19},         {"TXT_BUT_L1", 0x1A},        {"TXT_BUT_L2", 0x1B},
    {"TXT_BUT_R1", 0x1C},         {"TXT_BUT_R2", 0x1D},        {"TXT_TITLENAME", 0},
    {"TXT_SYS_TITLE", 0},
};

bool IsMacroChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Reads one line from [p, end): at most kMaxLine characters into line; a line ends at '\n', '\r'
// or a zero byte, and the ending is passed over. Returns the position after the line.
const char* ReadLine(const char* p, const char* end, char* line) {
    int n = 0;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    while (p < end && *p != '\n' && *p != '\r' && *p != 0) {
        // Characters over the limit are dropped but still stepped over, or the rest of a long line
        // would be read as the next line and swap keys with values.
        if (n < kMaxLine) line[n++] = *p;
        ++p;
    }
    line[n] = 0;
    // Runs of line ends count as one.
    while (p < end && (*p == '\n' || *p == '\r' || *p == 0)) ++p;
    return p;
}
} // namespace

StringMgr::StringMgr(u32 kilobytes, u32 capacity)
    : mHeapSize(kilobytes * 1024), mpHeap(nullptr), mCapacity(capacity), mpTable(nullptr), mEmpty{0} {
    mpHeap = Heap_NewInMem2(HostHeapSize(mHeapSize), "StringMgr Heap", ALIGN_8);
    if (!mpHeap) return;
    // The table must come from the private heap, because the destructor frees it only by deleting
    // that heap. Afterwards the current heap is set to null, not to whatever was set before.
    Mem_SetHeap(mpHeap);
    // A capacity below 5 divides to 0, hence the minimum of 1.
    mpTable = HashFixed_New(capacity / 5 ? capacity / 5 : 1, capacity);
    Mem_SetHeap(nullptr);
}

StringMgr::~StringMgr() {
    if (mpHeap) Heap_Delete(mpHeap); // every string and the table with it
}

// The pointer is to the stored copy itself. Adding the same key again frees that copy, so do not
// keep the pointer across a load.
const char* StringMgr::GetString(u32 key) const {
    if (!mpTable) return mEmpty;
    const char* s = static_cast<const char*>(HashFixed_Find(mpTable, key));
    return s ? s : mEmpty;
}

u32 StringMgr::NumStrings() const { return mpTable ? HashFixed_NumEntries(mpTable) : 0; }

void StringMgr::AddString(u32 key, const char* text, u32 length) {
    if (!mpTable) return;
    Mem_SetHeap(mpHeap);
    // The copy is made before the old string is removed: if memory runs out, the old string stays
    // in use. Both must therefore fit in the heap for a moment.
    char* copy = static_cast<char*>(_Mem_AllocAlign(length + 1, ALIGN_8));
    Mem_SetHeap(nullptr);
    if (!copy) {
        OSReport("StringMgr: no room for a string of %u bytes (key %08x)\n", length, key);
        return;
    }
    std::memcpy(copy, text, length);
    copy[length] = 0;
    void* old = nullptr;
    // A key seen twice ends with the later text, and the earlier copy goes back to the heap.
    if (HashFixed_Remove1(mpTable, key, &old)) Mem_Free(old);
    if (!HashFixed_Insert(mpTable, key, copy)) {
        if (!mFullReported) OSReport("StringMgr: the table holds %u strings, more are dropped\n", mCapacity);
        mFullReported = true;
        Mem_Free(copy);
    }
}

void StringMgr::ParseString(char* out, const char* in) const {
    int n = 0;
    // Output past kMaxOut is dropped silently, which leaves room for the terminator; out must hold
    // kMaxOut + 1 bytes.
    auto put = [&](const char* s, size_t len) {
        for (size_t i = 0; i < len && n < kMaxOut; ++i) out[n++] = s[i];
    };
    while (*in) {
        const char* at = std::strstr(in, "TXT_");
        if (!at) {
            put(in, std::strlen(in));
            break;
        }
        put(in, size_t(at - in));
        const Macro* found = nullptr;
        for (const Macro& m : kMacros) {
            // Only the start has to match: "TXT_BUT_L10" becomes the byte 0x1A followed by "0".
            if (!std::strncmp(at, m.name, std::strlen(m.name))) {
                found = &m;
                break;
            }
        }
        if (found) {
            size_t len = std::strlen(found->name);
            const char* own = nullptr;
            // The lookup happens while a file is loading, so it finds only strings added earlier.
            // Without one the macro's name is written out, and an inserted string is not scanned
            // for macros again.
            if (!found->code && mpTable)
                own = static_cast<const char*>(HashFixed_Find(mpTable, Cinder::Crc32(found->name)));
            if (found->code) put(&found->code, 1);
            else if (own) put(own, std::strlen(own));
            else put(at, len);
            in = at + len;
        } else {
            size_t len = 4; // unknown macros stay as written
            while (IsMacroChar(at[len])) ++len;
            put(at, len);
            in = at + len;
        }
    }
    out[n] = 0;
}

int StringMgr::ParseStrings2Mem(const char* data, u32 size) {
    if (size >= 2 && static_cast<u8>(data[0]) == 0xFF && static_cast<u8>(data[1]) == 0xFE) return 1;
    // The line and value buffers are static and shared by all managers, so only one call may run
    // at a time.
    static char line[kMaxLine + 1];
    static char value[kMaxOut + 1];
    char key[kMaxKey + 1];
    const char* p = data;
    const char* end = data + size;
    bool expectKey = true;
    while (p < end) {
        p = ReadLine(p, end, line);
        if (expectKey) {
            if (!line[0] || line[0] == '#') continue;
            int k = 0;
            // Keys are hashed in lower case and from their first 127 characters at most. Trailing
            // blanks are not trimmed, so they count towards the CRC.
            for (; line[k] && k < kMaxKey; ++k) {
                char c = line[k];
                key[k] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
            }
            key[k] = 0;
            expectKey = false;
        } else {
            // On a value line a leading '#' is ordinary text. A key at the end of the file with no
            // line after it adds nothing.
            ParseString(value, line);
            AddString(Cinder::Crc32(key), value, u32(std::strlen(value)));
            expectKey = true;
        }
    }
    return 0;
}

void StringMgr::LoadStrings2Mem(const char* data, u32 size) {
    // The first four bytes are the file's mark, which the caller has tested. Records follow
    // without padding: in a 20-byte file, a record at 4 with a count of 8 has its bytes at 12 and
    // ends at 20.
    u32 pos = 4;
    while (pos + 8 <= size) {
        u32 key = ReadBE32(data + pos);
        u32 count = ReadBE32(data + pos + 4);
        pos += 8;
        // Comparing with the bytes left avoids adding a huge count to pos, which could wrap.
        // Records before the bad one stay loaded.
        if (count > size - pos) {
            OSReport("StringMgr: a string record of %u bytes runs past the %u-byte file\n", count, size);
            return;
        }
        // The bytes hold the string with its terminator; stop at the first zero byte if any.
        u32 len = u32(strnlen(data + pos, count));
        AddString(key, data + pos, len);
        pos += count;
    }
}
