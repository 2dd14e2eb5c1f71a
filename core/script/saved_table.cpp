// Script tables in save buffers. Each entry: key word, tag byte, three padding bytes, value; a
// nested table's entries end with the word 6, the whole stream with the word 0 (all big-endian).
// Keys 0 and 6 would read as an end: such entries are left out (and reported) when saving.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/endian.h"
#include "core/heap.h"
#include "core/job.h"
#include "core/script/script_mgr.h"

#if ZORIX_ASAN
#include <sanitizer/asan_interface.h>
#endif

// The program's static data, from the linker.
extern "C" char __data_start[], _end[];

namespace {
constexpr int kMaxDepth = 64;

// Subtracts instead of adding, so that an address near the top of memory cannot wrap. With lo 100
// and size 50, 10 bytes at 140 are inside and 11 are not.
bool Within(uintptr_t at, u32 n, uintptr_t lo, uintptr_t size) {
    return at >= lo && at - lo <= size && size - (at - lo) >= n;
}

// A Userdata may be a name key ("crc32" answers keys as Userdata) rather than an address: its bytes
// are copied only when they lie inside an engine heap or the program's static data, with the
// sanitizer also only from memory handed out.
bool InEngineMemory(const void* p, u32 n) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    bool inside = Within(at, n, reinterpret_cast<uintptr_t>(__data_start),
                         reinterpret_cast<uintptr_t>(_end) - reinterpret_cast<uintptr_t>(__data_start));
    // Stops at the first heap that holds the whole block; a block that spans two heaps does not
    // count as inside.
    for (int i = 0; i < gHeapCount && !inside; ++i)
        if (const Heap* h = gHeaps[i])
            inside = Within(at, n, reinterpret_cast<uintptr_t>(h->base.get()), h->size);
#if ZORIX_ASAN
    if (inside && n && __asan_region_is_poisoned(const_cast<void*>(p), n)) return false;
#endif
    return inside;
}

// State of the one save in progress, shared by SaveTable and the SaveEntry calls under it. The
// reserve is 4 bytes for the stream's end plus 4 for each nested table still open, so 12 inside
// two nested tables.
struct SaveState {
    int reserve; // bytes kept back for the closing words of the open tables
    int depth;
    bool truncated;
};
SaveState sSave;

// Summed in 64 bits so that a large entry cannot overflow. With 100 bytes, 80 written and a
// reserve of 4, an entry of 16 fits and one of 17 does not.
bool Fits(int bytes) {
    return s64(DScriptMgr::mvSavePos) + bytes + sSave.reserve <= DScriptMgr::mvSaveBufferSize;
}

// Does not check for room: callers have asked Fits before, or write a closing word into space held
// back for it.
void PutWord(u32 v) {
    WriteBE32(DScriptMgr::mpSaveBuffer + DScriptMgr::mvSavePos, v);
    DScriptMgr::mvSavePos += 4;
}

void PutHeader(u32 key, u8 tag) {
    PutWord(key);
    char* p = DScriptMgr::mpSaveBuffer + DScriptMgr::mvSavePos;
    p[0] = char(tag);
    p[1] = p[2] = p[3] = 0;
    DScriptMgr::mvSavePos += 4;
}

// Called by TableCall for each entry. The first switch works out the size and the second writes,
// so that a plain entry is stored whole or not at all.
void SaveEntry(int key, VM::VarType* v, void*) {
    u32 k = u32(key);
    int need;
    switch (v->type) {
    case VM::TYPE_BOOLEAN:
    case VM::TYPE_NUMBER:
        need = 12;
        break;
    case VM::TYPE_USERDATA:
        // The 12 bytes are the key, the tag word and the length; every Userdata of one save has
        // the same data size.
        need = 12 + DScriptMgr::mvSaveDataBufferSize;
        break;
    case VM::TYPE_STRING:
        // Rounds up to whole words with at least one closing zero: "abc" takes 4 bytes and "abcd"
        // takes 8.
        need = 8 + int((std::strlen(v->Object()->Text()) + 4) & ~size_t(3));
        break;
    case VM::TYPE_TABLE:
        // Key, tag word and the table's closing word. Once the header is written, the last 4 of
        // these bytes move into the reserve.
        need = 12;
        break;
    default:
        return; // Nil, Function and Iterator values are not saved
    }
    if (k == 0 || k == DScriptMgr::kSaveEndTable) {
        VM::Error("DScriptMgr::SaveTable - Error, key %u reads as the end of a table; entry not saved", k);
        return;
    }
    // Only this entry is left out, and smaller ones after it may still go in, but SaveTable then
    // reports the whole save as failed.
    if (!Fits(need)) {
        sSave.truncated = true;
        return;
    }
    switch (v->type) {
    case VM::TYPE_BOOLEAN:
        PutHeader(k, DScriptMgr::SAVE_BOOLEAN);
        PutWord(v->value);
        break;
    case VM::TYPE_NUMBER:
        PutHeader(k, DScriptMgr::SAVE_NUMBER);
        PutWord(v->value);
        break;
    case VM::TYPE_USERDATA: {
        PutHeader(k, DScriptMgr::SAVE_USERDATA);
        int n = DScriptMgr::mvSaveDataBufferSize;
        PutWord(u32(n));
        char* dst = DScriptMgr::mpSaveBuffer + DScriptMgr::mvSavePos;
        void* src = Ptr32_Unpack<void>(v->value);
        if (src && InEngineMemory(src, u32(n))) {
            std::memcpy(dst, src, size_t(n));
        } else {
            if (src && n)
                VM::Error(
                    "DScriptMgr::SaveTable - Error, the Userdata %08x under key %08x holds no %d bytes of "
                    "engine memory; zeros saved",
                    v->value, k, n);
            // Zeros fill the full length already written, so the entries after this one stay where
            // the reader expects them.
            std::memset(dst, 0, size_t(n));
        }
        DScriptMgr::mvSavePos += n;
        break;
    }
    case VM::TYPE_STRING: {
        PutHeader(k, DScriptMgr::SAVE_STRING);
        const char* text = v->Object()->Text();
        size_t len = std::strlen(text);
        size_t padded = (len + 4) & ~size_t(3);
        char* dst = DScriptMgr::mpSaveBuffer + DScriptMgr::mvSavePos;
        std::memcpy(dst, text, len);
        std::memset(dst + len, 0, padded - len);
        DScriptMgr::mvSavePos += int(padded);
        break;
    }
    case VM::TYPE_TABLE:
        // This also ends the walk of a table that holds itself, directly or through others.
        if (sSave.depth >= kMaxDepth) {
            VM::Error("DScriptMgr::SaveTable - Error, tables nested deeper than %d; entry not saved",
                      kMaxDepth);
            sSave.truncated = true;
            return;
        }
        PutHeader(k, DScriptMgr::SAVE_TABLE);
        // The order matters: the reserve is raised before the nested entries ask Fits, and given
        // back only after them, so the closing word below has its room even when they filled the
        // buffer.
        sSave.reserve += 4;
        ++sSave.depth;
        VM::TableCall(v->Object(), SaveEntry, nullptr);
        --sSave.depth;
        sSave.reserve -= 4;
        PutWord(DScriptMgr::kSaveEndTable);
        break;
    }
}

// State of the one load in progress; the read position itself is in DScriptMgr::mvLoadPos. Once
// ended is set, nothing more is read at any level.
struct LoadState {
    const u8* buffer;
    s64 size;
    bool ended;
};
LoadState sLoad;

bool Have(s64 bytes) {
    // Makes the levels above stop quietly after the first report, as each asks here before its
    // next entry.
    if (sLoad.ended) return false;
    if (DScriptMgr::mvLoadPos + bytes <= sLoad.size) return true;
    VM::Error("DScriptMgr::LoadTable - Error, the saved table ends early at byte %d", DScriptMgr::mvLoadPos);
    sLoad.ended = true;
    return false;
}

u32 TakeWord() {
    u32 v = ReadBE32(sLoad.buffer + DScriptMgr::mvLoadPos);
    DScriptMgr::mvLoadPos += 4;
    return v;
}

// Entries are prepended to their chains: turning each chain of the new table round gives the
// order they were saved in, so a loaded table iterates (and saves again) as the saved one did.
void KeepSavedOrder(VM::VMObject* table) {
    if (!table) return;
    for (auto& head : table->Table()->heads) {
        VM::TableEntry* prev = nullptr;
        // The next entry is taken before the link is overwritten. A chain read as C, B, A comes
        // out as A, B, C.
        for (VM::TableEntry* e = head; e;) {
            VM::TableEntry* next = e->next;
            e->next = prev;
            prev = e;
            e = next;
        }
        head = prev;
    }
}

void ReadEntries(VM::VMObject* table, int depth);

// Reads entries into the new table (null: read and drop) up to the closing word.
void ReadTable(VM::VMObject* table, int depth) {
    ReadEntries(table, depth);
    KeepSavedOrder(table);
}

void ReadEntries(VM::VMObject* table, int depth) {
    for (;;) {
        if (!Have(4)) return;
        u32 key = TakeWord();
        // Either word ends the current level here, whatever its depth; SavedTableFault is
        // stricter.
        if (key == DScriptMgr::kSaveEnd || key == DScriptMgr::kSaveEndTable) return;
        if (!Have(4)) return;
        u8 tag = sLoad.buffer[DScriptMgr::mvLoadPos];
        DScriptMgr::mvLoadPos += 4;
        VM::VarType v{};
        switch (tag) {
        case DScriptMgr::SAVE_BOOLEAN:
            if (!Have(4)) return;
            v.Set(VM::TYPE_BOOLEAN, TakeWord());
            break;
        case DScriptMgr::SAVE_NUMBER:
            if (!Have(4)) return;
            v.Set(VM::TYPE_NUMBER, TakeWord());
            break;
        case DScriptMgr::SAVE_STRING: {
            s64 left = sLoad.size - DScriptMgr::mvLoadPos;
            const void* zero =
                left > 0 ? std::memchr(sLoad.buffer + DScriptMgr::mvLoadPos, 0, size_t(left)) : nullptr;
            if (!zero) {
                // One byte more than is left can never fit, so this call reports the end and stops
                // the load.
                Have(left + 1); // reports the early end
                return;
            }
            const char* text = reinterpret_cast<const char*>(sLoad.buffer + DScriptMgr::mvLoadPos);
            // The same rounding as in SaveEntry, so the position lands on the next key.
            s64 padded = ((static_cast<const char*>(zero) - text) + 4) & ~s64(3);
            if (!Have(padded)) return;
            DScriptMgr::mvLoadPos += int(padded);
            VM::SetString(&v, VM::NewString(text));
            break;
        }
        case DScriptMgr::SAVE_TABLE: {
            if (depth + 1 >= kMaxDepth) {
                VM::Error("DScriptMgr::LoadTable - Error, tables nested deeper than %d", kMaxDepth);
                sLoad.ended = true;
                return;
            }
            // When no table can be made, its entries are still read and dropped, as the position
            // has to pass them to reach what follows.
            VM::VMObject* nested = table ? VM::NewTable(nullptr) : nullptr;
            ReadTable(nested, depth + 1);
            VM::SetTable(&v, nested);
            break;
        }
        case DScriptMgr::SAVE_USERDATA: {
            if (!Have(4)) return;
            u32 n = TakeWord();
            if (!Have(s64(n))) return;
            void* block = _Mem_Alloc(n + 4);
            if (block) {
                std::memcpy(block, sLoad.buffer + DScriptMgr::mvLoadPos, n);
                MemDelay_Free(block); // valid for a few frames: readers copy what they need
            }
            // Moves on even without a block, so a shortage of memory costs this value and not the
            // rest of the table.
            DScriptMgr::mvLoadPos += int(n);
            VM::SetUserdata(&v, block);
            break;
        }
        default:
            continue; // unknown tag: only the key and tag are skipped
        }
        if (table) VM::SetTableVar(table, key, &v);
    }
}
} // namespace

// Returns the number of bytes written, at least 4, as an empty table is just its closing word; -1
// means no room. Entries left out for their key do not make it fail.
int DScriptMgr::SaveTable(VM::VMObject* table, char* buffer, int bufferSize, int userdataSize) {
    if (!buffer || bufferSize < 4 || !table) {
        VM::Error("DScriptMgr::SaveTable - Error, no room for the table");
        return -1;
    }
    mpSaveBuffer = buffer;
    mvSaveBufferSize = bufferSize;
    mvSavePos = 0;
    mvSaveDataBufferSize = userdataSize < 0 ? 0 : userdataSize;
    // The first 4 reserved bytes are for the word that ends the stream, so it can be written below
    // even when entries were left out.
    sSave = SaveState{4, 0, false};
    VM::TableCall(table, SaveEntry, nullptr);
    PutWord(kSaveEnd);
    if (sSave.truncated) {
        VM::Error("DScriptMgr::SaveTable - Error, the table does not fit %d bytes; entries left out",
                  bufferSize);
        return -1;
    }
    return mvSavePos;
}

VM::VMObject* DScriptMgr::LoadTable(const char* buffer, int offset) {
    return LoadTable(buffer, offset, INT_MAX);
}

// The size counts from the start of the buffer and not from the offset. Data that ends early still
// gives a table, with the entries read up to there, so a result that is not null does not prove a
// complete load.
VM::VMObject* DScriptMgr::LoadTable(const char* buffer, int offset, int size) {
    VM::VMObject* table = VM::NewTable(nullptr);
    if (!table || !buffer || offset < 0) return table;
    sLoad = LoadState{reinterpret_cast<const u8*>(buffer), size, false};
    mvLoadPos = offset;
    ReadTable(table, 0);
    return table;
}

namespace {
// SavedTableFault's walk over one table's entries up to its closing word.
const char* EntriesFault(const u8* b, u32 size, u32* at, int depth) {
    for (;;) {
        // The position never passes the size, since each step is checked first, so this unsigned
        // difference cannot wrap.
        if (size - *at < 4) return "ends before its closing word";
        const u32 key = ReadBE32(b + *at);
        *at += 4;
        // The outermost table has to end with 0 and a nested one with 6; the other word in either
        // place is a fault.
        if (key == DScriptMgr::kSaveEnd || key == DScriptMgr::kSaveEndTable)
            return (key == DScriptMgr::kSaveEnd) == (depth == 0) ? nullptr : "has its tables closed out of turn";
        if (size - *at < 4) return "ends inside an entry";
        const u8 tag = b[*at];
        if (b[*at + 1] || b[*at + 2] || b[*at + 3]) return "holds an entry whose padding is not zero";
        *at += 4;
        switch (tag) {
        case DScriptMgr::SAVE_BOOLEAN:
        case DScriptMgr::SAVE_NUMBER: {
            if (size - *at < 4) return "ends inside an entry";
            const u32 word = ReadBE32(b + *at);
            *at += 4;
            float f;
            // The word is looked at as a float for both tags, but the result is used for numbers
            // only.
            std::memcpy(&f, &word, 4);
            if (tag == DScriptMgr::SAVE_BOOLEAN && word > 1) return "holds a truth value other than true or false";
            if (tag == DScriptMgr::SAVE_NUMBER && !std::isfinite(f)) return "holds a number that is not finite";
            break;
        }
        case DScriptMgr::SAVE_STRING: {
            const void* zero = std::memchr(b + *at, 0, size - *at);
            if (!zero) return "holds a text without its end";
            // A text of 5 bytes takes 8, and the 3 bytes from its end on all have to be zero.
            const u32 len = u32(static_cast<const u8*>(zero) - (b + *at)), padded = (len + 4) & ~3u;
            if (size - *at < padded) return "ends inside a text's padding";
            for (u32 i = len; i < padded; ++i)
                if (b[*at + i]) return "holds a text whose padding is not zero";
            *at += padded;
            break;
        }
        case DScriptMgr::SAVE_USERDATA: {
            if (size - *at < 4) return "ends inside an entry";
            const u32 n = ReadBE32(b + *at);
            *at += 4;
            if (size - *at < n) return "ends inside a block of data";
            *at += n;
            break;
        }
        case DScriptMgr::SAVE_TABLE:
            if (depth + 1 >= kMaxDepth) return "holds tables nested too deep";
            // The position is shared through the pointer, so after the nested walk it stands just
            // behind that table's closing word.
            if (const char* why = EntriesFault(b, size, at, depth + 1)) return why;
            break;
        default:
            // ReadEntries skips just the key and tag of such an entry and would take its value for
            // the next key, so the check stops here.
            return "holds an entry of a kind the game never writes";
        }
    }
}
} // namespace

// Checks a saved stream without making script objects or moving the load position. Returns null
// when it finds no fault, otherwise the end of a sentence for the caller to put a subject before.
const char* DScriptMgr::SavedTableFault(const u8* buffer, u32 size) {
    if (!buffer) return "is not there";
    u32 at = 0;
    if (const char* why = EntriesFault(buffer, size, &at, 0)) return why;
    // The buffer may be larger than the stream, but what follows the closing word has to be zero.
    for (; at < size; ++at)
        if (buffer[at]) return "holds bytes after its end";
    return nullptr;
}
