#include "core/files/db_strings.h"

#include <cstdlib>

#include "core/endian.h"
#include "core/files/database.h"
#include "core/files/string_mgr.h"
#include "core/heap.h"
#include "host/dvd/dvd.h"
#include "host/os/os.h"

void DB_SetLanguage(int language) {
    const char* name = DB_GetLanguageFile(language);
    if (!DB_pDB || !name || !name[0]) return;
    DB_QFile(kDBStringGroup, name, DB_LoadStringFileCB, nullptr);
}

void DB_SetStringLoadedCB(VM::VMObject* function) {
    if (!DB_pDB) return;
    if (function) VM::LockObject(function);
    if (DB_pDB->stringLoadedCB) VM::UnlockObject(DB_pDB->stringLoadedCB);
    DB_pDB->stringLoadedCB = function;
}

namespace {
// A text string file holds 8-bit text: a control byte other than a tab or a line end means the
// file is damaged (or no text at all). Its offset, or -1.
long FirstControlByte(const char* text, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
        const u8 c = static_cast<u8>(text[i]);
        if ((c < 0x20 && c != 0 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return long(i);
    }
    return -1;
}

// Whether a text string file begins with the little-endian UTF-16 byte-order mark.
bool IsUtf16(const char* text, unsigned size) {
    return size >= 2 && static_cast<u8>(text[0]) == 0xFF && static_cast<u8>(text[1]) == 0xFE;
}

// The key and text pairs of a text string file; cut is set when a key is left without its text. A last
// line without its line end is whole: only a missing text tells a cut file from a whole one.
unsigned TextPairs(const char* text, unsigned size, bool* cut) {
    // key and text lines alternate; comments and blank lines come only before a key
    unsigned pairs = 0;
    bool expectKey = true;
    for (unsigned i = 0; i < size;) {
        while (i < size && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        const unsigned start = i;
        while (i < size && text[i] != '\n' && text[i] != '\r' && text[i] != 0)
            ++i;
        const bool blank = i == start;
        while (i < size && (text[i] == '\n' || text[i] == '\r' || text[i] == 0))
            ++i;
        if (expectKey && (blank || text[start] == '#')) continue;
        pairs += !expectKey;
        expectKey = !expectKey;
    }
    *cut |= !expectKey;
    return pairs;
}

// Whether every record of a binary string file lies inside it.
bool RecordsFit(const char* data, unsigned size) {
    u32 pos = 4;
    while (pos + 8 <= size) {
        const u32 count = ReadBE32(data + pos + 4);
        pos += 8;
        if (count > size - pos) return false;
        pos += count;
    }
    return pos == size;
}
} // namespace

void DB_LoadStringFileCB(Database* db, void* data, unsigned int size, void*, int code) {
    if (code != 1) return;
    // The database's current entry is the file being delivered.
    const char* name = db ? db->current.name : "(a string file)";
    if (DB_pDB && DB_pDB->strings && data) {
        const char* text = static_cast<const char*>(data);
        bool loaded = true;
        // A language file the game cannot read leaves the player without words: reported by name, and the
        // game shows the disc error page.
        bool damaged = false, cut = false;
        if (size >= 4 && ReadBE32(text) == 0x1BADBABE) {
            if (!RecordsFit(text, size)) {
                OSReport("DB: '%s': a string record runs past the end of the file\n", name);
                damaged = true;
            }
            DB_pDB->strings->LoadStrings2Mem(text, size);
        } else if (IsUtf16(text, size)) {
            // checked before the control bytes: a UTF-16 character's bytes are often below 0x20
            DB_pDB->strings->ParseStrings2Mem(text, size);
            OSReport("DB: '%s' is UTF-16 text, which holds no usable strings\n", name);
        } else if (long at = FirstControlByte(text, size); at >= 0) {
            OSReport("DB: '%s' is not a text string file (byte 0x%02x at %ld), its strings are not used\n",
                     name, static_cast<u8>(text[at]), at);
            loaded = false;
            damaged = true;
        } else {
            DB_pDB->strings->ParseStrings2Mem(text, size);
            if (TextPairs(text, size, &cut) == 0) {
                OSReport("DB: '%s' holds no strings: it is damaged\n", name);
                damaged = true;
            } else if (cut) {
                OSReport("DB: '%s' is cut short: it is damaged\n", name);
                damaged = true;
            }
        }
        if (damaged) DVDHost_NoteDamaged(name);
        if (loaded && DB_pDB->stringLoadedCB) VM::Call(DB_pDB->stringLoadedCB, 0, 0, -1);
    }
    Mem_Free(data);
}

const char* DB_GetString(u32 key) {
    if (!DB_pDB || !DB_pDB->strings) return nullptr;
    return DB_pDB->strings->GetString(key);
}

void DB_GetStringUnicode(u32 key, u16* buffer, int length) {
    if (!buffer || length <= 0) return;
    const char* s = DB_GetString(key);
    buffer[0] = 0;
    if (s) {
        // The strings are 8-bit: each byte widens to one character.
        int n = 0;
        for (; s[n] && n < length - 1; ++n)
            buffer[n] = static_cast<u8>(s[n]);
        buffer[n] = 0;
    }
    buffer[length - 1] = 0;
}
