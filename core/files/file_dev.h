// Name mapping for every file open: device paths are lower case with '/' separators.
#pragma once

constexpr int kFileDevMaxName = 1023;

// Writes name lower-cased, with back slashes turned into '/', into out (at least
// kFileDevMaxName + 1 bytes). Returns the length; a null name or one longer than
// kFileDevMaxName gives an empty name and -1.
int FileDev_Remap(const char* name, char* out);
// Releases what the mapper holds.
void FileDev_Close();
