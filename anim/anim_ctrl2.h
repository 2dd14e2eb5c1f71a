// Animated placed instances: AnimStateRom gathers the animation tracks a placed instance carries
// (position, rotation, scale and notes); AnimCtrl2 plays them on a TimeCtrl clock into a matrix and
// fires the note track's notes (a positioned sound, an object created at the instance, a message to
// the owning container, a script call). Times are ticks (4800 a second); commands take unit times
// (0 start, 1 end). Animators and overlay effects own the controllers and update them once a frame.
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
    u32 word0; // the instance record's first word
    f32 start; // 1000000 before any track
    f32 end;   // -1000000 before any track
    s32 loop;  // 1 when a track's before- or after-range mode is exactly 1
    s32 numTracks;
    const AnimTrack* tracks[kAnimStateRomTracks];
};

// Fills the set-up from the instance's animation entries of types 21, 22, 23 and 25, in that order
// (24 is the instance's path, not an animation); returns the track count.
int AnimStateRom_InitRomInstance(const RomInstance* inst, AnimStateRom* state);

// The path track of a placed instance (its entry of type 24): a track of vector keys, or null.
const AnimTrack* RomInstance_PathTrack(const RomInstance* inst);

class AnimCtrl2 {
  public:
    AnimCtrl2(const AnimStateRom* rom, const V_t* position, const Q_t* rotation);
    ~AnimCtrl2();
    AnimCtrl2(const AnimCtrl2&) = delete;
    AnimCtrl2& operator=(const AnimCtrl2&) = delete;

    void Init(const AnimStateRom* rom, const V_t* position, const Q_t* rotation);
    void Play(float plays) { TimeCtrl_Cmd(&mClock, TIMECTRL_PLAY, plays); }
    void PlayTo(float unitTime) { TimeCtrl_Cmd(&mClock, TIMECTRL_PLAYTO, unitTime); }
    void PlayToShortest(float unitTime) { TimeCtrl_Cmd(&mClock, TIMECTRL_PLAYTO_SHORTEST, unitTime); }
    void Set(float unitTime);
    void Stop(); // also stops a note's sound
    // A negative speed plays towards the start, a positive one towards the end (a stopped clock
    // stays stopped); the magnitude is the rate.
    void SetAnimSpeed(float speed);
    void Update(float dt);
    const AnimTrack* GetTrackPosition() const;
    static void NoteTrackCB(KeyNote* note, void* controller);

    const Mtx_t* GetMtx() const { return &mMtx; }
    const V_t& GetPosition() const { return mvPos; }
    const Q_t& GetRotation() const { return mqRot; }
    const V_t& GetScale() const { return mvScale; }
    const V_t* GetStartPos() const { return &mvStartPos; }
    bool IsDone() const { return (mClock.flags & TIMECTRL_FINISHED) != 0; }
    bool IsStopped() const { return (mClock.flags & TIMECTRL_STOPPED) != 0; }
    float UnitTime() const { return mClock.length > 0 ? mClock.time / mClock.length : 0.0f; }
    float CurrentTime() const { return mClock.start + mClock.time; }
    float GetSpeed() const { return mfSpeed; }
    int GetNoteFlags() const { return mnNoteFlags; }
    const TimeCtrl& Clock() const { return mClock; }
    TimeCtrl& Clock() { return mClock; }
    bool IsSoundPlaying() const { return mpSound != nullptr; }
    void SetContainer(ComponentContainer* c) { mpContainer = c; }
    void Save(TimeCtrlSave* save) const { TimeCtrl_Save(&mClock, save); }
    void Load(const TimeCtrlSave* save) {
        TimeCtrl_Load(&mClock, save);
        mbDirty = 1;
    }

  private:
    void StopSound();

    s32 mbDirty = 0;
    s32 mnTracks = 0;
    const AnimTrack* mapTracks[kAnimStateRomTracks] = {};
    u16 manCursors[kAnimStateRomTracks] = {};
    V_t mvPos{}, mvScale{{1, 1, 1}}, mvStartPos{};
    Q_t mqRot{0, 0, 0, 1};
    Mtx_t mMtx{};
    s32 mnNoteFlags = 0;
    f32 mfSpeed = 1.0f;
    FMOD::Event* mpSound = nullptr;
    s32 mbSoundByNote = 0;
    TimeCtrl mClock{};
    ComponentContainer* mpContainer = nullptr;
};
