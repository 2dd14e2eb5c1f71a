// The sound emitter: starts, stops, places and parameterises sounds by name key. Events of event
// projects go into an event handle the caller keeps (events of music rows also into a ring of four
// music slots, so that their data is freed when they end and they come back after a disc ejection);
// raw sounds of the voice-over and remote banks are queued into one of 16 slots and started by the
// next Update once their bank's stream can deliver them. A singleton made and destroyed by the sound
// manager; main thread only.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

namespace FMOD {
class Event;
class Channel;
class Sound;
} // namespace FMOD

namespace Cinder::Sound {

class SoundInfo;
class SoundBank;

class SoundEmitter {
  public:
    static constexpr int kRawSlots = 16;
    static constexpr int kMusicSlots = 4;
    static constexpr int kRemotes = 4;

    struct RawSlot {
        FMOD::Sound* sound;
        FMOD::Channel** owner; // the caller's channel variable
        FMOD::Channel* channel; // the channel started for it
        SoundInfo* record;     // null: free
        u8 started;
        u8 discError;
        s8 remoteMask;
    };
    struct MusicSlot {
        FMOD::Event* event;
        SoundInfo* record;
        u8 reload;
    };

    static SoundEmitter* mpSoundEmitter;

    static void Create();
    static void Destroy();

    // Starts the event of `sound` into *event, which must be null: 1 started, 0 not.
    static int Start(int sound, const V_t* position, const V_t* velocity, FMOD::Event** event);
    // Queues a raw sound; the next Update writes its channel into *channel (which must be null and
    // outlive the sound). remote 0..3 routes it to that remote's speaker, -1 to none.
    static void Start(int sound, FMOD::Channel** channel, int remote);
    static void Stop(FMOD::Event** event, int fade);
    static void Stop(FMOD::Channel** channel);
    // Stops what plays into the channel variable and forgets a raw sound still waiting to start
    // into it: for owners whose variable goes away.
    static void Cancel(FMOD::Channel** channel);
    // A raw sound is queued to start into the channel variable and has not started yet.
    static int IsPending(FMOD::Channel** channel);
    static int IsPlaying(FMOD::Event** event);
    static int IsPlaying(FMOD::Channel** channel);
    static int IsPositional(FMOD::Channel** channel);
    static int IsLooping(int sound);
    static int IsLooping(FMOD::Event* event);
    static void SetPosition(const V_t* position, FMOD::Event** event);
    static void SetPosition(const V_t* position, FMOD::Channel** channel);
    static void SetVelocity(const V_t* velocity, FMOD::Event** event);
    static void SetParameter(FMOD::Event* event, const char* name, float value);
    static void GetParameter(FMOD::Event* event, const char* name, float* value, float* minimum, float* maximum);
    static void RemoteSpeakerEnable(int on);

    void Update(float dt);
    void FlushWiiRemoteSounds();
    // The manager's records or a bank are going away: the slots that use them are cleared.
    void ForgetRecords();
    void ForgetBank(const SoundBank* bank);

    const RawSlot& GetRawSlot(int i) const { return maRawSlots[i]; }
    const MusicSlot& GetMusicSlot(int i) const { return maMusicSlots[i]; }

  private:
    SoundEmitter();
    int StartEvent(int sound, const V_t* position, const V_t* velocity, FMOD::Event** event);
    void StartRaw(int sound, FMOD::Channel** channel, int remote);
    void UpdateMusic(int driveStatus);
    void UpdateRaw(int driveStatus);
    void StartRawChannel(RawSlot& slot);
    static void ClearRaw(RawSlot& slot);

    RawSlot maRawSlots[kRawSlots];
    s8 mRawIndex = 0;
    s8 mMusicIndex = 0;
    MusicSlot maMusicSlots[kMusicSlots];
};

} // namespace Cinder::Sound
