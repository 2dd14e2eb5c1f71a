// "animator": plays the keyframed motion of its container. Stand-in until the animators land: the
// final playback interface over a clock without a track (the unit time it would show, its speed,
// whether it plays), enough for the objects that drive animators.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"

struct AnimatorParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 doneMessage;
    u32 playMode; // 0x1 play, 0x2 play to `time`
    u32 setTimeFirst;
    f32 time;
    f32 startTime;
    u32 romInstance;
};
static_assert(sizeof(AnimatorParams) == 36, "the animator block is 36 bytes");

class AnimatorComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("animator").Value();

    AnimatorComponent(int name, ComponentContainer* container, const void* params = nullptr);
    int GetType() override { return int(kTypeId); }
    void Message(int msg) override;

    void TurnOn();
    void TurnOff();
    void Play(float passes);
    void PlayTo(float unitTime);
    void SetTime(float unitTime);
    void SetSpeed(float speed);
    void Stop();
    float GetTime() const { return mfTime; }
    float GetStartPos() const;

    AnimatorParams mParams{};
    s16 mDoneSent = 1;
    s16 mPlaying = 0;
    u32 mDoneMsg = 0;
    f32 mfTime = 0;
    f32 mfSpeed = 1;
    f32 mfPlayTo = -1; // the unit time a PlayTo runs to; -1: none
};

void AnimatorComponentFactoryForceLink();
