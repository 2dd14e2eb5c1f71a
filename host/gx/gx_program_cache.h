// The program cache file: the keys of the generated GL programs a run built, read at the next
// start so that those programs are built before the first frame instead of at their first draw.
// The file holds keys, not compiled code: "ZXGP", the version, the words per key, the number of
// keys, the keys, and a 64-bit FNV-1a check of everything before it (host byte order: a cache of
// this machine, not a disc file).
#pragma once
#include <string>
#include <vector>

#include "host/os/types.h"

// The draw list and the texture list are files of the same form; `kind` names the file in messages
// ("program cache", "draw list", "texture list").
//
// Reads the keys of `keyWords` words each into `words`; false with a reason when the file cannot be
// read or fails a check (then `words` is left empty). A missing file is no error: true, no keys.
bool GXProgramCache_Read(const std::string& path, u32 keyWords, std::vector<u32>* words, std::string* error,
                         const char* kind = "program cache");
// The same, a file that fails reported ("it is written again") and read as empty (`failed` set). A
// folder in its place is reported once and `unusable` set: the caller then neither reads nor writes it.
std::vector<u32> GXProgramCache_ReadOrReport(const std::string& path, u32 keyWords, const char* kind,
                                             bool* failed = nullptr, bool* unusable = nullptr);
// Writes the keys through a file beside it and a rename, so a reader never sees half a file.
bool GXProgramCache_Write(const std::string& path, u32 keyWords, const std::vector<u32>& words,
                          std::string* error, const char* kind = "program cache");
