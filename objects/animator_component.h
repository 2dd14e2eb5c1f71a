// "animator": plays the transform animation of a placed object. The animation tracks of a placed
// instance (the container's own, or the one `romInstance` names) run on a playback controller that
// moves the container. Messages turn it on and off; a done message tells the container that a
// playback ended; scripts, the stick-driven animation control and struggles drive it through the
// playback operations. Animators of one container without a `romInstance` share the first one's
// controller: the others hand every command on to it.
#pragma once
#include "objects/level_component.h"

class AnimCtrl2;
struct AnimTrack;
class RomInstanceStr;

struct AnimatorParams {
    s32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 doneMessage;
    u32 playMode; // kPlay, kPlayTo
    s32 setTimeFirst;
    f32 time;      // passes for play, the unit time for playTo, else the unit time to jump to
    f32 startTime; // jumped to first when setTimeFirst is set
    u32 romInstance;
};
static_assert(sizeof(AnimatorParams) == 36, "the animator's block is 36 bytes");

class AnimatorComponent : public BlockComponent<AnimatorParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("animator");
    static constexpr u32 kScriptTypeId = Cinder::Crc32("animatorcomponent");
    static constexpr u32 kPlay = 0x1, kPlayTo = 0x2;

    AnimatorComponent(int name, ComponentContainer* container, const void* params);
    ~AnimatorComponent() override;
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override;
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    // Playback: each acts on the end of the link chain; nothing without a controller there.
    void TurnOn();
    void TurnOff() { Stop(); }
    void Play(float passes);
    void PlayTo(float unitTime);
    void PlayToShortest(float unitTime);
    void SetTime(float unitTime);
    void SetSpeed(float speed);
    void Stop();
    float GetTime();
    float GetTimeAsTicks();
    const AnimTrack* GetPositionTrack();
    // The unit time it starts at (the struggle's start position): its start time when set first, else 0.
    float GetStartPos() const;
    void SetDoneMessage(int msg) { mDoneMsg = u32(msg); }

    AnimCtrl2* GetAnimCtrl() const { return mpAnimCtrl; }
    AnimatorComponent* GetLinked() const { return mpLinked; }
    bool IsPlaying() const { return mPlaying != 0; }

  private:
    AnimatorComponent* End();
    void BuildController(::RomInstance* inst);

    static void DPlayTo(int, int result);
    static void DPlayToShortest(int, int result);
    static void DStop(int, int result);
    static void DSetAt(int, int result);
    static void DSetSpeed(int, int result);
    static void DGetTime(int, int result);

    AnimCtrl2* mpAnimCtrl = nullptr;
    AnimatorComponent* mpLinked = nullptr;
    s16 mDoneSent = 1;
    s16 mPlaying = 0;
    u32 mDoneMsg = 0;
    // The named instance whose tracks the controller plays: held while they are in use.
    RomInstanceStr* mpInstance = nullptr;
};

void AnimatorComponentFactoryForceLink();
