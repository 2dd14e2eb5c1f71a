// Sound groups and duckers. A group is a named volume and pause unit over one event category of the
// sound kit (by its index), or, for the two voice-over groups, over a channel group of its own into
// which the emitter puts their raw channels. Its effective volume is volume x global factor x ducking
// level. A ducker lowers its destination groups toward a floor while one of its source groups plays.
#pragma once
#include <vector>

#include "core/crc32.h"
#include "host/os/types.h"

namespace FMOD {
class ChannelGroup;
class EventCategory;
} // namespace FMOD

namespace Cinder::Sound {

class SoundDucker;

class SoundGroup {
  public:
    SoundGroup(Cinder::Crc32 name, unsigned int index);
    ~SoundGroup();

    void SetVolume(float volume);
    void SetGlobalVolumeFactor(float factor);
    void Pause();
    void Resume();
    int IsPlaying() const;
    void AddDucker(SoundDucker* ducker);
    void Update(float dt);
    void UpdateTimeScale(float unused = 0.0f);

    u32 GetBit() const { return mIndex < 32 ? 1u << mIndex : 0u; }
    // The volume the kit is given.
    float GetEffectiveVolume() const { return mvVolume * mvGlobalVolumeFactor * mvDuckingLevel; }

    Cinder::Crc32 mName;
    u32 mIndex;
    float mvVolume = 1.0f;
    float mvGlobalVolumeFactor = 1.0f;
    float mvDuckingLevel = 1.0f;
    float mvTimeScale = 1.0f; // the "sfxattack" group: the player's attack speed
    FMOD::ChannelGroup* mpChannelGroup = nullptr;
    std::vector<SoundDucker*> mDuckers;

  private:
    FMOD::EventCategory* Category() const;
    void ApplyVolume();
};

class SoundDucker {
  public:
    SoundDucker(unsigned int sourceMask, unsigned int destMask, float factor, float attack, float release);

    u32 GetSourceGroupsMask() const;
    void Update(float dt);

    std::vector<SoundGroup*> mSources;
    float mvFactor;
    float mvAttack;
    float mvRelease;
    float mvLevel;
    int mDisabled;
    int mForced = 0; // ducks whether or not a source plays (slow-motion moments)
};

} // namespace Cinder::Sound
