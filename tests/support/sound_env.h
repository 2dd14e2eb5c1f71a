// The sound manager with an event project in memory: one silent event per sound name in the "sfx"
// category (ids from 1), each with a sound record, so that the game's sound calls start real events
// of the sound kit. The kit's call log tells which events started.
#pragma once
#include <string>
#include <vector>

#include "core/crc32.h"
#include "host/os/types.h"

namespace FMOD {
class Sound;
}

class SoundTestEnv {
  public:
    // Each event lasts `seconds` of the kit's clock, or until stopped.
    explicit SoundTestEnv(const std::vector<std::string>& sounds, float seconds = 0.5f);
    // Flushes the sound manager; drops it when it was made for the test.
    ~SoundTestEnv();
    SoundTestEnv(const SoundTestEnv&) = delete;
    SoundTestEnv& operator=(const SoundTestEnv&) = delete;

    // The sounds whose events started since the last call, in order.
    std::vector<std::string> TakeStarted();

  private:
    std::vector<std::string> mSounds;
    std::vector<u8> mBank; // the events' sample bank, handed to the kit from memory
    FMOD::Sound* mpBankSound = nullptr;
    bool mWasLogging = false;
    bool mHadMgr = false;
};
