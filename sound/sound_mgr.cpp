#include "sound/sound_mgr.h"

#include "host/os/call_log.h"

namespace Cinder::Sound {

namespace {
int sInstances = 0;
int sPlayCount = 0;
u32 sLastPlayed = 0;

u32 DataKey(const void* data, unsigned length) {
    return data ? Cinder::Crc32(data, length, false).Value() : 0;
}
} // namespace

SoundMgr::SoundMgr() {
    ++sInstances;
}
SoundMgr::~SoundMgr() {
    for (SoundBank*& bank : mBanks) {
        delete bank;
        bank = nullptr;
    }
    --sInstances;
}
void SoundMgr::Play(Cinder::Crc32 sound, const V_t*) {
    ++sPlayCount;
    sLastPlayed = sound.Value();
}

const SoundMgr::SoundInfo* SoundMgr::GetSoundInfo(Cinder::Crc32) {
    static const SoundInfo info;
    return &info;
}

int SoundMgr::PlayCount() {
    return sPlayCount;
}

u32 SoundMgr::LastPlayed() {
    return sLastPlayed;
}

int SoundMgr::InstanceCount() {
    return sInstances;
}

void SoundMgr::PauseAllSounds(int pause) {
    HostCallLog_Add("SoundMgr::PauseAllSounds(%d)", pause);
    if (pause) ++mPauseCount;
}
void SoundMgr::ResumeAllSounds() {
    HostCallLog_Add("SoundMgr::ResumeAllSounds()");
}
void SoundMgr::ResumeGroup(int group) {
    HostCallLog_Add("SoundMgr::ResumeGroup(%d)", group);
}
void SoundMgr::Init() {
    HostCallLog_Add("SoundMgr::Init()");
}
void SoundMgr::Flush() {
    HostCallLog_Add("SoundMgr::Flush()");
}
void SoundMgr::SetGlobalVolumeFactor(float factor) {
    HostCallLog_Add("SoundMgr::SetGlobalVolumeFactor(%g)", factor);
    mvGlobalVolumeFactor = factor;
}
void SoundMgr::SetDVDErrorCB(DVDErrorCB callback, void* user) {
    mpDVDErrorCB = callback;
    mpDVDErrorUser = user;
}
void SoundMgr::Update(float) {}

SoundBank* SoundMgr::LoadBank(Cinder::Crc32 key, void* data, unsigned length) {
    HostCallLog_Add("SoundMgr::LoadBank(%08x, %u bytes, data %08x)", key.Value(), length,
                    DataKey(data, length));
    if (SoundBank* bank = GetBank(key)) return bank;
    for (SoundBank*& bank : mBanks) {
        if (bank) continue;
        bank = new SoundBank(key);
        return bank;
    }
    return nullptr;
}

SoundBank* SoundMgr::LoadBank(Cinder::Crc32 key) {
    HostCallLog_Add("SoundMgr::LoadBank(%08x)", key.Value());
    if (SoundBank* bank = GetBank(key)) return bank;
    for (SoundBank*& bank : mBanks) {
        if (bank) continue;
        bank = new SoundBank(key);
        return bank;
    }
    return nullptr;
}

SoundBank* SoundMgr::GetBank(Cinder::Crc32 key) {
    for (SoundBank* bank : mBanks)
        if (bank && bank->Key() == key) return bank;
    return nullptr;
}

void SoundMgr::UnloadBank(Cinder::Crc32 key) {
    HostCallLog_Add("SoundMgr::UnloadBank(%08x)", key.Value());
    for (SoundBank*& bank : mBanks) {
        if (bank && bank->Key() == key) {
            delete bank;
            bank = nullptr;
        }
    }
}

int SoundBank::LoadSwapGroupData(int group, int load, VM::VMObject*, void (*)(void*), void*, void* data,
                                 unsigned length) {
    HostCallLog_Add("SoundBank::LoadSwapGroupData(%08x, %d, %d, %u bytes, data %08x)", mKey.Value(), group,
                    load, length, DataKey(data, length));
    return 1;
}

} // namespace Cinder::Sound
