// Sound manager. Stand-in until the sound subsystem lands: it counts pauses, keeps a record of the
// banks loaded from data sets and the time and volume factors (the call log shows each call).
#pragma once
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/script/vm.h"
#include "host/os/types.h"

namespace Cinder::Sound {

class SoundBank {
  public:
    explicit SoundBank(Cinder::Crc32 key) : mKey(key) {}
    // Loads the sample data of one event group from memory.
    int LoadSwapGroupData(int group, int load, VM::VMObject* object, void (*done)(void*), void* user,
                          void* data, unsigned length);
    Cinder::Crc32 Key() const { return mKey; }

  private:
    Cinder::Crc32 mKey;
};

class SoundMgr {
  public:
    typedef void (*DVDErrorCB)(int code, void* user);

    void PauseAllSounds(int pause);
    void ResumeAllSounds();
    void ResumeGroup(int group);
    void Init();
    void Flush();
    void SetGlobalVolumeFactor(float factor);
    float GetGlobalVolumeFactor() const { return mvGlobalVolumeFactor; }
    void SetDVDErrorCB(DVDErrorCB callback, void* user);
    DVDErrorCB GetDVDErrorCB() const { return mpDVDErrorCB; }
    void Update(float dt);
    int PauseCount() const { return mPauseCount; }
    static int InstanceCount();

    // Loads a bank from data already in memory; the data may be freed once it returns.
    SoundBank* LoadBank(Cinder::Crc32 key, void* data, unsigned length);
    // The bank with that key, or null.
    SoundBank* GetBank(Cinder::Crc32 key);
    void UnloadBank(Cinder::Crc32 key);
    // Loads a bank by name key (a mission's event bank): recorded as loaded.
    SoundBank* LoadBank(Cinder::Crc32 key);

    // A sound's record: its group's availability is positive while its events may keep playing.
    struct SoundInfo {
        s8 available = 1;
    };
    // Plays a sound once at a position; the stand-in counts the calls and keeps the last key.
    static void Play(Cinder::Crc32 sound, const V_t* position);
    static const SoundInfo* GetSoundInfo(Cinder::Crc32 sound);
    static int PlayCount();
    static u32 LastPlayed();

    SoundMgr();
    ~SoundMgr();

    // Sounds follow the game's slow motion: the time factor and the one before it.
    float mvTimeFactor = 1.0f;
    float mvPrevTimeFactor = 1.0f;
    // The current world's path (the mission's city path), from which its voice-over bank loads.
    const char* mpCurrentWorldPath = nullptr;

  private:
    static constexpr int kMaxBanks = 64;
    float mvGlobalVolumeFactor = 1.0f;
    DVDErrorCB mpDVDErrorCB = nullptr;
    void* mpDVDErrorUser = nullptr;
    int mPauseCount = 0;
    SoundBank* mBanks[kMaxBanks] = {};
};

} // namespace Cinder::Sound
