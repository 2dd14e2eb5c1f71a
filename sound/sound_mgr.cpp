#include "sound/sound_mgr.h"

#include "host/os/call_log.h"

namespace Cinder::Sound {

namespace {
int sInstances = 0;
}

SoundMgr::SoundMgr() { ++sInstances; }
SoundMgr::~SoundMgr() { --sInstances; }
int SoundMgr::InstanceCount() { return sInstances; }

void SoundMgr::PauseAllSounds(int pause) {
    HostCallLog_Add("SoundMgr::PauseAllSounds(%d)", pause);
    if (pause) ++mPauseCount;
}
void SoundMgr::Update(float) {}

} // namespace Cinder::Sound
