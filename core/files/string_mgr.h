// The current language's strings, found by name key, in a heap of their own. Language files are
// text (key and value lines, "TXT_" button macros expanded) or binary (key, size, bytes records).
#pragma once
#include "host/os/types.h"

struct Heap;
struct HashFixed;

class StringMgr {
  public:
    StringMgr(u32 kilobytes, u32 capacity);
    ~StringMgr();

    // The string stored under the key, or the empty string.
    const char* GetString(u32 key) const;
    // Adds the strings of a text file; 1 for a UTF-16 file (nothing added), else 0.
    int ParseStrings2Mem(const char* data, u32 size);
    // Adds the strings of a binary file.
    void LoadStrings2Mem(const char* data, u32 size);
    // Writes `in` with its macros expanded into `out` (at most 4095 characters and a terminator).
    void ParseString(char* out, const char* in) const;

    u32 NumStrings() const;

  private:
    void AddString(u32 key, const char* text, u32 length);

    u32 mHeapSize;
    Heap* mpHeap;
    u32 mCapacity;
    HashFixed* mpTable;
    char mEmpty[1];
    bool mFullReported = false;
};
