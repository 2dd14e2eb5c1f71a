/*
 * Samples keyed tracks at a time, searches them by position, checks them on load and fires the
 * notes a time step crosses. AnimTrack_Fix must come first: it swaps the bytes in place and
 * refuses tracks whose sizes, times or values the other functions could not handle. Sampling goes
 * through AnimTrack_Slice, which finds the two keys around a time and the fraction between them,
 * and then through an interpolator chosen by key type. The cursor a caller keeps between calls
 * just remembers where to start looking.
 */
#include "anim/anim_track.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/endian.h"
#include "core/script/script_mgr.h"
#include "core/vector.h"
#include "host/os/os.h"

float AnimTrack_KeyTime(const AnimTrack* t, unsigned i) {
    const u8* k = AnimTrack_Key(t, i);
    // This type has no float time: byte 7 counts steps, so a key time is at most 255 steps. Other
    // types begin with a float.
    if (t->type == KEY_LINQ14) return float(k[7]) * kKeyQ14Step;
    float f;
    std::memcpy(&f, k, 4);
    return f;
}

namespace {

// Brings a time back into the track's span. Adding one duration first keeps the remainder positive
// for times up to one duration before the start: with first 0 and duration 2, -0.5 becomes 1.5 and
// 5 becomes 1. The duration must be above 0, which the caller has checked.
float Wrap(float t, float first, float duration) {
    return first + float(std::fmod(double(duration + (t - first)), double(duration)));
}

} // namespace

// Returns the new cursor and gives the keys around the time. An empty track leaves fraction and
// keys unset, so callers test numKeys first. Outside the keys the time either wraps or holds at
// the end key, decided separately for before and after by the track's flags.
unsigned AnimTrack_Slice(const AnimTrack* t, unsigned cursor, float* time, float* fraction, const void** keyA,
                         const void** keyB) {
    const unsigned n = t->numKeys;
    if (n == 0) return cursor;
    float tm = *time;
    if (n == 1) {
        *keyA = *keyB = AnimTrack_Key(t, 0);
        *fraction = 0.0f;
    } else {
        const bool cycleBefore = (t->flags & ANIMTRACK_BEFORE_MASK) != 0;
        const bool cycleAfter = (t->flags & ANIMTRACK_AFTER_MASK) != 0;
        const float first = AnimTrack_KeyTime(t, 0);
        const float last = AnimTrack_KeyTime(t, n - 1);
        const float duration = last - first;
        if (!(duration > 0.0f)) { // every key at one time: the first key holds
            *keyA = *keyB = AnimTrack_Key(t, 0);
            *fraction = 0.0f;
            cursor = 0;
        } else if (n == 2) {
            *keyA = AnimTrack_Key(t, 0);
            *keyB = AnimTrack_Key(t, 1);
            // Two keys need no search, so the cursor is left alone. At exactly the last key a
            // cycling track is already back at the first: with keys at 0 and 2, time 2 gives
            // fraction 0 and time 5 gives 0.5.
            if (tm < first)
                tm = cycleBefore ? Wrap(tm, first, duration) : first;
            else if (tm >= last)
                tm = cycleAfter ? first + float(std::fmod(double(tm - first), double(duration))) : last;
            *fraction = (tm - first) / (last - first);
        } else {
            bool search = true;
            if (tm < first) {
                if (cycleBefore) {
                    tm = Wrap(tm, first, duration);
                } else {
                    *keyA = *keyB = AnimTrack_Key(t, 0);
                    *fraction = 0.0f;
                    cursor = 0;
                    search = false;
                }
            } else if (tm >= last) {
                if (cycleAfter) {
                    tm = Wrap(tm, first, duration);
                } else {
                    *keyA = *keyB = AnimTrack_Key(t, n - 1);
                    *fraction = 1.0f;
                    // This is the last key and not the start of a segment; the next search pulls
                    // it back by one.
                    cursor = n - 1;
                    search = false;
                }
            }
            if (search) {
                // A segment needs a key after it, so the start is at most n - 2: with 5 keys,
                // cursor 4 becomes 3.
                unsigned c = cursor >= n - 1 ? n - 2 : cursor;
                // Walks from the previous segment, so steady playback takes few steps in either
                // direction. With keys at 0, 1, 2 and 4, time 3 and cursor 0, it stops at segment
                // 2 with fraction 0.5. A time equal to the next key stays in the segment with
                // fraction 1.
                if (tm >= AnimTrack_KeyTime(t, c)) {
                    while (c < n - 2 && tm > AnimTrack_KeyTime(t, c + 1))
                        ++c;
                } else {
                    while (c > 0 && tm < AnimTrack_KeyTime(t, c))
                        --c;
                }
                const float ta = AnimTrack_KeyTime(t, c), tb = AnimTrack_KeyTime(t, c + 1);
                *keyA = AnimTrack_Key(t, c);
                *keyB = AnimTrack_Key(t, c + 1);
                *fraction = tb > ta ? (tm - ta) / (tb - ta) : 0.0f; // keys at one time: a step
                cursor = c;
            }
        }
    }
    // Hands back the wrapped time, or the clamped one for two keys. A longer track that holds at
    // an end returns the time as it came.
    if (t->flags & ANIMTRACK_WRITEBACK) *time = tm;
    return cursor;
}

namespace {

// Common path of the three evaluators. Without keys or without an interpolator for the type it
// returns 0 and leaves out and the cursor unchanged.
float Eval(AnimKeyInterpFn fn, const AnimTrack* t, u16* cursor, float* time, float* out) {
    if (!t->numKeys || !fn) return 0.0f;
    const void *a, *b;
    float fraction;
    *cursor = u16(AnimTrack_Slice(t, *cursor, time, &fraction, &a, &b));
    fn(fraction, a, b, out);
    return fraction;
}

} // namespace

float AnimTrack_Interp(const AnimTrack* t, u16* cursor, float* time, float* out) {
    return Eval(AnimKeyType_Interpolator(t->type), t, cursor, time, out);
}

// The time is taken by value, so unlike in AnimTrack_Interp a write-back stays in this function
// and the caller's clock does not move.
float AnimTrack_InterpD(const AnimTrack* t, u16* cursor, float time, float* out) {
    return Eval(AnimKeyType_InterpolatorD(t->type), t, cursor, &time, out);
}

float AnimTrack_InterpD2(const AnimTrack* t, u16* cursor, float time, float* out) {
    return Eval(AnimKeyType_InterpolatorD2(t->type), t, cursor, &time, out);
}

// Blends the normals of the two keys and does not look at the key type, so the track must hold
// KeySplV keys.
void SplVTrack_InterpN(const AnimTrack* t, u16* cursor, float time, V_t* out) {
    if (!t->numKeys) return;
    const void *a, *b;
    float fraction;
    *cursor = u16(AnimTrack_Slice(t, *cursor, &time, &fraction, &a, &b));
    V_Slerp(out, &static_cast<const KeySplV*>(a)->normal, &static_cast<const KeySplV*>(b)->normal, fraction);
}

namespace {

// Skips the leading 4-byte time, so it suits key types whose position follows a float time.
const V_t& KeyVec(const AnimTrack* t, unsigned i) {
    return *reinterpret_cast<const V_t*>(AnimTrack_Key(t, i) + 4);
}

// Whether word w of a key of the type holds a float that is evaluated (the packed rotations' and the
// note's name keys do not).
bool KeyFloatWord(int type, int w) {
    switch (type) {
    case KEY_TCBQ: return w == 0 || w >= 6;
    case KEY_NOTE: return w < 4;
    case KEY_LINQ16:
    case KEY_LINQ8: return w == 0;
    case KEY_LINQ14: return false;
    default: return true;
    }
}

} // namespace

// Finds the segment nearest to the point, the earlier one on a tie. Without a cursor it searches
// the whole track, with a positive window the segments around the cursor, and otherwise from the
// cursor to the end. A result of 0 can still come with time and distance filled in: the point then
// lies past an end of the searched stretch.
int AnimTrack_FindClosest(const AnimTrack* t, const V_t* point, u16* cursor, int window, float* time,
                          float* distance) {
    const AnimKeyFindClosestFn fn = AnimKeyType_FindClosest(t->type);
    *distance = 100000000.0f;
    *time = 0.0f;
    int found = 0;
    int best = 0;
    const int n = t->numKeys;
    int lo = 0, hi = n - 1;
    if (cursor) {
        lo = *cursor;
        if (window > 0) {
            hi = std::min(n - 1, int(*cursor) + window);
            lo = std::max(0, int(*cursor) - window);
        }
    }
    if (!fn) return 0;
    bool beforeStart = false, beyondEnd = false;
    for (int i = lo; i < hi; ++i) {
        float d, tm;
        fn(point, AnimTrack_Key(t, i), AnimTrack_Key(t, i + 1), &d, &tm);
        if (d >= *distance) continue;
        *distance = d;
        *time = tm;
        best = i;
        found = 1;
        // Just the first and last segments searched can have the point past an open end, so inner
        // ones skip the test.
        if (i != lo && i + 1 != hi) continue;
        const float ta = AnimTrack_KeyTime(t, i), tb = AnimTrack_KeyTime(t, i + 1);
        if (std::fabs(tm - ta) < 0.0001f || std::fabs(tm - tb) < 0.0001f) {
            V_t d2, r;
            V_SubV(&d2, &KeyVec(t, i + 1), &KeyVec(t, i));
            V_SubV(&r, point, &KeyVec(t, i));
            // Projects the point onto the segment. For a segment from x = 0 to x = 2, a point at
            // -1 gives -2, before the start, and a point at 3 gives 6, more than the squared
            // length 4, beyond the end.
            const float dot = V_Dot(&r, &d2);
            if (i == lo && dot < 0.0f) beforeStart = true;
            if (i + 1 == hi && dot > V_Dot(&d2, &d2)) beyondEnd = true;
        }
    }
    // Checked after the loop because a later segment may have beaten the one that set beforeStart.
    if ((best == lo && beforeStart) || (best + 1 == hi && beyondEnd)) found = 0;
    if (cursor) *cursor = u16(best);
    return found;
}

// Finds the segment passing closest to the sphere's centre among those whose ray meets the sphere.
// On a miss time, timeA and timeB are untouched, but distance may hold the value of a rejected
// segment, so test the result first.
int AnimTrack_HitSphere(const AnimTrack* t, const Sphere* sphere, float* time, float* distance, float* timeA,
                        float* timeB) {
    float bestDist = 9999.0f, bestF = 2.0f;
    int found = 0;
    unsigned keep = 0;
    for (int i = 0; i + 1 < int(t->numKeys); ++i) {
        const V_t &a = KeyVec(t, i), &b = KeyVec(t, i + 1);
        Ray ray;
        ray.origin = a;
        V_SubV(&ray.dir, &b, &a);
        ray.length = V_Norm(&ray.dir);
        if (!Sphere_x_Ray(sphere, &ray)) continue;
        float f = 0.0f;
        const float d = Dist_PointSegment(&a, &b, &sphere->centre, &f);
        *distance = d;
        // The nearest point has to lie strictly inside the segment; one that falls on a key does
        // not count.
        if (d < bestDist && f > 0.0f && f < 1.0f) {
            bestDist = d;
            bestF = f;
            keep = unsigned(i);
            found = 1;
        }
    }
    if (found) {
        const float ta = AnimTrack_KeyTime(t, keep), tb = AnimTrack_KeyTime(t, keep + 1);
        *distance = bestDist;
        *time = ta + bestF * (tb - ta);
        if (timeA) *timeA = ta;
        if (timeB) *timeB = tb;
    }
    return found;
}

void AnimTrack_Prepare(AnimTrack* t, float, float) {
    t->flags |= ANIMTRACK_PREPARED;
}

// Returns the bytes used by header and keys, or 0 for a refused track. It swaps in place, so it
// must run once per loaded track.
u32 AnimTrack_Fix(void* track, u32 size, const char* name) {
    if (size < sizeof(AnimTrack)) {
        OSReport("AnimTrack: %s: %u bytes hold no track header; refused\n", name, size);
        return 0;
    }
    auto* t = static_cast<AnimTrack*>(track);
    FixBE16(&t->numKeys);
    FixBE16(&t->unused6);
    const auto refuse = [&](const char* why) {
        OSReport("AnimTrack: %s: track of key type %u, %u keys of %u words: %s; refused\n", name, t->type,
                 t->numKeys, t->keySize, why);
        // A refused track is left without keys, so evaluating it later does nothing.
        t->numKeys = 0;
        return 0u;
    };
    if (t->type >= kAnimKeyNumTypes || !AnimKeyType_Interpolator(t->type)) return refuse("unknown key type");
    const int words = AnimKeyType_Words(t->type);
    // Larger records than the type needs are accepted: the extra words are swapped below but not
    // checked.
    if (t->keySize < words) return refuse("key records too small for their type");
    // Worked out in 64 bits so that large counts cannot wrap around and pass the test.
    const u64 bytes = sizeof(AnimTrack) + 4ull * t->keySize * t->numKeys;
    if (bytes > size) return refuse("the keys run past the record");
    for (unsigned i = 0; i < t->numKeys; ++i) {
        u8* k = const_cast<u8*>(AnimTrack_Key(t, i));
        switch (t->type) {
        // Halfwords must be swapped one by one, because a 32-bit swap would also exchange
        // neighbours. Here they fill bytes 4 to 11, and whole words follow from byte 12.
        case KEY_LINQ16:
            FixBE32(k);
            for (int c = 0; c < 4; ++c)
                FixBE16(k + 4 + 2 * c);
            FixBE32Array(k + 12, t->keySize - 3u);
            break;
        case KEY_LINQ8:
            FixBE32(k);
            FixBE32Array(k + 8, t->keySize - 2u);
            break;
        // Three halfwords fill bytes 0 to 5; bytes 6 and 7 stay as they are, the latter being the
        // time.
        case KEY_LINQ14:
            for (int c = 0; c < 3; ++c)
                FixBE16(k + 2 * c);
            FixBE32Array(k + 8, t->keySize - 2u);
            break;
        default:
            FixBE32Array(k, t->keySize);
            break;
        }
    }
    for (unsigned i = 0; i < t->numKeys; ++i) {
        const float tm = AnimTrack_KeyTime(t, i);
        if (!std::isfinite(tm)) return refuse("a key time is not a number");
        const u8* k = AnimTrack_Key(t, i);
        for (int w = 0; w < words; ++w) {
            float f;
            std::memcpy(&f, k + 4 * w, 4);
            if (KeyFloatWord(t->type, w) && !std::isfinite(f)) return refuse("a key value is not a number");
        }
        // Equal times are allowed and act as a step; falling times would break the walk in
        // AnimTrack_Slice.
        if (i && tm < AnimTrack_KeyTime(t, i - 1)) return refuse("key times out of order");
    }
    return u32(bytes);
}

// Fires the notes in the half-open span from lo up to but not including hi. Playing forward, a
// note exactly at the end of a step waits for the next step, which starts there, so it fires once.
void Notetrack_Interp(const AnimTrack* t, float to, float from, float period, int* flags, NotetrackCB cb,
                      void* user, int reverse) {
    if (flags) *flags = 0;
    float lo, hi;
    if (!reverse) {
        lo = from;
        // A step that wrapped is unrolled past the period: from 1.8 to 0.2 with period 2 covers
        // 1.8 to 2.2, and a note at 0.1 is matched as 2.1.
        hi = to < from ? to + period : to;
    } else {
        lo = to;
        hi = to > from ? from + period : from;
    }
    // Gathered first: a callback or the script call may free the track or its owner. A step that
    // crosses more notes than the stack holds keeps the rest on the heap.
    constexpr int kOnStack = 64;
    KeyNote onStack[kOnStack];
    std::vector<KeyNote> more;
    int count = 0;
    for (unsigned i = 0; i < t->numKeys; ++i) {
        KeyNote note;
        std::memcpy(&note, AnimTrack_Key(t, i), sizeof note);
        const float tm = note.time;
        if (!((lo <= tm && tm < hi) || (lo <= tm + period && tm + period < hi))) continue;
        if (count < kOnStack)
            onStack[count] = note;
        else
            more.push_back(note);
        ++count;
    }
    // Works on the copies alone and in key order, so after a wrap a note at 0.1 fires before one
    // at 1.9. The script call comes before the callback.
    for (int i = 0; i < count; ++i) {
        KeyNote& note = i < kOnStack ? onStack[i] : more[size_t(i - kOnStack)];
        if (note.flags & kKeyNoteDelayedCall) DScriptMgr::DelayedCall(note.function, 0, 0);
        if (flags) *flags |= int(note.flags);
        if (cb) cb(&note, user);
    }
}
