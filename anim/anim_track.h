// Animation tracks: a header and key records of one key type, evaluated in place through a key
// cursor kept by the caller; note tracks, whose crossed notes fire callbacks and script calls.
#pragma once
#include "anim/anim_key.h"
#include "core/geometry.h"

// Flags byte: bits 0-1 before-range mode, bits 2-3 after-range mode (0 hold, else cycle).
enum : u8 {
    ANIMTRACK_BEFORE_MASK = 0x03,
    ANIMTRACK_AFTER_MASK = 0x0C,
    ANIMTRACK_PREPARED = 0x10,
    ANIMTRACK_WRITEBACK = 0x20,
};

struct AnimTrack {
    AnimKeyType_t type;
    u8 keySize; // 32-bit words per key record
    u8 flags;
    u8 unused3;
    u16 numKeys;
    u16 unused6;
    // key records follow
};
static_assert(sizeof(AnimTrack) == 8);

inline const u8* AnimTrack_Key(const AnimTrack* t, unsigned i) {
    return reinterpret_cast<const u8*>(t + 1) + 4u * t->keySize * i;
}
float AnimTrack_KeyTime(const AnimTrack* t, unsigned i);
inline float AnimTrack_Duration(const AnimTrack* t) {
    return t->numKeys ? AnimTrack_KeyTime(t, t->numKeys - 1) - AnimTrack_KeyTime(t, 0) : 0.0f;
}

// Finds the keys around *time (brought into range by the flags); returns the new cursor.
unsigned AnimTrack_Slice(const AnimTrack* t, unsigned cursor, float* time, float* fraction, const void** keyA,
                         const void** keyB);
// A track without keys leaves out untouched and returns 0.
float AnimTrack_Interp(const AnimTrack* t, u16* cursor, float* time, float* out);
float AnimTrack_InterpD(const AnimTrack* t, u16* cursor, float time, float* out);
float AnimTrack_InterpD2(const AnimTrack* t, u16* cursor, float time, float* out);
void SplVTrack_InterpN(const AnimTrack* t, u16* cursor, float time, V_t* out);
int AnimTrack_FindClosest(const AnimTrack* t, const V_t* point, u16* cursor, int window, float* time,
                          float* distance);
int AnimTrack_HitSphere(const AnimTrack* t, const Sphere* sphere, float* time, float* distance, float* timeA,
                        float* timeB);
void AnimTrack_Prepare(AnimTrack* t, float, float);

// Converts a track read from disc (at most `size` bytes) to host order and checks it: a known key
// type with an evaluator, records large enough for their type, keys within the bytes and times in
// ascending order. Returns the bytes the track takes, or 0 for a bad track (reported naming
// `name`; when its header was readable it is left with no keys).
u32 AnimTrack_Fix(void* track, u32 size, const char* name);

typedef void (*NotetrackCB)(KeyNote* note, void* user);
// Fires the notes crossed between from and to (half-open window; period for wrapped windows).
// The firing notes are copied before any is fired, so a callback may free the track.
void Notetrack_Interp(const AnimTrack* t, float to, float from, float period, int* flags, NotetrackCB cb,
                      void* user, int reverse);
