// The database's text functions: language selection, string lookups and the script function called
// after each loaded string file.
#pragma once
#include "core/script/vm.h"
#include "host/os/types.h"

struct Database;

constexpr s32 kDBStringGroup = 10000;

// Queues the language's string file under group 10000 when the language has a file name.
void DB_SetLanguage(int language);
// The script function to call (no arguments) after each loaded string file; null for none.
void DB_SetStringLoadedCB(VM::VMObject* function);
// Completion of a string file: binary files (0x1BADBABE) and text files go to the string manager.
void DB_LoadStringFileCB(Database* db, void* data, unsigned int size, void* user, int code);
// The string of the key, the empty string when missing; null when there is no database.
const char* DB_GetString(u32 key);
// The string widened to 16-bit characters: at most length - 1 of them, and buffer[length - 1] = 0.
void DB_GetStringUnicode(u32 key, u16* buffer, int length);
