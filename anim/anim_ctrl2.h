// Animated placed instances: AnimStateRom gathers an instance's position, rotation, scale and note
// tracks; AnimCtrl2 plays them on a TimeCtrl clock into a matrix and fires the note track's notes
// (a positioned sound, an object created at the instance, a message to the owning container, a
// script call). Animators and overlay effects own the controllers and update them once a frame.
#pragma once
#include "anim/time_ctrl.h"
#include "core/math_types.h"
#include "host/os/types.h"

struct AnimTrack;
struct KeyNote;
struct RomInstance;
class ComponentContainer;
namespace FMOD {
class Event;
}

constexpr int kAnimStateRomTracks = 4;

struct AnimStateRom {
    u32 firstWord;
    f32 start; // ticks; 1000000 before any track
    f32 end;   // -1000000 before any track
    s32 loop;  // a track cycles with mode 1 before or after its range
    s32 count;
    const AnimTrack* tracks[kAnimStateRomTracks];
};

// Fills the set-up from the instance's resolved entries of types 21, 22, 23 and 25 (in that order);
// returns the track count.
int AnimStateRom_InitRomInstance(const RomInstance* inst, AnimStateRom* rom);

class AnimCtrl2 {
  public:
    AnimCtrl2(const AnimStateRom* rom, const V_t* position, const Q_t* rotation);
    ~AnimCtrl2();
    AnimCtrl2(const AnimCtrl2&) = delete;
    AnimCtrl2& operator=(const AnimCtrl2&) = delete;

    void Init(const AnimStateRom* rom, const V_t* position, const Q_t* rotation);
    void Play(float plays);
    void PlayTo(float fraction);
    void PlayToShortest(float fraction);
    void Set(float fraction);
    void Stop();
    void SetAnimSpeed(float speed) { mfSpeed = speed; }
    void Update(float dt);
    const AnimTrack* GetTrackPosition() const;
    static void NoteTrackCB(KeyNote* note, void* controller);

    const Mtx_t* GetMtx() const { return &mMtx; }
    const V_t& GetPosition() const { return mvPos; }
    const Q_t& GetRotation() const { return mqRot; }
    const V_t& GetScale() const { return mvScale; }
    bool IsDone() const { return (mClock.flags & TIMECTRL_FINISHED) != 0; }
    bool IsStopped() const { return (mClock.flags & TIMECTRL_STOPPED) != 0; }
    int GetNoteFlags() const { return mnNoteFlags; }
    const TimeCtrl& Clock() const { return mClock; }
    TimeCtrl& Clock() { return mClock; }
    bool IsSoundPlaying() const { return mpSound != nullptr; }
    void SetContainer(ComponentContainer* c) { mpContainer = c; }

  private:
    void StopSound();

    s32 mbDirty = 0;
    s32 mnCount = 0;
    const AnimTrack* mapTracks[kAnimStateRomTracks] = {};
    u16 manCursor[kAnimStateRomTracks] = {};
    V_t mvPos{};
    V_t mvScale{{1, 1, 1}};
    Q_t mqRot{0, 0, 0, 1};
    Mtx_t mMtx{};
    s32 mnNoteFlags = 0;
    f32 mfSpeed = 1.0f;
    FMOD::Event* mpSound = nullptr;
    s32 mbSoundByNote = 0;
    TimeCtrl mClock{};
    ComponentContainer* mpContainer = nullptr;
};
