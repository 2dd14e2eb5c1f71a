#include "sound/sound_dataset.h"

#include <cstring>

#include "core/dataset.h"
#include "core/endian.h"
#include "core/singleton.h"
#include "host/os/os.h"
#include "sound/sound_mgr.h"

namespace {
u32 Word(const void* element, u32 at) {
    u32 v;
    std::memcpy(&v, static_cast<const u8*>(element) + at, 4);
    return v;
}

// An element the fix-up refused gets a length past its size: the free then skips it as one too short.
int Refuse(void* element) {
    const u32 past = ~0u;
    std::memcpy(static_cast<u8*>(element) + kSoundBankLengthAt, &past, 4);
    return 1;
}
} // namespace

void Sound_RegisterDatasetFixups() {
    Dataset_RegisterFixup(DATASET_SOUNDBANK, Dataset_FixFMOD);
    Dataset_RegisterFixdown(DATASET_SOUNDBANK, Dataset_FreeFMOD);
}

int Dataset_FixFMOD(void* element, unsigned long key, unsigned long size, void* dataset) {
    const Dataset* ds = static_cast<const Dataset*>(dataset);
    if (size < kSoundBankDataAt) {
        OSReport("Dataset: %s: sound bank %08lx of %lu bytes has no room for its header\n", ds->name, key,
                 size);
        return 1;
    }
    FixBE32Array(element, kSoundBankDataAt / 4);
    const u32 length = Word(element, kSoundBankLengthAt);
    const u32 bankKey = Word(element, kSoundBankKeyAt);
    if (length > size - kSoundBankDataAt) {
        OSReport("Dataset: %s: sound bank %08x holds %u bytes, not %u\n", ds->name, bankKey,
                 u32(size - kSoundBankDataAt), length);
        return 1;
    }
    using namespace Cinder::Sound;
    SoundMgr* sound = Cinder::Singleton<SoundMgr, 12>::Instance();
    void* data = static_cast<u8*>(element) + kSoundBankDataAt;
    if (!Word(element, kSoundBankSwapGroupAt)) {
        sound->LoadBank(Cinder::Crc32::FromKey(bankKey), data, length);
        return 1;
    }
    const int group = int(Word(element, kSoundBankGroupAt));
    SoundBank* bank = sound->GetBank(Cinder::Crc32::FromKey(bankKey));
    if (!bank) {
        OSReport("Dataset: %s: swap group %d of bank %08x: the bank is not loaded\n", ds->name, group,
                 bankKey);
        return Refuse(element);
    }
    // Counted only if the bank took the request (it reports a sample bank it cannot set up).
    const int before = bank->GetSwapGroupReference(group);
    if (!bank->LoadSwapGroupData(group, 1, nullptr, nullptr, nullptr, data, length))
        OSReport("Dataset: %s: bank %08x has no swap group %d\n", ds->name, bankKey, group);
    if (bank->GetSwapGroupReference(group) <= before) return Refuse(element);
    return 1;
}

int Dataset_FreeFMOD(void* element, unsigned long key, unsigned long size, void* dataset) {
    using namespace Cinder::Sound;
    SoundMgr* sound = Cinder::Singleton<SoundMgr, 12>::Instance();
    // A whole bank from the cut on went back to the heap after the fix-up: only its key is left.
    const Dataset* ds = static_cast<const Dataset*>(dataset);
    const u8* at = static_cast<const u8*>(element);
    if (!ds || !ds->soundCut || at + size <= ds->soundCut) {
        // Undoes what the fix-up did, no more: an element it refused loaded nothing, and a swap group
        // took a request of its group, not a load of its bank (which may be another data set's).
        if (size < kSoundBankDataAt || Word(element, kSoundBankLengthAt) > size - kSoundBankDataAt) return 1;
        if (Word(element, kSoundBankSwapGroupAt)) {
            sound->ProcessSwapGroupLoads(); // requests already made (a zone's unload) go first
            if (SoundBank* bank = sound->GetBank(Cinder::Crc32::FromKey(Word(element, kSoundBankKeyAt))))
                bank->ReleaseSwapGroupData(int(Word(element, kSoundBankGroupAt)), at + kSoundBankDataAt);
            return 1;
        }
    }
    sound->UnloadBank(Cinder::Crc32::FromKey(u32(key)));
    return 1;
}
