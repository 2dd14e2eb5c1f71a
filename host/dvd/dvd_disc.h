// The disc's contents: the folder's files, laid out by name, and reads by disc address.
#pragma once
#include "host/os/host_alloc.h"
#include "host/os/types.h"

// Writes the disc name for path (lower case, '/'-separated, "." and empty parts dropped) into
// out. False when the path is empty, absolute, holds a device prefix or "..", or is too long.
bool DVDDisc_NormaliseName(const char* path, char* out, u32 outSize);

s32 DVDDisc_Find(const char* path);
// What the disc's digests leave unchecked (no digests, damaged ones, files they do not list), once: the
// drive says it when the first file is opened (a folder refused as a disc is refused without it).
HostString DVDDisc_TakeNote();
// The entry's disc address in bytes and length; false for a bad entry number.
bool DVDDisc_GetEntry(s32 entrynum, u64* addr, u32* length);
// True the first time a file whose length differs from the disc's digests (cut, or grown) is found, as
// it is opened: the file is marked damaged (it reads as zeros); *name gets its name as the folder names
// it (case kept), *digestLength the length its digests give.
bool DVDDisc_TakeLengthDamage(s32 entrynum, HostString* name, u32* digestLength);

// Why a read failed: the host's error number and the file it met it in. A read that went through
// names in damaged the file it found damaged for the first time (as the folder names it: its case kept;
// its block), else damaged is empty.
struct DVDDiscError {
    int error;
    char path[4096];
    char damaged[512];
    u32 damagedBlock;
};

// Reads len bytes of the disc from addr: the files' bytes where they lie, zeros elsewhere. Each
// block of a file is checked against the disc's digests the first time it is read; a file found
// damaged reads as zeros from then on (why->damaged names it the first time).
// False when the host cannot read a file; *why (when given) says what failed. Reports nothing.
bool DVDDisc_Read(u64 addr, void* dest, u32 len, DVDDiscError* why = nullptr);
