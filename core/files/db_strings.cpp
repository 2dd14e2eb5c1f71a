#include "core/files/db_strings.h"

#include <cstdlib>

#include "core/endian.h"
#include "core/files/database.h"
#include "core/files/string_mgr.h"
#include "core/heap.h"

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

void DB_LoadStringFileCB(Database*, void* data, unsigned int size, void*, int code) {
    if (code != 1) return;
    if (DB_pDB && DB_pDB->strings && data) {
        const char* text = static_cast<const char*>(data);
        if (size >= 4 && ReadBE32(text) == 0x1BADBABE) DB_pDB->strings->LoadStrings2Mem(text, size);
        else DB_pDB->strings->ParseStrings2Mem(text, size);
        if (DB_pDB->stringLoadedCB) VM::Call(DB_pDB->stringLoadedCB, 0, 0, -1);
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
        for (; s[n] && n < length - 1; ++n) buffer[n] = static_cast<u8>(s[n]);
        buffer[n] = 0;
    }
    buffer[length - 1] = 0;
}
