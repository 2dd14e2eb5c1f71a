/*
 * Gathers the animation tracks of a placed instance and plays them into a position, rotation,
 * scale and matrix. AnimStateRom_InitRomInstance packs the usable tracks and their common time
 * range, Init loads these into a stopped clock, and Update advances the clock, samples the tracks
 * by role and rebuilds the matrix. mbDirty forces a sampling while the clock stands still, as
 * after Set or on the frame it stops. Notes call back into NoteTrackCB in the middle of Update,
 * and since a note's message may delete the controller, sFiring and sFiringGone carry that news
 * across the call.
 */
#include "anim/anim_ctrl2.h"

#include "anim/anim_track.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "sound/sound_emitter.h"

using Cinder::Sound::SoundEmitter;

namespace {

enum Role { ROLE_NONE, ROLE_POS, ROLE_ROT, ROLE_SCALE, ROLE_NOTE };

// Sorts a track by its key type into the member Update writes; the slot it came from plays no
// part. KEY_SPLV and KEY_CATV give ROLE_NONE, so Update skips such tracks even though
// AnimStateRom_InitRomInstance counts them and their time range.
Role RoleOf(const AnimTrack* t) {
    if (!t) return ROLE_NONE;
    switch (t->type) {
    case KEY_LINV:
    case KEY_BEZV:
    case 7:
    case KEY_STPV:
        return ROLE_POS;
    case KEY_LINQ:
    case KEY_LINQV:
    case KEY_TCBQ:
    case KEY_LINQ16:
    case KEY_LINQ8:
    case KEY_LINQ14:
        return ROLE_ROT;
    case KEY_LINV_SCALE:
    case KEY_BEZV_SCALE:
        return ROLE_SCALE;
    case KEY_NOTE:
        return ROLE_NOTE;
    default:
        return ROLE_NONE;
    }
}

// Entry types 21, 22, 23 and 25 in that order (slots 0, 1, 2 and 4 of the header's words).
constexpr int kAnimSlots[kAnimStateRomTracks] = {0, 1, 2, 4};
constexpr int kPathSlot = 3;

// The controller whose notes are firing, and whether a note's message deleted it meanwhile.
AnimCtrl2* sFiring = nullptr;
bool sFiringGone = false;

} // namespace

int AnimStateRom_InitRomInstance(const RomInstance* inst, AnimStateRom* state) {
    *state = AnimStateRom{};
    // Inverted limits, so that ordinary key times of the first track replace both. With no usable
    // track they stay inverted, and Init then gives the clock a zero range instead.
    state->start = 1000000.0f;
    state->end = -1000000.0f;
    if (!inst) return 0;
    state->word0 = inst->key;
    for (int slot : kAnimSlots) {
        const auto* t = static_cast<const AnimTrack*>(inst->anim[slot].get());
        if (!t || t->numKeys == 0) continue;
        // Tracks are packed without gaps: when just slots 0 and 4 are filled, they become tracks 0
        // and 1.
        state->tracks[state->numTracks++] = t;
        const float first = AnimTrack_KeyTime(t, 0), last = AnimTrack_KeyTime(t, t->numKeys - 1u);
        if (first < state->start) state->start = first;
        if (last > state->end) state->end = last;
        if ((t->flags & ANIMTRACK_BEFORE_MASK) == 1 || ((t->flags & ANIMTRACK_AFTER_MASK) >> 2) == 1) state->loop = 1;
    }
    return state->numTracks;
}

const AnimTrack* RomInstance_PathTrack(const RomInstance* inst) {
    if (!inst) return nullptr;
    const auto* t = static_cast<const AnimTrack*>(inst->anim[kPathSlot].get());
    if (!t || t->numKeys == 0) return nullptr;
    switch (t->type) {
    case KEY_LINV:
    case KEY_BEZV:
    case KEY_SPLV:
    case KEY_CATV:
    case KEY_STPV:
        return t;
    default:
        return nullptr;
    }
}

AnimCtrl2::AnimCtrl2(const AnimStateRom* rom, const V_t* position, const Q_t* rotation) {
    Init(rom, position, rotation);
}

AnimCtrl2::~AnimCtrl2() {
    // Reached through a note's message while Update is still on the stack; the flag outlives the
    // object and tells Update to return.
    if (sFiring == this) sFiringGone = true;
    StopSound();
}

void AnimCtrl2::Init(const AnimStateRom* rom, const V_t* position, const Q_t* rotation) {
    mnTracks = rom ? rom->numTracks : 0;
    if (mnTracks < 0 || mnTracks > kAnimStateRomTracks) mnTracks = 0;
    for (int i = 0; i < kAnimStateRomTracks; ++i) {
        mapTracks[i] = i < mnTracks ? rom->tracks[i] : nullptr;
        manCursors[i] = 0;
    }
    const bool any = mnTracks > 0;
    TimeCtrl_Init(&mClock, any ? rom->start : 0.0f, any ? rom->end : 0.0f);
    mClock.flags |= TIMECTRL_STOPPED;
    mClock.plays = rom && rom->loop ? 0.0f : 1.0f;
    mvPos = position ? *position : V_t{};
    mvStartPos = mvPos;
    mqRot = rotation ? *rotation : Q_t{0, 0, 0, 1};
    mvScale = V_t{{1, 1, 1}};
    Mtx_QV(&mMtx, &mqRot, &mvPos);
    mbDirty = 0;
    mnNoteFlags = 0;
    mfSpeed = 1.0f;
    StopSound();
    mbSoundByNote = 0;
    mpContainer = nullptr;
    // The clock is stopped and mbDirty is 0, so this samples no track; the given position and
    // rotation stand until an Update finds a running clock or the mark set.
    Update(0);
}

void AnimCtrl2::StopSound() {
    if (mpSound) SoundEmitter::Stop(&mpSound, 0);
    mpSound = nullptr;
}

void AnimCtrl2::Set(float unitTime) {
    TimeCtrl_Cmd(&mClock, TIMECTRL_SET, unitTime);
    // A stopped clock alone would let Update skip the sampling; the mark makes the new time take
    // effect at the next Update.
    mbDirty = 1;
}

void AnimCtrl2::Stop() {
    TimeCtrl_Cmd(&mClock, TIMECTRL_STOP, 0);
    StopSound();
}

void AnimCtrl2::SetAnimSpeed(float speed) {
    // The clock takes the direction and mfSpeed the magnitude: a speed of -2 plays backwards, and
    // an Update of 80 hands the clock 160.
    TimeCtrl_Cmd(&mClock, TIMECTRL_DIRECTION, speed);
    mfSpeed = speed < 0 ? -speed : speed;
}

const AnimTrack* AnimCtrl2::GetTrackPosition() const {
    for (int i = 0; i < mnTracks; ++i)
        if (RoleOf(mapTracks[i]) == ROLE_POS) return mapTracks[i];
    return nullptr;
}

void AnimCtrl2::Update(float dt) {
    mnNoteFlags = 0;
    if (!(mClock.flags & TIMECTRL_STOPPED)) {
        const float old = mClock.time;
        const bool backwards = (mClock.flags & TIMECTRL_BACKWARDS) != 0;
        TimeCtrl_Update(&mClock, dt * mfSpeed);
        // Wrapped round: a note may start its sound again.
        if ((!backwards && mClock.time < old) || (backwards && mClock.time > old)) mbSoundByNote = 0;
        if (mClock.flags & TIMECTRL_STOPPED) {
            StopSound();
            // The clock stopped within this step, so without the mark the end pose would not be
            // sampled.
            mbDirty = 1;
        }
    } else {
        StopSound();
    }
    if (!(mClock.flags & TIMECTRL_STOPPED) || mbDirty) {
        const float t = mClock.start + mClock.time;
        bool scaled = false;
        for (int i = 0; i < mnTracks; ++i) {
            const AnimTrack* track = mapTracks[i];
            float at = t;
            switch (RoleOf(track)) {
            case ROLE_POS:
                AnimTrack_Interp(track, &manCursors[i], &at, &mvPos.x);
                mbDirty = 1;
                break;
            case ROLE_ROT:
                AnimTrack_Interp(track, &manCursors[i], &at, &mqRot.x);
                mbDirty = 1;
                break;
            case ROLE_SCALE:
                AnimTrack_Interp(track, &manCursors[i], &at, &mvScale.x);
                scaled = true;
                mbDirty = 1;
                break;
            case ROLE_NOTE: {
                // A note's message may delete the owner and so this controller: nothing of it is
                // touched once that happened (the flags gather on the stack).
                AnimCtrl2* const outer = sFiring;
                // Saved and put back afterwards, since a message may update another controller
                // whose notes overwrite both values.
                const bool outerGone = sFiringGone;
                sFiring = this;
                sFiringGone = false;
                int flags = 0;
                Notetrack_Interp(track, t, mClock.start + mClock.prevTime, mClock.length, &flags, NoteTrackCB, this,
                                 (mClock.flags & TIMECTRL_BACKWARDS) ? 1 : 0);
                const bool gone = sFiringGone;
                sFiring = outer;
                sFiringGone = outerGone;
                if (gone) return;
                mnNoteFlags |= flags;
                break;
            }
            default:
                break;
            }
        }
        if (mbDirty) {
            // Rebuilt from rotation and position first, so the scale below does not build up from
            // frame to frame.
            Mtx_QV(&mMtx, &mqRot, &mvPos);
            if (scaled)
                for (int c = 0; c < 3; ++c) {
                    mMtx.m[0][c] *= mvScale.x;
                    mMtx.m[1][c] *= mvScale.y;
                    mMtx.m[2][c] *= mvScale.z;
                }
            mbDirty = 0;
        }
    }
    if (mpSound) SoundEmitter::SetPosition(&mvPos, &mpSound);
}

void AnimCtrl2::NoteTrackCB(KeyNote* note, void* controller) {
    auto* self = static_cast<AnimCtrl2*>(controller);
    // The note track may go on to further notes after one deleted the controller; just the pointer
    // is compared, and self is not read.
    if (self == sFiring && sFiringGone) return;
    // The script call of a note with flag 4 is queued by the note track itself, once.
    if (note->archetype) {
        if (ComponentContainer* c =
                ComponentContainerMgr::CreateContainer(&self->mMtx, int(note->archetype), 0, 0, 0, nullptr))
            c->Release();
    }
    const u32 message = note->message;
    ComponentContainer* const owner = self->mpContainer;
    // Notes with a sound toggle it: one starts it, the next stops it. After a wrap has cleared
    // mbSoundByNote, a sound still held is left playing.
    if (note->sound) {
        if (!self->mpSound) {
            if (SoundEmitter::Start(int(note->sound), &self->mvPos, nullptr, &self->mpSound)) self->mbSoundByNote = 1;
        } else if (self->mbSoundByNote) {
            SoundEmitter::Stop(&self->mpSound, 0);
            self->mpSound = nullptr;
            self->mbSoundByNote = 0;
        }
    }
    // Last: the message may delete the controller.
    if (message && owner) owner->SendMsg(int(message), 0);
}
