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

Role RoleOf(const AnimTrack* t) {
    if (!t) return ROLE_NONE;
    switch (t->type) {
    case 1:
    case 5:
    case 7:
    case 17:
        return ROLE_POS;
    case 2:
    case 3:
    case 8:
    case 11:
    case 14:
    case 16:
        return ROLE_ROT;
    case 12:
    case 13:
        return ROLE_SCALE;
    case 10:
        return ROLE_NOTE;
    default:
        return ROLE_NONE;
    }
}

// The controller whose notes are firing, and whether a note's message deleted it meanwhile.
AnimCtrl2* sFiring = nullptr;
bool sFiringGone = false;

bool CyclesWithMode1(const AnimTrack* t) {
    return (t->flags & ANIMTRACK_BEFORE_MASK) == 1 || ((t->flags & ANIMTRACK_AFTER_MASK) >> 2) == 1;
}

} // namespace

int AnimStateRom_InitRomInstance(const RomInstance* inst, AnimStateRom* rom) {
    rom->firstWord = inst ? inst->key : 0;
    rom->start = 1000000.0f;
    rom->end = -1000000.0f;
    rom->loop = 0;
    rom->count = 0;
    for (const AnimTrack*& t : rom->tracks)
        t = nullptr;
    if (!inst) return 0;
    // entry types 21, 22, 23 and 25; 24 is not used
    static const int kEntries[kAnimStateRomTracks] = {0, 1, 2, 4};
    for (int e : kEntries) {
        const auto* t = static_cast<const AnimTrack*>(inst->anim[e].get());
        if (!t || !t->numKeys) continue;
        rom->tracks[rom->count++] = t;
        const float first = AnimTrack_KeyTime(t, 0), last = AnimTrack_KeyTime(t, t->numKeys - 1u);
        if (first < rom->start) rom->start = first;
        if (last > rom->end) rom->end = last;
        if (CyclesWithMode1(t)) rom->loop = 1;
    }
    return rom->count;
}

AnimCtrl2::AnimCtrl2(const AnimStateRom* rom, const V_t* position, const Q_t* rotation) {
    Init(rom, position, rotation);
}

AnimCtrl2::~AnimCtrl2() {
    if (sFiring == this) sFiringGone = true;
    StopSound();
}

void AnimCtrl2::Init(const AnimStateRom* rom, const V_t* position, const Q_t* rotation) {
    mnCount = rom ? rom->count : 0;
    if (mnCount < 0 || mnCount > kAnimStateRomTracks) mnCount = 0;
    for (int i = 0; i < kAnimStateRomTracks; ++i) {
        mapTracks[i] = i < mnCount ? rom->tracks[i] : nullptr;
        manCursor[i] = 0;
    }
    const bool any = rom && rom->count > 0;
    TimeCtrl_Init(&mClock, any ? rom->start : 0.0f, any ? rom->end : 0.0f);
    mClock.flags |= TIMECTRL_STOPPED;
    mClock.plays = rom && rom->loop ? 0.0f : 1.0f;
    mvPos = position ? *position : V_t{};
    mqRot = rotation ? *rotation : Q_t{0, 0, 0, 1};
    mvScale = V_t{{1, 1, 1}};
    Mtx_QV(&mMtx, &mqRot, &mvPos);
    mbDirty = 0;
    mnNoteFlags = 0;
    mfSpeed = 1.0f;
    StopSound();
    mbSoundByNote = 0;
    mpContainer = nullptr;
    Update(0);
}

void AnimCtrl2::StopSound() {
    if (mpSound) SoundEmitter::Stop(&mpSound, 0);
    mpSound = nullptr;
}

void AnimCtrl2::Play(float plays) {
    TimeCtrl_Cmd(&mClock, TIMECTRL_PLAY, plays);
}
void AnimCtrl2::PlayTo(float fraction) {
    TimeCtrl_Cmd(&mClock, TIMECTRL_PLAYTO, fraction);
}
void AnimCtrl2::PlayToShortest(float fraction) {
    TimeCtrl_Cmd(&mClock, TIMECTRL_PLAYTO_SHORTEST, fraction);
}
void AnimCtrl2::Set(float fraction) {
    TimeCtrl_Cmd(&mClock, TIMECTRL_SET, fraction);
    mbDirty = 1;
}
void AnimCtrl2::Stop() {
    TimeCtrl_Cmd(&mClock, TIMECTRL_STOP, 1.0f);
    StopSound();
}

const AnimTrack* AnimCtrl2::GetTrackPosition() const {
    for (int i = 0; i < mnCount; ++i)
        if (RoleOf(mapTracks[i]) == ROLE_POS) return mapTracks[i];
    return nullptr;
}

void AnimCtrl2::Update(float dt) {
    mnNoteFlags = 0;
    if (!(mClock.flags & TIMECTRL_STOPPED)) {
        const float old = mClock.time;
        const bool backwards = (mClock.flags & TIMECTRL_BACKWARDS) != 0;
        TimeCtrl_Update(&mClock, dt * mfSpeed);
        if ((!backwards && mClock.time < old) || (backwards && mClock.time > old)) mbSoundByNote = 0;
        if (mClock.flags & TIMECTRL_STOPPED) {
            StopSound();
            mbDirty = 1;
        }
    } else {
        StopSound();
    }
    if (!(mClock.flags & TIMECTRL_STOPPED) || mbDirty) {
        float t = mClock.start + mClock.time;
        bool scaled = false;
        for (int i = 0; i < mnCount; ++i) {
            const AnimTrack* tr = mapTracks[i];
            float at = t;
            switch (RoleOf(tr)) {
            case ROLE_POS:
                AnimTrack_Interp(tr, &manCursor[i], &at, &mvPos.x);
                mbDirty = 1;
                break;
            case ROLE_ROT:
                AnimTrack_Interp(tr, &manCursor[i], &at, &mqRot.x);
                mbDirty = 1;
                break;
            case ROLE_SCALE:
                AnimTrack_Interp(tr, &manCursor[i], &at, &mvScale.x);
                mbDirty = 1;
                scaled = true;
                break;
            case ROLE_NOTE: {
                // A note's message may delete the owner and so this controller.
                AnimCtrl2* const outer = sFiring;
                const bool outerGone = sFiringGone;
                sFiring = this;
                sFiringGone = false;
                Notetrack_Interp(tr, t, mClock.prevTime, mClock.length, &mnNoteFlags, NoteTrackCB, this,
                                 (mClock.flags & TIMECTRL_BACKWARDS) ? 1 : 0);
                const bool gone = sFiringGone;
                sFiring = outer;
                sFiringGone = outerGone;
                if (gone) return;
                break;
            }
            default:
                break;
            }
        }
        if (mbDirty) {
            Mtx_QV(&mMtx, &mqRot, &mvPos);
            if (scaled) {
                const float s[3] = {mvScale.x, mvScale.y, mvScale.z};
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        mMtx.m[r][c] *= s[r];
            }
            mbDirty = 0;
        }
    }
    if (mpSound) SoundEmitter::SetPosition(&mvPos, &mpSound);
}

void AnimCtrl2::NoteTrackCB(KeyNote* note, void* controller) {
    auto* self = static_cast<AnimCtrl2*>(controller);
    if (self == sFiring && sFiringGone) return;
    // The script call of a flag-4 note is queued once, by the note track itself.
    if (note->archetype) {
        if (ComponentContainer* c =
                ComponentContainerMgr::CreateContainer(&self->mMtx, int(note->archetype), 0, 0, 0, nullptr))
            c->Release();
    }
    const u32 message = note->message;
    ComponentContainer* const owner = self->mpContainer;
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
