/*
 * Fills a sound's record and, when a start is asked for, looks up its group and a loaded bank. The
 * group is kept once found, while the bank is looked up on each call, so a bank unloaded since is
 * noticed.
 */
#include "sound/sound_info.h"

#include "sound/sound_bank.h"
#include "sound/sound_mgr.h"

namespace Cinder::Sound {

SoundInfo::SoundInfo(Cinder::Crc32 name, int event, int swapGroup, Cinder::Crc32 group, Cinder::Crc32 subtitle,
                     Cinder::Crc32 bank)
    : mName(name), mGroupKey(group), mSubtitle(subtitle), mEvent(s16(event)), mSwapGroup(s16(swapGroup)),
      mBankKey(bank) {}

int SoundInfo::MakeReady() {
    SoundMgr* mgr = SoundMgr_Get();
    if (!mpGroup) mpGroup = mgr->GetGroupByName(mGroupKey);
    if (!mpGroup) return 0;
    SoundBank* bank = mgr->GetBank(mBankKey);
    if (!bank) return 0;
    if (bank->GetLoadState() != SoundBank::LOADED) {
        if (!mFallbackBankKey) return 0;
        bank = mgr->GetBank(mFallbackBankKey);
        if (!bank || bank->GetLoadState() != SoundBank::LOADED) return 0;
    }
    mpBank = bank;
    // -1 means that no event group is needed.
    if (mSwapGroup == -1) return 1;
    return bank->GetGroupReference(mSwapGroup) > 0;
}

} // namespace Cinder::Sound
