// Sound manager. Stand-in until the sound subsystem lands: it only counts pauses.
#pragma once

namespace Cinder::Sound {

class SoundMgr {
  public:
    void PauseAllSounds(int pause);
    void Update(float dt);
    int PauseCount() const { return mPauseCount; }
    static int InstanceCount();

    SoundMgr();
    ~SoundMgr();

  private:
    int mPauseCount = 0;
};

} // namespace Cinder::Sound
