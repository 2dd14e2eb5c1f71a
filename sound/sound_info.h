// The sound record of one sound name key: its bank, its event (or sub-sound) index, its event group
// row, its sound group and its subtitle line. Built from the "sounds" descriptors.
#pragma once
#include "core/crc32.h"
#include "host/os/types.h"

namespace Cinder::Sound {

class SoundGroup;
class SoundBank;

class SoundInfo {
  public:
    SoundInfo(Cinder::Crc32 name, int event, int swapGroup, Cinder::Crc32 group, Cinder::Crc32 subtitle,
              Cinder::Crc32 bank);

    // 1 when the sound can start now: its group exists and its bank (or the fallback bank) is loaded
    // with the event group it needs. Keeps the bank it found in mpBank.
    int MakeReady();

    SoundGroup* mpGroup = nullptr;
    SoundBank* mpBank = nullptr;
    Cinder::Crc32 mName;
    Cinder::Crc32 mGroupKey;
    Cinder::Crc32 mSubtitle;
    s16 mEvent;
    s16 mSwapGroup;
    Cinder::Crc32 mBankKey;
    Cinder::Crc32 mFallbackBankKey;
};

} // namespace Cinder::Sound
