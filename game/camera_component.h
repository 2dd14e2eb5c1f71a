// "camera": the camera record of a placed instance made a live game camera whose target, eye,
// orientation and lens follow the instance's animation tracks; it fires its note track's notes and
// moves its container with it. In-game cutscenes bind the active one to the screen.
// "cameraanimator": plays, stops or places the camera of its container on messages and reports
// when the animation is done.
#pragma once
#include "anim/time_ctrl.h"
#include "objects/level_component.h"
#include "render/cam.h"

struct AnimTrack;
struct KeyNote;

struct CameraParams {
    u32 isActive;
    u32 turnOnMessage;  // key 0x750F694A
    u32 turnOffMessage; // key 0xA3911CA7
    u32 activateMessage;
    u32 deactivateMessage;
};
static_assert(sizeof(CameraParams) == 20);

class CameraComponent : public BlockComponent<CameraParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("camera");
    enum : u32 { F_ON = 0x1, F_MOVED = 0x2, F_ACTIVE = 0x4, F_WAS_ACTIVE = 0x8 };
    // The track slots of the camera record, in order.
    enum { SLOT_TARGET, SLOT_EYE, SLOT_ORIENT, SLOT_NEAR, SLOT_FAR, SLOT_FOV, SLOT_VISIBLE, kSlots };

    CameraComponent(int name, ComponentContainer* container, const void* params);
    ~CameraComponent() override;
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 16; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    void TurnOn();
    void TurnOff();
    void CameraCreate();
    void CameraDelete();
    bool IsActive() const { return (mnFlags & (F_ON | F_ACTIVE)) == (F_ON | F_ACTIVE); }
    bool AnimIsDone() const { return (mTime.flags & TIMECTRL_FINISHED) != 0; }
    void AnimPlay(float speed) { TimeCtrl_Cmd(&mTime, TIMECTRL_PLAY, speed); }
    void AnimPlayTo(float fraction) { TimeCtrl_Cmd(&mTime, TIMECTRL_PLAYTO, fraction); }
    void AnimSet(float time) { TimeCtrl_Cmd(&mTime, TIMECTRL_SET, time); }
    void AnimStop() { TimeCtrl_Cmd(&mTime, TIMECTRL_STOP, 1.0f); }

    CamGame* GetCamera() const { return mpCamera; }
    u32 GetFlags() const { return mnFlags; }
    const TimeCtrl& Time() const { return mTime; }
    const AnimTrack* Track(int slot) const { return unsigned(slot) < kSlots ? mapTracks[slot] : nullptr; }

    static void NotetrackCB(KeyNote* note, void* self);

  private:
    void TransformLocalToWorld();
    void ApplyLens(float fovRadians);
    // The slot's track at time t into the n floats at out; values past the n the field holds are
    // dropped (a rotation track on a one-value field gives its first value).
    void Sample(int slot, float t, float* out, int n);

    CamGame* mpCamera = nullptr;
    u16 manCursor[kSlots] = {};
    const AnimTrack* mapTracks[kSlots] = {};
    const AnimTrack* mpNoteTrack = nullptr;
    TimeCtrl mTime{};
    u32 mnFlags = 0;
    Cam mRecord{}; // the instance's camera record as placed
};

struct CameraAnimatorParams {
    u32 isActive;
    u32 startMessage;
    u32 stopMessage;
    u32 doneMessage;
    u32 mode; // 0x1 isloop, 0x2 isplayto, 0x4 issetat
    u32 setStartFirst; // key 0xD14D703E
    f32 time;
    f32 startPos;
};
static_assert(sizeof(CameraAnimatorParams) == 32);

class CameraAnimatorComponent : public BlockComponent<CameraAnimatorParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("cameraanimator");
    enum : u32 { MODE_LOOP = 0x1, MODE_PLAYTO = 0x2, MODE_SETAT = 0x4 };

    CameraAnimatorComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    void TurnOn();
    void TurnOff();
    bool IsDoneReported() const { return mbDoneReported != 0; }

  private:
    CameraComponent* mpCamera = nullptr;
    s32 mbDoneReported = 1;
};
