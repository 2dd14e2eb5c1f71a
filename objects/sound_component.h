// Components that give level objects a voice: "sound" plays one sound event of the sound manager,
// at the container's place when positional, starts it again while it loops (retrying every second
// while its bank is not ready) and stops it when its event group is unloaded; "vosound" makes the
// container a voice-over speaker that plays a line on a message.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"

namespace FMOD {
class Event;
}

struct SoundComponentParams {
    u32 startOn;        // start after a reset
    u32 turnOnMessage;  // starts the sound
    u32 turnOffMessage; // stops it
    u32 name;           // the sound
    u32 positional;     // at the container's place, following it
    u32 soundValue;     // not read
    f32 Volume;         // not read
};
static_assert(sizeof(SoundComponentParams) == 28);

struct VOSoundComponentParams {
    u32 startOn;        // not read
    u32 turnOnMessage;  // plays the line
    u32 turnOffMessage; // stops the speaker
    u32 voTag;          // the line key
    u32 lookupFunction; // name of the global script function that turns the line into a sound
    u32 positional;
};
static_assert(sizeof(VOSoundComponentParams) == 24);

extern const ComponentStructDescEntry aSoundComponentStructDesc[7];
extern const ComponentStructDescEntry aVOSoundComponentStructDesc[6];

class SoundComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("sound");
    enum State : u32 { IDLE = 0, START = 1, PLAYING = 2, RETRY = 3 };
    static constexpr float kRetrySeconds = 1.0f;

    SoundComponent(int name, ComponentContainer* container, const void* params);
    ~SoundComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    void Start();
    void Stop();

    const SoundComponentParams& Params() const { return mParams; }
    u32 GetState() const { return mState; }
    float RetryTimer() const { return mfRetryTimer; }
    FMOD::Event* GetEvent() const { return mpEvent; }

  private:
    const V_t* Position() const;
    bool GroupUnloaded() const;

    u32 mState = IDLE;
    f32 mfRetryTimer = 0.0f;
    FMOD::Event* mpEvent = nullptr;
    SoundComponentParams mParams;
};

class VOSoundComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("vosound");

    VOSoundComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Message(int msg) override;

    const VOSoundComponentParams& Params() const { return mParams; }
    // The speaker: the container's world position.
    const V_t* Speaker() const;

  private:
    VOSoundComponentParams mParams;
};

void SoundComponentFactoryForceLink();
