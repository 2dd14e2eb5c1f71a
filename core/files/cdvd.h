// The table of open disc files through which the file database, the stream-file index readers
// and the sound manager open files, learn their length and watch their loading progress.
#pragma once
#include "host/os/types.h"

struct WiiFile;

enum {
    CDVD_FREE = 0,
    CDVD_OPEN = 1,
    CDVD_LOADING = 2, // set by the loader
    CDVD_DONE = 3,    // all bytes arrived
};

constexpr int kCDVDSlotCount = 20;

// The handle the CDVD functions pass around is the slot itself.
struct CDVDSlot {
    s32 state;
    WiiFile* file;
    u32 length;
    u32 arrived;  // bytes arrived so far
    u8* writePtr; // where the next arriving bytes go
};

// Creates the stream request layer and clears the table; runs once.
void CDVD_Create(int useCDROM, int arg);
// Why CDVD_Open gave no slot: a file missing from the disc is damage; a full table is not (a slot frees
// as an open file is closed).
enum CDVDOpenFailure {
    CDVD_OPEN_MISSING = 0,  // no such file on the disc
    CDVD_OPEN_TABLE_FULL = 1, // all kCDVDSlotCount slots are in use
    CDVD_OPEN_NO_TABLE = 2,   // CDVD_Create has not run
};
// Opens the file in the first free slot; null when the file is missing or no slot is free (why, when
// given, tells which).
CDVDSlot* CDVD_Open(const char* name, unsigned int flags, CDVDOpenFailure* why = nullptr);
void CDVD_Close(CDVDSlot* slot);
// Whether the disc holds the file, for a caller that only asks: opened and closed at once, and asked of
// the file layer without a slot when every slot is in use, so a full table does not hide it.
bool CDVD_OnDisc(const char* name);
int CDVD_isDone(CDVDSlot* slot);
u32 CDVD_Pos(CDVDSlot* slot);
u32 CDVD_Length(CDVDSlot* slot);
WiiFile* CDVD_GetFileP(CDVDSlot* slot);
// -1 until CDVD_Create has run, then the number of open slots.
s32 CDVD_OpenCount();
