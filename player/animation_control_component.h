// "animationcontrol": lets a player move an animated object by hand (a lever, a crank, a sliding
// part). A script hands it to a player; the player's animation-control state starts the interaction,
// feeds it the steering input every frame and stops it. The steering plays the object's animator
// forwards or backwards, continuously or from notch to notch, with a looping sound while the input
// moves it. Messages enable and disable the control and end an interaction; the container hears when
// an interaction starts and ends.
#pragma once
#include "objects/level_component.h"

class Player;
class AnimatorComponent;
namespace FMOD {
class Event;
}

struct AnimationControlParams {
    s32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 releaseMessage;
    u32 startedMessage;
    u32 endedMessage;
    s32 notchCount;   // 0: continuous
    s32 exitOnButton; // the player's state ends the interaction on its exit button
    s32 wrapAround;
    u32 animatorObject; // container whose first animator is driven; 0: the own container
    u32 moveSound;
};
static_assert(sizeof(AnimationControlParams) == 44, "the animation control's block is 44 bytes");

class AnimationControlComponent : public BlockComponent<AnimationControlParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("animationcontrol").Value();
    static constexpr u32 kScriptTypeId = Cinder::Crc32("animationcontrolcomponent").Value();

    AnimationControlComponent(int name, ComponentContainer* container, const void* params = nullptr);
    ~AnimationControlComponent() override;
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Message(int msg) override;
    int PersistenceSize() override { return 12; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override { Init(); }

    void StartInteraction(Player* player);
    // Ends the interaction unless another player than the interacting one asks; the looping sound
    // stops either way.
    void StopInteraction(Player* player);
    // One frame of steering: x the steering value (-1..1), y the stick's vertical value.
    void UpdateDirInput(float x, float y);
    void EnableControl() { mnEnabled = 1; }
    void DisableControl();
    bool ExitOnButton() const { return mParams.exitOnButton != 0; }
    bool IsSoundOn() const { return mbSoundOn; }
    // The animator once the first steering input found it; looked up again on each use, as another
    // object's animator may be deleted with its object at any time.
    AnimatorComponent* GetAnimator() const { return mbAnimatorFound ? FindAnimator() : nullptr; }
    float GetTarget() const { return mTarget; }

    s16 mnEnabled = 0; // the control may be used
    s16 mnInUse = 0;   // a player interacts
    s32 mDirection = 1;
    f32 mNotchStep = 0;
    f32 mTarget = 0;
    Player* mpPlayer = nullptr;
    f32 mfDirX = 0, mfDirY = 0; // the last steering input

  private:
    void End();
    void StopSound();
    static void DGetInteractingPlayer(int, int result);

    AnimatorComponent* FindAnimator() const;

    bool mbAnimatorFound = false;
    FMOD::Event* mpSoundEvent = nullptr;
    bool mbSoundOn = false;
};

void AnimationControlComponentFactoryForceLink();
