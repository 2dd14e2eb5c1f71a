// The game's sound manager is made on first use and holds the sound kit's one event system. A test
// that makes it (the manager's own, or one whose code plays a sound) drops it again when it ends, so
// that the next test finds none: the sound kit's own tests make the kit's event system themselves.
#pragma once

// Whether the manager is made.
bool SoundMgr_IsMade();
// Tears the manager down now, as the program's exit would; nothing when there is none.
void SoundMgr_Drop();

// Drops the manager at its end if there was none at its start.
class SoundMgrScope {
  public:
    SoundMgrScope() : mHad(SoundMgr_IsMade()) {}
    ~SoundMgrScope() {
        if (!mHad) SoundMgr_Drop();
    }
    SoundMgrScope(const SoundMgrScope&) = delete;
    SoundMgrScope& operator=(const SoundMgrScope&) = delete;

  private:
    bool mHad;
};
