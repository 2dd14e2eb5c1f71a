// Host replacement of the console's movie codec. A movie file is what the toolkit writes: a NUT
// file of MPEG-4 Part 2 (or RGB) pictures with 16-bit PCM sound tracks. Any other file is refused
// with one line naming it, before FFmpeg's libraries see it; one of another coding, before a decoder
// is opened. Its frames are decoded into the caller's registered planes Y, Cr, Cb (and A) as 8-bit
// rows, its sound tracks go through the sound kit. A file opened by name is read whole from the disc
// and demuxed in the background (BinkWait holds the first frame back until then; a call that needs
// what the file holds waits for it); one opened from memory is demuxed at once, and is the
// caller's and must live until BinkClose. Damaged data is reported with the file's name and
// ends the movie (its frame count drops to what could be decoded); nothing crashes.
#pragma once
#include "host/os/types.h"

namespace FMOD {
class System;
}

struct BINKPLANE {
    s32 Allocate; // the decoder wants this plane
    void* Buffer;
    u32 BufferPitch;
};

struct BINKFRAMEPLANESET {
    BINKPLANE YPlane, cRPlane, cBPlane, APlane;
};

struct BINKFRAMEBUFFERS {
    s32 TotalFrames; // frame sets (2)
    u32 YABufferWidth, YABufferHeight;
    u32 cRcBBufferWidth, cRcBBufferHeight;
    u32 FrameNum; // the frame set last decoded into
    BINKFRAMEPLANESET Frames[2];
};

struct BinkState;

struct BINK {
    u32 Width, Height;
    u32 Frames;   // frame count (1 and up)
    u32 FrameNum; // the current frame, from 1
    u32 FrameRate, FrameRateDiv;
    s32 ReadError; // the disc could not be read (or a test says so)
    u32 NumTracks;
    BinkState* state;
};
typedef BINK* HBINK;

enum : u32 {
    BINK_OPEN_FROM_MEMORY = 0x4000000,
};

// The sound output the movies' tracks go to: the sound kit's system (null: silent).
typedef void* (*BINKSNDSYSOPEN)(void* param);
void* BinkOpenSoundKit(void* system);
int BinkSetSoundSystem(BINKSNDSYSOPEN open, void* param);
void BinkSetMemory(void* (*alloc)(u32 bytes), void (*release)(void* p));
// The tracks the next open plays: count entries of track numbers (0 the first sound track).
void BinkSetSoundTrack(u32 count, const u32* tracks);

// Opens a disc file by name; with BINK_OPEN_FROM_MEMORY use BinkOpenMemory. Null when the file is
// not on the disc (or the memory cannot be had); BinkGetError tells why.
HBINK BinkOpen(const char* name, u32 flags);
HBINK BinkOpenMemory(const void* image, u32 bytes, const char* label, u32 flags);
const char* BinkGetError();
void BinkClose(HBINK bink);

void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* fb);
// The record stays the caller's for the handle's life: its FrameNum tells the set last decoded.
void BinkRegisterFrameBuffers(HBINK bink, BINKFRAMEBUFFERS* fb);
// Decodes the current frame into the next registered frame set. 0 when it was decoded.
s32 BinkDoFrame(HBINK bink);
// Moves to the next frame (after the last: the first).
void BinkNextFrame(HBINK bink);
// Non-zero while it is too early for the current frame (or the file is still being read).
s32 BinkWait(HBINK bink);
// Non-zero when the current frame is already a frame late: skip it.
s32 BinkShouldSkip(HBINK bink);
void BinkGoto(HBINK bink, u32 frame, s32 flags);
s32 BinkPause(HBINK bink, s32 pause); // a null handle is ignored
// Volume 0 to 32768 of a track of the open's list (0 the first sound track).
void BinkSetVolume(HBINK bink, u32 track, s32 volume);

// ---- host -----------------------------------------------------------------------------------
// A file opened by name: 1 while it is still being read or demuxed (on a thread of its own), 0 once
// it is in and readable, -1 when it could not be read or is not a movie the codec plays (reported
// with its name). At a fixed step (below) a file that is in is never "still demuxed": the answer
// waits for it, so that a recording opens the movie at the same frame however busy the machine.
s32 BinkHost_Loading(HBINK bink);
// Handles not closed yet, and their closing (the program leaves: the players that hold them are
// not deleted). Before the sound kit goes.
u32 BinkHost_OpenCount();
void BinkHost_CloseAll();
// The clock BinkWait follows: seconds. Default: the host's monotonic clock, or, after
// BinkHost_SetFixedStep(s > 0), a clock that moves s seconds at each BinkHost_EndOfFrame
// (a recording at a fixed frame rate shows the same movie frame at the same game frame).
void BinkHost_SetClock(double (*now)());
void BinkHost_SetFixedStep(double seconds);
void BinkHost_EndOfFrame();
// Waits until the files read in so far are demuxed: frames paced by the disc end with it.
void BinkHost_WaitForDemux();
// Opens the codec's libraries on a thread of low priority, so that the first movie finds them
// open instead of stopping its frame for their loading (about a quarter of a second). A movie
// opened meanwhile waits for the loading to end. Once per run.
void BinkHost_LoadCodecAhead();
// Test hooks: the handle's read-error flag; the calls made (BinkSetVolume, BinkGoto,
// BinkPause, BinkSetSoundTrack, BinkOpen) as lines "Name(args)".
void BinkHost_SetReadError(HBINK bink, bool on);
// While on, the demuxer's thread starts no file: the files read in stay "loading".
void BinkHost_HoldDemux(bool on);
const char* BinkHost_CallLog();
void BinkHost_ClearCallLog();
// The PCM of a track of an open movie (48 kHz stereo 16-bit frames), for tests.
const s16* BinkHost_TrackPcm(HBINK bink, u32 track, u32* frames);
