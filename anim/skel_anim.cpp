/*
 * Turns a loaded animation block from disc form into one that can be played, and gives access to
 * the tracks its slots refer to. SkelAnim_FixStreamed runs the whole path: the header and
 * references are put in host order, the interval and the tracks' extents are checked, and
 * SkelAnim_Resolve replaces each stored offset by a track pointer. The offset getters therefore
 * belong before resolving and the pointer getters after it. Conversion happens in place, so a
 * block must pass through only once. A reference that is refused becomes null, which readers of
 * the slots must expect.
 */
#include "anim/skel_anim.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "anim/anim_track.h"
#include "core/endian.h"
#include "host/os/os.h"

int SkelAnim_NumAnims(const SkelAnim* a) {
    return int(a->numSlots);
}
u32 SkelAnim_NotetrackOffset(const SkelAnim* a) {
    return a->notetrack.raw();
}
// The slot index is not checked here or in the accessors below; callers keep it under numSlots.
u32 SkelAnim_PosAnimOffset(const SkelAnim* a, int set) {
    return a->slots[set].pos.raw();
}
u32 SkelAnim_RotAnimOffset(const SkelAnim* a, int set) {
    return a->slots[set].rot.raw();
}
u32 SkelAnim_ScaleAnimOffset(const SkelAnim* a, int set) {
    return a->slots[set].scale.raw();
}
// The reference holds a pointer to a mutable track, so the const is cast away to let callers pass
// const ones. Null is stored for no track.
void SkelAnim_SetNotetrack(SkelAnim* a, const AnimTrack* t) {
    a->notetrack = const_cast<AnimTrack*>(t);
}
void SkelAnim_SetPosAnim(SkelAnim* a, int set, const AnimTrack* t) {
    a->slots[set].pos = const_cast<AnimTrack*>(t);
}
void SkelAnim_SetRotAnim(SkelAnim* a, int set, const AnimTrack* t) {
    a->slots[set].rot = const_cast<AnimTrack*>(t);
}
void SkelAnim_SetScaleAnim(SkelAnim* a, int set, const AnimTrack* t) {
    a->slots[set].scale = const_cast<AnimTrack*>(t);
}
AnimTrack* SkelAnim_Notetrack(const SkelAnim* a) {
    return a->notetrack.get();
}
AnimTrack* SkelAnim_PosAnim(const SkelAnim* a, int set) {
    return a->slots[set].pos.get();
}
AnimTrack* SkelAnim_RotAnim(const SkelAnim* a, int set) {
    return a->slots[set].rot.get();
}
AnimTrack* SkelAnim_ScaleAnim(const SkelAnim* a, int set) {
    return a->slots[set].scale.get();
}

// Takes the earliest first key and the latest last key over the slots' tracks, relying on keys
// being in time order. Tracks running 0 to 40 and 10 to 55 give 0 to 55. Note tracks do not count.
// Without any keys the start values remain, leaving start above end.
void SkelAnim_UpdateInterval(SkelAnim* a) {
    float start = 10000000.0f, end = -10000000.0f;
    for (int s = 0; s < SkelAnim_NumAnims(a); ++s) {
        const AnimTrack* tracks[3] = {SkelAnim_PosAnim(a, s), SkelAnim_RotAnim(a, s),
                                      SkelAnim_ScaleAnim(a, s)};
        for (const AnimTrack* t : tracks) {
            // An empty track has no first key, and numKeys - 1 would index before it.
            if (!t || !t->numKeys) continue;
            start = std::min(start, AnimTrack_KeyTime(t, 0));
            end = std::max(end, AnimTrack_KeyTime(t, t->numKeys - 1));
        }
    }
    a->startTime = start;
    a->endTime = end;
}

bool SkelAnim_FixHeader(void* block, u32 size, const char* name) {
    u8* b = static_cast<u8*>(block);
    auto* a = static_cast<SkelAnim*>(block);
    if (size < kSkelAnimHeaderSize) {
        OSReport("SkelAnim: %s: %u bytes hold no animation header (216 bytes); refused\n", name, size);
        return false;
    }
    // The fixed part has to be in host order before numSlots can be judged. The first 64 bytes are
    // left untouched, and the 16-bit values are swapped for the maximum number of slots, whatever
    // the count in use.
    FixBE32Array(b + 64, 6);
    for (u32 i = 0; i < kSkelAnimMaxSlots; ++i)
        FixBE16(b + 88 + 2 * i);
    // Each slot takes 12 bytes, three 32-bit references, so 20 slots need 216 + 240 = 456 bytes.
    // The sum is made in 64 bits so that a huge count cannot wrap round to a small size.
    if (a->numSlots > kSkelAnimMaxSlots || u64(kSkelAnimHeaderSize) + 12ull * a->numSlots > size) {
        OSReport("SkelAnim: %s: %u bone slots (at most %u) need %llu bytes, the block holds %u; refused\n",
                 name, a->numSlots, kSkelAnimMaxSlots, u64(kSkelAnimHeaderSize) + 12ull * a->numSlots, size);
        // Leaves an empty animation, so code that loops over numSlots finds nothing to follow.
        a->numSlots = 0;
        a->notetrack.setRaw(0xFFFFFFFFu);
        return false;
    }
    FixBE32Array(b + kSkelAnimHeaderSize, 3 * a->numSlots);
    return true;
}

namespace {

// Floats a track's evaluation writes: a slot's position and scale take 3, its rotation 4.
int OutputFloats(int type) {
    // SkelAnim_TrackFits compares this count with the numeric value of the role. Types not listed
    // give 0 and so fit neither a vector nor a rotation.
    switch (type) {
    case KEY_LINV:
    case KEY_BEZV:
    case KEY_SPLV:
    case KEY_LINV_SCALE:
    case KEY_BEZV_SCALE:
    case KEY_CATV:
    case KEY_STPV:
        return 3;
    case KEY_LINQ:
    case KEY_TCBQ:
    case KEY_LINQ16:
    case KEY_LINQ8:
    case KEY_LINQ14:
        return 4;
    default:
        return 0;
    }
}

} // namespace

// No track is a valid answer and fits every role. Otherwise a KEY_LINQ track, which writes 4
// floats, is accepted as a rotation but not as a position, where it would write past the 3 floats
// expected.
bool SkelAnim_TrackFits(const AnimTrack* t, SkelAnimRole role, const char* name) {
    if (!t) return true;
    const bool fits = role == SKELANIM_NOTES ? t->type == KEY_NOTE : OutputFloats(t->type) == int(role);
    if (!fits)
        OSReport("SkelAnim: %s: a %s track of key type %u; none\n", name,
                 role == SKELANIM_NOTES ? "note"
                 : role == SKELANIM_ROT ? "rotation"
                                        : "position or scale",
                 t->type);
    return fits;
}

void SkelAnim_Resolve(SkelAnim* a, const char* name, AnimTrack* (*lookup)(u32 ref, void* user), void* user) {
    // Takes a reference to its final pointer: 0xFFFFFFFF means none and skips the lookup, and a
    // track of the wrong kind is dropped to null. Each field is read as an offset and then
    // overwritten, so resolving twice would treat pointers as offsets.
    auto get = [&](u32 ref, SkelAnimRole role) -> AnimTrack* {
        AnimTrack* t = ref == 0xFFFFFFFFu ? nullptr : lookup(ref, user);
        return SkelAnim_TrackFits(t, role, name) ? t : nullptr;
    };
    SkelAnim_SetNotetrack(a, get(SkelAnim_NotetrackOffset(a), SKELANIM_NOTES));
    for (int s = 0; s < SkelAnim_NumAnims(a); ++s) {
        SkelAnim_SetPosAnim(a, s, get(SkelAnim_PosAnimOffset(a, s), SKELANIM_VEC));
        SkelAnim_SetRotAnim(a, s, get(SkelAnim_RotAnimOffset(a, s), SKELANIM_ROT));
        SkelAnim_SetScaleAnim(a, s, get(SkelAnim_ScaleAnimOffset(a, s), SKELANIM_VEC));
    }
}

namespace {

// Distinct track offsets whose bytes overlap: each track is converted in place, so the shared bytes
// would be converted twice. Extents come from the tracks' headers still in disc order; offsets the
// lookup refuses anyway (outside the tracks, unaligned) are left to it.
bool TracksOverlap(const SkelAnim* a, const u8* base, u32 size, u32 headerEnd, const char* name) {
    struct Extent {
        u32 begin, end;
    };
    // One entry for each of a slot's three tracks and one for the notes; numSlots has been limited
    // by SkelAnim_FixHeader before this.
    Extent ext[3 * kSkelAnimMaxSlots + 1];
    int n = 0;
    const auto add = [&](u32 offset) {
        if (offset == 0xFFFFFFFFu || offset < headerEnd || offset >= size || offset % 4) return;
        // Keys running past the block are refused before they are converted: the header alone.
        u64 bytes = sizeof(AnimTrack);
        if (size - offset >= sizeof(AnimTrack)) {
            const auto* t = reinterpret_cast<const AnimTrack*>(base + offset);
            // keySize counts 4-byte words, so 10 keys of size 5 add 200 bytes to the track header.
            // numKeys is still big-endian here and is read through ReadBE16.
            bytes += 4ull * t->keySize * ReadBE16(base + offset + offsetof(AnimTrack, numKeys));
            if (bytes > size - offset) bytes = sizeof(AnimTrack);
        }
        ext[n++] = {offset, u32(std::min<u64>(u64(offset) + bytes, size))};
    };
    add(SkelAnim_NotetrackOffset(a));
    for (int s = 0; s < SkelAnim_NumAnims(a); ++s) {
        add(SkelAnim_PosAnimOffset(a, s));
        add(SkelAnim_RotAnimOffset(a, s));
        add(SkelAnim_ScaleAnimOffset(a, s));
    }
    // Once sorted by start, comparing neighbours is enough: a track reaching into a later one also
    // reaches into its next distinct neighbour. Equal offsets are one shared track. After a track
    // at bytes 300-400, one at 400 is apart and one at 360 is refused.
    std::sort(ext, ext + n, [](const Extent& x, const Extent& y) { return x.begin < y.begin; });
    for (int i = 1; i < n; ++i) {
        if (ext[i].begin == ext[i - 1].begin || ext[i].begin >= ext[i - 1].end) continue; // shared, or apart
        OSReport("SkelAnim: %s: the track at byte %u lies inside the track at byte %u (bytes %u-%u); refused\n",
                 name, ext[i].begin, ext[i - 1].begin, ext[i - 1].begin, ext[i - 1].end);
        return true;
    }
    return false;
}

} // namespace

// Returns false for a block too short for the header, a non-finite interval or overlapping tracks.
// A block whose slot count was refused goes on as an empty animation, and single bad tracks only
// become null.
bool SkelAnim_FixStreamed(void* block, u32 size, const char* name) {
    if (!SkelAnim_FixHeader(block, size, name) && size < kSkelAnimHeaderSize) return false;
    auto* a = static_cast<SkelAnim*>(block);
    u8* base = static_cast<u8*>(block);
    // The stored interval is played as it is: it must be finite.
    if (!std::isfinite(a->startTime) || !std::isfinite(a->endTime - a->startTime)) {
        // Testing the difference covers an infinite or NaN end as well as two finite times so far
        // apart that subtracting them overflows.
        OSReport("SkelAnim: %s: start %g and end %g ticks are not a finite interval; refused\n", name,
                 double(a->startTime), double(a->endTime));
        a->numSlots = 0;
        a->notetrack.setRaw(0xFFFFFFFFu);
        return false;
    }
    // Must come before resolving, while the track headers are still in the byte order that the
    // extents are computed from.
    if (TracksOverlap(a, base, size, kSkelAnimHeaderSize + 12 * a->numSlots, name)) {
        a->numSlots = 0;
        a->notetrack.setRaw(0xFFFFFFFFu);
        return false;
    }
    struct Ctx {
        u8* base;
        u32 size, headerEnd;
        const char* name;
        // Tracks may be shared between references: each is converted once.
        u32 fixed[3 * kSkelAnimMaxSlots + 1];
        // Remembers failures too, so a second reference to a bad track gets null without the bytes
        // being converted again.
        bool good[3 * kSkelAnimMaxSlots + 1];
        int numFixed;
    } ctx{base, size, kSkelAnimHeaderSize + 12 * a->numSlots, name, {}, {}, 0};
    SkelAnim_Resolve(
        a, name,
        [](u32 offset, void* user) -> AnimTrack* {
            Ctx& c = *static_cast<Ctx*>(user);
            for (int i = 0; i < c.numFixed; ++i)
                if (c.fixed[i] == offset)
                    return c.good[i] ? reinterpret_cast<AnimTrack*>(c.base + offset) : nullptr;
            // Offsets inside the header or slot table, past the block or off a 4-byte boundary are
            // refused before anything is read there.
            if (offset < c.headerEnd || offset >= c.size || offset % 4) {
                OSReport(
                    "SkelAnim: %s: a track at byte %u lies outside the tracks of the %u-byte block; none\n",
                    c.name, offset, c.size);
                return nullptr;
            }
            // The track is given only the bytes left in the block, which bounds its conversion.
            const bool ok = AnimTrack_Fix(c.base + offset, c.size - offset, c.name) != 0;
            c.fixed[c.numFixed] = offset;
            c.good[c.numFixed++] = ok;
            return ok ? reinterpret_cast<AnimTrack*>(c.base + offset) : nullptr;
        },
        &ctx);
    return true;
}
