// File database. Stand-in with the final entry points until the database lands.
#pragma once
#include "host/os/types.h"

struct Database;
struct Heap;

// A queued or loading file.
struct DBFileQEntry {
    u32 flags; // bit 0: cancelled
    int group;
    int slot;    // CDVD slot of the open file
    u32 size;    // file size in bytes
    u32 arrived; // bytes arrived
    void* data;  // the buffer
    void (*callback)(Database* db, void* data, unsigned int size, void* user, int code);
    void* user;
    Heap* heap;    // the buffer's heap
    char name[64]; // lower-cased
};

// Files queued later under one of these group ids are placed at the low end of the database heap.
void Database_SetLowerEndAllocations(const u32* groupIds, int count);
